// The real-time clock: calendar conversion against the C library, both modes, the alarm, a
// power loss in flash mode, and the record of a lost clock power.
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64
#include <time.h>

#include <array>
#include <cstring>

#include "periph_fixture.h"

#include "peripheral/rtc.h"
#include "soc/pwc.h"
#include "zq4/io.h"
#include "zq4/regs/pwc.h"
#include "storage/storage.h"
#include "system/cmdline.h"
#include "boot/boot_tags.h"
#include "boot_cmdline.h"
#include <vector>

using namespace periphtest;

// The boot medium's partition table, kept by the test (it survives the board's power loss).
namespace {
std::array<unsigned char, 4096> g_ptb{};
int g_ptb_writes;

int ptb_get(unsigned char *p) {
    std::memcpy(p, g_ptb.data(), g_ptb.size());
    return 0;
}
int ptb_set(const unsigned char *p) {
    std::memcpy(g_ptb.data(), p, g_ptb.size());
    g_ptb_writes++;
    return 0;
}
const rtc_ptb_ops test_medium = {ptb_get, ptb_set};

class Rtc : public Periph {
protected:
    void SetUp() override {
        Periph::SetUp();
        g_ptb.fill(0);
        g_ptb_writes = 0;
    }
};

using coretest::hand_over_cmdline;

rtc_tm date(int y, int mon, int d, int h, int mi, int s) {
    rtc_tm t{};
    t.year = y;
    t.mon = mon;
    t.mday = d;
    t.hour = h;
    t.min = mi;
    t.sec = s;
    return t;
}

TEST(RtcCalendar, SecondsAndBackMatchTimegm) {
    const rtc_tm table[] = {
        date(1970, 0, 1, 0, 0, 0),    date(2000, 1, 29, 12, 0, 0), date(1972, 11, 31, 23, 59, 59),
        date(1900 + 100, 11, 31, 1, 2, 3), date(2016, 2, 1, 0, 0, 0), date(2038, 0, 19, 3, 14, 8),
        date(2038, 5, 1, 8, 0, 0),    date(2099, 11, 31, 23, 59, 59), date(2100, 1, 28, 0, 0, 0),
        date(2024, 1, 29, 6, 30, 0),
    };
    static_assert(sizeof(time_t) == 8);
    for (const rtc_tm &t : table) {
        struct tm c {};
        c.tm_year = t.year - 1900;
        c.tm_mon = t.mon;
        c.tm_mday = t.mday;
        c.tm_hour = t.hour;
        c.tm_min = t.min;
        c.tm_sec = t.sec;
        const time_t want = timegm(&c);
        const UW s = rtc_tm_to_seconds(&t);
        EXPECT_EQ(static_cast<int64_t>(s), static_cast<int64_t>(want)) << t.year << "-" << t.mon;
        rtc_tm back{};
        rtc_seconds_to_tm(s, &back);
        EXPECT_EQ(back.year, t.year);
        EXPECT_EQ(back.mon, t.mon);
        EXPECT_EQ(back.mday, t.mday);
        EXPECT_EQ(back.hour * 3600 + back.min * 60 + back.sec, t.hour * 3600 + t.min * 60 + t.sec);
        EXPECT_EQ(back.wday, c.tm_wday);
        EXPECT_EQ(back.yday, c.tm_yday);
    }
    rtc_tm leap_day = date(2000, 1, 29, 12, 0, 0);
    EXPECT_EQ(rtc_tm_to_seconds(&leap_day), 951825600u);
}

TEST_F(Rtc, PwcModeCountsVirtualSecondsAndRefusesPastAlarms) {
    run([this] {
        ASSERT_EQ(rtc_init(), 0);
        rtc_tm t = date(2014, 5, 1, 10, 0, 0);
        ASSERT_EQ(rtc_set_tm(&t), 0);
        EXPECT_EQ(soc::rtc_counter(), rtc_tm_to_seconds(&t));
        dly_tsk(5500);
        rtc_tm now{};
        ASSERT_EQ(rtc_get_tm(&now), 0);
        EXPECT_EQ(now.hour, 10);
        EXPECT_EQ(now.sec, 5);
        console_text(*console);
        rtc_tm past = date(2014, 5, 1, 9, 0, 0);
        EXPECT_EQ(rtc_set_alarm(&past), -1);
        EXPECT_NE(console_text(*console).find("SET ALARM TIME FAILED!!"), std::string::npos);
        rtc_tm got{};
        EXPECT_EQ(rtc_get_alarm(&got), -1);
        rtc_tm later = date(2014, 5, 1, 11, 0, 0);
        ASSERT_EQ(rtc_set_alarm(&later), 0);
        ASSERT_EQ(rtc_get_alarm(&got), 0);
        EXPECT_EQ(rtc_tm_to_seconds(&got), rtc_tm_to_seconds(&later));
        rtc_hw_clear_alarm();
        EXPECT_EQ(rtc_get_alarm(&got), -1);
    });
}

// The clock's power: lost on a new chip and after a power loss without the backup battery, and
// on record until somebody sets the time; the start-up's own write-back does not count.
TEST_F(Rtc, LostClockPowerStaysOnRecordUntilTheTimeIsSet) {
    const rtc_tm set = date(2020, 6, 15, 8, 0, 0);
    run([&] {
        ASSERT_EQ(rtc_init(), 0);
        EXPECT_EQ(rtc_power_never_lost(), 0);
        ASSERT_EQ(rtc_set_tm(&set), 0);
        EXPECT_EQ(rtc_power_never_lost(), 1);
    });
    soc::rtc_set_battery(false);
    power_cycle();
    soc::rtc_set_battery(false);
    EXPECT_TRUE(soc::rtc_power_lost());
    run([&] {
        ASSERT_EQ(rtc_init(), 0);
        EXPECT_EQ(rtc_power_never_lost(), 0);
        ASSERT_EQ(rtc_set_tm(&set), 0);
        EXPECT_EQ(rtc_power_never_lost(), 1);
    });
}

// Flash mode keeps the counter free-running and stores only the offset: the time survives a
// power loss without the battery, the table is written when the offset changes and only then,
// and an alarm is compared in counter time.
TEST_F(Rtc, FlashModeTimeSurvivesPowerLossWithoutBattery) {
    soc::rtc_set_battery(false);
    const rtc_tm set = date(2020, 6, 15, 8, 0, 0);
    run([&] {
        hand_over_cmdline("rtc=flash");
        rtc_set_ptb_ops(&test_medium);
        ASSERT_EQ(rtc_init(), 0);
        EXPECT_EQ(g_ptb_writes, 0);   // the start wrote back an unchanged offset
        dly_tsk(5000);
        ASSERT_EQ(rtc_set_tm(&set), 0);
        EXPECT_EQ(g_ptb_writes, 1);
        const UW offset = g_ptb[0x7a2] | g_ptb[0x7a3] << 8 | g_ptb[0x888] << 16 | g_ptb[0x889] << 24;
        EXPECT_EQ(offset, rtc_tm_to_seconds(&set) - soc::rtc_counter());
        // The alarm is held in counter time: an hour ago is refused although its calendar
        // seconds lie far above the young counter, and a later one reads back as it was set.
        rtc_tm past = date(2020, 6, 15, 7, 0, 0);
        EXPECT_EQ(rtc_set_alarm(&past), -1);
        rtc_tm alarm = date(2020, 6, 15, 8, 10, 0);
        ASSERT_EQ(rtc_set_alarm(&alarm), 0);
        EXPECT_EQ(soc::rtc_counter() + 600, readl(PWC_BASE + RTC_ALARM_READ));
        rtc_tm got{};
        ASSERT_EQ(rtc_get_alarm(&got), 0);
        EXPECT_EQ(rtc_tm_to_seconds(&got), rtc_tm_to_seconds(&alarm));
        dly_tsk(20000);
    });
    power_cycle();
    EXPECT_EQ(soc::rtc_counter(), 0u);
    run([&] {
        hand_over_cmdline("rtc=flash");
        rtc_set_ptb_ops(&test_medium);
        ASSERT_EQ(rtc_init(), 0);
        dly_tsk(3000);
        EXPECT_EQ(soc::rtc_counter(), 3u) << soc::now();
        rtc_tm now{};
        ASSERT_EQ(rtc_get_tm(&now), 0);
        // Offset plus the new counter: the set time, less the 5 s the old counter had run when it
        // was set, plus the 3 s of the new one (nothing can know how long the power was off).
        EXPECT_EQ(rtc_tm_to_seconds(&now), rtc_tm_to_seconds(&set) - 5 + 3);
        EXPECT_EQ(now.year, 2020);
        EXPECT_EQ(g_ptb_writes, 1);
    });
}

}  // namespace
