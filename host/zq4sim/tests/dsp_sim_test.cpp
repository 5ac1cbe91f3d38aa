// The camera's DSP as zq4sim runs it: the first boot into VOUT-only mode through the driver and
// the DSP model, the VDSP interrupt at the display rate, and the video input's file option.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

using zq4sim_test::read_file;

class DspSim : public ::testing::Test {
protected:

    int run(const std::string &args) {
        std::string cmd = "cd '" + dir_ + "' && timeout 60 '" ZQ4SIM_PATH "' " + args +
                          " < /dev/null > out.txt 2> err.txt";
        int st = std::system(cmd.c_str());
        out_ = read_file(dir_ + "/out.txt");
        err_ = read_file(dir_ + "/err.txt");
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    testsupport::temp_dir tmp_{"zq4sim-dsp-"};
    std::string dir_ = tmp_.path(), out_, err_;
};

TEST_F(DspSim, BootsIntoVoutOnlyModeAndRaisesTheVdspAtTheDisplayRate) {
    ASSERT_EQ(run("--fast --run-for 2s --cmdline 'osd=8bit drvmsg=on' --trace t.txt"), 0) << err_;
    for (const char *line : {"================ Booting DSP start to voutonly", "version         = ",
                             "[DSP_VOUTONLY] **** BOOT DONE in VOUTONLY_MODE ****", "================ Booting DSP end"})
        EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
    EXPECT_EQ(err_.find("dsp model"), std::string::npos) << err_;
    // The trace: "TIME irq 6" lines; a 60 Hz display gives 60 in the second virtual second.
    std::istringstream t(read_file(dir_ + "/t.txt"));
    std::string line;
    int in_second = 0;
    while (std::getline(t, line)) {
        unsigned long long at = 0;
        char what[16] = {};
        int n = 0;
        if (std::sscanf(line.c_str(), "%llu %15s %d", &at, what, &n) == 3 && std::string(what) == "irq" && n == 6 &&
            at >= 1'000'000'000ull && at < 2'000'000'000ull)
            in_second++;
    }
    EXPECT_GE(in_second, 59);
    EXPECT_LE(in_second, 61);
}

TEST_F(DspSim, TheVideoInputFileMustHoldWholeFrames) {
    { std::ofstream(dir_ + "/bad.yuv", std::ios::binary) << std::string(1000, 'x'); }
    EXPECT_EQ(run("--fast --run-for 10ms --vin bad.yuv"), 2);
    EXPECT_NE(err_.find("--vin: bad.yuv: not a whole number of 1280x720 I420 frames"), std::string::npos) << err_;
    EXPECT_EQ(run("--fast --run-for 10ms --vin missing.yuv"), 2);
    EXPECT_NE(err_.find("cannot open missing.yuv"), std::string::npos) << err_;
    { std::ofstream(dir_ + "/two.yuv", std::ios::binary) << std::string(2 * 1280 * 720 * 3 / 2, '\x80'); }
    EXPECT_EQ(run("--fast --run-for 10ms --vin two.yuv"), 0) << err_;
}

}  // namespace
