#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "util/network.hpp"
#include "util/win32.hpp"

namespace kp::net {

namespace {

// Winsock's functions want it started, once per process; it stays started.
void start_winsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

// The adapters with their addresses and gateways, in a buffer aligned for the list; empty when
// the system gives none.
std::vector<unsigned long long> adapters() {
    std::vector<unsigned long long> buffer(2048);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ULONG size = ULONG(buffer.size() * sizeof buffer[0]);
        const ULONG result = GetAdaptersAddresses(
            AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_GATEWAYS,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (result == NO_ERROR) return buffer;
        if (result != ERROR_BUFFER_OVERFLOW) return {};
        buffer.assign(size / sizeof buffer[0] + 1, 0);
    }
    return {};
}

template <class Visit>
void each_adapter(const std::vector<unsigned long long>& list, Visit visit) {
    if (list.empty()) return;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(list.data()); a; a = a->Next) visit(*a);
}

}  // namespace

std::optional<Ipv4> parse_ipv4(const std::string& text) {
    start_winsock();
    Ipv4 out;
    if (inet_pton(AF_INET, text.c_str(), out.data()) != 1) return std::nullopt;
    return out;
}

std::optional<Ipv6> parse_ipv6(const std::string& text) {
    start_winsock();
    Ipv6 out;
    if (inet_pton(AF_INET6, text.c_str(), out.data()) != 1) return std::nullopt;
    return out;
}

std::string format(const Ipv4& address) {
    start_winsock();
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, address.data(), text, sizeof text);
    return text;
}

std::string format(const Ipv6& address) {
    start_winsock();
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, address.data(), text, sizeof text);
    return text;
}

std::vector<InterfaceAddress> interface_addresses() {
    std::vector<InterfaceAddress> addresses;
    each_adapter(adapters(), [&](const IP_ADAPTER_ADDRESSES& a) {
        const bool up = a.OperStatus == IfOperStatusUp, loopback = a.IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        for (auto* u = a.FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* s = u->Address.lpSockaddr;
            if (s->sa_family == AF_INET) {
                Ipv4 v;
                std::memcpy(v.data(), &reinterpret_cast<const sockaddr_in*>(s)->sin_addr, v.size());
                addresses.push_back({a.AdapterName, format(v), up, loopback});
            } else if (s->sa_family == AF_INET6) {
                Ipv6 v;
                std::memcpy(v.data(), &reinterpret_cast<const sockaddr_in6*>(s)->sin6_addr, v.size());
                addresses.push_back({a.AdapterName, format(v), up, loopback});
            }
        }
    });
    return addresses;
}

std::string default_route_interface() {
    // An adapter with a gateway carries a default route; the lowest IPv4 metric wins, as in routing.
    std::string best;
    ULONG best_metric = 0;
    each_adapter(adapters(), [&](const IP_ADAPTER_ADDRESSES& a) {
        if (a.OperStatus != IfOperStatusUp || !a.FirstGatewayAddress) return;
        if (best.empty() || a.Ipv4Metric < best_metric) best = a.AdapterName, best_metric = a.Ipv4Metric;
    });
    return best;
}

std::string host_name() {
    wchar_t name[256] = {};
    DWORD size = sizeof name / sizeof name[0];
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "";
    return win32::utf8({name, size});
}

bool prepare_listener(SocketHandle socket) {
    // A port whose last connections wait out their close can be bound again without any option.
    const BOOL on = TRUE;
    return setsockopt(SOCKET(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

// Windows sizes its send buffers itself and has no low-water mark for unsent bytes.
void limit_unsent(SocketHandle, int) {}

// Windows does not tell how much of what was sent waits for its acknowledgement.
long long unsent_bytes(SocketHandle) { return 0; }

}  // namespace kp::net
