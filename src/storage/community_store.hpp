// The chat room, presence and match reactions: typed reads and writes of their four tables.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kp::storage {

class Db;  // storage/db.hpp

// A chat message or a match comment, as stored.
struct PostedText {
    long long id = 0, pid = 0;
    std::string name, message, created_at;
};

struct OnlineRow {
    long long pid = 0;
    std::string name;
};

// The indexes behind the flood limits and the comment pages; run at start-up inside its block.
void create_community_indexes(Db& db);

// A flood limit: the writer may have at most `count` texts stamped after `since` and not after
// the new one. The count is read from the stored texts in the same write transaction as the
// insert, so simultaneous sends cannot pass it together and a restart forgives nothing.
struct FloodLimit {
    int count = 0;
    std::string since;
};

// Chat. The id is read on the inserting connection, so simultaneous sends each get their own;
// absent when the limit is reached, and then nothing is stored.
std::optional<long long> insert_chat_message(long long pid, const std::string& name, const std::string& message,
                                             const std::string& created_at,
                                             const std::optional<FloodLimit>& limit = std::nullopt);
// The `limit` highest ids, oldest first.
std::vector<PostedText> newest_chat_messages(Db& db, int limit);
// Ids above `since`, ascending, at most `limit`.
std::vector<PostedText> chat_messages_after(Db& db, long long since, int limit);
// The administrator's clearing of the room, with its entry in the administrator's log.
void delete_chat_messages();

// Presence: one row per participant, rewritten on every call of the chat endpoints unless it was
// written within the same second with the same name; true when it was written.
bool upsert_online(Db& db, long long pid, const std::string& name, const std::string& last_seen);
// Rows whose last_seen is later than `cutoff` (ISO texts compare in time order), by name.
std::vector<OnlineRow> online_after(Db& db, const std::string& cutoff);

// Match reactions: a page of comments, emoji counts over everyone, the caller's own emoji.
struct CommentPage {
    std::vector<PostedText> comments;  // ascending by id
    bool earlier = false;              // comments with lower ids exist
};
// The `limit` comments with the highest ids below `before` (absent: the newest).
CommentPage match_comments(Db& db, const std::string& grp, long long idx,
                           std::optional<long long> before, int limit);
std::map<std::string, int> match_emoji_counts(Db& db, const std::string& grp, long long idx);
std::vector<std::string> match_emoji_of(Db& db, long long pid, const std::string& grp, long long idx);
// Adds the reaction when absent, removes it when present; true when it was added.
bool toggle_match_emoji(long long pid, const std::string& grp, long long idx, const std::string& emoji);
// The limit counts the writer's comments on this match; absent when it is reached.
std::optional<long long> insert_match_comment(long long pid, const std::string& name, const std::string& grp,
                                              long long idx, const std::string& message, const std::string& created_at,
                                              const std::optional<FloodLimit>& limit = std::nullopt);

}  // namespace kp::storage
