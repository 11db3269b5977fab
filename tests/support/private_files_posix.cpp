/*
 * Checks a path's permission bits with stat and reports the result as a gtest assertion. The
 * public checks differ only in the mode they ask for.
 */
#include <sys/stat.h>

#include <cstdio>

#include "support/private_files.hpp"

namespace kp::testing {

namespace {

::testing::AssertionResult has_mode(const std::string& path, unsigned mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ::testing::AssertionFailure() << path << " is missing";
    // The mask drops the file type bits. The match is exact, so even a stricter 0400 fails where
    // 0600 is wanted.
    if ((st.st_mode & 0777) == mode) return ::testing::AssertionSuccess();
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", unsigned(st.st_mode & 0777));
    return ::testing::AssertionFailure() << path << " has mode " << octal;
}

}  // namespace

::testing::AssertionResult is_private_file(const std::string& path) { return has_mode(path, 0600); }
::testing::AssertionResult is_private_folder(const std::string& path) { return has_mode(path, 0700); }
::testing::AssertionResult only_owner_can_open(const std::string& path) { return has_mode(path, 0600); }
bool under_wine() { return false; }

}  // namespace kp::testing
