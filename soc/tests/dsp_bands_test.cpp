// The picture's bands on the kept host threads: every band of a round worked once, the first on
// the calling thread, round after round with any number of bands, and none left running after
// the call returns.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../dsp/bands.h"

namespace {

TEST(DspBands, EveryBandOfEveryRoundRunsOnceTheFirstOnTheCaller)
{
    const std::thread::id caller = std::this_thread::get_id();
    for (unsigned round = 0; round < 2000; round++) {
        const unsigned n = 1 + round % soc::dspm::BANDS_MAX;
        std::atomic<unsigned> runs[soc::dspm::BANDS_MAX] = {};
        std::atomic<bool> first_on_caller{false};
        soc::dspm::run_bands(n, [&](unsigned band) {
            ASSERT_LT(band, n);
            if (band == 0) first_on_caller = std::this_thread::get_id() == caller;
            runs[band]++;
        });
        for (unsigned b = 0; b < soc::dspm::BANDS_MAX; b++) ASSERT_EQ(runs[b].load(), b < n ? 1u : 0u) << "round " << round << " band " << b;
        ASSERT_TRUE(first_on_caller.load()) << "round " << round;
    }
}

TEST(DspBands, NoBandsRunNothingAndMoreThanTheMostAreHeldToIt)
{
    std::atomic<unsigned> runs{0};
    soc::dspm::run_bands(0, [&](unsigned) { runs++; });
    EXPECT_EQ(runs.load(), 0u);
    soc::dspm::run_bands(soc::dspm::BANDS_MAX + 3, [&](unsigned band) {
        EXPECT_LT(band, soc::dspm::BANDS_MAX);
        runs++;
    });
    EXPECT_EQ(runs.load(), soc::dspm::BANDS_MAX);
}

}  // namespace
