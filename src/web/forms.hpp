// Request-body parsers: url-encoded forms (also query strings) and multipart/form-data uploads.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "web/http.hpp"

namespace kp::web::forms {

// '&'-separated pairs, '+' is a blank, %XX a byte; a pair without '=' has an empty value, empty
// pairs are skipped. Absent when an escape is malformed ("%", "%4", "%ZZ").
std::optional<std::multimap<std::string, std::string>> parse_urlencoded(std::string_view text);

struct Multipart {
    std::multimap<std::string, std::string> fields;  // parts without a filename parameter
    std::map<std::string, UploadedFile> files;       // parts with one, even filename=""; first per name
};

// multipart/form-data with the boundary of the Content-Type value. Absent when the content type
// has no usable boundary, or the body is malformed or lacks its closing delimiter (truncated).
std::optional<Multipart> parse_multipart(std::string_view body, std::string_view content_type);

// Whether every form field, name and value, is UTF-8 without NUL: a NUL cuts a text short in C
// libraries and database tools, and invalid UTF-8 breaks every page that would show it.
bool text_fields_valid(const Request& req);
inline constexpr const char* INVALID_TEXT = "Het formulier bevat ongeldige tekens.";

// Fills req.form (and req.files) from req.body for url-encoded and multipart bodies; other content
// types leave both untouched. False when the body is malformed.
bool parse_body(Request& req);

}  // namespace kp::web::forms
