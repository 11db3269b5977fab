#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "host/platform.hpp"
#include "util/files.hpp"
#include "util/system.hpp"

namespace kp::host {

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

void attach_console() {}

std::string executable_dir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path().string() : exe.parent_path().string();
}

std::string default_data_root() {
    if (const auto xdg = sys::env("XDG_DATA_HOME"); xdg && !xdg->empty()) return *xdg;
    const std::string home = sys::env("HOME").value_or("");
    return (files::to_path(home.empty() ? "." : home) / ".local" / "share").string();
}

bool acquire_single_instance() { return true; }
void open_running_instance(const std::string&) {}

void tune_allocator() {
    // Few arenas: one per thread kept 130 MB of freed pages after a busy minute.
    mallopt(M_ARENA_MAX, 2);
    // Blocks of a page or a compressor's tables come from the heap and stay there: handed back
    // to the system after each request, they came back as fresh pages to fault in and zero, a
    // third of a 30 KB page's time. The heap stays at its busiest size (bench/RESULTS.md).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void handle_stop_requests() {
    // Blocked here, every later thread inherits the mask, so only the waiting thread below ever
    // takes these signals: no handler runs in the middle of a request or of the toolkit.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::thread([stop_signals] {
        int signal = 0;
        while (sigwait(&stop_signals, &signal) != 0) {
        }
        std::cout.flush();
        std::fflush(nullptr);
        // At once: waiting for the workers or a synchronisation over slow feeds would keep the
        // stop waiting, and running static destructors under live threads is unsafe.
        std::_Exit(0);
    }).detach();
}

void request_stop() { ::kill(::getpid(), SIGTERM); }

}  // namespace kp::host
