// One outbound GET to a result service, bounded in time and size, without leaving its host.
#pragma once
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kp::sync {

// Why a request to a service did not give a usable answer; the message is shown to the
// administrator (report line, connection test), so it never holds the account key.
struct FeedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Larger answers are refused: a day's scoreboard is well under 1 MiB.
inline constexpr size_t MAX_BODY = 4 * 1024 * 1024;

// GET url with the extra header lines ("name: value") within `timeout`. Redirects are followed
// only to the same scheme, host and port, so a header never reaches another host. Throws
// FeedError on a transport failure, an HTTP error status, a redirect elsewhere or a body over
// MAX_BODY.
std::string http_get(const std::string& url, const std::vector<std::string>& headers,
                     std::chrono::milliseconds timeout);

// The same, parsed: throws FeedError unless the body is a JSON object.
nlohmann::json get_json(const std::string& url, const std::vector<std::string>& headers,
                        std::chrono::milliseconds timeout);

}  // namespace kp::sync
