// The car recorder's settings: each setup item's choice as the preference bytes it writes, the
// messages it sends and its side effects; the time lapse the resolution refuses; DEFAULT SETTING
// across a reload; the tab menu's visible items; the clock label; the main desktop's selection,
// keys and cable.
#include <string.h>

#include <algorithm>
#include <functional>

#include <peripheral/peripheral.h>
#include <peripheral/rtc.h>
#include <storage/nvd.h>

#include "cardv_fixture.h"
#include "app3/app_dmf.h"
#include "app3/app_image.h"
#include "app3/app_photo.h"
#include "app3/app_rec.h"
#include "app3/app_video.h"
#include "app3/app_sensor.h"
#include "cardv/gps.h"
#include "cardv/menu.h"
#include "cardv/menus.h"

using namespace cardvtest;

namespace {

constexpr UW KEY = 0xd8010000u;

struct sent {
    UW msg, p1, p2;
    bool operator==(const sent &) const = default;
};
std::vector<sent> rec_msgs;
int rec_spy(UW m, UW p1, UW p2)
{
    rec_msgs.push_back({m, p1, p2});
    return 0;
}
// The framework with the car recorder, the defaults loaded and the recording application's
// handler replaced by a spy; the menus' services are the libraries' own.
void settings_setup()
{
    install();
    // The store comes up again on this board's medium (its record from an earlier board is gone).
    ASSERT_EQ(nvd_reinit(0), 0);
    ASSERT_GE(app_pref_load(), 0);
    rec_msgs.clear();
    rec_car_video_app.on_message = rec_spy;
    cardv_menu_svc_register(nullptr);
    app_image_reset();
}
// Between the rows of a table: the defaults again, nothing seen yet.
void fresh_row()
{
    memcpy(app_pref, app_pref_defaults(), APP_PREF_SIZE);
    rec_msgs.clear();
    app_image_reset();
    testsupport::img_algo_fake::get().calls.clear();
}
void settings_teardown()
{
    rec_car_video_app.on_message = rec_car_video_on_message;
    cardv_menu_svc_register(nullptr);
}

int choose(int item, UW value)
{
    setup_item *it = setup_items_get(item);
    return it && it->on_set ? it->on_set(0, value, 0) : -99;
}

class CardvSettings : public Cardv {};

}  // namespace

TEST_F(CardvSettings, EveryChoiceStoresItsBytesAndSendsItsMessage)
{
    struct row {
        const char *what;
        int item;
        std::vector<std::pair<UW, UB>> before;   // preference bytes set first
        UW value;
        std::vector<std::pair<UW, UB>> after;    // preference bytes expected
        std::vector<sent> msgs;                  // to the recording application
        std::vector<std::string> nb;             // image fields without a service: logged as not built
        const char *line;                        // a log line (null: none asked)
        int wb = -1, ev = -1;                    // the image library's white balance and EV index
        int cmd_1047 = -1;                       // the value image command 0xc5001047 carried
        UW img_cmd = 0;                          // the image command that carried the value (0: none asked)
    };
    const std::vector<row> rows = {
        {"resolution with WDR on", 0, {{PREF_REC_RES, 6}, {PREF_WDR, 1}}, 3, {{PREF_REC_RES, 3}},
         {{0xf0010304u, 3, 0}}, {"app_image_settings video mode not built", "app_image_settings video mode apply not built"}, "####video_res_on_set_bn:sensor_video_res = 3"},
        {"resolution with WDR off", 0, {{PREF_REC_RES, 6}, {PREF_WDR, 0}}, 3, {{PREF_REC_RES, 3}},
         {{0xf0010304u, 3, 0}}, {"app_image_settings video mode not built", "app_image_settings video mode apply not built"}, nullptr},
        {"2304x1296 switches time lapse off", 0, {{PREF_REC_RES, 6}, {PREF_TIME_LAPSE, 4}, {PREF_WDR, 1}}, 2,
         {{PREF_REC_RES, 2}, {PREF_TIME_LAPSE, 0}}, {{0xf0010304u, 2, 0}}, {"app_image_settings video mode not built", "app_image_settings video mode apply not built"}, nullptr},
        {"the same resolution does nothing", 0, {{PREF_REC_RES, 6}}, 6, {{PREF_REC_RES, 6}}, {}, {}, nullptr},
        {"quality", 1, {{PREF_RC_QMODE, 0}}, 2, {{PREF_RC_QMODE, 2}}, {{0xf0010305u, 2, 0}}, {},
         "video_quality_on_set_bn,rc_qmode=2"},
        {"record overwrite off", 2, {{PREF_LOOP_REC_TIME, 240}}, 0, {{PREF_LOOP_REC_TIME, 0}}, {}, {}, nullptr},
        {"motion detection", 3, {{PREF_MOTION_DET, 0}}, 1, {{PREF_MOTION_DET, 1}}, {}, {}, nullptr},
        {"power off delay", 5, {{PREF_POWER_OFF_DELAY, 3}}, 1, {{PREF_POWER_OFF_DELAY, 1}}, {}, {}, nullptr},
        {"power on record off", 4, {{PREF_POWER_ON_REC, 1}}, 0, {{PREF_POWER_ON_REC, 0}}, {}, {}, nullptr},
        {"power on delay", 6, {{PREF_POWER_ON_DELAY, 0}}, 2, {{PREF_POWER_ON_DELAY, 2}}, {}, {}, nullptr},
        {"microphone off", 7, {{PREF_MIC_OFF, 0}}, 1, {{PREF_MIC_OFF, 1}}, {}, {}, nullptr},
        {"time lapse stops motion detection", 8, {{PREF_REC_RES, 6}, {PREF_TIME_LAPSE, 0}, {PREF_MOTION_DET, 1}}, 4,
         {{PREF_TIME_LAPSE, 4}, {PREF_MOTION_DET, 0}}, {{0xf0010307u, 4, 0}}, {}, nullptr},
        {"language, stored even unchanged", 9, {{PREF_LANGUAGE, 14}}, 14, {{PREF_LANGUAGE, 14}}, {},
         {}, nullptr},
        {"TV type", 11, {{PREF_VIDEO_SYSTEM, 0}, {PREF_VOUT_SYSTEM, 0}}, 1,
         {{PREF_VIDEO_SYSTEM, 1}, {PREF_VOUT_SYSTEM, 1}}, {{0xf0010311u, 1, 1}}, {}, nullptr},
        {"auto power off, 16 bits", 12, {{PREF_AUTO_POWER_OFF, 2}, {PREF_AUTO_POWER_OFF + 1, 0}}, 3,
         {{PREF_AUTO_POWER_OFF, 3}, {PREF_AUTO_POWER_OFF + 1, 0}}, {}, {}, nullptr},
        {"auto LCD off", 13, {{PREF_AUTO_LCD_OFF, 3}}, 1, {{PREF_AUTO_LCD_OFF, 1}}, {}, {}, nullptr},
        {"beep volume", 16, {{PREF_BEEP_VOLUME, 64}}, 26, {{PREF_BEEP_VOLUME, 26}}, {}, {}, nullptr},
        {"flicker automatic", 17, {{PREF_FLICKER, 2}}, 0, {{PREF_FLICKER, 0}}, {},
         {"app_image_settings flicker not built", "app_image_settings flicker apply not built"}, nullptr, -1, -1, 1},
        {"flicker 60 Hz", 17, {{PREF_FLICKER, 2}}, 1, {{PREF_FLICKER, 1}}, {}, {"app_image_settings flicker not built", "app_image_settings flicker apply not built"},
         nullptr},
        {"contrast", 18, {{PREF_CONTRAST, 64}}, 88, {{PREF_CONTRAST, 88}}, {}, {}, nullptr, -1, -1, -1, 0xc5001065u},
        {"sharpness", 19, {{PREF_SHARPNESS, 3}}, 1, {{PREF_SHARPNESS, 1}}, {}, {}, nullptr, -1, -1, -1, 0xc5001062u},
        {"white balance", 20, {{PREF_WHITE_BALANCE, 0}}, 9, {{PREF_WHITE_BALANCE, 9}}, {},
         {}, "app_pref_user->white_balance=9", 9},
        {"EV", 21, {{PREF_EV_BIAS_IDX, 6}}, 12, {{PREF_EV_BIAS_IDX, 12}}, {}, {},
         "app_pref_user->ev_bias_idx=12", -1, 12},
        {"G-sensor level", 22, {{PREF_GSENSOR_LEVEL, 0}}, 5, {{PREF_GSENSOR_LEVEL, 5}}, {}, {},
         "sys_status.pref->Gsensor_trigger_val=5"},
        {"GPS clock setting off", 23, {{PREF_GPS_TIME_SYNC, 1}}, 0, {{PREF_GPS_TIME_SYNC, 0}}, {}, {}, nullptr},
        {"GMT, 16 bits", 24, {{PREF_GMT_INDEX, 4}, {PREF_GMT_INDEX + 1, 0}}, 23,
         {{PREF_GMT_INDEX, 23}, {PREF_GMT_INDEX + 1, 0}}, {}, {}, nullptr},
        {"GPS off", 25, {{PREF_GPS_OFF, 0}}, 1, {{PREF_GPS_OFF, 1}}, {}, {}, nullptr},
        {"WDR off", 26, {{PREF_WDR, 1}}, 0, {{PREF_WDR, 0}}, {}, {"app_image_settings video mode not built", "app_image_settings video mode apply not built"}, nullptr},
        {"lane departure", 27, {{PREF_LDWS_ENABLE, 0}}, 1, {{PREF_LDWS_ENABLE, 1}}, {}, {}, nullptr},
    };
    run([&] {
        settings_setup();
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            fresh_row();
            for (const auto &b : r.before) app_pref[b.first] = b.second;
            EXPECT_EQ(choose(r.item, r.value), 0);
            for (const auto &a : r.after) EXPECT_EQ(app_pref[a.first], a.second) << "byte " << a.first;
            EXPECT_EQ(rec_msgs, r.msgs);
            for (const std::string &l : r.nb) EXPECT_TRUE(logged_has(l)) << l;
            if (r.wb >= 0) {
                EXPECT_EQ(app_image_get_wb(), r.wb);
            }
            if (r.ev >= 0) {
                EXPECT_EQ(app_image_get_ev_idx(), r.ev);
            }
            const auto sent_1047 = testsupport::img_algo_fake::get().calls_of(0xc5001047u);
            if (r.cmd_1047 < 0) {
                EXPECT_TRUE(sent_1047.empty());
            } else {
                ASSERT_EQ(sent_1047.size(), 1u);
                EXPECT_EQ(sent_1047[0].p1, static_cast<UW>(r.cmd_1047));
            }
            if (r.line) {
                EXPECT_TRUE(logged_has(r.line)) << r.line;
            }
            if (r.img_cmd) {
                // The image library keeps the value and sends it, with no field left unserved.
                const auto sent = testsupport::img_algo_fake::get().calls_of(r.img_cmd);
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0].p1, r.value);
                EXPECT_EQ(r.img_cmd == 0xc5001065u ? app_image_get_set9() : app_image_get_set10(), r.value);
                EXPECT_FALSE(logged_has(r.img_cmd == 0xc5001065u ? "app_image_settings contrast" : "app_image_settings sharpness"));
            }
        }
        settings_teardown();
    });
}

TEST_F(CardvSettings, SideEffectsBeyondTheBytes)
{
    run([&] {
        settings_setup();
        // RECORD OVERWRITE OFF clears the loop-recording split of the video settings.
        app_video_set_split_sel(0xf0);
        EXPECT_EQ(choose(2, 0), 0);
        EXPECT_EQ(app_video_get_split_sel(), 0u);
        // The GPS time setting on and the time zone both ask for the clock again.
        cardv_gps.time_set = 1;
        EXPECT_EQ(choose(23, 1), 0);
        EXPECT_EQ(cardv_gps.time_set, 0);
        cardv_gps.time_set = 1;
        EXPECT_EQ(choose(24, 5), 0);
        EXPECT_EQ(cardv_gps.time_set, 0);
        // LDWS CALIBRATION = YES only with lane departure on.
        main_desktop.calib_requested = 0;
        app_pref[PREF_LDWS_ENABLE] = 0;
        EXPECT_EQ(choose(28, 1), 0);
        EXPECT_EQ(main_desktop.calib_requested, 0);
        app_pref[PREF_LDWS_ENABLE] = 1;
        EXPECT_EQ(choose(28, 1), 0);
        EXPECT_EQ(main_desktop.calib_requested, 1);
        // The stamp dialog: open from the setup list, the answer decides the stamp.
        widget_mgr_init();
        app_pref[PREF_SPEED_STAMP_OFF] = 0;
        EXPECT_EQ(choose(15, 2), 0);
        EXPECT_EQ(main_desktop.dialog_open, 1u);
        EXPECT_EQ(widget_mgr_get_current(), WIDGET_DIALOG);
        EXPECT_TRUE(ext_fake::get().shown(1, 0xd1));
        widget_mgr_on_message(KEY + 0x03, 0, 0);   // the cursor from yes to no
        widget_mgr_on_message(KEY + 0x11, 0, 0);   // SET
        EXPECT_EQ(app_pref[PREF_SPEED_STAMP_OFF], 1) << "answered no: hidden";
        EXPECT_FALSE(ext_fake::get().shown(1, 0xd1));
        EXPECT_EQ(choose(15, 2), 0);
        widget_mgr_on_message(KEY + 0x02, 0, 0);   // no to yes
        widget_mgr_on_message(KEY + 0x11, 0, 0);
        EXPECT_EQ(app_pref[PREF_SPEED_STAMP_OFF], 0) << "answered yes: shown";
        // FORMAT without a card only warns.
        main_desktop.format_pending = 0;
        EXPECT_EQ(choose(31, 1), 0);
        EXPECT_TRUE(logged_has("WARNING_NO_CARD"));
        EXPECT_EQ(main_desktop.format_pending, 0u);
        // Init reports the stored value, and the stamp, reset and format items always 0.
        INT v = -1;
        app_pref[PREF_RC_QMODE] = 2;
        setup_items_get(1)->init(&v, 0, 0);
        EXPECT_EQ(v, 2);
        for (int i : {15, 28, 30, 31}) {
            v = -1;
            setup_items_get(i)->init(&v, 0, 0);
            EXPECT_EQ(v, 0) << i;
        }
        // A stored resolution 0 becomes 6 and is not reported.
        app_pref[PREF_REC_RES] = 0;
        v = -1;
        setup_items_get(0)->init(&v, 0, 0);
        EXPECT_EQ(app_pref[PREF_REC_RES], 6);
        EXPECT_EQ(v, -1);
        settings_teardown();
    });
}

TEST_F(CardvSettings, TimeLapseThatTheResolutionCannotRecordIsRefusedOnScreen)
{
    struct row {
        UB res;
        const char *line, *text;
    };
    run([&] {
        settings_setup();
        for (const row &r : {row{7, "1080PHDR not support timelapse", "HDR not support"},
                             row{15, "720P60 HDR not support timelapse", "720p60 not support"}}) {
            SCOPED_TRACE(r.res);
            fresh_row();
            app_pref[PREF_REC_RES] = r.res;
            app_pref[PREF_TIME_LAPSE] = 0;
            app_pref[PREF_MOTION_DET] = 1;
            EXPECT_EQ(choose(8, 4), 0);
            EXPECT_EQ(app_pref[PREF_TIME_LAPSE], 0);
            EXPECT_EQ(app_pref[PREF_MOTION_DET], 1);
            EXPECT_TRUE(rec_msgs.empty());
            EXPECT_TRUE(logged_has(r.line));
            EXPECT_EQ(ext_fake::get().text(SETUP_STR_WARNING), r.text);
            EXPECT_EQ(ext_fake::get().string(1, SETUP_GUI_MSG_OBJ), SETUP_STR_WARNING);
            EXPECT_TRUE(ext_fake::get().shown(1, SETUP_GUI_MSG_OBJ));
            // The warning goes after two seconds.
            serve(2100);
            EXPECT_FALSE(ext_fake::get().shown(1, SETUP_GUI_MSG_OBJ));
        }
        settings_teardown();
    });
}

TEST_F(CardvSettings, DefaultSettingClearsTheVersionSoTheDefaultsComeBackAtTheNextLoad)
{
    run([&] {
        settings_setup();
        app_pref[PREF_LANGUAGE] = 14;
        app_pref[PREF_CONTRAST] = 88;
        ASSERT_EQ(app_pref_save(0), 0);
        EXPECT_EQ(choose(30, 0), 0);   // NO: nothing
        UB stored[APP_PREF_SIZE];
        ASSERT_EQ(nvd_load(0, 0, stored, APP_PREF_SIZE), 0);
        EXPECT_EQ(stored[PREF_VERSION], APP_PREF_VERSION & 0xff);
        EXPECT_EQ(choose(30, 1), 0);
        ASSERT_EQ(nvd_load(0, 0, stored, APP_PREF_SIZE), 0);
        EXPECT_EQ(stored[PREF_VERSION], 0);
        EXPECT_EQ(stored[PREF_VERSION + 1], 0);
        EXPECT_EQ(stored[PREF_LANGUAGE], 14) << "the record itself is saved as it was";
        // The next start loads it, finds the version wrong and saves the defaults.
        EXPECT_EQ(app_pref_load(), 1);
        EXPECT_TRUE(logged_has("User preference didn't match version definition"));
        EXPECT_EQ(memcmp(app_pref, app_pref_defaults(), APP_PREF_SIZE), 0);
        ASSERT_EQ(nvd_load(0, 0, stored, APP_PREF_SIZE), 0);
        EXPECT_EQ(memcmp(stored, app_pref_defaults(), APP_PREF_SIZE), 0);
        // The defaults of the setup list's settings.
        const std::vector<std::pair<UW, UB>> defaults = {
            {PREF_VIDEO_SYSTEM, 0}, {PREF_REC_RES, 3}, {PREF_RC_QMODE, 0}, {PREF_FLICKER, 2},
            {PREF_CONTRAST, 64}, {PREF_SHARPNESS, 3}, {PREF_EV_BIAS_IDX, 6}, {PREF_AUTO_POWER_OFF, 2},
            {PREF_WDR, 1}, {PREF_LANGUAGE, 3}, {PREF_LOOP_REC_TIME, 240}, {PREF_POWER_OFF_DELAY, 3},
            {PREF_POWER_ON_REC, 1}, {PREF_AUTO_LCD_OFF, 3}, {PREF_GMT_INDEX, 4}, {PREF_GPS_TIME_SYNC, 1},
            {PREF_BEEP_VOLUME, 64}, {PREF_MOTION_DET, 0}};
        for (const auto &d : defaults) EXPECT_EQ(app_pref_defaults()[d.first], d.second) << "byte " << d.first;
        settings_teardown();
    });
}

TEST_F(CardvSettings, TheCarRecorderShowsItsItemsOfEachTab)
{
    struct row {
        int tab;
        bool mode_cap;
        std::vector<int> ids;
    };
    const std::vector<row> rows = {
        {0, false, {0, 2, 6, 11, 14, 15, 16}}, {0, true, {0, 2, 6, 11, 14, 15, 16, 17}}, {1, false, {1, 2, 6}},
        {2, false, {1, 5, 8, 20, 21}},         {3, false, {9, 13}},                        {4, false, {2, 4, 5, 6, 9, 11, 17}},
        {4, true, {2, 4, 5, 6, 9, 11, 13, 17}},
    };
    run([&] {
        settings_setup();
        const UB flags_were = app_sensor_obj.flags;
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << "tab " << r.tab << " mode bit " << r.mode_cap);
            app_status.app_type = 2;
            app_sensor_obj.flags = r.mode_cap ? APP_SENSOR_FLAG_MODE : 0;
            menu_tab *t = menu_get_tab(r.tab);
            ASSERT_NE(t, nullptr);
            ASSERT_EQ(t->init(), 0);
            std::vector<int> ids;
            for (int i = 0; i < t->item_count; i++) ids.push_back(t->items[i]->id);
            EXPECT_EQ(ids, r.ids);
        }
        app_sensor_obj.flags = flags_were;
        settings_teardown();
    });
}

TEST_F(CardvSettings, TabItemsApplyTheirSelection)
{
    run([&] {
        settings_setup();
        app_status.app_type = 2;
        static app_descriptor *cur;
        app_mgr_get_current(&cur);
        std::vector<sent> seen;
        static std::vector<sent> *sink;
        sink = &seen;
        auto old = cur->on_message;
        cur->on_message = [](UW m, UW a, UW b) {
            sink->push_back({m, a, b});
            return 0;
        };
        // Video quality: the stored byte is the applied selection; SET on another applies it.
        app_pref[PREF_RC_QMODE] = 1;
        menu_item *q = menu_get_item(0, 2);
        ASSERT_EQ(q->init(), 0);
        EXPECT_EQ(q->sel_count, 3);
        EXPECT_EQ(q->applied_sel, 1);
        q->cur_sel = 2;
        EXPECT_EQ(q->set(), 0);
        EXPECT_EQ(app_pref[PREF_RC_QMODE], 2);
        EXPECT_EQ(seen, (std::vector<sent>{{0xf0010305u, 2, 0}}));
        EXPECT_EQ(q->set(), 0) << "applying again sends nothing";
        EXPECT_EQ(seen.size(), 1u);
        // WDR with 1080 HDR: the tab locks its item.
        app_pref[PREF_REC_RES] = 7;
        menu_get_tab(0)->init();
        EXPECT_TRUE(menu_get_item(0, 6)->flags & MENU_ITEM_LOCKED);
        app_pref[PREF_REC_RES] = 6;
        menu_get_tab(0)->init();
        EXPECT_FALSE(menu_get_item(0, 6)->flags & MENU_ITEM_LOCKED);
        // The combined recording mode sets pre-record, dual streams and time lapse from one choice.
        app_pref[0x71] = 1;
        menu_item *mode = menu_get_item(0, 12);
        ASSERT_EQ(mode->init(), 0);
        mode->cur_sel = 5;
        seen.clear();
        EXPECT_EQ(mode->set(), 0);
        EXPECT_EQ(app_pref[0x09], 0);
        EXPECT_EQ(app_pref[0x0b], 0);
        EXPECT_EQ(app_pref[PREF_TIME_LAPSE], 4);
        EXPECT_EQ(app_pref[0x71], 0);
        EXPECT_EQ(seen, (std::vector<sent>{{0xf0010310u, 0, 0}}));
        // A message whose parameters are not the value: the playback tab's display type.
        menu_item *disp = menu_get_item(2, 16);
        ASSERT_EQ(disp->init(), 0);
        disp->cur_sel = 2;
        seen.clear();
        EXPECT_EQ(disp->set(), 0);
        EXPECT_EQ(seen, (std::vector<sent>{{0xf0010321u, 4, 0}}));
        // The photo sizes are the sensor's in the stored capture mode.
        app_pref[0x0d] = 0;
        app_pref[0x0e] = 0;
        const UB still_was = app_sensor_obj.still_count[0];
        app_sensor_obj.still_count[0] = 3;
        menu_item *size = menu_get_item(1, 1);
        ASSERT_EQ(size->init(), 0);
        EXPECT_EQ(size->sel_count, 3);
        size->cur_sel = 2;
        seen.clear();
        EXPECT_EQ(size->set(), 0);
        EXPECT_EQ(app_pref[0x0e], 2);
        EXPECT_EQ(app_photo_get_size_index(), 2);
        EXPECT_EQ(seen, (std::vector<sent>{{0xf0010309u, 2, 0}}));
        app_sensor_obj.still_count[0] = still_was;
        // The USB mode 7 forces dual streams and the second-stream mode 4, and says it changed.
        app_pref[0x0b] = 0;
        app_pref[0x85] = 0;
        app_pref[PREF_USB_MODE] = 0;
        menu_item *usb = menu_get_item(4, 11);
        ASSERT_EQ(usb->init(), 0);
        EXPECT_EQ(usb->sel_count, 2) << "mass storage and USB AAA";
        usb->cur_sel = 1;
        EXPECT_EQ(usb->set(), 0);
        EXPECT_EQ(app_pref[PREF_USB_MODE], 7);
        EXPECT_EQ(app_pref[0x0b], 1);
        EXPECT_EQ(app_pref[0xc2], 1);
        EXPECT_EQ(app_pref[0x85], 4);
        EXPECT_EQ(queued(), (std::vector<UW>{0xf0010335u}));
        // Back to mass storage undoes the forced dual streams.
        usb->cur_sel = 0;
        EXPECT_EQ(usb->set(), 0);
        EXPECT_EQ(app_pref[0x0b], 0);
        EXPECT_EQ(app_pref[0xc2], 0);
        EXPECT_EQ(app_pref[0x85], 0);
        queued();
        // Image tab: AE metering never offers "Average".
        menu_get_tab(3)->init();
        menu_item *m = menu_get_item(3, 9);
        m->init();
        EXPECT_EQ(m->sel_count, 2);
        // EV opens the adjusting menu on the stored index, its value text in string 0x294.
        widget_mgr_init();
        app_pref[PREF_EV_BIAS_IDX] = 6;
        menu_item *ev = menu_get_item(3, 13);
        ASSERT_EQ(ev->init(), 0);
        EXPECT_EQ(ev->select(), 0);
        EXPECT_EQ(widget_mgr_get_current(), WIDGET_ADJ_MENU);
        EXPECT_EQ(ext_fake::get().text(MENU_STR_ADJ_VALUE), " 0.0 EV");
        widget_mgr_close(WIDGET_ALL, -1);
        // An LCD entry chosen in the quick menu opens the adjusting menu on its stored value.
        app_pref[PREF_LCD_CONTRAST] = 65;
        menu_item *lcd = menu_get_item(4, 6);
        ASSERT_EQ(lcd->init(), 0);
        EXPECT_EQ(lcd->sel_count, 2) << "no colour control on this panel";
        lcd->cur_sel = 1;
        EXPECT_EQ(lcd->set(), 0);
        EXPECT_EQ(widget_mgr_get_current(), WIDGET_ADJ_MENU);
        EXPECT_EQ(ext_fake::get().text(MENU_STR_ADJ_VALUE), " 65");
        widget_mgr_close(WIDGET_ALL, -1);
        cur->on_message = old;
        settings_teardown();
    });
}

// Each tab item of the car recorder's menu chosen through the item's own handlers (init builds
// the visible selections, SET applies the one under the cursor): the preference bytes it writes,
// the messages the current application receives and what the libraries were told.
TEST_F(CardvSettings, EveryTabItemStoresItsFieldAndSendsItsMessage)
{
    struct row {
        const char *what;
        int tab, item;
        std::vector<std::pair<UW, UB>> before;
        INT value;
        std::vector<std::pair<UW, UB>> after;
        std::vector<sent> msgs;
        std::function<bool()> told = nullptr;   // the libraries' state afterwards
    };
    const std::vector<row> rows = {
        {"video quality", 0, 2, {{0x08, 0}}, 2, {{0x08, 2}}, {{0xf0010305u, 2, 0}}},
        {"self timer", 0, 3, {{0x45, 0}}, 5, {{0x45, 5}}, {{0xf0010315u, 5, 0}}},
        {"pre-record", 0, 4, {{0x09, 0}}, 1, {{0x09, 1}}, {{0xf0010306u, 1, 0}}},
        {"time lapse", 0, 5, {{0x0a, 0}}, 8, {{0x0a, 8}}, {{0xf0010307u, 8, 0}}},
        {"dual streams", 0, 7, {{0x0b, 0}}, 1, {{0x0b, 1}}, {{0xf0010308u, 1, 0}}},
        {"digital zoom", 0, 10, {{0x0c, 0}}, 5, {{0x0c, 5}}, {{0xf001030du, 5, 0}}},
        {"stamp", 0, 11, {{0x43, 0}}, 3, {{0x43, 3}}, {}},
        {"wide angle", 0, 13, {{0x7b, 0}}, 1, {{0x7b, 1}}, {{0xf0010336u, 1, 0}},
         [] { return app_video_get_enc_mode() == 2; }},
        {"photo mode", 0, 14, {}, 1, {}, {{0xf001030eu, 1, 0}}, [] { return app_status.photo_mode == 1; }},
        {"lane departure", 0, 15, {{0x79, 0}}, 1, {{0x79, 1}}, {}},
        {"second resolution", 0, 17, {{0x03, 6}}, 16, {{0x03, 16}}, {{0xf0010339u, 16, 0}},
         [] { return app_video_get_sec_res() == 16; }},
        {"item 18", 0, 18, {{0xc4, 0}}, 2, {{0xc4, 2}}, {}},
        {"photo quality", 1, 2, {{0x0f, 0}}, 2, {{0x0f, 2}}, {{0xf001030au, 2, 0}}},
        {"photo self timer", 1, 3, {{0x44, 0}}, 10, {{0x44, 10}}, {{0xf0010315u, 10, 0}}},
        {"quick view, 32 bits", 1, 4, {{0x10, 0}, {0x11, 0}, {0x12, 0}, {0x13, 0}}, 600000,
         {{0x10, 0xc0}, {0x11, 0x27}, {0x12, 0x09}, {0x13, 0}}, {{0xf001030cu, 600000, 0}}},
        {"photo digital zoom", 1, 5, {{0x14, 0}}, 3, {{0x14, 3}}, {{0xf001030du, 3, 0}}},
        {"photo stamp", 1, 6, {{0x42, 0}}, 2, {{0x42, 2}}, {}},
        {"video play mode", 2, 1, {{0x23, 0}}, 3, {{0x23, 3}}, {}},
        {"slide show repeat", 2, 2, {{0x24, 0}}, 1, {{0x24, 1}}, {}},
        {"slide show effect", 2, 4, {{0x25, 0}}, 1, {{0x25, 1}}, {}},
        {"delete this file, the choice already applied", 2, 8, {}, 0, {}, {{0xf001031cu, 0, 0}}},
        {"delete all files", 2, 8, {}, 1, {}, {{0xf001031cu, 0, 1}}},
        {"replace old file", 2, 10, {}, 1, {}, {{0xf001031du, 0, 1}}},
        {"parallax", 2, 12, {{0x72, 0}}, 1, {{0x72, 1}}, {{0xf0010320u, 1, 0}}},
        {"auto adjust", 2, 13, {}, 1, {}, {{0xf0010322u, 1, 0}}},
        {"transition", 2, 14, {}, 2, {}, {{0xf0010321u, 2, 0}}},
        {"display type", 2, 16, {}, 2, {}, {{0xf0010321u, 4, 0}}},
        {"edit the transition", 2, 18, {}, 2, {}, {{0xf0010321u, 5, 2}}},
        {"sound play mode", 2, 20, {{0x77, 0}}, 3, {{0x77, 3}}, {}},
        {"sound background", 2, 21, {{0x78, 0}}, 1, {{0x78, 1}}, {{0xf0010333u, 1, 0}}},
        {"face detection", 3, 2, {{0x17, 0}}, 1, {{0x17, 1}}, {{0xf0010313u, 1, 0}}},
        {"white balance", 3, 5, {{0x19, 0}}, 4, {{0x19, 4}}, {}, [] { return app_image_get_wb() == 4; }},
        {"scene", 3, 4, {{0x18, 0}}, 8, {{0x18, 8}}, {}, [] { return app_image_get_scene() == 8; }},
        {"digital effect", 3, 6, {{0x1a, 0}}, 3, {{0x1a, 3}}, {{0xf001032au, 0, 0}}},
        {"TV system", 4, 0, {{0x04, 0}, {0x05, 0}}, 1, {{0x04, 1}, {0x05, 1}}, {{0xf0010311u, 1, 1}}},
        {"file numbering", 4, 1, {{0x40, 0}}, 1, {{0x40, 1}}, {{0xf0010312u, 1, 0}},
         [] { return app_dmf_get_numbering_mode() == 1; }},
        {"auto power off, 16 bits", 4, 7, {{0x4c, 2}, {0x4d, 0}}, 3, {{0x4c, 3}, {0x4d, 0}}, {}},
        {"item 8, 16 bits", 4, 8, {{0x4e, 0}, {0x4f, 0}}, 1, {{0x4e, 1}, {0x4f, 0}}, {}},
        {"input layout", 4, 12, {{0x47, 0}}, 2, {{0x47, 2}}, {{0xf0010317u, 0, 0}},
         [] { return app_get_vin_mode() == 2; }},
        {"output layout", 4, 13, {{0x46, 2}}, 3, {{0x46, 3}}, {{0xf0010316u, 0, 0}}},
        {"HBRA", 4, 14, {{0x73, 0}}, 2, {{0x73, 2}}, {}, [this] { return logged_has("This API is not ready!"); }},
    };
    run([&] {
        settings_setup();
        app_status.app_type = 2;
        app_descriptor *cur = nullptr;
        app_mgr_get_current(&cur);
        ASSERT_NE(cur, nullptr);
        static std::vector<sent> *sink;
        std::vector<sent> seen;
        sink = &seen;
        const auto old = cur->on_message;
        cur->on_message = [](UW m, UW a, UW b) {
            sink->push_back({m, a, b});
            return 0;
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            fresh_row();
            seen.clear();
            app_status.photo_mode = 0;
            for (const auto &b : r.before) app_pref[b.first] = b.second;
            menu_item *it = menu_get_item(r.tab, r.item);
            ASSERT_NE(it, nullptr);
            ASSERT_EQ(it->init(), 0);
            int at = -1;
            for (int i = 0; i < it->sel_count; i++)
                if (it->sels[i]->value == r.value) at = i;
            ASSERT_GE(at, 0) << "no visible selection with the value";
            it->cur_sel = at;
            EXPECT_EQ(it->set(), 0);
            for (const auto &a : r.after) EXPECT_EQ(app_pref[a.first], a.second) << "byte " << a.first;
            EXPECT_EQ(seen, r.msgs);
            if (r.told) {
                EXPECT_TRUE(r.told());
            }
        }
        // The delete item's select tells the application the choice the quick menu opens on.
        menu_item *del = menu_get_item(2, 8);
        ASSERT_EQ(del->init(), 0);
        del->cur_sel = 1;
        seen.clear();
        del->select();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0], (sent{0xf001031cu, 1, 1}));
        widget_mgr_close(WIDGET_ALL, -1);
        cur->on_message = old;
        settings_teardown();
    });
}

// The photo tab's capture modes: burst only with still sizes in capture mode 2, pre-capture
// always, noise reduction only with a lens that offers it (none here).
TEST_F(CardvSettings, ThePhotoCaptureModesFollowTheSensor)
{
    run([&] {
        settings_setup();
        const UB was = app_sensor_obj.still_count[2];
        for (UB burst_sizes : {0, 2}) {
            SCOPED_TRACE(static_cast<int>(burst_sizes));
            app_sensor_obj.still_count[2] = burst_sizes;
            menu_disable_sel(1, 0, 3);
            menu_disable_sel(1, 0, 4);
            app_pref[0x0d] = 4;
            menu_item *m = menu_get_item(1, 0);
            ASSERT_EQ(m->init(), 0);
            std::vector<INT> values;
            for (int i = 0; i < m->sel_count; i++) values.push_back(m->sels[i]->value);
            EXPECT_EQ(values, burst_sizes ? (std::vector<INT>{0, 1, 2, 3, 4}) : (std::vector<INT>{0, 1, 2, 4}));
            EXPECT_EQ(m->sels[m->applied_sel]->value, 4) << "the stored pre-capture mode";
        }
        app_sensor_obj.still_count[2] = was;
        settings_teardown();
    });
}

TEST_F(CardvSettings, TheClockLabelResetsAYearOutsideItsRange)
{
    struct row {
        int year;
        const char *text;
    };
    run([&] {
        settings_setup();
        for (const row &r : {row{2040, "2008/01/01 00:00"}, row{2007, "2008/01/01 00:00"}, row{2037, "2037/06/07 12:34"},
                         row{2008, "2008/06/07 12:34"}}) {
            SCOPED_TRACE(r.year);
            ASSERT_EQ(rtc_init(), 0);
            rtc_tm tm;
            memset(&tm, 0, sizeof tm);
            tm.year = r.year;
            tm.mon = 5;
            tm.mday = 7;
            tm.hour = 12;
            tm.min = 34;
            ASSERT_EQ(rtc_set_tm(&tm), 0);
            EXPECT_EQ(menu_clock_label(), MENU_STR_CLOCK);
            EXPECT_EQ(ext_fake::get().text(MENU_STR_CLOCK), r.text);
            rtc_tm now;
            ASSERT_EQ(rtc_get_tm(&now), 0);
            EXPECT_EQ(now.year, r.year < 2008 || r.year > 2037 ? 2008 : r.year) << "the clock written back";
        }
        settings_teardown();
    });
}

TEST_F(CardvSettings, TheDesktopRemembersItsItemAndFollowsKeysJacksAndTheCable)
{
    run([&] {
        settings_setup();
        cardv_register_playback_apps();
        ASSERT_EQ(app_util_switch_app(cardv_ids.desktop), 0);
        app_descriptor *cur = nullptr;
        app_mgr_get_current(&cur);
        ASSERT_EQ(cur, &main_desktop_app);
        EXPECT_TRUE(logged_has("app_status.hdmi_plugin_flag =0"));
        EXPECT_EQ(app_pref[PREF_SYS_MODE], 7);
        // Down five items: the selection follows.
        for (int i = 0; i < 5; i++) main_desktop_on_message(KEY + 0x03, 0, 0);
        EXPECT_EQ(main_desktop.last_selection, 5);
        // An HDMI cable: thumbnail playback (a test stand-in here) takes over with the message and
        // the return is marked; back from playback the desktop is on item 5 again.
        app_descriptor *thumb = nullptr;
        ASSERT_EQ(app_mgr_get_app(cardv_ids.thumb, &thumb), 0);
        const app_descriptor thumb_was = *thumb;
        static std::vector<UW> thumb_msgs;
        thumb_msgs.clear();
        thumb->start = [] {
            app_descriptor *t = nullptr;
            app_mgr_get_app(cardv_ids.thumb, &t);
            t->gflags |= APP_GF_ON | APP_GF_READY;
            return 0;
        };
        thumb->stop = [] { return 0; };
        thumb->on_message = [](UW m, UW, UW) {
            thumb_msgs.push_back(m);
            return 0;
        };
        EXPECT_EQ(main_desktop_on_message(0xe0020201u, 0, 0), 0);
        EXPECT_EQ(main_desktop.return_flag, 1u);
        EXPECT_EQ(thumb_msgs, (std::vector<UW>{0xe0020201u}));
        app_mgr_get_current(&cur);
        EXPECT_EQ(cur, thumb);
        ASSERT_EQ(app_util_switch_app(cardv_ids.desktop), 0);
        *thumb = thumb_was;
        app_mgr_get_current(&cur);
        ASSERT_EQ(cur, &main_desktop_app);
        EXPECT_EQ(main_desktop.return_flag, 0u);
        main_desktop_on_message(0xf0000000u, 0, 0);
        EXPECT_EQ(main_desktop.last_selection, 5);
        // The answer of a format started from the list: a failure only logs and hides the
        // progress text; success also sets the DCF root again. Either way nothing is pending.
        for (INT result : {-5, 0}) {
            main_desktop.format_pending = 1;
            ext_fake::get().gui[0].shown[SETUP_GUI_MSG_OBJ] = true;
            main_desktop_on_message(0xe8018002u, static_cast<UW>(result), 0);
            EXPECT_EQ(main_desktop.format_pending, 0u);
            EXPECT_FALSE(ext_fake::get().shown(1, SETUP_GUI_MSG_OBJ));
        }
        EXPECT_TRUE(logged_has("Format card failed: -5"));
        EXPECT_TRUE(logged_has("set_root"));
        // Leaving the desktop saves what the list changed.
        app_pref[PREF_MIC_OFF] = 1;
        main_desktop_stop();
        UB stored[APP_PREF_SIZE];
        ASSERT_EQ(nvd_load(0, 0, stored, APP_PREF_SIZE), 0);
        EXPECT_EQ(stored[PREF_MIC_OFF], 1);
        main_desktop_start();
        // Byte 0xaf opens on item 9 once.
        main_desktop_stop();
        main_desktop.return_flag = 1;
        app_pref[PREF_SETUP_START_9] = 1;
        main_desktop_start();
        main_desktop_on_message(0xf0000000u, 0, 0);
        EXPECT_EQ(main_desktop.last_selection, 9);
        EXPECT_EQ(app_pref[PREF_SETUP_START_9], 0);
        // A start without a return begins at the first item.
        main_desktop_stop();
        main_desktop_start();
        main_desktop_on_message(0xf0000000u, 0, 0);
        EXPECT_EQ(main_desktop.last_selection, 0);
        // The USB cable and the USB setting message ask for mass storage (a test stand-in here).
        for (UW msg : {0xe1000001u, 0xf0010337u}) {
            app_descriptor *usb = nullptr;
            ASSERT_EQ(app_mgr_get_app(cardv_ids.usb_msc, &usb), 0);
            const app_descriptor usb_was = *usb;
            usb->start = [] {
                app_descriptor *u = nullptr;
                app_mgr_get_app(cardv_ids.usb_msc, &u);
                u->gflags |= APP_GF_ON | APP_GF_READY;
                return 0;
            };
            usb->stop = [] { return 0; };
            main_desktop_on_message(msg, 0, 0);
            app_mgr_get_current(&cur);
            EXPECT_EQ(cur, usb);
            ASSERT_EQ(app_util_switch_app(cardv_ids.desktop), 0);
            *usb = usb_was;
        }
        // The record key is held back by the block byte, else it goes back to recording.
        cardv_desktop_busy = 1;
        main_desktop_on_message(KEY + 0x10, 0, 0);
        app_mgr_get_current(&cur);
        EXPECT_EQ(cur, &main_desktop_app);
        cardv_desktop_busy = 0;
        rec_car_video_app.on_message = rec_car_video_on_message;
        main_desktop_on_message(KEY + 0x10, 0, 0);
        app_mgr_get_current(&cur);
        EXPECT_EQ(cur, &rec_car_video_app);
        EXPECT_TRUE(logged_has("main_desktop_stop!!"));
        // A message before the start is refused.
        EXPECT_EQ(main_desktop_on_message(KEY + 0x01, 0, 0), -1);
        EXPECT_TRUE(logged_has("Image Player handles message for other application!"));
        settings_teardown();
    });
}

// RECORD OVERWRITE OFF stores 0, and the recording started next keeps a full card: it warns with
// warning 6 and stops instead of deleting clips.
TEST_F(CardvSettings, RecordOverwriteOffStopsAFullCardWithItsWarning)
{
    run([&] {
        settings_setup();
        settings_teardown();
        use_rec_ops();
        EXPECT_EQ(choose(2, 0), 0);
        EXPECT_EQ(app_pref[PREF_LOOP_REC_TIME], 0);
        ASSERT_EQ(app_util_switch_app(cardv_ids.rec), 0);
        EXPECT_EQ(rec_car_video.auto_delete, 0);
        rec_car_video.func = rec_car_video_func;
        rec_car_video.state = REC_STATE_RECORDING;
        ext_fake::get().calls.clear();
        EXPECT_EQ(rec_car_video_func(0x50, 0, 0), 0);
        EXPECT_EQ(rec_car_video.state, REC_STATE_STOPPED);
        const std::vector<std::string> g = ext_fake::get().gui_ops();
        EXPECT_NE(std::find(g.begin(), g.end(), "55,6"), g.end());
        // A loop length keeps the deletion road.
        EXPECT_EQ(choose(2, 242), 0);
        car_video_start();
        EXPECT_EQ(rec_car_video.auto_delete, 242);
    });
}

// The setup tab keeps its clock label current: while it is shown, a new minute asks the current
// application for a redraw (once per minute); leaving the tab stops the refresh.
TEST_F(CardvSettings, TheSetupTabAsksForARedrawEachNewMinute)
{
    run([&] {
        settings_setup();
        ASSERT_EQ(rtc_init(), 0);
        rtc_tm tm;
        memset(&tm, 0, sizeof tm);
        tm.year = 2020;
        tm.mday = 1;
        tm.hour = 8;
        tm.min = 59;
        tm.sec = 58;
        ASSERT_EQ(rtc_set_tm(&tm), 0);
        static std::vector<UW> seen;
        seen.clear();
        app_descriptor *cur = nullptr;
        app_mgr_get_current(&cur);
        auto old = cur->on_message;
        cur->on_message = [](UW m, UW, UW) {
            seen.push_back(m);
            return 0;
        };
        menu_tab *t = menu_get_tab(4);
        ASSERT_EQ(t->start(), 0);
        serve(5000);
        EXPECT_EQ(seen, (std::vector<UW>{HMSG_MENU_REDRAW}));
        ASSERT_EQ(t->stop(), 0);
        serve(60000);
        EXPECT_EQ(seen.size(), 1u);
        cur->on_message = old;
        settings_teardown();
    }, nullptr, 90000);
}
