// A fresh state folder is a camera as it leaves the factory: its NAND chip holds the partition
// and meta tables the flash programmer writes and a ROMFS of the default resources (with the
// silent streams of the sound track), so the first boot is clean and drive Z: is there.
#include <fstream>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

class SimFreshState : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(make_dir("fresh")); }
    // A run of the camera on the state folder with `input` piped to its console; it ends well.
    std::string piped(const std::string &input) {
        std::ofstream(dir_ + "/in.txt") << input;
        int st;
        const std::string o = sh("cd '" + dir_ + "' && timeout 60 '" ZQ4SIM_PATH "' --fast < in.txt 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        return o;
    }
};

TEST_F(SimFreshState, FirstBootIsCleanAndZHoldsTheDefaultResources) {
    int st;
    std::string o = sh("cd '" + dir_ + "' && timeout 60 '" ZQ4SIM_PATH "' --fast --run-for 5s </dev/null 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
    for (const char *bad : {"meta appears damaged", "overlaps the next partition", "ROMFS: failed", "load_partition() failed!"})
        EXPECT_EQ(o.find(bad), std::string::npos) << bad << "\n" << o;
    EXPECT_NE(o.find("ROMFS: initialized"), std::string::npos) << o;
    const char *src = getenv("ZQ4_SOURCE_DIR");
    ASSERT_NE(src, nullptr) << "run under ctest (ZQ4_SOURCE_DIR names the sources)";
    const std::string want = read_file(std::string(src) + "/host/zq4sim/default_rom/version.txt");
    ASSERT_FALSE(want.empty());
    // the next boot of the same state: the same chip, drive Z: readable
    const std::string out = run_on("", zq4sim_test::start_up_done + "cat z:\\version.txt\n");
    EXPECT_NE(out.find("cat z:\\version.txt\n" + want), std::string::npos) << out;
    EXPECT_EQ(out.find("ROMFS: failed"), std::string::npos) << out;
    // with the sound track's silent streams, made by the camera's own AAC encoder
    const std::string ls = run_on("", "romfs ls\n");
    for (const char *f : {"1_48k.aac\t", "2_48k.aac\t", "1_44k.aac\t", "2_44k.aac\t", "1_32k.aac\t", "2_32k.aac\t", "null.aac\t"})
        EXPECT_NE(ls.find(f), std::string::npos) << f << "\n" << ls;
    // and the PC player's placeholder files that the recording application copies to a card
    for (const char *f : {"Player.exe\t", "msvcp71.dll\t", "msvcr71.dll\t", "mfc71u.dll\t"})
        EXPECT_NE(ls.find(f), std::string::npos) << f << "\n" << ls;
}

// Power-on as on the camera: the ROM starts the bootstrap from NAND block 0, its first pass ends
// in the watchdog reset, the second loads the boot loader, which starts the main firmware; every
// fresh run boots in the same virtual time.
TEST_F(SimFreshState, PowerOnRunsTheBootChainInOrderAndInTheSameTime) {
    std::string head[2];
    for (int run = 0; run < 2; run++) {
        const std::string d = dir_ + "/run" + std::to_string(run);
        int st;
        sh("mkdir -p '" + d + "'", &st);
        const std::string o = sh("cd '" + d + "' && timeout 60 '" ZQ4SIM_PATH "' --fast --run-for 10s </dev/null 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        if (o.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << o.substr(0, o.find('\n'));
        size_t at = 0;
        for (const char *line : {"zq4sim: on-chip ROM: bootstrap from NAND block 0, pass 1\n",
                                 "zq4sim: bootstrap pass 1 ended in a watchdog reset\n",
                                 "zq4sim: on-chip ROM: bootstrap from NAND block 0, pass 2\n", "\x1b[4l\r\n",
                                 "] ZQ4 dash camera firmware"}) {
            const size_t f = o.find(line, at);
            ASSERT_NE(f, std::string::npos) << line << "\n" << o;
            at = f;
        }
        head[run] = o.substr(0, o.find('\n', at));
    }
    EXPECT_EQ(head[0], head[1]);
}

// The shell's hotboot writes the hand-off record and resets the chip: the chain runs again and
// the boot loader loads pri alone for
// pattern 0x02; pattern 0x00 leaves it at its console.
TEST_F(SimFreshState, HotBootGoesThroughTheBootLoadersHandOff) {
    std::ofstream(dir_ + "/in.txt") << "hotboot 2\n";
    int st;
    std::string o = sh("cd '" + dir_ + "' && timeout 60 '" ZQ4SIM_PATH "' --fast < in.txt 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
    if (o.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << o.substr(0, o.find('\n'));
    const size_t hb = o.find("hotbooting 0x00000002");
    ASSERT_NE(hb, std::string::npos) << o;
    const std::string after = o.substr(hb);
    EXPECT_NE(after.find("zq4sim: on-chip ROM: bootstrap from NAND block 0, pass 1\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\x1b[4l\r\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("rmd - load_partition() failed!"), std::string::npos) << after;
    EXPECT_NE(after.find("] ZQ4 dash camera firmware"), std::string::npos) << after;

    // Pattern 0 loads nothing: the boot loader's console reads the rest of the input.
    std::ofstream(dir_ + "/in.txt") << "hotboot 0\nhe\nshow ptb\n";
    o = sh("cd '" + dir_ + "' && timeout 60 '" ZQ4SIM_PATH "' --fast < in.txt 2>&1", &st);
    EXPECT_NE(o.find("zelqboot> he\r\nThe following commands are supported:\r\n"), std::string::npos) << o;
    EXPECT_NE(o.find("zelqboot> show ptb\r\n"), std::string::npos) << o;
    EXPECT_NE(o.find("cmdline: \"osd=8bit osd=tv_full\"\r\n"), std::string::npos) << o;
    EXPECT_EQ(st, 0) << o;
}

// Typed input stops the boot loader at power-on as a person's Enter or Esc does, within the
// boot loader's short wait; a script whose first line is no such key reaches the main
// firmware's shell whole, its first byte included.
TEST_F(SimFreshState, PipedEnterOrEscStopsTheBootLoaderAndOtherInputReachesTheShell) {
    struct stop_case {
        const char *input;
    };
    for (const stop_case c : {stop_case{"\r\nshow ptb\r\n"}, stop_case{"\nshow ptb\n"}, stop_case{"\x1b\nshow ptb\n"}}) {
        const std::string o = piped(c.input);
        if (o.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << o.substr(0, o.find('\n'));
        EXPECT_NE(o.find("zelqboot> show ptb\r\n"), std::string::npos) << o;
        EXPECT_NE(o.find("cmdline: \"osd=8bit osd=tv_full\"\r\n"), std::string::npos) << o;
        EXPECT_EQ(o.find("the boot loader started the main firmware"), std::string::npos) << o;
    }
    const std::string o = piped("echo first\n@sim wait 10ms\necho second\n");
    EXPECT_NE(o.find("the boot loader started the main firmware"), std::string::npos) << o;
    EXPECT_NE(o.find("a:\\> echo first\r"), std::string::npos) << o;
    EXPECT_NE(o.find("\nfirst\r\n"), std::string::npos) << o;
    EXPECT_NE(o.find("\r\nsecond\r\n"), std::string::npos) << o;
}

// `t sr exec` takes the self-refresh road through the boot chain: the boot loader finds the
// request in the firmware's image-end marker, clears the zero-initialised area and powers the
// core down with the DRAM in self-refresh; the next power-on clears it again and resumes the
// firmware, which says so. A reboot is a cold start.
TEST_F(SimFreshState, SelfRefreshRoadRunsThroughTheBootLoader) {
    const std::string o = piped("t sr exec\n@sim power on\nt sr get_status\nreboot yes\n@sim wait 500ms\nt sr get_status\n");
    if (o.find("zq4sim: no boot chain: ") != std::string::npos) GTEST_SKIP() << o.substr(0, o.find('\n'));
    const size_t exec = o.find("a:\\> t sr exec");
    ASSERT_NE(exec, std::string::npos) << o;
    const size_t down = o.find("Clear ZI data: addr = 0x", exec);
    ASSERT_NE(down, std::string::npos) << o;
    const size_t up = o.find("Clear ZI data: addr = 0x", down + 1);
    ASSERT_NE(up, std::string::npos) << o;
    const size_t resumed = o.find("self-refresh: resumed from self-refresh\r\n", up);
    ASSERT_NE(resumed, std::string::npos) << o;
    EXPECT_NE(o.find("sr_resume enable", up), std::string::npos) << o;
    EXPECT_NE(o.find("self-refresh: powered up with cold boot\r\n", resumed), std::string::npos) << o;
}

}  // namespace
