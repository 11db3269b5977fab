/*
 * Answers whether a participant's predictions are closed, in two steps: the lock-all setting or
 * the passed deadline closes the pool, and only then is the participant looked up, since an
 * individual unlock overrides both. The variants taking a Db do their setting and participant
 * reads through that connection.
 */
#include "scoring/locks.hpp"

#include "storage/participants.hpp"
#include "storage/settings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"

namespace kp::scoring {
namespace {

// Closed for everyone unless the participant exists and is unlocked.
bool closed_unless_unlocked(const std::optional<storage::Participant>& p) { return !(p && p->unlocked != 0); }

// Without an id there is nobody to unlock, so the answer is closed.
bool closed_unless_unlocked(std::optional<long long> pid) {
    return !pid || closed_unless_unlocked(storage::get_participant_by_id(*pid));
}

bool force_locked(storage::Db& db) { return storage::get_setting_val(db, "force_locked", "0") == "1"; }

}  // namespace

bool force_locked() { return storage::get_setting_val("force_locked", "0") == "1"; }

bool deadline_passed() {
    // Parsed on the first call and kept; the comparison is strict, so the deadline instant itself
    // is still open.
    static const auto deadline = clock::parse(tournament::DEADLINE);
    return clock::now() > deadline;
}

bool ko_deadline_passed() {
    static const auto deadline = clock::parse(tournament::KO_DEADLINE);
    return clock::now() > deadline;
}

bool is_locked(std::optional<long long> pid) {
    if (!force_locked() && !deadline_passed()) return false;
    return closed_unless_unlocked(pid);
}

bool is_ko_locked(std::optional<long long> pid) {
    if (!force_locked() && !ko_deadline_passed()) return false;
    return closed_unless_unlocked(pid);
}

bool is_locked(storage::Db& db, long long pid) {
    if (!force_locked(db) && !deadline_passed()) return false;
    return closed_unless_unlocked(storage::get_participant_by_id(db, pid));
}

bool is_ko_locked(storage::Db& db, long long pid) {
    if (!force_locked(db) && !ko_deadline_passed()) return false;
    return closed_unless_unlocked(storage::get_participant_by_id(db, pid));
}

}  // namespace kp::scoring
