// The host-message handling, one table of cases per family: what the core consumes, what it
// hands to the current application, and what it changes on the way.
#include <algorithm>

#include "app_fixture.h"
#include "app3/card.h"
#include "app3/app_video.h"

using namespace apptest;

namespace {

enum { REC = 1, POWER_OFF = 2, PLAYBACK = 3, USB = 4, OTHER = 5 };

class AppHandler : public App {
protected:
    // The applications of a car recorder, the recording one current.
    static void setup(int current = REC)
    {
        register_apps({{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}});
        cardv_app_ids.rec = REC;
        cardv_app_ids.power_off = POWER_OFF;
        cardv_app_ids.playback = PLAYBACK;
        cardv_app_ids.usb = USB;
        memcpy(app_pref, app_pref_defaults(), APP_PREF_SIZE);
        app_status.busy_slot = APP_BUSY_SLOT_NONE;
        ASSERT_EQ(app_mgr_switch(current), 0);
        events().clear();
        standin_log::get().reset();
    }
};

struct step {
    UW msg, p1, p2;
};

}  // namespace

TEST_F(AppHandler, Jacks)
{
    struct c {
        const char *what;
        std::vector<step> in;
        std::vector<UW> forwarded;
        UB jack_flags;
    };
    const c cases[] = {
        {"HDMI plugged twice: the second is dropped", {{HMSG_HDMI_IN, 0, 0}, {HMSG_HDMI_IN, 0, 0}}, {HMSG_HDMI_IN}, APP_JACK_HDMI},
        {"HDMI unplugged while not marked", {{HMSG_HDMI_OUT, 0, 0}}, {}, 0},
        {"HDMI in and out", {{HMSG_HDMI_IN, 0, 0}, {HMSG_HDMI_OUT, 0, 0}}, {HMSG_HDMI_IN, HMSG_HDMI_OUT}, 0},
        {"TV in twice", {{HMSG_TV_IN, 0, 0}, {HMSG_TV_IN, 0, 0}}, {HMSG_TV_IN}, 1 << APP_JACK_TV_SHIFT},
        {"audio jack 2 in, 3 in, 2 out", {{0xe0040201u, 0, 0}, {0xe0040301u, 0, 0}, {0xe0040200u, 0, 0}},
         {0xe0040201u, 0xe0040301u, 0xe0040200u}, APP_JACK_AUDIO3},
        {"0xf0010208 is consumed", {{HMSG_RESERVED_208, 0, 0}}, {}, 0},
    };
    run([&] {
        for (const c &k : cases) {
            setup();
            app_status.jack_flags = 0;
            for (const step &s : k.in) app_handle_msg(s.msg, s.p1, s.p2);
            EXPECT_EQ(msgs_of(REC), k.forwarded) << k.what;
            EXPECT_EQ(app_status.jack_flags, k.jack_flags) << k.what;
        }
        // with HDMI handling off in the preferences, the plug is not even marked
        setup();
        app_status.jack_flags = 0;
        app_pref[PREF_HDMI_ENABLE] = 0;
        app_handle_msg(HMSG_HDMI_IN, 0, 0);
        EXPECT_TRUE(msgs_of(REC).empty());
        EXPECT_EQ(app_status.jack_flags, 0);
    });
}

TEST_F(AppHandler, KeysWhileTheScreenIsOff)
{
    struct c {
        UW key;
        bool seen;   // by the application, with the screen off
        bool sound = true;
    };
    // The record key is key 12 (0x0c); key 18 (0x12) is no key of the set that sounds.
    const c cases[] = {{APP_KEY_LEFT, false}, {APP_KEY_RIGHT, false}, {APP_KEY_SHUTTER, false}, {APP_KEY_MENU, false},
                       {APP_KEY_SET, false}, {APP_KEY_MODE, false}, {APP_KEY_UP, true}, {0x20, true, false},
                       {0x0c, true}, {0x12, true, false}};
    run([&] {
        for (const c &k : cases) {
            setup();
            app_core_state.screen_off = 1;
            app_handle_msg(HMSG_KEY_BASE + k.key, 0, 0);
            EXPECT_EQ(msgs_of(REC).size(), k.seen ? 1u : 0u) << std::hex << k.key;
            if (!k.seen) {
                EXPECT_EQ(app_core_state.screen_off, 0u) << std::hex << k.key;
            }
            EXPECT_TRUE(logged_has("application receives user key command 0x" + [&] {
                char b[16];
                snprintf(b, sizeof b, "%X", static_cast<unsigned>(HMSG_KEY_BASE + k.key));
                return std::string(b);
            }()));
            // the screen on: the same key reaches the application, with the key sound
            app_handle_msg(HMSG_KEY_BASE + k.key, 0, 0);
            EXPECT_EQ(msgs_of(REC).back(), HMSG_KEY_BASE + k.key);
            EXPECT_EQ(standin_log::get().has("app_sound_play(3,1)"), k.sound) << std::hex << k.key;
        }
        // the power key goes to the power key handler; its release wakes the screen
        setup();
        app_handle_msg(HMSG_KEY_BASE + APP_KEY_POWER, 0, 0);
        app_core_state.screen_off = 1;
        app_handle_msg(HMSG_KEY_BASE + (APP_KEY_POWER | HMSG_KEY_RELEASE), 0, 0);
        EXPECT_TRUE(msgs_of(REC).empty());
        EXPECT_EQ(standin_log::get().count_prefix("cardv_power_key("), 2u);
        EXPECT_EQ(app_core_state.screen_off, 0u);
        // every message arms the idle time-outs in group 0
        EXPECT_GE(app_timer_groups[0].count, 1);
    });
}

TEST_F(AppHandler, Storage)
{
    run([&] {
        // card_hold: an insertion only marks its slot blocked
        setup();
        app_core_state.card_hold = 1;
        app_handle_msg(HMSG_STORAGE_BASE + (3 << 8) + HMSG_STORAGE_INSERT, 0, 0);
        EXPECT_EQ(standins(), (std::vector<std::string>{"app_card_set_blocked(3,1)"}));
        EXPECT_EQ(app_card_status[APP_CARD_SD].flags & APP_CARD_F_BLOCKED, APP_CARD_F_BLOCKED);
        EXPECT_TRUE(msgs_of(REC).empty());
        // without it, and no storage selected: the insertion is queued
        setup();
        app_core_state.card_hold = 0;
        ASSERT_EQ(app_async_init(), 0);
        app_sys_select_storage(-1);
        app_handle_msg(HMSG_STORAGE_BASE + (3 << 8) + HMSG_STORAGE_INSERT, 0, 0);
        dly_tsk(10);
        EXPECT_TRUE(standin_log::get().has("app_card_insert(3,0)"));
        drain();
        // SD removal switches to the power-off application and is not forwarded
        setup();
        app_handle_msg(HMSG_SD_CARD_REMOVE, 0, 0);
        EXPECT_TRUE(logged_has("##########HMSG_SD_CARD_REMOVE############\n"));
        EXPECT_EQ(app_mgr.current, POWER_OFF);
        EXPECT_TRUE(msgs_of(REC).empty());
        // another slot's card that is not the active one: only the card manager hears of it
        setup(OTHER);
        app_handle_msg(HMSG_STORAGE_BASE + (8 << 8) + HMSG_STORAGE_REMOVE, 0, 0);
        EXPECT_EQ(standins(), (std::vector<std::string>{"app_card_active(0,0)", "app_card_remove(8,0)"}));
        EXPECT_TRUE(logged_has("[RiviZoz - Card] Non-active slot 8 is removed"));
        EXPECT_TRUE(msgs_of(OTHER).empty());
        EXPECT_EQ(app_mgr.current, OTHER);
    });
}

TEST_F(AppHandler, UsbCable)
{
    struct c {
        const char *what;
        int current;
        UB held;
        int after;
        std::vector<UW> taken_msgs;
    };
    const c cases[] = {
        {"playback: only the marks", PLAYBACK, 0, PLAYBACK, {}},
        {"USB application: power off", USB, 0, POWER_OFF, {}},
        {"another application: power off, then told", OTHER, 0, POWER_OFF, {HMSG_USB_REMOVED_APP}},
        {"switching held back at start", OTHER, 1, OTHER, {}},
    };
    run([&] {
        for (const c &k : cases) {
            setup(k.current);
            app_status.usb_switch_held = k.held;
            app_status.usb_mode_pending = 1;
            app_status.jack_flags = APP_JACK_USB;
            app_handle_msg(HMSG_USB_DETECT_REMOVE, 0, 0);
            EXPECT_EQ(app_status.jack_flags & APP_JACK_USB, 0) << k.what;
            EXPECT_EQ(app_status.usb_mode_pending, 0) << k.what;
            EXPECT_EQ(app_mgr.current, k.after) << k.what;
            EXPECT_EQ(msgs_of(k.current), k.taken_msgs) << k.what;
        }
        // recording: with the delayed power-off the countdown starts
        setup(REC);
        app_status.usb_switch_held = 0;
        app_status.jack_flags = APP_JACK_USB;
        test_app(REC).gflags |= APP_GF_BUSY;
        app_handle_msg(HMSG_USB_DETECT_REMOVE, 0, 0);
        EXPECT_EQ(app_mgr.current, REC);
        EXPECT_EQ(app_timer_groups[1].count, 1);
        EXPECT_EQ(msgs_of(REC).back(), HMSG_USB_REMOVED_APP);
        // connection: mass storage at once with byte 0x48 at 0, else the application asks
        setup(REC);
        app_handle_msg(HMSG_USB_DETECT_CONNECT, 0, 0);
        app_handle_msg(HMSG_USB_DETECT_CONNECT, 0, 0);   // already marked: dropped
        EXPECT_EQ(standin_log::get().count_prefix("cardv_usb_msc_enable(1"), 1u);
        setup(REC);
        app_status.jack_flags = 0;
        app_pref[PREF_USB_MODE] = 3;
        app_handle_msg(HMSG_USB_DETECT_CONNECT, 0, 0);
        EXPECT_EQ(msgs_of(REC), (std::vector<UW>{HMSG_USB_CHOOSE_MODE}));
    });
}

TEST_F(AppHandler, StorageIdleRepostsAreBounded)
{
    run([&] {
        setup();
        app_card_mgr.inserting = 1;   // the card manager never finishes
        app_status.busy_slot = 3;
        app_handle_msg(HMSG_DCF_SLOT_IDLE, 3, 0);
        const uint32_t t0 = coretest::now_ms();
        int handled = 0;
        for (int n; (n = drain()) > 0 && handled < 2000;) handled += n;
        EXPECT_TRUE(logged_has("The storage idle slot 3 waited too long for the card manager: dropped"));
        EXPECT_EQ(handled, 500);
        EXPECT_EQ(coretest::now_ms() - t0, 4990u);   // every 10 ms, 5 s in all (the first wait came before t0)
        EXPECT_EQ(app_status.busy_slot, 3u);
        // a slot that is not the busy one: reported and reset
        app_card_mgr.inserting = 0;
        app_handle_msg(HMSG_DCF_SLOT_IDLE, 4, 0);
        EXPECT_TRUE(logged_has("The storage idle slot 4 is not the same as busy slot 3!Something wrong!"));
        EXPECT_EQ(app_status.busy_slot, APP_BUSY_SLOT_NONE);
    });
}

TEST_F(AppHandler, FrameworkAndDevelopmentRequests)
{
    run([&] {
        setup();
        app_handle_msg(HMSG_POWER_OFF, 0, 0);
        EXPECT_EQ(app_mgr.current, POWER_OFF);
        setup();
        app_status.power_off_confirm = 1;
        app_handle_msg(HMSG_POWER_OFF, 0, 0);
        EXPECT_EQ(msgs_of(REC), (std::vector<UW>{HMSG_POWER_OFF}));
        app_handle_msg(HMSG_DEV_VOUT_FIRST + 4, 0, 0);
        EXPECT_TRUE(logged_has("[Fixed vout mode] Display mode: 720P"));
        EXPECT_EQ(app_status.vout_mode_index, 4);
        app_handle_msg(HMSG_USER_APP_EXIT, 1, 2);
        EXPECT_EQ(events().back().p2, 0u);
        app_status.power_source = APP_POWER_EXTERNAL;
        app_handle_msg(HMSG_POWER_REMOVED, 0, 0);
        EXPECT_EQ(app_status.power_source, APP_POWER_BATTERY);
        EXPECT_EQ(app_handle_msg(HMSG_EXIT, 0, 0), 1);
        EXPECT_TRUE(logged_has("Exit handler application!"));
    });
}

// The development requests that need the display and image libraries: without them each fails
// with the library's "not built" line and changes nothing; with scripted libraries they act.
TEST_F(AppHandler, DisplayAndImageDevelopmentRequests)
{
    struct c {
        const char *what;
        UW msg, p1;
        std::map<std::string, std::vector<int>> libs;   // scripted answers; none: not built
        std::vector<const char *> lines;                // logged
        std::vector<const char *> calls;                // made, in this order
        bool forwarded;
        UB rotate_index;                                // afterwards (it starts at 0)
    };
    const c cases[] = {
        {"OSD bitmap, no display library", HMSG_DEV_OSD_BMP, 2, {},
         {"[OSD bitmap] Save OSD on chan 2", "app_disp_save_osd not built"}, {"app_disp_save_osd(2,0)"}, false, 0},
        {"Vin CSC, no image library", HMSG_DEV_CSC_VIN, 0, {}, {"app_img_vin_csc_toggle not built"}, {"app_img_vin_csc_toggle(0,0)"},
         false, 0},
        {"Vin CSC to PC range", HMSG_DEV_CSC_VIN, 0,
         {{"app_img_vin_csc_toggle", {1}}, {"app_disp_set_vin_csc", {0}}, {"app_img_preview_restart", {0}}, {"app_disp_ch_setup", {0}}},
         {"[CSC test] Vin color space: PC color type"},
         {"app_img_vin_csc_toggle(0,0)", "app_disp_set_vin_csc(1,0)", "app_img_preview_restart(1,0)", "app_disp_ch_setup(1,0)",
          "app_disp_ch_setup(2,0)"},
         false, 0},
        {"Vout CSC, no display library", HMSG_DEV_CSC_VOUT, 0, {}, {"app_disp_csc_toggle not built"}, {"app_disp_csc_toggle(0,0)"}, false, 0},
        {"Vout CSC to TV range", HMSG_DEV_CSC_VOUT, 0, {{"app_disp_csc_toggle", {0}}, {"app_disp_ch_setup", {0}}},
         {"[CSC test] Vout color space: TV color type"}, {"app_disp_csc_toggle(0,0)", "app_disp_ch_setup(1,0)", "app_disp_ch_setup(2,0)"},
         false, 0},
        {"rotation, no display library", HMSG_DEV_DISP_ROTATE, 2, {}, {"app_disp_lcd_panel_mode not built"}, {"app_disp_lcd_panel_mode(0,0)"},
         false, 0},
        {"rotation of the LCD and its GUI", HMSG_DEV_DISP_ROTATE, 2,
         {{"app_disp_lcd_panel_mode", {0}}, {"app_disp_set_rotation", {0}}, {"app_gui_rotate", {0}}, {"app_gui_flush", {0}}},
         {"[Dev test] Rotate mode index: 2"},
         {"app_disp_set_rotation(2,256)", "app_gui_rotate(2,256)", "app_gui_flush(1,0)", "app_gui_flush(2,0)"}, false, 2},
        {"the same rotation index again: nothing", HMSG_DEV_DISP_ROTATE, 0, {}, {}, {}, false, 0},
    };
    for (const c &k : cases) {
        run([&] {
            setup();
            app_status.rotate_index = 0;
            app_status.app_type = APP_TYPE_CARDV;   // the video preview is restarted
            log_text();
            logged.clear();   // this case's lines only
            for (const auto &l : k.libs) script(l.first, l.second);
            app_handle_msg(k.msg, k.p1, 0);
            for (const char *line : k.lines) EXPECT_TRUE(logged_has(line)) << k.what << ": " << line;
            if (k.lines.empty() || std::string(k.lines[0]).find("not built") != std::string::npos) {
                EXPECT_FALSE(logged_has("[CSC test]")) << k.what;
                EXPECT_FALSE(logged_has("[Dev test]")) << k.what;
            }
            size_t at = 0;
            const auto &calls = standins();
            for (const char *call : k.calls) {
                const auto it = std::find(calls.begin() + static_cast<long>(at), calls.end(), call);
                EXPECT_NE(it, calls.end()) << k.what << ": " << call;
                if (it != calls.end()) at = static_cast<size_t>(it - calls.begin());
            }
            if (k.calls.empty()) {
                EXPECT_TRUE(calls.empty()) << k.what;
            }
            EXPECT_EQ(msgs_of(REC).empty(), !k.forwarded) << k.what;
            EXPECT_EQ(app_status.rotate_index, k.rotate_index) << k.what;
        });
        ASSERT_FALSE(HasFailure()) << k.what;
    }
}

// The video resolution limit: toggled only in system mode 3, and the request always goes on to
// the application; the rotation test in the thumbnail pages turns only the GUI and goes on too.
TEST_F(AppHandler, ResolutionLimitAndThumbnailRotation)
{
    run([&] {
        setup();
        app_video_set_res_limit(0);
        app_pref[PREF_SYS_MODE] = 1;
        app_handle_msg(HMSG_DEV_RES_LIMIT, 0, 0);
        EXPECT_EQ(app_video_get_res_limit(), 0);
        app_pref[PREF_SYS_MODE] = 3;
        app_handle_msg(HMSG_DEV_RES_LIMIT, 0, 0);
        EXPECT_EQ(app_video_get_res_limit(), 1);
        EXPECT_TRUE(logged_has("Set video res limitation!"));
        app_handle_msg(HMSG_DEV_RES_LIMIT, 0, 0);
        EXPECT_EQ(app_video_get_res_limit(), 0);
        EXPECT_TRUE(logged_has("Not set video res limitation!"));
        EXPECT_EQ(msgs_of(REC), (std::vector<UW>{HMSG_DEV_RES_LIMIT, HMSG_DEV_RES_LIMIT, HMSG_DEV_RES_LIMIT}));

        cardv_app_ids.thumb = OTHER;
        ASSERT_EQ(app_mgr_switch(OTHER), 0);
        standin_log::get().reset();
        script("app_disp_lcd_panel_mode", {1});
        script("app_gui_rotate", {0});
        script("app_gui_flush", {0});
        app_status.rotate_index = 0;
        app_handle_msg(HMSG_DEV_DISP_ROTATE, 3, 0);
        EXPECT_EQ(app_status.rotate_index, 3);
        EXPECT_FALSE(standin_log::get().count_prefix("app_disp_set_rotation("));
        EXPECT_EQ(standin_log::get().count_prefix("app_gui_rotate(2,"), 1u);
        EXPECT_EQ(msgs_of(OTHER), (std::vector<UW>{HMSG_DEV_DISP_ROTATE}));
        cardv_app_ids.thumb = 0;
    });
}
