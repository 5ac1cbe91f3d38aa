// The DRAM tuning sweep at the zq4sim console: the card's autoexec.ash gives `t ddr tuner` at
// every start, each start but the last ends in a chip reset, and the result file on the card
// carries the position from one start to the next.
#include "sim_card_dir.h"

namespace {

using zq4sim_test::count;
using zq4sim_test::sh;

class SimDdr : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "mtype"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("ddr"));
        int st;
        std::string o = sh("cd '" + dir_ + "' && truncate -s 64M card.img && mkfs.fat -F 32 card.img && "
                           "printf 't ddr tuner -r d -l 2 -t 2 -m keep -o d:\\\\ddr.txt\\n' > autoexec.ash && "
                           "mcopy -i card.img autoexec.ash ::", &st);
        ASSERT_EQ(st, 0) << o;
    }
};

TEST_F(SimDdr, TheAutoexecSweepRunsEachLoopOnceAcrossChipResets) {
    // Each start records 2 s with the car recorder and waits 13 s for a playback that the
    // recorder does not start yet: about 27 s a start in which the shell reads no input, four
    // of them; the command typed is read at the prompt after the last sequence (the fifth start).
    const std::string out = run_on("--card card.img --run-for 135s", "t ddr tuner -r d -l 2 -t 2 -m keep -o d:\\ddr.txt\n");
    EXPECT_EQ(count(out, "tddr_run_diag() with loop_cnt = 0"), 2u) << out;
    EXPECT_EQ(count(out, "tddr_run_diag() with loop_cnt = 1"), 2u);
    EXPECT_EQ(count(out, "#tddr: the last seq_no"), 1u);
    EXPECT_EQ(count(out, "tddr: end of ddr tuner..."), 4u);
    EXPECT_NE(out.find("tddr: wrong seq_no = 2/2"), std::string::npos);
    const std::string file = sh("mtype -i '" + dir_ + "/card.img' ::ddr.txt");
    EXPECT_EQ(file.rfind("seq_no = 0x00000001\ncur_loop = 0x00000001\n", 0), 0u) << file;
    EXPECT_EQ(count(file, "\tloop no.0: fail\n\t\ttddr(0): decode timeout error: 13\n"), 2u) << file;
    EXPECT_EQ(count(file, "\tloop no.1: fail\n\t\ttddr(1): decode timeout error: 13\n"), 2u) << file;
    // The DSP shares its interrupt line: the VDSP watchdog runs, and the VDSP was never lost.
    EXPECT_EQ(out.find("no VDSP watchdog"), std::string::npos);
    EXPECT_EQ(out.find("vdsp lost"), std::string::npos);
    EXPECT_NE(file.find("seq_no_cur =\t1\n"), std::string::npos);
    EXPECT_NE(file.find("dram_mode1 =\t0x00000002\t(dds = 60%"), std::string::npos) << file;
    EXPECT_EQ(sh("mtype -i '" + dir_ + "/card.img' ::autoexec.ash"), "t ddr tuner -r d -l 2 -t 2 -m keep -o d:\\ddr.txt\n");
}

}  // namespace
