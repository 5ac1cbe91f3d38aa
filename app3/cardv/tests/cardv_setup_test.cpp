// Registration of the car recorder's applications and hooks, the record format from the kernel
// command line, the clock check at start, and the widget manager.
#include <string.h>

#include <peripheral/peripheral.h>
#include <peripheral/rtc.h>

#include "app3/app_rec.h"
#include "app3/app_video.h"
#include "calib/calib_audio.h"
#include "calib/calib_cli.h"
#include "cardv/menus.h"
#include "cardv_fixture.h"

using namespace cardvtest;

TEST_F(Cardv, RegistersElevenApplicationsAndFifteenHooksInOrder)
{
    run([&] {
        install();
        // The root application is 0; the ten of the first batch, then the recording application.
        const std::vector<INT> ids = {cardv_ids.usb_msc,       cardv_ids.recovery,   cardv_ids.fw_update,
                                      cardv_ids.overlay1,      cardv_ids.overlay2,   cardv_ids.power_off,
                                      cardv_ids.power_on,      cardv_ids.calib_overlay, cardv_ids.calib_test,
                                      cardv_ids.desktop,       cardv_ids.rec};
        EXPECT_EQ(ids, (std::vector<INT>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        // After the recording application the DRAM tuning diagnostic's (12).
        EXPECT_EQ(app_mgr.count, 13);
        EXPECT_EQ(cardv_app_ids.rec, 11);
        EXPECT_EQ(cardv_app_ids.power_on, 7);
        EXPECT_EQ(app_status.auto_record, 1u) << "the camera records by itself";
        app_descriptor *d = nullptr;
        ASSERT_EQ(app_mgr_get_app(cardv_ids.overlay1, &d), 0);
        EXPECT_EQ(d->tier, 2);
        EXPECT_EQ(d->gflags, APP_GF_EXCLUSIVE);
        ASSERT_EQ(app_mgr_get_app(cardv_ids.rec, &d), 0);
        EXPECT_EQ(d, &rec_car_video_app);
        EXPECT_EQ(d->tier, 1);
        EXPECT_EQ(cardv_register_rec_app(), 0);   // the other name: nothing registered twice
        EXPECT_EQ(cardv_register_tddr_app(), 0);
        EXPECT_EQ(app_mgr.count, 13);
        // The AUDIO calibration takes the recording application as its video application: there
        // it gets as far as its parameters; elsewhere it refuses.
        {
            UB status[CAL_STATUS_SIZE] = {};
            char reply[CAL_REPLY_LEN] = "";
            char name[] = "AUDIO";
            char *argv[] = {name};
            const INT was = app_mgr.current;
            app_mgr.current = cardv_ids.rec;
            EXPECT_EQ(calib_audio_calibrate(1, argv, reply, status, nullptr), -1);
            EXPECT_TRUE(logged_has("AUDIO calibration NG: calibration paramter number ERROR!"));
            app_mgr.current = cardv_ids.desktop;
            EXPECT_EQ(calib_audio_calibrate(1, argv, reply, status, nullptr), -1);
            EXPECT_TRUE(logged_has("AUDIO CALIBRATION NOT IN VIDEO STATE"));
            app_mgr.current = was;
        }
        // A sub-application not built yet refuses to start; the calibration test application is
        // the calibration's own.
        app_util_switch_app(cardv_ids.calib_overlay);
        EXPECT_TRUE(logged_has("app_calib_overlay not built"));
        app_descriptor *calib_test = nullptr;
        ASSERT_EQ(app_mgr_get_app(cardv_ids.calib_test, &calib_test), 0);
        EXPECT_EQ(calib_test, &app_test_calib);
        EXPECT_EQ(calib_test->tier, 2);
        // "t cal"'s raw-capture request moves a ready recording application to it, and only a
        // ready one.
        {
            const INT was = app_mgr.current;
            const UW flags = rec_car_video_app.gflags;
            app_mgr.current = cardv_ids.rec;
            rec_car_video_app.gflags = flags & ~APP_GF_READY;
            rec_car_video_on_message(0xf0ff0130u, 0, 0);
            EXPECT_EQ(app_mgr.current, cardv_ids.rec);
            rec_car_video_app.gflags = flags | APP_GF_ON | APP_GF_READY;
            rec_car_video_on_message(0xf0ff0130u, 0, 0);
            EXPECT_EQ(app_mgr.current, cardv_ids.calib_test);
            EXPECT_EQ(app_test_calib.parent, cardv_ids.rec);
            app_mgr_pop_to(cardv_ids.rec);
            rec_car_video_app.gflags = flags;
            app_mgr.current = was;
        }
        // The USB middleware is put behind its role with the applications.
        EXPECT_TRUE(ext_fake::get().has("usb_mw_register(0,0)"));
        // The playback side once only.
        EXPECT_EQ(cardv_register_playback_apps(), 0);
        EXPECT_EQ(cardv_register_playback_apps(), 0);
        EXPECT_EQ(app_mgr.count, 17);
        EXPECT_EQ(cardv_ids.thumb, 13);
        // Hooks: the 15 slots filled, the others empty (-1 from the wrapper).
        for (int s = 0; s < APP_HOOK_SLOTS; s++) app_hook_set(s, nullptr);
        EXPECT_EQ(cardv_register_hooks(), 0);
        const std::vector<int> filled = {0, 1, 2, 3, 4, 7, 8, 9, 11, 12, 14, 21, 22, 23, 24};
        for (int s : {5, 6, 10, 13, 15, 16, 17, 18, 19, 20}) EXPECT_EQ(app_hook_call(s, 0, 0), -1) << s;
        EXPECT_EQ(app_hook_call(14, 0, 0), 0);
        app_pref[PREF_SYS_MODE] = 5;
        EXPECT_EQ(app_hook_get_main_app_id(), cardv_ids.thumb);
        app_pref[PREF_SYS_MODE] = 0;
        EXPECT_EQ(app_hook_get_main_app_id(), cardv_ids.rec);
        EXPECT_EQ(filled.size(), 15u);
    });
}

TEST_F(Cardv, RecordFormatFromTheCommandLine)
{
    struct row {
        const char *cmdline;
        UW container, audio;
        const char *line;
    };
    const row rows[] = {
        {"", 2, 0x20, "AV record format - Video: MOV / Audio: AAC"},
        {"record_fmt=ts_ac3", 0x1000, 0x50, "AV record format - Video: TS / Audio: AC3"},
        {"record_fmt=avi_adpcm", 0x19, 0x60, "AV record format - Video: AVI / Audio: ADPCM"},
        {"record_3gp=3gp_aac", 4, 0x20, "AV record format - Video: 3GP / Audio: AAC"},
        {"record_fmt=bogus", 2, 0x20, "AV record format - Video: MOV / Audio: AAC"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.cmdline);
        run(
            [&] {
                install();
                EXPECT_EQ(cardv_config_record_format(), 0);
                UW c = 0, a = 0;
                cardv_get_record_format(&c, &a);
                EXPECT_EQ(c, r.container);
                EXPECT_EQ(a, r.audio);
                EXPECT_TRUE(logged_has(r.line)) << log_text();
                EXPECT_NE(app_status.setup_once_flags & CARDV_SETUP_RECORD_FMT, 0u);
                // a second call does nothing
                logged.clear();
                EXPECT_EQ(cardv_config_record_format(), 0);
                EXPECT_FALSE(logged_has("AV record format"));
            },
            r.cmdline);
        TearDown();
        SetUp();
    }
}

TEST_F(Cardv, ClockOutsideItsYearsBecomes2014)
{
    for (int year : {2040, 2013, 2037, 2014}) {
        SCOPED_TRACE(year);
        run([&] {
            install();
            ASSERT_EQ(rtc_init(), 0);
            rtc_tm tm;
            memset(&tm, 0, sizeof tm);
            tm.year = year;
            tm.mon = 5;
            tm.mday = 7;
            tm.hour = 12;
            ASSERT_EQ(rtc_set_tm(&tm), 0);
            cardv_apply_preferences();
            rtc_tm now;
            ASSERT_EQ(rtc_get_tm(&now), 0);
            // The recordings' sound is set with the preferences: 48 kHz at 128 kbit/s.
            EXPECT_EQ(app_rec_get_audio_rate(), 48000u);
            EXPECT_EQ(app_rec_get_audio_bitrate(), 128000u);
            if (year < 2014 || year > 2037) {
                EXPECT_EQ(now.year, 2014);
                EXPECT_EQ(now.mon, 0);
                EXPECT_EQ(now.mday, 1);
                EXPECT_EQ(now.hour, 0);
            } else {
                EXPECT_EQ(now.year, year);
                EXPECT_EQ(now.mon, 5);
            }
        });
        TearDown();
        SetUp();
    }
}

// The stored record resolution reaches the primary stream's settings at start, so the image
// library starts the sensor in its mode. A resolution whose sensor capability the DSP does not
// grant (3, 1920 x 1080 at 60 frames, needs 0x19; 2 needs 0x22) is replaced by 6, 1920 x 1080 at
// 30 frames, in the preferences too, and the check's 0 is returned; the others stay as stored.
TEST_F(Cardv, TheStoredRecordResolutionIsAppliedAtStartOrReplacedByFullHd30)
{
    struct row {
        UB stored, applied;
        int result;
    };
    const row rows[] = {{3, 6, 0}, {2, 6, 0}, {16, 16, 1}, {15, 15, 1}, {6, 6, 1}};
    for (const row &r : rows) {
        SCOPED_TRACE(int(r.stored));
        run([&] {
            install();
            ASSERT_EQ(rtc_init(), 0);
            app_video_set_record_res(0);
            app_pref[PREF_REC_RES] = r.stored;
            EXPECT_EQ(cardv_apply_preferences(), r.result);
            EXPECT_EQ(app_video_get_record_res(), r.applied);
            EXPECT_EQ(app_pref[PREF_REC_RES], r.applied);
        });
        TearDown();
        SetUp();
    }
}

// The stored video quality (Fine, Normal) is the rate entry of the recordings from the start,
// not only after the menu sets it again; a byte outside the three qualities keeps S.Fine.
TEST_F(Cardv, TheStoredVideoQualityPicksTheRateEntryAtStart)
{
    const UB rows[][2] = {{1, 1}, {2, 2}, {0, 0}, {3, 0}, {0xff, 0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(int(r[0]));
        run([&] {
            install();
            ASSERT_EQ(rtc_init(), 0);
            app_video_set_bitrate_sel(0);
            app_pref[PREF_RC_QMODE] = r[0];
            cardv_apply_preferences();
            EXPECT_EQ(app_video_get_bitrate_sel(), r[1]);
        });
        TearDown();
        SetUp();
    }
}

namespace {

std::vector<std::string> &wlog()
{
    static std::vector<std::string> v;
    return v;
}
int consume_next;
template <UW W>
struct fake_widget {
    static int on(UW) { wlog().push_back("on" + std::to_string(W)); return 0; }
    static int off(UW) { wlog().push_back("off" + std::to_string(W)); return 0; }
    static int msg(UW m, UW, UW)
    {
        wlog().push_back("msg" + std::to_string(W) + ":" + std::to_string(m));
        return consume_next;
    }
    static constexpr widget_ops ops = {.on = on, .off = off, .on_message = msg};
};

void install_widgets()
{
    widget_mgr_set_ops(WIDGET_MENU, &fake_widget<WIDGET_MENU>::ops);
    widget_mgr_set_ops(WIDGET_QUICK_MENU, &fake_widget<WIDGET_QUICK_MENU>::ops);
    widget_mgr_set_ops(WIDGET_DIALOG, &fake_widget<WIDGET_DIALOG>::ops);
    widget_mgr_set_ops(WIDGET_TIME_MENU, &fake_widget<WIDGET_TIME_MENU>::ops);
    widget_mgr_init();
    wlog().clear();
}

}  // namespace

TEST_F(Cardv, WidgetStackingAndTheClosingMessage)
{
    run([&] {
        install();
        install_widgets();
        EXPECT_EQ(widget_mgr_on_message(1, 0, 0), WIDGET_NOT_HANDLED);   // none in front
        ASSERT_EQ(widget_mgr_show(WIDGET_MENU), 0);
        ASSERT_EQ(widget_mgr_show(WIDGET_QUICK_MENU), 0);
        EXPECT_EQ(widget_mgr_get_on_mask(), 0x03u);
        EXPECT_EQ(widget_mgr_get_current(), WIDGET_QUICK_MENU);
        EXPECT_TRUE(logged_has("Menu is hidden for widget 2"));
        // Closing a covered widget changes nothing.
        EXPECT_EQ(widget_mgr_close(WIDGET_MENU, 0), 0);
        EXPECT_TRUE(logged_has("Should not close non-current widget"));
        EXPECT_EQ(widget_mgr_get_on_mask(), 0x03u);
        // Closing the front one brings the menu back, without a closing message.
        EXPECT_EQ(widget_mgr_close(WIDGET_QUICK_MENU, 0), 0);
        EXPECT_EQ(widget_mgr_get_current(), WIDGET_MENU);
        EXPECT_TRUE(logged_has("Some other widgets are still ON"));
        EXPECT_TRUE(queued().empty());
        EXPECT_EQ(wlog(), (std::vector<std::string>{"on1", "off1", "on2", "off2", "on1"}));
        // The last one closing posts 0xf0010202 once.
        EXPECT_EQ(widget_mgr_close(WIDGET_MENU, 0), 0);
        EXPECT_EQ(queued(), (std::vector<UW>{0xf0010202u}));
        // The dialog in front blocks any other widget.
        ASSERT_EQ(widget_mgr_show(WIDGET_DIALOG), 0);
        EXPECT_EQ(widget_mgr_show(WIDGET_MENU), -1);
        EXPECT_TRUE(logged_has("Dialog should be decided!!!"));
        EXPECT_EQ(widget_mgr_show(0x40), -1);
        // Close all: the dialog is told (message 0) then switched off; notify -1 posts nothing.
        wlog().clear();
        EXPECT_EQ(widget_mgr_close(WIDGET_ALL, -1), 0);
        EXPECT_EQ(wlog(), (std::vector<std::string>{"msg16:0", "off16"}));
        EXPECT_TRUE(queued().empty());
        ASSERT_EQ(widget_mgr_show(WIDGET_TIME_MENU), 0);
        EXPECT_EQ(widget_mgr_close(WIDGET_ALL, 0), 0);
        EXPECT_EQ(queued(), (std::vector<UW>{0xf0010202u}));
        EXPECT_EQ(widget_mgr_close(0x40, 0), -1);
    });
}
