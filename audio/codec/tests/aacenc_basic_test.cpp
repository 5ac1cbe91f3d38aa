// The AAC encoder's bit buffer and fixed-point arithmetic, against exact arithmetic in double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "aucodec/aacenc/basic_ops.h"
#include "aucodec/aacenc/bitbuf.h"

namespace {

TEST(AacencBitbuf, WriteCrossesBytesAndWrapsAtTheEnd)
{
    uint8_t mem[4];
    // Bytes of all ones show both that zeros are really written and that bits outside a field
    // survive.
    std::memset(mem, 0xff, sizeof mem);
    aacenc_bitbuf bb;
    aacenc_bitbuf_init(&bb, mem, 4);
    // wr_bit is the position of the next bit within its byte, from 7 at the top down to 0, so five
    // bits written leave 2.
    aacenc_bitbuf_write(&bb, 0, 5);   // wr_bit 2
    EXPECT_EQ(bb.wr_bit, 2);
    // The 13 bits split into 3, 8 and 2. In total 5 + 13 = 18 bits are two bytes and two bits,
    // hence wr_ptr at byte 2 and wr_bit 7 - 2 = 5.
    EXPECT_EQ(aacenc_bitbuf_write(&bb, 0x1555, 13), 13);   // 1 0101 0101 0101
    EXPECT_EQ(mem[0], 0x05);   // 00000 then the top 3 bits 101
    EXPECT_EQ(mem[1], 0x55);
    EXPECT_EQ(bb.wr_ptr, mem + 2);
    EXPECT_EQ(bb.wr_bit, 5);
    EXPECT_EQ(mem[2], 0x7f) << "01, then the unwritten low bits as they were";
    EXPECT_EQ(bb.fill, 18);
    aacenc_bitbuf_write(&bb, 0x3fff, 14);   // to the end of byte 3, then wraps
    EXPECT_EQ(bb.wr_ptr, mem);
    EXPECT_EQ(bb.wr_bit, 7);
    aacenc_bitbuf_write(&bb, 0, 3);
    EXPECT_EQ(mem[0], 0x05 & 0x1f);
    // 35 bits have gone into a ring of 32, yet the answer is 3: it is the distance from base to
    // the write position, not a running total.
    EXPECT_EQ(aacenc_bitbuf_written(&bb), 3);
}

TEST(AacencBitbuf, ReadBackWhatWasWrittenAcrossTheWrap)
{
    std::mt19937 rng(7);
    // The ring holds 296 bits and fields vary from 1 to 24 bits, so over 2000 rounds the wrap
    // falls at many different places inside a field.
    uint8_t mem[37];
    aacenc_bitbuf w, r;
    aacenc_bitbuf_init(&w, mem, sizeof mem);
    aacenc_bitbuf_init(&r, mem, sizeof mem);
    for (int round = 0; round < 2000; round++) {
        const int n = 1 + (int)(rng() % 24);
        const uint32_t v = rng() & ((1u << n) - 1);
        // Random bits are set above the field to prove that the writer masks its value; without
        // that they would spoil the bits already stored before it.
        aacenc_bitbuf_write(&w, v | (rng() << n & (n < 32 ? ~0u << n : 0)), n);   // bits above n ignored
        // Both cursors work on the same bytes but each has its own fill, so the writer's count is
        // handed over before the read. Reading straight after each write keeps the writer from
        // overrunning unread bits.
        r.fill = w.fill;
        ASSERT_EQ(aacenc_bitbuf_read(&r, n), v) << round;
    }
    // 24 bits is the widest read that works; a request for 25 returns 0 and, as the comparison
    // below shows, does not move the cursor.
    EXPECT_EQ(aacenc_bitbuf_read(&r, 25), 0u);
    const aacenc_bitbuf before = r;
    EXPECT_EQ(aacenc_bitbuf_read(&r, 25), 0u);
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0) << "a read of 25 bits changes nothing";
}

TEST(AacencBitbuf, InitFullReadsTheBytesInOrder)
{
    uint8_t mem[3] = {0x12, 0x34, 0x56};
    aacenc_bitbuf bb;
    aacenc_bitbuf_init_full(&bb, mem, 3);
    EXPECT_EQ(bb.fill, 24);
    EXPECT_EQ(aacenc_bitbuf_read(&bb, 4), 0x1u);
    EXPECT_EQ(aacenc_bitbuf_read(&bb, 12), 0x234u);
    EXPECT_EQ(aacenc_bitbuf_read(&bb, 8), 0x56u);
    EXPECT_EQ(bb.fill, 0);
}

TEST(AacencBitbuf, SkipBackAndForthWraps)
{
    uint8_t mem[4] = {};
    aacenc_bitbuf bb;
    aacenc_bitbuf_init_full(&bb, mem, 4);
    aacenc_bitbuf_read(&bb, 9);   // byte 1, rd_bit 6
    // Reading 9 bits stops at bit 9; three back is bit 6, which is byte 0 with rd_bit 7 - 6 = 1.
    aacenc_bitbuf_skip(&bb, -3);
    EXPECT_EQ(bb.rd_ptr, mem);
    EXPECT_EQ(bb.rd_bit, 1);
    aacenc_bitbuf_init_full(&bb, mem, 4);
    aacenc_bitbuf_read(&bb, 1);   // base, rd_bit 6
    // Position 1 - 3 = -2 wraps to bit 30 of 32, in byte 3. Skipping 7 from there gives 37, which
    // wraps to bit 5: byte 0, rd_bit 2.
    aacenc_bitbuf_skip(&bb, -3);
    EXPECT_EQ(bb.rd_ptr, mem + 3) << "back past base wraps to end";
    EXPECT_EQ(bb.rd_bit, 1);
    aacenc_bitbuf_skip(&bb, 7);
    EXPECT_EQ(bb.rd_ptr, mem);
    EXPECT_EQ(bb.rd_bit, 2);
    // Skipping back gives bits back to fill and skipping forward takes them, so 27 remain.
    EXPECT_EQ(bb.fill, 32 - 1 + 3 - 7);
}

TEST(AacencBitbuf, InitAtAndCopy)
{
    uint8_t mem[8] = {}, other[8] = {};
    aacenc_bitbuf bb, cp;
    // Bit 19 is the fourth bit of byte 2, so base moves to that byte, wr_bit starts at 4 and only
    // the 45 bits after the offset count as capacity.
    aacenc_bitbuf_init_at(&bb, mem, 8, 19);
    EXPECT_EQ(bb.base, mem + 2);
    EXPECT_EQ(bb.wr_bit, 4);
    EXPECT_EQ(bb.capacity, 64 - 19);
    aacenc_bitbuf_write(&bb, 0x1f, 5);
    EXPECT_EQ(mem[2], 0x1f);
    aacenc_bitbuf_init(&cp, other, 8);
    // Moving end by hand makes it differ from the source's, so the checks below can tell that the
    // copy leaves the target's own end and its capacity of 64 alone.
    cp.end = other + 5;   // the copy takes the source ring's bytes and offsets
    aacenc_bitbuf_copy(&bb, &cp);
    EXPECT_EQ(other[0], 0x1f);
    EXPECT_EQ(cp.wr_ptr, other + 1);
    EXPECT_EQ(cp.fill, 5);
    EXPECT_EQ(cp.end, other + 5);
    EXPECT_EQ(cp.capacity, 64);
}

TEST(AacencOps, DivisionIsCloseToTheQuotient)
{
    EXPECT_NEAR(aacenc_div_q31(-0x40000000, 0x7fffffff), -0x40000000, 8);
    // INT32_MIN cannot be negated in 32 bits, so this checks that the sign handling yields the
    // mirrored result instead of overflowing.
    EXPECT_EQ(aacenc_div_q31(INT32_MIN, 0x7fffffff), -aacenc_div_q31(0x7fffffff, 0x7fffffff));
    std::mt19937 rng(3);
    for (int i = 0; i < 20000; i++) {
        // The random shift of 1 to 31 spreads the divisors over all magnitudes; a plain random
        // number would almost always be large.
        int32_t b = (int32_t)(rng() >> (1 + rng() % 31));
        if (b == 0) b = 1;
        // The modulo keeps the dividend smaller than the divisor, because a quotient of 1.0 or
        // more does not fit Q31.
        const int32_t a = (int32_t)((uint64_t)rng() % (uint32_t)b) * ((i & 1) ? -1 : 1);
        const double want = (double)a / b * 2147483648.0;
        ASSERT_NEAR(aacenc_div_q31(a, b), want, 16 + std::fabs(want) * 1e-8) << a << "/" << b;
    }
    // Equal operands give exactly 1.0, which Q31 cannot hold, so the largest value stands in for
    // it.
    EXPECT_EQ(aacenc_div_or_max(5, 5), 0x7fffffff);
    EXPECT_NEAR(aacenc_muldiv(3000000, 7000, 9000), 3000000.0 * 7000 / 9000, 12);   // the product keeps its upper word
    EXPECT_EQ(aacenc_idiv(1000000007, 13), 1000000007 / 13);
    EXPECT_EQ(aacenc_idiv(12, 13), 0);
    EXPECT_EQ(aacenc_mul_118_100(-1000), -1180);
    EXPECT_EQ(aacenc_mul_118_100(7), 8);
}

TEST(AacencOps, RootsAndLogarithms)
{
    EXPECT_EQ(aacenc_sqrt_q31(0), 0);
    EXPECT_NEAR(aacenc_sqrt_q31(1 << 30), 1518500248, 4);
    EXPECT_NEAR(aacenc_sqrt_q31(0x7fffffff), 2147483644, 4);
    EXPECT_NEAR(aacenc_sqrt_q31(1), 46340, 2);
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; i++) {
        const int32_t a = (int32_t)(rng() >> (1 + rng() % 31));
        const double want = std::sqrt(a / 2147483648.0) * 2147483648.0;
        ASSERT_NEAR(aacenc_sqrt_q31(a), want, 8 + want * 1e-8) << a;
        if (a > 0) {
            // The result is in quarter steps of log2, rounded down. The 1e-9 keeps exact powers of
            // two from slipping a step when the double lands just below the integer.
            ASSERT_EQ(aacenc_ilog4(a), (int)std::floor(4 * std::log2(a / 2147483648.0) + 1e-9)) << a;
        }
    }
    // Zero has no logarithm and gets -128, one whole power of two below the -124 (4 * -31) of the
    // smallest positive input.
    EXPECT_EQ(aacenc_ilog4(0), -128);
    EXPECT_EQ(aacenc_ilog4(1), -124);
    EXPECT_EQ(aacenc_ilog4(1 << 30), -4);
    EXPECT_EQ(aacenc_ilog4(0x7fffffff), -1);
    for (int a = -2000; a <= 0; a += 37)
        for (int b : {1, 3, 100, 256, 999}) {
            const double want = std::pow(2.0, (double)a / b) * 2147483648.0;
            // The absolute 3 is needed for the far negative exponents: with b = 1 and a = -2000
            // the wanted value is practically 0, and a relative bound alone would allow no error.
            ASSERT_NEAR(aacenc_pow2_frac(a, b), want, 3 + want * 0.003) << a << " " << b;
        }
    // Results are in Q12, so 4096 is 1.0; an input of 0 is held at -4.0. In the ratio below the
    // second argument is the numerator: log2(64 / 8) = 3.
    EXPECT_EQ(aacenc_log2_lookup(2), 4096);
    EXPECT_EQ(aacenc_log2_lookup(0), -16384);
    EXPECT_EQ(aacenc_log2_ratio(8, 64), 3 * 4096);
}

// The value is a Q15 mantissa times a power of two: 16384 with exponent 0 is 0.5, and 8192 with
// exponent 2 is 1.0.
double mx(int16_t m, int16_t e) { return m / 32768.0 * std::ldexp(1.0, e); }

TEST(AacencOps, MantissaExponentArithmetic)
{
    int16_t m, e;
    // The sum 32766 comes back halved to 16383, with the exponent raised by 1 to make up for it.
    aacenc_mx_add16(16383, 0, 16383, 0, &m, &e);
    EXPECT_EQ(m, 16383);
    EXPECT_EQ(e, 1);
    aacenc_mx_add16(8192, 2, 16384, 0, &m, &e);   // 1 + 0.5
    EXPECT_NEAR(mx(m, e), 1.5, 1e-3);
    // A negative input has no root, so the result is a zero mantissa with exponent -16.
    m = -5;
    e = 3;
    aacenc_mx_sqrt16(&m, &e);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(e, -16);
    std::mt19937 rng(9);
    for (int i = 0; i < 5000; i++) {
        // Mantissas start at 1, which rules out division by zero and also brings in very small
        // ones that keep 1 % accuracy only if they are scaled up first.
        const int16_t m1 = (int16_t)(1 + rng() % 32767), m2 = (int16_t)(1 + rng() % 32767);
        const int16_t e1 = (int16_t)(rng() % 20) - 10, e2 = (int16_t)(rng() % 20) - 10;
        aacenc_mx_div16(m1, e1, m2, e2, &m, &e);
        const double q = mx(m1, e1) / mx(m2, e2);
        ASSERT_NEAR(mx(m, e) / q, 1.0, 0.01) << m1 << " " << e1 << " " << m2 << " " << e2;
        m = m1;
        e = e1;
        aacenc_mx_sqrt16(&m, &e);
        ASSERT_NEAR(mx(m, e) / std::sqrt(mx(m1, e1)), 1.0, 0.01) << m1 << " " << e1;
    }
}

TEST(AacencOps, HeadroomAndSaturatingShifts)
{
    int16_t z16[64] = {};
    EXPECT_EQ(aacenc_headroom16(z16, 64), 31);
    z16[10] = -1;
    // Headroom is the number of left shifts the largest magnitude allows: -1 allows 15 in 16 bits,
    // while 0x2000 allows one before it reaches the sign bit.
    EXPECT_EQ(aacenc_headroom16(z16, 64), 15);
    z16[63] = 0x2000;
    EXPECT_EQ(aacenc_headroom16(z16, 64), 1);
    EXPECT_EQ(aacenc_headroom16_strided(z16, 64, 2), 15);   // 63 is not on the stride
    EXPECT_EQ(aacenc_headroom16_strided64(z16, 64, 1), 1);
    int32_t v[4] = {0, 0x00100000, -0x00200000, 3};
    EXPECT_EQ(aacenc_headroom32(v, 4), 10);
    // One shift more than the headroom of 10: 2^20 would become 2^31 and -2^21 would become -2^32,
    // so both clip, while 3 just becomes 6144.
    aacenc_shift32_sat(v, 4, 11);
    EXPECT_EQ(v[1], 0x7fffffff);
    EXPECT_EQ(v[2], INT32_MIN);
    EXPECT_EQ(v[3], 3 << 11);
    // A negative count shifts right. 40 exceeds the word width, where a plain C++ shift is
    // undefined, so the result must settle at the sign: -1 for negatives, 0 otherwise.
    aacenc_shift32_sat(v, 4, -40);
    EXPECT_EQ(v[2], -1);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[3], 0);
    int16_t s[3] = {0x100, -0x200, 1};
    aacenc_shift16_sat(s, 3, 7);
    EXPECT_EQ(s[0], 0x7fff);
    EXPECT_EQ(s[1], -0x8000);
    EXPECT_EQ(s[2], 128);
    int32_t a[2] = {0x7fffff00, -5}, b[2] = {0x1000, -0x7fffffff}, d[2];
    aacenc_add32_sat(d, a, b, 2);
    EXPECT_EQ(d[0], INT32_MAX);
    EXPECT_EQ(d[1], INT32_MIN);
}

TEST(AacencOps, SortAndLists)
{
    std::mt19937 rng(11);
    // Lengths 0 and 1 check that there is nothing to do and nothing is touched outside the array.
    for (int n : {0, 1, 2, 5, 49, 200}) {
        std::vector<int32_t> v(n);
        for (auto &x : v) x = (int32_t)rng();
        std::vector<int32_t> want = v;
        std::sort(want.begin(), want.end());
        aacenc_sort_ascending(v.data(), n);
        ASSERT_EQ(v, want) << n;
    }
    int32_t list[8], len = 0;
    const int32_t block[3] = {7, 8, 9};
    aacenc_list_append(list, &len, 1);
    aacenc_list_push_front(list, &len, 0);
    // The block goes to the front in its own order: 0, 1 becomes 7, 8, 9, 0, 1. No call takes a
    // capacity, so the caller must provide the room; here 7 of 8 slots are used.
    aacenc_list_push_front_many(list, &len, block, 3);
    aacenc_list_append_many(list, &len, block, 2);
    EXPECT_EQ(len, 7);
    EXPECT_EQ(std::vector<int32_t>(list, list + 7), (std::vector<int32_t>{7, 8, 9, 0, 1, 7, 8}));
}

}  // namespace
