// "t nftl" on the chip model: status of every partition, sector writes and reads with their
// pattern check, verify's progress, the mappings, the health report and bad-block marking.
#include "nftl_fixture.h"
#include "core/util.h"
#include "shell_capture.h"

using namespace nftltest;

// Drives the "nftl" shell test command end to end on a simulated chip, checking both the return
// code and the printed text. Each command line runs through cmd, which leaves that command's
// output in g_out for the next checks. The commands share one flash state, so their order matters:
// later expectations count on the earlier init, writes and marks.
extern "C" int test_nftl(zelqsh_env *env, int argc, char **argv);

namespace {

using shelltest::g_out;

int cmd(const std::string &line)
{
    return shelltest::run_captured(test_nftl, "nftl " + line);
}

// Resumes one character past each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

}  // namespace

TEST_F(Nftl, ShellCommands) {
    chip(large_chip);
    // Must be set before run_nand, whose start-up reads the meta block. With 1024 blocks and the
    // last two holding the bad-block table, stg gets blocks 960 to 1021.
    meta().fw_blocks = 960;
    run_nand([] {
        util_startup_done_set();
        // Has to precede any init, since all five partitions are expected to report as
        // uninitialized.
        EXPECT_EQ(cmd("status all"), 0);
        EXPECT_EQ(count(g_out, "not initialized\n"), 5u);
        EXPECT_EQ(count(g_out, "name: \t\t\t"), 5u);
        EXPECT_EQ(cmd("l2p stg 0"), -1);
        EXPECT_EQ(cmd("init stg 1"), 0);
        EXPECT_NE(g_out.find("nftl_stg: nftl init succeed"), std::string::npos);
        EXPECT_EQ(cmd("init raw 0"), NFTL_ERR_INIT);
        EXPECT_NE(g_out.find("nftl_raw: nftl init failed"), std::string::npos) << "raw has no layout here";
        EXPECT_EQ(cmd("l2p stg 3"), 0);
        EXPECT_EQ(g_out, "no physical address\n");
        EXPECT_EQ(cmd("ws inc 256 8 stg"), 0);
        // Reads the incrementing data back against the decrementing pattern, so the mismatch at
        // byte 0 proves that the check can fail.
        EXPECT_EQ(cmd("rs dec 256 8 stg"), -1);
        EXPECT_NE(g_out.find("sector 0 byte 0 is 0x0 but should be 0xff\n"), std::string::npos);
        EXPECT_EQ(cmd("rs inc 256 8 stg"), 0);
        EXPECT_EQ(cmd("verify inc 600 32 stg"), 0);
        EXPECT_EQ(count(g_out, "."), 3u + 32u) << "the header's three, one a sector";
        EXPECT_NE(g_out.find(" 16/32 (50%)"), std::string::npos);
        EXPECT_NE(g_out.find(" 32/32 (100%)"), std::string::npos);
        EXPECT_EQ(cmd("l2p stg 1 2 3"), 0);
        EXPECT_NE(g_out.find("physical address for block 1:\nblock: "), std::string::npos);
        EXPECT_NE(g_out.find("absolute sector: "), std::string::npos);
        EXPECT_EQ(cmd("ulba stg"), 0);
        // A 128 KB block holds 256 sectors: sectors 256-263 fall in logical block 1 and 600-631 in
        // block 2, hence two.
        EXPECT_NE(g_out.find("number of used logical blocks: 2\n"), std::string::npos);
        EXPECT_EQ(cmd("health stg dump b"), 0);
        EXPECT_EQ(g_out, "No reports!\n");
        EXPECT_EQ(cmd("health stg check b"), 0);
        EXPECT_NE(g_out.find("abnormal sectors: 0\n"), std::string::npos);
        EXPECT_EQ(cmd("mark_bb stg 40"), 0);
        EXPECT_EQ(g_out, "mark bad block 40 success\n");
        // Marking the same block again still returns 0; only the message differs.
        EXPECT_EQ(cmd("mark_bb stg 40"), 0);
        EXPECT_EQ(g_out, "already bad block: 40\n");
        EXPECT_EQ(cmd("bbm stg"), 0);
        EXPECT_NE(g_out.find("\t40"), std::string::npos);
        EXPECT_EQ(cmd("bogus"), -2);
        EXPECT_NE(g_out.find("valid test targets for flash are:\n\trs\n"), std::string::npos);
    });
}
