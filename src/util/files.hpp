// Reading a whole file, with the system's reason when that fails.
#pragma once
#include <optional>
#include <string>
#include <system_error>

namespace kp::files {

// The file's whole content; absent with `error` set when it cannot be opened or read (missing,
// a folder, no permission, an I/O error). iostreams would not tell which.
std::optional<std::string> read(const std::string& path, std::error_code& error);

}  // namespace kp::files
