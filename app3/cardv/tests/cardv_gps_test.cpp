// The GPS receiver input: the character receiver's sentences (kept, ignored, dropped), the RMC
// parse into speed, position and overspeed, the one-shot clock setting with the time zone, and
// the receiver model on UART 1 feeding the driver on virtual time.
#include <fstream>
#include <functional>
#include <random>

#include "cardv_fixture.h"
#include "cardv/gps.h"
#include "peripheral/peri_task.h"
#include "peripheral/peripheral.h"
#include "peripheral/rtc.h"
#include "peripheral/uart.h"
#include "soc/actions.h"
#include "soc/gps.h"

using namespace cardvtest;

namespace {

class Gps : public Cardv {
protected:
    // A receiver as after power-on, GPS on, km/h, no alarm, no clock setting.
    static void fresh()
    {
        memset(&cardv_gps, 0, sizeof cardv_gps);
        snprintf(cardv_gps.rmc, sizeof cardv_gps.rmc, "GPRMC");
        for (UW at : {PREF_GPS_OFF, PREF_SPEED_UNIT, PREF_SPEED_ALARM, PREF_GPS_TIME, PREF_TIME_ZONE,
                      PREF_TIME_ZONE + 1})
            app_pref[at] = 0;
    }
    // The characters as the UART hands them over, each line ended with CR LF.
    static void receive(const std::string &text, const char *end = "\r\n")
    {
        for (char c : text + end) cardv_gps_rx_char(static_cast<UB>(c));
    }
    static void set_clock(int y, int mo, int d, int h, int mi, int s)
    {
        rtc_tm tm{};
        tm.year = y, tm.mon = mo - 1, tm.mday = d, tm.hour = h, tm.min = mi, tm.sec = s;
        ASSERT_EQ(rtc_set_tm(&tm), 0);
    }
    static std::string clock_text()
    {
        rtc_tm tm{};
        rtc_get_tm(&tm);
        char s[40];
        snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", tm.year, tm.mon + 1, tm.mday, tm.hour, tm.min, tm.sec);
        return s;
    }
};

std::string rmc(const std::string &time, char status, const std::string &knots, const std::string &date,
                const std::string &talker = "$GPRMC")
{
    return talker + "," + time + "," + status + ",2236.5000,N,11357.1234,E," + knots + ",84.4," + date + ",,,A*6A";
}

TEST_F(Gps, ParseGivesSpeedPositionAndOverspeed)
{
    struct row {
        const char *what;
        std::string sentence;
        UB unit, alarm;
        const char *speed;
        int fix, overspeed;
    } rows[] = {
        {"25.3 knots in km/h", rmc("120000", 'A', "25.3", "280216"), 0, 0, "46", 1, 0},
        {"25.3 knots in mph", rmc("120000", 'A', "25.3", "280216"), 1, 0, "28", 1, 0},
        {"below 15 reads 0", rmc("120000", 'A', "8.0", "280216"), 0, 0, "0", 1, 0},     // 14 km/h
        {"16 km/h", rmc("120000", 'A', "9", "280216"), 0, 0, "16", 1, 0},
        {"301 km/h reads 0", rmc("120000", 'A', "163", "280216"), 0, 0, "0", 1, 0},
        {"300 km/h", rmc("120000", 'A', "162", "280216"), 0, 0, "300", 1, 0},
        {"alarm 60 reached", rmc("120000", 'A', "33", "280216"), 0, 3, "0", 1, 1},       // 61 km/h
        {"alarm 60 not reached", rmc("120000", 'A', "31", "280216"), 0, 3, "57", 1, 0},
        {"alarm 130 mph", rmc("120000", 'A', "114", "280216"), 1, 10, "0", 1, 1},        // 131 mph
        {"alarm out of range: none", rmc("120000", 'A', "33", "280216"), 0, 11, "61", 1, 0},
        {"no fix", rmc("120000", 'V', "25.3", "280216"), 0, 0, "0", 0, 0},
        {"empty speed", rmc("120000", 'A', "", "280216"), 0, 0, "0", 1, 0},
        {"$GNRMC kept", rmc("120000", 'A', "25.3", "280216", "$GNRMC"), 0, 0, "46", 1, 0},
        {"$GLRMC kept", rmc("120000", 'A', "25.3", "280216", "$GLRMC"), 0, 0, "46", 1, 0},
    };
    run([&] {
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            fresh();
            app_pref[PREF_SPEED_UNIT] = r.unit;
            app_pref[PREF_SPEED_ALARM] = r.alarm;
            receive(r.sentence);
            EXPECT_EQ(std::string(cardv_gps.rmc), r.sentence);
            cardv_gps_parse_rmc();
            EXPECT_STREQ(cardv_gps.speed, r.speed);
            EXPECT_EQ(cardv_gps.fix_valid, r.fix);
            EXPECT_EQ(cardv_gps.overspeed, r.overspeed);
            EXPECT_STREQ(cardv_gps.latitude, r.fix ? "2236.5000" : " ");
            EXPECT_STREQ(cardv_gps.longitude, r.fix ? "11357.123" : " ");
            if (r.fix) {
                EXPECT_EQ(std::string(1, cardv_gps.ns) + cardv_gps.ew, "NE");
            }
            EXPECT_STREQ(cardv_gps.course, "84.4");
            EXPECT_EQ(cardv_gps.parsing, 0);
        }
        // Switching the alarm off while overspeeding gives the speed back.
        fresh();
        app_pref[PREF_SPEED_ALARM] = 3;
        receive(rmc("120000", 'A', "33", "280216"));
        cardv_gps_parse_rmc();
        ASSERT_EQ(cardv_gps.overspeed, 1);
        app_pref[PREF_SPEED_ALARM] = 0;
        cardv_gps_parse_rmc();
        EXPECT_EQ(cardv_gps.overspeed, 0);
        EXPECT_STREQ(cardv_gps.speed, "61");
        // GPS off: the line is cleared on reception and on each parse, and the fix with it.
        fresh();
        receive(rmc("120000", 'A', "25.3", "280216"));
        cardv_gps_parse_rmc();
        app_pref[PREF_GPS_OFF] = 1;
        cardv_gps_parse_rmc();
        EXPECT_EQ(cardv_gps.fix_valid, 0);
        EXPECT_STREQ(cardv_gps.rmc, "");
        receive(rmc("120000", 'A', "25.3", "280216"));
        EXPECT_STREQ(cardv_gps.rmc, "");
        char out[GPS_LINE];
        EXPECT_EQ(cardv_gps_get_rmc(out, sizeof out), -1);
    });
}

TEST_F(Gps, ReceiverKeepsRmcAndWantedGsvAndDropsTheRest)
{
    run([&] {
        fresh();
        const std::string kept = rmc("120000", 'A', "25.3", "280216");
        receive(kept);
        struct row {
            const char *what;
            std::string text;
            const char *end;
        } ignored[] = {
            {"GGA", "$GPGGA,120000,2236.5000,N,11357.1234,E,1,08,0.9,545.4,M,46.9,M,,*47", "\r\n"},
            {"GLL", "$GPGLL,2236.5000,N,11357.1234,E,120000,A*2C", "\r\n"},
            {"GSA", "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39", "\r\n"},
            {"VTG", "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48", "\r\n"},
            {"GNGSV", "$GNGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74", "\r\n"},
            {"no $", "GPRMC,000000,A,0000.0000,N,00000.0000,E,99,0,010100", "\r\n"},
            {"over 127 characters", rmc("000000", 'A', "99", "010100") + std::string(80, '0'), "\r\n"},
            {"empty line", "", "\r\n"},
            {"empty fields", "$GPXXX,,,,,,,,,,", "\n"},
        };
        for (const row &r : ignored) {
            SCOPED_TRACE(r.what);
            receive(r.text, r.end);
            EXPECT_EQ(std::string(cardv_gps.rmc), kept);
            EXPECT_STREQ(cardv_gps.gsv, "");
        }
        // A sentence cut short by the next "$" is not kept; the one after it is.
        receive("$GPRMC,000000,A,1111.1111", "");
        receive(kept);
        EXPECT_EQ(std::string(cardv_gps.rmc), kept);
        // 127 characters fit; one more drops the sentence.
        std::string longest = kept + std::string(127 - kept.size(), '0');
        receive(longest);
        EXPECT_EQ(std::string(cardv_gps.rmc), longest);
        receive(kept + std::string(128 - kept.size(), '0'));
        EXPECT_EQ(std::string(cardv_gps.rmc), longest);
        // A sentence ending while a parse runs is dropped.
        cardv_gps.parsing = 1;
        receive(kept);
        cardv_gps.parsing = 0;
        EXPECT_EQ(std::string(cardv_gps.rmc), longest);
        // The GSV message the information page wants.
        const std::string gsv[] = {"$GPGSV,3,1,11,03,03,111,00*74", "$GPGSV,3,2,11,14,25,170,00*74",
                                   "$GLGSV,3,3,11,22,42,067,42*74"};
        for (int page : {0, 1, 2, 7}) {
            SCOPED_TRACE(page);
            cardv_gps.info_page = page;
            cardv_gps.gsv[0] = 0;
            for (const std::string &s : gsv) receive(s);
            EXPECT_EQ(std::string(cardv_gps.gsv), gsv[page <= 2 ? page : 0]);
        }
    });
}

TEST_F(Gps, SentenceHeadsAndCommaSearch)
{
    struct row {
        const char *text;
        int type, want;
    } heads[] = {
        {"$GPGGA,", GPS_GGA, 1}, {"$GLGGA", GPS_GGA, 1}, {"$GNGGA", GPS_GGA, 0}, {"$GPGLL", GPS_GLL, 1},
        {"$GLGSA", GPS_GSA, 1}, {"$GPGSV", GPS_GSV, 1}, {"$GNGSV", GPS_GSV, 0}, {"$GNRMC", GPS_RMC, 1},
        {"$GLRMC", GPS_RMC, 1}, {"$GPVTG", GPS_VTG, 1}, {"$GPGGA", 6, 1}, {"$GPRMC", 9, 0}, {"$GPRM", GPS_RMC, 0},
        {"", GPS_RMC, 0},
    };
    for (const row &r : heads) EXPECT_EQ(cardv_gps_is_sentence(r.text, r.type), r.want) << r.text << " " << r.type;
    memset(&cardv_gps, 0, sizeof cardv_gps);
    snprintf(cardv_gps.rmc, sizeof cardv_gps.rmc, "%s", rmc("123519", 'A', "22.4", "230394").c_str());
    EXPECT_EQ(cardv_gps_find_comma(7), 13);
    EXPECT_EQ(cardv_gps_find_comma(6), 6);
    EXPECT_EQ(cardv_gps_find_comma(96), 0);   // past the sentence: zeros only
    EXPECT_EQ(cardv_gps_find_comma(97), 0);   // outside the range
}

TEST_F(Gps, FirstValidFixSetsTheClockOnceInTheTimeZone)
{
    struct row {
        const char *what;
        unsigned zone;
        std::string time, date;
        const char *want;   // "" the clock is left alone
    } rows[] = {
        {"east across a leap day", 8, "235959", "280216", "2016-02-29 08:00:00"},
        {"east across February", 8, "235959", "280215", "2015-03-01 08:00:00"},
        {"east across the year", 1, "233000", "311216", "2017-01-01 00:30:01"},
        {"zone 0", 0, "101010", "150620", "2020-06-15 10:10:11"},
        {"west into the day before", 13, "050000", "010316", "2016-02-29 18:00:01"},
        {"west into the year before", 23, "000000", "010117", "2016-12-31 23:00:01"},
        {"fractional seconds", 0, "101010.00", "150620", "2020-06-15 10:10:11"},
        {"no date", 8, "120000", "", ""},
        {"short date", 8, "120000", "2802", ""},
        {"non-digit date", 8, "120000", "28O216", ""},
        {"non-digit time", 8, "12:000", "280216", ""},
        {"no time", 8, "", "280216", ""},
        {"no such day", 8, "120000", "300216", ""},
        {"no such hour", 8, "250000", "280216", ""},
    };
    run([&] {
        rtc_init();
        for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            fresh();
            set_clock(2014, 1, 1, 0, 0, 0);
            app_pref[PREF_GPS_TIME] = 1;
            app_pref[PREF_TIME_ZONE] = static_cast<UB>(r.zone);
            receive(rmc(r.time, 'A', "0", r.date));
            cardv_gps_parse_rmc();
            const std::string want = *r.want ? r.want : "2014-01-01 00:00:00";
            EXPECT_EQ(clock_text(), want);
            EXPECT_EQ(cardv_gps.time_set, *r.want ? 1 : 0);
        }
        // Once only; not without a fix; not with the setting off.
        fresh();
        app_pref[PREF_GPS_TIME] = 1;
        set_clock(2014, 1, 1, 0, 0, 0);
        receive(rmc("101010", 'V', "0", "150620"));
        cardv_gps_parse_rmc();
        EXPECT_EQ(clock_text(), "2014-01-01 00:00:00");
        receive(rmc("101010", 'A', "0", "150620"));
        cardv_gps_parse_rmc();
        EXPECT_EQ(clock_text(), "2020-06-15 10:10:11");
        set_clock(2014, 1, 1, 0, 0, 0);
        receive(rmc("111111", 'A', "0", "150620"));
        cardv_gps_parse_rmc();
        EXPECT_EQ(clock_text(), "2014-01-01 00:00:00");
        fresh();
        receive(rmc("101010", 'A', "0", "150620"));
        cardv_gps_parse_rmc();
        EXPECT_EQ(clock_text(), "2014-01-01 00:00:00");
        EXPECT_EQ(cardv_gps.time_set, 0);
    });
}

// Random bytes and random RMC-shaped lines (fields of digits, dots, commas and letters) keep
// every text inside its member and every reported value in range.
TEST_F(Gps, RandomInputStaysInBounds)
{
    run([&] {
        rtc_init();
        fresh();
        app_pref[PREF_GPS_TIME] = 1;
        app_pref[PREF_SPEED_ALARM] = 4;
        std::mt19937 rng(107);
        const std::string alphabet = ",,,,.0123456789AVNSEW$\r\n*";
        for (int round = 0; round < 20000; round++) {
            const bool shaped = rng() % 2;
            if (shaped) receive(std::string(rng() % 2 ? "$GPRMC," : "$GNRMC,"), "");
            const int n = int(rng() % 160);
            for (int i = 0; i < n; i++)
                cardv_gps_rx_char(shaped ? static_cast<UB>(alphabet[rng() % alphabet.size()]) : static_cast<UB>(rng()));
            if (rng() % 4) cardv_gps_rx_char('\n');
            cardv_gps_parse_rmc();
            ASSERT_LT(cardv_gps.index, int(GPS_LINE));
            ASSERT_LT(strnlen(cardv_gps.rmc, GPS_LINE), GPS_LINE);
            ASSERT_LT(strnlen(cardv_gps.gsv, GPS_LINE), GPS_LINE);
            ASSERT_LE(strnlen(cardv_gps.latitude, sizeof cardv_gps.latitude), 9u);
            ASSERT_LE(strnlen(cardv_gps.longitude, sizeof cardv_gps.longitude), 9u);
            ASSERT_LE(strnlen(cardv_gps.course, sizeof cardv_gps.course), 8u);
            const int speed = atoi(cardv_gps.speed);
            ASSERT_TRUE(speed == 0 || (speed >= 15 && speed < 70)) << cardv_gps.speed;   // alarm 70
            cardv_gps.time_set = 0;   // every valid fix sets the clock again
        }
    });
}

// The icon every second while the car video application is current: the searching frames 68..71
// in turn without a fix, 67 once when the fix comes (left alone while it lasts), hidden with GPS
// off, with another application current or the icon blanked, and when the timer is removed.
TEST_F(Gps, IconShowsTheFixOrTheSearchingAnimation)
{
    run([&] {
        install();
        fresh();
        ext_fake &f = ext_fake::get();
        app_mgr.current = cardv_ids.rec;
        gps_icon_update(APP_TIMER_REMOVED);
        std::vector<UW> frames;
        for (int i = 0; i < 6; i++) {
            gps_icon_update(0);
            frames.push_back(f.bitmap(1, 276));
            EXPECT_TRUE(f.shown(1, 276) && f.shown(2, 276));
        }
        EXPECT_EQ(frames, (std::vector<UW>{68, 69, 70, 71, 68, 69}));
        receive(rmc("120000", 'A', "25.3", "280216"));
        f.calls.clear();
        gps_icon_update(0);
        EXPECT_EQ(f.bitmap(2, 276), 67u);
        EXPECT_TRUE(f.has("gui_bitmap(30114,43)"));
        f.calls.clear();
        gps_icon_update(0);
        EXPECT_TRUE(f.calls.empty());   // the fix lasts: left alone
        EXPECT_STREQ(cardv_gps.speed, "46");   // each update parses
        struct row {
            const char *what;
            std::function<void()> set, undo;
        } hidden[] = {
            {"GPS off", [] { app_pref[PREF_GPS_OFF] = 1; }, [] { app_pref[PREF_GPS_OFF] = 0; }},
            {"another application", [] { app_mgr.current = cardv_ids.rec + 1; }, [] { app_mgr.current = cardv_ids.rec; }},
            {"icon blanked", [] { app_status.icon_blank = 1; }, [] { app_status.icon_blank = 0; }},
            {"timer removed", [] { gps_icon_update(APP_TIMER_REMOVED); }, [] {}},
        };
        for (const row &r : hidden) {
            SCOPED_TRACE(r.what);
            gps_icon_update(0);
            r.set();
            gps_icon_update(r.what[0] == 't' ? APP_TIMER_REMOVED : 0);
            EXPECT_FALSE(f.shown(1, 276) || f.shown(2, 276));
            r.undo();
            receive(rmc("120000", 'A', "25.3", "280216"));
            gps_icon_update(0);   // the fix picture comes back
            EXPECT_TRUE(f.shown(1, 276));
            EXPECT_EQ(f.bitmap(1, 276), 67u);
        }
    });
}

// The receiver model plays a feed into UART 1 at 9600 baud: each character 1.04 ms of virtual
// time, each line at its time; the driver hands them to the receiver in "peri_task".
TEST_F(Gps, ModelFeedsUart1OnVirtualTime)
{
    const std::string first = rmc("120000", 'A', "25.3", "280216"), second = rmc("120001", 'A', "30", "280216");
    const std::string path = testing::TempDir() + "gps_feed.nmea";
    {
        std::ofstream f(path, std::ios::binary);
        f << first << "\r\n@1s " << second << "\r\n@1500ms $GPRMC,broken\\\n";
    }
    run([&] {
        peri_task_init();
        ASSERT_EQ(uart_init(), 0);
        fresh();
        ASSERT_EQ(cardv_gps_init(), 0);
        EXPECT_EQ(soc::uart_char_time(1), 1040000u);
        std::string out;
        EXPECT_EQ(soc::action_run("gps feed /no/such/file.nmea", out).empty(), false);
        EXPECT_EQ(soc::action_run("gps feed", out).empty(), false);
        const soc::sim_time t0 = soc::now();
        ASSERT_EQ(soc::action_run("gps feed " + path, out), "");
        dly_tsk(500);
        EXPECT_EQ(std::string(cardv_gps.rmc), first);
        dly_tsk(1000);
        EXPECT_EQ(std::string(cardv_gps.rmc), second);
        dly_tsk(500);
        EXPECT_EQ(std::string(cardv_gps.rmc), second);   // the broken line has no end
        EXPECT_EQ(soc::gps_pending(), 0u);
        EXPECT_EQ(soc::gps_sent(), first.size() + 2 + second.size() + 2 + 13);
        // The last line starts at 1.5 s; its 13 characters follow each other at 1.04 ms.
        EXPECT_EQ(soc::gps_last_sent_time() - t0, 1500000000ull + 13 * 1040000ull);
        char got[GPS_LINE];
        ASSERT_EQ(cardv_gps_get_rmc(got, sizeof got), 0);
        EXPECT_EQ(std::string(got), second);
        // A bad escape queues nothing.
        EXPECT_NE(soc::gps_feed_text("$GPRMC\\q\n"), "");
        EXPECT_EQ(soc::gps_pending(), 0u);
    });
}

}  // namespace
