#include "web/own_host.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

#include "storage/logo.hpp"
#include "storage/settings.hpp"
#include "util/text.hpp"

namespace kp::web {

namespace {

// Interfaces are asked afresh each time: the machine may change networks while it runs.
bool is_interface_address(int family, const void* address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != family) continue;
        if (family == AF_INET)
            found = std::memcmp(&reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, address, sizeof(in_addr)) == 0;
        else
            found = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, address, sizeof(in6_addr)) == 0;
    }
    freeifaddrs(list);
    return found;
}

bool is_own_address(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127 || is_interface_address(AF_INET, &v4);
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.substr(0, host.find('%')).c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
        return (ntohl(v4.s_addr) >> 24) == 127 || is_interface_address(AF_INET, &v4);
    }
    return IN6_IS_ADDR_LOOPBACK(&v6) || is_interface_address(AF_INET6, &v6);
}

bool is_own_name(const std::string& host) {
    if (host == "localhost") return true;
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || !buffer[0]) return false;
    const std::string name = text::lower_ascii(buffer);
    const std::string short_name = name.substr(0, name.find('.'));
    return host == name || host == short_name || host == short_name + ".local";
}

}  // namespace

std::string host_part(std::string_view authority) {
    std::string host = text::lower_ascii(text::trim(authority));
    if (!host.empty() && host[0] == '[') {
        const auto close = host.find(']');
        return close == std::string::npos ? host : host.substr(1, close - 1);
    }
    // One colon separates a port; more make an address without brackets, kept whole.
    if (const auto colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) host.resize(colon);
    if (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

bool names_this_machine(std::string_view host_header) {
    const std::string host = host_part(host_header);
    return !host.empty() && (is_own_name(host) || is_own_address(host));
}

std::vector<std::string> pool_hosts(const Request& req) {
    std::vector<std::string> addresses{"http://" + req.header("Host") + "/", storage::get_setting_val("site_url")};
    if (req.deployment && req.deployment->site_address) addresses.push_back(req.deployment->site_address());
    std::vector<std::string> hosts;
    for (const auto& address : addresses)
        if (const auto host = storage::url_host(address)) hosts.push_back(*host);
    return hosts;
}

std::string logo_to_show(const Request& req, const std::string& stored) {
    // A picture as data loads nothing; checking its whole text on every page would cost more than the page.
    if (stored.empty() || stored.starts_with("data:image/")) return stored;
    return storage::valid_logo_address(stored, pool_hosts(req)) ? stored : "";
}

}  // namespace kp::web
