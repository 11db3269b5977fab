// Request-body parsers. Visitors choose every byte here: each loop is linear in the input,
// nothing recurses and no regular expression runs.
#include "web/forms.hpp"

#include <cstddef>
#include <utility>
#include <vector>

#include "util/text.hpp"

namespace kp::web::forms {
namespace {

constexpr size_t MAX_PARTS = 1000;
// Going over a limit refuses the whole body instead of cutting it short: 100 header lines in a
// part pass, the 101st fails.
constexpr size_t MAX_PART_HEADERS = 100;
constexpr size_t MAX_BOUNDARY = 70;
constexpr auto npos = std::string_view::npos;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding: "a%2Bb+c" becomes "a+b c". Absent for a broken escape. The result may hold
// any byte, also NUL from "%00"; text_fields_valid checks for that later.
std::optional<std::string> decode_component(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%') {
            // Both digits must exist: "%4" has size 2 and fails at i = 0, while "%41" passes and
            // gives 4 * 16 + 1 = 65, "A".
            if (i + 2 >= s.size()) return std::nullopt;
            const int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Comparing sizes first avoids making lower-case copies for names that cannot match.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && text::lower_ascii(a) == text::lower_ascii(b);
}

// A header value of the shape `kind; name=token; name="quoted"`.
struct HeaderValue {
    // A view into the parsed text, which must outlive this; the parameters are copies.
    std::string_view kind;
    std::vector<std::pair<std::string, std::string>> params;  // names lower-cased, in order

    // The first of several equal names wins. `name` must be given in lower case, and the pointer
    // is valid as long as this object; null when there is none.
    const std::string* param(std::string_view name) const {
        for (const auto& [n, v] : params)
            if (n == name) return &v;
        return nullptr;
    }
};

// Absent for an unterminated quoted value. Inside quotes a backslash escapes only '"' and '\':
// old browsers sent Windows paths with bare backslashes, which must stay as they are.
std::optional<HeaderValue> parse_header_value(std::string_view v) {
    HeaderValue out;
    // Without a ';' this is npos: the kind is then the whole value and the loop does not run.
    // Below, too, an npos in `i` ends the loop.
    size_t i = v.find(';');
    out.kind = trim_blanks(v.substr(0, i));
    while (i < v.size()) {
        ++i;  // past ';'
        const size_t eq = v.find_first_of("=;", i);
        if (eq == npos || v[eq] == ';') {  // a parameter without a value means nothing here
            i = eq;
            continue;
        }
        std::string name = text::lower_ascii(trim_blanks(v.substr(i, eq - i)));
        i = eq + 1;
        while (i < v.size() && is_blank(v[i])) ++i;
        std::string value;
        if (i < v.size() && v[i] == '"') {
            for (++i;; ++i) {
                if (i >= v.size()) return std::nullopt;
                if (v[i] == '"') break;
                // Stepping over the backslash makes the next character plain content, so an
                // escaped quote does not end the value: "a\"b" gives a"b, while "C:\dir" keeps its
                // backslash.
                if (v[i] == '\\' && i + 1 < v.size() && (v[i + 1] == '"' || v[i + 1] == '\\')) ++i;
                value += v[i];
            }
            // Anything between the closing quote and the next ';' is ignored. Searching from the
            // quote on keeps a ';' inside the quotes from splitting the value.
            i = v.find(';', i);
        } else {
            const size_t end = v.find(';', i);
            value = trim_blanks(v.substr(i, end - i));
            i = end;
        }
        out.params.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

// The characters RFC 2046 allows in a boundary.
bool is_boundary_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("'()+_,-./:=? ").find(c) != npos;
}

std::optional<std::string> boundary_of(std::string_view content_type) {
    const auto value = parse_header_value(content_type);
    if (!value) return std::nullopt;
    const std::string* b = value->param("boundary");
    // A boundary ending in a space would be confused with the blanks allowed after it on a
    // delimiter line. Unquoted values were trimmed already, so this concerns quoted ones.
    if (!b || b->empty() || b->size() > MAX_BOUNDARY || b->back() == ' ') return std::nullopt;
    for (char c : *b)
        if (!is_boundary_char(c)) return std::nullopt;
    return *b;
}

struct Delimiter {
    // Points at the CRLF before the dashes: that line break belongs to the delimiter, not to the
    // content.
    size_t begin;  // where the part before it ends
    size_t end;    // past the delimiter line
    bool closing;
};

// The next delimiter line at or after `from`: CRLF (or the start of the body), "--boundary", then
// "--" for the closing one, or optional blanks and CRLF. `delimiter` is CRLF "--" boundary.
std::optional<Delimiter> find_delimiter(std::string_view body, std::string_view delimiter, size_t from) {
    const std::string_view dash_boundary = delimiter.substr(2);
    for (size_t at = from;; ++at) {
        size_t begin = 0, p = 0;
        // Only the very start of the body may lack the CRLF. Later searches start past a
        // delimiter, so `from` is above 0 there.
        if (at == 0 && body.starts_with(dash_boundary)) {
            p = dash_boundary.size();
        } else {
            begin = body.find(delimiter, at);
            if (begin == npos) return std::nullopt;
            p = begin + delimiter.size();
            // Moves the loop to the hit, so that after a false one the search resumes one byte
            // further on and does not scan the skipped content again.
            at = begin;
        }
        // Tested before the blanks, and nothing after the two dashes is looked at: what follows
        // the closing delimiter is ignored.
        if (body.substr(p, 2) == "--") return Delimiter{begin, p + 2, true};
        while (p < body.size() && is_blank(body[p])) ++p;
        if (body.substr(p, 2) == "\r\n") return Delimiter{begin, p + 2, false};
        // "--boundary" followed by something else is content, not a delimiter.
    }
}

// One body part: header lines, an empty line, the content. False when it is malformed; parts
// without a form-data name are dropped.
bool add_part(std::string_view part, Multipart& out) {
    std::string_view headers, content;
    // The part starts with the empty line itself, so it has no headers. Searching for a double
    // CRLF would miss this and take the start of the content for headers.
    if (part.starts_with("\r\n")) {
        content = part.substr(2);
    } else if (!part.empty()) {
        const size_t end = part.find("\r\n\r\n");
        if (end == npos) return false;
        headers = part.substr(0, end);
        content = part.substr(end + 4);
    }

    std::optional<std::string_view> disposition, type;
    for (size_t count = 1; !headers.empty(); ++count) {
        if (count > MAX_PART_HEADERS) return false;
        const size_t eol = headers.find("\r\n");
        const std::string_view line = headers.substr(0, eol);
        // The last header line has no CRLF left, as the cut was made before the double one;
        // emptying the view ends the loop.
        headers = eol == npos ? std::string_view() : headers.substr(eol + 2);
        const size_t colon = line.find(':');
        // This also refuses a header continued on a second line, unless that line happens to
        // contain a colon.
        if (colon == npos) return false;
        const std::string_view name = trim_blanks(line.substr(0, colon));
        const std::string_view value = trim_blanks(line.substr(colon + 1));
        if (!disposition && iequals(name, "content-disposition")) disposition = value;
        if (!type && iequals(name, "content-type")) type = value;
    }

    if (!disposition) return true;
    const auto d = parse_header_value(*disposition);
    if (!d) return false;
    const std::string* name = d->param("name");
    if (!iequals(d->kind, "form-data") || !name) return true;
    // The presence of filename decides, not its content: a file input left empty sends filename=""
    // and still lands in files, not in fields.
    if (const std::string* filename = d->param("filename")) {
        // The first file of a name is kept and later ones are dropped, while repeated fields are
        // all kept.
        if (!out.files.contains(*name)) {
            const std::string_view content_type = type && !type->empty() ? *type : "application/octet-stream";
            out.files.emplace(*name, UploadedFile{*filename, std::string(content_type), std::string(content)});
        }
    } else {
        out.fields.emplace(*name, std::string(content));
    }
    return true;
}

}  // namespace

// Splits before decoding, so an encoded "%26" or "%3D" stays part of a name or value. "a=1&&b"
// gives a = "1" and b = ""; one broken escape refuses the whole text.
std::optional<std::multimap<std::string, std::string>> parse_urlencoded(std::string_view text) {
    std::multimap<std::string, std::string> out;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        auto key = decode_component(pair.substr(0, eq));
        // Only the first '=' separates: "a=b=c" gives the value "b=c".
        auto value = decode_component(eq == npos ? std::string_view() : pair.substr(eq + 1));
        if (!key || !value) return std::nullopt;
        out.emplace(std::move(*key), std::move(*value));
    }
    return out;
}

std::optional<Multipart> parse_multipart(std::string_view body, std::string_view content_type) {
    const auto boundary = boundary_of(content_type);
    if (!boundary) return std::nullopt;
    const std::string delimiter = "\r\n--" + *boundary;

    Multipart out;
    auto at = find_delimiter(body, delimiter, 0);  // whatever precedes it is preamble
    // Each round takes the bytes between two delimiters as one part, and the second then opens the
    // next. A body whose first delimiter is the closing one gives an empty result, not a failure.
    for (size_t parts = 1; at && !at->closing; ++parts) {
        if (parts > MAX_PARTS) return std::nullopt;
        const auto next = find_delimiter(body, delimiter, at->end);
        if (!next || !add_part(body.substr(at->end, next->begin - at->end), out)) return std::nullopt;
        at = next;
    }
    if (!at) return std::nullopt;  // no closing delimiter: a truncated upload
    return out;
}

bool text_fields_valid(const Request& req) {
    // NUL is looked for separately because it is valid UTF-8.
    const auto clean = [](const std::string& s) { return s.find('\0') == std::string::npos && text::valid_utf8(s); };
    // Covers names and values of fields, not files. It reads what parse_body stored, so it must
    // run after it.
    for (const auto& [key, value] : req.form)
        if (!clean(key) || !clean(value)) return false;
    return true;
}

// False means a malformed body; req.form and req.files are then unchanged, as they are assigned
// only after parsing succeeds. Any other media type is left unparsed and returns true.
bool parse_body(Request& req) {
    const std::string_view content_type = req.content_type;
    const std::string media = text::lower_ascii(trim_blanks(content_type.substr(0, content_type.find(';'))));
    if (media == "application/x-www-form-urlencoded") {
        auto form = parse_urlencoded(req.body);
        if (!form) return false;
        req.form = std::move(*form);
    } else if (media == "multipart/form-data") {
        auto multipart = parse_multipart(req.body, req.content_type);
        if (!multipart) return false;
        req.form = std::move(multipart->fields);
        req.files = std::move(multipart->files);
    }
    return true;
}

}  // namespace kp::web::forms
