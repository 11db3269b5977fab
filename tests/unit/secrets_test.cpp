// Credentials at rest: protection under the machine key and acceptance of older plain values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "storage/secrets.hpp"
#include "storage/settings.hpp"
#include "support/private_files.hpp"
#include "support/temp_db.hpp"
#include "util/files.hpp"

namespace {

using namespace kp;
namespace fs = std::filesystem;

// Checks how credentials are protected under a key kept in a file, and how the settings store uses
// that protection. Protecting a value creates the key file if there is none and yields text marked
// enc1:, while reading checks for that mark and returns unmarked text as it is. Every test builds
// a TempDb first. The path here is worked out from paths() on each call, so a test that changes
// the machine directory with set_paths gets the new location.
fs::path key_file() { return files::to_path(paths().machine_dir) / "credentials.key"; }

TEST(Secrets, ProtectedValuesRoundTripWithoutShowingThePlainText) {
    kp::testing::TempDb tdb;
    // The last value holds a NUL byte, so its length of 3 is given explicitly; built from the bare
    // literal it would stop at "a" and the case would test nothing special.
    for (const std::string& plain :
         std::vector<std::string>{"geheim", "p@ss wörd ✓", std::string(1000, 'k'), std::string("a\0b", 3)}) {
        const std::string stored = storage::protect_secret(plain);
        // rfind with start position 0 can match only at the very beginning, so this is a
        // starts-with check.
        EXPECT_EQ(stored.rfind("enc1:", 0), 0u);
        EXPECT_EQ(stored.find(plain), std::string::npos);
        EXPECT_NE(storage::protect_secret(plain), stored) << "each protection takes a fresh nonce";
        EXPECT_EQ(storage::unprotect_secret(stored), plain);
    }
}

TEST(Secrets, EmptyStaysEmptyAndAnOlderPlainValueIsReturnedUnchanged) {
    kp::testing::TempDb tdb;
    EXPECT_EQ(storage::protect_secret(""), "");
    EXPECT_EQ(storage::unprotect_secret(""), "");
    // Without the enc1: mark the text counts as a value saved before protection existed, and comes
    // back unchanged.
    EXPECT_EQ(storage::unprotect_secret("oud-wachtwoord"), "oud-wachtwoord");
    EXPECT_FALSE(fs::exists(key_file())) << "no key is needed for these";
}

TEST(Secrets, KeyFileIsCreatedPrivateInAMissingMachineDirectoryAndReused) {
    kp::testing::TempDb tdb;
    Paths p = paths();
    // No folder is made here, so the first protected value has to create the directory as well as
    // the key.
    p.machine_dir = tdb.dir().str() + "/machine/nested";
    set_paths(p);

    const std::string stored = storage::protect_secret("geheim");

    // Fatal on purpose: file_size throws when the file is missing, which would hide the real
    // cause.
    ASSERT_TRUE(fs::exists(key_file()));
    EXPECT_EQ(fs::file_size(key_file()), 32u);
    EXPECT_TRUE(kp::testing::is_private_file(key_file().string()));
    EXPECT_TRUE(kp::testing::is_private_folder(p.machine_dir));
    EXPECT_EQ(std::distance(fs::directory_iterator(p.machine_dir), fs::directory_iterator()), 1)
        << "no temporary file left";
    EXPECT_EQ(storage::unprotect_secret(storage::protect_secret("twee")), "twee");
    EXPECT_EQ(fs::file_size(key_file()), 32u);
    // The first value must still be readable after a second one was protected; a key written anew
    // in between would make this throw.
    EXPECT_EQ(storage::unprotect_secret(stored), "geheim");
}

TEST(Secrets, ThreadsThatCreateTheKeyAtOnceAllUseTheSameKey) {
    kp::testing::TempDb tdb;
    // Sized before the threads start, so the references they hold stay valid and each thread
    // writes an element of its own.
    std::vector<std::string> stored(8);
    std::vector<std::thread> threads;
    for (auto& s : stored) threads.emplace_back([&s] { s = storage::protect_secret("geheim"); });
    for (auto& t : threads) t.join();
    // Only one key file remains in the end. Had two threads used different keys, the values of the
    // one that lost would throw here.
    for (const auto& s : stored) EXPECT_EQ(storage::unprotect_secret(s), "geheim");
}

TEST(Secrets, DamagedOrForeignValuesThrow) {
    kp::testing::TempDb tdb;
    const std::string stored = storage::protect_secret("geheim");
    auto flip = [&](size_t at) {
        std::string s = stored;
        // Swaps in another letter of the base64 alphabet, so the text always changes but still
        // decodes, and the damage has to be noticed in the content itself.
        s[at] = s[at] == 'A' ? 'B' : 'A';
        return s;
    };
    // Position 10 lies past the five characters of the mark, so the value is still taken as
    // protected. AAAA is valid base64 but decodes to just three bytes.
    for (const std::string& bad : {flip(10), flip(stored.size() / 2), stored.substr(0, stored.size() - 8), std::string("enc1:"),
                                   std::string("enc1:!!!not base64"), std::string("enc1:") + "AAAA"})
        EXPECT_THROW(storage::unprotect_secret(bad), std::runtime_error) << bad;
}

TEST(Secrets, ValueOfAnotherKeyThrowsAndAMissingKeyIsNotRecreatedByReading) {
    kp::testing::TempDb tdb;
    const std::string stored = storage::protect_secret("geheim");
    fs::remove(key_file());

    EXPECT_THROW(storage::unprotect_secret(stored), std::runtime_error);
    // Reading must not make a key: a fresh one could not open the value anyway.
    EXPECT_FALSE(fs::exists(key_file()));

    storage::protect_secret("nieuw");  // a new machine key
    EXPECT_THROW(storage::unprotect_secret(stored), std::runtime_error);
}

TEST(Secrets, DamagedKeyFileIsReportedAndLeftAlone) {
    kp::testing::TempDb tdb;
    // The temporary stream is closed at the end of this statement, so the five bytes are on disk
    // before the next call.
    std::ofstream(key_file()) << "short";
    EXPECT_THROW(storage::protect_secret("geheim"), std::runtime_error);
    // Still five bytes, so the file was not replaced by a new 32-byte key, which would have cut
    // off every value protected under the old one.
    EXPECT_EQ(fs::file_size(key_file()), 5u);
}

TEST(Secrets, SecretSettingsAreStoredProtectedAndOlderPlainOnesStillRead) {
    kp::testing::TempDb tdb;
    EXPECT_TRUE(storage::is_secret_setting("smtp_pass"));
    EXPECT_TRUE(storage::is_secret_setting("apifootball_api_key"));
    EXPECT_FALSE(storage::is_secret_setting("smtp_user"));

    storage::save_secret_setting("smtp_pass", "mail-wachtwoord");
    // get_setting_val returns the row as stored, so the mark shows up here, while
    // get_secret_setting below removes the protection.
    EXPECT_EQ(storage::get_setting_val("smtp_pass").rfind("enc1:", 0), 0u);
    EXPECT_EQ(storage::get_secret_setting("smtp_pass"), "mail-wachtwoord");

    // Saved through the plain function to leave a row without the mark, as an older database would
    // have.
    storage::save_setting_val("apifootball_api_key", "plain-key-from-before");
    EXPECT_EQ(storage::get_secret_setting("apifootball_api_key"), "plain-key-from-before");
    EXPECT_EQ(storage::get_secret_setting("smtp_pass_absent"), "");
}

}  // namespace
