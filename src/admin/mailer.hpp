// The reminder mail and its delivery over SMTP: one connection per mail, through libcurl.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace kp::admin {

// The mail button's base address while site_url was never stored.
inline constexpr const char* DEFAULT_SITE_URL = "http://localhost:5000";

struct SmtpSettings {
    std::string host, port = "587", user, pass, from, tls = "1";
    // PEM file of the certificate authorities trusted in place of the system's (a private CA);
    // empty: the system's store. Certificates are always checked.
    std::string ca_file;
};

// "SMTP fout: {description}"; never holds the password.
struct SmtpError : std::runtime_error {
    explicit SmtpError(const std::string& description) : std::runtime_error("SMTP fout: " + description) {}
};

// A bare address such as the envelope takes: an @ between two parts, no blanks, controls or brackets.
bool is_plain_address(const std::string& s);

// KOPBALPOT_SMTP_CA_FILE: the SmtpSettings::ca_file of this process; throws std::invalid_argument
// when it names no readable file.
std::string smtp_ca_file_from_environment();

enum class SmtpSecurity { ImplicitTls, StartTls, None };
// Port "465" or "ssl": TLS from the first byte; "1", "true", "yes", "starttls" (any case): STARTTLS,
// which the server must offer; anything else: none.
SmtpSecurity security_mode(const std::string& port, const std::string& tls);

// The codes "wedstrijden", "groepen", "ko" in Dutch, joined by ", "; "enkele onderdelen" for none.
std::string missing_text(const std::vector<std::string>& missing);

// Sends the reminder to one participant. Throws SmtpError when anything fails, also when the server
// lacks the security the settings ask for or, with a user name set, offers no login.
void _send_reminder_email(const SmtpSettings& smtp, const std::string& to, const std::string& name,
                          const std::vector<std::string>& missing, const std::string& deadline,
                          const std::string& site_url = DEFAULT_SITE_URL);

}  // namespace kp::admin
