/*
 * Stores and reads the pool's chat, the comments and emoji per match, and who was last seen
 * online. Functions that take a Db run on the caller's connection; posting, toggling and clearing
 * open a write transaction of their own, so that what they check or count still holds when they
 * write. Posts pass an optional flood limit in that transaction and return the new id, or nothing
 * when refused. Message lists come out oldest first, whichever end they are selected from.
 */
#include "storage/community_store.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdint>

#include "storage/admin_log.hpp"
#include "storage/sqlite.hpp"
#include "storage/transaction.hpp"

namespace kp::storage {
namespace {

// Looks columns up by name, so each query passed in must select id, pid, name, message and
// created_at under those names.
std::vector<PostedText> read_posted(SQLite::Statement& q) {
    std::vector<PostedText> out;
    while (q.executeStep())
        out.push_back({q.getColumn("id").getInt64(), q.getColumn("pid").getInt64(), q.getColumn("name").getString(),
                       q.getColumn("message").getString(), q.getColumn("created_at").getString()});
    return out;
}

// Binds the window's ends to the parameters from `first_window_param` on and counts.
bool limit_reached(SQLite::Statement& count, int first_window_param, const FloodLimit& limit, const std::string& now) {
    // The window excludes since and includes now. Stamps are compared as text, so they must share
    // one format that sorts by time. With a limit of 5, the fifth post in the window still passes
    // and the sixth is refused. The parameters before the window must be bound already.
    count.bind(first_window_param, limit.since);
    count.bind(first_window_param + 1, now);
    count.executeStep();
    return count.getColumn(0).getInt64() >= limit.count;
}

}  // namespace

// The tables must exist before this runs. Both by_writer indexes put the columns tested for
// equality first and created_at last, so a flood count reads one continuous range of the index.
void create_community_indexes(Db& db) {
    sqlite(db).exec("CREATE INDEX IF NOT EXISTS chat_messages_by_writer ON chat_messages (pid, created_at)");
    sqlite(db).exec("CREATE INDEX IF NOT EXISTS match_reactions_by_match ON match_reactions (grp, match_idx)");
    sqlite(db).exec("CREATE INDEX IF NOT EXISTS match_reactions_by_writer ON match_reactions (pid, grp, match_idx, created_at)");
    sqlite(db).exec("CREATE INDEX IF NOT EXISTS match_emoji_by_match ON match_emoji (grp, match_idx, emoji)");
}

std::optional<long long> insert_chat_message(long long pid, const std::string& name, const std::string& message,
                                             const std::string& created_at, const std::optional<FloodLimit>& limit) {
    // Counting and inserting under one write lock keeps two simultaneous posts from both seeing
    // room for the last message.
    return write_transaction([&](Db& db) -> std::optional<long long> {
        if (limit) {
            SQLite::Statement count(sqlite(db), "SELECT COUNT(*) FROM chat_messages WHERE pid = ? AND created_at > ? AND created_at <= ?");
            count.bind(1, static_cast<int64_t>(pid));
            if (limit_reached(count, 2, *limit, created_at)) return std::nullopt;
        }
        SQLite::Statement q(sqlite(db), "INSERT INTO chat_messages (pid, name, message, created_at) VALUES (?, ?, ?, ?)");
        q.bind(1, static_cast<int64_t>(pid));
        q.bind(2, name);
        q.bind(3, message);
        q.bind(4, created_at);
        q.exec();
        // Belongs to this connection's latest insert, so it is read before anything else is
        // inserted on it.
        return sqlite(db).getLastInsertRowid();
    });
}

std::vector<PostedText> newest_chat_messages(Db& db, int limit) {
    // The inner query picks the newest ids, the outer one turns them round: with ids 1 to 10 and
    // limit 3 it picks 10, 9, 8 and returns 8, 9, 10.
    SQLite::Statement q(sqlite(db),
                        "SELECT * FROM (SELECT id, pid, name, message, created_at FROM chat_messages "
                        "ORDER BY id DESC LIMIT ?) ORDER BY id");
    q.bind(1, limit);
    return read_posted(q);
}

std::vector<PostedText> chat_messages_after(Db& db, long long since, int limit) {
    // Takes the oldest of the new messages first, so a reader that passes on the last id it got
    // misses none: since 10 with limit 3 gives 11, 12, 13 and since 13 then goes on with 14.
    SQLite::Statement q(sqlite(db),
                        "SELECT id, pid, name, message, created_at FROM chat_messages WHERE id > ? "
                        "ORDER BY id LIMIT ?");
    q.bind(1, static_cast<int64_t>(since));
    q.bind(2, limit);
    return read_posted(q);
}

void delete_chat_messages() {
    write_transaction([](Db& db) {
        // Counted before the delete, for the log. The two log values always differ, so clearing an
        // empty chat leaves a row too.
        const long long n = sqlite(db).execAndGet("SELECT COUNT(*) FROM chat_messages").getInt64();
        log_admin(db, AdminAction::ChatClear, "Chat", std::to_string(n) + " berichten", "geleegd");
        // AUTOINCREMENT keeps the highest id in sqlite_sequence, so ids keep rising after this.
        sqlite(db).exec("DELETE FROM chat_messages");
    });
}

// Returns whether a row was inserted or changed. In the update's condition the bare names are the
// stored row and excluded is the new one. The first 19 characters run to the seconds, so stamps at
// 14:05:09.2 and 14:05:09.8 on one day cause a single write, unless the name changed.
bool upsert_online(Db& db, long long pid, const std::string& name, const std::string& last_seen) {
    // A row already written within the same second is left alone: the statement then changes no
    // page, so its commit touches neither journal nor disk and takes no exclusive lock. Presence
    // stays exact to the second.
    SQLite::Statement q(sqlite(db),
                        "INSERT INTO online_status (pid, name, last_seen) VALUES (?, ?, ?) "
                        "ON CONFLICT (pid) DO UPDATE SET name = excluded.name, last_seen = excluded.last_seen "
                        "WHERE name IS NOT excluded.name OR substr(last_seen, 1, 19) <> substr(excluded.last_seen, 1, 19)");
    q.bind(1, static_cast<int64_t>(pid));
    q.bind(2, name);
    q.bind(3, last_seen);
    return q.exec() > 0;
}

// Someone last seen exactly at the cutoff is left out. Older rows stay in the table and are only
// filtered here.
std::vector<OnlineRow> online_after(Db& db, const std::string& cutoff) {
    // The default BINARY collation compares UTF-8 bytes, which is code-point order.
    SQLite::Statement q(sqlite(db), "SELECT pid, name FROM online_status WHERE last_seen > ? ORDER BY name");
    q.bind(1, cutoff);
    std::vector<OnlineRow> out;
    while (q.executeStep()) out.push_back({q.getColumn("pid").getInt64(), q.getColumn("name").getString()});
    return out;
}

CommentPage match_comments(Db& db, const std::string& grp, long long idx, std::optional<long long> before,
                           int limit) {
    // One row more than the page tells whether earlier comments exist.
    SQLite::Statement q(sqlite(db),
                        "SELECT id, pid, name, message, created_at FROM match_reactions "
                        "WHERE grp = ? AND match_idx = ? AND id < ? ORDER BY id DESC LIMIT ?");
    q.bind(1, grp);
    q.bind(2, static_cast<int64_t>(idx));
    // Without before the bound is the largest 64-bit number, so the page starts at the newest
    // comment. For the page before it, pass the lowest id already shown.
    q.bind(3, static_cast<int64_t>(before.value_or(INT64_MAX)));
    q.bind(4, limit + 1);
    CommentPage page{read_posted(q), false};
    // With limit 20, 21 rows mean there is more and exactly 20 mean there is not. Rows are still
    // newest first here, so pop_back drops the oldest, the extra one; the reversal has to come
    // afterwards.
    if (page.comments.size() > size_t(limit)) {
        page.comments.pop_back();
        page.earlier = true;
    }
    std::reverse(page.comments.begin(), page.comments.end());
    return page;
}

// An emoji nobody used on the match has no entry, rather than a count of 0.
std::map<std::string, int> match_emoji_counts(Db& db, const std::string& grp, long long idx) {
    SQLite::Statement q(sqlite(db),
                        "SELECT emoji, COUNT(*) AS n FROM match_emoji WHERE grp = ? AND match_idx = ? GROUP BY emoji");
    q.bind(1, grp);
    q.bind(2, static_cast<int64_t>(idx));
    std::map<std::string, int> out;
    while (q.executeStep()) out[q.getColumn("emoji").getString()] = q.getColumn("n").getInt();
    return out;
}

std::vector<std::string> match_emoji_of(Db& db, long long pid, const std::string& grp, long long idx) {
    SQLite::Statement q(sqlite(db), "SELECT emoji FROM match_emoji WHERE pid = ? AND grp = ? AND match_idx = ?");
    q.bind(1, static_cast<int64_t>(pid));
    q.bind(2, grp);
    q.bind(3, static_cast<int64_t>(idx));
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn("emoji").getString());
    return out;
}

bool toggle_match_emoji(long long pid, const std::string& grp, long long idx, const std::string& emoji) {
    // Taking the write lock first makes two simultaneous toggles run one after the other, so the
    // second sees the first's row and removes it instead of failing on the key.
    return write_transaction([&](Db& db) {
        SQLite::Statement del(sqlite(db), "DELETE FROM match_emoji WHERE pid = ? AND grp = ? AND match_idx = ? AND emoji = ?");
        del.bind(1, static_cast<int64_t>(pid));
        del.bind(2, grp);
        del.bind(3, static_cast<int64_t>(idx));
        del.bind(4, emoji);
        // The delete doubles as the test: no row removed means the emoji was not set, so it is
        // added and the result is true. A second call removes it and returns false.
        const bool added = del.exec() == 0;
        if (added) {
            SQLite::Statement ins(sqlite(db), "INSERT INTO match_emoji (pid, grp, match_idx, emoji) VALUES (?, ?, ?, ?)");
            ins.bind(1, static_cast<int64_t>(pid));
            ins.bind(2, grp);
            ins.bind(3, static_cast<int64_t>(idx));
            ins.bind(4, emoji);
            ins.exec();
        }
        return added;
    });
}

// The limit counts per match: a participant who reached it on one match can still comment on
// another.
std::optional<long long> insert_match_comment(long long pid, const std::string& name, const std::string& grp,
                                              long long idx, const std::string& message, const std::string& created_at,
                                              const std::optional<FloodLimit>& limit) {
    return write_transaction([&](Db& db) -> std::optional<long long> {
        if (limit) {
            SQLite::Statement count(sqlite(db),
                                    "SELECT COUNT(*) FROM match_reactions WHERE pid = ? AND grp = ? AND match_idx = ? "
                                    "AND created_at > ? AND created_at <= ?");
            count.bind(1, static_cast<int64_t>(pid));
            count.bind(2, grp);
            count.bind(3, static_cast<int64_t>(idx));
            // The window starts at parameter 4, behind pid, grp and match_idx. Returning here
            // leaves the transaction without having written anything.
            if (limit_reached(count, 4, *limit, created_at)) return std::nullopt;
        }
        SQLite::Statement q(sqlite(db),
                            "INSERT INTO match_reactions (pid, name, grp, match_idx, message, created_at) "
                            "VALUES (?, ?, ?, ?, ?, ?)");
        q.bind(1, static_cast<int64_t>(pid));
        q.bind(2, name);
        q.bind(3, grp);
        q.bind(4, static_cast<int64_t>(idx));
        q.bind(5, message);
        q.bind(6, created_at);
        q.exec();
        return sqlite(db).getLastInsertRowid();
    });
}

}  // namespace kp::storage
