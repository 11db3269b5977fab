/*
 * Keeps the whole session in a signed cookie and decides whether the sign-ins in it still hold.
 * encode_session writes and signs it; decode_session checks the signature before it reads
 * anything; open_session then compares each sign-in's age and generation with the clock and the
 * stored counters. The begin functions copy the current generation into the session, and the end
 * functions raise the stored one, which outdates every cookie carrying the old number. The payload
 * is encoded, not encrypted, so whoever holds the cookie can read it.
 */
#include "web/session.hpp"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "storage/participants.hpp"
#include "storage/settings.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"
#include "web/failure.hpp"

namespace kp::web {
namespace {

long long seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock::now().time_since_epoch()).count();
}

// Within the maximum age, and not more than an hour ahead of the clock (a summer-time change is
// allowed for; a clock set back further must not stretch an old sign-in).
bool sign_in_current(long long signed_in_at, std::chrono::hours max_age) {
    using namespace std::chrono;
    // Negative when the sign-in lies ahead of the clock: one from 10:00 seen at 09:30 gives -1800,
    // within the hour allowed. A missing time decodes to 0, and its age is then the full count
    // since the epoch, far too old.
    const long long age = seconds_now() - signed_in_at;
    return age >= -duration_cast<seconds>(hours(1)).count() && age <= duration_cast<seconds>(max_age).count();
}

// Zero also stands for a value of another type, and it is what encode_session leaves out. contains
// comes first because [] on a const object requires the key to exist.
long long integer_or_zero(const nlohmann::json& j, const char* key) {
    return j.contains(key) && j[key].is_number_integer() ? j[key].get<long long>() : 0;
}

// The init, update and final calls accept a key of any length; libsodium's one-call form expects
// exactly 32 bytes.
std::string mac(const std::string& payload, const std::string& key) {
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
    crypto_auth_hmacsha256_final(&st, out);
    return text::base64_encode(std::string(reinterpret_cast<char*>(out), sizeof out), true);
}

}  // namespace

// Unset, zero, false and empty fields are left out to keep the cookie short; decode_session gives
// them the same values back.
std::string encode_session(const Session& s, const std::string& key) {
    nlohmann::json j = nlohmann::json::object();
    if (s.pid) j["pid"] = *s.pid;
    if (!s.pname.empty()) j["pname"] = s.pname;
    if (s.admin) j["admin"] = true;
    if (s.signed_in_at) j["iat"] = s.signed_in_at;
    if (s.pid_signed_in_at) j["piat"] = s.pid_signed_in_at;
    if (s.pid_gen) j["pgen"] = s.pid_gen;
    if (s.admin_gen) j["agen"] = s.admin_gen;
    if (!s.flashes.empty()) {
        auto& list = j["_flashes"] = nlohmann::json::array();
        for (const auto& f : s.flashes) list.push_back({f.category, f.message});
    }
    // Invalid UTF-8 in a name or message is replaced, where dump would by default throw.
    const std::string payload =
        text::base64_encode(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), true);
    // The signature covers the encoded text, so it can be checked before anything is decoded or
    // parsed.
    return payload + "." + mac(payload, key);
}

Session decode_session(const std::string& cookie, const std::string& key) {
    Session s;
    // base64url has no '.', so the first one ends the payload. A further dot would fall in the
    // signature part and fail the comparison.
    const auto dot = cookie.find('.');
    if (dot == std::string::npos) return s;
    const std::string payload = cookie.substr(0, dot);
    const std::string expected = mac(payload, key);
    const std::string given = cookie.substr(dot + 1);
    // The sizes must be equal first, as sodium_memcmp reads the same number of bytes from both. It
    // takes the same time wherever the difference is, so timing tells nothing about the expected
    // value.
    if (given.size() != expected.size() || sodium_memcmp(given.data(), expected.data(), given.size()) != 0)
        return s;
    const auto raw = text::base64_decode(payload, true);
    if (!raw) return s;
    // With exceptions off, a parse failure gives a discarded value, which is no object and so ends
    // as an empty session.
    const auto j = nlohmann::json::parse(*raw, nullptr, false);
    if (!j.is_object()) return s;
    if (j.contains("pid") && j["pid"].is_number_integer()) s.pid = j["pid"].get<long long>();
    if (j.contains("pname") && j["pname"].is_string()) s.pname = j["pname"].get<std::string>();
    if (j.contains("admin") && j["admin"].is_boolean()) s.admin = j["admin"].get<bool>();
    s.signed_in_at = integer_or_zero(j, "iat");
    // Cookies made before the participant's own time was kept carry only the latest sign-in's.
    s.pid_signed_in_at = j.contains("piat") ? integer_or_zero(j, "piat") : s.signed_in_at;
    s.pid_gen = integer_or_zero(j, "pgen");
    s.admin_gen = integer_or_zero(j, "agen");
    if (j.contains("_flashes") && j["_flashes"].is_array())
        for (const auto& f : j["_flashes"])
            if (f.is_array() && f.size() == 2 && f[0].is_string() && f[1].is_string())
                s.flashes.push_back({f[0].get<std::string>(), f[1].get<std::string>()});
    return s;
}

Session open_session(const std::string& cookie, const std::string& key) {
    Session s = decode_session(cookie, key);
    // Without a sign-in there is nothing to check, so an anonymous visitor costs no storage read
    // and keeps any flashes.
    if (!s.pid && !s.admin) return s;
    storage::SessionGens gens;
    try {
        gens = storage::get_session_gens(s.pid);
    } catch (const std::exception& e) {
        // Unchecked, a session could outlive its end; the page itself will meet the same failure.
        log_request_error(std::string("Sessie niet te controleren, behandeld als leeg: ") + e.what());
        return Session{};
    }
    bool ended = false;
    // The two sign-ins are judged apart, each by its own time. With a participant sign-in of 20
    // days ago and an administrator one of 13 hours ago, the first stays (limit 30 days) and the
    // second goes (limit 12 hours). Any difference in generation ends a sign-in, not just a lower
    // number.
    if (s.pid && (s.pid_gen != gens.participant || !sign_in_current(s.pid_signed_in_at, PARTICIPANT_SESSION_MAX_AGE))) {
        s.pid.reset();
        s.pname.clear();
        s.pid_gen = 0;
        s.pid_signed_in_at = 0;
        ended = true;
    }
    // signed_in_at is the administrator's time whenever admin is set, because a later participant
    // sign-in clears admin.
    if (s.admin && (s.admin_gen != gens.admin || !sign_in_current(s.signed_in_at, ADMIN_SESSION_MAX_AGE))) {
        s.admin = false;
        s.admin_gen = 0;
        ended = true;
    }
    // When the last sign-in has ended, the flashes go with it; while one remains they are kept.
    if (ended && !s.pid && !s.admin) return Session{};
    return s;
}

void begin_participant_session(Session& s, const storage::Participant& p) {
    s.pid = p.id;
    s.pname = p.name;
    s.pid_gen = p.session_gen;
    s.admin = false;
    s.admin_gen = 0;
    s.signed_in_at = s.pid_signed_in_at = seconds_now();
}

// Leaves the participant's fields alone: someone can be both at once, and signing in as
// administrator does not lengthen the participant's 30 days.
void begin_admin_session(Session& s, long long admin_gen) {
    s.admin = true;
    s.admin_gen = admin_gen;
    s.signed_in_at = seconds_now();
}

// No cookie is touched here; open_session rejects the old ones at their next use, because their
// generation no longer matches.
void end_admin_sessions() { storage::raise_session_gen(storage::ADMIN_SESSION_GEN); }

void end_participant_sessions(long long pid) { storage::raise_session_gen(storage::participant_session_gen_key(pid)); }

std::string cookie_value(const std::string& header, const std::string& name) {
    for (const auto& part : text::split(header, ';')) {
        const std::string p = text::trim(part);
        // The '=' must follow the name directly, so looking for "sid" passes over "sid2=a". The
        // size test keeps p[name.size()] in range. The first match wins, and further '=' signs
        // belong to the value: "sid=ab=" gives "ab=".
        if (p.size() > name.size() && p.compare(0, name.size(), name) == 0 && p[name.size()] == '=')
            return p.substr(name.size() + 1);
    }
    return "";
}

}  // namespace kp::web
