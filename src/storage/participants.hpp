// Participants: the rows of the participants table and every statement on it.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kp::storage {

class Db;  // storage/db.hpp

struct Participant {
    long long id = 0;
    std::string name, email, password_hash;
    int approved = 0, unlocked = 0;
    std::string created_at;
    int paid = 0;
    // Setting session_gen_pid_<id>, read in the same statement as the password hash, so that a
    // sign-in is checked and begun under one generation even while the password changes.
    long long session_gen = 0;
};

// Compares the lower-cased forms (text::lower), so older rows stored with capitals outside ASCII
// are found too; an exact match comes first.
std::optional<Participant> get_participant_by_email(const std::string& email);
std::optional<Participant> get_participant_by_id(long long pid);
std::optional<Participant> get_participant_by_id(Db& db, long long pid);
// A new participant, unapproved unless said otherwise; absent when the address (lower-cased) is in
// use, also when another registration stored it a moment ago.
enum class Approval { Pending, Approved };
std::optional<long long> insert_participant(const std::string& name, const std::string& email,
                                            const std::string& password_hash, Approval approval = Approval::Pending);

// An approved participant as the pool's rankings and prizes see them.
struct Member {
    long long id = 0;
    std::string name;
    bool paid = false;
};
// Every approved participant, in no particular order.
std::vector<Member> approved_members(Db& db);
std::vector<Member> approved_members();
// The participant when approved.
std::optional<Member> approved_member(Db& db, long long pid);

// A participant with the counts of their stored predictions, for the administrator's list.
struct ParticipantSummary {
    Participant participant;
    long long matches = 0, groups = 0, ko = 0;  // ko: records with a winner
};
// Approved first, then the newest registration first.
std::vector<ParticipantSummary> participant_summaries();

// Each changes one participant in one transaction and returns the row as it was before the
// change; absent (and nothing changed) when there is no such participant.
std::optional<Participant> approve_participant(long long pid);
std::optional<Participant> set_paid(long long pid, bool paid);
std::optional<Participant> set_unlocked(long long pid, bool unlocked);
// A new password hash also ends every session of the participant, in the same transaction.
std::optional<Participant> set_password_hash(long long pid, const std::string& hash);
// Removes the participant with their predictions; chat, reactions and settings stay.
std::optional<Participant> delete_participant(long long pid);

// Clears every approved participant's unlock and sets force_locked, in one transaction.
void set_lock_all(bool on);

struct Contact {
    std::string name, email;
};
// Everyone, approved or not, by name in byte order.
std::vector<Contact> participant_contacts();

struct PoolCounts {
    long long participants = 0, approved = 0, pending = 0;
    long long group_results = 0, ko_results = 0;
};
PoolCounts pool_counts();
PoolCounts pool_counts(Db& db);

}  // namespace kp::storage
