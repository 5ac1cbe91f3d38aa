// The dot-chart analysis on rendered charts: dark dots on a white ground, distorted radially
// about a planted centre (barrel and pincushion) by the test's own renderer and by ImageMagick's
// -distort Barrel, made into 16-bit Bayer frames. The analytic displacement of the planted
// distortion at each output grid point is the truth for the table; OpenCV's findCirclesGrid
// finds the dots independently. The set-up's refusals, the blob limits and the stored range.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "../sites/warp_internal.h"
#include "calib/calib_warp.h"
#include "soc/actions.h"
#include "soc/dsp_model.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

// A radial distortion as ImageMagick's Barrel gives it: a pixel of the rendered frame at radius
// r (normalised by half the smaller side) shows the chart at radius r * (1 + b r^2).
struct distortion {
    double b, cx, cy, norm;
    void source(double x, double y, double *sx, double *sy) const
    {
        const double dx = x - cx, dy = y - cy, r = sqrt(dx * dx + dy * dy) / norm, f = 1 + b * r * r;
        *sx = cx + dx * f, *sy = cy + dy * f;
    }
    // Where the chart point (x, y) appears in the frame, minus (x, y).
    void displacement(double x, double y, double *ux, double *uy) const
    {
        const double dx = x - cx, dy = y - cy, rs = sqrt(dx * dx + dy * dy) / norm;
        double r = rs;
        for (int i = 0; i < 50; i++) r -= (r * (1 + b * r * r) - rs) / (1 + 3 * b * r * r);
        const double k = rs > 0 ? r / rs : 1;
        *ux = dx * k - dx, *uy = dy * k - dy;
    }
};

struct chart {
    int w, h;
    double spacing, radius;
    int cols = 0, rows = 0;   // a bounded grid of cols x rows dots about the centre; 0: everywhere
    int drop = 0;             // dots left out (from the top-left), bounded grids only
};

// Whether chart point (x, y) lies in a dot; dots at the centre + (i, j) * spacing.
bool in_dot(const chart &c, const distortion &d, double x, double y)
{
    const double u = (x - d.cx) / c.spacing, v = (y - d.cy) / c.spacing;
    const double i = floor(u + 0.5), j = floor(v + 0.5);
    if (c.cols) {
        const int ci = int(i) + c.cols / 2, rj = int(j) + c.rows / 2;
        if (ci < 0 || ci >= c.cols || rj < 0 || rj >= c.rows || rj * c.cols + ci < c.drop) return false;
    }
    const double ex = (u - i) * c.spacing, ey = (v - j) * c.spacing;
    return ex * ex + ey * ey <= c.radius * c.radius;
}

// Grey levels of the rendered frame (0..255), the test's own renderer.
std::vector<UB> render(const chart &c, const distortion &d)
{
    std::vector<UB> g(size_t(c.w) * c.h);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            double sx, sy;
            d.source(x, y, &sx, &sy);
            g[size_t(y) * c.w + x] = in_dot(c, d, sx, sy) ? 30 : 235;
        }
    return g;
}

std::string pgm(const std::vector<UB> &g, int w, int h)
{
    std::ostringstream o;
    o << "P5\n" << w << " " << h << "\n255\n";
    o.write(reinterpret_cast<const char *>(g.data()), std::streamsize(g.size()));
    return o.str();
}
std::vector<UB> read_pgm(const std::string &path, int w, int h)
{
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int fw, fh, maxv;
    f >> magic >> fw >> fh >> maxv;
    f.get();
    std::vector<UB> g(size_t(w) * h);
    EXPECT_EQ(fw, w);
    EXPECT_EQ(fh, h);
    f.read(reinterpret_cast<char *>(g.data()), std::streamsize(g.size()));
    return g;
}

// The same chart undistorted, then distorted by ImageMagick about the planted centre.
std::vector<UB> render_magick(const std::string &dir, const chart &c, const distortion &d)
{
    const distortion none{0, d.cx, d.cy, d.norm};
    std::ofstream(dir + "/flat.pgm", std::ios::binary) << pgm(render(c, none), c.w, c.h);
    char args[160];
    snprintf(args, sizeof args, "0 %.6f 0 1 %.3f %.3f", d.b, d.cx, d.cy);
    int st = 0;
    const std::string o = cardtest::sh("convert '" + dir + "/flat.pgm' -virtual-pixel white -interpolate integer -distort Barrel '" +
                                           args + "' -threshold 50% -depth 8 '" + dir + "/barrel.pgm' 2>&1",
                                       &st);
    EXPECT_EQ(st, 0) << o;
    return read_pgm(dir + "/barrel.pgm", c.w, c.h);
}

// A Bayer frame of 16-bit samples (pitch rounded up to 16 pixels), each channel with its gain.
std::vector<UH> bayer(const std::vector<UB> &g, int w, int h)
{
    const int pitch = (w + 15) & ~15;
    static const double gain[4] = {9.0, 14.0, 14.5, 11.0};
    std::vector<UH> raw(size_t(pitch) * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) raw[size_t(y) * pitch + x] = UH(g[size_t(y) * w + x] * gain[(y & 1) * 2 + (x & 1)]);
    return raw;
}

// What one analysis run left.
struct outcome {
    int result = 99;
    warp_table table{};
    std::vector<warpchart::point> dots;
    double spacing = 0;
};

// Runs the analysis (whole, or its set-up and dot steps only) in a task of the board.
class WarpChart : public Tcal {
protected:
    outcome analyse(std::vector<UH> &raw, int w, int h, UB block, UB tx, UB ty, UH thr_x = 0, UH thr_y = 0,
                    bool dots_only = false)
    {
        static warp_chart_req req;
        static outcome out;
        static bool only;
        out = outcome{};
        only = dots_only;
        req = {static_cast<UW>(reinterpret_cast<uintptr_t>(raw.data())), UH(w), UH(h), 0, block, tx, ty, 0, thr_x, thr_y,
               static_cast<UW>(reinterpret_cast<uintptr_t>(&out.table))};
        run(
            [](void *, int, char **) {
                if (!only) {
                    warp_chart_req *p = &req;
                    out.result = calib_warp_chart_run(0, &p);
                    return 0;
                }
                warpchart::ctx c;
                out.result = warpchart::init(c, req);
                if (out.result == 0) {
                    warpchart::local_averages(c);
                    warpchart::dot_mask(c);
                    out.result = warpchart::blobs(c);
                    out.dots.assign(c.pmap, c.pmap + c.pmap_num);
                }
                warpchart::release(c);
                return 0;
            },
            "cal");
        return out;
    }
    // The largest excess, in 1/16 pixel, of a table vector's distance from the planted
    // displacement at its grid point over what the analysis's whole-pixel steps allow: three
    // truncations toward zero (node displacement, the two interpolation steps) and a spacing
    // measured from whole-pixel dot centres four spacings apart (0.6 % of the distance from the
    // centre). Only points whose surrounding chart nodes the frame shows count.
    double excess(const warp_table &t, const distortion &d, int w, int h, double s, double margin)
    {
        double err = -1e9;
        for (int j = 0; j < t.rows; j++)
            for (int i = 0; i < t.cols; i++) {
                double ux, uy;
                bool seen = true;
                for (int k = 0; k < 4; k++) {
                    const double px = i * t.tile_x + (k & 1 ? s : -s), py = j * t.tile_y + (k & 2 ? s : -s);
                    d.displacement(px, py, &ux, &uy);
                    seen = seen && px + ux >= margin && py + uy >= margin && px + ux <= w - margin && py + uy <= h - margin;
                }
                if (!seen) continue;
                d.displacement(i * t.tile_x, j * t.tile_y, &ux, &uy);
                const double allow = 16 * (3 + 0.006 * hypot(i * t.tile_x - d.cx, j * t.tile_y - d.cy));
                const double ex = t.vec[2 * (j * t.cols + i)] - 16 * ux, ey = t.vec[2 * (j * t.cols + i) + 1] - 16 * uy;
                err = std::max(err, std::max(fabs(ex), fabs(ey)) - allow);
            }
        return err;
    }
};

TEST_F(WarpChart, TableFollowsThePlantedDistortion)
{
    struct c {
        const char *name;
        double b;
        UB tile;
        bool magick;
    };
    static const c cases[] = {
        {"barrel, 64-pixel tiles", 0.02, 0, false},
        {"pincushion, 64-pixel tiles", -0.02, 0, false},
        {"barrel, 128-pixel tiles", 0.02, 1, false},
        {"pincushion, 128-pixel tiles", -0.015, 1, false},
        {"barrel by ImageMagick", 0.02, 1, true},
        {"pincushion by ImageMagick", -0.02, 0, true},
    };
    const chart ch{1920, 1080, 40.0, 10.0};
    for (const c &k : cases) {
        SCOPED_TRACE(k.name);
        // the planted centre on a dot near the frame's centre
        const distortion d{k.b, 961, 539, 540};
        std::vector<UH> raw = bayer(k.magick ? render_magick(dir, ch, d) : render(ch, d), ch.w, ch.h);
        const outcome o = analyse(raw, ch.w, ch.h, 0, k.tile, k.tile);
        ASSERT_EQ(o.result, 0);
        const int tile = 64 << k.tile;
        EXPECT_EQ(o.table.cols, ch.w / tile + 1);
        EXPECT_EQ(o.table.rows, ch.h / tile + 1);
        EXPECT_EQ(o.table.tile_x, tile);
        EXPECT_EQ(o.table.version, WARP_TABLE_VERSION);
        EXPECT_EQ(o.table.enable, 1);
        EXPECT_LE(excess(o.table, d, ch.w, ch.h, ch.spacing, ch.radius + 2), 0.0);
        // the largest displacements in whole pixels are the header's
        int mx = 0, my = 0;
        for (int i = 0; i < o.table.cols * o.table.rows; i++) {
            mx = std::max(mx, abs(o.table.vec[2 * i]) / 16);
            my = std::max(my, abs(o.table.vec[2 * i + 1]) / 16);
        }
        EXPECT_EQ(o.table.max_x, mx);
        EXPECT_EQ(o.table.max_y, my);
        EXPECT_GT(mx, 20);
    }
}

// The scene model's dot chart seen through the board's lens (a point at radius r of the
// half-diagonal shows at r (1 + k1 r^2 + k2 r^4)): the table follows where the lens shows each
// grid point, within what the analysis's whole-pixel steps allow.
TEST_F(WarpChart, TableOfTheSceneModelsDotChartFollowsTheLens)
{
    constexpr int W = 1920, H = 1080;
    std::string out;
    struct lens_case {
        const char *name;
        double k1, k2;
    };
    static const lens_case cases[] = {{"barrel", -0.08, 0.01}, {"pincushion", 0.06, 0.0}};
    for (const lens_case &k : cases) {
        SCOPED_TRACE(k.name);
        soc::dsp_vin_set_format({W, H, 30});
        ASSERT_EQ(soc::action_run("scene chart dots", out), "");
        soc::dsp_vin_set_lens_distortion(k.k1, k.k2);
        const std::vector<uint8_t> &pic = soc::dsp_vin_picture(~0ull);
        ASSERT_GE(pic.size(), size_t(W) * H);
        std::vector<UB> grey(pic.begin(), pic.begin() + W * H);
        std::vector<UH> raw = bayer(grey, W, H);
        const outcome o = analyse(raw, W, H, 0, 0, 0);
        ASSERT_EQ(o.result, 0);
        soc::dsp_vin_set_lens_distortion(k.k1, k.k2);   // the board's start-up puts the lens back
        EXPECT_EQ(o.table.cols, W / 64 + 1);
        EXPECT_EQ(o.table.rows, H / 64 + 1);
        const double s = 40, margin = 12, cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
        double worst = -1e9, largest = 0;
        int counted = 0;
        for (int j = 0; j < o.table.rows; j++)
            for (int i = 0; i < o.table.cols; i++) {
                // only points whose surrounding dots the frame shows
                bool seen = true;
                for (int c = 0; c < 4; c++) {
                    double qx, qy;
                    soc::dsp_vin_lens_image_point(i * 64 + (c & 1 ? s : -s), j * 64 + (c & 2 ? s : -s), W, H, &qx, &qy);
                    seen = seen && qx >= margin && qy >= margin && qx <= W - margin && qy <= H - margin;
                }
                if (!seen) continue;
                double qx, qy;
                soc::dsp_vin_lens_image_point(i * 64, j * 64, W, H, &qx, &qy);
                const double ux = qx - i * 64, uy = qy - j * 64;
                const double allow = 16 * (3 + 0.006 * hypot(i * 64 - cx, j * 64 - cy));
                const double ex = o.table.vec[2 * (j * o.table.cols + i)] - 16 * ux, ey = o.table.vec[2 * (j * o.table.cols + i) + 1] - 16 * uy;
                worst = std::max(worst, std::max(fabs(ex), fabs(ey)) - allow);
                largest = std::max(largest, hypot(ux, uy));
                counted++;
            }
        EXPECT_GT(counted, o.table.cols * o.table.rows / 2);
        EXPECT_GT(largest, 20.0) << "the lens bends the chart by tens of pixels";
        EXPECT_LE(worst, 0.0);
    }
    soc::dsp_vin_set_lens_distortion(0, 0);
    ASSERT_EQ(soc::action_run("scene chart bars", out), "");
}

TEST_F(WarpChart, DotsAgreeWithFindCirclesGrid)
{
    // a bounded chart with a white margin, as findCirclesGrid needs it whole
    const chart ch{1920, 1080, 56.0, 12.0, 29, 17};
    const distortion d{0.025, 961, 541, 540};
    const std::vector<UB> grey = render_magick(dir, ch, d);
    std::vector<UH> raw = bayer(grey, ch.w, ch.h);
    const outcome o = analyse(raw, ch.w, ch.h, 1, 1, 1, 0, 0, true);
    ASSERT_EQ(o.result, -10);   // 493 dots: fewer than the analysis goes on with
    ASSERT_EQ(o.dots.size(), size_t(29 * 17));
    const std::string py = dir + "/circles.py";
    std::ofstream(py) << "import cv2, sys\n"
                         "img = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)\n"
                         "ok, c = cv2.findCirclesGrid(img, (29, 17), flags=cv2.CALIB_CB_SYMMETRIC_GRID)\n"
                         "assert ok, 'findCirclesGrid found no grid'\n"
                         "for p in c.reshape(-1, 2): print('%.3f %.3f' % (p[0], p[1]))\n";
    int st = 0;
    const std::string out = cardtest::sh("/usr/bin/python3 '" + py + "' '" + dir + "/barrel.pgm' 2>&1", &st);
    ASSERT_EQ(st, 0) << out;
    std::istringstream in(out);
    double x, y;
    int n = 0;
    double far = 0;
    while (in >> x >> y) {
        n++;
        double best = 1e9;
        for (const warpchart::point &p : o.dots) best = std::min(best, std::max(fabs(p.x - x), fabs(p.y - y)));
        far = std::max(far, best);
    }
    EXPECT_EQ(n, 29 * 17);
    EXPECT_LE(far, 1.0);
}

TEST_F(WarpChart, SetUpRefusesFramesTheTableCannotHold)
{
    struct c {
        int w, h;
        UB tx, ty;
        int result;
        const char *msg;
    };
    static const c cases[] = {
        {6145, 3000, 1, 1, -8, "Error: Warp Calibration RAW size 6145x3000 exceed maximum allowable 6144x4608"},
        {4000, 4609, 1, 1, -8, "exceed maximum allowable"},
        {4097, 3000, 0, 1, -9, "Error: Warp Calibration tile size x 64 too small to cover width 4097"},
        {4000, 3073, 1, 0, -9, "Error: Warp Calibration tile size y 64 too small to cover height 3073"},
        {6144, 4608, 2, 2, WARP_CHART_TILE_TOO_LARGE, "exceeds the table's 255 pixels"},
        {4096, 3072, 0, 0, WARP_CHART_TOO_MANY_VECTORS, "Error: Warp Calibration grid of 3185 vectors exceeds the table's 3072"},
    };
    for (const c &k : cases) {
        std::vector<UH> raw(16);
        static warp_chart_req req;
        static int result;
        req = {static_cast<UW>(reinterpret_cast<uintptr_t>(raw.data())), UH(k.w), UH(k.h), 0, 0, k.tx, k.ty, 0, 0, 0, 0};
        run(
            [](void *, int, char **) {
                warpchart::ctx c;
                result = warpchart::init(c, req);
                warpchart::release(c);
                return 0;
            },
            "cal");
        EXPECT_EQ(result, k.result) << k.w << "x" << k.h;
        EXPECT_TRUE(logged(k.msg)) << k.msg;
    }
    // a command argument other than 0 is refused
    EXPECT_EQ(calib_warp_chart_run(1, nullptr), -1);
}

TEST_F(WarpChart, GridSizesCountsAndLimits)
{
    // 2688 x 1520 with 64-pixel tiles: 43 x 24 vectors
    {
        const chart ch{2688, 1520, 44.0, 11.0};
        const distortion d{0.01, 1345, 761, 760};
        std::vector<UH> raw = bayer(render(ch, d), ch.w, ch.h);
        const outcome o = analyse(raw, ch.w, ch.h, 0, 0, 0);
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(o.table.cols, 43);
        EXPECT_EQ(o.table.rows, 24);
    }
    // 599 dots fail, 600 go on
    for (int keep : {599, 600}) {
        const chart ch{1600, 1200, 50.0, 12.0, 30, 22, 30 * 22 - keep};
        const distortion d{0.0, 801, 601, 600};
        std::vector<UH> raw = bayer(render(ch, d), ch.w, ch.h);
        const outcome o = analyse(raw, ch.w, ch.h, 0, 1, 1, 0, 0, true);
        EXPECT_EQ(o.result, keep == 599 ? -10 : 0);
        EXPECT_EQ(int(o.dots.size()), keep);
        EXPECT_EQ(logged("pont map size 599 too small"), keep == 599);
        EXPECT_EQ(logged("pont map size 600"), keep == 600);
    }
    // dots closer than 30 pixels (a bounded grid: a frame full of them overflows the point map)
    {
        const chart ch{1280, 960, 28.0, 7.0, 30, 25};
        const distortion d{0.0, 641, 481, 480};
        std::vector<UH> raw = bayer(render(ch, d), ch.w, ch.h);
        EXPECT_EQ(analyse(raw, ch.w, ch.h, 0, 1, 1).result, -4);
        EXPECT_TRUE(logged("Error: grid point spacing too small. Please put the target chart closer"));
    }
    // a threshold exceeded: -7, the largest displacements kept in the header
    {
        const chart ch{1920, 1080, 40.0, 10.0};
        const distortion d{0.02, 961, 539, 540};
        std::vector<UH> raw = bayer(render(ch, d), ch.w, ch.h);
        const outcome o = analyse(raw, ch.w, ch.h, 0, 1, 1, 0, 30);
        EXPECT_EQ(o.result, -7);
        EXPECT_GT(o.table.max_y, 30);
        EXPECT_TRUE(logged("Error! WARP calibration exceed threshold_y! " + std::to_string(o.table.max_y) + " > 30"));
    }
}

TEST(WarpChartLimits, BlobBoxesAndStoredRange)
{
    struct box {
        int w, h;
        bool ok;
    };
    for (const box &b : std::vector<box>{{80, 80, true}, {81, 80, false}, {80, 81, false}, {40, 60, false}, {40, 59, true},
                                          {10, 10, true}, {9, 10, false}, {10, 14, true}, {10, 15, false}})
        EXPECT_EQ(warpchart::blob_accepted(b.w, b.h), b.ok) << b.w << "x" << b.h;
    struct stored {
        int px;
        H v;
    };
    for (const stored &s : std::vector<stored>{{2048, 32767}, {5000, 32767}, {2047, 32752}, {-2048, -32768}, {-2049, -32768},
                                                {-1, -16}, {0, 0}})
        EXPECT_EQ(warpchart::store(s.px), s.v) << s.px;
}

}  // namespace
