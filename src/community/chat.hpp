// The pool's chat room with its list of who is online, behind the frame's chat widget.
#pragma once
#include <string>
#include <vector>

#include "storage/community_store.hpp"
#include "web/http.hpp"

namespace kp::community {

// Seconds after his last chat call that a participant still counts as online.
inline constexpr int ONLINE_TIMEOUT = 120;
// The longest message or comment, in characters, counted after trimming.
inline constexpr size_t MAX_TEXT = 200;

void update_online(long long pid, const std::string& name);
// Participants whose last call lies less than ONLINE_TIMEOUT seconds back, by name.
std::vector<storage::OnlineRow> get_online_users();

// The text of a message or comment as stored: trimmed, then cut to MAX_TEXT characters.
std::string clean_text(const std::string& raw);

web::Response chat_ping(web::Request& req);
web::Response chat_messages(web::Request& req);
web::Response chat_send(web::Request& req);
web::Response chat_clear(web::Request& req);

}  // namespace kp::community
