// Registration, participant sign-in and the administrator sign-in, with their limits and throttle.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "util/clock.hpp"
#include "util/password.hpp"
#include "pages/accounts.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::TempDb;

using kp::testing::contains;

using Form = std::multimap<std::string, std::string>;

// Takes the repeated password separately, so a case can make the two differ.
Form registration(const std::string& name, const std::string& email, const std::string& pw, const std::string& pw2) {
    return {{"name", name}, {"email", email}, {"password", pw}, {"password2", pw2}};
}
// The same password twice: for cases in which the passwords are not what is being tested, or where
// their length is.
Form registration(const std::string& name, const std::string& email, const std::string& pw = "geheim1") {
    return registration(name, email, pw, pw);
}

// Repeats whole strings, not bytes: times("é", 60) is 60 characters but 120 bytes in UTF-8, which
// lets the limits below show that they count characters.
std::string times(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}
// An address of exactly `length` characters.
std::string address_of_length(size_t length) { return times("a", length - 12) + "@example.com"; }

// Counts approved and waiting participants alike, so a registration that was stored shows up at
// once.
long long participant_count() { return kp::testing::sql_int("SELECT COUNT(*) FROM participants"); }

// Flashes compare by category and text together, so a right message in the wrong category fails as
// well.
const web::Flash INVALID_TEXT{"warning", "Het formulier bevat ongeldige tekens."};
const web::Flash BUSY{"warning", "Het is even druk. Probeer het over een paar seconden opnieuw."};
const web::Flash UNKNOWN_OR_WRONG{"danger", "Onbekend e-mailadres of onjuist wachtwoord."};
const web::Flash IN_USE{"danger", "E-mailadres al in gebruik."};

// The dot that counts must come after the @ and have a character on both sides: "a@b..c" passes,
// while "a.b@c" and "a@.bc" do not. The last three addresses are refused for their control
// characters, U+0085 among them.
TEST(EmailRule, OneAtAndADotWithACharacterOnEitherSideAfterIt) {
    const struct {
        const char* email;
        bool valid;
    } cases[] = {
        {"a@b.c", true},      {"jan.jansen@mail.example.nl", true}, {"a@b..c", true},  {"é@voorbeeld.nl", true},
        {"@b.c", false},      {"a@.bc", false},                     {"a@bc.", false},  {"a@bc", false},
        {"a.b@c", false},     {"a@@b.c", false},                    {"a@b@c.d", false}, {"", false},
        {"jan\n@x.nl", false}, {"jan\u0085@x.nl", false},            {"jan\x7F@x.nl", false},
    };
    for (const auto& c : cases) EXPECT_EQ(pages::valid_email(c.email), c.valid) << c.email;
    EXPECT_TRUE(pages::valid_email(times("a", 100'000) + "@example.com"));  // one pass, no recursion
}

// Each form breaks a rule, and the last one breaks several at once to fix the order: the name's
// message wins over those for the address and the passwords.
TEST(Registration, EachRuleRefusesWithItsMessageAndStoresNothing) {
    struct Case {
        const char* name;
        std::multimap<std::string, std::string> form;
        web::Flash flash;
    };
    // Must exist before add_participant, which writes to the database it sets up.
    TempDb tdb;
    kp::testing::add_participant("Bestaand", "bestaand@example.com");
    const Case cases[] = {
        {"one letter", registration("  J ", "j@example.com", "geheim1", "geheim1"), {"warning", "Naam min. 2 tekens."}},
        {"no dot after @", registration("Jan", "jan@example", "geheim1", "geheim1"), {"warning", "Ongeldig e-mailadres."}},
        {"two @", registration("Jan", "jan@@example.com", "geheim1", "geheim1"), {"warning", "Ongeldig e-mailadres."}},
        {"five characters", registration("Jan", "jan@example.com", "12345", "12345"), {"warning", "Wachtwoord min. 6 tekens."}},
        {"different repeat", registration("Jan", "jan@example.com", "geheim1", "geheim2"), {"warning", "Wachtwoorden komen niet overeen."}},
        {"address in use, other case", registration("Jan", " BESTAAND@example.com", "geheim1", "geheim1"), {"danger", "E-mailadres al in gebruik."}},
        {"name checked first", registration("J", "fout", "1", "2"), {"warning", "Naam min. 2 tekens."}},
    };
    // A new App gives each case an empty session, so the one flash found there belongs to that
    // case.
    for (const auto& c : cases) {
        App app;
        const auto res = app.post("/registreren", c.form);
        EXPECT_EQ(App::header(res, "Location"), "/registreren") << c.name;
        ASSERT_EQ(app.session().flashes.size(), 1u) << c.name;
        EXPECT_EQ(app.session().flashes[0], c.flash) << c.name;
    }
    // The one row is the participant added at the start.
    EXPECT_EQ(kp::testing::sql_int("SELECT COUNT(*) FROM participants"), 1);
}

// " Jo " is two characters once trimmed, just enough for a name, and the six blanks are just
// enough for a password.
TEST(Registration, TrimsAndLowerCasesThenWaitsForApproval) {
    TempDb tdb;
    App app;
    const auto res = app.post("/registreren", registration(" Jo ", " Jo.Jansen@Example.COM ", "      ", "      "));
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(contains(res.body, "Bijna klaar!"));
    EXPECT_TRUE(contains(res.body, "<title>Kopbalpot — Registratie ontvangen</title>"));
    // Registering does not sign in: the account still waits for approval, as the zero below
    // confirms.
    EXPECT_FALSE(app.session().pid);
    const auto p = storage::get_participant_by_email("jo.jansen@example.com");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Jo");
    EXPECT_EQ(p->email, "jo.jansen@example.com");
    EXPECT_EQ(p->approved, 0);
    EXPECT_TRUE(password::verify("      ", p->password_hash));  // passwords are not trimmed

    // The same session can post again because it is not signed in. The address now has no capitals
    // or blanks, so it matches the stored form directly.
    app.post("/registreren", registration("Jo", "jo.jansen@example.com", "      ", "      "));
    EXPECT_EQ(app.session().flashes.at(0).message, "E-mailadres al in gebruik.");
}

// Covers both sides of each maximum (60 and 61, 254 and 255, 256 and 257), text that is not
// acceptable at all, and the normal form in which names and addresses are stored.
TEST(Registration, LimitsAndBadTextComeFirstAndUnicodeIsTrimmedAndLowerCased) {
    struct Case {
        const char* name;
        Form form;
        std::optional<web::Flash> flash;  // none: accepted
        std::string stored_name = "", stored_email = "";
        const char* content_type = "application/x-www-form-urlencoded";
    };
    const web::Flash name_long{"warning", "Naam max. 60 tekens."};
    const web::Flash email_long{"warning", "E-mailadres max. 254 tekens."};
    const web::Flash password_long{"warning", "Wachtwoord max. 256 tekens."};
    const web::Flash name_control{"warning", "Naam bevat ongeldige tekens."};
    // Far over the limit of 254, and posted in two encodings below, to show that a very long field
    // gets the ordinary message whichever way it arrives.
    const std::string huge = address_of_length(30'000);
    Form extra_field = registration("Jan", "jan@example.com");
    // The byte FF cannot occur in UTF-8. It sits in a field registration does not fill, so the
    // check has to cover the whole form.
    extra_field.emplace("nieuwsbrief", "ja\xFF");
    // Strings with a NUL are built with an explicit length, such as 10 for "Jan", the NUL and
    // "Jansen", because a plain literal would stop at the NUL. "\xC3" alone is the start of a
    // two-byte character without its second byte, and "\xC2\x85" is U+0085 in valid UTF-8, so the
    // first is invalid text and the second a control character in the name.
    const Case cases[] = {
        {"name of 60 characters", registration(times("é", 60), "zestig@example.com"), {}, times("é", 60), "zestig@example.com"},
        {"name of 61 characters", registration(times("é", 61), "jan@example.com"), name_long},
        {"60 characters inside Unicode blanks", registration("\u00A0 " + times("n", 60) + "\u3000", "blank@example.com"), {},
         times("n", 60), "blank@example.com"},
        {"address of 254 characters", registration("Jan", address_of_length(254)), {}, "Jan", address_of_length(254)},
        {"address of 255 characters", registration("Jan", address_of_length(255)), email_long},
        {"password of 256 characters", registration("Jan", "lang@example.com", times("p", 256)), {}, "Jan", "lang@example.com"},
        {"password of 257 characters", registration("Jan", "jan@example.com", times("p", 257)), password_long},
        {"limits before the other rules", registration(times("n", 61), "fout", "1", "2"), name_long},
        {"over-long address without @", registration("Jan", times("a", 255)), email_long},
        {"NUL in the name", registration(std::string("Jan\0Jansen", 10), "jan@example.com"), INVALID_TEXT},
        {"NUL in the password", registration("Jan", "jan@example.com", std::string("geheim\0x", 8)), INVALID_TEXT},
        {"invalid UTF-8 in the address", registration("Jan", "jan\xC3@example.com"), INVALID_TEXT},
        {"invalid UTF-8 in another field", extra_field, INVALID_TEXT},
        {"control character in the address", registration("Jan", "jan\x01@example.com"), web::Flash{"warning", "Ongeldig e-mailadres."}},
        {"line break in the name", registration("Jan\nJansen", "jan@example.com"), name_control},
        {"escape sequence in the name", registration("Jan\x1b[2J", "jan@example.com"), name_control},
        {"C1 control in the name", registration("Jan\xC2\x85Jansen", "jan@example.com"), name_control},
        {"Unicode capitals and no-break spaces", registration("\u00A0Élise\u00A0", "\u00A0ÉLISE@Voorbeeld.NL\u2003"), {}, "Élise",
         "élise@voorbeeld.nl"},
        {"in use in other Unicode capitals", registration("Elodie", "ÉLODIE@VOORBEELD.NL"), IN_USE},
        {"30,000-character address, url-encoded", registration("Jan", huge), email_long},
        {"30,000-character address, multipart", registration("Jan", huge), email_long, "", "",
         "multipart/form-data; boundary=----kp"},
    };
    // One database serves all cases, so the accepted ones need addresses that differ from each
    // other.
    TempDb tdb;
    kp::testing::add_participant("Elodie", "élodie@voorbeeld.nl");
    for (const auto& c : cases) {
        // Accepted cases add rows as the loop goes on, so the count is compared with the one just
        // before the post rather than with a fixed number.
        const long long before = participant_count();
        App app;
        const auto res = app.post("/registreren", c.form, c.content_type);
        // A case with a flash must be refused and leave the count alone; one without must be
        // stored exactly as given in stored_name and stored_email.
        if (c.flash) {
            EXPECT_EQ(App::header(res, "Location"), "/registreren") << c.name;
            ASSERT_EQ(app.session().flashes.size(), 1u) << c.name;
            EXPECT_EQ(app.session().flashes[0], *c.flash) << c.name;
            EXPECT_EQ(participant_count(), before) << c.name;
        } else {
            EXPECT_TRUE(contains(res.body, "Bijna klaar!")) << c.name;
            // Looks the participant up by the normalised address, so a row stored with capitals or
            // blanks would not match.
            const auto p = storage::get_participant_by_email(c.stored_email);
            ASSERT_TRUE(p) << c.name;
            EXPECT_EQ(p->name, c.stored_name) << c.name;
            EXPECT_EQ(p->email, c.stored_email) << c.name;
            EXPECT_EQ(participant_count(), before + 1) << c.name;
        }
        // A plain request afterwards shows that the application still answers after this input.
        EXPECT_EQ(app.get("/ping").body, "pong") << c.name;
    }
}

// Checks that looking up an address and storing it cannot interleave between requests so that two
// of them both succeed.
TEST(Registration, TwentyAtOnceWithOneAddressStoreOneAndTellTheRestItIsInUse) {
    TempDb tdb;
    constexpr int THREADS = 20;
    // Holds the threads until all twenty have built their App, so that the posts start close
    // together.
    std::barrier start(THREADS);
    // Atomic because the threads add to them concurrently; the totals are read after the joins.
    std::atomic<int> received{0}, in_use{0}, other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            App app;
            // Odd threads send capitals, so uniqueness has to hold for the lower-cased address and
            // not just for identical text.
            const std::string email = t % 2 ? "Dubbel@Example.com" : "dubbel@example.com";
            start.arrive_and_wait();
            // A visitor told it is busy tries again, as the message asks.
            for (;;) {
                // Each thread has its own App and session, so the last flash is the answer to its
                // own latest post.
                const auto res = app.post("/registreren", registration("Deelnemer " + std::to_string(t), email));
                if (res.status == 200 && contains(res.body, "Bijna klaar!")) ++received;
                else if (res.status == 302 && app.session().flashes.back() == IN_USE) ++in_use;
                else if (res.status == 302 && app.session().flashes.back() == BUSY) continue;
                else ++other;
                // The busy branch skips this with continue and posts again; the other outcomes end
                // the thread's loop after being counted once.
                break;
            }
        });
    for (auto& t : threads) t.join();
    // One success and nineteen refusals account for all twenty threads, so no request ended in an
    // error page or an unexpected answer.
    EXPECT_EQ(received, 1);
    EXPECT_EQ(in_use, THREADS - 1);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(participant_count(), 1);
}

// Gives each test a fresh database with Anna, who is approved, and Bram, who is still waiting;
// both have the password "geheim123".
class SignIn : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the database has to stay above
    // the participants that are added to it.
    TempDb tdb;
    App app;
    long long approved_id = kp::testing::add_participant("Anna", "anna@example.com", true, password::hash("geheim123"));
    long long waiting_id = kp::testing::add_participant("Bram", "bram@example.com", false, password::hash("geheim123"));
};

// An unknown address and a wrong password get the same words, so the answer does not tell which
// addresses are registered. The waiting notice is shown here for the right password.
TEST_F(SignIn, RefusalsShareOneMessageAndWaitingAccountsAreTold) {
    struct Case {
        const char* email;
        const char* password;
        web::Flash flash;
    };
    const Case cases[] = {
        {"nobody@example.com", "geheim123", {"danger", "Onbekend e-mailadres of onjuist wachtwoord."}},
        {"anna@example.com", "fout", {"danger", "Onbekend e-mailadres of onjuist wachtwoord."}},
        {"bram@example.com", "geheim123", {"warning", "Je account wacht nog op goedkeuring van de beheerder."}},
    };
    for (const auto& c : cases) {
        // A separate session for each case keeps flashes.at(0) tied to the post just made.
        App fresh;
        const auto res = fresh.post("/inloggen", {{"email", c.email}, {"password", c.password}});
        EXPECT_EQ(App::header(res, "Location"), "/inloggen") << c.email;
        EXPECT_EQ(fresh.session().flashes.at(0), c.flash) << c.email;
        EXPECT_FALSE(fresh.session().pid);
    }
}

TEST_F(SignIn, AnyCaseOfTheAddressSignsInAndDropsTheAdminFlag) {
    // Sets the administrator flag first; otherwise its absence after the participant's sign-in
    // would prove nothing.
    app.sign_in_admin();
    const auto res = app.post("/inloggen", {{"email", "\u00A0ANNA@Example.com "}, {"password", "geheim123"}});
    EXPECT_EQ(App::header(res, "Location"), "/voorspellingen");
    EXPECT_EQ(app.session().pid, approved_id);
    EXPECT_EQ(app.session().pname, "Anna");
    EXPECT_FALSE(app.session().admin);

    // Lower-casing É needs Unicode rules, which a conversion limited to ASCII would miss.
    const long long elise = kp::testing::add_participant("Élise", "élise@voorbeeld.nl", true, password::hash("geheim123"));
    App other;
    other.post("/inloggen", {{"email", "ÉLISE@Voorbeeld.NL"}, {"password", "geheim123"}});
    EXPECT_EQ(other.session().pid, elise);

    // Someone signed in is sent home from both forms. The posted registration is invalid in each
    // field and still gets no message, so the session is looked at before the form.
    EXPECT_EQ(App::header(app.get("/inloggen"), "Location"), "/");
    EXPECT_EQ(App::header(app.get("/registreren"), "Location"), "/");
    EXPECT_EQ(App::header(app.post("/registreren", registration("X", "y", "z", "w")), "Location"), "/");
}

TEST_F(SignIn, AdministratorSignInKeepsTheParticipantAndSignOutsEndWhatTheySay) {
    // Starts with a participant signed in, so the steps below can show which part of the session
    // each sign-in and sign-out touches.
    app.sign_in_as(approved_id, "Anna");
    const auto wrong = app.post("/admin/login", {{"pass", "fout"}});
    EXPECT_EQ(wrong.status, 200);  // the form again, with the message above it at once
    EXPECT_TRUE(contains(wrong.body, "Verkeerd wachtwoord."));
    EXPECT_FALSE(app.session().admin);

    EXPECT_EQ(App::header(app.post("/admin/login", {{"pass", "admin-start"}}), "Location"), "/admin");
    EXPECT_TRUE(app.session().admin);
    EXPECT_EQ(app.session().pid, approved_id);

    // Ends the administrator's part alone; Anna stays signed in.
    app.post("/admin/uitloggen", {});
    EXPECT_FALSE(app.session().admin);
    EXPECT_EQ(app.session().pid, approved_id);

    // Sets the flag again, so the participant's sign-out has both parts to clear. Comparing with
    // an empty Session also covers its other fields.
    app.sign_in_admin();
    EXPECT_EQ(App::header(app.post("/uitloggen", {}), "Location"), "/");
    EXPECT_EQ(app.session(), web::Session{});
}

// The hash is saved while the App is already running, so the sign-in has to look at the stored
// setting and not just at the configured password.
TEST_F(SignIn, AStoredAdminHashReplacesTheStartPassword) {
    storage::save_setting_val("admin_password_hash", password::hash("nieuw-wachtwoord"));
    // The start password was accepted in the test above; with a hash stored it has to fail.
    app.post("/admin/login", {{"pass", "admin-start"}});
    EXPECT_FALSE(app.session().admin);
    app.post("/admin/login", {{"pass", "nieuw-wachtwoord"}});
    EXPECT_TRUE(app.session().admin);
}

// Most of these forms carry an otherwise right address or password, so what refuses them is the
// length or the bad text.
TEST_F(SignIn, LimitsAndBadTextAreRefusedWithoutACheck) {
    struct Case {
        const char* path;
        Form form;
        web::Flash flash;
    };
    // The length 17 is the 16 characters of the address plus the NUL, which a plain literal would
    // lose.
    const Case cases[] = {
        {"/inloggen", {{"email", address_of_length(255)}, {"password", "geheim123"}}, {"warning", "E-mailadres max. 254 tekens."}},
        {"/inloggen", {{"email", "anna@example.com"}, {"password", times("p", 257)}}, {"warning", "Wachtwoord max. 256 tekens."}},
        {"/inloggen", {{"email", std::string("anna@example.com\0", 17)}, {"password", "geheim123"}}, INVALID_TEXT},
        {"/admin/login", {{"pass", times("p", 257)}}, {"warning", "Wachtwoord max. 256 tekens."}},
        {"/admin/login", {{"pass", "admin-start\xFF"}}, INVALID_TEXT},
    };
    for (const auto& c : cases) {
        App fresh;
        const auto res = fresh.post(c.path, c.form);
        EXPECT_FALSE(fresh.session().pid) << c.path;
        EXPECT_FALSE(fresh.session().admin) << c.path;
        // The administrator form comes back at once with the message; the other redirects.
        const bool shown = contains(res.body, c.flash.message) ||
                           (!fresh.session().flashes.empty() && fresh.session().flashes.back() == c.flash);
        EXPECT_TRUE(shown) << c.path << " " << c.flash.message;
    }
}

// Follows one address through a whole window, from 12:00 to 12:15, on a frozen clock so the
// remaining time is exact.
TEST_F(SignIn, TenFailuresShutTheAddressOutUntilTheWindowHasPassed) {
    const auto t0 = clock::make(2026, 6, 1, 12);
    clock::freeze(t0);
    App guesser;
    guesser.remote_addr = "203.0.113.5";
    // The guesses alternate between two accounts, five at each. That is far below the account
    // limit of 30, so it is the address that reaches its limit of 10.
    for (int i = 0; i < 10; ++i) {
        guesser.post("/inloggen", {{"email", i % 2 ? "anna@example.com" : "niemand@example.com"}, {"password", "fout"}});
        EXPECT_EQ(guesser.session().flashes.back(), UNKNOWN_OR_WRONG) << i;
    }
    const Form right{{"email", "anna@example.com"}, {"password", "geheim123"}};
    // The eleventh attempt is refused even with the right password: the oldest failure is from
    // this same frozen moment, so the full 15 minutes remain.
    guesser.post("/inloggen", right);
    EXPECT_FALSE(guesser.session().pid);
    EXPECT_EQ(guesser.session().flashes.back(),
              (web::Flash{"warning", "Te veel mislukte inlogpogingen. Probeer het over 15 minuten opnieuw."}));
    const auto admin = guesser.post("/admin/login", {{"pass", "admin-start"}});  // one count for both forms
    EXPECT_FALSE(guesser.session().admin);
    EXPECT_TRUE(contains(admin.body, "Te veel mislukte inlogpogingen."));

    // Anna's own count is 5, so from another address she can still sign in.
    App neighbour;
    neighbour.remote_addr = "203.0.113.6";
    neighbour.post("/inloggen", right);
    EXPECT_EQ(neighbour.session().pid, approved_id);

    // At 12:14:30 there are 30 seconds left, which the message rounds up to one minute.
    clock::freeze(t0 + std::chrono::minutes(14) + std::chrono::seconds(30));
    guesser.post("/inloggen", right);
    EXPECT_FALSE(guesser.session().pid);
    EXPECT_TRUE(contains(guesser.session().flashes.back().message, "over 1 minuut opnieuw."));

    // At exactly 15 minutes the failures have left the window, since an entry as old as WINDOW is
    // dropped.
    clock::freeze(t0 + std::chrono::minutes(15));
    guesser.post("/inloggen", right);
    EXPECT_EQ(guesser.session().pid, approved_id);
}

// Nine failures leave room for one more attempt, the tenth, which has the right password and
// clears the count at Anna's account.
TEST_F(SignIn, ARightPasswordForgivesOnlyTheFailuresAtItsOwnAccount) {
    clock::freeze(clock::make(2026, 6, 1, 12));
    const Form wrong{{"email", "anna@example.com"}, {"password", "fout"}};
    for (int i = 0; i < 9; ++i) app.post("/inloggen", wrong);
    app.post("/inloggen", {{"email", "anna@example.com"}, {"password", "geheim123"}});  // a typo, then right
    EXPECT_EQ(app.session().pid, approved_id);
    app.post("/uitloggen", {});
    // Without that clearing, the second of these guesses would find ten failures and the right
    // password below would be refused.
    for (int i = 0; i < 9; ++i) app.post("/inloggen", wrong);
    app.post("/inloggen", {{"email", "anna@example.com"}, {"password", "geheim123"}});
    EXPECT_EQ(app.session().pid, approved_id);
}

// Nine guesses, one right sign-in to an account of the guesser's own (approved or still waiting),
// and again: the own sign-ins must not buy more guesses at the administrator or at Anna.
TEST_F(SignIn, SigningInToAnOwnAccountDoesNotResetTheGuessesAtAnother) {
    // The approved account of the guesser; Bram serves as the one that is waiting.
    kp::testing::add_participant("Eigen", "eigen@example.com", true, password::hash("geheim123"));
    struct Case {
        const char* name;
        const char* own_email;
        bool admin_target;
    };
    const Case cases[] = {
        {"administrator, own account waiting", "bram@example.com", true},
        {"administrator, own account approved", "eigen@example.com", true},
        {"participant, own account waiting", "bram@example.com", false},
    };
    const auto t0 = clock::make(2026, 6, 1, 12);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        clock::freeze(t0 + std::chrono::hours(k));  // a window of its own for each case
        App guesser;
        // An address of its own as well, so failures of one case cannot fill the list of the next.
        guesser.remote_addr = "198.51.100." + std::to_string(k + 1);
        int refused = 0;
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 9; ++i) {
                // The administrator form shows the refusal in its body, while the participant form
                // leaves it as a flash. Both are counted as 0 or 1.
                if (c.admin_target) {
                    const auto res = guesser.post("/admin/login", {{"pass", "geraden-" + std::to_string(i)}});
                    refused += contains(res.body, "Te veel mislukte inlogpogingen.");
                } else {
                    guesser.post("/inloggen", {{"email", "anna@example.com"}, {"password", "fout"}});
                    refused += contains(guesser.session().flashes.back().message, "Te veel mislukte inlogpogingen.");
                }
            }
            // After nine guesses this is the tenth attempt and is let in, but it takes back no
            // failures at the target. In the next round at most one guess gets through before the
            // address is full, and from then on this sign-in is refused too.
            guesser.post("/inloggen", {{"email", c.own_email}, {"password", "geheim123"}});
            guesser.post("/uitloggen", {});
        }
        // Of 27 guesses at most ten are checked, so at least 17 are refused. If the own sign-in
        // cleared the whole address, no round would reach the limit and this would be 0.
        EXPECT_GE(refused, 27 - 10) << c.name;  // ten failures in all, then shut out
    }
}

// Checks the limit by account: the failures are spread so thinly that no address comes near its
// own limit.
TEST_F(SignIn, GuessesAtOneAccountFromManyAddressesAreCountedTogether) {
    clock::freeze(clock::make(2026, 6, 1, 12));
    const Form wrong{{"email", "anna@example.com"}, {"password", "fout"}};
    for (int i = 0; i < 30; ++i) {
        app.remote_addr = "192.0.2." + std::to_string(i / 3 + 1);  // three each, under an address's limit
        app.post("/inloggen", wrong);
        ASSERT_EQ(app.session().flashes.back(), UNKNOWN_OR_WRONG) << i;
    }
    // An address without failures, so the refusal of the right password can come only from the 30
    // at Anna's account.
    app.remote_addr = "192.0.2.200";
    app.post("/inloggen", {{"email", "anna@example.com"}, {"password", "geheim123"}});
    EXPECT_FALSE(app.session().pid);
    EXPECT_TRUE(contains(app.session().flashes.back().message, "Te veel mislukte inlogpogingen."));
    // From the same address, which shows that the refused attempt above did not shut the address
    // out. The waiting notice means that Bram's password was checked.
    app.post("/inloggen", {{"email", "bram@example.com"}, {"password", "geheim123"}});  // another account still answers
    EXPECT_EQ(app.session().flashes.back(),
              (web::Flash{"warning", "Je account wacht nog op goedkeuring van de beheerder."}));
}

// Holds the turns needed for hashing, to see what a visitor gets when no password can be checked.
TEST_F(SignIn, WithEveryHashTurnTakenVisitorsAreAskedToTryAgainAndNothingIsStored) {
    // Hashed up front, while the turns are still free.
    const std::string admin_hash = password::hash("beheer-wachtwoord");
    // Two turns are all there are, as the failing third attempt below shows. The variables keep
    // them taken until they are reset or go out of scope.
    auto first = password::Turn::try_take(), second = password::Turn::try_take();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(password::Turn::try_take());

    app.post("/inloggen", {{"email", "anna@example.com"}, {"password", "geheim123"}});
    EXPECT_EQ(app.session().flashes.back(), BUSY);
    EXPECT_FALSE(app.session().pid);
    app.post("/registreren", registration("Nieuw", "nieuw@example.com"));
    EXPECT_EQ(app.session().flashes.back(), BUSY);
    // Anna and Bram from the fixture; the registration that met the busy answer left no row.
    EXPECT_EQ(participant_count(), 2);
    app.post("/admin/login", {{"pass", "admin-start"}});  // the start password needs no hashing
    EXPECT_TRUE(app.session().admin);

    // From here on the administrator's password is checked against a hash, so that sign-in needs a
    // turn as well.
    storage::save_setting_val("admin_password_hash", admin_hash);
    // A new session, because app is signed in as administrator by now.
    App other;
    EXPECT_TRUE(contains(other.post("/admin/login", {{"pass", "beheer-wachtwoord"}}).body, BUSY.message));
    // Gives back one of the two turns, which is enough for the same request to succeed.
    first.reset();
    other.post("/admin/login", {{"pass", "beheer-wachtwoord"}});
    EXPECT_TRUE(other.session().admin);
}

// An empty configured password would equal an empty form field, so a bare comparison would let
// anyone in. The test posts exactly that pair and expects a refusal.
TEST_F(SignIn, WithoutAStartPasswordNothingOpensTheAdministration) {
    app.config().deployment.admin_pass = "";
    app.post("/admin/login", {{"pass", ""}});
    EXPECT_FALSE(app.session().admin);
}

}  // namespace
