// The date and time field steppers (see app3/app_datetime.h).
#include "app3/app_datetime.h"

namespace {

constexpr INT month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// v modulo n in 0..n-1, for steps of any size and sign.
INT wrap(INT v, INT n) { return ((v % n) + n) % n; }

bool leap(INT y) { return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0); }

// The field's new value reported; an absent field changes nothing.
INT report(step_result *out, INT kind, INT value)
{
    *out = step_result{kind, 0, value, 0, 0};
    return value;
}

// A day beyond the month's length is lowered to it: the result carries the day.
INT clamp_day(datetime_fields *f, step_result *out, INT value)
{
    const INT n = datetime_month_days(f->month, f->year);
    INT kind = DATETIME_CHANGED;
    if (f->day > n) {
        f->day = n;
        kind = DATETIME_DAY_LOWERED;
    }
    report(out, kind, value);
    return kind;
}

}  // namespace

extern "C" INT datetime_month_days(INT month, INT year)
{
    const INT m = wrap(month, 12);
    return m == 1 && leap(year) ? 29 : month_days[m];
}

// Years wrap within 2014..2030: stepping up from 2030 gives 2014.
extern "C" INT datetime_step_year(datetime_fields *f, INT step, step_result *out)
{
    if (f->year == -1) return report(out, DATETIME_ABSENT, 0);
    INT y = (f->year + step + 9999) % 9999;
    if (y < DATETIME_YEAR_FIRST) y = DATETIME_YEAR_LAST;
    else if (y > DATETIME_YEAR_LAST) y = DATETIME_YEAR_FIRST;
    f->year = y;
    // 29 February stepped into a common year would be no date: the day is lowered as the
    // month's stepper lowers it.
    if (f->month != -1 && f->day != -1 && clamp_day(f, out, y) == DATETIME_DAY_LOWERED) {
        out->one = 1;
        out->day = f->day;
        return y;
    }
    return report(out, DATETIME_CHANGED, y);
}

extern "C" INT datetime_step_month(datetime_fields *f, INT step, step_result *out)
{
    if (f->month == -1) return report(out, DATETIME_ABSENT, 0);
    f->month = wrap(f->month + step, 12);
    clamp_day(f, out, f->month + 1);
    out->one = 1;
    out->day = f->day;
    return f->month + 1;
}

extern "C" INT datetime_step_day(datetime_fields *f, INT step, step_result *out)
{
    if (f->day == -1) return report(out, DATETIME_ABSENT, 0);
    const INT n = datetime_month_days(f->month, f->year);
    f->day = wrap(f->day - 1 + step, n) + 1;
    return report(out, DATETIME_CHANGED, f->day);
}

extern "C" INT datetime_step_hour(datetime_fields *f, INT step, step_result *out)
{
    if (f->hour == -1) return report(out, DATETIME_ABSENT, 0);
    f->hour = wrap(f->hour + step, 24);
    return report(out, DATETIME_CHANGED, f->hour);
}

extern "C" INT datetime_step_minute(datetime_fields *f, INT step, step_result *out)
{
    if (f->minute == -1) return report(out, DATETIME_ABSENT, 0);
    f->minute = wrap(f->minute + step, 60);
    return report(out, DATETIME_CHANGED, f->minute);
}
