#include "entries/saves.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "tournament/ko_record.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/text.hpp"

namespace kp::entries {

using nlohmann::json;

namespace {

// A goal count of a save: a JSON number that is whole (2.0 is 2; 1.5 and "1" are refused) from 0
// to 30, what the boxes hold.
std::optional<int> read_goals(const json& v) {
    if (!v.is_number()) return std::nullopt;
    const double n = v.get<double>();
    if (!std::isfinite(n) || n != std::floor(n) || n < 0 || n > MAX_GOALS) return std::nullopt;
    return static_cast<int>(n);
}

bool absent(const json& obj, const char* key) { return !obj.contains(key) || obj[key].is_null(); }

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

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

Checked<GroupSave> read_group_save(const std::string& body) {
    const json j = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object() || !j.contains("scores") || !j["scores"].is_object()) return Refusal{INVALID_INPUT};

    GroupSave out;
    for (const auto& [key, entry] : j["scores"].items()) {
        const auto match = match_key(key);
        if (!match) return Refusal{"Onbekende wedstrijd: " + key + "."};
        if (!entry.is_object()) return Refusal{"Ongeldige uitslag bij " + key + "."};
        std::optional<int> goals[2];
        for (int side = 0; side < 2; ++side) {
            const char* field = side == 0 ? "h" : "a";
            if (absent(entry, field)) continue;
            goals[side] = read_goals(entry[field]);
            if (!goals[side]) return Refusal{"Ongeldig aantal doelpunten bij " + key + " (0 tot 30)."};
        }
        // The widget leaves half-filled matches out; one that arrives anyway is not a score.
        if (!goals[0] || !goals[1]) continue;
        out.rows.push_back({match->first, match->second, *goals[0], *goals[1]});
    }
    return out;
}

Checked<KoSave> read_ko_save(const std::string& body) {
    const json j = json::parse(body, nullptr, /*allow_exceptions=*/false);
    // Records, choices or both: a body with neither is no save.
    if (!j.is_object() || !(j.contains("matches") || j.contains("best3"))) return Refusal{INVALID_INPUT};
    const json matches = j.contains("matches") ? j["matches"] : json::object();
    const json best3 = j.contains("best3") ? j["best3"] : json::object();
    if (!matches.is_object() || !best3.is_object()) return Refusal{INVALID_INPUT};

    KoSave out;
    for (const auto& [key, team] : best3.items()) {
        const auto mid = ko_id(key);
        if (!mid || !tournament::best3_slot(*mid) || !(team.is_string() || team.is_null()))
            return Refusal{"Ongeldige keuze beste 3e: " + key + "."};
        if (team.is_null() || team.get<std::string>().empty()) continue;
        out.best3[*mid] = team.get<std::string>();
    }

    for (const auto& [key, rec] : matches.items()) {
        const auto mid = ko_id(key);
        if (!mid) return Refusal{"Onbekende knock-outwedstrijd: " + key + "."};
        const auto text_or_absent = [&](const char* field) { return absent(rec, field) || rec[field].is_string(); };
        if (!rec.is_object() || !text_or_absent("winner") || !text_or_absent("pen"))
            return Refusal{"Ongeldige invoer bij duel #" + key + "."};
        KoRecord r;
        for (auto [side, field] : {std::pair{&r.h, "h"}, std::pair{&r.a, "a"}}) {
            if (absent(rec, field)) continue;
            *side = read_goals(rec[field]);
            if (!*side) return Refusal{"Ongeldig aantal doelpunten bij duel #" + key + " (0 tot 30)."};
        }
        r.pen = absent(rec, "pen") ? "" : rec["pen"].get<std::string>();
        r.winner = absent(rec, "winner") ? "" : rec["winner"].get<std::string>();
        // A match without a winner is not played (results) or not filled in yet: nothing to store.
        if (r.winner.empty()) continue;
        out.records[*mid] = std::move(r);
    }
    return out;
}

Checked<storage::BracketWrite> check_bracket(const KoSave& save, const storage::BracketBasis& basis, ChoiceUpdate update) {
    for (const auto& [mid, team] : save.best3)
        if (!contains(tournament::get_best3_options(tournament::best3_slot(mid)->letters, basis.rankings), team))
            return Refusal{team + " is geen kandidaat voor duel #" + std::to_string(mid) + "."};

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
        if (auto checked = tournament::check_ko_record(mid, record, t1, t2); !checked) return Refusal{checked.reason()};
    }
    return write;
}

}  // namespace kp::entries
