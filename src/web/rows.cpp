/*
 * Compiles a one-row template into a flat list of operations, then replays that list for each row.
 * The constructor cuts the text at its tags, turns names into field indexes and links each section
 * to its End, so unknown fields, unbalanced sections and unsupported tags throw before a row is
 * rendered. render walks the operations in order, appends to the caller's string and jumps over
 * sections that do not apply. Literals are kept as places in the template's own copy of the text,
 * and render changes nothing in the template.
 */
#include "web/rows.hpp"

#include <charconv>
#include <stdexcept>

namespace kp::web {

namespace {

// Strips spaces but no tabs or newlines, so a tag with a tab around its name fails as an unknown
// field. The result views the caller's text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A false flag is the one value that hides a section: empty text and the number 0 still show it.
// Section and Inverted both ask this, so exactly one of {{#x}} and {{^x}} applies to a row.
bool shown(const RowValue& v) { return v.kind != RowValue::Kind::Flag || v.flag; }

// Mustache drops a line that holds nothing but a section tag; rows have no such lines, so the
// renderer need not know that rule, and a template that has one is refused.
bool alone_on_its_line(std::string_view text, size_t tag, size_t after) {
    // The start and the end of the template count as line ends too. In "a\n  {{#x}}\nb" the scan
    // back stops at the newline and the scan forward meets one at once, so the tag stands alone;
    // in "<b>{{#x}}" the '>' settles it.
    size_t start = tag;
    while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
    if (start > 0 && text[start - 1] != '\n') return false;
    size_t end = after;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\r')) ++end;
    return end == text.size() || text[end] == '\n';
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
    // The entities of the page templates' escaping, so that a row reads the same either way.
    size_t start = 0;
    // start is the first byte not yet copied, so plain stretches go out in one piece. For a<b the
    // loop stops at i = 1, appends "a" and "&lt;" and sets start to 2; the append after the loop
    // adds "b". text must not view out itself, which may reallocate between the appends.
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\'': entity = "&apos;"; break;
            // Continues the for loop, past the copying below.
            default: continue;
        }
        out.append(text, start, i - start);
        out += entity;
        start = i + 1;
    }
    out.append(text, start);
}

// The text is copied because literals refer to it by offset for as long as the template lives. Of
// the field names just the count is kept; render works by index.
RowTemplate::RowTemplate(std::string_view text, const std::vector<std::string>& fields)
    : text_(text), fields_(fields.size()) {
    const auto field_of = [&](std::string_view name) {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == name) return i;
        throw std::runtime_error("rijsjabloon: onbekend veld '" + std::string(name) + "'");
    };
    std::vector<size_t> open;  // indexes of the sections not yet closed
    size_t pos = 0;
    while (pos < text_.size()) {
        const size_t tag = text_.find("{{", pos);
        // Text before the next tag becomes a literal, or all that remains when there is no further
        // tag. "<b>{{x}}</b>" gives a literal at 0 of size 3, the tag at 3, pos 8 after it, and
        // then a literal at 8 of size 4.
        if (tag != pos) {
            const size_t end = tag == std::string::npos ? text_.size() : tag;
            ops_.push_back({Op::Type::Literal, 0, pos, end - pos, 0});
            if (tag == std::string::npos) break;
        }
        // Tested before the double form, since "{{{" also begins with "{{" and its third brace
        // would end up in the name.
        const bool triple = text_.compare(tag, 3, "{{{") == 0;
        const size_t close = text_.find(triple ? "}}}" : "}}", tag);
        if (close == std::string::npos) throw std::runtime_error("rijsjabloon: tag zonder einde");
        std::string_view inner = std::string_view(text_).substr(tag + (triple ? 3 : 2), close - tag - (triple ? 3 : 2));
        pos = close + (triple ? 3 : 2);
        if (triple) {
            ops_.push_back({Op::Type::Raw, field_of(trim(inner)), 0, 0, 0});
            continue;
        }
        inner = trim(inner);
        const char sigil = inner.empty() ? '\0' : inner.front();
        if ((sigil == '#' || sigil == '^' || sigil == '/') && alone_on_its_line(text_, tag, pos))
            throw std::runtime_error("rijsjabloon: sectietag alleen op een regel");
        // Without one of these four signs the whole inner text is the name. The second trim allows
        // {{# x }}.
        const std::string_view name = trim(inner.substr(sigil == '#' || sigil == '^' || sigil == '/' || sigil == '&' ? 1 : 0));
        switch (sigil) {
            case '#':
            case '^':
                // The index is taken before the push, so it is that of the section operation
                // itself.
                open.push_back(ops_.size());
                ops_.push_back({sigil == '#' ? Op::Type::Section : Op::Type::Inverted, field_of(name), 0, 0, 0});
                break;
            case '/':
                // Sections must close in reverse order of opening: the closing name has to give
                // the same field as the innermost open section.
                if (open.empty() || ops_[open.back()].field != field_of(name))
                    throw std::runtime_error("rijsjabloon: sectie '" + std::string(name) + "' sluit niet wat openstaat");
                // Taken before End is pushed, so it is End's own index. {{#x}}a{{/x}} compiles to
                // Section 0, Literal 1, End 2, and the section's end becomes 2.
                ops_[open.back()].end = ops_.size();
                open.pop_back();
                ops_.push_back({Op::Type::End, 0, 0, 0, 0});
                break;
            case '&': ops_.push_back({Op::Type::Raw, field_of(name), 0, 0, 0}); break;
            case '!':
            case '>':
            case '=':
            case '\0': throw std::runtime_error("rijsjabloon: tag '{{" + std::string(inner) + "}}' wordt niet ondersteund");
            default: ops_.push_back({Op::Type::Escaped, field_of(name), 0, 0, 0});
        }
    }
    if (!open.empty()) throw std::runtime_error("rijsjabloon: sectie zonder einde");
}

void RowTemplate::render(std::string& out, std::span<const RowValue> row) const {
    // Every field index in the operations is below fields_, so this one check keeps all the
    // row[op.field] reads below in range.
    if (row.size() != fields_) throw std::logic_error("rijsjabloon: verkeerd aantal velden");
    for (size_t i = 0; i < ops_.size(); ++i) {
        const Op& op = ops_[i];
        switch (op.type) {
            case Op::Type::Literal: out.append(text_, op.offset, op.size); break;
            case Op::Type::Escaped:
            case Op::Type::Raw: {
                const RowValue& v = row[op.field];
                if (v.kind == RowValue::Kind::Number) {
                    // The longest long long, -9223372036854775808, takes 20 characters, so the
                    // conversion cannot run out of room.
                    char digits[24];
                    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v.number);
                    out.append(digits, end);
                } else if (v.kind == RowValue::Kind::Text) {
                    if (op.type == Op::Type::Raw) out += v.text;
                    else append_escaped(out, v.text);
                }  // a flag shows nothing, as in the page templates
                break;
            }
            case Op::Type::Section:
                // Lands on End and the loop's ++i steps past it; nested sections in between are
                // skipped whole.
                if (!shown(row[op.field])) i = op.end;
                break;
            case Op::Type::Inverted:
                if (shown(row[op.field])) i = op.end;
                break;
            case Op::Type::End: break;
        }
    }
}

}  // namespace kp::web
