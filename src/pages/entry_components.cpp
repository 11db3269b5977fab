/*
 * Produces the HTML of the group cards and the data blocks from which the browser scripts work.
 * match_entry_html() looks up each match's saved score, renders rows into a card and adds the
 * standings data and the save settings. For the bracket, bracket_slots() resolves the rankings
 * into teams and candidates, and ko_bracket_scripts() writes those with the saved records as JSON.
 * Text bound for a script block passes through script_data() or put_string(), which must stay
 * equivalent. The row templates and the fixed tables are function statics, built at first use and
 * then reused.
 */
#include "pages/entry_components.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/text.hpp"
#include "web/render.hpp"
#include "web/rows.hpp"

namespace kp::pages {

using nlohmann::json;
using nlohmann::ordered_json;
using web::View;
using web::ViewList;

namespace {

// Invalid UTF-8 in a posted key must not turn an answer or a data block into an exception.
std::string dump(const ordered_json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Two steps in this order: dump() makes valid JSON, then json_for_script() escapes what would be
// harmful inside a script element.
std::string script_data(const ordered_json& j) { return text::json_for_script(dump(j)); }

// A JSON string for a data block, as script_data() writes it. Plain ASCII goes as it is; anything
// else (UTF-8, quotes, control characters, invalid bytes, what could end the script) through the
// library and the script's escaping, so that both write the same bytes.
void put_string(std::string& out, std::string_view s) {
    // "Mexico" passes and is copied; "Curaçao" does not, since the bytes of its ç lie above 0x7f.
    // An empty text passes too and becomes a pair of quotes.
    const bool plain = std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    });
    if (plain) {
        out.append(1, '"').append(s).append(1, '"');
    } else {
        out += script_data(ordered_json(std::string(s)));
    }
}

// A missing number is written as null, which keeps it apart from a real 0.
void put_int(std::string& out, const std::optional<int>& n) { out += n ? std::to_string(*n) : "null"; }

// The fields of a match row, in the order of MATCH_FIELDS.
enum MatchField { KEY, GRP, HOME, AWAY, H, A, RO_SAVED, RO_EMPTY, LOCKED, BOXES, MATCH_FIELD_COUNT };
// match_row() fills its array by MatchField and the template is given these names, so a new field
// must go into both at the same place.
const std::vector<std::string> MATCH_FIELDS{"key", "grp", "home", "away", "h", "a", "ro_saved", "ro_empty", "locked", "boxes"};

// Appends one match to `out`. A non-null `saved` must be complete, because both its halves are
// dereferenced, and idx must be a valid match index of the group.
void match_row(std::string& out, const std::string& grp, int idx, const Score* saved, EntryMode mode) {
    static const web::RowTemplate row_template(web::template_text("group_entry_match_row"), MATCH_FIELDS);
    const auto& pair = tournament::GROUP_MATCHES_D.at(grp)[idx];
    const std::string key = grp + "_" + std::to_string(idx);
    const bool has = saved != nullptr;
    std::array<web::RowValue, MATCH_FIELD_COUNT> row;
    row[KEY] = key;
    row[GRP] = grp;
    row[HOME] = pair.home;
    row[AWAY] = pair.away;
    // Without a saved score the boxes stay empty.
    row[H] = has ? web::RowValue(*saved->home) : web::RowValue("");
    row[A] = has ? web::RowValue(*saved->away) : web::RowValue("");
    // Exactly one of these four flags is true. A protected match with a score is locked and
    // without one gets boxes; an open match gets boxes either way; a read-only match is either
    // saved or empty.
    row[RO_SAVED] = mode == EntryMode::ReadOnly && has;
    row[RO_EMPTY] = mode == EntryMode::ReadOnly && !has;
    row[LOCKED] = mode == EntryMode::Protected && has;
    row[BOXES] = mode == EntryMode::Open || (mode == EntryMode::Protected && !has);
    row_template.render(out, row);
}

}  // namespace

EntryHtml match_entry_html(const ScoresByGroup& saved, const std::string& save_path, EntryMode mode,
                           const EntryVersion& version) {
    static const web::RowTemplate card_template(web::template_text("group_entry_cards"), {"grp", "matches"});
    std::string cards, rows;
    cards.reserve(64 * 1024);  // tens of kilobytes, written in small pieces
    for (const auto& grp : tournament::group_letters()) {
        // The buffer is shared by the groups; without clearing it, each card would repeat the
        // matches of the groups before it.
        rows.clear();
        const auto g = saved.find(grp);
        for (int idx = 0; idx < tournament::MATCHES_PER_GROUP; ++idx) {
            const Score* s = nullptr;
            if (g != saved.end()) {
                const auto m = g->second.find(idx);
                // A half-filled score counts as none, so a home goal without an away goal shows
                // empty boxes. The pointer refers into `saved`, which outlives the row.
                if (m != g->second.end() && m->second.complete()) s = &m->second;
            }
            match_row(rows, grp, idx, s, mode);
        }
        const std::array<web::RowValue, 2> card{grp, rows};
        card_template.render(cards, card);
    }
    const ordered_json config{{"savePath", save_path}, {"version", version.version}, {"owner", version.owner}};
    static const web::RowTemplate scripts_template(web::template_text("group_entry_scripts"), {"standings", "config"});
    const std::string config_text = script_data(config);
    // The values stand in the order of the names given to scripts_template: standings first, then
    // config.
    const std::array<web::RowValue, 2> fields{standings_js(), config_text};
    std::string scripts;
    scripts_template.render(scripts, fields);
    return {std::move(cards), std::move(scripts)};
}

const std::string& standings_js() {
    // The fixed tables only: the same text for every page, made once.
    static const std::string text = [] {
        ordered_json groups = ordered_json::object(), matches = ordered_json::object();
        for (const auto& grp : tournament::group_letters()) {
            groups[grp] = tournament::GROUPS.at(grp);
            ordered_json list = ordered_json::array();
            // Each match becomes a two-element array, [home, away], because `list` is an array; on
            // an object the library would take the two strings as key and value.
            for (const auto& m : tournament::GROUP_MATCHES.at(grp)) list.push_back({m.home, m.away});
            matches[grp] = std::move(list);
        }
        const ordered_json data{{"groups", groups}, {"matches", matches}};
        return R"(<script type="application/json" id="standings-data">)" + script_data(data) + "</script>";
    }();
    return text;
}

SlotMap bracket_slots(const RankingMap& rankings) {
    SlotMap slots;
    for (const auto& m : tournament::R32) {
        // A source that the rankings cannot resolve yet leaves the team empty, while its label is
        // still filled in.
        Slot s{tournament::_resolve_src(m.src1, rankings).value_or(""), m.label1, "", m.label2, std::nullopt};
        // Either best3 is set and t2 stays empty, or t2 is resolved and best3 stays absent. The
        // script receives that absence as null.
        if (const auto* b3 = tournament::best3_slot(m.id))
            s.best3 = tournament::get_best3_options(b3->letters, rankings);
        else
            s.t2 = tournament::_resolve_src(m.src2, rankings).value_or("");
        slots[m.id] = std::move(s);
    }
    return slots;
}

std::string ko_bracket_scripts(const SlotMap& slots, const KoMap& saved, const std::string& save_path, bool locked,
                               const Best3Picks& choices, BracketSave rule, const EntryVersion& version) {
    // The bracket's shape travels with the data, so the script holds no copy of the tables.
    static const std::string rounds = [] {
        ordered_json list_of_rounds = ordered_json::array();
        auto add_round = [&list_of_rounds](const auto& matches) {
            ordered_json list = ordered_json::array();
            // Each match travels as [id, src1, src2]. The round of 32 is not in this list: its
            // matches come as the slots.
            for (const tournament::KoMatch& m : matches) list.push_back({m.id, m.src1, m.src2});
            list_of_rounds.push_back(std::move(list));
        };
        add_round(tournament::R16);
        add_round(tournament::QF);
        add_round(tournament::SF);
        // The final is a single match, so it is wrapped in an array of one for the loop in
        // add_round().
        add_round(std::array{tournament::FINAL});
        return script_data(list_of_rounds);
    }();

    // Written straight out: a JSON tree of ordered objects cost more than the rest of the page.
    std::string data = R"({"slots":{)";
    // Empty before the first entry and a comma from then on, since JSON allows no trailing comma.
    // It is reset for each of the following objects.
    const char* sep = "";
    for (const auto& [mid, s] : slots) {
        // JSON keys must be strings, so the match id is quoted: id 80 starts as "80":{"t1":.
        data.append(sep).append("\"").append(std::to_string(mid)).append(R"(":{"t1":)");
        sep = ",";
        put_string(data, s.t1);
        data += R"(,"lbl1":)";
        put_string(data, s.lbl1);
        data += R"(,"t2":)";
        put_string(data, s.t2);
        data += R"(,"lbl2":)";
        put_string(data, s.lbl2);
        data += R"(,"best3":)";
        // A best-third slot without candidates gives [], an ordinary slot gives null.
        if (s.best3) {
            data += '[';
            for (size_t i = 0; i < s.best3->size(); ++i) {
                if (i) data += ',';
                put_string(data, (*s.best3)[i]);
            }
            data += ']';
        } else {
            data += "null";
        }
        data += '}';
    }
    data += R"(},"saved":{)";
    sep = "";
    for (const auto& [mid, r] : saved) {
        data.append(sep).append("\"").append(std::to_string(mid)).append(R"(":{"h":)");
        sep = ",";
        put_int(data, r.h);
        data += R"(,"a":)";
        put_int(data, r.a);
        data += R"(,"pen":)";
        put_string(data, r.pen);
        data += R"(,"winner":)";
        put_string(data, r.winner);
        data += '}';
    }
    data += R"(},"best3p":{)";
    sep = "";
    for (const auto& [mid, team] : choices) {
        data.append(sep).append("\"").append(std::to_string(mid)).append("\":");
        sep = ",";
        put_string(data, team);
    }
    // `rounds` went through script_data() when it was made, so it is appended as it is;
    // put_string() would turn it into one quoted string.
    data.append(R"(},"rounds":)").append(rounds).append(R"(,"savePath":)");
    put_string(data, save_path);
    data.append(R"(,"locked":)").append(locked ? "true" : "false");
    data.append(R"(,"partial":)").append(rule == BracketSave::Partial ? "true" : "false");
    data += R"(,"version":)";
    put_string(data, version.version);
    data += R"(,"owner":)";
    put_string(data, version.owner);
    data += '}';
    // Only strings can hold what the script's escaping changes, and put_string escaped them.
    static const web::RowTemplate scripts_template(web::template_text("bracket_scripts"), {"data"});
    std::string html;
    scripts_template.render(html, std::array<web::RowValue, 1>{data});
    return html;
}

// An empty error means success, and the status is then ignored. Error text goes through dump(),
// which replaces invalid bytes.
web::Response save_answer(const std::string& error, int status) {
    if (error.empty()) return web::Response::json_text(dump({{"ok", true}}));
    return web::Response::json_text(dump({{"ok", false}, {"error", error}}), status);
}

}  // namespace kp::pages
