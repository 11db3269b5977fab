/*
 * Makes libcurl verify servers against the certificates Windows itself keeps.
 */
#include "sync/certificates.hpp"

namespace kp::sync {

void trust_system_certificates(CURL* curl) { curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA)); }

}  // namespace kp::sync
