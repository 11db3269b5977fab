// Whether a file or folder the program made is its user's alone: mode 0600 (0700 for a folder),
// or on Windows a protected access list of full control for SYSTEM, the Administrators and the
// user the tests run as, and nobody else.
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace kp::testing {

::testing::AssertionResult is_private_file(const std::string& path);
::testing::AssertionResult is_private_folder(const std::string& path);
// The same access for a file whose list may come from its private folder (on Windows the files
// that SQLite makes beside the database inherit it); the same as is_private_file elsewhere.
::testing::AssertionResult only_owner_can_open(const std::string& path);

// Wine keeps an access list only as far as a Unix mode holds it: the user, SYSTEM and whether
// everyone else may open the file. It drops the Administrators and the protection, and a new file
// takes the mode of the umask, not the list of its folder.
bool under_wine();

}  // namespace kp::testing
