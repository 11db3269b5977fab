// What a check said, in one value a test can compare: its reason, or "" when it let the value through.
#pragma once
#include <string>

#include "util/refusal.hpp"

namespace kp::testing {

template <typename T>
std::string reason_of(const Checked<T>& checked) {
    return checked ? std::string() : checked.reason();
}

}  // namespace kp::testing
