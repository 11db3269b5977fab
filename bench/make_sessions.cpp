// make_sessions <secret key> <participants>: one signed session cookie per line for participants
// 1..n of a make_pool pool ("Deelnemer N"), so a benchmark can play many signed-in browsers
// without paying a password hash for each sign-in.
#include <sodium.h>

#include <iostream>
#include <string>

#include "storage/participants.hpp"
#include "util/clock.hpp"
#include "web/session.hpp"

int main(int argc, char** argv) {
    if (argc != 3 || sodium_init() < 0) {
        std::cerr << "gebruik: make_sessions <geheime sleutel> <deelnemers>\n";
        return 2;
    }
    const int n = std::stoi(argv[2]);
    // Signed in at the moment the benchmark servers run at (a sign-in ages on the server's clock).
    if (!kp::clock::set_from_environment()) kp::clock::set_now(kp::clock::make(2026, 6, 29, 12));
    for (int pid = 1; pid <= n; ++pid) {
        kp::web::Session s;
        kp::storage::Participant p;
        p.id = pid;
        p.name = "Deelnemer " + std::to_string(pid);
        kp::web::begin_participant_session(s, p);
        std::cout << kp::web::SESSION_COOKIE << '=' << kp::web::encode_session(s, argv[1]) << '\n';
    }
    return 0;
}
