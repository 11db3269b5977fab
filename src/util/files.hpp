// Reading, replacing and appending to files, with the system's reason when that fails, and the
// owner of a raw file descriptor. Paths are UTF-8 on every system; the files the program makes
// are its own user's alone (mode 0600, or on Windows an access list of the user, SYSTEM and the
// Administrators).
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kp::files {

// Owns a file descriptor and closes it when it goes, on every way out of the scope; -1 owns none.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& o) noexcept {
        if (this != &o) {
            close();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; false (with errno set) when the close fails, which for a written file can be the
    // first sign that its data did not arrive. errno is kept when there was nothing to close.
    bool close();

private:
    int fd_;
};

// The path that UTF-8 text names. std::filesystem takes a plain string in the system's code page
// on Windows, so every path made from the program's text goes through here; `path.string()`
// gives UTF-8 back.
std::filesystem::path to_path(std::string_view utf8);

// The file's whole content; absent with `error` set when it cannot be opened or read (missing,
// a folder, no permission, an I/O error). iostreams would not tell which.
std::optional<std::string> read(const std::string& path, std::error_code& error);

// Replaces the file's content in one step: written to a temporary file in the same folder, flushed
// to disk, then renamed over it, so a reader sees the old content or the new, never a part. False
// with `error` set when that fails; the file is then unchanged and no temporary file is left. The
// new file is private.
bool replace(const std::string& path, const std::string& content, std::error_code& error);

// Makes a new private file with `content` in one step, like replace; when the file exists
// already it is left as it is and `error` is std::errc::file_exists. Of two writers at once,
// exactly one succeeds.
bool create_new(const std::string& path, const std::string& content, std::error_code& error);

// Opens the file for appending, creating it private when it is missing and making an existing one
// private; none when it cannot be opened.
Descriptor open_append(const std::string& path);
// Writes all of `data` at the end of a file opened by open_append, in one write where the system
// allows, so that lines of several writers do not interleave. False when that fails.
bool append(const Descriptor& file, std::string_view data);

}  // namespace kp::files
