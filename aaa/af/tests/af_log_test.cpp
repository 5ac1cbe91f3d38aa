// The AF data log: the entry limit and the line of each entry.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "aaa/af.h"

namespace {

TEST(AfLog, AppendingStopsAt3600Entries)
{
    // One flat block serves as the table of rows; the log only points into it, so the vector must
    // outlive the log.
    std::vector<W> rows(AF_LOG_ENTRIES * AF_LOG_VALUES);
    af_log log{reinterpret_cast<W(*)[AF_LOG_VALUES]>(rows.data()), 0};
    W v[AF_LOG_VALUES] = {};
    // With the limit at 3600, i = 3599 is the last append to return 0, and 3600 to 3604 return -1.
    for (UW i = 0; i < AF_LOG_ENTRIES + 5; i++) {
        v[0] = W(i);
        EXPECT_EQ(af_log_append(&log, v), i < AF_LOG_ENTRIES ? 0 : -1) << i;
    }
    EXPECT_EQ(log.count, AF_LOG_ENTRIES);
    // The last row still holds 3599, so the refused appends did not overwrite it.
    EXPECT_EQ(log.entry[AF_LOG_ENTRIES - 1][0], W(AF_LOG_ENTRIES - 1));
    EXPECT_EQ(af_log_append(nullptr, v), -1);
}

TEST(AfLog, EachEntryIsOneLineOfItsRealLength)
{
    // Fields of 5, 8, 5, 8, 8 and eleven times 5 places make 89, plus 15 spaces and the newline:
    // 105. In the second case 123456789 and 123456 each outgrow their field by one, giving 107.
    const struct {
        W v[AF_LOG_VALUES];
        UW len;
    } cases[] = {
        {{6, 123456, 40, 1000, 2000, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0}, 105},   // every value fits its field
        {{6, -1234567, 99999, 123456789, 2000, 3, 4, 5, 6, 7, 8, 9, 10, 11, 123456, 0}, 107},   // wider values widen
        {{-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1,
          -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1,
          -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1},
         16 * 12},   // the widest line fits the buffer
    };
    for (const auto &c : cases) {
        char buf[AF_LOG_LINE_MAX + 1];
        // The filler makes the check of buf[n] prove that the formatter wrote the terminator
        // itself.
        memset(buf, 'x', sizeof buf);
        const UW n = af_log_format(c.v, buf, sizeof buf);
        EXPECT_EQ(n, c.len);
        ASSERT_LT(n, sizeof buf);
        EXPECT_EQ(buf[n - 1], '\n');
        EXPECT_EQ(buf[n], '\0');
        W back[AF_LOG_VALUES];
        // Scanning splits at white space, so a widened value that swallowed its separator would
        // fail here.
        int got = sscanf(buf, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", &back[0], &back[1], &back[2],
                         &back[3], &back[4], &back[5], &back[6], &back[7], &back[8], &back[9], &back[10], &back[11],
                         &back[12], &back[13], &back[14], &back[15]);
        ASSERT_EQ(got, 16);
        for (UW i = 0; i < AF_LOG_VALUES; i++) EXPECT_EQ(back[i], c.v[i]) << i;
    }
    // A buffer too short keeps what fits and says so.
    char small[20];
    // Twenty bytes hold 19 characters and the terminator; the result counts what was stored, not
    // the full 105.
    EXPECT_EQ(af_log_format(cases[0].v, small, sizeof small), 19u);
    EXPECT_EQ(strlen(small), 19u);
}

}  // namespace
