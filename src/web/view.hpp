// Values for a Mustache template: text, flags, lists and nested views. Numbers are formatted here.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kp::web {

// Declared first because ViewList names View before it is complete, which std::vector allows.
struct View;
using ViewList = std::vector<View>;

struct View {
    using Value = std::variant<std::string, bool, ViewList, std::shared_ptr<View>>;
    // Setting a key again replaces its value, even with another type.
    std::map<std::string, Value> fields;

    View& set(const std::string& key, std::string v) { fields[key] = std::move(v); return *this; }
    // Without this overload a string literal would convert to bool rather than std::string.
    View& set(const std::string& key, const char* v) { fields[key] = std::string(v); return *this; }
    View& set(const std::string& key, bool v) { fields[key] = v; return *this; }
    View& set(const std::string& key, int v) { fields[key] = std::to_string(v); return *this; }
    View& set(const std::string& key, long long v) { fields[key] = std::to_string(v); return *this; }
    View& set(const std::string& key, ViewList v) { fields[key] = std::move(v); return *this; }
    // A View cannot hold itself by value, hence the pointer; copies of the outer view share the
    // nested one.
    View& set(const std::string& key, View v) { fields[key] = std::make_shared<View>(std::move(v)); return *this; }
};

}  // namespace kp::web
