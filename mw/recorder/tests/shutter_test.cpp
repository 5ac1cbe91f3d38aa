// The shutter controller in virtual time: a single shot, bursts paced by the gap and by the raw
// buffers, stop-on-full and force stop, the mechanical shutter (ready after a latency, or never),
// the busy request; the exposure times of a burst with their date carry; the snapshot log's
// 64 KB bound and its dump (read back from a FAT card image with mtools), and loggers in tasks
// and an interrupt handler at once.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "host_tools.h"
#include "log_text.h"
#include "mon_fake.h"
#include "mqueue/mqueue.h"
#include "mw/rec_sh.h"
#include "peripheral/peripheral.h"
#include "peripheral/rtc.h"
#include "recorder/raw_cap.h"
#include "recorder/rec_shutter.h"
#include "recorder/still_tmr.h"
#include "storage/cfs.h"

using namespace rectest;

namespace {

// What the capture's callbacks and the recorder saw, with the virtual ms of each.
struct shot_log {
    static shot_log &get()
    {
        static shot_log s;
        return s;
    }
    std::vector<std::pair<char, UW>> shots;           // 'F' first, 'N' next; the time
    std::vector<std::pair<UW, UW>> ends;              // (count, status)
    std::vector<UW> events;                           // framework events
    int raw_full_after = -1;                          // slot queries answered free before this many
    int raw_queries = 0;
    UH msh_ready_after_polls = 0xffff;                // 0xffff: never
    UH msh_polls = 0;
    int msh_opens = 0;
};

int first_cb(rec_sh_cb_rec *)
{
    shot_log::get().shots.push_back({'F', rec_now_ms()});
    return 0;
}
int next_cb(rec_sh_cb_rec *)
{
    shot_log::get().shots.push_back({'N', rec_now_ms()});
    return 0;
}
int end_cb(UW count, UW status)
{
    shot_log::get().ends.push_back({count, status});
    return 0;
}

// The recorder pipe's raw-slot query and events.
struct sh_impl {
    static int command(UW cmd, UW, UW)
    {
        shot_log &s = shot_log::get();
        if (cmd != REC_CMD_RAW_SLOT_FULL)
            return 0;
        const bool full = s.raw_full_after >= 0 && s.raw_queries >= s.raw_full_after;
        s.raw_queries++;
        return full ? -1 : 0;
    }
    static int set_event(UW, UW bits)
    {
        shot_log::get().events.push_back(bits);
        return 0;
    }
    static int one(UW) { return 1; }
    static int zero() { return 0; }
};
const rec_impl_ops sh_impl_ops = {
    .init = sh_impl::zero,
    .create = sh_impl::one,
    .set_event = sh_impl::set_event,
    .command = sh_impl::command,
};

// A lens whose mechanical shutter stands at the acting position and finishes after a number of
// polls (or never).
int msh_status(raw_cap_msh_status *out)
{
    shot_log &s = shot_log::get();
    out->position = REC_SH_MSH_POSITION_ACT;
    out->state = s.msh_polls++ >= s.msh_ready_after_polls ? MSH_STATE_READY : 1;
    return 0;
}
int msh_move(int state)
{
    if (state == MSH_MOVE_OPEN) shot_log::get().msh_opens++;
    return 0;
}
int caps(UB *c)
{
    *c = 0;
    return 0;
}
const raw_cap_lens_ops lens_ops = {.capabilities = caps, .mshutter_status = msh_status, .mshutter_move = msh_move};

class Shutter : public cardtest::Card {
protected:
    void SetUp() override
    {
        cardtest::Card::SetUp();
        shot_log::get() = shot_log{};
    }
    // The framework with the pipe, the controller and a reply queue; then body.
    void run(std::function<void(ID reply)> body)
    {
        static std::function<void(ID)> b;
        b = std::move(body);
        start([] {
            ASSERT_EQ(mq_mem_init(), 0);
            ASSERT_NO_FATAL_FAILURE(rec_framework_up());
            INT id = -1, ctx = -1;
            ASSERT_EQ(mw_recorder_register(&sh_impl_ops, &id), 0);
            ASSERT_GE(mw_recorder_create(static_cast<UW>(id), &ctx), 0);
            ASSERT_EQ(ctx, 1);
            ASSERT_GT(rec_sh_init(), 0);
            const ID reply = mq_cre(32);
            ASSERT_GT(reply, 0);
            b(reply);
            raw_cap_lens_register(nullptr);
        });
        run_ms(10000);
    }
    static rec_sh_request request(UW kind, UW target, ID reply)
    {
        rec_sh_request r{};
        r.pipe = 1;
        r.kind = kind;
        r.target = target;
        r.reply_queue = static_cast<UW>(reply);
        r.first_cb = first_cb;
        r.next_cb = next_cb;
        r.end_cb = end_cb;
        return r;
    }
    static void post(UW id) { ASSERT_EQ(mq_snd_msg(G_rec_shutter_cntl.queue_id, id, 0, 0), 0); }
    static std::vector<UW> replies(ID q)
    {
        std::vector<UW> v;
        UW id, a, b;
        while (mq_prcv_msg(q, &id, &a, &b) == 0) v.push_back(id);
        return v;
    }
    static bool enabled() { return (G_rec_shutter_cntl.control & REC_SH_ENABLE_MASK) != 0; }
};

using shots_t = std::vector<std::pair<char, UW>>;
using ends_t = std::vector<std::pair<UW, UW>>;

TEST_F(Shutter, ASingleShotWithoutMechanicalShutterEndsAtItsFirstExposure)
{
    bool dummy = false;
    UW t0 = 0;
    run([&](ID reply) {
        ASSERT_EQ(rec_sh_snap_msg_switch(1), 0);
        rec_sh_request r = request(REC_SH_KIND_SINGLE, 1, reply);
        ASSERT_EQ(zelv_shutter_cntl_set(&r), 0);
        ASSERT_EQ(zelv_shutter_cntl_enable(1), 0);
        t0 = rec_now_ms();
        post(REC_SH_MSG_CAPTURE_START);
        dly_tsk(5);
        dummy = logtext::printed("First_Shutter!!!!!!!!!!!!!!!!!!!");
        EXPECT_EQ(G_rec_shutter_cntl.remaining, 0u);
        EXPECT_EQ(G_rec_shutter_cntl.captured, 1u);
        rec_sh_snap_msg_switch(0);
    });
    EXPECT_TRUE(dummy);
    EXPECT_EQ(shot_log::get().shots, (shots_t{{'F', t0}}));
    EXPECT_EQ(shot_log::get().ends, (ends_t{{1, REC_SH_END_LAST}}));
}

TEST_F(Shutter, ANewRequestIsRefusedWhileEnabledUnlessFrozen)
{
    int busy = 0, frozen = 0, idle = 0;
    bool said = false;
    UW target = 0;
    run([&](ID reply) {
        rec_sh_request r = request(REC_SH_KIND_SINGLE, 2, reply);
        idle = zelv_shutter_cntl_set(&r);
        zelv_shutter_cntl_enable(1);
        r.target = 5;
        busy = zelv_shutter_cntl_set(&r);
        said = logtext::printed("zelv_shutter_cntl_set: Task is busy!!!");
        zelv_shutter_cntl_freeze(1);
        r.target = 7;
        frozen = zelv_shutter_cntl_set(&r);
        rec_sh_request got{};
        zelv_shutter_cntl_get(&got);
        target = got.target;
    });
    EXPECT_EQ(idle, 0);
    EXPECT_EQ(busy, -1);
    EXPECT_TRUE(said);
    EXPECT_EQ(frozen, 0);
    EXPECT_EQ(target, 7u);
}

// Three pictures 50 ms apart: each further exposure waits for its raw picture and the gap; the
// last raw picture ends the capture and disables the controller.
TEST_F(Shutter, ABurstIsPacedByTheGapAndEndsAtItsTarget)
{
    UW t0 = 0;
    std::vector<UW> got;
    bool was_enabled = false, disabled = false;
    run([&](ID reply) {
        rec_sh_request r = request(REC_SH_KIND_DUAL, 3, reply);
        r.gap_ms = 50;
        r.follow_flags = 2;
        ASSERT_EQ(zelv_shutter_cntl_set(&r), 0);
        zelv_shutter_cntl_enable(1);
        t0 = rec_now_ms();
        post(REC_SH_MSG_CAPTURE_START);
        dly_tsk(10);
        post(RAW_IMAGE_CAPTURE_COMPLETE);   // picture 1 taken: picture 2 at t0 + 50
        dly_tsk(60);
        post(RAW_IMAGE_CAPTURE_COMPLETE);   // picture 3 at t0 + 100
        dly_tsk(60);
        was_enabled = enabled();
        post(RAW_IMAGE_CAPTURE_COMPLETE);   // the last: the end
        dly_tsk(5);
        disabled = !enabled();
        got = replies(reply);
    });
    EXPECT_EQ(shot_log::get().shots, (shots_t{{'F', t0}, {'N', t0 + 50}, {'N', t0 + 100}}));
    EXPECT_TRUE(was_enabled);
    EXPECT_TRUE(disabled);
    EXPECT_EQ(got, (std::vector<UW>{RAW_IMAGE_CAPTURE_COMPLETE, RAW_IMAGE_CAPTURE_COMPLETE,
                                    RECORDER_NOTIFY_CAPTURE_COMPLETE, RAW_IMAGE_CAPTURE_COMPLETE}));
    const std::vector<UW> &ev = shot_log::get().events;
    EXPECT_EQ(std::count(ev.begin(), ev.end(), REC_FW_EVT_EXPOSURE), 3);
    EXPECT_EQ(std::count(ev.begin(), ev.end(), REC_FW_EVT_CAPTURE_DONE), 1);
}

// No raw buffer after the first picture: with stop-on-full the capture stops with its message; without
// it the controller waits in 1 ms steps until a force stop ends the capture.
TEST_F(Shutter, NoFreeRawBufferStopsOnFullOrWaitsForAForceStop)
{
    struct row {
        UB stop_on_full;
        const char *line;
        std::vector<UW> replies;
    };
    const row rows[] = {
        {1, "No more raw buffer, stop capturing", {RAW_IMAGE_CAPTURE_COMPLETE, RECORDER_NOTIFY_CAPTURE_COMPLETE}},
        {0, " zelv_shutter_cntl_force_stop 1",
         {RAW_IMAGE_CAPTURE_COMPLETE, RECORDER_NOTIFY_CAPTURE_COMPLETE, RAW_IMAGE_CAPTURE_COMPLETE}},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(int(w.stop_on_full));
        TearDown();
        SetUp();
        std::vector<UW> got;
        bool line = false, stopped = false;
        run([&](ID reply) {
            shot_log::get().raw_full_after = 1;   // the first exposure's query finds one, then none
            rec_sh_request r = request(REC_SH_KIND_DUAL, 3, reply);
            r.stop_on_full = w.stop_on_full;
            ASSERT_EQ(zelv_shutter_cntl_set(&r), 0);
            zelv_shutter_cntl_enable(1);
            post(REC_SH_MSG_CAPTURE_START);
            dly_tsk(5);
            post(RAW_IMAGE_CAPTURE_COMPLETE);
            dly_tsk(20);
            if (!w.stop_on_full) {
                EXPECT_GT(shot_log::get().raw_queries, 10);   // still asking
                zelv_shutter_cntl_force_stop(1);
                dly_tsk(5);
            }
            line = logtext::printed(w.line);
            stopped = !enabled() && G_rec_shutter_cntl.remaining == 0;
            got = replies(reply);
        });
        EXPECT_TRUE(line);
        EXPECT_TRUE(stopped);
        EXPECT_EQ(got, w.replies);
        EXPECT_EQ(shot_log::get().shots.size(), 1u);
        const std::vector<UW> &ev = shot_log::get().events;
        EXPECT_EQ(std::count(ev.begin(), ev.end(), REC_FW_EVT_NO_RAW), 1);
    }
}

// The mechanical shutter at its acting position: opened once it reports its finished state, after
// a 1 ms poll per answer; one that never does ends the request through the end callback.
TEST_F(Shutter, TheMechanicalShutterIsWaitedForAndANeverReadyOneEndsTheRequest)
{
    struct row {
        UH ready_after;
        UW waited_ms;
        size_t shots;
        ends_t ends;
    };
    const row rows[] = {
        {5, 5, 1, {}},
        {0xffff, REC_SH_MSH_WAIT_POLLS, 0, {{0, REC_SH_END_FAILED}}},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(w.ready_after);
        TearDown();
        SetUp();
        UW waited = 0;
        int opens = 0;
        bool polled = false, gave_up = false;
        std::vector<UW> got;
        run([&](ID reply) {
            shot_log::get().msh_ready_after_polls = w.ready_after;
            raw_cap_lens_register(&lens_ops);
            rec_sh_request r = request(REC_SH_KIND_SINGLE, 2, reply);
            r.capture_flags = REC_SH_CAP_MSHUTTER;
            ASSERT_EQ(zelv_shutter_cntl_set(&r), 0);
            zelv_shutter_cntl_enable(1);
            const UW t0 = rec_now_ms();
            post(REC_SH_MSG_CAPTURE_START);
            while (shot_log::get().shots.empty() && shot_log::get().ends.empty() && rec_now_ms() - t0 < 5000) dly_tsk(1);
            waited = (shot_log::get().shots.empty() ? rec_now_ms() : shot_log::get().shots[0].second) - t0;
            opens = shot_log::get().msh_opens;
            polled = logtext::printed("rec_shutter_cntl, after exposure: m_shutter(1) not ready wait 1ms more!!");
            gave_up = logtext::printed("rec_shutter_cntl: m_shutter(1) never ready after 2000 ms");
            got = replies(reply);
        });
        EXPECT_TRUE(polled);
        EXPECT_NEAR(double(waited), double(w.waited_ms), 1.0);
        EXPECT_EQ(shot_log::get().shots.size(), w.shots);
        EXPECT_EQ(shot_log::get().ends, w.ends);
        EXPECT_EQ(opens, w.shots ? 1 : 0);
        EXPECT_EQ(gave_up, w.shots == 0);
        EXPECT_EQ(got, w.shots ? std::vector<UW>{} : std::vector<UW>{RECORDER_NOTIFY_CAPTURE_COMPLETE});
    }
}

// Frame pacing: the first exposure turns the frame interrupt's pacing on; at each paced frame the
// shutter timer starts unless the raw buffers are full; the raw capture's start reports the
// picture with status 0, or 1 (and full) when no raw buffer is left.
TEST_F(Shutter, FramesPaceTheShutterTimerAndTheRawStartReportsAFullPool)
{
    static int fired;
    fired = 0;
    bool pacing_on = false;
    int fired_free = 0, fired_full = 0;
    ends_t ends;
    UB full_after = 0;
    run([&](ID reply) {
        rec_sh_request r = request(REC_SH_KIND_DUAL, 3, reply);
        r.vin_options = REC_SH_VIN_PACE;
        r.capture_flags = REC_SH_CAP_RAW_PER_PIC;
        ASSERT_EQ(zelv_shutter_cntl_set(&r), 0);
        zelv_shutter_cntl_enable(1);
        post(REC_SH_MSG_CAPTURE_START);
        dly_tsk(5);
        pacing_on = rec_sh_state_get()->pacing == 1;
        ASSERT_EQ(msh_hwtmr_open(MSH_HWTMR_SHUTTER, 300, [] { fired++; }), 0);
        rec_sh_state_get()->raw_full = 0;
        rec_sh_vin_isr(nullptr);
        dly_tsk(2);
        fired_free = fired;
        rec_sh_state_get()->raw_full = 1;
        rec_sh_vin_isr(nullptr);
        dly_tsk(2);
        fired_full = fired;
        post(RAW_IMAGE_CAPTURE_START);     // a raw buffer free: status 0
        dly_tsk(2);
        shot_log::get().raw_full_after = shot_log::get().raw_queries;
        post(RAW_IMAGE_CAPTURE_START);     // none: status 1
        dly_tsk(2);
        full_after = rec_sh_state_get()->raw_full;
        ends = shot_log::get().ends;
        msh_hwtmr_close(MSH_HWTMR_SHUTTER);
    });
    EXPECT_TRUE(pacing_on);
    EXPECT_EQ(fired_free, 1);
    EXPECT_EQ(fired_full, 1);
    EXPECT_EQ(ends, (ends_t{{0, REC_SH_END_NEXT}, {0, REC_SH_END_FULL}}));
    EXPECT_EQ(full_after, 1);
}

// ---- exposure times ----------------------------------------------------------------------------

rec_sh_expo_time at(int y, int mon, int d, int h, int mi, int s, int hs)
{
    rtc_tm tm{s, mi, h, d, mon - 1, y, 0, 0, 0};
    rtc_seconds_to_tm(rtc_tm_to_seconds(&tm), &tm);   // week and year day
    return rec_sh_expo_time{tm.sec, tm.min, tm.hour, tm.mday, tm.mon, tm.year, tm.wday, tm.yday, 0, UB(hs)};
}

bool same(const rec_sh_expo_time &a, const rec_sh_expo_time &b)
{
    return a.sec == b.sec && a.min == b.min && a.hour == b.hour && a.mday == b.mday && a.mon == b.mon &&
           a.year == b.year && a.wday == b.wday && a.yday == b.yday && a.hundredths == b.hundredths;
}

TEST_F(Shutter, AnIntervalCarriesThroughTheCalendar)
{
    struct row {
        rec_sh_expo_time from;
        UW ms;
        rec_sh_expo_time want;
    };
    const row rows[] = {
        {at(2026, 12, 31, 23, 59, 59, 95), 100, at(2027, 1, 1, 0, 0, 0, 5)},                 // into the next year
        {at(2026, 3, 14, 10, 20, 30, 0), 2 * 3600 * 1000, at(2026, 3, 14, 11, 20, 30, 0)},   // capped to an hour
        {at(2024, 2, 28, 23, 30, 0, 0), 3600 * 1000, at(2024, 2, 29, 0, 30, 0, 0)},          // a leap year
        {at(2100, 2, 28, 23, 30, 0, 0), 3600 * 1000, at(2100, 3, 1, 0, 30, 0, 0)},           // 2100 is none
        {at(2026, 6, 30, 23, 59, 0, 50), 60 * 1000 + 55, at(2026, 7, 1, 0, 0, 0, 55)},
    };
    std::vector<rec_sh_expo_time> got;
    bool capped = false;
    run([&](ID) {
        for (const row &w : rows) {
            rec_sh_expo_time t = w.from;
            rec_sh_expo_add(&t, w.ms);
            got.push_back(t);
        }
        capped = logtext::printed("Limit time_gap to 1Hour!!!!");
    });
    ASSERT_EQ(got.size(), std::size(rows));
    EXPECT_TRUE(capped);
    for (size_t i = 0; i < got.size(); i++) {
        const rec_sh_expo_time &t = got[i];
        EXPECT_TRUE(same(t, rows[i].want)) << rows[i].ms << ": " << t.year << "-" << t.mon + 1 << "-" << t.mday << " "
                                           << t.hour << ":" << t.min << ":" << t.sec << "." << int(t.hundredths)
                                           << " wd " << t.wday << " yd " << t.yday;
    }
}

// The first record from the RTC, each further one derived from the one before (also when only the
// first was set); an index of 200 is taken as 72; mechanical-shutter captures keep no interval.
TEST_F(Shutter, ExposureTimesOfABurstFollowTheInterval)
{
    rec_sh_expo_time third{}, wrapped{}, no_interval{};
    bool wrong_set = false, wrong_get = false;
    run([&](ID) {
        rtc_init();
        const rtc_tm now{58, 59, 23, 31, 11, 2026, 4, 364, 0};
        ASSERT_EQ(rtc_set_tm(&now), 0);
        G_rec_shutter_cntl.request.capture_flags = REC_SH_CAP_INTERVAL;
        rec_sh_set_expo_time(0, 700);
        rec_sh_get_expo_time(3, &third);   // 1 and 2 derived on the way
        rec_sh_set_expo_time(200, 700);
        wrong_set = logtext::printed("Wrong idx to set expo time 200");
        rec_sh_get_expo_time(200, &wrapped);
        wrong_get = logtext::printed("Wrong idx to get expo time 200");
        G_rec_shutter_cntl.request.capture_flags = REC_SH_CAP_INTERVAL | REC_SH_CAP_MSHUTTER;
        rec_sh_clear_expo_times();
        rec_sh_set_expo_time(0, 700);
        rec_sh_get_expo_time(1, &no_interval);
    });
    EXPECT_TRUE(same(third, at(2027, 1, 1, 0, 0, 0, 10))) << third.year << " " << third.sec << " " << int(third.hundredths);
    EXPECT_TRUE(wrong_set);
    EXPECT_TRUE(wrong_get);
    // record 72: index 71 was empty, so 1 to 72 are derived from the first, 72 x 700 ms after it
    EXPECT_TRUE(same(wrapped, at(2027, 1, 1, 0, 0, 48, 40))) << wrapped.sec << " " << int(wrapped.hundredths);
    EXPECT_EQ(no_interval.year, 0);  // nothing derived
}

// ---- the snapshot log ---------------------------------------------------------------------------

TEST_F(Shutter, TheLogStopsCountingAt64KbAndItsDumpWritesTheOldestPartFirst)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    std::string all;
    UW len = 0;
    int no_log = 0, empty = 0, dumped = -1;
    run_card(img, [&] {
        ASSERT_EQ(cfs_init(), 0);
        no_log = rec_sh_snap_msg_dump("d:\\snap.txt");
        ASSERT_EQ(rec_sh_snap_msg_switch(1), 0);
        // the switch's own lines went in: start afresh
        ASSERT_EQ(rec_sh_snap_msg_switch(0), 0);
        ASSERT_EQ(rec_sh_snap_msg_switch(1), 0);
        all = "snap_msg.base at 0x";   // its line, then "Snapshot msg is on"
        empty = 0;
        for (int i = 0; all.size() < 70000 + 64; i++) {
            char line[64];
            snprintf(line, sizeof line, "line %05d of the snapshot log", i);
            rec_sh_snap_msg(REC_SH_MSG_LF, 0, "%s", line);
            all += std::string(line) + "\n";
        }
        len = rec_sh_snap_msg_length();
        dumped = rec_sh_snap_msg_dump("d:\\snap.txt");
        rec_sh_snap_msg_switch(0);
        empty = rec_sh_snap_msg_dump("d:\\snap.txt");
    });
    EXPECT_EQ(no_log, -1);
    EXPECT_EQ(empty, -1);
    EXPECT_EQ(len, REC_SH_LOG_BYTES);
    ASSERT_EQ(dumped, 0);
    expect_clean(img);
    int st = 0;
    const std::string out = path("snap.txt");
    hosttools::sh("mcopy -n " + m(img) + " ::SNAP.TXT '" + out + "'", &st);
    ASSERT_EQ(st, 0);
    std::ifstream f(out, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), size_t(REC_SH_LOG_BYTES));
    // the newest 64 KB of what was logged, oldest first
    EXPECT_EQ(file.substr(file.size() - 200), all.substr(all.size() - 200));
    const size_t nl = file.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const std::string first_whole = file.substr(nl + 1, 30);
    EXPECT_EQ(all.substr(all.size() - file.size() + nl + 1, 30), first_whole);
}

// Two tasks and a 1 ms cyclic handler logging at once: every line stays whole and the log within
// its 64 KB (AddressSanitizer watches the writes).
TEST_F(Shutter, LoggersInTasksAndAnInterruptHandlerNeverCorruptTheLog)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    UW len = 0;
    int dumped = -1;
    static int done;
    done = 0;
    run_card(img, [&] {
        ASSERT_EQ(cfs_init(), 0);
        ASSERT_EQ(rec_sh_snap_msg_switch(1), 0);
        for (char who : {'A', 'B'})
            spawn(20, [who] {
                for (int i = 0; i < 3000; i++) {
                    rec_sh_snap_msg(REC_SH_MSG_LF | REC_SH_MSG_TIME, 0, "task %c %04d ....................", who, i);
                    if (i % 7 == 0) dly_tsk(1);
                    else rot_rdq(TPRI_SELF);
                }
                done++;
            });
        const T_CCYC cc = {TA_HLNG | TA_STA, 0,
                           reinterpret_cast<FP>(+[](VP_INT) { rec_sh_snap_msg(REC_SH_MSG_LF, 0, "irq ~~~~~~~~~~~~~~~~"); }),
                           1, 0};
        const ER_ID cyc = acre_cyc(&cc);
        ASSERT_GT(cyc, 0);
        while (done < 2) dly_tsk(5);
        stp_cyc(cyc);
        len = rec_sh_snap_msg_length();
        dumped = rec_sh_snap_msg_dump("d:\\stress.txt");
        rec_sh_snap_msg_switch(0);
    });
    EXPECT_EQ(len, REC_SH_LOG_BYTES);
    ASSERT_EQ(dumped, 0);
    int st = 0;
    const std::string out = path("stress.txt");
    hosttools::sh("mcopy -n " + m(img) + " ::STRESS.TXT '" + out + "'", &st);
    ASSERT_EQ(st, 0);
    std::ifstream f(out);
    std::string line;
    std::getline(f, line);   // the oldest line is cut by the wrap
    const std::regex task(R"(\[\d+\] task [AB] \d{4} \.{20})"), irq("irq ~{16}");
    int lines = 0, irqs = 0, bad = 0;
    while (std::getline(f, line)) {
        lines++;
        if (std::regex_match(line, irq)) irqs++;
        else if (!std::regex_match(line, task)) bad++;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(lines, 1000);
    EXPECT_GT(irqs, 10);
}

}  // namespace
