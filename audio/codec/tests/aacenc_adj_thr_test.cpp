// The AAC encoder's threshold adjustment: set-up by channel bit rate, the PE of a band, the PE
// correction, and the adaptation that makes an element's PE fit what it is granted.
#include <gtest/gtest.h>

#include <vector>

#include "aucodec/aacenc/adj_thr.h"
#include "aucodec/aacenc/block_switch.h"

namespace {

TEST(AacencAdjThr, TheSetUpFollowsTheChannelBitRate)
{
    const struct {
        int32_t rate, offset, modify, start_long, start_short;
    } cases[] = {{8000, 75, 0, 0, 0},    {16000, 50, 0, 0, 0}, {24000, 50, 1, 15, 3},
                 {20000, 50, 0, 0, 0},   {20001, 50, 1, 15, 3}, {32000, 0, 1, 15, 3}, {64000, 0, 1, 15, 3}};
    for (const auto &c : cases) {
        aacenc_adj_thr_element el;
        aacenc_adj_thr_init(&el, 1000, c.rate);
        EXPECT_EQ(el.pe_offset, c.offset) << c.rate;
        EXPECT_EQ(el.modify_min_snr, c.modify) << c.rate;
        EXPECT_EQ(el.start_sfb_long, c.start_long) << c.rate;
        EXPECT_EQ(el.start_sfb_short, c.start_short) << c.rate;
        EXPECT_EQ(el.pe_min, 800);
        EXPECT_EQ(el.pe_max, 1200);
        EXPECT_EQ(el.pe_correction, 100);
    }
}

// One long-window channel of `n` bands of 16 lines.
struct channel {
    int32_t n;
    std::vector<int32_t> energy, spread, thr, min_snr, offsets;
    aacenc_thr_channel t{};
    channel(int32_t bands, int32_t e, int32_t th)
        : n(bands), energy(bands, e), spread(bands, e / 8), thr(bands, th), min_snr(bands, 0x00100000),
          offsets(bands + 1)
    {
        for (int32_t b = 0; b <= n; b++) offsets[b] = 16 * b;
        t = {n, n, n, AACENC_ONLY_LONG, energy.data(), spread.data(), thr.data(), min_snr.data(), offsets.data()};
    }
};

TEST(AacencAdjThr, TheBandPeFollowsTheEnergyToThresholdRatio)
{
    // 2^20 over the threshold (80 quarter steps): n d / 4 bits. 2^1.5 over it (6 steps): the
    // low-ratio formula. At or above the energy: nothing.
    channel c(3, 0x10000000, 0x100);
    c.thr[1] = (int32_t)(0x10000000 / 2.828427);
    c.thr[2] = 0x10000000;
    aacenc_pe_data pe;
    aacenc_prepare_sfb_pe(&pe, &c.t, 1, 7);
    aacenc_calc_sfb_pe(&pe, &c.t, 1);
    EXPECT_EQ(pe.ch[0].pe[0], (16 * 80 + 2) >> 2);
    EXPECT_EQ(pe.ch[0].active_lines[0], 16);
    const int32_t d = pe.ch[0].ld_energy[1] - (pe.ch[0].ld_energy[1] - 6);
    EXPECT_EQ(pe.ch[0].pe[1], (16 * (573 * d + 5415) + 2048) >> 12);
    EXPECT_EQ(pe.ch[0].active_lines[1], (573 * 16 + 512) >> 10);
    EXPECT_EQ(pe.ch[0].pe[2], 0);
    EXPECT_EQ(pe.ch[0].lines[2], 0);
    EXPECT_EQ(pe.pe, 7 + pe.ch[0].pe[0] + pe.ch[0].pe[1]);
}

TEST(AacencAdjThr, AnElementUnderItsGrantedPeKeepsItsThresholds)
{
    channel c(10, 0x01000000, 0x00800000);   // 2^1 over the threshold: a small PE
    const std::vector<int32_t> before = c.thr;
    aacenc_adj_thr_element el;
    aacenc_adj_thr_init(&el, 2000, 64000);
    const int32_t mask[10] = {};
    int32_t share[2] = {};
    aacenc_adjust_thresholds(&el, &c.t, {0, mask}, share, 1, 2000, 3000, 6000, 400, 30);
    EXPECT_EQ(c.thr, before);
    EXPECT_EQ(share[0], 1000);
    EXPECT_EQ(el.pe_correction, 100);   // no bits of a last frame yet
}

TEST(AacencAdjThr, AnElementOverItsGrantedPeIsBroughtNearIt)
{
    // Loud bands far over their thresholds and a small budget: the thresholds rise until the
    // PE is near what the bits grant (dropping bands when needed), never to below what it was.
    for (int32_t budget : {400, 800, 1600}) {
        channel c(40, 0x01000000, 0x100);
        for (int32_t b = 0; b < c.n; b++) c.energy[b] = 0x01000000 >> (b / 4);
        const std::vector<int32_t> before = c.thr;
        aacenc_pe_data pe;
        aacenc_prepare_sfb_pe(&pe, &c.t, 1, 0);
        aacenc_calc_sfb_pe(&pe, &c.t, 1);
        const int32_t no_red = pe.pe;
        aacenc_adj_thr_element el;
        aacenc_adj_thr_init(&el, budget, 64000);
        const int32_t mask[40] = {};
        int32_t share[2] = {};
        EXPECT_EQ(aacenc_adjust_thresholds(&el, &c.t, {0, mask}, share, 1, budget, 0, 6000, 400, 0), no_red);
        const int32_t granted = el.pe_last;
        ASSERT_LT(granted, no_red) << budget;
        for (int32_t b = 0; b < c.n; b++) EXPECT_GE(c.thr[b], before[b]) << budget << " " << b;
        aacenc_prepare_sfb_pe(&pe, &c.t, 1, 0);
        aacenc_calc_sfb_pe(&pe, &c.t, 1);
        EXPECT_LT(pe.pe, granted * 13 / 10) << budget;
        EXPECT_LT(pe.pe, no_red / 2) << budget;
        EXPECT_GT(pe.pe, granted / 2) << budget;
    }
}

TEST(AacencAdjThr, ThePeCorrectionFollowsTheBitsTheLastFrameTook)
{
    channel c(20, 0x01000000, 0x100);
    aacenc_adj_thr_element el;
    aacenc_adj_thr_init(&el, 1000, 64000);
    const int32_t mask[20] = {};
    int32_t share[2] = {};
    aacenc_adjust_thresholds(&el, &c.t, {0, mask}, share, 1, 1000, 0, 6000, 400, 0);
    // The last frame took fewer bits than its PE: the PE is worth more bits, the factor rises
    // (within 0.85 to 1.15).
    aacenc_set_dyn_bits_last(&el, el.pe_last * 100 / 118 * 100 / 117);
    channel c2(20, 0x01000000, 0x100);
    aacenc_adjust_thresholds(&el, &c2.t, {0, mask}, share, 1, 1000, 0, 6000, 400, 0);
    EXPECT_GT(el.pe_correction, 100);
    EXPECT_LE(el.pe_correction, 115);
    aacenc_set_dyn_bits_last(&el, 0);
    channel c3(20, 0x01000000, 0x100);
    aacenc_adjust_thresholds(&el, &c3.t, {0, mask}, share, 1, 1000, 0, 6000, 400, 0);
    EXPECT_EQ(el.pe_correction, 100);
}

TEST(AacencAdjThr, TheBandPeCountsTheLinesThatCarryTheEnergy)
{
    // A band of 16 lines whose energy sits in 2 of them has the PE of 2 lines, not of 16.
    channel c(2, 0x10000000, 0x100);
    const int32_t lines[2] = {2, 16};
    c.t.lines = lines;
    aacenc_pe_data pe;
    aacenc_prepare_sfb_pe(&pe, &c.t, 1, 0);
    aacenc_calc_sfb_pe(&pe, &c.t, 1);
    EXPECT_EQ(pe.ch[0].lines[0], 2);
    EXPECT_EQ(pe.ch[0].pe[0], (2 * 80 + 2) >> 2);
    EXPECT_EQ(pe.ch[0].pe[1], (16 * 80 + 2) >> 2);
    c.t.lines = nullptr;   // without a count: the band's width
    aacenc_prepare_sfb_pe(&pe, &c.t, 1, 0);
    EXPECT_EQ(pe.ch[0].lines[0], 16);
}

TEST(AacencAdjThr, HeldBandsKeepTheirMinimumSnrWhileUnheldOnesLeaveTheLoudBandsFiner)
{
    // Loud low bands and quiet high ones, a minimum SNR of 1/16 everywhere, a budget that cannot
    // keep it in all bands. Held, the loud bands stay at 1/16 and the quietest are relaxed;
    // unheld, the reduction falls on the quiet bands and the loud ones stay finer.
    for (int32_t hold : {1, 0}) {
        channel c(24, 0x01000000, 0x100);
        for (int32_t b = 0; b < c.n; b++) {
            c.energy[b] = 0x01000000 >> (b / 3);
            c.spread[b] = c.energy[b] / 8;
            c.min_snr[b] = 0x08000000;
        }
        aacenc_adj_thr_element el;
        aacenc_adj_thr_init(&el, 1500, 64000);
        EXPECT_EQ(el.hold_min_snr, 1);
        el.hold_min_snr = hold;
        const int32_t mask[24] = {};
        int32_t share[2] = {};
        aacenc_adjust_thresholds(&el, &c.t, {0, mask}, share, 1, 1500, 0, 6000, 400, 0);
        const double loud = (double)c.thr[0] / c.energy[0], quiet = (double)c.thr[23] / c.energy[23];
        if (hold) {
            for (int32_t b = 0; b < 18; b++) EXPECT_NEAR((double)c.thr[b] / c.energy[b], 1.0 / 16, 0.01) << b;
        } else {
            EXPECT_LT(loud, 1.0 / 32);
            EXPECT_GT(quiet, 1.0 / 16);
        }
    }
}

}  // namespace
