// A real SMTP server (aiosmtpd, tests/fakes/smtp.py) as a child process of a test, and the test
// certificate authority whose certificate it presents.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/peer_process.hpp"
#include "support/temp_db.hpp"

extern char** environ;

namespace kp::testing {

// A CA made once per test process, and a certificate for 127.0.0.1 and localhost signed by it.
struct TestCa {
    // Paths inside the authority's temporary directory: a client has to trust ca_file, while the
    // server presents cert_file and proves it with key_file.
    std::string ca_file, cert_file, key_file;
    static const TestCa& get() {
        // openssl runs on the first call only. If make() throws, the static stays uninitialised
        // and the next call tries again.
        static const TestCa ca = make();
        return ca;
    }

private:
    static TestCa make() {
        // Static so that the directory object outlives this call, since the returned paths point
        // into it.
        static TempDir dir;
        const std::string d = dir.str();
        // The steps are joined by &&, so the first failure ends the chain. The address goes into
        // subjectAltName through ext.cnf because TLS clients match an IP address against that
        // extension, not reliably against the CN.
        const std::string cmd =
            "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Kopbalpot-Test-CA -keyout ca.key -out ca.pem"
            " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout srv.key -out srv.csr"
            " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > ext.cnf"
            " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf -out srv.pem";
        // The braces make the redirection cover the whole chain instead of its last command alone.
        if (std::system(("{ " + cmd + "; } >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("openssl could not make the test CA");
        return {d + "/ca.pem", d + "/srv.pem", d + "/srv.key"};
    }
};

class FakeSmtp {
public:
    enum class Mode { Plain, StartTls, Tls };
    // `login` "user:password": AUTH offered and required.
    explicit FakeSmtp(Mode mode = Mode::Plain, const std::string& login = "") {
        std::ofstream{mail_path()};
        std::vector<std::string> args{"/usr/bin/python3", std::string(KOPBALPOT_SOURCE_DIR) + "/tests/fakes/smtp.py",
                                      "--out", mail_path(), "--mode",
                                      mode == Mode::Plain ? "plain" : mode == Mode::StartTls ? "starttls" : "tls"};
        // Asking for the CA only here spares plain-mode tests the openssl runs.
        if (mode != Mode::Plain) args.insert(args.end(), {"--cert", TestCa::get().cert_file, "--key", TestCa::get().key_file});
        if (!login.empty()) args.insert(args.end(), {"--login", login});
        // Blocks until the child has printed its port. If that fails it throws, and start_peer has
        // already ended and reaped any child, which matters because this destructor does not run
        // then.
        start(args);
    }
    ~FakeSmtp() {
        // The check matters because kill with -1 would signal every process the user may reach.
        // Waiting afterwards leaves no zombie and makes sure the child is gone before dir_ is
        // destroyed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FakeSmtp(const FakeSmtp&) = delete;
    FakeSmtp& operator=(const FakeSmtp&) = delete;

    int port() const { return port_; }

    // Every accepted mail, as smtp.py records it.
    std::vector<nlohmann::json> mails() const {
        // Reads the file afresh on each call, one JSON value per line, so a later call also sees
        // mails accepted since.
        std::vector<nlohmann::json> out;
        std::ifstream in(mail_path());
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }

private:
    std::string mail_path() const { return dir_.str() + "/mails.jsonl"; }

    void start(const std::vector<std::string>& args) {
        port_ = start_peer(args, "the SMTP server", pid_);
    }

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace kp::testing
