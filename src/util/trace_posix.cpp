#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "util/trace_frames.hpp"

// Every throw of the program passes here first: the stack is recorded while it still stands, then
// the C++ runtime's own __cxa_throw does the throwing. Unwinding destroys the stack, so no catch
// block could see it any more.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void(_GLIBCXX_CDTOR_CALLABI* destroy)(void*)) {
    kp::trace::detail::record_throw(object, type, 1);
    using Throw = void (*)(void*, std::type_info*, void(_GLIBCXX_CDTOR_CALLABI*)(void*));
    static const auto runtime_throw = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    runtime_throw(object, type, destroy);
    __builtin_unreachable();
}
}  // namespace __cxxabiv1

namespace kp::trace::detail {

// Not inlined (a unity batch would), so that the frames to leave out are the ones counted.
[[gnu::noinline]] int capture(void** frames, int max, int skip) {
    void* all[MAX_FRAMES + 16];
    const int n = backtrace(all, std::min(max + skip + 1, int(std::size(all))));
    const int kept = std::max(0, n - skip - 1);
    std::copy_n(all + skip + 1, kept, frames);
    return kept;
}

namespace {

void ignore_error(void*, const char*, int) {
    // No debug information: the lines fall back to symbol names and offsets.
}

// One state for the whole process; libbacktrace reads the debug information once, on first use.
backtrace_state* state() {
    static backtrace_state* s = backtrace_create_state(nullptr, /*threaded=*/1, ignore_error, nullptr);
    return s;
}

std::string demangled(const char* name) {
    if (!name) return "?";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && d ? d.get() : name;
}

std::string short_path(std::string_view file) {
    constexpr std::string_view root = KOPBALPOT_SOURCE_DIR "/";
    if (file.substr(0, root.size()) == root) file.remove_prefix(root.size());
    return std::string(file);
}

// What the debug information says of one return address: the call itself and, first, the calls
// the compiler inlined into it.
struct Call {
    std::string function, file;
    int line = 0;
};

int add_call(void* data, uintptr_t, const char* file, int line, const char* function) {
    if (file || function) static_cast<std::vector<Call>*>(data)->push_back({function ? function : "", file ? file : "", line});
    return 0;
}

void add_symbol(void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
    if (symbol) *static_cast<std::string*>(data) = symbol;
}

// "(module+0x1a2b)", for addr2line when there is no debug information.
std::string module_offset(uintptr_t pc) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(pc), &info) == 0 || !info.dli_fname) return "";
    const std::string_view module = info.dli_fname;
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%zx", size_t(pc - reinterpret_cast<uintptr_t>(info.dli_fbase)));
    return " (" + std::string(module.substr(module.rfind('/') + 1)) + offset + ")";
}

}  // namespace

std::string describe(void* const* frames, int size) {
    std::string out = "Aanroepketen (binnenste eerst):";
    for (int i = 0; i < size; ++i) {
        // A return address points after the call; one byte back is the call's own line.
        const auto pc = reinterpret_cast<uintptr_t>(frames[i]) - 1;
        std::vector<Call> calls;
        backtrace_pcinfo(state(), pc, add_call, ignore_error, &calls);
        // The symbol table names the outer function in full (namespace, class, parameters),
        // where the debug information often has the bare name.
        std::string symbol;
        backtrace_syminfo(state(), pc, add_symbol, ignore_error, &symbol);
        if (calls.empty()) calls.push_back({});
        if (!symbol.empty()) calls.back().function = symbol;
        for (const Call& c : calls) {
            out += "\n  #" + std::to_string(i) + " " + demangled(c.function.empty() ? nullptr : c.function.c_str());
            out += c.file.empty() ? module_offset(pc) : " at " + short_path(c.file) + ":" + std::to_string(c.line);
        }
    }
    return out;
}

}  // namespace kp::trace::detail
