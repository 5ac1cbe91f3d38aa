// The continuous AF on the DSP model: a lens with a focus motor in front of the board's sensor,
// the scene blurred by how far the motor stands off the subject's in-focus position, the DSP's
// AF statistics of each frame, and the AF moving the motor through a lens driver. From infinity
// the focus ends within one lens unit of the in-focus position with the picture as sharp as one
// taken there; when the subject moves nearer the AF finds it again. The lens's zoom motor moves
// the subject's in-focus position, and zoom tracking keeps the picture sharp while it runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "aaa/aaa3a.h"
#include "aaa/af.h"
#include "aaa/lens.h"
#include "af_model.h"
#include "imgalgo/img_algo.h"
#include "dsp/aaa_stat.h"
#include "dsp/iav_msg.h"
#include "dsp/idsp_cmds.h"
#include "soc/bus.h"
#include "soc/dsp_model.h"
#include "testsupport/temp_dir.h"
#include "zq4/byteorder.h"
#include "zq4/dsp_bits.h"
#include "zq4/regs/vin.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

constexpr UW PW = 320, PH = 240;
constexpr UB DELAY = 0;   // the statistics show the move the AF asked for a frame before

// The test's motorised lens: its focus motor is the board's.
int focus_status(lens_focus_status *o)
{
    *o = {};
    o->position = UW(soc::dsp_focus_position());
    o->motor = soc::dsp_focus_busy() ? 1 : 0;
    return 0;
}
int focus_near(UW, UW steps) { return soc::dsp_focus_move(soc::dsp_focus_position() + W(steps)); }
int focus_far(UW, UW steps) { return soc::dsp_focus_move(soc::dsp_focus_position() - W(steps)); }

// The lens information of a lens: the motorised one (focus bit, identifier 0x7f, bounds 0..400,
// unit 4, 480 positions a second), or the fixed lens's kind.
UB g_kind = 0x7f;
int g_moves = 0;
int motor_info(UB *info)
{
    memset(info, 0, LENS_INFO_BYTES);
    info[LENS_INFO_CAPS] = g_kind == LENS_KIND_NONE ? 0 : LENS_CAP_FOCUS;
    info[LENS_INFO_KIND] = g_kind;
    put32(info + LENS_INFO_FOCUS_WORDS + 4, UW(soc::DSP_FOCUS_NEAR));
    put16(info + LENS_INFO_FOCUS_HALVES, 4);
    put16(info + LENS_INFO_FOCUS_HALVES + 2, 480);
    return 0;
}
int counted_near(UW speed, UW steps) { return g_moves++, focus_near(speed, steps); }
int counted_far(UW speed, UW steps) { return g_moves++, focus_far(speed, steps); }

lens_drv_ops motor_lens()
{
    lens_drv_ops o{};
    o.get_focus_status = focus_status;
    o.focus_near = focus_near;
    o.focus_far = focus_far;
    return o;
}

// A still clip of fine detail: 6 x 6 squares of random greys.
std::string texture_clip()
{
    static testsupport::temp_dir dir("af_board_");
    const std::string path = dir / "texture.yuv";
    std::ofstream f(path, std::ios::binary);
    std::vector<char> frame(PW * PH * 3 / 2, char(128));
    uint32_t s = 7;
    std::vector<UB> cell((PW / 6 + 1) * (PH / 6 + 1));
    for (UB &c : cell) s = s * 1664525u + 1013904223u, c = UB(30 + (s >> 24) % 190);
    for (UW y = 0; y < PH; y++)
        for (UW x = 0; x < PW; x++) frame[y * PW + x] = char(cell[(y / 6) * (PW / 6 + 1) + x / 6]);
    for (int i = 0; i < 2; i++) f.write(frame.data(), std::streamsize(frame.size()));
    return path;
}

// Statistics on, on the grids the AF reads: AWB 32 x 32 and AE 12 x 8 before the AF's 8 x 5 tiles.
void statistics_on(UB *cfa, UB *rgb)
{
    UB req[AAA_STAT_REQ_SIZE] = {};
    put32(req + 4, addr(rgb));
    put32(req + 8, addr(rgb) + 4 * DSP_AAA_RGB_ENTRY - 1);
    put32(req + 12, addr(cfa));
    put32(req + 16, addr(cfa) + 4 * DSP_AAA_CFA_ENTRY - 1);
    const UW awb[10] = {32, 32, 0, 0, 10, 7, 10, 7, 100, 16300}, ae[8] = {12, 8, 0, 0, 26, 30, 100, 16300},
             af[8] = {8, 5, 0, 0, 40, 48, 40, 48};
    for (UW k = 0; k < 10; k++) put16(req + 20 + 2 * k, awb[k]);
    for (UW k = 0; k < 8; k++) put16(req + 40 + 2 * k, ae[k]);
    for (UW k = 0; k < 8; k++) put16(req + 56 + 2 * k, af[k]);
    const UB on = 1;
    ASSERT_EQ(dsp_aaa_statistics_setup(req, &on, 1), 0);
}

class AfBoard : public Vdsp {
protected:
    void encoding()
    {
        soc::dsp_vin_set_format({PW, PH, 30});
        boot();
        ASSERT_TRUE(to_encode());
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
    }
    // Until one new capture (a wait may end on an event of the frame already seen).
    static void next_capture()
    {
        const uint64_t seen = soc::dsp_vin_frames();
        for (int i = 0; i < 10 && soc::dsp_vin_frames() == seen; i++) EXPECT_EQ(iav_wait_vcap(1, 1000), 0);
    }
    // One frame: the newest statistics to the AF and its move to the lens (af_lens_frame's result).
    static int frame()
    {
        next_capture();
        const UB *m = newest_msg();
        const UB *cfa = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(m + EM_AAA_FIFO_NEXT))));
        const UB *rgb = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(m + EM_RGB_FIFO_NEXT))));
        return af_lens_frame(cfa, rgb);
    }
    // The 3A loop in video preview over the texture clip, its AF entries registered.
    void loop_start(std::string *clip)
    {
        *clip = texture_clip();
        ASSERT_NO_FATAL_FAILURE(encoding());
        ASSERT_EQ(soc::dsp_vin_set_file(*clip), "");
        UB *cfa = dram(4 * DSP_AAA_CFA_ENTRY), *rgb = dram(4 * DSP_AAA_RGB_ENTRY);
        statistics_on(cfa, rgb);
        aaa_stats_reset();
        af_register_entries();
        img_set_curr_mode(4);   // video preview
    }
    // One frame of the loop: the newest statistics as the statistics fetch leaves them; the AF
    // step's result.
    static int loop_step(aaa_algo_state *first, aaa_algo_state *second)
    {
        next_capture();
        const UB *m = newest_msg();
        aaa_set_stat_ptrs(reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(m + EM_AAA_FIFO_NEXT)))),
                          reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(m + EM_RGB_FIFO_NEXT)))));
        return aaa_run_af(UW(uintptr_t(first)), UW(uintptr_t(second)));
    }
    static void loop_end(const std::string &clip)
    {
        lens_register_default();
        aaa_stats_reset();
        img_set_curr_mode(0);
        soc::dsp_focus_off();
        af_set_plugins(nullptr);
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        std::remove(clip.c_str());
        soc::dsp_vin_set_format({});
    }
};

// The focus value the AF measures over the DSP's AF statistics, and the picture's sharpness, as
// the motor sweeps from infinity to the nearest focus: both peak where the subject is sharp, for
// a far and a near subject; the camera's fixed lens answers no focus status, so the AF's frame
// never moves the motor there.
struct sweep {
    W fv_peak = -1, sharp_peak = -1, in_focus = -1;
    UW fv_min = 0, fv_max = 0;
};

TEST_F(AfBoard, TheFocusValueAndTheSharpnessPeakWhereTheSubjectIsSharpAndTheFixedLensNeverMoves)
{
    static sweep sw[2];
    static int fixed_moves = -1, fixed_result = 0, motor_moves = 0;
    static W motor_pos = 0;
    go([this] {
        const std::string clip = texture_clip();
        ASSERT_NO_FATAL_FAILURE(encoding());
        ASSERT_EQ(soc::dsp_vin_set_file(clip), "");
        UB *cfa = dram(4 * DSP_AAA_CFA_ENTRY), *rgb = dram(4 * DSP_AAA_RGB_ENTRY);
        statistics_on(cfa, rgb);
        aftest::start_motorised_lens(1);
        const UW subjects[2] = {40, 16};   // sharp at 100 and at 250
        for (int k = 0; k < 2; k++) {
            soc::dsp_focus_set_subject(subjects[k]);
            sw[k].in_focus = soc::dsp_focus_in_focus();
            uint64_t best_sharp = 0;
            sw[k].fv_min = ~0u;
            soc::dsp_focus_move(0);
            while (soc::dsp_focus_busy()) EXPECT_EQ(iav_wait_vcap(1, 1000), 0);
            for (W p = 0; p <= soc::DSP_FOCUS_NEAR; p += 20) {
                soc::dsp_focus_move(p);
                EXPECT_EQ(iav_wait_vcap(2, 1000), 0);   // the motor there (20 positions: 42 ms)
                const UB *m = newest_msg();
                const UB *c = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(m + EM_AAA_FIFO_NEXT))));
                const UB *r = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(m + EM_RGB_FIFO_NEXT))));
                af_fv_measure(c, r, af_area_row(0), AF_GROUP_CENTRE);
                const UW fv = af_state_ptr()->m.fv;
                if (fv > sw[k].fv_max) sw[k].fv_max = fv, sw[k].fv_peak = p;
                sw[k].fv_min = std::min(sw[k].fv_min, fv);
                const uint64_t sharp = soc::dsp_focus_sharpness(soc::dsp_vin_picture(~0ull), PW, PH);
                if (sharp > best_sharp) best_sharp = sharp, sw[k].sharp_peak = p;
            }
        }
        // On the motorised lens the search moves the motor off infinity through the lens driver.
        soc::dsp_focus_move(0);
        while (soc::dsp_focus_busy()) EXPECT_EQ(iav_wait_vcap(1, 1000), 0);
        aftest::start_motorised_lens(1);
        af_state_ptr()->s.next = 0;
        const lens_drv_ops ops = motor_lens();
        ASSERT_EQ(lens_register_driver(&ops), 0);
        for (int i = 0; i < 20; i++) motor_moves += frame() == 1 ? 1 : 0;
        motor_pos = soc::dsp_focus_position();
        // The camera's fixed lens: no focus status, no move.
        ASSERT_EQ(lens_register_default(), 0);
        while (soc::dsp_focus_busy()) EXPECT_EQ(iav_wait_vcap(1, 1000), 0);
        const W before = soc::dsp_focus_position();
        int moves = 0;
        for (int i = 0; i < 20; i++) {
            EXPECT_EQ(iav_wait_vcap(1, 1000), 0);
            const UB *m = newest_msg();
            const UB *c = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(m + EM_AAA_FIFO_NEXT))));
            const UB *r = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(m + EM_RGB_FIFO_NEXT))));
            const int res = af_lens_frame(c, r);
            if (res != -1) fixed_result = res;
            if (soc::dsp_focus_position() != before) moves++;
        }
        fixed_moves = moves;
        soc::dsp_focus_off();
        af_set_plugins(nullptr);
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        std::remove(clip.c_str());
        soc::dsp_vin_set_format({});
    });
    for (const sweep &k : sw) {
        EXPECT_LE(std::abs(k.fv_peak - k.in_focus), 10) << k.fv_peak << " for " << k.in_focus;
        EXPECT_LE(std::abs(k.sharp_peak - k.in_focus), 10) << k.sharp_peak << " for " << k.in_focus;
        EXPECT_GT(k.fv_max, 20 * (k.fv_min + 1));   // far off the focus the detail is gone
    }
    EXPECT_EQ(sw[0].in_focus, 100);
    EXPECT_EQ(sw[1].in_focus, 250);
    EXPECT_GT(motor_moves, 0);
    EXPECT_GT(motor_pos, 0);
    EXPECT_EQ(fixed_moves, 0);
    EXPECT_EQ(fixed_result, 0);
}

// The continuous AF against the lens: from infinity to a subject 40 cm away (sharp at 100), then
// the subject at 25 cm (sharp at 160): the wait sees the focus value fall, searches again and
// settles within one lens unit (4) of it, the picture as sharp as one taken there.
TEST_F(AfBoard, FromInfinityTheSearchEndsOnTheSubjectAndFindsItAgainWhenItComesNearer)
{
    static W pos[2] = {-1, -1};
    static int frames[2] = {-1, -1};
    static double ratio[2] = {0, 0};
    go([this] {
        const std::string clip = texture_clip();
        ASSERT_NO_FATAL_FAILURE(encoding());
        ASSERT_EQ(soc::dsp_vin_set_file(clip), "");
        UB *cfa = dram(4 * DSP_AAA_CFA_ENTRY), *rgb = dram(4 * DSP_AAA_RGB_ENTRY);
        statistics_on(cfa, rgb);
        soc::dsp_focus_set_subject(40);
        aftest::start_motorised_lens(DELAY);
        af_state_ptr()->s.next = 0;
        const lens_drv_ops ops = motor_lens();
        ASSERT_EQ(lens_register_driver(&ops), 0);
        const UW subjects[2] = {40, 25};   // sharp at 100, then at 160
        for (int k = 0; k < 2; k++) {
            soc::dsp_focus_set_subject(subjects[k]);
            for (int i = 0; i < 120; i++) {
                frame();
                if (af_state_ptr()->s.state == 6 && !soc::dsp_focus_busy() && frames[k] < 0 && (k == 0 || i > 3)) {
                    frames[k] = i;
                    break;
                }
            }
            pos[k] = soc::dsp_focus_position();
            // The picture against one taken with the motor at the subject's in-focus position.
            EXPECT_EQ(iav_wait_vcap(2, 1000), 0);
            const double got = double(soc::dsp_focus_sharpness(soc::dsp_vin_picture(~0ull), PW, PH));
            soc::dsp_focus_move(soc::dsp_focus_in_focus());
            EXPECT_EQ(iav_wait_vcap(3, 1000), 0);
            const double best = double(soc::dsp_focus_sharpness(soc::dsp_vin_picture(~0ull), PW, PH));
            ratio[k] = best > 0 ? got / best : 0;
            soc::dsp_focus_move(pos[k]);
            EXPECT_EQ(iav_wait_vcap(3, 1000), 0);
        }
        lens_register_default();
        soc::dsp_focus_off();
        af_set_plugins(nullptr);
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        std::remove(clip.c_str());
        soc::dsp_vin_set_format({});
    });
    EXPECT_GT(frames[0], 0);
    EXPECT_LE(std::abs(pos[0] - 100), 4) << pos[0];
    EXPECT_GT(frames[1], 0);
    EXPECT_LE(std::abs(pos[1] - 160), 4) << pos[1];
    EXPECT_GE(ratio[0], 0.95);   // as sharp as the picture at the in-focus position, within 5 %
    EXPECT_GE(ratio[1], 0.95);
}

// The 3A loop's AF entries: the restart reads the lens and the frame step (aaa_run_af over the
// frame's statistics pointers) focuses the motorised lens on the subject in video preview; a lens
// of the fixed-lens kind (identifier 0x80, no focus bit) only has its mode tracked and is never
// asked to move.
TEST_F(AfBoard, TheThreeALoopsFrameStepFocusesAMotorLensAndNeverMovesTheFixedLens)
{
    static W pos = -1, fixed_pos = -1;
    static int fixed_moves = -1, settled = -1, step_results = 0;
    static UB fixed_mode = 0, searching_flag = 9, settled_flag = 9;   // the AF's convergence flag
    go([this] {
        std::string clip;
        ASSERT_NO_FATAL_FAILURE(loop_start(&clip));   // video preview: continuous AF
        aaa_af_cfg cfg{};
        cfg.enable = AAA_AF_EN_CAF | AAA_AF_EN_SAF | AAA_AF_EN_ZT;
        img_aaa_set_af_cfg(&cfg);
        lens_drv_ops ops = motor_lens();
        ops.get_info = motor_info;
        ops.focus_near = counted_near, ops.focus_far = counted_far;
        aaa_algo_state first{2, 2, 2}, second{2, 2, 2};
        auto step = [&] {
            if (loop_step(&first, &second) != 0) step_results++;
        };
        for (UB kind : {UB(LENS_KIND_NONE), UB(0x7f)}) {
            g_kind = kind, g_moves = 0;
            soc::dsp_focus_set_subject(40);   // sharp at 100
            soc::dsp_focus_move(0);
            while (soc::dsp_focus_busy()) EXPECT_EQ(iav_wait_vcap(1, 1000), 0);
            ASSERT_EQ(lens_register_driver(&ops), 0);
            ASSERT_EQ(adj_aaa_algo_restart(3, 0), 0);   // the AF restart
            const int frames = kind == LENS_KIND_NONE ? 45 : 150;
            for (int i = 0; i < frames; i++) {
                step();
                if (kind != LENS_KIND_NONE && i == 1) searching_flag = first.af;
                if (kind != LENS_KIND_NONE && af_state_ptr()->s.state == 6 && !soc::dsp_focus_busy() && i > 3) {
                    settled = i;
                    step();   // the frame that sees the motor still
                    settled_flag = first.af;
                    break;
                }
            }
            if (kind == LENS_KIND_NONE) {
                fixed_moves = g_moves, fixed_pos = soc::dsp_focus_position();
                fixed_mode = af_state_ptr()->s.mode;
            } else {
                pos = soc::dsp_focus_position();
            }
        }
        loop_end(clip);
    });
    EXPECT_EQ(fixed_moves, 0);
    EXPECT_EQ(fixed_pos, 0);
    EXPECT_EQ(fixed_mode, AF_MODE_CAF);   // the mode is tracked all the same
    EXPECT_EQ(step_results, 0);
    EXPECT_GT(settled, 0);
    EXPECT_EQ(searching_flag, 1) << "the pre-capture waits while the search runs";
    EXPECT_EQ(settled_flag, 0) << "and goes on once it has settled";
    EXPECT_LE(std::abs(pos - 100), 4) << pos;
}

// The zoom motor of the same lens, and its zoom-focus map: curves for subjects 400, 100, 40, 25
// and 16 cm away, each the model's in-focus position along the zoom (no value where the subject
// would need the focus past the near end).
constexpr UH MAP_CM[] = {400, 100, 40, 25, 16};
constexpr UW MAP_CURVES = sizeof MAP_CM / sizeof MAP_CM[0];
constexpr UW ZOOM_SPEED = 600;   // zoom positions a second: 20 a frame
constexpr UW SUBJECT_CM = 30;    // between the curves of 40 and 25 cm
// Where the zoom starts: past the wide range (below 401), from which a zoom-in follows curve 2.
constexpr W ZOOM_START = 450;
UB g_zoom_dir = 2;               // the motor status of the move under way: 2 zooming in, 1 out
int zoom_status(lens_zoom_status *o)
{
    *o = {};
    o->point = UW(soc::dsp_zoom_position());
    o->speed = soc::dsp_zoom_busy() ? UH(ZOOM_SPEED) : 0;
    o->motor = soc::dsp_zoom_busy() ? g_zoom_dir : 0;
    return 0;
}
int zoom_lens_info(UB *info)
{
    motor_info(info);
    info[LENS_INFO_CAPS] = UB(info[LENS_INFO_CAPS] | LENS_CAP_ZOOM);
    put32(info + LENS_INFO_ZOOM_WORDS, 0);
    put32(info + LENS_INFO_ZOOM_WORDS + 4, UW(soc::DSP_ZOOM_TELE));
    return 0;
}
int focus_table(void *out)
{
    lens_focus_table t{};
    t.curves = UB(MAP_CURVES);
    for (UW c = 0; c < MAP_CURVES; c++) t.cm[c] = MAP_CM[c];
    memcpy(out, &t, sizeof t);
    return 0;
}
int map_lookup(UW curve, UW zoom, void *out)
{
    if (curve >= MAP_CURVES || !out) return -1;
    const W exact = W(uint64_t(soc::DSP_FOCUS_K) * (UW(soc::DSP_ZOOM_TELE) + zoom) /
                      (uint64_t(MAP_CM[curve]) * UW(soc::DSP_ZOOM_TELE)));
    *static_cast<W *>(out) = exact > soc::DSP_FOCUS_NEAR ? W(LENS_FOCUS_NO_VALUE) : soc::dsp_zoom_focus(MAP_CM[curve], W(zoom));
    return 0;
}

// Zoom tracking through the 3A loop's AF step in video preview: the subject 30 cm away lies
// between two curves of the map; while the zoom runs from the middle to the tele end and back to
// the wide end, the AF (zoom tracking only, a lens whose plug-ins interpolate between curves)
// keeps the focus on the subject's own curve, so every frame is as sharp as one taken in focus.
// The same zoom with the AF's zoom tracking off leaves the focus behind and the frames blur.
TEST_F(AfBoard, WhileTheZoomMovesTheFocusFollowsTheSubjectsCurveAndThePicturesStaySharp)
{
    struct run {
        W worst_off = 0;           // the largest |focus - in-focus| seen
        double worst_ratio = 9;    // the least sharpness against a picture in focus
        W tele_focus = -1, start_focus = -1;
        UB modes = 0;              // bit 0 mode 3 seen, bit 1 mode 4 seen
        int frames = 0;
    };
    static run r[2];
    go([this] {
        std::string clip;
        ASSERT_NO_FATAL_FAILURE(loop_start(&clip));
        lens_drv_ops ops = motor_lens();
        ops.get_info = zoom_lens_info;
        ops.get_zoom_status = zoom_status;
        ops.get_focus_table = focus_table;
        ops.focus_lookup = map_lookup;
        aaa_algo_state first{2, 2, 2}, second{2, 2, 2};
        auto step = [&] { loop_step(&first, &second); };
        auto sharpness = [] { return double(soc::dsp_focus_sharpness(soc::dsp_vin_picture(~0ull), PW, PH)); };
        g_kind = 0x15;   // a lens whose plug-ins track between two curves
        for (int k = 0; k < 2; k++) {
            run &o = r[k];
            aaa_af_cfg cfg{};
            cfg.enable = k == 0 ? AAA_AF_EN_ZT : 0;
            img_aaa_set_af_cfg(&cfg);
            soc::dsp_focus_set_subject(SUBJECT_CM);
            soc::dsp_zoom_move(ZOOM_START, 100000);
            soc::dsp_focus_move(soc::dsp_zoom_focus(SUBJECT_CM, ZOOM_START));   // in focus there: 193
            while (soc::dsp_focus_busy() || soc::dsp_zoom_busy()) EXPECT_EQ(iav_wait_vcap(1, 1000), 0);
            ASSERT_EQ(lens_register_driver(&ops), 0);
            ASSERT_EQ(adj_aaa_algo_restart(3, 0), 0);   // the AF restart reads the lens and its map
            EXPECT_EQ(af_state_ptr()->s.curves, MAP_CURVES);
            EXPECT_EQ(af_state_ptr()->s.zoom_upper, soc::DSP_ZOOM_TELE);
            for (int i = 0; i < 3; i++) step();
            o.start_focus = soc::dsp_focus_position();   // (on the lens unit: 192)
            EXPECT_EQ(iav_wait_vcap(2, 1000), 0);
            const double sharp = sharpness();
            for (UB dir : {UB(2), UB(1)}) {
                g_zoom_dir = dir;
                soc::dsp_zoom_move(dir == 2 ? soc::DSP_ZOOM_TELE : 0, ZOOM_SPEED);
                for (int i = 0; i < 200 && soc::dsp_zoom_busy(); i++) {
                    step();
                    o.frames++;
                    if (af_state_ptr()->s.mode == AF_MODE_ZT_UP) o.modes |= 1;
                    if (af_state_ptr()->s.mode == AF_MODE_ZT_DOWN) o.modes |= 2;
                    next_capture();   // the picture of the frame after the AF's move
                    o.worst_off = std::max(o.worst_off, std::abs(soc::dsp_focus_position() - soc::dsp_focus_in_focus()));
                    o.worst_ratio = std::min(o.worst_ratio, sharp > 0 ? sharpness() / sharp : 0);
                }
                EXPECT_FALSE(soc::dsp_zoom_busy());
                for (int i = 0; i < 3; i++) step();   // the zoom stopped: the last correction
                if (dir == 2) o.tele_focus = soc::dsp_focus_position();
            }
        }
        g_kind = 0x7f;
        loop_end(clip);
    });
    // Zoom tracking: both directions tracked, the focus on the curve (200 at the tele end).
    EXPECT_EQ(r[0].modes, 3);
    EXPECT_GT(r[0].frames, 30);   // 550 positions in, 1000 out, 40 between two steps
    EXPECT_LE(r[0].worst_off, soc::DSP_FOCUS_PER_PX / 2) << "focus " << r[0].worst_off << " off the subject";
    EXPECT_GE(r[0].worst_ratio, 0.95);
    // (at the tele end after the last correction: within the unblurred range of the curve)
    EXPECT_LE(std::abs(r[0].tele_focus - soc::dsp_zoom_focus(SUBJECT_CM, soc::DSP_ZOOM_TELE)), soc::DSP_FOCUS_PER_PX / 2)
        << r[0].tele_focus;
    EXPECT_EQ(soc::dsp_zoom_focus(SUBJECT_CM, soc::DSP_ZOOM_TELE), 267);
    // Without it the focus stays where it was and the picture blurs as the zoom runs.
    EXPECT_LE(std::abs(r[1].start_focus - soc::dsp_zoom_focus(SUBJECT_CM, ZOOM_START)), 2);
    EXPECT_EQ(r[1].tele_focus, r[1].start_focus);
    EXPECT_GE(r[1].worst_off, 60);
    EXPECT_LT(r[1].worst_ratio, 0.5);
}

}  // namespace
