// The timer-base monitor (base period, slots, the pace of its calls in virtual time) and the ARM
// monitor's parameter, reached through the middleware monitor registry.
#include <gtest/gtest.h>

#include "core_fixture.h"

#include <functional>
#include <vector>

#include "core/hooks.h"
#include "dsp/dsp_mon.h"
#include "log_text.h"
#include "mwsys/registry.h"
#include "mwsys/syscmd.h"
#include "system/mw_startup.h"
#include "mqueue/mqueue.h"
#include "soc/dsp_model.h"
#include "zq4/dsp_ucode.h"
#include "zq4/io.h"

// The video input model takes a frame when the DSP engine asks; the test asks in its place.
namespace soc::dspm {
bool vin_capture();
}

namespace {

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

struct calls {
    std::vector<UW> fast, slow;
    int starts = 0;
};
calls &cs() {
    static calls c;
    return c;
}
UW now() {
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}
void on_start() { cs().starts++; }
void on_fast() { cs().fast.push_back(now()); }
void on_slow() { cs().slow.push_back(now()); }

class Monitors : public coretest::Core {
protected:
    void go(std::function<void()> body) {
        cs() = calls{};
        start(body);
        run_ms(60000);
    }
    static UW type(const mw_component_ops *ops) {
        int t = -1;
        EXPECT_GE(VQP_system_cmd(0xb0001131u, u(ops), u(&t)), 0);
        return UW(t);
    }
    static int mon(UW cmd, UW h, UW p = 0) { return mw_monitor_cmd(cmd, h, p); }
};

// A 500 ms handle lowers the base from 2000 to 500 and is called on every pass; a 2000 ms
// handle on every fourth; the seventh registration is refused.
TEST_F(Monitors, TimerBaseLowersItsBaseAndKeepsThePace) {
    go([] {
        const UW t = type(&timerbase_mon_ops);
        UW h = 0xffff;
        ASSERT_EQ(mon(MON_CREATE, t, u(&h)), 0);
        EXPECT_EQ(h, t);
        EXPECT_EQ(mon(MON_CREATE, t, u(&h)), -1);
        EXPECT_TRUE(logtext::printed("ZELV timebase_mon task has created"));
        EXPECT_EQ(mon(MON_START, t), -1);   // not a command of this type
        EXPECT_EQ(timerbase_mon_base(), 2000u);

        static timerbase_handle slow = {nullptr, on_slow, 0, 2000};
        static timerbase_handle fast = {on_start, on_fast, 0, 500};
        static timerbase_handle more[5] = {};
        EXPECT_EQ(mon(MON_REGISTER, t, u(&slow)), 0);
        EXPECT_EQ(mon(MON_REGISTER, t, u(&fast)), 1);
        EXPECT_EQ(timerbase_mon_base(), 500u);
        for (int i = 0; i < 4; i++) EXPECT_EQ(mon(MON_REGISTER, t, u(&more[i])), 2 + i);
        EXPECT_EQ(mon(MON_REGISTER, t, u(&more[4])), -1);
        EXPECT_EQ(mon(MON_UNREGISTER, t, u(&more[4])), -1);
        EXPECT_EQ(mon(MON_UNREGISTER, t, u(&more[3])), 0);

        EXPECT_EQ(mon(MON_ENABLE, t, 1), 0);
        EXPECT_EQ(cs().starts, 1);
        EXPECT_EQ(mon(MON_ENABLE, t, 0), 0);
        EXPECT_EQ(mon(MON_GET_PERIOD, t, 1), 500);
        const UW t0 = now();
        dly_tsk(8000);
        // The task slept its first 2000 ms before the base came down; from then on a pass every
        // 500 ms, the slow handle on every fourth.
        ASSERT_GE(cs().fast.size(), 12u);
        for (size_t i = 1; i < cs().fast.size(); i++) EXPECT_EQ(cs().fast[i] - cs().fast[i - 1], 500u) << i;
        ASSERT_GE(cs().slow.size(), 3u);
        for (size_t i = 1; i < cs().slow.size(); i++) EXPECT_EQ(cs().slow[i] - cs().slow[i - 1], 2000u) << i;
        EXPECT_LE(cs().fast.front() - t0, 2000u);

        EXPECT_EQ(mon(MON_DISABLE, t, 1), 0);
        const size_t n = cs().fast.size();
        dly_tsk(2000);
        EXPECT_EQ(cs().fast.size(), n);
        EXPECT_EQ(mon(MON_DELETE, t), 0);
    });
}

// Slot and period arguments out of range: the invalid-handle line, 0 past the table, -1 for
// an empty slot; a zero period is refused and a smaller one lowers the base.
TEST_F(Monitors, TimerBaseSlotArguments) {
    go([] {
        const UW t = type(&timerbase_mon_ops);
        UW h = 0;
        ASSERT_EQ(mon(MON_CREATE, t, u(&h)), 0);
        static timerbase_handle a = {nullptr, on_fast, 0, 0};
        ASSERT_EQ(mon(MON_REGISTER, t, u(&a)), 0);
        EXPECT_EQ(timerbase_mon_base(), 2000u);   // a zero period leaves the base
        const struct { UW cmd, arg; int want; const char *line; } cases[] = {
            {MON_ENABLE, 7, 0, "Timerbase_mon:invalid handle id 7"},
            {MON_ENABLE, 3, -1, "Timerbase_mon:invalid handle id 3"},
            {MON_DISABLE, 6, 0, "Timerbase_mon:invalid handle id 6"},
            {MON_GET_PERIOD, 9, -1, "Timerbase_mon:invalid handle id 9"},
            {MON_GET_PERIOD, 2, -1, "Timerbase_mon:invalid handle id 2"},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(mon(c.cmd, t, c.arg), c.want) << c.line;
            EXPECT_TRUE(logtext::printed(c.line)) << c.line;
        }
        UW zero[2] = {0, 0}, empty[2] = {4, 100}, big[2] = {8, 100}, ok[2] = {0, 250};
        EXPECT_EQ(mon(MON_SET_PERIOD, t, u(zero)), 0);
        EXPECT_TRUE(logtext::printed("Timerbase_mon:invalid period 0"));
        EXPECT_EQ(mon(MON_SET_PERIOD, t, u(empty)), -1);
        EXPECT_EQ(mon(MON_SET_PERIOD, t, u(big)), 0);
        EXPECT_EQ(mon(MON_SET_PERIOD, t, u(ok)), 0);
        EXPECT_EQ(mon(MON_GET_PERIOD, t, 0), 250);
        EXPECT_EQ(timerbase_mon_base(), 250u);

        UW set[2] = {1, 42};
        EXPECT_EQ(mon(MON_APP_SET1, t, u(set)), -1);   // no application setters yet
        static UW seen[2];
        static const timerbase_app_setter setters[3] = {
            nullptr, [](UB b, UW v) { return seen[0] = b, seen[1] = v, 7; }, nullptr};
        timerbase_set_app_setters(setters);
        EXPECT_EQ(mon(MON_APP_SET1, t, u(set)), 7);
        EXPECT_EQ(seen[0], 1u);
        EXPECT_EQ(seen[1], 42u);
        timerbase_set_app_setters(nullptr);
        EXPECT_EQ(mon(0xb1001013u, t), -1);
        EXPECT_TRUE(logtext::printed("Timerbase_mon: unknown monitor command b1001013"));
    });
}

// The ARM monitor's period: 500 after registration, settable while stopped only.
TEST_F(Monitors, ArmMonitorPeriod) {
    go([] {
        const UW t = type(&armmon_ops);
        UW h = 0, got = 0;
        ASSERT_EQ(mon(MON_CREATE, t, u(&h)), 0);
        UW get[2] = {ARMMON_PARAM_PERIOD, u(&got)};
        EXPECT_EQ(mon(MON_GET_PARAM, t, u(get)), 0);
        EXPECT_EQ(got, 500u);
        UW set[2] = {ARMMON_PARAM_PERIOD, 800};
        EXPECT_EQ(mon(MON_SET_PARAM, t, u(set)), 0);
        EXPECT_EQ(mon(MON_GET_PARAM, t, u(get)), 0);
        EXPECT_EQ(got, 800u);
        UW other[2] = {0xb1002001u, 1};
        EXPECT_EQ(mon(MON_SET_PARAM, t, u(other)), -1);
        EXPECT_TRUE(logtext::printed("Zelv_ARMMON did have parameter -1325391871"));
        // Without a hardware watchdog the software one cannot run: start fails and nothing runs.
        EXPECT_EQ(mon(MON_START, t), -1);
        EXPECT_EQ(mon(MON_SET_PARAM, t, u(set)), 0);
        static const core_wdt_ops wdt = {[](UW) {}, [](UW) {}, [] {}};
        swdog_set_wdt_ops(&wdt);
        EXPECT_EQ(mon(MON_START, t), 0);
        EXPECT_EQ(mon(MON_SET_PARAM, t, u(set)), -1);
        EXPECT_TRUE(logtext::printed("Zelv_ARMMON didn't support runtime change parameters"));
        EXPECT_EQ(mon(MON_STOP, t), 0);
        swdog_set_wdt_ops(nullptr);
        EXPECT_EQ(mon(MON_SET_PARAM, t, u(set)), 0);
        EXPECT_EQ(mon(0xb1001013u, t), -1);
        EXPECT_TRUE(logtext::printed("ZELV_ARMMON: unknown monitor command b1001013"));
    });
}

// A raw capture: the DSP's status block names it, the VIN progress register of its channel
// gives its lines, the first lines send the start message, the count falling back ends it; the
// capture before the current one reads as complete, a later one is refused.
TEST_F(Monitors, RawCaptureFollowsTheVinProgress) {
    go([] {
        ASSERT_EQ(mq_mem_init(), 0);
        const ID q = mq_cre(8);
        ASSERT_GT(q, 0);
        rawcap_mon_init();
        volatile UW *st = reinterpret_cast<volatile UW *>(static_cast<uintptr_t>(rawcap_mon_status_addr()));
        ASSERT_NE(st, nullptr);
        UH prog = 0;
        EXPECT_EQ(get_curr_stat(0, &prog), -1);   // nothing captured yet
        ASSERT_EQ(rawcap_mon_ctrl(1, q), 0);
        EXPECT_EQ(rawcap_mon_ctrl(1, q), -1);
        EXPECT_EQ(st[3], RAWCAP_NONE);

        // Capture 33 on channel 1 (kept in slot 1); the DSP has not taken a line yet.
        st[0] = 0x03400000u;
        st[1] = 2688;
        st[2] = 1u << 16;
        st[3] = 33;
        dly_tsk(5);
        ASSERT_EQ(get_curr_stat(33, &prog), 0);
        EXPECT_EQ(prog, 0);
        UW id = 0, p1 = 1, p2 = 1;
        EXPECT_NE(mq_prcv_msg(q, &id, &p1, &p2), 0);   // no start message before the first lines

        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        ASSERT_TRUE(soc::dspm::vin_capture());
        dly_tsk(5);
        ASSERT_EQ(get_curr_stat(33, &prog), 0);
        EXPECT_EQ(prog, soc::dsp_vin_format().height);
        ASSERT_EQ(mq_prcv_msg(q, &id, &p1, &p2), 0);
        EXPECT_EQ(id, RAWCAP_MSG_STARTED);
        EXPECT_EQ(p1, 0u);
        EXPECT_NE(mq_prcv_msg(q, &id, &p1, &p2), 0);   // once per capture

        UW addr = 0, pitch = 0;
        ASSERT_EQ(rawcap_get_pic(33, &addr, &pitch), 0);
        EXPECT_EQ(addr, 0xc3400000u);
        EXPECT_EQ(pitch, 2688u);

        // The input restarts: the count falls back and the capture is over; the next one begins.
        writel(VIN_S_CONTROL, 0);
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        dly_tsk(5);
        st[0] = 0x03500000u;
        st[3] = 34;
        dly_tsk(5);
        ASSERT_EQ(get_curr_stat(33, &prog), 0);
        EXPECT_EQ(prog, RAWCAP_DONE);
        ASSERT_EQ(get_curr_stat(34, &prog), 0);
        EXPECT_EQ(prog, 0);
        EXPECT_EQ(get_curr_stat(35, &prog), -1);
        EXPECT_TRUE(logtext::printed("get_curr_stat: DSP is capturing 34 rather than 35"));
        ASSERT_EQ(rawcap_get_pic(33, &addr, &pitch), 0);
        EXPECT_EQ(addr, 0xc3400000u);
        ASSERT_EQ(rawcap_get_pic(34, &addr, &pitch), 0);
        EXPECT_EQ(addr, 0xc3500000u);

        EXPECT_EQ(rawcap_mon_ctrl(0, 0), 0);
        // Stopped, the picture comes from the DSP's raw picture information: without a DSP in
        // encode mode there is none, and the call gives up instead of waiting for ever.
        EXPECT_EQ(rawcap_get_pic(34, &addr, &pitch), -1);
        EXPECT_TRUE(logtext::printed("rawcap_get_pic: no raw picture from the DSP"));
    });
}

// With a streaming input both the monitor (the capture's first lines) and the DSP's message (its
// raw counter) see a raw begin. Whichever comes first announces it on the queue; the other one
// stays silent, so each raw starts once. A capture number seen before (the next photo's capture
// counts from 0 again) is a new raw when the DSP's message tells of it; another queue or a
// stopped monitor leaves the announcement to the message.
TEST_F(Monitors, EachRawStartsOnceWhicheverSideSeesItFirst) {
    go([] {
        ASSERT_EQ(mq_mem_init(), 0);
        const ID q = mq_cre(8), other = mq_cre(8);
        ASSERT_GT(q, 0);
        ASSERT_GT(other, 0);
        rawcap_mon_init();
        volatile UW *st = reinterpret_cast<volatile UW *>(static_cast<uintptr_t>(rawcap_mon_status_addr()));
        ASSERT_NE(st, nullptr);
        ASSERT_EQ(rawcap_mon_ctrl(1, q), 0);
        UW id = 0, p1 = 0, p2 = 0;
        const auto starts = [&] {
            int n = 0;
            while (mq_prcv_msg(q, &id, &p1, &p2) == 0) n += id == RAWCAP_MSG_STARTED;
            return n;
        };
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        const auto capture = [&](UW number, UW addr) {
            st[0] = addr;
            st[1] = 2688;
            st[2] = 0;
            st[3] = number;
        };

        // The monitor first: its notice, then the message finds the capture announced.
        capture(0, 0x03400000u);
        dly_tsk(5);
        ASSERT_TRUE(soc::dspm::vin_capture());
        dly_tsk(5);
        EXPECT_EQ(starts(), 1);
        EXPECT_EQ(rawcap_mon_claim_start(q), 0);
        ASSERT_TRUE(soc::dspm::vin_capture());
        dly_tsk(5);
        EXPECT_EQ(starts(), 0);

        // The message first, on the same capture number (the next photo): the message announces
        // it, the monitor takes it as that capture and stays silent through its lines.
        writel(VIN_S_CONTROL, 0);
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        capture(0, 0x03500000u);
        EXPECT_EQ(rawcap_mon_claim_start(q), 1);
        for (int i = 0; i < 3; i++) {
            ASSERT_TRUE(soc::dspm::vin_capture());
            dly_tsk(5);
        }
        EXPECT_EQ(starts(), 0);
        UW addr = 0, pitch = 0;
        ASSERT_EQ(rawcap_get_pic(0, &addr, &pitch), 0);
        EXPECT_EQ(addr, 0xc3500000u);   // the new raw's picture, not the earlier one's
        // A new number first seen by the message: the same.
        capture(1, 0x03600000u);
        EXPECT_EQ(rawcap_mon_claim_start(q), 1);
        ASSERT_TRUE(soc::dspm::vin_capture());
        dly_tsk(5);
        EXPECT_EQ(starts(), 0);

        // Another queue, or the monitor stopped: the message announces every raw.
        EXPECT_EQ(rawcap_mon_claim_start(other), 1);
        EXPECT_EQ(rawcap_mon_claim_start(other), 1);
        EXPECT_EQ(rawcap_mon_ctrl(0, 0), 0);
        EXPECT_EQ(rawcap_mon_claim_start(q), 1);
        EXPECT_EQ(rawcap_mon_claim_start(q), 1);
    });
}

// The bit-rate control set-up hands the main and the second stream's records to the entry the
// application library registered; without one it fails and says so.
struct brc_app {
    std::vector<brcmon_config> got;
    int result = 0;
    UB enc = 0, sensor = 0;
    int second = 0;
};
brc_app &ba() {
    static brc_app a;
    return a;
}
int brc_config(UW mask, const brcmon_config *c) {
    EXPECT_EQ(mask, 0u);
    ba().got.push_back(*c);
    return ba().result;
}
void brc_rate(UW *p, UW, UB) { *p = 0; }
void brc_rate_param(UW *p, UW, UB) { *p = 0; }
int brc_flip(UW *flip, UW *word) {
    *flip = 0x101;
    *word = 3;
    return 0;
}
UB brc_enc() { return ba().enc; }
UB brc_sensor() { return ba().sensor; }
int brc_second() { return ba().second; }

TEST_F(Monitors, BitRateControlSetUpGoesToTheApplicationsEntry) {
    go([] {
        brcmon_set_app(nullptr);
        EXPECT_EQ(brcmon_setup(), -1);
        EXPECT_TRUE(logtext::printed("brcmon_setup: no bit-rate control of the application was registered"));
        UW flip = 0, word = 0;
        EXPECT_EQ(brcmon_query_cb(&flip, &word), -1);

        static const brcmon_app app = {.config = brc_config,
                                       .rate = brc_rate,
                                       .rate_param = brc_rate_param,
                                       .image_flip = brc_flip,
                                       .video_encode_mode = brc_enc,
                                       .sensor_input_mode = brc_sensor,
                                       .second_stream = brc_second};
        brcmon_set_app(&app);
        ASSERT_EQ(brcmon_query_cb(&flip, &word), 0);
        EXPECT_EQ(flip, 0x101u);
        EXPECT_EQ(word, 3u);
        // {encode mode, sensor-input mode, second stream} -> the second record's {stream, enable}
        struct row { UB enc, sensor; int second; UB stream, enable; };
        const row rows[] = {{1, 2, 0, 0x41, 1}, {1, 1, 1, 1, 1}, {0, 2, 0, 1, 0}, {0, 0, 1, 1, 1}, {2, 2, 0, 1, 0}};
        for (const row &r : rows) {
            SCOPED_TRACE(int(r.stream) * 100 + r.enc * 10 + r.sensor);
            ba() = brc_app{};
            ba().enc = r.enc;
            ba().sensor = r.sensor;
            ba().second = r.second;
            ASSERT_EQ(brcmon_setup(), 0);
            ASSERT_EQ(ba().got.size(), 2u);
            const brcmon_config &m = ba().got[0], &sec = ba().got[1];
            EXPECT_EQ(m.stream, 0);
            EXPECT_EQ(m.enable, 1);
            EXPECT_EQ(sec.stream, r.stream);
            EXPECT_EQ(sec.enable, r.enable);
            for (const brcmon_config *c : {&m, &sec}) {
                EXPECT_EQ(c->monitor, get_mw_monitor(0));
                EXPECT_EQ(c->flags, BRCMON_FLAG_C);
                EXPECT_EQ(c->strategy_c, brc_rate);
                EXPECT_EQ(c->c_param[0], u(reinterpret_cast<const void *>(brc_rate_param)));
                EXPECT_EQ(c->c_param[1], u(reinterpret_cast<const void *>(brcmon_query_cb)));
                EXPECT_EQ(c->strategy_a, nullptr);
                EXPECT_EQ(c->strategy_b, nullptr);
            }
        }
        // A record the entry refuses fails the set-up.
        ba() = brc_app{};
        ba().result = -1;
        EXPECT_EQ(brcmon_setup(), -1);
        EXPECT_TRUE(logtext::printed("brcmon_setup: the application refused a stream's bit-rate control"));
        brcmon_set_app(nullptr);
    });
}

}  // namespace
