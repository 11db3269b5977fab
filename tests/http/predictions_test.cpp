// The participant's prediction pages: hub, group-stage save with its rankings, bracket save,
// random test data, and the locks on all of them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "pages/entry_components.hpp"
#include "pages/predictions.hpp"
#include "storage/settings.hpp"
#include "support/app.hpp"
#include "support/fill.hpp"
#include "tournament/simulation.hpp"
#include "tournament/standings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::TempDb;
using nlohmann::json;

using kp::testing::contains;

// "A_0=2-0 B_1=1-1", in key order: what match_preds holds for the participant.
std::string stored_scores(long long pid) {
    // Both maps run in key order, so the text does not depend on the order of saving: B_1 saved
    // before A_0 still gives "A_0=1-3 B_1=0-0". A participant without scores gives an empty
    // string. Each stored score is expected to have both goals.
    std::string out;
    for (const auto& [grp, matches] : storage::get_match_preds(pid))
        for (const auto& [idx, s] : matches)
            out += (out.empty() ? "" : " ") + grp + "_" + std::to_string(idx) + "=" + std::to_string(*s.home) + "-" +
                   std::to_string(*s.away);
    return out;
}

using kp::testing::sql_int;

// The suites below are aliases of this one fixture. TEST_F takes the suite name from the alias, so
// the reports separate group saves, pages, bracket saves and test data while they share the same
// start: one signed-in participant, before both deadlines.
class Participant : public ::testing::Test {
protected:
    void SetUp() override {
        clock::set_now(clock::make(2026, 6, 1, 12));
        pid = kp::testing::add_participant("Anna", "anna@example.com");
        app.sign_in_as(pid, "Anna");
    }
    // Moves the clock and nothing else. 12 June lies past the group deadline but before the
    // bracket's, which is 28 June 20:00; 29 June lies past both.
    void after_deadline(bool ko_too = false) {
        clock::set_now(ko_too ? clock::make(2026, 6, 29, 12) : clock::make(2026, 6, 12, 12));
    }
    // The update has no WHERE because the fixture has one participant; with more of them it would
    // unlock everybody.
    void unlock() { kp::testing::exec("UPDATE participants SET unlocked = 1"); }
    // Every group ranked in draw order, so the round of 32 is fully known.
    void rank_all_groups_in_draw_order() {
        // Writes the rankings directly, without any scores behind them. In draw order Zuid-Afrika
        // is second in group A and Zuid-Korea third, which is where the team names in the bracket
        // tests come from.
        for (const auto& grp : tournament::group_letters()) {
            const auto& teams = tournament::GROUPS.at(grp);
            kp::testing::set_ranking_pred(pid, grp, Ranking(teams.begin(), teams.end()));
        }
    }

    // Declared before the application, so the database exists first and is destroyed last.
    TempDb db;
    App app;
    long long pid = 0;
};

// A complete bracket on the participant's rankings: the first free candidate in every
// best-third slot, and the first team winning 1-0 everywhere but a 2-2 final on penalties.
json full_bracket(long long pid) {
    const RankingMap rankings = storage::get_group_preds(pid);
    Best3Picks choices;
    std::set<std::string> used;
    // Starts as an object, because a default json value is null and would be sent as null, not as
    // {}, if nothing were added.
    json best3 = json::object();
    // insert().second is true for a team that no earlier slot took, so each third is used once: a
    // slot that offers Zuid-Korea when it is already taken goes on to its next candidate, for
    // instance Qatar. A slot whose candidates are all taken gets no entry, so a caller that needs
    // eight choices has to check for them.
    for (const auto& slot : tournament::best3_slots())
        for (const auto& team : tournament::get_best3_options(slot.letters, rankings))
            if (used.insert(team).second) {
                choices[slot.id] = team;
                best3[std::to_string(slot.id)] = team;
                break;
            }
    WinnerMap winners;
    json matches = json::object();
    // bracket_teams finds the teams of a later match in winners, so the ids must come with the
    // feeding matches first: 73 and 75 before 89.
    for (int mid : tournament::ko_match_ids()) {
        const auto [t1, t2] = tournament::bracket_teams(mid, rankings, choices, winners);
        const bool final = mid == tournament::FINAL_ID;
        // The final goes to the second team on penalties, so its winner cannot be read from the
        // goals; everywhere else the goals already decide it.
        winners[mid] = final ? t2 : t1;
        // Both arms of the conditional are json, because a team name and nullptr have no common
        // type. "pen" is thus null in every match but the final.
        matches[std::to_string(mid)] = {{"h", final ? 2 : 1}, {"a", final ? 2 : 0},
                                        {"pen", final ? json(t2) : json(nullptr)}, {"winner", winners[mid]}};
    }
    return {{"matches", matches}, {"best3", best3}};
}

using GroupSaveTest = Participant;

TEST_F(GroupSaveTest, EachRequestStoresExactlyWhatItShould) {
    struct Case {
        const char* name;
        // A save made first shows whether a later one replaces, keeps or loses the rows that were
        // there.
        const char* before;  // a save made first, or empty
        const char* body;
        int status;
        const char* stored;
    };
    // The table shows two ways to treat bad input. A score with a null or missing side is left out
    // and the rest of the body is stored: C_3 is dropped while L_5 goes in. A wrong key or goal
    // value refuses the whole body, including a valid A_0 beside it. Groups run from A to L,
    // indexes from 0 to 5 and goals from 0 to 30, as the cases just past those ends show.
    const Case cases[] = {
        {"one match", "", R"({"scores": {"A_0": {"h": 2, "a": 0}}})", 200, "A_0=2-0"},
        {"a replacement", R"({"scores": {"A_0": {"h": 2, "a": 0}}})", R"({"scores": {"A_0": {"h": 1, "a": 3}}})", 200,
         "A_0=1-3"},
        {"earlier rows stay", R"({"scores": {"B_1": {"h": 0, "a": 0}}})", R"({"scores": {"A_0": {"h": 1, "a": 3}}})",
         200, "A_0=1-3 B_1=0-0"},
        {"a null side is skipped", "", R"({"scores": {"C_3": {"h": 2, "a": null}, "L_5": {"h": 30, "a": 0}}})", 200,
         "L_5=30-0"},
        {"a missing side is skipped", "", R"({"scores": {"C_3": {"h": 2}}})", 200, ""},
        {"a fraction refuses all", "", R"({"scores": {"A_0": {"h": 1, "a": 0}, "D_2": {"h": 2.7, "a": 1}}})", 400, ""},
        {"an unknown group refuses all", "", R"({"scores": {"A_0": {"h": 1, "a": 0}, "M_0": {"h": 1, "a": 0}}})", 400,
         ""},
        {"index 6 refuses all", "", R"({"scores": {"A_0": {"h": 1, "a": 0}, "A_6": {"h": 1, "a": 0}}})", 400, ""},
        {"a key without index", "", R"({"scores": {"A_x": {"h": 1, "a": 0}}})", 400, ""},
        {"a key with two underscores", "", R"({"scores": {"A_0_1": {"h": 1, "a": 0}}})", 400, ""},
        {"31 goals keep the earlier row", R"({"scores": {"A_0": {"h": 2, "a": 0}}})",
         R"({"scores": {"A_0": {"h": 31, "a": 0}}})", 400, "A_0=2-0"},
        {"negative goals", "", R"({"scores": {"B_0": {"h": 1, "a": -1}}})", 400, ""},
        {"text goals", "", R"({"scores": {"B_0": {"h": "twee", "a": 1}}})", 400, ""},
        {"scores not an object", "", R"({"scores": [1, 2]})", 400, ""},
        {"a body that is no JSON", R"({"scores": {"A_0": {"h": 2, "a": 0}}})", "h=2&a=1", 400, "A_0=2-0"},
        {"no scores at all keep the earlier row", R"({"scores": {"A_0": {"h": 2, "a": 0}}})", "{}", 400, "A_0=2-0"},
    };
    for (const auto& c : cases) {
        // The cases share one database, so the scores of the previous one have to go first. The
        // rankings it left behind stay, but this test does not look at them.
        kp::testing::exec("DELETE FROM match_preds");
        // An empty string means no earlier save, which its first character tells.
        if (*c.before) {
            ASSERT_EQ(app.post_json("/voorspellingen/wedstrijden", c.before).status, 200) << c.name;
        }
        const auto res = app.post_json("/voorspellingen/wedstrijden", c.body);
        EXPECT_EQ(res.status, c.status) << c.name;
        // The answer is parsed for refusals too, so even a body that is no JSON must be answered
        // with a JSON object.
        EXPECT_EQ(json::parse(res.body)["ok"], c.status == 200) << c.name;
        EXPECT_EQ(stored_scores(pid), c.stored) << c.name;
    }
}

TEST_F(GroupSaveTest, RankingOfTheSavedGroupFollowsEverySave) {
    // A_0 is Mexico against Zuid-Afrika. After 2–0 Mexico has three points, Tsjechie and
    // Zuid-Korea have nothing but an even goal difference, and Zuid-Afrika is last with minus two.
    // The two teams without a match are equal on everything and come in name order.
    app.post_json("/voorspellingen/wedstrijden", R"({"scores": {"A_0": {"h": 2, "a": 0}}})");
    RankingMap ranked = storage::get_group_preds(pid);
    // Just the group with a score gets a ranking; the other eleven stay absent and are not filled
    // in with some default order.
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked["A"], (Ranking{"Mexico", "Tsjechie", "Zuid-Korea", "Zuid-Afrika"}));

    // The same match is now won by the other side, so first and last change places. A ranking that
    // was stored once and then kept would still have Mexico on top.
    app.post_json("/voorspellingen/wedstrijden", R"({"scores": {"A_0": {"h": 0, "a": 2}}})");
    EXPECT_EQ(storage::get_group_preds(pid)["A"], (Ranking{"Zuid-Afrika", "Tsjechie", "Zuid-Korea", "Mexico"}));
}

TEST_F(GroupSaveTest, LockedParticipantStoresNothingAndIsToldWhy) {
    after_deadline();
    const auto res = app.post_json("/voorspellingen/wedstrijden", R"({"scores": {"A_0": {"h": 2, "a": 0}}})");
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(json::parse(res.body),
              json({{"ok", false}, {"error", "De groepsfase is vergrendeld: je wijzigingen zijn niet opgeslagen."}}));
    EXPECT_EQ(stored_scores(pid), "");

    // The clock still stands past the deadline, so the same request now succeeds through the
    // participant's own flag alone.
    unlock();
    EXPECT_EQ(app.post_json("/voorspellingen/wedstrijden", R"({"scores": {"A_0": {"h": 2, "a": 0}}})").status, 200);
    EXPECT_EQ(stored_scores(pid), "A_0=2-0");
}

TEST_F(GroupSaveTest, RankingOfAGroupWithoutScoresSurvivesASave) {
    // An older or restored pool: a ranking of group B without any score of B.
    kp::testing::set_ranking_pred(pid, "B", {"Canada", "Qatar", "Zwitserland", "Bosnie & Herzegovina"});
    // Working out every group again at each save would replace B's ranking by one made from no
    // scores at all; the save may touch group A and nothing else.
    ASSERT_EQ(app.post_json("/voorspellingen/wedstrijden", R"({"scores": {"A_0": {"h": 2, "a": 0}}})").status, 200);
    const RankingMap ranked = storage::get_group_preds(pid);
    EXPECT_EQ(ranked.at("B"), (Ranking{"Canada", "Qatar", "Zwitserland", "Bosnie & Herzegovina"}));
    EXPECT_EQ(ranked.at("A")[0], "Mexico");
}

using PredictionPagesTest = Participant;

TEST_F(PredictionPagesTest, EntryPageShowsSavedScoresLockedOrReadOnly) {
    app.post_json("/voorspellingen/wedstrijden", R"({"scores": {"A_0": {"h": 2, "a": 1}}})");
    auto res = app.get("/voorspellingen/wedstrijden");
    EXPECT_TRUE(contains(res.body, "<title>Kopbalpot — Groepsfase voorspellen</title>"));
    EXPECT_TRUE(contains(res.body, "🔒 2–1"));
    // The hidden input carries the match key and the side, the same "A_0" and "h" that the posted
    // JSON uses.
    EXPECT_TRUE(contains(res.body, R"(type="hidden" class="score-val" data-key="A_0" data-side="h" value="2")"));
    // Names are stored without accents and shown with them: the ranking test above expects
    // "Tsjechie" from storage.
    EXPECT_TRUE(contains(res.body, "Tsjechië"));
    EXPECT_TRUE(contains(res.body, R"(id="saveBtn")"));

    // In the read-only page the score is a plain badge. The inputs and the save button are both
    // gone, so the page holds nothing that could be sent.
    after_deadline();
    res = app.get("/voorspellingen/wedstrijden");
    EXPECT_TRUE(contains(res.body, "Deadline verstreken — alleen bekijken."));
    EXPECT_TRUE(contains(res.body, R"(<span class="badge bg-success score-badge">2–1</span>)"));
    EXPECT_FALSE(contains(res.body, R"(id="saveBtn")"));
    EXPECT_FALSE(contains(res.body, "score-val"));
}

TEST_F(PredictionPagesTest, HubCountsBothKindsAndEachButtonFollowsItsOwnLock) {
    // Six groups of six matches make 36 of the 72, so the progress bar must stand at exactly 50%.
    json scores = json::object();
    for (const auto& grp : {"A", "B", "C", "D", "E", "F"})
        for (int i = 0; i < 6; ++i) scores[std::string(grp) + "_" + std::to_string(i)] = {{"h", 1}, {"a", 0}};
    // A braced pair that starts with a string becomes an object, so this sends {"scores": {...}}
    // and not an array.
    app.post_json("/voorspellingen/wedstrijden", json{{"scores", scores}}.dump());
    auto res = app.get("/voorspellingen");
    EXPECT_TRUE(contains(res.body, "36/72 wedstrijden"));
    EXPECT_TRUE(contains(res.body, R"(id="matchProgress" style="width: 50%")"));
    EXPECT_TRUE(contains(res.body, "0/31 knock-outwedstrijden"));
    EXPECT_TRUE(contains(res.body, "Invullen →"));
    EXPECT_FALSE(contains(res.body, "⏰ Deadline verstreken."));

    // The save above ranked just the six groups with scores. full_bracket needs all twelve, or the
    // matches fed by the others would have no teams.
    rank_all_groups_in_draw_order();
    app.post_json("/voorspellingen/knockout", full_bracket(pid).dump());
    // Between the two deadlines the group stage is closed and the bracket still open.
    after_deadline();
    res = app.get("/voorspellingen");
    EXPECT_TRUE(contains(res.body, "31/31 knock-outwedstrijden"));
    EXPECT_TRUE(contains(res.body, R"(id="koProgress" style="width: 100%")"));
    // The notice names the group stage while the bracket is still open; once both deadlines have
    // passed, the general text takes its place.
    EXPECT_TRUE(contains(res.body, "⏰ Deadline groepsfase verstreken."));
    EXPECT_TRUE(contains(res.body, R"(<a class="btn btn-outline-secondary" href="/voorspellingen/wedstrijden">Bekijken</a>)"));
    EXPECT_TRUE(contains(res.body, R"(<a class="btn btn-wk" href="/voorspellingen/knockout">Invullen →</a>)"));

    after_deadline(true);
    res = app.get("/voorspellingen");
    EXPECT_TRUE(contains(res.body, "⏰ Deadline verstreken."));
    EXPECT_FALSE(contains(res.body, "Invullen →"));
    EXPECT_TRUE(contains(res.body, R"(<a class="btn btn-outline-secondary" href="/voorspellingen/knockout">Bekijken</a>)"));
}

TEST_F(PredictionPagesTest, BracketPageNoticesAndItsSlotData) {
    // The query asks for a warning, and the stored data decide which one: without group
    // predictions it is to fill those in first, and with a saved bracket, further on, it is that
    // the group stage was changed.
    auto res = app.get("/voorspellingen/knockout?waarschuwing=1");
    EXPECT_TRUE(contains(res.body, "<title>Kopbalpot — Knock-out schema</title>"));
    EXPECT_TRUE(contains(res.body, "⚠ Vul eerst de groepsfase in."));
    EXPECT_FALSE(contains(res.body, "Je hebt de groepsfase gewijzigd")) << "no bracket saved yet";
    EXPECT_TRUE(contains(res.body, "Deadline: <b>28 Jun 2026 20:00</b>."));
    EXPECT_TRUE(contains(res.body, R"(id="saveBtn")"));
    // Without rankings a slot has labels but no teams, and its list of candidates is empty rather
    // than null, since 74 does take a best third.
    EXPECT_TRUE(contains(res.body, R"("74":{"t1":"","lbl1":"Winnaar Groep E","t2":"","lbl2":"Nr.3 A/B/C/D/F","best3":[]})"));

    rank_all_groups_in_draw_order();
    kp::testing::set_ko_pred(pid, 73, "Zuid-Afrika");
    EXPECT_TRUE(contains(app.get("/voorspellingen/knockout?waarschuwing=1").body, "<b>Je hebt de groepsfase gewijzigd.</b>"));
    // The same stored data without the query give neither notice, so opening the page normally
    // does not warn.
    res = app.get("/voorspellingen/knockout");
    EXPECT_FALSE(contains(res.body, "Vul eerst de groepsfase in"));
    EXPECT_FALSE(contains(res.body, "Je hebt de groepsfase gewijzigd"));
    // The ampersand in a team name stands in the page as a JSON escape, and the raw string keeps
    // that backslash literally.
    EXPECT_TRUE(contains(res.body, R"("73":{"t1":"Zuid-Afrika","lbl1":"Nr.2 Groep A","t2":"Bosnie \u0026 Herzegovina")"));
    // The candidates of 74 are the third teams of A, B, C, D and F, in the order of the letters in
    // its label.
    EXPECT_TRUE(contains(res.body, R"("best3":["Zuid-Korea","Qatar","Haiti","Australie","Zweden"])"));

    after_deadline();
    EXPECT_FALSE(contains(app.get("/voorspellingen/knockout").body, "vergrendeld")) << "the group deadline alone";
    after_deadline(true);
    res = app.get("/voorspellingen/knockout");
    EXPECT_TRUE(contains(res.body, "KO-bracket vergrendeld na deadline (28 Jun 2026 20:00)."));
    EXPECT_FALSE(contains(res.body, R"(id="saveBtn")"));
    EXPECT_TRUE(contains(res.body, R"("locked":true)"));
}

// The bracket's data block is written without a JSON tree: whatever a name holds (UTF-8, quotes,
// control characters, invalid bytes, an end of the script), it must be the bytes the JSON library
// and the script's escaping make of the same data.
TEST_F(PredictionPagesTest, BracketDataBlockIsTheLibrarysJsonWhateverTheNamesHold) {
    // The literal is split after \xA7 because a hex escape takes every hex digit that follows, and
    // the "a" of "ao" is one. The name also holds a line separator, U+2028, and ends in a lone
    // 0xFF, which is not valid UTF-8.
    const std::string odd = "Cura\xC3\xA7" "ao \"</script>\" \\ \x01\t & \xE2\x80\xA8 \xFF";
    // One slot has a list of candidates and the other has none, so the block must write an array
    // for the first and null for the second. In the saved records below, an absent goal becomes
    // null while an empty name stays an empty string.
    const pages::SlotMap slots{{73, {odd, "Nr.2 Groep A", "", "Nr.3 A/B/C", std::vector<std::string>{"Qatar", odd}}},
                               {74, {"Haiti", "Winnaar Groep E", "Brazilie", "Nr.2 Groep F", std::nullopt}}};
    const KoMap saved{{73, {2, std::nullopt, odd, "Haiti"}}, {90, {1, 1, "", ""}}};
    const Best3Picks choices{{73, odd}, {74, "Qatar"}};
    const std::string html = pages::ko_bracket_scripts(slots, saved, "/voorspellingen/knockout", true, choices,
                                                       pages::BracketSave::Partial, {"00ff", "p7"});

    using ordered = nlohmann::ordered_json;
    // The ordered variant keeps the keys in the order they are added. The comparison is byte for
    // byte, and the ordinary json type would sort them by name.
    ordered slot_data = ordered::object(), saved_data = ordered::object(), choice_data = ordered::object();
    for (const auto& [mid, s] : slots)
        slot_data[std::to_string(mid)] = {{"t1", s.t1}, {"lbl1", s.lbl1}, {"t2", s.t2}, {"lbl2", s.lbl2},
                                          {"best3", s.best3 ? ordered(*s.best3) : ordered(nullptr)}};
    for (const auto& [mid, r] : saved)
        saved_data[std::to_string(mid)] = {{"h", r.h ? ordered(*r.h) : ordered(nullptr)},
                                           {"a", r.a ? ordered(*r.a) : ordered(nullptr)}, {"pen", r.pen}, {"winner", r.winner}};
    for (const auto& [mid, team] : choices) choice_data[std::to_string(mid)] = team;
    ordered rounds = ordered::array();
    // Takes any range of matches, so the final can go in as an array of one. Each match becomes a
    // list of its id and its two sources: 89, fed by 73 and 75, is written as [89,73,75].
    auto add_round = [&rounds](const auto& matches) {
        ordered list = ordered::array();
        for (const tournament::KoMatch& m : matches) list.push_back({m.id, m.src1, m.src2});
        rounds.push_back(std::move(list));
    };
    add_round(tournament::R16);
    add_round(tournament::QF);
    add_round(tournament::SF);
    add_round(std::array{tournament::FINAL});
    // The order of these keys is part of the expectation: the page has to write them in the same
    // sequence.
    const ordered data{{"slots", slot_data}, {"saved", saved_data}, {"best3p", choice_data}, {"rounds", rounds},
                       {"savePath", "/voorspellingen/knockout"}, {"locked", true}, {"partial", true},
                       {"version", "00ff"}, {"owner", "p7"}};
    // With the replace handler the invalid byte becomes the replacement character, where the
    // default handler would throw. Other UTF-8 is left as it is, and json_for_script then escapes
    // what may not stand inside a script.
    const std::string expected = text::json_for_script(data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));

    const std::string open = R"(<script type="application/json" id="ko-bracket-data">)";
    const size_t from = html.find(open);
    ASSERT_NE(from, std::string::npos);
    // The name itself contains an end of script. If the page wrote it unescaped, this search would
    // stop there and the comparison would fail on a block cut short.
    const size_t to = html.find("</script>", from + open.size());
    EXPECT_EQ(html.substr(from + open.size(), to - from - open.size()), expected);
}

using BracketSaveTest = Participant;

TEST_F(BracketSaveTest, CompleteBracketStoresAllRowsAndTheChoicesWhole) {
    rank_all_groups_in_draw_order();
    // An earlier choice for 74 is stored first, so the comparison at the end also shows that the
    // new set took its place.
    storage::write_best3("ko_best3_pid_" + std::to_string(pid), {{74, "Qatar"}});
    const json body = full_bracket(pid);
    const auto res = app.post_json("/voorspellingen/knockout", body.dump());
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(json::parse(res.body)["ok"], true);

    const KoMap stored = storage::get_ko_preds(pid);
    EXPECT_EQ(stored.size(), 31u);
    // The page sends null for a match without penalties, and the record holds an empty string for
    // it.
    EXPECT_EQ(stored.at(73), (KoRecord{1, 0, "", "Zuid-Afrika"}));
    EXPECT_EQ(stored.at(103).pen, body["matches"]["103"]["winner"]);
    // The setting is compared as parsed JSON, so its spacing and layout do not matter.
    EXPECT_EQ(json::parse(storage::get_setting_val("ko_best3_pid_" + std::to_string(pid))), body["best3"]);
    // full_bracket leaves out a slot it cannot fill; this makes sure that the set compared above
    // was really the complete one.
    EXPECT_EQ(body["best3"].size(), 8u);
}

TEST_F(BracketSaveTest, ChoicesAreReplacedWholeAndKeptWhenNoneAreSent) {
    rank_all_groups_in_draw_order();
    const std::string key = "ko_best3_pid_" + std::to_string(pid);
    storage::write_best3(key, {{74, "Qatar"}, {77, "Australie"}});
    // An empty set of choices counts as none sent and leaves both picks alone, so a participant
    // cannot clear them this way.
    EXPECT_EQ(app.post_json("/voorspellingen/knockout", R"({"matches": {}, "best3": {}})").status, 200);
    EXPECT_EQ(storage::read_best3(key), (Best3Picks{{74, "Qatar"}, {77, "Australie"}}));
    // One choice replaces the whole set: 77 disappears although the request does not mention it.
    // The body has no "matches" at all and is still accepted.
    EXPECT_EQ(app.post_json("/voorspellingen/knockout", R"({"best3": {"74": "Zweden"}})").status, 200);
    EXPECT_EQ(storage::read_best3(key), (Best3Picks{{74, "Zweden"}}));
}

TEST_F(BracketSaveTest, InvalidRecordsRefuseTheWholeSave) {
    rank_all_groups_in_draw_order();
    struct Case {
        const char* name;
        // Each case starts from a valid, complete bracket and breaks one thing in it, so the
        // refusal can have no other cause.
        std::function<void(json&)> spoil;
    };
    // The ids 72 and 104 lie just outside the bracket, which runs from 73 to 103. Brazilie is a
    // real team but does not come from 73 or 75, so it cannot win 89.
    const Case cases[] = {
        {"a winner who does not play the match", [](json& b) { b["matches"]["73"]["winner"] = "Mexico"; }},
        {"a penalty winner who does not play", [](json& b) { b["matches"]["73"]["pen"] = "Mexico"; }},
        {"a later winner outside its sources", [](json& b) { b["matches"]["89"]["winner"] = "Brazilie"; }},
        {"match id 72", [](json& b) { b["matches"]["72"] = {{"h", 1}, {"a", 0}, {"winner", "Mexico"}}; }},
        {"match id 104", [](json& b) { b["matches"]["104"] = {{"h", 1}, {"a", 0}, {"winner", "Mexico"}}; }},
        {"a match id that is no number", [](json& b) { b["matches"]["finale"] = {{"winner", "Mexico"}}; }},
        {"31 goals", [](json& b) { b["matches"]["75"]["h"] = 31; }},
        {"a choice that is no candidate", [](json& b) { b["best3"]["74"] = "Mexico"; }},
        {"a choice for a slot without best third", [](json& b) { b["best3"]["73"] = "Qatar"; }},
        {"matches not an object", [](json& b) { b["matches"] = json::array(); }},
    };
    for (const auto& c : cases) {
        json body = full_bracket(pid);
        c.spoil(body);
        const auto res = app.post_json("/voorspellingen/knockout", body.dump());
        EXPECT_EQ(res.status, 400) << c.name;
        EXPECT_EQ(json::parse(res.body)["ok"], false) << c.name;
        // The matches that were still valid may not be stored either, and neither may the choices:
        // both parts of the body stand or fall together.
        EXPECT_EQ(sql_int("SELECT COUNT(*) FROM ko_preds"), 0) << c.name;
        EXPECT_EQ(storage::get_setting_val("ko_best3_pid_" + std::to_string(pid)), "") << c.name;
    }
}

TEST_F(BracketSaveTest, RecordsWithoutWinnerAreSkippedAndLaterRoundsUseStoredWinners) {
    rank_all_groups_in_draw_order();
    // 73 and 75 first; 89 (73 v 75) later on its own, against the stored winners.
    ASSERT_EQ(app.post_json("/voorspellingen/knockout", R"({"matches": {
        "73": {"h": 1, "a": 0, "pen": null, "winner": "Zuid-Afrika"},
        "75": {"h": 0, "a": 2, "pen": null, "winner": "Marokko"},
        "76": {"h": 1, "a": 1, "pen": null, "winner": null},
        "78": {"h": null, "a": null, "pen": null, "winner": ""}}})").status, 200);
    // 76 has goals but a null winner and 78 an empty one. Both are passed over without refusing
    // the save, so 73 and 75 are the two rows left.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM ko_preds"), 2);
    // This request does not hold the matches that feed 89, so Marokko can be accepted as a player
    // only because the earlier save stored it as the winner of 75.
    EXPECT_EQ(app.post_json("/voorspellingen/knockout",
                            R"({"matches": {"89": {"h": 1, "a": 1, "pen": "Marokko", "winner": "Marokko"}}})")
                  .status,
              200);
    EXPECT_EQ(storage::get_ko_preds(pid).at(89), (KoRecord{1, 1, "Marokko", "Marokko"}));
}

TEST_F(BracketSaveTest, LockedParticipantStoresNothing) {
    rank_all_groups_in_draw_order();
    after_deadline(true);
    const auto res = app.post_json("/voorspellingen/knockout", full_bracket(pid).dump());
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(json::parse(res.body)["error"], "Het knock-outschema is vergrendeld: je wijzigingen zijn niet opgeslagen.");
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM ko_preds"), 0);
    EXPECT_EQ(storage::get_setting_val("ko_best3_pid_" + std::to_string(pid)), "");
}

using PredictionTestDataTest = Participant;

TEST_F(PredictionTestDataTest, FillsAllScoresAndAFullConsistentBracketWithDistinctThirds) {
    const std::string key = "ko_best3_pid_" + std::to_string(pid);
    // The draw is random; slot-by-slot drawing runs out of candidates in about 3 % of the runs.
    for (int run = 0; run < 150; ++run) {
        // Each run posts over the data of the previous one, so the exact counts below also show
        // that rows are replaced and do not pile up.
        const auto res = app.post("/voorspellingen/testdata", {});
        ASSERT_EQ(App::header(res, "Location"), "/voorspellingen");
        ASSERT_EQ(sql_int("SELECT COUNT(*) FROM match_preds"), 72);
        ASSERT_EQ(sql_int("SELECT COUNT(*) FROM match_preds WHERE home_goals NOT BETWEEN 0 AND 4"), 0);
        // Counts winners and not rows: a match that got a row but no winner, for lack of a team in
        // one of its slots, would make this fall short of 31.
        ASSERT_EQ(sql_int("SELECT COUNT(*) FROM ko_preds WHERE winner <> ''"), 31) << "run " << run;
        EXPECT_EQ(storage::get_setting_val(key), "");  // the drawn thirds are not the participant's choices
        const RankingMap rankings = storage::get_group_preds(pid);
        ASSERT_EQ(rankings.size(), 12u);

        // The page does not store the thirds it drew, so they are checked on a draw made here from
        // the same rankings. The run number is the seed, so the run printed in a failure
        // identifies the generator that was used.
        tournament::Rng rng(run);
        const tournament::RandomBracket drawn = tournament::draw_bracket(rankings, rng);
        ASSERT_EQ(drawn.choices.size(), 8u) << "run " << run;
        std::set<std::string> distinct;
        for (const auto& [mid, team] : drawn.choices) {
            distinct.insert(team);
            // The capture is written as mid = mid because a lambda in C++17 cannot capture a
            // structured binding directly. The slot is looked up for its letters, which decide who
            // the candidates are.
            const auto* slot = &*std::find_if(tournament::best3_slots().begin(), tournament::best3_slots().end(),
                                              [mid = mid](const auto& s) { return s.id == mid; });
            const auto options = tournament::get_best3_options(slot->letters, rankings);
            EXPECT_NE(std::find(options.begin(), options.end(), team), options.end()) << team << " in " << mid;
        }
        // A team drawn for two slots would be counted once here, so anything below 8 means a third
        // that plays in two places.
        EXPECT_EQ(distinct.size(), 8u);

        ASSERT_EQ(drawn.records.size(), 31u) << "run " << run;
        // All winners are collected before any match is checked, because bracket_teams needs those
        // of the feeding matches to name the two players.
        WinnerMap winners;
        for (const auto& [mid, r] : drawn.records) winners[mid] = r.winner;
        for (const auto& [mid, r] : drawn.records) {
            const auto [t1, t2] = tournament::bracket_teams(mid, rankings, drawn.choices, winners);
            EXPECT_TRUE(r.winner == t1 || r.winner == t2) << mid;
            // The goals decide first and penalties only on a draw: 2–1 must give the first team,
            // 0–1 the second, and 1–1 the team in pen.
            EXPECT_EQ(r.winner, *r.h > *r.a ? t1 : *r.a > *r.h ? t2 : r.pen) << mid;
        }
    }
    EXPECT_EQ(app.session().flashes.back().message,
              "✅ Willekeurige testvoorspellingen ingevuld voor alle 72 wedstrijden en 31 KO-duels.");
}

TEST_F(PredictionTestDataTest, EitherLockStoresNothing) {
    // The bracket is still open at this moment, but the test data would fill both parts, so one
    // closed part is enough to refuse everything.
    after_deadline();
    // A refusal redirects to the same page as a success, so the empty tables below are what shows
    // that nothing was done.
    EXPECT_EQ(App::header(app.post("/voorspellingen/testdata", {}), "Location"), "/voorspellingen");
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_preds"), 0);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM ko_preds"), 0);
}

}  // namespace
