#include "web/assets.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/files.hpp"
#include "util/paths.hpp"
#include "web/failure.hpp"
#include "web/static_files.hpp"

namespace kp::web {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

}  // namespace

// GET /manifest.webmanifest: the web app manifest (static/manifest.webmanifest), so that a phone's
// "Zet op beginscherm" opens the pool like an app.
Response web_manifest(Request& req) {
    req.params = {"manifest.webmanifest"};
    return static_file(req);
}

// GET /bg_football.png: the background picture, cached for a day; 404 without a body when missing.
Response bg_football(Request&) {
    const auto body = read_file(files::to_path(paths().base_dir) / "static" / "bg_football.png");
    Response r;
    if (!body) {
        r.status = 404;
        r.content_type.clear();
        return r;
    }
    r.body = *body;
    r.content_type = "image/png";
    r.headers.emplace_back("Cache-Control", "public,max-age=86400");
    return r;
}

bool is_local_address(const std::string& addr) { return addr == "127.0.0.1" || addr == "::1"; }

// GET /log: database path and both log files, for callers on this machine only.
Response log_view(Request& req) {
    if (!is_local_address(req.remote_addr)) return Response::text("Alleen lokaal bereikbaar", 403);
    std::string out = "DB_PATH: " + paths().db_path + "\nDATA_DIR: " + paths().data_dir + "\n\n";
    for (const char* name : {"error.log", "request_errors.log"}) {
        out += std::string("=== ") + name + " ===\n";
        std::error_code error;
        if (const auto text = files::read((files::to_path(paths().machine_dir) / name).string(), error)) {
            out += *text;
        } else if (error == std::errc::no_such_file_or_directory) {
            out += "(leeg of niet gevonden)\n";
        } else {
            out += "Fout bij lezen: " + error.message() + "\n";
        }
        out += "\n";
    }
    return Response::text(out);
}

}  // namespace kp::web
