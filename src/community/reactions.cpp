#include "community/reactions.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "community/chat.hpp"
#include "community/json_io.hpp"
#include "storage/community_store.hpp"
#include "storage/db.hpp"
#include "util/text.hpp"
#include "web/failure.hpp"

namespace kp::community {

using nlohmann::ordered_json;
using web::Request;
using web::Response;

namespace {

// A match as the path names it: any one segment for the group (not checked against the
// tournament), a non-negative whole number for the index, and what follows them.
struct MatchPath {
    std::string grp;
    long long idx = 0;
    std::string action;  // "", "emoji" or "bericht"
};

std::optional<MatchPath> match_path(const std::string& rest) {
    const auto parts = text::split(rest, '/');
    if (parts.size() < 2 || parts.size() > 3 || parts[0].empty() || parts[1].empty()) return std::nullopt;
    MatchPath m{parts[0], 0, parts.size() == 3 ? parts[2] : ""};
    const auto& digits = parts[1];
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), m.idx);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits[0] == '-') return std::nullopt;
    if (parts.size() == 3 && m.action != "emoji" && m.action != "bericht") return std::nullopt;
    return m;
}

// The router's answers for a path it does not serve, or serves with the other method.
Response not_served(const Request& req, bool other_method) {
    if (other_method)
        return web::failure_response("MethodNotAllowed: methode " + req.method + " niet toegestaan voor " + req.path, 405);
    return web::failure_response("NotFound: geen pagina voor " + req.method + " " + req.path, 404);
}

bool is_reaction_emoji(const std::string& e) {
    return std::find(REACTION_EMOJIS.begin(), REACTION_EMOJIS.end(), e) != REACTION_EMOJIS.end();
}

// POST …/emoji, JSON {"emoji": one of REACTION_EMOJIS}: gives or takes back the caller's reaction.
Response toggle_emoji(Request& req, const MatchPath& m) {
    const auto emoji = text_member(req.body, "emoji");
    if (!emoji) return invalid_input();
    if (!is_reaction_emoji(*emoji)) return json_answer({{"ok", false}}, 400);
    const bool added = storage::toggle_match_emoji(*req.session.pid, m.grp, m.idx, *emoji);
    return json_answer({{"ok", true}, {"action", added ? "added" : "removed"}});
}

// POST …/bericht, JSON {"message": text}: stores the trimmed comment, cut to 200 characters.
Response add_comment(Request& req, const MatchPath& m) {
    const auto raw = text_member(req.body, "message");
    if (!raw) return invalid_input();
    const std::string message = clean_text(*raw);
    if (message.empty()) return json_answer({{"ok", false}}, 400);
    const long long id = storage::insert_match_comment(*req.session.pid, author_name(req.session), m.grp, m.idx,
                                                       message, storage::now_stamp());
    return json_answer({{"ok", true}, {"id", id}});
}

}  // namespace

// GET /reacties/<grp>/<idx>: every comment of the match by id, the count of each of the five
// emoji, the caller's own emoji and id; login_required.
Response reacties(Request& req) {
    const auto m = match_path(req.params.at(0));
    if (!m || !m->action.empty()) return not_served(req, m.has_value());
    const long long pid = *req.session.pid;

    auto db = storage::get_db();
    ordered_json messages = ordered_json::array();
    for (const auto& c : storage::match_comments(db, m->grp, m->idx)) messages.push_back(posted_record(c));
    const auto counts = storage::match_emoji_counts(db, m->grp, m->idx);
    const auto mine = storage::match_emoji_of(db, pid, m->grp, m->idx);
    ordered_json emojis = ordered_json::object(), my_emojis = ordered_json::array();
    for (const auto e : REACTION_EMOJIS) {
        const std::string emoji(e);
        const auto it = counts.find(emoji);
        emojis[emoji] = it == counts.end() ? 0 : it->second;
        if (std::find(mine.begin(), mine.end(), emoji) != mine.end()) my_emojis.push_back(emoji);
    }
    return json_answer({{"messages", std::move(messages)}, {"emojis", std::move(emojis)},
                        {"my_emojis", std::move(my_emojis)}, {"my_pid", pid}});
}

// POST /reacties/<grp>/<idx>/emoji and …/bericht; login_required. Writing a comment does not
// count as being online.
Response reacties_post(Request& req) {
    const auto m = match_path(req.params.at(0));
    if (!m || m->action.empty()) return not_served(req, m.has_value());
    return m->action == "emoji" ? toggle_emoji(req, *m) : add_comment(req, *m);
}

}  // namespace kp::community
