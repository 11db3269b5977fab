#include "community/reactions.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>

#include "community/chat.hpp"
#include "community/json_io.hpp"
#include "storage/community_store.hpp"
#include "storage/db.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "web/failure.hpp"

namespace kp::community {

using nlohmann::ordered_json;
using web::Request;
using web::Response;

namespace {

// The newest comments a match shows at first, and each earlier page.
constexpr int COMMENT_PAGE_COUNT = 100;
// A participant writes at most this many comments on one match in any such window.
constexpr int HOURLY_COUNT = 20;
constexpr std::chrono::hours HOURLY_WINDOW{1};

// What the path names: the match's two segments and the endpoint after them.
struct MatchPath {
    std::string grp, idx;
    std::string action;  // "", "emoji" or "bericht"
};

// Absent when the path has the shape of none of the three endpoints.
std::optional<MatchPath> match_path(const std::string& rest) {
    const auto parts = text::split(rest, '/');
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    MatchPath m{parts[0], parts[1], parts.size() == 3 ? parts[2] : ""};
    if (parts.size() == 3 && m.action != "emoji" && m.action != "bericht") return std::nullopt;
    return m;
}

// A group match of the tournament: a group letter and an index 0-5 (leading zeros allowed).
struct Match {
    std::string grp;
    int idx = 0;
};
std::optional<Match> group_match(const MatchPath& m) {
    if (!tournament::GROUP_MATCHES.count(m.grp)) return std::nullopt;
    const bool digits = !m.idx.empty() && std::all_of(m.idx.begin(), m.idx.end(), [](char c) { return c >= '0' && c <= '9'; });
    int idx = 0;
    const char* end = m.idx.data() + m.idx.size();
    const auto [stop, ec] = std::from_chars(m.idx.data(), end, idx);
    if (!digits || ec != std::errc() || stop != end || idx >= tournament::MATCHES_PER_GROUP) return std::nullopt;
    return Match{m.grp, idx};
}

// The router's answers for a path it does not serve, or serves with the other method.
Response not_served(const Request& req, bool other_method) {
    if (other_method)
        return web::failure_response("MethodNotAllowed: methode " + req.method + " niet toegestaan voor " + req.path, 405);
    return web::failure_response("NotFound: geen pagina voor " + req.method + " " + req.path, 404);
}

Response unknown_match() { return json_answer({{"ok", false}, {"error", "Onbekende wedstrijd."}}, 404); }

bool is_reaction_emoji(const std::string& e) {
    return std::find(REACTION_EMOJIS.begin(), REACTION_EMOJIS.end(), e) != REACTION_EMOJIS.end();
}

// POST …/emoji, JSON {"emoji": one of REACTION_EMOJIS}: gives or takes back the caller's reaction.
Response toggle_emoji(Request& req, const Match& m) {
    const auto emoji = text_member(req.body, "emoji");
    if (!emoji) return invalid_input();
    if (!is_reaction_emoji(*emoji)) return json_answer({{"ok", false}}, 400);
    const bool added = storage::toggle_match_emoji(*req.session.pid, m.grp, m.idx, *emoji);
    return json_answer({{"ok", true}, {"action", added ? "added" : "removed"}});
}

// POST …/bericht, JSON {"message": text}: stores the trimmed comment, cut to 200 characters;
// control characters and a 21st comment on the match within the hour are refused.
Response add_comment(Request& req, const Match& m) {
    const auto raw = text_member(req.body, "message");
    if (!raw) return invalid_input();
    const std::string message = clean_text(*raw);
    if (message.empty()) return json_answer({{"ok", false}}, 400);
    if (text::has_control(message)) return invalid_characters();
    const auto now = clock::now();
    const auto id = storage::insert_match_comment(*req.session.pid, author_name(req.session), m.grp, m.idx, message,
                                                  timefmt::iso(now),
                                                  storage::FloodLimit{HOURLY_COUNT, timefmt::iso(now - HOURLY_WINDOW)});
    if (!id)
        return json_answer(
            {{"ok", false}, {"error", "Je hebt het maximum aantal reacties op deze wedstrijd voor dit uur bereikt."}}, 429);
    return json_answer({{"ok", true}, {"id", *id}});
}

}  // namespace

// GET /reacties/<grp>/<idx>[?before=<id>]: the newest 100 comments of the match (with `before`,
// the 100 before that id), ascending, whether earlier ones exist, the count of each of the five
// emoji, the caller's own emoji and id; login_required.
Response reacties(Request& req) {
    const auto path = match_path(req.params.at(0));
    if (!path || !path->action.empty()) return not_served(req, path.has_value());
    const auto m = group_match(*path);
    if (!m) return unknown_match();
    std::optional<long long> before;
    if (req.has_query("before")) {
        before = text::parse_int(req.query_value("before"));
        if (!before) return invalid_input();
    }
    const long long pid = *req.session.pid;

    auto db = storage::get_db();
    const storage::CommentPage page = storage::match_comments(db, m->grp, m->idx, before, COMMENT_PAGE_COUNT);
    ordered_json messages = ordered_json::array();
    for (const auto& c : page.comments) messages.push_back(posted_record(c));
    const auto counts = storage::match_emoji_counts(db, m->grp, m->idx);
    const auto mine = storage::match_emoji_of(db, pid, m->grp, m->idx);
    ordered_json emojis = ordered_json::object(), my_emojis = ordered_json::array();
    for (const auto e : REACTION_EMOJIS) {
        const std::string emoji(e);
        const auto it = counts.find(emoji);
        emojis[emoji] = it == counts.end() ? 0 : it->second;
        if (std::find(mine.begin(), mine.end(), emoji) != mine.end()) my_emojis.push_back(emoji);
    }
    return json_answer({{"messages", std::move(messages)}, {"earlier", page.earlier}, {"emojis", std::move(emojis)},
                        {"my_emojis", std::move(my_emojis)}, {"my_pid", pid}});
}

// POST /reacties/<grp>/<idx>/emoji and …/bericht; login_required. Writing a comment does not
// count as being online.
Response reacties_post(Request& req) {
    const auto path = match_path(req.params.at(0));
    if (!path || path->action.empty()) return not_served(req, path.has_value());
    const auto m = group_match(*path);
    if (!m) return unknown_match();
    return path->action == "emoji" ? toggle_emoji(req, *m) : add_comment(req, *m);
}

}  // namespace kp::community
