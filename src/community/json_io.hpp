// What the community endpoints share: reading one text member of a JSON body and writing answers.
#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "storage/community_store.hpp"
#include "web/http.hpp"

namespace kp::community {

// The text member `name` of a JSON object body: empty when absent or null; nothing when the body
// is no JSON object or the member is no text.
std::optional<std::string> text_member(const std::string& body, const char* name);

// 400 {"ok": false, "error": "Het bericht bevat ongeldige tekens."}
web::Response invalid_characters();

// Compact JSON text; invalid UTF-8 (possible only in a path segment) becomes U+FFFD.
std::string json_text(const nlohmann::ordered_json& j);
// A JSON string literal, quotes included.
std::string json_string(const std::string& s);
web::Response json_answer(const nlohmann::ordered_json& j, int status = 200);
// 400 {"ok": false, "error": "Ongeldige invoer."}
web::Response invalid_input();

// {id, pid, name, message, time}: the browser's form of a chat message or a comment.
nlohmann::ordered_json posted_record(const storage::PostedText& p);

// The name stored with what a participant writes: the session's, "?" without one.
std::string author_name(const web::Session& session);

}  // namespace kp::community
