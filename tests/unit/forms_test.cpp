// Request-body parsers: url-encoded pairs, multipart uploads byte for byte, refusal of broken bodies.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "web/forms.hpp"

namespace {

using namespace kp::web;
using namespace std::string_literals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Feeds the request-body parsers hand-built bodies and compares the fields and files that come
// out. The helpers write well-formed multipart bodies, which the tests use whole, cut short or
// damage at random; a refused body gives an empty result, not a partial one. Parsed fields are
// flattened from a multimap into a vector so that one comparison covers keys, values and order:
// keys are sorted, and values under one key stay in order of arrival. The last test goes through
// parse_body, which picks the parser by content type and fills a Request.
Pairs pairs(const std::multimap<std::string, std::string>& m) { return Pairs(m.begin(), m.end()); }

// Both strings go into the body as they are. Content that holds a full delimiter line would end
// the part early.
struct Part {
    std::string headers;  // header lines joined by CRLF
    std::string content;
};

// A body as browsers write it: every part after a delimiter line, then the closing one.
std::string body_of(const std::string& boundary, const std::vector<Part>& parts) {
    std::string body;
    // The line break after the content belongs to the next delimiter, not to the content. With
    // boundary "b", the field a=1 becomes "--b", its header line, an empty line, "1" and then the
    // closing "--b--", each ended by CRLF.
    for (const auto& p : parts) body += "--" + boundary + "\r\n" + p.headers + "\r\n\r\n" + p.content + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

// The name is not escaped, so it must not contain a double quote or a backslash that a parser
// would take as an escape.
Part field(const std::string& name, const std::string& value) {
    return {"Content-Disposition: form-data; name=\"" + name + "\"", value};
}

TEST(FormsUrlencoded, DecodesPairs) {
    struct Case {
        const char* name;
        std::string text;
        Pairs want;
    };
    // Wanted pairs stand in key order, not in the order of the text: "naam=Jan&email=..." is
    // expected with email first.
    const Case cases[] = {
        {"plain pairs", "naam=Jan&email=jan@example.nl", {{"email", "jan@example.nl"}, {"naam", "Jan"}}},
        {"plus is a blank", "q=Jan+de+Vries", {{"q", "Jan de Vries"}}},
        {"escapes in either case", "x=%2f%2F%C3%a9&%2B=%2b", {{"+", "+"}, {"x", "//\xC3\xA9"}}},
        {"%00 is a NUL byte", "a=x%00y", {{"a", "x\0y"s}}},
        {"empty value", "a=&b=1", {{"a", ""}, {"b", "1"}}},
        {"pair without '='", "vlag&b=1", {{"b", "1"}, {"vlag", ""}}},
        {"'=' inside the value", "a=b=c", {{"a", "b=c"}}},
        {"empty pairs skipped", "&&a=1&&", {{"a", "1"}}},
        {"repeated keys keep their order", "pids=3&x=0&pids=1&pids=2", {{"pids", "3"}, {"pids", "1"}, {"pids", "2"}, {"x", "0"}}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        const auto got = forms::parse_urlencoded(c.text);
        // Stops the test on a refusal, because the next line dereferences the optional.
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(pairs(*got), c.want) << c.name;
    }
}

TEST(FormsUrlencoded, RefusesMalformedEscapes) {
    // Covers escapes in names as well as values. One bad escape refuses the whole text, so
    // "a=1&b=%2" does not yield a=1, and "a=%%41" fails because the first percent sign is followed
    // by "%4", not by two hex digits.
    for (const char* bad : {"%", "a=%", "a=%4", "a=%ZZ", "a=%G1", "a=%1G", "%4=1", "a=1&b=%2", "a=%%41"})
        EXPECT_FALSE(forms::parse_urlencoded(bad)) << bad;
}

// What Chromium sends for two text fields and a PNG: the file holds CRLF, "--", a NUL and a line
// that is one character short of the delimiter.
TEST(FormsMultipart, BrowserBodyIsByteExact) {
    const std::string boundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
    // The s suffix makes a std::string with its full length; as a plain C string the data would
    // end at the first NUL. The later line with the whole boundary is no delimiter either, since
    // it lacks the two extra dashes in front.
    const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\r\n--\r\n\r\n--"s + boundary.substr(0, boundary.size() - 1) +
                            "\r\n" + boundary + "--x\r\n";
    // Spelled out line by line instead of built with body_of, so that this test does not depend on
    // the helper being right.
    const std::string body = "--" + boundary + "\r\n" +
                             "Content-Disposition: form-data; name=\"naam\"\r\n\r\n"
                             "Jan Jansen\r\n" +
                             "--" + boundary + "\r\n" +
                             "Content-Disposition: form-data; name=\"opmerking\"\r\n\r\n"
                             "regel 1\r\nregel 2\r\n\r\n" +
                             "--" + boundary + "\r\n" +
                             "Content-Disposition: form-data; name=\"logo\"; filename=\"logo.png\"\r\n"
                             "Content-Type: image/png\r\n\r\n" +
                             png + "\r\n" +
                             "--" + boundary + "--\r\n";

    const auto got = forms::parse_multipart(body, "multipart/form-data; boundary=" + boundary);
    ASSERT_TRUE(got);
    // The body has two line breaks after "regel 2". The last belongs to the delimiter and the
    // other is part of the value, so exactly one stays.
    EXPECT_EQ(pairs(got->fields), (Pairs{{"naam", "Jan Jansen"}, {"opmerking", "regel 1\r\nregel 2\r\n"}}));
    ASSERT_EQ(got->files.size(), 1u);
    const UploadedFile& logo = got->files.at("logo");
    EXPECT_EQ(logo.filename, "logo.png");
    EXPECT_EQ(logo.content_type, "image/png");
    EXPECT_EQ(logo.content, png);
}

TEST(FormsMultipart, PartHeaders) {
    // Mixes header spellings that must be accepted with parts that must be dropped. Header names,
    // the form-data type and parameter names are matched in any case.
    const std::string body = body_of("b", {
        {"CONTENT-DISPOSITION: Form-Data; NAME=\"doc\"; filename=\"a;b \\\"c\\\".txt\"\r\ncontent-type:  text/csv  ", "1;2"},
        {"Content-Disposition: form-data; name=\"doc\"; filename=\"tweede.txt\"", "genegeerd"},
        {"Content-Disposition: form-data; name=\"pad\"; filename=\"C:\\map\\foto.jpg\"", "jpg"},
        {"Content-Disposition: form-data; name=\"bijlage\"; filename=\"x.bin\"", "\0"s},
        {"Content-Disposition: form-data; name=\"alleen_ster\"; filename*=UTF-8''x.txt", "tekst"},
        {"Content-Disposition: form-data; filename=\"zonder-naam.txt\"", "weg"},
        {"Content-Type: text/plain", "ook weg"},
        {"Content-Disposition: attachment; name=\"anders\"", "weg"},
        {"Content-Disposition: form-data; name=token\r\nX-Extra: 1", "abc"},
        field("pid", "7"),
        field("pid", "3"),
    });
    const auto got = forms::parse_multipart(body, "multipart/form-data; boundary=b");
    ASSERT_TRUE(got);
    // A part with only filename* counts as a text field. Parts without a name, without a
    // disposition or with one other than form-data disappear without causing a refusal.
    EXPECT_EQ(pairs(got->fields), (Pairs{{"alleen_ster", "tekst"}, {"pid", "7"}, {"pid", "3"}, {"token", "abc"}}));
    // Two parts are named doc, but only the first is kept, which leaves doc, pad and bijlage.
    ASSERT_EQ(got->files.size(), 3u);
    // A semicolon inside quotes does not end the parameter, and an escaped quote loses its
    // backslash. In the path below, the backslashes stand before ordinary letters and are kept.
    EXPECT_EQ(got->files.at("doc").filename, "a;b \"c\".txt");
    EXPECT_EQ(got->files.at("doc").content_type, "text/csv");
    EXPECT_EQ(got->files.at("doc").content, "1;2");
    EXPECT_EQ(got->files.at("pad").filename, "C:\\map\\foto.jpg");
    // The default when a file part has no Content-Type header.
    EXPECT_EQ(got->files.at("bijlage").content_type, "application/octet-stream");
    EXPECT_EQ(got->files.at("bijlage").content, "\0"s);
}

// A file input left empty still arrives, so the page can say no file was chosen.
TEST(FormsMultipart, EmptyFileInputIsKept) {
    const std::string body = body_of("xyz", {
        {"Content-Disposition: form-data; name=\"foto\"; filename=\"\"\r\nContent-Type: application/octet-stream", ""},
        field("leeg", ""),
    });
    const auto got = forms::parse_multipart(body, "multipart/form-data; boundary=xyz");
    ASSERT_TRUE(got);
    // The filename parameter makes a part a file even when its value is empty. The field leeg has
    // no such parameter and lands among the fields.
    ASSERT_TRUE(got->files.contains("foto"));
    EXPECT_EQ(got->files.at("foto").filename, "");
    EXPECT_EQ(got->files.at("foto").content, "");
    EXPECT_EQ(pairs(got->fields), (Pairs{{"leeg", ""}}));
}

TEST(FormsMultipart, BoundaryFromContentType) {
    struct Case {
        const char* name;
        std::string content_type, boundary;
    };
    const Case cases[] = {
        {"token", "multipart/form-data; boundary=abc", "abc"},
        {"quoted with a blank", "multipart/form-data; boundary=\"a b\"", "a b"},
        {"parameter name in capitals", "multipart/form-data; BOUNDARY=abc", "abc"},
        {"after other parameters", "multipart/form-data; charset=utf-8; boundary=abc", "abc"},
        {"no blank after ';'", "multipart/form-data;boundary=abc;x=1", "abc"},
        {"all boundary characters", "multipart/form-data; boundary=\"0aZ'()+_,-./:=?\"", "0aZ'()+_,-./:=?"},
        {"seventy characters", "multipart/form-data; boundary=" + std::string(70, 'x'), std::string(70, 'x')},
    };
    for (const auto& c : cases) {
        // The body uses the bare boundary while the content type may quote it, so the quotes have
        // to be removed before the search.
        const auto got = forms::parse_multipart(body_of(c.boundary, {field("a", "1")}), c.content_type);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(pairs(got->fields), (Pairs{{"a", "1"}})) << c.name;
    }
}

TEST(FormsMultipart, RefusesUnusableBoundary) {
    struct Case {
        std::string content_type, body_boundary;  // the body is written with what a lax parser would take
    };
    // Several cases sit just past an accepted one in the test above: 71 characters against 70, a
    // blank at the end against a blank in the middle, and "@" outside the accepted characters.
    const Case cases[] = {
        {"multipart/form-data", "abc"},
        {"multipart/form-data; boundary=", ""},
        {"multipart/form-data; boundary=\"\"", ""},
        {"multipart/form-data; boundary", "abc"},
        {"multipart/form-data; xboundary=abc", "abc"},
        {"multipart/form-data; boundary=\"abc", "abc"},
        {"multipart/form-data; boundary=a@c", "a@c"},
        {"multipart/form-data; boundary=\"abc \"", "abc "},
        {"multipart/form-data; boundary=" + std::string(71, 'x'), std::string(71, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(forms::parse_multipart(body_of(c.body_boundary, {field("a", "1")}), c.content_type)) << c.content_type;
}

TEST(FormsMultipart, PreambleEpilogueAndPaddingIgnored) {
    // Text after "--b" or a longer word such as "--bb" does not make a delimiter, but trailing
    // blanks and tabs do no harm. Whatever follows "--b--" is skipped even if it looks like a
    // part, so the field "na" must not appear.
    const std::string body =
        "Dit is een preambule.\r\n--b is geen scheiding\r\n--bb\r\n"
        "--b \t\r\n"
        "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
        "--b--\r\nepiloog\r\n--b\r\nContent-Disposition: form-data; name=\"na\"\r\n\r\n2\r\n--b--";
    const auto got = forms::parse_multipart(body, "multipart/form-data; boundary=b");
    ASSERT_TRUE(got);
    EXPECT_EQ(pairs(got->fields), (Pairs{{"a", "1"}}));
    EXPECT_TRUE(got->files.empty());
}

// An upload cut off anywhere before the end of its closing delimiter is refused, never
// accepted with what arrived.
TEST(FormsMultipart, EveryTruncationIsRefused) {
    // The file content holds two near delimiters, "--grens-" and "--grens" with a tab and an x, so
    // many of the cuts below fall inside or just after a misleading line.
    const std::string body = body_of("grens", {
        field("naam", "Jan"),
        {"Content-Disposition: form-data; name=\"f\"; filename=\"f.bin\"", "\r\n--grens-\r\n--grens\tx"},
    });
    const std::string content_type = "multipart/form-data; boundary=grens";
    const auto full = forms::parse_multipart(body, content_type);
    // The whole body has to parse first; otherwise the refusals below would prove nothing about
    // the cuts.
    ASSERT_TRUE(full);
    ASSERT_EQ(full->files.at("f").content, "\r\n--grens-\r\n--grens\tx");
    // The body ends in "--grens--" and CRLF, so taking off 2 gives the length at which the closing
    // delimiter is just complete.
    const size_t closed = body.size() - 2;  // past "--grens--"
    for (size_t n = 0; n < closed; ++n)
        EXPECT_FALSE(forms::parse_multipart(std::string_view(body).substr(0, n), content_type)) << n;
    // Three lengths pass: without the final line break, with its CR alone and with both
    // characters.
    for (size_t n = closed; n <= body.size(); ++n) {
        const auto got = forms::parse_multipart(std::string_view(body).substr(0, n), content_type);
        ASSERT_TRUE(got) << n;
        EXPECT_EQ(got->files.at("f").content, full->files.at("f").content);
    }
}

TEST(FormsMultipart, RefusesMalformedBodies) {
    // Returns n header lines: the disposition first, then n - 1 filler lines. headers(1) is the
    // disposition alone.
    auto headers = [](size_t n) {
        std::string h = "Content-Disposition: form-data; name=\"a\"";
        for (size_t i = 1; i < n; ++i) h += "\r\nX-H: " + std::to_string(i);
        return h;
    };
    const std::vector<Part> many(1000, field("a", "1"));
    std::vector<Part> too_many = many;
    too_many.push_back(field("a", "1"));
    // These two bodies sit exactly on the limits, 100 headers in a part and 1000 parts. They show
    // that the refusals of 101 and 1001 below come from the count and not from the way the bodies
    // are built.
    ASSERT_TRUE(forms::parse_multipart(body_of("b", {{headers(100), "x"}}), "multipart/form-data; boundary=b"));
    ASSERT_TRUE(forms::parse_multipart(body_of("b", many), "multipart/form-data; boundary=b"));

    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"empty body", ""},
        {"no delimiter", "naam=Jan"},
        {"other boundary", body_of("c", {field("a", "1")})},
        {"headers without empty line", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n--b--\r\n"},
        {"header line without colon", body_of("b", {{"Content-Disposition form-data; name=\"a\"", "1"}})},
        {"unterminated quote", body_of("b", {{"Content-Disposition: form-data; name=\"a", "1"}})},
        {"101 headers in a part", body_of("b", {{headers(101), "x"}})},
        {"1001 parts", body_of("b", too_many)},
    };
    for (const auto& c : cases) EXPECT_FALSE(forms::parse_multipart(c.body, "multipart/form-data; boundary=b")) << c.name;
}

TEST(FormsMultipart, LargeFileRoundTrips) {
    const std::string boundary = "----geckoformboundary9c1d2e3f4a5b6c7d";
    std::string data(8u << 20, '\0');
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    for (char& c : data) c = static_cast<char>(gen());
    // The delimiter without its last character. Laid over the data every 65536 bytes, it makes the
    // search match almost to the end and then go on without losing bytes.
    const std::string near_miss = "\r\n--" + boundary.substr(0, boundary.size() - 1);
    // The condition keeps each replacement inside the data, which therefore stays exactly 8 MiB.
    for (size_t at = 1000; at + near_miss.size() < data.size(); at += 65536) data.replace(at, near_miss.size(), near_miss);

    const std::string body = body_of(boundary, {
        field("seizoen", "2026"),
        {"Content-Disposition: form-data; name=\"backup\"; filename=\"kopbalpot.db\"", data},
    });
    const auto got = forms::parse_multipart(body, "multipart/form-data; boundary=" + boundary);
    ASSERT_TRUE(got);
    EXPECT_EQ(pairs(got->fields), (Pairs{{"seizoen", "2026"}}));
    ASSERT_TRUE(got->files.contains("backup"));
    EXPECT_TRUE(got->files.at("backup").content == data);  // no 8 MiB diff in a failure message
}

// Random damage to a browser-shaped body: flipped, dropped and repeated bytes, cuts and spliced
// delimiters. The parser must never crash or read outside the body, and whatever it accepts holds
// only bytes of the body itself.
TEST(FormsMultipart, SurvivesRandomMutations) {
    const std::string boundary = "----WebKitFormBoundaryq8Zx";
    const std::string content_type = "multipart/form-data; boundary=" + boundary;
    const std::string original = body_of(boundary, {
        field("action", "upload"),
        {"Content-Disposition: form-data; name=\"logo_file\"; filename=\"lo\\\"go.png\"\r\nContent-Type: image/png",
         "\x89PNG\r\n\x1a\n\0\0\r\n--" + boundary.substr(0, 10) + "\r\n\r\n"s},
        field("leeg", ""),
    });
    // Fragments of the multipart syntax. Inserted at random places, they produce extra delimiters,
    // early endings and broken quotes far more often than random bytes would.
    const std::string pieces[] = {"\r\n", "--", "--" + boundary, "\r\n--" + boundary + "--", "\"", ";", "=", "\0"s, "\r\n\r\n"};
    std::mt19937 gen(20260611);
    size_t accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        // Each round starts from the undamaged body, so damage does not pile up over rounds.
        std::string body = original;
        const int edits = 1 + int(gen() % 4);
        // A cut at position 0 empties the body. Without the second condition, the next edit would
        // take a remainder by zero.
        for (int e = 0; e < edits && !body.empty(); ++e) {
            const size_t at = gen() % body.size();
            switch (gen() % 5) {
                case 0: body[at] = static_cast<char>(gen()); break;
                // Removes 1 to 8 bytes; erase stops at the end of the string when fewer remain.
                case 1: body.erase(at, 1 + gen() % 8); break;
                case 2: body.insert(at, pieces[gen() % std::size(pieces)]); break;
                case 3: body.resize(at); break;
                // substr makes a copy before the insert, so the body is not read while it changes.
                // The length is 0 to 63, so an edit may also change nothing.
                default: body.insert(at, body.substr(at, gen() % 64)); break;
            }
        }
        const auto got = forms::parse_multipart(body, content_type);
        if (!got) continue;
        ++accepted;
        // Values are copied from the body without decoding, so each must occur in it literally; an
        // empty one is found at position 0. File names are not checked this way, because
        // unescaping a quote gives text that the body does not contain.
        for (const auto& [name, value] : got->fields) EXPECT_NE(body.find(value), std::string::npos);
        for (const auto& [name, file] : got->files) EXPECT_NE(body.find(file.content), std::string::npos);
    }
    // Most damage outside the contents leaves a well-formed body, so both ways are exercised.
    EXPECT_GT(accepted, 1000u);
    EXPECT_LT(accepted, 20000u);
}

TEST(FormsParseBody, FillsByContentType) {
    struct Case {
        const char* name;
        std::string content_type, body;
        bool ok;
        Pairs form;
        std::vector<std::string> files;
    };
    const std::string upload = body_of("b", {field("naam", "Jan"), {"Content-Disposition: form-data; name=\"f\"; filename=\"f.txt\"", "x"}});
    // Every request starts with this pair in its form. An accepted form body replaces it, while a
    // refused body or another content type must leave it in place.
    const Pairs untouched = {{"eerder", "1"}};
    // A content type that is not a form counts as success, since there is nothing to parse. The
    // truncated upload ends in "--b--" and CRLF, 7 characters; cutting 5 leaves only "--" of the
    // closing delimiter.
    const Case cases[] = {
        {"url-encoded", "application/x-www-form-urlencoded", "naam=Jan+J", true, {{"naam", "Jan J"}}, {}},
        {"media type in capitals, with charset", "Application/X-WWW-Form-Urlencoded ; charset=UTF-8", "a=1", true, {{"a", "1"}}, {}},
        {"multipart", "multipart/form-data; boundary=b", upload, true, {{"naam", "Jan"}}, {"f"}},
        {"multipart in capitals", "Multipart/Form-Data; boundary=b", upload, true, {{"naam", "Jan"}}, {"f"}},
        {"JSON left alone", "application/json", "{\"a\":1}", true, untouched, {}},
        {"no content type", "", "a=1", true, untouched, {}},
        {"malformed url-encoded", "application/x-www-form-urlencoded", "a=%G0", false, untouched, {}},
        {"multipart without boundary", "multipart/form-data", upload, false, untouched, {}},
        {"truncated multipart", "multipart/form-data; boundary=b", upload.substr(0, upload.size() - 5), false, untouched, {}},
    };
    for (const auto& c : cases) {
        Request req;
        req.content_type = c.content_type;
        req.body = c.body;
        req.form = {{"eerder", "1"}};
        EXPECT_EQ(forms::parse_body(req), c.ok) << c.name;
        EXPECT_EQ(pairs(req.form), c.form) << c.name;
        std::vector<std::string> files;
        for (const auto& [name, file] : req.files) files.push_back(name);
        EXPECT_EQ(files, c.files) << c.name;
    }
}

}  // namespace
