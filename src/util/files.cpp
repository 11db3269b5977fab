#include "util/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace kp::files {

bool Descriptor::close() {
    if (fd_ < 0) return true;
    return ::close(std::exchange(fd_, -1)) == 0;
}

std::optional<std::string> read(const std::string& path, std::error_code& error) {
    error.clear();
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        error = std::error_code(errno, std::system_category());
        return std::nullopt;
    }
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::error_code(errno, std::system_category());
            return std::nullopt;
        }
        content.append(buffer, size_t(n));
    }
    return content;
}

bool replace(const std::string& path, const std::string& content, std::error_code& error) {
    error.clear();
    std::string tmp = path + ".XXXXXX";
    Descriptor fd(::mkstemp(tmp.data()));
    // Reads errno before the descriptor closes on the way out.
    const auto fail = [&](bool created) {
        error = std::error_code(errno, std::system_category());
        if (created) ::unlink(tmp.c_str());
        return false;
    };
    if (!fd) return fail(false);  // mkstemp makes it 0600: the program's files are its user's alone
    for (size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(true);
        done += size_t(n);
    }
    if (::fsync(fd.get()) != 0) return fail(true);
    if (!fd.close() || std::rename(tmp.c_str(), path.c_str()) != 0) return fail(true);
    return true;
}

}  // namespace kp::files
