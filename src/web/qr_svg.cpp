#include "web/qr_svg.hpp"

#include <qrencode.h>

#include <memory>
#include <stdexcept>

#include "util/text.hpp"

namespace kp::web {

namespace {

constexpr int QUIET_ZONE = 4;

struct FreeCode {
    void operator()(QRcode* c) const { QRcode_free(c); }
};

}  // namespace

std::string qr_svg(const std::string& text, const std::string& label) {
    // Byte mode with the exact length: the text may hold any bytes, NUL included.
    std::unique_ptr<QRcode, FreeCode> code(
        QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
    if (!code) throw std::runtime_error("QR-code niet te maken voor een tekst van " + std::to_string(text.size()) + " bytes");

    const int width = code->width;
    const int size = width + 2 * QUIET_ZONE;
    // One path of horizontal runs of dark modules: a few kilobytes for a web address.
    std::string path;
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width;) {
            if (!(code->data[y * width + x] & 1)) {
                ++x;
                continue;
            }
            int run = 1;
            while (x + run < width && (code->data[y * width + x + run] & 1)) ++run;
            path += "M" + std::to_string(x + QUIET_ZONE) + " " + std::to_string(y + QUIET_ZONE) + "h" +
                    std::to_string(run) + "v1h-" + std::to_string(run) + "z";
            x += run;
        }
    }
    const std::string n = std::to_string(size);
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 )" + n + " " + n +
           R"(" shape-rendering="crispEdges" role="img" aria-label=")" + text::html_escape(label) +
           R"("><rect width="100%" height="100%" fill="#fff"/><path fill="#000" d=")" + path + R"("/></svg>)";
}

}  // namespace kp::web
