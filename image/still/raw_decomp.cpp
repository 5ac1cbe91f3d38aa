// Compressed RAW sample decoding (see raw_decomp.h). One unit is read with at most two aligned
// 32-bit loads and one 64-bit shift; the unit index comes from shifts, not divisions.
#include "imgstill/raw_decomp.h"

#include <core/print.h>
#include <zq4/byteorder.h>

namespace {

struct state {
    UB bits, base_shift, group_log2, unit_bits;
    bool valid;
};
state g;

// base_shift by depth (14, 15) and mantissa width (6 to 9): max(0, depth - b - 7).
constexpr UB base_shift[2][4] = {{1, 0, 0, 0}, {2, 1, 0, 0}};

UH decode(const UB *row, UW row_bytes, UW column)
{
    if (!g.valid) return 0;
    const UW s = g.group_log2 + 1u;
    const UW u = 2u * (column >> s) + (column & 1u);
    const uint64_t p = uint64_t(u) * g.unit_bits;
    const uint64_t word = p >> 5;
    // The unit's last bit must lie inside the row's bytes; a word reaching past them is read
    // only as far as they go.
    if (row_bytes && ((p + g.unit_bits + 7) >> 3) > row_bytes) return 0;
    auto load = [row, row_bytes](uint64_t w) -> UW {
        if (!row_bytes || 4 * (w + 1) <= row_bytes) return rd_le32(row + 4 * w);
        UW x = 0;
        for (uint64_t b = 4 * w; b < row_bytes && b < 4 * w + 4; b++) x |= UW(row[b]) << (8 * (b - 4 * w));
        return x;
    };
    const UW lo = load(word);
    const UW hi = (p & 31) + g.unit_bits > 32 ? load(word + 1) : 0u;
    const UW v = UW(((uint64_t(hi) << 32) | lo) >> (p & 31));
    const UW e = v & 7u;
    const UW k = (column >> 1) & ((1u << g.group_log2) - 1u);
    const UW mant = (v >> (3u + k * g.bits)) & ((1u << g.bits) - 1u);
    return UH((mant << (g.base_shift + e)) & 0xffffu);
}

}  // namespace

extern "C" void raw_decomp_setup(UW depth, UW bits, UW group)
{
    g = state{};
    if (depth < 14 || depth > 15 || bits < 6 || bits > 9 || (group != 2 && group != 4) || bits * group + 3 > 32) {
        log_printf("raw_decomp_setup: depth %u bits %u group %u not supported", unsigned(depth), unsigned(bits), unsigned(group));
        return;
    }
    g.bits = UB(bits);
    g.base_shift = base_shift[depth - 14][bits - 6];
    g.group_log2 = group == 2 ? 1 : 2;
    g.unit_bits = UB(bits * group + 3);
    g.valid = true;
}

extern "C" int raw_decomp_valid(void) { return g.valid ? 1 : 0; }

extern "C" UH raw_decomp_get_sample(const void *buffer, UW pitch, UW row, UW column)
{
    if (!buffer) return 0;
    return decode(static_cast<const UB *>(buffer) + (pitch >> 2) * 4u * row, 0, column);
}

extern "C" UH raw_decomp_get_sample_in(const void *buffer, UW size, UW pitch, UW row, UW column)
{
    if (!buffer) return 0;
    const uint64_t start = uint64_t(pitch >> 2) * 4u * row;
    if (size && start >= size) return 0;
    const UB *r = static_cast<const UB *>(buffer) + start;
    return decode(r, size ? UW(size - start) : 0, column);
}
