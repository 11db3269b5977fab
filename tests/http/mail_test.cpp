// The reminder mail against a real SMTP server (aiosmtpd): what arrives, and every security mode
// and login with the failures that must not turn into a mail sent some other way.
#include <gtest/gtest.h>

#include "admin/mailer.hpp"
#include "support/app.hpp"
#include "support/fake_smtp.hpp"

namespace {

using namespace kp;
using kp::testing::FakeSmtp;
using kp::testing::TestCa;
using Mode = FakeSmtp::Mode;

class Mail : public ::testing::Test {
protected:
    // Declared before the app, and members are built in that order, so the database exists when
    // the app starts.
    kp::testing::TempDb db;
    kp::testing::App app;  // loads the templates

    // Settings that work with the given server; a test then changes just what it is about. The
    // port is read from the server, so these can be made only once it is running.
    static admin::SmtpSettings settings(const FakeSmtp& server, const std::string& tls, const std::string& user = "",
                                        const std::string& pass = "") {
        admin::SmtpSettings s;
        s.host = "127.0.0.1";
        s.port = std::to_string(server.port());
        s.user = user;
        s.pass = pass;
        s.from = "pool@kopbalpot.test";
        s.tls = tls;
        // Set for every mode, so that the TLS cases can check the server's certificate; a test
        // that wants it to be unknown clears this field.
        s.ca_file = TestCa::get().ca_file;
        return s;
    }
    static void send(const admin::SmtpSettings& s, const std::string& to = "jan@voorbeeld.nl") {
        admin::_send_reminder_email(s, to, "Jan", {"wedstrijden"}, "11 Jun 2026 20:00");
    }
    // The error text of a send, empty when it went through.
    static std::string failure(const admin::SmtpSettings& s, const std::string& to = "jan@voorbeeld.nl") {
        // Catches only the mailer's own error type. Any other exception leaves the function and
        // fails the test, so an error of the wrong kind is not taken for a refusal.
        try {
            send(s, to);
        } catch (const admin::SmtpError& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(Mail, ArrivesAsOneUtf8HtmlPartInAnAlternativeContainerWithTheNameEscaped) {
    FakeSmtp server(Mode::Plain);
    // The name holds tags, an ampersand and quotes to show the escaping, and the address of the
    // pool ends in a slash to show how the link is joined.
    admin::_send_reminder_email(settings(server, "0"), "jan@voorbeeld.nl", "<b>Jan & \"Co\"</b>", {"groepen", "ko"},
                                "11 Jun 2026 20:00", "http://pool.lan:5000/");
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 1u);
    const auto& m = mails[0];
    // Sender and recipient are checked twice: here as given in the SMTP conversation, which
    // decides the delivery, and below as headers, which the reader sees.
    EXPECT_EQ(m["mail_from"], "pool@kopbalpot.test");
    EXPECT_EQ(m["rcpt_tos"], nlohmann::json::array({"jan@voorbeeld.nl"}));
    EXPECT_EQ(m["from"], "pool@kopbalpot.test");
    EXPECT_EQ(m["to"], "jan@voorbeeld.nl");
    EXPECT_EQ(m["subject"], "⚽ Herinnering: vul je Kopbalpot in!");
    // Headers are ASCII, so a subject with a football in it has to travel as a Base64 encoded
    // word. The line above compares the decoded text, this one the form on the wire.
    EXPECT_TRUE(kp::text::starts_with(m["raw_subject"].get<std::string>(), "=?UTF-8?B?")) << m["raw_subject"];
    EXPECT_FALSE(m["date"].is_null());
    EXPECT_FALSE(m["message_id"].is_null());
    EXPECT_EQ(m["content_type"], "multipart/alternative");
    // The alternative container holds the HTML alone, without a plain text version.
    ASSERT_EQ(m["parts"].size(), 1u);
    const auto& part = m["parts"][0];
    EXPECT_EQ(part["type"], "text/html");
    EXPECT_EQ(part["charset"], "utf-8");
    const std::string html = part["text"];
    // The link must have a single slash before "voorspellingen" although the address given ends in
    // one. The two missing parts appear as Dutch words and not as their keys.
    for (const char* expected : {
             "⚽ Kopbalpot",
             "Hoi <b>&lt;b&gt;Jan &amp; &quot;Co&quot;&lt;/b&gt;</b>,",
             "Je mist nog: <b>groepsrangschikkingen, knock-out schema</b>.",
             "De deadline is <b>11 Jun 2026 20:00</b> — daarna kun je niets meer wijzigen.",
             "href=\"http://pool.lan:5000/voorspellingen\"",
             "Vul nu in →",
             "Je ontvangt deze mail omdat je bent ingeschreven voor de Kopbalpot.",
             "#1a5c2e",
             "max-width:520px",
         })
        EXPECT_NE(html.find(expected), std::string::npos) << expected << "\n" << html;
    // The template sets the name in bold itself, but there an escaped "&lt;" follows the tag. The
    // raw sequence could come only from a name that was not escaped.
    EXPECT_EQ(html.find("<b>Jan"), std::string::npos);
}

// Each mode and login against a server that offers just what the case names.
struct Transport {
    const char* name;
    Mode server;
    // User and password joined by a colon, as the one login that the server accepts.
    const char* server_login;  // "" : no AUTH on offer
    const char* tls;
    const char* user;
    const char* pass;
    bool trust_test_ca;
    const char* error;  // nullptr: delivered; else a part of the error text
    // What the server saw of a delivered mail. Cases with an error do not read these, so there
    // they stay false.
    bool encrypted, logged_in;
};

// The settings "1" and "starttls" both ask for STARTTLS, "ssl" for TLS from the first byte and "0"
// for none. Each failure leaves one thing out: the right password, the STARTTLS offer, the login
// offer or the trust in the certificate. None of them may fall back to a weaker way of sending.
const Transport TRANSPORTS[] = {
    {"starttls_with_login", Mode::StartTls, "pool:geheim", "1", "pool", "geheim", true, nullptr, true, true},
    {"starttls_without_login", Mode::StartTls, "", "starttls", "", "", true, nullptr, true, false},
    {"implicit_tls_with_login", Mode::Tls, "pool:geheim", "ssl", "pool", "geheim", true, nullptr, true, true},
    {"implicit_tls_without_login", Mode::Tls, "", "ssl", "", "", true, nullptr, true, false},
    {"plain_with_login", Mode::Plain, "pool:geheim", "0", "pool", "geheim", true, nullptr, false, true},
    {"plain_without_login", Mode::Plain, "", "0", "", "", true, nullptr, false, false},
    {"wrong_password", Mode::StartTls, "pool:geheim", "1", "pool", "verkeerd", true, "Login denied", false, false},
    {"starttls_not_offered", Mode::Plain, "", "1", "", "", true, "STARTTLS", false, false},
    {"login_not_offered", Mode::Plain, "", "0", "pool", "geheim", true, "biedt geen aanmelding", false, false},
    {"implicit_tls_against_plain", Mode::Plain, "", "ssl", "", "", true, "", false, false},
    {"certificate_not_trusted", Mode::Tls, "", "ssl", "", "", false, "certificate", false, false},
    {"starttls_certificate_not_trusted", Mode::StartTls, "", "1", "", "", false, "certificate", false, false},
};

void PrintTo(const Transport& t, std::ostream* os) { *os << t.name; }

// Mail is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in the Test base a second time.
class MailTransport : public Mail, public ::testing::WithParamInterface<Transport> {};

TEST_P(MailTransport, DeliversOnlyWithWhatTheSettingsAsk) {
    const Transport& t = GetParam();
    FakeSmtp server(t.server, t.server_login);
    admin::SmtpSettings s = settings(server, t.tls, t.user, t.pass);
    // The server's certificate is signed by the test authority, so without this file the client
    // cannot verify it and must stop before it sends the mail.
    if (!t.trust_test_ca) s.ca_file.clear();
    const std::string error = failure(s);
    if (!t.error) {
        ASSERT_EQ(error, "");
        const auto mails = server.mails();
        ASSERT_EQ(mails.size(), 1u);
        // Both values come from the server and not from the settings, so a mail that arrived
        // unencrypted or without its login is noticed even though the send reported no error.
        EXPECT_EQ(mails[0]["tls"], t.encrypted);
        EXPECT_EQ(mails[0]["authenticated"], t.logged_in);
        return;
    }
    EXPECT_TRUE(kp::text::starts_with(error, "SMTP fout: ")) << error;
    EXPECT_NE(error.find(t.error), std::string::npos) << error;
    // Skipped when there is no password, because an empty text is found in every string and the
    // check would fail.
    if (*t.pass) {
        EXPECT_EQ(error.find(t.pass), std::string::npos) << "the password is never in the error";
    }
    // An error alone is not enough: the mail must not have arrived by another way before or after
    // it.
    EXPECT_TRUE(server.mails().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, MailTransport, ::testing::ValuesIn(TRANSPORTS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Mail, SettingsThatCouldChangeTheConversationAreRefusedBeforeConnecting) {
    FakeSmtp server(Mode::Plain);
    // Starts from settings that work and changes one field, so a refusal can only be due to that
    // field.
    const auto with = [&](auto change) {
        admin::SmtpSettings s = settings(server, "0");
        change(s);
        return s;
    };
    // Each case gives a part of the expected message. The sender address with a line break in it
    // would otherwise end its own command and start a second one that adds a recipient.
    const std::pair<admin::SmtpSettings, std::string> cases[] = {
        {with([](auto& s) { s.port = "abc"; }), "ongeldige poort: abc"},
        {with([](auto& s) { s.port = "70000"; }), "ongeldige poort"},
        {with([](auto& s) { s.host = ""; }), "geen SMTP-server"},
        {with([](auto& s) { s.host = "127.0.0.1/evil?x"; }), "ongeldige servernaam"},
        {with([](auto& s) { s.host = "user@127.0.0.1"; }), "ongeldige servernaam"},
        {with([](auto& s) { s.from = ""; }), "geen afzenderadres"},
        {with([](auto& s) { s.from = "a@b.c>\r\nRCPT TO:<x@y.z"; }), "ongeldig afzenderadres"},
    };
    for (const auto& [s, expected] : cases) {
        const std::string error = failure(s);
        EXPECT_TRUE(kp::text::starts_with(error, "SMTP fout: ")) << error;
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
    // The recipient is no part of the settings but an argument of the send, so it needs a case of
    // its own with the same kind of line break.
    EXPECT_NE(failure(settings(server, "0"), "jan@voorbeeld.nl\r\nRCPT TO:<x@y.z>").find("ongeldig adres"), std::string::npos);
    // The server was running and takes plain mail, so an empty list shows that none of the sends
    // above delivered anything.
    EXPECT_TRUE(server.mails().empty());
}

TEST_F(Mail, ARefusedRecipientIsAnSmtpError) {
    FakeSmtp server(Mode::Plain);
    // The conversation gets as far as the recipient here, and the server's 550 must reach the
    // error text so that the administrator can see the reason.
    const std::string error = failure(settings(server, "0"), "weiger@voorbeeld.nl");
    EXPECT_TRUE(kp::text::starts_with(error, "SMTP fout: ")) << error;
    EXPECT_NE(error.find("550"), std::string::npos) << error;
}

TEST(MailSecurity, PortAndSettingChooseTheMode) {
    using S = admin::SmtpSecurity;
    // Port 465 means TLS from the start even when the setting asks for STARTTLS, and "ssl" means
    // the same on another port. "STARTTLS" and "Yes" count in capitals too, but "ssl" only in
    // small letters. An empty setting means no encryption.
    const std::tuple<const char*, const char*, S> cases[] = {
        {"465", "1", S::ImplicitTls}, {"587", "ssl", S::ImplicitTls}, {"25", "0", S::None},
        {"587", "1", S::StartTls},    {"587", "STARTTLS", S::StartTls}, {"587", "Yes", S::StartTls},
        {"587", "true", S::StartTls}, {"587", "", S::None},           {"587", "SSL", S::None},
    };
    for (const auto& [port, tls, mode] : cases) EXPECT_EQ(admin::security_mode(port, tls), mode) << port << " " << tls;
}

TEST(MailText, MissingPartsInDutchInTheirOrder) {
    // The texts come out in the order of the keys given, joined by a comma and a space.
    EXPECT_EQ(admin::missing_text({"wedstrijden", "groepen", "ko"}),
              "wedstrijdscores groepsfase, groepsrangschikkingen, knock-out schema");
    EXPECT_EQ(admin::missing_text({"ko"}), "knock-out schema");
    // With no keys the sentence in the mail still needs an object, so a general phrase takes their
    // place.
    EXPECT_EQ(admin::missing_text({}), "enkele onderdelen");
}

}  // namespace
