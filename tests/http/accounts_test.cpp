// Registration, participant sign-in and the administrator sign-in.
#include <gtest/gtest.h>

#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "util/password.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::TempDb;

using kp::testing::contains;

std::multimap<std::string, std::string> registration(const std::string& name, const std::string& email,
                                                     const std::string& pw, const std::string& pw2) {
    return {{"name", name}, {"email", email}, {"password", pw}, {"password2", pw2}};
}

TEST(Registration, EachRuleRefusesWithItsMessageAndStoresNothing) {
    struct Case {
        const char* name;
        std::multimap<std::string, std::string> form;
        web::Flash flash;
    };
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
    for (const auto& c : cases) {
        App app;
        const auto res = app.post("/registreren", c.form);
        EXPECT_EQ(App::header(res, "Location"), "/registreren") << c.name;
        ASSERT_EQ(app.session().flashes.size(), 1u) << c.name;
        EXPECT_EQ(app.session().flashes[0], c.flash) << c.name;
    }
    EXPECT_EQ(storage::get_db().execAndGet("SELECT COUNT(*) FROM participants").getInt(), 1);
}

TEST(Registration, TrimsAndLowerCasesThenWaitsForApproval) {
    TempDb tdb;
    App app;
    const auto res = app.post("/registreren", registration(" Jo ", " Jo.Jansen@Example.COM ", "      ", "      "));
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(contains(res.body, "Bijna klaar!"));
    EXPECT_TRUE(contains(res.body, "<title>Kopbalpot — Registratie ontvangen</title>"));
    EXPECT_FALSE(app.session().pid);
    const auto p = storage::get_participant_by_email("jo.jansen@example.com");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Jo");
    EXPECT_EQ(p->email, "jo.jansen@example.com");
    EXPECT_EQ(p->approved, 0);
    EXPECT_TRUE(password::verify("      ", p->password_hash));  // passwords are not trimmed

    app.post("/registreren", registration("Jo", "jo.jansen@example.com", "      ", "      "));
    EXPECT_EQ(app.session().flashes.at(0).message, "E-mailadres al in gebruik.");
}

class SignIn : public ::testing::Test {
protected:
    TempDb tdb;
    App app;
    long long approved_id = kp::testing::add_participant("Anna", "anna@example.com", true, password::hash("geheim123"));
    long long waiting_id = kp::testing::add_participant("Bram", "bram@example.com", false, password::hash("geheim123"));
};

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
        App fresh;
        const auto res = fresh.post("/inloggen", {{"email", c.email}, {"password", c.password}});
        EXPECT_EQ(App::header(res, "Location"), "/inloggen") << c.email;
        EXPECT_EQ(fresh.session().flashes.at(0), c.flash) << c.email;
        EXPECT_FALSE(fresh.session().pid);
    }
}

TEST_F(SignIn, AnyCaseOfTheAddressSignsInAndDropsTheAdminFlag) {
    app.sign_in_admin();
    const auto res = app.post("/inloggen", {{"email", " ANNA@Example.com "}, {"password", "geheim123"}});
    EXPECT_EQ(App::header(res, "Location"), "/voorspellingen");
    EXPECT_EQ(app.session().pid, approved_id);
    EXPECT_EQ(app.session().pname, "Anna");
    EXPECT_FALSE(app.session().admin);

    EXPECT_EQ(App::header(app.get("/inloggen"), "Location"), "/");
    EXPECT_EQ(App::header(app.get("/registreren"), "Location"), "/");
    EXPECT_EQ(App::header(app.post("/registreren", registration("X", "y", "z", "w")), "Location"), "/");
}

TEST_F(SignIn, AdministratorSignInKeepsTheParticipantAndSignOutsEndWhatTheySay) {
    app.sign_in_as(approved_id, "Anna");
    const auto wrong = app.post("/admin/login", {{"pass", "fout"}});
    EXPECT_EQ(wrong.status, 200);  // the form again, with the message above it at once
    EXPECT_TRUE(contains(wrong.body, "Verkeerd wachtwoord."));
    EXPECT_FALSE(app.session().admin);

    EXPECT_EQ(App::header(app.post("/admin/login", {{"pass", "admin-start"}}), "Location"), "/admin");
    EXPECT_TRUE(app.session().admin);
    EXPECT_EQ(app.session().pid, approved_id);

    app.get("/admin/uitloggen");
    EXPECT_FALSE(app.session().admin);
    EXPECT_EQ(app.session().pid, approved_id);

    app.sign_in_admin();
    EXPECT_EQ(App::header(app.get("/uitloggen"), "Location"), "/");
    EXPECT_EQ(app.session(), web::Session{});
}

TEST_F(SignIn, AStoredAdminHashReplacesTheStartPassword) {
    storage::save_setting_val("admin_password_hash", password::hash("nieuw-wachtwoord"));
    app.post("/admin/login", {{"pass", "admin-start"}});
    EXPECT_FALSE(app.session().admin);
    app.post("/admin/login", {{"pass", "nieuw-wachtwoord"}});
    EXPECT_TRUE(app.session().admin);
}

TEST_F(SignIn, WithoutAStartPasswordNothingOpensTheAdministration) {
    app.config().deployment.admin_pass = "";
    app.post("/admin/login", {{"pass", ""}});
    EXPECT_FALSE(app.session().admin);
}

}  // namespace
