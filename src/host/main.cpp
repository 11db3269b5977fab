// Kopbalpot: start-up, banner, then serving until the process is stopped.
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "admin/reminders.hpp"
#include "host/config.hpp"
#include "host/desktop.hpp"
#include "host/platform.hpp"
#include "host/routes.hpp"
#include "pages/frame.hpp"
#include "storage/schema.hpp"
#include "storage/settings.hpp"
#include "sync/run.hpp"
#include "sync/scheduler.hpp"
#include "util/clock.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "web/render.hpp"
#include "web/server.hpp"
#include "web/static_files.hpp"

namespace {

using namespace kp;

// Where the administrator password is set, for the banner; never the password itself.
std::string admin_password_hint(const host::Secret& admin) {
    if (!storage::get_setting_val("admin_password_hash").empty()) return "gekozen op /admin/wachtwoord";
    if (admin.file.empty()) return "startwachtwoord uit ADMIN_PASS";
    return "startwachtwoord staat in " + admin.file;
}

// The tray's image: kopbalpot.ico in the program directory, as the installed program has it; from
// a source tree, the site's own icon.
std::string tray_icon(const std::string& base_dir) {
    const std::string installed = base_dir + "/kopbalpot.ico";
    std::error_code ignored;
    if (std::filesystem::exists(files::to_path(installed), ignored)) return installed;
    return base_dir + "/static/kopbalpot.ico";
}

int run(const std::vector<std::string>& args) {
    host::tune_allocator();
    host::handle_stop_requests();
    // Before the configuration is read: a second copy opens the first one's site whatever PORT
    // or the rest of its environment says.
    if (!host::acquire_single_instance()) {
        host::open_running_instance(host::machine_data_dir());
        return 0;
    }
    if (sodium_init() < 0) {
        std::cerr << "libsodium kon niet starten\n";
        return 1;
    }
    clock::set_from_environment();
    host::Config cfg = host::load_config(args);
    set_paths(cfg.paths);
    // A folder named in KOPBALPOT_DATA_DIR may not exist yet; an existing one is left as it is.
    create_private_directory(cfg.paths.data_dir);
    if (cfg.packaged) {
        create_private_directory(cfg.paths.machine_dir);
        log::open((files::to_path(cfg.paths.machine_dir) / "error.log").string());
    }
    storage::init_db();
    const sync::FeedConfig feeds = [] {
        try {
            return sync::feeds_from_environment();
        } catch (const std::invalid_argument& e) {
            throw host::ConfigError(e.what());
        }
    }();
    const std::string smtp_ca_file = [] {
        try {
            return admin::smtp_ca_file_from_environment();
        } catch (const std::invalid_argument& e) {
            throw host::ConfigError(e.what());
        }
    }();
    sync::Scheduler scheduler([&feeds] { sync::run_sync(feeds); },
                              [&smtp_ca_file] { admin::_scheduler_send_reminders(smtp_ca_file); });
    web::load_templates((files::to_path(cfg.paths.base_dir) / "templates").string());

    const host::Secret secret = host::deployment_secret("SECRET_KEY", cfg.paths.machine_dir, "secret_key", 48);
    const host::Secret admin = host::deployment_secret("ADMIN_PASS", cfg.paths.machine_dir, "admin_start_password", 16);
    const host::Secret demo = host::deployment_secret("DEMO_PASS", cfg.paths.machine_dir, "demo_password", 12);

    web::ServerConfig server_cfg;
    server_cfg.secret_key = secret.value;
    server_cfg.debug = cfg.debug;
    server_cfg.deployment.admin_pass = admin.value;
    server_cfg.deployment.admin_pass_location = admin.file;
    server_cfg.deployment.demo_pass = demo.value;
    server_cfg.deployment.demo_pass_location = demo.file.empty() ? "DEMO_PASS" : demo.file;
    server_cfg.deployment.feeds = &feeds;
    server_cfg.deployment.scheduler = &scheduler;
    server_cfg.deployment.smtp_ca_file = smtp_ca_file;
    server_cfg.deployment.pool = pages::keep_pool();
    server_cfg.deployment.site_address = [&cfg] { return host::network_site_address(cfg, host::lan_address()); };
    server_cfg.tls_cert = cfg.tls_cert;
    server_cfg.tls_key = cfg.tls_key;
    const web::Router router(host::routes());
    web::Server server(router, server_cfg);

    const std::string site = std::string(server_cfg.tls() ? "https" : "http") + "://localhost:" + std::to_string(cfg.port) + "/";
    std::cout << "\n  Kopbalpot  →  " << site << "\n  Admin          →  " << site << "admin"
              << "\n  Stop           →  Ctrl+C  of tray-icoon"
              << "\n  Wachtwoord     →  " << admin_password_hint(admin) << "\n\n";
    if (!cfg.debug) std::cout << "  Server         →  " << web::Server::name() << " (productie)\n\n";
    std::cout.flush();

    if (server.bind(cfg.host, cfg.port) < 0) {
        std::cerr << "Kan niet luisteren op " << cfg.host << ":" << cfg.port << " (poort bezet of adres ongeldig).\n";
        log::critical("host", "kan niet luisteren op " + cfg.host + ":" + std::to_string(cfg.port));
        return 1;
    }
    // Started once the port is ours: a refused start must not wait for a run to end.
    scheduler.start();
    if (!cfg.no_ui) {
        const std::string lan_site = host::network_site_address(cfg, host::lan_address());
        host::start_desktop({cfg.port, lan_site, lan_site + "admin", admin_password_hint(admin),
                             tray_icon(cfg.paths.base_dir), cfg.paths.machine_dir});
    }
    // Compress the static files now, so no visitor waits for it.
    std::thread([] {
        try {
            web::warm_static_files();
        } catch (const std::exception& e) {
            log::error("host", std::string("statische bestanden niet voorbereid: ") + e.what());
        }
    }).detach();
    server.listen();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    host::attach_console();
    try {
        return run(host::arguments(argc, argv));
    } catch (const host::ConfigError& e) {
        std::cerr << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "Kopbalpot kon niet starten: " << e.what() << "\n";
        log::critical("host", e.what());
        return 1;
    }
}
