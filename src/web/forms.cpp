// Request-body parsers (url-encoded only for now).
#include "web/forms.hpp"
#include "util/text.hpp"
namespace kp::web::forms {
static std::string dec(std::string_view s) {
    std::string o;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') o += ' ';
        else if (s[i] == '%' && i + 2 < s.size()) { o += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)); i += 2; }
        else o += s[i];
    }
    return o;
}
std::optional<std::multimap<std::string, std::string>> parse_urlencoded(std::string_view text) {
    std::multimap<std::string, std::string> m;
    for (auto& kv : text::split(text, '&')) {
        if (kv.empty()) continue;
        auto eq = kv.find('=');
        m.emplace(dec(kv.substr(0, eq)), eq == std::string::npos ? "" : dec(kv.substr(eq + 1)));
    }
    return m;
}
bool parse_body(Request& req) {
    if (req.content_type.rfind("application/x-www-form-urlencoded", 0) == 0) { auto f = parse_urlencoded(req.body); if (!f) return false; req.form = *f; }
    return true;
}
}
