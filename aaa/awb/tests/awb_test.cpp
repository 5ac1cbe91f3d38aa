// The auto white balance's rules on crafted AWB tiles: the white grids (exclusions, the box
// bound), the outdoor classes, the convergence filter's speed steps, the skip counter, the
// fallback of a scene without neutral tiles, the calibration compensation and the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <zq4/byteorder.h>
#include <zq4/dsp_ucode.h>

#include "aaa/aaa_frame.h"
#include "aaa/ae.h"
#include "aaa/awb.h"
#include "aaa3a_fixture.h"
#include "dsp/aaa_stat.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using aaatest::printed_by;
using aaatest::texts;
using testsupport::img_algo_fake;

constexpr UW COLS = 24, ROWS = 16, TILES = COLS * ROWS;

// The tiles the conversion reads: one (R gain, B gain, luma index) for every tile, or per tile.
struct tile {
    UW r, b, y;
};
std::vector<UB> g_cfa(AAA_CFA_SIZE);

void set_tiles(const std::vector<tile> &t)
{
    std::fill(g_cfa.begin(), g_cfa.end(), 0);
    wr_le16(&g_cfa[DSP_AAA_HDR_AWB_COLS], COLS), wr_le16(&g_cfa[DSP_AAA_HDR_AWB_ROWS], ROWS);
    wr_le16(&g_cfa[DSP_AAA_HDR_AWB_TILE_W], 2), wr_le16(&g_cfa[DSP_AAA_HDR_AWB_TILE_H], 2);
    for (UW i = 0; i < TILES; i++) {
        const tile &x = t[t.size() == 1 ? 0 : i];
        const UW g = x.y * 256 + 128;
        UB *p = &g_cfa[AAA_CFA_AWB + 10 * i];
        wr_le16(p, x.r ? UH(uint64_t(g) * 4096 / x.r) : 0), wr_le16(p + 2, UH(g));
        wr_le16(p + 4, x.b ? UH(uint64_t(g) * 4096 / x.b) : 0);
    }
    aaa_set_stat_ptrs(g_cfa.data(), nullptr);
}
void set_all(UW r, UW b, UW y = 30) { set_tiles({{r, b, y}}); }

// The tiles' sums themselves, and the gain the conversion makes of a sum.
void set_sums(UW r, UW g, UW b)
{
    set_all(4096, 4096);
    for (UW i = 0; i < TILES; i++) {
        UB *p = &g_cfa[AAA_CFA_AWB + 10 * i];
        wr_le16(p, UH(r)), wr_le16(p + 2, UH(g)), wr_le16(p + 4, UH(b));
    }
}
UW gain_of(UW sum, UW g) { return (g << 12) / sum; }

awb_ev_info g_ev{};
void ev_source(UW, awb_ev_info *e) { *e = g_ev; }

aaa_algo_state g_settle, g_run;

// One computing step of channel 0: the steps that only count the skip down, then the one that
// computes.
void compute()
{
    for (int i = 0; i < 200 && awb_get_skip(0) > 0; i++) awb_control(&g_settle, &g_run);
    awb_control(&g_settle, &g_run);
}

aaa_wb_gain video() {
    aaa_wb_gain g{};
    awb_get_video_gains(0, &g);
    return g;
}

// A parameter block of the OV4689 tuning with the white entries given (the rest of the tuning
// kept), and the control block with the fields given.
struct tuning {
    std::vector<UB> p = std::vector<UB>(AWB_PARAM_SIZE), c = std::vector<UB>(AWB_CTRL_SIZE);
    tuning() { awb_tuning_ov4689(p.data(), c.data()); }
    void entry(UW i, W x0, W x1, W y0, W y1, W weight)
    {
        UB *e = &p[AWB_P_WHITE + 52 * i];
        const W v[13] = {x0, x1, y0, y1, 0, -65536, 0, 65536, 0, -65536, 0, 65536, weight};
        for (UW k = 0; k < 13; k++) wr_le32(e + 4 * k, UW(v[k]));
    }
    void range(UW mode, UB first, UB count) { p[AWB_P_RANGES + 2 * mode] = first, p[AWB_P_RANGES + 2 * mode + 1] = count; }
};

class Awb : public aaatest::Aaa {
protected:
    void go(std::function<void()> body, const tuning *t = nullptr, UW fps = 30, UW channels = 1)
    {
        run([=] {
            mw_registry_reset();
            img_algo_fake &f = img_algo_fake::get();
            f.install();
            const ae_frame_status fs = {UH(fps), UH(fps), 0, {0, 0, 0}};
            f.answer(IMG_Q_FRAME_STATUS, 0, &fs, sizeof fs, 1);
            img_set_curr_mode(2);
            img_set_curr_sub_mode(0);
            awb_forget();
            static tuning keep;
            if (t) keep = *t;
            if (t) awb_set_params(keep.p.data(), keep.c.data());
            awb_set_channel_count(channels);
            g_ev = awb_ev_info{};
            awb_set_ev_source(ev_source);
            g_settle = {0, 0, 0}, g_run = {0, 2, 0};
            set_all(9677, 5642);
            awb_init();
            body();
            img_set_curr_mode(0);
        });
    }
};

// The light of each tuned white region: its grey's gains.
struct light {
    const char *name;
    UW r, b;
};
constexpr light LIGHTS[] = {{"6500 K", 9677, 5642}, {"5000 K", 8213, 6479}, {"4000 K", 7744, 8911}, {"2800 K", 5319, 10534}};

TEST_F(Awb, AGreyUnderEachTunedLightConvergesOnItsGains)
{
    for (const light &l : LIGHTS) {
        SCOPED_TRACE(l.name);
        go([&] {
            set_all(l.r, l.b);
            for (int i = 0; i < 120; i++) compute();
            const aaa_wb_gain g = video();
            EXPECT_NEAR(double(g.r), l.r, l.r * 0.005);
            EXPECT_NEAR(double(g.b), l.b, l.b * 0.005);
            EXPECT_EQ(g.g, 4096u);
            EXPECT_EQ(g_settle.awb, 0) << "settled";
            EXPECT_EQ(g_run.awb, 2);
            EXPECT_GE(awb_get_lut_no(), 0);
        });
    }
}

// A point inside a white entry and an exclusion entry is not white in whichever order they stand
// (the shared grids honour exclusions; the channel's grid ignores them).
TEST_F(Awb, AnExclusionWinsOverAWhiteEntryInEitherOrder)
{
    struct order {
        UW white, excl;
    };
    for (order o : {order{0, 1}, order{1, 0}}) {
        SCOPED_TRACE(testing::Message() << "white entry " << o.white << ", exclusion " << o.excl);
        tuning t;
        t.entry(o.white, 6000, 12000, 4000, 9000, 3);
        t.entry(o.excl, 8000, 10000, 6000, 7000, 0xffff);
        t.range(14, 0, 2);   // the outdoor grid
        t.range(0, 0, 2);
        go([&] {
            // (x, y) cells: 36 = 9216 inside both, 25 = 6400 only in the white entry.
            EXPECT_EQ(awb_grid_cell(2, 36, 25), 0);
            EXPECT_EQ(awb_grid_cell(2, 25, 20), o.white + 1);
            EXPECT_EQ(awb_grid_cell(0, 36, 25), o.white + 1) << "the channel's grid ignores exclusions";
        }, &t);
    }
}

// Tiles beyond the grid's box never match; the box bound is the entries' largest x_max.
TEST_F(Awb, ATileBeyondTheBoxDoesNotMatch)
{
    tuning t;
    for (UW i = 0; i < 4; i++) t.entry(i, 0, 0, 0, 0, 0);
    t.entry(0, 6000, 10000, 4000, 9000, 3);
    go([&] {
        UW counts[AWB_WHITE_ENTRIES];
        struct c {
            UW r;
            bool match;
        };
        for (c k : {c{9700, true}, c{10001, false}, c{10300, false}, c{5999, false}}) {
            SCOPED_TRACE(k.r);
            set_all(k.r, 6000);
            compute();
            awb_get_lut_stats(counts);
            EXPECT_EQ(counts[0], k.match ? TILES : 0u);
        }
    }, &t);
}

// The outdoor classes by exposure index, and class 1 with one grid failing: the other grid's
// gains blend with preset 4 by the distance to the threshold.
TEST_F(Awb, OutdoorClassesAndTheBlendWithOneFailingGrid)
{
    struct row {
        UH index;
        UB cls;
    };
    // outdoor 1000, high light 3000, width 100
    const row rows[] = {{850, 0}, {900, 0}, {901, 1}, {1000, 1}, {1001, 2}, {2900, 2}, {2901, 3}, {3000, 3}, {3001, 4}};
    go([&] {
        for (const row &r : rows) {
            SCOPED_TRACE(r.index);
            g_ev = {r.index, 500, 1000, 3000, 100, r.index};
            compute();
            EXPECT_EQ(awb_get_outdoor_class(0), r.cls);
        }
        // 4000 K lies in the indoor grid only: class 1 at 950 blends it half and half with
        // preset 4 (9677, 5642). Fixed speed 64 takes the target at once once the fast frames end.
        set_all(7744, 8911);
        g_ev = {950, 500, 1000, 3000, 100, 950};
        for (int i = 0; i < 150; i++) compute();
        const aaa_wb_gain g = video();
        EXPECT_NEAR(double(g.r), (7744 + 9677) / 2.0, 40);
        EXPECT_NEAR(double(g.b), (8911 + 5642) / 2.0, 40);
        // Both grids failing in class 1: no white, the fallback (the preset).
        set_all(3000, 3000);
        for (int i = 0; i < 150; i++) compute();
        EXPECT_NEAR(double(video().r), 9677, 40);
    });
}

// The speed: a distance of 47 to the current gains is taken at once, 48 ramps (speed + 4).
TEST_F(Awb, DistanceFortySevenIsImmediateFortyEightRamps)
{
    for (W d : {47, 48}) {
        SCOPED_TRACE(d);
        go([&] {
            set_all(8213, 6479);
            for (int i = 0; i < 120; i++) compute();   // settled at 5000 K, the fast frames spent
            ASSERT_EQ(awb_get_fast_counter(0), 0);
            set_all(9677, 5642);
            compute();   // a large step: an adaptive speed
            const H slow = awb_get_speed(0);
            ASSERT_LT(slow, 58);
            const aaa_wb_gain v = video();
            // Sums whose gains lie exactly d from the current gains.
            const UW g = 61 * 256 + 128;
            UW rs = 0, bs = 0;
            for (UW r = g * 4096 / (v.r + 60); r <= g * 4096 / (v.r + 20) && !rs; r++)
                for (UW b = g * 4096 / (v.b + 30); b <= g * 4096 / (v.b > 30 ? v.b - 30 : 1) && !rs; b++) {
                    const W dr = W(gain_of(r, g)) - W(v.r), db = W(gain_of(b, g)) - W(v.b);
                    if (dr + (db < 0 ? -db : db) == d) rs = r, bs = b;
                }
            ASSERT_NE(rs, 0u);
            set_sums(rs, g, bs);
            compute();
            EXPECT_EQ(awb_get_speed(0), d == 47 ? 64 : slow + 4);
            if (d == 47) {
                EXPECT_EQ(video().r, gain_of(rs, g));
                EXPECT_EQ(video().b, gain_of(bs, g));
            }
        });
    }
}

// The skip counter counts frames at 30 fps and is shared by the channels.
TEST_F(Awb, TheSkipCounterFollowsTheFrameRateAndTheChannels)
{
    struct row {
        UW fps, channels;
        W skip;
    };
    for (row r : {row{60, 2, 1}, row{30, 1, 1}, row{30, 2, 0}, row{120, 1, 4}}) {
        SCOPED_TRACE(testing::Message() << r.fps << " fps, " << r.channels << " channels");
        go([&] {
            set_all(8213, 6479);
            // The fast frames spent; an even count, so that the next step is channel 0's.
            for (int i = 0; i < 400; i++) awb_control(&g_settle, &g_run);
            ASSERT_EQ(awb_get_fast_counter(0), 0);
            for (int i = 0; i < 40 && awb_get_skip(0) > 0; i++)
                for (UW c = 0; c < r.channels; c++) awb_control(&g_settle, &g_run);
            awb_control(&g_settle, &g_run);   // channel 0 computes
            EXPECT_EQ(awb_get_skip(0), r.skip);
        }, nullptr, r.fps, r.channels);
    }
}

// A scene with no neutral tile: the first four failing frames after the mode load take the
// preset, then the flag's fallback: the preset (flag set) or the last measured target.
TEST_F(Awb, NoNeutralTileTakesThePresetForFourFramesThenTheFlagsFallback)
{
    for (UB flag : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "fallback flag " << int(flag));
        tuning t;
        t.c[AWB_C_VS_FALLBACK] = flag;
        t.c[AWB_C_SPEED] = 64;   // a fixed speed: each computation takes its target
        go([&] {
            set_all(5319, 10534);   // 2800 K
            for (int i = 0; i < 60; i++) compute();
            ASSERT_NEAR(double(video().r), 5319, 2);
            set_all(20000, 20000);   // saturated colour only
            for (int k = 1; k <= 4; k++) {
                compute();
                EXPECT_EQ(awb_get_fail_counter(0), k);
                EXPECT_NEAR(double(video().r), 9677, 2) << "failing frame " << k << ": the preset";
                EXPECT_EQ(awb_get_skip(0), 4);
            }
            for (int i = 0; i < 5; i++) compute();
            EXPECT_NEAR(double(video().r), flag ? 9677 : 5319, 2);
            EXPECT_NEAR(double(video().b), flag ? 5642 : 10534, 2);
            EXPECT_EQ(awb_get_fast_counter(0) > 0, true) << "fast convergence restarted";
        }, &t);
    }
}

// Without calibration data the compensation is the identity; with it, the correction is
// interpolated between the two points and clamps outside them.
TEST_F(Awb, CalibrationCompensation)
{
    go([&] {
        for (UW v : {0u, 1u, 4096u, 9677u, 30000u})
            for (int inv : {0, 1}) {
                EXPECT_EQ(awb_cal_compensate(0, 0, v, inv), v);
                EXPECT_EQ(awb_cal_compensate(0, 2, v, inv), v);
            }
        awb_cal_setting c{};
        c.set_gain[0] = {5000, 4096, 10000}, c.set_gain[1] = {9000, 4096, 6000};
        c.target_gain[0] = {5100, 4096, 10200}, c.target_gain[1] = {9200, 4096, 6100};
        c.cal_delta[0][0] = 100, c.cal_delta[1][0] = 200, c.cal_delta[0][2] = 200, c.cal_delta[1][2] = 100;
        for (UW k = 0; k < 2; k++) c.comp_gain[k] = {4096, 4096, 4096};
        awb_set_cal_setting(0, &c);
        awb_init();
        struct row {
            UW colour, v;
            int inverse;
            UW out;
        };
        const row rows[] = {{0, 4000, 0, 4100}, {0, 5000, 0, 5100}, {0, 7000, 0, 7150}, {0, 9500, 0, 9700},
                            {2, 6000, 0, 6100}, {2, 8000, 0, 8150}, {2, 11000, 0, 11200},
                            {0, 5100, 1, 5000}, {0, 9200, 1, 9000}, {0, 50, 1, 0}};
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << r.colour << " " << r.v << " " << r.inverse);
            EXPECT_EQ(awb_cal_compensate(0, r.colour, r.v, r.inverse), r.out);
        }
    });
}

// A fixed mode with its apply flag takes the preset at once and holds it; the hold mode keeps
// the gains and reports settled.
TEST_F(Awb, AFixedModeWithApplyTakesItsPreset)
{
    go([&] {
        set_all(9677, 5642);
        awb_set_scene_wb(0, 1, 1);   // incandescent, applied
        compute();                    // the scene change re-initialises
        compute();
        const aaa_wb_gain g = video();
        EXPECT_EQ(g.r, 5319u);
        EXPECT_EQ(g.b, 10534u);
        EXPECT_EQ(g_settle.awb, 0);
        EXPECT_EQ(g_run.awb, 0);
        g_run.awb = 2;
        awb_set_scene_wb(0, AWB_MODE_HOLD, 0);
        compute();
        compute();
        EXPECT_EQ(video().r, 5319u);
        EXPECT_EQ(g_settle.awb, 0);
    });
}

TEST_F(Awb, StoppedOrInMode6NothingRuns)
{
    go([&] {
        set_all(5319, 10534);
        g_run.awb = 0;
        for (int i = 0; i < 20; i++) awb_control(&g_settle, &g_run);
        EXPECT_EQ(video().r, 9677u);
        g_run.awb = 2;
        img_set_curr_mode(6);
        for (int i = 0; i < 20; i++) awb_control(&g_settle, &g_run);
        EXPECT_EQ(video().r, 9677u);
    });
}

// The gains reach the video 3A result record of the channel with its change flag.
TEST_F(Awb, GainsReachTheFrameRecord)
{
    go([&] {
        set_all(8213, 6479);
        for (int i = 0; i < 120; i++) compute();
        const aaa_frame_state *fs = aaa_frame_state_get();
        EXPECT_EQ(fs->wb[0].r, video().r);
        EXPECT_EQ(fs->wb[0].b, video().b);
        EXPECT_EQ(fs->wb_changed[0], 1);
    });
}

TEST_F(Awb, ConsoleOptions)
{
    go([&] {
        auto sh = [](std::vector<std::string> a) {
            std::vector<char *> v;
            for (std::string &s : a) v.push_back(s.data());
            return awb_shell(int(v.size()), v.data());
        };
        EXPECT_EQ(sh({"bogus"}), -1);
        std::vector<std::string> out = texts(printed_by([&] { EXPECT_EQ(sh({"skip", "3"}), 0); }));
        EXPECT_EQ(out, std::vector<std::string>{"  skip frames :     3"});
        out = texts(printed_by([&] { EXPECT_EQ(sh({"skip"}), 0); }));
        EXPECT_EQ(out, std::vector<std::string>{"\tdisable skip frames"});
        out = texts(printed_by([&] { EXPECT_EQ(sh({"gl_dgain", "5000"}), 0); }));
        EXPECT_EQ(out, std::vector<std::string>{"  global_dgain :  5000"});
        EXPECT_EQ(sh({"gl_dgain", "-4"}), -1);
        UH gd = 0;
        img_aaa_get_global_dgain(&gd);
        EXPECT_EQ(gd, 5000);
        g_ev = {1200, 500, 1000, 3000, 100, 1200};
        out = texts(printed_by([&] { EXPECT_EQ(sh({"luma"}), 0); }));
        EXPECT_EQ(out, std::vector<std::string>{"  curr :  1200,    low :   500, outdoor :  1000, highlight :  3000"});
        set_all(8213, 6479);
        compute();
        out = texts(printed_by([&] { EXPECT_EQ(sh({"info"}), 0); }));
        ASSERT_GE(out.size(), 10u);
        EXPECT_EQ(out[0], "\toutdoor_chk: 2");
        EXPECT_NE(std::find(out.begin(), out.end(), "\tcal_setting.comp_gain[1].b_gain = 4096;"), out.end());
        aaa_enable_rec en{};
        EXPECT_EQ(sh({"on"}), 0);
        aaa_get_enable(&en);
        EXPECT_EQ(en.awb, 1);
        EXPECT_EQ(sh({"off"}), 0);
        aaa_get_enable(&en);
        EXPECT_EQ(en.awb, 0);
    });
}

}  // namespace
