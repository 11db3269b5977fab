// Call traces on Windows: the stack from the system's unwinder, each address named by the function
// of the program's own symbol table that holds it and by its module and offset
// ("kp::pages::index(kp::web::Request&)+0x4c (kopbalpot.exe+0x1a2b3)"). The program carries no
// debug information there; addr2line finds file and line for the offset in the build's copy.
#include <windows.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "util/files.hpp"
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

// Not inlined (a unity batch would), so that the frames to leave out are the ones counted.
[[gnu::noinline]] int capture(void** frames, int max, int skip) {
    return RtlCaptureStackBackTrace(DWORD(skip + 1), DWORD(std::min(max, MAX_FRAMES)), frames, nullptr);
}

namespace {

struct Symbol {
    uint32_t rva;  // of the function's start in the module
    std::string name;
};

template <class T>
T field(const std::string& image, size_t at) {
    T value{};
    if (at + sizeof(T) <= image.size()) std::memcpy(&value, image.data() + at, sizeof(T));
    return value;
}

// The functions of the COFF symbol table that the linker leaves in the executable, by address;
// empty when there is none (a stripped copy). Read from the file once, at the first trace.
std::vector<Symbol> read_symbols(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    std::error_code error;
    const std::string image = files::read(win32::utf8({path, n}), error).value_or("");
    const auto pe = field<uint32_t>(image, 0x3c);
    if (image.size() < 0x40 || field<uint32_t>(image, pe) != 0x00004550) return {};  // "PE\0\0"
    const size_t header = pe + 4;
    const auto sections = field<uint16_t>(image, header + 2);
    const auto table = field<uint32_t>(image, header + 8);
    const auto count = field<uint32_t>(image, header + 12);
    const size_t section_table = header + 20 + field<uint16_t>(image, header + 16);
    const size_t strings = size_t(table) + size_t(count) * 18;
    if (table == 0 || strings > image.size()) return {};
    std::vector<Symbol> symbols;
    for (uint32_t i = 0; i < count; i += 1 + uint8_t(image[table + i * 18 + 17])) {
        const size_t at = table + size_t(i) * 18;
        const auto section = field<int16_t>(image, at + 12);
        const bool function = (field<uint16_t>(image, at + 14) >> 4) == 2;
        if (section <= 0 || section > sections || !function) continue;
        std::string name;
        if (field<uint32_t>(image, at) == 0) {
            const size_t offset = strings + field<uint32_t>(image, at + 4);
            if (offset < image.size()) name = image.c_str() + offset;
        } else {
            name.assign(image.data() + at, strnlen(image.data() + at, 8));
        }
        const auto base = field<uint32_t>(image, section_table + size_t(section - 1) * 40 + 12);
        symbols.push_back({base + field<uint32_t>(image, at + 8), std::move(name)});
    }
    std::sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) { return a.rva < b.rva; });
    return symbols;
}

std::string demangled(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && d ? d.get() : name;
}

// "kp::pages::index(kp::web::Request&)+0x4c" for an offset in the program itself; empty without
// a symbol table.
std::string function_at(uintptr_t rva) {
    static const std::vector<Symbol> symbols = read_symbols(GetModuleHandleW(nullptr));
    auto after = std::upper_bound(symbols.begin(), symbols.end(), rva, [](uintptr_t r, const Symbol& s) { return r < s.rva; });
    if (after == symbols.begin()) return "";
    const Symbol& s = *std::prev(after);
    char offset[24];
    std::snprintf(offset, sizeof offset, "+0x%llx", static_cast<unsigned long long>(rva - s.rva));
    return demangled(s.name) + offset;
}

// "kopbalpot.exe+0x1a2b3", with the function in front for the program's own addresses; the bare
// address when no module holds it.
std::string place(uintptr_t pc) {
    HMODULE module = nullptr;
    char text[48];
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(pc), &module)) {
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(pc));
        return text;
    }
    const uintptr_t rva = pc - reinterpret_cast<uintptr_t>(module);
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    std::string name = win32::utf8({path, n});
    name = name.substr(name.find_last_of("\\/") + 1);
    std::snprintf(text, sizeof text, "+0x%llx", static_cast<unsigned long long>(rva));
    const std::string function = module == GetModuleHandleW(nullptr) ? function_at(rva) : "";
    return function.empty() ? name + text : function + " (" + name + text + ")";
}

}  // namespace

std::string describe(void* const* frames, int size) {
    std::string out = "Aanroepketen (binnenste eerst):";
    for (int i = 0; i < size; ++i) {
        // A return address points after the call; one byte back lies in the call itself.
        out += "\n  #" + std::to_string(i) + " " + place(reinterpret_cast<uintptr_t>(frames[i]) - 1);
    }
    return out;
}

}  // namespace kp::trace::detail
