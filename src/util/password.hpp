// Salted, self-describing password hashes (argon2id).
#pragma once
#include <string>
#include <string_view>

namespace kp::password {

std::string hash(const std::string& password);
bool verify(const std::string& password, const std::string& stored_hash);
// Constant-time comparison of two secrets.
bool equal(const std::string& a, const std::string& b);
// Letters and digits without look-alikes (0/O, 1/l/I), for secrets read from paper.
inline constexpr std::string_view UNAMBIGUOUS = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// `length` characters of `alphabet` from a cryptographically strong source.
std::string random(size_t length, std::string_view alphabet = UNAMBIGUOUS);

}  // namespace kp::password
