/*
 * Leaves the handle as it is, with libcurl's own default.
 */
#include "sync/certificates.hpp"

namespace kp::sync {

void trust_system_certificates(CURL*) {}

}  // namespace kp::sync
