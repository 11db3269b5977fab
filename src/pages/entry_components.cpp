#include "pages/entry_components.hpp"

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

std::string script_data(const ordered_json& j) { return text::json_for_script(dump(j)); }

// The fields of a match row, in the order of MATCH_FIELDS.
enum MatchField { KEY, GRP, HOME, AWAY, H, A, RO_SAVED, RO_EMPTY, LOCKED, BOXES, MATCH_FIELD_COUNT };
const std::vector<std::string> MATCH_FIELDS{"key", "grp", "home", "away", "h", "a", "ro_saved", "ro_empty", "locked", "boxes"};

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
    row[RO_SAVED] = mode == EntryMode::ReadOnly && has;
    row[RO_EMPTY] = mode == EntryMode::ReadOnly && !has;
    row[LOCKED] = mode == EntryMode::Protected && has;
    row[BOXES] = mode == EntryMode::Open || (mode == EntryMode::Protected && !has);
    row_template.render(out, row);
}

}  // namespace

EntryHtml match_entry_html(const ScoresByGroup& saved, const std::string& save_path, EntryMode mode,
                           const EntryVersion& version) {
    ViewList groups;
    for (const auto& grp : tournament::group_letters()) {
        std::string rows;
        const auto g = saved.find(grp);
        for (int idx = 0; idx < tournament::MATCHES_PER_GROUP; ++idx) {
            const Score* s = nullptr;
            if (g != saved.end()) {
                const auto m = g->second.find(idx);
                if (m != g->second.end() && m->second.complete()) s = &m->second;
            }
            match_row(rows, grp, idx, s, mode);
        }
        groups.push_back(View().set("grp", grp).set("matches", std::move(rows)));
    }
    const ordered_json config{{"savePath", save_path}, {"version", version.version}, {"owner", version.owner}};
    View scripts;
    scripts.set("standings", standings_js()).set("config", script_data(config));
    return {web::page("group_entry_cards", View().set("groups", std::move(groups))),
            web::page("group_entry_scripts", scripts)};
}

const std::string& standings_js() {
    // The fixed tables only: the same text for every page, made once.
    static const std::string text = [] {
        ordered_json groups = ordered_json::object(), matches = ordered_json::object();
        for (const auto& grp : tournament::group_letters()) {
            groups[grp] = tournament::GROUPS.at(grp);
            ordered_json list = ordered_json::array();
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
        Slot s{tournament::_resolve_src(m.src1, rankings).value_or(""), m.label1, "", m.label2, std::nullopt};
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
    ordered_json slot_data = ordered_json::object();
    for (const auto& [mid, s] : slots) {
        slot_data[std::to_string(mid)] = {{"t1", s.t1},     {"lbl1", s.lbl1}, {"t2", s.t2}, {"lbl2", s.lbl2},
                                          {"best3", s.best3 ? ordered_json(*s.best3) : ordered_json(nullptr)}};
    }
    ordered_json saved_data = ordered_json::object();
    for (const auto& [mid, r] : saved) {
        saved_data[std::to_string(mid)] = {{"h", r.h ? ordered_json(*r.h) : ordered_json(nullptr)},
                                           {"a", r.a ? ordered_json(*r.a) : ordered_json(nullptr)},
                                           {"pen", r.pen},
                                           {"winner", r.winner}};
    }
    ordered_json choice_data = ordered_json::object();
    for (const auto& [mid, team] : choices) choice_data[std::to_string(mid)] = team;

    // The bracket's shape travels with the data, so the script holds no copy of the tables.
    ordered_json rounds = ordered_json::array();
    auto add_round = [&rounds](const auto& matches) {
        ordered_json list = ordered_json::array();
        for (const tournament::KoMatch& m : matches) list.push_back({m.id, m.src1, m.src2});
        rounds.push_back(std::move(list));
    };
    add_round(tournament::R16);
    add_round(tournament::QF);
    add_round(tournament::SF);
    add_round(std::array{tournament::FINAL});

    const ordered_json data{{"slots", slot_data},     {"saved", saved_data}, {"best3p", choice_data},
                            {"rounds", rounds},       {"savePath", save_path}, {"locked", locked},
                            {"partial", rule == BracketSave::Partial}, {"version", version.version},
                            {"owner", version.owner}};
    return web::page("bracket_scripts", View().set("data", script_data(data)));
}

web::Response save_answer(const std::string& error, int status) {
    if (error.empty()) return web::Response::json_text(dump({{"ok", true}}));
    return web::Response::json_text(dump({{"ok", false}, {"error", error}}), status);
}

}  // namespace kp::pages
