// The image's three multiplier tables. Each is built from bands of rows {I/(S x P)} with one
// (S, P) per band and the integer multiplier I stepping by one, so that the row nearest any ratio
// is never more than half a multiplier step away in that row's own units: the fraction register
// of a fractional-mode PLL then always covers the rest. Where two bands give the same ratio the
// row with the coarser step is kept.
#include <stddef.h>

#include "hal_internal.h"

namespace {

struct band {
    uint8_t d, s;
    uint16_t p;
    uint8_t i_lo, i_hi;
};

// General table: 590 rows, 0.0166015625 (I 17, D 2, S 16, P 128) to 24.0.
constexpr band general_bands[] = {
    {2, 16, 128, 17, 17}, {1, 16, 128, 34, 100}, {1, 16, 64, 50, 100}, {1, 16, 32, 50, 100},
    {1, 16, 16, 50, 100}, {1, 16, 8, 50, 100},   {1, 16, 4, 50, 100},  {1, 16, 2, 50, 100},
    {1, 16, 1, 50, 100},  {1, 8, 1, 50, 100},    {1, 4, 1, 50, 96},    {1, 16, 3, 50, 100},
    {1, 16, 6, 50, 100},  {1, 16, 12, 50, 64},
};
// VOUT table: S always 10, post-scaler 1 or 4, 0.15 to 6.9.
constexpr band vout_bands[] = {{1, 10, 4, 6, 64}, {1, 10, 1, 16, 69}};
// Sensor table: 579 rows, 0.0491 to 24.0, post-scaler 1 to 128.
constexpr band sensor_bands[] = {
    {1, 16, 14, 11, 11}, {1, 16, 64, 50, 100}, {1, 16, 32, 50, 100}, {1, 16, 16, 50, 100},
    {1, 16, 8, 50, 100}, {1, 16, 4, 50, 100},  {1, 16, 2, 50, 100},  {1, 16, 1, 50, 100},
    {1, 8, 1, 50, 100},  {1, 4, 1, 50, 96},    {1, 16, 3, 50, 100},  {1, 16, 6, 50, 100},
    {1, 16, 12, 50, 100}, {1, 16, 24, 50, 95},
};

constexpr uint32_t max_rows = 600;
uint32_t general_rows[3 * max_rows], vout_rows[3 * max_rows], sensor_rows[3 * max_rows];

struct cand {
    uint32_t num, den, step;   // ratio num / den; the row's multiplier step den / d
    uint32_t packed;
};

uint32_t pack(const band &b, uint32_t i) {
    return (i - 1) | uint32_t(b.d - 1) << 7 | uint32_t(b.s - 1) << 11 | uint32_t(b.p) << 15;
}

// Builds the table from its bands into rows; returns the row count.
template <size_t N>
uint32_t build(const band (&bands)[N], uint32_t *rows) {
    static cand c[max_rows];
    uint32_t n = 0;
    for (const band &b : bands) {
        for (uint32_t i = b.i_lo; i <= b.i_hi; i++) {
            const cand k = {i * b.d, uint32_t(b.s) * b.p, uint32_t(b.s) * b.p / b.d, pack(b, i)};
            uint32_t at = 0;   // sorted insertion; an equal ratio keeps the coarser row
            while (at < n && uint64_t(c[at].num) * k.den < uint64_t(k.num) * c[at].den) at++;
            if (at < n && uint64_t(c[at].num) * k.den == uint64_t(k.num) * c[at].den) {
                if (k.step < c[at].step) c[at] = k;
                continue;
            }
            if (n == max_rows) return n;
            for (uint32_t j = n; j > at; j--) c[j] = c[j - 1];
            c[at] = k;
            n++;
        }
    }
    for (uint32_t r = 0; r < n; r++) {
        // The key is stored with single precision, as a double, high word first.
        const double key = static_cast<double>(static_cast<float>(static_cast<double>(c[r].num) / c[r].den));
        uint64_t bits;
        __builtin_memcpy(&bits, &key, sizeof bits);
        rows[3 * r] = static_cast<uint32_t>(bits >> 32);
        rows[3 * r + 1] = static_cast<uint32_t>(bits);
        rows[3 * r + 2] = c[r].packed;
    }
    return n;
}

}  // namespace

namespace hal_image {

void install_multiplier_tables() {
    static uint32_t counts[3];
    if (!counts[0]) {
        counts[0] = build(general_bands, general_rows);
        counts[1] = build(vout_bands, vout_rows);
        counts[2] = build(sensor_bands, sensor_rows);
    }
    zelq_pll_multiplier_table = {general_rows, counts[0]};
    zelq_vout_multiplier_table = {vout_rows, counts[1]};
    zelq_sensor_multiplier_table = {sensor_rows, counts[2]};
}

}  // namespace hal_image
