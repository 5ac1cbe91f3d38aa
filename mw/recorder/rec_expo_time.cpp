// The exposure times of a burst's pictures: the first taken from the RTC, each further one the one
// before plus the burst's interval, so that the EXIF times of timed pictures follow their pace.
#include <string.h>

#include <core/print.h>
#include <peripheral/rtc.h>

#include "recorder/rec_shutter.h"

namespace {

rec_sh_expo_time records[REC_SH_EXPO_RECORDS];
UW interval_kept;

UW index_of(UW index, const char *what)
{
    if (index < REC_SH_EXPO_RECORDS)
        return index;
    log_printf("Wrong idx to %s expo time %d", what, static_cast<int>(index));
    return index & (REC_SH_EXPO_RECORDS - 1);
}

bool has_year(const rec_sh_expo_time &t) { return t.year != 0; }

}  // namespace

extern "C" void rec_sh_expo_add(rec_sh_expo_time *t, UW ms)
{
    if (ms > REC_SH_EXPO_MAX_GAP_MS) {
        log_printf("Limit time_gap to 1Hour!!!!");
        ms = REC_SH_EXPO_MAX_GAP_MS;
    }
    const UW h = t->hundredths + ms / 10;
    t->hundredths = static_cast<UB>(h % 100);
    const UW carry = h / 100;
    if (carry == 0)
        return;
    // The calendar is the RTC's (the Gregorian leap-year rule, week and year days).
    rtc_tm tm{t->sec, t->min, t->hour, t->mday, t->mon, t->year, t->wday, t->yday, t->isdst};
    rtc_seconds_to_tm(rtc_tm_to_seconds(&tm) + carry, &tm);
    *t = rec_sh_expo_time{tm.sec, tm.min, tm.hour, tm.mday, tm.mon, tm.year, tm.wday, tm.yday, t->isdst, t->hundredths};
}

extern "C" void rec_sh_set_expo_time(UW index, UW interval_ms)
{
    index = index_of(index, "set");
    rtc_tm tm{};
    rtc_get_tm(&tm);
    records[index] = rec_sh_expo_time{tm.sec, tm.min, tm.hour, tm.mday, tm.mon, tm.year, tm.wday, tm.yday, tm.isdst, 0};
    log_printf("Set expo time [%d] YY%d MM%d DD%d H%d M%d S%d", static_cast<int>(index), tm.year, tm.mon + 1, tm.mday,
               tm.hour, tm.min, tm.sec);
    const UW f = G_rec_shutter_cntl.request.capture_flags;
    interval_kept = (f & REC_SH_CAP_INTERVAL) && !(f & (REC_SH_CAP_MSHUTTER | REC_SH_CAP_RAW_PER_PIC)) ? interval_ms : 0;
}

extern "C" int rec_sh_get_expo_time(UW index, rec_sh_expo_time *out)
{
    index = index_of(index, "get");
    if (interval_kept && index > 0) {
        if (has_year(records[index - 1])) {
            records[index] = records[index - 1];
            rec_sh_expo_add(&records[index], interval_kept);
        } else {
            // the record before is empty: the empty ones are derived from the first on
            records[index] = rec_sh_expo_time{};
            for (UW i = 1; i <= index; i++)
                if (!has_year(records[i]) && has_year(records[i - 1])) {
                    records[i] = records[i - 1];
                    rec_sh_expo_add(&records[i], interval_kept);
                }
        }
    }
    const rec_sh_expo_time &t = records[index];
    if (out)
        *out = t;
    log_printf("Get expo time [%d] YY%d MM%d DD%d H%d M%d S%d MS%d WY%d DY%d", static_cast<int>(index), t.year, t.mon + 1,
               t.mday, t.hour, t.min, t.sec, t.hundredths, t.wday, t.yday);
    return 0;
}

extern "C" void rec_sh_clear_expo_times(void)
{
    memset(records, 0, sizeof records);
    interval_kept = 0;
}
