// Whether predictions may still be changed, from the clock, lock-all and per-participant unlocks.
#pragma once
#include <optional>

namespace kp::storage {
class Db;
}

namespace kp::scoring {

// The administrator's lock-all (setting force_locked is "1").
bool force_locked();
bool deadline_passed();
bool ko_deadline_passed();
bool is_locked(std::optional<long long> pid = std::nullopt);
bool is_ko_locked(std::optional<long long> pid = std::nullopt);
// The same read inside a save's transaction, so that a lock set meanwhile cannot slip between the
// check and the write.
bool is_locked(storage::Db& db, long long pid);
bool is_ko_locked(storage::Db& db, long long pid);

}  // namespace kp::scoring
