// Night mode on the simulated board's RTC: the day/night decision by the hour (a table of
// cases), the resolution kept and given back, the exposure record's night value, and on virtual
// time the recording restart 3 s after the switch (held while an application is busy) with the
// processing module paused around it.
#include <algorithm>

#include "app_fixture.h"

#include "app3/app_image.h"
#include "app3/app_msg.h"
#include "app3/app_power_mon.h"
#include "app3/app_status.h"
#include "peripheral/peripheral.h"
#include "peripheral/rtc.h"
#include "testsupport/mw_fakes.h"

using namespace apptest;
using testsupport::img_algo_fake;

namespace {

class AppNightMon : public App {};

constexpr int REC = 1, OTHER = 2;

void clock_at(int hour, int min, int sec = 0)
{
    rtc_tm t{};
    t.year = 2014, t.mon = 4, t.mday = 1, t.hour = hour, t.min = min, t.sec = sec;
    ASSERT_EQ(rtc_set_tm(&t), 0);
}

bool restart_pending()
{
    const auto &c = app_timer_groups[3].callbacks;
    return std::find(std::begin(c), std::end(c), app_night_restart_cb) != std::end(c);
}

// The night values the exposure record was written with; the record read back holds other
// settings, which must come back unchanged.
std::vector<int> &night_values()
{
    static std::vector<int> v;
    return v;
}
void exposure_record_fake()
{
    night_values().clear();
    img_algo_fake &f = img_algo_fake::get();
    f.on(IMG_CMD_AE_GET, [](UW p1, UW) {
        UB *r = reinterpret_cast<UB *>(static_cast<uintptr_t>(p1));
        r[APP_AE_FR_ON] = 1, r[APP_AE_FR_VALUE] = 15, r[APP_AE_EV] = 0x20;
        return 0;
    });
    f.on(IMG_CMD_AE_SET, [](UW p1, UW) {
        const UB *r = reinterpret_cast<const UB *>(static_cast<uintptr_t>(p1));
        EXPECT_EQ(r[APP_AE_FR_ON], 1);
        EXPECT_EQ(r[APP_AE_FR_VALUE], 15);
        EXPECT_EQ(r[APP_AE_EV], 0x20);
        night_values().push_back(r[APP_AE_NIGHT]);
        return 0;
    });
}

void night_prefs(UB auto_on = 1)
{
    app_pref[PREF_NIGHT_AUTO] = auto_on;
    app_pref[PREF_HOUR_A] = 18;   // night from 18:00
    app_pref[PREF_HOUR_B] = 7;    // day from 07:00
}

// The recording application's messages with the virtual time each arrived.
struct stamped {
    UW msg;
    uint32_t at;
};
std::vector<stamped> &rec_msgs()
{
    static std::vector<stamped> v;
    return v;
}
int rec_on_message(UW msg, UW, UW)
{
    rec_msgs().push_back({msg, coretest::now_ms()});
    return 0;
}
void night_caller(int arg)
{
    if (arg == APP_TIMER_TICK) app_night_check();
}

}  // namespace

// The decision by the hour with bytes 0xbf = 18 and 0xc0 = 7: at night a 1440p or 1296p
// recording goes to resolution 7 (the day's kept in 0xc5) and a restart is arranged; another
// resolution only sets the flag. Back at day the kept resolution returns, but only over the one
// the night set.
TEST_F(AppNightMon, TheHourDecidesAndTheDayResolutionIsKeptAndGivenBack)
{
    run([&] {
        ASSERT_EQ(rtc_init(), 0);
        register_apps({{1, APP_GF_INIT | APP_GF_ON | APP_GF_READY}, {1, 0}});
        ASSERT_EQ(app_mgr_switch(REC), 0);
        cardv_app_ids.rec = REC;
        app_power_mon_init();
        exposure_record_fake();
        night_prefs();
        const struct {
            const char *what;
            UB night, res, kept;
            int hour, min;
            UB want_night, want_res, want_kept;
            bool restart;
            std::vector<int> ae;   // night values written
        } cases[] = {
            {"18:00 at 1440p", 0, 3, 0, 18, 0, 1, 7, 3, true, {}},
            {"23:30 at 1296p", 0, 15, 0, 23, 30, 1, 7, 15, true, {}},
            {"02:00 at another resolution", 0, 6, 9, 2, 0, 1, 6, 9, false, {}},
            {"17:59 is day", 0, 3, 0, 17, 59, 0, 3, 0, false, {}},
            {"night already", 1, 7, 3, 6, 59, 1, 7, 3, false, {}},
            {"07:00 gives 1440p back", 1, 7, 3, 7, 0, 0, 3, 3, true, {0}},
            {"a resolution chosen at night stays", 1, 6, 3, 12, 0, 0, 6, 3, true, {0}},
            {"a night that kept its resolution", 1, 6, 0, 8, 0, 0, 6, 0, true, {0}},
        };
        for (const auto &c : cases) {
            app_status.night_mode = c.night;
            app_pref[PREF_REC_RES] = c.res;
            app_pref[PREF_DAY_REC_RES] = c.kept;
            night_values().clear();
            clock_at(c.hour, c.min);
            app_night_check();
            EXPECT_EQ(app_status.night_mode, c.want_night) << c.what;
            EXPECT_EQ(app_pref[PREF_REC_RES], c.want_res) << c.what;
            EXPECT_EQ(app_pref[PREF_DAY_REC_RES], c.want_kept) << c.what;
            EXPECT_EQ(restart_pending(), c.restart) << c.what;
            EXPECT_EQ(night_values(), c.ae) << c.what;
            app_timer_unregister(3, app_night_restart_cb);
        }
        // Off in the preferences, or another application current: nothing changes.
        for (int step = 0; step < 2; step++) {
            app_status.night_mode = 0;
            app_pref[PREF_REC_RES] = 3;
            clock_at(20, 0);
            if (step == 0) night_prefs(0);
            else {
                night_prefs();
                cardv_app_ids.rec = OTHER;   // the recording application is not the current one
            }
            app_night_check();
            EXPECT_EQ(app_status.night_mode, 0) << step;
            EXPECT_EQ(app_pref[PREF_REC_RES], 3) << step;
            EXPECT_FALSE(restart_pending()) << step;
        }
        EXPECT_FALSE(standin_log::get().has("cardv_module_op(1,0)"));   // no module enabled
    });
}

// On virtual time, the switch checked once a second: at 18:00 the processing module is paused,
// 12 ticks of 250 ms later the recording application gets the restart (0xf0010006) and the
// exposure record the night value 64, and 10 ticks after that the module resumes. At 07:00 the
// restart waits while an application is busy and follows 3 s after it is not.
TEST_F(AppNightMon, TheRestartFollowsThreeSecondsAfterTheSwitchAndWaitsWhileBusy)
{
    run([&] {
        ASSERT_EQ(rtc_init(), 0);
        register_apps({{1, APP_GF_INIT | APP_GF_ON | APP_GF_READY}});
        test_app(REC).on_message = rec_on_message;
        ASSERT_EQ(app_mgr_switch(REC), 0);
        cardv_app_ids.rec = REC;
        app_power_mon_init();
        exposure_record_fake();
        rec_msgs().clear();
        night_prefs();
        app_pref[PREF_REC_RES] = 3;
        script("cardv_module_enabled", {1, 1, 1, 1});
        start_loop();
        clock_at(17, 59, 58);
        ASSERT_EQ(app_timer_register(1, night_caller), 0);
        const auto restarts = [] {
            std::vector<uint32_t> at;
            for (const stamped &m : rec_msgs())
                if (m.msg == HMSG_REC_RESTART) at.push_back(m.at);
            return at;
        };
        // 18:00 comes within 3 s; poll for the switch in steps of a tick.
        uint32_t switched = 0;
        for (int i = 0; i < 40 && !switched; i++) {
            dly_tsk(100);
            if (app_status.night_mode) switched = coretest::now_ms();
        }
        ASSERT_NE(switched, 0u);
        EXPECT_EQ(app_pref[PREF_REC_RES], 7);
        EXPECT_TRUE(standin_log::get().has("cardv_module_op(1,0)"));
        EXPECT_EQ(app_power_mon.module_paused, 1);
        dly_tsk(2800);
        EXPECT_EQ(restarts(), std::vector<uint32_t>{});
        dly_tsk(600);
        ASSERT_EQ(restarts().size(), 1u);
        EXPECT_GE(restarts()[0] - switched, 2900u);
        EXPECT_LE(restarts()[0] - switched, 3300u);
        EXPECT_EQ(night_values(), std::vector<int>{64});
        EXPECT_EQ(app_power_mon.module_paused, 0);
        EXPECT_FALSE(standin_log::get().has("cardv_module_op(87,0)"));
        dly_tsk(2600);
        EXPECT_TRUE(standin_log::get().has("cardv_module_op(87,0)"));
        // The day, while the recording application is busy: the restart waits.
        test_app(REC).gflags |= APP_GF_BUSY;
        clock_at(7, 0, 0);
        dly_tsk(1100);
        EXPECT_EQ(app_status.night_mode, 0);
        EXPECT_EQ(app_pref[PREF_REC_RES], 3);
        EXPECT_EQ(night_values(), (std::vector<int>{64, 0}));
        dly_tsk(10000);
        EXPECT_EQ(restarts().size(), 1u);
        const uint32_t idle = coretest::now_ms();
        test_app(REC).gflags &= ~APP_GF_BUSY;
        dly_tsk(3500);
        ASSERT_EQ(restarts().size(), 2u);
        EXPECT_GE(restarts()[1] - idle, 2750u);
        EXPECT_LE(restarts()[1] - idle, 3250u);
        EXPECT_EQ(night_values(), (std::vector<int>{64, 0, 64}));
        app_post_exit();
        dly_tsk(5);
    }, nullptr, 40000);
}
