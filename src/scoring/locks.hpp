// Whether predictions may still be changed, from the clock, lock-all and per-participant unlocks.
#pragma once
#include <optional>

namespace kp::scoring {

// The administrator's lock-all (setting force_locked is "1").
bool force_locked();
bool deadline_passed();
bool ko_deadline_passed();
bool is_locked(std::optional<long long> pid = std::nullopt);
bool is_ko_locked(std::optional<long long> pid = std::nullopt);

}  // namespace kp::scoring
