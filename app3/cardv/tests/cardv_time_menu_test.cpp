// The time menu: the cursor's road over the fields, the date limited by its month and written to
// the clock only on SET, the window hours (0..23) stored at once, and its screen.
#include <peripheral/peripheral.h>
#include <peripheral/rtc.h>

#include "cardv_fixture.h"
#include "cardv/time_menu.h"

using namespace cardvtest;

namespace {

constexpr UW KEY = 0xd8010000u;
constexpr UW OBJ_VALUE = 0xb9;
int key(UW code) { return widget_mgr_on_message(KEY + code, 0, 0); }

void set_clock(int y, int mon, int d)
{
    ASSERT_EQ(rtc_init(), 0);
    rtc_tm tm{};
    tm.year = y;
    tm.mon = mon;
    tm.mday = d;
    tm.hour = 7;
    tm.min = 30;
    tm.sec = 12;
    ASSERT_EQ(rtc_set_tm(&tm), 0);
}
rtc_tm clock_now()
{
    rtc_tm tm{};
    rtc_get_tm(&tm);
    return tm;
}

void open_menu()
{
    widget_mgr_set_ops(WIDGET_TIME_MENU, time_menu_get_widget_ops());
    widget_mgr_init();
    ASSERT_EQ(widget_mgr_show(WIDGET_TIME_MENU), 0);
}

}  // namespace

TEST_F(Cardv, TimeMenuCursorAndDateLimits)
{
    run([&] {
        install();
        set_clock(2016, 2, 31);   // 31 March 2016
        app_pref[PREF_HOUR_A] = 6;
        app_pref[PREF_HOUR_B] = 22;
        open_menu();
        const ext_fake &f = ext_fake::get();
        EXPECT_EQ(f.shown_text(OBJ_VALUE + 0), "2016");
        EXPECT_EQ(f.shown_text(OBJ_VALUE + 1), "03");
        EXPECT_EQ(f.shown_text(OBJ_VALUE + 2), "31");
        EXPECT_EQ(f.shown_text(OBJ_VALUE + 3), "06");
        EXPECT_EQ(f.shown_text(OBJ_VALUE + 4), "22");
        // The cursor opens on the window's start; next toggles the two hours; previous reaches
        // the date and wraps from the year to the window's end.
        EXPECT_EQ(time_menu.cursor, TIME_FIELD_START);
        std::vector<INT> road;
        for (UW k : {0x11u, 0x2fu, 0x11u, 0x2eu, 0x2eu, 0x2eu, 0x2eu, 0x2eu}) {
            EXPECT_EQ(key(k), 0);
            road.push_back(time_menu.cursor);
        }
        EXPECT_EQ(road, (std::vector<INT>{4, 3, 4, 3, 2, 1, 0, 4}));
        // 31 March, month down to February: 28 in 2013, 29 in 2012 and 2000.
        struct row {
            INT year, day;
        };
        for (const row &r : {row{2013, 28}, row{2012, 29}, row{2000, 29}}) {
            time_menu_cmd(2, r.year);
            time_menu_cmd(3, 3);
            time_menu_cmd(4, 31);
            time_menu_cmd(0, TIME_FIELD_MONTH);
            key(0x01);
            EXPECT_EQ(time_menu.month, 2);
            // 2000 lies below the menu's years and is limited to 2008, a leap year as well.
            EXPECT_EQ(time_menu.year, r.year < 2008 ? 2008 : r.year);
            EXPECT_EQ(time_menu.day, r.day) << r.year;
            EXPECT_EQ(f.shown_text(OBJ_VALUE + 2), std::to_string(time_menu.day));
        }
        // The years run 2008..2037 and wrap; day and month wrap too.
        time_menu_cmd(2, 2037);
        time_menu_cmd(0, TIME_FIELD_YEAR);
        key(0x00);
        EXPECT_EQ(time_menu.year, 2008);
        key(0x01);
        EXPECT_EQ(time_menu.year, 2037);
        time_menu_cmd(3, 12);
        time_menu_cmd(0, TIME_FIELD_MONTH);
        key(0x2c);
        EXPECT_EQ(time_menu.month, 1);
        time_menu_cmd(4, 1);
        time_menu_cmd(0, TIME_FIELD_DAY);
        key(0x2d);
        EXPECT_EQ(time_menu.day, 31);
        // Other commands say so.
        EXPECT_EQ(time_menu_cmd(9, 0), 0);
        EXPECT_TRUE(logged_has("The function is undefined"));
        widget_mgr_close(WIDGET_ALL, -1);
    });
}

TEST_F(Cardv, TimeMenuDateReachesTheClockOnlyOnSetAndHoursAreStoredAtOnce)
{
    run([&] {
        install();
        set_clock(2016, 5, 10);
        app_pref[PREF_HOUR_A] = 0;
        app_pref[PREF_HOUR_B] = 23;
        open_menu();
        // window_end at 23 and up: 0, stored at once.
        key(0x11);
        EXPECT_EQ(key(0x00), 0);
        EXPECT_EQ(time_menu.window_end, 0);
        EXPECT_EQ(app_pref[PREF_HOUR_B], 0);
        // window_start at 0 and down: 23.
        key(0x11);
        key(0x03);
        EXPECT_EQ(app_pref[PREF_HOUR_A], 23);
        // The year changed, then the menu closed with 0x34: the clock keeps its date.
        time_menu_cmd(0, TIME_FIELD_YEAR);
        key(0x00);
        EXPECT_EQ(time_menu.year, 2017);
        EXPECT_EQ(key(0x34), 0);
        EXPECT_EQ(widget_mgr_get_current(), 0u);
        EXPECT_EQ(time_menu_shown, 0);
        EXPECT_EQ(clock_now().year, 2016);
        EXPECT_EQ(app_pref[PREF_HOUR_B], 0);   // the hours stay stored
        // SET writes the date with seconds 0 and keeps the clock's time of day.
        open_menu();
        time_menu_cmd(0, TIME_FIELD_DAY);
        key(0x00);
        EXPECT_EQ(key(0x30), 0);
        EXPECT_EQ(widget_mgr_get_current(), 0u);
        const rtc_tm tm = clock_now();
        EXPECT_EQ(tm.year, 2016);
        EXPECT_EQ(tm.mon, 5);
        EXPECT_EQ(tm.mday, 11);
        EXPECT_EQ(tm.hour, 7);
        EXPECT_LT(tm.sec, 2);
        // An hour field takes 0..23 only.
        struct row {
            UW op;
            INT value, hour;
        };
        for (const row &r : {row{5, 30, 23}, row{6, 59, 23}, row{6, -1, 0}, row{6, 12, 12}}) {
            time_menu_cmd(r.op, r.value);
            EXPECT_EQ(r.op == 5 ? time_menu.window_start : time_menu.window_end, r.hour) << r.value;
        }
    });
}

TEST_F(Cardv, TimeMenuScreen)
{
    run([&] {
        install();
        const ext_fake &f = ext_fake::get();
        EXPECT_EQ(time_menu_gui(8, 0, 0), -1);
        EXPECT_TRUE(logged_has("Undefined GUI command"));
        EXPECT_EQ(time_menu_gui(2, 0, 0), 0);
        for (UW o : {0xb6u, 0xb8u, 0x12du, 0x12eu}) EXPECT_TRUE(f.shown(1, o)) << o;
        EXPECT_EQ(time_menu_gui(7, 0, 2015), 0);
        EXPECT_EQ(time_menu_gui(7, 3, 5), 0);
        EXPECT_EQ(f.string(2, OBJ_VALUE), 0x269u);
        EXPECT_EQ(f.shown_text(OBJ_VALUE), "2015");
        EXPECT_EQ(f.shown_text(OBJ_VALUE + 3), "05");
        EXPECT_EQ(time_menu_gui(6, 1, 0), 0);
        EXPECT_EQ(f.obj_cmd(1, 0xb8, 0x1333), (std::array<UW, 4>{420, 420, 200, 200}));
        EXPECT_EQ(time_menu_gui(6, 5, 0), -1);   // no such field
        EXPECT_EQ(time_menu_gui(3, 0, 0), 0);
        for (UW o : {0xb6u, 0xb7u, 0xb8u, 0xbeu, 0xbfu, 0xc0u, 0x12du, 0x12eu}) EXPECT_FALSE(f.shown(1, o)) << o;
    });
}
