// The built-in navigation-bar logo, drawn by the program so that it ships no image file for it.
#pragma once
#include <string>

namespace kp::storage {

// A 24x24 football as a PNG data URL, made at first use.
const std::string& default_logo_url();

}  // namespace kp::storage
