/*
 * Converts text between UTF-8 and UTF-16 and wraps Windows error codes as std::error_code values
 * in a category of their own. The category gets its message text from the system, passes it
 * through utf8(), and maps common codes to std::errc conditions, so results of error() and
 * last_error() can be tested the same way as on other systems.
 */
#include "util/win32.hpp"

#include <windows.h>

#include <cerrno>

namespace kp::win32 {

std::wstring wide(std::string_view utf8) {
    // The system call treats a length of zero as an error, so empty text returns before it.
    if (utf8.empty()) return {};
    // This first call only measures. With an explicit length no terminator is counted, so the
    // three bytes of "€" give n = 1. Flag 0 lets invalid bytes become U+FFFD; MB_ERR_INVALID_CHARS
    // would make the call fail instead.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

namespace {

class WindowsCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }

    std::string message(int code) const override {
        wchar_t* text = nullptr;
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::string out = n ? utf8({text, n}) : "Windows-fout " + std::to_string(code);
        // The system allocated this buffer, and out already holds its own copy.
        if (text) LocalFree(text);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) out.pop_back();
        return out;
    }

    // So that callers test for a missing file or a refused access with std::errc on every system.
    std::error_condition default_error_condition(int code) const noexcept override {
        switch (DWORD(code)) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_DRIVE:
            case ERROR_BAD_NETPATH:
                return std::errc::no_such_file_or_directory;
            case ERROR_ACCESS_DENIED:
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
                return std::errc::permission_denied;
            case ERROR_FILE_EXISTS:
            case ERROR_ALREADY_EXISTS:
                return std::errc::file_exists;
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
                return std::errc::no_space_on_device;
            case ERROR_DIRECTORY:
                return std::errc::not_a_directory;
            case ERROR_NOT_ENOUGH_MEMORY:
            case ERROR_OUTOFMEMORY:
                return std::errc::not_enough_memory;
            case ERROR_WRITE_PROTECT:
                return std::errc::read_only_file_system;
            default:
                // An unlisted code stays in this category, so it equals no std::errc value.
                return {code, *this};
        }
    }
};

}  // namespace

std::error_code error(unsigned long code) {
    // An error_code keeps only a pointer to its category, and categories compare by address, so
    // one object has to serve every call.
    static const WindowsCategory category;
    return {int(code), category};
}

std::error_code last_error() { return error(GetLastError()); }

}  // namespace kp::win32
