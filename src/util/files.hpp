// Reading and replacing a whole file, with the system's reason when that fails, and the owner of
// a raw file descriptor.
#pragma once
#include <optional>
#include <string>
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

// The file's whole content; absent with `error` set when it cannot be opened or read (missing,
// a folder, no permission, an I/O error). iostreams would not tell which.
std::optional<std::string> read(const std::string& path, std::error_code& error);

// Replaces the file's content in one step: written to a temporary file in the same folder, flushed
// to disk, then renamed over it, so a reader sees the old content or the new, never a part. False
// with `error` set when that fails; the file is then unchanged and no temporary file is left. The
// new file has mode 0600.
bool replace(const std::string& path, const std::string& content, std::error_code& error);

}  // namespace kp::files
