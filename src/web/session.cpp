#include "web/session.hpp"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "util/text.hpp"

namespace kp::web {
namespace {

std::string mac(const std::string& payload, const std::string& key) {
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
    crypto_auth_hmacsha256_final(&st, out);
    return text::base64_encode(std::string(reinterpret_cast<char*>(out), sizeof out), true);
}

}  // namespace

std::string encode_session(const Session& s, const std::string& key) {
    nlohmann::json j = nlohmann::json::object();
    if (s.pid) j["pid"] = *s.pid;
    if (!s.pname.empty()) j["pname"] = s.pname;
    if (s.admin) j["admin"] = true;
    if (!s.flashes.empty()) {
        auto& list = j["_flashes"] = nlohmann::json::array();
        for (const auto& f : s.flashes) list.push_back({f.category, f.message});
    }
    const std::string payload =
        text::base64_encode(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), true);
    return payload + "." + mac(payload, key);
}

Session decode_session(const std::string& cookie, const std::string& key) {
    Session s;
    const auto dot = cookie.find('.');
    if (dot == std::string::npos) return s;
    const std::string payload = cookie.substr(0, dot);
    const std::string expected = mac(payload, key);
    const std::string given = cookie.substr(dot + 1);
    if (given.size() != expected.size() || sodium_memcmp(given.data(), expected.data(), given.size()) != 0)
        return s;
    const auto raw = text::base64_decode(payload, true);
    if (!raw) return s;
    const auto j = nlohmann::json::parse(*raw, nullptr, false);
    if (!j.is_object()) return s;
    if (j.contains("pid") && j["pid"].is_number_integer()) s.pid = j["pid"].get<long long>();
    if (j.contains("pname") && j["pname"].is_string()) s.pname = j["pname"].get<std::string>();
    if (j.contains("admin") && j["admin"].is_boolean()) s.admin = j["admin"].get<bool>();
    if (j.contains("_flashes") && j["_flashes"].is_array())
        for (const auto& f : j["_flashes"])
            if (f.is_array() && f.size() == 2 && f[0].is_string() && f[1].is_string())
                s.flashes.push_back({f[0].get<std::string>(), f[1].get<std::string>()});
    return s;
}

std::string cookie_value(const std::string& header, const std::string& name) {
    for (const auto& part : text::split(header, ';')) {
        const std::string p = text::trim(part);
        if (p.size() > name.size() && p.compare(0, name.size(), name) == 0 && p[name.size()] == '=')
            return p.substr(name.size() + 1);
    }
    return "";
}

}  // namespace kp::web
