// The steppers of a date-and-time editing widget: one per field (year, month, day, hour,
// minute), each adding a signed step, wrapping the field round its range, keeping the day valid
// for the month and reporting the new value for display.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DATETIME_YEAR_FIRST 2014
#define DATETIME_YEAR_LAST 2030

// The widget's fields; -1: the widget has no such field.
typedef struct datetime_fields {
    INT minute;   // 0..59
    INT hour;     // 0..23
    INT day;      // 1..the month's length
    INT month;    // 0..11, 0 January
    INT year;     // 2014..2030
} datetime_fields;

enum { DATETIME_ABSENT = 0, DATETIME_CHANGED = 1, DATETIME_DAY_LOWERED = 2 };
typedef struct step_result {
    INT kind;     // DATETIME_
    INT zero;
    INT value;    // the new value (the month as 1..12)
    INT one;      // the month (and a year that lowered the day): 1, then the day
    INT day;
} step_result;

// The days of month 0..11 in year (the Gregorian leap rule).
INT datetime_month_days(INT month, INT year);

// Each: the new value (0 for an absent field).
INT datetime_step_year(datetime_fields *f, INT step, step_result *out);
INT datetime_step_month(datetime_fields *f, INT step, step_result *out);
INT datetime_step_day(datetime_fields *f, INT step, step_result *out);
INT datetime_step_hour(datetime_fields *f, INT step, step_result *out);
INT datetime_step_minute(datetime_fields *f, INT step, step_result *out);

#ifdef __cplusplus
}
#endif
