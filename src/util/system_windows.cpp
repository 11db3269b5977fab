#include <windows.h>

#include <cstdlib>
#include <ctime>

#include "util/system.hpp"
#include "util/win32.hpp"

namespace kp::sys {

// The wide environment: getenv gives the text in the code page, not UTF-8, and the C runtime's
// copy cannot hold a variable that is set but empty.
std::optional<std::string> env(const char* name) {
    const std::wstring key = win32::wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(key.c_str(), value.data(), DWORD(value.size()));
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        if (n < value.size()) {
            value.resize(n);
            return win32::utf8(value);
        }
        value.resize(n);  // the size it needs, with the final zero
    }
}

void set_env(const char* name, const std::optional<std::string>& value) {
    const std::wstring key = win32::wide(name), text = value ? win32::wide(*value) : L"";
    // The C runtime's copy too, which the libraries read (TZ for the time zone); it cannot hold
    // an empty value, the system's environment can.
    _wputenv_s(key.c_str(), text.c_str());
    SetEnvironmentVariableW(key.c_str(), value ? text.c_str() : nullptr);
}

std::tm local_fields(std::time_t t) {
    std::tm fields{};
    localtime_s(&fields, &t);
    return fields;
}

std::tm utc_fields(std::time_t t) {
    std::tm fields{};
    gmtime_s(&fields, &t);
    return fields;
}

// Sockets are not counted against a descriptor limit on Windows.
int raise_descriptor_limit(int needed) { return needed; }

// Windows has no SIGPIPE: a write to a closed connection fails with an error.
void ignore_broken_pipes() {}

// The Windows heap gives back what it no longer needs by itself.
void return_free_memory() {}

void lower_thread_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace kp::sys
