// The AF frame step with the 3A store's AF block: the configuration read each frame (its debug
// word seen once), the enable mask, the SAF parameters loaded for the area 0xffff, the patches
// served one kind a frame, the result block written back while no single AF holds it, the
// capability word, the statistics shifts of the restart, and the moves through the 3A's lens
// moves.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "aaa/aaa3a.h"
#include "aaa/aaa_store.h"
#include "aaa/af.h"
#include "aaa/lens.h"
#include "card_fixture.h"
#include "dsp/aaa_stat.h"
#include "imgalgo/img_algo.h"
#include "log_text.h"
#include "zq4/byteorder.h"
#include "zq4/dsp_ucode.h"

namespace {

class AfFrame : public cardtest::Card {};

// A lens with a focus motor (identifier 0x7f, the built-in set) standing still at 100.
W g_focus = 100;
int g_near = 0, g_far = 0, g_zoom_calls = 0;
int info(UB *i)
{
    memset(i, 0, LENS_INFO_BYTES);
    i[LENS_INFO_CAPS] = LENS_CAP_FOCUS;
    i[LENS_INFO_KIND] = 0x7f;
    wr_le32(i + LENS_INFO_FOCUS_WORDS + 4, 400);
    wr_le16(i + LENS_INFO_FOCUS_HALVES, 4);
    wr_le16(i + LENS_INFO_FOCUS_HALVES + 2, 480);
    return 0;
}
int focus_status(lens_focus_status *o)
{
    *o = {};
    o->position = UW(g_focus);
    return 0;
}
int near_move(UW, UW steps) { return g_near++, g_focus += W(steps), 0; }
int far_move(UW, UW steps) { return g_far++, g_focus -= W(steps), 0; }
int zoom_in(UW, UW) { return g_zoom_calls++, 0; }
int zoom_halt() { return g_zoom_calls++, 0; }

UB g_cfa[0x3000], g_second[0x900];

// The second buffer's last byte is the still-capture flag, not a delay.
static_assert(AF_SECOND_BYTES == DSP_AAA_RGB_ENTRY && AAA_RGB_CAPTURING == AF_SECOND_BYTES - 1,
              "the AF's second buffer is the RGB entry, its last byte the capture flag");

bool printed_line(const std::string &text) { return logtext::printed(text, 64); }

}  // namespace

TEST_F(AfFrame, TheFrameStepTakesItsConfigurationPatchesAndParametersFromTheStore)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    struct seen {
        UH debug_after = 1;
        int log_ready = 0;
        UB mode = 0, row_ok = 0, param_left = 1;
        H caf_a = 0, caf_b = 0, saf_a = 0, saf_skipped = 0;
        UB pending_after1[2] = {}, pending_after2[2] = {};
        bool caf_line = false, saf_line = false, skipped_line = false;
        UW cap = 0;
        UH shift = 0;
        UB marks_kept = 0, marks_busy = 0;
        int moves_after_saf = -1;
        UB caf_next = 0;
        UB delay = 9;
    };
    static seen s;
    run_card(img, [] {
        img_aaa_store_reset();
        aaa_stats_reset();
        af_state_reset();
        af_log_reset();
        lens_drv_ops ops{};
        ops.get_info = info, ops.get_focus_status = focus_status;
        ops.focus_near = near_move, ops.focus_far = far_move;
        ops.zoom_in = zoom_in, ops.zoom_halt = zoom_halt;
        lens_register_driver(&ops);
        g_second[AAA_RGB_CAPTURING] = 1;   // a still capture runs: the AF's delay stays its own
        aaa_set_stat_ptrs(g_cfa, g_second);
        af_register_entries();
        img_set_curr_mode(6);   // the single AF's image mode
        aaa_af_cfg cfg{};
        cfg.enable = AAA_AF_EN_SAF;
        cfg.saf_area = AF_SAF_AREA_PARAMS;
        cfg.saf_time_out = 1800;
        cfg.debug = AF_DEBUG_LOG;
        img_aaa_set_af_cfg(&cfg);
        UB row[AAA_AF_SAF_PARAM_BYTES];
        for (UW k = 0; k < sizeof row; k++) row[k] = UB(k % 3);
        img_aaa_set_af_saf_param(row);
        aaa_af_patches p{};
        p.enable = 1;
        p.pending[0] = p.pending[1] = 1;
        const aaa_af_patch entries[] = {
            {1 * 1024 + 1, 5},  {8 * 1024 + 24, -7}, {9 * 1024 + 1, 3},   // table 9: skipped
            {1 * 1024 + 25, 4}, {2 * 1024 + 8, 11},  {2 * 1024 + 0, 2},   // index 25 and 0: skipped
        };
        memcpy(p.entry, entries, sizeof entries);
        img_aaa_set_af_patches(&p);
        adj_aaa_algo_restart(3, 0);
        aaa_algo_state first{}, second{};
        aaa_run_af(UW(uintptr_t(&first)), UW(uintptr_t(&second)));
        af_state &a = *af_state_ptr();
        aaa_af_cfg after{};
        img_aaa_get_af_cfg(&after);
        s.debug_after = after.debug;
        s.log_ready += printed_line("dump AF data ready\n") ? 1 : 0;
        s.mode = a.s.mode;
        s.row_ok = memcmp(a.saf_row4, row, sizeof row) == 0;
        UB again[AAA_AF_SAF_PARAM_BYTES];
        s.param_left = img_aaa_take_af_saf_param(again) == 0;
        s.caf_a = a.s.caf_table[0][0], s.caf_b = a.s.caf_table[7][23];
        s.caf_line = printed_line("caf(0): id = (1 1), value = 5");
        s.skipped_line = printed_line("caf(3): id = (1 25), value = 4");
        s.pending_after1[0] = img_aaa_af_patches()->pending[0], s.pending_after1[1] = img_aaa_af_patches()->pending[1];
        s.cap = img_aaa_get_af_cap_word();
        s.shift = a.s.stat_shift_base[2];
        s.delay = a.s.delay;
        aaa_run_af(UW(uintptr_t(&first)), UW(uintptr_t(&second)));
        s.saf_a = a.s.saf_table[1][7];
        s.saf_skipped = a.s.saf_table[1][0];
        s.saf_line = printed_line("saf(4): id = (2 8), value = 11");
        s.pending_after2[0] = img_aaa_af_patches()->pending[0], s.pending_after2[1] = img_aaa_af_patches()->pending[1];
        // The same debug word written again acts again.
        cfg.debug = AF_DEBUG_LOG;
        img_aaa_set_af_cfg(&cfg);
        aaa_run_af(UW(uintptr_t(&first)), UW(uintptr_t(&second)));
        s.log_ready += printed_line("dump AF data ready\n") ? 1 : 0;
        // Continuous AF with its enable bit off: the mode follows, the search stays off, nothing moves.
        const int before = g_near + g_far;
        img_set_curr_mode(4);
        for (int i = 0; i < 5; i++) aaa_run_af(UW(uintptr_t(&first)), UW(uintptr_t(&second)));
        s.caf_next = a.s.next;
        s.moves_after_saf = g_near + g_far - before;
        // While a single AF holds the busy byte the store keeps the old result; then it takes it.
        UB res[AAA_AF_RESULT_BYTES] = {};
        img_aaa_set_af_result(res);
        a.result.marks = 9;
        second.af = 1;
        aaa_run_af(UW(uintptr_t(&first)), UW(uintptr_t(&second)));
        img_aaa_get_af_result(res);
        s.marks_busy = res[1];
        second.af = 0;
        aaa_run_af(UW(uintptr_t(&first)), UW(uintptr_t(&second)));
        img_aaa_get_af_result(res);
        s.marks_kept = res[1];
        af_log_reset();
        img_set_curr_mode(0);
        lens_register_default();
        aaa_stats_reset();
        img_aaa_store_reset();
    });
    EXPECT_EQ(s.debug_after, 0) << "the AF's read clears the store's debug word";
    EXPECT_EQ(s.log_ready, 2) << "the same word written twice acts twice";
    EXPECT_EQ(s.mode, AF_MODE_SAF);
    EXPECT_TRUE(s.row_ok) << "the SAF parameters became the windows of area 4";
    EXPECT_FALSE(s.param_left) << "and are taken out of the store";
    EXPECT_EQ(s.caf_a, 5);
    EXPECT_EQ(s.caf_b, -7);
    EXPECT_TRUE(s.caf_line);
    EXPECT_FALSE(s.skipped_line);
    EXPECT_EQ(s.pending_after1[0], 0);
    EXPECT_EQ(s.pending_after1[1], 1) << "one kind a frame";
    EXPECT_EQ(s.saf_a, 11);
    EXPECT_EQ(s.saf_skipped, 0);
    EXPECT_TRUE(s.saf_line);
    EXPECT_EQ(s.pending_after2[1], 0);
    EXPECT_EQ(s.cap, AF_CAP_BUILTIN);
    EXPECT_EQ(s.shift, 8);
    EXPECT_EQ(s.delay, AF_STAT_DELAY);
    EXPECT_EQ(s.marks_busy, 0) << "no write-back while the single AF is busy";
    EXPECT_EQ(s.marks_kept, 9);
    EXPECT_EQ(s.caf_next, 15);
    EXPECT_EQ(s.moves_after_saf, 0);
}

TEST(AfStore, TheLensMovesReachTheDriver)
{
    g_focus = 100, g_near = g_far = g_zoom_calls = 0;
    lens_drv_ops ops{};
    ops.get_focus_status = focus_status;
    ops.focus_near = near_move, ops.focus_far = far_move;
    ops.zoom_in = zoom_in, ops.zoom_halt = zoom_halt;
    ASSERT_EQ(lens_register_driver(&ops), 0);
    const struct {
        aaa_focus_move m;
        int rc;
        W focus;
        int nears, fars;
    } cases[] = {
        {{AAA_FOCUS_ABS, 100, 140}, 0, 140, 1, 0}, {{AAA_FOCUS_ABS, 100, 140}, 0, 140, 1, 0},   // already there
        {{AAA_FOCUS_ABS, 100, 90}, 0, 90, 1, 1},   {{AAA_FOCUS_NEAR, 100, 5}, 0, 95, 2, 1},
        {{AAA_FOCUS_FAR, 100, 10}, 0, 85, 2, 2},   {{3, 100, 10}, -1, 85, 2, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lens_focus_move(&c.m), c.rc);
        EXPECT_EQ(g_focus, c.focus);
        EXPECT_EQ(g_near, c.nears);
        EXPECT_EQ(g_far, c.fars);
    }
    const aaa_zoom_move in = {0, 120, 0}, stop = {1, 0, 0}, bad = {2, 120, 0};
    EXPECT_EQ(lens_zoom_move(&in), 0);
    EXPECT_EQ(lens_zoom_move(&stop), 0);
    EXPECT_EQ(lens_zoom_move(&bad), -1);
    EXPECT_EQ(g_zoom_calls, 2);
    EXPECT_EQ(lens_focus_move(nullptr), -1);
    lens_register_default();
}

// The product case: the camera's fixed lens (the no-lens answers, identifier 0x80) through an
// hour of frames at 30 a second, half of it preview and half recording. No entry point of the
// lens table is ever asked to move focus or zoom, and the bookkeeping runs all the same: the
// frame-rate record, the mode tracking and the statistics set-up.
int g_moves = 0;
int counted_move(UW, UW) { return g_moves++, -1; }
int counted_halt() { return g_moves++, -1; }

TEST_F(AfFrame, AnHourOfPreviewAndRecordingOnTheFixedLensMovesNothing)
{
    const std::string img = pc_card("card.img", 64, "-F 32");
    static int moves = -1;
    static UB mode = 0;
    static UW stat_fps = 0;
    static UH shift = 0;
    run_card(img, [] {
        img_aaa_store_reset();
        aaa_stats_reset();
        af_state_reset();
        af_log_reset();
        lens_drv_ops ops = *lens_default_ops();
        ops.focus_near = ops.focus_far = ops.zoom_in = ops.zoom_out = counted_move;
        ops.focus_halt = ops.zoom_halt = counted_halt;
        g_moves = 0;
        ASSERT_EQ(lens_register_driver(&ops), 0);
        g_second[AAA_RGB_CAPTURING] = 0;
        aaa_set_stat_ptrs(g_cfa, g_second);
        af_register_entries();
        aaa_af_cfg cfg{};
        cfg.enable = AAA_AF_EN_CAF | AAA_AF_EN_SAF | AAA_AF_EN_ZT;
        img_aaa_set_af_cfg(&cfg);
        img_set_curr_mode(4);
        aaa_algo_state first{}, second{};
        constexpr int FRAMES = 3600 * 30;
        for (int f = 0; f < FRAMES; f++) {
            img_set_curr_sub_mode(f < FRAMES / 2 ? 0 : 4);   // preview, then recording
            aaa_run_af(UW(uintptr_t(&first)), UW(uintptr_t(&second)));
        }
        moves = g_moves;
        mode = af_state_ptr()->s.mode;
        stat_fps = af_state_ptr()->s.stat_fps;
        shift = af_state_ptr()->s.stat_shift_base[2];
        img_set_curr_sub_mode(0);
        img_set_curr_mode(0);
        aaa_stats_reset();
        lens_register_default();
    });
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(mode, AF_MODE_CAF);
    EXPECT_EQ(stat_fps, 30u);
    EXPECT_EQ(shift, 8);
}
