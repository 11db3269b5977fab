// What the Windows files of every layer share: text between the program's UTF-8 and the UTF-16
// of the wide system calls, and the system's error codes as std::error_code. Windows only.
#pragma once
#include <string>
#include <string_view>
#include <system_error>

namespace kp::win32 {

// Invalid UTF-8 or UTF-16 turns into U+FFFD instead of failing: a name the system hands over
// is shown or passed on, never rejected.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view utf16);

// A Windows error code (GetLastError) with the system's own message; it compares equal to the
// std::errc value of the same meaning (missing file, no permission, file exists...).
std::error_code error(unsigned long code);
// The calling thread's last error.
std::error_code last_error();

}  // namespace kp::win32
