// What differs per operating system: the single-instance guard, the allocator's settings and
// the machine's network address.
#pragma once
#include <string>

namespace kp::host {

// True when this is the only running copy. On Windows a named mutex (Kopbalpot_SingleInstance)
// decides; elsewhere there is no guard and the answer is always true.
bool acquire_single_instance();
// For a second copy: open the running copy's site in the browser (Windows only).
void open_running_instance(const std::string& machine_dir);

// Sets the allocator up for this server; call first thing, before any thread starts.
void tune_allocator();

// The IPv4 address that colleagues on the local network can reach this machine at; empty when
// the machine has none (only loopback).
std::string lan_address();

}  // namespace kp::host
