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

// The frame's two halves around the page content, so that a page of megabytes is copied once
// into the document rather than into the template data and out again.
constexpr std::string_view CONTENT_HOLE = "{{{content}}}";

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

// The frame as row templates: its lists (both menus, the flashes, the phone's badge) cut out into
// templates of their own and put back as raw fields. Built once by load_templates, read-only afterwards.
struct Frame {
    RowTemplate head, tail, desktop_link, phone_link, flash, phone_badge, chat_widget;
    // Both phone menus depend only on who is signed in: [participant][admin].
    std::string phone_menu[2][2];
};
std::unique_ptr<Frame>& frame_templates() {
    static std::unique_ptr<Frame> frame;
    return frame;
}

const std::vector<std::string> HEAD_FIELDS = {"title", "has_title", "logo_text", "has_logo", "logo_url", "show_hero",
    "first_kickoff_ms", "deadline_str", "nav_desktop", "has_rank", "own_rank", "own_score", "participant", "pname",
    "phone_badge", "nav_phone", "flashes"};
const std::vector<std::string> TAIL_FIELDS = {"participant", "chat_widget", "scripts"};
const std::vector<std::string> DESKTOP_FIELDS = {"path", "label", "active", "with_pill", "has_badge", "badge", "cls",
    "text", "sign_out", "wide", "gold", "has_tip", "tip", "pname", "has_rank", "own_rank", "own_score"};
const std::vector<std::string> PHONE_FIELDS = {"path", "label", "has_cls", "cls", "sign_out"};

// The page templates' Mustache drops an output line that is blank but for a section it entered
// (a section it skips does not count). A section whose tags stand on lines of their own therefore
// leaves nothing of those lines when shown, and the opening line's indent with a line end when
// skipped; the row templates are given that as two sections, with no tag alone on its line.
std::string join_standalone_sections(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) break;
        const std::string_view line(text.data() + pos, eol - pos);
        const size_t first = line.find_first_not_of(" \t");
        const bool open = first != std::string_view::npos && line.compare(first, 3, "{{#") == 0 &&
                          line.find("}}") == line.size() - 2;
        if (!open) {
            out.append(text, pos, eol + 1 - pos);
            pos = eol + 1;
            continue;
        }
        const std::string name(line.substr(first + 3, line.size() - first - 5));
        const std::string close = "{{/" + name + "}}\n";
        size_t end = text.find(close, eol);
        if (end == std::string::npos) throw std::runtime_error("template frame: sectie " + name + " sluit niet op een eigen regel");
        size_t close_line = text.rfind('\n', end) + 1;
        out += "{{#" + name + "}}";
        out.append(text, eol + 1, close_line - eol - 1);
        out += "{{/" + name + "}}{{^" + name + "}}";
        out.append(line.substr(0, first));
        out += "\n{{/" + name + "}}";
        pos = end + close.size();
    }
    out.append(text, pos);
    return out;
}

// Cuts the section {{#name}}…{{/name}} (with the line end after it when `line_end`) out of text,
// leaving {{{name}}}; returns its inside.
std::string cut_section(std::string& text, const std::string& name, bool line_end = false) {
    const std::string open = "{{#" + name + "}}", close = "{{/" + name + "}}" + (line_end ? "\n" : "");
    const size_t a = text.find(open), b = text.find(close);
    if (a == std::string::npos || b == std::string::npos || b < a)
        throw std::runtime_error("template frame: sectie " + name + " ontbreekt");
    std::string inside = text.substr(a + open.size(), b - a - open.size());
    text.replace(a, b + close.size() - a, "{{{" + name + "}}}");
    return inside;
}

void render_phone_menu(std::string& out, const RowTemplate& link, bool participant, bool admin) {
    for (const NavItem& item : NAV) {
        if (!sees(item.on_phone, participant, admin)) continue;
        const char* cls = item.look == Look::Admin ? "kp-gold" : item.look == Look::SignOut ? "kp-dim" : "";
        const RowValue row[] = {item.path, item.phone, *cls != '\0', cls, item.look == Look::SignOut};
        link.render(out, row);
    }
}

void build_frame(const std::string& frame_text) {
    std::string text = frame_text;
    // Each flash's own lines: its section's opening line end is dropped with the tag.
    std::string flash = cut_section(text, "flashes", true);
    if (!text::starts_with(flash, "\n")) throw std::runtime_error("template frame: {{#flashes}} hoort op een eigen regel");
    flash.erase(0, 1);
    const std::string desktop = cut_section(text, "nav_desktop", true);
    const std::string phone = cut_section(text, "nav_phone");
    const std::string badge = cut_section(text, "phone_badge");
    text = join_standalone_sections(text);
    const size_t hole = text.find(CONTENT_HOLE);
    auto f = std::make_unique<Frame>(Frame{
        RowTemplate(std::string_view(text).substr(0, hole), HEAD_FIELDS),
        RowTemplate(std::string_view(text).substr(hole + CONTENT_HOLE.size()), TAIL_FIELDS),
        RowTemplate(desktop, DESKTOP_FIELDS), RowTemplate(phone, PHONE_FIELDS),
        RowTemplate(flash, {"category", "message"}), RowTemplate(badge, {"cls", "text"}),
        RowTemplate(template_text("chat_widget"), {"my_pid"}), {}});
    for (const bool participant : {false, true})
        for (const bool admin : {false, true}) render_phone_menu(f->phone_menu[participant][admin], f->phone_link, participant, admin);
    frame_templates() = std::move(f);
}

}  // namespace

namespace {

void add_template(const std::string& name, const std::string& text) {
    auto t = std::make_unique<mustache::mustache>(text);
    if (!t->is_valid()) throw std::runtime_error("template " + name + ": " + t->error_message());
    templates()[name] = std::move(t);
    template_texts()[name] = text;
}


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
    build_frame(frame);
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
    const Frame& f = *frame_templates();
    const Session& s = req.session;
    const bool participant = !s.pname.empty();
    const bool admin = participant && s.admin;
    const auto now = clock::now();
    static const auto first_kickoff = clock::parse(tournament::FIRST_KICKOFF);
    static const std::string deadline_str = timefmt::day_month_time(clock::parse(tournament::DEADLINE));
    // The countdown's target as an instant, so that the browser's own time zone plays no part.
    static const long long first_kickoff_ms = clock::epoch_ms(first_kickoff);
    const bool kicked_off = now >= first_kickoff;

    const auto logo = storage::get_setting_vals({"navbar_logo_text", "navbar_logo_url"});
    const auto text_it = logo.find("navbar_logo_text");
    const std::string logo_text = text_it == logo.end() ? std::string(storage::DEFAULT_LOGO_TEXT) : text_it->second;
    const std::string logo_url = logo_to_show(req, logo.count("navbar_logo_url") ? logo.at("navbar_logo_url") : "");

    const bool has_rank = participant && pill.place.has_value();
    const RowValue rank = has_rank ? RowValue(pill.place->rank) : RowValue(false);
    const RowValue score = has_rank ? RowValue(pill.place->score) : RowValue(false);
    struct Badge { const char* cls; std::string text; };
    std::optional<Badge> desktop_badge, phone_badge;
    if (participant && pill.progress) {
        const auto& progress = *pill.progress;
        const std::string pct = std::to_string(progress.percent) + "%";
        desktop_badge = progress.complete ? Badge{"kp-badge-ok", "✅"}
                        : progress.percent > 0 ? Badge{"kp-badge-part", pct}
                                               : Badge{"kp-badge-none", "⚠"};
        phone_badge = progress.complete ? Badge{"kp-badge-ok", "✅ compleet"} : Badge{"kp-badge-part", "📝 " + pct};
    }

    std::string nav_desktop;
    nav_desktop.reserve(4096);
    for (const Audience group : {Audience::Everyone, Audience::Guest, Audience::Participant, Audience::Admin}) {
        for (const NavItem& item : NAV) {
            if (item.on_desktop != group || !sees(group, participant, admin)) continue;
            if (item.after_kickoff && !kicked_off) continue;
            const bool progress = item.look == Look::Progress;
            const bool with_badge = progress && desktop_badge;
            const RowValue row[] = {item.path, item.desktop, link_active(item.path, req.path), progress, with_badge,
                                    with_badge, with_badge ? desktop_badge->cls : "",
                                    with_badge ? std::string_view(desktop_badge->text) : std::string_view(),
                                    item.look == Look::SignOut, item.wide_only, item.look == Look::Admin,
                                    item.look == Look::Admin, "Admin", s.pname, has_rank, rank, score};
            f.desktop_link.render(nav_desktop, row);
        }
    }
    // The last link's line, left blank when its rank pill is not shown, goes (see join_standalone_sections).
    const size_t last_line = nav_desktop.rfind('\n') + 1;
    if (nav_desktop.find_first_not_of(" \t", last_line) == std::string::npos) nav_desktop.erase(last_line);
    else nav_desktop += '\n';
    std::string phone_badge_html;
    if (phone_badge) {
        const RowValue row[] = {phone_badge->cls, phone_badge->text};
        f.phone_badge.render(phone_badge_html, row);
    }
    std::string flashes;
    for (const auto& fl : s.flashes) {
        const RowValue row[] = {fl.category, fl.message};
        f.flash.render(flashes, row);
    }
    if (flashes.empty()) flashes = "\n";
    std::string chat_widget;
    if (participant) {
        const RowValue row[] = {s.pid.value_or(0LL)};
        f.chat_widget.render(chat_widget, row);
    }

    std::string out;
    out.reserve(content.size() + 24 * 1024);
    const RowValue head[] = {title, !title.empty(), logo_text, !logo_url.empty(), logo_url, !kicked_off,
                             first_kickoff_ms, deadline_str, std::string_view(nav_desktop), has_rank, rank, score,
                             participant, s.pname, std::string_view(phone_badge_html),
                             std::string_view(f.phone_menu[participant][admin]), std::string_view(flashes)};
    f.head.render(out, head);
    req.session.flashes.clear();
    out += content;
    const RowValue tail[] = {participant, std::string_view(chat_widget), scripts};
    f.tail.render(out, tail);
    return out;
}

}  // namespace kp::web
