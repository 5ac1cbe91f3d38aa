// The bit-rate monitor: what it counts and when, the average by frame-rate code, and a long
// recording whose frame count times 1001 no longer fits 32 bits.
#include <gtest/gtest.h>

#include "dsp/brate_mon.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

class BrateMon : public Vdsp {};

TEST_F(BrateMon, OnlyAnEnableOfOneCountsAndZeroClears)
{
    UW f0 = 9, f1 = 9, f2 = 9;
    uint64_t b0 = 9, b1 = 9;
    int bad = 0;
    go([&] {
        brate_mon_set(0, 2, 0);   // stored, but not 1: nothing counted
        brate_mon_set(1, 1, 0);
        brate_mon_feed(0, 100);
        brate_mon_feed(1, 100);
        brate_mon_feed(1, 50);
        brate_mon_feed(3, 100);   // no such monitor
        brate_mon_get(0, &f0, &b0);
        brate_mon_get(1, &f1, &b1);
        brate_mon_set(1, 5, 0);   // another enable keeps the counts
        brate_mon_set(1, 1, 0);
        brate_mon_feed(1, 10);
        brate_mon_get(1, &f2, nullptr);
        bad = brate_mon_get(3, &f0, &b0);
        brate_mon_set(0xff, 0, 0);
        brate_mon_get(1, &f1, &b1);
        brate_mon_set(7, 1, 0);
        brate_mon_show(9);
    });
    EXPECT_EQ(f0, 0u);
    EXPECT_EQ(b0, 0u);
    EXPECT_EQ(f2, 3u);
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(f1, 0u);   // all three cleared
    EXPECT_EQ(b1, 0u);
    EXPECT_TRUE(log_has("brate_mon_get(): wrong stream_type:3"));
    EXPECT_TRUE(log_has("brate_mon_set(): stream:7, wrong stream_type."));
    EXPECT_TRUE(log_has("brate_mon_show(): stream:9, wrong stream_type."));
}

TEST_F(BrateMon, TheAverageFollowsTheFrameRateCodeAndStaysRightAfterAnHour)
{
    struct rate_case {
        UW code;
        int64_t want;   // 30 frames of 12500 bytes
    };
    const rate_case rates[] = {{1, 2997002}, {0, 5994005}, {3, 5994005}, {2, 1998001},
                               {4, 750000},  {5, 1250000}, {24, 2400000}};
    std::vector<int64_t> got;
    int64_t hour = 0, empty = -1;
    go([&] {
        brate_mon_set(0, 1, 0);
        brate_mon_set(2, 1, 0);
        empty = brate_mon_bit_rate(2);
        for (int i = 0; i < 30; i++) brate_mon_feed(0, 12500);
        for (const rate_case &r : rates) {
            brate_mon_set_frame_rate_code(r.code);
            got.push_back(brate_mon_bit_rate(0));
        }
        brate_mon_set_frame_rate_code(1);
        brate_mon_show(0xff);
        // An hour at 29.97 frames a second: 107892 frames, bytes x 8 x num far past 32 bits.
        brate_mon_set(0, 0, 0);
        brate_mon_set(0, 1, 0);
        for (int i = 0; i < 107892; i++) brate_mon_feed(0, 12500);
        hour = brate_mon_bit_rate(0);
    });
    for (size_t i = 0; i < std::size(rates); i++) EXPECT_EQ(got[i], rates[i].want) << rates[i].code;
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(hour, 2997002);
    EXPECT_TRUE(log_has("Average brate: stream:0, bit_rate: 2997002"));
    EXPECT_TRUE(log_has("Average brate: stream:1, disabled"));
    EXPECT_TRUE(log_has("Average brate: stream:2, bit_rate: 0"));
}

}  // namespace
