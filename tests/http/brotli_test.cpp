// Brotli bodies decode to what was compressed, whatever the size and the quality; bodies that
// do not compress take the stored form.
#include <gtest/gtest.h>

#include "support/decode.hpp"
#include "web/compress.hpp"

namespace {

std::string rows(int n, const std::string& name) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "<tr><td>" + name + std::to_string(i % 97) + "</td><td class=\"x\">2–1 ✓</td></tr>\n";
    return out;
}

// Random bytes do not compress and take the stored form.
TEST(Brotli, DecodesToTheBodyAcrossSizesAndQualities) {
    std::string noise(70000, '\0');
    unsigned state = 12345;
    for (char& c : noise) c = char((state = state * 1103515245 + 12345) >> 16);
    const std::vector<std::string> bodies = {"", "<p>één</p>", rows(100, "kort"), rows(2000, "lang"), noise,
                                             rows(30000, "groot"), rows(100, "weer kort"), noise.substr(0, 5000)};
    for (const int quality : {0, 1, 5}) {
        for (const auto& body : bodies) {
            EXPECT_EQ(kp::testing::brotli_decoded(kp::web::brotli(body, quality)), body)
                << body.size() << " bytes at quality " << quality;
        }
    }
}

}  // namespace
