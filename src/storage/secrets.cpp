/*
 * Seals credential settings with libsodium's secretbox before they are stored, and opens them when
 * they are read back. Saving passes through protect_secret to save_setting_val; reading passes
 * through get_setting_val to unprotect_secret. Both directions load the machine's key from its
 * file for the length of one call. Sealing may create a missing key file, but opening fails
 * without one, since a fresh key could open nothing sealed earlier.
 */
#include "storage/secrets.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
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

// Marks a sealed value. protect_secret does not look for it in its input, so sealing an already
// sealed text would add a second layer that one unprotect_secret does not remove.
constexpr std::string_view PREFIX = "enc1:";

// The machine key, wiped from memory when it goes out of scope.
struct Key {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
    Key() = default;
    // No copies, so the destructor wipes the one place the key is held in.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

std::string key_path() { return (files::to_path(paths().machine_dir) / "credentials.key").string(); }

// The read content of a key file, wiped from memory when it goes.
struct Wiped {
    std::string text;
    ~Wiped() { sodium_memzero(text.data(), text.size()); }
};

// False when the file does not exist; a file of the wrong size is damaged, never replaced,
// since replacing it would make every protected value unreadable.
bool read_key(const std::string& path, Key& key) {
    std::error_code error;
    Wiped content{files::read(path, error).value_or("")};
    // Tested before the size: a failed read leaves the content empty, which would otherwise be
    // reported as a damaged key.
    if (error == std::errc::no_such_file_or_directory) return false;
    if (error) throw std::system_error(error, "cannot read " + path);
    if (content.text.size() != key.bytes.size())
        throw std::runtime_error(path + " is damaged: it does not hold a key of " + std::to_string(key.bytes.size()) +
                                 " bytes");
    std::copy_n(content.text.begin(), key.bytes.size(), key.bytes.begin());
    return true;
}

// The key appears whole in one step (files::create_new), so no reader ever sees a half-written
// key and two first users cannot end up with different keys.
void create_key(const std::string& path, Key& key) {
    create_private_directory(files::to_path(path).parent_path().string());
    randombytes_buf(key.bytes.data(), key.bytes.size());
    Wiped content{std::string(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size())};
    std::error_code error;
    if (files::create_new(path, content.text, error)) return;
    // read_key overwrites the random bytes generated above, so the caller goes on with the key
    // that is in the file.
    if (error == std::errc::file_exists && read_key(path, key)) return;  // another thread was first
    throw std::system_error(error, "cannot create " + path);
}

enum class IfMissing { create, fail };

void load_key(Key& key, IfMissing if_missing) {
    // sodium_init returns 1 when it has already run, so only a negative value is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    const std::string path = key_path();
    if (read_key(path, key)) return;
    if (if_missing == IfMissing::fail)
        throw std::runtime_error(path + " is missing: the stored credentials cannot be read on this machine");
    create_key(path, key);
}

}  // namespace

std::string protect_secret(const std::string& plain) {
    // An empty value stays empty and needs no key file; unprotect_secret returns it unchanged, as
    // it has no prefix.
    if (plain.empty()) return plain;
    Key key;
    load_key(key, IfMissing::create);
    // Nonce (24 bytes), then authentication tag (16) and ciphertext: a password of 10 bytes gives
    // 50.
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A new nonce for every save, as one must not be used twice under the same key; opening needs
    // it, so it is stored in front.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), out, key.bytes.data());
    return std::string(PREFIX) + text::base64_encode(sealed);
}

std::string unprotect_secret(const std::string& stored) {
    if (!text::starts_with(stored, PREFIX)) return stored;
    const auto sealed = text::base64_decode(std::string_view(stored).substr(PREFIX.size()));
    constexpr size_t overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Must come before the subtraction below, which would wrap around for anything shorter than 40
    // bytes.
    if (!sealed || sealed->size() < overhead)
        throw std::runtime_error("a stored credential is damaged and cannot be read");
    Key key;
    load_key(key, IfMissing::fail);
    const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
    std::string plain(sealed->size() - overhead, '\0');
    // Opening checks the tag first, so another key or a changed byte ends in the exception and no
    // garbled text is returned.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                   sealed->size() - crypto_secretbox_NONCEBYTES, in, key.bytes.data()) != 0)
        throw std::runtime_error("a stored credential does not open with this machine's key (credentials.key)");
    return plain;
}

bool is_secret_setting(const std::string& key) { return key == "smtp_pass" || key == "apifootball_api_key"; }

std::string get_secret_setting(const std::string& key) { return unprotect_secret(get_setting_val(key)); }

// Sealing comes before the write, so a key that cannot be loaded leaves the stored value as it
// was.
void save_secret_setting(const std::string& key, const std::string& plain) {
    save_setting_val(key, protect_secret(plain));
}

}  // namespace kp::storage
