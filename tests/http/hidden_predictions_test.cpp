// Predictions kept secret until their deadline: who sees a known prediction on which page, and when.
#include <gtest/gtest.h>

#include <functional>

#include "support/app.hpp"
#include "support/fill.hpp"
#include "util/clock.hpp"

namespace {

using namespace kp;
using kp::testing::add_participant;
using kp::testing::App;
using kp::testing::contains;
using kp::testing::TempDb;

// Each notice names its own deadline, so a page that hides the right predictions behind the wrong
// stage's deadline still fails the check on the notice.
const std::string GROUP_NOTICE = "🔒 Zichtbaar na de deadline (11 Jun 20:00)";
const std::string KO_NOTICE = "🔒 Zichtbaar na de deadline (28 Jun 20:00)";

// The order is that of NAMES in viewer_name, which is indexed by the enumerator's value; a new
// viewer needs its name in the same place.
enum class Viewer { Visitor, Other, Self, Admin };
const char* viewer_name(Viewer v) {
    static const char* const NAMES[] = {"visitor", "other participant", "self", "administrator"};
    return NAMES[int(v)];
}

// Anna's predictions are the ones looked for: 7–3 in the opening match (which ended 1–0), 6–5 in
// match 73 (decided) and Kaapverdie as champion; no other text on the pages shows them. Bram
// predicted the opening match exactly. Cas is the administrator, signed in as a participant too.
struct HiddenPool {
    long long anna, bram, cas;
};
// Needs an open TempDb, since everything is written to storage. Anna ends up with one group
// prediction and two knock-out predictions, the numbers behind the 1/72 and 2/31 looked for
// further down.
HiddenPool pool_with_known_predictions() {
    HiddenPool p{add_participant("Anna", "a@x.nl"), add_participant("Bram", "b@x.nl"), add_participant("Cas", "c@x.nl")};
    // With 1–0 as the result, Bram is the only one who predicted it exactly. Anna's 7–3 has the
    // same winner but another score, so the exact mark on the wall screen can only come from Bram.
    kp::testing::set_result("A", 0, 1, 0);
    kp::testing::set_pred(p.anna, "A", 0, 7, 3);
    kp::testing::set_pred(p.bram, "A", 0, 1, 0);
    kp::testing::set_ko_result(73, "Zuid-Korea", 1, 0);
    kp::testing::set_ko_pred(p.anna, 73, "Zuid-Korea", 6, 5);
    // The winner predicted for match 103 counts as Anna's champion, and nobody else predicts one.
    // That makes the name a usable marker for the champion pages.
    kp::testing::set_ko_pred(p.anna, 103, "Kaapverdie", 2, 1);
    // Hiding is off by default, so without this line the first moments of the table would show
    // everything.
    storage::save_setting_val("hide_preds_until_deadline", "1");
    return p;
}

// A visitor is an App without any session, hence the empty case. Cas gets the administrator flag
// on top of an ordinary participant's session, so he can open the participants' pages too.
void sign_in(App& app, const HiddenPool& p, Viewer v) {
    switch (v) {
        case Viewer::Visitor: break;
        case Viewer::Other: app.sign_in_as(p.bram, "Bram"); break;
        case Viewer::Self: app.sign_in_as(p.anna, "Anna"); break;
        case Viewer::Admin: app.sign_in_as(p.cas, "Cas", true); break;
    }
}

// Moments relative to the two deadlines, 11 June 20:00 and 28 June 20:00. The order must match
// NAMES in moment_name.
enum class Moment { BeforeGroupDeadline, BetweenDeadlines, AfterBoth };
clock::LocalTime at(Moment m) {
    switch (m) {
        case Moment::BeforeGroupDeadline: return clock::make(2026, 6, 5, 12);
        // Two hours past the group deadline but seventeen days before the knock-out one, so the
        // two stages must behave differently on the same page.
        case Moment::BetweenDeadlines: return clock::make(2026, 6, 11, 22);  // the opening match's day
        case Moment::AfterBoth: return clock::make(2026, 7, 1, 12);
    }
    // Not reached for the three enumerators; it gives the function a value to return after the
    // switch.
    return {};
}
const char* moment_name(Moment m) {
    static const char* const NAMES[] = {"before the group deadline", "between the deadlines", "after both"};
    return NAMES[int(m)];
}

// What a page shows: Anna's own predictions of a stage, or the pool's taken together.
enum class Shows { AnnasGroup, AnnasKnockout, PoolsGroup, PoolsKnockout };

struct Page {
    // Only used in failure messages, where it tells apart entries that request the same path.
    const char* name;
    // A function rather than a string, because the head-to-head pages need an opponent that
    // depends on the viewer and on ids known only once the pool exists.
    std::function<std::string(const HiddenPool&, Viewer)> path;
    Shows shows;
    std::string marker;  // on the page exactly when the predictions are shown
    // Entries with this flag are skipped for a visitor, who is not signed in as anyone.
    bool participants_only = false;
};

std::vector<Page> hidden_pages() {
    // The path is captured by value: the returned function outlives the call that made it, so a
    // reference would dangle.
    const auto fixed = [](std::string path) { return [path](const HiddenPool&, Viewer) { return path; }; };
    const auto profile = [](const HiddenPool& p, Viewer) { return "/deelnemer/" + std::to_string(p.anna); };
    // Compared with Anna, or Anna with Bram: her own column holds her prediction.
    const auto h2h = [](std::string base) {
        // Nobody is compared with themselves: Anna gets Bram as opponent, Bram and Cas get Anna.
        // Either way Anna is one of the two columns.
        return [base](const HiddenPool& p, Viewer v) { return base + std::to_string(v == Viewer::Self ? p.bram : p.anna); };
    };
    // Several paths occur twice with a different stage. Between the deadlines such a page must
    // show its group part and hide its knock-out part in one and the same answer.
    return {
        {"profile, group stage", profile, Shows::AnnasGroup, "7–3"},
        {"profile, knock-out", profile, Shows::AnnasKnockout, "6–5"},
        {"overview, match days", fixed("/voorspellingen/overzicht?dag=2026-06-11"), Shows::AnnasGroup, "7–3"},
        {"overview, knock-out", fixed("/voorspellingen/overzicht?dag=r32"), Shows::AnnasKnockout, "6–5"},
        {"home page teaser", fixed("/"), Shows::AnnasGroup, "7–3"},
        {"dashboard head-to-head", h2h("/dashboard?pid="), Shows::AnnasGroup, "7–3", true},
        {"head-to-head page", h2h("/dashboard/h2h?pid="), Shows::AnnasGroup, "7–3", true},
        {"dashboard consensus", fixed("/dashboard"), Shows::PoolsGroup, "kp-cons-row", true},
        {"dashboard champion", fixed("/dashboard"), Shows::PoolsKnockout, "Kaapverdie", true},
        {"champion page", fixed("/dashboard/kampioen"), Shows::PoolsKnockout, "Kaapverdie", true},
        {"consensus page, group stage", fixed("/dashboard/consensus"), Shows::PoolsGroup, "Mexico – Zuid-Afrika", true},
        {"consensus page, knock-out", fixed("/dashboard/consensus"), Shows::PoolsKnockout, "id=\"round-r32\"", true},
    };
}

// Crosses four viewers and three moments with the whole page list. Each combination must show the
// marker, or else leave it out and give the notice for that stage.
TEST(HiddenPredictions, WhoSeesWhatOnEveryPageAroundTheDeadlines) {
    struct Case {
        Viewer viewer;
        Moment moment;
        bool annas_group, annas_ko, pools_group, pools_ko;
    };
    using V = Viewer;
    using M = Moment;
    // Own predictions are visible to their owner at any moment, but the pool's taken together are
    // not: before the deadline Anna sees her 7–3 and no consensus. The administrator sees all four
    // kinds from the start, and after both deadlines so does everyone.
    const Case cases[] = {
        {V::Visitor, M::BeforeGroupDeadline, false, false, false, false},
        {V::Other, M::BeforeGroupDeadline, false, false, false, false},
        {V::Self, M::BeforeGroupDeadline, true, true, false, false},
        {V::Admin, M::BeforeGroupDeadline, true, true, true, true},
        {V::Visitor, M::BetweenDeadlines, true, false, true, false},
        {V::Other, M::BetweenDeadlines, true, false, true, false},
        {V::Self, M::BetweenDeadlines, true, true, true, false},
        {V::Admin, M::BetweenDeadlines, true, true, true, true},
        {V::Visitor, M::AfterBoth, true, true, true, true},
        {V::Other, M::AfterBoth, true, true, true, true},
        {V::Self, M::AfterBoth, true, true, true, true},
        {V::Admin, M::AfterBoth, true, true, true, true},
    };
    TempDb tdb;
    const HiddenPool pool = pool_with_known_predictions();
    for (const auto& c : cases) {
        clock::set_now(at(c.moment));
        for (const auto& page : hidden_pages()) {
            if (page.participants_only && c.viewer == Viewer::Visitor) continue;
            // A new App for each request, so no session is carried over from the previous viewer.
            App app;
            sign_in(app, pool, c.viewer);
            const std::string path = page.path(pool, c.viewer);
            const auto res = app.get(path);
            const std::string where = std::string(page.name) + " (" + path + "), " + viewer_name(c.viewer) + ", " +
                                      moment_name(c.moment);
            // Stops the test at once: on an error page the marker would be missing too, which
            // would look like correct hiding.
            ASSERT_EQ(res.status, 200) << where;
            // Indexed by Shows, so the order must be that of the enum. For a visitor between the
            // deadlines the row reads true, false, true, false; a PoolsGroup page takes index 2
            // and must show its marker.
            const bool shown[] = {c.annas_group, c.annas_ko, c.pools_group, c.pools_ko};
            const bool expected = shown[int(page.shows)];
            EXPECT_EQ(contains(res.body, page.marker), expected) << where;
            const bool group = page.shows == Shows::AnnasGroup || page.shows == Shows::PoolsGroup;
            // The notice is required only where something is hidden. Its absence is not checked
            // otherwise, because the page's other stage may still be hidden.
            if (!expected) {
                EXPECT_TRUE(contains(res.body, group ? GROUP_NOTICE : KO_NOTICE)) << where;
            }
        }
    }
}

TEST(HiddenPredictions, OffByDefaultSoEveryoneSeesEverythingBeforeTheDeadline) {
    TempDb tdb;
    clock::set_now(at(Moment::BeforeGroupDeadline));
    const HiddenPool pool = pool_with_known_predictions();
    // Runs the seeding again on a database that already holds a choice.
    storage::init_db();
    EXPECT_EQ(storage::get_setting_val("hide_preds_until_deadline"), "1");  // seeding keeps a stored choice
    // Only the exact text 1 hides anything. An empty value or another word counts as off, so both
    // of Anna's scores appear to a visitor before the deadline.
    for (const char* off : {"0", "", "ja"}) {
        storage::save_setting_val("hide_preds_until_deadline", off);
        const std::string html = App().get("/deelnemer/" + std::to_string(pool.anna)).body;
        EXPECT_TRUE(contains(html, "7–3")) << off;
        EXPECT_TRUE(contains(html, "6–5")) << off;
        // Both notices start with the lock, so this one check covers them.
        EXPECT_FALSE(contains(html, "🔒")) << off;
    }
    // A second, untouched database, to read the seeded default rather than a value saved above.
    TempDb fresh;
    EXPECT_EQ(storage::get_setting_val("hide_preds_until_deadline"), "0");
}

TEST(HiddenPredictions, AHiddenProfileKeepsItsScoreAndHowManyPredictionsThereAre) {
    TempDb tdb;
    clock::set_now(at(Moment::BeforeGroupDeadline));
    const HiddenPool pool = pool_with_known_predictions();
    const std::string html = App().get("/deelnemer/" + std::to_string(pool.anna)).body;
    // How many predictions there are stays public while their contents are hidden. Match 0 of
    // group A makes 1 of 72; matches 73 and 103 make 2 of the 31 numbered 73 to 103.
    EXPECT_TRUE(contains(html, "1/72 wedstrijden ingevuld"));
    EXPECT_TRUE(contains(html, "2/31 KO-duels ingevuld"));
    EXPECT_TRUE(contains(html, "id=\"total-score\""));
    EXPECT_FALSE(contains(html, "id=\"group-A\""));  // no group card, so no positions or points either
    // The standings keep the counts too.
    const std::string stand = App().get("/stand").body;
    EXPECT_TRUE(contains(stand, "2/31"));
}

TEST(HiddenPredictions, TheWallScreenHidesWhoPredictedAScoreExactly) {
    TempDb tdb;
    clock::set_now(at(Moment::BeforeGroupDeadline));
    const HiddenPool pool = pool_with_known_predictions();
    // A visitor before the deadline: the mark would give away that Bram predicted 1–0.
    EXPECT_FALSE(contains(App().get("/tv").body, "title=\"exact voorspeld\""));
    App admin;
    admin.sign_in_as(pool.cas, "Cas", true);
    EXPECT_TRUE(contains(admin.get("/tv").body, "title=\"exact voorspeld\""));
    // The match belongs to the group stage, so the mark may appear once the first deadline has
    // passed, although the knock-out one is still ahead.
    clock::set_now(at(Moment::BetweenDeadlines));
    EXPECT_TRUE(contains(App().get("/tv").body, "title=\"exact voorspeld\""));
}

TEST(HiddenPredictions, TheSwitchOnThePointsPageAndWhatTheRulesSay) {
    TempDb tdb;
    App app;
    app.sign_in_admin();
    // The attributes must appear in this exact order, with checked last; an unticked box therefore
    // does not contain this text.
    const auto checked = R"(id="hide_preds_until_deadline" name="hide_preds_until_deadline" value="1" checked)";
    EXPECT_FALSE(contains(app.get("/admin/punten").body, checked));
    EXPECT_TRUE(contains(App().get("/reglement").body, "zijn voor iedereen zichtbaar, ook vóór de deadline."));

    // The whole form as the browser sends it, with the switch on, then off (an unticked box sends nothing).
    std::multimap<std::string, std::string> form;
    // Starts from every points setting at its default, so the posts below differ from each other
    // only in the switch.
    for (const auto& [key, def] : storage::DEFAULT_PTS()) form.emplace(key, std::to_string(def));
    form.emplace("hide_preds_until_deadline", "1");
    EXPECT_EQ(app.post("/admin/punten", form).status, 302);
    EXPECT_EQ(storage::get_setting_val("hide_preds_until_deadline"), "1");
    EXPECT_TRUE(contains(app.get("/admin/punten").body, checked));
    const std::string rules = App().get("/reglement").body;
    EXPECT_TRUE(contains(rules, "de groepsfase tot <b>11 June 2026 om 20:00</b>"));
    EXPECT_TRUE(contains(rules, "het knock-out schema en de kampioen tot <b>28 June 2026 om 20:00</b>"));

    for (const char* value : {"on", "2", ""}) {
        // The form is a multimap, so emplace adds a second value instead of replacing the first.
        // Without the erase the earlier 1 would be sent along.
        form.erase("hide_preds_until_deadline");
        form.emplace("hide_preds_until_deadline", value);
        app.post("/admin/punten", form);
        EXPECT_EQ(storage::get_setting_val("hide_preds_until_deadline"), "0") << value;
    }
    form.erase("hide_preds_until_deadline");
    // Stores 1 directly, so that the 0 read afterwards can only come from the post without the
    // field.
    storage::save_setting_val("hide_preds_until_deadline", "1");
    app.post("/admin/punten", form);
    EXPECT_EQ(storage::get_setting_val("hide_preds_until_deadline"), "0");

    // Only the administrator changes it.
    App stranger;
    // The administrator's post also answers 302, so the status does not tell refusal from success.
    // The stored value does.
    EXPECT_EQ(stranger.post("/admin/punten", {{"hide_preds_until_deadline", "1"}}).status, 302);
    EXPECT_EQ(storage::get_setting_val("hide_preds_until_deadline"), "0");
}

}  // namespace
