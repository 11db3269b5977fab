// Participant management: the guard on every action, approval, removal, payment, the locks, the
// password reset and the export.
#include <gtest/gtest.h>

#include <regex>

#include "scoring/locks.hpp"
#include "scoring/score.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "util/clock.hpp"
#include "util/password.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::add_participant;
using Form = std::multimap<std::string, std::string>;

// A name that breaks the page if it is not escaped.
const std::string NASTY = R"(Jan <i>&"de" Vries)";
// NASTY as it must appear in HTML, with <, >, & and the double quote each replaced by its entity.
// In the expected flashes the quotation marks around the name are plain characters, so only the
// ones inside the name become &quot;.
const std::string NASTY_HTML = "Jan &lt;i&gt;&amp;&quot;de&quot; Vries";

// At this moment neither lock is in force, so an action that needs a lock has nothing to act on.
// The fixture starts every test here.
const char* const BEFORE_DEADLINE = "2026-06-01T12:00:00";
const char* const AFTER_DEADLINE = "2026-06-15T12:00:00";     // group stage closed, knock-out open
const char* const AFTER_KO_DEADLINE = "2026-07-01T12:00:00";  // both closed

// The query must hold one placeholder, which gets the id, and must return a row. The callers pass
// SELECT COUNT(*), which yields a row even when nothing matches, so the result of executeStep is
// not looked at.
long long count(const std::string& sql, long long pid) {
    auto db = storage::get_db();
    SQLite::Statement q(sqlite(db), sql);
    q.bind(1, int64_t(pid));
    q.executeStep();
    return q.getColumn(0).getInt64();
}

// The columns an action may change, or "gone".
std::string row_of(long long pid) {
    const auto p = storage::get_participant_by_id(pid);
    if (!p) return "gone";
    return "approved=" + std::to_string(p->approved) + " paid=" + std::to_string(p->paid) +
           " unlocked=" + std::to_string(p->unlocked);
}

// Writes a flag directly, without going through a route. SQL cannot bind a column name, so the
// name is concatenated into the statement and has to be a fixed literal from the test; the value
// and the id are bound.
void set_flag(long long pid, const char* column, int value) {
    auto db = storage::get_db();
    SQLite::Statement q(sqlite(db), std::string("UPDATE participants SET ") + column + " = ? WHERE id = ?");
    q.bind(1, value);
    q.bind(2, int64_t(pid));
    q.exec();
}

// Shared ground for the participant tests and the base of both parameterised suites. A test adds
// participants, signs in, sends a request, then compares the redirect, the pending flashes and the
// stored row. The pinned clock makes the outcome independent of the real date, and a test that
// moves it must do so before signing in, since an administrator session expires by that same
// clock.
class AdminParticipants : public ::testing::Test {
protected:
    void SetUp() override { clock::set_now(clock::parse(BEFORE_DEADLINE)); }
    // Goes back to the pinned moment and not to the real time, so a test that moved the clock past
    // a deadline does not leave the next one locked.
    void TearDown() override { clock::set_now(clock::parse(BEFORE_DEADLINE)); }

    // The messages waiting in the session, not those on a page. Rendering a page shows and clears
    // them, so read them after the POST and before the next GET.
    std::vector<web::Flash> flashes() const { return app.session().flashes; }

    // Declared before App, so the temporary database exists before App is constructed and is
    // removed after App is gone.
    kp::testing::TempDb db;
    App app;
};

// Piet is signed in as an ordinary participant, so this checks the administrator flag and not
// merely the presence of a session. Pages and actions alike must answer with a redirect to the
// administrator login.
TEST_F(AdminParticipants, EveryRouteRefusesAVisitorWithoutTheAdminFlagAndChangesNothing) {
    const long long pid = add_participant("Piet", "piet@example.nl", false);
    app.sign_in_as(pid, "Piet");
    const std::string id = std::to_string(pid);
    const std::string before = row_of(pid);
    for (const std::string& path : std::vector<std::string>{"/admin/deelnemers", "/admin/deelnemer/" + id + "/reset-wachtwoord",
                                                            "/admin/export/deelnemers"}) {
        const auto res = app.get(path);
        EXPECT_EQ(res.status, 302) << path;
        EXPECT_EQ(App::header(res, "Location"), "/admin/login") << path;
    }
    // The forms carry values that would leave a trace if the guard let them through: lock_all
    // would set force_locked, and the new password would replace the stored hash.
    for (const auto& [path, form] : std::vector<std::pair<std::string, Form>>{
             {"/admin/deelnemers", {{"action", "lock_all"}}},
             {"/admin/deelnemer/" + id + "/reset-wachtwoord", {{"new_pw", "gekaapt"}}},
             {"/admin/deelnemer/" + id + "/goedkeuren", {}},
             {"/admin/deelnemer/" + id + "/betaling/1", {}},
             {"/admin/deelnemer/" + id + "/toggle-lock", {}},
             {"/admin/deelnemer/" + id + "/verwijder", {}}}) {
        EXPECT_EQ(App::header(app.post(path, form), "Location"), "/admin/login") << path;
    }
    EXPECT_EQ(row_of(pid), before);
    // row_of covers neither the password nor the settings, so both are checked separately. The
    // helper stores the literal "x" as hash, and any real reset would replace it.
    EXPECT_EQ(storage::get_participant_by_id(pid)->password_hash, "x");
    // The second argument is the default for a setting that was never written, so an absent row
    // and a stored "0" both pass.
    EXPECT_EQ(storage::get_setting_val("force_locked", "0"), "0");
}

struct ActionCase {
    const char* name;
    const char* action;   // path after /admin/deelnemer/<id>/
    bool unknown_id;      // aim at an id that has no participant
    const char* location;
    // Without a value the test demands that no flash at all is pending, which is what the actions
    // on an unknown id must leave behind.
    std::optional<web::Flash> flash;
    const char* row_after;  // participant's row after the action; the start is approved=0 paid=0 unlocked=0
    bool page = false;      // a GET of a page rather than a POST of an action
};

// GoogleTest finds this overload by argument lookup and uses it when it describes a parameter.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

// Takes the clock, database and App from the fixture and adds GetParam(), so each table row runs
// as a test of its own with a fresh database.
class AdminParticipantActions : public AdminParticipants, public ::testing::WithParamInterface<ActionCase> {};

// Runs one row of the table: a POST without form fields, or a GET if the row asks for a page,
// followed by checks on status, target, flash and row. The participant begins unapproved, so
// approval is visible as a change.
TEST_P(AdminParticipantActions, ChangeTheRowAndFlash) {
    const ActionCase& c = GetParam();
    const long long pid = add_participant(NASTY, "jan@example.nl", false);
    app.sign_in_admin();
    // The database holds one participant, so pid + 1000 matches nobody.
    const long long target = c.unknown_id ? pid + 1000 : pid;

    const std::string path = "/admin/deelnemer/" + std::to_string(target) + "/" + c.action;
    const auto res = c.page ? app.get(path) : app.post(path, {});

    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(App::header(res, "Location"), c.location);
    if (c.flash)
        EXPECT_EQ(flashes(), std::vector<web::Flash>{*c.flash});
    else
        EXPECT_TRUE(flashes().empty());
    // Reads the real participant even when the request aimed at an unknown id, which proves that
    // such a request does not touch somebody else's row.
    EXPECT_EQ(row_of(pid), c.row_after);
}

// Payment actions return to the prize page, the others to the participant list. The toggle row
// relies on the pinned clock: no lock is in force then, so the flag stays 0 and the flash explains
// why. The closing lambda names the tests after their rows, so each name must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AdminParticipantActions,
    ::testing::Values(
        ActionCase{"ApproveExisting", "goedkeuren", false, "/admin/deelnemers",
                   web::Flash{"success", "\"" + NASTY_HTML + "\" is goedgekeurd en kan nu inloggen."}, "approved=1 paid=0 unlocked=0"},
        ActionCase{"ApproveUnknown", "goedkeuren", true, "/admin/deelnemers", std::nullopt, "approved=0 paid=0 unlocked=0"},
        ActionCase{"DeleteExisting", "verwijder", false, "/admin/deelnemers",
                   web::Flash{"success", "\"" + NASTY_HTML + "\" verwijderd."}, "gone"},
        ActionCase{"DeleteUnknown", "verwijder", true, "/admin/deelnemers", std::nullopt, "approved=0 paid=0 unlocked=0"},
        ActionCase{"MarkPaid", "betaling/1", false, "/admin/prijzen",
                   web::Flash{"success", "\"" + NASTY_HTML + "\" gemarkeerd als betaald."}, "approved=0 paid=1 unlocked=0"},
        ActionCase{"AnyStateButZeroIsPaid", "betaling/7", false, "/admin/prijzen",
                   web::Flash{"success", "\"" + NASTY_HTML + "\" gemarkeerd als betaald."}, "approved=0 paid=1 unlocked=0"},
        ActionCase{"MarkNotPaid", "betaling/0", false, "/admin/prijzen",
                   web::Flash{"success", "\"" + NASTY_HTML + "\" gemarkeerd als niet betaald."}, "approved=0 paid=0 unlocked=0"},
        ActionCase{"PayUnknown", "betaling/1", true, "/admin/prijzen", std::nullopt, "approved=0 paid=0 unlocked=0"},
        ActionCase{"ToggleWithoutLockChangesNothingAndSaysWhy", "toggle-lock", false, "/admin/deelnemers",
                   web::Flash{"info", "Niets gewijzigd voor \"" + NASTY_HTML +
                                          "\": er geldt nog geen vergrendeling, dus iedereen kan vrij aanpassen tot de "
                                          "deadline of tot 🔒 Alles vergrendelen."},
                   "approved=0 paid=0 unlocked=0"},
        ActionCase{"ToggleUnknown", "toggle-lock", true, "/admin/deelnemers", std::nullopt, "approved=0 paid=0 unlocked=0"},
        ActionCase{"PasswordPageOfUnknown", "reset-wachtwoord", true, "/admin/deelnemers",
                   web::Flash{"danger", "Deelnemer niet gevonden."}, "approved=0 paid=0 unlocked=0", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The actions are forms: a GET, from a link or a prefetch, is refused and changes nothing.
TEST_F(AdminParticipants, AGetOfAnActionIs405WithAllowPostAndChangesNothing) {
    const long long pid = add_participant("Anna", "anna@example.nl", false);
    app.sign_in_admin();
    // reset-wachtwoord is not in this list, because a GET of that path is legitimate: it serves
    // the form with the suggested password.
    for (const char* action : {"goedkeuren", "verwijder", "betaling/1", "toggle-lock"}) {
        const auto res = app.get("/admin/deelnemer/" + std::to_string(pid) + "/" + action);
        EXPECT_EQ(res.status, 405) << action;
        EXPECT_EQ(App::header(res, "Allow"), "POST") << action;
    }
    EXPECT_EQ(row_of(pid), "approved=0 paid=0 unlocked=0");
}

// The number has more digits than a 64-bit integer can hold, so a route that fails on the
// conversion, or falls back to zero, would break here. The rule is the same as for state 7 in the
// table: whatever is not zero means paid. The row starts as approved=1 because the helper approves
// by default.
TEST_F(AdminParticipants, PaymentStateTooLongToReadStillCountsAsPaid) {
    const long long pid = add_participant("Anna", "anna@example.nl");
    app.sign_in_admin();
    app.post("/admin/deelnemer/" + std::to_string(pid) + "/betaling/99999999999999999999999", {});
    EXPECT_EQ(row_of(pid), "approved=1 paid=1 unlocked=0");
}

// Both participants get the same data, so each count can be checked twice: 0 for the deleted one
// and 1 for the other. A DELETE that lacks its WHERE condition would fail on the second check.
TEST_F(AdminParticipants, DeleteRemovesPredictionsAndLeaderboardRowButKeepsChatAndOthers) {
    const long long gone = add_participant("Anna", "anna@example.nl");
    const long long kept = add_participant("Bert", "bert@example.nl");
    for (const long long pid : {gone, kept}) {
        // One match prediction also yields a row in group_preds, which is why the loop below
        // expects a count of 1 in that table as well.
        kp::testing::set_pred(pid, "A", 0, 1, 0);
        kp::testing::set_ko_pred(pid, 73, "Mexico");
    }
    // These picks are kept under a key that contains the id, not in a table with a participant_id
    // column. Deletion leaves them in place, as the last check of this test confirms.
    storage::write_best3("ko_best3_pid_" + std::to_string(gone), {{74, "Canada"}});
    {
        // The inner block ends the life of this database handle before the request is sent.
        auto db = storage::get_db();
        sqlite(db).exec("INSERT INTO chat_messages (pid, name, message, created_at) VALUES (" + std::to_string(gone) +
                ", 'Anna', 'hoi', '2026-06-01T10:00:00')");
    }
    app.sign_in_admin();
    app.post("/admin/deelnemer/" + std::to_string(gone) + "/verwijder", {});

    for (const char* table : {"match_preds", "group_preds", "ko_preds"}) {
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + table + " WHERE participant_id = ?";
        EXPECT_EQ(count(sql, gone), 0) << table;
        EXPECT_EQ(count(sql, kept), 1) << table;
    }
    // The leaderboard is computed from what is left in the database, so a single entry shows that
    // the deleted participant no longer takes a place in it.
    const auto board = scoring::get_leaderboard();
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0].id, kept);
    // The message stays under the old id, so code that reads the chat must cope with a pid that
    // has no participant.
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_messages WHERE pid = ?", gone), 1);
    EXPECT_FALSE(storage::read_best3("ko_best3_pid_" + std::to_string(gone)).empty());
}

// Rejecting an applicant means deleting the row, and that has to release the e-mail address. The
// same name and address are submitted again, and the heading of the confirmation page shows that
// the registration went through.
TEST_F(AdminParticipants, ARejectedAddressCanRegisterAgain) {
    const long long pid = add_participant("Anna", "anna@example.nl", false);
    app.sign_in_admin();
    app.post("/admin/deelnemer/" + std::to_string(pid) + "/verwijder", {});
    const auto res = app.post("/registreren", {{"name", "Anna"}, {"email", "anna@example.nl"},
                                               {"password", "geheim123"}, {"password2", "geheim123"}});
    EXPECT_NE(res.body.find("Bijna klaar!"), std::string::npos);
}

// Lock-all and its undo at three moments, with one participant unlocked individually before.
struct LockCase {
    const char* name;
    const char* now;
    const char* action;
    // The expected answers of scoring::is_locked and scoring::is_ko_locked. They can differ,
    // because the group stage closes earlier than the knock-out.
    bool locked, ko_locked;  // for the participant afterwards
    const char* flash;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

// A second parameterised suite on the same fixture; it needs its own class because the parameter
// type differs from that of the action table.
class AdminLockAll : public AdminParticipants, public ::testing::WithParamInterface<LockCase> {};

// Both actions have the same side effect: they reset the individual unlocks. Both participants
// therefore start with unlocked=1, so that clearing it is visible for the approved one and leaving
// it alone is visible for the one still waiting.
TEST_P(AdminLockAll, ClearsIndividualUnlocksAndSetsTheGlobalLock) {
    const LockCase& c = GetParam();
    // Moved before the sign-in, so that the administrator session begins at the moment under test
    // and has not expired by it.
    clock::set_now(clock::parse(c.now));
    const long long pid = add_participant("Anna", "anna@example.nl");
    const long long waiting = add_participant("Bert", "bert@example.nl", false);
    set_flag(pid, "unlocked", 1);
    set_flag(waiting, "unlocked", 1);
    app.sign_in_admin();

    const auto res = app.post("/admin/deelnemers", {{"action", c.action}});

    EXPECT_EQ(App::header(res, "Location"), "/admin/deelnemers");
    EXPECT_EQ(flashes(), (std::vector<web::Flash>{{"success", c.flash}}));
    // Read without a default, since both actions are expected to write the setting: "1" for
    // lock_all and "0" for unlock_all.
    EXPECT_EQ(storage::get_setting_val("force_locked"), std::string(c.action) == "lock_all" ? "1" : "0");
    EXPECT_EQ(row_of(pid), "approved=1 paid=0 unlocked=0");
    EXPECT_EQ(row_of(waiting), "approved=0 paid=0 unlocked=1");  // only approved participants are touched
    // The deadline counts on its own, next to the global lock. After unlock_all on 15 June
    // force_locked is "0" and the individual unlock is gone, so the group stage is still locked
    // while the knock-out is open.
    EXPECT_EQ(scoring::is_locked(pid), c.locked);
    EXPECT_EQ(scoring::is_ko_locked(pid), c.ko_locked);
}

const char* const LOCKED_MSG = "🔒 Alle voorspellingen vergrendeld — niemand kan meer aanpassen.";
const char* const UNLOCKED_MSG = "🔓 Vergrendeling opgeheven — iedereen kan weer aanpassen (tot de deadline).";
// unlock_all appears at all three moments and gives open/open, locked/open and locked/locked,
// purely by the clock. lock_all closes both parts, even on 1 June when no deadline has passed. The
// flash depends only on the action, not on the moment.
INSTANTIATE_TEST_SUITE_P(
    Table, AdminLockAll,
    ::testing::Values(LockCase{"LockBeforeDeadline", BEFORE_DEADLINE, "lock_all", true, true, LOCKED_MSG},
                      LockCase{"UnlockBeforeDeadline", BEFORE_DEADLINE, "unlock_all", false, false, UNLOCKED_MSG},
                      LockCase{"LockAfterDeadline", AFTER_DEADLINE, "lock_all", true, true, LOCKED_MSG},
                      LockCase{"UnlockAfterDeadlineLeavesTheDeadlineLock", AFTER_DEADLINE, "unlock_all", true, false, UNLOCKED_MSG},
                      LockCase{"UnlockAfterBothDeadlines", AFTER_KO_DEADLINE, "unlock_all", true, true, UNLOCKED_MSG}),
    [](const auto& info) { return std::string(info.param.name); });

// An unrecognised action gets the same redirect as a valid one, so the missing flash and the
// unchanged setting are what tell the two apart.
TEST_F(AdminParticipants, UnknownPostActionChangesNothing) {
    app.sign_in_admin();
    const auto res = app.post("/admin/deelnemers", {{"action", "iets"}});
    EXPECT_EQ(App::header(res, "Location"), "/admin/deelnemers");
    EXPECT_TRUE(flashes().empty());
    EXPECT_EQ(storage::get_setting_val("force_locked", "0"), "0");
}

// The counterpart of the table row where toggling does nothing: here the group deadline has
// passed, so the flag does change. It goes from 0 to 1, back to 0 and to 1 again, after which
// lock_all clears it.
TEST_F(AdminParticipants, ToggleUnlocksAndLocksAgainWhileALockIsInForce) {
    clock::set_now(clock::parse(AFTER_DEADLINE));
    const long long pid = add_participant(NASTY, "jan@example.nl");
    app.sign_in_admin();
    const std::string toggle = "/admin/deelnemer/" + std::to_string(pid) + "/toggle-lock";

    app.post(toggle, {});
    EXPECT_EQ(flashes(), (std::vector<web::Flash>{{"success", "✅ \"" + NASTY_HTML + "\" ontgrendeld — mag nu aanpassen."}}));
    EXPECT_FALSE(scoring::is_locked(pid));
    EXPECT_FALSE(scoring::is_ko_locked(pid));

    app.get("/admin/deelnemers");  // shows and so clears the flash
    app.post(toggle, {});
    EXPECT_EQ(flashes(), (std::vector<web::Flash>{{"success", "🔒 \"" + NASTY_HTML + "\" vergrendeld."}}));
    EXPECT_TRUE(scoring::is_locked(pid));

    // Lock-all withdraws an individual unlock granted after the deadline.
    app.post(toggle, {});
    // The third toggle has just unlocked the participant again, so the lock seen next can only
    // come from lock_all clearing the flag.
    app.post("/admin/deelnemers", {{"action", "lock_all"}});
    EXPECT_TRUE(scoring::is_locked(pid));
}

// Runs through the combinations of deadline and manual lock. When both apply the manual notice
// wins, as the last row shows, and the page must not show the deadline notice beside it.
TEST_F(AdminParticipants, PageShowsTheNoticeOfTheLockInForce) {
    add_participant("Anna", "anna@example.nl");
    struct {
        const char* now;
        const char* force;
        const char* notice;
        const char* status;
    } cases[] = {
        {BEFORE_DEADLINE, "0", "✅ Deadline nog niet verstreken — alle deelnemers kunnen vrij aanpassen.", ">Open<"},
        {AFTER_DEADLINE, "0", "⏰ <b>Deadline verstreken.</b> Voorspellingen zijn vergrendeld.", ">Vergrendeld<"},
        {BEFORE_DEADLINE, "1", "🔒 <b>Handmatig vergrendeld door admin.</b> Niemand kan aanpassen.", ">Vergrendeld<"},
        {AFTER_DEADLINE, "1", "🔒 <b>Handmatig vergrendeld door admin.</b>", ">Vergrendeld<"},
    };
    for (const auto& c : cases) {
        clock::set_now(clock::parse(c.now));
        app.sign_in_admin();  // an administrator sign-in lasts twelve hours of the moved clock
        // Written straight to the settings, because a lock_all request would also leave a flash
        // that ends up in the page.
        storage::save_setting_val("force_locked", c.force);
        const std::string body = app.get("/admin/deelnemers").body;
        EXPECT_NE(body.find(c.notice), std::string::npos) << c.now << " force " << c.force;
        // The first and the last occurrence coincide only if the marker does not occur twice. That
        // a notice is present at all is covered by the check above.
        EXPECT_EQ(body.find("data-notice"), body.rfind("data-notice")) << "one notice only";
        // The angle brackets tie the match to the full text of an element, so the same word inside
        // a longer sentence does not count.
        EXPECT_NE(body.find(c.status), std::string::npos) << c.now << " force " << c.force;
    }
}

// Puts one participant in each list and checks the rendering of both. The name and the address of
// the applicant contain markup, so each column has to escape its own value.
TEST_F(AdminParticipants, PageListsPendingAndApprovedWithBadgesEscaped) {
    const long long waiting = add_participant(NASTY, "<x>@example.nl", false);
    const long long pid = add_participant("Anna", "anna@example.nl");
    {
        auto db = storage::get_db();
        // Fixed dates make the two formats testable: the waiting list shows date and time up to
        // the minute, 2026-05-03 09:08, and the approved list only the date, 2026-05-02.
        sqlite(db).exec("UPDATE participants SET created_at = '2026-05-03 09:08:07' WHERE id = " + std::to_string(waiting));
        sqlite(db).exec("UPDATE participants SET created_at = '2026-05-02 10:11:12' WHERE id = " + std::to_string(pid));
    }
    // 40 match predictions (groups A-F whole, four of G), so seven group rankings; two knock-out
    // winners plus one row without a winner.
    int n = 0;
    // The counter n runs on across the groups: A to F take 36 predictions and G stops after four,
    // at 40. Each of the seven groups gets a ranking, although G is incomplete.
    for (const char* grp : {"A", "B", "C", "D", "E", "F", "G"})
        for (int idx = 0; idx < 6 && n < 40; ++idx, ++n) kp::testing::set_pred(pid, grp, idx, 1, 0);
    kp::testing::set_ko_pred(pid, 73, "Mexico");
    kp::testing::set_ko_pred(pid, 74, "Canada");
    // This row exists but names no winner, so the badge must say 2/31 and not 3/31.
    kp::testing::set_ko_pred(pid, 75, "");
    app.sign_in_admin();

    const auto res = app.get("/admin/deelnemers");
    ASSERT_EQ(res.status, 200);
    const std::string& b = res.body;
    EXPECT_NE(b.find("<title>Kopbalpot — Admin — Deelnemers</title>"), std::string::npos);
    EXPECT_NE(b.find("<b>" + NASTY_HTML + "</b></td><td>&lt;x&gt;@example.nl</td><td class=\"text-nowrap\">2026-05-03 09:08</td>"),
              std::string::npos);
    // The raw start of NASTY. Finding it anywhere in the page would mean that at least one place
    // prints the name unescaped.
    EXPECT_EQ(b.find("<i>&"), std::string::npos);
    // Any other attributes of the button may come before data-confirm, hence [^>]*. The question
    // mark is escaped because it is an operator in a regular expression.
    EXPECT_TRUE(std::regex_search(b, std::regex("<form method=\"post\" action=\"/admin/deelnemer/" + std::to_string(waiting) +
                                                "/verwijder\" class=\"d-inline\"><button [^>]*data-confirm=\"Afwijzen en verwijderen\\?\"")));
    // Partly filled in gives the orange badge with a tilde; the title carries the exact numbers.
    // The next test covers the two extremes, full and empty.
    EXPECT_NE(b.find(R"(style="background-color: #fd7e14" title="Wedstr.: 40/72">~ Wedstr.</span>)"), std::string::npos);
    EXPECT_NE(b.find(R"(style="background-color: #fd7e14" title="Groepen: 7/12">~ Groepen</span>)"), std::string::npos);
    EXPECT_NE(b.find(R"(style="background-color: #fd7e14" title="KO: 2/31">~ KO</span>)"), std::string::npos);
    EXPECT_NE(b.find(">2026-05-02</td>"), std::string::npos);
    EXPECT_NE(b.find("data-confirm=\"Wachtwoord resetten voor Anna?\""), std::string::npos);
    EXPECT_NE(b.find("href=\"/deelnemer/" + std::to_string(pid) + "\">bekijk</a>"), std::string::npos);
    EXPECT_EQ(b.find("Geen openstaande aanvragen"), std::string::npos);
    EXPECT_EQ(b.find("Nog geen goedgekeurde deelnemers"), std::string::npos);
}

// Twelve groups of six matches make 72 predictions and twelve rankings, so two badges are full,
// while the knock-out has no rows at all and must show 0/31 in red.
TEST_F(AdminParticipants, BadgesAreFullOrEmptyAtTheEnds) {
    const long long pid = add_participant("Anna", "anna@example.nl");
    for (const auto& grp : {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"})
        for (int idx = 0; idx < 6; ++idx) kp::testing::set_pred(pid, grp, idx, 1, 0, false);
    {
        auto db = storage::get_db();
        // Builds the group rankings once, after all 72 predictions are in. The Groepen badge
        // counts those rankings, not the predictions.
        storage::rerank_group_preds(db, pid);
    }
    app.sign_in_admin();
    const std::string b = app.get("/admin/deelnemers").body;
    EXPECT_NE(b.find(R"(bg-success" title="Wedstr.: 72/72">✓ Wedstr.</span>)"), std::string::npos);
    EXPECT_NE(b.find(R"(bg-success" title="Groepen: 12/12">✓ Groepen</span>)"), std::string::npos);
    EXPECT_NE(b.find(R"(bg-danger" title="KO: 0/31">✗ KO</span>)"), std::string::npos);
}

// Each list has its own placeholder text, and both must appear when the database has no
// participants.
TEST_F(AdminParticipants, EmptyListsSaySo) {
    app.sign_in_admin();
    const std::string b = app.get("/admin/deelnemers").body;
    EXPECT_NE(b.find("Geen openstaande aanvragen"), std::string::npos);
    EXPECT_NE(b.find("Nog geen goedgekeurde deelnemers"), std::string::npos);
}

TEST_F(AdminParticipants, PasswordPageSuggestsAFreshStrongPassword) {
    const long long pid = add_participant(NASTY, "jan@example.nl");
    app.sign_in_admin();
    const std::string path = "/admin/deelnemer/" + std::to_string(pid) + "/reset-wachtwoord";
    // The raw string needs the delimiter re, because the pattern itself contains a closing
    // parenthesis followed by a quote, which would end a plain raw string too early. The capture
    // group takes the suggested password: eight lower-case letters or digits.
    const std::regex suggestion(R"re(name="new_pw" type="text" required minlength="4" value="([a-z0-9]{8})")re");
    std::smatch first, second;
    // Both bodies are kept in named strings because the match results hold iterators into them.
    const std::string a = app.get(path).body, b = app.get(path).body;
    ASSERT_TRUE(std::regex_search(a, first, suggestion));
    ASSERT_TRUE(std::regex_search(b, second, suggestion));
    // The suggestion must be drawn anew for every request. With 36 possible characters in eight
    // positions, an accidental repeat is negligible.
    EXPECT_NE(first[1].str(), second[1].str());
    EXPECT_NE(a.find("Deelnemer: " + NASTY_HTML + " (jan@example.nl)"), std::string::npos);
    EXPECT_NE(a.find("<title>Kopbalpot — Wachtwoord resetten</title>"), std::string::npos);
}

// Length is judged after trimming the ends: "  abc  " leaves three characters and is refused,
// while " ab cd " leaves five, as the inner space stays. The last case is four characters but
// eight bytes in UTF-8.
TEST_F(AdminParticipants, NewPasswordNeedsFourCharactersAfterTrimming) {
    struct {
        const char* given;
        bool accepted;
    } cases[] = {{"  abc  ", false}, {"", false}, {"abcd", true}, {" ab cd ", true}, {"äöüé", true}};
    const long long pid = add_participant(NASTY, "jan@example.nl");
    app.sign_in_admin();
    const std::string path = "/admin/deelnemer/" + std::to_string(pid) + "/reset-wachtwoord";
    for (const auto& c : cases) {
        set_flag(pid, "approved", 1);
        app.get("/admin");  // clears earlier flashes
        const auto res = app.post(path, {{"new_pw", c.given}});
        // Read after the request, so that it holds either the new hash or the one that was kept.
        const std::string stored = storage::get_participant_by_id(pid)->password_hash;
        if (c.accepted) {
            EXPECT_EQ(App::header(res, "Location"), "/admin/deelnemers") << c.given;
            EXPECT_EQ(flashes(), (std::vector<web::Flash>{{"success", "✅ Wachtwoord van <b>" + NASTY_HTML + "</b> gewijzigd."}}));
            // The hash must belong to the trimmed text. Storing the password with its spaces would
            // shut out a participant who types it without them.
            EXPECT_TRUE(password::verify(text::trim(c.given), stored)) << c.given;
        } else {
            // A refusal leads back to the form of the same participant and not to the list, so the
            // administrator can try again.
            EXPECT_EQ(App::header(res, "Location"), path) << c.given;
            EXPECT_EQ(flashes(), (std::vector<web::Flash>{{"warning", "Wachtwoord min. 4 tekens."}}));
            EXPECT_FALSE(password::verify(text::trim(c.given), stored)) << c.given;
        }
    }
}

// Follows a reset through to the login. The administrator submits the password with spaces around
// it and the participant signs in without them. The second App has a session of its own but works
// on the same database.
TEST_F(AdminParticipants, ParticipantSignsInWithTheNewPassword) {
    const long long pid = add_participant("Anna", "anna@example.nl");
    app.sign_in_admin();
    app.post("/admin/deelnemer/" + std::to_string(pid) + "/reset-wachtwoord", {{"new_pw", " nieuw1 "}});
    App browser;
    const auto res = browser.post("/inloggen", {{"email", "anna@example.nl"}, {"password", "nieuw1"}});
    EXPECT_EQ(App::header(res, "Location"), "/voorspellingen");
}

// Approved and waiting participants are both exported. Sorting compares bytes, so upper case
// precedes lower case and É, whose first UTF-8 byte is 0xC3, comes after every ASCII letter:
// Alice, Tab, alice, bob, Émile.
TEST_F(AdminParticipants, ExportListsEveryoneByNameInByteOrder) {
    add_participant("bob", "bob@example.nl", true);
    add_participant("Émile", "emile@example.nl", false);
    add_participant("alice", "alice2@example.nl", true);
    add_participant("Alice", "alice@example.nl", false);
    // A tab separates the columns and a newline the rows, so either of them inside a name would
    // shift the layout. Both must come out as a space.
    add_participant("Tab\tin\nnaam", "tab@example.nl", true);
    app.sign_in_admin();

    const auto res = app.get("/admin/export/deelnemers");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(App::header(res, "Content-Disposition"), "attachment; filename=deelnemers_kopbalpot.txt");
    // Compared as a whole, which also fixes that there is no heading line and no newline after the
    // last row.
    EXPECT_EQ(res.body,
              "Alice\talice@example.nl\n"
              "Tab in naam\ttab@example.nl\n"
              "alice\talice2@example.nl\n"
              "bob\tbob@example.nl\n"
              "Émile\temile@example.nl");
}

// Nobody registered is not an error: the answer is still 200, with no heading or placeholder text
// in the file.
TEST_F(AdminParticipants, ExportOfAnEmptyPoolIsAnEmptyFile) {
    app.sign_in_admin();
    const auto res = app.get("/admin/export/deelnemers");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "");
}

}  // namespace
