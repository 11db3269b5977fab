// Call traces on Windows: the stack from the system's unwinder, each address named by its module
// and its offset in it ("kopbalpot.exe+0x1a2b3"), which addr2line turns into a file and line with
// the build's map. The program carries no debug information there.
#include <windows.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <typeinfo>

#include "util/trace_frames.hpp"
#include "util/win32.hpp"

// Every throw of the program passes here first (the link wraps __cxa_throw: -Wl,--wrap): the
// stack is recorded while it still stands, then the C++ runtime's own __cxa_throw throws.
extern "C" {
[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void(_GLIBCXX_CDTOR_CALLABI* destroy)(void*));

[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void(_GLIBCXX_CDTOR_CALLABI* destroy)(void*)) {
    kp::trace::detail::record_throw(object, type, 1);
    __real___cxa_throw(object, type, destroy);
}
}

namespace kp::trace::detail {

int capture(void** frames, int max, int skip) {
    return RtlCaptureStackBackTrace(DWORD(skip + 1), DWORD(std::min(max, MAX_FRAMES)), frames, nullptr);
}

namespace {

// "kopbalpot.exe+0x1a2b3"; the bare address when no module holds it.
std::string module_offset(uintptr_t pc) {
    HMODULE module = nullptr;
    char text[48];
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(pc), &module)) {
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(pc));
        return text;
    }
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    std::string name = win32::utf8({path, n});
    name = name.substr(name.find_last_of("\\/") + 1);
    std::snprintf(text, sizeof text, "+0x%llx", static_cast<unsigned long long>(pc - reinterpret_cast<uintptr_t>(module)));
    return name + text;
}

}  // namespace

std::string describe(void* const* frames, int size) {
    std::string out = "Aanroepketen (binnenste eerst):";
    for (int i = 0; i < size; ++i) {
        // A return address points after the call; one byte back lies in the call itself.
        const auto pc = reinterpret_cast<uintptr_t>(frames[i]) - 1;
        out += "\n  #" + std::to_string(i) + " " + module_offset(pc);
    }
    return out;
}

}  // namespace kp::trace::detail
