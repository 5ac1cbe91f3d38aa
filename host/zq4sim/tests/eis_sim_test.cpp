// The stabiliser on the booted camera: a board with its gyro fitted comes up with the stabiliser in
// gyro mode; the shell switches it on, the camera records the checker chart while the board shakes
// it (0.5 degree at 2 Hz, sideways), and the DSP encodes the cut-out the stabiliser asks for each
// frame. OpenCV's phase correlation on the decoded frames measures the chart's motion from one
// frame to the next: with the stabiliser on it is clearly smaller than with it off, and with it off
// it follows the shake (the picture is shaken by what the gyro sees). A board without a gyro keeps
// the stabiliser off.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_tools.h"
#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

// The horizontal motion (capture pixels) between consecutive frames of the clip's last 61 frames:
// "frames rms max".
constexpr const char *judge = R"PY(
import subprocess, sys
import cv2
import numpy as np
w, h = 960, 540
raw = subprocess.run(["ffmpeg", "-v", "error", "-i", sys.argv[1], "-vf", f"scale={w}:{h}", "-f", "rawvideo",
                      "-pix_fmt", "gray", "-"], capture_output=True, check=True).stdout
fr = np.frombuffer(raw, np.uint8).reshape(-1, h, w).astype(np.float64)[-61:]
win = cv2.createHanningWindow((w, h), cv2.CV_64F)
dx = np.array([cv2.phaseCorrelate(fr[i], fr[i + 1], win)[0][0] for i in range(len(fr) - 1)]) * 2560 / w
print(len(fr), np.sqrt(np.mean(dx ** 2)), np.max(np.abs(dx)))
)PY";

struct run_result {
    std::string out, err;
    int status = -1;
};

// Boots the camera with its gyro on a fresh card, shakes it, records about seven seconds of the
// chart (the stabiliser switched on first when `eis`) and returns the logs; the clip is dir/c.mov.
run_result record_shaken(const std::string &dir, bool eis)
{
    run_result r;
    int st;
    const std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    if (st != 0) return r;
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n@sim scene chart checker\n" << (eis ? "t ia2 -eis on\n" : "")
                                   << "@sim shake 0.5 2 x\n@sim wait 7s\nt ia2 -eis status\n@sim key rec tap\n"
                                      "@sim wait 1s\n@sim power cut\n";
    // (The streaming sensor model costs about a host second per virtual second, five under the
    // sanitizer: the time-out only guards a hang.)
    r.status = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --gyro --boot direct --card card.img"
                            " --cmdline 'osd=8bit osd=tv_full aaa=on' < in.txt > out.txt 2> err.txt").c_str());
    r.out = zq4sim_test::read_file(dir + "/out.txt");
    r.err = zq4sim_test::read_file(dir + "/err.txt");
    zq4sim_test::copy_first_clip(dir + "/card.img", dir + "/c.mov");
    return r;
}

struct motion {
    int frames = 0;
    double rms = -1, max = -1;
};

motion measure(const std::string &dir)
{
    std::ofstream(dir + "/judge.py") << judge;
    int st;
    const std::string o = zq4sim_test::sh("/usr/bin/python3 '" + dir + "/judge.py' '" + dir + "/c.mov'", &st);
    motion m;
    std::istringstream in(o);
    if (st != 0 || !(in >> m.frames >> m.rms >> m.max)) ADD_FAILURE() << o;
    return m;
}

TEST(SimEis, AShakenCameraRecordsASteadierChartWithTheStabiliserOn) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mdir", "mcopy", "ffmpeg", "/usr/bin/python3"}));
    testsupport::temp_dir on_dir("zq4sim-eis-on-"), off_dir("zq4sim-eis-off-");
    run_result on, off;
    // The two cameras run side by side.
    std::thread t([&] { off = record_shaken(off_dir.path(), false); });
    on = record_shaken(on_dir.path(), true);
    t.join();
    ASSERT_TRUE(WIFEXITED(on.status) && WEXITSTATUS(on.status) == 0) << on.err;
    ASSERT_TRUE(WIFEXITED(off.status) && WEXITSTATUS(off.status) == 0) << off.err;
    for (const run_result *r : {&on, &off}) {
        EXPECT_NE(r->out.find("EIS: gyro found, stabilisation in gyro mode"), std::string::npos) << r->out;
        EXPECT_NE(r->out.find("cur_state = STM_MRECORD"), std::string::npos) << r->out;
        EXPECT_EQ(r->out.find("ssr_crop_info"), std::string::npos) << "the cut-out left the capture";
        EXPECT_EQ(r->out.find("ZELV_EIS not built"), std::string::npos);
    }
    EXPECT_NE(on.out.find("enable: 1"), std::string::npos) << on.out;
    EXPECT_NE(off.out.find("enable: 0"), std::string::npos) << off.out;
    const motion m_on = measure(on_dir.path()), m_off = measure(off_dir.path());
    ASSERT_EQ(m_on.frames, 61);
    ASSERT_EQ(m_off.frames, 61);
    // Off: the shake moves the picture by up to 2 pi x 2 Hz x 15 px / 30 fps = 6.3 px a frame.
    EXPECT_GT(m_off.max, 4.5);
    EXPECT_LT(m_off.max, 8.0);
    EXPECT_GT(m_off.rms, 3.0);
    // On: the cut-out follows the chart, so it moves clearly less from frame to frame. (Once a
    // shake period, where the slow end of the swing falls into the filter's dead band, the cut-out
    // still jumps by about as much as the shake moves the picture: the largest step is not smaller.)
    EXPECT_LT(m_on.rms, 0.75 * m_off.rms) << m_on.rms << " against " << m_off.rms;
    EXPECT_GT(m_on.rms, 0.5);   // the picture is measured, not a still frame
}

}  // namespace
