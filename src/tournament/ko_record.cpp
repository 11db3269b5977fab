/*
 * Tests a knock-out record in steps, from the shoot-out to the winner to the score, and returns
 * the first contradiction as a refusal with a Dutch message. Later steps rely on what earlier ones
 * have ruled out.
 */
#include "tournament/ko_record.hpp"

namespace kp::tournament {

Checked<> check_ko_record(int mid, const KoRecord& record, const std::string& first, const std::string& second) {
    const std::string duel = " (duel #" + std::to_string(mid) + ").";
    // An empty name never counts as playing; otherwise it would match a slot whose team is still
    // unknown.
    const auto plays = [&](const std::string& team) { return !team.empty() && (team == first || team == second); };
    const auto not_playing = [&](const std::string& team) {
        return Refusal{team + " speelt niet in duel #" + std::to_string(mid) + "."};
    };
    const bool scored = record.h && record.a;
    const std::string score = scored ? score_text(Score{record.h, record.a}) : "";

    if (!record.pen.empty()) {
        if (!plays(record.pen)) return not_playing(record.pen);
        if (scored && *record.h != *record.a)
            return Refusal{"Strafschoppen horen bij een gelijke stand, niet bij " + score + duel};
    }
    if (record.winner.empty()) return {};
    if (!plays(record.winner)) return not_playing(record.winner);
    if (!record.pen.empty() && record.winner != record.pen)
        return Refusal{record.pen + " wint de strafschoppen en gaat door, niet " + record.winner + duel};
    // With a goal missing there is no score to hold the winner against, so the record passes.
    if (!scored) return {};
    if (*record.h == *record.a) {
        if (record.pen.empty()) return Refusal{"Bij " + score + " beslissen de strafschoppen wie doorgaat" + duel};
        return {};
    }
    // Level goals have returned above, so one side is ahead: at 2-1 that is first, and second as
    // winner is refused.
    const std::string& ahead = *record.h > *record.a ? first : second;
    if (record.winner != ahead) return Refusal{"Bij " + score + " gaat " + ahead + " door, niet " + record.winner + duel};
    return {};
}

}  // namespace kp::tournament
