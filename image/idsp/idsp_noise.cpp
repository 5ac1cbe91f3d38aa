// The chroma median filter with its k-table, interpolated between built-in rows by the strength
// and packed three 5-bit values to a 15-bit word.
#include <string.h>

#include <zq4/byteorder.h>

#include "idsp_internal.h"

using idsp::call;

namespace {

// The built-in rows of the k-table: row, group, position.
constexpr UB K_ROWS[4][4][9] = {
    {{0}, {0}, {0}, {0}},
    {{26, 29, 31, 5, 26, 30, 0, 5, 29}, {22, 31, 31, 8, 29, 30, 0, 8, 31}, {31, 31, 31, 10, 31, 31, 0, 10, 31},
     {19, 22, 24, 12, 19, 23, 0, 12, 22}},
    {{26, 29, 31, 22, 26, 30, 20, 26, 29}, {22, 31, 31, 22, 29, 30, 15, 22, 31}, {31, 31, 31, 29, 31, 31, 28, 31, 31},
     {19, 22, 24, 18, 19, 23, 16, 19, 22}},
    {{31, 31, 31, 31, 31, 31, 31, 31, 31}, {31, 31, 31, 31, 31, 31, 31, 31, 31}, {31, 31, 31, 31, 31, 31, 31, 31, 31},
     {31, 31, 31, 31, 31, 31, 31, 31, 31}},
};

// Holds the last table built for either channel. The command points at the packed copy, so
// overwriting this one leaves the other channel's words alone.
UB g_ktable[72];                 // shared: 4 groups of 9 cb then 9 cr values
alignas(32) UB g_kpacked[2][48];  // per channel: 24 words

}  // namespace

// Tripling the strength makes its quotient by 256 the lower row and its remainder the blend
// towards the next row. Strength 100 gives t = 300, row 1 and f = 44, so group 0, position 3
// becomes (212 * 5 + 44 * 22 + 128) / 256 = 8.
extern "C" void img_util_chroma_median_ktable(UH cb_str, UH cr_str, UB out[72])
{
    const UH str[2] = {cb_str, cr_str};
    for (int half = 0; half < 2; half++) {
        // Strength 256 lands on row 3 with f = 0. Holding both row numbers at 3 keeps the lookup
        // inside K_ROWS for it and for larger strengths.
        const UW t = 3u * str[half], u = t / 256 > 3 ? 3 : t / 256, f = t % 256, u1 = u + 1 > 3 ? 3 : u + 1;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 9; j++)
                out[18 * i + 9 * half + j] = UB(((256 - f) * K_ROWS[u][i][j] + f * K_ROWS[u1][i][j] + 128) / 256);
    }
}

// The values are added, not masked, so each must fit 5 bits or it spills into its neighbour: 26,
// 29, 31 pack to 26 + 928 + 31744 = 32698.
extern "C" void img_util_chroma_median_pack(const UB k[72], UB out[48])
{
    for (int m = 0; m < 24; m++) wr_le16(out + 2 * m, UW(k[3 * m]) + 32u * k[3 * m + 1] + 1024u * k[3 * m + 2]);
}

extern "C" int img_dsp_set_chroma_median_filter(img_path_id id, idsp_chroma_median *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_chroma_median_filter");
    idsp::check(c, "[Error] enable=%d should be within [0:1] in %s ", r->enable, 0, 1);
    idsp::check(c, "[Error] cb_str=%d should be within [0:256] in %s ", r->cb_str, 0, 256);
    idsp::check(c, "[Error] cr_str=%d should be within [0:256] in %s ", r->cr_str, 0, 256);
    if (!idsp::find(c)) return -1;
    c.in->ch[c.ch].cmed = *r;
    auto &img = c.cmd->ch[c.ch].cmed;
    // Two zero strengths count as off even when enable is set.
    const bool on = r->enable != 0 && (r->cb_str != 0 || r->cr_str != 0);
    UB *packed = g_kpacked[c.ch];
    if (!on) {
        // The table address is sent even when the filter is off, so the words behind it are
        // cleared rather than left from the last strength.
        memset(g_ktable, 0, sizeof g_ktable);
        memset(packed, 0, sizeof g_kpacked[0]);
    } else {
        img_util_chroma_median_ktable(r->cb_str, r->cr_str, g_ktable);
        img_util_chroma_median_pack(g_ktable, packed);
    }
    // Comes after the last write to the words and before the command that carries their address.
    idsp::clean(packed, sizeof g_kpacked[0]);
    idsp::put(img, FLD(chroma_median_filter, "group_index"), 0);
    idsp::put(img, FLD(chroma_median_filter, "enable"), on ? 2 : 0);
    idsp::put(img, FLD(chroma_median_filter, "k0123_table_addr"), idsp::addr(packed));
    idsp::put(img, FLD(chroma_median_filter, "u_sat_t0"), 33);
    idsp::put(img, FLD(chroma_median_filter, "u_sat_t1"), 81);
    idsp::put(img, FLD(chroma_median_filter, "v_sat_t0"), 33);
    idsp::put(img, FLD(chroma_median_filter, "v_sat_t1"), 81);
    idsp::put(img, FLD(chroma_median_filter, "u_act_t0"), 40);
    idsp::put(img, FLD(chroma_median_filter, "u_act_t1"), 130);
    idsp::put(img, FLD(chroma_median_filter, "v_act_t0"), 40);
    idsp::put(img, FLD(chroma_median_filter, "v_act_t1"), 130);
    idsp::route(img, id);
    return idsp::result(idsp_post.chroma_median(img.b), c.errors);
}
