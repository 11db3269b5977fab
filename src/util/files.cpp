#include "util/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kp::files {

std::optional<std::string> read(const std::string& path, std::error_code& error) {
    error.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::error_code(errno, std::system_category());
        return std::nullopt;
    }
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::error_code(errno, std::system_category());
            ::close(fd);
            return std::nullopt;
        }
        content.append(buffer, size_t(n));
    }
    ::close(fd);
    return content;
}

}  // namespace kp::files
