// Which connections the server keeps when many arrive, and in which order the requests of many
// clients reach the workers. No HTTP library here: the connections tell the budget what they do.
//
// A connection costs a few kilobytes while it waits, so the caps are generous (an office or a
// household behind one address opens dozens); what protects the rest is the choice of what to
// close when the total is near: idle keep-alive connections first, then slow ones, each time from
// the client that holds the most.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kp::web {

// What connections may hold and how long they may take; tests shorten the times.
struct ConnectionRules {
    int per_address = 256;  // connections of one client (see address_key)
    int total = 4096;       // connections in all; the descriptor limit may lower it
    std::chrono::milliseconds idle{5000};  // keep-alive wait for the next request
    std::chrono::milliseconds head{10000};  // the whole request head
    std::chrono::milliseconds body{30000};  // the whole body
    // An answer must move `floor_bytes` within each `floor_window`, or the connection is closed
    // (about 1 KB/s): a slow reader holds its place and its part of an answer only so long.
    size_t floor_bytes = 30 * 1024;
    std::chrono::milliseconds floor_window{30000};
    // A head, body or answer window that has taken longer makes a connection "slow" for the
    // choice of what to close; a browser's head arrives in one packet.
    std::chrono::milliseconds slow_after{1000};
};

// The client a connection is counted for: an IPv4 address (also when IPv4-mapped) as it is, an
// IPv6 address by its /64 network ("2001:db8:1:2::/64"), the block one subscriber gets.
std::string address_key(const std::string& address);

// What a connection is doing, as far as choosing one to close goes.
enum class Phase : uint8_t {
    Reading,   // a head (or TLS handshake) or body is on its way
    Idle,      // kept alive, waiting for the next request
    Handling,  // its request is with a worker or waits for one
    Writing,   // its answer is on its way
};

class ConnectionBudget {
    struct Entry;
    struct Client;

public:
    static constexpr int LANES = 2;  // page views and JSON saves have workers of their own

    // `workers`: how many requests each lane handles at once.
    ConnectionBudget(ConnectionRules rules, std::array<int, LANES> workers);
    ConnectionBudget(const ConnectionBudget&) = delete;
    ConnectionBudget& operator=(const ConnectionBudget&) = delete;

    // A connection's place; given back when it is destroyed.
    class Ticket {
    public:
        Ticket(Ticket&& o) noexcept : budget_(std::exchange(o.budget_, nullptr)), entry_(o.entry_) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket();

        // How the budget closes this connection when it needs the room: called at most once,
        // from any thread. Until it is set the connection is never chosen.
        void on_evict(std::function<void()> close);
        // Also restarts the clock that "slow" is measured by.
        void enter(Phase phase);
        // Runs `start` (which hands the request to a worker) now when the lane has a free worker
        // and nobody waits; else the request waits in its client's own line, and the lane's
        // workers take the clients' lines in turn, one request each: a client with many requests
        // waits for its own, never others for it. Every begin is followed by one end_request of
        // the same lane, when its worker is free again.
        void begin_request(int lane, std::function<void()> start);
        void end_request(int lane);

    private:
        friend class ConnectionBudget;
        Ticket(ConnectionBudget* budget, Entry* entry) : budget_(budget), entry_(entry) {}
        ConnectionBudget* budget_;
        Entry* entry_;
    };

    // A place for a new connection of client `key`, closing others when the client is at its cap
    // or the total is near. Empty when no place can be made (every connection of the client, or
    // in all, has its request with a worker or its answer on the way): the connection is refused.
    std::optional<Ticket> admit(const std::string& key);

    // Connections counted and not yet chosen to be closed.
    int open() const;
    int open(const std::string& key) const;

private:
    struct Entry {
        Client* client;
        std::list<Entry>::iterator self;
        std::atomic<Phase> phase{Phase::Reading};
        std::atomic<int64_t> since;  // steady clock, nanoseconds
        std::function<void()> close;  // the members below are guarded by mutex_
        bool evicted = false;
    };
    struct Client {
        std::string key;
        std::list<Entry> entries;
        int evicting = 0;
        std::deque<std::function<void()>> waiting[LANES];
        int live() const { return int(entries.size()) - evicting; }
    };

    std::vector<std::function<void()>> choose_to_close(int count, Client* only, bool any_head);
    void release(Entry* entry);

    struct Lane {
        int workers;
        int busy = 0;
        std::deque<Client*> turns;  // clients with waiting requests, next first
    };

    const ConnectionRules rules_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Client> clients_;
    Lane lanes_[LANES];
    int total_ = 0;
    int evicting_ = 0;
};

}  // namespace kp::web
