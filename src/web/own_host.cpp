/*
 * Decides whether a host text means this machine, and collects the pool's own host names for the
 * check on logo addresses. host_part normalises first; the name and address tests rely on its
 * lower-case result without port or brackets. Names are compared before addresses.
 */
#include "web/own_host.hpp"

#include <algorithm>

#include "storage/logo.hpp"
#include "storage/settings.hpp"
#include "util/network.hpp"
#include "util/text.hpp"

namespace kp::web {

namespace {

// Interfaces are asked afresh each time: the machine may change networks while it runs.
template <class Address>
bool is_interface_address(const Address& address, std::optional<Address> (*parse)(const std::string&)) {
    // Comparing parsed values makes different spellings of one address equal; an interface address
    // that parse cannot read gives an empty optional, which matches nothing.
    for (const auto& i : net::interface_addresses())
        if (parse(i.address) == address) return true;
    return false;
}

bool is_loopback(const net::Ipv4& a) { return a[0] == 127; }

bool is_own_address(const std::string& host) {
    if (const auto v4 = net::parse_ipv4(host)) return is_loopback(*v4) || is_interface_address(*v4, net::parse_ipv4);
    // Cuts a zone off before parsing: "fe80::1%eth0" becomes "fe80::1".
    const auto v6 = net::parse_ipv6(host.substr(0, host.find('%')));
    if (!v6) return false;
    static constexpr net::Ipv6 loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char v4_mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(v6->begin(), v6->begin() + 12, v4_mapped)) {
        const net::Ipv4 v4{(*v6)[12], (*v6)[13], (*v6)[14], (*v6)[15]};
        return is_loopback(v4) || is_interface_address(v4, net::parse_ipv4);
    }
    return *v6 == loopback || is_interface_address(*v6, net::parse_ipv6);
}

bool is_own_name(const std::string& host) {
    if (host == "localhost") return true;
    const std::string name = text::lower_ascii(net::host_name());
    // Without this, an unknown host name would let the bare host ".local" match.
    if (name.empty()) return false;
    // "pc.home.lan" is thus known as "pc.home.lan", "pc" and "pc.local".
    const std::string short_name = name.substr(0, name.find('.'));
    return host == name || host == short_name || host == short_name + ".local";
}

}  // namespace

std::string host_part(std::string_view authority) {
    std::string host = text::lower_ascii(text::trim(authority));
    if (!host.empty() && host[0] == '[') {
        const auto close = host.find(']');
        // For "[::1]:5000" close is 4, so three characters from index 1 remain; an unclosed
        // bracket leaves the text whole.
        return close == std::string::npos ? host : host.substr(1, close - 1);
    }
    // One colon separates a port; more make an address without brackets, kept whole.
    if (const auto colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) host.resize(colon);
    // Done after the port is cut, since in "pool.example.:80" the dot is not last until then.
    if (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

bool names_this_machine(std::string_view host_header) {
    const std::string host = host_part(host_header);
    return !host.empty() && (is_own_name(host) || is_own_address(host));
}

std::vector<std::string> pool_hosts(const Request& req) {
    // The Host value has no scheme, so one is added to let url_host read it like the other
    // addresses.
    std::vector<std::string> addresses{"http://" + req.header("Host") + "/", storage::get_setting_val("site_url")};
    // Calling an empty std::function throws, hence the second test.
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
