#include "host/platform.hpp"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#endif

namespace kp::host {

namespace {

// The first two octets of a dotted quad; {-1, -1} when it is none.
std::pair<int, int> leading_octets(const std::string& address) {
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) return {-1, -1};
    const uint32_t v = ntohl(a.s_addr);
    return {int(v >> 24), int((v >> 16) & 0xff)};
}

bool is_private(const std::string& address) {
    const auto [a, b] = leading_octets(address);
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

bool is_reachable_from_others(const InterfaceAddress& i) {
    const auto [a, b] = leading_octets(i.address);
    return i.up && !i.loopback && a > 0 && a != 127 && !(a == 169 && b == 254);
}

}  // namespace

std::string pick_lan_address(const std::vector<InterfaceAddress>& addresses, const std::string& default_route_interface) {
    for (const auto& i : addresses)
        if (is_reachable_from_others(i) && !default_route_interface.empty() && i.interface == default_route_interface)
            return i.address;
    for (const auto& i : addresses)
        if (is_reachable_from_others(i) && is_private(i.address)) return i.address;
    for (const auto& i : addresses)
        if (is_reachable_from_others(i)) return i.address;
    return "";
}

#ifdef _WIN32
#error "the Windows build fills in the single-instance guard, the stop request and the interface list here"
#else
bool acquire_single_instance() { return true; }
void open_running_instance(const std::string&) {}

void tune_allocator() {
    // Few arenas: one per thread kept 130 MB of freed pages after a busy minute.
    mallopt(M_ARENA_MAX, 2);
    // Blocks of a page or a compressor's tables come from the heap and stay there: handed back
    // to the system after each request, they came back as fresh pages to fault in and zero, a
    // third of a 30 KB page's time. The heap stays at its busiest size (bench/RESULTS.md).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void handle_stop_requests() {
    // Blocked here, every later thread inherits the mask, so only the waiting thread below ever
    // takes these signals: no handler runs in the middle of a request or of the toolkit.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::thread([stop_signals] {
        int signal = 0;
        while (sigwait(&stop_signals, &signal) != 0) {
        }
        std::cout.flush();
        std::fflush(nullptr);
        // At once: waiting for the workers or a synchronisation over slow feeds would keep the
        // stop waiting, and running static destructors under live threads is unsafe.
        std::_Exit(0);
    }).detach();
}

void request_stop() { ::kill(::getpid(), SIGTERM); }

namespace {

// The interface of the default route with the lowest metric, from the kernel's routing table.
std::string default_route_interface() {
    std::ifstream routes("/proc/net/route");
    std::string line, best;
    long best_metric = -1;
    std::getline(routes, line);  // column names
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use;
        long metric = 0;
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric)) continue;
        if (destination != "00000000") continue;
        if (best_metric < 0 || metric < best_metric) best = iface, best_metric = metric;
    }
    return best;
}

}  // namespace

std::string lan_address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        addresses.push_back({i->ifa_name, text, (i->ifa_flags & IFF_UP) != 0, (i->ifa_flags & IFF_LOOPBACK) != 0});
    }
    freeifaddrs(list);
    return pick_lan_address(addresses, default_route_interface());
}
#endif

}  // namespace kp::host
