#include "host/platform.hpp"

#ifndef _WIN32
#include <malloc.h>
#endif

namespace kp::host {

#ifdef _WIN32
#error "the Windows build fills in the single-instance guard here"
#else
bool acquire_single_instance() { return true; }
void open_running_instance(const std::string&) {}

void tune_allocator() {
    // Few arenas: one per thread kept 130 MB of freed pages after a busy minute.
    mallopt(M_ARENA_MAX, 2);
    // Blocks of a page or a compressor's tables come from the heap and stay there: handed back
    // to the system after each request, they came back as fresh pages to fault in and zero, a
    // third of a 30 KB page's time. The heap stays at its busiest size (bench/RESULTS.md).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}
#endif

}  // namespace kp::host
