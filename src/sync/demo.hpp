// Five fixed demo participants with random predictions, to try the pool out, and their removal.
#pragma once
#include <array>
#include <string>

#include "tournament/simulation.hpp"

namespace kp::sync {

struct DemoPerson {
    const char* name;
    const char* email;  // identifies the demo participant, in any letter case
};
extern const std::array<DemoPerson, 5> DEMO_PARTICIPANTS;

// Creates the demo participants that are missing (approved, with `password`) and redraws the
// predictions of all five; returns how many were created.
int create_demo(const std::string& password, tournament::Rng& rng);

// Deletes every demo participant with their predictions; returns how many there were.
int remove_demo();

}  // namespace kp::sync
