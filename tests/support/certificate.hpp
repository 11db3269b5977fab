// A self-signed certificate for a test server that speaks TLS.
#pragma once
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kp::testing {

struct Certificate {
    std::string cert, key;  // PEM files
};

// Made with openssl into `dir`, valid for a day, for the host name or address `cn`.
inline Certificate self_signed_certificate(const std::string& dir, const std::string& cn) {
    Certificate c{dir + "/cert.pem", dir + "/key.pem"};
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" + cn + " -keyout " + c.key +
                            " -out " + c.cert + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    return c;
}

}  // namespace kp::testing
