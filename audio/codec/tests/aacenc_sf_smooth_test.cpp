// The AAC encoder's scalefactor smoothing: a band is moved to a finer step towards its
// neighbours when that lowers its distortion for few bits, never below the finest codable step,
// and not when the bits are dear.
#include <gtest/gtest.h>

#include <vector>

#include "aucodec/aacenc/huffman.h"
#include "aucodec/aacenc/sf_smooth.h"

namespace {

// Five bands of 8 lines; band 2 (or 1 to 3) coarser than its neighbours.
struct bands {
    static constexpr int n = 5;
    std::vector<float> lines = std::vector<float>(8 * n);
    std::vector<int32_t> off = std::vector<int32_t>(n + 1);
    std::vector<int16_t> sf, sf_min = std::vector<int16_t>(n, -100), lowest;
    std::vector<float> dist = std::vector<float>(n), level = std::vector<float>(n, 0),
                       rel = std::vector<float>(n, 0.1f), limit = std::vector<float>(n, 1e12f);
    aacenc_sf_bands s{};
    explicit bands(std::vector<int16_t> start) : sf(start), lowest(start)
    {
        for (int i = 0; i < 8 * n; i++) lines[i] = 37.0f + 13.0f * (float)((i * 7) % 5);
        for (int b = 0; b <= n; b++) off[b] = 8 * b;
        for (int b = 0; b < n; b++) dist[b] = aacenc_band_distortion(&lines[8 * b], 8, sf[b]);
        s = {n, sf.data(), sf_min.data(), lowest.data(), dist.data(), level.data(), rel.data(), limit.data(),
             lines.data(), off.data()};
    }
};

TEST(AacencSfSmooth, ABandMovesTowardsItsNeighboursWhereThatIsCheapAndLessDistorted)
{
    bands b({4, 4, 16, 4, 4});
    const float before = b.dist[2];
    aacenc_assimilate_single(b.s, true);
    EXPECT_LT(b.sf[2], 16);
    EXPECT_GE(b.sf[2], 4);
    EXPECT_LT(b.dist[2], before);
    EXPECT_EQ(b.sf[0], 4);
    EXPECT_EQ(b.sf[4], 4);
}

TEST(AacencSfSmooth, TheFinestCodableStepAndDearBitsHoldTheBand)
{
    bands floor({4, 4, 16, 4, 4});
    floor.sf_min[2] = 13;
    aacenc_assimilate_single(floor.s, true);
    EXPECT_GE(floor.sf[2], 13);

    bands dear({4, 4, 16, 4, 4});
    for (float &r : dear.rel) r = 80;   // every finer step costs many bits
    dear.level[2] = 200;
    aacenc_assimilate_single(dear.s, true);
    EXPECT_EQ(dear.sf[2], 16);
}

TEST(AacencSfSmooth, ARunOfCoarseBandsIsLoweredTogetherWithinTheirLimits)
{
    bands run({4, 11, 11, 11, 4});
    aacenc_assimilate_multiple(run.s);
    EXPECT_LT(run.sf[1], 11);
    EXPECT_EQ(run.sf[1], run.sf[2]);
    EXPECT_EQ(run.sf[2], run.sf[3]);

    bands held({4, 11, 11, 11, 4});
    held.sf_min[2] = 11;   // one band of the run cannot go finer: the run stays
    aacenc_assimilate_multiple(held.s);
    EXPECT_EQ(held.sf[1], 11);
    EXPECT_EQ(held.sf[3], 11);

    bands tight({4, 11, 11, 11, 4});
    for (float &l : tight.limit) l = 0;   // no band may take any distortion
    aacenc_assimilate_multiple(tight.s);
    EXPECT_EQ(tight.sf[2], 11);
}

}  // namespace
