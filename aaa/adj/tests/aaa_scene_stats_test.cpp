// The 3A statistics conversion on the DSP model's entries of a scene: the AE tile lumas, the AWB
// tile ratios and the normalised and merged luma histograms that numpy computes from the frame the
// sensor delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "aaa/aaa3a.h"
#include "dsp/aaa_stat.h"
#include "dsp/idsp_cmds.h"
#include "soc/bus.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_judge.h"
#include "vdsp_fixture.h"
#include "zq4/dsp_bits.h"

namespace {

using namespace dsptest;

constexpr UW W = 320, H = 240;
// The grids: AE 12 x 8 tiles of 26 x 30 from x = 4; AWB 16 x 12 tiles of 20 x 20.
constexpr UW AE_X0 = 4, AE_TW = 26, AE_TH = 30, AWB_T = 20;

UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// A scene of a constant luma per AE tile and a constant colour per AWB tile (two frames, I420).
void write_scene(const std::string &path)
{
    std::vector<char> f(W * H * 3 / 2);
    for (UW y = 0; y < H; y++)
        for (UW x = 0; x < W; x++) {
            const UW t = x < AE_X0 ? 0 : ((x - AE_X0) / AE_TW) % 12 + 12 * (y / AE_TH);
            f[y * W + x] = char(90 + (t * 37) % 120);
        }
    for (UW y = 0; y < H / 2; y++)
        for (UW x = 0; x < W / 2; x++) {
            const UW c = 2 * x / AWB_T, r = 2 * y / AWB_T;
            f[W * H + y * (W / 2) + x] = char(128 + (int(c) - 8) * 3);
            f[W * H * 5 / 4 + y * (W / 2) + x] = char(128 + (int(r) - 6) * 4);
        }
    std::ofstream o(path, std::ios::binary);
    for (int i = 0; i < 2; i++) o.write(f.data(), std::streamsize(f.size()));
}

class SceneStats : public Vdsp {
protected:
    // Booted to encode captures of w x h, the statistics on into FIFOs of four entries each (cfa,
    // rgb) on the grids given, the clip fed in: msg, the newest message after the third capture.
    void stats_of(UW w, UW h, const UW (&awb)[10], const UW (&ae)[8], const UW (&af)[8], const std::string &clip, UB *&cfa,
                  UB *&rgb, const UB *&msg)
    {
        soc::dsp_vin_set_format({w, h, 30});
        boot();
        ASSERT_TRUE(to_encode());
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
        cfa = dram(4 * DSP_AAA_CFA_ENTRY), rgb = dram(4 * DSP_AAA_RGB_ENTRY);
        UB req[AAA_STAT_REQ_SIZE] = {};
        put32(req + 4, addr(rgb));
        put32(req + 8, addr(rgb) + 4 * DSP_AAA_RGB_ENTRY - 1);
        put32(req + 12, addr(cfa));
        put32(req + 16, addr(cfa) + 4 * DSP_AAA_CFA_ENTRY - 1);
        for (UW k = 0; k < 10; k++) put16(req + 20 + 2 * k, awb[k]);
        for (UW k = 0; k < 8; k++) put16(req + 40 + 2 * k, ae[k]);
        for (UW k = 0; k < 8; k++) put16(req + 56 + 2 * k, af[k]);
        const UB on = 1;
        ASSERT_EQ(dsp_aaa_statistics_setup(req, &on, 1), 0);
        ASSERT_EQ(soc::dsp_vin_set_file(clip), "");
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        msg = newest_msg();
    }
};

TEST_F(SceneStats, AeAndAwbTilesOfTheSceneMatchNumpy)
{
    static testsupport::temp_dir dir("scenestats_");
    static const std::string clip = dir / "scene.yuv", out = dir / "tiles.txt";
    write_scene(clip);
    static std::string conv;
    go([this] {
        // Limits that exclude nothing.
        const UW awb[10] = {16, 12, 0, 0, AWB_T, AWB_T, AWB_T, AWB_T, 0, 16383},
                 ae[8] = {12, 8, AE_X0, 0, AE_TW, AE_TH, 0, 16383}, af[8] = {4, 4, 0, 0, 80, 60, 80, 60};
        UB *cfa = nullptr, *rgb = nullptr;
        const UB *msg = nullptr;
        stats_of(W, H, awb, ae, af, clip, cfa, rgb, msg);
        if (HasFatalFailure()) return;
        static UB rgb_out[AAA_RGB_SIZE], cfa_out[AAA_CFA_SIZE];
        aaa_gather_in in{};
        in.rgb = dsp_arm_addr(dsp_rd32(msg + EM_RGB_FIFO_NEXT));
        in.cfa = dsp_arm_addr(dsp_rd32(msg + EM_AAA_FIFO_NEXT));
        in.rgb_base = addr(rgb), in.rgb_limit = addr(rgb) + 4 * DSP_AAA_RGB_ENTRY;
        in.cfa_base = addr(cfa), in.cfa_limit = addr(cfa) + 4 * DSP_AAA_CFA_ENTRY;
        in.mode = 1;
        in.still = 1;   // the headers from the entries themselves
        ASSERT_EQ(aaa_stat_gather(&in, rgb_out, cfa_out), 0);
        aaa_stats_reset();
        aaa_set_stat_ptrs(cfa_out, rgb_out);
        ASSERT_EQ(aaa_ae_tiles_convert(0), 0);
        ASSERT_EQ(aaa_awb_tiles_convert(0), 0);
        static UH ae_t[AAA_AE_TILES_MAX];
        static aaa_awb_tile awb_t[AAA_AWB_TILES_MAX];
        UH rows = 0, cols = 0;
        ASSERT_EQ(aaa_get_ae_tiles(&rows, &cols, ae_t), 0);
        conv = std::to_string(rows) + " " + std::to_string(cols);
        std::ofstream o(out);
        for (UW i = 0; i < UW(rows) * cols; i++) o << ae_t[i] << " ";
        o << "\n";
        ASSERT_EQ(aaa_get_awb_tiles(&rows, &cols, awb_t), 0);
        conv += " " + std::to_string(rows) + " " + std::to_string(cols);
        for (UW i = 0; i < UW(rows) * cols; i++) o << awb_t[i].r << " " << awb_t[i].b << " ";
        o << "\n";
        static UH norm[256];
        ASSERT_EQ(aaa_luma_hist_norm(&rows, &cols, norm), 0);
        for (UW i = 0; i < 256; i++) o << norm[i] << " ";
        o << "\n";
        aaa_hist_merge_rec merged{};
        merged.width = 3;
        ASSERT_EQ(aaa_luma_hist_merge(&merged), 0);
        conv += " " + std::to_string(merged.count);
        for (UW i = 0; i < merged.count; i++) o << merged.bins[i] << " ";
        o << "\n";
        aaa_set_stat_ptrs(nullptr, nullptr);
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        soc::dsp_vin_set_format({});
    });
    ASSERT_TRUE(coretest::body_done());
    EXPECT_EQ(conv, "8 12 12 16 21");
    // numpy: the frame's luma as 14-bit samples averaged over each AE tile (within 1), and per
    // AWB tile the BT.601 red, green and blue means as G/R and G/B in 1/4096 (within what one
    // 8-bit level of each mean moves the ratio: the DSP works in whole levels); the luma histogram
    // of the frame (64 bins of the 8-bit luma) normalised to 4096 and merged by threes.
    const auto [rc, text] = testsupport::tool_output(
        "/usr/bin/python3 -c \"import numpy as np, sys\n"
        "W, H = 320, 240\n"
        "f = np.fromfile(sys.argv[1], np.uint8)[:W * H * 3 // 2]\n"
        "Y = f[:W * H].reshape(H, W).astype(float)\n"
        "U = f[W * H:W * H * 5 // 4].reshape(H // 2, W // 2).repeat(2, 0).repeat(2, 1) - 128.0\n"
        "V = f[W * H * 5 // 4:].reshape(H // 2, W // 2).repeat(2, 0).repeat(2, 1) - 128.0\n"
        "ae, awb, norm, merged = [np.array(l.split(), float) for l in open(sys.argv[2]).read().split('\\n')[:4]]\n"
        "want = np.array([Y[r * 30:(r + 1) * 30, 4 + c * 26:4 + (c + 1) * 26].mean() * 64 for r in range(8) for c in range(12)])\n"
        "assert np.abs(ae - want).max() <= 1, np.abs(ae - want).max()\n"
        "R = np.clip(Y + 1.402 * V, 0, 255); G = np.clip(Y - 0.344 * U - 0.714 * V, 0, 255); B = np.clip(Y + 1.772 * U, 0, 255)\n"
        "m = lambda P, r, c: P[r * 20:(r + 1) * 20, c * 20:(c + 1) * 20].mean()\n"
        "t = [(r, c) for r in range(12) for c in range(16)]\n"
        "gr = np.array([[4096 * m(G, r, c) / m(R, r, c), 4096 * m(G, r, c) / m(B, r, c)] for r, c in t]).ravel()\n"
        "tol = np.array([[1 / m(G, r, c) + 1 / m(R, r, c), 1 / m(G, r, c) + 1 / m(B, r, c)] for r, c in t]).ravel()\n"
        "err = np.abs(awb / gr - 1) / tol\n"
        "assert err.max() <= 1, err.max()\n"
        "frac = np.bincount((Y.astype(int) >> 2).ravel(), minlength=64) / Y.size\n"
        "assert np.abs(norm[::4] - np.floor(frac * 4096)).max() <= 1 and not norm.reshape(64, 4)[:, 1:].any()\n"
        "assert np.abs(merged / merged.sum() - frac[:63].reshape(21, 3).sum(1) / frac[:63].sum()).max() < 1e-6\n"
        "print('ok')\" '" +
        clip + "' '" + out + "' 2>&1");
    EXPECT_EQ(rc, 0) << text;
    EXPECT_EQ(text, "ok\n");
}

// A larger picture, its statistics made in pieces side by side: on AE and AF grids of different
// tiles (AF tiles of 2 x 2 AE tiles), a scene of one grey per AE tile row gives each RGB AE tile
// row one value, each AF tile the luma of its two AE rows, and histograms of every sample.
constexpr UW BIG_W = 1024, BIG_H = 512, BIG_X0 = 16, BIG_TW = 80, BIG_TH = 60;

void write_bands(const std::string &path)
{
    std::vector<char> f(BIG_W * BIG_H * 3 / 2, char(128));
    for (UW y = 0; y < BIG_H; y++)
        for (UW x = 0; x < BIG_W; x++) f[y * BIG_W + x] = char(40 + 20 * std::min<UW>(y / BIG_TH, 8));
    std::ofstream o(path, std::ios::binary);
    for (int i = 0; i < 2; i++) o.write(f.data(), std::streamsize(f.size()));
}

TEST_F(SceneStats, RgbTilesOfABigPictureOnDifferentAeAndAfGrids)
{
    static testsupport::temp_dir dir("scenestats_big_");
    static const std::string clip = dir / "bands.yuv";
    write_bands(clip);
    static std::vector<UW> ae_t, af_t, hist_sums;
    go([this] {
        const UW awb[10] = {16, 12, 0, 0, 64, 42, 64, 42, 0, 16383}, ae[8] = {12, 8, BIG_X0, 0, BIG_TW, BIG_TH, 0, 16383},
                 af[8] = {6, 4, BIG_X0, 0, 2 * BIG_TW, 2 * BIG_TH, 2 * BIG_TW, 2 * BIG_TH};
        UB *cfa = nullptr, *rgb = nullptr;
        const UB *msg = nullptr;
        stats_of(BIG_W, BIG_H, awb, ae, af, clip, cfa, rgb, msg);
        if (HasFatalFailure()) return;
        // The RGB entry: the AF tiles (luma sum, two focus values), the AE tiles, the histograms.
        const UB *e = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(msg + EM_RGB_FIFO_NEXT))));
        const auto le16 = [](const UB *p) { return UW(p[0] | p[1] << 8); };
        for (UW i = 0; i < 24; i++) af_t.push_back(le16(e + DSP_AAA_TILES + 6 * i));
        for (UW i = 0; i < 96; i++) ae_t.push_back(le16(e + DSP_AAA_TILES + 24 * 6 + 2 * i));
        const UB *h = e + DSP_AAA_TILES + 24 * 6 + 96 * 2;
        for (UW k = 0; k < 4; k++) {
            UW sum = 0;
            for (UW b = 0; b < 64; b++) sum += dsp_rd32(h + 4 * (64 * k + b));
            hist_sums.push_back(sum);
        }
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        soc::dsp_vin_set_format({});
    });
    ASSERT_TRUE(coretest::body_done());
    ASSERT_EQ(ae_t.size(), 96u);
    // (each AE tile: the 8-bit luma sum of 4800 pixels >> 5, 150 per level; each AF tile: the
    // 14-bit one of 19200 >> 13, 75 per level of each of the two AE rows it spans)
    for (UW r = 0; r < 8; r++) {
        EXPECT_GT(ae_t[12 * r], 0u) << r;
        if (r) {
            EXPECT_GT(ae_t[12 * r], ae_t[12 * (r - 1)]) << r;
        }
        for (UW c = 1; c < 12; c++) EXPECT_EQ(ae_t[12 * r + c], ae_t[12 * r]) << r << " " << c;
    }
    for (UW r = 0; r < 4; r++)
        for (UW c = 0; c < 6; c++) {
            EXPECT_NEAR(double(af_t[6 * r + c]), (ae_t[24 * r] + ae_t[24 * r + 12]) / 2.0, 2) << r << " " << c;
        }
    // Every sample (every 4th pixel of every 4th row) counted once, for the 2 x 2 quads it stands for.
    for (UW k = 0; k < 4; k++) EXPECT_EQ(hist_sums[k], (BIG_W / 4) * (BIG_H / 4) * 4) << k;
}

}  // namespace
