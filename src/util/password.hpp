// Salted, self-describing password hashes (argon2id).
#pragma once
#include <string>

namespace kp::password {

std::string hash(const std::string& password);
bool verify(const std::string& password, const std::string& stored_hash);
// Constant-time comparison of two secrets.
bool equal(const std::string& a, const std::string& b);
// A random password of `length` letters and digits from a cryptographically strong source.
std::string random(size_t length);

}  // namespace kp::password
