// Starts a loopback peer (a small Python server) that prints "PORT <n>" on its first line.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace kp::testing {

// Spawns args[0] with args, reads its port from the first line; `what` names it in errors.
inline int start_peer(const std::vector<std::string>& args, const std::string& what, pid_t& pid) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + what);
    }
    int port = 0;
    FILE* f = ::fdopen(out[0], "r");
    const bool started = f && std::fscanf(f, "PORT %d", &port) == 1;
    if (f) std::fclose(f);
    if (!started) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error(what + " did not start");
    }
    return port;
}

}  // namespace kp::testing
