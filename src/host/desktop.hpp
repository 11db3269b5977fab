// The desktop companions: a start-up window that says where the site is, and a tray icon to
// open it or stop the server. Neither is needed for serving.
#pragma once
#include <string>

namespace kp::host {

struct DesktopInfo {
    int port = 0;               // the window waits until 127.0.0.1 accepts at this port
    std::string site, admin;    // the addresses shown and opened
    std::string password_hint;  // where the administrator password is set; never the password
    std::string icon_file;      // the tray image; a dark green square when it is missing
    std::string work_dir;       // a private folder for the tray's scaled image
};

// Starts both companions on background threads of their own and returns at once. Without a
// desktop, without the toolkit, or on any failure inside, a companion stays away silently.
void start_desktop(DesktopInfo info);

}  // namespace kp::host
