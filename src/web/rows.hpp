// The rows of a long table, written straight into the page from a template of one row. The
// template is compiled once; a row is a flat array of values, so a table of 10,000 rows builds no
// data tree and parses nothing per row (Mustache data and rendering cost about 15 µs a row).
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kp::web {

// One field of a row: text (escaped by {{x}}, as it is by {{{x}}}), a whole number, or a flag.
struct RowValue {
    enum class Kind { Text, Number, Flag };
    Kind kind = Kind::Flag;
    std::string_view text;
    long long number = 0;
    bool flag = false;

    RowValue() = default;
    RowValue(std::string_view t) : kind(Kind::Text), text(t) {}
    RowValue(const std::string& t) : kind(Kind::Text), text(t) {}
    RowValue(const char* t) : kind(Kind::Text), text(t) {}
    RowValue(long long n) : kind(Kind::Number), number(n) {}
    RowValue(int n) : kind(Kind::Number), number(n) {}
    RowValue(bool f) : kind(Kind::Flag), flag(f) {}
};

// The part of Mustache that row templates use, with the meaning the page templates give it:
// {{x}} and {{{x}}} (or {{& x}}); {{#x}}…{{/x}} shown when x is a true flag, text or a number,
// {{^x}}…{{/x}} when x is a false flag. Anything else (lists, partials, comments) is refused.
class RowTemplate {
public:
    // `fields` names the values of a row in order; a template naming another field throws.
    RowTemplate(std::string_view text, const std::vector<std::string>& fields);
    // Appends one row; `row` holds a value for every field.
    void render(std::string& out, std::span<const RowValue> row) const;

private:
    struct Op {
        enum class Type { Literal, Escaped, Raw, Section, Inverted, End } type;
        size_t field = 0;            // Escaped, Raw, Section, Inverted
        size_t offset = 0, size = 0;  // Literal: its place in text_
        size_t end = 0;              // Section, Inverted: index of the matching End
    };
    std::string text_;
    std::vector<Op> ops_;
    size_t fields_ = 0;
};

// The text of templates/<name>.mustache as load_templates read it.
const std::string& template_text(const std::string& name);

// Appends text with the escaping of {{x}}.
void append_escaped(std::string& out, std::string_view text);

}  // namespace kp::web
