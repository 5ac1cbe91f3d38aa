// The closed exposure loop on virtual time (fixture in ae_loop_fixture.h): judged are the settled
// luma at light levels a decade apart, the table ends, a 16-fold step up and down, stopped
// statistics, a 50 Hz lamp, the frame handler's rules, the AE step and a virtual hour.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "aaa/ae_still.h"
#include "ae_loop_fixture.h"
#include "peripheral/evtpool.h"

namespace {

using namespace aeloop;
using testsupport::img_algo_fake;
using testsupport::sensor_img_fake;

// Channel 0's AE tiles as the 3A store holds them now: their count, sum and brightest.
void ae_tiles_now(UW *n, uint64_t *sum, UW *top)
{
    aaa_ae_tiles_rec tiles{};
    ASSERT_EQ(aaa_get_ae_tiles_rec(0, &tiles), 0);
    *n = UW(tiles.rows * tiles.cols);
    ASSERT_GT(*n, 0u);
    for (UW t = 0; t < *n; t++) *sum += tiles.tiles[t], *top = std::max<UW>(*top, tiles.tiles[t]);
}

TEST_F(AeLoop, SettlesInTheBandAtLightLevelsADecadeApart)
{
    g_lamp_hz = 0;
    for (double lux : {4.0, 40.0, 400.0, 4000.0}) {
        SCOPED_TRACE(testing::Message() << lux << " lux");
        g_lux = lux;
        go(1, [] {
            frames(90);   // 3 s
            const int at = settled_at(0, g_luma.size());
            ASSERT_GE(at, 0) << "never settled; last luma " << g_luma.back();
            EXPECT_LE(at, 75) << "settled at frame " << at;
            const size_t start = g_luma.size();
            frames(300);   // 10 s of virtual time
            for (size_t i = start; i < g_luma.size(); i++) {
                EXPECT_GE(g_luma[i], BAND_LO) << i;
                EXPECT_LE(g_luma[i], BAND_HI) << i;
                if (i > start) {
                    EXPECT_LE(std::fabs(std::log2(g_luma[i] / g_luma[i - 1])), 13.0 / 128) << i;
                }
            }
        });
    }
}

// Past the table ends the AE rests at the limit: the EV index holds at the end, the stable
// counter stops at twice the frame rate, and the picture is as bright or as dark as it can be.
TEST_F(AeLoop, PastTheTableEndsTheAeRestsAtTheLimit)
{
    g_lamp_hz = 0;
    for (double lux : {0.05, 400000.0}) {
        SCOPED_TRACE(testing::Message() << lux << " lux");
        g_lux = lux;
        go(1, [lux] {
            frames(120);
            ae_channel *r = ae_get_channel(0);
            const W end = lux < 1 ? r->ev_low : r->ev_high;
            EXPECT_EQ(r->ev_index, end);
            frames(150);
            EXPECT_EQ(r->ev_index, end);
            EXPECT_LE(ae_video_get(0)->stable, 60);
            EXPECT_EQ(ae_video_get(0)->not_conv, 0);
            const double l = g_luma.back();
            if (lux < 1) {
                EXPECT_LT(l, BAND_LO);
            } else {
                EXPECT_GT(l, BAND_HI);
            }
            for (size_t i = g_luma.size() - 100; i < g_luma.size(); i++) EXPECT_NEAR(g_luma[i], l, l * 0.01) << i;
        });
    }
}

// A 16-fold light step up and back down at known frames: the luma comes back into the band
// within a second each time and then stays.
TEST_F(AeLoop, SixteenFoldStepsUpAndDown)
{
    g_lamp_hz = 0;
    g_lux = 200;
    go(1, [] {
        frames(90);
        ASSERT_GE(settled_at(0, g_luma.size()), 0);
        for (double lux : {3200.0, 200.0}) {
            SCOPED_TRACE(testing::Message() << "step to " << lux);
            g_lux = lux;
            const size_t step = g_luma.size();
            frames(150);
            const int at = settled_at(step, g_luma.size());
            ASSERT_GE(at, 0);
            EXPECT_LE(at - int(step), 30) << "frames to settle";
            EXPECT_GT(std::fabs(std::log2(g_luma[step + 1] / TARGET)), 2.0) << "the step shows";
        }
    });
}

// Statistics that stop coming pass the frames without an exposure change; the loop resumes when
// they are back.
TEST_F(AeLoop, StoppedStatisticsPassFramesAndTheLoopResumes)
{
    g_lamp_hz = 0;
    g_lux = 400;
    go(1, [] {
        frames(90);
        ae_channel *r = ae_get_channel(0);
        const W ev = r->ev_index;
        g_stats_stopped = true;
        g_lux = 4000;
        frames(30);
        EXPECT_EQ(r->ev_index, ev);
        EXPECT_TRUE(logtext::printed("AAA statistics is not ready!", 5));
        g_stats_stopped = false;
        const size_t back = g_luma.size();
        frames(90);
        EXPECT_GE(settled_at(back, g_luma.size()), 0);
        EXPECT_GT(r->ev_index, ev);
    });
}

// The amplitude of the 100 or 120 Hz banding in a frame's rows: the row lumas' spread about
// their mean, relative to the mean.
double banding(const std::vector<double> &rows)
{
    double m = 0;
    for (double v : rows) m += v;
    m /= rows.size();
    double hi = 0;
    for (double v : rows) hi = std::max(hi, std::fabs(v - m));
    return hi / m;
}

// A 50 Hz lamp at 30000/1001 fps: the AE starts the detection, the engine decides after 41 steps,
// the tables change to 1/100 s multiples (state 22, then 20) and the banding goes; steady light
// keeps the 60 Hz tables.
TEST_F(AeLoop, AFiftyHertzLampSwitchesTheTablesAndTheBandingGoes)
{
    g_lux = 100;   // dim enough for 1/100 s multiples at unity gain and above
    g_lamp_hz = 100;
    go(0, [] {
        frames(60);
        const double before = banding(g_rows.back());
        EXPECT_GT(before, 0.05);
        frames(100);
        EXPECT_TRUE(logtext::printed("---- Anti flicker : 50Hz. ----", 400) ||
                    logtext::printed("\n---- Anti flicker : 50Hz. ----\n", 400));
        ae_channel *r = ae_get_channel(0);
        EXPECT_EQ(r->flicker_mode, 2);
        EXPECT_EQ(aaa_flicker_mode(), 2);
        frames(120);
        EXPECT_EQ(r->flicker_state, AE_FLK_DONE);
        const double after = banding(g_rows.back());
        EXPECT_LT(after, before / 4) << "banding " << before << " -> " << after;
        EXPECT_GE(settled_at(g_luma.size() - 60, g_luma.size()), 0);
    });
    g_lamp_hz = 0;
    go(0, [] {
        frames(200);
        EXPECT_EQ(ae_get_channel(0)->flicker_mode, 1);
        EXPECT_EQ(ae_get_channel(0)->flicker_state, AE_FLK_DONE);
    });
}

// A 60 Hz lamp in a 25 fps mode: detected, the tables change to 1/120 s multiples, the banding goes.
TEST_F(AeLoop, ASixtyHertzLampInATwentyFiveFpsMode)
{
    g_lux = 100;
    g_lamp_hz = 120;
    go(0, [] {
        frames(60);
        const double before = banding(g_rows.back());
        EXPECT_GT(before, 0.05);
        frames(200);
        ae_channel *r = ae_get_channel(0);
        EXPECT_EQ(r->flicker_mode, 1);
        EXPECT_EQ(aaa_flicker_mode(), 1);
        EXPECT_EQ(r->flicker_state, AE_FLK_DONE);
        const double after = banding(g_rows.back());
        EXPECT_LT(after, before / 4) << "banding " << before << " -> " << after;
        EXPECT_GE(settled_at(g_luma.size() - 60, g_luma.size()), 0);
    }, 60000, 13, 25);
    g_lamp_hz = 0;
}

// The frame handler's rules on one table: by mode, event id and lock, what it returns, whether
// the statistics were fetched (3A ran), and the lock's state afterwards.
TEST_F(AeLoop, FrameHandlerRules)
{
    g_lamp_hz = 0;
    g_lux = 400;
    go(1, [] {
        frames(5);
        const int lock = evtpool_alloc_clear();
        ASSERT_GE(lock, 0);
        struct c {
            UB mode;
            bool stale, held, stats;
            int result;
            bool fetched;   // the statistics were asked for
            W counted;      // frames counted
            const char *said;
        };
        const c cases[] = {
            {2, false, false, true, 0, true, 1, nullptr},
            {2, true, false, true, 0, false, 0, nullptr},    // a stale event: nothing but the release
            {2, false, true, true, -1, false, 0, "img_vdsp_handler still been locked, pass this VDSP INT"},
            {3, false, false, true, 0, false, 0, nullptr},   // only yields
            {5, false, false, true, 0, false, 0, nullptr},
            {7, false, false, true, 0, false, 0, nullptr},
            {8, false, false, false, -1, true, 1, "AAA statistics is not ready!"},
            {8, false, false, true, 0, true, 1, nullptr},
            {4, false, false, true, 0, true, 1, nullptr},
        };
        for (const c &k : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << (k.stale ? " stale" : "")
                                            << (k.held ? " held" : ""));
            img_set_curr_mode(k.mode);
            evtpool_set(UW(lock));
            if (k.held) evtpool_poll(UW(lock));   // another task holds it
            aaa_vdsp_set_lock(lock);
            g_stats_stopped = !k.stats;
            const size_t asked = sensor_img_fake::get().count(IS2_CMD_AAA_STAT);
            const W before = aaa_vdsp_frames();
            EXPECT_EQ(img_vdsp_handler(img_vdsp_seq() + (k.stale ? 1 : 0)), k.result);
            EXPECT_EQ(sensor_img_fake::get().count(IS2_CMD_AAA_STAT) > asked, k.fetched);
            EXPECT_EQ(aaa_vdsp_frames() - before, k.counted);
            // The lock is free again unless another task held it.
            EXPECT_EQ(evtpool_poll(UW(lock)), k.held ? -1 : 0);
            if (k.said) {
                EXPECT_TRUE(logtext::printed(k.said, 5));
            }
        }
        // Mode 1 ends 3A triggering: the lock's event goes back to the pool.
        img_set_curr_mode(1);
        evtpool_set(UW(lock));
        EXPECT_EQ(img_vdsp_handler(img_vdsp_seq()), 0);
        EXPECT_EQ(aaa_vdsp_lock(), -1);
        g_stats_stopped = false;
        img_set_curr_mode(2);
    });
}

// The AE step on its own: a luma in the band converges without republishing, a reversal clears
// the accumulated step so the EV index holds for that frame, a luma 4.5 times the target at
// speed level 3 and 30 fps jumps by delta / 12.
TEST_F(AeLoop, StepSelectionReversalAndJump)
{
    g_lamp_hz = 0;
    go(1, [] {
        ae_channel *r = ae_get_channel(0);
        ae_video *v = ae_video_get(0);
        const W mid = (r->ev_low + r->ev_high) / 2;
        r->ev_index = mid;
        v->fast = 0;
        v->smooth = 180;
        v->not_conv = 1;
        EXPECT_EQ(ae_control_step(r, 181, 180, 0), 0);
        EXPECT_EQ(r->ev_index, mid);
        // Too dark for a few frames: the accumulated step ramps down (more exposure) ...
        v->not_conv = 1;
        for (int i = 0; i < 3; i++) {
            v->fast = 0;
            ae_control_step(r, 120, 180, 0);
        }
        EXPECT_LT(v->acc, 0);
        EXPECT_LT(r->ev_index, mid);
        // ... then too bright: the reversal clears it and the EV index holds this frame.
        const W held = r->ev_index;
        v->fast = 0;
        ae_control_step(r, 260, 180, 0);
        EXPECT_EQ(v->acc, 0);
        EXPECT_EQ(r->ev_index, held);
        // 4.5 times the target: jump by delta / 12 (speed level 3, 30 fps).
        r->ev_index = mid;
        v->fast = 0;
        v->speed = 3;
        const W delta = ev_calc_delta(180, 810, r->units);
        ae_control_step(r, 810, 180, 0);
        EXPECT_EQ(r->ev_index, mid + delta / 12);
        // The direct mode puts the whole delta into the gain of all the still records at once.
        r->ev_index = mid;
        v->fast = 0;
        v->direct = 1;
        ae_entry e{};
        e.ev = UH(mid);
        ae_entry_from_ev(r, 1, &e);
        const W dd = ev_calc_delta(180, 360, r->units);
        ae_control_step(r, 360, 180, 0);
        v->direct = 0;
        const ae_still_state *st = ae_still_get(0);
        ae_exp_record want{};
        ae_entry d = e;
        d.agc = UH(W(e.agc) + dd);
        ae_split_to_record(r, ae_luma_index(&d), &d, &want);
        for (const ae_exp_record &s : st->saved) EXPECT_EQ(memcmp(&s, &want, sizeof want), 0);
        for (const ae_exp_record &s : st->multi) EXPECT_EQ(memcmp(&s, &want, sizeof want), 0);
        // The print line of the print channel shows the step.
        ae_set_print_channel(0);
        v->fast = 0;
        ae_control_step(r, 100, 180, 0);
        bool shown = false;
        for (const std::string &l : logtext::last(5)) shown = shown || l.rfind("ae_luma_stat=  100,ae_target=", 0) == 0;
        EXPECT_TRUE(shown);
        ae_set_print_channel(-1);
    });
}

// The luma target follows the colour adjustment's AE target (180 while its EV step never ran),
// scaled by the digital effect's AE scale; an auto knee above 255 meters the brightest tile
// against the fixed target.
TEST_F(AeLoop, TheTargetFollowsTheColourAdjustmentAndTheKnee)
{
    g_lamp_hz = 0;
    go(1, [] {
        frames(5);
        ae_channel *r = ae_get_channel(0);
        UW n = 0, top = 0;
        uint64_t sum = 0;
        ASSERT_NO_FATAL_FAILURE(ae_tiles_now(&n, &sum, &top));
        // The colour adjustment's EV step: a WB row whose AE entry is 96 with unit scene entries.
        std::vector<UB> wb(1 + 48), sc(48), colour(0x600);
        wb[0] = 1;
        for (UW i = 0; i < 6; i++) wr_le16(&wb[1 + 2 * i], 4096);
        wr_le16(&wb[1 + 12], 96);
        for (UW i = 0; i < 17; i++) wr_le16(&sc[2 * i], 128);
        for (UW e = 0; e < 3; e++) {
            wr_le16(&colour[ADJ_CC_ENTRIES + e * ADJ_CC_ENTRY_SIZE], UH(2048 * (e + 1)));
            wr_le16(&colour[ADJ_CC_ENTRIES + e * ADJ_CC_ENTRY_SIZE + 2], 4096);
        }
        adj_de_rec half{};   // only its AE scale matters to the target
        half.ae_scale = 512;
        struct target_case {
            const char *what;
            std::function<void()> set;
            W target, luma;
        };
        const W mean = W(sum / n) / 16, bright = W(top) / 16;
        const target_case cases[] = {
            {"no EV step", [] {}, 180, mean},
            {"EV step", [&] { ASSERT_EQ(adj_ev_wb_control(0, 0, sc.data(), wb.data(), colour.data()), 0); }, 96, mean},
            {"AE scale 1/2", [&] { img_adj_set_de_rec(ADJ_KIND_VIDEO, 0, &half); }, 48, mean},
            {"knee 300", [] { G_adj_state.auto_knee = 300; }, 750, bright},
        };
        for (const target_case &c : cases) {
            SCOPED_TRACE(c.what);
            c.set();
            W target = 0, luma = 0;
            ae_luma_target(r, 2, &target, &luma);
            EXPECT_EQ(target, c.target);
            EXPECT_NEAR(luma, c.luma, 1);
        }
        const std::vector<std::string> lines = logtext::last(400);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(" ****************** adj_aeawb value off !!")), 1);
    });
}

// The tile luma and the brightest tile follow the tiles of the moment: a tile changed, the tiles
// back as they were, a smaller grid.
TEST_F(AeLoop, TheTileLumaFollowsEachFramesTiles)
{
    g_lamp_hz = 0;
    go(1, [] {
        frames(5);
        const std::vector<UB> as_read = g_cfa;
        struct tiles_case {
            const char *what;
            std::function<void(std::vector<UB> &)> set;
        };
        const tiles_case cases[] = {
            {"as read", [](std::vector<UB> &) {}},
            {"one tile brighter", [](std::vector<UB> &c) { wr_le16(&c[AAA_CFA_AE + 6 * 40], 16000); }},
            {"back as read", [](std::vector<UB> &) {}},
            {"the same again", [](std::vector<UB> &) {}},
            {"one tile darker", [](std::vector<UB> &c) { wr_le16(&c[AAA_CFA_AE + 6 * 95], 3); }},
            {"six columns", [](std::vector<UB> &c) { wr_le16(&c[DSP_AAA_HDR_AE_COLS], 6); }},
            {"one row", [](std::vector<UB> &c) { wr_le16(&c[DSP_AAA_HDR_AE_ROWS], 1); }},
        };
        for (const tiles_case &c : cases) {
            SCOPED_TRACE(c.what);
            g_cfa = as_read;
            c.set(g_cfa);
            aaa_set_stat_ptrs(g_cfa.data(), nullptr);
            W third = -1;
            const W luma = ae_tile_luma(0, 128, &third);
            UW n = 0, top = 0;
            uint64_t sum = 0;
            ASSERT_NO_FATAL_FAILURE(ae_tiles_now(&n, &sum, &top));
            // (every tile weighs alike under one knee)
            EXPECT_EQ(luma, W(sum / n));
            EXPECT_EQ(third, W(top));
        }
    });
}

// A long run: a virtual hour with the light stepping every minute and a video-input change (the
// exposure module's reset and the AE's re-initialisation) every ten; the handler's lock entries
// all go back, no counter drifts and no message repeats every frame.
TEST_F(AeLoop, LongRunStaysSteady)
{
    g_lamp_hz = 0;
    g_lux = 400;
    go(1, [] {
        const int lock = evtpool_alloc_clear();
        evtpool_set(UW(lock));
        aaa_vdsp_set_lock(lock);
        const UW used = evtpool_used();
        const double levels[] = {400, 50, 3000, 800, 20, 6000};
        std::vector<double> last_ev;
        for (int minute = 0; minute < 60; minute++) {
            g_lux = levels[minute % 6];
            if (minute % 10 == 9) {
                ASSERT_EQ(img_exp_module_reset(), 0);
                ae_vin_change(0);
            }
            frames(1800);
            EXPECT_GE(settled_at(g_luma.size() - 150, g_luma.size()), 0) << "segment " << minute;
            g_luma.erase(g_luma.begin(), g_luma.end() - 200);
            g_rows.clear();
        }
        EXPECT_GE(aaa_vdsp_frames(), 60 * 1800);
        EXPECT_GE(soc::ov4689_frames().back().start_ns, 3599ull * 1000000000ull);   // an hour
        EXPECT_EQ(evtpool_used(), used);
        EXPECT_EQ(evtpool_poll(UW(lock)), 0);
        EXPECT_EQ(*img_exp_force_counter(), 0);
        EXPECT_EQ(img_exp_tracking_pending(0), 0);
        // The last lines are not one line repeated frame by frame.
        const std::vector<std::string> tail = logtext::last(20);
        int same = 0;
        for (size_t i = 1; i < tail.size(); i++) same += tail[i] == tail[i - 1];
        EXPECT_LT(same, 10);
    }, 7300000);   // frames twice as long while slow shutter runs
}

// A dim scene engages slow shutter: ratio 2 (the sensor's frame period doubles and the recorder
// is told {1, 2}); the luma settles; with the light back the AE returns to ratio 1.
TEST_F(AeLoop, ADimSceneEngagesSlowShutterAndTheLightBringsItBack)
{
    g_lamp_hz = 0;
    g_lux = 4;
    go(1, [] {
        using rec_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;
        rec_fake::get().install();
        std::vector<std::pair<UW, UW>> notices;
        rec_fake::get().on(AAA_REC_SS_UPSAMPLE, [&](UW, UW p2) {
            const UW *a = reinterpret_cast<const UW *>(uintptr_t(p2));
            notices.push_back({a[0], a[1]});
            return 0;
        });
        frames(120);
        W ratio = 0;
        img_exp_get_ss_ratio(&ratio);
        EXPECT_EQ(ratio, 2);
        EXPECT_NEAR(double(soc::ov4689_frame_period_ns()), 2e9 * 1001 / 30000, 2e9 * 1001 / 30000 * 0.01);
        EXPECT_GE(settled_at(g_luma.size() - 40, g_luma.size()), 0);
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back(), (std::pair<UW, UW>{1, 2}));
        g_lux = 400;
        frames(120);
        img_exp_get_ss_ratio(&ratio);
        EXPECT_EQ(ratio, 1);
        EXPECT_NEAR(double(soc::ov4689_frame_period_ns()), 1e9 * 1001 / 30000, 1e9 * 1001 / 30000 * 0.01);
        EXPECT_GE(settled_at(g_luma.size() - 40, g_luma.size()), 0);
    });
}

}  // namespace
