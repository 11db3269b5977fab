// What differs per operating system in the host: the program's arguments, folder and console,
// the single-instance guard, the allocator's settings, the way the process is stopped and the
// machine's address on the local network.
#pragma once
#include <string>
#include <vector>

#include "util/network.hpp"

namespace kp::host {

// The command line's arguments after the program's name, in UTF-8 (on Windows from the wide
// command line: argv holds them in the code page).
std::vector<std::string> arguments(int argc, char** argv);
// On Windows, where the program has no console of its own: joins the console that started it, if
// any, so that the banner and messages appear there (output sent to a file or a pipe stays
// there) and its Ctrl+C and closing reach the stop request. Elsewhere nothing.
void attach_console();
// The folder of the running executable.
std::string executable_dir();
// Where the machine data directory lies when PROGRAMDATA is not set: C:\ProgramData on Windows,
// else $XDG_DATA_HOME, else ~/.local/share.
std::string default_data_root();

// True when this is the only running copy. On Windows a named mutex (Kopbalpot_SingleInstance),
// held until the process ends, decides; elsewhere there is no guard and the answer is always true.
bool acquire_single_instance();
// For a second copy: open the running copy's site in the default browser (Windows only).
void open_running_instance(const std::string& machine_dir);

// Sets the allocator up for this server; call first thing, before any thread starts.
void tune_allocator();

// From here on a stop request (SIGTERM, Ctrl+C, Ctrl+Break, closing the console, the tray's
// "Stoppen") ends the process at once with status 0, without waiting for requests in progress or
// the scheduler: every database change is already committed. Call before any thread starts.
void handle_stop_requests();
// Asks for the stop above, from any thread.
void request_stop();

// The IPv4 address that colleagues on the local network can reach this machine at; empty when
// the machine has none (only loopback).
std::string lan_address();

using InterfaceAddress = net::InterfaceAddress;
// The choice behind lan_address: an address of the interface that carries the default route,
// else the first private one (10/8, 172.16/12, 192.168/16), else the first other one that is
// neither loopback nor link-local. IPv6 addresses are passed over.
std::string pick_lan_address(const std::vector<InterfaceAddress>& addresses, const std::string& default_route_interface);

}  // namespace kp::host
