#include "pages/entry_components.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "tournament/ko_record.hpp"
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

// A goal count of a save: a JSON number that is whole (2.0 is 2; 1.5 and "1" are refused) from 0
// to 30, what the boxes hold.
std::optional<int> read_goals(const json& v) {
    if (!v.is_number()) return std::nullopt;
    const double n = v.get<double>();
    if (!std::isfinite(n) || n != std::floor(n) || n < 0 || n > MAX_GOALS) return std::nullopt;
    return static_cast<int>(n);
}

bool absent(const json& obj, const char* key) { return !obj.contains(key) || obj[key].is_null(); }

GroupSave group_refused(std::string why) { return {{}, std::move(why)}; }
KoSave ko_refused(std::string why) { return {{}, {}, std::move(why)}; }

// "A_0" .. "L_5": exactly one "_", a known group and an index 0-5.
std::optional<std::pair<std::string, int>> match_key(const std::string& key) {
    const auto parts = text::split(key, '_');
    if (parts.size() != 2 || !tournament::group_index(parts[0])) return std::nullopt;
    const auto idx = text::parse_int(parts[1]);
    if (!idx || *idx < 0 || *idx >= tournament::MATCHES_PER_GROUP || std::to_string(*idx) != parts[1]) return std::nullopt;
    return std::pair{parts[0], static_cast<int>(*idx)};
}

std::optional<int> ko_id(const std::string& key) {
    const auto id = text::parse_int(key);
    if (!id || *id < tournament::FIRST_KO || *id > tournament::LAST_KO || std::to_string(*id) != key) return std::nullopt;
    return static_cast<int>(*id);
}

const tournament::Best3Slot* best3_slot(int mid) {
    for (const auto& s : tournament::best3_slots())
        if (s.id == mid) return &s;
    return nullptr;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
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
        if (const auto* b3 = best3_slot(m.id))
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

GroupSave read_group_save(const std::string& body) {
    const json j = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object() || !j.contains("scores") || !j["scores"].is_object()) return group_refused(INVALID_INPUT);

    GroupSave out;
    for (const auto& [key, entry] : j["scores"].items()) {
        const auto match = match_key(key);
        if (!match) return group_refused("Onbekende wedstrijd: " + key + ".");
        if (!entry.is_object()) return group_refused("Ongeldige uitslag bij " + key + ".");
        std::optional<int> goals[2];
        for (int side = 0; side < 2; ++side) {
            const char* field = side == 0 ? "h" : "a";
            if (absent(entry, field)) continue;
            goals[side] = read_goals(entry[field]);
            if (!goals[side]) return group_refused("Ongeldig aantal doelpunten bij " + key + " (0 tot 30).");
        }
        // The widget leaves half-filled matches out; one that arrives anyway is not a score.
        if (!goals[0] || !goals[1]) continue;
        out.rows.push_back({match->first, match->second, *goals[0], *goals[1]});
    }
    return out;
}

KoSave read_ko_save(const std::string& body) {
    const json j = json::parse(body, nullptr, /*allow_exceptions=*/false);
    // Records, choices or both: a body with neither is no save.
    if (!j.is_object() || !(j.contains("matches") || j.contains("best3"))) return ko_refused(INVALID_INPUT);
    const json matches = j.contains("matches") ? j["matches"] : json::object();
    const json best3 = j.contains("best3") ? j["best3"] : json::object();
    if (!matches.is_object() || !best3.is_object()) return ko_refused(INVALID_INPUT);

    KoSave out;
    for (const auto& [key, team] : best3.items()) {
        const auto mid = ko_id(key);
        if (!mid || !best3_slot(*mid) || !(team.is_string() || team.is_null()))
            return ko_refused("Ongeldige keuze beste 3e: " + key + ".");
        if (team.is_null() || team.get<std::string>().empty()) continue;
        out.best3[*mid] = team.get<std::string>();
    }

    for (const auto& [key, rec] : matches.items()) {
        const auto mid = ko_id(key);
        if (!mid) return ko_refused("Onbekende knock-outwedstrijd: " + key + ".");
        const auto text_or_absent = [&](const char* field) { return absent(rec, field) || rec[field].is_string(); };
        if (!rec.is_object() || !text_or_absent("winner") || !text_or_absent("pen"))
            return ko_refused("Ongeldige invoer bij duel #" + key + ".");
        KoRecord r;
        for (auto [side, field] : {std::pair{&r.h, "h"}, std::pair{&r.a, "a"}}) {
            if (absent(rec, field)) continue;
            *side = read_goals(rec[field]);
            if (!*side) return ko_refused("Ongeldig aantal doelpunten bij duel #" + key + " (0 tot 30).");
        }
        r.pen = absent(rec, "pen") ? "" : rec["pen"].get<std::string>();
        r.winner = absent(rec, "winner") ? "" : rec["winner"].get<std::string>();
        // A match without a winner is not played (results) or not filled in yet: nothing to store.
        if (r.winner.empty()) continue;
        out.records[*mid] = std::move(r);
    }
    return out;
}

std::variant<storage::BracketWrite, std::string> check_bracket(const KoSave& save, const storage::BracketBasis& basis,
                                                               ChoiceUpdate update) {
    for (const auto& [mid, team] : save.best3)
        if (!contains(tournament::get_best3_options(best3_slot(mid)->letters, basis.rankings), team))
            return team + " is geen kandidaat voor duel #" + std::to_string(mid) + ".";

    storage::BracketWrite write{save.records, std::nullopt};
    Best3Picks choices = basis.choices;
    if (!save.best3.empty()) {
        if (update == ChoiceUpdate::Replace) choices.clear();
        for (const auto& [mid, team] : save.best3) choices[mid] = team;
        write.choices = choices;
    }
    // The bracket as it will be stored: every winner must play its match in it, so a changed
    // choice or source match cannot leave a stored result behind that no longer fits; a sent
    // record must also agree with its own score.
    WinnerMap winners = basis.winners;
    for (const auto& [mid, r] : save.records) winners[mid] = r.winner;
    for (const auto& [mid, winner] : winners) {
        const auto [t1, t2] = tournament::bracket_teams(mid, basis.rankings, choices, winners);
        // Of a stored record only its winner is known here.
        const KoRecord stored{std::nullopt, std::nullopt, "", winner};
        const auto sent = save.records.find(mid);
        const KoRecord& record = sent != save.records.end() ? sent->second : stored;
        if (const auto checked = tournament::check_ko_record(mid, record, t1, t2); !checked) return checked.reason();
    }
    return write;
}

web::Response save_answer(const std::string& error, int status) {
    if (error.empty()) return web::Response::json_text(dump({{"ok", true}}));
    return web::Response::json_text(dump({{"ok", false}, {"error", error}}), status);
}

}  // namespace kp::pages
