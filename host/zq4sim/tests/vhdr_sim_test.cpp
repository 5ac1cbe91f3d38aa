// Video HDR on the booted camera. The stored record resolution 7 ("HDR 1920x1080 30P") starts the
// OV4689 in its HDR mode 11 and sets the application's HDR flag; the recording application's
// stream set-up then hands the flag to the recorder and runs the image library's HDR switch,
// which asks the image algorithm for multi-AE with video HDR. The video pipe runs the CFA HDR
// pipeline (VIDEO_HDR_PROC_CONTROL with the sensor's two exposures as the raw slices) and the
// image-algorithm task runs the HDR video cycle on every frame. The shell's video-HDR mixer
// ("t is2 -mixer" on the vHDR path) reaches the DSP: on the decoded frames of the window scene the
// window, whose long-exposure luma lies above the mixer's threshold, takes the second exposure,
// while the room below it keeps the long one. A camera at a resolution without HDR asks for no
// video HDR of its own and runs no cycle; under its AE the window clips or the room is crushed.
// With the two exposures set for the room and for the window, the mixed picture keeps both.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_tools.h"
#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

using zq4sim_test::count;
using zq4sim_test::read_file;
using zq4sim_test::sh;

// The clip's last frame: the fraction of clipped pixels (Y >= 235) and the mean luma inside the
// window (the middle half of the picture, a margin off its edges), the mean luma and the fraction
// of crushed pixels (Y <= 20) in the room left and right of it:
// "window_clipped window_mean room_mean room_crushed".
constexpr const char *judge = R"PY(
import subprocess, sys
import numpy as np
wh = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                     "-of", "csv=p=0", sys.argv[1]], capture_output=True, text=True, check=True).stdout
w, h = (int(v) for v in wh.strip().split(","))
raw = subprocess.run(["ffmpeg", "-v", "error", "-sseof", "-0.5", "-i", sys.argv[1], "-frames:v", "1", "-f", "rawvideo",
                      "-pix_fmt", "gray", "-"], capture_output=True, check=True).stdout
y = np.frombuffer(raw, np.uint8)[: w * h].reshape(h, w).astype(np.float64)
win = y[h // 4 + 4 : h * 3 // 4 - 4, w // 4 + 4 : w * 3 // 4 - 4]
room = np.concatenate([y[:, : w // 4 - 4].ravel(), y[:, w * 3 // 4 + 4 :].ravel()])
print((win >= 235).mean(), win.mean(), room.mean(), (room <= 20).mean())
)PY";

struct picture {
    double window_clipped = -1, window_mean = -1, room_mean = -1, room_crushed = -1;
};

picture judged(const std::string &dir, const std::string &clip)
{
    int st;
    const std::string local = dir + "/" + clip.substr(clip.rfind('/') + 1);
    std::string o = sh("mcopy -o -i '" + dir + "/card.img' '" + clip + "' '" + local + "' 2>&1", &st);
    picture p;
    if (st != 0) {
        ADD_FAILURE() << o;
        return p;
    }
    std::ofstream(dir + "/judge.py") << judge;
    o = sh("/usr/bin/python3 '" + dir + "/judge.py' '" + local + "'", &st);
    std::istringstream in(o);
    if (st != 0 || !(in >> p.window_clipped >> p.window_mean >> p.room_mean >> p.room_crushed)) ADD_FAILURE() << o;
    return p;
}

// The camera restarted at record resolution `res` on charger power with the window scene: the
// clip recorded from start-up is stopped, one clip is recorded, the shell's commands `shell` run,
// and one more clip is recorded. The console log from the second start-up on.
std::string record_two_clips(const std::string &dir, unsigned res, const std::string &shell)
{
    zq4sim_test::preset_preferences(dir, {{0x06, res}});
    if (::testing::Test::HasFatalFailure()) return {};
    std::ofstream(dir + "/in.txt") << "nvd save pref 0 d:\\pref.bin\n@sim wait 1s\n@sim reset\n@sim usb plug charger\n"
                                      "@sim scene chart window\n@sim wait 6s\n@sim key rec tap\n@sim wait 1s\n"
                                      "@sim key rec tap\n@sim wait 2s\n@sim key rec tap\n@sim wait 1s\n"
                                   << shell << "@sim wait 1s\n@sim key rec tap\n@sim wait 2s\n@sim key rec tap\n"
                                               "@sim wait 1s\n@sim power cut\n";
    // (About a host second per virtual second, several under the sanitizer: the time-out only
    // guards a hang.)
    const int st = std::system(("cd '" + dir + "' && timeout 500 '" ZQ4SIM_PATH "' --fast --boot direct --state state"
                                " --card card.img < in.txt > out.txt 2> err.txt").c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir + "/err.txt");
    const std::string out = read_file(dir + "/out.txt");
    const size_t second = out.find("] dram = ", out.find("] dram = ") + 1);
    EXPECT_NE(second, std::string::npos) << out;
    return second == std::string::npos ? std::string() : out.substr(second);
}

std::vector<std::string> clips(const std::string &dir)
{
    int st;
    const std::string list = sh("mdir -b -i '" + dir + "/card.img' ::DCIM/100MEDIA", &st);
    std::vector<std::string> out;
    std::istringstream in(list);
    for (std::string l; std::getline(in, l);)
        if (l.size() > 4 && l.substr(l.size() - 4) == ".MOV") out.push_back(l);
    return out;
}

// Three cameras at once on the window scene: one at the HDR resolution, whose second clip is taken
// after the shell's mixer, and one at 1920 x 1080 30P without HDR (sensor mode 20, the 30-frame
// mode with mode 3's window), the AE on in both; and one at the HDR resolution with the same mixer
// whose second clip is taken with the 3A off and the two exposures set at the sensor: the first
// (320 lines) for the room, the second (5 lines) for the window. Their figures are printed side
// by side.
TEST(SimVideoHdr, TheHdrResolutionMixesTheSecondExposureAsTheShellsMixerSays)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mdir", "mcopy", "ffmpeg", "ffprobe", "/usr/bin/python3"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-vhdr-"), plain_tmp("zq4sim-novhdr-"), hand_tmp("zq4sim-vhdr-hand-");
    const std::string dir = tmp.path(), plain_dir = plain_tmp.path(), hand_dir = hand_tmp.path();
    const std::string mixer = "t is2 -adv_mode 1\nt is2 -mixer 0 0 16 16 16 5 10 8000\n";
    std::string plain_out, hand_out;
    std::thread plain([&] { plain_out = record_two_clips(plain_dir, 6, ""); });
    std::thread hand([&] {
        hand_out = record_two_clips(hand_dir, 7,
                                    mixer + "t ia2 -3a off\n"
                                            "t sensor -w 0x3500 0\nt sensor -w 0x3501 0x14\nt sensor -w 0x3502 0\n"
                                            "t sensor -w 0x350a 0\nt sensor -w 0x350b 0\nt sensor -w 0x350c 0x50\n");
    });
    const std::string out = record_two_clips(dir, 7, mixer);
    plain.join();
    hand.join();
    ASSERT_FALSE(out.empty());
    ASSERT_FALSE(plain_out.empty());
    ASSERT_FALSE(hand_out.empty());
    EXPECT_NE(out.find("] Vin Mode = 11\x1b"), std::string::npos) << out;
    EXPECT_NE(out.find("] [OV4689] sensor_init, mode = 11,"), std::string::npos) << out;
    // The recorder's input change, then the HDR switch: multi-AE with video HDR stays asked for.
    EXPECT_GE(count(out, "] [IA] Multi AAA Flag request (1, 2)\x1b"), 2u) << out;
    EXPECT_EQ(count(out, "] [IA] Multi AAA Flag request (0, 0)\x1b"), 0u) << out;
    // The HDR video cycle completes its passes (the sensor-image layer's tone triple, untuned).
    EXPECT_GT(count(out, "] alpha = 0, low = 0, high = 0\x1b"), 20u) << out;
    for (const char *bad : {"IS2 command 0xb6001144 not built", "IS2 command 0xb6001524 not built",
                            "IS2 command 0xb6001523 not built", "IS2 command 0xb6001527 not built",
                            "is2_dsp_get_hdr_sensor_ouput_window_info", "wr idsp_vHDR at wrong time"})
        EXPECT_EQ(out.find(bad), std::string::npos) << bad;
    // Without HDR: neither the CFA HDR pipeline nor the HDR switch, no video-HDR control, no cycle.
    EXPECT_NE(plain_out.find("] Vin Mode = 20\x1b"), std::string::npos) << plain_out;
    EXPECT_EQ(plain_out.find("] [IA] Multi AAA Flag request (0, 0)\x1b"), std::string::npos) << plain_out;
    EXPECT_EQ(plain_out.find("alpha = "), std::string::npos) << plain_out;
    const std::vector<std::string> c = clips(dir), pc = clips(plain_dir), hc = clips(hand_dir);
    ASSERT_EQ(c.size(), 3u);
    ASSERT_EQ(pc.size(), 3u);
    ASSERT_EQ(hc.size(), 3u);
    const picture before = judged(dir, c[1]), mixed = judged(dir, c[2]), without = judged(plain_dir, pc[2]),
                  by_hand = judged(hand_dir, hc[2]);
    std::printf("%-20s %12s %12s %12s %12s\n", "", "HDR long", "HDR mixed", "without HDR", "HDR by hand");
    std::printf("%-20s %11.2f%% %11.2f%% %11.2f%% %11.2f%%\n", "window clipped", 100 * before.window_clipped,
                100 * mixed.window_clipped, 100 * without.window_clipped, 100 * by_hand.window_clipped);
    std::printf("%-20s %11.2f%% %11.2f%% %11.2f%% %11.2f%%\n", "room crushed", 100 * before.room_crushed,
                100 * mixed.room_crushed, 100 * without.room_crushed, 100 * by_hand.room_crushed);
    std::printf("%-20s %12.1f %12.1f %12.1f %12.1f\n", "window mean luma", before.window_mean, mixed.window_mean,
                without.window_mean, by_hand.window_mean);
    std::printf("%-20s %12.1f %12.1f %12.1f %12.1f\n", "room mean luma", before.room_mean, mixed.room_mean,
                without.room_mean, by_hand.room_mean);
    // The window, above the threshold, takes the second exposure (here the brighter one: the AE
    // sets the first for the whole picture, the second stays as the HDR mode's set-up left it).
    EXPECT_GT(mixed.window_mean, before.window_mean + 15);
    EXPECT_GT(mixed.window_clipped, 3 * before.window_clipped);
    // The room, below it, keeps the long exposure.
    EXPECT_NEAR(mixed.room_mean, before.room_mean, 1.0);
    // One exposure under the AE cannot hold the scene: the window clips or the room is crushed.
    EXPECT_GT(std::max(without.window_clipped, without.room_crushed), 0.2);
    // A long first exposure and a short second one hold both: the mixer takes the window from the
    // second, the room from the first.
    EXPECT_LT(by_hand.window_clipped, 0.02);
    EXPECT_LT(by_hand.room_crushed, 0.02);
}

}  // namespace
