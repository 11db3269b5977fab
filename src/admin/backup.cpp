#include "admin/backup.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <variant>

#include "scoring/best3.hpp"
#include "storage/backup.hpp"
#include "storage/settings.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/timefmt.hpp"
#include "web/render.hpp"

namespace kp::admin {

using web::Request;
using web::Response;

namespace {

constexpr const char* IMPORT_PAGE = "/admin/import/json";
// A flash lives in the session cookie, which browsers drop beyond 4 KB.
constexpr size_t MAX_ERROR_LENGTH = 200;

// The parser's description quotes the file, so it is escaped, cut short and kept valid UTF-8
// (a quote may end inside a character).
std::string error_for_page(const std::string& description) {
    std::string text = description;
    if (!text::valid_utf8(text)) std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return text::html_escape(text::utf8_prefix(text, MAX_ERROR_LENGTH));
}

// The backup, or the reason it cannot be read.
std::variant<nlohmann::json, std::string> parse_backup(const std::string& content) {
    if (!text::valid_utf8(content)) return std::string("het bestand is geen UTF-8-tekst.");
    try {
        return nlohmann::json::parse(content);
    } catch (const nlohmann::json::parse_error& e) {
        return std::string(e.what());
    }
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

// GET, POST /admin/import/json: the restore page; POST (multipart, file field `bestand`) replaces
// every table that the file holds with a non-empty list. Administrator guard.
Response admin_import_json(Request& req) {
    if (req.method == "GET") return web::render_page(req, "Backup herstellen", web::page("admin_import_json", web::View()));

    const auto file = req.files.find("bestand");
    if (file == req.files.end() || file->second.filename.empty())
        return refuse(req, "warning", "Geen bestand geselecteerd.");
    const auto parsed = parse_backup(file->second.content);
    if (const auto* error = std::get_if<std::string>(&parsed))
        return refuse(req, "danger", "Ongeldig JSON: " + error_for_page(*error));

    storage::RestoreResult restored;
    try {
        restored = storage::restore_backup_tables(std::get<nlohmann::json>(parsed));
    } catch (const std::invalid_argument& e) {
        return refuse(req, "danger", "Ongeldig JSON: " + error_for_page(e.what()));
    }
    // The restore may have raised the administrators' generation; the one who restored stays in.
    req.session.admin_gen = storage::get_session_gens(std::nullopt).admin;
    req.session.flash("success", fmt::format("Backup hersteld. {} deelnemers geladen.", restored.participants_in_file));
    try {
        scoring::infer_missing_best3();
    } catch (const std::exception& e) {
        // The tables are restored; the picks can still be set on the knock-out page.
        log::error("backup", std::string("beste nummers 3 niet afgeleid: ") + e.what());
    }
    return Response::redirect("/admin");
}

}  // namespace kp::admin
