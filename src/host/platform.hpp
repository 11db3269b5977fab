// What differs per operating system: the single-instance guard, the allocator's settings, the
// way the process is stopped and the machine's address on the local network.
#pragma once
#include <string>
#include <vector>

namespace kp::host {

// True when this is the only running copy. On Windows a named mutex (Kopbalpot_SingleInstance)
// decides; elsewhere there is no guard and the answer is always true.
bool acquire_single_instance();
// For a second copy: open the running copy's site in the browser (Windows only).
void open_running_instance(const std::string& machine_dir);

// Sets the allocator up for this server; call first thing, before any thread starts.
void tune_allocator();

// From here on a stop request (SIGTERM, Ctrl+C, the tray's "Stoppen") ends the process at once
// with status 0, without waiting for requests in progress or the scheduler: every database
// change is already committed. Call before any thread starts.
void handle_stop_requests();
// Asks for the stop above, from any thread.
void request_stop();

// The IPv4 address that colleagues on the local network can reach this machine at; empty when
// the machine has none (only loopback).
std::string lan_address();

// One IPv4 address of a network interface, as the system lists them.
struct InterfaceAddress {
    std::string interface;
    std::string address;  // dotted quad
    bool up = false, loopback = false;
};
// The choice behind lan_address: an address of the interface that carries the default route,
// else the first private one (10/8, 172.16/12, 192.168/16), else the first other one that is
// neither loopback nor link-local.
std::string pick_lan_address(const std::vector<InterfaceAddress>& addresses, const std::string& default_route_interface);

}  // namespace kp::host
