// The 3-D colour table blends by colour temperature and saturation, and the chroma filter's
// radius (see aaa/adj_color.h).
#include <string.h>

#include <zq4/byteorder.h>

#include "aaa/adj_color.h"

extern "C" {

// Mixes packed colour tables entry by entry, three 10-bit fields to a 32-bit word, with w as the
// share of the second table. adj_lut_by_ct uses it twice, first between temperature tables and
// then towards a saturation table, with its output buffer as one of the sources. That works
// because an entry is read in full before it is written.
void adj_lut_blend(UW w, UB *dst, const UB *a, const UB *b, UW shift)
{
    const UW one = 1u << shift;
    for (UW i = 0; i < ADJ_LUT_ENTRIES; i++) {
        const UW o = ADJ_LUT_HEADER + 4 * i;
        const UW va = rd_le32(a + o), vb = rd_le32(b + o);
        // The top two bits and the header stay as dst has them.
        UW out = rd_le32(dst + o) & 0xc0000000u;
        for (UW f = 0; f < 3; f++) {
            const UW fa = (va >> (10 * f)) & 0x3ffu, fb = (vb >> (10 * f)) & 0x3ffu;
            // With shift 7 and w = 32, fields 100 and 200 give (9600 + 6400) >> 7 = 125.
            const UW v = (fa * (one - w) + fb * w) >> shift;
            out |= (v & 0x3ffu) << (10 * f);
        }
        wr_le32(dst + o, out);
    }
}

void adj_lut_by_ct(UW ct, UW sat, const UB *const tables[5], UB *buffer)
{
    enum { LOW, MID, HIGH, LOW_SAT, HIGH_SAT };
    // The tables sit at ct 0, 1024 and 2048; in between, the distance from the lower one is the
    // weight.
    if (ct < 1)
        memcpy(buffer, tables[LOW], ADJ_LUT_SIZE);
    else if (ct < 1024)
        adj_lut_blend(ct, buffer, tables[LOW], tables[MID], 10);
    else if (ct == 1024)
        memcpy(buffer, tables[MID], ADJ_LUT_SIZE);
    else if (ct < 2048)
        adj_lut_blend(ct - 1024, buffer, tables[MID], tables[HIGH], 10);
    else
        memcpy(buffer, tables[HIGH], ADJ_LUT_SIZE);
    // Saturation 128 keeps the temperature result; 0 and 255 replace it outright.
    if (sat == 0)
        memcpy(buffer, tables[LOW_SAT], ADJ_LUT_SIZE);
    else if (sat < 128)
        adj_lut_blend(sat, buffer, tables[LOW_SAT], buffer, 7);
    else if (sat == 128)
        return;
    else if (sat < 255)
        adj_lut_blend(sat - 128, buffer, buffer, tables[HIGH_SAT], 7);
    else
        memcpy(buffer, tables[HIGH_SAT], ADJ_LUT_SIZE);
}

// Snaps to a supported step: 48 gives 32, 80 gives 64, 81 gives 128.
UW adj_chroma_radius(W v)
{
    const W r = v < 32 ? 32 : v > 256 ? 256 : v;
    return r <= 48 ? 32 : r <= 80 ? 64 : 128;
}

}  // extern "C"
