// The backup download and restore: the file's layout, round trips on an empty and a full pool,
// duplicates left out and named, rows that refuse the whole file, files that change nothing, the
// administrator's password, one restore at a time, the session generations, the credentials and
// the inferred best-third picks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "storage/secrets.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "util/clock.hpp"
#include "util/password.hpp"
#include "web/forms.hpp"

namespace kp::web {
// GoogleTest finds this printer through the namespace of its argument, so it has to stand in
// kp::web beside Flash. With it a failed comparison prints category and message in place of raw
// bytes.
inline void PrintTo(const Flash& f, std::ostream* os) { *os << f.category << ": " << f.message; }
}  // namespace kp::web

namespace {

using namespace kp;
using kp::testing::add_participant;
using kp::testing::App;
using kp::testing::contains;
using kp::testing::exec;
using json = nlohmann::json;
using namespace std::string_literals;

// The order is the one in which the backup file names its tables, with participants ahead of the
// predictions that refer to them.
const char* const TABLES[] = {"participants", "match_preds", "group_preds", "ko_preds",
                              "match_results", "group_results", "ko_results", "settings"};

// Every row of the eight tables as text, with the generated pool version left out: what a
// restore must reproduce.
std::string dump() {
    auto db = storage::get_db();
    std::string out;
    for (const char* table : TABLES) {
        out += std::string("[") + table + "]\n";
        // A fixed order makes two dumps comparable as plain text. It also means that rows put back
        // in another rowid order count as a difference.
        SQLite::Statement q(sqlite(db), std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        while (q.executeStep()) {
            for (int i = 0; i < q.getColumnCount(); ++i) {
                const auto c = q.getColumn(i);
                // The prefix keeps an integer 1 apart from a text "1", and NULL apart from an
                // empty text. A row of 7, "x" and null becomes "i:7|t:x|NULL|", so a restore that
                // changes a column's type is noticed too.
                out += c.isNull() ? "NULL" : (c.isInteger() ? "i:" : "t:") + c.getString();
                out += '|';
            }
            out += '\n';
        }
    }
    return out;
}

// Gives the first column of the first row as text, which is why counts are compared with strings
// such as "23". The query must yield a row, since execAndGet throws without one.
std::string sql_text(const std::string& sql) {
    auto db = storage::get_db();
    return sqlite(db).execAndGet(sql).getString();
}

// A POST of the restore form as a browser sends it, through the server's own multipart parser.
web::Response restore(App& app, const std::string& content, const std::string& filename = "backup.json") {
    // The boundary may not occur in the content of a test file, or the parser would end the part
    // there.
    const std::string boundary = "----kpbackupgrens";
    web::Request req;
    req.method = "POST";
    req.path = "/admin/import/json";
    req.remote_addr = "127.0.0.1";
    // The Host header names this machine on port 5000; the logo test relies on that to have an
    // address of the pool itself refused.
    req.headers.emplace_back("Host", kp::testing::machine_host_name() + ":5000");
    req.content_type = "multipart/form-data; boundary=" + boundary;
    // The file travels in the field "bestand". An empty filename is what a browser sends when no
    // file was chosen, and one test uses that.
    req.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"bestand\"; filename=\"" + filename +
               "\"\r\nContent-Type: application/json\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
    // The body is parsed before the app sees the request, because app.run is handed a request
    // whose form fields and files are already filled in.
    EXPECT_TRUE(web::forms::parse_body(req));
    return app.run(req);
}

// A pool with something in every table: participants (one with a name that needs care), their
// predictions, results, a protected credential and the session generations.
void fill_pool() {
    // The quotes, the Ä and the angle brackets test the quoting in SQL and the escaping in JSON in
    // one name.
    const long long anna = add_participant("Anna 'Ä' \"<b>\"", "anna@example.nl");
    const long long bob = add_participant("Bob", "bob@example.nl", false);
    exec("UPDATE participants SET paid = 1 WHERE id = " + std::to_string(anna));
    // Anna has paid 1 and Bob has NULL, so the round trip has to keep a missing value apart from a
    // number.
    exec("UPDATE participants SET paid = NULL WHERE id = " + std::to_string(bob));
    kp::testing::set_pred(anna, "A", 0, 2, 1);
    kp::testing::set_pred(bob, "B", 3, 0, 0);
    kp::testing::set_ko_pred(anna, 73, "Mexico");
    kp::testing::set_result("A", 0, 1, 1);
    kp::testing::set_result("A", 1, 3, 0);
    kp::testing::set_ko_result(73, "Mexico", 2, 1);
    // The four settings written from here on, this credential, the picks and two session
    // generations, come on top of the 22 seeded ones and explain the 26 in the round trip's
    // summary.
    storage::save_secret_setting("smtp_pass", "mail-wachtwoord");
    storage::save_setting_val("best3_picks", R"({"74": "Zweden"})");
    // Raising the administrator's generation ends the session that is signed in at this moment, so
    // a test that goes on as administrator calls fill() and not this function.
    storage::raise_session_gen(storage::ADMIN_SESSION_GEN);
    storage::raise_session_gen(storage::participant_session_gen_key(anna));
}

// Each test starts on an empty pool with a frozen clock and a signed-in administrator. A test
// usually takes a dump, restores a file through the form, and compares the flashes and a second
// dump. Flashes pile up in the session until a page shows them, so tests that restore more than
// once fetch a page in between.
class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is frozen before the sign-in, so the session is issued at the frozen time. The
        // quarter second is there to show that the export date keeps its fraction.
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
    // Parsing with ordered_json keeps the members in file order, so writing the result out again
    // must give the same bytes. Any difference in indentation, escaping or spacing shows without a
    // hand-written sample.
    EXPECT_EQ(empty, nlohmann::ordered_json::parse(empty).dump(2));
    EXPECT_TRUE(contains(empty, "\n  \"participants\": [],\n"));
    fill();
    const auto res = app.get("/admin/export/json");
    EXPECT_EQ(res.body, nlohmann::ordered_json::parse(res.body).dump(2));
    // The first 16 characters are exactly "application/json", which leaves room for a charset
    // after it.
    EXPECT_EQ(res.content_type.substr(0, 16), "application/json");
    // Date and time in the file name come from the frozen clock: 21:30:05 is cut to 2130.
    EXPECT_EQ(App::header(res, "Content-Disposition"), "attachment; filename=kopbalpot_backup_20260614_2130.json");
    EXPECT_EQ(App::header(res, "Cache-Control"), "no-store");
    // In the raw text the quotes of Anna's name are escaped, while Ä and the angle brackets stand
    // as they are.
    EXPECT_TRUE(res.body.starts_with("{\n  \"participants\": [\n    {\n      \"id\": 1,\n      \"name\": \"Anna 'Ä' \\\"<b>\\\"\",\n"));
    EXPECT_TRUE(contains(res.body, "\"paid\": null"));

    // A plain json object sorts its members by name and would hide a wrong order, so the file is
    // read as ordered_json here.
    const auto file = nlohmann::ordered_json::parse(res.body);
    std::vector<std::string> members;
    for (const auto& [k, v] : file.items()) members.push_back(k);
    EXPECT_EQ(members, (std::vector<std::string>{"participants", "match_preds", "group_preds", "ko_preds", "match_results",
                                                 "group_results", "ko_results", "settings", "export_date"}));
    EXPECT_EQ(file["export_date"], "2026-06-14T21:30:05.250000");
    // The lists fix the order of the columns within a row. The order of the tables in this map has
    // no meaning, as each is looked up by name.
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
        // An assertion that stops the test is needed, since the next lines take element 0 of the
        // list.
        ASSERT_FALSE(file[table].empty()) << table;
        std::vector<std::string> got;
        for (const auto& [k, v] : file[table][0].items()) got.push_back(k);
        EXPECT_EQ(got, want) << table;
    }
    // Ids must be JSON numbers and missing values JSON null; a text "1" or an empty text would
    // come back as something else.
    EXPECT_TRUE(file["participants"][0]["id"].is_number_integer());
    EXPECT_TRUE(file["ko_preds"][0]["penalty_winner"].is_null());
    // The credential travels in the clear, so a restore elsewhere can protect it with its own key.
    std::map<std::string, std::string> settings;
    for (const auto& row : file["settings"]) settings[row["key"]] = row["value"];
    EXPECT_EQ(settings.at("smtp_pass"), "mail-wachtwoord");
}

TEST_F(Backup, RoundTripOnAnEmptyAndOnAFullPoolGivesBackTheSameRowsIdsAndSettings) {
    // The empty pool goes first, then the full one, with the same steps and a different expected
    // summary.
    for (const bool full : {false, true}) {
        std::string before, file;
        {
            // The source pool lives in a block of its own, so it is gone before the target is made
            // and nothing but the file text carries over.
            kp::testing::TempDb source;
            if (full) fill();
            before = dump();
            file = export_text();
        }
        kp::testing::TempDb target;  // another installation, with another credentials key
        // This participant tells replaced from untouched: the full backup has to remove it, the
        // empty one has to leave it.
        add_participant("Weg", "weg@example.nl");
        // The session signed in by fill() belongs to the generation of the source pool; the target
        // starts with its own, so the administrator signs in again.
        app.sign_in_admin();
        const auto res = restore(app, file);
        EXPECT_EQ(App::header(res, "Location"), "/admin") << full;
        // Two match predictions in groups A and B bring two group predictions along, and two
        // results in group A bring one group result. The 26 settings are the 22 seeded ones and
        // the four that fill_pool adds.
        const char* const full_summary =
            "Backup hersteld. Opgeslagen: 2 deelnemers, 2 wedstrijdvoorspellingen, 2 groepsvoorspellingen, 1 "
            "knock-outvoorspelling, 2 wedstrijduitslagen, 1 groepsuitslag, 1 knock-outuitslag en 26 instellingen.";
        const char* const empty_summary =
            "Backup hersteld. Opgeslagen: 22 instellingen. Ongewijzigd, want leeg of niet in de backup: deelnemers, "
            "wedstrijdvoorspellingen, groepsvoorspellingen, knock-outvoorspellingen, wedstrijduitslagen, groepsuitslagen en "
            "knock-outuitslagen.";
        EXPECT_EQ(flashes(), std::vector<web::Flash>({{"success", full ? full_summary : empty_summary}}));
        if (!full) {
            // An empty pool's backup names empty participant and prediction tables: they stay.
            EXPECT_EQ(sql_text("SELECT name FROM participants"), "Weg");
            // Showing a page takes the flash out of the session. Without this the next round would
            // find two flashes and the comparison of the whole list would fail.
            app.get("/admin");
            continue;
        }
        // The protected value differs (new nonce, new key); its plain text is the same.
        const std::string stored = storage::get_setting_val("smtp_pass");
        EXPECT_TRUE(stored.starts_with("enc1:"));
        EXPECT_EQ(storage::get_secret_setting("smtp_pass"), "mail-wachtwoord");
        // The protected text is cut back to its prefix on both sides, as it differs on each
        // encryption. What is left must match exactly: ids, types, NULLs and row order.
        EXPECT_EQ(std::regex_replace(dump(), std::regex("enc1:[A-Za-z0-9+/=]+"), "enc1:"),
                  std::regex_replace(before, std::regex("enc1:[A-Za-z0-9+/=]+"), "enc1:"));
        // And exported again, the file is the same.
        json again = json::parse(export_text()), original = json::parse(file);
        again.erase("export_date");
        original.erase("export_date");
        // Comparing exports covers what the regular expression above removed, because the
        // credential is in the file as plain text.
        EXPECT_EQ(again, original);
        app.get("/admin");
    }
}

TEST_F(Backup, SettingsRestoreOnAnEmptyInstallationIsExact) {
    kp::testing::TempDb source;
    const std::string settings_before = dump();
    const std::string file = export_text();
    // One seeded value is changed and one unknown key is added after the export. The restore must
    // undo both, so it has to replace the table; merging the file into it would leave "extra"
    // behind.
    storage::save_setting_val("inleg", "99");
    storage::save_setting_val("extra", "weg");
    restore(app, file);
    EXPECT_EQ(dump(), settings_before);
}

TEST_F(Backup, RowsWithTheKeyOfAnEarlierRowAreLeftOutAndCountedTheFirstWins) {
    // 1,000 rows of one address once answered "1000 deelnemers geladen" with 1 stored.
    json copies = json::array();
    // The ids run from 100 to 1099 and differ per row, so the shared address is the one thing that
    // makes these rows clash.
    for (int i = 0; i < 1000; ++i)
        copies.push_back({{"id", 100 + i}, {"name", "Kopie " + std::to_string(i)}, {"email", "dubbel@example.nl"}, {"password_hash", "h"}});
    restore(app, json{{"participants", copies}}.dump());
    EXPECT_EQ(flashes(), std::vector<web::Flash>({{"success",
        "Backup hersteld. Opgeslagen: 1 deelnemer. Ongewijzigd, want leeg of niet in de backup: wedstrijdvoorspellingen, "
        "groepsvoorspellingen, knock-outvoorspellingen, wedstrijduitslagen, groepsuitslagen, knock-outuitslagen en "
        "instellingen. Overgeslagen: 999 deelnemers met een e-mailadres dat al eerder in de backup staat."}}));
    // One row is stored and 999 are counted as left out, which adds up to the 1000 in the file.
    // The first row wins, with the id the file gave it.
    EXPECT_EQ(sql_text("SELECT group_concat(id || ':' || name) FROM participants"), "100:Kopie 0");
    app.get("/admin");

    // These two rows have to survive the next restore: its file names ko_results with an empty
    // list and does not name match_results at all.
    kp::testing::set_ko_result(73, "Mexico");
    kp::testing::set_result("A", 0, 1, 0);
    const std::string ko_before = sql_text("SELECT group_concat(match_id || winner) FROM ko_results");
    const json file = {
        {"participants",
         json::array({
             {{"id", 7}, {"name", "Eerste"}, {"email", "Dubbel@Example.nl"}, {"password_hash", "h1"}, {"approved", 1}},
             {{"id", 9}, {"name", "Émile"}, {"email", "ÉMILE@example.nl"}, {"password_hash", "h3"}, {"paid", 1}},
             {{"id", 10}, {"name", "Tweede Émile"}, {"email", "émile@example.nl"}, {"password_hash", "h4"}},
             {{"id", 7}, {"name", "Zelfde id"}, {"email", "id@example.nl"}, {"password_hash", "h6"}},
             {{"id", 15}, {"name", "x'); DROP TABLE participants; --"}, {"email", "sql@example.nl"}, {"password_hash", "h10"},
              {"onbekend", "genegeerd"}},
         })},
        {"match_preds", json::array({{{"participant_id", 7}, {"grp", "A"}, {"match_idx", 0}, {"home_goals", 1}, {"away_goals", 0}},
                                     {{"participant_id", 7}, {"grp", "A"}, {"match_idx", 0}, {"home_goals", 5}, {"away_goals", 5}}})},
        // 8 is in no file row, 10 only in one that was left out.
        {"group_preds", json::array({{{"participant_id", 9}, {"grp", "C"}},
                                     {{"participant_id", 8}, {"grp", "A"}},
                                     {{"participant_id", 10}, {"grp", "B"}}})},
        {"ko_results", json::array()},
        {"settings", json::array({{{"key", "inleg"}, {"value", "25"}},
                                  {{"key", "inleg"}, {"value", "30"}},
                                  {{"key", "inleg"}, {"value", "35"}},
                                  {{"key", "eigen"}, {"value", "12"}}})},
    };
    const auto res = restore(app, file.dump());
    EXPECT_EQ(App::header(res, "Location"), "/admin") << res.body;
    // The counts follow from the file: five participants give 3 stored and 2 left out for
    // different reasons, and four settings give "inleg" and "eigen" stored with 2 repeats of
    // "inleg". The 21 added are the 22 seeded settings without "inleg".
    EXPECT_EQ(flashes(), std::vector<web::Flash>({{"success",
        "Backup hersteld. Opgeslagen: 3 deelnemers, 1 wedstrijdvoorspelling, 1 groepsvoorspelling en 2 instellingen. "
        "Ongewijzigd, want leeg of niet in de backup: knock-outvoorspellingen, wedstrijduitslagen, groepsuitslagen en "
        "knock-outuitslagen. Overgeslagen: 1 deelnemer met een e-mailadres dat al eerder in de backup staat, 1 deelnemer "
        "met een id dat al eerder in de backup staat, 1 wedstrijdvoorspelling die al eerder in de backup staat, 2 "
        "groepsvoorspellingen van een onbekende deelnemer en 2 instellingen die al eerder in de backup staan. Met de "
        "standaardwaarde aangevuld: 21 instellingen die de backup niet had."}}));
    // Addresses are stored in lower case, a missing paid member becomes NULL, and the name that
    // looks like SQL is kept as plain text.
    EXPECT_EQ(sql_text("SELECT group_concat(id || ':' || name || ':' || email || ':' || ifnull(paid, 'null'), ' / ') FROM participants ORDER BY id"),
              "7:Eerste:dubbel@example.nl:null / 9:Émile:émile@example.nl:1 / 15:x'); DROP TABLE participants; --:sql@example.nl:null");
    // Of the two predictions for the same match, 1-0 stands first in the file and wins from 5-5.
    EXPECT_EQ(sql_text("SELECT group_concat(home_goals || '-' || away_goals) FROM match_preds"), "1-0");
    EXPECT_EQ(sql_text("SELECT group_concat(participant_id || grp) FROM group_preds"), "9C");
    EXPECT_EQ(storage::get_setting_val("inleg"), "25");
    EXPECT_EQ(storage::get_setting_val("eigen"), "12");
    // The seeded settings the file lacks are back with their defaults, not absent (a pot of 0 %).
    EXPECT_EQ(storage::get_setting_val("pct_1e"), "45");
    // 22 seeded settings plus "eigen" make 23.
    EXPECT_EQ(sql_text("SELECT count(*) FROM settings"), "23");
    // Named empty or not named: the table keeps its rows.
    EXPECT_EQ(sql_text("SELECT group_concat(match_id || winner) FROM ko_results"), ko_before);
    EXPECT_EQ(sql_text("SELECT count(*) FROM match_results"), "1");
    // A participant whose paid member is missing counts as not paid.
    app.get("/admin");
    // "Eerste" is the approved participant in the file and has no paid member, so the pot of those
    // who paid must read 0.
    EXPECT_TRUE(contains(app.get("/admin/prijzen").body, "data-pot=\"paid\">0<"));
}

// A participant row of a file, to break one column at a time.
json person(long long id, const std::string& email) {
    return {{"id", id}, {"name", "Naam " + std::to_string(id)}, {"email", email}, {"password_hash", "$argon2id$v=19$x"}};
}

// Wraps one row as a file with one table, which is why the refusals below that use it speak of
// element 1.
json one_row(const char* table, const json& row) { return {{table, json::array({row})}}; }

// The row is taken by value, so a case changes its own copy and the shared base rows stay valid.
// Calls can be nested to change two columns. Passing nullptr sets the member to null; it does not
// remove it.
json with(json row, const char* member, const json& value) {
    row[member] = value;
    return row;
}

TEST_F(Backup, ARowThatBreaksItsTablesRulesRefusesTheWholeFileAndNothingChanges) {
    fill();
    storage::save_setting_val("site_url", "https://pool.example.nl");
    const std::string before = dump();
    // Ten million characters with five million levels. Code that calls itself once per level would
    // run out of stack here, so the file must be refused without following the nesting down.
    const std::string deep = std::string(5'000'000, '[') + std::string(5'000'000, ']');
    // These base rows are valid as they stand, so the one column a case changes is the cause of
    // its refusal.
    const json anna = person(1, "anna@example.nl");
    const json pred = {{"participant_id", 1}, {"grp", "A"}, {"match_idx", 0}, {"home_goals", 1}, {"away_goals", 0}};
    const json ko = {{"participant_id", 1}, {"match_id", 73}, {"home_goals", 1}, {"away_goals", 0}, {"winner", "Mexico"}};
    const json ranking = {{"grp", "A"}, {"pos1", "Mexico"}, {"pos2", "Zuid-Afrika"}};
    const auto setting = [](const char* key, const json& value) { return one_row("settings", {{"key", key}, {"value", value}}); };
    // The reason is compared in full, so each case also fixes which table, which element counted
    // from 1 and which column the administrator is told about.
    struct Case {
        const char* name;
        std::string file;
        std::string reason;  // between "Backup niet hersteld: " and " Er is niets gewijzigd."
    };
    // Many values lie one step past a limit: 31 goals, match index 6, duels 72 and 104, a name of
    // 61 characters, and an address of 244 letters plus the 11 of "@example.nl", which makes 255.
    // 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit number holds.
    // The s after "Met\0NUL" keeps the characters behind the NUL, which a plain literal would
    // lose.
    const Case cases[] = {
        // These once answered "Backup hersteld. 1 deelnemers geladen." and left no participant.
        {"participants member nested 5 million deep", R"({"participants": [)" + deep + "]}",
         "participants, element 1: dit is geen object met de kolommen van een rij."},
        {"a column nested 5 million deep", R"({"participants": [{"id": 1, "name": )" + deep + "}]}",
         "participants, element 1: name moet een geheel getal, een tekst of null zijn."},
        {"another member nested 5 million deep", R"({"extra": )" + deep + R"(, "participants": []})",
         "de backup is te diep genest: een backup heeft drie niveaus (bestand, lijst, rij)."},
        {"an element that is no object", one_row("participants", "geen object").dump(),
         "participants, element 1: dit is geen object met de kolommen van een rij."},
        {"the bad row after good ones", json{{"participants", json::array({anna, person(2, "bob@example.nl"), with(anna, "id", "zeven")})}}.dump(),
         "participants, element 3: id moet een geheel getal van 1 tot en met 2147483647 zijn."},
        {"id 0", one_row("participants", with(anna, "id", 0)).dump(),
         "participants, element 1: id moet een geheel getal van 1 tot en met 2147483647 zijn."},
        {"id beyond 64 bits", R"({"participants": [{"id": 18446744073709551616}]})",
         "participants, element 1: id moet een geheel getal, een tekst of null zijn."},
        {"name a list", one_row("participants", with(anna, "name", json::array({"lijst"}))).dump(),
         "participants, element 1: name moet een geheel getal, een tekst of null zijn."},
        {"name of 61 characters", one_row("participants", with(anna, "name", std::string(61, 'n'))).dump(),
         "participants, element 1: name moet een tekst van 1 tot en met 60 tekens zijn, zonder stuurtekens."},
        {"name with NUL", one_row("participants", with(anna, "name", "Met\0NUL"s)).dump(),
         "participants, element 1: name moet een tekst van 1 tot en met 60 tekens zijn, zonder stuurtekens."},
        {"address without a dot after @", one_row("participants", with(anna, "email", "anna@nl")).dump(),
         "participants, element 1: email is geen geldig e-mailadres."},
        {"address with a blank around it", one_row("participants", with(anna, "email", " anna@example.nl")).dump(),
         "participants, element 1: email is geen geldig e-mailadres."},
        {"address of 255 characters", one_row("participants", with(anna, "email", std::string(244, 'a') + "@example.nl")).dump(),
         "participants, element 1: email is geen geldig e-mailadres."},
        {"no password hash", one_row("participants", with(anna, "password_hash", nullptr)).dump(),
         "participants, element 1: password_hash ontbreekt."},
        {"approved true", one_row("participants", with(anna, "approved", true)).dump(),
         "participants, element 1: approved moet een geheel getal, een tekst of null zijn."},
        {"approved 2", one_row("participants", with(anna, "approved", 2)).dump(), "participants, element 1: approved moet 0, 1 of null zijn."},
        {"a column twice", R"({"participants": [{"id": 1, "id": 2}]})", "participants, element 1: id staat twee keer in het element."},
        {"goals 31", one_row("match_preds", with(pred, "home_goals", 31)).dump(),
         "match_preds, element 1: home_goals moet een aantal doelpunten van 0 tot en met 30 zijn, of null."},
        {"goals -1", one_row("match_results", with(with(pred, "away_goals", -1), "participant_id", nullptr)).dump(),
         "match_results, element 1: away_goals moet een aantal doelpunten van 0 tot en met 30 zijn, of null."},
        {"goals 1.5", one_row("match_preds", with(pred, "home_goals", 1.5)).dump(),
         "match_preds, element 1: home_goals moet een geheel getal, een tekst of null zijn."},
        {"goals as text", one_row("match_preds", with(pred, "home_goals", "1")).dump(),
         "match_preds, element 1: home_goals moet een aantal doelpunten van 0 tot en met 30 zijn, of null."},
        {"group M", one_row("match_preds", with(pred, "grp", "M")).dump(),
         "match_preds, element 1: grp moet een groepsletter van A tot en met L zijn."},
        {"group in lower case", one_row("match_preds", with(pred, "grp", "a")).dump(),
         "match_preds, element 1: grp moet een groepsletter van A tot en met L zijn."},
        {"match index 6", one_row("match_preds", with(pred, "match_idx", 6)).dump(),
         "match_preds, element 1: match_idx moet een wedstrijdnummer van 0 tot en met 5 zijn."},
        {"knock-out id 72", one_row("ko_preds", with(ko, "match_id", 72)).dump(),
         "ko_preds, element 1: match_id moet een knock-outwedstrijd van 73 tot en met 103 zijn."},
        {"knock-out id 104", one_row("ko_results", with(with(ko, "match_id", 104), "participant_id", nullptr)).dump(),
         "ko_results, element 1: match_id moet een knock-outwedstrijd van 73 tot en met 103 zijn."},
        {"winner that is no team", one_row("ko_preds", with(ko, "winner", "Atlantis")).dump(),
         "ko_preds, element 1: winner moet een land van het toernooi zijn, leeg of null."},
        {"team of another group", one_row("group_results", with(ranking, "pos3", "Canada")).dump(),
         "group_results, element 1: pos3 is geen land van groep A."},
        {"team twice in a ranking", one_row("group_results", with(ranking, "pos2", "Mexico")).dump(),
         "group_results, element 1: een land staat twee keer in de rangorde."},
        {"setting value a number", setting("inleg", 12).dump(),
         "settings, element 1: value moet een tekst van hoogstens 1 MB zijn, zonder NUL-tekens."},
        {"setting without value", one_row("settings", {{"key", "inleg"}}).dump(), "settings, element 1: value ontbreekt."},
        {"site address that runs script", setting("site_url", "javascript:alert(1)").dump(),
         "settings, element 1: de site-URL moet een adres zijn dat met http:// of https:// begint."},
        {"logo text of 41 characters", setting("navbar_logo_text", std::string(41, 't')).dump(),
         "settings, element 1: de tekst naast het logo mag hoogstens 40 tekens zijn."},
        {"administrator password that is no hash", setting("admin_password_hash", "geheim").dump(),
         "settings, element 1: het beheerderswachtwoord is geen wachtwoord-hash van dit programma."},
        {"session generation that is no number", setting("session_gen_pid_1", "-1").dump(),
         "settings, element 1: een sessiegeneratie moet een geheel getal van 0 of meer zijn."},
        {"array at the top", "[]", "de backup is geen JSON-object."},
        {"table that is no list", R"({"participants": [], "settings": {"key": "inleg"}})", "settings is geen lijst."},
        {"table twice", R"({"settings": [], "settings": []})", "settings staat twee keer in de backup."},
    };
    for (const auto& c : cases) {
        const auto res = restore(app, c.file);
        EXPECT_EQ(App::header(res, "Location"), "/admin/import/json") << c.name;
        EXPECT_EQ(flashes(), std::vector<web::Flash>({{"danger", "Backup niet hersteld: " + c.reason + " Er is niets gewijzigd."}}))
            << c.name;
        // Equality with the dump from before the loop shows that even good rows ahead of the bad
        // one, as in the file with three participants, leave no trace.
        EXPECT_EQ(dump(), before) << c.name;
        // Fetching the page clears the flash, so the next case again finds exactly one.
        app.get("/admin/import/json");
    }
}

// A knock-out record whose winner lost its own score gave points for a team that lost.
TEST_F(Backup, AKnockOutRecordWhoseWinnerLostItsOwnScoreRefusesTheFile) {
    fill();
    const std::string before = dump();
    // Duel 73 is Nr. 2 of group A against Nr. 2 of group B.
    const json rankings = json::array({{{"grp", "A"}, {"pos1", "Mexico"}, {"pos2", "Zuid-Afrika"}},
                                       {{"grp", "B"}, {"pos1", "Canada"}, {"pos2", "Bosnie & Herzegovina"}}});
    // Builds a result for duel 73 from home goals, away goals, the winner on penalties and the
    // team that goes through, so that a case can make the last two contradict the score.
    const auto result = [](json h, json a, const char* pen, const char* winner) {
        return json{{"match_id", 73}, {"home_goals", h}, {"away_goals", a}, {"penalty_winner", pen}, {"winner", winner}};
    };
    // Without the rankings the score alone has to be enough for a refusal: penalties beside 2–1
    // are wrong whichever teams play.
    const auto results = [&](const json& ko, bool with_rankings = true) {
        json file = {{"ko_results", json::array({ko})}};
        if (with_rankings) file["group_results"] = rankings;
        return file.dump();
    };
    // The same two rankings serve as predictions once each row carries participant 1, so the rule
    // is tried on both tables with the same teams.
    json predicted_rankings = rankings;
    for (auto& r : predicted_rankings) r["participant_id"] = 1;
    json prediction = result(3, 0, "", "Bosnie & Herzegovina");
    prediction["participant_id"] = 1;
    // The file brings the participant along, because predictions of a participant it does not know
    // are left out and would not be checked as intended.
    const std::string predictions =
        json{{"participants", json::array({person(1, "anna@example.nl")})}, {"group_preds", predicted_rankings},
             {"ko_preds", json::array({prediction})}}.dump();
    struct Case {
        const char* name;
        std::string file;
        const char* reason;  // null: restored; as the flash shows it, escaped
    };
    // The valid result stands last on purpose: it changes the pool, after which the dump taken
    // before the loop no longer applies.
    const Case cases[] = {
        {"result 3–0 with the away side through", results(result(3, 0, "", "Bosnie & Herzegovina")),
         "ko_results: Bij 3–0 gaat Zuid-Afrika door, niet Bosnie &amp; Herzegovina (duel #73)."},
        {"result 1–1 won on penalties by the other side", results(result(1, 1, "Zuid-Afrika", "Bosnie & Herzegovina")),
         "ko_results: Zuid-Afrika wint de strafschoppen en gaat door, niet Bosnie &amp; Herzegovina (duel #73)."},
        {"prediction 3–0 with the away side through", predictions,
         "ko_preds, deelnemer 1: Bij 3–0 gaat Zuid-Afrika door, niet Bosnie &amp; Herzegovina (duel #73)."},
        {"penalties beside 2–1, teams unknown", results(result(2, 1, "Mexico", "Mexico"), false),
         "ko_results: Strafschoppen horen bij een gelijke stand, niet bij 2–1 (duel #73)."},
        {"3–0 with the home side through", results(result(3, 0, "", "Zuid-Afrika")), nullptr},
    };
    for (const auto& c : cases) {
        restore(app, c.file);
        // A null reason marks the case that must be restored. It is checked by the stored winner
        // and skips the comparison with the old dump.
        if (!c.reason) {
            EXPECT_EQ(flashes().at(0).category, "success") << c.name;
            EXPECT_EQ(sql_text("SELECT winner FROM ko_results WHERE match_id = 73"), "Zuid-Afrika") << c.name;
            continue;
        }
        // Stops the test when there is no flash, as the lines below read element 0.
        ASSERT_EQ(flashes().size(), 1u) << c.name;
        EXPECT_EQ(flashes()[0].category, "danger") << c.name;
        // The message is expected in its escaped form, hence &amp; in the team name.
        EXPECT_EQ(flashes()[0].message, "Backup niet hersteld: " + std::string(c.reason) + " Er is niets gewijzigd.") << c.name;
        EXPECT_EQ(dump(), before) << c.name;
        app.get("/admin/import/json");
    }
}

// A logo set to an action of the pool ran it for everyone: the administrator opening / deleted participant 9.
TEST_F(Backup, ALogoAddressOfThePoolItselfRefusesTheFile) {
    fill();
    // Gives the pool a public address to recognise itself by, next to the host the browser uses.
    storage::save_setting_val("site_url", "https://kopbalpot.example.nl");
    const std::string before = dump();
    const std::string refused =
        "Backup niet hersteld: settings, navbar_logo_url: het logo moet een afbeelding zijn (data:image/…;base64) of het "
        "adres van een afbeelding op een andere site (https:// of http://), geen adres van deze pool zelf. Er is niets "
        "gewijzigd.";
    // Builds a file with a logo address and, if one is given, a site address, for the case where
    // both arrive together and the new site address has to count.
    const auto logo = [](const std::string& url, const std::string& site = "") {
        json settings = json::array({{{"key", "navbar_logo_url"}, {"value", url}}});
        if (!site.empty()) settings.push_back({{"key", "site_url"}, {"value", site}});
        return json{{"settings", settings}}.dump();
    };
    struct Case {
        const char* name;
        std::string file;
        bool restored;
    };
    // The comparison of hosts has to see through capitals and a closing dot:
    // "KOPBALPOT.example.nl." is the stored kopbalpot.example.nl. A data address passes as a
    // picture and not as a page. The two accepted files come last, since each replaces the
    // settings and so leaves the old dump behind.
    const Case cases[] = {
        {"a path of the pool", logo("/admin/deelnemer/9/verwijder"), false},
        {"the host the browser uses", logo("http://" + kp::testing::machine_host_name() + ":5000/admin/deelnemer/9/verwijder"), false},
        {"the stored site address", logo("https://KOPBALPOT.example.nl./admin/deelnemer/9/verwijder"), false},
        {"the site address in the same file", logo("https://kopbalpot.example.org/x.png", "https://kopbalpot.example.org"), false},
        {"loopback", logo("http://127.0.0.1:5000/admin/deelnemer/9/verwijder"), false},
        {"a page as data", logo("data:text/html;base64,PHNjcmlwdD4="), false},
        {"a picture elsewhere", logo("https://example.com/logo.png"), true},
        {"an uploaded picture", logo("data:image/png;base64,iVBORw0KGgo="), true},
    };
    for (const auto& c : cases) {
        restore(app, c.file);
        if (c.restored) {
            EXPECT_EQ(flashes().at(0).category, "success") << c.name;
        } else {
            // All refused addresses give the same text, so the flash does not tell which of the
            // rules applied.
            EXPECT_EQ(flashes(), std::vector<web::Flash>({{"danger", refused}})) << c.name;
            EXPECT_EQ(dump(), before) << c.name;
        }
        // Any page that shows flashes will do to clear them before the next file.
        app.get("/admin");
    }
}

// A file of three settings once replaced the administrator's password hash (the start
// password worked again) and cut the settings from 22 rows to 3.
TEST_F(Backup, SettingsWithoutTheAdministratorsPasswordAreRefusedWhileThePoolHasOne) {
    // From here on the pool has a password of its own, which is what makes a settings table
    // without one refusable; the other tests restore such files without trouble.
    storage::save_setting_val("admin_password_hash", password::hash("nieuw-geheim"));
    const std::string before = dump();
    json settings = json::array({{{"key", "inleg"}, {"value", "25"}},
                                 {{"key", "pct_1e"}, {"value", "50"}},
                                 {{"key", "navbar_logo_text"}, {"value", "Club"}}});
    json emptied = settings;  // an empty hash means the start password
    emptied.push_back({{"key", "admin_password_hash"}, {"value", ""}});
    // A missing hash and an empty one must be refused in the same way and with the same text.
    for (const json& file_settings : {settings, emptied}) {
        restore(app, json{{"settings", file_settings}}.dump());
        EXPECT_EQ(flashes(), std::vector<web::Flash>({{"danger",
            "Backup niet hersteld: de instellingen in de backup bevatten geen beheerderswachtwoord (admin_password_hash), dus "
            "herstellen zou het huidige wachtwoord wissen. Er is niets gewijzigd."}}));
        EXPECT_EQ(dump(), before);
        app.get("/admin/import/json");
    }
    // A visitor with a session of its own tries the start password. The sign-in must fail, which
    // shows that the stored hash is still the one in force.
    App stranger;
    stranger.post("/admin/login", {{"pass", "admin-start"}});
    EXPECT_FALSE(stranger.session().admin);

    // With a password of its own the file is restored, and the seeded settings it lacks keep their defaults.
    settings.push_back({{"key", "admin_password_hash"}, {"value", password::hash("uit-de-backup")}});
    // The file has 4 settings, of which three are seeded keys and the password hash is not. The
    // other 19 of the 22 are filled in, which gives the 23 rows counted below.
    restore(app, json{{"settings", settings}}.dump());
    EXPECT_EQ(flashes(), std::vector<web::Flash>({{"success",
        "Backup hersteld. Opgeslagen: 4 instellingen. Ongewijzigd, want leeg of niet in de backup: deelnemers, "
        "wedstrijdvoorspellingen, groepsvoorspellingen, knock-outvoorspellingen, wedstrijduitslagen, groepsuitslagen en "
        "knock-outuitslagen. Met de standaardwaarde aangevuld: 19 instellingen die de backup niet had."}}));
    EXPECT_EQ(sql_text("SELECT count(*) FROM settings"), "23");
    EXPECT_EQ(storage::get_setting_val("pct_2e"), "25");
    EXPECT_EQ(app.get("/admin").status, 200);  // the one who restored stays signed in
    // The same visitor now gets in with the password from the backup, so the hash was taken over
    // and not hashed a second time.
    stranger.post("/admin/login", {{"pass", "uit-de-backup"}});
    EXPECT_TRUE(stranger.session().admin);
}

// Eight restores at once took the memory to 1.72 GB and five answered 500.
TEST_F(Backup, RestoresRunOneAtATimeAndASecondIsToldToWait) {
    fill();
    const std::string file = export_text();
    // The second administrator has a session of its own, so each restore reports to its own list
    // of flashes.
    App second;
    second.sign_in_admin();
    // Holding the database's write lock keeps the first restore inside its turn.
    auto blocker = storage::get_db();
    // BEGIN IMMEDIATE takes the write lock at once, not at the first write. The restore that has
    // the turn then has to wait for it, while the other should be refused without waiting.
    sqlite(blocker).exec("BEGIN IMMEDIATE");
    // Each thread fills its own list, and the lists are read after both joins, so no lock is
    // needed around them.
    std::vector<web::Flash> first_flashes, second_flashes;
    std::thread a([&] { restore(app, file); first_flashes = app.session().flashes; });
    std::thread b([&] { restore(second, file); second_flashes = second.session().flashes; });
    // Time for both requests to arrive while the lock is held. With too short a pause the first
    // could finish before the second begins, and both would succeed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    sqlite(blocker).exec("COMMIT");
    a.join();
    b.join();
    const web::Flash wait{"warning", "Er wordt al een backup hersteld. Wacht tot die klaar is en probeer het dan opnieuw."};
    // Which thread gets the turn is not fixed, so the categories are sorted before they are
    // compared: one success and one warning, in either order.
    std::vector<std::string> categories{first_flashes.at(0).category, second_flashes.at(0).category};
    std::sort(categories.begin(), categories.end());
    EXPECT_EQ(categories, (std::vector<std::string>{"success", "warning"}));
    EXPECT_TRUE(first_flashes.at(0) == wait || second_flashes.at(0) == wait);
    // Once the first is done, the next one is taken.
    second.get("/admin/import/json");
    // The same file that may have been refused a moment ago is accepted now, which shows that the
    // turn is given back after a restore.
    restore(second, file);
    EXPECT_EQ(second.session().flashes.at(0).category, "success");
}

TEST_F(Backup, FilesThatCannotBeReadChangeNothingAndTheReasonIsEscaped) {
    fill();
    const std::string before = dump();
    const std::string good = export_text();
    struct Case {
        // The reason is a fragment, because the rest of the text comes from the JSON parser and is
        // not fixed here.
        const char* name;
        std::string content;
        std::string reason;  // part of the flash after "Ongeldig JSON: "
    };
    const Case cases[] = {
        {"not JSON", "<script>alert(1)</script>", "last read: &#39;&lt;&#39;"},
        {"truncated in the middle", good.substr(0, good.size() / 2), "parse error"},
        {"truncated before the last brace", good.substr(0, good.size() - 2), "parse error"},
        {"Latin-1 text", "{\"participants\": [{\"name\": \"Ren\xE9\"}]}", "het bestand is geen UTF-8-tekst."},
        {"UTF-8 outside strings", "{\"participants\": [], \xC3\xA9}", "parse error"},
        {"lone surrogate", R"({"settings": [{"key": "a", "value": "\ud800"}]})", "surrogate"},
        {"empty file", "", "parse error"},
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
        // The parser quotes the input it stumbled on, so text from the file lands in the message
        // and must be escaped there.
        EXPECT_FALSE(contains(f[0].message, "<")) << c.name;
        // The flashes travel in the session cookie, which has limited room, so the quoted input
        // has to be cut short.
        EXPECT_LE(f[0].message.size(), 300u) << c.name;
        EXPECT_EQ(dump(), before) << c.name;
        EXPECT_EQ(app.get("/admin/import/json").status, 200) << c.name;  // the flash fits the cookie and shows
    }

    // The content is a valid backup, so it is the empty file name alone that makes this count as
    // no file chosen.
    const auto none = restore(app, good, "");
    EXPECT_EQ(App::header(none, "Location"), "/admin/import/json");
    EXPECT_EQ(flashes(), std::vector<web::Flash>({{"warning", "Geen bestand geselecteerd."}}));
    EXPECT_EQ(dump(), before);
}

TEST_F(Backup, AFailureHalfwayRollsTheWholeRestoreBack) {
    fill();
    const std::string before = dump();
    json file = json::parse(export_text());
    // Without a changed name, a participant row that was written and not rolled back would look
    // the same as before in the dump.
    file["participants"][0]["name"] = "Nieuwe naam";
    // ko_results comes after participants; a database failure there must undo the participants too.
    exec("CREATE TRIGGER kapot AFTER INSERT ON ko_results BEGIN INSERT INTO bestaat_niet VALUES (1); END");
    const auto res = restore(app, file.dump());
    // A failure inside the database is no fault of the file, so it answers with a server error and
    // not with the flash of a refused backup.
    EXPECT_GE(res.status, 500);
    exec("DROP TRIGGER kapot");
    EXPECT_EQ(dump(), before);
}

TEST_F(Backup, RestoreNeverLowersASessionGenerationAndTheRestorerStaysSignedIn) {
    const long long anna = add_participant("Anna", "anna@example.nl");
    App participant;
    participant.sign_in_as(anna, "Anna");
    // Exported before anything raises a generation, so this file knows nothing of the sign-outs
    // that follow.
    const std::string old_file = export_text();  // generations absent, i.e. 0

    // A password reset and a sign-out afterwards raise the generations; the old backup must not
    // bring those sessions back.
    storage::raise_session_gen(storage::participant_session_gen_key(anna));
    App other_admin;
    other_admin.sign_in_admin();
    // The administrator generation goes from 0 to 1, which also ends the fixture's session; the
    // next line signs it in under the new one.
    other_admin.post("/admin/uitloggen", {});  // ends every administrator session, this one's too
    app.sign_in_admin();
    // These assertions fix the starting point: both generations must be 1 before it means anything
    // that the restore leaves them at 1.
    ASSERT_EQ(storage::get_setting_val(storage::ADMIN_SESSION_GEN), "1");
    ASSERT_EQ(storage::get_setting_val(storage::participant_session_gen_key(anna)), "1");

    // The higher of the stored and the restored generation has to win: 1 in the pool against none
    // in the file stays 1.
    restore(app, old_file);
    EXPECT_EQ(storage::get_setting_val(storage::ADMIN_SESSION_GEN), "1");
    EXPECT_EQ(storage::get_setting_val(storage::participant_session_gen_key(anna)), "1");
    // The participant signed in under generation 0. Had the restore brought that back, this old
    // session would work again.
    EXPECT_EQ(App::header(participant.get("/voorspellingen"), "Location"), "/inloggen");

    // A backup from elsewhere with higher generations raises them; the one who restores stays in.
    json file = json::parse(old_file);
    // Now the file has the higher number: 9 against 1 gives 9.
    file["settings"].push_back({{"key", storage::ADMIN_SESSION_GEN}, {"value", "9"}});
    App second_admin;
    second_admin.sign_in_admin();
    restore(app, file.dump());
    EXPECT_EQ(storage::get_setting_val(storage::ADMIN_SESSION_GEN), "9");
    // The restorer's own session dates from generation 1 as well, so it must be carried over to 9.
    // The second administrator, who signed in at the same level, is sent to the login page.
    EXPECT_EQ(app.get("/admin").status, 200);
    EXPECT_EQ(App::header(second_admin.get("/admin"), "Location"), "/admin/login");
}

TEST_F(Backup, PicksOfBestThirdsAreInferredFromKnockOutWinnersWhenTheBackupHasNone) {
    // Group E won by Duitsland; slot 74 (E1 against a third of A/B/C/D/F).
    exec("INSERT INTO group_results (grp, pos1, pos2, pos3, pos4) VALUES "
         "('E', 'Duitsland', 'Ecuador', 'Ivoorkust', 'Curacao'), ('A', 'Mexico', 'Zuid-Korea', 'Zuid-Afrika', 'Tsjechie'), "
         "('B', 'Canada', 'Zwitserland', 'Qatar', 'Bosnie'), ('I', 'Frankrijk', 'Senegal', 'Noorwegen', 'Irak')");
    // Each file names the settings table, which makes the restore replace it. That way the pick
    // stored by one case is gone before the next, and an expected empty value really means that
    // none was inferred.
    const json base = {
        {"settings", json::array({{{"key", "inleg"}, {"value", "10"}}})},
    };
    struct Case {
        const char* name;
        json ko_results;
        std::string stored_before;
        // An empty text means that no pick is stored, which is also how get_setting_val answers
        // for an absent key.
        std::string picks;  // best3_picks after the restore
    };
    // Qatar is third in B, one of the groups slot 74 takes, so its win reveals the pick. Duitsland
    // won group E and says nothing about the third it beat. Noorwegen is third in I, which the
    // slot does not take. In the last case the file's own pick stays as written, with its blank
    // after the colon, although Qatar won.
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
        // The picks are sent along in the file and not stored in the pool first, where the restore
        // would replace them.
        if (!c.stored_before.empty()) file["settings"].push_back({{"key", "best3_picks"}, {"value", c.stored_before}});
        restore(app, file.dump());
        EXPECT_EQ(storage::get_setting_val("best3_picks"), c.picks) << c.name;
        app.get("/admin");
    }
}

}  // namespace

// The test stands outside the unnamed namespace and can still use its fixture and helpers, as
// those names are visible to the end of the same file.
TEST_F(Backup, ARestoreIsOnTheAdministratorsLogAndAFailedOneIsNot) {
    fill();
    const std::string file = export_text();
    // A number where the list of participants belongs is refused, so no row may appear on the log.
    // The count of 0 also shows that filling the pool and exporting it write none there.
    restore(app, "{\"participants\": 5}");
    EXPECT_EQ(sql_text("SELECT COUNT(*) FROM admin_log"), "0");
    restore(app, file);  // the same pool again: the counts stay, the row is still written
    EXPECT_EQ(sql_text("SELECT COUNT(*) FROM admin_log WHERE kind = 'import'"), "1");
    // Just the opening of the subject is compared. With one row on the log, these queries without
    // a condition read the row of this restore.
    EXPECT_TRUE(contains(sql_text("SELECT subject FROM admin_log"), "Backup van 20"));
    // The log holds the same kind of count as the flash, two participants for the pool that fill()
    // made.
    EXPECT_TRUE(contains(sql_text("SELECT value_after FROM admin_log"), "2 deelnemers"));
}
