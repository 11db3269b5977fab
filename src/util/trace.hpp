// Call traces for the failure log: where an exception was thrown, call by call with file and line.
#pragma once
#include <string>

namespace kp::trace {

// The calls that led to the exception being handled, innermost first, one indented line each
// ("#2 kp::pages::index(kp::web::Request&) at src/pages/home.cpp:42"). Call inside a catch block.
// Every throw records its stack while it still stands (a few microseconds; throws are rare), so
// this is the stack of the throw; for a throw that was not recorded, that of the caller.
std::string of_current_exception();

}  // namespace kp::trace
