// Pages joined from per-request text and fragments laid out once: one gzip stream of both that
// decodes to exactly the joined text, wherever the fragments stand.
#include <gtest/gtest.h>

#include "support/decode.hpp"
#include "web/compress.hpp"

namespace {

using kp::testing::gzip_decoded;
using kp::web::Fragment;

std::shared_ptr<const Fragment> fragment(const std::string& html) { return std::make_shared<const Fragment>(html); }

// Text much like the fragments, so that the text's compressor would refer back into a fragment
// if it could see one.
std::string rows(int n, const std::string& name) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "<tr><td>" + name + std::to_string(i % 97) + "</td><td class=\"x\">2–1 ✓</td></tr>\n";
    return out;
}

TEST(GzipJoined, DecodesToTheTextWithItsFragmentsInPlace) {
    const std::string head = "<html><body>" + rows(300, "kop"), tail = rows(300, "staart") + "</body></html>";
    const std::string big = rows(40000, "deelnemer"), small = "<p>één</p>";
    const struct {
        const char* name;
        std::string text;
        std::vector<std::pair<size_t, std::string>> fragments;  // offset in text, HTML
    } cases[] = {
        {"none", head + tail, {}},
        {"between text", head + tail, {{head.size(), big}}},
        {"first", tail, {{0, big}}},
        {"last", head, {{head.size(), big}}},
        {"two at one place", head + tail, {{head.size(), small}, {head.size(), big}}},
        {"several, the same one twice", head + tail + head, {{10, small}, {head.size(), big}, {head.size() + tail.size(), big}}},
        {"nothing but a fragment", "", {{0, big}}},
        {"an empty fragment", head, {{5, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<size_t, std::shared_ptr<const Fragment>>> placed;
        std::string want;
        size_t from = 0;
        for (const auto& [at, html] : c.fragments) {
            placed.emplace_back(at, fragment(html));
            want += c.text.substr(from, at - from) + html;
            from = at;
        }
        want += c.text.substr(from);
        EXPECT_TRUE(kp::web::joined(c.text, placed) == want);
        const std::string gz = kp::web::gzip_joined(c.text, placed);
        EXPECT_TRUE(gzip_decoded(gz) == want);
        if (!c.fragments.empty() && c.fragments.back().second == big) {
            EXPECT_LT(gz.size(), big.size() / 10);
        }
    }
}

TEST(Fragment, KeepsItsHtmlCompressed) {
    const std::string html = rows(20000, "naam");
    const Fragment f(html);
    EXPECT_EQ(f.size(), html.size());
    EXPECT_LT(f.deflated_size(), html.size() / 10);
    std::string out = "voor";
    f.append_html(out);
    EXPECT_TRUE(out == "voor" + html);
}

}  // namespace
