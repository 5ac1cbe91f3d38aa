// The main function on the host against the fakes and scripted stand-ins: the order of its
// start-up at its key points, the first application, the boot manager's posts and end, and the
// kernel command-line keys of the start-up.
#include <algorithm>

#include "app_fixture.h"
#include "app3/app_stream.h"

#include "app3/app_brcmon.h"
#include "app3/app_video.h"
#include "soc/gpio.h"

using namespace apptest;

extern app_md_event_fn apptest_md_cb;   // the callback the core registered (standin_fakes.cpp)

namespace {

class AppCore : public App {};

size_t index_of(const std::string &call)
{
    const auto &c = standin_log::get().calls;
    return static_cast<size_t>(std::find(c.begin(), c.end(), call) - c.begin());
}

}  // namespace

TEST_F(AppCore, MainFunctionStartsInOrder)
{
    struct c {
        const char *what;
        int hdmi_poll;        // what polling jack 3 answers
        const char *started;  // the first application's start
    };
    const c cases[] = {
        {"no HDMI: the power-on application", 0, "power_on_start(0,0)"},
        {"HDMI with resolution 3: the recording application", 1, "rec_start(0,0)"},
    };
    for (const c &k : cases) {
        run([&] {
            script("app_util_poll_jack", {k.hdmi_poll});
            uint32_t t0 = coretest::now_ms();
            spawn(20, [] { app_main(); });
            dly_tsk(2000);
            // preferences before the card manager, loaded and saved as the defaults
            EXPECT_TRUE(standin_log::get().has("app_card_init(1,0)")) << k.what;
            EXPECT_TRUE(logged_has("Save default preference")) << k.what;
            // the registration, then the first application
            EXPECT_LT(index_of("cardv_register_apps(0,0)"), index_of(k.started)) << k.what;
            EXPECT_LT(index_of(k.started), index_of("app_card_init(1,0)")) << k.what;
            if (k.hdmi_poll) {
                EXPECT_EQ(app_pref[PREF_SYS_MODE], 3) << k.what;
                EXPECT_EQ(app_status.jack_flags & APP_JACK_HDMI, APP_JACK_HDMI) << k.what;
            }
            EXPECT_TRUE(logged_has("========== MEMORY POOL STATISTICS =========")) << k.what;
            EXPECT_TRUE(logged_has("NON-HEAP: Total Remain   = ")) << k.what;
            EXPECT_FALSE(logged_has("ref_mpl(HEAP) failed")) << k.what;
            // the boot manager posted its stages (the first application saw them) and was deleted
            const auto &calls = standins();
            for (UW stage : {HMSG_BOOT_STAGE1, HMSG_BOOT_STAGE2, HMSG_BOOT_STAGE3})
                EXPECT_NE(std::find(calls.begin(), calls.end(), "power_on_msg(" + std::to_string(static_cast<long>(stage)) + ",0)"), calls.end())
                    << k.what;
            EXPECT_EQ(app_boot_mgr.running, 0u) << k.what;
            // no zoom and no focus: no logo, the backlight after the panel's power-on delay
            EXPECT_EQ(app_status.boot_flags & APP_BOOT_LOGO_SHOWN, 0) << k.what;
            EXPECT_EQ(testsupport::display_fake::get().count(0xb7001040u), 0u) << k.what;
            const auto bl = std::find_if(calls.begin(), calls.end(),
                                         [](const std::string &s) { return s.rfind("app_disp_set_backlight(2,", 0) == 0; });
            ASSERT_NE(bl, calls.end()) << k.what;
            EXPECT_GE(std::stoul(bl->substr(25)), t0 + 300) << k.what;
            EXPECT_TRUE(soc::gpio_pin_level(92)) << k.what;
            // the motion detector: the callback, then the four quadrants of its grid
            EXPECT_EQ(apptest_md_cb, &app_md_event_cb) << k.what;
            EXPECT_LT(index_of("app_md_register_cb(0,0)"), index_of("app_md_set_roi(0: 0,0 6x4 1,45,1)")) << k.what;
            size_t last = index_of("app_md_init(0,0)");
            for (const char *roi : {"app_md_set_roi(0: 0,0 6x4 1,45,1)", "app_md_set_roi(1: 6,0 6x4 1,45,1)",
                                    "app_md_set_roi(2: 0,4 6x4 1,45,1)", "app_md_set_roi(3: 6,4 6x4 1,45,1)"}) {
                EXPECT_LT(last, index_of(roi)) << roi;
                last = index_of(roi);
            }
            EXPECT_LT(last, index_of("app_card_init(1,0)")) << k.what;
            EXPECT_EQ(app_status.initialising, 0) << k.what;
            // the initialisation registered the stream back-ends, the USB ones too
            for (UW type : {APP_STREAM_FILE, APP_STREAM_MEMORY, APP_STREAM_ASYNC, APP_STREAM_CUSTOM, APP_STREAM_USB_PCCAM,
                            APP_STREAM_USB_JPEG, APP_STREAM_NULL})
                EXPECT_GE(app_stream_ids[type], 0) << k.what << " stream type " << type;
            app_post_exit();
            dly_tsk(10);
            EXPECT_TRUE(logged_has("Exit handler application!")) << k.what;
        });
        ASSERT_FALSE(HasFailure()) << k.what;
        power_cycle();
    }
}

// The boot logo: a lens with zoom or focus gets the logo drawn with its colour tables; a zoom
// lens holds it until the zoom-poll cyclic handler sees the motor at rest, then the core ends
// it (backlight on, buffers back to the heap) and deletes the handler; logo=disable shows none.
TEST_F(AppCore, BootLogoAndZoomPoll)
{
    struct c {
        const char *what;
        const char *cmdline;
        int lens, zoom;
        bool logo, polled;
    };
    const c cases[] = {
        {"zoom lens", nullptr, 1, 1, true, true},
        {"focus-only lens: the logo without a poll", nullptr, 2, 0, true, false},
        {"zoom lens with logo=disable", "logo=disable", 1, 1, false, false},
    };
    for (const c &k : cases) {
        run(
            [&] {
                script("app_lens_info", {k.lens});
                script("app_lens_has_zoom", {k.zoom});
                script("app_lens_zoom_stopped", {0, 0, 0, 0, 1});   // at rest from the fifth poll on
                spawn(20, [] { app_main(); });
                dly_tsk(2000);
                const auto &calls = standins();
                EXPECT_EQ((app_status.boot_flags & APP_BOOT_LOGO_SHOWN) != 0, k.logo) << k.what;
                EXPECT_EQ(testsupport::display_fake::get().count(0xb7001040u), k.logo ? 1u : 0u) << k.what;
                EXPECT_EQ(standin_log::get().count_prefix("app_lens_zoom_stopped(") >= 5, k.polled) << k.what;
                EXPECT_EQ(standin_log::get().has("app_gui_switch_channel(2,0)"), k.polled) << k.what;
                EXPECT_EQ(app_core_state.zoom_poll_cyc, 0) << k.what;
                EXPECT_EQ(app_core_state.zoom_poll_active, 0u) << k.what;
                EXPECT_EQ(app_boot_mgr.running, 0u) << k.what;
                // the logo's buffers: back to the heap once the zoom stopped, kept without a poll
                EXPECT_EQ(app_boot_mgr.frame_raw != nullptr, k.logo && !k.polled) << k.what;
                if (k.polled) {
                    const size_t polls = standin_log::get().count_prefix("app_lens_zoom_stopped(");
                    dly_tsk(100);
                    EXPECT_EQ(standin_log::get().count_prefix("app_lens_zoom_stopped("), polls) << k.what;
                    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                            [](const std::string &s) { return s.rfind("app_disp_set_backlight(2,", 0) == 0; }),
                              1) << k.what;
                }
                app_post_exit();
                dly_tsk(10);
            },
            k.cmdline);
        ASSERT_FALSE(HasFailure()) << k.what;
        power_cycle();
    }
}

// The motion detector's events: a start tells the car recorder's handler, an end arms its
// callback in timer group 1; an idle region does nothing.
TEST_F(AppCore, MotionEvents)
{
    run([&] {
        const app_md_event_state states[APP_MD_REGIONS] = {{1, 1}, {0, 0}, {0, 2}, {1, 1}};
        EXPECT_EQ(app_md_event_cb(states), 0);
        EXPECT_TRUE(logged_has("MD_MOTION_START: 0"));
        EXPECT_TRUE(logged_has("MD_MOTION_START: 3"));
        EXPECT_TRUE(logged_has("MD_MOTION_END: 2"));
        EXPECT_FALSE(logged_has("MD_MOTION_START: 1"));
        EXPECT_FALSE(logged_has("MD_MOTION_END: 1"));
        EXPECT_EQ(standin_log::get().count_prefix("cardv_motion_start("), 2u);
        EXPECT_TRUE(standin_log::get().has("cardv_motion_start(3,0)"));
        bool armed = false;
        for (int i = 0; i < app_timer_groups[1].count; i++)
            armed |= app_timer_groups[1].callbacks[i] == cardv_motion_end_cb;
        EXPECT_TRUE(armed);
    });
}

TEST_F(AppCore, CommandLineKeys)
{
    struct c {
        const char *cmdline;
        UB emergency;
        UW prerec_type, prerec_len, muxer_option;
        UB av_to_pb, tv_disp;
        const char *line;
    };
    const c cases[] = {
        {"emergency_type=prec_non_overlapped", 3, 2, 10000, APP_MUXER_OPT_DEFAULT, 0, 0, "DemoApp emergency type set to EMERGENCY_PREC_NON_OVERLAPPED"},
        {"emergency_type=prec_overlapped", 2, 1, 10000, APP_MUXER_OPT_DEFAULT, 0, 0, "DemoApp emergency type set to EMERGENCY_PREC_OVERLAPPED"},
        {"emergency_type=editor", 1, 0, 0, APP_MUXER_OPT_DEFAULT, 0, 0, "DemoApp emergency type set to EMERGENCY_EDITOR"},
        {"emergency_type=abc", 0, 0, 0, APP_MUXER_OPT_DEFAULT, 0, 0, "DemoApp emergency type set to EMERGENCY_LOCK_FILE"},
        {"record_fmt=ts_aac", 0, 0, 0, 0, 0, 0, "Disable DMF ITM function"},
        {"record_fmt=ts_lpcm", 0, 0, 0, 0, 0, 0, "Disable DMF ITM function"},
        {"record_fmt=mp4", 0, 0, 0, APP_MUXER_OPT_DEFAULT, 0, 0, "Disable DMF ITM function"},
        {"tv=disable", 0, 0, 0, APP_MUXER_OPT_DEFAULT, 1, 0, "Disable DMF ITM function"},
        {"tv=disabled", 0, 0, 0, APP_MUXER_OPT_DEFAULT, 0, 0, "Disable DMF ITM function"},
        {"osd=8bit osd=tv_full", 0, 0, 0, APP_MUXER_OPT_DEFAULT, 0, 1, "Disable DMF ITM function"},
        {"dcf_itm=enable", 0, 0, 0, APP_MUXER_OPT_DEFAULT, 0, 0, "Enable DMF ITM function"},
    };
    for (const c &k : cases) {
        run(
            [&] {
                app_init_cmdline();
                EXPECT_EQ(app_status.emergency_type, k.emergency) << k.cmdline;
                EXPECT_EQ(app_rec_prerec_type, k.prerec_type) << k.cmdline;
                EXPECT_EQ(app_rec_prerec_len, k.prerec_len) << k.cmdline;
                EXPECT_EQ(app_rec_muxer_option, k.muxer_option) << k.cmdline;
                EXPECT_EQ(app_status.av_jack_to_playback, k.av_to_pb) << k.cmdline;
                EXPECT_EQ(app_status.tv_disp_mode, k.tv_disp) << k.cmdline;
                EXPECT_EQ(app_core_state.card_hold, 1u) << k.cmdline;
                EXPECT_TRUE(logged_has(k.line)) << k.cmdline;
            },
            k.cmdline);
        ASSERT_FALSE(HasFailure()) << k.cmdline;
        power_cycle();
    }
}

// The bit-rate control configuration: the main function registers the entry with the DSP side's
// set-up, which then configures the main and the second stream; a stream above 2 is refused and
// a mask sets only its parts.
TEST_F(AppCore, BitRateControlReachesTheApplicationsConfiguration)
{
    run([&] {
        spawn(20, [] { app_main(); });
        dly_tsk(2000);
        ASSERT_EQ(brcmon_setup(), 0);
        applib_brcmon_cfg c0{}, c1{};
        ASSERT_EQ(applib_brcmon_get_cfg(0, &c0), 0);
        ASSERT_EQ(applib_brcmon_get_cfg(1, &c1), 0);
        EXPECT_EQ(c0.enable, 1);
        EXPECT_EQ(c0.stream, 0);
        EXPECT_EQ(c0.flags, BRCMON_FLAG_C);
        EXPECT_EQ(c1.stream, 1);
        EXPECT_EQ(c1.enable, app_video_get_sec_stream_mode() != 0 ? 1 : 0);
        ASSERT_EQ(app_video_set_sec_stream_mode(1), 0);
        ASSERT_EQ(brcmon_setup(), 0);
        ASSERT_EQ(applib_brcmon_get_cfg(1, &c1), 0);
        EXPECT_EQ(c1.enable, 1);
        EXPECT_EQ(applib_brcmon_get_cfg(3, &c1), -1);

        brcmon_config bad{};
        bad.stream = 3;
        EXPECT_EQ(applib_config_brcmon(0, &bad), -1);
        EXPECT_TRUE(logged_has("[applib_config_brcmon] Wrong stream id(3)"));
        EXPECT_EQ(applib_config_brcmon(0, nullptr), -1);
        // the frame-rate change settings alone: the rest stays
        brcmon_config fr{};
        fr.stream = 0x42;
        fr.enable = 0;
        fr.raise_threshold = 2;
        fr.lower_threshold = 3;
        fr.max_division = 4;
        ASSERT_EQ(applib_config_brcmon(APPLIB_BRCMON_SET_FRATE, &fr), 0);
        applib_brcmon_cfg c2{};
        ASSERT_EQ(applib_brcmon_get_cfg(2, &c2), 0);
        EXPECT_EQ(c2.raise_threshold, 2u);
        EXPECT_EQ(c2.lower_threshold, 3u);
        EXPECT_EQ(c2.max_division, 4u);
        EXPECT_EQ(c2.stream, 0);
        ASSERT_EQ(applib_config_brcmon(0, &fr), 0);
        ASSERT_EQ(applib_brcmon_get_cfg(2, &c2), 0);
        EXPECT_EQ(c2.stream, 0x42);
    });
}
