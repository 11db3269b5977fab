// The chat room with presence and the match reactions, through the real route table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

#include "community/chat.hpp"
#include "storage/community_store.hpp"
#include "support/app.hpp"
#include "util/clock.hpp"
#include "util/timefmt.hpp"

namespace {

using namespace kp;
using kp::testing::App;
using kp::testing::contains;
using kp::testing::TempDb;
using nlohmann::json;

// Parsing throws on text that isn't JSON, so an HTML error page or an empty body ends the test
// with a parse exception rather than comparing unequal.
json body_of(const web::Response& r) { return json::parse(r.body); }

using kp::testing::sql_int;

// Building the body through dump escapes quotes, tabs and line breaks in the text. The text has to
// be valid UTF-8, because dump throws otherwise.
std::string message_body(const std::string& text) { return json{{"message", text}}.dump(); }

// Keeps the order of the answer, so that comparing with an ascending range checks the sorting as
// well as the contents.
std::vector<long long> ids_of(const json& messages) {
    std::vector<long long> out;
    for (const auto& m : messages) out.push_back(m["id"].get<long long>());
    return out;
}

// Both ends are included, and a range whose end lies before its start is empty: id_range(0, -1)
// stands for "no messages".
std::vector<long long> id_range(long long from, long long to) {
    std::vector<long long> out;
    for (long long i = from; i <= to; ++i) out.push_back(i);
    return out;
}

// The suites below are aliases of this one fixture. Each test gets its own object, hence its own
// database, in which ids start at 1, and an app already signed in as Anna.
class Community : public ::testing::Test {
protected:
    // With the clock standing still, stored stamps and the shown "14:05" are exact values, and
    // texts sent without moving it fall at one and the same moment.
    void SetUp() override {
        clock::freeze(clock::make(2026, 6, 20, 14, 5, 0));
        anna = kp::testing::add_participant("Anna", "anna@example.com");
        bram = kp::testing::add_participant("Bram", "bram@example.com");
        app.sign_in_as(anna, "Anna");
    }
    // The clock lives outside the fixture, and tests move it by seconds up to more than a day.
    // Putting it back keeps the next test from starting at the moment where this one ended.
    void TearDown() override { clock::set_now(clock::make(2026, 6, 20, 14, 5, 0)); }

    // Members are built in this order and destroyed in reverse, so the database is there before
    // the app starts and outlasts it.
    TempDb db;
    App app;
    long long anna = 0, bram = 0;
};

using ChatSend = Community;

TEST_F(ChatSend, StoresTheTextTrimmedThenCutTo200Characters) {
    // Round brackets matter here: with braces, 250 and 'x' would be read as a list of two
    // characters.
    const std::string x250(250, 'x'), x200(200, 'x');
    std::string e250;  // 250 two-byte characters
    for (int i = 0; i < 250; ++i) e250 += "é";
    struct Case {
        const char* name;
        std::string sent, stored;
    };
    // Five blanks before 250 letters tell the order of the steps apart: cutting first would leave
    // 195 letters, trimming first leaves 200. The accented letter takes two bytes in UTF-8, so 200
    // characters are the first 400 bytes of 500. The Unicode blanks are U+00A0 and U+3000, which a
    // trim of ASCII blanks would leave in place.
    const Case cases[] = {
        {"plain", "Hup Holland", "Hup Holland"},
        {"blanks around", "  \t hallo daar \n", "hallo daar"},
        {"250 characters", x250, x200},
        {"the cut comes after trimming", "     " + x250, x200},
        {"characters, not bytes", e250, e250.substr(0, 400)},
        {"Unicode blanks", "\xC2\xA0" "hoi\xE3\x80\x80", "hoi"},
        {"markup is stored as written", "<b>vet</b> & zo", "<b>vet</b> & zo"},
    };
    // A minute apart, so that the flood limit stays out of the way.
    auto at = clock::make(2026, 6, 20, 14, 5, 0);
    for (const auto& c : cases) {
        clock::freeze(at);
        // Taken from the same frozen moment as the request, before at moves on, so created_at can
        // be compared as exact text.
        const std::string stamp = timefmt::iso(at);
        at += std::chrono::minutes(1);
        const auto res = app.post_json("/chat/send", message_body(c.sent));
        ASSERT_EQ(res.status, 200) << c.name;
        const json j = body_of(res);
        EXPECT_EQ(j["ok"], true) << c.name;
        // The connection is declared before the statement and therefore outlives it; the statement
        // must be finalized while its connection is still open.
        auto conn = storage::get_db();
        SQLite::Statement q(sqlite(conn), "SELECT name, message, created_at FROM chat_messages WHERE id = ?");
        q.bind(1, j["id"].get<int64_t>());
        // A hard stop, since reading columns without a row would throw and hide which case failed.
        ASSERT_TRUE(q.executeStep()) << c.name;
        EXPECT_EQ(q.getColumn(0).getString(), "Anna") << c.name;
        EXPECT_EQ(q.getColumn(1).getString(), c.stored) << c.name;
        EXPECT_EQ(q.getColumn(2).getString(), stamp) << c.name;
    }
}

TEST_F(ChatSend, RefusesBlankAndMalformedMessagesWithoutStoringOrRefreshingPresence) {
    struct Case {
        const char* name;
        const char* body;
        const char* error;
    };
    // Two kinds of refusal: an object whose message is missing, null or blank is an empty message,
    // while a body that isn't an object, or a message of another type, is invalid input.
    const Case cases[] = {
        {"empty", R"({"message": ""})", "Leeg bericht"},
        {"blanks only", R"({"message": "   \n\t "})", "Leeg bericht"},
        {"absent", R"({})", "Leeg bericht"},
        {"null", R"({"message": null})", "Leeg bericht"},
        {"no JSON", "message=hallo", "Ongeldige invoer."},
        {"not an object", R"(["hallo"])", "Ongeldige invoer."},
        {"not a text", R"({"message": 5})", "Ongeldige invoer."},
    };
    for (const auto& c : cases) {
        const auto res = app.post_json("/chat/send", c.body);
        EXPECT_EQ(res.status, 400) << c.name;
        EXPECT_EQ(body_of(res), (json{{"ok", false}, {"error", c.error}})) << c.name;
    }
    // Counted once after all the cases, so a row left by any of them shows. An accepted send does
    // refresh presence, which is why that table is checked too.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM chat_messages"), 0);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM online_status"), 0);
}

TEST_F(ChatSend, SimultaneousSendsEachGetTheirOwnId) {
    // Sized up front and never resized: each thread writes its own element, so no lock is needed
    // around the vector.
    std::vector<long long> ids(16);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run. The call goes
    // straight to storage without a flood limit, so all 16 inserts must succeed.
    for (size_t i = 0; i < ids.size(); ++i)
        threads.emplace_back([&, i] { ids[i] = *storage::insert_chat_message(anna, "Anna", "m", "2026-06-20T14:05:00"); });
    for (auto& t : threads) t.join();
    // Threads finish in any order. Once sorted, the ids must be exactly 1 to 16, which rules out
    // both a duplicate and a gap.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, id_range(1, 16));
}

// Both limits count the writer's stored texts, so a restart (a fresh App) forgives nothing.
TEST_F(ChatSend, FloodLimitsPerParticipantRefuseWith429AndStoreNothing) {
    struct Case {
        const char* name;
        std::string path, other_scope;  // other_scope: the same writer where the count starts afresh
        const char* table;
        int limit;
        std::chrono::seconds window;
        const char* error;
    };
    const Case cases[] = {
        {"chat", "/chat/send", "", "chat_messages", 5, std::chrono::seconds(10), "Je stuurt te snel berichten. Wacht even."},
        {"comments", "/reacties/C/4/bericht", "/reacties/C/5/bericht", "match_reactions", 20, std::chrono::hours(1),
         "Je hebt het maximum aantal reacties op deze wedstrijd voor dit uur bereikt."},
    };
    // A second app with its own sign-in over the same database, to show that one writer's full
    // count leaves another free to write.
    App bram_app;
    bram_app.sign_in_as(bram, "Bram");
    for (const auto& c : cases) {
        const auto t0 = clock::make(2026, 6, 21, 20, 0, 0);
        clock::freeze(t0);
        // Counts Anna's rows alone, so the text Bram stores further on doesn't disturb the sums.
        const std::string mine = "SELECT COUNT(*) FROM " + std::string(c.table) + " WHERE pid = " + std::to_string(anna);
        // All these texts carry the stamp t0, so they leave the window together and one boundary
        // decides for the whole batch.
        for (int i = 0; i < c.limit; ++i)
            ASSERT_EQ(app.post_json(c.path, message_body("nummer " + std::to_string(i))).status, 200) << c.name << " " << i;
        const auto refused = app.post_json(c.path, message_body("een te veel"));
        EXPECT_EQ(refused.status, 429) << c.name;
        EXPECT_EQ(body_of(refused), (json{{"ok", false}, {"error", c.error}})) << c.name;
        EXPECT_EQ(sql_int(mine), c.limit) << c.name;

        EXPECT_EQ(bram_app.post_json(c.path, message_body("ik mag nog")).status, 200) << c.name << ": another writer";
        // For comments the count is per match: with C/4 full, C/5 still accepts. The chat has a
        // single room and so no such case.
        if (!c.other_scope.empty()) {
            EXPECT_EQ(app.post_json(c.other_scope, message_body("andere wedstrijd")).status, 200) << c.name;
        }
        App restarted;
        restarted.sign_in_as(anna, "Anna");
        EXPECT_EQ(restarted.post_json(c.path, message_body("na een herstart")).status, 429) << c.name;
        // A text counts until it is exactly one window old. For the chat, a send at 20:00:09.999
        // is refused and one at 20:00:10 accepted; for comments the turn comes at 21:00:00.
        clock::freeze(t0 + c.window - std::chrono::milliseconds(1));
        EXPECT_EQ(app.post_json(c.path, message_body("bijna")).status, 429) << c.name;
        clock::freeze(t0 + c.window);
        EXPECT_EQ(app.post_json(c.path, message_body("weer welkom")).status, 200) << c.name << ": the window moved on";
        // Only accepted texts are added to the limit: 5 + 1 = 6 for the chat, and 20 + 1 + 1 = 22
        // for comments, where the one on the other match counts too.
        EXPECT_EQ(sql_int(mine), c.limit + 1 + (c.other_scope.empty() ? 0 : 1)) << c.name;
    }
}

// Counting and inserting have to be one indivisible step. If two threads could both count four
// earlier messages, both would insert and the room would hold six.
TEST_F(ChatSend, SimultaneousSendsPassTheLimitNoMoreThanItAllows) {
    std::atomic<int> stored{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
            // The limit is five messages since a moment ten seconds before the shared stamp, so
            // each stored message counts against the next. A refused insert gives a result that
            // tests as false.
            if (storage::insert_chat_message(anna, "Anna", "m", "2026-06-20T14:05:00", storage::FloodLimit{5, "2026-06-20T14:04:50"}))
                ++stored;
        });
    for (auto& t : threads) t.join();
    // The number of successes reported must match the rows stored, so a caller is never told of a
    // message that isn't there.
    EXPECT_EQ(stored.load(), 5);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM chat_messages"), 5);
}

TEST_F(ChatSend, ControlCharactersAreRefusedInMessagesAndComments) {
    struct Case {
        const char* name;
        const char* message;  // as JSON string content
        bool refused;
    };
    // The edges of the refused ranges are included: U+009F is the last control character and
    // U+00A0, right after it, is accepted. Tabs and line breaks are refused only inside the text,
    // because those around it are gone before the check.
    const Case cases[] = {
        {"NUL", R"(a\u0000b)", true},
        {"NUL alone", R"(\u0000)", true},
        {"escape", R"(rood\u001b[31m)", true},
        {"line break inside", R"(regel 1\nregel 2)", true},
        {"tab inside", R"(a\tb)", true},
        {"DEL", R"(a\u007fb)", true},
        {"C1 next line", R"(a\u0085b)", true},
        {"C1 last", R"(a\u009fb)", true},
        {"blanks around are trimmed first", R"(\t\n hallo \r\n)", false},
        {"letters and signs", R"(Café € 😀 – ok)", false},
        {"no-break space inside", R"(a\u00a0b)", false},
    };
    const json invalid{{"ok", false}, {"error", "Het bericht bevat ongeldige tekens."}};
    for (const char* path : {"/chat/send", "/reacties/D/1/bericht"}) {
        for (const auto& c : cases) {
            // Put together by hand, since message_body would escape the backslashes and send the
            // letters of the escape instead of the character it stands for.
            const auto res = app.post_json(path, std::string(R"({"message": ")") + c.message + "\"}");
            if (c.refused) {
                EXPECT_EQ(res.status, 400) << path << " " << c.name;
                EXPECT_EQ(body_of(res), invalid) << path << " " << c.name;
            } else {
                EXPECT_EQ(res.status, 200) << path << " " << c.name;
            }
        }
    }
    // Three of the eleven cases are accepted per path. That stays below the chat's five per ten
    // seconds, so the frozen clock causes no 429 here.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM chat_messages"), 3);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_reactions"), 3);
    // What was stored holds none of them.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM chat_messages WHERE message GLOB '*[' || char(1) || '-' || char(31) || ']*'"), 0);
}

using ChatMessages = Community;

TEST_F(ChatMessages, WithoutSinceTheNewest30ElseUpTo50AfterTheGivenId) {
    // Stored directly and without a limit, so 120 messages can share one stamp. Its seconds and
    // fraction also show that the answer's time is cut to hours and minutes.
    for (int i = 1; i <= 120; ++i) storage::insert_chat_message(bram, "Bram", "bericht " + std::to_string(i), "2026-06-20T09:07:03.250000");
    struct Case {
        const char* query;
        std::vector<long long> ids;
    };
    // Without a since the newest 30 of 120 are 91 to 120. With one, the oldest after it come
    // first, so a reader that is behind catches up in steps: 0 gives 1 to 50, 50 gives 51 to 100,
    // and 100 gives the last 20. An empty value counts as absent, whereas text or a number too
    // large gives an empty list with status 200.
    const Case cases[] = {
        {"", id_range(91, 120)},
        {"?since=", id_range(91, 120)},
        {"?since=0", id_range(1, 50)},
        {"?since=50", id_range(51, 100)},
        {"?since=100", id_range(101, 120)},
        {"?since=120", {}},
        {"?since=-5", id_range(1, 50)},
        {"?since=abc", {}},
        {"?since=99999999999999999999", {}},
    };
    for (const auto& c : cases) {
        const auto res = app.get(std::string("/chat/messages") + c.query);
        ASSERT_EQ(res.status, 200) << c.query;
        const json j = body_of(res);
        EXPECT_EQ(ids_of(j["messages"]), c.ids) << c.query;
        EXPECT_EQ(j["my_pid"], anna) << c.query;
    }
    const json first = body_of(app.get("/chat/messages?since=0"))["messages"][0];
    // The whole object is compared, so an extra field, such as the full stamp, would fail as well.
    EXPECT_EQ(first, (json{{"id", 1}, {"pid", bram}, {"name", "Bram"}, {"message", "bericht 1"}, {"time", "09:07"}}));
}

TEST_F(ChatMessages, AClearEmptiesTheRoomAndLaterIdsKeepRising) {
    for (int i = 0; i < 3; ++i) app.post_json("/chat/send", message_body("voor"));
    // The refusal is a redirect to the administrator's sign-in, so the target is checked here and
    // the untouched rows right after.
    EXPECT_EQ(App::header(app.send("POST", "/chat/clear", ""), "Location"), "/admin/login")
        << "a participant cannot clear the room";
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM chat_messages"), 3);

    app.sign_in_as(anna, "Anna", /*admin=*/true);
    const auto cleared = app.send("POST", "/chat/clear", "");
    EXPECT_EQ(body_of(cleared), (json{{"ok", true}}));
    const json sent = body_of(app.post_json("/chat/send", message_body("na")));
    // Three messages were cleared, yet the next id is 4. Had numbering begun again at 1, a reader
    // asking for messages since 3 would not get the new one.
    EXPECT_EQ(sent["id"], 4);
    const json all = body_of(app.get("/chat/messages"))["messages"];
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["message"], "na");
}

TEST_F(ChatMessages, OnlineListsCallersOfTheLast120SecondsByNameAlwaysWithTheCaller) {
    App zoe_app, bram_app;
    const long long zoe = kp::testing::add_participant("Zoë", "zoe@example.com");
    zoe_app.sign_in_as(zoe, "Zoë");
    bram_app.sign_in_as(bram, "Bram");
    const auto t0 = clock::make(2026, 6, 20, 14, 5, 0);
    clock::freeze(t0);
    // Bram is last seen at t0 through a ping and Zoë two seconds later through a message; both
    // ways must refresh presence.
    bram_app.send("POST", "/chat/ping", "");
    clock::freeze(t0 + std::chrono::seconds(2));
    zoe_app.post_json("/chat/send", message_body("hoi"));

    // Asking for messages is itself a sign of presence: Anna neither pings nor sends in this test,
    // yet she is in every list she fetches.
    auto online_names = [&](App& a) {
        const json answer = body_of(a.get("/chat/messages"));
        std::vector<std::string> names;
        for (const auto& u : answer["online"]) names.push_back(u["name"]);
        return names;
    };
    // Bram was seen 119 s ago and Zoë 117 s ago, both within 120 s. Two seconds on, Bram is at 121
    // s and drops out while Zoë, at 119 s, stays.
    clock::freeze(t0 + std::chrono::seconds(119));
    EXPECT_EQ(online_names(app), (std::vector<std::string>{"Anna", "Bram", "Zoë"}));
    clock::freeze(t0 + std::chrono::seconds(121));
    EXPECT_EQ(online_names(app), (std::vector<std::string>{"Anna", "Zoë"})) << "Bram's ping is 121 s old";
    clock::freeze(t0 + std::chrono::seconds(500));
    EXPECT_EQ(online_names(app), (std::vector<std::string>{"Anna"}));

    // Character-code order: capitals before lower case.
    app.sign_in_as(anna, "anna");
    // Both had expired at 500 s, so they ping again to appear beside the renamed Anna.
    bram_app.send("POST", "/chat/ping", "");
    zoe_app.send("POST", "/chat/ping", "");
    EXPECT_EQ(online_names(app), (std::vector<std::string>{"Bram", "Zoë", "anna"}));
    EXPECT_EQ(community::get_online_users().size(), 3u);
}

TEST_F(ChatMessages, PresenceIsRewrittenOncePerSecondAndOnANewName) {
    // This local connection hides the fixture's db member, which is the temporary database itself.
    auto db = storage::get_db();
    struct Step {
        const char* name;
        const char* stamp;
        bool written;
    };
    // A write happens when there is no row yet, when the name differs or when the second differs.
    // So .900000 is skipped, .950000 is written for its new name alone, and 14:05:01 is written
    // for its new second.
    const Step steps[] = {
        {"Anna", "2026-06-20T14:05:00.100000", true},
        {"Anna", "2026-06-20T14:05:00.900000", false},
        {"Anna B", "2026-06-20T14:05:00.950000", true},
        {"Anna B", "2026-06-20T14:05:01", true},
        {"Anna B", "2026-06-20T14:05:01.500000", false},
    };
    // The order of the steps matters, as each is judged against the row that the earlier ones left
    // behind.
    for (const auto& s : steps) EXPECT_EQ(storage::upsert_online(db, anna, s.name, s.stamp), s.written) << s.stamp;
    // The fourth step's stamp remains: the fifth, half a second later, must not only answer false
    // but leave the row alone.
    EXPECT_EQ(sqlite(db).execAndGet("SELECT name || ' ' || last_seen FROM online_status").getString(), "Anna B 2026-06-20T14:05:01");
}

TEST_F(ChatMessages, RoutesDemandASignInAndRefuseHeadAndOtherSites) {
    App visitor;
    EXPECT_EQ(App::header(visitor.get("/chat/messages"), "Location"), "/inloggen");
    EXPECT_EQ(App::header(visitor.post_json("/chat/send", message_body("x")), "Location"), "/inloggen");
    EXPECT_EQ(App::header(visitor.get("/reacties/A/0"), "Location"), "/inloggen");

    // Built by hand to send a method other than GET or POST. Since a GET on this path records the
    // caller as online, a HEAD that was handled as a GET would leave a row.
    web::Request head;
    head.method = "HEAD";
    head.path = "/chat/messages";
    EXPECT_EQ(app.run(head).status, 405);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM online_status"), 0) << "HEAD must not write presence";

    // The app is signed in and the body is well formed, so the 403 can only come from the header
    // with which a browser marks a request from another site.
    for (const char* path : {"/chat/send", "/chat/ping", "/reacties/A/0/bericht"}) {
        web::Request req;
        req.method = "POST";
        req.path = path;
        req.content_type = "application/json";
        req.body = message_body("van elders");
        req.headers.emplace_back("Sec-Fetch-Site", "cross-site");
        EXPECT_EQ(app.run(req).status, 403) << path;
    }
    // Sent without the JSON content type that post_json adds, which is enough to have it refused.
    EXPECT_EQ(app.send("POST", "/chat/send", message_body("x")).status, 415) << "a JSON save without its type";
    // Counts can't be negative, so a sum of zero means that both tables are empty.
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM chat_messages") + sql_int("SELECT COUNT(*) FROM match_reactions"), 0);
}

TEST_F(ChatMessages, TheFrameCarriesTheWidgetOnlyForSignedInParticipants) {
    const auto page = app.get("/reglement").body;
    // The closing brace is part of the match: without it, a page for participant 12 would also
    // pass for participant 1.
    EXPECT_TRUE(contains(page, R"(<script type="application/json" id="chat-config">{"my_pid": )" + std::to_string(anna) + "}"));
    EXPECT_TRUE(contains(page, R"(<script src="/static/js/chat.js"></script>)"));
    App visitor;
    EXPECT_FALSE(contains(visitor.get("/reglement").body, "chat.js"));
}

// --- Match reactions ---

using Reactions = Community;

// The match is written as group and index, for instance "C/4", and goes into the path as it
// stands.
json reactions_of(App& a, const std::string& match) { return body_of(a.get("/reacties/" + match)); }

TEST_F(Reactions, AMatchWithoutReactionsHasAllFiveAtZero) {
    // Parsed objects compare equal whatever the order of their keys, so this covers the contents
    // only; the order needs the raw text below.
    const json j = reactions_of(app, "A/0");
    EXPECT_EQ(j, (json::parse(R"({"messages": [], "earlier": false, "emojis": {"😱": 0, "👏": 0, "🤦": 0, "🔥": 0, "😅": 0},
                                  "my_emojis": [], "my_pid": )" + std::to_string(anna) + "}")));
    // The counts come in REACTION_EMOJIS order.
    EXPECT_TRUE(contains(app.get("/reacties/A/0").body, R"({"😱":0,"👏":0,"🤦":0,"🔥":0,"😅":0})"));
}

TEST_F(Reactions, EachEmojiTogglesAndCountsOncePerParticipant) {
    App bram_app;
    bram_app.sign_in_as(bram, "Bram");
    auto toggle = [](App& a, const char* emoji) {
        return body_of(a.post_json("/reacties/C/4/emoji", json{{"emoji", emoji}}.dump()));
    };
    EXPECT_EQ(toggle(app, "🔥"), (json{{"ok", true}, {"action", "added"}}));
    EXPECT_EQ(toggle(app, "👏")["action"], "added");
    EXPECT_EQ(toggle(bram_app, "🔥")["action"], "added");

    // Two participants chose the first emoji and one the second. Counts cover everyone, while
    // my_emojis lists only the caller's own choices.
    json j = reactions_of(app, "C/4");
    EXPECT_EQ(j["emojis"]["🔥"], 2);
    EXPECT_EQ(j["emojis"]["👏"], 1);
    EXPECT_EQ(j["my_emojis"], (json{"👏", "🔥"})) << "in the fixed order";
    EXPECT_EQ(reactions_of(bram_app, "C/4")["my_emojis"], (json{"🔥"}));
    EXPECT_EQ(reactions_of(app, "C/5")["emojis"]["🔥"], 0) << "another match";

    // A second toggle takes back Anna's own row and leaves Bram's, so the count goes from 2 to 1.
    EXPECT_EQ(toggle(app, "🔥"), (json{{"ok", true}, {"action", "removed"}}));
    j = reactions_of(app, "C/4");
    EXPECT_EQ(j["emojis"]["🔥"], 1);
    EXPECT_EQ(j["my_emojis"], (json{"👏"}));
}

TEST_F(Reactions, AnEmojiOutsideTheFiveIsRefusedAndNothingStored) {
    struct Case {
        const char* name;
        std::string body;
        json answer;
    };
    // A text outside the set, or none at all, gets a bare refusal; a wrong type or an unreadable
    // body gets the error text too. Two valid emojis in a row are refused because the whole text
    // must equal one of the five.
    const json refused{{"ok", false}};
    const json invalid{{"ok", false}, {"error", "Ongeldige invoer."}};
    const Case cases[] = {
        {"thumbs up", json{{"emoji", "👍"}}.dump(), refused},
        {"two of the five", json{{"emoji", "🔥🔥"}}.dump(), refused},
        {"empty", R"({"emoji": ""})", refused},
        {"absent", R"({})", refused},
        {"a number", R"({"emoji": 1})", invalid},
        {"no JSON", "emoji=🔥", invalid},
    };
    for (const auto& c : cases) {
        const auto res = app.post_json("/reacties/A/0/emoji", c.body);
        EXPECT_EQ(res.status, 400) << c.name;
        EXPECT_EQ(body_of(res), c.answer) << c.name;
    }
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_emoji"), 0);
}

TEST_F(Reactions, SimultaneousTogglesOfOneEmojiLeaveAtMostOneRow) {
    // An even and an odd total, because the final state depends on it: after 40 toggles no row is
    // left, after 41 there is one.
    for (int toggles : {40, 41}) {
        kp::testing::exec("DELETE FROM match_emoji");
        std::atomic<int> added{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                // The threads share the total by stepping eight at a time: for 40 each does five
                // toggles, and for 41 the first thread does a sixth.
                for (int i = t; i < toggles; i += 8) added += storage::toggle_match_emoji(anna, "B", 2, "😱") ? 1 : 0;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_emoji"), toggles % 2) << toggles << " toggles";
        // Toggles that run strictly one after another alternate between adding and removing, which
        // gives 20 additions out of 40 and 21 out of 41. Two threads that both found no row would
        // both report an addition and break this sum.
        EXPECT_EQ(added.load(), (toggles + 1) / 2) << "each toggle saw the one before";
    }
}

TEST_F(Reactions, CommentsAreTrimmedCutAndListedById) {
    App bram_app;
    bram_app.sign_in_as(bram, "Bram <b>");
    // The 252 characters lose their blanks first and are then cut, which leaves 200 letters, as in
    // the chat.
    const auto first = body_of(app.post_json("/reacties/K/5/bericht", message_body("  " + std::string(250, 'g') + " ")));
    EXPECT_EQ(first["ok"], true);
    // Moved on so that the two comments show different times, each that of its own writing.
    clock::freeze(clock::make(2026, 6, 20, 21, 47, 30));
    const auto second = body_of(bram_app.post_json("/reacties/K/5/bericht", message_body("<i>wat een goal</i>")));
    EXPECT_EQ(second["id"], first["id"].get<long long>() + 1);

    const json answer = reactions_of(app, "K/5");
    EXPECT_EQ(answer["earlier"], false);
    const json messages = answer["messages"];
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["message"], std::string(200, 'g'));
    EXPECT_EQ(messages[0]["time"], "14:05");
    EXPECT_EQ(messages[1], (json{{"id", second["id"]}, {"pid", bram}, {"name", "Bram <b>"},
                                 {"message", "<i>wat een goal</i>"}, {"time", "21:47"}}));
    EXPECT_TRUE(reactions_of(app, "K/1")["messages"].empty());

    // A blank comment differs from a blank chat message in its answer: the status is also 400, but
    // no error text comes with it.
    for (const char* blank : {R"({"message": "   "})", R"({})"}) {
        const auto res = app.post_json("/reacties/K/5/bericht", blank);
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(body_of(res), (json{{"ok", false}})) << "no error text";
    }
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_reactions"), 2);
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM online_status"), 0) << "a comment is no sign of being online";
}

TEST_F(Reactions, OnlyGroupMatchesOfTheTournamentAreServed) {
    // A match that does not exist: a JSON 404 from each of the three endpoints, nothing stored.
    const std::string long_group(3000, 'A');
    // Groups run from A to L and each has matches 0 to 5, so M/0 and A/6 lie just outside. The
    // others fail on form: lower case, a sign, a letter, an empty group, a number too large to
    // hold, and a very long group name.
    for (const std::string& match : {std::string("Z/9"), std::string("A/6"), std::string("M/0"), std::string("a/0"),
                                     std::string("A/-1"), std::string("A/x"), std::string("A/+1"), std::string("/0"),
                                     std::string("A/99999999999999999999"), long_group + "/0"}) {
        const json unknown{{"ok", false}, {"error", "Onbekende wedstrijd."}};
        const auto get = app.get("/reacties/" + match);
        // Failure messages show the first 20 characters, or the group of 3,000 letters would flood
        // the output.
        EXPECT_EQ(get.status, 404) << match.substr(0, 20);
        EXPECT_EQ(body_of(get), unknown) << match.substr(0, 20);
        // Both bodies would be accepted for an existing match, so the 404 is due to the match
        // alone.
        for (const auto& [endpoint, body] : {std::pair{"/emoji", R"({"emoji": "🔥"})"}, std::pair{"/bericht", R"({"message": "hoi"})"}}) {
            const auto post = app.post_json("/reacties/" + match + endpoint, body);
            EXPECT_EQ(post.status, 404) << match.substr(0, 20) << endpoint;
            EXPECT_EQ(body_of(post), unknown) << match.substr(0, 20) << endpoint;
        }
    }
    EXPECT_EQ(sql_int("SELECT COUNT(*) FROM match_reactions") + sql_int("SELECT COUNT(*) FROM match_emoji"), 0);

    // Paths of no endpoint answer as the router does.
    struct Case {
        const char* method;
        const char* path;
        int status;
    };
    // A known path with the wrong method gives 405 and a path without a route 404. Both come as
    // the HTML error page, unlike the JSON for an unknown match.
    const Case cases[] = {
        {"GET", "/reacties/A", 404},        {"GET", "/reacties/A/0/1", 404},
        {"GET", "/reacties/A/0/emoji", 405}, {"POST", "/reacties/A/0", 405},
        {"POST", "/reacties/A/0/foto", 404},
    };
    for (const auto& c : cases) {
        // Comparing with a std::string compares the letters; two plain character pointers would be
        // compared by address.
        const auto res = c.method == std::string("GET") ? app.get(c.path) : app.post_json(c.path, R"({"emoji": "🔥"})");
        EXPECT_EQ(res.status, c.status) << c.method << " " << c.path;
        EXPECT_TRUE(contains(res.body, "<h1>Fout</h1>")) << c.path;
    }
    // The last group and the last index are served, and leading zeros are accepted: 005 is read as
    // 5.
    for (const char* match : {"A/0", "L/5", "A/005"}) EXPECT_EQ(reactions_of(app, match)["emojis"].size(), 5u) << match;
}

// 3,000 comments on one match: the answer carries the newest 100, each earlier page the 100 before.
TEST_F(Reactions, TheNewest100ComeFirstAndEarlierOnesPageByPage) {
    // Stored directly, past the hourly limit. In a new database these get ids 1 to 3000, so an id
    // equals the number in its text.
    for (int i = 1; i <= 3000; ++i)
        storage::insert_match_comment(i % 2 ? anna : bram, "Iemand", "E", 2, "reactie " + std::to_string(i), "2026-06-20T14:00:00");
    // Gets id 3001, so a query that ignored the match would end its first page one too high.
    storage::insert_match_comment(anna, "Anna", "E", 3, "andere wedstrijd", "2026-06-20T14:00:00");
    struct Case {
        const char* query;
        long long first, last;
        bool earlier;
    };
    // The given id is itself left out: before 2901 gives 2801 to 2900. A full page doesn't imply
    // that more exist: before 101 gives exactly 100 comments, with earlier false. An id past the
    // newest acts as if none were given.
    const Case cases[] = {
        {"", 2901, 3000, true},
        {"?before=2901", 2801, 2900, true},
        {"?before=101", 1, 100, false},
        {"?before=51", 1, 50, false},
        {"?before=1", 0, -1, false},
        {"?before=999999", 2901, 3000, true},
    };
    for (const auto& c : cases) {
        const auto res = app.get(std::string("/reacties/E/2") + c.query);
        ASSERT_EQ(res.status, 200) << c.query;
        const json j = body_of(res);
        EXPECT_EQ(ids_of(j["messages"]), id_range(c.first, c.last)) << c.query;
        EXPECT_EQ(j["earlier"], c.earlier) << c.query;
        EXPECT_EQ(j["emojis"].size(), 5u) << c.query;
    }
    // Comes to less than 120 bytes per comment for a page of 100, a bound that sending all 3,000
    // would break.
    EXPECT_LT(app.get("/reacties/E/2").body.size(), 12000u);
    // Unlike the chat's since, which answers text with an empty list, an unreadable before is
    // refused.
    const auto bad = app.get("/reacties/E/2?before=abc");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(body_of(bad), (json{{"ok", false}, {"error", "Ongeldige invoer."}}));
}

}  // namespace
