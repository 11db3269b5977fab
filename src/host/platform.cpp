#include "host/platform.hpp"

#include <cstdint>

#ifndef _WIN32
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

namespace kp::host {

#ifdef _WIN32
#error "the Windows build fills in the single-instance guard here"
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

namespace {

// 192.168/16 is the usual home and office LAN, then 10/8, then 172.16/12 (where container bridges
// also live), then anything else that is up.
int preference(uint32_t ip) {
    if ((ip & 0xFFFF0000u) == 0xC0A80000u) return 0;
    if ((ip & 0xFF000000u) == 0x0A000000u) return 1;
    if ((ip & 0xFFF00000u) == 0xAC100000u) return 2;
    if ((ip & 0xFFFF0000u) == 0xA9FE0000u) return 4;  // link-local: no DHCP answer
    return 3;
}

}  // namespace

std::string lan_address() {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return "";
    std::string best;
    int best_rank = 99;
    for (const ifaddrs* a = all; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        const in_addr addr = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
        const int rank = preference(ntohl(addr.s_addr));
        if (rank >= best_rank) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &addr, text, sizeof text)) continue;
        best = text;
        best_rank = rank;
    }
    freeifaddrs(all);
    return best;
}
#endif

}  // namespace kp::host
