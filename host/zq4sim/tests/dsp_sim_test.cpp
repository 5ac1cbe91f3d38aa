// The camera's DSP as zq4sim runs it: the first boot into VOUT-only mode through the driver and
// the DSP model, the VDSP interrupt at the display rate, and the video input's file option.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <sys/wait.h>

#include "pc_mbr.h"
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

// The card's microcode folder runs only when the command line asks for it with ucode=disable;
// otherwise the DSP boots from the fresh state's flash and the card's files are not read.
TEST_F(DspSim, TheCardsMicrocodeRunsOnlyUnderUcodeDisable) {
    const std::string card = dir_ + "/card.img", vol = "-i '" + card + "@@1048576' ";
    ASSERT_EQ(std::system(("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && mkdir '" + dir_ +
                           "/uc' && '" MKUCODE_PATH "' '" + dir_ + "/uc/dsp.bin' --card '" + dir_ + "/uc'").c_str()),
              0) << "mtools / mkfs.fat missing: run tools/setup.sh";
    ASSERT_EQ(std::system(("truncate -s 64M '" + card + "' && mkfs.fat -F 32 --offset=2048 '" + card +
                           "' 64512 >/dev/null && MTOOLS_SKIP_CHECK=1 mmd " + vol + "::u_code_release && " +
                           "MTOOLS_SKIP_CHECK=1 mcopy " + vol + "'" + dir_ + "/uc/'*.bin ::u_code_release/").c_str()),
              0);
    ASSERT_TRUE(cardtest::write_pc_mbr(card, 2048, (64u << 11) - 2048));
    const std::string dsp_on = "[DSP_VOUTONLY] **** BOOT DONE in VOUTONLY_MODE ****";
    ASSERT_EQ(run("--fast --run-for 8s --card card.img --cmdline 'osd=8bit drvmsg=on ucode=disable'"), 0) << err_;
    for (const char *line : {"ucode load from card or JTAG", "[HCMGR] Waiting ucode loading from storage",
                             "Load orccode.bin to 0xc7e00000 successful", dsp_on.c_str()})
        EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
    EXPECT_EQ(err_.find("dsp model"), std::string::npos) << err_;
    ASSERT_EQ(run("--fast --run-for 4s --card card.img --cmdline 'osd=8bit drvmsg=on'"), 0) << err_;
    EXPECT_EQ(out_.find("Load orccode.bin"), std::string::npos) << out_;
    EXPECT_NE(out_.find(dsp_on), std::string::npos) << out_;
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

namespace {

// The width and height a PNG's header gives (0, 0 when the file is no PNG).
std::pair<unsigned, unsigned> png_size(const std::string &png)
{
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be32 = [&](size_t at) {
        return unsigned(uint8_t(png[at])) << 24 | unsigned(uint8_t(png[at + 1])) << 16 |
               unsigned(uint8_t(png[at + 2])) << 8 | unsigned(uint8_t(png[at + 3]));
    };
    return {be32(16), be32(20)};
}

// The booted camera's LCD runs: the display library's DCHAN set-up (LCD mode 34, 960 x 240)
// reaches the DSP's VOUT-only boot with its display image, and the video plane shows the
// background (no default image is asked for), so both views of vout 0 can be taken.
TEST_F(DspSim, TheBootedCamerasLcdShowsItsPicture) {
    std::ofstream(dir_ + "/in.txt") << "@sim wait 4s\n@sim screenshot lcd.png\n@sim screenshot raw.png raw\n"
                                       "@sim wait 100ms\n";
    const std::string cmd = "cd '" + dir_ + "' && timeout 60 '" ZQ4SIM_PATH
                            "' --fast --run-for 6s --state st < in.txt > out.txt 2> err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string err = read_file(dir_ + "/err.txt");
    EXPECT_EQ(err.find("vout 0:"), std::string::npos) << err;   // what a refused screenshot says
    EXPECT_NE(err.find("lcd.png: 427 x 240 view of vout 0"), std::string::npos) << err;
    EXPECT_EQ(err.find("dsp model"), std::string::npos) << err;
    EXPECT_EQ(png_size(read_file(dir_ + "/raw.png")), std::make_pair(960u, 240u)) << err;
    EXPECT_EQ(png_size(read_file(dir_ + "/lcd.png")), std::make_pair(427u, 240u)) << err;
}

// The application sets up the monitors at its start. The display-only mode brings no video
// frames, so the frame-rate monitor stays out of the way: no lost VDSP, no dump, no reboot.
TEST_F(DspSim, TheMonitorsAreSetUpAndTheDisplayOnlyModeIsNoLostVdsp) {
    ASSERT_EQ(run("--fast --run-for 4s --cmdline 'osd=8bit drvmsg=on vdsp_mon=enable'"), 0) << err_;
    EXPECT_NE(out_.find("Timerbase_mon: unknown monitor command b100100b"), std::string::npos) << out_;
    EXPECT_NE(out_.find("[DSP_VOUTONLY] **** BOOT DONE in VOUTONLY_MODE ****"), std::string::npos) << out_;
    for (const char *bad : {"lost VDSP", "LOST VDSP", "vdsp_lost callback", "no reboot was registered",
                            "no command shell was registered"})
        EXPECT_EQ(out_.find(bad), std::string::npos) << bad << "\n" << out_;
}

}  // namespace
