/*
 * Looks up values in a request's headers, form and query, and builds responses of the common
 * kinds. The single-value lookups return empty text for a missing name, so a caller cannot tell
 * that from an empty value. The builders start from a default Response and change only what
 * differs, which is why html sets no content type.
 */
#include "web/http.hpp"

#include <algorithm>
#include <cctype>

namespace kp::web {

namespace {
std::string first(const std::multimap<std::string, std::string>& m, const std::string& key) {
    const auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}
}  // namespace

std::string Request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                // The casts matter: std::tolower is undefined for negative values, which a plain
                // char above 127 can be.
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return v;
    return "";
}

std::string Request::form_value(const std::string& key) const { return first(form, key); }
std::string Request::query_value(const std::string& key) const { return first(query, key); }

std::vector<std::string> Request::form_values(const std::string& key) const {
    std::vector<std::string> out;
    // An absent key gives an empty range and so an empty vector; repeated fields keep the order in
    // which they were inserted.
    const auto [b, e] = form.equal_range(key);
    for (auto it = b; it != e; ++it) out.push_back(it->second);
    return out;
}

Response Response::html(std::string body, int status) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Response Response::text(std::string body, int status) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = "text/plain; charset=utf-8";
    return r;
}

Response Response::json_text(std::string body, int status) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = "application/json";
    return r;
}

Response Response::redirect(const std::string& location) {
    Response r;
    r.status = 302;
    r.headers.emplace_back("Location", location);
    // A redirect has no body, so the default HTML type is dropped.
    r.content_type.clear();
    return r;
}

}  // namespace kp::web
