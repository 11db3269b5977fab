#include "web/render.hpp"

#include <kainjow/mustache.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "scoring/locks.hpp"
#include "scoring/score.hpp"
#include "storage/settings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"

namespace kp::web {

namespace mustache = kainjow::mustache;

namespace {

// Parsed once at start-up and only read afterwards, so worker threads share it freely.
std::map<std::string, std::unique_ptr<mustache::mustache>>& templates() {
    static std::map<std::string, std::unique_ptr<mustache::mustache>> parsed;
    return parsed;
}

// Builds the template data in place. kainjow's set and push_back copy their argument, and a copy
// of a list copies everything below it, so filling finished values level by level would copy a
// 1,000-row table once per nesting level; filling the stored element instead copies nothing.
void fill(mustache::data& out, const View& view) {
    for (const auto& [key, value] : view.fields) {
        if (const auto* s = std::get_if<std::string>(&value)) {
            out.set(key, mustache::data(*s));
        } else if (const auto* b = std::get_if<bool>(&value)) {
            out.set(key, mustache::data(*b));
        } else if (const auto* list = std::get_if<ViewList>(&value)) {
            out.set(key, mustache::data(mustache::data::type::list));
            auto& stored = const_cast<mustache::data&>(*out.get(key));
            for (const auto& item : *list) {
                stored.push_back(mustache::data(mustache::data::type::object));
                fill(const_cast<mustache::data&>(stored.list_value().back()), item);
            }
        } else {
            out.set(key, mustache::data(mustache::data::type::object));
            fill(const_cast<mustache::data&>(*out.get(key)), *std::get<std::shared_ptr<View>>(value));
        }
    }
}

struct NavLink {
    const char* path;
    const char* label;
};

// Active when the path is the request path, or (all but "/") a prefix of it.
bool link_active(const std::string& link, const std::string& request_path) {
    if (link == request_path) return true;
    return link != "/" && text::starts_with(request_path, link);
}

ViewList nav_links(const std::vector<NavLink>& links, const std::string& request_path) {
    ViewList out;
    for (const auto& l : links)
        out.push_back(View().set("path", l.path).set("label", l.label).set("active", link_active(l.path, request_path)));
    return out;
}

// Rank, score and completeness of the signed-in participant; absent when not on the leaderboard.
void add_own_standing(View& frame, const Session& session, const std::vector<scoring::LeaderboardEntry>* board) {
    frame.set("pred_pct", "0");
    if (!session.pid) return;
    try {
        std::vector<scoring::LeaderboardEntry> computed;
        const auto& entries = board ? *board : (computed = scoring::get_leaderboard());
        for (const auto& e : entries) {
            if (e.id != *session.pid) continue;
            frame.set("has_rank", true).set("own_rank", e.rank).set("own_score", e.score);
            const bool complete = e.match_done == tournament::NUM_GROUP_MATCHES && e.ko_done == tournament::NUM_KO_MATCHES;
            const int done = e.match_done + e.ko_done;
            frame.set("pred_complete", complete).set("pred_pct", done > 0 ? done * 100 / 103 : 0);
            frame.set("pred_pct_positive", done * 100 / 103 > 0);
            return;
        }
    } catch (...) {
        // The frame shows no rank when the leaderboard cannot be computed; the page itself still works.
    }
}

}  // namespace

void load_templates(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".mustache") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buf;
        buf << in.rdbuf();
        auto t = std::make_unique<mustache::mustache>(buf.str());
        if (!t->is_valid()) throw std::runtime_error("template " + entry.path().string() + ": " + t->error_message());
        templates()[entry.path().stem().string()] = std::move(t);
    }
}

std::string page(const std::string& name, const View& view) {
    const auto it = templates().find(name);
    if (it == templates().end()) throw std::runtime_error("onbekend template: " + name);
    mustache::data data(mustache::data::type::object);
    fill(data, view);
    return it->second->render(data);
}

namespace {

std::string render_frame(Request& req, const std::string& title, const std::string& content, const std::string& scripts,
                         const std::vector<scoring::LeaderboardEntry>* board) {
    const Session& s = req.session;
    const bool participant = !s.pname.empty();
    const auto now = clock::now();
    View frame;
    frame.set("title", title).set("has_title", !title.empty());
    frame.set("content", content).set("scripts", scripts);
    frame.set("pname", s.pname).set("participant", participant).set("is_admin", participant && s.admin);
    const auto logo = storage::get_setting_vals({"navbar_logo_text", "navbar_logo_url"});
    const auto text_it = logo.find("navbar_logo_text");
    frame.set("logo_text", text_it == logo.end() ? std::string(storage::DEFAULT_LOGO_TEXT) : text_it->second);
    const std::string logo_url = logo.count("navbar_logo_url") ? logo.at("navbar_logo_url") : "";
    frame.set("logo_url", logo_url).set("has_logo", !logo_url.empty());
    static const auto first_kickoff = clock::parse(tournament::FIRST_KICKOFF);
    static const auto deadline = clock::parse(tournament::DEADLINE);
    frame.set("show_hero", now < first_kickoff).set("deadline_str", timefmt::day_month_time(deadline));
    frame.set("show_badges", !scoring::deadline_passed());
    if (participant) add_own_standing(frame, s, board);

    frame.set("nav", nav_links({{"/", "🏠"},
                                {"/schema", "📅 Schema"},
                                {"/poulestanden", "🏆 Stand"},
                                {"/groepstanden", "🌍 Standen"},
                                {"/reglement", "📋 Reglement"}},
                               req.path));
    frame.set("nav_guest", nav_links({{"/groepen", "👥 Groepen"}, {"/inloggen", "Inloggen"}, {"/registreren", "Registreren"}}, req.path));
    frame.set("pred_active", text::starts_with(req.path, "/voorspellingen"));
    frame.set("admin_active", link_active("/admin", req.path));

    ViewList flashes;
    for (const auto& f : s.flashes) flashes.push_back(View().set("category", f.category).set("message", f.message));
    req.session.flashes.clear();
    frame.set("flashes", flashes);
    return page("frame", frame);
}

}  // namespace

std::string render(Request& req, const std::string& title, const std::string& content, const std::string& scripts) {
    return render_frame(req, title, content, scripts, nullptr);
}

std::string render(Request& req, const std::string& title, const std::string& content, const std::string& scripts,
                   const std::vector<scoring::LeaderboardEntry>& board) {
    return render_frame(req, title, content, scripts, &board);
}

}  // namespace kp::web
