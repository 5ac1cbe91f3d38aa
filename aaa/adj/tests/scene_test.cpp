// Scene modes and detection: the histogram ratio at its thresholds (directly and through a
// scripted luma histogram), the four-evaluation confirmation and its restart, the set that
// reaches the colour adjustment per image mode, the parameters refused when stored, and the
// raw-to-raw step's single-shot speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aaa/ae_still.h"
#include "aaa/scene.h"
#include "core_fixture.h"
#include "log_text.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using testsupport::img_algo_fake;

// A 64-bin histogram with `low` of 4096 in the darkest bin and the rest in the brightest: the
// scene code's 256-entry histogram holds low at index 0 and 4096 - low at 255.
UW g_low = 0;
int answer_histogram(UW, UW p2)
{
    struct q {
        UB request, pad[3];
        W bins;
        UW *data;
    } *r = reinterpret_cast<q *>(uintptr_t(p2));
    r->bins = 64;
    for (int k = 0; k < 64; k++) r->data[k] = 0;
    r->data[0] = g_low, r->data[63] = 4096 - g_low;
    return 0;
}

struct seen_t {
    std::vector<const UB *> blocks;
} g_seen;
void capture_ev_wb(UW, UW, const UB *block, const void *, const void *) { g_seen.blocks.push_back(block); }

class Scene : public coretest::Core {
protected:
    std::vector<UB> sets = std::vector<UB>(SCENE_SETS * SCENE_SET_SIZE);
    void run_scene(std::function<void()> body)
    {
        start([this, body] {
            mw_registry_reset();
            img_algo_fake::get().install();
            img_algo_fake::get().answer(IMG_Q_SCENE_RUN, 1);
            img_algo_fake::get().on(IMG_Q_LUMA_HIST, answer_histogram);
            scene_reset();
            ae_still_reset();
            for (UW i = 0; i < SCENE_SETS; i++) {
                UB *s = &sets[i * SCENE_SET_SIZE];
                s[SCENE_SET_TONE_RULE] = 255;   // no tone rule
                s[SCENE_SET_STILL_EV] = UB(i);
                s[SCENE_SET_VIDEO_EV] = UB(100 + i);
            }
            scene_register_sets(sets.data(), SCENE_SETS);
            g_seen = seen_t{};
            static const scene_adj_sink sink = {capture_ev_wb, nullptr, nullptr};
            scene_set_adj_sink(&sink);
            body();
        });
        for (int i = 0; i < 200 && !coretest::body_done(); i++) run_ms(10);
    }
    const UB *still_block(UW set) const { return &sets[set * SCENE_SET_SIZE + SCENE_SET_STILL_EV]; }
};

scene_hist_range range(UW lo, W hi, UH a, UH b, UH c, UH d)
{
    scene_hist_range r{};
    r.enable = 1, r.bin_lo = UH(lo), r.bin_hi = H(hi), r.a = a, r.b = b, r.c = c, r.d = d;
    return r;
}

TEST_F(Scene, HistogramRatioAtItsThresholds)
{
    const scene_hist_range r = range(0, 0, 400, 800, 1600, 2400);
    struct kase {
        UW sum, want;
    } cases[] = {{0, 0}, {400, 0}, {600, 256}, {800, 512}, {1200, 512}, {1600, 512}, {2000, 768}, {2400, 1024},
                 {4000, 1024}};
    for (const kase &k : cases) EXPECT_EQ(scene_hist_ratio(k.sum, &r), k.want) << k.sum;
    // the same through the luma histogram: the range 0 .. 0 sums the darkest share
    run_scene([&] {
        scene_hist_range tri[3] = {r, r, r};
        tri[2].enable = 0;
        for (const kase &k : cases) {
            if (k.sum > 4096) continue;
            g_low = k.sum;
            W third = 0, gamma = 0, le = 0;
            scene_tone_inputs(0, tri, &third, &gamma, &le);
            EXPECT_EQ(third, W(k.want)) << k.sum;
            EXPECT_EQ(gamma, W(k.want)) << k.sum;
            EXPECT_EQ(le, -100);
        }
        // an empty histogram leaves every sum at 0
        img_algo_fake::get().on(IMG_Q_LUMA_HIST, [](UW, UW) { return 0; });
        EXPECT_EQ(scene_hist_rule_ratio(0, &r), 0u);
        scene_range sr = {-5, 300};
        scene_range_limit(&sr);
        EXPECT_EQ(sr.lo, 0);
        EXPECT_EQ(sr.hi, 255);
    });
}

// Detection parameters: rule 0 asks for a face (entry 0: portrait); the last entry is landscape.
scene_detect_param face_rule_param(UB count)
{
    scene_detect_param p{};
    p.count = count;
    p.interval = 0;
    p.scene[0] = SCENE_PORTRAIT;
    p.scene[1] = SCENE_LANDSCAPE;
    p.rule[0].face = 1;
    return p;
}

// Runs the still frame step until the first evaluation is due (the countdown starts at 120).
void past_countdown()
{
    for (int i = 0; i < 120; i++) scene_frame_step(0, 1, 0, 0, nullptr, nullptr, nullptr);
}

TEST_F(Scene, FourEvaluationsRunningApplyAScene)
{
    run_scene([this] {
        UB face[SCENE_FACE_REC_SIZE] = {1, 0};
        scene_detect_param p = face_rule_param(2);
        ASSERT_EQ(scene_store_detect_param(&p), 0);
        past_countdown();
        const UB before = scene_get_still_index(0);
        // portrait, portrait, landscape (restarts), then four portraits: applied at the fourth
        const bool faces[] = {true, true, false, true, true, true, true};
        const UB want[] = {before, before, before, before, before, before, SCENE_PORTRAIT};
        for (size_t i = 0; i < sizeof faces; i++) {
            scene_set_face_record(faces[i] ? face : nullptr);
            scene_frame_step(0, 1, 0, 0, nullptr, nullptr, nullptr);
            EXPECT_EQ(scene_get_still_index(0), want[i]) << i;
        }
        // the set's still EV block reaches the colour adjustment
        ASSERT_FALSE(g_seen.blocks.empty());
        EXPECT_EQ(g_seen.blocks.back(), still_block(SCENE_PORTRAIT));
        // and stays applied while it is seen
        scene_frame_step(0, 1, 0, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(scene_get_still_index(0), SCENE_PORTRAIT);
    });
}

TEST_F(Scene, OneEntryEvaluatesNoRuleAndModeEightSkipsDetection)
{
    run_scene([this] {
        scene_detect_param p = face_rule_param(1);
        p.scene[0] = SCENE_NIGHT;
        p.rule[0].dark_min = 100, p.rule[0].dark_hi = 10;   // would ask for the histogram
        ASSERT_EQ(scene_store_detect_param(&p), 0);
        past_countdown();
        for (int i = 0; i < 4; i++) scene_frame_step(0, 1, 0, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(scene_get_still_index(0), SCENE_NIGHT);
        EXPECT_EQ(img_algo_fake::get().count(IMG_Q_LUMA_HIST), 0u);
        // mode 8: set 1's still block, no detection
        const size_t asked = img_algo_fake::get().count(IMG_Q_SCENE_RUN);
        scene_frame_step(0, 8, 0, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(img_algo_fake::get().count(IMG_Q_SCENE_RUN), asked);
        EXPECT_EQ(g_seen.blocks.back(), still_block(1));
        // video: the channel's video scene index and the video block
        scene_set_video_index(0, 5);
        scene_frame_step(0, 0, 0, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(g_seen.blocks.back(), &sets[5 * SCENE_SET_SIZE + SCENE_SET_VIDEO_EV]);
        // a user scene other than automatic pauses the detection
        scene_set_mode(0, SCENE_AUTO, SCENE_SPORTS);
        scene_frame_step(0, 1, 0, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(g_seen.blocks.back(), still_block(SCENE_SPORTS));
    });
}

TEST_F(Scene, BadParametersAreRefusedWhenStored)
{
    run_scene([] {
        scene_detect_param good = face_rule_param(1);
        good.scene[0] = SCENE_BEACH;
        ASSERT_EQ(scene_store_detect_param(&good), 0);
        scene_detect_param zero = good;
        zero.count = 0;
        scene_detect_param many = good;
        many.count = 37;
        scene_detect_param tone = good;
        tone.tone[2][1] = range(0, 256, 1, 2, 3, 4);
        scene_detect_param hdr = good;
        hdr.hdr[7] = range(300, 310, 1, 2, 3, 4);
        scene_detect_param rule = face_rule_param(2);
        rule.rule[0].bright_min = 5, rule.rule[0].bright_lo = 256;
        for (const scene_detect_param *bad : {&zero, &many, &tone, &hdr, &rule}) {
            EXPECT_EQ(scene_store_detect_param(bad), -1);
            const std::vector<std::string> l = logtext::last(1);
            ASSERT_EQ(l.size(), 1u);
            EXPECT_EQ(l[0].rfind("scene_detect_param refused: ", 0), 0u) << l[0];
        }
        EXPECT_EQ(scene_store_detect_param(nullptr), -1);
        // the good set stays: its one entry is applied
        past_countdown();
        for (int i = 0; i < 4; i++) scene_frame_step(0, 1, 0, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(scene_get_still_index(0), SCENE_BEACH);
    });
}

TEST_F(Scene, RawToRawSingleShotGivesMinusOne)
{
    run_scene([] {
        ae_still_get(0)->debug = 1;
        ae_still_get(0)->p.post_speed = 8;
        for (int shots : {1, 3}) {
            img_algo_fake::get().answer(IMG_Q_SHOT_COUNT, shots);
            UB flags[2] = {7, 7};
            EXPECT_EQ(scene_r2r_3a(flags), 0);
            const std::string want = "--- post_ae_speed : " + std::string(shots == 1 ? "-1" : "8");
            EXPECT_TRUE(logtext::printed(want)) << shots;
            EXPECT_EQ(flags[0], 0);
            EXPECT_EQ(flags[1], 0);
            EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_STILL_ISO_ADJ), size_t(shots == 1 ? 1 : 2));
        }
    });
}

TEST(ScenePrint, NamesAsTheModulePrintsThem)
{
    // no kernel needed for the table itself: the numbering
    EXPECT_EQ(int(SCENE_CAR_DV), 37);
    EXPECT_EQ(int(SCENE_LAST), 39);
    EXPECT_EQ(int(SCENE_AUTO), 254);
}

}  // namespace
