#include "util/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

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

bool replace(const std::string& path, const std::string& content, std::error_code& error) {
    error.clear();
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    const auto fail = [&](bool created) {
        error = std::error_code(errno, std::system_category());
        if (created) ::unlink(tmp.c_str());
        return false;
    };
    if (fd < 0) return fail(false);  // mkstemp makes it 0600: the program's files are its user's alone
    for (size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return fail(true);
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail(true);
    }
    if (::close(fd) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) return fail(true);
    return true;
}

}  // namespace kp::files
