// The auto white balance (see aaa/awb.h): initialisation, the white grids, the three methods,
// the outdoor classes, the fallback, the convergence filter and the still handling.
#include "aaa/awb.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/aaa_frame.h"
#include "aaa/adj_ct.h"
#include "aaa/ae.h"
#include "aaa/wb_cal.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"

namespace {

// Fixed-point 1x for gains and compensations.
constexpr UW ONE = AAA_GAIN_ONE;
// Marks a channel that has not run yet, so its first step does not count as a change of mode.
constexpr UB MODE_NONE = 0xff;
constexpr UB LOADED_NONE = 15;
// Rows of the range table that feed the shared grids 2, 3 and 4.
constexpr UB MODE_RANGE_OUTDOOR = 14, MODE_RANGE_HIGH = 4, MODE_RANGE_QUICK = 8;
constexpr UW PRESET_OUTDOOR = 4, PRESET_QUICK = 8;
// Number of computations after a mode load, or after repeated failures, in which speed_update runs
// its fast setting.
constexpr UB FAST_COUNT = 32;
constexpr UB FAILS_ON_PRESET = 4;   // failing frames after a mode load that take the preset
// When the red and blue distance to the target is below this, gain_step clears the settle state.
constexpr W SETTLED_DISTANCE = 90;
constexpr UW DEFAULT_WIDTH = 64;   // the blend width while the AE gives none

struct white_entry {
    W x_min, x_max, y_min, y_max;
    W slope[4], offset[4];
    W weight;   // low 16 bits signed: 0 empty, > 0 white, < 0 exclusion
};

struct preset {
    aaa_wb_gain g;
    UH comp[3];
};

// The tuning block decoded by parse. Each range row holds the first white entry of a mode and the
// number of entries.
struct params {
    white_entry white[AWB_WHITE_ENTRIES];
    UB luma_w[64];
    UB range[AWB_MODES][2];
    preset presets[AWB_PRESETS];
    UH tile_count;
    UB tile_w[AWB_TILE_TABLES][AAA_AWB_TILES_MAX];
};

// The control block decoded by parse. awb_init may afterwards write AWB_MODE_HOLD into
// forced_mode, and the next parse replaces that value.
struct ctrl_block {
    UB method, speed, video_skip, still_skip, forced_mode, forced_apply, tile_table, pp_fallback, vs_fallback;
    UW blend;
    UB tile_src[AWB_CHANNELS];
};

// A lookup table over the gain plane in steps of 256. A cell holds the white entry's index plus 1,
// and 0 means no white.
struct grid {
    W x_min, x_max, y_min, y_max;
    UB cell[AWB_GRID_CELLS][AWB_GRID_CELLS];   // x-major
};

// State of one video input, kept when awb_init runs again. loaded names the mode whose preset and
// grid are in place, last_raw is the last target before adjustment, and skip counts the frames to
// pass before the next computation. scene_in_use is compared with the inputs' scene_index to
// notice a new scene setting.
struct channel {
    UB vin = 0, mode = MODE_NONE, loaded = LOADED_NONE;
    awb_cal_setting cal{};
    UW scene_index = 0, scene_in_use = 0;
    UB scene_mode = 0, apply = 0, fast = 0, fails = 0;
    UH comp[3] = {ONE, ONE, ONE};
    aaa_wb_gain preset_g{ONE, ONE, ONE}, last_raw{ONE, ONE, ONE}, video{ONE, ONE, ONE}, still{ONE, ONE, ONE};
    H lut_no = -1;
    W skip = 0;
    UH ae_idx = 0;
    UB outdoor = 0, tile_src = 0;
    H speed = 0;
    W stab = 0, last_ae = 0;
    bool presets_converted = false;
    aaa_wb_gain unit_presets[AWB_PRESETS]{};
};

// Besides feeding the dump, this record is left as it is when grid_measure reuses its earlier
// sums. Code that writes to it elsewhere would make it disagree with them.
struct debug_rec {
    UB white_chk[AAA_AWB_TILES_MAX];
    UW chk_rg[AAA_AWB_TILES_MAX], chk_bg[AAA_AWB_TILES_MAX], chk_w[AAA_AWB_TILES_MAX];
    UH luma[AAA_AWB_TILES_MAX];
    UW counts[AWB_WHITE_ENTRIES];
    H lut_chk[3][4];
};

// All state that awb_forget throws away. Grids 0 and 1 follow each channel's loaded mode, while
// grids 2 to 4 are shared and built once.
struct module {
    bool zeroed = false, shared_built = false;
    UB init_busy = 0, channels = 1;
    params p{};
    ctrl_block c{};
    channel ch[AWB_CHANNELS];
    grid grids[AWB_GRIDS];
    debug_rec dbg{};
    W t0 = 0, t1 = 0, t2 = 0;
    UW next = 0;   // the channel of the next step
    // module settings
    UB window_mode = 2, still_frames = 1, first_still = 1;
    H forced_skip = -1;
    UB video_debug = 0, still_debug = 0;
    aaa_wb_gain history[8]{};
    UW history_n = 0;
    aaa_wb_gain first_shot{ONE, ONE, ONE};
    UW shots = 1;
    UW grid_builds = 0;   // grids built so far
};

// The module is large (the grids): one static instance, reset in place.
module M;

// What the module is configured from (kept across initialisations).
struct inputs {
    // Pointers to the caller's tuning blocks, which are not copied. If either is null, awb_init
    // uses the built-in tuning for both.
    const UB *param = nullptr, *ctrl = nullptr;
    UW channels = 1;
    awb_ev_source_fn ev = nullptr;
    bool have_cal[AWB_CHANNELS] = {};
    awb_cal_setting cal[AWB_CHANNELS]{};
    UW scene_index[AWB_CHANNELS] = {};
    UB scene_mode[AWB_CHANNELS] = {}, scene_apply[AWB_CHANNELS] = {};
    UB method = 0;   // the calibration's method in place of the control block's (0 none)
};
inputs IN;

UB tuning_param[AWB_PARAM_SIZE], tuning_ctrl[AWB_CTRL_SIZE];

// Sum of the absolute red and blue differences, with green ignored. Red 300 and blue 500 against
// red 280 and blue 530 gives 50.
W dist(const aaa_wb_gain &a, const aaa_wb_gain &b)
{
    const W dr = W(a.r) - W(b.r), db = W(a.b) - W(b.b);
    return (dr < 0 ? -dr : dr) + (db < 0 ? -db : db);
}

bool has_zero(const aaa_wb_gain &g) { return !g.r || !g.g || !g.b; }

// Decodes both blocks field by field with little-endian reads, so the result depends neither on
// the CPU's byte order nor on struct padding. The whole of M.p and M.c is rewritten.
void parse(const UB *pb, const UB *cb)
{
    params &p = M.p;
    for (UW i = 0; i < AWB_WHITE_ENTRIES; i++) {
        // An entry takes 52 bytes: four box limits, four slope and offset pairs, then the weight.
        const UB *e = pb + AWB_P_WHITE + 52 * i;
        white_entry &w = p.white[i];
        w.x_min = W(rd_le32(e)), w.x_max = W(rd_le32(e + 4)), w.y_min = W(rd_le32(e + 8)), w.y_max = W(rd_le32(e + 12));
        for (UW k = 0; k < 4; k++) w.slope[k] = W(rd_le32(e + 16 + 8 * k)), w.offset[k] = W(rd_le32(e + 20 + 8 * k));
        // The cast through H extends the sign, so low bits of 0xffff become -1, an exclusion.
        w.weight = W(H(rd_le32(e + 48) & 0xffffu));
    }
    memcpy(p.luma_w, pb + AWB_P_LUMA_W, sizeof p.luma_w);
    memcpy(p.range, pb + AWB_P_RANGES, sizeof p.range);
    for (UW i = 0; i < AWB_PRESETS; i++) {
        const UB *e = pb + AWB_P_PRESETS + 18 * i;
        p.presets[i].g = {rd_le32(e), rd_le32(e + 4), rd_le32(e + 8)};
        for (UW k = 0; k < 3; k++) p.presets[i].comp[k] = rd_le16(e + 12 + 2 * k);
    }
    p.tile_count = rd_le16(pb + AWB_P_TILE_COUNT);
    memcpy(p.tile_w, pb + AWB_P_TILE_W, sizeof p.tile_w);
    ctrl_block &c = M.c;
    // A method set through awb_set_method takes precedence over the control block's.
    c.method = IN.method ? IN.method : cb[AWB_C_METHOD];
    c.speed = cb[AWB_C_SPEED];
    c.video_skip = cb[AWB_C_VIDEO_SKIP], c.still_skip = cb[AWB_C_STILL_SKIP];
    c.forced_mode = cb[AWB_C_FORCED_MODE], c.forced_apply = cb[AWB_C_FORCED_APPLY];
    // Too large a table number selects the last table, which keeps tile_weights inside the array.
    c.tile_table = cb[AWB_C_TILE_TABLE] < AWB_TILE_TABLES ? cb[AWB_C_TILE_TABLE] : UB(AWB_TILE_TABLES - 1);
    c.pp_fallback = cb[AWB_C_PP_FALLBACK], c.vs_fallback = cb[AWB_C_VS_FALLBACK];
    c.blend = rd_le32(cb + AWB_C_BLEND);
    c.tile_src[0] = cb[AWB_C_TILE_SRC], c.tile_src[1] = cb[AWB_C_TILE_SRC + 1];
}

// --- calibration compensation --------------------------------------------------------------------

// The correction of one colour one way: the deltas at the two set points (in rising order), a
// straight line between them.
struct cal_line {
    // Set points and the delta at each, with s0 not above s1 once the constructor is done.
    W s0, s1, d0, d1;
    bool inverse;
    cal_line(const awb_cal_setting &cal, UW colour, bool inv) : inverse(inv)
    {
        // The forward correction is looked up by measured set gains, the inverse one by target
        // gains.
        const aaa_wb_gain *pts = inv ? cal.target_gain : cal.set_gain;
        auto of = [colour](const aaa_wb_gain &g) { return W(colour == 0 ? g.r : colour == 1 ? g.g : g.b); };
        s0 = of(pts[0]), s1 = of(pts[1]);
        d0 = cal.cal_delta[0][colour], d1 = cal.cal_delta[1][colour];
        // The deltas are swapped along with their points, so each point keeps its own delta.
        if (s0 > s1) {
            W t = s0;
            s0 = s1, s1 = t;
            t = d0, d0 = d1, d1 = t;
        }
    }
    // Holds the end deltas outside the two points and interpolates between them. With points 200
    // and 400 and deltas 10 and 30, a value of 250 gets (10 * 150 + 30 * 50) / 200 = 15. Equal
    // points never reach the division, because one of the two end tests has already matched.
    W correction(W v) const
    {
        if (d0 == d1) return d0;   // (what the blend below gives at every value)
        if (v <= s0) return d0;
        if (v >= s1) return d1;
        return W((int64_t(d0) * (s1 - v) + int64_t(d1) * (v - s0)) / (s1 - s0));
    }
    // Adds the correction, or takes it away for the inverse. A result that would be negative
    // becomes 0, which callers treat as no usable gain.
    UW compensate(UW v) const
    {
        const W c = correction(W(v));
        const W r = inverse ? W(v) - c : W(v) + c;
        return r <= 0 ? 0 : UW(r);
    }
    bool operator==(const cal_line &o) const
    {
        return s0 == o.s0 && s1 == o.s1 && d0 == o.d0 && d1 == o.d1 && inverse == o.inverse;
    }
};

UW compensate(const awb_cal_setting &cal, UW colour, UW v, bool inverse)
{
    return cal_line(cal, colour, inverse).compensate(v);
}

// --- grids ---------------------------------------------------------------------------------------

bool inside(const white_entry &e, W x, W y)
{
    if (x < e.x_min || x > e.x_max || y < e.y_min || y > e.y_max) return false;
    W line[4];
    // Slopes are in units of 1/4096, so a slope of 8192 at x = 300 contributes 600 before the
    // offset is added.
    for (UW k = 0; k < 4; k++) line[k] = W(int64_t(e.slope[k]) * x / 4096) + e.offset[k];
    return y >= line[0] && y <= line[1] && y >= line[2] && y <= line[3];
}

// Fills a grid from a run of white entries: first the bounding box of the positive entries, then
// each cell inside it, tested at its low corner.
void build_grid(grid &g, UW first, UW count, bool per_channel)
{
    // grid_measure compares this count, so sums made with an older grid are not reused.
    M.grid_builds++;
    // The box starts inside out. If no entry has a positive weight it stays that way, and the
    // function returns with all cells 0.
    g.x_min = g.y_min = 65530, g.x_max = g.y_max = 0;
    memset(g.cell, 0, sizeof g.cell);
    const UW last = first + count > AWB_WHITE_ENTRIES ? AWB_WHITE_ENTRIES : first + count;
    for (UW i = first; i < last; i++) {
        const white_entry &e = M.p.white[i];
        if (e.weight <= 0) continue;
        // Only limits above 0 can set the lower edge of the box.
        if (e.x_min > 0 && e.x_min < g.x_min) g.x_min = e.x_min;
        if (e.y_min > 0 && e.y_min < g.y_min) g.y_min = e.y_min;
        if (e.x_max > g.x_max) g.x_max = e.x_max;
        if (e.y_max > g.y_max) g.y_max = e.y_max;
    }
    if (g.x_max > AWB_GRID_MAX) g.x_max = AWB_GRID_MAX;
    if (g.y_max > AWB_GRID_MAX) g.y_max = AWB_GRID_MAX;
    if (g.x_min > g.x_max || g.y_min > g.y_max) return;
    // The upper bound is exclusive after division. A box from 300 to 1000 covers cells 1 and 2,
    // and cell 3, where 1000 falls, stays empty.
    for (W x = g.x_min / 256; x < g.x_max / 256 && x < W(AWB_GRID_CELLS); x++)
        for (W y = g.y_min / 256; y < g.y_max / 256 && y < W(AWB_GRID_CELLS); y++) {
            W best = 0;
            UB cell = 0;
            for (UW i = first; i < last; i++) {
                const white_entry &e = M.p.white[i];
                // Exclusions of weight exactly -1 count only in the shared grids.
                if (e.weight == 0 || (per_channel && e.weight == -1)) continue;
                if (!inside(e, x * 256, y * 256)) continue;
                // An exclusion beats any white entry, including one found earlier, so the search
                // for this cell ends here.
                if (e.weight < 0) {
                    cell = 0;
                    break;
                }
                // The highest weight wins. On a tie the earlier entry stays, because the
                // comparison is strict.
                if (e.weight > best) best = e.weight, cell = UB(i + 1);
            }
            g.cell[x][y] = cell;
        }
}

void build_range_grid(grid &g, UW mode, bool per_channel)
{
    build_grid(g, M.p.range[mode][0], M.p.range[mode][1], per_channel);
}

// Takes gains, not cell numbers. Anything beyond the grid's limits or its table counts as not
// white.
UB cell_at(const grid &g, UW x, UW y)
{
    if (x > UW(g.x_max) || y > UW(g.y_max)) return 0;
    x /= 256, y /= 256;
    if (x >= AWB_GRID_CELLS || y >= AWB_GRID_CELLS) return 0;
    return g.cell[x][y];
}

// --- applying ------------------------------------------------------------------------------------

void apply_video(const channel &c)
{
    // Hands the gains to the shared frame state under the channel's input number and raises its
    // flag. The change flag is raised even if the gains are the same as before.
    aaa_frame_state *fs = aaa_frame_state_get();
    fs->wb[c.vin] = c.video;
    fs->wb_changed[c.vin] = 1;
}

void apply_both(const channel &c) { apply_video(c); }   // the still gains stay with the module

// --- tiles ---------------------------------------------------------------------------------------

aaa_awb_tiles_rec TL;
UW TL_version, TL_src;   // what TL was loaded from: the statistics' tiles of that number, that way
bool TL_loaded;          // TL holds a load (false until the first)

bool load_tiles(const channel &c)
{
    aaa_awb_tiles_rec &rec = TL;
    // Tiles loaded whole (no half taken from them) are those of their number while it stands:
    // then only the grid is read again.
    const bool whole = TL_loaded && TL_src != 1 && TL_src != 2;
    // The old version must be saved before the conversion call, as the test below compares it with
    // the version found afterwards.
    const UW loaded = TL_version;
    aaa_awb_tiles_convert(0);
    const bool same = whole && aaa_awb_tiles_version() == loaded;
    const int rv = aaa_get_awb_tiles(&rec.rows, &rec.cols, same ? nullptr : rec.tiles);
    TL_loaded = true;
    TL_version = aaa_awb_tiles_version(), TL_src = c.tile_src;
    if (rv != 0 || !rec.rows || !rec.cols) return false;
    // Source 1 takes the left half of the tiles and source 2 the right half, each column used
    // twice to fill the full width. With 24 columns and source 2, target columns 0 and 1 both read
    // column 12 and column 23 reads 23.
    if (c.tile_src == 1 || c.tile_src == 2) {
        // A second buffer is needed because writing in place would overwrite source columns before
        // they are read.
        static aaa_awb_tile half[AAA_AWB_TILES_MAX];
        const UW cols = rec.cols, off = c.tile_src == 2 ? cols / 2 : 0;
        for (UW r = 0; r < rec.rows; r++)
            for (UW col = 0; col < cols; col++) half[r * cols + col] = rec.tiles[r * cols + off + col / 2];
        memcpy(rec.tiles, half, sizeof(aaa_awb_tile) * rec.rows * cols);
    }
    return true;
}

// The tuned weights fit only the tile layout they were made for. With any other number of tiles,
// all tiles get weight 1.
const UB *tile_weights()
{
    static UB flat[AAA_AWB_TILES_MAX];
    if (M.p.tile_count == TL.rows * TL.cols) return M.p.tile_w[M.c.tile_table];
    memset(flat, 1, sizeof flat);
    return flat;
}

// --- measurements --------------------------------------------------------------------------------

// The white tiles of a grid, summed by the white entry they fall in.
struct white_sums {
    // Per entry, the red and blue gains multiplied by tile weight, and the sum of those weights.
    uint64_t swr[AWB_WHITE_ENTRIES], swb[AWB_WHITE_ENTRIES], sw[AWB_WHITE_ENTRIES];
    UW count[AWB_WHITE_ENTRIES];
    bool any;
};

// What the last grid measured was given, and what it found: the debug record holds that
// measurement's tiles.
struct measured {
    // The key of the reuse test in grid_measure. Any new input to sum_white has to be added here
    // and to that test, or old sums would be taken for new ones.
    bool valid = false;
    const grid *g = nullptr;
    UW grid_builds = 0, version = 0, src = 0, rows = 0, cols = 0;
    cal_line red{awb_cal_setting{}, 0, false}, blue{awb_cal_setting{}, 2, false};
    UB luma_w[64]{}, tw[AAA_AWB_TILES_MAX]{};
    white_sums sums{};
};
measured LM;

// The tiles of TL that fall in a white entry of the grid, summed by entry, the debug record kept.
void sum_white(const grid &g, const UB *tw, const cal_line &red, const cal_line &blue, UW n, white_sums &S)
{
    for (UW t = 0; t < n; t++) {
        const aaa_awb_tile &tl = TL.tiles[t];
        // Luma above 63 shares the last of the 64 weights.
        const UW R = tl.r, B = tl.b, y = tl.y > 63 ? 63 : tl.y;
        M.dbg.chk_rg[t] = R, M.dbg.chk_bg[t] = B, M.dbg.luma[t] = UH(y);
        const UW w = UW(M.p.luma_w[y]) * tw[t];
        M.dbg.chk_w[t] = w;
        M.dbg.white_chk[t] = 0;
        // Tiles without weight or without a gain are left out, but only after their values have
        // gone into the debug record.
        if (!w || !R || !B) continue;
        // The calibrated gains only decide which entry the tile falls in. The sums below use the
        // gains as measured.
        const UW cr = red.compensate(R), cb = blue.compensate(B);
        if (W(cr) > g.x_max || W(cb) > g.y_max) continue;
        const UB cell = cell_at(g, cr, cb);
        if (!cell) continue;
        const UW i = cell - 1u;
        S.count[i]++;
        S.swr[i] += uint64_t(w) * R, S.swb[i] += uint64_t(w) * B, S.sw[i] += w;
        M.dbg.white_chk[t] = cell;
        S.any = true;
    }
}

// One grid: 0 with a target, 1 when no tile matched.
int grid_measure(const channel &c, const grid &g, aaa_wb_gain *out)
{
    const UB *tw = tile_weights();
    const cal_line red(c.cal, 0, false), blue(c.cal, 2, false);
    const UW n = UW(TL.rows) * TL.cols;
    // A still scene gives the tiles of the frame before: the sums and the record are then those.
    white_sums &S = LM.sums;
    // Sums are reused only if grid, build count, tiles, calibration and both weight tables all
    // match. When two grids are measured in turn, as for classes 1 and 3, each call replaces the
    // key of the other and nothing is reused.
    const bool again = LM.valid && LM.g == &g && LM.grid_builds == M.grid_builds && LM.version == TL_version &&
                       LM.src == TL_src && LM.rows == TL.rows && LM.cols == TL.cols && LM.red == red &&
                       LM.blue == blue && memcmp(LM.luma_w, M.p.luma_w, sizeof LM.luma_w) == 0 &&
                       memcmp(LM.tw, tw, n) == 0;
    if (!again) {
        LM.valid = true, LM.g = &g, LM.grid_builds = M.grid_builds, LM.version = TL_version, LM.src = TL_src;
        LM.rows = TL.rows, LM.cols = TL.cols, LM.red = red, LM.blue = blue;
        memcpy(LM.luma_w, M.p.luma_w, sizeof LM.luma_w);
        memcpy(LM.tw, tw, n);
        S = white_sums{};
        sum_white(g, tw, red, blue, n, S);
    }
    // The counts are published even when no tile matched, so awb_get_lut_stats then shows zeros.
    memcpy(M.dbg.counts, S.count, sizeof S.count);
    if (!S.any) return 1;
    uint64_t sr = 0, sb = 0, swt = 0;
    for (UW i = 0; i < AWB_WHITE_ENTRIES; i++) {
        if (!S.count[i] || !S.sw[i] || M.p.white[i].weight <= 0) continue;
        // An entry counts by the square of its tiles times its weight, which favours large uniform
        // areas. With 10 tiles averaging 300 at weight 1 and 5 tiles averaging 400 at weight 2,
        // the shares are 100 and 50, so the result is (30000 + 20000) / 150 = 333.
        const uint64_t wt = uint64_t(S.count[i]) * S.count[i] * UW(M.p.white[i].weight);
        sr += S.swr[i] / S.sw[i] * wt, sb += S.swb[i] / S.sw[i] * wt, swt += wt;
    }
    if (!swt) return 1;
    *out = {UW(sr / swt), ONE, UW(sb / swt)};
    return 0;
}

void ev_of(UW ch, awb_ev_info *e)
{
    *e = awb_ev_info{};
    // An installed source replaces the AE's figures entirely.
    if (IN.ev) {
        IN.ev(ch, e);
        return;
    }
    const ae_channel *r = ae_get_channel(ch);
    e->index = UH(ae_luma_index(&r->cur));
    UH a = 0, b = 0, cc = 0;
    ae_get_luma_thresholds(ch, &a, &b, &cc);
    e->low = a, e->outdoor = b, e->high = cc, e->width = UH(DEFAULT_WIDTH);
    e->ae_value = W(e->index);
}

// The outdoor class of the exposure: 0 indoor .. 4 high light (thresholds of 0: none given).
UB classify(const awb_ev_info &e)
{
    // Tested from the brightest class down, so overlapping bands go to the higher class. With
    // outdoor 100, high 200 and width 20, an index of 80 is class 0, 90 is class 1, 150 is class
    // 2, 190 is class 3 and 210 is class 4. Classes 1 and 3 are the transition bands in which
    // white_patch blends.
    const W L = e.outdoor, H = e.high, Wd = e.width, x = e.index;
    if (!L && !H) return 0;
    if (x > H) return 4;
    if (x > H - Wd) return 3;
    if (x > L) return 2;
    if (x > L - Wd) return 1;
    return 0;
}

// Here w is the share of a out of width, held within 0 and width. With width 20 and w 5, 300 in a
// and 400 in b give (400 * 15 + 300 * 5) / 20 = 375. A width of 0 or less returns a, which also
// avoids dividing by zero.
aaa_wb_gain blend_class(const aaa_wb_gain &a, const aaa_wb_gain &b, W w, W width)
{
    if (width <= 0) return a;
    if (w < 0) w = 0;
    if (w > width) w = width;
    return {UW((int64_t(b.r) * (width - w) + int64_t(a.r) * w) / width), ONE,
            UW((int64_t(b.b) * (width - w) + int64_t(a.b) * w) / width)};
}

// The white patch: 0 with a target, 1 with none.
int white_patch(channel &c, aaa_wb_gain *out)
{
    if (!load_tiles(c)) return 1;
    // A selected scene mode is measured on its own grid, without regard to exposure.
    if (c.scene_mode != 0) return grid_measure(c, M.grids[0], out);
    awb_ev_info e{};
    ev_of(c.vin, &e);
    c.ae_idx = e.index;
    c.outdoor = classify(e);
    if (c.mode == 3) return grid_measure(c, M.grids[4], out);
    // The outdoor preset stands in for a grid that finds no white outdoors.
    const aaa_wb_gain p4 = c.unit_presets[PRESET_OUTDOOR];
    switch (c.outdoor) {
    case 0: return grid_measure(c, M.grids[0], out);
    case 2:
    case 4:
        // In full outdoor or high light a failed grid still counts as a target, so fallback() is
        // not used for these classes.
        if (grid_measure(c, M.grids[c.outdoor == 2 ? 2 : 3], out) != 0) *out = p4;
        return 0;
    // Between indoor and outdoor both grids are measured and blended. With an outdoor threshold of
    // 100, a width of 20 and an index of 95, w is 5 and the indoor result gets a quarter. If both
    // fail, there is no target. The debug record ends up holding the second grid's tiles.
    case 1: {
        aaa_wb_gain a{}, b{};
        const bool fa = grid_measure(c, M.grids[0], &a) != 0, fb = grid_measure(c, M.grids[2], &b) != 0;
        if (fa && fb) return 1;
        if (fa) a = p4;
        if (fb) b = p4;
        *out = blend_class(a, b, W(e.outdoor) - W(e.index), e.width);
        return 0;
    }
    default: {
        aaa_wb_gain a{}, b{};
        const bool fa = grid_measure(c, M.grids[2], &a) != 0, fb = grid_measure(c, M.grids[3], &b) != 0;
        // Unlike the indoor transition, two failures here still give a target, as both sides are
        // outdoor classes.
        if (fa && fb) {
            *out = p4;
            return 0;
        }
        if (fa) a = p4;
        if (fb) b = p4;
        *out = blend_class(a, b, W(e.high) - W(e.index), e.width);
        return 0;
    }
    }
}

// A plain average of red and blue over the tiles that have both gains, with no white test and no
// tile weights.
int grey_world(channel &c, aaa_wb_gain *out)
{
    c.lut_no = 0;
    if (!load_tiles(c)) return 1;
    uint64_t sr = 0, sb = 0, n = 0;
    for (UW t = 0; t < UW(TL.rows) * TL.cols; t++) {
        if (!TL.tiles[t].r || !TL.tiles[t].b) continue;
        sr += TL.tiles[t].r, sb += TL.tiles[t].b, n++;
    }
    if (!n) return 1;
    *out = {UW(sr / n), ONE, UW(sb / n)};
    return 0;
}

// Finds the white entry that a finished target falls in. The gains are first brought to a green of
// 1x and calibrated, like the tile gains. The result is the entry's index, or -1 if none matches.
H lut_no_of(const channel &c, const aaa_wb_gain &g)
{
    if (!g.g) return -1;
    const UW r = compensate(c.cal, 0, UW(uint64_t(g.r) * ONE / g.g), false);
    const UW b = compensate(c.cal, 2, UW(uint64_t(g.b) * ONE / g.g), false);
    const grid &gr = M.grids[c.vin == 1 ? 1 : 0];
    const UB cell = cell_at(gr, r, b);
    return H(W(cell) - 1);
}

// The raw target by the method: 0 target, 1 no white, -1 the measurement is final.
int measure(channel &c, aaa_wb_gain *target)
{
    // A scene mode to be applied as it stands needs no tiles. The long skip only decides when the
    // preset is set again.
    if (c.scene_mode != 0 && c.apply) {
        *target = c.preset_g;
        c.skip = W(M.c.video_skip) * 10;
        return 0;
    }
    switch (M.c.method) {
    case AWB_METHOD_GREY: return grey_world(c, target);
    case AWB_METHOD_WHITE: {
        const int s = white_patch(c, target);
        if (s == 0) c.lut_no = lut_no_of(c, *target);
        return s;
    }
    case AWB_METHOD_WINDOW:
        // The calibration's fixed window: final as measured (a failed one keeps the last gains).
        c.skip = 4;
        // The caller must have put the gains to keep into target beforehand, because a failed
        // measurement may leave them there as the result.
        awb_window_measure(M.window_mode, target);
        return -1;
    // An unknown method gives up the CPU for a moment and reports final, so the gains passed in
    // are kept.
    default: dly_tsk(0); return -1;
    }
}

// Chooses a target when no white was found: a preset or the last measured one, depending on the
// mode and how long the failures have gone on.
aaa_wb_gain fallback(channel &c)
{
    if (c.mode == 3) return c.unit_presets[PRESET_QUICK];
    // In mode 2 the preset is used only while the fast counter is still at 5 or more, which means
    // few computations since the load, and only if the control block allows it.
    if (c.mode == 2) return (c.fast < 5 || !M.c.vs_fallback) ? c.last_raw : c.preset_g;
    c.skip = 4;
    // The failing frames since the mode load have a count of their own: the speed step spends
    // the fast-convergence counter on every computation, so it cannot count them.
    if (c.fails < FAILS_ON_PRESET || M.init_busy) {
        c.fails++;
        return c.preset_g;
    }
    c.fast = FAST_COUNT;
    const UB flag = c.mode == 1 ? M.c.pp_fallback : M.c.vs_fallback;
    return flag ? c.preset_g : c.last_raw;
}

// Picks the filter speed, the share of 64 by which the gains move to the target per computation,
// and returns the distance still to go. raw is compared to detect a change of scene, adj to see
// how close the gains are.
W speed_update(channel &c, const aaa_wb_gain &raw, const aaa_wb_gain &adj, W ae)
{
    const W d_cur = dist(c.video, adj), d_raw = dist(c.video, raw);
    W d_ae = ae - c.last_ae;
    if (d_ae < 0) d_ae = -d_ae;
    W s = c.skip, cnt = c.stab;
    H speed = c.speed;
    // A clear move of the scene starts the slow ramp again from its lowest speed.
    if (d_raw > M.t0) cnt = 0;
    // While the fast counter runs, the next computation comes after 2 frames, and a count of 150
    // puts the adaptive branch at its top speed.
    if (c.fast) cnt = 150, s = 2, c.fast--;
    // So close to the target that the filter goes all the way in one step.
    if (d_cur < 48) {
        cnt = 0, speed = 64;
    } else if (d_cur < 192) {
        cnt = 0;
        // Near the target the speed climbs by 4 per computation, and from 58 it jumps to the full
        // 64.
        speed = speed >= 58 ? H(64) : H(speed + 4);
    } else if (M.c.speed != AWB_SPEED_ADAPTIVE) {
        // A fixed speed from the control block applies only beyond a distance of 192, as the two
        // near cases come first.
        speed = H(M.c.speed);
    } else if (d_raw > M.t1 || d_ae > 300) {
        cnt = 140, speed = 6;
        if (M.video_debug) log_printf("------ d75_a : c = %d, s = %d------", int(cnt), int(s));
    } else if (d_raw > M.t2 || d_ae > 150) {
        cnt = 80, speed = 4;
        if (M.video_debug) log_printf("------ d40_a : c = %d, s = %d------", int(cnt), int(s));
    } else {
        if (M.video_debug) log_printf("------ ad_ad : %d------", int(cnt));
        // Under steady light the speed rises with the number of computations: 2 below 40, 3 below
        // 70, 4 below 100 and 5 below 130. After that the count is set to 200, so the speed stays
        // at 6 until something resets the count.
        cnt++;
        if (cnt < 40) speed = 2;
        else if (cnt < 70) speed = 3;
        else if (cnt < 100) speed = 4;
        else if (cnt < 130) speed = 5;
        else cnt = 200, speed = 6;
    }
    if (speed > 64) speed = 64;
    c.speed = speed, c.stab = cnt, c.skip = s, c.last_ae = ae;
    return d_cur;
}

// Targets are expressed against a green of 1x. This brings red and blue to the green level g in
// use, so the overall brightness stays.
aaa_wb_gain scaled_by(const aaa_wb_gain &t, UW g)
{
    return {UW(uint64_t(t.r) * g / ONE), g, UW(uint64_t(t.b) * g / ONE)};
}

aaa_wb_gain adjust(const channel &c, const aaa_wb_gain &t)
{
    // The colour adjustment's correction of the channel by the gains' red/blue ratio (a zero blue
    // gain leaves them), then the mode's compensation.
    UW g[3] = {t.r, t.g, t.b};
    adj_wb_correct(c.vin, g);
    // Applies the mode's compensation after the colour correction. load_mode keeps these factors
    // non-zero with green at 1x.
    return {UW(uint64_t(g[0]) * c.comp[0] / ONE), UW(uint64_t(g[1]) * c.comp[1] / ONE),
            UW(uint64_t(g[2]) * c.comp[2] / ONE)};
}

// Keeps the colour of a series of shots steady. The first shot is stored, and later ones are mixed
// with it by blend out of 128. With a blend of 32, a new gain of 300 and a first one of 400 give
// (300 * 96 + 400 * 32) / 128 = 325. A blend of 0 or 1 turns the mixing off.
aaa_wb_gain shot_blend(aaa_wb_gain r)
{
    if (M.shots < 2) {
        M.first_shot = r;
        return r;
    }
    W w = W(M.c.blend);
    if (w <= 1) return r;
    if (w > 127) w = 127;
    if (M.still_debug) log_printf("\n shot_count = %d", int(M.shots));
    auto mix = [w](UW a, UW b) { return UW((uint64_t(a) * UW(128 - w) + uint64_t(b) * UW(w)) >> 7); };
    return {mix(r.r, M.first_shot.r), mix(r.g, M.first_shot.g), mix(r.b, M.first_shot.b)};
}

// One computation for a channel: measure, replace a failed target, correct it, then move the gains
// as the mode requires. The states tell the caller whether the balance has settled and whether it
// still has to run.
void gain_step(channel &c, aaa_algo_state *settle, aaa_algo_state *run)
{
    // Starting from the last target means a measurement that writes nothing leaves a usable value.
    aaa_wb_gain raw = c.last_raw;
    const int status = measure(c, &raw);
    if (M.forced_skip >= 0) c.skip = M.forced_skip;
    // A fixed preset is taken at once, without the filter, and there is nothing left to converge.
    if (c.scene_mode != 0 && c.apply) {
        c.video = c.still = c.last_raw = c.preset_g;
        settle->awb = 0, run->awb = 0;
        return;
    }
    // A final measurement bypasses adjustment and filter and becomes the gains directly.
    if (status == -1) {
        c.video = c.still = raw;
        return;
    }
    if (status == 1) raw = fallback(c);
    if (M.video_debug) log_printf_color(COLOR_RED, " org_awb = %5d,%5d,%5d", int(raw.r), int(raw.g), int(raw.b));
    const aaa_wb_gain t = adjust(c, raw);
    if (c.mode == 0 || c.mode == 1) {
        run->awb = 2;
        awb_ev_info e{};
        ev_of(c.vin, &e);
        const W d = speed_update(c, raw, t, e.ae_value);
        // A fallback is no measurement: the last measured target stays for the next fallback.
        if (status == 0) c.last_raw = raw;
        if (d < SETTLED_DISTANCE) settle->awb = 0;
        const W g = W(c.video.g), sp = c.speed;
        // Red and blue move by sp/64 of the way, and green stays as it is. With 400 now, a target
        // of 464 and a speed of 4, the result is (464 * 4 + 400 * 60) / 64 = 404.
        const W nr = (W(int64_t(t.r) * g / ONE) * sp + W(c.video.r) * (64 - sp)) / 64;
        const W nb = (W(int64_t(t.b) * g / ONE) * sp + W(c.video.b) * (64 - sp)) / 64;
        // Gains are held at 1 or more, since zero counts as invalid in awb_init and in
        // img_aaa_set_wb_gain.
        c.video = {UW(nr > 0 ? nr : 1), c.video.g, UW(nb > 0 ? nb : 1)};
        c.still = c.video;
        if (M.video_debug)
            log_printf_color(COLOR_GREEN, "lut_no = %5d, speed = %5d, awb = %5d,%5d,%5d", int(c.lut_no), int(c.speed),
                             int(c.video.r), int(c.video.g), int(c.video.b));
    } else if (c.mode == 2) {
        c.skip = 0;
        // A ring of the last eight targets. Once still_frames of them are in, their average
        // becomes the gains at once, without the filter. still_frames starts as 1, so a single
        // measurement is normally enough.
        M.history[M.history_n++ % 8] = scaled_by(t, c.video.g);
        if (M.history_n >= M.still_frames) {
            uint64_t r = 0, g = 0, b = 0;
            const UW n = M.history_n < 8 ? M.history_n : 8;
            for (UW i = 0; i < n; i++) r += M.history[i].r, g += M.history[i].g, b += M.history[i].b;
            c.video = c.still = shot_blend({UW(r / n), UW(g / n), UW(b / n)});
            run->awb = 0;
            M.history_n = 0;
        } else {
            run->awb = 1;
        }
        if (M.still_debug) log_printf("-----still AWB : %d,%d,%d", int(c.still.r), int(c.still.g), int(c.still.b));
    } else if (c.mode == 3) {
        // Mode 3 sets only the still gains and leaves the video gains alone, so the running
        // picture does not jump.
        c.still = scaled_by(t, c.video.g);
        run->awb = 0;
    }
}

// Falls back to 30 when the query fails or reports 0, so that the skip scaling in channel_step
// always has a usable rate.
UW frame_rate()
{
    ae_frame_status fs{};
    if (VQP_img_algo_cmd(IMG_Q_FRAME_STATUS, UW(uintptr_t(&fs)), 0) >= 0 && fs.main_fps) return fs.main_fps;
    return 30;
}

// Runs once per channel turn. It counts down the skip frames, reacts to a changed scene setting,
// then computes and applies the gains.
void channel_step(channel &c, UB mode, aaa_algo_state *settle, aaa_algo_state *run)
{
    // Still and quick computations do not wait for the countdown.
    if (mode == 2 || mode == 3) c.skip = 0;
    else if (mode != c.mode && c.mode != MODE_NONE) apply_video(c);
    c.mode = mode;
    if (c.skip > 0) {
        c.skip--;
        return;
    }
    settle->awb = 1;
    c.skip = mode == 0 ? M.c.video_skip : M.c.still_skip;
    // The setting changed since the last initialisation. awb_init loads it, and measuring starts
    // on a later call with the new state.
    if (IN.scene_index[c.vin] != c.scene_in_use) {
        awb_init();
        return;
    }
    // Hold applies the present gains again without measuring, and the run state follows the AE's.
    if (c.scene_mode == AWB_MODE_HOLD) {
        apply_both(c);
        run->awb = run->ae ? 1 : 0;
        settle->awb = 0;
        return;
    }
    // The tuning counts frames at 30 fps and each channel gets only its turn, so a skip of 4 at 60
    // fps with one channel becomes 8. This must come before gain_step, which may put its own count
    // in place.
    c.skip = W(UW(c.skip) * frame_rate() / 30 / M.channels);
    gain_step(c, settle, run);
    apply_both(c);
    if (M.video_debug) {
        log_printf("  vin_num : %d, still AWB : %d,%d,%d", int(c.vin), int(c.still.r), int(c.still.g), int(c.still.b));
        log_printf("  skip_frames : %d ", int(c.skip));
    }
}

// Puts a mode's compensation, preset and white grid in place and restarts the failure count.
void load_mode(channel &c, UB mode, bool first)
{
    c.loaded = mode;
    c.fails = 0;
    const preset &p = M.p.presets[mode < AWB_PRESETS ? mode : 0];
    for (UW k = 0; k < 3; k++) c.comp[k] = p.comp[k];
    const UW g = p.comp[1];
    // Scales the factors so that green is 1x. Red 1x, green 2x and blue 1x become 0.5x, 1x and
    // 0.5x.
    if (g != 0 && g != ONE) {
        c.comp[0] = UH(UW(p.comp[0]) * ONE / g);
        c.comp[2] = UH(UW(p.comp[2]) * ONE / g);
        c.comp[1] = UH(ONE);
    }
    // A zero factor would blank a colour, so the mode then runs without compensation.
    if (!c.comp[0] || !c.comp[1] || !c.comp[2]) c.comp[0] = c.comp[1] = c.comp[2] = UH(ONE);
    c.preset_g = c.unit_presets[mode < AWB_PRESETS ? mode : 0];
    build_range_grid(M.grids[c.vin == 1 ? 1 : 0], mode, true);
    // Only the first load jumps to the preset. Later ones keep the present gains, and the filter
    // leads over to the new mode.
    if (first) c.last_raw = c.video = c.preset_g;
}

// Turns the tuned presets into gains for this unit by the inverse calibration. awb_init calls it
// once per channel, so a later calibration does not change the presets until awb_forget.
void convert_presets(channel &c)
{
    for (UW i = 0; i < AWB_PRESETS; i++) {
        const aaa_wb_gain &g = M.p.presets[i].g;
        c.unit_presets[i] = {compensate(c.cal, 0, g.r, true), g.g, compensate(c.cal, 2, g.b, true)};
        if (has_zero(c.unit_presets[i])) c.unit_presets[i] = {ONE, ONE, ONE};
    }
    c.presets_converted = true;
}

}  // namespace

extern "C" {

// Keeps the pointers only, so both blocks must outlive their use here. They are read at the next
// awb_init.
void awb_set_params(const UB *param, const UB *ctrl)
{
    IN.param = param;
    IN.ctrl = ctrl;
}

void awb_set_channel_count(UW n) { IN.channels = n; }

void awb_set_cal_setting(UW ch, const awb_cal_setting *c)
{
    if (ch >= AWB_CHANNELS) return;
    IN.have_cal[ch] = c != nullptr;
    if (c) IN.cal[ch] = *c;
}

// Each real change raises the index, which channel_step notices and answers with awb_init. Setting
// the same values again does nothing, so convergence is not disturbed.
void awb_set_scene_wb(UW ch, UB mode, UB apply)
{
    if (ch >= AWB_CHANNELS) return;
    if (IN.scene_mode[ch] == mode && IN.scene_apply[ch] == apply) return;
    IN.scene_mode[ch] = mode, IN.scene_apply[ch] = apply;
    IN.scene_index[ch]++;
}

void awb_set_ev_source(awb_ev_source_fn fn) { IN.ev = fn; }

void awb_set_window_mode(UB mode) { M.window_mode = mode; }

// Returns whether the method in force changes, with 0 meaning the control block's own. If that
// block says 1, going from 0 to 1 reports no change. The new method takes effect when awb_init
// parses the blocks again.
int awb_set_method(UB method)
{
    if (!IN.ctrl) awb_tuning_ov4689(tuning_param, tuning_ctrl);
    const UB own = (IN.ctrl ? IN.ctrl : tuning_ctrl)[AWB_C_METHOD];
    const UB before = IN.method ? IN.method : own, after = method ? method : own;
    IN.method = method;
    return before != after;
}
void awb_set_shot_count(UW n) { M.shots = n; }

// Reads the tuning again and brings each channel in line with the current settings. It runs at the
// start and after every scene change, so it keeps the gains and filter state and reloads a mode
// only if it differs from the loaded one.
void awb_init(void)
{
    if (!M.zeroed) {
        for (UW i = 0; i < AWB_CHANNELS; i++) M.ch[i] = channel{}, M.ch[i].vin = UB(i);
        M.zeroed = true;
    }
    // While this is set, fallback() answers with the preset, whatever the failure count.
    M.init_busy = 1;
    if (!IN.param || !IN.ctrl) {
        awb_tuning_ov4689(tuning_param, tuning_ctrl);
        parse(tuning_param, tuning_ctrl);
    } else {
        parse(IN.param, IN.ctrl);
    }
    M.channels = UB(IN.channels == 0 ? 1 : IN.channels > AWB_CHANNELS ? AWB_CHANNELS : IN.channels);
    for (UW i = 0; i < M.channels; i++) {
        channel &c = M.ch[i];
        c.tile_src = M.c.tile_src[i] <= 2 ? M.c.tile_src[i] : 0;
        if (IN.have_cal[i])
            c.cal = IN.cal[i];
        else
            wb_cal_setting_build(i, &c.cal);
        c.scene_in_use = IN.scene_index[i];
        c.scene_mode = IN.scene_mode[i], c.apply = IN.scene_apply[i];
        // A scene mode of 0xff means none was chosen, so the control block's forced mode applies.
        if (c.scene_mode == 0xff) c.scene_mode = M.c.forced_mode, c.apply = M.c.forced_apply;
        if (c.scene_mode != c.loaded && c.scene_mode != AWB_MODE_HOLD) {
            const bool first = !c.presets_converted;
            if (first) convert_presets(c);
            c.fast = FAST_COUNT;
            load_mode(c, c.scene_mode < AWB_MODES ? c.scene_mode : 0, first);
        }
        if (c.apply == 1 && c.scene_mode != 0) {
            c.video = c.still = c.preset_g;
            // awb_post_still checks for this value and then leaves the fixed gains alone.
            M.c.forced_mode = AWB_MODE_HOLD;
        }
        if (has_zero(c.video)) c.video = {ONE, ONE, ONE};
        if (has_zero(c.still)) c.still = {ONE, ONE, ONE};
        apply_both(c);
    }
    M.init_busy = 0;
    // Shared grids and thresholds are built on the first run only. New tuning blocks reach them
    // only after awb_forget.
    if (!M.shared_built) {
        build_range_grid(M.grids[2], MODE_RANGE_OUTDOOR, false);
        build_range_grid(M.grids[3], MODE_RANGE_HIGH, false);
        build_range_grid(M.grids[4], MODE_RANGE_QUICK, false);
        const aaa_wb_gain &p1 = M.p.presets[1].g, &p2 = M.p.presets[2].g, &p4 = M.p.presets[4].g;
        // Thresholds for speed_update, taken from the distances between presets. With 100 between
        // presets 1 and 2 and 200 between 1 and 4, t2 is 80, t1 is 160 and t0 is 12.
        M.t2 = dist(p1, p2) * 4 / 5;
        M.t1 = dist(p1, p4) * 4 / 5;
        M.t0 = dist(p1, p4) * 6 / 100;
        for (UW i = 0; i < 3; i++) {
            const white_entry &e = M.p.white[i];
            M.dbg.lut_chk[i][0] = H(e.x_min), M.dbg.lut_chk[i][1] = H(e.x_max);
            M.dbg.lut_chk[i][2] = H(e.y_min), M.dbg.lut_chk[i][3] = H(e.y_max);
        }
        M.shared_built = true;
    }
}

void awb_restart(UW kind)
{
    if (kind == 0 || kind == 2) awb_init();
}

// The per-frame entry. It turns the camera's sub mode into a mode from 0 to 3 and runs one channel
// per call, in turn. Nothing happens while run->awb is 0.
void awb_control(aaa_algo_state *settle, aaa_algo_state *run)
{
    static aaa_algo_state spare_a, spare_b;
    if (!settle) settle = &spare_a;
    if (!run) run = &spare_b;
    const UB img_mode = img_get_curr_mode(), sub = img_get_curr_sub_mode();
    if (run->awb == 0 || img_mode == 6) return;
    if (!M.zeroed) awb_init();
    UB mode;
    // A still is measured once, and only when the AE no longer runs. Until then, and after the
    // measurement, the call just sets run->awb to 1. The flag is set again when a frame in normal
    // operation passes below.
    if (sub == 1 || sub == 6) {
        M.next = 0;
        M.ch[0].tile_src = 0;
        if (M.first_still == 1 && run->ae == 0) {
            mode = 2;
            M.first_still = 0;
        } else {
            run->awb = 1;
            return;
        }
    } else if (sub == 8) {
        M.next = 0;
        mode = 3;
    } else {
        M.first_still = 1;
        mode = 0;
        // With this sensor flag the mode is 1 and only channel 0 is computed, from the full tile
        // area.
        if (VQP_img_algo_cmd(IMG_Q_SENSOR_FLAG, 0, 0) == 1) {
            mode = 1;
            M.next = 0;
            M.ch[0].tile_src = 0;
        }
    }
    if (M.next >= M.channels) M.next = 0;
    channel_step(M.ch[M.next], mode, settle, run);
    M.next++;
    if (M.next >= M.channels) {
        M.next = 0;
        // Spread the channels' computations over different frames.
        for (UW k = M.channels - 1u; k >= 1 && M.channels > 1; k--) {
            // Channels with equal counts would compute in the same round. Two channels both at 8
            // give d = 8 / 1, so channel 1 drops to 0 and computes first. Counts of 4 or less are
            // left alone.
            if (M.ch[k].skip == M.ch[k - 1].skip && M.ch[k].skip > 4) {
                const W d = M.ch[k].skip / W(M.channels - 1u);
                for (UW j = k; j < M.channels; j++) M.ch[j].skip -= d;
            }
        }
    }
    if (M.video_debug) log_printf("-----");
}

// Measures again on the captured still and corrects the still gains already in the store. Without
// a fresh measured target, or with a fixed preset, the stored gains stay.
void awb_post_still(UW weight)
{
    if (M.c.forced_mode == AWB_MODE_HOLD) return;
    channel &c = M.ch[0];
    aaa_wb_gain a{ONE, ONE, ONE};
    img_aaa_get_wb_gain(AAA_MODE_STILL_FIRST, &a);
    aaa_wb_gain b = a;
    if (measure(c, &b) != 0 || (c.scene_mode != 0 && c.apply)) return;
    // Uses the stored still gains' green, so only the colour changes and not the level.
    b = scaled_by(adjust(c, b), a.g);
    W w = W(weight);
    if (w > 127) w = 127;
    // The weight is the share out of 128 kept from the stored gains, so 64 gives the mean of old
    // and new. A weight of 0 or 1 takes the new gains alone.
    if (w > 1) {
        auto mix = [w](UW x, UW y) { return UW((uint64_t(x) * UW(128 - w) + uint64_t(y) * UW(w)) >> 7); };
        b = {mix(b.r, a.r), mix(b.g, a.g), mix(b.b, a.b)};
    }
    c.video = c.still = b;
    apply_video(c);
    img_aaa_set_wb_gain(img_aaa_get_path_id(0, 0) | AAA_MODE_STILL_FIRST, &b);
    if (M.still_debug) log_printf("-----Post_Still_AWB : %d,%d,%d", int(b.r), int(b.g), int(b.b));
}

H awb_get_lut_no(void) { return M.ch[0].lut_no; }
void awb_get_lut_stats(UW out[AWB_WHITE_ENTRIES]) { memcpy(out, M.dbg.counts, sizeof M.dbg.counts); }

// Reads the whole entry table, changes the two AWB entries and writes it back, so the other
// algorithms' entries survive. The frame entry receives the addresses of the two states as UW
// values.
void awb_register_entries(void)
{
    aaa_algo_entries e{};
    aaa_get_algo_entries(&e);
    e.awb_frame = [](UW a, UW b) {
        awb_control(reinterpret_cast<aaa_algo_state *>(uintptr_t(a)), reinterpret_cast<aaa_algo_state *>(uintptr_t(b)));
        return 0;
    };
    e.awb_restart = [](UW arg) { awb_restart(arg); };
    aaa_set_algo_entries(&e);
}

// Destroys the module and builds it again in the same place, which avoids a large temporary copy
// on the stack. The inputs go too, so tuning, calibration and scene settings must be given again
// before the next awb_init.
void awb_forget(void)
{
    M.~module();
    new (&M) module();
    // The build count starts again at 0 and the grids keep their addresses, so an old key could
    // match by chance.
    LM.valid = false;
    IN = inputs{};
}

// Like the getters below it, this reads channel 0 for a channel number out of range.
void awb_get_video_gains(UW ch, aaa_wb_gain *out) { *out = M.ch[ch < AWB_CHANNELS ? ch : 0].video; }
void awb_get_still_gains(UW ch, aaa_wb_gain *out) { *out = M.ch[ch < AWB_CHANNELS ? ch : 0].still; }
W awb_get_skip(UW ch) { return M.ch[ch < AWB_CHANNELS ? ch : 0].skip; }
UB awb_get_outdoor_class(UW ch) { return M.ch[ch < AWB_CHANNELS ? ch : 0].outdoor; }
H awb_get_speed(UW ch) { return M.ch[ch < AWB_CHANNELS ? ch : 0].speed; }
UB awb_get_fast_counter(UW ch) { return M.ch[ch < AWB_CHANNELS ? ch : 0].fast; }
UB awb_get_fail_counter(UW ch) { return M.ch[ch < AWB_CHANNELS ? ch : 0].fails; }
void awb_get_target(UW ch, aaa_wb_gain *out) { *out = M.ch[ch < AWB_CHANNELS ? ch : 0].last_raw; }

// Takes cell numbers, not gains, and returns the white entry's index plus 1, or 0.
UB awb_grid_cell(UW g, UW x, UW y)
{
    if (g >= AWB_GRIDS || x >= AWB_GRID_CELLS || y >= AWB_GRID_CELLS) return 0;
    return M.grids[g].cell[x][y];
}

UW awb_cal_compensate(UW ch, UW colour, UW v, int inverse)
{
    return compensate(M.ch[ch < AWB_CHANNELS ? ch : 0].cal, colour, v, inverse != 0);
}

}  // extern "C"

// --- the debug dump and the console --------------------------------------------------------------

namespace {

// Prints 16 rows of 24 values, so v must hold at least 384.
void dump_table(const char *head, const UW *v)
{
    log_printf("%s", head);
    for (UW r = 0; r < 16; r++) {
        char line[24 * 8 + 1];
        size_t at = 0;
        for (UW c = 0; c < 24; c++) at += size_t(snprintf(line + at, sizeof line - at, "%6u,", unsigned(v[r * 24 + c])));
        log_printf("%s", line);
    }
    log_printf("};\n");
}

void dump_info()
{
    const channel &c = M.ch[0];
    log_printf("\n\toutdoor_chk: %d", int(c.outdoor));
    log_printf("\twhite_patch_lut_chk:");
    for (UW i = 0; i < 3; i++)
        log_printf("\t%6d,%6d,%6d,%6d", M.dbg.lut_chk[i][0], M.dbg.lut_chk[i][1], M.dbg.lut_chk[i][2], M.dbg.lut_chk[i][3]);
    // Widens the byte record to the type dump_table takes. It is static to keep the array off the
    // task's stack.
    static UW v[AAA_AWB_TILES_MAX];
    for (UW t = 0; t < AAA_AWB_TILES_MAX; t++) v[t] = M.dbg.white_chk[t];
    dump_table("\tawb_white_chk:", v);
    for (UW t = 0; t < AAA_AWB_TILES_MAX; t++) v[t] = M.dbg.chk_w[t];
    dump_table("static u8\tawb_chk_luma_wg[WB_MAX_TILES]={", v);
    dump_table("static u32\tawb_chk_rg[WB_MAX_TILES]={", M.dbg.chk_rg);
    dump_table("static u32\tawb_chk_bg[WB_MAX_TILES]={", M.dbg.chk_bg);
    const char *const names[3] = {"set_gain", "target_gain", "comp_gain"};
    for (UW n = 0; n < 3; n++) {
        const aaa_wb_gain *g = n == 0 ? c.cal.set_gain : n == 1 ? c.cal.target_gain : c.cal.comp_gain;
        for (UW k = 0; k < 2; k++) {
            log_printf("\tcal_setting.%s[%u].r_gain = %d;", names[n], unsigned(k), int(g[k].r));
            log_printf("\tcal_setting.%s[%u].g_gain = %d;", names[n], unsigned(k), int(g[k].g));
            log_printf("\tcal_setting.%s[%u].b_gain = %d;", names[n], unsigned(k), int(g[k].b));
        }
    }
    aaa_ae_tiles_rec ae{};
    aaa_get_ae_tiles_rec(0, &ae);
    log_printf("\tae_luma:");
    for (UW r = 0; r < 8; r++) {
        char line[12 * 7 + 1];
        size_t at = 0;
        for (UW col = 0; col < 12; col++)
            at += size_t(snprintf(line + at, sizeof line - at, "%6u,", unsigned(ae.tiles[r * 12 + col])));
        log_printf("%s", line);
    }
}

// Accepts decimal, 0x hexadecimal and leading-zero octal, and only if the whole argument is a
// number. On failure the output is untouched, so callers set their default first.
bool arg_number(int argc, char **argv, int i, W *out)
{
    if (argc <= i) return false;
    char *end = nullptr;
    const long v = strtol(argv[i], &end, 0);
    if (!end || *end || end == argv[i]) return false;
    *out = W(v);
    return true;
}

}  // namespace

// Console command with the option in argv[0] and its value in argv[1]. It returns -1 for an
// unknown option or a gain out of range.
extern "C" int awb_shell(int argc, char **argv)
{
    if (argc < 1 || !argv[0]) return -1;
    const char *o = argv[0];
    const channel &c = M.ch[0];
    if (!strcmp(o, "video")) {
        M.video_debug ^= 1;
    } else if (!strcmp(o, "still")) {
        M.still_debug ^= 1;
    } else if (!strcmp(o, "info")) {
        dump_info();
        log_printf(" white_lut_no : %5d", int(c.lut_no));
        log_printf(" video awb : %5d %5d %5d", int(c.video.r), int(c.video.g), int(c.video.b));
        log_printf(" still awb : %5d %5d %5d", int(c.still.r), int(c.still.g), int(c.still.b));
    } else if (!strcmp(o, "y") || !strcmp(o, "prt")) {
        UH rows = 0, cols = 0;
        static aaa_awb_tile t[AAA_AWB_TILES_MAX];
        if (aaa_get_awb_tiles(&rows, &cols, t) != 0) return 0;
        W n = 0;
        arg_number(argc, argv, 1, &n);
        for (UW i = 0; i < UW(rows) * cols; i++) {
            if (o[0] == 'y') log_printf("%5d", int(t[i].y));
            else log_printf("%5d %5d %5d", int(t[i].r), int(t[i].b), int(n));
        }
    } else if (!strcmp(o, "gl_dgain")) {
        W v = 0;
        if (arg_number(argc, argv, 1, &v)) {
            // The limit is that of the 16-bit store. A value below 1x is accepted here, but the
            // next img_aaa_set_wb_gain with valid gains puts it back to 1x.
            if (v <= 0 || v > 0xffff) {
                log_printf("  global_dgain out of range: %s", argv[1]);
                return -1;
            }
            img_aaa_set_global_dgain(UH(v));
        }
        UH g = 0;
        img_aaa_get_global_dgain(&g);
        log_printf("  global_dgain : %5d\n", int(g));
    } else if (!strcmp(o, "luma")) {
        awb_ev_info e{};
        ev_of(0, &e);
        log_printf("  curr : %5d,    low : %5d, outdoor : %5d, highlight : %5d", int(e.index), int(e.low),
                   int(e.outdoor), int(e.high));
    } else if (!strcmp(o, "skip")) {
        W v = 0;
        // Without a number the override is removed. A negative number does the same, since
        // gain_step uses the value only from 0 up.
        if (!arg_number(argc, argv, 1, &v)) {
            M.forced_skip = -1;
            log_printf("\tdisable skip frames");
        } else {
            M.forced_skip = H(v < 0 ? -1 : v > 0x7fff ? 0x7fff : v);
            log_printf("  skip frames : %5d\n", int(M.forced_skip));
        }
    } else if (!strcmp(o, "on") || !strcmp(o, "off")) {
        aaa_enable_rec en{};
        aaa_get_enable(&en);
        // The second letter tells on from off. The record is read first so that the other
        // algorithms' switches stay as they are.
        en.awb = o[1] == 'n' ? 1 : 0;
        aaa_set_enable(&en);
    } else if (!strcmp(o, "aawwbb")) {
        log_printf("\tt ia2 -awb [gl_dgain]:\tshow the global_dgain value");
        log_printf("\tt ia2 -awb [gl_dgain] [value]:\tset the global_dgain value");
        log_printf("\tt ia2 -awb [video|still]:\ttoggle the video or still debug prints");
        log_printf("\tt ia2 -awb [info]:\tdump the AWB state");
        log_printf("\tt ia2 -awb [y|prt]:\tprint the tiles");
        log_printf("\tt ia2 -awb [luma]:\tshow the exposure thresholds");
        log_printf("\tt ia2 -awb [skip] [value]:\tforce the skip frames");
        log_printf("\tt ia2 -awb [on|off]:\tturn on/off AWB\n");
    } else {
        return -1;
    }
    return 0;
}
