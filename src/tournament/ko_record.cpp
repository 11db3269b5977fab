#include "tournament/ko_record.hpp"

namespace kp::tournament {

std::optional<std::string> ko_record_error(int mid, const KoRecord& record, const std::string& first,
                                           const std::string& second) {
    const std::string duel = " (duel #" + std::to_string(mid) + ").";
    const auto plays = [&](const std::string& team) { return !team.empty() && (team == first || team == second); };
    const auto not_playing = [&](const std::string& team) {
        return team + " speelt niet in duel #" + std::to_string(mid) + ".";
    };
    const bool scored = record.h && record.a;
    const std::string score = scored ? score_text(Score{record.h, record.a}) : "";

    if (!record.pen.empty()) {
        if (!plays(record.pen)) return not_playing(record.pen);
        if (scored && *record.h != *record.a)
            return "Strafschoppen horen bij een gelijke stand, niet bij " + score + duel;
    }
    if (record.winner.empty()) return std::nullopt;
    if (!plays(record.winner)) return not_playing(record.winner);
    if (!record.pen.empty() && record.winner != record.pen)
        return record.pen + " wint de strafschoppen en gaat door, niet " + record.winner + duel;
    if (!scored) return std::nullopt;
    if (*record.h == *record.a) {
        if (record.pen.empty()) return "Bij " + score + " beslissen de strafschoppen wie doorgaat" + duel;
        return std::nullopt;
    }
    const std::string& ahead = *record.h > *record.a ? first : second;
    if (record.winner != ahead) return "Bij " + score + " gaat " + ahead + " door, niet " + record.winner + duel;
    return std::nullopt;
}

}  // namespace kp::tournament
