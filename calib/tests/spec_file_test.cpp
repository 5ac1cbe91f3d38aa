// The specification-file reader: lines, blank tokens, the sensor line's centre checks and the
// radial lookup.
#include <gtest/gtest.h>

#include <cmath>

#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

class SpecFile : public Tcal {
protected:
    // The lines the reader delivers from a card file holding `text`.
    std::vector<std::string> lines_of(const std::string &text)
    {
        put("s.txt", text);
        static std::vector<std::string> got;
        // The body handed to on_card captures nothing, so the result list has static storage;
        // clearing it here keeps the lines of an earlier call out of this one.
        got.clear();
        on_card([] {
            ff_file *f = ff_fopen("d:\\s.txt", "r");
            ASSERT_NE(f, nullptr);
            char buf[CAL_SPEC_LINE];
            while (calib_spec_read_line(f, buf) == 0) got.push_back(buf);
            ff_fclose(f);
        });
        return got;
    }
};

TEST_F(SpecFile, LinesSkipEmptyOnesCrLfAndAnUnendedLast)
{
    using v = std::vector<std::string>;
    // A line is delivered when its line end is found, so "last", which has none, is dropped.
    EXPECT_EQ(lines_of("a 1\nb 2\nlast"), (v{"a 1", "b 2"}));
    // CR LF counts as one line end, and the blank lines between "a 1" and "b 2" yield nothing.
    EXPECT_EQ(lines_of("a 1\r\n\r\n\nb 2\r\n"), (v{"a 1", "b 2"}));
    EXPECT_EQ(lines_of("\n\na\n"), (v{"", "a"}));   // a leading line end ends an empty first line
    // A 300-character line still reads as a success but leaves an empty string, and the reader
    // resumes at the next line; 255 characters, below, come through whole.
    EXPECT_EQ(lines_of(std::string(300, 'x') + "\nnext 1\n"), (v{"", "next 1"}));   // refused, then on
    EXPECT_EQ(lines_of(std::string(255, 'y') + "\n"), (v{std::string(255, 'y')}));
}

TEST_F(SpecFile, BlankSplitAndTokenLimit)
{
    char line[CAL_SPEC_LINE] = "key  1\t2 3 ";
    char *tok[CAL_SPEC_TOKENS];
    // Runs of blanks separate tokens and a trailing blank adds none, giving key, 1 tab 2, and 3; a
    // tab stays inside its token.
    ASSERT_EQ(calib_spec_split(line, tok), 3);
    EXPECT_STREQ(tok[1], "1\t2");
    std::string many = "k";
    for (int i = 0; i < 80; i++) many += " 1";
    char buf[CAL_SPEC_LINE * 2];
    snprintf(buf, sizeof buf, "%s", many.c_str());
    EXPECT_EQ(calib_spec_split(buf, tok), CAL_SPEC_TOKENS);   // tokens after the 64th are ignored
    double list[CAL_SPEC_LIST];
    char one[] = "distance 0";
    ASSERT_EQ(calib_spec_split(one, tok), 2);
    EXPECT_EQ(calib_spec_list(tok, 2, list, 0), -1);   // one point is no curve
}

TEST_F(SpecFile, SensorCentreDefaultsAndRangeChecks)
{
    // Without a centre the line takes half of each dimension, 4608 / 2 = 2304 and 3456 / 2 = 1728.
    // A given centre is accepted from 3/8 to 5/8 of the dimension, both ends included: 1728 to
    // 2880 across and 1296 to 2160 down, so 1000 and 2161 are refused.
    struct c {
        const char *line;
        int present;
        int cx, cy;
    } cases[] = {
        {"sensor 4608 3456 6.2", 1, 2304, 1728},
        {"sensor 4608 3456 6.2 1728 1296", 1, 1728, 1296},
        {"sensor 4608 3456 6.2 2880 2160", 1, 2880, 2160},
        {"sensor 4608 3456 6.2 1000 1728", 0, 1000, 1728},
        {"sensor 4608 3456 6.2 2304 2161", 0, 2304, 2161},
        {"sensor 4608 3456", 0, 0, 0},
        {"sensor 0 3456 6.2", 0, 0, 0},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(k.line);
        char line[CAL_SPEC_LINE];
        snprintf(line, sizeof line, "%s", k.line);
        char *tok[CAL_SPEC_TOKENS];
        const int n = calib_spec_split(line, tok);
        cal_spec_sensor s{};
        calib_spec_sensor_line(tok, n, 6, 0, &s);
        EXPECT_EQ(s.present, k.present);
        // A zero cx in the table marks a line refused for its dimensions or missing values, where
        // no centre is compared.
        if (k.cx) {
            EXPECT_EQ(s.cx, k.cx);
            EXPECT_EQ(s.cy, k.cy);
        }
        // The scale is the third value divided by the width, not the height.
        if (k.present) { EXPECT_DOUBLE_EQ(s.scale, 6.2 / 4608); }
    }
}

TEST_F(SpecFile, InterpTabulatedInterpolatedExtrapolatedAndBelow)
{
    // Between points the value is linear: 5 lies halfway from 0 to 10 and gives 2. Past the end
    // the last segment goes on: it falls 2 over 20, so 60 gives 5 - 2 = 3. A radius below the
    // first point, or NaN, is not found.
    const double a[] = {0, 10, 20, 40}, v[] = {1, 3, 7, 5};
    struct c {
        double r;
        int found;
        double want;
    } cases[] = {{0, 1, 1}, {10, 1, 3}, {20, 1, 7}, {40, 1, 5}, {5, 1, 2}, {30, 1, 6}, {60, 1, 3}, {-1, 0, 0}, {NAN, 0, 0}};
    for (const c &k : cases) {
        SCOPED_TRACE(k.r);
        double got = -99;
        int idx = -1;
        EXPECT_EQ(calib_spec_interp(a, v, 4, k.r, &got, &idx), k.found);
        if (k.found) { EXPECT_DOUBLE_EQ(got, k.want); }
    }
}

}  // namespace
