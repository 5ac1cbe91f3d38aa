// The AF frame step's bookkeeping: the mode choice, the gain measures and index, the statistics
// shifts and the slot of each mode.
#include <gtest/gtest.h>

#include <string.h>

#include "aaa/af.h"
#include "aaa/lens.h"
#include "core_fixture.h"
#include "log_text.h"

namespace {

int g_calls[5];
void s0(void *) { g_calls[0]++; }
void s1(void *ctx) { g_calls[1] += ctx ? 1 : 100; }
void s2(void *) { g_calls[2]++; }
void s3(void *) { g_calls[3]++; }
void s4(void *) { g_calls[4]++; }

class AfControl : public ::testing::Test {
protected:
    void SetUp() override { af_state_reset(); }
    af_state &af = *af_state_ptr();
};

TEST_F(AfControl, TheModeFollowsTheImageModeAndTheZoomMotor)
{
    const struct {
        UW img, sub, zoom;
        UB mode, next;
    } steps[] = {
        {4, 0, 0, AF_MODE_CAF, 0},       // video preview, zoom at rest: continuous AF from its start
        {4, 0, 2, AF_MODE_ZT_UP, 0},     // away from CAF at once
        {4, 0, 1, AF_MODE_ZT_DOWN, 0},   // between the two tracking modes at once
        {4, 0, 0, AF_MODE_ZT_DOWN, 0},   // back to CAF only when the tracking slot re-arms
        {2, 2, 0, AF_MODE_ZT_DOWN, 0},
        {6, 0, 0, AF_MODE_ZT_DOWN, 0},
        {3, 0, 0, AF_MODE_ZT_DOWN, 0},   // any other image mode leaves the request as it is
    };
    int i = 0;
    for (const auto &st : steps) {
        af.s.next = 99;
        af_mode_update(st.img, st.sub, st.zoom, 0x07);
        EXPECT_EQ(af.s.mode, st.mode) << i;
        if (af.s.next != 99) {
            EXPECT_EQ(af.s.next, st.next) << i;
        }
        i++;
    }
    EXPECT_EQ(af.s.req_mode, AF_MODE_SAF);
    af.s.rearm = 1;   // the zoom-tracking slot, after its final correction
    af_mode_update(6, 0, 0, 0x07);
    EXPECT_EQ(af.s.mode, AF_MODE_SAF);
    EXPECT_EQ(af.s.next, 0);
}

TEST_F(AfControl, ADisabledModeStaysOffAndAnEnableChangeRestartsIt)
{
    af_mode_update(4, 0, 0, 0x02);   // CAF not enabled
    EXPECT_EQ(af.s.mode, AF_MODE_CAF);
    EXPECT_EQ(af.s.next, 15);
    af.s.next = 12;
    af_mode_update(4, 0, 0, 0x02);   // nothing changed
    EXPECT_EQ(af.s.next, 12);
    af_mode_update(4, 0, 0, 0x03);
    EXPECT_EQ(af.s.next, 0);
}

TEST_F(AfControl, GainMeasuresAndIndex)
{
    const struct {
        UW g;
        W gi;
    } idx[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {5, 2}, {6, 3}, {11, 4}, {64, 6}};
    for (const auto &c : idx) EXPECT_EQ(af_gain_index(c.g), c.gi) << c.g;

    af.s.fv_norm_div = 8;
    af_gain_update(1000, 1000, 0, 6u << 16);
    EXPECT_EQ(af.s.gain_measure, 1024);
    EXPECT_EQ(af.s.fv_norm, 1);   // 1024 / 166 = 6, / 8 = 0: at least 1
    EXPECT_EQ(af.s.gi, 3);
    EXPECT_TRUE(af.s.gain_changed);
    af.s.fv_norm_div = 1;
    af_gain_update(1000, 1000, 0, (6u << 16) + 0x7fff);   // rounds to the same g
    EXPECT_EQ(af.s.fv_norm, 6);
    EXPECT_FALSE(af.s.gain_changed);
    af_gain_update(1000, 0, 0, 0);   // no gain range: a measure of 0
    EXPECT_EQ(af.s.gain_measure, 0);
    EXPECT_EQ(af.s.fv_norm, 1);
}

TEST_F(AfControl, TheGainIndexLowersTheStatisticsShifts)
{
    const UH base[4] = {8, 8, 8, 8};
    UH work[4];
    af_stat_shifts(3, base, work);
    for (UH w : work) EXPECT_EQ(w, 5);
    const UH mixed[4] = {4, 8, 2, 8};
    af_stat_shifts(3, mixed, work);   // the shift taken never grows past a smaller base
    EXPECT_EQ(work[0], 1);
    EXPECT_EQ(work[1], 5);
    EXPECT_EQ(work[2], 0);
    EXPECT_EQ(work[3], 6);
}

// The restart's speed class and the frame-rate record print: they run in a kernel task.
class AfFrameRate : public coretest::Core {
protected:
    void run(std::function<void()> body)
    {
        start(std::move(body));
        for (int i = 0; i < 100 && !coretest::body_done(); i++) run_ms(10);
        ASSERT_TRUE(coretest::body_done());
    }
};

TEST_F(AfFrameRate, SpeedClassAndFrameRateRecord)
{
    run([] {
        af_state_reset();
        af_state &af = *af_state_ptr();
        const struct {
            UB photo;
            UW fps, w, h;
            UB cls;
            UW kept;
        } classes[] = {
            {1, 30, 1920, 1080, 1, 30}, {0, 30, 1920, 1080, 7, 30}, {0, 60, 1280, 720, 8, 60}, {0, 25, 1280, 719, 9, 25},
            {0, 0, 1920, 1080, 7, 30},  {0, 0, 640, 480, 9, 30},    {0, 240, 640, 480, 3, 240}, {0, 200, 0, 0, 4, 200},
            {0, 100, 0, 0, 6, 100},     {0, 300, 0, 0, 2, 300},     {0, 120, 1920, 1080, 5, 120}, {0, 61, 0, 0, 5, 61},
        };
        for (const auto &c : classes) {
            EXPECT_EQ(af_speed_class(c.photo, c.fps, c.w, c.h), c.cls) << c.fps << " " << c.w;
            EXPECT_EQ(af.s.fps, c.kept);
        }
        // In order on one state: the rates follow the statistics rate.
        af_state_reset();
        af.lens.max_focus_speed = 1200;
        const struct {
            UW fps, interval;
            UB divider, delay;
            UW stat, algo;
            W limit;
        } frames[] = {
            {30, 1, 1, 0, 30, 30, 40},
            {30, 2, 1, 2, 15, 15, 80},   // every second frame
            {30, 0, 1, 0, 30, 30, 40},   // no interval: 30
            {29, 2, 2, 0, 15, 7, 171},   // rounded up, then the divider
            {60, 1, 0, 0, 60, 30, 40},   // no divider: 30
            {60, 1, 3, 0, 60, 30, 40},   // the same statistics rate: the algorithm rate stays
            {240, 1, 255, 0, 240, 0, 40},   // no step a second: the speed limit stays
        };
        for (const auto &f : frames) {
            af_fps_update(f.fps, f.interval, f.divider, f.delay);
            EXPECT_EQ(af.s.stat_fps, f.stat) << f.fps << "/" << f.interval;
            EXPECT_EQ(af.s.algo_rate, f.algo) << f.fps << "/" << f.interval;
            EXPECT_EQ(af.s.speed_limit, f.limit) << f.fps << "/" << f.interval;
        }
    });
}

TEST_F(AfControl, EachModeCallsItsSlot)
{
    const af_algo_ops ops = {{s0, s1, s2, s3, s4}};
    int ctx = 0;
    const struct {
        UB mode;
        int slot;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {10, 4}, {0, -1}, {6, -1}, {9, -1}, {11, -1}};
    for (const auto &c : cases) {
        memset(g_calls, 0, sizeof g_calls);
        af.s.mode = c.mode;
        af_dispatch(&ops, &ctx);
        for (int i = 0; i < 5; i++) EXPECT_EQ(g_calls[i], i == c.slot ? 1 : 0) << int(c.mode) << " slot " << i;
    }
}

}  // namespace

namespace {

// The camera's fixed lens: the empty set in every mode the image modes lead to asks for no move.
TEST(AfFixedLens, TheEmptySetNeverAsksForAFocusOrZoomMove)
{
    af_state_reset();
    ASSERT_EQ(lens_register_default(), 0);
    UB info[LENS_INFO_BYTES] = {};
    ASSERT_EQ(lens_get_info(info), 0);
    af_set_builtin_slots(nullptr);
    const af_algo_ops builtin = {{af_caf_run, af_saf_run, af_zt_run, [](void *) {}, af_sweep_run}};
    af_set_builtin_slots(&builtin);
    af_plugin_ops plugins{};
    af_algo_ops algos{};
    af_select_algo(&plugins, &algos, info[LENS_INFO_KIND]);
    EXPECT_TRUE(af_algo_is_empty(&algos));
    EXPECT_EQ(plugins.range, nullptr);
    af_state &af = *af_state_ptr();
    EXPECT_EQ(af.s.capability, 0u);
    const struct {
        UW img, sub, zoom;
    } modes[] = {{4, 0, 0}, {4, 0, 2}, {4, 0, 1}, {2, 2, 0}, {6, 0, 0}, {3, 0, 0}, {4, 4, 0}};
    UB busy = 0;
    for (int frame = 0; frame < 30 * 60; frame++) {   // a minute of frames through every mode
        const auto &m = modes[(frame / 97) % 7];
        lens_focus_status fs{};
        lens_zoom_status zs{};
        ASSERT_EQ(lens_get_focus_status(&fs), 0);
        ASSERT_EQ(lens_get_zoom_status(&zs), 0);
        af.lens.focus_pos = af.lens.focus_target = W(fs.position);
        af.lens.zoom_pos = W(zs.point);
        af.s.zoom_speed = af.s.zoom_speed_next = zs.speed;
        af_mode_update(m.img, m.sub, m.zoom, 0x07);
        af_dispatch(&algos, &busy);
        ASSERT_EQ(af.lens.focus_target, af.lens.focus_pos) << frame;
        ASSERT_EQ(af.s.zoom_speed_next, af.s.zoom_speed) << frame;
    }
    EXPECT_EQ(busy, 0);
    af_set_builtin_slots(nullptr);
    lens_clear();
}

}  // namespace

// The progress prints: the debug word and the lens driver's answer choose each slot's hook, and
// each hook prints the line of the AF mode and state with the search's values.
using AfPrint = AfFrameRate;

// What a slot printed: its one line, or "" when its hook printed nothing.
std::string printed_by_slot(UW slot)
{
    log_printf("-- print mark --");
    af_print_call(slot);
    const std::vector<std::string> l = logtext::last(2);
    return l.size() == 2 && l[0] == "-- print mark --" ? l[1] : "";
}

TEST_F(AfPrint, TheDebugWordAndTheLensAnswerChooseTheHooksAndEachPrintsItsLine)
{
    run([] {
        const af_print_hook S = af_print_search, F = af_print_fv, N = af_print_none;
        const struct {
            UH word, time_out;   // the debug word acted on from power-on (0: none)
            UW answer;           // then the lens answer (0: none)
            af_print_hook slot[AF_PRINT_SLOTS];
        } cases[] = {
            {AF_DEBUG_PRINT, 0, 0, {S, N, N}},
            {AF_DEBUG_PRINT, AF_DEBUG_PRINT_FV, 0, {N, F, N}},
            {0x1234, 0, 0, {N, N, N}},
            {0, 0, AF_LENS_PRINT_FV, {N, F, N}},
            {0, 0, AF_LENS_PRINT_SAF, {N, N, F}},
            {0, 0, 147, {N, N, N}},   // the zoom-tracking answer chooses no hook
            {AF_DEBUG_PRINT, 0, AF_LENS_PRINT_SAF, {S, N, F}},
        };
        for (const auto &c : cases) {
            af_log_reset();
            if (c.word) af_debug_control(c.word, c.time_out);
            if (c.answer) af_print_lens_answer(c.answer);
            for (UW i = 0; i < AF_PRINT_SLOTS; i++) EXPECT_EQ(af_print_get(i), c.slot[i]) << std::hex << c.word << " slot " << i;
        }
        // Another word empties every slot again.
        af_debug_control(0x4321, 0);
        for (UW i = 0; i < AF_PRINT_SLOTS; i++) EXPECT_EQ(af_print_get(i), N);

        af_state_reset();
        af_state &af = *af_state_ptr();
        af.ind.v2 = 1, af.ind.v3 = 2, af.ind.v4 = 3, af.ind.v5 = 4, af.ind.v6 = 5, af.ind.v7 = 6, af.ind.rec = 7;
        af.ind.sec_v = 11, af.ind.sec_th = 12, af.ind.fv_th = 13;
        af.s.step = 8, af.lens.focus_pos = 9, af.m.fv = 500, af.s.ref_fv = 480;
        af_print_set(AF_PRINT_SEARCH, af_print_search);
        af_print_set(AF_PRINT_FV, af_print_fv);
        const struct {
            UB mode, state;
            UW slot;
            const char *line;
        } lines[] = {
            {AF_MODE_CAF, 2, AF_PRINT_SEARCH, "V2: 1, V3: 2, V4: 3, V5: 4, V6: 5, V7: 6, rec: 7, f-step: 8, fp: 9(C-FSP)"},
            {AF_MODE_CAF, 4, AF_PRINT_SEARCH, "V2: 1, V3: 2, V4: 3, V5: 4, V6: 5, V7: 6, rec: 7, f-step: 8, fp: 9(C-IFS)"},
            {AF_MODE_CAF, 6, AF_PRINT_SEARCH, "V2: 1, V3: 2, V4: 3, V5: 4, V6: 5, V7: 6, rec: 7  sec: 11(C-WT)"},
            {AF_MODE_CAF, 3, AF_PRINT_SEARCH, ""},   // a state without a line
            {AF_MODE_SAF, 4, AF_PRINT_SEARCH, "f-step: 8, rec: 7, fp: 9(S-FSP)"},
            {AF_MODE_SAF, 6, AF_PRINT_SEARCH, "f-step: 8, rec: 7, fp: 9(S-IFS)"},
            {AF_MODE_CAF, 6, AF_PRINT_FV, "sec_v: 11, sec_th: 12, fv: 500, fv_th: 13 480 ,A: 6(C-WT)"},
            {AF_MODE_CAF, 2, AF_PRINT_SAF, ""},   // the empty hook
        };
        for (const auto &l : lines) {
            af.s.mode = l.mode, af.s.state = l.state;
            EXPECT_EQ(printed_by_slot(l.slot), l.line) << int(l.mode) << "/" << int(l.state);
        }
        // The focus-value line of the climb: FV, ring maximum, group, state, position and target.
        af.s.mode = AF_MODE_CAF, af.s.state = 2, af.s.group = 3, af.h.ring_max = 700, af.lens.focus_target = 10;
        const std::string climb = printed_by_slot(AF_PRINT_FV);
        EXPECT_EQ(climb.rfind("fv:       500, fv_max:       700, bt: 3, A: 2, fpos:    9   10(C-FSP)", 0), 0u) << climb;
        af_log_reset();
    });
}
