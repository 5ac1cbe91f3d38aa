// JPEG bit-rate control of still pictures: the quality chosen from the picture's measured detail
// before the encode, the quantisation tables of a quality, and the file size expected of a
// picture at a quality (card-space and buffer checks before a capture).
#pragma once

#include <stdint.h>

#include <itron.h>

// Neighbours' queries.
constexpr UW SIMG_CMD_ACTIVE_SIZE = 0xb600104bu;   // p2: jpgbrc_active_size * (out)
constexpr UW IMG_CMD_TILE_STAT = 0xc50010b4u;      // p2: jpgbrc_tile_stat * (out)

// The sensor-image manager's AF tile set-up: the grid (start, tile size, columns and rows), then
// the active width and height the size control reads.
struct jpgbrc_active_size {
    UH grid[6];
    UH width;
    UH height;
};
static_assert(sizeof(jpgbrc_active_size) == 16, "eight 16-bit values");

// The answer of a tile set-up with the given active size.
inline jpgbrc_active_size jpgbrc_active(UW width, UW height)
{
    jpgbrc_active_size a = {};
    a.width = UH(width);
    a.height = UH(height);
    return a;
}

// The image algorithm's tile statistics: a tile count and one activity value per tile.
constexpr UW JPGBRC_MAX_TILES = 256;
struct jpgbrc_tile_stat {
    UH tile_num;
    UH activity[JPGBRC_MAX_TILES];
};
static_assert(sizeof(jpgbrc_tile_stat) == 2 + 2 * JPGBRC_MAX_TILES, "count and values");

// Calibration of the rate control: the detail range {d0, d1} and the scale range {s0, s1}.
struct jpgbrc_pairs {
    UH d0, d1;
    UH s0, s1;
};

constexpr int JPGBRC_ROWS = 12;
constexpr UW JPGBRC_DFLT_WIDTH = 816;    // stands for an active width the sensor reports as 0
constexpr UW JPGBRC_DFLT_HEIGHT = 612;   // stands for an active height of 0: 816 at 4:3
constexpr UW JPGBRC_DFLT_AVERAGE = 500;  // the tile average taken when no tile was measured
constexpr int JPEG_QTABLE_BYTES = 128;   // luminance then chrominance, 64 bytes each, zig-zag order

// The recorder's default JPEG bit-rate control: the quality for `target` (the capture settings'
// JPEG target) in still processing mode `mode`, and the 12 qualities of the rate table with
// their count. Result 0.
int jpgbrc(UW target, UW mode, UB *quality, UW *table_len, const UB **table);
// The quality of a picture of `detail` for `target` over the n rows (qualities, sizes).
UB jpgbrc_pick_quality(UW detail, int n, const UB *qualities, const UH *sizes, UW target, const jpgbrc_pairs *pairs);
// The quantisation tables of `quality` (-1: the defaults unchanged) into out[128].
void jpeg_qtable_scale(UB *out, int quality);
// The expected size in bytes of a width x height picture at `quality`.
UW jpeg_estimate_size(UW width, UW height, int quality);
