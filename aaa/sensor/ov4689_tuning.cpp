// The OV4689's tuning data generator (see aaa/tuning.h): the two descriptions and the builder
// that lays them out in the readers' layouts.
#include "aaa/tuning.h"

#include <math.h>
#include <string.h>

#include <zq4/byteorder.h>

#include "aaa/adj.h"
#include "aaa/adj_ct.h"
#include "aaa/adj_filter.h"
#include "aaa/adj_still.h"
#include "aaa/adj_video.h"

namespace {

constexpr UW ROW_BYTES = 2 * ADJ_ROW_ENTRIES;
constexpr UW TONE_RECORD = 1540;   // red, green, blue curves of 256 u16 (0..1023), then 4 bytes
constexpr UW LE_POINTS = 256, CHROMA_POINTS = 128;
constexpr UW STILL_SIZE = ADJ_STILL_LOW_SIZE, HISO_SIZE = ADJ_STILL_HIGH_SIZE;
constexpr UW ENTRY_STRIDE = ADJ_CC_ENTRY_SIZE;

// The layouts the builder writes into, pinned: the video head begins right after the version
// words (where the still blocks have theirs), its tables hold the largest row count, and the
// colour-correction type byte takes the head's spare byte.
static_assert(PROXY_VIDEO_HEAD == ADJ_STILL_HEAD0, "video and still heads begin after the version words");
static_assert(PROXY_BLK_CC_TYPE == PROXY_VIDEO_HEAD + 1, "the CC type byte is the head's byte after ev_rows");
static_assert(PROXY_VIDEO_CC_ENTRY == PROXY_VIDEO_HEAD + ADJ_HEAD_COLOUR + ADJ_CC_ENTRIES &&
                  PROXY_STILL_CC_ENTRY == ADJ_STILL_COLOUR + ADJ_CC_ENTRIES && PROXY_CC_ENTRY_SIZE == ADJ_CC_ENTRY_SIZE &&
                  PROXY_CC_ENTRY_TABLE == ADJ_CC_ENTRY_TABLE && PROXY_CC_ENTRIES == TUNING_CT_ENTRIES,
              "the application binds its colour tables into the colour entries");
static_assert(ADJ_HEAD_EV_TABLE + ADJ_ROWS_MAX * ROW_BYTES <= ADJ_HEAD_NF_TABLE, "25 EV rows fit");
static_assert(ADJ_HEAD_NF_TABLE + ADJ_ROWS_MAX * ROW_BYTES <= ADJ_HEAD_NF_ROWS, "25 NF rows fit");
static_assert(ADJ_STILL_HEAD0 + ADJ_HEAD_NF_TABLE + ADJ_ROWS_MAX * ROW_BYTES <= ADJ_STILL_HEAD1, "the still heads do not overlap");
static_assert(ADJ_STILL_HEAD1 + ADJ_HEAD_NF_TABLE + ADJ_ROWS_MAX * ROW_BYTES <= ADJ_STILL_NF_ROWS, "the second still head ends first");
static_assert(ADJ_HEAD_COLOUR + ADJ_CC_ENTRIES + TUNING_CT_ENTRIES * ENTRY_STRIDE <= ADJ_HEAD_COLOUR + ADJ_CC_BLC_ENABLE,
              "five colour entries before the black-level control");
static_assert(ADJ_HEAD_GAMMA_LOW - ADJ_HEAD_GAMMA_HIGH == TONE_RECORD, "two gamma records of 1540 bytes");
static_assert(ADJ_HEAD_LE_LOW - ADJ_HEAD_LE_HIGH == 2 * LE_POINTS, "local-exposure curves of 256 u16");
static_assert(ADJ_HEAD_CHROMA_LOW - ADJ_HEAD_CHROMA_HIGH == 2 * CHROMA_POINTS, "chroma-scale curves of 128 u16");
static_assert(PROXY_VIDEO_HEAD + ADJ_HEAD_ZOOM_CURVES + ADJ_CURVE_LIST_HEAD <= ADJ_VIDEO_BLOCK_SIZE,
              "the head's last table lies inside the video block");
static_assert(ADJ_STILL_COLOUR + ADJ_CC_ENTRIES + TUNING_CT_ENTRIES * ENTRY_STRIDE <= STILL_SIZE, "the still colour record fits");

void put16(UB *p, W v) { wr_le16(p, UW(v) & 0xffffu); }

// Rows of 24 s16: count rows, entry e of row r linear from first[e] to last[e].
void rows(UB *t, UW count, const H *first, const H *last, UW entries)
{
    for (UW r = 0; r < count; r++)
        for (UW e = 0; e < entries; e++) {
            const W v = count > 1 ? first[e] + (W(last[e]) - first[e]) * W(r) / W(count - 1) : first[e];
            put16(t + r * ROW_BYTES + 2 * e, v);
        }
}

// The EV/NF head at h: ev_rows, the enables, the EV table and the NF table (the NF row count is
// the caller's: its place differs between video and still blocks).
void head(const tuning_desc &d, UB *h)
{
    h[ADJ_HEAD_EV_ROWS] = d.ev_rows;
    for (UW i = 0; i < 8; i++) put16(h + ADJ_HEAD_ENABLE + 2 * i, d.enable[i]);
    rows(h + ADJ_HEAD_EV_TABLE, d.ev_rows, d.ev_first, d.ev_last, TUNING_EV_ENTRIES);
    rows(h + ADJ_HEAD_NF_TABLE, d.nf_rows, d.nf_row, d.nf_row, TUNING_NF_ENTRIES);
}

// The colour control: default set 0, the mode, five entries {ref_r, ref_b, table 0, matrix}.
void colour(const tuning_desc &d, UB *c)
{
    c[ADJ_CC_DEF_SET] = 0;
    c[ADJ_CC_MODE] = d.colour_mode;
    for (UW i = 0; i < TUNING_CT_ENTRIES; i++) {
        UB *e = c + ADJ_CC_ENTRIES + i * ENTRY_STRIDE;
        put16(e, d.colour[i].ref_r);
        put16(e + 2, d.colour[i].ref_b);
        for (UW k = 0; k < 9; k++) put16(e + ADJ_CC_ENTRY_MATRIX + 2 * k, d.colour[i].matrix[k]);
    }
}

// A tone record: the same curve for red, green and blue, 1023 x (i / 255)^(100 / gamma).
void tone(UB *t, UH gamma)
{
    for (UW i = 0; i < ADJ_TONE_POINTS; i++) {
        const double x = double(i) / double(ADJ_TONE_POINTS - 1);
        const W v = gamma == 100 ? W((i * 1023 + 127) / 255) : W(lround(1023.0 * pow(x, 100.0 / double(gamma))));
        for (UW c = 0; c < 3; c++) put16(t + 2 * (c * ADJ_TONE_POINTS + i), v);
    }
}

void flat(UB *t, UW points, UH v)
{
    for (UW i = 0; i < points; i++) put16(t + 2 * i, v);
}

void video_head(const tuning_desc &d, UB *h)
{
    head(d, h);
    h[ADJ_HEAD_NF_ROWS] = d.nf_rows;
    colour(d, h + ADJ_HEAD_COLOUR);
    tone(h + ADJ_HEAD_GAMMA_HIGH, d.gamma_high);
    tone(h + ADJ_HEAD_GAMMA_LOW, d.gamma_low);
    flat(h + ADJ_HEAD_LE_HIGH, LE_POINTS, d.le_gain);
    flat(h + ADJ_HEAD_LE_LOW, LE_POINTS, d.le_gain);
    flat(h + ADJ_HEAD_CHROMA_HIGH, CHROMA_POINTS, d.chroma_gain);
    flat(h + ADJ_HEAD_CHROMA_LOW, CHROMA_POINTS, d.chroma_gain);
}

void still_block(const tuning_desc &d, UB *b)
{
    head(d, b + ADJ_STILL_HEAD0);
    head(d, b + ADJ_STILL_HEAD1);
    b[ADJ_STILL_NF_ROWS] = d.nf_rows;
    colour(d, b + ADJ_STILL_COLOUR);
}

UW struct_version(UW kind)
{
    switch (kind) {
    // The digital-effect blocks carry the 3A blocks' version, as the image pipeline checks them.
    case PROXY_AAA_PARAM: case PROXY_AAA_PARAM2: case PROXY_DE_PARAM: return AAA_PARAM_VERSION;
    case PROXY_ADJ_TABLE: return TUNING_ADJ_TABLE_VERSION;
    default: return ADJ_STRUCT_VERSION;
    }
}

bool still_kind(UW kind) { return (kind >= PROXY_STILL_A && kind <= PROXY_STILL_A + 2) || (kind >= PROXY_STILL_B && kind <= PROXY_STILL_B + 3); }

// Identity colour: every reference at the grey (4096, 4096), unit matrices.
#define UNIT_MATRIX {1024, 0, 0, 0, 1024, 0, 0, 0, 1024}
#define NEUTRAL_COLOUR {4096, 4096, UNIT_MATRIX}
// The board's scene model lights (2800 K incandescent, 5000 K, 6500 K daylight) as white-balance
// gains, and a matrix that lifts the sensor's colour a little while keeping greys grey.
#define OV_MATRIX {1180, -116, -40, -72, 1172, -76, -24, -196, 1244}

}  // namespace

extern "C" const tuning_desc tuning_neutral = {
    "neutral", 1, 1, {0, 1, 1, 1, 0, 0, 0, 0},
    {0, 64, 128, 128, 128, 128, 0, 0, 0, 0, 0}, {0, 64, 128, 128, 128, 128, 0, 0, 0, 0, 0},
    {0, 128, 128, 128, 128, 128}, ADJ_CC_MATRIX,
    {NEUTRAL_COLOUR, NEUTRAL_COLOUR, NEUTRAL_COLOUR, NEUTRAL_COLOUR, NEUTRAL_COLOUR},
    100, 100, 1024, 1024,
};

// Rows run from the darkest scene (EV index 0: most exposure) to the brightest: colour comes back
// with the light. The gamma ratio 128 sits half-way between the two display curves.
extern "C" const tuning_desc tuning_ov4689 = {
    "ov4689", 12, 12, {0, 1, 1, 1, 0, 0, 0, 0},
    {0, 56, 104, 128, 128, 128, 0, 0, 0, 0, 0}, {0, 64, 136, 128, 128, 128, 0, 0, 0, 0, 0},
    {0, 128, 128, 128, 128, 128}, ADJ_CC_MATRIX,
    {{5319, 10534, OV_MATRIX}, {8213, 6479, OV_MATRIX}, {9677, 5642, OV_MATRIX}, {8213, 6479, UNIT_MATRIX},
     {8213, 6479, OV_MATRIX}},
    220, 180, 1024, 1024,
};

extern "C" UW tuning_block_size(UW kind)
{
    switch (kind) {
    case PROXY_IMG_PARAM: return PROXY_IMG_PARAM_SIZE;
    case PROXY_AAA_PARAM: case PROXY_AAA_PARAM2: return AAA_PARAM_SIZE;
    case PROXY_DE_PARAM: return TUNING_DE_SIZE;
    case PROXY_FIXED_A: case PROXY_FIXED_B: return TUNING_DE_MULTI_SIZE;
    case PROXY_SCENE_DATA: return SCENE_DATA_SIZE;
    case PROXY_ADJ_VIDEO: return ADJ_VIDEO_BLOCK_SIZE;
    case PROXY_ADJ_PHOTO: return ADJ_PHOTO_BLOCK_SIZE;
    case PROXY_HISO_PARAM: return HISO_SIZE;
    case PROXY_ADJ_TABLE: return TUNING_ADJ_TABLE_SIZE;
    default: return still_kind(kind) ? STILL_SIZE : TUNING_SMALL_SIZE;
    }
}

extern "C" int tuning_build(const tuning_desc *d, UW kind, UW index, UW variant, UB *out, UW size)
{
    if (!d || !out || size < tuning_block_size(kind)) return -1;
    memset(out, 0, size);
    if (kind == PROXY_SCENE_DATA) {
        // Scene sets begin at the block's first byte: their bytes 2-3 are the colour-table index.
        for (UW r = 0; r < TUNING_SCENE_RECORDS; r++) wr_le16(out + r * TUNING_SCENE_REC_SIZE + TUNING_SCENE_REC_CC, TUNING_SCENE_NO_CC);
        return 0;
    }
    wr_le32(out + PROXY_BLK_STRUCT_VERSION, struct_version(kind));
    wr_le32(out + PROXY_BLK_PARAM_VERSION, PROXY_BLOCK_ID(kind, index, variant));
    if (d->ev_rows == 0 || d->ev_rows > ADJ_ROWS_MAX || d->nf_rows == 0 || d->nf_rows > ADJ_ROWS_MAX) return -1;
    switch (kind) {
    case PROXY_ADJ_VIDEO:
    case PROXY_ADJ_PHOTO:
        video_head(*d, out + PROXY_VIDEO_HEAD);
        out[PROXY_BLK_CC_TYPE] = kind == PROXY_ADJ_VIDEO ? 0 : 1;
        break;
    case PROXY_HISO_PARAM:
        still_block(*d, out);
        out[PROXY_BLK_CC_TYPE] = 3;
        break;
    default:
        if (still_kind(kind)) {
            still_block(*d, out);
            out[PROXY_BLK_CC_TYPE] = 1;
        }
        break;
    }
    return 0;
}
