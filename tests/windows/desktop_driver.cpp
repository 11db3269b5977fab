// The desktop companions alone, without the server, to be looked at and driven under Wine.
//
//   desktop_driver PORT [--unreachable] [--icon FILE] [--site URL] [--hint TEXT]
//       Listens at 127.0.0.1:PORT (unless --unreachable), starts the start-up window and the tray
//       icon and waits; "Stoppen" ends it with status 0. Without --icon the tray shows the green
//       square.
//   desktop_driver --explorer-restarted
//       Plays Explorer after a restart for a running driver: its tray icon is forgotten, then every
//       top-level window hears "TaskbarCreated". Status 0 once both are done.
#include "host/desktop.hpp"
#include "host/platform.hpp"
#include "util/log.hpp"

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kp::host {
void request_stop() { ExitProcess(0); }
}  // namespace kp::host

namespace kp::log {
void error(const std::string& component, const std::string& message) {
    std::fprintf(stderr, "ERROR %s: %s\n", component.c_str(), message.c_str());
}
}  // namespace kp::log

namespace {

int explorer_restarted() {
    const HWND tray = FindWindowW(L"KopbalpotTray", nullptr);
    if (!tray) return 3;
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = tray;
    icon.uID = 1;
    if (!Shell_NotifyIconW(NIM_DELETE, &icon)) return 4;
    return PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0) ? 0 : 5;
}

// The arguments as UTF-8, as the program gets them: the C runtime's argv would be in the ANSI code
// page and lose an é of a folder's name.
std::vector<std::string> utf8_arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size_t(n > 0 ? n - 1 : 0), '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        args.push_back(arg);
    }
    if (wide) LocalFree(wide);
    return args;
}

bool listen_at(int port) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(u_short(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Never accepted: the backlog completes the window's connection attempts.
    return s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(s, 16) == 0;
}

}  // namespace

int main() {
    const std::vector<std::string> args = utf8_arguments();
    if (args.size() == 1 && args[0] == "--explorer-restarted") return explorer_restarted();
    if (args.empty()) {
        std::fprintf(stderr, "gebruik: desktop_driver POORT [--unreachable] [--icon BESTAND] [--site URL] [--hint TEKST]\n");
        return 2;
    }
    kp::host::DesktopInfo info;
    info.port = std::stoi(args[0]);
    info.site = "http://localhost:" + args[0] + "/";
    info.password_hint = "startwachtwoord staat in C:\\ProgramData\\Kopbalpot\\admin_start_password";
    bool reachable = true;
    for (size_t i = 1; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--unreachable") reachable = false;
        else if (args[i] == "--icon" && has_value) info.icon_file = args[++i];
        else if (args[i] == "--site" && has_value) info.site = args[++i];
        else if (args[i] == "--hint" && has_value) info.password_hint = args[++i];
    }
    info.admin = info.site + "admin";
    if (reachable && !listen_at(info.port)) {
        std::fprintf(stderr, "kan niet luisteren op poort %d\n", info.port);
        return 1;
    }
    kp::host::start_desktop(info);
    Sleep(INFINITE);
}
