// Where the pool keeps its machine files on a system without PROGRAMDATA.
#include <gtest/gtest.h>

#include "host/config.hpp"
#include "support/env_var.hpp"

namespace {

using namespace kp;

using kp::testing::EnvVar;

TEST(Directories, WithoutProgramDataTheMachineDirectoryFollowsXdgThenHome) {
    EnvVar pd("PROGRAMDATA", nullptr);
    {
        EnvVar xdg("XDG_DATA_HOME", "/home/x/.data");
        EXPECT_EQ(host::machine_data_dir(), "/home/x/.data/Kopbalpot");
    }
    EnvVar xdg("XDG_DATA_HOME", "");
    EnvVar home("HOME", "/home/y");
    EXPECT_EQ(host::machine_data_dir(), "/home/y/.local/share/Kopbalpot");
}

}  // namespace
