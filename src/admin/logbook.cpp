/*
 * Shows one page of the administrator's log, optionally limited to one kind of action. The kind in
 * the query is turned into an optional AdminAction, which then steers the reading of the rows, the
 * selected entry in the list of kinds and the link the pager builds on. An absent action means no
 * filter throughout.
 */
#include "admin/logbook.hpp"

#include "pages/frame.hpp"
#include "storage/admin_log.hpp"
#include "util/timefmt.hpp"
#include "web/pager.hpp"
#include "web/render.hpp"

namespace kp::admin {

using storage::AdminAction;
using web::Request;
using web::Response;
using web::View;
using web::ViewList;

namespace {

// Goes both to the page window and to the log query; the two have to agree, or pages would overlap
// or skip rows.
constexpr long long PER_PAGE = 100;

// The switch has no default case, so a compiler that checks enum switches can point out a newly
// added kind without a label.
const char* label_of(AdminAction action) {
    switch (action) {
        case AdminAction::Approve: return "Goedkeuring";
        case AdminAction::Reject: return "Afwijzing";
        case AdminAction::Delete: return "Verwijdering";
        case AdminAction::Payment: return "Betaling";
        case AdminAction::Unlock: return "Ontgrendeling";
        case AdminAction::LockAll: return "Alles vergrendeld";
        case AdminAction::UnlockAll: return "Alles ontgrendeld";
        case AdminAction::PasswordReset: return "Wachtwoord deelnemer";
        case AdminAction::GroupResult: return "Groepsuitslag";
        case AdminAction::KoResult: return "KO-resultaat";
        case AdminAction::Best3: return "Beste nummers 3";
        case AdminAction::SyncSettings: return "Sync-instellingen";
        case AdminAction::SyncReset: return "Resultaten gewist";
        case AdminAction::ChatClear: return "Chat geleegd";
        case AdminAction::Points: return "Puntenverdeling";
        case AdminAction::Prizes: return "Prijsverdeling";
        case AdminAction::Port: return "Poort";
        case AdminAction::Logo: return "Logo";
        case AdminAction::AdminPassword: return "Adminwachtwoord";
        case AdminAction::Smtp: return "SMTP-instellingen";
        case AdminAction::Reminders: return "Herinneringen gepland";
        case AdminAction::Import: return "Backup hersteld";
        case AdminAction::Simulation: return "Simulatie";
    }
    // Reached only for a value outside the cases above; without it the function would end without
    // returning a value.
    return "";
}

}  // namespace

// GET /admin/logboek?soort=<code>&pagina=<n>: the log, 100 rows a page, newest first; an unknown
// kind shows every kind with a notice. Administrator guard.
Response admin_logboek(Request& req) {
    const std::string wanted = req.query_value("soort");
    // Empty for an absent kind as well as for an unknown one; the two are told apart further down
    // by whether wanted has text.
    const auto only = storage::admin_action_from_code(wanted);
    const web::PageWindow window = web::page_window(req, PER_PAGE);
    const auto log = storage::read_admin_log(only, window.offset(), PER_PAGE);

    ViewList kinds;
    for (AdminAction a : storage::admin_actions())
        kinds.push_back(View().set("code", storage::admin_action_code(a)).set("label", label_of(a)).set("selected", only == a));
    ViewList rows;
    // A row whose code matches no known action shows that code in place of a label, so it stays
    // readable in the log.
    for (const auto& r : log.rows)
        rows.push_back(View()
                           .set("at", timefmt::stamp_text(r.at))
                           .set("kind", r.action ? label_of(*r.action) : r.code)
                           .set("subject", r.subject)
                           .set("before", r.before)
                           .set("after", r.after));

    // Ends in "&" or "?" so that the pager can append its page parameter directly. The code is
    // taken from the recognised action and not from the query text, so an unknown kind does not
    // reach the link.
    const std::string link = only ? "/admin/logboek?soort=" + std::string(storage::admin_action_code(*only)) + "&" : "/admin/logboek?";
    View view;
    // has_rows is set before rows is moved away, and the pager gets the total of the selection,
    // not the number of rows on this page.
    view.set("kinds", std::move(kinds))
        .set("unknown_kind", !wanted.empty() && !only)
        .set("has_rows", !rows.empty())
        .set("rows", std::move(rows))
        .set("total", log.total)
        .set("filtered", only.has_value())
        .set("pager", web::page("pager", web::pager_view(window, log.total, link)));
    return pages::render_page(req, "Admin — Logboek", web::page("admin_logboek", view));
}

}  // namespace kp::admin
