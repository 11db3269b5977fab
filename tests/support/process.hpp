// The real binary as a child process, and plain loopback sockets to talk to it.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/temp_db.hpp"

extern char** environ;

namespace kp::testing {

using namespace std::chrono_literals;

inline int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// One TCP connection to 127.0.0.1:port from a chosen loopback source address (every 127/8
// address is local on Linux, so tests can play several clients). Reads give up after `timeout`.
class Socket {
public:
    Socket(int port, const std::string& source = "127.0.0.1", std::chrono::milliseconds timeout = 3s) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        set_timeout(timeout);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }

    bool connected() const { return fd_ >= 0; }
    void set_timeout(std::chrono::milliseconds t) const {
        timeval tv{time_t(t.count() / 1000), suseconds_t(t.count() % 1000 * 1000)};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    bool send(std::string_view data) const {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(size_t(n));
        }
        return true;
    }
    // Everything until the peer closes or the read times out.
    std::string read_all() const {
        std::string out;
        char buf[16384];
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) out.append(buf, size_t(n));
        return out;
    }
    // One answer on a kept-alive connection: the head and a Content-Length body.
    std::string read_response() const {
        std::string out;
        char buf[16384];
        size_t want = std::string::npos;
        while (want == std::string::npos || out.size() < want) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, size_t(n));
            const auto end = out.find("\r\n\r\n");
            if (want != std::string::npos || end == std::string::npos) continue;
            const auto cl = out.find("Content-Length: ");
            want = end + 4 + (cl != std::string::npos && cl < end ? std::stoul(out.substr(cl + 16)) : 0);
        }
        return out;
    }
    // True when the server closes the connection (end of stream or reset) before the read timeout.
    bool closed_by_peer() const {
        char c;
        const ssize_t n = ::recv(fd_, &c, 1, 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_ = -1;
};

// Sends one request and returns all that comes back until the server closes; empty when nothing
// answers within `timeout` of the last byte.
inline std::string round_trip(int port, const std::string& request, const std::string& source = "127.0.0.1",
                              std::chrono::milliseconds timeout = 3s) {
    Socket s(port, source, timeout);
    if (!s.connected() || !s.send(request)) return "";
    return s.read_all();
}

// A plain HTTP/1.0 GET on loopback; empty when nothing answers.
inline std::string http_get(int port, const std::string& path, const std::string& source = "127.0.0.1") {
    return round_trip(port, "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n", source);
}

// The body of an answer: what follows the head.
inline std::string body_of(const std::string& response) {
    const auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

// A shell command's standard output.
inline std::string run_command(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    std::array<char, 4096> buf;
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0;) out.append(buf.data(), n);
    return out;
}

// The server binary with its own data directory; env_extra adds or replaces variables.
struct Process {
    pid_t pid = -1;
    std::string out_file;
    bool exited = false;

    Process(const TempDir& dir, std::vector<std::string> env_extra) {
        out_file = dir.str() + "/out.txt";
        // Nothing of the developer's own configuration leaks into the child.
        static const char* const own[] = {"PORT=",        "ADMIN_PASS=",         "KOPBALPOT_NOW=",      "SECRET_KEY=",
                                          "DEBUG=",       "KOPBALPOT_TLS_CERT=", "KOPBALPOT_TLS_KEY=", "XDG_DATA_HOME=",
                                          "PROGRAMDATA=", "KOPBALPOT_DATA_DIR=", "HOST="};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            bool keep = true;
            for (const char* prefix : own) keep = keep && v.rfind(prefix, 0) != 0;
            if (keep) env.push_back(v);
        }
        env.push_back("PROGRAMDATA=" + dir.str());
        env.push_back("KOPBALPOT_DATA_DIR=" + dir.str());
        env.push_back("HOST=127.0.0.1");
        for (auto& e : env_extra) {
            // Replaces a default of the same name: the first of two would win in the child.
            const std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(env, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
            env.push_back(e);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::string bin = KOPBALPOT_BINARY, flag = "--no-ui";
        char* argv[] = {bin.data(), flag.data(), nullptr};
        posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() {
        if (pid > 0 && !exited) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // Waits for the process to end by itself; its exit status, or -1 when it keeps running.
    int wait_exit(std::chrono::milliseconds limit = 5s) {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    // The first answer to /ping once the server is up; empty when it never comes or the process
    // ended. The limit is only a backstop: a start on a loaded machine took more than 5 s.
    std::string ping(int port, std::chrono::seconds limit = 60s) {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            const std::string r = http_get(port, "/ping");
            if (!r.empty()) return r;
            int status = 0;
            if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
            if (exited) return "";
            std::this_thread::sleep_for(25ms);
        }
        return "";
    }
    std::string output() const {
        std::ifstream in(out_file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace kp::testing
