// What only the Windows build does: the default data root, names with an accent through the wide
// system calls, the access lists of what the program makes, the single-instance mutex and the
// call traces.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "host/config.hpp"
#include "host/platform.hpp"
#include "storage/db.hpp"
#include "storage/schema.hpp"
#include "storage/settings.hpp"
#include "support/env_var.hpp"
#include "support/private_files.hpp"
#include "support/temp_db.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/paths.hpp"
#include "util/trace.hpp"
#include "web/failure.hpp"

namespace {

using namespace kp;
using kp::testing::EnvVar;
using kp::testing::is_private_file;
using kp::testing::is_private_folder;

// Returns the error's message in brackets when the file cannot be read, so that a failed
// comparison shows the cause.
std::string content_of(const std::string& path) {
    std::error_code error;
    return files::read(path, error).value_or("(" + error.message() + ")");
}

TEST(Directories, WithoutProgramDataTheMachineDirectoryIsUnderCProgramData) {
    EnvVar pd("PROGRAMDATA", nullptr);
    EXPECT_EQ(host::machine_data_dir(), "C:\\ProgramData\\Kopbalpot");
}

// One folder with an é in its path goes through the settings file, the stored secret, the database
// and both logs. A single step that handed the UTF-8 bytes to a narrow system call would miss the
// folder or make a second one under another name.
TEST(NonAsciiPaths, APoolInAFolderWithAnAccentKeepsItsSecretsDatabaseAndLogsThere) {
    kp::testing::TempDir dir;
    EnvVar pd("PROGRAMDATA", (dir.str() + "\\users\\José\\pd").c_str());
    EnvVar port("PORT", nullptr);
    const std::string machine = host::machine_data_dir();
    // Nothing exists yet below the temporary folder, so this call has to make the missing parents
    // as well; the listing of "users" that follows depends on it.
    create_private_directory(machine);
    // On disk the name has its é, not the code page's reading of the two UTF-8 bytes.
    const auto users = std::filesystem::directory_iterator(dir.path() / "users");
    // An empty folder gives the end iterator, which may not be dereferenced.
    ASSERT_NE(users, std::filesystem::directory_iterator());
    EXPECT_EQ(users->path().filename().wstring(), L"Jos\u00e9");

    std::error_code error;
    ASSERT_TRUE(files::replace(machine + "\\port.cfg", "6123\n", error)) << error.message();
    EXPECT_EQ(host::resolve_port(machine), 6123);
    const auto secret = host::deployment_secret("KP_TEST_SECRET", machine, "secret_key", 20);
    // The second call must find the value that the first one stored in the folder, not make a new
    // one.
    EXPECT_EQ(host::deployment_secret("KP_TEST_SECRET", machine, "secret_key", 20).value, secret.value);

    Paths p;
    p.machine_dir = p.data_dir = machine;
    p.db_path = machine + "\\kopbalpot.db";
    set_paths(p);
    storage::init_db();
    storage::save_setting_val("inleg", "15");
    EXPECT_EQ(storage::get_setting_val("inleg"), "15");
    EXPECT_TRUE(std::filesystem::exists(files::to_path(p.db_path)));

    log::open(machine + "\\error.log");
    log::error("test", "één regel");
    log::open("");
    EXPECT_NE(content_of(machine + "\\error.log").find("ERROR test: één regel\n"), std::string::npos);
    web::log_request_error("KapotError: één");
    EXPECT_NE(content_of(machine + "\\request_errors.log").find(" ERROR: KapotError: één\n"), std::string::npos);
    // Windows does not delete a database file that is still open, so the kept connections have to
    // close before the temporary folder is removed.
    storage::close_idle_connections();
}

// The four files are made in four different ways: replaced, created new, created empty as private,
// and opened for appending. Each way has to set the access list itself.
TEST(AccessLists, WhatTheProgramMakesIsOpenToSystemAdministratorsAndTheUserAlone) {
    kp::testing::TempDir dir;
    const std::string machine = dir.str() + "\\Kopbalpot";
    create_private_directory(machine);
    EXPECT_TRUE(is_private_folder(machine));

    std::error_code error;
    ASSERT_TRUE(files::replace(machine + "\\port.cfg", "5000\n", error)) << error.message();
    ASSERT_TRUE(files::create_new(machine + "\\credentials.key", std::string(32, 'k'), error)) << error.message();
    // A second create_new on the same name must fail and report file_exists, so a key once written
    // is not replaced by this call.
    EXPECT_FALSE(files::create_new(machine + "\\credentials.key", "x", error));
    EXPECT_EQ(error, std::errc::file_exists);
    create_private_file(machine + "\\kopbalpot.db");
    files::open_append(machine + "\\error.log");
    for (const char* name : {"port.cfg", "credentials.key", "kopbalpot.db", "error.log"})
        EXPECT_TRUE(is_private_file(machine + "\\" + name)) << name;

    // A log made before the program made its files private gets the list when it is opened.
    const std::string older = dir.str() + "\\request_errors.log";
    // A plain stream sets no access list of its own, so the file starts with what the folder gives
    // it. The stream closes at the end of this statement, before the file is opened again.
    std::ofstream(files::to_path(older), std::ios::binary) << "oud\n";
    EXPECT_FALSE(is_private_file(older));
    EXPECT_TRUE(files::append(files::open_append(older), "nieuw\n"));
    // Wine's SetNamedSecurityInfo keeps the Unix mode's bits for everyone else.
    if (!kp::testing::under_wine()) {
        EXPECT_TRUE(is_private_file(older));
    }
    // Tightening the access list must leave the old line in place, with the new one after it.
    EXPECT_EQ(content_of(older), "oud\nnieuw\n");
}

// The test program holds the mutex from here on; no Kopbalpot may run in the same session.
TEST(SingleInstance, TheSecondAskFindsTheMutexTaken) {
    EXPECT_TRUE(host::acquire_single_instance());
    // The same process asks again, so the mutex is refused even to the program that already holds
    // it.
    EXPECT_FALSE(host::acquire_single_instance());
}

// Kept out of line so that the function has a frame of its own to be found in the trace.
[[gnu::noinline]] void throw_from_here() { throw std::runtime_error("kapot"); }
[[gnu::noinline]] int read_past_the_end(const std::vector<int>& v) { return v.at(3); }

// The offsets of the trace's lines ("  #2 unit_tests.exe+0x1a2b").
std::vector<uintptr_t> offsets(const std::string& trace) {
    std::vector<uintptr_t> out;
    // ".exe+0x" is seven characters long, so the number starts at + 7, and the conversion stops at
    // the first character that is not a hexadecimal digit. Lines without this text add nothing, so
    // an index here need not be the frame's number.
    for (size_t at = trace.find(".exe+0x"); at != std::string::npos; at = trace.find(".exe+0x", at + 1))
        out.push_back(std::stoull(trace.substr(at + 7), nullptr, 16));
    return out;
}

// Turns the function's address into an offset from the start of the program's image, the form the
// trace uses. A frame's address lies somewhere after the function's start, so 0x200 bytes from
// there are accepted; a function that grows beyond that would no longer be recognised.
bool inside(uintptr_t offset, void (*function)()) {
    const auto start = reinterpret_cast<uintptr_t>(function) - reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    return offset >= start && offset < start + 0x200;
}

TEST(CallTrace, StartsAtTheThrowAlsoForTheRuntimesOwnThrows) {
    std::string ours, runtime;
    try {
        throw_from_here();
    } catch (const std::exception&) {
        // Asked inside the handler, while there still is a current exception.
        ours = trace::of_current_exception();
    }
    try {
        // at(3) on an empty vector throws from within the standard library, not from a throw
        // statement of the program.
        read_past_the_end({});
    } catch (const std::out_of_range&) {
        runtime = trace::of_current_exception();
    }
    // rfind with position 0 can match at the start alone, so this tests a prefix.
    ASSERT_EQ(ours.rfind("Aanroepketen (binnenste eerst):\n  #0 ", 0), 0u) << ours;
    const auto first = offsets(ours);
    ASSERT_FALSE(first.empty()) << ours;
    EXPECT_TRUE(inside(first[0], throw_from_here)) << ours;
    // Named from the program's symbol table, which the build keeps.
    EXPECT_NE(ours.find("  #0 (anonymous namespace)::throw_from_here()+0x"), std::string::npos) << ours;
    const auto second = offsets(runtime);
    // Cast for its address only; the function is not called through this type.
    const auto caller = reinterpret_cast<void (*)()>(&read_past_the_end);
    // The library's own throwing functions may stand before the caller, so it may be any of the
    // first three entries. The min keeps the range inside a shorter trace.
    EXPECT_TRUE(std::any_of(second.begin(), second.begin() + std::min<size_t>(second.size(), 3),
                            [&](uintptr_t o) { return inside(o, caller); }))
        << runtime;
}

}  // namespace
