/*
 * Keeps one process-wide Paths value, read by reference without a lock.
 */
#include "util/paths.hpp"

namespace kp {
namespace {
Paths current;
}

const Paths& paths() { return current; }
void set_paths(Paths p) { current = std::move(p); }

}  // namespace kp
