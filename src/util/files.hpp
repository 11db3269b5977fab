// Reading and replacing a whole file, with the system's reason when that fails.
#pragma once
#include <optional>
#include <string>
#include <system_error>

namespace kp::files {

// The file's whole content; absent with `error` set when it cannot be opened or read (missing,
// a folder, no permission, an I/O error). iostreams would not tell which.
std::optional<std::string> read(const std::string& path, std::error_code& error);

// Replaces the file's content in one step: written to a temporary file in the same folder, flushed
// to disk, then renamed over it, so a reader sees the old content or the new, never a part. False
// with `error` set when that fails; the file is then unchanged and no temporary file is left. The
// new file has mode 0600.
bool replace(const std::string& path, const std::string& content, std::error_code& error);

}  // namespace kp::files
