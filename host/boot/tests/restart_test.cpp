// What a restart of the board starts from: the boot loader copies the firmware image again, so
// initialised data the last run changed are back at their built values, unless the marker word
// asks for a resume from self-refresh, which runs the image left in DRAM.
#include <gtest/gtest.h>

#include "host/boot.h"
#include "mwsys/registry.h"
#include "system/startup.h"

namespace {

extern "C" uint32_t __zq4_fw_marker;

struct restart_case {
    const char *name;
    uint32_t marker;
    int role_word_after;
};

const restart_case restart_cases[] = {
    {"ResetButton", 0xdeadbeefu, -1},
    {"RebootRequested", 0xbabebabeu, -1},
    {"SelfRefreshResume", ZQ4_MARKER_KEEP, 7},
};

class Restart : public ::testing::TestWithParam<restart_case> {};

TEST_P(Restart, InitialisedDataComeFromTheImageUnlessResuming)
{
    host_boot::startup_options o;
    ASSERT_TRUE(host_boot::host_boot_run_startup(o).main_task_ended);
    ASSERT_EQ(mw_role_word[0], -1);   // as built
    mw_role_word[0] = 7;              // what the last run left
    __zq4_fw_marker = GetParam().marker;
    ASSERT_TRUE(host_boot::host_boot_reset_and_run(o.boot).main_task_ended);
    EXPECT_EQ(mw_role_word[0], GetParam().role_word_after);
}

INSTANTIATE_TEST_SUITE_P(Board, Restart, ::testing::ValuesIn(restart_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
