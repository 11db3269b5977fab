/*
 * Adds and removes a fixed list of demo accounts, recognised by their e-mail address alone. Both
 * functions walk the same list and look each address up first, so either can be repeated: creating
 * again only redraws predictions, and removing again finds nothing to count.
 */
#include "sync/demo.hpp"

#include "storage/participants.hpp"
#include "sync/simulation.hpp"
#include "util/password.hpp"

namespace kp::sync {

// example.com is reserved for examples (RFC 2606): no mail to these addresses reaches anyone.
const std::array<DemoPerson, 5> DEMO_PARTICIPANTS{{
    {"Sanne de Vries", "sanne.devries@example.com"},
    {"Daan Jansen", "daan.jansen@example.com"},
    {"Fleur Bakker", "fleur.bakker@example.com"},
    {"Bram Visser", "bram.visser@example.com"},
    {"Lotte van Dijk", "lotte.vandijk@example.com"},
}};

int create_demo(const std::string& password, tournament::Rng& rng) {
    int created = 0;
    for (const auto& person : DEMO_PARTICIPANTS) {
        std::optional<long long> pid;
        if (const auto existing = storage::get_participant_by_email(person.email)) {
            // An existing account keeps its password and approval; the given password reaches new
            // accounts only.
            pid = existing->id;
        } else {
            pid = storage::insert_participant(person.name, person.email, password::hash(password),
                                              storage::Approval::Approved);
            if (pid) ++created;
            // Absent: another request created it a moment ago.
            else if (const auto p = storage::get_participant_by_email(person.email)) pid = p->id;
        }
        // Still absent when the insert gave no id and the second lookup found nobody; that person
        // is then passed over.
        if (pid) draw_predictions(*pid, rng);
    }
    return created;
}

int remove_demo() {
    int removed = 0;
    for (const auto& person : DEMO_PARTICIPANTS)
        if (const auto p = storage::get_participant_by_email(person.email))
            if (storage::delete_participant(p->id)) ++removed;
    return removed;
}

}  // namespace kp::sync
