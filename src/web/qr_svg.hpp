// QR codes drawn as inline SVG, so a page shows one without an image file or a script.
#pragma once
#include <string>

namespace kp::web {

// The code of `text` (byte mode, error correction M) with a quiet zone of four modules, as an
// <svg> element that scales to its box; `label` is its accessible name. Throws std::runtime_error
// when the text is too long for any QR code.
std::string qr_svg(const std::string& text, const std::string& label);

}  // namespace kp::web
