#include "util/trace.hpp"

#include <cxxabi.h>

#include <exception>

#include "util/trace_frames.hpp"

namespace kp::trace {

namespace {

struct Thrown {
    const void* object = nullptr;
    const std::type_info* type = nullptr;
    int size = 0;
    void* frames[detail::MAX_FRAMES];
};

// The latest throw of this thread; a catch block on the same thread reads it.
thread_local Thrown last_thrown;

}  // namespace

namespace detail {

// Not inlined, so that the frames to leave out are the ones counted.
[[gnu::noinline]] void record_throw(const void* object, const std::type_info* type, int skip) {
    last_thrown.object = object;
    last_thrown.type = type;
    last_thrown.size = capture(last_thrown.frames, MAX_FRAMES, skip + 1);
}

}  // namespace detail

[[gnu::noinline]] std::string of_current_exception() {
    const void* object = nullptr;
    try {
        throw;
    } catch (const std::exception& e) {
        object = dynamic_cast<const void*>(&e);
    } catch (...) {
        // Not a std::exception: the recorded throw is matched by its type alone.
    }
    const std::type_info* type = abi::__cxa_current_exception_type();
    const bool recorded = type && last_thrown.size > 0 && last_thrown.type && *last_thrown.type == *type &&
                          (!object || object == last_thrown.object);
    if (recorded) return detail::describe(last_thrown.frames, last_thrown.size);
    void* here[detail::MAX_FRAMES];
    return detail::describe(here, detail::capture(here, detail::MAX_FRAMES, 1));  // without this call
}

}  // namespace kp::trace
