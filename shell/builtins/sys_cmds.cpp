// The clock, the logs and the hardware abstraction image at the console: date, dmesg and hal.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <arch/hal.h>
#include <core/heap.h>
#include <core/print.h>
#include <core/util.h>
#include <peripheral/rtc.h>

#include "builtins.h"

namespace {

constexpr int DSP_TEXT = 1024;
constexpr int MAX_LINES = 4096;   // lines or records one dmesg asks for

// The part of the log ring from `from` up to `to`, in two pieces when it wraps past the end.
void write_ring(zelqsh_env *env, UW from, UW to, UW start, UW end)
{
    const auto out = [env](UW a, UW b) {
        if (b > a)
            zelqsh_write(env, reinterpret_cast<const char *>(static_cast<uintptr_t>(a)), static_cast<int>(b - a));
    };
    if (from <= to) {
        out(from, to);
    } else {
        out(from, end);
        out(start, to);
    }
}

// A record of `words` words for a log query, or null with the message printed.
UW *take_words(zelqsh_env *env, int words)
{
    UW *rec = static_cast<UW *>(fw_malloc(sizeof(UW) * static_cast<size_t>(words)));
    if (rec == nullptr)
        zelqsh_printf(env, "out of memory\n");
    return rec;
}

int dmesg_rtos(zelqsh_env *env, int n)
{
    UW *rec = take_words(env, 4 + n);
    if (rec == nullptr)
        return -1;
    const int count = log_get_last_lines(n, rec);
    if (count > 0)
        write_ring(env, rec[4 + count - 1], rec[1], rec[0], rec[3]);
    fw_free(rec);
    return 0;
}

int dmesg_dsp(zelqsh_env *env, int n)
{
    UW *rec = take_words(env, 6 + n);
    if (rec == nullptr)
        return -1;
    const int count = log_get_last_dsp_records(n, rec);
    // Oldest first; the addresses run round the ring on their own.
    for (int i = count - 1; i >= 0; i--) {
        char *text = static_cast<char *>(fw_malloc(DSP_TEXT));
        if (text == nullptr) {
            zelqsh_printf(env, "out of memory\n");
            continue;
        }
        const dsp_log_rec *r = reinterpret_cast<const dsp_log_rec *>(static_cast<uintptr_t>(rec[6 + i]));
        if (log_format_dsp_entry(text, DSP_TEXT, r) > 0)
            zelqsh_write(env, text, static_cast<int>(strlen(text)));
        fw_free(text);
    }
    fw_free(rec);
    return 0;
}

// The function of the abstraction image whose name is `name`: its number, or -1.
int hal_number_of(const char *name)
{
    if (!hal_attached())
        return -1;
    for (UW k = 0; k < HAL_ENTRY_COUNT; k++) {
        UW off = 0;
        memcpy(&off, reinterpret_cast<const void *>(static_cast<uintptr_t>(hal_info.base + HAL_TABLE_OFFSET + 8 * k + 4)), 4);
        // Only names inside the image: a damaged table must not send the reader elsewhere.
        if (off == 0 || off >= hal_info.bst_offset)
            continue;
        const char *n = reinterpret_cast<const char *>(static_cast<uintptr_t>(hal_info.base + off));
        if (strncmp(n, name, hal_info.bst_offset - off) == 0)
            return static_cast<int>(k);
    }
    return -1;
}

// Digits at s[at..at+n-1] as a number; -1 when one is not a digit.
int digits(const char *s, int at, int n)
{
    int v = 0;
    for (int i = at; i < at + n; i++) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// "YYYY/MM/DD" and "HH:MM:SS"; a date the calendar does not have is refused, since the clock
// would take it as some other day.
bool parse_tm(const char *date, const char *time, rtc_tm *out)
{
    if (strlen(date) != 10 || strlen(time) != 8 || date[4] != '/' || date[7] != '/' || time[2] != ':' ||
        time[5] != ':')
        return false;
    const int y = digits(date, 0, 4), mo = digits(date, 5, 2), d = digits(date, 8, 2);
    const int h = digits(time, 0, 2), mi = digits(time, 3, 2), se = digits(time, 6, 2);
    static const int mdays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1] || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        se < 0 || se > 59)
        return false;
    if (mo == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return false;
    *out = rtc_tm{};
    out->year = y;
    out->mon = mo - 1;
    out->mday = d;
    out->hour = h;
    out->min = mi;
    out->sec = se;
    // The weekday and day of the year follow from the seconds.
    rtc_seconds_to_tm(rtc_tm_to_seconds(out), out);
    return true;
}

void print_tm(zelqsh_env *env, const rtc_tm &t)
{
    struct tm tm{};
    tm.tm_sec = t.sec;
    tm.tm_min = t.min;
    tm.tm_hour = t.hour;
    tm.tm_mday = t.mday;
    tm.tm_mon = t.mon;
    tm.tm_year = t.year - 1900;
    tm.tm_wday = t.wday;
    tm.tm_yday = t.yday;
    char text[64];
    strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &tm);
    zelqsh_printf(env, "%s\n", text);
}

}  // namespace

extern "C" {

int cmd_date(zelqsh_env *env, int argc, char **argv)
{
    rtc_tm t{};
    if (argc == 1) {
        if (rtc_get_tm(&t) != 0) {
            zelqsh_printf(env, "date: the clock cannot be read\n");
            return -1;
        }
        print_tm(env, t);
        return 0;
    }
    const bool set = argc == 4 && strcmp(argv[1], "-s") == 0;
    const bool alarm = argc == 4 && strcmp(argv[1], "-set_alarm") == 0;
    if (set || alarm) {
        if (!parse_tm(argv[2], argv[3], &t)) {
            zelqsh_printf(env, "%s: '%s %s' is no date YYYY/MM/DD HH:MM:SS\n", argv[0], argv[2], argv[3]);
            return -1;
        }
        if (set)
            return rtc_set_tm(&t) == 0 ? 0 : -1;
        // The clock is written back first, as it reads now, so that the alarm compares with it.
        rtc_tm now{};
        if (rtc_get_tm(&now) != 0 || rtc_set_tm(&now) != 0)
            return -1;
        return rtc_set_alarm(&t) == 0 ? 0 : -1;
    }
    if (argc == 2 && strcmp(argv[1], "-get_alarm") == 0) {
        if (rtc_get_alarm(&t) != 0)
            return -1;
        print_tm(env, t);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "-clr_alarm") == 0) {
        rtc_hw_clear_alarm();
        return 0;
    }
    zelqsh_printf(env, "Usage: %s [-s YYYY/MM/DD HH:MM:SS]\n", argv[0]);
    zelqsh_printf(env, "Usage: %s [-set_alarm YYYY/MM/DD HH:MM:SS]\n", argv[0]);
    zelqsh_printf(env, "Usage: %s [-get_alarm]\n", argv[0]);
    zelqsh_printf(env, "Usage: %s [-clr_alarm]\n", argv[0]);
    return 0;
}

int cmd_dmesg(zelqsh_env *env, int argc, char **argv)
{
    const bool rtos = argc == 3 && strcmp(argv[1], "rtos") == 0;
    const bool dsp = argc == 3 && strcmp(argv[1], "dsp") == 0;
    const bool dsp_debug = argc == 3 && strcmp(argv[1], "dsp_debug") == 0;
    UW n = 0;
    int err = 0;
    if (!rtos && !dsp && !dsp_debug)
        err = -1;
    else if (argv[2][0] != '-')
        err = -2;
    else if (str_to_u32(argv[2] + 1, &n) < 0 || n > static_cast<UW>(MAX_LINES))
        err = -3;
    if (err != 0) {
        zelqsh_printf(env, "usage: %s [rtos|dsp|dsp_debug] -[num lines]\n", argv[0]);
        return err;
    }
    if (dsp_debug) {
        // This system's DSP keeps no debug log apart from its log.
        zelqsh_printf(env, "%s: no DSP debug log on this system\n", argv[0]);
        return -1;
    }
    return rtos ? dmesg_rtos(env, static_cast<int>(n)) : dmesg_dsp(env, static_cast<int>(n));
}

int cmd_hal(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 1) {
        zelqsh_printf(env, "BST (%d)\n", static_cast<int>(hal_get_bst_version()));
        zelqsh_printf(env, "HAL (%d)\n", static_cast<int>(hal_get_version()));
        if (const char *chip = hal_get_chip_name())
            zelqsh_printf(env, "chip - %s\n", chip);
        return 0;
    }
    if (argc > 6) {
        zelqsh_printf(env, "Usage: %s [function [num1 .. num4]]\n", argv[0]);
        return -1;
    }
    UW k = 0;
    if (str_to_u32(argv[1], &k) < 0) {
        const int found = hal_number_of(argv[1]);
        if (found < 0) {
            zelqsh_printf(env, "result = %d\n", -1);
            return 0;
        }
        k = static_cast<UW>(found);
    }
    // A number past the table would read a code offset from whatever follows it.
    if (k >= HAL_ENTRY_COUNT) {
        zelqsh_printf(env, "%s: no function %u: the table has %u\n", argv[0], static_cast<unsigned>(k),
                      static_cast<unsigned>(HAL_ENTRY_COUNT));
        return -1;
    }
    UW a[4] = {0, 0, 0, 0};
    for (int i = 2; i < argc; i++)
        str_to_u32(argv[i], &a[i - 2]);
    zelqsh_printf(env, "result = %d\n", static_cast<int>(hal_call(k, a[0], a[1], a[2], a[3])));
    return 0;
}

}  // extern "C"
