/*
 * Answers the network questions with socket calls, getifaddrs and the kernel's routing table.
 * Addresses travel as raw bytes in network order, and the two format overloads turn them into
 * text, also for the interface list. Nothing is cached, so each call sees the present state.
 * Failures come back as an absent, empty, false or zero result, not as an exception.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "util/network.hpp"

namespace kp::net {

std::optional<Ipv4> parse_ipv4(const std::string& text) {
    Ipv4 out;
    // inet_pton gives 1 only for a complete address; short forms such as "10.1" are refused.
    if (inet_pton(AF_INET, text.c_str(), out.data()) != 1) return std::nullopt;
    return out;
}

std::optional<Ipv6> parse_ipv6(const std::string& text) {
    Ipv6 out;
    if (inet_pton(AF_INET6, text.c_str(), out.data()) != 1) return std::nullopt;
    return out;
}

std::string format(const Ipv4& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, address.data(), text, sizeof text);
    return text;
}

std::string format(const Ipv6& address) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, address.data(), text, sizeof text);
    return text;
}

std::vector<InterfaceAddress> interface_addresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface can be listed without an address. Families other than IPv4 and IPv6 are
        // passed over below.
        if (!i->ifa_addr) continue;
        const bool up = (i->ifa_flags & IFF_UP) != 0, loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        if (i->ifa_addr->sa_family == AF_INET) {
            Ipv4 a;
            std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, a.size());
            addresses.push_back({i->ifa_name, format(a), up, loopback});
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            Ipv6 a;
            // Only the 16 address bytes are copied, so a link-local address loses its scope id;
            // the entry's name still tells the interface.
            std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, a.size());
            addresses.push_back({i->ifa_name, format(a), up, loopback});
        }
    }
    freeifaddrs(list);
    return addresses;
}

std::string default_route_interface() {
    // The kernel's routing table: one route per line, the default one to 00000000.
    std::ifstream routes("/proc/net/route");
    std::string line, best;
    // -1 means no default route found yet, since 0 is a valid metric.
    long best_metric = -1;
    std::getline(routes, line);  // column names
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use;
        long metric = 0;
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric)) continue;
        if (destination != "00000000") continue;
        // With metrics 600 and then 100 the second route wins; on a tie the first listed stays. If
        // the table can't be opened, the loop never runs and the name stays empty.
        if (best_metric < 0 || metric < best_metric) best = iface, best_metric = metric;
    }
    return best;
}

std::string host_name() {
    char buffer[256] = {};
    // The last byte is held back and stays zero, so even a cut-off name is terminated.
    if (gethostname(buffer, sizeof buffer - 1) != 0) return "";
    return buffer;
}

bool prepare_listener(SocketHandle socket) {
    const int on = 1;
    return setsockopt(int(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

void limit_unsent(SocketHandle socket, int bytes) {
#ifdef TCP_NOTSENT_LOWAT
    // The result is ignored: a refusal just leaves the system's own buffering in place.
    setsockopt(int(socket), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes);
#else
    (void)socket, (void)bytes;
#endif
}

long long unsent_bytes(SocketHandle socket) {
#ifdef TIOCOUTQ
    int queued = 0;
    // For a TCP socket this counts sent but unacknowledged bytes as well as those still waiting. A
    // caller can't tell a drained queue from a failed query: both give 0.
    if (ioctl(int(socket), TIOCOUTQ, &queued) == 0) return queued;
#else
    (void)socket;
#endif
    return 0;
}

}  // namespace kp::net
