// The ADAS front end over a scripted library: the 99 ms throttle (across the wrap of the 32-bit
// millisecond count), the frame copy, the library's start and set-up, its outputs in 1/4096 of the
// picture, the warnings (object 290, sound 9, GPIO 36 for about two seconds), the GPS speed in
// km/h, and the stop that waits for a frame in flight.
#include <string.h>

#include <string>
#include <vector>

#include "cardv_fixture.h"
#include "cardv/adas_fe.h"
#include "cardv/gps.h"
#include "mwsys/registry.h"
#include "mwsys/syscmd.h"
#include "recorder/rec_codes.h"
#include "soc/gpio.h"

using namespace cardvtest;

std::vector<UW> sounds;
extern "C" int app_sound_play(UW sound, int) { sounds.push_back(sound); return 0; }
// The chip's answer for the ADAS mode (the DSP driver is not started here).
extern "C" int __wrap_app_sys_query_capacity(UW kind) { return kind == 6 ? 1 : 0; }

namespace {

// The scripted library: what each call answers, and what it was given.
struct fake_lib {
    std::vector<std::string> calls;
    int init_result = 0;
    UW process_ms = 0;                 // virtual time a frame takes
    ivAdas_SceneParams scene = {1, 0, 0, 50, 1};
    ivAdas_LdwParams ldw = {0, 1, 1};
    ivAdas_FcwParams fcw = {0, 0, 1};
    ivAdas_SceneStatus status = {0, nullptr};
    ivAdas_PointPercent left[2] = {{10.0f, 50.0f}, {30.5f, 90.0f}};
    ivAdas_PointPercent right[2] = {{70.0f, 50.0f}, {99.9f, 90.0f}};
    ivAdas_LdwOutput ldw_out = {};
    ivAdas_PointPercent box[2] = {{10.0f, 40.0f}, {30.0f, 40.0f}};
    ivAdas_FcwOutput fcw_out = {};
    bool ldw_event = false, fcw_event = false;
    ivAdas_LdwEvent ldw_ev = {0, 1};
    ivAdas_FcwEvent fcw_ev = {0};
    float speed = -1, heading = -1;
    UB first_luma = 0;
    uint32_t stamp = 0;
    int handle_storage = 0;
};
fake_lib L;
ivAdas_handle *handle() { return reinterpret_cast<ivAdas_handle *>(&L.handle_storage); }

const cardvws_library scripted = {
    [](int32_t w, int32_t h, uint8_t f, float hf, float vf, int32_t g, ivAdas_handle **out) {
        L.calls.push_back("init " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(f) + " " +
                          std::to_string(int(hf)) + " " + std::to_string(int(vf)) + " " + std::to_string(g));
        if (L.init_result == 0) *out = handle();
        return L.init_result;
    },
    [](ivAdas_handle **h) { L.calls.push_back("release"); *h = nullptr; return 0; },
    [](ivAdas_handle *h, const ivAdas_VideoData *v, const ivAdas_AuxData *a, ivAdas_LdwEvent **le, ivAdas_FcwEvent **fe) {
        L.calls.push_back("process");
        L.first_luma = v->p_luma->data[0];
        L.stamp = v->timestampMs;
        L.speed = a->p_gps->speed, L.heading = a->p_gps->heading;
        if (L.process_ms) dly_tsk(L.process_ms);
        L.calls.push_back("processed");
        *le = L.ldw_event ? &L.ldw_ev : nullptr;
        *fe = L.fcw_event ? &L.fcw_ev : nullptr;
        return h ? 0 : IV_ADAS_NULL_HANDLE;
    },
    [](ivAdas_handle *, ivAdas_SceneParams p) { L.scene = p; L.calls.push_back("set_scene"); return 0; },
    [](ivAdas_handle *, ivAdas_SceneParams *p) { *p = L.scene; return 0; },
    [](ivAdas_handle *, ivAdas_SceneStatus **s) { *s = &L.status; return 0; },
    [](ivAdas_handle *, ivAdas_LdwParams p) { L.ldw = p; L.calls.push_back("set_ldw"); return 0; },
    [](ivAdas_handle *, ivAdas_LdwParams *p) { *p = L.ldw; return 0; },
    [](ivAdas_handle *, ivAdas_LdwOutput **o) { *o = &L.ldw_out; return 0; },
    [](ivAdas_handle *, ivAdas_FcwParams p) { L.fcw = p; L.calls.push_back("set_fcw"); return 0; },
    [](ivAdas_handle *, ivAdas_FcwParams *p) { *p = L.fcw; return 0; },
    [](ivAdas_handle *, ivAdas_FcwOutput **o) { *o = &L.fcw_out; return 0; },
    [](ivAdas_handle *, const char **t) { *t = "fake"; return 0; },
};

// The recorder as the front end sees it: the preview client's registration and its switch.
std::vector<std::pair<UW, UW>> switches;
int rec_command(UW cmd, UW, UW p2)
{
    if (cmd == REC_CMD_PREVIEW_PROC_REGISTER) return 3;
    if (cmd == REC_CMD_ENABLE_PREVIEW_PROC) {
        const UW *r = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
        switches.push_back({r[0], r[1]});
    }
    return 0;
}
int none() { return 0; }
int none3(UW, UW, UW) { return 0; }
int none1(UW) { return 0; }
const mw_component_ops rec_ops = {none, none, none, none3, none3, rec_command, none1};

constexpr UW W = 432, H = 240, PITCH = 448;
std::vector<UB> picture(2 * PITCH * H, 0x40);
cardvws_frame_desc frame = {static_cast<UW>(reinterpret_cast<uintptr_t>(picture.data())), PITCH, W, H};

class Adas : public Cardv {
protected:
    void start_front_end()
    {
        install();
        ASSERT_EQ(app_timer_init(), 0);
        L = fake_lib{};
        L.ldw_out = {{1, L.left, 2}, {1, L.right, 2}};
        L.fcw_out = {1, L.box, 2, 0, 0, 0, nullptr};
        sounds.clear();
        switches.clear();
        cardvws_set_library(&scripted);
        int index = -1;
        ASSERT_GE(VQP_system_cmd(MW_SYS_REG_RECORDER, static_cast<UW>(reinterpret_cast<uintptr_t>(&rec_ops)),
                                 static_cast<UW>(reinterpret_cast<uintptr_t>(&index))), 0);
        ASSERT_EQ(app_cardvws_init(), 0);
        ASSERT_EQ(app_cardvws_ldws_start(1), 0);
        ASSERT_EQ(switches, (std::vector<std::pair<UW, UW>>{{3, 1}}));
    }
    static int count(const char *call)
    {
        int n = 0;
        for (const std::string &c : L.calls) n += c == call;
        return n;
    }
    void TearDown() override
    {
        cardvws_set_library(nullptr);
        Cardv::TearDown();
    }
};

// The first frame at once; 98 ms after a processed one skipped, 99 taken; the same across the
// 32-bit wrap of the millisecond count; skipped frames are not kept for later.
TEST_F(Adas, OneFrameEvery99MsAcrossTheMillisecondWrap)
{
    run([&] {
        start_front_end();
        const SYSTIM near_wrap = {7, 0xffffffffu - 150};
        set_tim(&near_wrap);
        struct step {
            UW wait_ms;
            UW processed;   // frames handed to the library after this one
        } const steps[] = {
            {0, 1},     // the first frame after the start: at once
            {98, 1},    // skipped
            {1, 2},     // 99 ms after the processed one (the count wrapped between them)
            {33, 2}, {33, 2}, {32, 2},   // 98 ms in three frames
            {33, 3},                     // 131 ms
            {200, 4},                    // a long gap: one frame, nothing queued
            {0, 4},
        };
        UW k = 0;
        for (const step &s : steps) {
            if (s.wait_ms) dly_tsk(s.wait_ms);
            app_cardvws_preview_cb(&frame);
            EXPECT_EQ(cardvws_frames_processed(), s.processed) << "step " << k;
            k++;
        }
        UW previous = 0, acc = 0;
        cardvws_throttle_state(&previous, &acc);
        EXPECT_LT(previous, 1000u) << "the callback time wrapped";
        EXPECT_EQ(count("process"), 4);
        // The library got the frame's copy, its clock counting from the first processed frame.
        EXPECT_EQ(L.first_luma, 0x40);
        EXPECT_EQ(L.stamp, 99u + 131u + 200u);
        EXPECT_EQ(L.calls.front(), "init 432x240 1 112 65 1");
        EXPECT_TRUE(logged_has("zelv_adas_init(432, 240, 1) OK\n"));
        // The set-up: the lines of the configuration, detection on for both modules.
        EXPECT_EQ(L.scene.b_autoCalibration, 0);
        EXPECT_EQ(L.scene.bottomLinePercent, 80.0f);
        EXPECT_EQ(L.scene.skyLinePercent, 50.0f);
        EXPECT_EQ(L.ldw.b_enabled, 1);
        EXPECT_EQ(L.fcw.b_enabled, 1);
        app_cardvws_ldws_start(0);
        EXPECT_EQ(L.calls.back(), "release");
    });
}

// Lanes and box in 1/4096; a lane departure alone shows bitmap 488, with a forward collision 62
// ("Frontal Vehicle"); object 290 on DCHAN, sound 9 and GPIO 36 high for about two seconds.
TEST_F(Adas, OutputsAndWarnings)
{
    run([&] {
        start_front_end();
        ext_fake &f = ext_fake::get();
        app_cardvws_preview_cb(&frame);
        EXPECT_EQ(cardvws_res.left_valid, 1);
        EXPECT_EQ(cardvws_res.right_valid, 1);
        EXPECT_EQ(std::vector<int>(cardvws_res.left, cardvws_res.left + 4), (std::vector<int>{409, 2048, 1249, 3686}));
        EXPECT_EQ(cardvws_res.vehicle_valid, 1);
        // A box of no height made square: y0 = 40 - 20.
        EXPECT_EQ(std::vector<int>(cardvws_res.vehicle, cardvws_res.vehicle + 4), (std::vector<int>{409, 819, 1228, 1638}));
        EXPECT_TRUE(sounds.empty());
        EXPECT_FALSE(f.shown(2, 290));

        // A lane with one point and an absent vehicle count as not valid.
        L.ldw_out.right.count = 1;
        L.fcw_out.pointCount = 1;
        L.ldw_event = true;
        dly_tsk(99);
        app_cardvws_preview_cb(&frame);
        EXPECT_EQ(cardvws_res.right_valid, 0);
        EXPECT_EQ(cardvws_res.vehicle_valid, 0);
        EXPECT_EQ(f.bitmap(2, 290), 488u);
        EXPECT_TRUE(f.shown(2, 290));
        EXPECT_TRUE(logged_has("Event: Departure"));
        EXPECT_EQ(sounds, std::vector<UW>{9});
        EXPECT_TRUE(soc::gpio_pin_level(CARDV_GPIO_INDICATOR));

        L.fcw_event = true;
        dly_tsk(99);
        app_cardvws_preview_cb(&frame);
        EXPECT_EQ(f.bitmap(2, 290), 62u);
        EXPECT_TRUE(logged_has("Event: Frontal Vehicle"));
        EXPECT_EQ(sounds, (std::vector<UW>{9, 9}));
        L.ldw_event = L.fcw_event = false;
        // Shown through 1.4 s, hidden by 2.6 s, the line low with it.
        serve(1400);
        EXPECT_TRUE(f.shown(2, 290));
        EXPECT_TRUE(soc::gpio_pin_level(CARDV_GPIO_INDICATOR));
        serve(1200);
        EXPECT_FALSE(f.shown(2, 290));
        EXPECT_FALSE(f.shown(1, 290));
        EXPECT_FALSE(soc::gpio_pin_level(CARDV_GPIO_INDICATOR));
        app_cardvws_ldws_start(0);
    });
}

// The distance line every fifth output with a positive distance or time to collision; while both
// are 0 the count waits, and the next positive output is logged at once.
TEST_F(Adas, DistanceLineEveryFifthOutput)
{
    run([&] {
        start_front_end();
        L.fcw_out.distance = 0, L.fcw_out.ttc = 0;
        for (int i = 0; i < 7; i++) {
            app_cardvws_preview_cb(&frame);
            dly_tsk(99);
        }
        EXPECT_FALSE(logged_has("FCW distance: 0.00 m TTC: 0.000 sec\n"));
        L.fcw_out.distance = 21.5f, L.fcw_out.ttc = 3.25f;
        app_cardvws_preview_cb(&frame);
        EXPECT_TRUE(logged_has("FCW distance: 21.50 m TTC: 3.250 sec\n"));
        app_cardvws_ldws_start(0);
    });
}

// The library takes km/h: a speed in mph is converted; no fix or an empty text gives 0.
TEST_F(Adas, GpsSpeedInKilometresAnHour)
{
    run([&] {
        start_front_end();
        memset(&cardv_gps, 0, sizeof cardv_gps);
        struct row {
            int fix;
            UB unit;
            const char *speed, *course;
            float kmh, heading;
        } const rows[] = {
            {1, 0, "46", "84.4", 46.0f, 84.4f},
            {1, 1, "28", "84.4", 45.06f, 84.4f},
            {1, 0, "", "", 0.0f, 0.0f},
            {0, 0, "46", "84.4", 0.0f, 0.0f},
        };
        for (const row &r : rows) {
            cardv_gps.fix_valid = r.fix;
            app_pref[PREF_SPEED_UNIT] = r.unit;
            snprintf(cardv_gps.speed, sizeof cardv_gps.speed, "%s", r.speed);
            snprintf(cardv_gps.course, sizeof cardv_gps.course, "%s", r.course);
            app_cardvws_preview_cb(&frame);
            EXPECT_NEAR(L.speed, r.kmh, 0.01f) << r.speed << " unit " << int(r.unit);
            EXPECT_NEAR(L.heading, r.heading, 0.01f) << r.course;
            dly_tsk(99);
        }
        app_pref[PREF_SPEED_UNIT] = 0;
        app_cardvws_ldws_start(0);
    });
}

// A frame in flight on the recorder's task (the library taking 120 ms) when detection stops: the
// instance is released only after the frame is done; later frames reach nothing.
TEST_F(Adas, StopWaitsForTheFrameInFlight)
{
    run([&] {
        start_front_end();
        L.process_ms = 120;
        const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(+[](VP_INT) {
                               app_cardvws_preview_cb(&frame);
                               ext_tsk();
                           }),
                           20, 16384, nullptr};
        ASSERT_GT(acre_tsk(&ct), 0);
        dly_tsk(30);   // the frame is in the library
        ASSERT_EQ(count("process"), 1);
        app_cardvws_ldws_start(0);
        const std::vector<std::string> tail(L.calls.end() - 3, L.calls.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"process", "processed", "release"}));
        EXPECT_EQ(switches.back(), (std::pair<UW, UW>{3, 0}));
        app_cardvws_preview_cb(&frame);
        EXPECT_EQ(count("process"), 1);
        EXPECT_TRUE(logged_has("Stop LDWS detection"));
    });
}

// A library that cannot be created: the wrapper names its error, the next processed frame tries
// again; the call's errors are logged with their names.
TEST_F(Adas, LibraryErrorsAreNamedAndTheCreationRetried)
{
    run([&] {
        start_front_end();
        L.init_result = IV_ADAS_RESOLUTION_NOT_SUPPORTED;
        app_cardvws_preview_cb(&frame);
        EXPECT_TRUE(logged_has("zelv_adas_init() failed\n"));
        EXPECT_TRUE(logged_has("ivAdas_Init(width, height, frameFormat, horizontalAngleOfViewDegrees, "
                               "verticalAngleOfViewDegrees, b_gpsAvailable, pp_hInstance) - "
                               "IV_ADAS_RESOLUTION_NOT_SUPPORTED (4)"));
        EXPECT_TRUE(logged_has("ivAdas_ProcessFrame(p_hInstance, p_videoData, p_auxData, pp_ldwEvent, pp_fcwEvent) - "
                               "IV_ADAS_NULL_HANDLE (3)"));
        L.init_result = 0;
        dly_tsk(99);
        // A frame for which the DSP published no picture is dropped.
        const cardvws_frame_desc none = {0, 0, 0, 0};
        EXPECT_EQ(app_cardvws_preview_cb(&none), -1);
        EXPECT_EQ(cardvws_frames_processed(), 1u);
        EXPECT_FALSE(logged_has("[app_cardvws_process_preview_stream] get_mpl failed !"));
        dly_tsk(99);
        app_cardvws_preview_cb(&frame);
        EXPECT_EQ(count("set_scene"), 1);
        EXPECT_EQ(cardvws_frames_processed(), 2u);
        // Equal lines change nothing.
        EXPECT_EQ(app_cardvws_set_lines(60, 60), 0);
        EXPECT_FALSE(logged_has("ldws_sky_y:60 ldws_bottom_y:60"));
        EXPECT_EQ(app_cardvws_set_lines(45, 85), 0);
        EXPECT_TRUE(logged_has("ldws_sky_y:45 ldws_bottom_y:85"));
        EXPECT_EQ(cardvws_cfg.sky_y, 45);
        cardvws_cfg.sky_y = 50, cardvws_cfg.bottom_y = 80;
        app_cardvws_ldws_start(0);
    });
}

}  // namespace

// The recording application's ADAS pause and resume (operation 0x5d): a pause stops the
// detection; a resume starts it again only with the lane departure setting on. A picture from
// preview (operation 7) pauses the detection for the capture and starts it again after, also when
// the capture is refused (the application back in preview then).
TEST_F(Adas, TheRecordingApplicationPausesTheDetectionAndForAPictureFromPreview)
{
    run([&] {
        start_front_end();
        switches.clear();
        EXPECT_EQ(rec_car_video_func(0x5d, 0, 0), 0);
        EXPECT_EQ(app_status.ldws_running, 0);
        app_pref[0x79] = 0;
        EXPECT_EQ(rec_car_video_func(0x5d, 1, 0), 0);
        EXPECT_EQ(app_status.ldws_running, 0);
        app_pref[0x79] = 1;
        EXPECT_EQ(rec_car_video_func(0x5d, 1, 0), 0);
        EXPECT_EQ(app_status.ldws_running, 1);
        EXPECT_EQ(switches, (std::vector<std::pair<UW, UW>>{{3, 0}, {3, 1}}));
        switches.clear();
        rec_car_video.state = REC_STATE_PREVIEW;
        EXPECT_LT(rec_car_video_func(0x07, 0, 0), 0);   // no still mode here
        EXPECT_TRUE(logged_has("[REC_CAR_VIDEO] capture refused"));
        EXPECT_EQ(rec_car_video.state, REC_STATE_PREVIEW);
        EXPECT_EQ(switches, (std::vector<std::pair<UW, UW>>{{3, 0}, {3, 1}}));
        EXPECT_EQ(app_status.ldws_running, 1);
        // Without the detection running the picture leaves it off.
        app_cardvws_ldws_start(0);
        switches.clear();
        rec_car_video_func(0x07, 0, 0);
        EXPECT_TRUE(switches.empty());
        EXPECT_EQ(app_status.ldws_running, 0);
    });
}
