/*
 * Decides whether a new connection gets a place, which older ones give theirs up for it, and in
 * what order waiting requests reach the workers. admit counts a connection under its client and
 * hands out a Ticket; the connection reports its phase through it, and destroying it returns the
 * place through release. choose_to_close marks entries as evicted and collects their close
 * callbacks, so their places count as free before they have really closed. One mutex guards the
 * client map, lists and counters; callbacks run after it is released, since they could call back
 * into the budget. The budget must outlive its tickets.
 */
#include "web/connection_budget.hpp"

#include <algorithm>

#include "util/network.hpp"

namespace kp::web {

namespace {

// Steady rather than wall-clock time, so setting the system clock cannot make a connection look
// slow.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string address_key(const std::string& address) {
    if (address.find(':') == std::string::npos) return address;
    auto bytes = net::parse_ipv6(address);
    if (!bytes) return address;
    static constexpr unsigned char v4_mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // A mapped address is ten zero bytes, ff ff, then the four IPv4 bytes. Reducing it to plain
    // IPv4 gives a client one key, and one count, whichever kind of socket it arrives on.
    if (std::equal(bytes->begin(), bytes->begin() + 12, v4_mapped))
        return net::format(net::Ipv4{(*bytes)[12], (*bytes)[13], (*bytes)[14], (*bytes)[15]});
    // Clearing the last 8 of the 16 bytes leaves the network half, so a client cannot raise its
    // cap by changing address within its /64.
    std::fill(bytes->begin() + 8, bytes->end(), 0);
    return net::format(*bytes) + "/64";
}

ConnectionBudget::ConnectionBudget(ConnectionRules rules, std::array<int, LANES> workers) : rules_(rules) {
    for (int i = 0; i < LANES; ++i) lanes_[i].workers = workers[i];
}

ConnectionBudget::Ticket::~Ticket() {
    // A moved-from ticket has no budget, so the place is given back once however often the ticket
    // was moved.
    if (budget_) budget_->release(entry_);
}

void ConnectionBudget::Ticket::on_evict(std::function<void()> close) {
    std::lock_guard lock(budget_->mutex_);
    // Once the entry is evicted its callback has been taken, and a new one would never be called.
    if (!entry_->evicted) entry_->close = std::move(close);
}

void ConnectionBudget::Ticket::enter(Phase phase) {
    entry_->since.store(now_ns(), std::memory_order_relaxed);
    entry_->phase.store(phase, std::memory_order_relaxed);
}

void ConnectionBudget::Ticket::begin_request(int lane, std::function<void()> start) {
    {
        std::lock_guard lock(budget_->mutex_);
        Lane& l = budget_->lanes_[lane];
        if (l.busy >= l.workers || !l.turns.empty()) {
            auto& waiting = entry_->client->waiting[lane];
            // A client stands in `turns` once, exactly while it has requests waiting on this lane.
            // Adding it for each request would give busy clients more turns.
            if (waiting.empty()) l.turns.push_back(entry_->client);
            waiting.push_back(std::move(start));
            return;
        }
        ++l.busy;
    }
    start();
}

void ConnectionBudget::Ticket::end_request(int lane) {
    std::function<void()> next;
    {
        std::lock_guard lock(budget_->mutex_);
        Lane& l = budget_->lanes_[lane];
        if (l.turns.empty()) {
            --l.busy;
            return;
        }
        // The worker passes to the next client in turn, which goes to the back of the line.
        Client* client = l.turns.front();
        l.turns.pop_front();
        // `busy` stays unchanged here because the worker goes straight to the next request. With
        // a1, a2, a3 waiting for client A and b1 for B, and A first in line, they start as a1, b1,
        // a2, a3.
        next = std::move(client->waiting[lane].front());
        client->waiting[lane].pop_front();
        if (!client->waiting[lane].empty()) l.turns.push_back(client);
    }
    next();
}

std::optional<ConnectionBudget::Ticket> ConnectionBudget::admit(const std::string& key) {
    std::vector<std::function<void()>> closing;
    std::optional<Ticket> ticket;
    {
        std::lock_guard lock(mutex_);
        Client& client = clients_[key];
        client.key = key;
        bool room = true;
        const auto close_more = [&](int count, Client* only, bool any_head) {
            auto more = choose_to_close(count, only, any_head);
            closing.insert(closing.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        };
        // An evicted connection leaves live() at once, so closing one brings the client under its
        // cap. If none can be closed, the newcomer is refused and other clients' connections are
        // left alone.
        if (client.live() >= rules_.per_address) {
            close_more(1, &client, true);
            room = !closing.empty();
        }
        // Near the total, make room for a batch at once, so that the search runs once per batch
        // of new connections, not for each; at the total itself a head not yet slow goes too
        // (at the start of a burst every head is new).
        const int headroom = std::max(1, rules_.total / 64);
        // With a total of 4096 the headroom is 64: from 4032 live connections on, up to 64 idle or
        // slow ones go in one search. A total under 64 would divide to 0, hence the minimum of 1.
        if (room && total_ - evicting_ >= rules_.total - headroom) close_more(headroom, nullptr, false);
        if (room && total_ - evicting_ >= rules_.total) close_more(1, nullptr, true);
        room = room && total_ - evicting_ < rules_.total;
        if (room) {
            Entry& entry = client.entries.emplace_back();
            entry.client = &client;
            entry.self = std::prev(client.entries.end());
            entry.since.store(now_ns(), std::memory_order_relaxed);
            ++total_;
            // The constructor is private to optional, so a temporary is built here and moved in.
            // The move empties it; otherwise its destructor would call release and lock the mutex
            // already held here.
            ticket.emplace(Ticket(this, &entry));
        } else if (client.entries.empty()) {
            clients_.erase(key);
        }
    }
    for (auto& close : closing) close();
    return ticket;
}

// Idle connections first, then those slow for longer than slow_after, then (with any_head) those
// still reading a head or body; each time from the client that holds the most, and within it the
// one waiting longest. A connection whose request is with a worker, or whose answer is going out
// at a good pace, is never chosen.
std::vector<std::function<void()>> ConnectionBudget::choose_to_close(int count, Client* only, bool any_head) {
    std::vector<std::function<void()>> chosen;
    // With slow_after at 1000 ms, a head begun 1.2 s ago counts as slow and one begun 0.4 s ago
    // does not.
    const int64_t slow_since = now_ns() - std::chrono::nanoseconds(rules_.slow_after).count();
    const auto idle = [](const Entry& e) { return e.phase.load(std::memory_order_relaxed) == Phase::Idle; };
    const auto slow = [&](const Entry& e) {
        const Phase p = e.phase.load(std::memory_order_relaxed);
        return (p == Phase::Reading || p == Phase::Writing) && e.since.load(std::memory_order_relaxed) <= slow_since;
    };
    const auto reading = [](const Entry& e) { return e.phase.load(std::memory_order_relaxed) == Phase::Reading; };
    std::vector<std::function<bool(const Entry&)>> classes = {idle, slow};
    if (any_head) classes.push_back(reading);
    struct Candidates {
        Client* client;
        std::vector<Entry*> entries;  // oldest first
        size_t next = 0;
    };
    for (const auto& eligible : classes) {
        if (int(chosen.size()) >= count) break;
        std::vector<Candidates> pool;
        const auto gather = [&](Client& client) {
            Candidates c{&client, {}};
            for (Entry& e : client.entries)
                if (!e.evicted && e.close && eligible(e)) c.entries.push_back(&e);
            if (c.entries.empty()) return;
            std::sort(c.entries.begin(), c.entries.end(), [](const Entry* a, const Entry* b) {
                return a->since.load(std::memory_order_relaxed) < b->since.load(std::memory_order_relaxed);
            });
            pool.push_back(std::move(c));
        };
        if (only) {
            gather(*only);
        } else {
            for (auto& [key, client] : clients_) gather(client);
        }
        const auto fewer = [](const Candidates& a, const Candidates& b) { return a.client->live() < b.client->live(); };
        // A heap by live connections, largest on top. A client's count is lowered only while it is
        // popped out, so the rest stays ordered: with clients at 5 and 3, two closings both hit
        // the first, leaving 3 and 3.
        std::make_heap(pool.begin(), pool.end(), fewer);
        while (int(chosen.size()) < count && !pool.empty()) {
            std::pop_heap(pool.begin(), pool.end(), fewer);
            Candidates& top = pool.back();
            Entry& e = *top.entries[top.next++];
            e.evicted = true;
            ++top.client->evicting;
            ++evicting_;
            chosen.push_back(std::move(e.close));
            if (top.next < top.entries.size()) {
                std::push_heap(pool.begin(), pool.end(), fewer);
            } else {
                pool.pop_back();
            }
        }
    }
    return chosen;
}

void ConnectionBudget::release(Entry* entry) {
    std::lock_guard lock(mutex_);
    Client& client = *entry->client;
    // An evicted entry still counts in total_ and entries until now. Lowering both pairs of
    // counters together leaves the live numbers unchanged, as its place was already given away.
    if (entry->evicted) {
        --client.evicting;
        --evicting_;
    }
    client.entries.erase(entry->self);
    --total_;
    if (client.entries.empty()) {
        const std::string key = client.key;  // erase must not read the key it is destroying
        clients_.erase(key);
    }
}

int ConnectionBudget::open() const {
    std::lock_guard lock(mutex_);
    return total_ - evicting_;
}

int ConnectionBudget::open(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = clients_.find(key);
    return it == clients_.end() ? 0 : it->second.live();
}

}  // namespace kp::web
