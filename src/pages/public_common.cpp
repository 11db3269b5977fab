/*
 * Builds small pieces that several pages share: medals, the exact-score leader, the notice over
 * hidden predictions, and the standings snapshot. The snapshot makes a round trip: snapshot_text
 * writes ids and scores in leaderboard order, parse_snapshot reads them back in that order, and
 * previous_ranks turns them into ranks. The stored order carries meaning, because it settles equal
 * scores.
 */
#include "pages/public_common.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/timefmt.hpp"
#include "web/render.hpp"

namespace kp::pages {

std::string medal(int rank) {
    switch (rank) {
        case 1: return "🥇";
        case 2: return "🥈";
        case 3: return "🥉";
        default: return "";
    }
}

// One pass that keeps the best entry so far; equal counts go to the smaller name, then the smaller
// id, so the board's order does not decide. The result points into `board` and holds only while
// that vector lives unchanged.
const scoring::LeaderboardEntry* best_shooter(const std::vector<scoring::LeaderboardEntry>& board) {
    const scoring::LeaderboardEntry* best = nullptr;
    for (const auto& e : board) {
        if (!best || e.exact > best->exact || (e.exact == best->exact && (e.name < best->name || (e.name == best->name && e.id < best->id))))
            best = &e;
    }
    return best && best->exact > 0 ? best : nullptr;
}

std::string secret_notice(scoring::Stage stage) {
    const char* deadline = stage == scoring::Stage::Group ? tournament::DEADLINE : tournament::KO_DEADLINE;
    return "🔒 Zichtbaar na de deadline (" + timefmt::day_month_time(clock::parse(deadline)) + ")";
}

std::string secret_block(scoring::Stage stage, const std::string& count) {
    return web::page("secret_notice", web::View().set("notice", secret_notice(stage)).set("has_count", !count.empty()).set("count", count));
}

namespace {

// Reads the members of a flat object of id -> number in the order of the text; a DOM would either
// re-sort the names or, kept in order, look each name up on insert (slow for a large pool).
struct SnapshotReader : nlohmann::json_sax<nlohmann::json> {
    std::vector<SnapshotMember> members;
    int depth = 0;
    bool key_seen = false;
    long long id = 0;

    // Accepts a number only inside the outer object and right after a valid key. For {"7": 12} the
    // key sets id to 7, and 12 arrives here as 12.0 and becomes the member {7, 12.0}. Returning
    // false stops the parser, so parse_snapshot reports the whole text as absent.
    bool value(double v) {
        if (depth != 1 || !key_seen) return false;
        members.push_back({id, v});
        key_seen = false;
        return true;
    }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t v) override { return value(double(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value(double(v)); }
    bool number_float(number_float_t v, const string_t&) override { return value(v); }
    bool string(string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return ++depth == 1; }
    bool end_object() override { return --depth == 0; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool key(string_t& k) override {
        // The whole key must be a number that fits: "7a" stops before the end, and an oversized
        // number sets ec.
        const auto [end, ec] = std::from_chars(k.data(), k.data() + k.size(), id);
        key_seen = !k.empty() && ec == std::errc() && end == k.data() + k.size();
        return key_seen;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

std::optional<std::vector<SnapshotMember>> parse_snapshot(const std::string& text) {
    if (text.empty()) return std::nullopt;
    SnapshotReader reader;
    if (!nlohmann::json::sax_parse(text, &reader)) return std::nullopt;
    return std::move(reader.members);
}

std::map<long long, int> previous_ranks(const std::vector<SnapshotMember>& members) {
    std::vector<SnapshotMember> sorted = members;
    // Stable, so equal scores keep their stored order: ids 1, 2, 3 with scores 5, 9, 5 get ranks
    // 2, 1, 3.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    std::map<long long, int> ranks;
    // emplace keeps the first entry, so an id stored twice gets its better rank.
    for (size_t i = 0; i < sorted.size(); ++i) ranks.emplace(sorted[i].id, int(i) + 1);
    return ranks;
}

std::string snapshot_text(const std::vector<scoring::LeaderboardEntry>& board) {
    std::string out = "{";
    for (size_t i = 0; i < board.size(); ++i) {
        if (i) out += ", ";
        out += "\"" + std::to_string(board[i].id) + "\": " + std::to_string(board[i].score);
    }
    return out + "}";
}

}  // namespace kp::pages
