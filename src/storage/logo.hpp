// The navigation-bar logo: the built-in one, drawn by the program so that it ships no image file
// for it, and what an address of a logo may be.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kp::storage {

// The largest picture file a logo may be.
inline constexpr size_t MAX_LOGO_BYTES = 512 * 1024;

// A 24x24 football as a PNG data URL, made at first use.
const std::string& default_logo_url();

// The host of an http or https address, lower-cased, without port and final dot. Absent when the
// text is no such address, or spells its host in a way a browser reads otherwise than it looks:
// escapes, backslashes, user names, blanks or control characters, non-ASCII, IPv6, or a number
// that is not a plain dotted quad ("2130706433" and "0x7f.1" are 127.0.0.1 to a browser).
std::optional<std::string> url_host(std::string_view url);

// Whether a value may be the logo: empty (no logo); a picture as an uploaded logo is stored,
// "data:image/<png|jpeg|gif|webp|svg+xml>;base64,<data>" of at most 512 KiB; or an http(s)
// address whose host is neither loopback nor one of `own_hosts` (lower-case). Every visitor's
// browser fetches the logo with its cookies, so an address of the pool itself would be a request
// by each visitor, the administrator too, and may be an action.
bool valid_logo_address(std::string_view url, const std::vector<std::string>& own_hosts);

// Whether a value may be the site address of the reminder mails' button: http:// or https://, at
// most 2048 bytes, without control characters.
bool valid_site_url(std::string_view url);

}  // namespace kp::storage
