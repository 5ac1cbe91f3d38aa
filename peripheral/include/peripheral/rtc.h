// Real-time clock: calendar time in seconds since 1970-01-01 00:00:00 (UTC), kept by the power
// controller's counter ("pwc" mode) or by the free-running counter plus an offset stored in the
// partition table ("flash" mode, kernel command line rtc=flash).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rtc_tm {
    int sec;
    int min;
    int hour;
    int mday;   // 1-31
    int mon;    // 0-11
    int year;   // full year, 2014
    int wday;
    int yday;
    int isdst;
} rtc_tm;

// Byte offsets of the flash-mode clock offset's halves in the partition table.
#define RTC_PTB_OFFSET_LO 0x7a2u
#define RTC_PTB_OFFSET_HI 0x888u
#define RTC_PTB_SIZE 4096u

// Where flash mode keeps the partition table: the start-up installs the sector media's PTB
// services (a test installs a medium of its own); null leaves the RTC without one, and flash
// mode then fails to read or keep its offset.
typedef struct rtc_ptb_ops {
    int (*get)(unsigned char *ptb);
    int (*set)(const unsigned char *ptb);
} rtc_ptb_ops;
void rtc_set_ptb_ops(const rtc_ptb_ops *ops);

// rtc_init is declared in peripheral.h (start-up calls it).
int rtc_set_tm(const rtc_tm *tm);
int rtc_get_tm(rtc_tm *tm);
int rtc_set_alarm(const rtc_tm *tm);
int rtc_get_alarm(rtc_tm *tm);
void rtc_hw_clear_alarm(void);
int rtc_is_valid(void);
UW rtc_tm_to_seconds(const rtc_tm *tm);
void rtc_seconds_to_tm(UW seconds, rtc_tm *tm);
// 1 in flash mode.
int rtc_flash_mode(void);
// 1 when the clock's power was never lost since its time was last set (rtc_set_tm).
int rtc_power_never_lost(void);

#ifdef __cplusplus
}
static_assert(sizeof(rtc_tm) == 36, "rtc_tm is 36 bytes");
#endif
