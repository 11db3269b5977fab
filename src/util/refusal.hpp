// The one shape of a refusal: a check gives back what it let through, or why not.
#pragma once
#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kp {

// Why something was refused, in Dutch, as the person who asked reads it.
struct Refusal {
    std::string reason;
};

// The value a check let through, or its refusal. Checked<> carries no value: a default one is a
// pass.
template <typename T = std::monostate>
class Checked {
public:
    Checked()
        requires std::same_as<T, std::monostate>
    {}
    Checked(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Checked(Refusal refusal) : state_(std::in_place_index<1>, std::move(refusal)) {}

    explicit operator bool() const { return state_.index() == 0; }
    bool refused() const { return state_.index() == 1; }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& reason() const { return std::get<1>(state_).reason; }

private:
    std::variant<T, Refusal> state_;
};

}  // namespace kp
