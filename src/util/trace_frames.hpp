// Between the common part of the call traces (util/trace.cpp) and each system's own
// (trace_posix.cpp, trace_windows.cpp): taking a stack's return addresses and naming them.
#pragma once
#include <string>
#include <typeinfo>

namespace kp::trace::detail {

constexpr int MAX_FRAMES = 64;

// The return addresses of the calling thread's stack, innermost first, leaving out this call
// and the `skip` calls above it.
int capture(void** frames, int max, int skip);
// "Aanroepketen (binnenste eerst):" and one line per address.
std::string describe(void* const* frames, int size);
// Each system's hook calls this on every throw, before the runtime throws; `skip` counts the
// hook's own frames above the thrower.
void record_throw(const void* object, const std::type_info* type, int skip);

}  // namespace kp::trace::detail
