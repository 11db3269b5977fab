// The session cookie: base64url(JSON) "." base64url(HMAC-SHA256(key, payload)), and the rules by
// which a signed-in session ends.
#pragma once
#include <chrono>
#include <string>

#include "web/http.hpp"

namespace kp::storage {
struct Participant;
}

namespace kp::web {

inline constexpr const char* SESSION_COOKIE = "kopbalpot_session";
// An administrator sign-in lasts at most this long, so a copied cookie does not open the
// administration for ever.
inline constexpr std::chrono::hours ADMIN_SESSION_MAX_AGE{12};
// A participant stays signed in for a tournament's weeks, but not for ever on a lost device.
inline constexpr std::chrono::hours PARTICIPANT_SESSION_MAX_AGE{30 * 24};

std::string encode_session(const Session& s, const std::string& key);
// A cookie that fails its signature or does not parse is an empty session.
Session decode_session(const std::string& cookie, const std::string& key);
// decode_session without what has ended: a sign-in whose generation was raised since, or that is
// older than its maximum age (ADMIN_SESSION_MAX_AGE, PARTICIPANT_SESSION_MAX_AGE).
// With nothing left the session is empty, as for a bad signature.
Session open_session(const std::string& cookie, const std::string& key);
// The session cookie's value from a Cookie header; empty when absent.
std::string cookie_value(const std::string& header, const std::string& name);

// Sign-ins: the keys, the time, and the generation under which the password was checked (read
// before the check, so that a password changed meanwhile ends the new session at once). A
// participant sign-in drops `admin`.
void begin_participant_session(Session& s, const storage::Participant& p);
void begin_admin_session(Session& s, long long admin_gen);
// Ends every administrator session, everywhere (sign-out, a new administrator password).
void end_admin_sessions();
// Ends every session of the participant, everywhere (sign-out); a new password does the same
// (storage::set_password_hash).
void end_participant_sessions(long long pid);

}  // namespace kp::web
