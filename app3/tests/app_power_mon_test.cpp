// The power and jack monitors on the simulated board: the battery levels by their ranges, the
// running average tested from the tenth low reading on, the countdown to the power-off, the
// cable's power that holds the countdown off, the TV jack's debounce on virtual time.
#include "app_fixture.h"

#include "app3/app_msg.h"
#include "app3/app_power_mon.h"
#include "app3/app_status.h"
#include "peripheral/adc.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "soc/power_jacks.h"
#include "soc/pwc.h"
#include "soc/udc.h"

using namespace apptest;

namespace {

class AppPowerMon : public App {};

// The messages queued for the application since the last call.
std::vector<UW> queued()
{
    std::vector<UW> ids;
    mq_msg *m = nullptr;
    while (mq_prcv(hcm.msgq, &m) == 0 && m) {
        ids.push_back(m->msg_id);
        mq_msg_rel(m);
    }
    return ids;
}

void check_at(UW mv)
{
    soc::adc_set_channel(soc::ADC_BATTERY_CHANNEL, mv);
    dly_tsk(20);   // the converter's next acquisition
    app_batt_check();
}

}  // namespace

TEST_F(AppPowerMon, BatteryLevelsFollowTheRanges)
{
    run([&] {
        ASSERT_EQ(adc_init(), 0);
        app_power_mon_init();
        const struct {
            UW mv;
            UB level;
        } cases[] = {{2921, 2}, {3000, 2}, {3001, 3}, {3150, 3}, {3151, 4}, {3250, 4}, {3251, 5}, {4095, 5}};
        for (const auto &c : cases) {
            check_at(c.mv);
            EXPECT_EQ(app_status.battery_level, c.level) << c.mv;
        }
        check_at(2920);   // exactly the threshold is low
        EXPECT_EQ(app_status.battery_level, 1);
        EXPECT_EQ(queued(), std::vector<UW>{});
    });
}

// Nine low readings only fill the average; from the tenth on each low average counts down, the
// warning blinking by the count's parity, and the sixth posts the power-off (and starts again).
TEST_F(AppPowerMon, TenLowReadingsBeforeTheAverageAndSixChecksToThePowerOff)
{
    run([&] {
        ASSERT_EQ(adc_init(), 0);
        app_power_mon_init();
        for (int i = 0; i < 9; i++) check_at(2900);
        EXPECT_EQ(queued(), std::vector<UW>{});
        EXPECT_EQ(app_power_mon.low_countdown, 6);
        for (int i = 0; i < 5; i++) {
            check_at(2900);
            const std::vector<UW> m = queued(), want = {HMSG_POWER_REPORT};
            ASSERT_EQ(m, want) << i;
        }
        EXPECT_EQ(app_power_mon.low_countdown, 1);
        EXPECT_EQ(app_power_mon.warning_shown, 1);
        check_at(2900);
        EXPECT_EQ(queued(), (std::vector<UW>{HMSG_POWER_OFF}));
        EXPECT_EQ(app_power_mon.low_countdown, 6);
        // A good reading climbs back up: the average is cleared once the count stands at 6.
        check_at(3300);
        EXPECT_EQ(app_status.battery_level, 5);
        EXPECT_EQ(app_power_mon.sample_count, 0);
    });
}

// One high reading among low ones (a load gone) restarts nothing: the average still decides.
// With the cable's power, low readings never count down.
TEST_F(AppPowerMon, TheCablesPowerHoldsTheCountdownOff)
{
    run([&] {
        ASSERT_EQ(adc_init(), 0);
        app_power_mon_init();
        soc::udc_host_plug(soc::usb_speed::high);
        for (int i = 0; i < 20; i++) check_at(2800);
        EXPECT_EQ(queued(), std::vector<UW>{});
        EXPECT_EQ(app_power_mon.low_countdown, 6);
        EXPECT_EQ(app_power_mon.sample_count, 0);
        soc::udc_host_unplug();
        for (int i = 0; i < 10; i++) check_at(2800);
        EXPECT_EQ(app_power_mon.low_countdown, 5);
    });
}

// The TV jack: a plug is reported after five 100 ms polls high, a bounce shorter than that never;
// an unplug of a reported jack at once.
TEST_F(AppPowerMon, TheTvJackIsDebouncedOnPlugAndReportedAtOnceOnUnplug)
{
    run([&] {
        // The interrupt path as the start-up leaves it: the controllers, the kernel's tick
        // through them, the GPIO banks.
        irq_table_reset();
        vic_init();
        ktick::vic_enable(ktick::tick_line);
        gpio_init();
        soc::tv_jack_set(false);
        ASSERT_EQ(app_jack_poll_init(), 0);
        dly_tsk(250);
        soc::tv_jack_set(true);
        dly_tsk(300);
        soc::tv_jack_set(false);
        dly_tsk(1000);
        EXPECT_EQ(queued(), std::vector<UW>{});
        EXPECT_EQ(app_tv_jack.debounce, 0xff);
        soc::tv_jack_set(true);
        dly_tsk(420);
        EXPECT_EQ(queued(), std::vector<UW>{});
        dly_tsk(200);
        EXPECT_EQ(queued(), (std::vector<UW>{HMSG_TV_IN}));
        EXPECT_EQ(app_tv_jack.debounce, 0);
        dly_tsk(1000);
        EXPECT_EQ(queued(), std::vector<UW>{});
        soc::tv_jack_set(false);
        dly_tsk(1);
        EXPECT_EQ(queued(), (std::vector<UW>{HMSG_TV_OUT}));
        EXPECT_EQ(app_tv_jack.debounce, 0xff);
        soc::tv_jack_set(false);
    });
}

// A TV plugged at power-on: the start-up poll stores it as connected and as reported, so its
// unplug is posted at once; with nothing plugged the output bits stay clear.
TEST_F(AppPowerMon, TheStartUpPollStoresAPluggedTvAsReported)
{
    run([&] {
        irq_table_reset();
        vic_init();
        ktick::vic_enable(ktick::tick_line);
        gpio_init();
        soc::tv_jack_set(false);
        ASSERT_EQ(app_jack_poll_init(), 0);
        // The polls answer as the board's jacks would (this binary scripts them): nothing plugged,
        // then the TV jack alone (the polls of HDMI, TV and the spare jack, in turn).
        script("app_util_poll_jack", {0});
        app_status.jack_flags = APP_JACK_USB;
        app_jack_poll_display();
        EXPECT_EQ(app_status.jack_flags, APP_JACK_USB);
        EXPECT_EQ(app_get_tv_out_state(), 0);
        EXPECT_EQ(app_tv_jack.debounce, 0xff);

        soc::tv_jack_set(true);
        dly_tsk(1);
        queued();
        script("app_util_poll_jack", {0, 1, 0});
        app_jack_poll_display();
        EXPECT_EQ(app_status.jack_flags, APP_JACK_USB | (1u << APP_JACK_TV_SHIFT));
        EXPECT_EQ(app_get_tv_out_state(), 1);
        EXPECT_EQ(app_tv_jack.debounce, 0);
        soc::tv_jack_set(false);
        dly_tsk(1);
        EXPECT_EQ(queued(), (std::vector<UW>{HMSG_TV_OUT}));

        // The board's audio jacks (7, 9, 10) are absent: their bits stay clear.
        script("app_util_poll_jack", {0});
        app_status.jack_flags = APP_JACK_AUDIO1 | APP_JACK_AUDIO2 | APP_JACK_AUDIO3;
        app_jack_poll_audio();
        EXPECT_EQ(app_status.jack_flags, 0);
        app_set_tv_out_state(0);
    });
}
