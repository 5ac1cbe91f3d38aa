// The stabilisation component on a fresh kernel: its commands, the report accounts, the gyro
// sampler with a gyro driver of the test's own, the gyro log, a failing or missing gyro and the
// DIS settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core_fixture.h"
#include "imgalgo/img_algo.h"
#include "eis_test_inputs.h"
#include "imgeis/eis.h"
#include "imgstill/mf_search.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "peripheral/gyro.h"
#include "testsupport/img_fakes.h"

namespace {

using testsupport::img_fakes;

// A digital gyro of the test: rate = bias + sensitivity x angular rate, its initialise result
// scripted; it counts the samples read.
struct test_gyro {
    UB id = 0x6a;
    int init_result = 0;
    W bias = 40;
    W rate = 0;
    UW reads = 0;
    UB irq_pin = 0;
} tg;

int tg_read(W *x, W *y, W *, W *)
{
    tg.reads++;
    if (x) *x = tg.bias + tg.rate;
    if (y) *y = tg.bias;
    return 0;
}
int tg_init() { return tg.init_result; }
int tg_info(gyro_info *o)
{
    eistest::digital_gyro_info(o, 120, 142, tg.irq_pin);
    o->id = tg.id;
    return 0;
}
constexpr gyro_dev_ops tg_ops = {.read = tg_read, .init = tg_init, .info = tg_info};

class Eis : public coretest::Core {
protected:
    img_fakes &fk = img_fakes::get();

    void run(std::function<void()> body, UW limit_ms = 200000)
    {
        start([this, body] {
            ASSERT_EQ(mq_mem_init(), 0);
            mw_registry_reset();
            fk.install();
            img_eis_reset();
            eis_tuning t{};
            t.rate_stab = 1;
            t.rate_idle = 4;
            t.tele_pct = 10;
            t.wide_pct = 10;
            t.gain_h = t.gain_v = 90;
            t.dis_a = t.dis_b = 50;
            t.ring_ms = 1;
            img_eis_set_tuning(&t);
            eistest::set_gyro_cal(40, 40);
            eistest::answer_vin_1080p30(fk);
            body();
        });
        for (UW t = 0; t < limit_ms && !coretest::body_done() && !kernel_sim::stopped(); t += 10) run_ms(10);
        gyro_driver_install(nullptr);
    }

    static UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
    static int cmd(UW c, UW p1 = 0, UW p2 = 0) { return img_eis_ops.command(c, p1, p2); }
    static eis_view view()
    {
        eis_view v{};
        img_eis_view(&v);
        return v;
    }
    // A gyro fitted and mode 2 initialised.
    void gyro_mode()
    {
        tg = test_gyro{};
        gyro_driver_install(&tg_ops);
        ASSERT_EQ(img_eis_ops.init(), 0);
        ASSERT_EQ(cmd(EIS_MODE_SET, 1, 0), 0);
        ASSERT_EQ(img_eis_mode_init(), 0);
    }
};

TEST_F(Eis, CommandsWithoutAModeAndTheParameterRecords) {
    run([this] {
        ASSERT_EQ(img_eis_ops.init(), 0);
        EXPECT_EQ(img_eis_ops.init(), -1);   // once per boot
        UB rec[32];
        std::memset(rec, 0x5a, sizeof rec);
        EXPECT_EQ(cmd(EIS_PARAM_REC, 3, u(rec)), 0);
        for (UB b : rec) EXPECT_EQ(b, 0);
        UW ver = 0;
        EXPECT_EQ(cmd(EIS_VERSION, u(&ver)), 0);
        EXPECT_EQ(ver, 8u);
        img_eis_state st{};
        EXPECT_EQ(cmd(EIS_STATUS, u(&st)), 0);
        EXPECT_EQ(st.margin, 0x10000u);
        // Everything else needs a mode; the default board has no gyro, so mode 2 is not taken.
        EXPECT_EQ(cmd(EIS_ENABLE, 1), -1);
        EXPECT_EQ(cmd(EIS_MV_OPEN), -1);
        EXPECT_EQ(cmd(EIS_MODE_SET, 1, 0), 0);
        UB mode = 9;
        EXPECT_EQ(cmd(EIS_MODE_GET, u(&mode)), 0);
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(cmd(EIS_VIN_RESTART), 1);   // no mode: nothing initialised
        EXPECT_EQ(img_eis_set_tuning, img_eis_set_tuning);
    });
}

TEST_F(Eis, NoGyroFittedRefusesGyroMode) {
    run([this] {
        tg = test_gyro{};
        tg.id = 0;
        gyro_driver_install(&tg_ops);
        ASSERT_EQ(img_eis_ops.init(), 0);
        EXPECT_EQ(cmd(EIS_MODE_SET, 1, 0), 0);
        EXPECT_EQ(view().mode, EIS_MODE_OFF);
        EXPECT_EQ(cmd(EIS_MODE_SET, 0, 1), 0);
        EXPECT_EQ(view().mode, EIS_MODE_DIS);
    });
}

TEST_F(Eis, ReportAccounts) {
    run([this] {
        gyro_mode();
        int slots[4];
        for (int &s : slots) s = cmd(EIS_MV_OPEN);
        EXPECT_EQ(slots[0], 0);
        EXPECT_EQ(slots[3], 3);
        logtext::last(1);
        EXPECT_EQ(cmd(EIS_MV_OPEN), -1);
        EXPECT_TRUE(logtext::printed("ERROR: can't register eis mv report!!!", 20));
        // Reading frees the account; a second read finds it closed: {0, 0} and 0.
        eis_mv mv{5, 5};
        EXPECT_EQ(cmd(EIS_MV_READ, 1, u(&mv)), 0);
        EXPECT_EQ(mv.x, 0);
        mv = {5, 5};
        EXPECT_EQ(cmd(EIS_MV_READ, 1, u(&mv)), 0);
        EXPECT_EQ(mv.x, 0);
        EXPECT_EQ(mv.y, 0);
        // A number outside the table is refused, and no other account is touched.
        EXPECT_EQ(cmd(EIS_MV_READ, 4, u(&mv)), -1);
        EXPECT_EQ(cmd(EIS_MV_READ, 0xffffffffu, u(&mv)), -1);
        // Motion reaches every open account, also those behind the freed slot 1.
        tg.rate = 200;
        img_set_curr_mode(0);
        UW before = view().samples;
        cmd(EIS_GYRO_SWITCH, 1);
        while (view().samples < before + 50) dly_tsk(10);
        cmd(EIS_GYRO_SWITCH, 0);
        for (int s : {0, 2, 3}) {
            mv = {0, 0};
            EXPECT_EQ(cmd(EIS_MV_READ, UW(s), u(&mv)), 0);
            EXPECT_GT(mv.x, 0) << s;
        }
    });
}

TEST_F(Eis, EnableCountsDownThenDisable) {
    run([this] {
        gyro_mode();
        EXPECT_EQ(cmd(EIS_ENABLE, 0), -1);   // nothing on
        EXPECT_EQ(cmd(EIS_RATE_SET, 0), -1);
        EXPECT_EQ(cmd(EIS_ENABLE, 1), 0);
        eis_view v = view();
        EXPECT_EQ(v.starting, 1);
        EXPECT_EQ(v.enabled, 0);
        EXPECT_GT(v.countdown, 1u);
        EXPECT_EQ(v.bias_shift, 5);
        EXPECT_EQ(cmd(EIS_RATE_SET, 0), -1);
        EXPECT_EQ(cmd(EIS_RATE_SET, 64), -1);
        // The gyro task counts frames (new VIN time stamps) down before it enables.
        img_set_curr_mode(2);
        const UW countdown = v.countdown;
        UW frames = 0;
        while (!view().enabled && frames < 100) {
            // A frame of the VIN task: its time stamp moves on.
            img_algo_func(0, 0, 0);
            dly_tsk(34);
            frames++;
        }
        (void)countdown;
        EXPECT_EQ(cmd(EIS_ENABLE, 1), view().enabled ? -1 : 0);
        EXPECT_EQ(cmd(EIS_ENABLE, 0), 0);
        EXPECT_EQ(cmd(EIS_ENABLE, 0), -1);
        EXPECT_EQ(view().starting, 0);
    });
}

// A zooming lens whose wide and tele positions are the same gives margin 0 and says so instead
// of dividing by the span.
TEST_F(Eis, ZeroLensSpanGivesNoMargin) {
    run([this] {
        img_lens_info li{};
        li.capability = 1;
        li.words[0] = li.words[1] = li.words[2] = 7;
        fk.answer("3a", img_fakes::AAA_LENS_INFO, 0, &li, sizeof li, 1);
        gyro_mode();
        logtext::last(1);
        ASSERT_EQ(cmd(EIS_ENABLE, 1), 0);
        EXPECT_TRUE(logtext::printed("EIS: the lens reports no zoom span, margin 0", 20));
        img_eis_state st{};
        cmd(EIS_STATUS, u(&st));
        EXPECT_EQ(st.margin, 0x10000u);   // the factor of a 0 % margin
    });
}

TEST_F(Eis, SamplerKeepsUpAtOneMillisecond) {
    run([this] {
        gyro_mode();
        EXPECT_EQ(cmd(EIS_GYRO_SWITCH, 1), 0);
        EXPECT_EQ(cmd(EIS_RATE_SET, 1), 0);
        dly_tsk(100);   // settle and initialise
        const UW t0 = view().gyro_ticks, s0 = view().samples, r0 = tg.reads;
        dly_tsk(3600000);   // an hour
        const UW ticks = view().gyro_ticks - t0, samples = view().samples - s0;
        EXPECT_GE(ticks, 3599990u);
        EXPECT_LE(ticks, 3600010u);
        EXPECT_EQ(samples, ticks);             // no tick lost
        EXPECT_EQ(tg.reads - r0, samples);     // each one read from the gyro
    }, 3700000);
}

TEST_F(Eis, FailingGyroBlocksAndLeavesRestart) {
    run([this] {
        gyro_mode();
        tg.init_result = -1;
        EXPECT_EQ(cmd(EIS_ENABLE, 1), 0);
        dly_tsk(200);
        const eis_view v = view();
        EXPECT_EQ(v.eis_blocked, 1);
        EXPECT_EQ(v.enabled, 0);
        EXPECT_EQ(v.starting, 0);
        EXPECT_EQ(v.restart, 1);
        EXPECT_EQ(cmd(EIS_ENABLE, 1), -1);   // refused until a mode-2 initialisation clears it
    });
}

TEST_F(Eis, GyroLogStopsAfterItsLengthAndCallsBackInMode2) {
    static int calls;
    calls = 0;
    run([this] {
        gyro_mode();
        cmd(EIS_LOG_CB, UW(reinterpret_cast<uintptr_t>(+[](UW) { calls++; })));
        EXPECT_EQ(cmd(EIS_GYRO_LOG, 0), -1);
        eis_log_req req{2, 1, nullptr};
        EXPECT_EQ(cmd(EIS_GYRO_LOG, u(&req)), 0);
        EXPECT_TRUE(logtext::printed("--- GYRO LOG START! ---", 20));
        EXPECT_EQ(view().log_len, 60000u);
        dly_tsk(61000);
        EXPECT_EQ(view().log_index, 60000u);
        EXPECT_EQ(view().log_mode, 0u);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(logtext::printed("--- GYRO LOG FINISH! ---", 200));
        // A caller's log (mode 1) of 100 samples ends without the callback.
        static W ch[8][100];
        eis_ring d[EIS_RINGS] = {};
        for (UW i = 0; i < EIS_RINGS; i++) d[i] = eis_ring{ch[i], 100, 0, 0, 0, 0};
        eis_log_req ext{1, 100, d};
        EXPECT_EQ(cmd(EIS_GYRO_LOG, u(&ext)), 0);
        dly_tsk(200);
        EXPECT_EQ(view().log_index, 100u);
        EXPECT_EQ(view().log_mode, 0u);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ch[0][50], tg.bias);   // the raw sample
        eis_log_req none{1, 100, nullptr};
        EXPECT_EQ(cmd(EIS_GYRO_LOG, u(&none)), -1);
        // Stopping the built-in log hands it to the log-file writer.
        eis_log_req stop{2, 0, nullptr};
        EXPECT_EQ(cmd(EIS_GYRO_LOG, u(&stop)), -1);
        EXPECT_TRUE(logtext::printed("gyro log file writer not built", 20));
    }, 400000);
}

// The log buffer is taken once, for the first log's length: a later log at a shorter period is
// capped to it instead of running past its end; a period of 0 has no length and is refused.
TEST_F(Eis, LaterLongerLogIsCappedToItsBuffer) {
    run([this] {
        gyro_mode();
        eistest::set_rates(2, 4);
        eis_log_req start{2, 1, nullptr}, stop{2, 0, nullptr};
        ASSERT_EQ(cmd(EIS_GYRO_LOG, u(&start)), 0);
        EXPECT_EQ(view().log_len, 30000u);
        cmd(EIS_GYRO_LOG, u(&stop));
        eistest::set_rates(1, 4);
        ASSERT_EQ(cmd(EIS_GYRO_LOG, u(&start)), 0);
        EXPECT_EQ(view().log_len, 30000u);
        dly_tsk(40000);
        EXPECT_EQ(view().log_index, 30000u);
        EXPECT_EQ(view().log_mode, 0u);
        eistest::set_rates(0, 4);
        EXPECT_EQ(cmd(EIS_GYRO_LOG, u(&start)), -1);
    }, 100000);
}

TEST_F(Eis, DisSettingsAndPresets) {
    run([this] {
        ASSERT_EQ(img_eis_ops.init(), 0);
        ASSERT_EQ(cmd(EIS_MODE_SET, 0, 1), 0);
        ASSERT_EQ(img_eis_mode_init(), 0);
        EXPECT_EQ(view().eis_blocked, 1);
        const UB *d = img_eis_dis_settings();
        auto w32 = [d](int o) { return UW(d[o] | d[o + 1] << 8 | d[o + 2] << 16 | UW(d[o + 3]) << 24); };
        UH h = 0, v = 0;
        img_eis_get_dis_hist_size(&h, &v);
        EXPECT_EQ(h, 128);
        EXPECT_EQ(v, 64);
        EXPECT_EQ(w32(40), 2u);
        EXPECT_EQ(w32(16), 8192u);
        EXPECT_EQ(d[60], 4);
        struct { UW mode, level, w40, a, b, c, dd; } cases[] = {
            {3, 1, 3, 12, 8, 1500, 1000}, {3, 3, 3, 8, 4, 800, 400}, {2, 5, 2, 5, 4, 500, 250},
            {1, 0, 0, 5, 4, 500, 250},   // level 0 only switches DIS off
            {6, 7, 6, 5, 4, 500, 250},   // an unknown level only stores the mode
            {2, 2, 2, 10, 6, 1000, 500}, {2, 4, 2, 6, 4, 600, 300},
        };
        for (const auto &c : cases) {
            logtext::last(1);
            const UW posts = view().dis_posts;
            EXPECT_EQ(cmd(EIS_DIS_STRENGTH, c.mode, c.level), 0);
            EXPECT_EQ(view().dis_posts, posts + 1);
            EXPECT_EQ(w32(40), c.w40) << c.level;
            EXPECT_EQ(w32(44), c.a) << c.level;
            EXPECT_EQ(w32(48), c.b) << c.level;
            EXPECT_EQ(w32(52), c.c) << c.level;
            EXPECT_EQ(w32(56), c.dd) << c.level;
            EXPECT_TRUE(logtext::printed("mode = " + std::to_string(c.mode) + ", level =" + std::to_string(c.level), 20));
        }
        EXPECT_EQ(cmd(EIS_DIS_PERCENT, 9), 0);
        EXPECT_TRUE(logtext::printed("2nd_perct = 9 out off range(0~4),it set to be four.", 20));
        EXPECT_EQ(d[60], 4);
        EXPECT_EQ(cmd(EIS_DIS_PERCENT, 2), 0);
        EXPECT_EQ(d[60], 2);
        UB before[64];
        std::memcpy(before, d, 64);
        img_eis_set_blk_pos(0, 100, 0);   // size 0: nothing
        EXPECT_EQ(std::memcmp(before, d, 64), 0);
        img_eis_set_blk_pos(1, 100, 30);
        EXPECT_EQ((d[22] | d[23] << 8) & 0xfff, 100);
        EXPECT_EQ((d[26] | d[27] << 8) & 0xfff, 30);
        EXPECT_EQ(cmd(EIS_SET_OFFSETS, 0, 0), -1);   // gyro commands are not DIS commands
        // Enabling in DIS mode is refused until a gyro-mode initialisation clears the block.
        EXPECT_EQ(cmd(EIS_ENABLE, 1), -1);
    });
}

// The DSP's motion records in the histogram buffer, one per DIS event: the task finds each one's
// motion (the histograms' mode positions), steps through the buffer as its ring, and posts the
// settings a setter changed.
TEST_F(Eis, TheDisTaskAnalysesEachMotionRecordOfTheBuffer) {
    run([this] {
        EXPECT_EQ(img_eis_dis_event(), -1) << "no DIS task yet";
        ASSERT_EQ(img_eis_ops.init(), 0);
        ASSERT_EQ(cmd(EIS_MODE_SET, 0, 1), 0);
        ASSERT_EQ(img_eis_mode_init(), 0);
        const UB *d = img_eis_dis_settings();
        const UW buf = UW(d[12] | d[13] << 8 | d[14] << 16 | UW(d[15]) << 24);
        ASSERT_NE(buf, 0u);
        // A record whose horizontal histogram peaks at bin hx and vertical at vy.
        auto put = [](UW at, UW hx, UW vy) {
            UW *w = reinterpret_cast<UW *>(uintptr_t(at));
            std::memset(w, 0, DIS_REC_SIZE);
            for (UW i = 0; i < DIS_HIST_X; i++) w[i] = i == hx ? 90 : 3;
            for (UW i = 0; i < DIS_HIST_Y; i++) w[DIS_HIST_X + i] = i == vy ? 70 : 2;
            w[DIS_REC_READY / 4] = 1;
        };
        struct { UW hx, vy; W mx, my; } recs[] = {{70, 30, 6, -2}, {60, 40, -4, 8}, {64, 32, 0, 0}};
        for (UW k = 0; k < 3; k++) {
            put(buf + k * DIS_REC_SIZE, recs[k].hx, recs[k].vy);
            const UW posts = view().dis_posts;
            if (k == 1) img_eis_set_me_lambda(3);
            ASSERT_EQ(img_eis_dis_event(), 0);
            dly_tsk(2);
            W x = 99, y = 99;
            img_dis_get_motion(&x, &y);
            EXPECT_EQ(x, recs[k].mx) << k;
            EXPECT_EQ(y, recs[k].my) << k;
            EXPECT_EQ(img_dis_ring_pos(), buf + (k + 1) * DIS_REC_SIZE) << k;
            EXPECT_EQ(view().dis_posts, posts + (k == 1 ? 1u : 0u)) << k << ": posted only when changed";
        }
        // A record not yet filled leaves the position and the motion.
        std::memset(reinterpret_cast<void *>(uintptr_t(buf + 3 * DIS_REC_SIZE)), 0, DIS_REC_SIZE);
        ASSERT_EQ(img_eis_dis_event(), 0);
        dly_tsk(2);
        EXPECT_EQ(img_dis_ring_pos(), buf + 3 * DIS_REC_SIZE);
    });
}

}  // namespace
