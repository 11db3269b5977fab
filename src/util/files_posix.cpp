/*
 * Does the file work through POSIX calls and hands errno to the caller as an error_code where one
 * is asked for. replace and create_new share one path: write_temporary puts the content beside the
 * target, synced and closed, and a rename or a link then gives it its final name. Appending
 * instead writes straight to a descriptor that stays open.
 */
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "util/files.hpp"
#include "util/paths.hpp"

namespace kp::files {

namespace {

// One write may take only part of the data, so `done` keeps the position: if 6 of 10 bytes are
// accepted, the next call sends the other 4. Empty data succeeds without a call.
bool write_all(int fd, std::string_view data) {
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The content in a new temporary file beside `path`, flushed to disk and closed; its name, or
// empty with `error` set (and nothing left behind).
std::string write_temporary(const std::string& path, const std::string& content, std::error_code& error) {
    // rename and link work only within one file system, hence the target's own folder. mkstemp
    // fills in the six X's in place.
    std::string tmp = path + ".XXXXXX";
    Descriptor fd(::mkstemp(tmp.data()));  // mode 0600: the program's files are its user's alone
    if (!fd) {
        error = std::error_code(errno, std::system_category());
        return "";
    }
    // The order matters: sync needs the open descriptor, and a close can still report a failed
    // write.
    if (!write_all(fd.get(), content) || ::fsync(fd.get()) != 0 || !fd.close()) {
        error = std::error_code(errno, std::system_category());
        ::unlink(tmp.c_str());
        return "";
    }
    return tmp;
}

}  // namespace

bool Descriptor::close() {
    if (fd_ < 0) return true;
    // fd_ is -1 before the call, so the destructor never closes the same number again, even after
    // a failure.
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
    const std::string tmp = write_temporary(path, content, error);
    if (tmp.empty()) return false;
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = std::error_code(errno, std::system_category());
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool create_new(const std::string& path, const std::string& content, std::error_code& error) {
    error.clear();
    const std::string tmp = write_temporary(path, content, error);
    if (tmp.empty()) return false;
    // A link fails when the name exists, where a rename would replace it.
    const int linked = ::link(tmp.c_str(), path.c_str());
    // errno is taken before unlink can change it. The temporary name goes either way; after a
    // successful link the content lives on under `path`.
    if (linked != 0) error = std::error_code(errno, std::system_category());
    ::unlink(tmp.c_str());
    return linked == 0;
}

Descriptor open_append(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd) ::fchmod(fd.get(), 0600);  // a file from an older version may still be readable by all
    return fd;
}

bool append(const Descriptor& file, std::string_view data) { return file && write_all(file.get(), data); }

}  // namespace kp::files

namespace kp {

void create_private_directory(const std::string& dir) {
    namespace fs = std::filesystem;
    if (dir.empty() || fs::exists(dir)) return;
    fs::create_directories(dir);
    // Only the last folder becomes 0700; parents created on the way keep the mode the umask gave
    // them.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

void create_private_file(const std::string& file) {
    const files::Descriptor created(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}

}  // namespace kp
