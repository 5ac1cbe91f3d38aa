// The lens's geometry and its correction on the DSP model's picture: a grid of straight lines
// bent by the lens's barrel or pincushion distortion comes out straight again once the warp
// tables built from a grid of the lens are posted; the red and blue fringes of its lateral
// chromatic aberration close up once the CA tables are; a zoomed window through a disabled warp
// magnifies about the centre. Judged on the picture the encoder takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imgwarp/warp_core.h"
#include "imgwarp/warp_post.h"
#include "imgwarp/warp_table.h"
#include "soc/actions.h"
#include "soc/bus.h"
#include "soc/dsp_model.h"
#include "testsupport/temp_dir.h"
#include "vdsp_fixture.h"
#include "zq4/regs/vin.h"

using namespace dsptest;

namespace {

constexpr UW PW = 320, PH = 240, PITCH = 40, BG = 200, INK = 40;

// The test's scene: dark lines three pixels wide every 40 pixels across and down a light ground.
std::string grid_clip(const std::string &dir)
{
    const std::string path = dir + "/grid.yuv";
    std::vector<char> frame(PW * PH * 3 / 2, char(128));
    for (UW y = 0; y < PH; y++)
        for (UW x = 0; x < PW; x++) {
            const bool line = (x + 1) % PITCH < 3 || (y + 1) % PITCH < 3;   // centred on multiples of 40
            frame[y * PW + x] = char(line ? INK : BG);
        }
    std::ofstream f(path, std::ios::binary);
    for (int i = 0; i < 2; i++) f.write(frame.data(), std::streamsize(frame.size()));
    return path;
}

// A chessboard of 7 x 5 fields of 40 pixels on the light ground, 20 pixels in from the edges
// (6 x 4 inner corners).
std::string checker_clip(const std::string &dir)
{
    const std::string path = dir + "/checker.yuv";
    std::vector<char> frame(PW * PH * 3 / 2, char(128));
    for (UW y = 0; y < PH; y++)
        for (UW x = 0; x < PW; x++) {
            const bool in = x >= 20 && x < PW - 20 && y >= 20 && y < PH - 20;
            frame[y * PW + x] = char(in && (((x - 20) / 40 + (y - 20) / 40) & 1) == 0 ? INK : BG);
        }
    std::ofstream f(path, std::ios::binary);
    for (int i = 0; i < 2; i++) f.write(frame.data(), std::streamsize(frame.size()));
    return path;
}

// A texture for feature matching: soft blobs of random size and brightness (a fixed seed).
std::string texture_clip(const std::string &dir)
{
    const std::string path = dir + "/texture.yuv";
    std::vector<double> lum(PW * PH, 128);
    uint32_t seed = 12345;
    auto rnd = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8 & 0xffff; };
    for (int k = 0; k < 400; k++) {
        const double cx = rnd() % PW, cy = rnd() % PH, r = 2 + rnd() % 9, a = (int(rnd() % 161) - 80);
        for (int y = std::max(0, int(cy - 3 * r)); y < std::min(int(PH), int(cy + 3 * r)); y++)
            for (int x = std::max(0, int(cx - 3 * r)); x < std::min(int(PW), int(cx + 3 * r)); x++)
                lum[size_t(y) * PW + size_t(x)] += a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * r * r));
    }
    std::vector<char> frame(PW * PH * 3 / 2, char(128));
    for (size_t i = 0; i < lum.size(); i++) frame[i] = char(uint8_t(std::min(235.0, std::max(16.0, lum[i]))));
    std::ofstream f(path, std::ios::binary);
    for (int i = 0; i < 2; i++) f.write(frame.data(), std::streamsize(frame.size()));
    return path;
}

const std::vector<uint8_t> &picture() { return soc::dsp_vin_picture(~0ull); }

// The picture's luma as an 8-bit grey PGM file.
void save_luma(const std::string &path)
{
    const std::vector<uint8_t> &p = picture();
    std::ofstream f(path, std::ios::binary);
    f << "P5\n" << PW << " " << PH << "\n255\n";
    f.write(reinterpret_cast<const char *>(p.data()), std::streamsize(PW * PH));
}

// OpenCV's judgement of saved pictures (picture_judge.py), its printed numbers.
std::vector<double> opencv(const std::string &args)
{
    FILE *p = popen(("/usr/bin/python3 " WARP_TEST_DIR "/picture_judge.py " + args + " 2>&1").c_str(), "r");
    std::vector<double> v;
    if (!p) return v;
    char out[512] = {};
    const size_t n = fread(out, 1, sizeof out - 1, p);
    if (pclose(p) != 0) {
        ADD_FAILURE() << std::string(out, n);
        return v;
    }
    std::istringstream in(std::string(out, n));
    for (double d; in >> d;) v.push_back(d);
    return v;
}

// The picture's three colour planes (full size, nearest chroma).
void rgb_of(const std::vector<uint8_t> &p, std::vector<double> out[3])
{
    const uint8_t *Y = p.data(), *U = Y + PW * PH, *V = U + (PW / 2) * (PH / 2);
    for (int c = 0; c < 3; c++) out[c].assign(PW * PH, 0);
    for (UW y = 0; y < PH; y++)
        for (UW x = 0; x < PW; x++) {
            const size_t i = y * PW + x, ci = (y / 2) * (PW / 2) + x / 2;
            const double u = U[ci] - 128.0, v = V[ci] - 128.0;
            out[0][i] = Y[i] + 1.402 * v, out[1][i] = Y[i] - 0.344 * u - 0.714 * v, out[2][i] = Y[i] + 1.772 * u;
        }
}

// The centre of the line near `at` across a profile of the plane: the ink-weighted mean position
// within 12 pixels of it.
double line_centre(const std::vector<double> &plane, bool rows, UW across, double at)
{
    double s = 0, sw = 0;
    for (int d = -12; d <= 12; d++) {
        const int k = int(std::lround(at)) + d;
        if (k < 0 || k >= int(rows ? PH : PW)) continue;
        const double v = rows ? plane[size_t(k) * PW + across] : plane[size_t(across) * PW + size_t(k)];
        const double w = std::max(0.0, (BG - 20.0) - v);
        s += w * k, sw += w;
    }
    return sw > 0 ? s / sw : at;
}

// The RMS distance of the lines' centres from their own best straight lines: the horizontal
// lines at 40 ... 200 sampled along every column between the vertical lines' margins, and the
// vertical lines at 40 ... 280 along every row.
double straightness(const std::vector<double> &plane)
{
    double sum = 0;
    size_t n = 0;
    for (int dir = 0; dir < 2; dir++) {
        const bool rows = dir == 0;   // horizontal lines: positions down each column
        const UW lines = rows ? PH : PW, along = rows ? PW : PH;
        for (UW at = PITCH; at + PITCH / 2 < lines; at += PITCH) {
            std::vector<double> t, v;
            for (UW a = 8; a + 8 < along; a++) {
                if ((a + 1) % PITCH < 8 || (a + 1) % PITCH > PITCH - 6) continue;   // away from the crossings
                t.push_back(a);
                v.push_back(line_centre(plane, rows, a, at));
            }
            // Least squares v = p + q t.
            double st = 0, sv = 0, stt = 0, stv = 0;
            for (size_t i = 0; i < t.size(); i++) st += t[i], sv += v[i], stt += t[i] * t[i], stv += t[i] * v[i];
            const double m = double(t.size()), q = (m * stv - st * sv) / (m * stt - st * st), p = (sv - q * st) / m;
            for (size_t i = 0; i < t.size(); i++) sum += (v[i] - p - q * t[i]) * (v[i] - p - q * t[i]), n++;
        }
    }
    return std::sqrt(sum / double(n));
}

std::vector<double> luma_plane()
{
    const std::vector<uint8_t> &p = picture();
    return std::vector<double>(p.begin(), p.begin() + PW * PH);
}

// The largest |red - green| and |blue - green| of the vertical lines' centres, along the rows
// of the middle third, in pixels.
void fringes(double *red, double *blue)
{
    std::vector<double> c[3];
    rgb_of(picture(), c);
    *red = *blue = 0;
    for (UW at = PITCH; at + PITCH / 2 < PW; at += PITCH)
        for (UW y = PH / 3; y < 2 * PH / 3; y++) {
            if ((y + 1) % PITCH < 8 || (y + 1) % PITCH > PITCH - 6) continue;
            const double g = line_centre(c[1], false, y, at);
            *red = std::max(*red, std::fabs(line_centre(c[0], false, y, at) - g));
            *blue = std::max(*blue, std::fabs(line_centre(c[2], false, y, at) - g));
        }
}

// A calibration grid of the model's lens over the picture, in 1/16 pixel: for warp the
// displacement from each straight point to where the lens shows it; for CA the red fringe's
// vector (the red image's offset from green, negated) with the blue one as a multiple of it.
struct lens_grid {
    static constexpr UW TILE = 16, GW = PW / TILE + 1, GH = PH / TILE + 1;
    img_warp_info info{};
    std::vector<H> data = std::vector<H>(GW * GH * 2);
    lens_grid(bool ca, double rs = 1, double bs = 1)
    {
        info.version = ca ? IMG_CA_INFO_VERSION : IMG_WARP_INFO_VERSION;
        info.grid_w = GW, info.grid_h = GH, info.tile_w = info.tile_h = TILE;
        info.img_w = PW, info.img_h = PH;
        const double cx = (PW - 1) / 2.0, cy = (PH - 1) / 2.0;
        for (UW j = 0; j < GH; j++)
            for (UW i = 0; i < GW; i++) {
                const double x = double(i * TILE), y = double(j * TILE);
                double dx, dy;
                if (ca) {
                    dx = -(rs - 1) * (x - cx), dy = -(rs - 1) * (y - cy);
                } else {
                    double qx, qy;
                    soc::dsp_vin_lens_image_point(x, y, PW, PH, &qx, &qy);
                    dx = qx - x, dy = qy - y;
                }
                data[(j * GW + i) * 2] = H(std::lround(dx * 16));
                data[(j * GW + i) * 2 + 1] = H(std::lround(dy * 16));
            }
        if (ca) {
            info.red_scale = UW(-256);
            info.blue_scale = UW(W(std::lround(-256 * (bs - 1) / (rs - 1))));
        }
        info.data = UW(reinterpret_cast<uintptr_t>(data.data()));
    }
};

// The video path over the whole picture: a window of `win` pixels about the centre (the whole
// picture when PW), zoomed to the picture's size.
void video_geometry(UW win_w, UW win_h)
{
    img_warp_video &v = img_warp_vid[0];
    const UW x0 = (PW - win_w) / 2, y0 = (PH - win_h) / 2;
    v.crop = {x0 << 16, y0 << 16, (x0 + win_w) << 16, (y0 + win_h) << 16};
    v.dummy = {0, 0, PW, PH};
    v.cfa_w = PW, v.cfa_h = PH;
    v.out_w = PW, v.out_h = PH;
}

int build_and_post(const lens_grid *warp, const lens_grid *ca)
{
    const img_warp_video &v = img_warp_vid[0];
    img_warp_build_in in{};
    in.blend = 0x10000, in.enable = 1, in.fh = in.fv = 1;
    in.crop = v.crop, in.dummy = v.dummy;
    const img_warp_out_desc out = {PW, PH, PW, PH, 32, 48, PW, PH};
    int r = 0;
    if (warp) {
        in.a = &warp->info;
        r |= img_warp_build_config(0, &in, &out);
        if (!img_warp_vid[0].warp.valid) return -1;
    }
    r |= img_warp_set(0, 1);
    if (ca) {
        in.a = &ca->info;
        r |= img_ca_build_config(0, &in, &out);
        if (!img_warp_vid[0].ca.valid) return -1;
        r |= img_ca_set(0, 1);
    }
    return r;
}

class WarpPicture : public Vdsp {
protected:
    void encoding(std::string (*clip)(const std::string &) = grid_clip)
    {
        const std::string path = clip(dir.path());
        soc::dsp_vin_set_format({PW, PH, 30});
        boot();
        ASSERT_TRUE(to_encode());
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        ASSERT_EQ(soc::dsp_vin_set_file(path), "");
        ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
        for (img_warp_video &vc : img_warp_vid) vc = {};
        soc::dsp_model_errors_clear();
    }
    void done()
    {
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        soc::dsp_vin_set_format({});
        soc::dsp_vin_set_lens_distortion(0, 0);
        soc::dsp_vin_set_lens_ca(1, 1);
    }
    static inline testsupport::temp_dir dir{"warp_picture_"};
};

}  // namespace

// Barrel and pincushion: several pixels of bending without the warp, under half a pixel with
// the tables of the lens's grid; the straight picture without a lens stays as straight.
TEST_F(WarpPicture, TheWarpStraightensTheLensesLines)
{
    struct lens {
        double k1, k2;
    };
    static const lens lenses[] = {{-0.15, 0.02}, {0.10, 0}};
    static double plain, off[2], on[2];
    static int posted[2];
    static size_t errors;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding());
        plain = straightness(luma_plane());
        for (int k = 0; k < 2; k++) {
            soc::dsp_vin_set_lens_distortion(lenses[k].k1, lenses[k].k2);
            video_geometry(PW, PH);
            ASSERT_EQ(img_warp_set(0, 1), 0);   // no tables: the disabled warp
            ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
            off[k] = straightness(luma_plane());
            const lens_grid g(false);
            posted[k] = build_and_post(&g, nullptr);
            ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
            on[k] = straightness(luma_plane());
        }
        errors = soc::dsp_model_errors().size();
        done();
    });
    std::printf("straightness: plain %.3f, barrel %.3f -> %.3f, pincushion %.3f -> %.3f\n", plain, off[0], on[0], off[1], on[1]);
    EXPECT_LT(plain, 0.2);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(posted[k], 0) << k;
        EXPECT_GT(off[k], 1.0) << "lens " << k;
        EXPECT_LT(on[k], 0.5) << "lens " << k;
    }
    EXPECT_EQ(errors, 0u);
}

// Red magnified 1.5 % and blue shrunk 1 %: the vertical lines' red and blue edges part from green
// by more than a pixel towards the sides; with the CA tables within half a pixel.
TEST_F(WarpPicture, TheCaTablesCloseTheColourFringes)
{
    static double red_off, blue_off, red_on, blue_on;
    static int posted;
    static size_t errors;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding());
        soc::dsp_vin_set_lens_ca(1.015, 0.99);
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        fringes(&red_off, &blue_off);
        video_geometry(PW, PH);
        static const lens_grid g(true, 1.015, 0.99);
        posted = build_and_post(nullptr, &g);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        fringes(&red_on, &blue_on);
        errors = soc::dsp_model_errors().size();
        done();
    });
    std::printf("fringes: red %.3f -> %.3f, blue %.3f -> %.3f\n", red_off, red_on, blue_off, blue_on);
    EXPECT_EQ(posted, 0);
    EXPECT_GT(red_off, 1.0);
    EXPECT_GT(blue_off, 1.0);
    EXPECT_LT(red_on, 0.5);
    EXPECT_LT(blue_on, 0.5);
    EXPECT_EQ(errors, 0u);
}

// The centre half through the disabled warp: each line's centre moves to twice its distance
// from the picture's centre.
TEST_F(WarpPicture, AHalfWindowMagnifiesTwoAboutTheCentre)
{
    static double at[2];
    static int posted;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding());
        video_geometry(PW / 2, PH / 2);
        posted = img_warp_set(0, 1);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        // The vertical line at x 120 (40 left of the centre) lies at 80 left of it; the line at
        // y 80 (40 above) at 80 above.
        const std::vector<double> l = luma_plane();
        at[0] = line_centre(l, false, PH / 2 + 10, 159.5 - 80);
        at[1] = line_centre(l, true, PW / 2 + 10, 119.5 - 80);
        done();
    });
    std::printf("zoom: lines at %.3f and %.3f\n", at[0], at[1]);
    EXPECT_EQ(posted, 0);
    EXPECT_NEAR(at[0], 159.5 + 2 * (120 - 159.5), 0.5);
    EXPECT_NEAR(at[1], 119.5 + 2 * (80 - 119.5), 0.5);
}

// The tables the DSP reads: a zoom moved at every frame for two seconds (each post one period
// after the last, so the posts alternate buffers) leaves the model nothing to report; a write
// into the buffer the last post named, in the period the DSP reads it, is reported.
TEST_F(WarpPicture, TheDoubleBufferKeepsTheProcessorOutOfTheTablesTheDspReads)
{
    static size_t moving = 1, written = 0;
    static bool named = false;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding());
        soc::dsp_vin_set_lens_distortion(-0.1, 0);
        const lens_grid g(false);
        img_warp_build_in in{};
        in.blend = 0x10000, in.enable = 1, in.fh = in.fv = 1, in.a = &g.info;
        const img_warp_out_desc out = {PW, PH, PW, PH, 32, 48, PW, PH};
        for (int f = 0; f < 60; f++) {
            video_geometry(PW - 2 * UW(f % 20), PH - 2 * UW(f % 20) * PH / PW);
            in.crop = img_warp_vid[0].crop, in.dummy = img_warp_vid[0].dummy;
            ASSERT_EQ(img_warp_build_config(0, &in, &out), 0);
            ASSERT_EQ(img_warp_set(0, 1), 0);
            ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
        }
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        moving = soc::dsp_model_errors().size();
        // The post is taken at the next frame; the processor then writes into its buffer.
        ASSERT_EQ(img_warp_set(0, 1), 0);
        ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
        img_warp_entry &e = img_warp_vid[0].warp;
        e.dsp_hor[e.buf][0] ^= 1;
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        written = soc::dsp_model_errors().size();
        for (const std::string &m : soc::dsp_model_errors())
            named = named || m.find("written by the processor while the DSP reads it") != std::string::npos;
        done();
    });
    EXPECT_EQ(moving, 0u);
    EXPECT_EQ(written, 1u);
    EXPECT_TRUE(named);
}

// The board's lens actions: the geometry they set is the one the lens model answers; bad words
// are refused with their reason and change nothing.
TEST_F(WarpPicture, TheLensActionsSetTheGeometryAndRefuseBadWords)
{
    static std::string took;
    static double qx = 0, qy = 0, after_x = 0;
    static std::vector<std::string> refused;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding());
        std::string out;
        took = soc::action_run("lens distortion -0.2 0.05", out) + soc::action_run("lens ca 1.01 0.99", out);
        soc::dsp_vin_lens_image_point(0, 0, PW, PH, &qx, &qy);
        for (const char *line : {"lens distortion -0.2", "lens distortion 2 0", "lens distortion a b", "lens ca 1.2 1",
                                 "lens ca 1 0.5", "lens bend 1 1"})
            refused.push_back(soc::action_run(line, out));
        soc::dsp_vin_lens_image_point(0, 0, PW, PH, &after_x, &qy);
        done();
    });
    EXPECT_EQ(took, "");
    // The corner at radius 1: seen at 1 - 0.2 + 0.05 of its distance from the centre.
    EXPECT_NEAR(qx, 159.5 - 159.5 * 0.85, 1e-9);
    EXPECT_NEAR(after_x, qx, 1e-9);
    for (const std::string &r : refused) EXPECT_FALSE(r.empty());
    EXPECT_NE(refused[1].find("-1..1"), std::string::npos);
    EXPECT_NE(refused[3].find("0.9..1.1"), std::string::npos);
}

// OpenCV finds the chessboard's corners on the picture of a strong barrel lens: without the warp
// its rows and columns of corners bow away from straight lines, with the tables of the lens's
// grid they lie on them within half a pixel.
TEST_F(WarpPicture, OpenCvsChessboardCornersLieOnStraightLinesThroughTheWarp)
{
    static const std::string off_pgm = dir / "off.pgm", on_pgm = dir / "on.pgm";
    static int posted;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(checker_clip));
        soc::dsp_vin_set_lens_distortion(-0.3, 0.05);
        video_geometry(PW, PH);
        ASSERT_EQ(img_warp_set(0, 1), 0);
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        save_luma(off_pgm);
        const lens_grid g(false);
        posted = build_and_post(&g, nullptr);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        save_luma(on_pgm);
        done();
    });
    EXPECT_EQ(posted, 0);
    const std::vector<double> off = opencv("corners " + off_pgm + " 6 4"), on = opencv("corners " + on_pgm + " 6 4");
    ASSERT_EQ(off.size(), 3u);
    ASSERT_EQ(on.size(), 3u);
    std::printf("chessboard corners off straight lines: %.3f px RMS (worst line %.3f) without the warp, %.3f (%.3f) with it\n",
                off[0], off[1], on[0], on[1]);
    // (a line through six or seven corners takes up much of the bow: 1.0 px RMS over all lines
    // and 1.7 at the worst on this lens, against the 30 px the corners of the picture move)
    EXPECT_GT(off[1], 1.0);
    EXPECT_GT(off[0], 10 * on[0]);
    EXPECT_LT(on[0], 0.5);
    EXPECT_LT(on[1], 0.5);
}

// A window of half the picture through the disabled warp, centred and moved: OpenCV's SIFT
// features of the texture, matched against the whole picture, give a magnification of 2.0 within
// 1 % about the point the window's offset says (twice the window's corner, the picture's centre
// for the centred one), within 1 % of the picture's size.
TEST_F(WarpPicture, OpenCvsFeatureMatchingSeesTheZoomOfTwoAboutTheWindowsPlace)
{
    struct window {
        UW x0, y0;
    };
    static const window windows[] = {{PW / 4, PH / 4}, {100, 50}};
    static const std::string whole = dir / "whole.pgm";
    static std::string zoomed[2];
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(texture_clip));
        video_geometry(PW, PH);
        ASSERT_EQ(img_warp_set(0, 1), 0);
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        save_luma(whole);
        for (int k = 0; k < 2; k++) {
            img_warp_video &v = img_warp_vid[0];
            const UW x0 = windows[k].x0, y0 = windows[k].y0;
            v.crop = {x0 << 16, y0 << 16, (x0 + PW / 2) << 16, (y0 + PH / 2) << 16};
            ASSERT_EQ(img_warp_set(0, 1), 0);
            ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
            zoomed[k] = dir / ("zoom" + std::to_string(k) + ".pgm");
            save_luma(zoomed[k]);
        }
        done();
    });
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        const std::vector<double> z = opencv("zoom " + whole + " " + zoomed[k]);
        ASSERT_EQ(z.size(), 4u);
        std::printf("zoom %d: scale %.4f about (%.2f, %.2f), %d features\n", k, z[0], z[1], z[2], int(z[3]));
        EXPECT_NEAR(z[0], 2.0, 0.02);
        // the window's pixel x0 + (i + 0.5) / 2 - 0.5 shows at i: the fixed point is 2 x0 - 0.5
        EXPECT_NEAR(z[1], 2.0 * windows[k].x0 - 0.5, 0.01 * PW);
        EXPECT_NEAR(z[2], 2.0 * windows[k].y0 - 0.5, 0.01 * PH);
        EXPECT_GE(z[3], 12);
    }
}
