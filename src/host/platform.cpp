#include "host/platform.hpp"

namespace kp::host {

#ifdef _WIN32
#error "the Windows build fills in the single-instance guard here"
#else
bool acquire_single_instance() { return true; }
void open_running_instance(const std::string&) {}
#endif

}  // namespace kp::host
