#include "admin/backup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "admin/backup_file.hpp"
#include "admin/logo.hpp"
#include "pages/frame.hpp"
#include "scoring/best3.hpp"
#include "storage/backup.hpp"
#include "storage/settings.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "web/own_host.hpp"
#include "web/render.hpp"

namespace kp::admin {

using web::Request;
using web::Response;

namespace {

constexpr const char* IMPORT_PAGE = "/admin/import/json";

// Restores run one at a time: each holds its file's rows in memory, and two at once would
// only overwrite each other.
std::mutex& restore_turn() {
    static std::mutex turn;
    return turn;
}

// A table's rows in Dutch, singular and plural, in the order of storage::backup_tables().
struct Noun {
    const char *one, *many;
};
constexpr Noun TABLE_NOUNS[] = {
    {"deelnemer", "deelnemers"},
    {"wedstrijdvoorspelling", "wedstrijdvoorspellingen"},
    {"groepsvoorspelling", "groepsvoorspellingen"},
    {"knock-outvoorspelling", "knock-outvoorspellingen"},
    {"wedstrijduitslag", "wedstrijduitslagen"},
    {"groepsuitslag", "groepsuitslagen"},
    {"knock-outuitslag", "knock-outuitslagen"},
    {"instelling", "instellingen"},
};
constexpr size_t PARTICIPANTS = 0, SETTINGS = 7;

std::string counted(long long n, const Noun& noun) { return std::to_string(n) + " " + (n == 1 ? noun.one : noun.many); }

// "a", "a en b", "a, b en c".
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : i + 1 == items.size() ? " en " : ", ") + items[i];
    return out;
}

// What the restore stored per table, what it left as it was, and each row it left out and why.
std::string restore_summary(const BackupFile& file, const storage::RestoreResult& restored) {
    std::vector<std::string> stored, unchanged, skipped;
    for (size_t i = 0; i < restored.tables.size(); ++i) {
        const auto& t = restored.tables[i];
        const Noun& noun = TABLE_NOUNS[i];
        if (t.replaced) stored.push_back(counted(t.stored, noun));
        else unchanged.push_back(noun.many);
        const long long duplicates = file.duplicates[i];
        if (i == PARTICIPANTS) {
            if (file.duplicate_emails > 0)
                skipped.push_back(counted(file.duplicate_emails, noun) + " met een e-mailadres dat al eerder in de backup staat");
            if (duplicates > file.duplicate_emails)
                skipped.push_back(counted(duplicates - file.duplicate_emails, noun) + " met een id dat al eerder in de backup staat");
        } else if (duplicates > 0) {
            skipped.push_back(counted(duplicates, noun) + " die al eerder in de backup " + (duplicates == 1 ? "staat" : "staan"));
        }
        if (t.without_participant > 0) skipped.push_back(counted(t.without_participant, noun) + " van een onbekende deelnemer");
    }
    std::string out = "Backup hersteld. Opgeslagen: " + listed(stored) + ".";
    if (!unchanged.empty()) out += " Ongewijzigd, want leeg of niet in de backup: " + listed(unchanged) + ".";
    if (!skipped.empty()) out += " Overgeslagen: " + listed(skipped) + ".";
    if (restored.defaults_added > 0)
        out += " Met de standaardwaarde aangevuld: " + counted(restored.defaults_added, TABLE_NOUNS[SETTINGS]) +
               " die de backup niet had.";
    return out;
}

bool has_rows(const storage::BackupContent& content) {
    return std::any_of(content.tables.begin(), content.tables.end(), [](const auto& t) { return t.size() > 0; });
}

// A value as JSON text; text that is no valid UTF-8 (written by another tool) must not cost the
// whole backup.
std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The file exactly as nlohmann's dump(2) lays it out, written row by row: as one JSON document in
// memory, a pool of 1,000 participants (a 22 MB file) cost 277 MB.
std::string backup_text(const std::string& export_date) {
    std::string out = "{\n";
    const std::vector<const char*>* columns = nullptr;
    bool any_row = false;
    const auto close_table = [&] {
        if (columns) out += any_row ? "\n  ],\n" : "],\n";
    };
    storage::read_backup_tables(
        [&](const char* table, const std::vector<const char*>& table_columns) {
            close_table();
            out += std::string("  \"") + table + "\": [";
            columns = &table_columns;
            any_row = false;
        },
        [&](const std::vector<nlohmann::json>& values) {
            out += any_row ? ",\n    {\n" : "\n    {\n";
            for (size_t i = 0; i < values.size(); ++i)
                out += std::string("      \"") + (*columns)[i] + "\": " + json_text(values[i]) + (i + 1 < values.size() ? ",\n" : "\n");
            out += "    }";
            any_row = true;
        });
    close_table();
    return out + "  \"export_date\": " + json_text(export_date) + "\n}";
}

Response refuse(Request& req, const std::string& category, const std::string& message) {
    req.session.flash(category, message);
    return Response::redirect(IMPORT_PAGE);
}

}  // namespace

// GET /admin/export/json: every row of the eight tables and export_date, indented by two, as the
// download kopbalpot_backup_<YYYYMMDD_HHMM>.json. Administrator guard.
Response admin_export_json(Request&) {
    const auto now = clock::now();
    Response res = Response::json_text(backup_text(timefmt::iso(now)));
    const auto f = timefmt::fields(now);
    res.headers.emplace_back("Content-Disposition",
                             fmt::format("attachment; filename=kopbalpot_backup_{:04}{:02}{:02}_{:02}{:02}.json", f.year,
                                         f.month, f.day, f.hour, f.minute));
    return res;
}

// GET, POST /admin/import/json: the restore page; POST (multipart, file field `bestand`) checks
// every row of the file, then replaces every table that the file holds with a non-empty list.
// Administrator guard.
Response admin_import_json(Request& req) {
    if (req.method == "GET") return pages::render_page(req, "Backup herstellen", web::page("admin_import_json", web::View()));

    const auto upload = req.files.find("bestand");
    if (upload == req.files.end() || upload->second.filename.empty())
        return refuse(req, "warning", "Geen bestand geselecteerd.");
    std::unique_lock turn(restore_turn(), std::try_to_lock);
    if (!turn.owns_lock())
        return refuse(req, "warning", "Er wordt al een backup hersteld. Wacht tot die klaar is en probeer het dan opnieuw.");

    const auto read = read_backup_file(upload->second.content, web::pool_hosts(req));
    if (!read) return refuse(req, "danger", text::html_escape(read.reason()));
    const BackupFile& file = read.value();
    if (!has_rows(file.content))
        return refuse(req, "warning", "Backup niet hersteld: de backup bevat geen enkele rij. Er is niets gewijzigd.");

    storage::RestoreResult restored;
    try {
        restored = storage::restore_backup_tables(file.content);
    } catch (const std::invalid_argument& e) {
        return refuse(req, "danger", text::html_escape(not_restored(e.what()).reason));
    }
    // The restore may have raised the administrators' generation; the one who restored stays in.
    req.session.admin_gen = storage::get_session_gens(std::nullopt).admin;
    req.session.flash("success", restore_summary(file, restored));
    try {
        scoring::infer_missing_best3();
    } catch (const std::exception& e) {
        // The tables are restored; the picks can still be set on the knock-out page.
        log::error("backup", std::string("beste nummers 3 niet afgeleid: ") + e.what());
    }
    return Response::redirect("/admin");
}

}  // namespace kp::admin
