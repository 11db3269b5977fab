// Which certificate authorities libcurl's TLS connections (the feeds, the mail) trust when no CA
// file is configured.
#pragma once
#include <curl/curl.h>

namespace kp::sync {

// Windows: the system's certificate store, since libcurl's OpenSSL there has no bundle of its
// own. Elsewhere the bundle libcurl was built with, so nothing to set.
void trust_system_certificates(CURL* curl);

}  // namespace kp::sync
