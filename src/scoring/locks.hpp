// Whether predictions may still be changed, from the clock, lock-all and per-participant unlocks.
#pragma once
#include <optional>

namespace kp::scoring {

bool deadline_passed();
bool ko_deadline_passed();
bool is_locked(std::optional<long long> pid = std::nullopt);
bool is_ko_locked(std::optional<long long> pid = std::nullopt);

}  // namespace kp::scoring
