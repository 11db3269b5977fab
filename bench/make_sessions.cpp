// make_sessions <secret key> <participants>: one signed session cookie per line for participants
// 1..n of a make_pool pool ("Deelnemer N"), so a benchmark can play many signed-in browsers
// without paying a password hash for each sign-in.
#include <sodium.h>

#include <iostream>
#include <string>

#include "web/session.hpp"

int main(int argc, char** argv) {
    if (argc != 3 || sodium_init() < 0) {
        std::cerr << "gebruik: make_sessions <geheime sleutel> <deelnemers>\n";
        return 2;
    }
    const int n = std::stoi(argv[2]);
    for (int pid = 1; pid <= n; ++pid) {
        kp::web::Session s;
        s.pid = pid;
        s.pname = "Deelnemer " + std::to_string(pid);
        std::cout << kp::web::SESSION_COOKIE << '=' << kp::web::encode_session(s, argv[1]) << '\n';
    }
    return 0;
}
