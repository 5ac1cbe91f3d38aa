// Capture profiling: the 32-record anchor table, wrong indices, clock wrap, and reports whose
// intervals are those of anchors stamped at known virtual times.
#include "rec_fixture.h"
#include "recorder/cap_prof.h"

using namespace rectest;

namespace {

// The profiler is reached through free functions, so its table, kind, configuration and clock
// outlive a test. SetUp puts these four back to a known state after the base set-up; without it,
// records left by one test would take places among the 32 the next one counts on.
class RecProf : public Rec {
protected:
    // Held in a function-local static because the profiler takes a plain function pointer as its
    // clock, which cannot carry a fixture instance. The value survives from test to test, so it
    // must be set before the first mark that uses it.
    static UW &fixed_time()
    {
        static UW t = 0;
        return t;
    }
    static UW fixed_clock() { return fixed_time(); }
    void SetUp() override
    {
        Rec::SetUp();
        cap_prof_reset();
        cap_prof_set_kind(CAP_KIND_NORMAL);
        cap_prof_set_cfg(0);
        cap_prof_set_clock(nullptr);
    }
};

TEST(RecProfDiff, ClockWrapGivesBMinusAMinusOne)
{
    // When b is below a the expected result is one less than the modular difference: from
    // 0xfffffff0 to 0x10 is 0x20 steps, and 0x1f is wanted. Equal values are no wrap and give 0,
    // while 1 to 0 gives 0xfffffffe.
    struct {
        UW a, b, d;
    } cases[] = {{10, 25, 15}, {7, 7, 0}, {0xfffffff0u, 0x10u, 0x1fu}, {0xffffffffu, 0, 0}, {1, 0, 0xfffffffeu}};
    for (auto &c : cases)
        EXPECT_EQ(cap_prof_diff(c.a, c.b), c.d) << std::hex << c.a << " " << c.b;
}

TEST_F(RecProf, TheThirtyThirdPictureIsAnOverloadAndNotRecorded)
{
    start([&] {
        up(false);
        // Pictures 100 to 131 fill the 32 records exactly, so 132 is the first one refused.
        for (UW pic = 100; pic < 132; pic++)
            ASSERT_EQ(cap_prof_set(pic, CAP_A_START, pic), 0);
        EXPECT_EQ(cap_prof_set(132, CAP_A_START, 5), -1);
        EXPECT_TRUE(printed("[CAP_PROF]idx overload"));
        EXPECT_EQ(cap_prof_get(132, CAP_A_START), 0u);
        EXPECT_TRUE(printed("[CAP_PROF]Wrong pic_idx(132) or anchor(0)"));
        // A picture already in the table still records.
        EXPECT_EQ(cap_prof_set(131, CAP_A_CMD, 77), 0);
        EXPECT_EQ(cap_prof_get(131, CAP_A_CMD), 77u);
        // Cleared records are free again.
        EXPECT_EQ(cap_prof_clear(100), 0);
        EXPECT_EQ(cap_prof_set(132, CAP_A_START, 5), 0);
        EXPECT_EQ(cap_prof_clear(999), -1);
        EXPECT_TRUE(printed("[CAP_PROF]Wrong pic_idx(999)"));
    });
    run_ms(50);
}

TEST_F(RecProf, AnAnchorOfAPictureWithoutARecordIsWrong)
{
    start([&] {
        up(false);
        EXPECT_EQ(cap_prof_get(4, CAP_A_EXP_START), 0u);
        EXPECT_TRUE(printed("[CAP_PROF]Wrong pic_idx(4) or anchor(2)"));
        ASSERT_EQ(cap_prof_set(4, CAP_A_EXP_START, 9), 0);
        // Picture 4 has a record by now, so this call fails on the anchor number alone, whereas
        // the first call failed on the missing record.
        EXPECT_EQ(cap_prof_get(4, 40), 0u);
        EXPECT_TRUE(printed("[CAP_PROF]Wrong pic_idx(4) or anchor(40)"));
        // A report mark does not create a record, unlike cap_prof_set for a new picture.
        EXPECT_EQ(rec_cap_prof_mark(5, CAP_A_REPORT), -1);
        EXPECT_TRUE(printed("[CAP_PROF]Wrong pic_idx(5) or anchor(33)"));
    });
    run_ms(50);
}

TEST_F(RecProf, ReportIntervalsAreThoseOfTheStampedAnchors)
{
    start([&] {
        up(false);
        // Each delay runs before its mark, so an interval is the sum of the delays after its first
        // anchor. Anchors 11, 15 and 16 fall at 0, 12 and 42 ms, hence a delay of 12 and a cost of
        // 30; anchors 2 and 3 fall at 77 and 177 ms, hence 100 ms of exposure.
        struct {
            RELTIM after;
            UW anchor;
        } marks[] = {{0, 11}, {12, 15}, {30, 16}, {5, 0}, {10, 1}, {20, 2}, {100, 3},
                     {20, 4}, {5, 5}, {50, 6}, {7, 7}, {80, 8}, {40, CAP_A_REPORT}};
        for (auto &m : marks) {
            dly_tsk(m.after);
            ASSERT_EQ(rec_cap_prof_mark(3, m.anchor), 0) << m.anchor;
        }
        const char *want[] = {
            "[CAP_PROF] Pic3  S1->AF Delay(12ms) Cost(30ms)",
            "[CAP_PROF] Pic3  shutter_lag Cost(20ms)",
            "[CAP_PROF] Pic3  Exposure Cost(100ms)",
            "[CAP_PROF] Pic3  Raw_Readout Cost(20ms)",
            "[CAP_PROF] Pic3  RAW2YUV Delay(5ms) Cost(50ms)",
            "[CAP_PROF] Pic3  YUV2JPG Delay(7ms) Cost(80ms)",
            "[CAP_PROF] Pic3  Back2Preview Cost(40ms)",
        };
        const std::vector<std::string> lines = logtext::last(7);
        ASSERT_EQ(lines.size(), 7u);
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(lines[size_t(i)], want[i]);
        // A phase whose anchors were not stamped is left out of the report instead of showing up
        // as 0 ms.
        EXPECT_FALSE(printed("[CAP_PROF] Pic3  Preflash Cost(0ms)"));
        // The card write: 9 starts it, 10 prints and frees the table.
        rec_cap_prof_mark(3, CAP_A_SD_START);
        dly_tsk(15);
        rec_cap_prof_mark(3, CAP_A_SD_END);
        EXPECT_TRUE(printed("[CAP_PROF] JPG2SD Cost(15ms)"));
        for (unsigned i = 0; i < CAP_PROF_RECORDS; i++)
            EXPECT_EQ(cap_prof_table()[i].pic_idx, CAP_PROF_FREE);
    });
    run_ms(1000);
}

TEST_F(RecProf, ACostAcrossAClockWrap)
{
    start([&] {
        up(false);
        cap_prof_set_clock(fixed_clock);
        // From 0xfffffffa to 5 is 11 modular steps, and the wrap rule takes one off, so the report
        // shows 10 ms.
        fixed_time() = 0xfffffffau;
        rec_cap_prof_mark(1, CAP_A_EXP_START);
        fixed_time() = 5;
        rec_cap_prof_mark(1, CAP_A_EXP_END);
        rec_cap_prof_mark(1, CAP_A_REPORT);
        EXPECT_TRUE(printed("[CAP_PROF] Pic1  Exposure Cost(10ms)"));
        cap_prof_set_clock(nullptr);
    });
    run_ms(50);
}

TEST_F(RecProf, ProcessingKindsAndTheShutterLag)
{
    start([&] {
        up(false);
        cap_prof_set_kind(CAP_KIND_MFHISO);
        // Indexed by distance from the first anchor, which relies on the four anchors being
        // consecutive. Processing spans them all: 8 + 2 + 30 = 40 ms.
        const RELTIM gaps[] = {0, 8, 2, 30};
        for (UW a = CAP_A_GMV_START; a <= CAP_A_BLEND_END; a++) {
            dly_tsk(gaps[a - CAP_A_GMV_START]);
            rec_cap_prof_mark(2, a);
        }
        EXPECT_TRUE(printed("[CAP_PROF_MFHISO] GMV Cost(8ms)"));
        EXPECT_TRUE(printed("[CAP_PROF_MFHISO] MFHISO blending Cost(30ms)"));
        EXPECT_TRUE(printed("[CAP_PROF_MFHISO] Processing Cost(40ms)"));
        // The shutter lag: capture start, stream start, exposure start, then the report.
        struct {
            // The marks fall at 0, 3, 12, 32 and 65 ms. Stream start is 12 - 3 = 9, exposure delay
            // 32 - 12 = 20, shutter lag 32 - 0 = 32 and exposure time 65 - 32 = 33.
            RELTIM after;
            UW stage;
        } stages[] = {{0, 0}, {3, 22}, {9, 23}, {20, 32}, {33, 1}};
        for (auto &s : stages) {
            dly_tsk(s.after);
            rec_sh_lag_mark(s.stage, 0);
        }
        EXPECT_TRUE(printed("[SH_LAG] SENSOR_START_STREAM 9ms"));
        EXPECT_TRUE(printed("[SH_LAG] Expsoure time 33ms"));
        EXPECT_TRUE(printed("[SH_LAG] Exposure_delay 20ms"));
        EXPECT_TRUE(printed("[SH_LAG] Shutter lag time 32ms (until exposure start)"));
        EXPECT_FALSE(printed("[SH_LAG] Set IRIS 0ms"));
    });
    run_ms(500);
}

// With profiling on, the way to focus stamps point 11 (S1) for the picture.
TEST_F(RecProf, TheFocusTransitionStampsS1WhenProfilingIsOn)
{
    start([&] {
        up();
        inst().rec_stm_state = STM_PREVIEW;
        ASSERT_EQ(app().cmd(REC_CMD_PROF_ON, 1, 1), 0);
        EXPECT_EQ(cap_prof_enabled(), 1);
        ASSERT_EQ(app().cmd(REC_CMD_PROF_DEBUG, 1, 3), 0);
        EXPECT_EQ(cap_prof_get_debug(), 3);
        dly_tsk(7);
        // Read right before the request; the exact match below holds only if no virtual time
        // passes before the stamp.
        const UW t = coretest::now_ms();
        request(STM_FFOCUS);
        EXPECT_EQ(inst().rec_stm_state, STM_FFOCUS);
        EXPECT_EQ(cap_prof_get(0, CAP_A_S1), t);
    });
    run_ms(100);
}

}  // namespace
