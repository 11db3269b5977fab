// Reminders to participants whose predictions are incomplete: who they are, the planned moments
// and their log, and the sendings, which run on the scheduler's thread.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "admin/mailer.hpp"
#include "sync/scheduler.hpp"

namespace kp::admin {

inline constexpr long long TOTAL_MATCHES = 72, TOTAL_GROUPS = 12, TOTAL_KO = 31;

struct IncompleteParticipant {
    long long id = 0;
    std::string name, email;
    std::vector<std::string> missing;  // "wedstrijden", "groepen", "ko", in that order
    long long mp = 0, gp = 0, ko = 0;  // ko: records with a winner
};
// Approved participants lacking scores, rankings or knock-out winners, by ascending id.
std::vector<IncompleteParticipant> _get_incomplete_participants();

struct PlannedMoment {
    std::string id, send_at;
};
// reminder_schedule: absent when the stored text is no JSON array; entries without send_at are left out.
std::optional<std::vector<PlannedMoment>> read_schedule(const std::string& stored);

struct LogEntry {
    std::string sent_at;
    long long count = 0;
};
// reminder_sent_log: moment id -> its entry, for every id with a non-empty entry; absent when the
// stored text is no JSON object.
std::optional<std::map<std::string, LogEntry>> read_sent_log(const std::string& stored);

// Due planned moments: each sends every incomplete participant a reminder and is logged at once.
// Swallows every failure; for the scheduler's cycle.
void _scheduler_send_reminders(const std::string& ca_file);

// The sendings asked for on the reminders page, as jobs for the scheduler's thread.
// To those of `pids` that are incomplete now: "{n} herinneringen verstuurd." or "{n} mislukt.".
sync::Scheduler::JobResult send_now(const std::set<long long>& pids, const std::string& ca_file);
// The reminder to one address with the name "Test" and every part missing.
sync::Scheduler::JobResult send_test(const std::string& address, const std::string& ca_file);

}  // namespace kp::admin
