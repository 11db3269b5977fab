#include "storage/secrets.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "storage/settings.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace kp::storage {
namespace {

constexpr std::string_view PREFIX = "enc1:";

// The machine key, wiped from memory when it goes out of scope.
struct Key {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

std::string key_path() { return (std::filesystem::path(paths().machine_dir) / "credentials.key").string(); }

[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// False when the file does not exist; a file of the wrong size is damaged, never replaced,
// since replacing it would make every protected value unreadable.
bool read_key(const std::string& path, Key& key) {
    const files::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return false;
        throw_errno("cannot open " + path);
    }
    std::array<unsigned char, crypto_secretbox_KEYBYTES + 1> buf{};
    size_t got = 0;
    while (got < buf.size()) {
        const ssize_t n = ::read(fd.get(), buf.data() + got, buf.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_errno("cannot read " + path);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got != key.bytes.size()) {
        sodium_memzero(buf.data(), buf.size());
        throw std::runtime_error(path + " is damaged: it does not hold a key of " +
                                 std::to_string(key.bytes.size()) + " bytes");
    }
    std::copy_n(buf.begin(), key.bytes.size(), key.bytes.begin());
    sodium_memzero(buf.data(), buf.size());
    return true;
}

void write_all(int fd, const unsigned char* data, size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_errno("cannot write " + path);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// The key is written to a private temporary file and linked into place, so no reader ever sees
// a half-written key and two first users cannot end up with different keys.
void create_key(const std::string& path, Key& key) {
    create_private_directory(std::filesystem::path(path).parent_path().string());
    randombytes_buf(key.bytes.data(), key.bytes.size());
    const std::string tmp = path + ".tmp" + std::to_string(randombytes_random());
    files::Descriptor fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) throw_errno("cannot create " + tmp);
    try {
        write_all(fd.get(), key.bytes.data(), key.bytes.size(), tmp);
        if (::fsync(fd.get()) != 0) throw_errno("cannot write " + tmp);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    fd.close();
    const int linked = ::link(tmp.c_str(), path.c_str());
    const int link_errno = errno;
    ::unlink(tmp.c_str());
    if (linked == 0) return;
    if (link_errno == EEXIST && read_key(path, key)) return;  // another thread was first
    errno = link_errno;
    throw_errno("cannot create " + path);
}

enum class IfMissing { create, fail };

void load_key(Key& key, IfMissing if_missing) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    const std::string path = key_path();
    if (read_key(path, key)) return;
    if (if_missing == IfMissing::fail)
        throw std::runtime_error(path + " is missing: the stored credentials cannot be read on this machine");
    create_key(path, key);
}

}  // namespace

std::string protect_secret(const std::string& plain) {
    if (plain.empty()) return plain;
    Key key;
    load_key(key, IfMissing::create);
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), out, key.bytes.data());
    return std::string(PREFIX) + text::base64_encode(sealed);
}

std::string unprotect_secret(const std::string& stored) {
    if (!text::starts_with(stored, PREFIX)) return stored;
    const auto sealed = text::base64_decode(std::string_view(stored).substr(PREFIX.size()));
    constexpr size_t overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (!sealed || sealed->size() < overhead)
        throw std::runtime_error("a stored credential is damaged and cannot be read");
    Key key;
    load_key(key, IfMissing::fail);
    const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
    std::string plain(sealed->size() - overhead, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                   sealed->size() - crypto_secretbox_NONCEBYTES, in, key.bytes.data()) != 0)
        throw std::runtime_error("a stored credential does not open with this machine's key (credentials.key)");
    return plain;
}

bool is_secret_setting(const std::string& key) { return key == "smtp_pass" || key == "apifootball_api_key"; }

std::string get_secret_setting(const std::string& key) { return unprotect_secret(get_setting_val(key)); }

void save_secret_setting(const std::string& key, const std::string& plain) {
    save_setting_val(key, protect_secret(plain));
}

}  // namespace kp::storage
