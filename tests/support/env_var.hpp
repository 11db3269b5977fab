// Sets or clears an environment variable for the life of the object, then puts the old value back.
#pragma once
#include <optional>
#include <string>

#include "util/system.hpp"

namespace kp::testing {

class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name), old_(sys::env(name)) {
        sys::set_env(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ~EnvVar() { sys::set_env(name_, old_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace kp::testing
