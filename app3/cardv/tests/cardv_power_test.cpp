// The power-on and power-off applications, the power-off delay, display-off and auto power-off
// timers, and the USB host wait, on virtual time.
#include "cardv_fixture.h"
#include "soc/gpio.h"

#include <algorithm>

using namespace cardvtest;

namespace {

// Drives the power applications and their timers through the real application manager and timer
// groups, then checks the current application, the logged text and the calls recorded by ext_fake.
// Each test installs the system inside run(), sets preferences and fake hardware state, and moves
// virtual time forward with serve() or a loop of dly_tsk() and drain(). Time limits are checked
// from both sides where possible, just before and just after the expected tick. Preferences and
// flags have to be set before the application or callback that reads them starts.
class CardvPower : public Cardv {};

}  // namespace

TEST_F(CardvPower, PowerOnCountdownWithoutUsbPower)
{
    // The case without USB power has the short count: 6 ticks of 500 ms, so 3 s from the switch to
    // the recording application.
    run([&] {
        install();
        // The start-up's holds (as the initialisation sets them) end with the hand-over.
        app_core_state.card_hold = 1;
        app_status.usb_switch_held = 1;
        const uint32_t t0 = coretest::now_ms();
        ASSERT_EQ(app_util_switch_app(cardv_ids.power_on), 0);
        EXPECT_TRUE(logged_has("Poweron APP  is starting!"));
        EXPECT_EQ(poweron_get_countdown(), 6);
        // The first tick shows the picture; its on-screen report leaves the count running.
        serve(600);
        EXPECT_EQ(poweron_get_countdown(), 5);
        poweron_on_message(0xc000000au, 0, 0);
        EXPECT_TRUE(logged_has("LOGO is showing"));
        EXPECT_EQ(poweron_get_countdown(), 5);
        // The 10 s bound makes a countdown that never ends fail the checks below instead of
        // looping on.
        while (app_mgr.current == cardv_ids.power_on && coretest::now_ms() - t0 < 10000) {
            dly_tsk(10);
            drain();
        }
        EXPECT_EQ(app_mgr.current, cardv_ids.rec);
        // Rounds up to the loop's 10 ms step: 2991 to 3000 ms all give 3000, while 3001 gives 3010
        // and fails.
        EXPECT_EQ((coretest::now_ms() - t0 + 9) / 10 * 10, 3000u);   // 6 ticks of 500 ms
        EXPECT_TRUE(logged_has("flag 0, class 0, charge 0"));
        EXPECT_EQ(poweron_get_running(), 0);
        EXPECT_EQ(app_status.jack_flags & APP_JACK_USB, 0u);
        EXPECT_EQ(app_core_state.card_hold, 0u);
        EXPECT_EQ(app_status.usb_switch_held, 0);
    });
}

TEST_F(CardvPower, PowerOnCountdownWithUsbPowerAndTheLogo)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        f.vbus = 1;
        f.usb_class = 3;   // a class runs: not the mass-storage hand-over
        // With USB power this value goes with the long count of 65; the mass-storage test stores 0
        // and gets 6, the same as without USB power.
        app_pref[0x8a] = 3;
        const uint32_t t0 = coretest::now_ms();
        ASSERT_EQ(app_util_switch_app(cardv_ids.power_on), 0);
        EXPECT_EQ(poweron_get_countdown(), 65);
        // 65 ticks of 500 ms end at 32500 ms, so 32400 stops one tick short and the next 200 ms
        // cross the hand-over.
        serve(32400);
        EXPECT_EQ(app_mgr.current, cardv_ids.power_on);
        serve(200);
        EXPECT_EQ(app_mgr.current, cardv_ids.rec);
        // The picture 5 ticks before the hand-over.
        EXPECT_TRUE(f.has("photo_open(Z:\\car_black_box.jpg)@" + std::to_string(t0 + 30000))) << f.calls.size();
        EXPECT_NE(app_status.jack_flags & APP_JACK_USB, 0u);
        // The logo report restarts the countdown at 4: the hand-over 2 s later.
        rec_car_video_on_message(HMSG_NEW_MW_STATE_PREVIEW, 0, 0);
        // The second start has to load the full 65 again, not carry on from the finished count.
        ASSERT_EQ(app_util_switch_app(cardv_ids.power_on), 0);
        ASSERT_EQ(app_mgr.current, cardv_ids.power_on);
        EXPECT_EQ(poweron_get_countdown(), 65);
        poweron_on_message(0xc000000au, 0, 0);
        EXPECT_EQ(poweron_get_countdown(), 4);
        EXPECT_TRUE(logged_has("LOGO is showing"));
        const uint32_t t1 = coretest::now_ms();
        while (app_mgr.current == cardv_ids.power_on && coretest::now_ms() - t1 < 5000) {
            dly_tsk(10);
            drain();
        }
        EXPECT_EQ(app_mgr.current, cardv_ids.rec);
        // Four ticks remain, but the report can land anywhere within a 500 ms period, so the
        // hand-over comes 1500 to 2000 ms later; the other 10 ms allow for one step of the loop.
        EXPECT_LE(coretest::now_ms() - t1, 2010u);
        EXPECT_GE(coretest::now_ms() - t1, 1500u);
    }, nullptr, 100000);
}

TEST_F(CardvPower, PowerOnHandsOverToUsbMassStorage)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        f.vbus = 1;
        app_pref[0x8a] = 0;
        app_util_switch_app(cardv_ids.power_on);
        EXPECT_EQ(poweron_get_countdown(), 6);
        // The sixth tick falls at 3000 ms, so 100 ms are left for the switch to complete.
        serve(3100);
        EXPECT_TRUE(logged_has("Usb is being connected"));
        EXPECT_EQ(app_mgr.current, cardv_ids.usb_msc);
    });
}

TEST_F(CardvPower, PowerOffShowsThePictureAndPowersOff)
{
    // The command line decides the final call: an empty one ends in sys_power_off, the
    // self-refresh one in sys_reboot_magic, and the other call must be absent.
    for (const char *cmdline : {"", "self_refresh=enable"}) {
        SCOPED_TRACE(cmdline);
        run(
            [&] {
                install();
                ext_fake &f = ext_fake::get();
                const uint32_t t0 = coretest::now_ms();
                // The switch itself returns only after the picture's second has passed, so the
                // checks below run without serving any more time.
                ASSERT_EQ(app_util_switch_app(cardv_ids.power_off), 0);
                // picture for 1 s, then both displays stopped and the shutdown requested
                EXPECT_EQ(coretest::now_ms() - t0, 1000u);
                EXPECT_TRUE(f.has("photo_open(Z:\\car_black_box.jpg)@" + std::to_string(t0)));
                EXPECT_TRUE(f.has("disp_stop(3,2)"));
                EXPECT_TRUE(logged_has("======= Power Off ======="));
                EXPECT_FALSE(soc::gpio_pin_level(CARDV_GPIO_BACKLIGHT));
                // Starting the application only requests the shutdown; the power is cut when the
                // completion message arrives.
                EXPECT_FALSE(f.has("sys_power_off(0,0)"));
                // The first parameter carries the shutdown's status. A negative one is logged and
                // returned, and the application stays able to take the successful report sent
                // next.
                EXPECT_EQ(poweroff_on_message(0xe8018001u, static_cast<UW>(-5), 0), -5);
                EXPECT_TRUE(logged_has("Power shutdown failed: -5"));
                EXPECT_EQ(poweroff_on_message(0xe8018001u, 0, 0), 0);
                EXPECT_NE(misc_poweroff.gflags & APP_GF_READY, 0u);
                const bool sr = cmdline[0] != 0;
                EXPECT_EQ(f.has("sys_power_off(0,0)"), !sr);
                EXPECT_EQ(f.has("sys_reboot_magic(0,0)"), sr);
            },
            cmdline);
        // The framework calls these only once per test, so each pass rebuilds the fixture by hand;
        // the last SetUp pairs with the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(CardvPower, PowerOffDelayAfterTheCarPowerWent)
{
    struct row {
        UB pref;
        uint32_t after_ms;   // 0: never
    };
    // Preference value and the delay it gives; the values are not in order of length, since 0 is
    // the shortest delay and 6 switches the power-off off.
    const row rows[] = {{3, 30000}, {0, 1000}, {1, 10000}, {6, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(int(r.pref));
        run([&] {
            install();
            rec_ready();
            app_pref[0x8b] = r.pref;
            const uint32_t t0 = coretest::now_ms();
            app_timer_register(1, cardv_usb_off_countdown_cb);
            // The 200 s bound ends the row that never powers off, far beyond the longest delay of
            // 30 s. Steps of 100 ms may overshoot, so the check below cuts to whole seconds: 31100
            // ms counts as 31000.
            while (app_mgr.current == cardv_ids.rec && coretest::now_ms() - t0 < 200000) {
                dly_tsk(100);
                drain();
            }
            if (r.after_ms) {
                EXPECT_EQ(app_mgr.current, cardv_ids.power_off);
                // the power-off application then shows its picture for 1 s
                EXPECT_EQ((coretest::now_ms() - t0) / 1000 * 1000, r.after_ms + 1000);
            } else {
                EXPECT_EQ(app_mgr.current, cardv_ids.rec);
            }
        }, nullptr, 400000);
        TearDown();
        SetUp();
    }
}

TEST_F(CardvPower, DisplayOffOnlyInTheRecordingApplication)
{
    run([&] {
        install();
        rec_ready();
        app_pref[0x8e] = 1;   // 30 s
        cardv_set_gpio40(1);
        app_timer_register(0, cardv_screen_off_cb);
        // 25 s is inside the 30 s setting; the 6 s served next bring the total to 31 s, just past
        // it.
        serve(25000);
        EXPECT_TRUE(soc::gpio_pin_level(CARDV_GPIO_BACKLIGHT));
        serve(6000);
        EXPECT_FALSE(soc::gpio_pin_level(CARDV_GPIO_BACKLIGHT));
        EXPECT_EQ(cardv_display_off, 1u);
        // The callback is taken out of its group here so that the second half registers it once,
        // not twice.
        app_timer_unregister(0, cardv_screen_off_cb);
        // Another application current: the counters reload and the backlight stays on.
        cardv_display_off = 0;
        cardv_set_gpio40(1);
        app_util_switch_app(cardv_ids.desktop);
        app_timer_register(0, cardv_screen_off_cb);
        // More than twice the 30 s setting, so a counter that was merely delayed by the switch
        // would still show up.
        serve(65000);
        EXPECT_TRUE(soc::gpio_pin_level(CARDV_GPIO_BACKLIGHT));
        app_timer_unregister(0, cardv_screen_off_cb);
    }, nullptr, 200000);
}

TEST_F(CardvPower, AutoPowerOffNeverWhileRecording)
{
    run([&] {
        install();
        rec_ready();
        app_pref[PREF_AUTO_POWER_OFF] = 1;   // 60 s
        // The second byte is cleared too, so the setting does not depend on what it held before.
        app_pref[PREF_AUTO_POWER_OFF + 1] = 0;
        rec_car_video_app.gflags |= APP_GF_BUSY;
        app_timer_register(0, cardv_auto_power_off_cb);
        // Twice the 60 s delay: the busy flag has to hold the power-off back for good, not just
        // postpone it by one period.
        serve(120000);
        EXPECT_EQ(app_mgr.current, cardv_ids.rec);
        rec_car_video_app.gflags &= ~APP_GF_BUSY;
        app_pref[PREF_MOTION_DET] = 1;   // motion detection suspends it too
        serve(70000);
        EXPECT_EQ(app_mgr.current, cardv_ids.rec);
        app_pref[PREF_MOTION_DET] = 0;
        // One full delay plus a second, enough even if the count starts again from 60 once nothing
        // suspends it.
        serve(61000);
        EXPECT_EQ(app_mgr.current, cardv_ids.power_off);
    }, nullptr, 400000);
}

TEST_F(CardvPower, UsbHostWait)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        rec_ready();
        // A host answering at 1.2 s: the short poll reports it.
        const uint32_t t0 = coretest::now_ms();
        f.host_at_ms = t0 + 1200;
        ASSERT_EQ(cardv_usb_msc_enable(1), 0);
        EXPECT_EQ(cardv_usb_wait_active(), 1);
        EXPECT_EQ(cardv_usb_msc_enable(1), 0);   // armed once
        // The second enable returned 0 as well, so only the command count shows that it did not
        // arm the wait again.
        EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), std::string("usb_cmd(c3001015,0)")), 1);
        f.calls.clear();
        serve(1500);
        EXPECT_EQ(f.ops(), (std::vector<UW>{0x29}));   // 0xf0010337 to the recording application
        EXPECT_EQ(cardv_usb_wait_active(), 0);
        EXPECT_EQ(cardv_usb_power_only, 0);
        // No answer: 1.5 s of short polls, 50 s of long ones, then power only.
        f.host_at_ms = -1;
        f.calls.clear();
        ASSERT_EQ(cardv_usb_msc_enable(1), 0);
        // The wait lasts 1.5 s plus 50 s, 51.5 s in all: still active at 51 s, over at 52 s.
        serve(51000);
        EXPECT_EQ(cardv_usb_wait_active(), 1);
        serve(1000);
        EXPECT_EQ(cardv_usb_wait_active(), 0);
        EXPECT_EQ(cardv_usb_power_only, 1);
        EXPECT_TRUE(f.ops().empty());
        // 15 short polls 100 ms apart make the 1.5 s, and 50 long ones a second apart the 50 s: 65
        // queries in total.
        EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), std::string("usb_cmd(c300100f,0)")), 65);
        // Cancel of an armed wait.
        cardv_usb_power_only = 0;
        cardv_usb_msc_enable(1);
        cardv_usb_msc_enable(0);
        EXPECT_EQ(cardv_usb_wait_active(), 0);
        // Only the G-sensor poll of the recording application is left in the 100 ms group.
        const app_timer_group &g4 = app_timer_groups[4];
        EXPECT_EQ(std::find(std::begin(g4.callbacks), std::end(g4.callbacks), cardv_usb_short_poll), std::end(g4.callbacks));
        // A count of 1 together with the search above shows that the cancel removed the poll's
        // entry and lowered the group's count.
        EXPECT_EQ(g4.count, 1);
    }, nullptr, 100000);
}

TEST_F(CardvPower, HoldTimerTwoTicks)
{
    run([&] {
        install();
        cardv_hold_start(1);
        // Long enough for the hold to run out by itself, which the cleared active flag confirms.
        serve(2100);
        std::vector<UW> seen;
        EXPECT_EQ(cardv_hold_active, 0);
        cardv_hold_start(1);
        serve(500);
        cardv_hold_start(0);   // ended early
        mq_msg *m = nullptr;
        // The queue is read directly, not through drain(), so the message ids can be compared;
        // each message taken out has to be released.
        while (mq_prcv(hcm.msgq, &m) == 0 && m) {
            seen.push_back(m->msg_id);
            mq_msg_rel(m);
        }
        // Comparing the whole list means a repeated message fails the test just as a missing one
        // does.
        EXPECT_EQ(seen, (std::vector<UW>{0xf0010303u}));
    });
}
