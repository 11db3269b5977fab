#include "community/chat.hpp"

#include <chrono>

#include "community/json_io.hpp"
#include "storage/db.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace kp::community {

using nlohmann::ordered_json;
using web::Request;
using web::Response;

namespace {

// A fresh widget asks for the newest; a running one for what came after its last id.
constexpr int NEWEST_COUNT = 30;
constexpr int CHAT_PAGE_COUNT = 50;
// A participant sends at most this many messages in any such window.
constexpr int BURST_COUNT = 5;
constexpr std::chrono::seconds BURST_WINDOW{10};

std::string online_cutoff() { return timefmt::iso(clock::now() - std::chrono::seconds(ONLINE_TIMEOUT)); }

// [{"pid": …, "name": …}, …] written straight out: with the whole pool online this list is what a
// poll spends its time on, and a tree of a thousand small objects costs four times the text.
std::string online_records(const std::vector<storage::OnlineRow>& rows) {
    std::string out = "[";
    for (const auto& r : rows) {
        if (out.size() > 1) out += ',';
        out += R"({"pid":)" + std::to_string(r.pid) + R"(,"name":)" + json_string(r.name) + '}';
    }
    return out + ']';
}

}  // namespace

void update_online(long long pid, const std::string& name) {
    auto db = storage::get_db();
    storage::upsert_online(db, pid, name, storage::now_stamp());
}

std::vector<storage::OnlineRow> get_online_users() {
    auto db = storage::get_db();
    return storage::online_after(db, online_cutoff());
}

std::string clean_text(const std::string& raw) { return text::utf8_prefix(text::trim(raw), MAX_TEXT); }

// POST /chat/ping, no body: keeps the caller online; login_required.
Response chat_ping(Request& req) {
    update_online(*req.session.pid, author_name(req.session));
    return json_answer({{"ok", true}});
}

// GET /chat/messages[?since=<id>]: the 30 newest messages without `since`, else up to 50 after
// it (none when it is no number), and who is online, the caller included; login_required.
Response chat_messages(Request& req) {
    const long long pid = *req.session.pid;
    auto db = storage::get_db();
    storage::upsert_online(db, pid, author_name(req.session), storage::now_stamp());

    const std::string since = req.query_value("since");
    std::vector<storage::PostedText> messages;
    if (since.empty()) {
        messages = storage::newest_chat_messages(db, NEWEST_COUNT);
    } else if (const auto after = text::parse_int(since)) {
        messages = storage::chat_messages_after(db, *after, CHAT_PAGE_COUNT);
    }
    ordered_json list = ordered_json::array();
    for (const auto& m : messages) list.push_back(posted_record(m));
    return web::Response::json_text(R"({"messages":)" + json_text(list) + R"(,"online":)" +
                                    online_records(storage::online_after(db, online_cutoff())) +
                                    R"(,"my_pid":)" + std::to_string(pid) + '}');
}

// POST /chat/send, JSON {"message": text}: stores the trimmed text, cut to 200 characters, and
// answers its id; a blank text, control characters or a sixth message within 10 s are refused
// and change nothing; login_required.
Response chat_send(Request& req) {
    const auto raw = text_member(req.body, "message");
    if (!raw) return invalid_input();
    const std::string message = clean_text(*raw);
    if (message.empty()) return json_answer({{"ok", false}, {"error", "Leeg bericht"}}, 400);
    if (text::has_control(message)) return invalid_characters();

    const long long pid = *req.session.pid;
    const std::string name = author_name(req.session);
    const auto now = clock::now();
    const auto id = storage::insert_chat_message(pid, name, message, timefmt::iso(now),
                                                 storage::FloodLimit{BURST_COUNT, timefmt::iso(now - BURST_WINDOW)});
    if (!id) return json_answer({{"ok", false}, {"error", "Je stuurt te snel berichten. Wacht even."}}, 429);
    update_online(pid, name);
    return json_answer({{"ok", true}, {"id", *id}});
}

// POST /chat/clear, no body: empties the room (ids keep rising); admin_required. No page links
// to it.
Response chat_clear(Request&) {
    storage::delete_chat_messages();
    return json_answer({{"ok", true}});
}

}  // namespace kp::community
