// Start-up configuration: port resolution, directories and the generated deployment secrets.
#include <gtest/gtest.h>

#include <fstream>

#include "host/config.hpp"
#include "support/env_var.hpp"
#include "support/private_files.hpp"
#include "support/temp_db.hpp"

namespace {

using namespace kp;

using kp::testing::EnvVar;

// Exercises the start-up configuration through its public functions, with environment variables
// and a fresh temporary directory as input. Tests set or unset a variable through an EnvVar object
// and write port.cfg before the call under test, because the functions read both when called. Port
// resolution refuses a bad value with an error, while the address for a second copy falls back to
// 5000. Secrets are asked for repeatedly in one directory to show when the kept file is used and
// when the environment replaces it.
TEST(Port, EnvironmentOverPortFileOverDefaultAndBadValuesRefused) {
    struct Case {
        const char* name;
        const char* env;       // PORT, or null
        const char* file;      // port.cfg content, or null
        int port;              // 0: refused
    };
    const Case cases[] = {
        {"default", nullptr, nullptr, 5000},
        {"port file with a line end", nullptr, "8080\n", 8080},
        {"environment wins", "8000", "8080\n", 8000},
        {"blanks around the file's number", nullptr, "  7000 \r\n", 7000},
        {"letters in the file", nullptr, "poort", 0},
        {"zero", "0", nullptr, 0},
        {"above 65535", "70000", nullptr, 0},
        {"negative", "-1", nullptr, 0},
        {"decimal", "80.5", nullptr, 0},
        {"empty environment value", "", "8080", 0},
    };
    for (const auto& c : cases) {
        // A new directory for each case, so that a port.cfg written by one case cannot reach a
        // case whose file is null.
        kp::testing::TempDir dir;
        EnvVar port("PORT", c.env);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before resolve_port reads it.
        if (c.file) std::ofstream(dir.path() / "port.cfg") << c.file;
        if (c.port) {
            EXPECT_EQ(host::resolve_port(dir.str()), c.port) << c.name;
        } else {
            // Caught by hand instead of with EXPECT_THROW because the message is checked too. An
            // exception of another type is not caught here and fails the test.
            try {
                host::resolve_port(dir.str());
                ADD_FAILURE() << c.name << ": accepted";
            } catch (const host::ConfigError& e) {
                const std::string msg = e.what();
                // The message has to name the source of the bad value. An empty PORT is a non-null
                // pointer, so that case expects "PORT" although port.cfg holds a good 8080.
                EXPECT_NE(msg.find(c.env ? "PORT" : "port.cfg"), std::string::npos) << c.name << ": " << msg;
            }
        }
    }
}

TEST(Port, AnUnreadablePortFileGivesTheDefault) {
    kp::testing::TempDir dir;
    EnvVar port("PORT", nullptr);
    std::filesystem::create_directories(dir.path() / "port.cfg");  // read() fails: a folder
    EXPECT_EQ(host::resolve_port(dir.str()), 5000);
    // The folder is still in place, so the environment value has to work whatever state the port
    // file is in.
    EnvVar set("PORT", "8000");
    EXPECT_EQ(host::resolve_port(dir.str()), 8000);
}

// Element by element, so that "a/b" and Windows' "a\\b" are the same path.
::testing::AssertionResult same_path(const std::string& got, const std::string& want) {
    if (std::filesystem::path(got) == std::filesystem::path(want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " is not " << want;
}

TEST(Directories, MachineDirectoryFollowsProgramData) {
    EnvVar pd("PROGRAMDATA", "/srv/data");
    EXPECT_TRUE(same_path(host::machine_data_dir(), "/srv/data/Kopbalpot"));
}

TEST(Directories, ThePackagedModeKeepsTheDatabaseInTheMachineDirectoryAndDevelopmentModeInTheSourceTree) {
    EnvVar pd("PROGRAMDATA", "/srv/data");
    EnvVar port("PORT", nullptr);
    EnvVar dd("KOPBALPOT_DATA_DIR", nullptr);
    EnvVar dbg("DEBUG", "true");
    const auto c = host::load_config({"a", "--no-ui"});
    // The expected directory follows c.packaged, so the test holds in both modes:
    // /srv/data/Kopbalpot/kopbalpot.db when packaged, kopbalpot.db in the source tree otherwise.
    EXPECT_TRUE(same_path(c.paths.db_path, (c.packaged ? "/srv/data/Kopbalpot" : std::string(KOPBALPOT_SOURCE_DIR)) +
                                               "/kopbalpot.db"));
    EXPECT_TRUE(same_path(c.paths.machine_dir, "/srv/data/Kopbalpot"));
    EXPECT_TRUE(c.no_ui);
    EXPECT_FALSE(c.debug);  // only "1" is debug mode
    EXPECT_EQ(c.host, "0.0.0.0");
    // The data directory variable wins over the choice made by mode. The empty argument list must
    // be accepted as well.
    EnvVar dd2("KOPBALPOT_DATA_DIR", "/tmp/pool");
    EXPECT_TRUE(same_path(host::load_config({}).paths.db_path, "/tmp/pool/kopbalpot.db"));
}

TEST(SecondCopy, OpensThePortOfThePortFileWhateverPortSays) {
    struct Case {
        const char* name;
        const char* file;  // port.cfg content, or null
        const char* site;
    };
    const Case cases[] = {
        {"the port file's port", " 8080\r\n", "http://localhost:8080/"},
        {"no port file", nullptr, "http://localhost:5000/"},
        {"a port file without a port", "poort", "http://localhost:5000/"},
        {"a port out of range", "70000", "http://localhost:5000/"},
    };
    // Stays set for the whole test. No expected address contains 8000, so a function that looked
    // at PORT would fail every case.
    EnvVar port("PORT", "8000");
    for (const auto& c : cases) {
        kp::testing::TempDir dir;
        if (c.file) std::ofstream(dir.path() / "port.cfg") << c.file;
        // Unlike resolve_port, this call does not throw on bad content: "poort" and 70000 both
        // lead to port 5000.
        EXPECT_EQ(host::running_instance_site(dir.str()), c.site) << c.name;
    }
    kp::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "port.cfg");  // unreadable: a folder
    EXPECT_EQ(host::running_instance_site(dir.str()), "http://localhost:5000/");
}

TEST(Secrets, GeneratedOnceIntoAPrivateFileAndTheEnvironmentWins) {
    kp::testing::TempDir dir;
    EnvVar unset("KP_TEST_SECRET", nullptr);
    // The subdirectory "m" does not exist yet in the fresh directory, so the first call must
    // create it along with the secret.
    const auto first = host::deployment_secret("KP_TEST_SECRET", dir.str() + "/m", "s", 20);
    EXPECT_EQ(first.value.size(), 20u);
    EXPECT_EQ(host::deployment_secret("KP_TEST_SECRET", dir.str() + "/m", "s", 20).value, first.value);
    EXPECT_TRUE(kp::testing::is_private_file(first.file));
    EnvVar set("KP_TEST_SECRET", "from-env");
    // The environment value is returned as it stands, with 8 characters where 20 were asked for
    // and with a kept file present. The empty file name tells the caller that no file holds this
    // value.
    const auto env = host::deployment_secret("KP_TEST_SECRET", dir.str() + "/m", "s", 20);
    EXPECT_EQ(env.value, "from-env");
    EXPECT_TRUE(env.file.empty());
}

TEST(Secrets, AKeptSecretThatCannotBeReadStopsTheStartAndStays) {
    kp::testing::TempDir dir;
    EnvVar unset("KP_TEST_SECRET", nullptr);
    std::filesystem::create_directories(dir.path() / "s");  // read() fails: a folder
    // Generating a new secret here would silently replace the kept one, so the call has to throw
    // and leave the entry on disk alone.
    EXPECT_THROW(host::deployment_secret("KP_TEST_SECRET", dir.str(), "s", 20), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "s"));
}

TEST(Addresses, ColleaguesGetTheLanAddressWhenTheServerListensOnEveryInterface) {
    struct Case {
        const char* name;
        const char* host;
        const char* lan;
        bool tls;
        const char* site;
    };
    const Case cases[] = {
        {"every interface", "0.0.0.0", "192.168.1.20", false, "http://192.168.1.20:5000/"},
        {"every interface, with a certificate", "0.0.0.0", "192.168.1.20", true, "https://192.168.1.20:5000/"},
        {"every interface, no network", "0.0.0.0", "", false, "http://localhost:5000/"},
        {"every IPv6 interface", "::", "10.0.0.7", false, "http://10.0.0.7:5000/"},
        {"loopback only", "127.0.0.1", "192.168.1.20", false, "http://localhost:5000/"},
        {"one named address", "10.1.2.3", "192.168.1.20", false, "http://10.1.2.3:5000/"},
        {"one IPv6 address", "fd00::5", "192.168.1.20", false, "http://[fd00::5]:5000/"},
    };
    for (const auto& c : cases) {
        host::Config cfg;
        cfg.host = c.host;
        // The comma joins both assignments into one statement, so both depend on the if. With the
        // pair set, the expected scheme changes from http to https.
        if (c.tls) cfg.tls_cert = "cert.pem", cfg.tls_key = "key.pem";
        EXPECT_EQ(host::network_site_address(cfg, c.lan), c.site) << c.name;
    }
}

}  // namespace
