// The date and time field steppers as one table: wraps at each field's ends, the day lowered
// by a month (and by a year from 29 February), the leap rule, absent fields.
#include <gtest/gtest.h>

#include "app3/app_datetime.h"

namespace {

// The field a row steps. step() turns it into a call, and MONTH also switches on two checks of its
// own in the loop.
enum which { YEAR, MONTH, DAY, HOUR, MINUTE };

INT step(which w, datetime_fields *f, INT s, step_result *r)
{
    switch (w) {
    case YEAR: return datetime_step_year(f, s, r);
    case MONTH: return datetime_step_month(f, s, r);
    case DAY: return datetime_step_day(f, s, r);
    case HOUR: return datetime_step_hour(f, s, r);
    default: return datetime_step_minute(f, s, r);
    }
}

TEST(DateTimeSteppers, Table)
{
    struct row {
        const char *what;
        // The month counts from 0, so 31 January 2016 is {0, 0, 31, 0, 2016}. A field of -1 is
        // absent.
        datetime_fields in;   // minute, hour, day, month, year
        which w;
        INT step;
        // value is both the stepper's return and res.value, and months are reported from 1:
        // January up leaves month 1 in the record but gives 2. kind is 0 for an absent field, 1
        // for a plain step and 2 when the day had to be lowered too.
        INT value, kind;
        datetime_fields out;
    };
    // A wrap stays within its field and carries nothing over: minute 59 up gives 0 with the hour
    // still 5. Steps may exceed a full turn: hour 0 less 30 is -30, and two days of 24 bring it to
    // 18.
    const row rows[] = {
        {"31 Jan -> Feb 2016", {0, 0, 31, 0, 2016}, MONTH, 1, 2, 2, {0, 0, 29, 1, 2016}},
        {"31 Jan -> Feb 2015", {0, 0, 31, 0, 2015}, MONTH, 1, 2, 2, {0, 0, 28, 1, 2015}},
        {"15 Jan -> Feb", {0, 0, 15, 0, 2015}, MONTH, 1, 2, 1, {0, 0, 15, 1, 2015}},
        {"Jan down -> Dec", {0, 0, 31, 0, 2015}, MONTH, -1, 12, 1, {0, 0, 31, 11, 2015}},
        {"31 Dec day up -> 1 Dec", {0, 0, 31, 11, 2015}, DAY, 1, 1, 1, {0, 0, 1, 11, 2015}},
        {"1 Mar day down -> 31", {0, 0, 1, 2, 2015}, DAY, -1, 31, 1, {0, 0, 31, 2, 2015}},
        {"28 Feb 2016 day up -> 29", {0, 0, 28, 1, 2016}, DAY, 1, 29, 1, {0, 0, 29, 1, 2016}},
        {"28 Feb 2030 day up -> 1", {0, 0, 28, 1, 2030}, DAY, 1, 1, 1, {0, 0, 1, 1, 2030}},
        {"minute 0 down", {0, 5, 1, 0, 2015}, MINUTE, -1, 59, 1, {59, 5, 1, 0, 2015}},
        {"minute 59 up", {59, 5, 1, 0, 2015}, MINUTE, 1, 0, 1, {0, 5, 1, 0, 2015}},
        {"hour 23 up", {0, 23, 1, 0, 2015}, HOUR, 1, 0, 1, {0, 0, 1, 0, 2015}},
        {"hour 0 down", {0, 0, 1, 0, 2015}, HOUR, -1, 23, 1, {0, 23, 1, 0, 2015}},
        {"hour down 30", {0, 0, 1, 0, 2015}, HOUR, -30, 18, 1, {0, 18, 1, 0, 2015}},
        {"2030 up -> 2014", {0, 0, 1, 0, 2030}, YEAR, 1, 2014, 1, {0, 0, 1, 0, 2014}},
        {"2014 down -> 2030", {0, 0, 1, 0, 2014}, YEAR, -1, 2030, 1, {0, 0, 1, 0, 2030}},
        {"29 Feb 2016 year up", {0, 0, 29, 1, 2016}, YEAR, 1, 2017, 2, {0, 0, 28, 1, 2017}},
        {"no minute", {-1, 3, 1, 0, 2015}, MINUTE, 1, 0, 0, {-1, 3, 1, 0, 2015}},
        {"no year", {0, 3, 1, 0, -1}, YEAR, 1, 0, 0, {0, 3, 1, 0, -1}},
    };
    for (const row &r : rows) {
        datetime_fields f = r.in;
        step_result res{};
        EXPECT_EQ(step(r.w, &f, r.step, &res), r.value) << r.what;
        EXPECT_EQ(res.kind, r.kind) << r.what;
        EXPECT_EQ(res.zero, 0) << r.what;
        EXPECT_EQ(res.value, r.value) << r.what;
        // Comparing the whole record also proves that the fields not stepped were left alone.
        EXPECT_EQ(memcmp(&f, &r.out, sizeof f), 0) << r.what;
        if (r.w == MONTH) {
            EXPECT_EQ(res.one, 1) << r.what;
            EXPECT_EQ(res.day, r.out.day) << r.what;
        }
    }
    // Month 1 is February. 2000 divides by 400 and is a leap year, 2100 divides by 100 alone and
    // is not; both lie outside the 2014 to 2030 span the year stepper wraps in, so they are asked
    // for directly.
    EXPECT_EQ(datetime_month_days(1, 2000), 29);
    EXPECT_EQ(datetime_month_days(1, 2100), 28);
    EXPECT_EQ(datetime_month_days(1, 2024), 29);
}

}  // namespace
