#include "web/render.hpp"

#include <kainjow/mustache.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "storage/settings.hpp"
#include "tournament/tournament.hpp"
#include "util/clock.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "web/own_host.hpp"
#include "web/rows.hpp"

namespace kp::web {

namespace mustache = kainjow::mustache;

namespace {

// Parsed once at start-up and only read afterwards, so worker threads share them freely.
std::map<std::string, std::unique_ptr<mustache::mustache>>& templates() {
    static std::map<std::string, std::unique_ptr<mustache::mustache>> parsed;
    return parsed;
}
std::map<std::string, std::string>& template_texts() {
    static std::map<std::string, std::string> texts;
    return texts;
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

// Who sees a navigation link.
enum class Audience { Everyone, Guest, Participant, Admin, Nobody };

// What a link shows besides its label.
enum class Look {
    Plain,
    Progress,  // desktop: the completeness badge, then the rank pill
    SignOut,   // a form's button, since it changes the session; desktop: followed by the name; phone: dimmed
    Admin,     // gold, with the tooltip "Admin" on the desktop
};

// Both menus in one table. The phone menu keeps the table order, which pairs its buttons two by
// two; the desktop bar shows the links for everyone first, then the visitor's own, then the
// administrator's.
struct NavItem {
    const char* path;
    const char* desktop;
    Audience on_desktop;
    const char* phone;
    Audience on_phone;
    Look look = Look::Plain;
    // Desktop, where the bar is full: only once the countdown has left it, and only on wide screens.
    bool after_kickoff = false;
    bool wide_only = false;
};

constexpr NavItem NAV[] = {
    {"/", "🏠", Audience::Everyone, "🏠 Home", Audience::Everyone},
    {"/schema", "📅 Schema", Audience::Everyone, "📅 Schema", Audience::Everyone},
    {"/poulestanden", "🏆 Stand", Audience::Everyone, "🏆 Poulestand", Audience::Everyone},
    // On a phone only for participants: a guest's menu keeps its pairs, sign-in beside registration.
    // Before the first kick-off there are no chances yet, and the countdown fills the desktop bar.
    {"/kansen", "🎲 Kansen", Audience::Everyone, "🎲 Kansen", Audience::Participant, Look::Plain, true, true},
    {"/groepstanden", "🌍 Standen", Audience::Everyone, "🌍 Groepsstanden", Audience::Everyone},
    {"/groepen", "👥 Groepen", Audience::Guest, "👥 Groepen", Audience::Everyone},
    {"/reglement", "📋 Reglement", Audience::Everyone, "📋 Reglement", Audience::Everyone},
    {"/voorspellingen", "📝 Voorspellingen", Audience::Participant, "📝 Voorspellingen", Audience::Participant, Look::Progress},
    {"/dashboard", "", Audience::Nobody, "📊 Dashboard", Audience::Participant},
    {"/admin", "⚙", Audience::Admin, "⚙ Admin", Audience::Admin, Look::Admin},
    {"/uitloggen", "↩ ", Audience::Participant, "↩ Uitloggen", Audience::Participant, Look::SignOut},
    {"/inloggen", "Inloggen", Audience::Guest, "Inloggen", Audience::Guest},
    {"/registreren", "Registreren", Audience::Guest, "Registreren", Audience::Guest},
};

// The administrator's links appear only for an administrator who is also a signed-in participant.
bool sees(Audience a, bool participant, bool admin) {
    switch (a) {
        case Audience::Everyone: return true;
        case Audience::Guest: return !participant;
        case Audience::Participant: return participant;
        case Audience::Admin: return participant && admin;
        case Audience::Nobody: return false;
    }
    return false;
}

// Active when the path is the request path, or (all but "/") a prefix of it.
bool link_active(const std::string& link, const std::string& request_path) {
    if (link == request_path) return true;
    return link != "/" && text::starts_with(request_path, link);
}

View badge(const char* cls, const std::string& text) { return View().set("cls", cls).set("text", text); }

ViewList desktop_links(const std::string& request_path, bool participant, bool admin, bool kicked_off,
                       const std::optional<View>& badge_view) {
    ViewList out;
    for (const Audience group : {Audience::Everyone, Audience::Guest, Audience::Participant, Audience::Admin}) {
        for (const NavItem& item : NAV) {
            if (item.on_desktop != group || !sees(group, participant, admin)) continue;
            if (item.after_kickoff && !kicked_off) continue;
            // Every key is set, so that none falls through to the frame's own (its title).
            View v;
            v.set("path", item.path).set("label", item.desktop).set("active", link_active(item.path, request_path));
            v.set("with_pill", item.look == Look::Progress).set("has_badge", item.look == Look::Progress && badge_view);
            if (item.look == Look::Progress && badge_view) v.set("badge", *badge_view);
            v.set("sign_out", item.look == Look::SignOut).set("wide", item.wide_only);
            v.set("gold", item.look == Look::Admin).set("has_tip", item.look == Look::Admin).set("tip", "Admin");
            out.push_back(std::move(v));
        }
    }
    return out;
}

ViewList phone_links(bool participant, bool admin) {
    ViewList out;
    for (const NavItem& item : NAV) {
        if (!sees(item.on_phone, participant, admin)) continue;
        const char* cls = item.look == Look::Admin ? "kp-gold" : item.look == Look::SignOut ? "kp-dim" : "";
        out.push_back(View().set("path", item.path).set("label", item.phone).set("has_cls", *cls != '\0').set("cls", cls)
                          .set("sign_out", item.look == Look::SignOut));
    }
    return out;
}

}  // namespace

namespace {

void add_template(const std::string& name, const std::string& text) {
    auto t = std::make_unique<mustache::mustache>(text);
    if (!t->is_valid()) throw std::runtime_error("template " + name + ": " + t->error_message());
    templates()[name] = std::move(t);
    template_texts()[name] = text;
}

// The frame's two halves around the page content, so that a page of megabytes is copied once
// into the document rather than into the template data and out again.
constexpr std::string_view CONTENT_HOLE = "{{{content}}}";

void render_into(std::string& out, const std::string& name, const mustache::data& data) {
    const auto it = templates().find(name);
    if (it == templates().end()) throw std::runtime_error("onbekend template: " + name);
    it->second->render(data, [&out](const std::string& part) { out += part; });
}

}  // namespace

void load_templates(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(files::to_path(dir))) {
        if (entry.path().extension() != ".mustache") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buf;
        buf << in.rdbuf();
        add_template(entry.path().stem().string(), buf.str());
    }
    const std::string& frame = template_text("frame");
    const size_t hole = frame.find(CONTENT_HOLE);
    if (hole == std::string::npos || frame.find(CONTENT_HOLE, hole + 1) != std::string::npos)
        throw std::runtime_error("template frame: {{{content}}} moet er precies één keer in staan");
    // Each half must be a whole template of its own: the hole may not lie inside a section.
    add_template("frame_head", frame.substr(0, hole));
    add_template("frame_tail", frame.substr(hole + CONTENT_HOLE.size()));
}

const std::string& template_text(const std::string& name) {
    const auto it = template_texts().find(name);
    if (it == template_texts().end()) throw std::runtime_error("onbekend template: " + name);
    return it->second;
}

std::string page(const std::string& name, const View& view) {
    mustache::data data(mustache::data::type::object);
    fill(data, view);
    std::string out;
    render_into(out, name, data);
    return out;
}

void place_fragments(Response& res, std::vector<std::shared_ptr<const Fragment>> fragments) {
    std::string body;
    body.reserve(res.body.size());
    size_t from = 0, next = 0;
    for (size_t at; (at = res.body.find(FRAGMENT_MARK, from)) != std::string::npos; from = at + FRAGMENT_MARK.size()) {
        if (next == fragments.size()) throw std::logic_error("meer fragmentplaatsen dan fragmenten");
        body.append(res.body, from, at - from);
        res.fragments.emplace_back(body.size(), std::move(fragments[next++]));
    }
    if (next != fragments.size()) throw std::logic_error("minder fragmentplaatsen dan fragmenten");
    body.append(res.body, from);
    res.body = std::move(body);
}

std::string render(Request& req, const std::string& title, const std::string& content, const std::string& scripts,
                   const RankPill& pill) {
    const Session& s = req.session;
    const bool participant = !s.pname.empty();
    const auto now = clock::now();
    View frame;
    frame.set("title", title).set("has_title", !title.empty());
    frame.set("scripts", scripts);
    frame.set("pname", s.pname).set("participant", participant);
    const auto logo = storage::get_setting_vals({"navbar_logo_text", "navbar_logo_url"});
    const auto text_it = logo.find("navbar_logo_text");
    frame.set("logo_text", text_it == logo.end() ? std::string(storage::DEFAULT_LOGO_TEXT) : text_it->second);
    const std::string logo_url = logo_to_show(req, logo.count("navbar_logo_url") ? logo.at("navbar_logo_url") : "");
    frame.set("logo_url", logo_url).set("has_logo", !logo_url.empty());
    static const auto first_kickoff = clock::parse(tournament::FIRST_KICKOFF);
    static const auto deadline = clock::parse(tournament::DEADLINE);
    // The countdown's target as an instant, so that the browser's own time zone plays no part.
    static const long long first_kickoff_ms = clock::epoch_ms(first_kickoff);
    frame.set("show_hero", now < first_kickoff).set("deadline_str", timefmt::day_month_time(deadline));
    frame.set("first_kickoff_ms", first_kickoff_ms);
    const bool admin = participant && s.admin;
    if (participant) frame.set("chat_widget", page("chat_widget", View().set("my_pid", s.pid.value_or(0LL))));

    if (participant && pill.place)
        frame.set("has_rank", true).set("own_rank", pill.place->rank).set("own_score", pill.place->score);
    std::optional<View> desktop_badge, phone_badge;
    if (participant && pill.progress) {
        const auto& progress = *pill.progress;
        const std::string pct = std::to_string(progress.percent) + "%";
        desktop_badge = progress.complete ? badge("kp-badge-ok", "✅")
                        : progress.percent > 0 ? badge("kp-badge-part", pct)
                                               : badge("kp-badge-none", "⚠");
        phone_badge = progress.complete ? badge("kp-badge-ok", "✅ compleet") : badge("kp-badge-part", "📝 " + pct);
    }
    if (phone_badge) frame.set("phone_badge", *phone_badge);
    frame.set("nav_desktop", desktop_links(req.path, participant, admin, now >= first_kickoff, desktop_badge));
    frame.set("nav_phone", phone_links(participant, admin));

    ViewList flashes;
    for (const auto& f : s.flashes) flashes.push_back(View().set("category", f.category).set("message", f.message));
    req.session.flashes.clear();
    frame.set("flashes", flashes);
    mustache::data data(mustache::data::type::object);
    fill(data, frame);
    std::string out;
    out.reserve(content.size() + 24 * 1024);
    render_into(out, "frame_head", data);
    out += content;
    render_into(out, "frame_tail", data);
    return out;
}

}  // namespace kp::web
