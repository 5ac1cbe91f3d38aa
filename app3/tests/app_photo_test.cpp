// The photo library's settings and still-mode selector, its still-pipe wrappers and bit-stream
// sizing as a recording recorder sees them, and the quick-view magnifier's steps.
#include "app_fixture.h"
#include "log_text.h"

#include <array>
#include <cstring>

#include <recorder/raw_cap_shot.h>
#include <recorder/rec_postproc.h>
#include <recorder/rec_codes.h>

#include "app3/app_lib_ext.h"
#include "app3/app_jpgbrc.h"
#include "app3/app_photo.h"
#include "app3/app_photo_mem.h"
#include "app3/app_pipe.h"
#include "app3/app_sensor.h"

using namespace apptest;
using testsupport::mw_call;

namespace {

using recorder_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;
// The application's pipes: only the still pipe (the recorder pipe of the present set-up) exists.
constexpr int STILL_PIPE = 3;
int still_pipe_only(UW bits) { return bits == APP_PIPE_REC_CURRENT ? STILL_PIPE : -1; }

class AppPhoto : public App {
protected:
    static void pipes_up()
    {
        static const app_lib_ext_ops ops = [] {
            app_lib_ext_ops o{};
            o.rec_pipe = still_pipe_only;
            return o;
        }();
        app_lib_ext_register(&ops);
    }
    void TearDown() override
    {
        app_lib_ext_register(nullptr);
        App::TearDown();
    }
};

TEST_F(AppPhoto, PhotoSettingsDriveTheStillModeSelector)
{
    struct row {
        const char *what;
        std::function<void()> set;
        W index, kind;
    };
    const std::vector<row> rows = {
        {"size index", [] { app_photo_set_size_index(3); }, 3, -1},
        {"mode 4: kind 1", [] { app_photo_set_size_index(3), app_photo_set_capture_mode(4); }, 3, 1},
        {"mode 2: kind 0", [] { app_photo_set_size_index(3), app_photo_set_capture_mode(2); }, 3, 0},
        {"mode 0: both 0", [] { app_photo_set_size_index(3), app_photo_set_capture_mode(0); }, 0, 0},
        {"mode 10: both 0", [] { app_photo_set_size_index(3), app_photo_set_capture_mode(10); }, 0, 0},
        {"sub-mode 3: kind 2", [] { app_photo_set_size_index(5), app_photo_set_capture_submode(3); }, 5, 2},
        {"sub-mode 5: index 0", [] { app_photo_set_size_index(5), app_photo_set_capture_submode(5); }, 0, 0},
        {"sub-mode outside mode 0: ignored",
         [] { app_photo_set_size_index(5), app_photo_set_capture_mode(1), app_photo_set_capture_submode(3); }, 5, 0},
    };
    run([&] {
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            app_photo_reset();
            r.set();
            EXPECT_EQ(app_photo_get_still_param_a(), r.index);
            EXPECT_EQ(app_photo_get_still_param_b(), r.kind);
        }
        app_photo_reset();
        app_photo_set_raw_capture(3);
        EXPECT_EQ(app_photo_get_raw_capture(), 1);
        app_photo_set_qv_time(800);
        app_photo_settings s{};
        ASSERT_EQ(app_photo_get_settings(&s), 0);
        EXPECT_EQ(s.qv_time, 800u);
        EXPECT_EQ(s.raw_capture, 1);
    });
}

TEST_F(AppPhoto, PhotoWrappersAndTheBitStreamSizing)
{
    static std::vector<mw_call> calls;
    static int sizing, refused;
    static UW sizing_words[8];
    run([] {
        pipes_up();
        recorder_fake::get().install();
        recorder_fake::get().default_result = 0;
        app_photo_set_brc(1);
        app_photo_set_bpp(4096);
        app_photo_set_flip(5, 1, 3);
        recorder_fake::get().answer(REC_CMD_BS_SIZE, 10 * 1024 * 1024 + 5000);
        recorder_fake::get().answer(REC_CMD_BS_DESC, 70000);
        recorder_fake::get().on(0xba0010aeu, [](UW, UW rec) {
            memcpy(sizing_words, reinterpret_cast<const void *>(uintptr_t(rec)), sizeof sizing_words);
            return 0;
        });
        sizing = app_photo_jpeg_size_setup();
        calls = recorder_fake::get().calls;
        recorder_fake::get().answer(REC_CMD_BS_DESC, -1);
        refused = app_photo_jpeg_size_setup();
    });
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].cmd, 0xba0010d6u);
    EXPECT_EQ(calls[0].p2, 1u);
    EXPECT_EQ(calls[1].cmd, 0xba001083u);
    EXPECT_EQ(calls[1].p2, 4096u);
    // Bits 4-6: (5 ^ 1) & 7; bits 16-23: 1; bit 24: bit 0 of 3; on the recorder as a whole.
    EXPECT_EQ(calls[2], (mw_call{0xba0010ceu, 0, (4u << 4) | (1u << 16) | (1u << 24)}));
    EXPECT_EQ(sizing, 0);
    const UW bs = 10u * 1024 * 1024;
    const UW want[8] = {4, bs, bs, 68 * 1024, 0, 2, 0, bs / 10 * 3};
    for (int i = 0; i < 8; i++) EXPECT_EQ(sizing_words[i], want[i]) << i;
    EXPECT_EQ(refused, -1);
}

TEST_F(AppPhoto, TheMagnifierZoomsAndPansWithinThePicture)
{
    struct step {
        UW op, value;
        int result;
        W x, y, w, h;
        UW factor;
    };
    // A 3000 x 2000 picture: at 1000 (x 3.16) the window is 949 x 632 about the centre.
    const std::vector<step> steps = {
        {1, 1000, 0, 1026, 684, 949, 632, 316},
        {3, 1000, 0, 1026, 618, 949, 632, 316},    // up by 2000 / 30
        {5, 1000, 0, 926, 618, 949, 632, 316},     // left by 3000 / 30
        {2, 400, 0, 650, 434, 1500, 1000, 200},    // x 2 about the window's centre
        {0, 0, 0, 0, 0, 3000, 2000, 100},          // the whole picture
        {4, 100, -1, 0, 0, 3000, 2000, 100},       // nowhere to go
        {2, 10000, 0, 1350, 900, 300, 200, 1000},
        {6, 10000, 0, 1450, 900, 300, 200, 1000},
    };
    static std::vector<app_photo_qv_zoom_rec> seen;
    static std::vector<int> results;
    static int zooms, pans, windows;
    seen.clear(), results.clear(), zooms = pans = 0;
    run([&] {
        pipes_up();
        recorder_fake::get().install();
        app_photo_reset();
        app_photo_set_qv_hook_zoom([](const app_photo_qv_zoom_rec *) { zooms++; });
        app_photo_set_qv_hook_pan([](const app_photo_qv_zoom_rec *) { pans++; });
        ASSERT_EQ(app_photo_qv_prepare_size(3000, 2000, 960, 240), 0);
        EXPECT_EQ(app_photo_qv_state()->factor, 316u);
        EXPECT_EQ(app_photo_qv_state()->out_w, 600);
        for (const step &s : steps) {
            results.push_back(app_photo_qv_zoom(s.op, s.value));
            seen.push_back(*app_photo_qv_state());
        }
        windows = int(recorder_fake::get().count(0xba001103u));
    });
    ASSERT_EQ(seen.size(), steps.size());
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(i);
        const step &s = steps[i];
        EXPECT_EQ(results[i], s.result);
        EXPECT_EQ(seen[i].x, s.x);
        EXPECT_EQ(seen[i].y, s.y);
        EXPECT_EQ(seen[i].w, s.w);
        EXPECT_EQ(seen[i].h, s.h);
        EXPECT_EQ(seen[i].factor, s.factor);
    }
    EXPECT_EQ(windows, 7);
    EXPECT_EQ(zooms, 4);
    EXPECT_EQ(pans, 3);
}

}  // namespace

namespace {

TEST_F(AppPhoto, TheBitRateControlTargetAndBitsPerPixel)
{
    struct row {
        const char *what;
        UB mode, sub, level, force;
        int eval;
        W count;
        UW target_kb;
        int free_bs;
        int result;
        std::vector<UW> bpp;   // the bits per pixel sent (none: the control was off)
        UB qualities[3];       // thumbnail, screen-nail, main when the control is off
    };
    constexpr int MB10 = 10 * 1024 * 1024;
    const std::vector<row> rows = {
        {"single picture: qualities, control off", 0, 0, 0, 0, 0, 1, 0, MB10, 0, {}, {70, 85, 85}},
        {"forced: the target from the size", 0, 0, 0, 1, 0, 1, 0, MB10, 1714, {4792}, {}},
        {"three pictures share the stream", 1, 0, 0, 0, 0, 3, 0, MB10, 1714, {4792}, {}},
        {"more than 15: 15 KB a picture", 7, 0, 0, 0, 0, 20, 0, MB10, 682, {1906}, {}},
        {"until stopped counts as one", 0, 2, 0, 0, 0, -1, 0, MB10, 1714, {4792}, {}},
        {"quality level 3, a set target", 0, 0, 3, 0, 0, 1, 500, MB10, 500, {(500u * 8192 / 4000) * 4096 / 3000}, {}},
        {"no free stream: control off", 2, 0, 0, 0, 0, 2, 0, 0, 0, {}, {0, 0, 0}},
        {"evaluation at quality 95: no limit", 0, 0, 0, 0, 1, 1, 0, 1024, 6000, {16777}, {}},
    };
    static std::vector<int> results;
    static std::vector<std::vector<UW>> bpps;
    static std::vector<std::vector<UW>> brcs;
    static std::vector<rec_still_cap_record> recs;
    results.clear(), bpps.clear(), brcs.clear(), recs.clear();
    run([&] {
        pipes_up();
        for (const row &r : rows) {
            app_photo_reset();
            recorder_fake::get().install();
            recorder_fake::get().answer(REC_CMD_BS_SIZE, r.free_bs);
            app_photo_set_capture_mode(r.mode);
            app_photo_set_capture_submode(r.sub);
            app_photo_set_force_brc(r.force);
            app_photo_set_target_size_kb(r.target_kb);
            app_photo_set_jpeg_quality(r.eval ? 95 : 85);
            app_photo_set_thumb_quality(70);
            app_photo_set_quality_level(r.level);
            rec_still_cap_record rec{};
            rec.count = UW(r.count);
            rec.main_w = 4000, rec.main_h = 3000;
            results.push_back(app_photo_brc_setup(&rec, r.eval));
            std::vector<UW> b, c;
            for (const mw_call &m : recorder_fake::get().calls_of(0xba001083u)) b.push_back(m.p2);
            for (const mw_call &m : recorder_fake::get().calls_of(0xba0010d6u)) c.push_back(m.p2);
            bpps.push_back(b);
            brcs.push_back(c);
            recs.push_back(rec);
        }
    });
    ASSERT_EQ(results.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(results[i], r.result);
        EXPECT_EQ(bpps[i], r.bpp);
        EXPECT_EQ(brcs[i], std::vector<UW>{r.bpp.empty() ? 0u : 1u});
        if (r.bpp.empty() && r.free_bs) {
            EXPECT_EQ(recs[i].thm_quality, r.qualities[0]);
            EXPECT_EQ(recs[i].scr_quality, r.qualities[1]);
            EXPECT_EQ(recs[i].main_quality, r.qualities[2]);
        }
    }
}

// A capture registers raw capture's three callbacks on the still pipe before it starts: the
// video family for the photo pipe, the photo family for recorder type 0x20, the mechanical-shutter
// pair when the settings ask for the shutter on every still.
const app_still_info *one_still_mode(int, int)
{
    static app_still_info si = [] {
        app_still_info s{};
        s.main_w = 2688, s.main_h = 1512, s.thm_w = 160, s.thm_h = 120, s.scr_w = 960, s.scr_h = 540;
        return s;
    }();
    return &si;
}

TEST_F(AppPhoto, ACaptureRegistersTheRawCaptureCallbacksOfItsPipeAndShutter)
{
    struct row {
        const char *what;
        UW rec_type;
        UB policy;
        raw_cap_shot_fn first, following;
        int (*config)(UW, UW);
    };
    const std::vector<row> rows = {
        {"photo pipe, rolling shutter", APP_PIPE_REC_PHOTO, 0, raw_cap_rsh_first, raw_cap_rsh_following, raw_cap_following_config},
        {"photo pipe, shutter always", APP_PIPE_REC_PHOTO, 2, raw_cap_msh_first, raw_cap_msh_following, raw_cap_following_config},
        {"type 0x20, rolling shutter", APP_PIPE_REC_AV2, 0, dsc_snap_rsh_first, dsc_snap_rsh_following, dsc_snap_following_config},
        {"type 0x20, shutter always", APP_PIPE_REC_AV2, 2, dsc_snap_msh_first, dsc_snap_msh_following, dsc_snap_following_config},
    };
    static std::vector<std::vector<mw_call>> got;
    got.clear();
    run([&] {
        pipes_up();
        const auto keep = app_sensor_obj.ops.get_still_mode_info;
        app_sensor_obj.ops.get_still_mode_info = one_still_mode;
        for (const row &r : rows) {
            app_photo_reset();
            app_photo_set_mshutter_policy(r.policy);
            recorder_fake::get().install();
            recorder_fake::get().default_result = 0;
            const app_pipe_setup_rec setup = {r.rec_type, 0};
            app_pipe_setup(&setup, 0);
            recorder_fake::get().calls.clear();
            app_photo_exec_capture();   // (the capture request itself finds no recorder state here)
            std::vector<mw_call> c;
            for (UW cmd : {REC_CMD_CB_FIRST_SHOT, REC_CMD_CB_FOLLOWING_SHOT, REC_CMD_CB_FOLLOWING_CFG})
                for (const mw_call &m : recorder_fake::get().calls_of(cmd)) c.push_back(m);
            got.push_back(c);
        }
        app_sensor_obj.ops.get_still_mode_info = keep;
    });
    ASSERT_EQ(got.size(), rows.size());
    auto word = [](const void *fn) { return UW(uintptr_t(fn)); };
    for (size_t i = 0; i < rows.size(); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        ASSERT_EQ(got[i].size(), 3u);
        EXPECT_EQ(got[i][0], (mw_call{REC_CMD_CB_FIRST_SHOT, UW(STILL_PIPE), word(reinterpret_cast<const void *>(r.first))}));
        EXPECT_EQ(got[i][1], (mw_call{REC_CMD_CB_FOLLOWING_SHOT, UW(STILL_PIPE), word(reinterpret_cast<const void *>(r.following))}));
        EXPECT_EQ(got[i][2], (mw_call{REC_CMD_CB_FOLLOWING_CFG, UW(STILL_PIPE), word(reinterpret_cast<const void *>(r.config))}));
    }
}

// The calibration's still trigger takes one still as the shutter does: the same commands to the
// recorder as app_photo_exec_capture (the still record, the callbacks, the capture); a burst is
// refused with its line and sends nothing.
TEST_F(AppPhoto, TheStillTriggerTakesOneStillAsTheShutterDoesAndRefusesABurst)
{
    static std::vector<mw_call> by_shutter, by_trigger, by_burst;
    static int burst_result = 0;
    static bool said = false;
    run([&] {
        pipes_up();
        const auto keep = app_sensor_obj.ops.get_still_mode_info;
        app_sensor_obj.ops.get_still_mode_info = one_still_mode;
        const app_pipe_setup_rec setup = {APP_PIPE_REC_PHOTO, 0};
        for (std::vector<mw_call> *got : {&by_shutter, &by_trigger, &by_burst}) {
            app_photo_reset();
            recorder_fake::get().install();
            recorder_fake::get().default_result = 0;
            app_pipe_setup(&setup, 0);
            recorder_fake::get().calls.clear();
            if (got == &by_shutter)
                app_photo_exec_capture();
            else if (got == &by_trigger)
                app_photo_still_trigger(0, -1, -1, 0);
            else
                burst_result = app_photo_still_trigger(1, -1, -1, 0);
            *got = recorder_fake::get().calls;
        }
        said = logtext::printed("app_photo_still_trigger: burst 1 refused, one still only");
        app_sensor_obj.ops.get_still_mode_info = keep;
    });
    // The same commands to the same pipes (the records they point to are on the stack).
    auto codes = [](const std::vector<mw_call> &v) {
        std::vector<std::pair<UW, UW>> c;
        for (const mw_call &m : v) c.emplace_back(m.cmd, m.p1);
        return c;
    };
    ASSERT_FALSE(by_shutter.empty());
    EXPECT_EQ(codes(by_trigger), codes(by_shutter));
    EXPECT_EQ(burst_result, -1);
    EXPECT_TRUE(by_burst.empty());
    EXPECT_TRUE(said);
}

}  // namespace

// The photo library's hooks at pipe creation: the JPEG-quality callback to every still pipe, the
// library's four still handlers registered once in the photo pipe's registry and left disabled
// (the raw dump switched on when the command line asks for it), and the calibration's handlers
// (its stand-in here, where the calibration is not linked). Each registered function is the
// library's handler: called with a pipe's picture record it does the handler's work.
TEST_F(AppPhoto, ThePipeHooksRegisterTheStillHandlersOnceAndTheEnablesSwitchThem)
{
    constexpr int PHOTO_PIPE = 5;
    static std::vector<mw_call> got;
    static std::vector<rec_postproc_reg> regs;
    static std::vector<std::array<UW, 3>> enables;
    static bool calib = false, stand_in = false, no_name = false, hdr = false;
    static int dump_result = 0;
    run([&] {
        static const app_lib_ext_ops ops = [] {
            app_lib_ext_ops o{};
            o.rec_pipe = [](UW bits) { return bits == APP_PIPE_REC_PHOTO ? PHOTO_PIPE : bits == APP_PIPE_REC_CURRENT ? STILL_PIPE : -1; };
            return o;
        }();
        app_lib_ext_register(&ops);
        app_photo_reset();
        recorder_fake::get().install();
        recorder_fake::get().on(REC_CMD_POSTPROC_REGISTER, [](UW, UW p2) {
            regs.push_back(*reinterpret_cast<const rec_postproc_reg *>(uintptr_t(p2)));
            return int(regs.size()) - 1;
        });
        recorder_fake::get().on(REC_CMD_POSTPROC_ENABLE, [](UW, UW p2) {
            const rec_postproc_enable &e = *reinterpret_cast<const rec_postproc_enable *>(uintptr_t(p2));
            enables.push_back({UW(e.id), e.mode, e.kind});
            return 0;
        });
        app_photo_pipe_hooks(1);
        app_photo_pipe_hooks(0);   // again: the ids are kept, nothing registered twice
        app_photo_enable_yuv_dump(1);
        app_photo_disable_proc_handlers();
        got = recorder_fake::get().calls;
        calib = logtext::printed("calib_postproc_register not built");
        stand_in = logtext::printed("app_photo_reg_raw_dump not built") || logtext::printed("app_photo_enable_raw_dump not built");
        // The raw dump asks the DCF for the still's name (none here) and says so; the result
        // handler prints the record's result word for an HDR capture.
        rec_postproc_picture pic{};
        const UW res = 7;
        memcpy(pic.rest, &res, sizeof res);
        ASSERT_EQ(regs.size(), 4u);
        dump_result = regs[0].fn(UW(uintptr_t(&pic)), 0);
        no_name = logtext::printed("photo_dump_still_raw: app_dmf_pre_create_file fail");
        app_photo_set_capture_mode(3);
        regs[3].fn(UW(uintptr_t(&pic)), 0);
        hdr = logtext::printed("[APP_HDR]Result 7");
    });
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], (mw_call{REC_CMD_JPEG_BRC_CB, 0, UW(reinterpret_cast<uintptr_t>(app_photo_jpgbrc_quality))}));
    for (const mw_call &c : got) {
        if (c.cmd == REC_CMD_POSTPROC_REGISTER || c.cmd == REC_CMD_POSTPROC_ENABLE) {
            EXPECT_EQ(c.p1, UW(PHOTO_PIPE));
        }
    }
    ASSERT_EQ(regs.size(), 4u) << "the raw dump, the YUV dump, the optical black and the result, once each";
    for (size_t i = 0; i < regs.size(); i++) {
        EXPECT_NE(regs[i].fn, nullptr) << i;
        for (size_t j = 0; j < i; j++) EXPECT_NE(regs[i].fn, regs[j].fn) << i << " " << j;
    }
    // The raw dump on raws (id 0) from the first hooks only; the YUV dump on YUV pictures; the
    // optical-black and result handlers off.
    const std::vector<std::array<UW, 3>> want = {{0, 2, 0}, {1, 1, 0}, {2, 0, 3}, {3, 0, 3}};
    EXPECT_EQ(enables, want);
    EXPECT_TRUE(calib);
    EXPECT_FALSE(stand_in);
    EXPECT_EQ(dump_result, -1);
    EXPECT_TRUE(no_name);
    EXPECT_TRUE(hdr);
}
