// The backup download and restore: the file's layout, round trips on an empty and a full pool,
// every rule for skipped rows, files that change nothing, the session generations, the
// credentials and the inferred best-third picks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "storage/secrets.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "util/clock.hpp"
#include "web/forms.hpp"

namespace {

using namespace kp;
using kp::testing::add_participant;
using kp::testing::App;
using kp::testing::contains;
using kp::testing::exec;
using json = nlohmann::json;
using namespace std::string_literals;

const char* const TABLES[] = {"participants", "match_preds", "group_preds", "ko_preds",
                              "match_results", "group_results", "ko_results", "settings"};

// Every row of the eight tables as text, with the generated pool version left out: what a
// restore must reproduce.
std::string dump() {
    auto db = storage::get_db();
    std::string out;
    for (const char* table : TABLES) {
        out += std::string("[") + table + "]\n";
        SQLite::Statement q(db, std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        while (q.executeStep()) {
            for (int i = 0; i < q.getColumnCount(); ++i) {
                const auto c = q.getColumn(i);
                out += c.isNull() ? "NULL" : (c.isInteger() ? "i:" : "t:") + c.getString();
                out += '|';
            }
            out += '\n';
        }
    }
    return out;
}

std::string count(const std::string& sql) {
    auto db = storage::get_db();
    return db.execAndGet(sql).getString();
}

// A POST of the restore form as a browser sends it, through the server's own multipart parser.
web::Response restore(App& app, const std::string& content, const std::string& filename = "backup.json") {
    const std::string boundary = "----kpbackupgrens";
    web::Request req;
    req.method = "POST";
    req.path = "/admin/import/json";
    req.remote_addr = "127.0.0.1";
    req.content_type = "multipart/form-data; boundary=" + boundary;
    req.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"bestand\"; filename=\"" + filename +
               "\"\r\nContent-Type: application/json\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
    EXPECT_TRUE(web::forms::parse_body(req));
    return app.run(req);
}

// A pool with something in every table: participants (one with a name that needs care), their
// predictions, results, a protected credential and the session generations.
void fill_pool() {
    const long long anna = add_participant("Anna 'Ä' \"<b>\"", "anna@example.nl");
    const long long bob = add_participant("Bob", "bob@example.nl", false);
    exec("UPDATE participants SET paid = 1 WHERE id = " + std::to_string(anna));
    exec("UPDATE participants SET paid = NULL WHERE id = " + std::to_string(bob));
    kp::testing::set_pred(anna, "A", 0, 2, 1);
    kp::testing::set_pred(bob, "B", 3, 0, 0);
    kp::testing::set_ko_pred(anna, 73, "Mexico");
    kp::testing::set_result("A", 0, 1, 1);
    kp::testing::set_result("A", 1, 3, 0);
    kp::testing::set_ko_result(73, "Mexico", 2, 1);
    storage::save_secret_setting("smtp_pass", "mail-wachtwoord");
    storage::save_setting_val("best3_picks", R"({"74": "Zweden"})");
    storage::raise_session_gen(storage::ADMIN_SESSION_GEN);
    storage::raise_session_gen(storage::participant_session_gen_key(anna));
}

class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        clock::freeze(clock::parse("2026-06-14T21:30:05.250000"));
        app.sign_in_admin();
    }
    void TearDown() override { clock::set_now(clock::parse("2026-06-14T21:30:05")); }  // running again
    std::vector<web::Flash> flashes() const { return app.session().flashes; }
    // The pool filled; the administrator signed in again under its raised generation.
    void fill() {
        fill_pool();
        app.sign_in_admin();
    }
    std::string export_text() {
        const auto res = app.get("/admin/export/json");
        EXPECT_EQ(res.status, 200);
        return res.body;
    }

    kp::testing::TempDb db;
    App app;
};

TEST_F(Backup, FileHoldsTheEightTablesInColumnOrderIndentedByTwoAsADownload) {
    // Laid out as nlohmann's dump(2) would, with empty tables and without.
    const std::string empty = export_text();
    EXPECT_EQ(empty, nlohmann::ordered_json::parse(empty).dump(2));
    EXPECT_TRUE(contains(empty, "\n  \"participants\": [],\n"));
    fill();
    const auto res = app.get("/admin/export/json");
    EXPECT_EQ(res.body, nlohmann::ordered_json::parse(res.body).dump(2));
    EXPECT_EQ(res.content_type.substr(0, 16), "application/json");
    EXPECT_EQ(App::header(res, "Content-Disposition"), "attachment; filename=kopbalpot_backup_20260614_2130.json");
    EXPECT_EQ(App::header(res, "Cache-Control"), "no-store");
    EXPECT_TRUE(res.body.starts_with("{\n  \"participants\": [\n    {\n      \"id\": 1,\n      \"name\": \"Anna 'Ä' \\\"<b>\\\"\",\n"));
    EXPECT_TRUE(contains(res.body, "\"paid\": null"));

    const auto file = nlohmann::ordered_json::parse(res.body);
    std::vector<std::string> members;
    for (const auto& [k, v] : file.items()) members.push_back(k);
    EXPECT_EQ(members, (std::vector<std::string>{"participants", "match_preds", "group_preds", "ko_preds", "match_results",
                                                 "group_results", "ko_results", "settings", "export_date"}));
    EXPECT_EQ(file["export_date"], "2026-06-14T21:30:05.250000");
    const std::map<std::string, std::vector<std::string>> columns = {
        {"participants", {"id", "name", "email", "password_hash", "approved", "unlocked", "created_at", "paid"}},
        {"match_preds", {"participant_id", "grp", "match_idx", "home_goals", "away_goals", "updated_at"}},
        {"group_preds", {"participant_id", "grp", "pos1", "pos2", "pos3", "pos4", "updated_at"}},
        {"ko_preds", {"participant_id", "match_id", "home_goals", "away_goals", "penalty_winner", "winner", "updated_at"}},
        {"match_results", {"grp", "match_idx", "home_goals", "away_goals", "updated_at"}},
        {"group_results", {"grp", "pos1", "pos2", "pos3", "pos4", "updated_at"}},
        {"ko_results", {"match_id", "home_goals", "away_goals", "penalty_winner", "winner", "updated_at"}},
        {"settings", {"key", "value"}},
    };
    for (const auto& [table, want] : columns) {
        ASSERT_FALSE(file[table].empty()) << table;
        std::vector<std::string> got;
        for (const auto& [k, v] : file[table][0].items()) got.push_back(k);
        EXPECT_EQ(got, want) << table;
    }
    EXPECT_TRUE(file["participants"][0]["id"].is_number_integer());
    EXPECT_TRUE(file["ko_preds"][0]["penalty_winner"].is_null());
    // The credential travels in the clear, so a restore elsewhere can protect it with its own key.
    std::map<std::string, std::string> settings;
    for (const auto& row : file["settings"]) settings[row["key"]] = row["value"];
    EXPECT_EQ(settings.at("smtp_pass"), "mail-wachtwoord");
}

TEST_F(Backup, RoundTripOnAnEmptyAndOnAFullPoolGivesBackTheSameRowsIdsAndSettings) {
    for (const bool full : {false, true}) {
        std::string before, file;
        {
            kp::testing::TempDb source;
            if (full) fill();
            before = dump();
            file = export_text();
        }
        kp::testing::TempDb target;  // another installation, with another credentials key
        add_participant("Weg", "weg@example.nl");
        app.sign_in_admin();
        const auto res = restore(app, file);
        EXPECT_EQ(App::header(res, "Location"), "/admin") << full;
        EXPECT_EQ(flashes(), std::vector<web::Flash>({{"success", full ? "Backup hersteld. 2 deelnemers geladen." : "Backup hersteld. 0 deelnemers geladen."}}));
        if (!full) {
            // An empty pool's backup names empty participant and prediction tables: they stay.
            EXPECT_EQ(count("SELECT name FROM participants"), "Weg");
            app.get("/admin");
            continue;
        }
        // The protected value differs (new nonce, new key); its plain text is the same.
        const std::string stored = storage::get_setting_val("smtp_pass");
        EXPECT_TRUE(stored.starts_with("enc1:"));
        EXPECT_EQ(storage::get_secret_setting("smtp_pass"), "mail-wachtwoord");
        EXPECT_EQ(std::regex_replace(dump(), std::regex("enc1:[A-Za-z0-9+/=]+"), "enc1:"),
                  std::regex_replace(before, std::regex("enc1:[A-Za-z0-9+/=]+"), "enc1:"));
        // And exported again, the file is the same.
        json again = json::parse(export_text()), original = json::parse(file);
        again.erase("export_date");
        original.erase("export_date");
        EXPECT_EQ(again, original);
        app.get("/admin");
    }
}

TEST_F(Backup, SettingsRestoreOnAnEmptyInstallationIsExact) {
    kp::testing::TempDb source;
    const std::string settings_before = dump();
    const std::string file = export_text();
    storage::save_setting_val("inleg", "99");
    storage::save_setting_val("extra", "weg");
    restore(app, file);
    EXPECT_EQ(dump(), settings_before);
}

TEST_F(Backup, EveryRuleForRowsThatAreSkippedOrTablesThatStay) {
    add_participant("Oud", "oud@example.nl");
    kp::testing::set_ko_result(73, "Mexico");
    kp::testing::set_result("A", 0, 1, 0);
    const std::string ko_before = count("SELECT group_concat(match_id || winner) FROM ko_results");
    const json file = {
        {"participants",
         json::array({
             {{"id", 7}, {"name", "Eerste"}, {"email", "Dubbel@Example.nl"}, {"password_hash", "h1"}, {"approved", 1}},
             {{"id", 8}, {"name", "Tweede"}, {"email", "dubbel@example.NL"}, {"password_hash", "h2"}},
             {{"id", 9}, {"name", "Émile"}, {"email", "ÉMILE@example.nl"}, {"password_hash", "h3"}, {"paid", 1}},
             {{"id", 10}, {"name", "Tweede Émile"}, {"email", "émile@example.nl"}, {"password_hash", "h4"}},
             {{"id", 11}, {"email", "zonder-naam@example.nl"}, {"password_hash", "h5"}},
             {{"id", 12}, {"name", "Zonder hash"}, {"email", "zh@example.nl"}},
             {{"id", 7}, {"name", "Zelfde id"}, {"email", "id@example.nl"}, {"password_hash", "h6"}},
             {{"id", "zeven"}, {"name", "Tekst-id"}, {"email", "tekst@example.nl"}, {"password_hash", "h7"}},
             {{"id", 13}, {"name", json::array({"lijst"})}, {"email", "lijst@example.nl"}, {"password_hash", "h8"}},
             {{"id", 14}, {"name", "Met\0NUL"s}, {"email", "nul@example.nl"}, {"password_hash", "h9"}},
             {{"id", 15}, {"name", "x'); DROP TABLE participants; --"}, {"email", "sql@example.nl"}, {"password_hash", "h10"},
              {"onbekend", "genegeerd"}},
             "geen object",
             42,
         })},
        {"match_preds", json::array({{{"participant_id", 7}, {"grp", "A"}, {"match_idx", 0}, {"home_goals", 1}, {"away_goals", 0}},
                                     {{"participant_id", 7}, {"grp", "A"}, {"match_idx", 0}, {"home_goals", 5}, {"away_goals", 5}}})},
        {"ko_results", json::array()},
        {"settings", json::array({{{"key", "inleg"}, {"value", "25"}},
                                  {{"key", "inleg"}, {"value", "30"}},
                                  {{"key", "zonder_waarde"}},
                                  {{"key", "getal"}, {"value", 12}}})},
    };
    const auto res = restore(app, file.dump());
    EXPECT_EQ(App::header(res, "Location"), "/admin") << res.body;
    // The count is the file's, whatever was stored.
    EXPECT_EQ(flashes(), std::vector<web::Flash>({{"success", "Backup hersteld. 13 deelnemers geladen."}}));
    EXPECT_EQ(count("SELECT group_concat(id || ':' || name || ':' || email || ':' || ifnull(paid, 'null'), ' / ') FROM participants ORDER BY id"),
              "7:Eerste:dubbel@example.nl:null / 9:Émile:émile@example.nl:1 / 15:x'); DROP TABLE participants; --:sql@example.nl:null");
    EXPECT_EQ(count("SELECT group_concat(home_goals || '-' || away_goals) FROM match_preds"), "1-0");
    EXPECT_EQ(count("SELECT group_concat(key || '=' || value, ',') FROM settings"), "inleg=25,getal=12");
    // Named empty or not named: the table keeps its rows.
    EXPECT_EQ(count("SELECT group_concat(match_id || winner) FROM ko_results"), ko_before);
    EXPECT_EQ(count("SELECT count(*) FROM match_results"), "1");
    // A participant whose paid member is missing counts as not paid.
    app.get("/admin");
    EXPECT_TRUE(contains(app.get("/admin/prijzen").body, "data-pot=\"paid\">0<"));
}

TEST_F(Backup, FilesThatCannotBeReadChangeNothingAndTheReasonIsEscaped) {
    fill();
    const std::string before = dump();
    const std::string good = export_text();
    struct Case {
        const char* name;
        std::string content;
        std::string reason;  // part of the flash after "Ongeldig JSON: "
    };
    const Case cases[] = {
        {"not JSON", "<script>alert(1)</script>", "last read: &#39;&lt;&#39;"},
        {"truncated in the middle", good.substr(0, good.size() / 2), "parse error"},
        {"truncated before the last brace", good.substr(0, good.size() - 2), "parse error"},
        {"Latin-1 text", "{\"participants\": [{\"name\": \"Ren\xE9\"}]}", "het bestand is geen UTF-8-tekst."},
        {"UTF-8 outside strings", "[1, \xC3\xA9]", "parse error"},
        {"lone surrogate", R"({"settings": [{"key": "a", "value": "\ud800"}]})", "surrogate"},
        {"empty file", "", "parse error"},
        {"array at the top", "[]", "de backup is geen JSON-object."},
        {"table that is no list", R"({"participants": [], "settings": {"key": "inleg"}})", "&quot;settings&quot; is geen lijst."},
        {"long invalid literal", "{\"a\": " + std::string(100000, 'x') + "}", "parse error"},
    };
    for (const auto& c : cases) {
        const auto res = restore(app, c.content);
        EXPECT_EQ(App::header(res, "Location"), "/admin/import/json") << c.name;
        const auto f = flashes();
        ASSERT_EQ(f.size(), 1u) << c.name;
        EXPECT_EQ(f[0].category, "danger") << c.name;
        EXPECT_TRUE(f[0].message.starts_with("Ongeldig JSON: ")) << c.name << ": " << f[0].message;
        EXPECT_TRUE(contains(f[0].message, c.reason)) << c.name << ": " << f[0].message;
        EXPECT_FALSE(contains(f[0].message, "<")) << c.name;
        EXPECT_LE(f[0].message.size(), 300u) << c.name;
        EXPECT_EQ(dump(), before) << c.name;
        EXPECT_EQ(app.get("/admin/import/json").status, 200) << c.name;  // the flash fits the cookie and shows
    }

    const auto none = restore(app, good, "");
    EXPECT_EQ(App::header(none, "Location"), "/admin/import/json");
    EXPECT_EQ(flashes(), std::vector<web::Flash>({{"warning", "Geen bestand geselecteerd."}}));
    EXPECT_EQ(dump(), before);
}

TEST_F(Backup, AFailureHalfwayRollsTheWholeRestoreBack) {
    fill();
    const std::string before = dump();
    json file = json::parse(export_text());
    file["participants"][0]["name"] = "Nieuwe naam";
    // ko_results comes after participants; a database failure there must undo the participants too.
    exec("CREATE TRIGGER kapot AFTER INSERT ON ko_results BEGIN INSERT INTO bestaat_niet VALUES (1); END");
    const auto res = restore(app, file.dump());
    EXPECT_GE(res.status, 500);
    exec("DROP TRIGGER kapot");
    EXPECT_EQ(dump(), before);
}

TEST_F(Backup, RestoreNeverLowersASessionGenerationAndTheRestorerStaysSignedIn) {
    const long long anna = add_participant("Anna", "anna@example.nl");
    App participant;
    participant.sign_in_as(anna, "Anna");
    const std::string old_file = export_text();  // generations absent, i.e. 0

    // A password reset and a sign-out afterwards raise the generations; the old backup must not
    // bring those sessions back.
    storage::raise_session_gen(storage::participant_session_gen_key(anna));
    App other_admin;
    other_admin.sign_in_admin();
    other_admin.get("/admin/uitloggen");  // ends every administrator session, this one's too
    app.sign_in_admin();
    ASSERT_EQ(storage::get_setting_val(storage::ADMIN_SESSION_GEN), "1");
    ASSERT_EQ(storage::get_setting_val(storage::participant_session_gen_key(anna)), "1");

    restore(app, old_file);
    EXPECT_EQ(storage::get_setting_val(storage::ADMIN_SESSION_GEN), "1");
    EXPECT_EQ(storage::get_setting_val(storage::participant_session_gen_key(anna)), "1");
    EXPECT_EQ(App::header(participant.get("/voorspellingen"), "Location"), "/inloggen");

    // A backup from elsewhere with higher generations raises them; the one who restores stays in.
    json file = json::parse(old_file);
    file["settings"].push_back({{"key", storage::ADMIN_SESSION_GEN}, {"value", "9"}});
    App second_admin;
    second_admin.sign_in_admin();
    restore(app, file.dump());
    EXPECT_EQ(storage::get_setting_val(storage::ADMIN_SESSION_GEN), "9");
    EXPECT_EQ(app.get("/admin").status, 200);
    EXPECT_EQ(App::header(second_admin.get("/admin"), "Location"), "/admin/login");
}

TEST_F(Backup, PicksOfBestThirdsAreInferredFromKnockOutWinnersWhenTheBackupHasNone) {
    // Group E won by Duitsland; slot 74 (E1 against a third of A/B/C/D/F).
    exec("INSERT INTO group_results (grp, pos1, pos2, pos3, pos4) VALUES "
         "('E', 'Duitsland', 'Ecuador', 'Ivoorkust', 'Curacao'), ('A', 'Mexico', 'Zuid-Korea', 'Zuid-Afrika', 'Tsjechie'), "
         "('B', 'Canada', 'Zwitserland', 'Qatar', 'Bosnie'), ('I', 'Frankrijk', 'Senegal', 'Noorwegen', 'Irak')");
    const json base = {
        {"settings", json::array({{{"key", "inleg"}, {"value", "10"}}})},
    };
    struct Case {
        const char* name;
        json ko_results;
        std::string stored_before;
        std::string picks;  // best3_picks after the restore
    };
    const Case cases[] = {
        {"a third won slot 74", json::array({{{"match_id", 74}, {"winner", "Qatar"}}}), "", R"({"74":"Qatar"})"},
        {"the group winner won", json::array({{{"match_id", 74}, {"winner", "Duitsland"}}}), "", ""},
        {"a third of a group the slot does not take", json::array({{{"match_id", 74}, {"winner", "Noorwegen"}}}), "", ""},
        {"picks already in the backup stay", json::array({{{"match_id", 74}, {"winner", "Qatar"}}}), R"({"74": "Zuid-Afrika"})",
         R"({"74": "Zuid-Afrika"})"},
    };
    for (const auto& c : cases) {
        json file = base;
        file["ko_results"] = c.ko_results;
        if (!c.stored_before.empty()) file["settings"].push_back({{"key", "best3_picks"}, {"value", c.stored_before}});
        restore(app, file.dump());
        EXPECT_EQ(storage::get_setting_val("best3_picks"), c.picks) << c.name;
        app.get("/admin");
    }
}

}  // namespace

TEST_F(Backup, ARestoreIsOnTheAdministratorsLogAndAFailedOneIsNot) {
    fill();
    const std::string file = export_text();
    restore(app, "{\"participants\": 5}");
    EXPECT_EQ(count("SELECT COUNT(*) FROM admin_log"), "0");
    restore(app, file);  // the same pool again: the counts stay, the row is still written
    EXPECT_EQ(count("SELECT COUNT(*) FROM admin_log WHERE kind = 'import'"), "1");
    EXPECT_TRUE(contains(count("SELECT subject FROM admin_log"), "Backup van 20"));
    EXPECT_TRUE(contains(count("SELECT value_after FROM admin_log"), "2 deelnemers"));
}
