/*
 * Reads text out of request bodies and builds JSON answers; json_answer and json_string both
 * serialise through json_text, so its handling of bad bytes holds for both.
 */
#include "community/json_io.hpp"

namespace kp::community {

using nlohmann::json;
using nlohmann::ordered_json;

std::optional<std::string> text_member(const std::string& body, const char* name) {
    // With exceptions off, malformed JSON yields a discarded value, which is no object, so the
    // next check refuses it too.
    const json j = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return std::nullopt;
    const auto it = j.find(name);
    if (it == j.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

web::Response invalid_characters() {
    return json_answer({{"ok", false}, {"error", "Het bericht bevat ongeldige tekens."}}, 400);
}

// With the library's default strict handler, dump would throw on invalid UTF-8.
std::string json_text(const ordered_json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string json_string(const std::string& s) { return json_text(ordered_json(s)); }

web::Response json_answer(const ordered_json& j, int status) { return web::Response::json_text(json_text(j), status); }

web::Response invalid_input() { return json_answer({{"ok", false}, {"error", "Ongeldige invoer."}}, 400); }

ordered_json posted_record(const storage::PostedText& p) {
    // The length check keeps substr from throwing on a short stamp: "2030-01-02T18:05:00" gives
    // "18:05", a shorter one an empty time.
    return {{"id", p.id}, {"pid", p.pid}, {"name", p.name}, {"message", p.message},
            {"time", p.created_at.size() >= 16 ? p.created_at.substr(11, 5) : std::string()}};
}

std::string author_name(const web::Session& session) { return session.pname.empty() ? "?" : session.pname; }

}  // namespace kp::community
