// The AAC encoder's mid/side decision.
#include <gtest/gtest.h>

#include <vector>

#include "aucodec/aacenc/ms_stereo.h"

namespace {

// Two channels of `bands` bands of 4 lines, one group; energies from the spectra (scaled down
// so that they stay in range), thresholds a fixed share of the energy.
struct pair {
    static constexpr int bands = 6;
    std::vector<int32_t> l, r, el, er, em, es, tl, tr, sl, sr, mask, off;
    // mask and stat also start at -1, a value the tests do not expect, so a result that was never
    // written shows up.
    int32_t digest = -1, stat = -1;
    pair(int32_t (*left)(int), int32_t (*right)(int))
        : l(4 * bands), r(4 * bands), el(bands), er(bands), em(bands), es(bands), tl(bands), tr(bands), sl(bands),
          sr(bands), mask(bands, -1), off(bands + 1)
    {
        for (int k = 0; k < 4 * bands; k++) {
            l[k] = left(k);
            r[k] = right(k);
        }
        for (int b = 0; b <= bands; b++) off[b] = 4 * b;
        // The shift keeps the sums in 32 bits: a line of 1000000 gives 953674, and four of them
        // about 3.8 million. Lines below 1024 in magnitude count as 0.
        const auto energy = [](int64_t a) { return (int32_t)(a * a >> 20); };
        for (int b = 0; b < bands; b++) {
            for (int k = 4 * b; k < 4 * b + 4; k++) {
                el[b] += energy(l[k]);
                er[b] += energy(r[k]);
                em[b] += energy((l[k] + r[k]) / 2);
                es[b] += energy((l[k] - r[k]) / 2);
            }
            // A fiftieth of the energy; the added 1 keeps the threshold above zero in a silent
            // band.
            tl[b] = el[b] / 50 + 1;
            tr[b] = er[b] / 50 + 1;
            // The two differ on purpose: after a mid/side decision both become 2000, half of the
            // smaller one, which equal inputs could not show.
            sl[b] = 4000;
            sr[b] = 6000;
        }
    }
    // Works in place on the spectra, thresholds and spread values, so a test that compares must
    // copy them first.
    void decide(int used = bands)
    {
        aacenc_ms_stereo(el.data(), er.data(), em.data(), es.data(), l.data(), r.data(), tl.data(), tr.data(),
                         sl.data(), sr.data(), &digest, mask.data(), bands, bands, used, off.data(), &stat);
    }
};

// A fixed pseudo-random pattern of multiples of 1000 between -1000000 and 1000000, the same on
// every run.
int32_t tone(int k) { return (int32_t)((k * 7919 % 2001) - 1000) * 1000; }
int32_t minus_tone(int k) { return -tone(k); }
// Another signal, ten times quieter: with mid and side at half the sum and difference, L/R wins
// only where the levels differ this much.
int32_t other(int k) { return (int32_t)((k * 104729 % 1777) - 888) * 110; }

TEST(AacencMs, IdenticalChannelsGoMidSide)
{
    // With equal channels the side (l - r) / 2 is 0 and the mid equals the left line, give or take
    // 1 for rounding.
    pair p(tone, tone);
    const auto l0 = p.l;
    p.decide();
    EXPECT_EQ(p.digest, AACENC_MS_ALL);
    for (int b = 0; b < pair::bands; b++) EXPECT_EQ(p.mask[b], 1);
    for (size_t k = 0; k < p.l.size(); k++) {
        EXPECT_EQ(p.r[k], 0) << "side";
        EXPECT_NEAR(p.l[k], l0[k], 1) << "mid";
    }
    EXPECT_EQ(p.sl[0], 2000);
    EXPECT_EQ(p.sr[0], 2000);
    EXPECT_EQ(p.tl[0], p.tr[0]);
    EXPECT_GE(p.stat, 82);
    EXPECT_LE(p.stat, 168);
}

TEST(AacencMs, OppositePhaseGoesMidSideWithSilentMid)
{
    pair p(tone, minus_tone);
    p.decide();
    EXPECT_EQ(p.digest, AACENC_MS_ALL);
    for (int32_t v : p.l) EXPECT_EQ(v, 0);
}

TEST(AacencMs, ALoudAndAQuietChannelStayLeftRight)
{
    pair p(tone, other);
    const auto l0 = p.l, r0 = p.r;
    p.decide();
    EXPECT_EQ(p.digest, AACENC_MS_NONE);
    EXPECT_EQ(p.l, l0);
    EXPECT_EQ(p.r, r0);
}

TEST(AacencMs, MaskedBandsAndNoBands)
{
    pair p(tone, tone);
    // The spectra are still identical, which chose mid/side above, but energies of 100 now lie
    // under thresholds of 1000. Neither form is then cheaper, and a tie stays left/right.
    for (int b = 0; b < pair::bands; b++) {
        p.el[b] = p.er[b] = p.em[b] = p.es[b] = 100;
        p.tl[b] = p.tr[b] = 1000;
    }
    p.decide();
    EXPECT_EQ(p.digest, AACENC_MS_NONE) << "p_ms is not larger than p_lr";
    pair q(tone, tone);
    // With no bands in use there is nothing to switch, yet stat is still computed.
    q.decide(0);
    EXPECT_EQ(q.digest, AACENC_MS_NONE);
    EXPECT_EQ(q.stat, 92) << "x = -241";
}

}  // namespace
