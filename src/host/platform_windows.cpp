#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "host/config.hpp"
#include "host/platform.hpp"
#include "util/files.hpp"
#include "util/win32.hpp"

namespace kp::host {

namespace {

bool usable(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

[[noreturn]] void stop_now() {
    std::cout.flush();
    std::fflush(nullptr);
    // At once, as on the other systems: no waiting for the workers, no destructors under live
    // threads, no library clean-up that could wait for a lock another thread holds.
    TerminateProcess(GetCurrentProcess(), 0);
    std::_Exit(0);
}

// Not CTRL_LOGOFF_EVENT: the system sends it when any user logs off, also another one.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            stop_now();
    }
    return FALSE;
}

}  // namespace

std::vector<std::string> arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) args.push_back(win32::utf8(wide[i]));
    if (wide) LocalFree(wide);
    return args;
}

void attach_console() {
    const bool out = usable(STD_OUTPUT_HANDLE), err = usable(STD_ERROR_HANDLE);
    // A program of the GUI subsystem gets no console of its own. Attached to the one it was
    // started from, if any, Ctrl+C and closing that console reach handle_stop_requests; access
    // denied means it is attached already.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
    // Output sent to a file or a pipe stays there; the rest goes to the console.
    if (!out) std::freopen("CONOUT$", "w", stdout);
    if (!err) std::freopen("CONOUT$", "w", stderr);
    if (!out || !err) SetConsoleOutputCP(CP_UTF8);  // the banner's arrows
    std::cout.clear();
    std::cerr.clear();
}

std::string executable_dir() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return files::to_path(".").string();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return files::to_path(win32::utf8(path)).parent_path().string();
}

std::string default_data_root() { return "C:\\ProgramData"; }

bool acquire_single_instance() {
    // Owned by this process and never closed: the system releases it when the process ends.
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Kopbalpot_SingleInstance");
    return !(mutex && GetLastError() == ERROR_ALREADY_EXISTS);
}

void open_running_instance(const std::string& machine_dir) {
    // ShellExecute may hand the address to shell extensions, which want a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring site = win32::wide(running_instance_site(machine_dir));
    ShellExecuteW(nullptr, L"open", site.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// The Windows heap needs no tuning for a server of four workers.
void tune_allocator() {}

void handle_stop_requests() {
    // A process started from a console may have Ctrl+C switched off (a new process group).
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void request_stop() { stop_now(); }

}  // namespace kp::host
