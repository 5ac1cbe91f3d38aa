// The lens correction on the booted camera: the board's lens bends the grid chart (barrel), a
// table of the lens's displacements is put on the card and handed to the image pipeline with
// "t ia2 -warp" (its video record, then its still record), and the camera records. On the last
// frame of the clip (decoded by ffmpeg) the grid's lines are straight again, where a camera that
// was not given the table records them bent. Likewise the lens's lateral chromatic aberration
// (red magnified, blue shrunk) fringes the lines, and a CA table given with "t ia2 -ca" closes the
// fringes.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_tools.h"
#include "lens_clip.h"
#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

using zq4sim_test::record_grid;
using zq4sim_test::run_result;

// The straightness of the grid's lines on the clip's last frame: each line is followed from the
// middle of the picture outward (the ink-weighted centre of the dark run near its last place),
// skipping the columns a crossing line darkens; the judge is the RMS distance of the centres from
// each line's own least-squares line. Prints "lines rms worst width height".
constexpr const char *judge = R"PY(
f = last_frame("gray")
thr = (np.percentile(f, 90) + np.percentile(f, 3)) / 2

def lines_of(img):
    H, W = img.shape
    dark = img < thr
    usable = dark.mean(axis=0) < 0.25
    mid = W // 2
    while not usable[mid]:
        mid += 1
    prof = dark[:, mid]
    starts = [y for y in range(1, H) if prof[y] and not prof[y - 1]]
    ends = [y for y in range(1, H) if not prof[y] and prof[y - 1]]
    margin = int(0.03 * W)
    out = []
    for s in starts:
        e = next((e for e in ends if e > s), None)
        if e is None or e - s > 0.02 * H + 6:
            continue
        pos = (s + e - 1) / 2
        if pos < 0.04 * H or pos > 0.96 * H:
            continue
        pts = []
        for step in (1, -1):
            p, x = pos, mid
            while margin <= x < W - margin:
                if usable[x]:
                    lo, hi = int(round(p)) - 10, int(round(p)) + 11
                    if lo < 0 or hi > H:
                        break
                    wgt = np.clip(thr - img[lo:hi, x], 0, None)
                    if wgt.sum() <= 0:
                        break
                    p = (wgt * np.arange(lo, hi)).sum() / wgt.sum()
                    pts.append((x, p))
                x += step
        if len(pts) >= 0.5 * W:
            out.append(np.array(pts))
    return out

res, worst = [], 0.0
for img in (f, f.T):
    for pts in lines_of(img):
        d = pts[:, 1] - np.polyval(np.polyfit(pts[:, 0], pts[:, 1], 1), pts[:, 0])
        res.append(d)
        worst = max(worst, float(np.sqrt(np.mean(d ** 2))))
allr = np.concatenate(res) if res else np.array([1e9])
print(len(res), float(np.sqrt(np.mean(allr ** 2))), worst, w, h)
)PY";

// The capture the table is made for (the board's OV4689 video mode of the default record
// resolution, mode 20) and the recorded picture it is scaled into.
constexpr int VIN_W = 2688, VIN_H = 1512, PIC_W = 1920, PIC_H = 1080;
// The tables' grids cover the sensor's full view (the calibration window, 2688 x 1512 at (0, 4));
// mode 20's video window is that whole window, so it lies at (0, 0) in it, its centre the lens's.
constexpr int FV_W = 2688, FV_H = 1512, VIN_IN_FV_X = 0, VIN_IN_FV_Y = 0;
constexpr double K1 = -0.15, K2 = 0.02;

void put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; i++) s.push_back(char((v >> (8 * i)) & 0xff));
}
void put16(std::string &s, int v)
{
    const uint16_t u = uint16_t(int16_t(v));
    s.push_back(char(u & 0xff));
    s.push_back(char(u >> 8));
}

// The lens's table, in the card's table-file form: a 16-word header {format, columns, rows, tile
// width and height, the image's size, ...} and, at every grid point, where the lens shows that
// point less where it is (x, then y, in 1/16 pixel). A point at radius r of the half-diagonal is
// seen at r (1 + K1 r^2 + K2 r^4) about the centre.
std::string lens_table()
{
    constexpr int T = 64, cols = (FV_W + T - 1) / T + 1, rows = (FV_H + T - 1) / T + 1;
    std::string f;
    const uint32_t head[16] = {0x20100209u, cols, rows, T, T, FV_W, FV_H, 0, 4, FV_W, FV_H, 2, 1, 0, 0, 0};
    for (uint32_t v : head) put32(f, v);
    // (the half-diagonal of the video picture the lens bends)
    const double cx = VIN_IN_FV_X + (VIN_W - 1) / 2.0, cy = VIN_IN_FV_Y + (VIN_H - 1) / 2.0,
                 R = std::hypot((VIN_W - 1) / 2.0, (VIN_H - 1) / 2.0);
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            const double x = i * T - cx, y = j * T - cy, r2 = (x * x + y * y) / (R * R), k = K1 * r2 + K2 * r2 * r2;
            put16(f, int(std::lround(x * k * 16)));
            put16(f, int(std::lround(y * k * 16)));
        }
    return f;
}

// The lens's CA table in the same form (the CA format, the red and blue scales in words 13 and 14):
// at every grid point the red image's offset from green, negated, with red scale -256; blue's
// offset is the multiple blue scale / -256 of it. Red shows magnified by RS, blue by BS.
constexpr double RS = 1.015, BS = 0.99;
std::string ca_table()
{
    constexpr int T = 64, cols = (FV_W + T - 1) / T + 1, rows = (FV_H + T - 1) / T + 1;
    std::string f;
    const uint32_t blue = uint32_t(int32_t(std::lround(-256 * (BS - 1) / (RS - 1))));
    const uint32_t head[16] = {0x20101015u, cols, rows, T, T, FV_W, FV_H, 0, 4, FV_W, FV_H, 2, 1, uint32_t(-256), blue, 0};
    for (uint32_t v : head) put32(f, v);
    const double cx = VIN_IN_FV_X + (VIN_W - 1) / 2.0, cy = VIN_IN_FV_Y + (VIN_H - 1) / 2.0;
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            put16(f, int(std::lround(-(RS - 1) * (i * T - cx) * 16)));
            put16(f, int(std::lround(-(RS - 1) * (j * T - cy) * 16)));
        }
    return f;
}

struct straightness {
    int lines = 0, w = 0, h = 0;
    double rms = -1, worst = -1;
};

std::string lens_distortion()
{
    std::ostringstream o;
    o << "distortion " << K1 << " " << K2;
    return o.str();
}

straightness measure(const std::string &dir)
{
    std::istringstream in = zq4sim_test::judge_clip(dir, "judge", judge);
    straightness s;
    if (!(in >> s.lines >> s.rms >> s.worst >> s.w >> s.h)) ADD_FAILURE() << "judge judge";
    return s;
}

TEST(SimWarp, ATableOfTheLensStraightensTheGridOnTheRecordedClip) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mdir", "mcopy", "ffmpeg", "ffprobe", "/usr/bin/python3"}));
    testsupport::temp_dir on_dir("zq4sim-warp-on-"), off_dir("zq4sim-warp-off-");
    run_result on, off;
    // The two cameras run side by side; the second is asked something harmless instead.
    std::thread t([&] { off = record_grid(off_dir.path(), lens_distortion(), "lens.warp", lens_table(), "t ia2 -dzoom info"); });
    on = record_grid(on_dir.path(), lens_distortion(), "lens.warp", lens_table(), "t ia2 -warp d:\\lens.warp d:\\lens.warp 1 0 0");
    t.join();
    ASSERT_TRUE(WIFEXITED(on.status) && WEXITSTATUS(on.status) == 0) << on.err;
    ASSERT_TRUE(WIFEXITED(off.status) && WEXITSTATUS(off.status) == 0) << off.err;
    for (const run_result *r : {&on, &off}) {
        EXPECT_NE(r->out.find("[capture window]\tW: 2688, H: 1512"), std::string::npos) << "the table's capture";
        EXPECT_NE(r->out.find("cur_state = STM_MRECORD"), std::string::npos) << r->out;
        EXPECT_EQ(r->err.find("zq4 dsp model:"), std::string::npos) << r->err;
    }
    // The still record (mode 1, its 64 x 48 sizes) is kept for the still capture: it neither
    // meets the video grid's limits nor clears the video's tables.
    for (const char *refusal : {"MaxHorGrid", "Warp check fail", "Warp config fail", "Cannot load warp table"})
        EXPECT_EQ(on.out.find(refusal), std::string::npos) << refusal;
    const straightness s_on = measure(on_dir.path()), s_off = measure(off_dir.path());
    EXPECT_EQ(s_on.w, PIC_W);
    EXPECT_EQ(s_on.h, PIC_H);
    // Fifteen vertical and seven horizontal lines are followed over most of the picture.
    EXPECT_GE(s_on.lines, 20);
    EXPECT_GE(s_off.lines, 20);
    // Bent: the lines bow by tens of pixels at the edges; corrected: within a fraction of a pixel.
    EXPECT_GT(s_off.rms, 4.0) << s_off.rms;
    EXPECT_LT(s_on.rms, 0.5) << s_on.rms;
    EXPECT_LT(s_on.worst, 1.0) << s_on.worst;
}

TEST(SimWarp, ACaTableOfTheLensClosesTheColourFringesOnTheRecordedClip) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mdir", "mcopy", "ffmpeg", "ffprobe", "/usr/bin/python3"}));
    testsupport::temp_dir on_dir("zq4sim-ca-on-"), off_dir("zq4sim-ca-off-");
    std::ostringstream lens;
    lens << "ca " << RS << " " << BS;
    run_result on, off;
    std::thread t([&] { off = record_grid(off_dir.path(), lens.str(), "lens.ca", ca_table(), "t ia2 -dzoom info"); });
    on = record_grid(on_dir.path(), lens.str(), "lens.ca", ca_table(), "t ia2 -ca d:\\lens.ca d:\\lens.ca 1 0 0");
    t.join();
    ASSERT_TRUE(WIFEXITED(on.status) && WEXITSTATUS(on.status) == 0) << on.err;
    ASSERT_TRUE(WIFEXITED(off.status) && WEXITSTATUS(off.status) == 0) << off.err;
    for (const run_result *r : {&on, &off}) {
        EXPECT_NE(r->out.find("cur_state = STM_MRECORD"), std::string::npos) << r->out;
        EXPECT_EQ(r->err.find("zq4 dsp model:"), std::string::npos) << r->err;
    }
    for (const char *refusal : {"MaxHorGrid", "CA check fail", "CA config fail", "Cannot load ca table"})
        EXPECT_EQ(on.out.find(refusal), std::string::npos) << refusal;
    const zq4sim_test::fringes f_on = zq4sim_test::measure_fringes(on_dir.path()),
                              f_off = zq4sim_test::measure_fringes(off_dir.path());
    EXPECT_GE(f_on.lines, 12);
    EXPECT_GE(f_off.lines, 12);
    // At the edges red lies 1.5 % x 1280 = 19 pixels out, blue 13 in; the lines' widest fringes
    // are about 10 pixels. Corrected: within a pixel.
    EXPECT_GT(f_off.red, 6.0) << f_off.red;
    EXPECT_GT(f_off.blue, 6.0) << f_off.blue;
    EXPECT_LT(f_on.red, 1.0) << f_on.red;
    EXPECT_LT(f_on.blue, 1.0) << f_on.blue;
}

}  // namespace
