// Real-time clock. In flash mode the hardware counter is never loaded: it runs free from power-on
// and the wanted time is kept as an offset in the partition table, written only when it changes
// (the table lives on the boot medium, which should not be rewritten at every boot).
#include <string.h>

#include <core/print.h>
#include <system/cmdline.h>
#include <zq4/io.h>
#include <zq4/regs/pwc.h>

#include "core/byteorder.h"
#include "peripheral/peripheral.h"
#include "peripheral/rtc.h"

namespace {

struct rtc_state {
    UB flash;
    UB valid;
    UB offset_known;
    UB reserved;
    ID mutex;
    UW offset;
    rtc_tm cache;
};

rtc_state rtc;
const rtc_ptb_ops *ptb_ops;

// The partition table belongs to the sector media above this driver: the start-up hands its
// services over (rtc_set_ptb_ops). Without them flash mode has no offset to read or keep.
int no_ptb()
{
    log_printf("rtc: no partition-table medium");
    return -1;
}
int ptb_get(unsigned char *p) { return ptb_ops != nullptr ? ptb_ops->get(p) : no_ptb(); }
int ptb_set(const unsigned char *p) { return ptb_ops != nullptr ? ptb_ops->set(p) : no_ptb(); }
uint8_t ptb[RTC_PTB_SIZE];

constexpr uint16_t days_before[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

void reg(uint32_t off, uint32_t v) { writel(PWC_BASE + off, v); }
uint32_t reg(uint32_t off) { return readl(PWC_BASE + off); }

void strobe(RELTIM high_ms)
{
    reg(RTC_STROBE, 1);
    dly_tsk(high_ms);
    reg(RTC_STROBE, 0);
    dly_tsk(1);
}

void timing_words()
{
    reg(RTC_TIMING0, 10);
    reg(RTC_TIMING1, 10);
    reg(RTC_TIMING2, 10);
}

void load_counter(UW seconds)
{
    reg(RTC_CTRL, reg(RTC_CTRL) | RTC_CTRL_WRITE);
    timing_words();
    reg(RTC_LOAD, 0);
    reg(RTC_CTRL, reg(RTC_CTRL) & ~(1u << 2));
    strobe(1);
    reg(RTC_LOAD, seconds);
    strobe(3);
}


int read_offset()
{
    if (rtc.offset_known)
        return 0;
    const int r = ptb_get(ptb);
    if (r != 0) {
        log_printf("rtc: ptb read failed (%d)!", r);
        return r;
    }
    rtc.offset = rd_le16(ptb + RTC_PTB_OFFSET_LO) | (rd_le16(ptb + RTC_PTB_OFFSET_HI) << 16);
    rtc.offset_known = 1;
    return 0;
}

int store_offset(UW offset)
{
    if (int r = read_offset(); r != 0)
        return r;
    if (offset == rtc.offset)
        return 0;
    int r = ptb_get(ptb);
    if (r != 0) {
        log_printf("rtc: ptb read failed (%d)!", r);
        return r;
    }
    wr_le16(ptb + RTC_PTB_OFFSET_LO, offset & 0xffffu);
    wr_le16(ptb + RTC_PTB_OFFSET_HI, offset >> 16);
    r = ptb_set(ptb);
    if (r != 0) {
        log_printf("rtc: ptb write failed (%d)!", r);
        return r;
    }
    rtc.offset = offset;
    return 0;
}

// Calendar seconds to the seconds of the hardware counter, and back.
int to_counter(UW seconds, UW *counter)
{
    if (!rtc.flash) {
        *counter = seconds;
        return 0;
    }
    const int r = read_offset();
    *counter = seconds - rtc.offset;
    return r;
}

int read_seconds(UW *seconds)
{
    const UW c = reg(RTC_COUNTER);
    if (!rtc.flash) {
        *seconds = c;
        return 0;
    }
    const int r = read_offset();
    *seconds = c + rtc.offset;
    return r;
}

int set_seconds(UW seconds)
{
    if (rtc.flash)
        return store_offset(seconds - reg(RTC_COUNTER));
    load_counter(seconds);
    return 0;
}

void refresh_cache()
{
    UW s = 0;
    const int r = read_seconds(&s);
    if (r != 0) {
        log_printf("__rtc_get_time failed (%d)", r);
        rtc.valid = 0;
        return;
    }
    rtc_seconds_to_tm(s, &rtc.cache);
    rtc.valid = 1;
}

// The clock is set: a power loss before it no longer matters when `fresh` (a time somebody gave).
int set_time(const rtc_tm *tm, bool fresh)
{
    if (tm == nullptr || rtc.mutex == 0)
        return -1;
    loc_mtx(rtc.mutex);
    const int r = set_seconds(rtc_tm_to_seconds(tm));
    if (r != 0)
        log_printf("rtc_set_time failed (%d)", r);
    else if (fresh)
        reg(RTC_POWER_CLEAR, RTC_POWER_LOST_CLEAR);
    refresh_cache();
    unl_mtx(rtc.mutex);
    return r;
}

}  // namespace

extern "C" UW rtc_tm_to_seconds(const rtc_tm *tm)
{
    UW days = 0;
    for (int y = 1970; y < tm->year; y++)
        days += leap(y) ? 366 : 365;
    const int mon = tm->mon < 0 ? 0 : tm->mon > 11 ? 11 : tm->mon;
    days += days_before[leap(tm->year) ? 1 : 0][mon] + static_cast<UW>(tm->mday - 1);
    return days * 86400u + static_cast<UW>(tm->hour) * 3600u + static_cast<UW>(tm->min) * 60u +
           static_cast<UW>(tm->sec);
}

// The C library's conversion has a 32-bit signed time_t on this target; the counter is
// unsigned and reaches 2106, so the calendar is worked out here.
extern "C" void rtc_seconds_to_tm(UW seconds, rtc_tm *tm)
{
    UW days = seconds / 86400u, rest = seconds % 86400u;
    tm->hour = static_cast<int>(rest / 3600);
    tm->min = static_cast<int>(rest / 60 % 60);
    tm->sec = static_cast<int>(rest % 60);
    tm->wday = static_cast<int>((days + 4) % 7);   // 1970-01-01 was a Thursday
    int y = 1970;
    for (;;) {
        const UW n = leap(y) ? 366 : 365;
        if (days < n)
            break;
        days -= n;
        y++;
    }
    tm->year = y;
    tm->yday = static_cast<int>(days);
    const uint16_t *row = days_before[leap(y) ? 1 : 0];
    int m = 11;
    while (row[m] > days)
        m--;
    tm->mon = m;
    tm->mday = static_cast<int>(days - row[m] + 1);
    tm->isdst = 0;
}

extern "C" int rtc_init(void)
{
    memset(&rtc, 0, sizeof rtc);
    rtc.flash = cmdline_exists("rtc", "flash") ? 1 : 0;
    log_printf(rtc.flash ? "rtc in flash mode" : "rtc in pwc mode");
    const T_CMTX cmtx = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cmtx);
    if (m <= 0)
        return -1;
    rtc.mutex = static_cast<ID>(m);
    timing_words();
    reg(RTC_WORD_C8, 0);
    reg(RTC_WORD_D0, 80);
    log_printf("2x: 0x%.2x [0x%.2x] 0x%.2x", static_cast<unsigned>(reg(RTC_MODE)),
               static_cast<unsigned>(reg(RTC_CTRL)), static_cast<unsigned>(reg(RTC_STATUS)));
    rtc_tm tm;
    if (rtc_get_tm(&tm) != 0) {
        log_printf("_start: get_tim failed (%d)", -1);
        return -1;
    }
    // Writing the time read back is no setting of the clock: a lost power stays on record.
    return set_time(&tm, false);
}

extern "C" int rtc_set_tm(const rtc_tm *tm) { return set_time(tm, true); }

extern "C" int rtc_power_never_lost(void) { return (reg(RTC_POWER_STATUS) & RTC_POWER_LOST) ? 0 : 1; }

extern "C" int rtc_get_tm(rtc_tm *tm)
{
    if (tm == nullptr || rtc.mutex == 0)
        return -1;
    loc_mtx(rtc.mutex);
    refresh_cache();
    const int r = rtc.valid ? 0 : -1;
    *tm = rtc.cache;
    unl_mtx(rtc.mutex);
    return r;
}

extern "C" int rtc_set_alarm(const rtc_tm *tm)
{
    if (tm == nullptr || rtc.mutex == 0)
        return -1;
    loc_mtx(rtc.mutex);
    UW at = 0, now = 0;
    const UW want = rtc_tm_to_seconds(tm);
    int r = to_counter(want, &at);
    if (r == 0)
        r = read_seconds(&now);
    // Compared in calendar seconds: in flash mode a time before the counter started has no
    // counter value (the subtraction would wrap to a far future one).
    if (r == 0 && want < now) {
        log_printf("SET ALARM TIME FAILED!!");
        r = -1;
    } else if (r == 0) {
        reg(RTC_ALARM, at);
        reg(RTC_CTRL, reg(RTC_CTRL) | RTC_CTRL_ALARM);
    } else {
        log_printf("rtc_set_alarm failed (%d)", r);
    }
    unl_mtx(rtc.mutex);
    return r;
}

extern "C" int rtc_get_alarm(rtc_tm *tm)
{
    if (tm == nullptr || rtc.mutex == 0)
        return -1;
    loc_mtx(rtc.mutex);
    const UW at = reg(RTC_ALARM_READ);
    int r = -1;
    if (at >= reg(RTC_COUNTER) && (reg(RTC_STATUS) & RTC_STATUS_ALARM)) {
        UW s = at;
        if (rtc.flash && read_offset() == 0)
            s = at + rtc.offset;
        rtc_seconds_to_tm(s, tm);
        r = 0;
    } else {
        log_printf("NOT SET ALARM TIME!!");
    }
    unl_mtx(rtc.mutex);
    return r;
}

extern "C" void rtc_hw_clear_alarm(void)
{
    reg(RTC_ALARM, 0);
    reg(RTC_CTRL, reg(RTC_CTRL) & ~RTC_CTRL_ALARM);
}

extern "C" void rtc_set_ptb_ops(const rtc_ptb_ops *ops) { ptb_ops = ops; }

extern "C" int rtc_is_valid(void) { return 1; }
extern "C" int rtc_flash_mode(void) { return rtc.flash; }
