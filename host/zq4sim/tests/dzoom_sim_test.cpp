// Digital zoom on the booted camera: the recording application gives its zoom table at start,
// a jump to a step magnifies the recorded picture by that step's factor about its centre, and a
// jump with a pan moves the zoomed picture the other way by the pan asked for. Judged
// on the grid chart: the spacing of its lines across the middle of the clip's last frame (ffmpeg's
// decoded luma, numpy), against a camera that was not zoomed.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host_tools.h"
#include "lens_clip.h"
#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

using zq4sim_test::record_grid;
using zq4sim_test::run_result;

// The grid's line spacing across the middle fifth of the rows (then of the columns): the dark
// lines' ink-weighted centres on the median profile, numbered from the one nearest the centre,
// and the slope of a straight fit of centre against number, with the phase of the lines (where
// the fitted line 0 lies from the picture's centre, within half a spacing). Prints "spacing_x
// spacing_y lines_x lines_y width height phase_x phase_y".
constexpr const char *judge = R"PY(
f = last_frame("gray")

def spacing(img):
    H, W = img.shape
    band = img[int(H * 0.4):int(H * 0.6)]
    thr = (np.percentile(band, 90) + np.percentile(band, 3)) / 2
    prof = np.median(band, axis=0)
    dark = prof < thr
    cs, x = [], 1
    while x < W:
        if dark[x] and not dark[x - 1]:
            e = x
            while e < W and dark[e]:
                e += 1
            if e < W:
                lo, hi = max(0, x - 4), min(W, e + 4)
                wgt = np.clip(thr - prof[lo:hi], 0, None)
                cs.append((wgt * np.arange(lo, hi)).sum() / wgt.sum())
            x = e
        x += 1
    cs = np.array(cs)
    if len(cs) < 3:
        return float("nan"), len(cs), float("nan")
    n = np.round((cs - cs[np.argmin(abs(cs - W / 2))]) / np.median(np.diff(cs)))
    s, c = np.polyfit(n, cs, 1)
    return float(s), len(cs), float((c - W / 2 + s / 2) % s - s / 2)

sx, nx, px = spacing(f)
sy, ny, py = spacing(f.T)
print(sx, sy, nx, ny, w, h, px, py)
)PY";

struct grid_spacing {
    double x = -1, y = -1;
    int nx = 0, ny = 0, w = 0, h = 0;
    double phase_x = 0, phase_y = 0;
};

grid_spacing measure(const std::string &dir)
{
    std::istringstream in = zq4sim_test::judge_clip(dir, "spacing", judge);
    grid_spacing g;
    if (!(in >> g.x >> g.y >> g.nx >> g.ny >> g.w >> g.h >> g.phase_x >> g.phase_y)) ADD_FAILURE() << "spacing judge";
    return g;
}

TEST(SimDzoom, AJumpMagnifiesTheRecordedPictureByTheStepsFactor) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mdir", "mcopy", "ffmpeg", "ffprobe", "/usr/bin/python3"}));
    testsupport::temp_dir zoom_dir("zq4sim-dzoom-"), plain_dir("zq4sim-dzoom-plain-"), pan_dir("zq4sim-dzoom-pan-");
    constexpr unsigned STEP = 100;
    // The zoom law below its knee: 2^32 / (65536 - 127 step) in 16.16.
    const double factor = std::floor(4294967296.0 / (65536 - 127 * STEP)) / 65536.0;
    // The pan: an eighth of half the read-out window to the right (Q16), downwards a sixteenth.
    constexpr int PAN_X = 0x800, PAN_Y = 0x400;
    run_result zoom, plain, pan;
    std::thread t([&] { plain = record_grid(plain_dir.path(), "distortion 0 0", "", "", "t ia2 -dzoom info"); });
    std::thread t2([&] {
        pan = record_grid(pan_dir.path(), "distortion 0 0", "", "",
                          "t ia2 -dzoom jump " + std::to_string(STEP) + " " + std::to_string(PAN_X) + " " + std::to_string(PAN_Y));
    });
    zoom = record_grid(zoom_dir.path(), "distortion 0 0", "", "", "t ia2 -dzoom jump " + std::to_string(STEP));
    t.join();
    t2.join();
    ASSERT_TRUE(WIFEXITED(zoom.status) && WEXITSTATUS(zoom.status) == 0) << zoom.err;
    ASSERT_TRUE(WIFEXITED(plain.status) && WEXITSTATUS(plain.status) == 0) << plain.err;
    ASSERT_TRUE(WIFEXITED(pan.status) && WEXITSTATUS(pan.status) == 0) << pan.err;
    for (const run_result *r : {&zoom, &plain, &pan}) {
        EXPECT_NE(r->out.find("cur_state = STM_MRECORD"), std::string::npos) << r->out;
        EXPECT_EQ(r->err.find("zq4 dsp model:"), std::string::npos) << r->err;
        // (the preview's first set-up asks for the zoom window before the application starts)
        EXPECT_EQ(r->out.find("get_info(): The dzoom table is not registered, yet."), std::string::npos);
    }
    // Mode 2's table, given by the recording application's start.
    EXPECT_NE(plain.out.find("total steps: 487"), std::string::npos) << plain.out;
    const grid_spacing z = measure(zoom_dir.path()), p = measure(plain_dir.path());
    EXPECT_EQ(z.w, 1920);
    EXPECT_EQ(z.h, 1080);
    // A sixteenth of the width apart: 15 lines across the plain picture, fewer zoomed.
    EXPECT_GE(p.nx, 12);
    EXPECT_GE(z.nx, 10);
    EXPECT_GE(z.ny, 5);
    EXPECT_NEAR(z.x / p.x, factor, 0.01 * factor) << z.x << " / " << p.x;
    EXPECT_NEAR(z.y / p.y, factor, 0.01 * factor) << z.y << " / " << p.y;
    // The pan keeps the magnification and moves the picture the other way: a pan of p (a Q16
    // fraction of half the read-out window) is p / 2 of the recorded picture, magnified.
    const grid_spacing q = measure(pan_dir.path());
    EXPECT_NEAR(q.x / p.x, factor, 0.01 * factor);
    const double dx = q.phase_x - z.phase_x, dy = q.phase_y - z.phase_y;
    const double want_x = -PAN_X / 65536.0 / 2 * 1920 * factor, want_y = -PAN_Y / 65536.0 / 2 * 1080 * factor;
    std::printf("pan: moved %.2f x %.2f pixels, asked %.2f x %.2f\n", dx, dy, want_x, want_y);
    EXPECT_NEAR(dx, want_x, 1.5);
    EXPECT_NEAR(dy, want_y, 1.5);
}

}  // namespace
