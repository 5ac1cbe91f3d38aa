// The "t nand" and "t nand_op" test commands on the chip model, through a shell environment
// whose output goes into a string.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "nand_fixture.h"
#include "periph_fixture.h"
#include "arch/hal.h"
#include "core/util.h"
#include "peripheral/dma.h"
#include "peripheral/gpio.h"
#include "shell_capture.h"
#include "host/hal_board.h"
#include "soc/nand.h"
#include "storage/fio.h"
#include "storage/nand.h"
#include "zq4/io.h"
#include "zq4/regs/fio.h"

extern "C" int test_nand(zelqsh_env *env, int argc, char **argv);
extern "C" int test_nand_op(zelqsh_env *env, int argc, char **argv);

namespace {

using shelltest::g_out;

// Runs one command line ("nand_op wp m inc 3 0 2") and returns its result; the text in g_out.
int cmd(const std::string &line) {
    return shelltest::run_captured(line.substr(0, line.find(' ')) == "nand" ? test_nand : test_nand_op, line);
}

using NandCmds = nandtest::ChipCmds;

TEST_F(NandCmds, ListingsAndArgumentChecks) {
    run_cmds([] {
        EXPECT_EQ(cmd("nand_op"), -1);
        EXPECT_EQ(g_out.rfind("valid test targets for nand are:\n\trs\n\tws\n", 0), 0u);
        EXPECT_NE(g_out.find("\tdump\n\tprog\n"), std::string::npos);
        EXPECT_EQ(cmd("nand_op nosuch"), -2);
        EXPECT_EQ(cmd("nand 2"), -1);
        EXPECT_EQ(g_out, "Unsupported\n");
        EXPECT_EQ(cmd("nand"), -1);
        EXPECT_EQ(g_out, "Usage: nand [intlve]\n\twhere intlve is number of banks to interleave\n");
        EXPECT_EQ(cmd("nand_op rs m inc 3 0 0"), -1);
        EXPECT_EQ(g_out, "invalid argument!\n");
        EXPECT_EQ(cmd("nand_op rs m inc 3 30 3"), -1);   // past the block's 32 sectors
        EXPECT_EQ(g_out, "invalid argument!\n");
        EXPECT_EQ(cmd("nand_op wp m 256 3 0 1"), -1);
        EXPECT_EQ(g_out, "Usage: wp [m|me|s] [rand|inc|dec|zero] [block] [page] [pages]\n");
        EXPECT_EQ(cmd("nand_op cbc 3 0 2 4"), -1);
        EXPECT_EQ(g_out, "pages must bigger than 3\n");
        EXPECT_EQ(cmd("nand_op cbc 3 0 3 4"), 0);
        EXPECT_EQ(g_out, "copyback by cache successfully\n");
    });
}

TEST_F(NandCmds, WriteReadAndBadBlocks) {
    run_cmds([] {
        EXPECT_EQ(cmd("nand_op wp me inc 20 0 4"), 0);
        EXPECT_NE(g_out.find("success\n"), std::string::npos);
        EXPECT_EQ(cmd("nand_op rp me inc 20 0 4"), 0);
        EXPECT_EQ(g_out, "read block 20 page 0 with 4 pages... \nsuccess\n");
        EXPECT_EQ(cmd("nand_op rp m dec 20 0 1"), -1);
        EXPECT_EQ(g_out, "read block 20 page 0 with 1 pages... \npage 0 byte 0 is 0x0 but should be 0xff\nfailed!\n");
        EXPECT_EQ(cmd("nand_op rs m dump 20 1 1"), 0);
        EXPECT_EQ(g_out.find("==================\n 0  1  2"), g_out.find("=="));
        EXPECT_EQ(cmd("nand_op sbb"), 0);
        EXPECT_EQ(g_out, "----- Initial bad blocks -----\n9\nTotal bad blocks: 1\n");
        EXPECT_EQ(cmd("nand_op mbb 30 2"), 0);
        EXPECT_EQ(cmd("nand_op rbb all"), 0);   // blocks 30, 31 test good again; 9 is left alone
        EXPECT_EQ(g_out, "block 30 is a good block\nblock 31 is a good block\n");
        EXPECT_EQ(cmd("nand_op sbb"), 0);
        EXPECT_EQ(g_out, "----- Initial bad blocks -----\n9\nTotal bad blocks: 1\n");
    });
}

TEST_F(NandCmds, ControllerSelfTestRuns) {
    run_cmds([] {
        EXPECT_EQ(cmd("nand 0"), 0);
        // every sub-test ran on blocks 1022 and 1023; the ECC sub-test's overwritten page is
        // the only uncorrectable read
        EXPECT_GT(soc::nand_chip_stats().programs, 64u);
        EXPECT_EQ(soc::nand_chip_stats().wp_violations, 0u);
        EXPECT_EQ(soc::nand_chip_stats().ecc_failed, 4u);   // read four times before giving up
    });
}

}  // namespace
