// The photo library's capture set-up as a recording recorder and image-algorithm service see it:
// the records of each capture mode, the quick view and its magnifier on the display channels, the
// still during a recording, the photo-mode preview with its mode-entry callback.
#include "app_fixture.h"
#include "log_text.h"

#include <cstring>
#include <optional>

#include <recorder/rec_codes.h>
#include <recorder/rec_postproc.h>

#include "app3/app_disp.h"
#include "app3/app_lib_ext.h"
#include "app3/app_photo.h"
#include "app3/app_photo_mem.h"
#include "app3/app_pipe.h"
#include "app3/app_sensor.h"
#include "app3/app_video.h"
#include "dispmw/d1.h"

using namespace apptest;
using testsupport::display_fake;
using testsupport::img_algo_fake;
using testsupport::mw_call;

namespace {

using recorder_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;
constexpr int STILL_PIPE = 3;
constexpr UW IMG_STILL_PROC_MODE = 0xc5001e92u, IMG_FLAGS = 0xc500106du, IMG_ALGO = 0xc5001029u, IMG_COUNT = 0xc50010a2u;

// The sensor's still: a first word of 4 (the count of the burst-quality sub-mode 3).
const app_still_info *still_of(int, int)
{
    static app_still_info si = [] {
        app_still_info s{};
        s.kind = 4;
        s.main_w = 2688, s.main_h = 1512, s.thm_w = 160, s.thm_h = 120, s.thm_act_w = 160, s.thm_act_h = 120;
        s.scr_w = 960, s.scr_h = 540, s.scr_act_w = 960, s.scr_act_h = 540;
        s.quality[0] = s.quality[1] = s.quality[2] = 90;
        return s;
    }();
    return &si;
}

// What one capture sent: the still capture and processing records, the quick-view record, and
// the image-algorithm service's still-processing codes.
struct sent {
    std::optional<rec_still_cap_record> cap;
    std::optional<photo_still_proc_rec> proc;
    photo_qv_rec qv{};
    std::vector<UW> codes, flags, algos, counts;
    UB zoom_active = 0;
};

void record_sends(sent &s)
{
    recorder_fake::get().on(REC_CMD_STILL_CAPTURE, [&s](UW, UW p) {
        s.cap = *reinterpret_cast<const rec_still_cap_record *>(uintptr_t(p));
        return 0;
    });
    recorder_fake::get().on(0xba0010e0u, [&s](UW, UW p) {
        s.proc = *reinterpret_cast<const photo_still_proc_rec *>(uintptr_t(p));
        return 0;
    });
    recorder_fake::get().on(0xba0010b6u, [&s](UW, UW p) {
        s.qv = *reinterpret_cast<const photo_qv_rec *>(uintptr_t(p));
        return 0;
    });
}
void collect_img(sent &s)
{
    for (const mw_call &c : img_algo_fake::get().calls_of(IMG_STILL_PROC_MODE)) s.codes.push_back(c.p1);
    for (const mw_call &c : img_algo_fake::get().calls_of(IMG_FLAGS)) s.flags.push_back(c.p2);
    for (const mw_call &c : img_algo_fake::get().calls_of(IMG_ALGO)) s.algos.push_back(c.p1);
    for (const mw_call &c : img_algo_fake::get().calls_of(IMG_COUNT)) s.counts.push_back(c.p1);
}

class AppPhotoCapture : public App {
protected:
    static void up(UW rec_type = APP_PIPE_REC_PHOTO)
    {
        static const app_lib_ext_ops ops = [] {
            app_lib_ext_ops o{};
            o.rec_pipe = [](UW bits) { return bits == APP_PIPE_REC_CURRENT ? STILL_PIPE : -1; };
            return o;
        }();
        app_lib_ext_register(&ops);
        app_photo_reset();
        recorder_fake::get().install();
        img_algo_fake::get().install();
        display_fake::get().install();
        app_sensor_obj.ops.get_still_mode_info = still_of;
        const app_pipe_setup_rec setup = {rec_type, 0};
        app_pipe_setup(&setup, 0);
        recorder_fake::get().calls.clear();
    }
    // The display channels: DCHAN the LCD (or none), FCHAN none or a TV on the TV-out jack.
    static void displays(bool lcd, bool tv)
    {
        app_disp_lib_defaults();
        display_fake::get().install();
        app_set_hdmi_jack(0), app_set_hdmi_option(1), app_set_jack3_state(0), app_set_tv_out_state(tv ? 1 : 0);
        app_disp_select_device(APP_FCHAN, APP_DISP_PREF_AUTO);
        if (!lcd) app_disp_disable(APP_DCHAN);
        app_disp_select_device(APP_DCHAN, APP_DISP_PREF_AUTO);
    }
    void TearDown() override
    {
        app_lib_ext_register(nullptr);
        App::TearDown();
    }
    app_sensor_ops keep_ops = app_sensor_obj.ops;
    void SetUp() override
    {
        App::SetUp();
        keep_ops = app_sensor_obj.ops;
    }
    ~AppPhotoCapture() override { app_sensor_obj.ops = keep_ops; }
};

// Each capture mode's row as the recorder and the image-algorithm service see it. Policy 2: the
// mechanical shutter (0x10) wherever a row may use it; the fitted lens has none.
TEST_F(AppPhotoCapture, EachCaptureModeSendsItsRecords)
{
    struct row {
        const char *what;
        UB mode, sub, burst_single, policy;
        W count;
        UW flags, algo;
        std::vector<UW> codes;
        std::array<UB, 3> bytes;
        UW hold;
    };
    const std::vector<row> rows = {
        {"precise single", 0, 0, 0, 2, 1, 0x10011, 0, {1}, {}, 500},
        {"precise single, automatic shutter without one", 0, 0, 0, 0, 1, 0x10001, 0, {1}, {}, 500},
        {"precise continuous", 0, 1, 0, 2, 1, 0x10011, 0, {2}, {}, 0},
        {"burst until stopped", 0, 2, 0, 2, -1, 0x30011, 0, {3}, {}, 500},
        {"burst of one", 0, 2, 1, 2, 1, 0x30011, 0, {3}, {}, 500},
        {"burst quality: the still's count", 0, 3, 0, 2, 4, 0x30091, 0, {4}, {}, 500},
        {"burst quality continuous", 0, 4, 0, 2, -1, 0xb0011, 1, {5}, {5, 3, 5}, 0},
        {"sub-mode 5: no still processing", 0, 5, 0, 2, 4, 0x1, 0, {}, {}, 0},
        {"multi-frame 1", 1, 0, 0, 2, 3, 0x30019, 7, {0x20}, {}, 500},
        {"noise reduction without a shutter: a plain capture", 2, 0, 0, 2, 1, 0x10001, 0, {0x30}, {}, 0},
        {"HDR", 3, 0, 0, 2, 3, 0xb0011, 111, {0x40}, {2, 3, 0}, 0},
        {"collage", 4, 0, 0, 2, 16, 0x70001, 5, {0x50}, {1, 16, 0}, 0},
        {"multi-frame high ISO", 5, 0, 0, 2, 3, 0xb0011, 104, {0x60}, {1, 0, 3}, 0},
        {"mode 6", 6, 0, 0, 2, 7, 0xb0011, 107, {0x70}, {1, 7, 0}, 0},
        {"natural capture", 7, 0, 0, 2, 2, 0x30011, 110, {0x80}, {}, 0},
        {"mode 8", 8, 0, 0, 2, 1, 0x10011, 0, {0x90}, {}, 0},
    };
    static std::vector<sent> got;
    static bool nr_said;
    got.clear();
    run([&] {
        for (const row &r : rows) {
            up();
            app_photo_set_capture_mode(r.mode);
            app_photo_set_capture_submode(r.sub);
            app_photo_set_burst_single(r.burst_single);
            app_photo_set_mshutter_policy(r.policy);
            app_photo_set_qv_time(500);
            app_photo_set_jpeg_quality(85);
            sent s;
            record_sends(s);
            app_photo_exec_capture();
            collect_img(s);
            got.push_back(s);
        }
        nr_said = logtext::printed("Noise-reduction capture needs M-shutter!!!");
    });
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        const row &r = rows[i];
        const sent &s = got[i];
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(s.cap && s.proc);
        EXPECT_EQ(W(s.cap->count), r.count);
        EXPECT_EQ(s.proc->cap_flags, r.flags);
        EXPECT_EQ(s.proc->algo, r.algo);
        EXPECT_EQ(s.codes, r.codes);
        EXPECT_EQ((std::array<UB, 3>{s.proc->bytes[0], s.proc->bytes[1], s.proc->bytes[2]}), r.bytes);
        EXPECT_EQ(s.qv.hold, r.hold);
        // The flags, the algorithm and the count go to the image-algorithm service too.
        EXPECT_EQ(s.flags, std::vector<UW>{r.flags});
        EXPECT_EQ(s.algos, std::vector<UW>{r.algo});
        EXPECT_EQ(s.counts, std::vector<UW>{UW(r.count)});
    }
    EXPECT_TRUE(nr_said);
    // The collage takes 640 x 480 pictures and points the quick view at its layout, cells in order.
    const sent &collage = got[11];
    EXPECT_EQ(collage.cap->main_w, 640);
    EXPECT_EQ(collage.cap->main_h, 480);
    ASSERT_EQ(collage.qv.extra, app_photo_collage_layout());
    EXPECT_EQ(app_photo_collage_layout()->columns * app_photo_collage_layout()->rows, 16);
    EXPECT_EQ(app_photo_collage_layout()->order[15], 15);
    // Its 16:9 screen-nail keeps a 4:3 part: 720 x 540 of 960 x 540, the thumbnail 160 x 120 whole.
    EXPECT_EQ(collage.cap->scr_act_w, 720);
    EXPECT_EQ(collage.cap->scr_act_h, 540);
    EXPECT_EQ(collage.cap->thm_act_w, 160);
    EXPECT_EQ(collage.cap->thm_act_h, 120);
}

// A count of 0 prints the red line and the records still go; the JPEG size control of a burst
// until stopped counts one picture.
TEST_F(AppPhotoCapture, ACountOfZeroIsSaidAndSent)
{
    static sent s;
    static bool said;
    static std::vector<mw_call> bpp;
    run([] {
        up();
        static app_still_info zero;
        zero = *still_of(0, 0);
        zero.kind = 0;
        app_sensor_obj.ops.get_still_mode_info = [](int, int) -> const app_still_info * { return &zero; };
        app_photo_set_capture_submode(3);
        recorder_fake::get().answer(REC_CMD_BS_SIZE, 10 << 20);
        record_sends(s);
        app_photo_exec_capture();
        said = logtext::printed("The capture number should be set larger than 0!!!!");
        bpp = recorder_fake::get().calls_of(0xba001083u);
    });
    EXPECT_TRUE(said);
    ASSERT_TRUE(s.cap);
    EXPECT_EQ(s.cap->count, 0u);
    EXPECT_EQ(bpp.size(), 1u);
}

// The hold value 800 chooses the magnifier: on the LCD alone only for the precise single picture,
// beside a TV on the first jack in any mode; elsewhere the hold sent is 0.
TEST_F(AppPhotoCapture, TheMagnifierIsChosenByTheDisplays)
{
    struct row {
        const char *what;
        bool lcd, tv;
        UB mode, sub;
        bool magnifier;
    };
    const std::vector<row> rows = {
        {"LCD alone, precise single", true, false, 0, 0, true},
        {"LCD alone, precise continuous", true, false, 0, 1, false},
        {"LCD alone, multi-frame", true, false, 1, 0, false},
        {"TV alone, multi-frame", false, true, 1, 0, true},
        {"neither", false, false, 0, 0, false},
    };
    static std::vector<sent> got;
    got.clear();
    run([&] {
        for (const row &r : rows) {
            up();
            displays(r.lcd, r.tv);
            app_photo_set_capture_mode(r.mode);
            app_photo_set_capture_submode(r.sub);
            app_photo_set_qv_time(APP_PHOTO_QV_MAGNIFIER);
            app_photo_set_qv_channels(3);
            sent s;
            record_sends(s);
            app_photo_exec_capture();
            s.zoom_active = app_photo_get_qv_zoom_active();
            got.push_back(s);
        }
    });
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(got[i].zoom_active, r.magnifier ? 1 : 0);
        EXPECT_EQ((got[i].qv.flags & PHOTO_QV_MAGNIFIER) != 0, r.magnifier);
        EXPECT_EQ(got[i].qv.hold, r.magnifier ? APP_PHOTO_QV_MAGNIFIER : 0u);
        // The channel bits only for a channel with a device.
        EXPECT_EQ((got[i].qv.flags & PHOTO_QV_DCHAN) != 0, r.lcd);
        EXPECT_EQ((got[i].qv.flags & PHOTO_QV_FCHAN) != 0, r.tv);
    }
}

// A still during a recording: one picture of the video mode's size with its 16:9 or 4:3
// thumbnail and screen-nail; nothing on a 50 Hz system; refused while the pipe is capturing.
TEST_F(AppPhotoCapture, TheStillDuringARecording)
{
    struct row {
        const char *what;
        UB system;
        UW state;
        UW aspect;
        UB level;
        UW with_flag;
        int result;
        bool sent;
    };
    const std::vector<row> rows = {
        {"16:9 video", 0, STM_MRECORD, 0x1009, 0, 0, 0, true},
        {"4:3 video, the control on, flag", 0, STM_MRECORD, 0x403, 3, 1, 0, true},
        {"50 Hz: nothing", 1, STM_MRECORD, 0x1009, 0, 0, 0, false},
        {"capturing: refused", 0, STM_CAPTURE, 0x1009, 0, 0, -1, false},
    };
    static std::vector<sent> got;
    static std::vector<int> results;
    static std::vector<size_t> bpps;
    static app_video_mode_info vm;
    got.clear(), results.clear(), bpps.clear();
    run([&] {
        for (const row &r : rows) {
            up();
            vm = app_video_mode_info{1920, 1080, r.aspect, 1001, 30000, 1, 1};
            app_sensor_obj.ops.get_video_mode_info = [](int) -> const app_video_mode_info * { return &vm; };
            app_set_vout_system(r.system);
            recorder_fake::get().answer(REC_CMD_GET_STATE, int(r.state));
            recorder_fake::get().answer(REC_CMD_BS_SIZE, 10 << 20);
            app_photo_set_quality_level(r.level);
            app_photo_set_jpeg_quality(80);
            app_photo_set_qv_time(300);
            app_photo_set_qv_channels(2);
            sent s;
            record_sends(s);
            results.push_back(app_photo_piv_setup(r.with_flag));
            collect_img(s);
            got.push_back(s);
            bpps.push_back(recorder_fake::get().count(0xba001083u));
        }
        app_set_vout_system(0);
    });
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        const row &r = rows[i];
        const sent &s = got[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(results[i], r.result);
        EXPECT_EQ(s.cap.has_value(), r.sent);
        if (!r.sent) continue;
        const bool wide = r.aspect == 0x1009;
        EXPECT_EQ(s.cap->count, 1u);
        EXPECT_EQ(s.cap->main_w, 1920);
        EXPECT_EQ(s.cap->main_h, 1080);
        EXPECT_EQ(s.cap->thm_w, 160);
        EXPECT_EQ(s.cap->thm_act_h, wide ? 90 : 120);
        EXPECT_EQ(s.cap->scr_h, wide ? 540 : 720);
        EXPECT_EQ(s.cap->main_quality, 80);
        EXPECT_EQ(s.proc->cap_flags, r.with_flag ? 1u << 21 : 0u);
        EXPECT_EQ(s.qv.hold, 300u);
        EXPECT_EQ(s.qv.flags & 3u, 2u);
        EXPECT_EQ(bpps[i], r.level == 3 ? 1u : 0u);
        EXPECT_EQ(s.flags.size(), 1u);
    }
}

// The photo-mode preview: the mode-entry callback first, then the preview window of the still's
// shape (at most 320 lines) and the preview request of its sensor mode. The callback answers the
// still list's mode in capture mode 0 (the optical-black handler on), else the mode entry.
TEST_F(AppPhotoCapture, ThePreviewAndItsModeEntry)
{
    struct row {
        const char *what;
        UH main_w, main_h, preview_h;
        UW width, height, aspect;
    };
    const std::vector<row> rows = {
        {"16:9 still", 2688, 1512, 480, 576, 320, 0x1009},
        {"4:3 still", 4000, 3000, 480, 432, 320, 0x403},
        {"3:2 still, a low preview", 3000, 2000, 240, 360, 240, 0x302},
    };
    static std::vector<app_rec_window_rec> windows;
    static std::vector<app_rec_stream_rec> requests;
    static std::vector<UW> order;
    static UW listed_out, entry_out;
    static UH preview_h;
    static app_still_info still;
    windows.clear(), requests.clear(), order.clear();
    run([&] {
        for (const row &r : rows) {
            up();
            still = *still_of(0, 0);
            still.main_w = r.main_w, still.main_h = r.main_h;
            preview_h = r.preview_h;
            app_sensor_obj.ops.get_still_mode_info = [](int, int) -> const app_still_info * { return &still; };
            app_sensor_obj.ops.still_preview_size = [](int, int, UH *w, UH *h) {
                *w = 960, *h = preview_h;
                return 0;
            };
            app_sensor_obj.ops.vin_mode = [](const app_vin_mode_req *q) { return int(q->res_id); };
            app_sensor_obj.ops.still_aspect = [](int, int) { return 0x1009; };
            recorder_fake::get().on(0xba00105eu, [](UW, UW p) {
                windows.push_back(*reinterpret_cast<const app_rec_window_rec *>(uintptr_t(p)));
                return 0;
            });
            recorder_fake::get().on(0xba0010a8u, [](UW, UW p) {
                requests.push_back(*reinterpret_cast<const app_rec_stream_rec *>(uintptr_t(p)));
                return 0;
            });
            EXPECT_EQ(app_photo_preview_setup(), 0);
            if (order.empty())
                for (const mw_call &c : recorder_fake::get().calls) order.push_back(c.cmd);
        }
        // The callback the preview registered, asked as the recorder asks at a capture.
        const std::vector<mw_call> cbs = recorder_fake::get().calls_of(REC_CMD_STILL_CB_2);
        ASSERT_FALSE(cbs.empty());
        auto cb = reinterpret_cast<int (*)(UW, UW)>(uintptr_t(cbs.back().p2));
        app_sensor_obj.ops.get_mode_entry = [](int, int) { return 3; };
        app_sensor_obj.ops.still_list_1 = [](int, int) { return 9; };
        recorder_fake::get().calls.clear();
        cb(UW(uintptr_t(&listed_out)), 0);
        EXPECT_EQ(recorder_fake::get().count(REC_CMD_POSTPROC_ENABLE), 0u);   // no optical-black handler registered
        app_sensor_obj.ops.still_list_1 = [](int, int) { return -1; };
        cb(UW(uintptr_t(&entry_out)), 0);
    });
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), REC_CMD_STILL_CB_2);
    ASSERT_EQ(windows.size(), rows.size());
    ASSERT_EQ(requests.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        const row &r = rows[i];
        SCOPED_TRACE(r.what);
        EXPECT_EQ(windows[i].kind, 1);
        EXPECT_EQ(windows[i].width, r.width);
        EXPECT_EQ(windows[i].height, r.height);
        EXPECT_EQ(windows[i].aspect, r.aspect);
        EXPECT_EQ(windows[i].fr_code, 1);
        EXPECT_EQ(windows[i].tick, 1001u);
        EXPECT_EQ(requests[i].sensor_mode, 45u);   // the still preview's resolution asked of the sensor
        EXPECT_EQ(requests[i].width, 960);
        EXPECT_EQ(requests[i].height, r.preview_h);
        EXPECT_EQ(requests[i].aspect, 0x1009);
        EXPECT_EQ(requests[i].pass2, 1u);
        EXPECT_EQ(requests[i].time_scale, 30000u);
    }
    EXPECT_EQ(listed_out, 9u);
    EXPECT_EQ(entry_out, 3u);
}

}  // namespace
