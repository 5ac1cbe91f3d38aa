// The luma-sharpening FIR kernels: the control kernels' sums and limits, generation, normalisation
// and convolution judged by scipy, the packed table, and the custom coefficient check.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <zq4/byteorder.h>
#include <zq4/dsp_fir.h>

#include "idsp/fir.h"
#include "idsp_fixture.h"

using namespace idsptest;

namespace {

using K = std::array<W, 25>;

// A 7x7 kernel has 49 taps: 24 stored values that each occur twice by symmetry, and the centre
// once. The sum is 64-bit so that large test kernels cannot overflow it.
int64_t total(const K &k)
{
    int64_t s = k[24];
    for (int i = 0; i < 24; i++) s += 2 * int64_t(k[i]);
    return s;
}
// The limit is the largest positive value of a two's complement field, so the negative side
// reaches one further: limit 15 allows -16 to 15.
bool fits(const K &k)
{
    for (int i = 0; i < 25; i++)
        if (k[i] < -(dsp_fir::tap_limit[i] + 1) || k[i] > dsp_fir::tap_limit[i]) return false;
    return true;
}

TEST(FirKernel, EveryControlKernelSumsToItsFamilyWithPairsWithinTheirLimits)
{
    std::vector<std::string> bad;
    for (int fam : {FIR_LOW_PASS, FIR_HIGH_PASS, FIR_HIGH_PASS_NEG})
        for (int d = 0; d < 9; d++)
            for (int j = 0; j < 5; j++) {
                K k;
                UB s = 0;
                // Strengths 0, 64, 128, 192 and 256 are the control points, and normalisation is
                // off, so the control kernels come back as they are with shift 4.
                img_util_fir_by_strength(64 * j, 0, fam, d, &s, k.data());
                const int64_t want = fam == FIR_LOW_PASS ? 256 : 0;
                // Directions 0 and 1 are the camera's own kernels, whose pairs may pass the
                // limits before normalisation; 2 to 8 were designed within them.
                bool pairs_ok = true;
                // Only the pairs are checked, because a centre that is not normalised may be 256,
                // one above its limit of 255. The comparison adds one for negative values, which
                // may reach -(limit + 1).
                for (int i = 0; i < 24 && d >= 2; i++) pairs_ok = pairs_ok && std::abs(k[i]) <= dsp_fir::tap_limit[i] + (k[i] < 0);
                if (total(k) != want || !pairs_ok || s != 4) bad.push_back(std::to_string(fam) + "/" + std::to_string(d) + "/" + std::to_string(j));
                // The high-pass family is the centre 256 less the low-pass kernel.
                K lp;
                // This call overwrites s, so it has to come after the shift was checked above.
                img_util_fir_by_strength(64 * j, 0, FIR_LOW_PASS, d, &s, lp.data());
                if (fam == FIR_HIGH_PASS)
                    for (int i = 0; i < 25; i++)
                        if (k[i] != (i == 24 ? 256 - lp[i] : -lp[i])) bad.push_back("complement " + std::to_string(d));
            }
    EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
}

TEST(FirKernel, StrengthZeroIsTheIdentityForLowPassAndNothingForHighPass)
{
    for (int d = 0; d < 9; d++) {
        K lp, hp;
        UB s;
        img_util_fir_by_strength(0, 1, FIR_LOW_PASS, d, &s, lp.data());
        img_util_fir_by_strength(0, 1, FIR_HIGH_PASS, d, &s, hp.data());
        K id{};
        id[24] = 256;
        // Normalised, the identity no longer fits the centre's limit: it halves once (shift 3).
        K half{};
        half[24] = 128;
        EXPECT_EQ(lp, half) << d;
        // The high-pass call wrote s last: its kernel is all zero, fits at once and keeps shift 4.
        // The low-pass call's shift was overwritten and is not checked here.
        EXPECT_EQ(s, 4);
        img_util_fir_by_strength(0, 0, FIR_LOW_PASS, d, &s, lp.data());
        EXPECT_EQ(lp, id) << d;
        EXPECT_EQ(hp, K{}) << d;
    }
}

TEST(FirKernel, NormalisingASmallKernelToZeroSetsTheCentreToMinusTwiceThePairSumWithShiftFour)
{
    struct row {
        std::vector<std::pair<int, W>> pairs;
    };
    const row rows[] = {{{{17, -20}, {23, -20}}}, {{{16, -5}, {18, -5}, {17, -30}, {23, -30}, {9, 3}}}, {{{0, 15}, {13, -16}}}};
    for (const row &r : rows) {
        K k{};
        int64_t ps = 0;
        for (auto [i, v] : r.pairs) k[i] = v, ps += v;
        // An arbitrary centre, to show that the result is built from the pairs alone. The first
        // row sums to -40 and gives 80, the second to -67 and gives 134, the third to -1 and gives
        // 2.
        k[24] = 999;
        UB s = 0;
        img_util_fir_normalize(&s, k.data(), 0);
        EXPECT_EQ(k[24], -2 * ps);
        EXPECT_EQ(s, 4);
    }
}

TEST(FirKernel, NormalisationHalvesUntilTheKernelFitsAndKeepsTheCallersShiftWhenNothingFits)
{
    // A pair value of 100 at k0 (limit 15): 50, 25, then 13 fits at shift 1.
    K k{};
    k[0] = 100;
    UB s = 4;
    img_util_fir_normalize(&s, k.data(), 0);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(k[0], 13) << "(100 + 4) >> 3 at an even position";
    EXPECT_TRUE(fits(k));
    // Extreme legal 32-bit values: nothing wraps, nothing fits, the values end divided by 32.
    K big;
    // The value is 33554431; 48 pair taps of it add up to 1610612688, which still fits 32 bits.
    // Five halvings leave 1048576, far above any limit, so the caller's 7 must survive.
    big.fill(INT32_MAX / 64);
    s = 7;
    img_util_fir_normalize(&s, big.data(), 0);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(big[0], (INT32_MAX / 64 + 1) >> 5);
}

// A kernel that fits every limit, different at each tap.
K distinct()
{
    K k;
    // The magnitude is taken modulo limit + 1 and so stays within the limit for either sign. Tap
    // 3, with limit 15, gets 21 % 16 = 5 and, being odd, -5.
    for (int i = 0; i < 25; i++) k[i] = (i % 2 ? -1 : 1) * ((i * 7) % (dsp_fir::tap_limit[i] + 1));
    return k;
}

TEST(FirKernel, ThePackedTableHoldsEachTapInItsByteAndEachShiftInItsThreeBits)
{
    UB t[256];
    // A pattern that is not zero shows which bits the packing keeps and which it writes.
    memset(t, 0xa5, sizeof t);
    const K k = distinct();
    // P[i] is the byte, counted after the row's centre word, that holds tap i: tap 17 is in byte
    // 0, tap 0 in byte 12. The byte's place also sets the field width: 8 bits for places 0 and 1,
    // 7 for 2 and 3, 6 for 4 to 11, 5 for the rest.
    static constexpr UB P[24] = {12, 13, 14, 15, 16, 17, 18, 19, 4, 5, 6, 7, 8, 20, 21, 9, 2, 0, 3, 10, 22, 23, 11, 1};
    for (int d = 0; d < 9; d++) ASSERT_EQ(img_util_set_fir(t, d, UB(d % 5), k.data()), 0);
    for (int d = 0; d < 9; d++) {
        // A row is the 4-byte centre word and 24 tap bytes. Nine rows take 252 bytes, which leaves
        // the last word for the shifts.
        const UB *b = t + 28 * d;
        EXPECT_EQ(rd_le32(b) & 0x1ff, UW(k[24]) & 0x1ff);
        EXPECT_EQ(rd_le32(b) >> 9, 0xa5a5a5a5u >> 9) << "the centre word's other bits are kept";
        for (int i = 0; i < 24; i++) {
            const unsigned bits = P[i] < 2 ? 8 : P[i] < 4 ? 7 : P[i] < 12 ? 6 : 5;
            // The tap is stored in two's complement cut to its width, so -5 in five bits is 27.
            // The rest of the byte is cleared, unlike in the centre word.
            EXPECT_EQ(b[4 + P[i]], UB(UW(k[i]) & ((1u << bits) - 1))) << d << " " << i;
        }
        // Direction d has bits 3d to 3d + 2, so direction 8 ends at bit 26 and the five bits above
        // it are kept.
        EXPECT_EQ((rd_le32(t + 252) >> (3 * d)) & 7, UW(d % 5));
    }
    EXPECT_EQ(rd_le32(t + 252) >> 27, 0xa5a5a5a5u >> 27);
}

TEST_F(Idsp, AnUnknownFirDirectionIsReportedAndLeavesTheTable)
{
    static UB t[256], before[256];
    static int rv;
    static std::vector<std::string> lines;
    run(
        [] {
            memset(t, 0x3c, sizeof t);
            memcpy(before, t, sizeof t);
            const K k = distinct();
            // Directions run from 0 to 8, so 9 is the first one outside.
            lines = printed_by([&] { rv = img_util_set_fir(t, 9, 2, k.data()); });
        },
        false);
    EXPECT_EQ(rv, -1);
    EXPECT_EQ(lines, std::vector<std::string>{"Error! Unknown FIR dir 9"});
    EXPECT_EQ(memcmp(t, before, sizeof t), 0);
}

TEST_F(Idsp, CustomCoefficientsOutOfBoundAreRefusedAndValidOnesExpand)
{
    static int ok, opp, bad;
    static K k, o, untouched;
    static std::vector<std::string> lines;
    run(
        [] {
            const H c[10] = {-16, 15, 1, 2, -32, 31, 3, -64, 127, -100};
            UB s = 0;
            ok = img_util_check_custom_fir(c, 0, &s, k.data());
            opp = img_util_check_custom_fir(c, 1, &s, o.data());
            // Coefficient 7 may go from -64 to 63, so 64 is just one too large, with all others
            // valid.
            H out_of[10] = {0, 0, 0, 0, 0, 0, 0, 64, 0, 0};
            untouched.fill(77);
            lines = printed_by([&] { bad = img_util_check_custom_fir(out_of, 0, &s, untouched.data()); });
        },
        false);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(opp, 0);
    // The ten coefficients spread over the first 25 places of the 7x7 kernel, row by row, each row
    // mirrored about its middle: places 9 and 11 both take coefficient 5, which is 31.
    static constexpr int E[25] = {0, 1, 2, 3, 2, 1, 0, 1, 4, 5, 6, 5, 4, 1, 2, 5, 7, 8, 7, 5, 2, 3, 6, 8, 9};
    const H c[10] = {-16, 15, 1, 2, -32, 31, 3, -64, 127, -100};
    for (int i = 0; i < 25; i++) {
        EXPECT_EQ(k[i], c[E[i]]);
        // The opposite kernel is the centre 256 less the given one: pairs change sign and the
        // centre becomes 256 + 100 = 356, which is not yet limited to nine bits.
        EXPECT_EQ(o[i], E[i] == 9 ? 256 + 100 : -c[E[i]]);
    }
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(lines, std::vector<std::string>{"Error: Customized FIR coefficients out of bound!"});
    // The output still holds its fill, so a refused set writes no part of the kernel.
    for (W v : untouched) EXPECT_EQ(v, 77);
}

// Generation, normalisation and convolution over a grid of strengths, directions and bases
// (extreme legal custom kernels among them), written out for the independent judge.
TEST(FirKernel, GenerationNormalisationAndConvolutionAgreeWithScipy)
{
    char path[] = "/tmp/idsp_firXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream out(path);
    auto put = [&](const K &k) {
        for (W v : k) out << ' ' << v;
    };
    static constexpr int strengths[] = {0, 1, 37, 63, 64, 100, 128, 129, 191, 192, 200, 255, 256};
    for (int fam : {0, 1, 2})
        for (int d = 0; d < 9; d++)
            for (int s : strengths)
                for (int norm : {0, 1}) {
                    K k;
                    // No normal result has shift 9. Where nothing fits and the caller's shift is
                    // kept, the 9 shows up in the record.
                    UB sh = 9;
                    img_util_fir_by_strength(s, norm, fam, d, &sh, k.data());
                    out << "gen " << fam << ' ' << d << ' ' << s << ' ' << norm << ' ' << int(sh);
                    put(k);
                    out << '\n';
                }
    std::vector<K> bases;
    for (int s : {0, 64, 150, 256}) {
        K k;
        UB sh;
        img_util_fir_by_strength(s, 0, FIR_HIGH_PASS, 0, &sh, k.data());
        bases.push_back(k);
        img_util_fir_by_strength(s, 0, FIR_LOW_PASS, 0, &sh, k.data());
        bases.push_back(k);
    }
    // The largest legal custom coefficients, both signs, as the sharpening setter expands them.
    static constexpr H extremes[2][10] = {{15, -16, 15, -16, 31, -32, 31, 63, -128, 255},
                                          {-16, 15, -16, 15, -32, 31, -32, -64, 127, -256}};
    for (const H *c : extremes) {
        K k;
        UB sh;
        ASSERT_EQ(img_util_check_custom_fir(c, 0, &sh, k.data()), 0);
        bases.push_back(k);
    }
    // Ten bases, eight generated and two extreme, times 2 families, 9 directions and 4 strengths
    // give 720 records.
    for (const K &a : bases)
        for (int fam : {0, 1})
            for (int d = 0; d < 9; d++)
                for (int s : {0, 64, 130, 256}) {
                    K k;
                    UB sh = 9;
                    img_util_fir_convolve(a.data(), s, fam, d, &sh, k.data());
                    out << "conv " << fam << ' ' << d << ' ' << s;
                    put(a);
                    out << ' ' << int(sh);
                    put(k);
                    out << '\n';
                }
    out.close();
    const std::string cmd = "/usr/bin/python3 " IDSP_TEST_DIR "/fir_judge.py " + std::string(path) + " " IDSP_TEST_DIR
                            "/../../../platform/include/zq4/dsp_fir.h 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    std::string said;
    while (fgets(buf, sizeof buf, p)) said += buf;
    // The exit status is checked beside the text, so a judge that fails after printing "ok" is
    // still caught.
    const int rc = pclose(p);
    unlink(path);
    EXPECT_EQ(rc, 0) << said;
    EXPECT_EQ(said.rfind("ok ", 0), 0u) << said;
}

TEST(FirKernel, NormalisedKernelsFitTheirLimitsAndReachTheirSumAtTheirShift)
{
    std::vector<std::string> bad;
    for (int fam : {0, 1, 2})
        for (int d = 0; d < 9; d++)
            for (int s = 0; s <= 256; s += 8) {
                K k;
                UB sh;
                img_util_fir_by_strength(s, 1, fam, d, &sh, k.data());
                // Each halving lowers the shift by one and the sum by half: a low-pass kernel at
                // shift 3 must sum to 128. High-pass sums stay 0 at any shift.
                const int64_t want = (fam == 0 ? 256 : 0) >> (4 - sh);
                if (!fits(k) || total(k) != want) bad.push_back(std::to_string(fam) + "/" + std::to_string(d) + "/" + std::to_string(s));
            }
    EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
}

TEST(FirKernel, TheBlendMixesTheIsotropicAndTheMirroredDirectionalKernel)
{
    for (int d = 0; d < 9; d++) {
        K iso, dir, blend;
        UB s;
        img_util_fir_by_strength(100, 0, FIR_HIGH_PASS, 0, &s, iso.data());
        // The blend mirrors its direction itself, so the expected kernel is generated for the
        // mirrored one while the blend below gets d.
        img_util_fir_by_strength(200, 0, FIR_HIGH_PASS, img_util_fir_mirror_dir(d), &s, dir.data());
        img_util_fir_blend(100, 200, 64, 0, d, &s, blend.data());
        for (int i = 0; i < 25; i++) {
            const int64_t n = int64_t(192) * iso[i] + int64_t(64) * dir[i];
            // The weights are 256 - 64 = 192 and 64, and halves round away from zero on both
            // sides: n = -128 gives -1, where adding 128 and shifting would give 0.
            EXPECT_EQ(blend[i], n >= 0 ? (n + 128) / 256 : -((-n + 128) / 256)) << d << " " << i;
        }
        // Mirroring twice must lead back to the same direction, so the mapping pairs directions or
        // leaves them alone.
        EXPECT_EQ(img_util_fir_mirror_dir(img_util_fir_mirror_dir(d)), d);
    }
}

}  // namespace
