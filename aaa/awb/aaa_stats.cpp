// The 3A statistics conversion: AE tile lumas and AWB tiles from the gathered CFA and RGB
// records (field offsets in zq4/dsp_ucode.h and dsp/aaa_stat.h), the luma histograms, the 3A
// enable record, the algorithm state records and the restarts (see aaa/aaa3a.h).
#include <string.h>

#include <core/print.h>
#include <itron.h>
#include <zq4/byteorder.h>
#include <zq4/dsp_ucode.h>

#include "aaa/aaa3a.h"
#include "dsp/aaa_stat.h"

namespace {

// What the white-balance tiles held last were converted with.
struct awb_key {
    UW mode, rows, cols, shift;
    W pixels;
    uint64_t recip;
    aaa_stat_settings set;
    bool operator==(const awb_key &o) const
    {
        return mode == o.mode && rows == o.rows && cols == o.cols && shift == o.shift && pixels == o.pixels &&
               recip == o.recip && set.awb_shift == o.set.awb_shift && set.left_gain == o.set.left_gain &&
               set.right_gain == o.set.right_gain && set.overall_gain == o.set.overall_gain &&
               set.layout == o.set.layout && set.multi_ae == o.set.multi_ae;
    }
};

// What the AE tiles held last were converted with.
struct ae_key {
    UW source, rows, cols, shift;
    W pixels;
    UW recip;
    aaa_stat_settings set;
    bool operator==(const ae_key &o) const
    {
        return source == o.source && rows == o.rows && cols == o.cols && shift == o.shift && pixels == o.pixels &&
               recip == o.recip && set.ae_shift == o.set.ae_shift && set.left_gain == o.set.left_gain &&
               set.right_gain == o.set.right_gain && set.overall_gain == o.set.overall_gain &&
               set.layout == o.set.layout && set.multi_ae == o.set.multi_ae;
    }
};

struct stats_state {
    UB ae_ready, awb_ready;
    UB ae_restarted, adj_restarted, awb_restarted;
    UB video_blocks = 4;
    UH ae_rows, ae_cols, awb_rows, awb_cols;
    W ae_pixels;
    UW ae_recip;
    uint64_t awb_pixels, awb_recip;
    aaa_enable_rec enable;
    aaa_algo_state first{2, 2, 2}, second{2, 2, 2};
    bool awb_kept;   // the white-balance tiles are those of awb_key and the records in awb_in
    awb_key awb_last;
    bool ae_kept;    // the AE tiles and their histogram are those of ae_key and the records in ae_in
    ae_key ae_last;
};
// The tile buffers (apart from the state: it is reset through a temporary, which they would make
// too large for a task stack).
struct tile_bufs {
    UH ae_tiles[AAA_AE_TILES_MAX];
    UH ae_hist[AAA_AE_HIST_BINS];
    aaa_awb_tile awb_tiles[AAA_AWB_TILES_MAX];
    UB awb_in[AAA_AWB_TILES_MAX * 10];   // the records they came from
    UB ae_in[AAA_AE_TILES_MAX * 6];
};
tile_bufs tb;
constexpr aaa_stat_settings SETTINGS_START = {24, 24, 4096, 4096, 4096, 9, 0};
stats_state st;
aaa_stat_settings settings = SETTINGS_START;
aaa_algo_entries entries;
const UB *g_cfa, *g_rgb;
UW g_awb_version;   // (never reset: a number given out stays that of the tiles it was given with)

UW u16(const UB *rec, UW off) { return rd_le16(rec + off); }

// The half gain of a tile's column: the right one only with two AE channels side by side.
UW half_gain(UW col, UW cols)
{
    const bool right = settings.layout > 1 && settings.multi_ae && col >= cols / 2;
    return right ? settings.right_gain : settings.left_gain;
}

void not_built(const char *what) { log_printf("3A %s not built", what); }

void restart_hook(UW kind)
{
    if (entries.restart_hook)
        entries.restart_hook(kind, 0);
    else
        not_built("restart hook");
}

void ae_part(UW arg)
{
    if (entries.ae_vin_change)
        entries.ae_vin_change(arg);
    else
        not_built("AE (ae_vin_change)");
    st.ae_restarted = 1;
}

void awb_part(UW arg)
{
    if (entries.awb_restart)
        entries.awb_restart(arg);
    else
        not_built("AWB (awb_restart)");
    st.awb_restarted = 1;
}

void af_part()
{
    if (entries.af_init)
        entries.af_init();
    else
        not_built("AF (af_init)");
}

int run(int (*fn)(UW, UW), UW a, UW b, const char *what)
{
    if (!fn) {
        not_built(what);
        return -1;
    }
    return fn(a, b);
}

}  // namespace

extern "C" {

void aaa_stats_reset(void)
{
    st = stats_state{};
    memset(&tb, 0, sizeof tb);
    g_awb_version++;
    settings = SETTINGS_START;
    entries = aaa_algo_entries{};
    g_cfa = g_rgb = nullptr;
}

aaa_stat_settings *aaa_stat_settings_ptr(void) { return &settings; }
void aaa_set_algo_entries(const aaa_algo_entries *e) { entries = e ? *e : aaa_algo_entries{}; }
void aaa_get_algo_entries(aaa_algo_entries *out) { *out = entries; }
void aaa_set_stat_ptrs(const UB *cfa, const UB *rgb) { g_cfa = cfa, g_rgb = rgb; }
void aaa_get_stat_ptrs(const UB **cfa, const UB **rgb)
{
    if (cfa) *cfa = g_cfa;
    if (rgb) *rgb = g_rgb;
}

int aaa_ae_tiles_convert(UW source)
{
    const bool cfa = source == 0;
    const UB *rec = cfa ? g_cfa : g_rgb;
    if (!rec) return -1;
    const W pixels = W(u16(rec, DSP_AAA_HDR_AE_TILE_W) * u16(rec, DSP_AAA_HDR_AE_TILE_H));
    const UW rows = u16(rec, DSP_AAA_HDR_AE_ROWS), cols = u16(rec, DSP_AAA_HDR_AE_COLS);
    // The record is the DSP's: a grid beyond the buffer is refused, the previous tiles kept.
    if (pixels == 0 || rows * cols > AAA_AE_TILES_MAX) return -1;
    st.ae_rows = UH(rows), st.ae_cols = UH(cols);
    if (pixels != st.ae_pixels) {
        st.ae_pixels = pixels;
        st.ae_recip = UW((uint64_t(1) << settings.ae_shift) / UW(pixels));
    }
    const UW shift = u16(rec, cfa ? DSP_AAA_HDR_CFA_AE_SHIFT : DSP_AAA_HDR_RGB_AE_SHIFT) & 31u;
    // A still scene gives the records of the frame before: the tiles and their histogram are
    // then those held.
    const ae_key key{cfa ? 0u : 1u, rows, cols, shift, pixels, st.ae_recip, settings};
    const UB *const in = rec + (cfa ? AAA_CFA_AE : AAA_RGB_AE);
    const size_t in_bytes = size_t(cfa ? 6 : 2) * rows * cols;
    if (st.ae_kept && st.ae_last == key && memcmp(tb.ae_in, in, in_bytes) == 0) {
        st.ae_ready = 1;
        return 0;
    }
    memcpy(tb.ae_in, in, in_bytes);
    st.ae_last = key, st.ae_kept = true;
    memset(tb.ae_hist, 0, sizeof tb.ae_hist);
    for (UW t = 0; t < rows * cols; t++) {
        uint64_t v;
        if (cfa) {
            const UB *tile = rec + AAA_CFA_AE + 6 * t;
            const uint64_t sum = uint64_t(rd_le16(tile)) << shift;
            const W excluded = W(rd_le16(tile + 2) + rd_le16(tile + 4));
            if (excluded == 0)
                v = (sum * st.ae_recip) >> settings.ae_shift;
            else
                v = pixels - excluded <= 0 ? 0 : sum / uint64_t(pixels - excluded);
            v = (v * half_gain(t % cols, cols)) >> 12;
            v = (v * settings.overall_gain) >> 12;
            if (v > AAA_AE_LUMA_MAX) v = AAA_AE_LUMA_MAX;
            tb.ae_hist[v >> 6]++;
        } else {
            v = ((uint64_t(rd_le16(rec + AAA_RGB_AE + 2 * t)) << shift) * st.ae_recip) >> settings.ae_shift;
            // The value is a histogram index: one past the histogram counts in its last bin.
            tb.ae_hist[v < AAA_AE_HIST_BINS ? v : AAA_AE_HIST_BINS - 1]++;
        }
        tb.ae_tiles[t] = UH(v);
    }
    st.ae_ready = 1;
    return 0;
}

int aaa_get_ae_tiles(UH *rows, UH *cols, UH tiles[AAA_AE_TILES_MAX])
{
    if (!st.ae_ready) memset(tb.ae_tiles, 0, sizeof tb.ae_tiles);
    if (rows) *rows = st.ae_rows;
    if (cols) *cols = st.ae_cols;
    if (tiles) memcpy(tiles, tb.ae_tiles, sizeof tb.ae_tiles);
    return 0;
}

int aaa_get_ae_tiles_rec(UW source, aaa_ae_tiles_rec *out)
{
    aaa_ae_tiles_convert(source);
    return aaa_get_ae_tiles(&out->rows, &out->cols, out->tiles);
}

const UH *aaa_ae_tile_hist(void) { return tb.ae_hist; }

int aaa_awb_tiles_convert(UW mode)
{
    const UB *rec = g_cfa;
    if (!rec) return -1;
    const W pixels = W(u16(rec, DSP_AAA_HDR_AWB_TILE_W) * u16(rec, DSP_AAA_HDR_AWB_TILE_H)) / 4;
    const UW rows = u16(rec, DSP_AAA_HDR_AWB_ROWS), cols = u16(rec, DSP_AAA_HDR_AWB_COLS);
    if (pixels == 0 || rows * cols > AAA_AWB_TILES_MAX) return -1;
    if (uint64_t(pixels) != st.awb_pixels) {
        st.awb_pixels = uint64_t(pixels);
        st.awb_recip = (uint64_t(1) << settings.awb_shift) / uint64_t(pixels);
    }
    st.awb_rows = UH(rows), st.awb_cols = UH(cols);
    const UW shift = u16(rec, DSP_AAA_HDR_AWB_SHIFT) & 31u;
    // A still scene gives the records of the frame before: the tiles are then those held.
    const awb_key key{mode, rows, cols, shift, pixels, st.awb_recip, settings};
    const UB *const in = rec + AAA_CFA_AWB;
    const size_t in_bytes = size_t(10) * rows * cols;
    if (st.awb_kept && st.awb_last == key && memcmp(tb.awb_in, in, in_bytes) == 0) {
        st.awb_ready = 1;
        return 0;
    }
    memcpy(tb.awb_in, in, in_bytes);
    st.awb_last = key, st.awb_kept = true;
    g_awb_version++;
    // A 16-bit sum << shift times the reciprocal, >> the reciprocal's shift: while both factors fit
    // in 32 bits one 32 x 32 multiplication gives the 64-bit product.
    const bool narrow = shift <= 16 && st.awb_recip <= 0xffffffffu;
    const UW rs = settings.awb_shift;
    auto per_pixel = [&](uint64_t v) -> uint64_t {
        if (narrow) return (uint64_t(UW(v) << shift) * UW(st.awb_recip)) >> rs;
        return ((v << shift) * st.awb_recip) >> rs;
    };
    // The luma of a tile's green: G x its half gain >> 12, x the overall gain >> 20. The 16-bit
    // gains take 32 x 32 multiplications while G and the first product fit 32 bits.
    const UW og = settings.overall_gain;
    auto luma = [og](uint64_t G, UW hg) -> uint64_t {
        if (G <= 0xffffffffu) {
            const uint64_t a = (uint64_t(UW(G)) * hg) >> 12;
            if (a <= 0xffffffffu) return (uint64_t(UW(a)) * og) >> 20;
        }
        return ((((G * hg) >> 12) * og) >> 12) >> 8;
    };
    // Below these bounds both products fit 32 bits themselves (worked out once for each half gain).
    struct half { UW hg, g_max; };
    auto half_of = [](UW hg) { return half{hg, hg ? 0xffffffffu / hg : 0xffffffffu}; };
    const half halves[2] = {half_of(settings.left_gain), half_of(settings.right_gain)};
    const UW a_max = og ? 0xffffffffu / og : 0xffffffffu;
    auto luma32 = [&](uint64_t G, const half &h) -> uint64_t {
        if (G <= h.g_max) {
            const UW a = (UW(G) * h.hg) >> 12;
            if (a <= a_max) return (a * og) >> 20;
        }
        return luma(G, h.hg);
    };
    // (the column from which the right half gain applies: none without two AE channels)
    const UW right_from = settings.layout > 1 && settings.multi_ae ? cols / 2 : cols;
    auto ratios = [](UW r, UW g, UW b, uint64_t y) {
        if (!r || !b) return aaa_awb_tile{0, 0, 0, UH(y)};
        // (16-bit sums: the quotients in 32 bits)
        return aaa_awb_tile{UH((g << 12) / r), 4096, UH((g << 12) / b), UH(y)};
    };
    // The white-balance ratios (mode 0) while the greenest tile's green per pixel fits 32 bits
    // and the reciprocal's shift lies inside a word: each tile's green in 32 bits, the half gain
    // taken by the column range.
    if (mode == 0 && narrow && rs >= 1 && rs <= 31 && per_pixel(0xffff) <= 0xffffffffu) {
        const UW R = UW(st.awb_recip);
        for (UW row = 0; row < rows; row++)
            for (UW c = 0; c < cols; c++) {
                const UW t = row * cols + c;
                const UB *tile = rec + AAA_CFA_AWB + 10 * t;
                const UW r = rd_le16(tile), g = rd_le16(tile + 2), b = rd_le16(tile + 4);
                const W excluded = W(rd_le16(tile + 6) + rd_le16(tile + 8)) >> 2;
                UW G;
                if (excluded == 0) {
                    const uint64_t p = uint64_t(g << shift) * R;
                    G = (UW(p) >> rs) | (UW(p >> 32) << (32 - rs));
                } else {
                    G = pixels - excluded <= 0 ? 0 : (g << shift) / UW(pixels - excluded);
                }
                const uint64_t y = luma32(G, halves[c >= right_from]);
                tb.awb_tiles[t] = ratios(r, g, b, y > AAA_AWB_LUMA_MAX ? AAA_AWB_LUMA_MAX : y);
            }
        st.awb_ready = 1;
        return 0;
    }
    // (c: the tile's column, t % cols, counted along)
    for (UW t = 0, c = 0; t < rows * cols; t++, c = c + 1 == cols ? 0 : c + 1) {
        const UB *tile = rec + AAA_CFA_AWB + 10 * t;
        const UW r = rd_le16(tile), g = rd_le16(tile + 2), b = rd_le16(tile + 4);
        const W excluded = W(rd_le16(tile + 6) + rd_le16(tile + 8)) >> 2;
        aaa_awb_tile &o = tb.awb_tiles[t];
        uint64_t G;
        if (excluded == 0) {
            G = per_pixel(g);
        } else if (pixels - excluded <= 0) {
            G = 0;
            if (mode != 0) {
                o = aaa_awb_tile{};
                continue;
            }
        } else if (shift <= 16) {
            // (the 16-bit sum << shift fits 32 bits, and so does the count)
            G = (g << shift) / UW(pixels - excluded);
        } else {
            G = (uint64_t(g) << shift) / uint64_t(pixels - excluded);
        }
        uint64_t y = luma32(G, halves[c >= right_from]);
        if (y > AAA_AWB_LUMA_MAX) y = AAA_AWB_LUMA_MAX;
        if (mode == 0) {
            o = ratios(r, g, b, y);
        } else {
            o = aaa_awb_tile{UH(per_pixel(r)), UH(G), UH(per_pixel(b)), UH(y)};
        }
    }
    st.awb_ready = 1;
    return 0;
}

int aaa_get_awb_tiles(UH *rows, UH *cols, aaa_awb_tile tiles[AAA_AWB_TILES_MAX])
{
    if (rows) *rows = st.awb_rows;
    if (cols) *cols = st.awb_cols;
    if (tiles) memcpy(tiles, tb.awb_tiles, sizeof tb.awb_tiles);
    return 0;
}

UW aaa_awb_tiles_version(void) { return g_awb_version; }

int aaa_get_awb_tiles_rec(UW mode, aaa_awb_tiles_rec *out)
{
    aaa_awb_tiles_convert(mode);
    return aaa_get_awb_tiles(&out->rows, &out->cols, out->tiles);
}

void aaa_get_ae_grid(UH *rows, UH *cols)
{
    if (rows) *rows = st.ae_rows;
    if (cols) *cols = st.ae_cols;
}

void aaa_get_awb_grid(UH *rows, UH *cols)
{
    if (rows) *rows = st.awb_rows;
    if (cols) *cols = st.awb_cols;
}

int aaa_luma_hist_merge(aaa_hist_merge_rec *rec)
{
    // A width outside 1..64 is taken as the nearest one the record holds.
    UW width = rec->width ? rec->width : 1;
    if (width > AAA_HIST_BINS) width = AAA_HIST_BINS;
    const UW count = AAA_HIST_BINS / width;
    rec->count = UB(count);
    const UB *hist = g_cfa ? g_cfa + AAA_CFA_HIST + DSP_AAA_HIST_Y * DSP_AAA_HIST_BANK : nullptr;
    if (!hist) {
        memset(rec->bins, 0, sizeof rec->bins);
        return -1;
    }
    for (UW k = 0; k < count; k++) {
        UW sum = 0;
        for (UW i = 0; i < width; i++) sum += rd_le32(hist + 4 * (k * width + i));
        rec->bins[k] = sum;
    }
    return 0;
}

int aaa_luma_hist_norm(UH *rows, UH *cols, UH out[256])
{
    aaa_get_ae_grid(rows, cols);
    memset(out, 0, 256 * sizeof(UH));
    if (!g_cfa) return -1;
    const UB *hist = g_cfa + AAA_CFA_HIST + DSP_AAA_HIST_Y * DSP_AAA_HIST_BANK;
    uint64_t total = 0;
    for (UW k = 0; k < AAA_HIST_BINS; k++) total += rd_le32(hist + 4 * k);
    if (total)
        for (UW k = 0; k < AAA_HIST_BINS; k++) out[4 * k] = UH(uint64_t(rd_le32(hist + 4 * k)) * 4096 / total);
    return 0;
}

int aaa_get_enable(aaa_enable_rec *out)
{
    *out = st.enable;
    return 0;
}

int aaa_set_enable(const aaa_enable_rec *in)
{
    st.enable = *in;
    if (in->ae == 1 && !st.ae_restarted) {
        restart_hook(1);
        st.ae_restarted = 1;
    }
    if (in->awb == 1 && !st.awb_restarted) {
        restart_hook(2);
        st.awb_restarted = 1;
    }
    if (in->adj == 1 && !st.adj_restarted) {
        restart_hook(4);
        st.adj_restarted = 1;
    }
    for (aaa_algo_state *s : {&st.first, &st.second}) {
        if (in->ae == 1) s->ae = 2;
        if (in->awb == 1) s->awb = 2;
        if (in->af == 1) s->af = 2;
    }
    return 0;
}

int adj_aaa_algo_restart(UW kind, UW arg)
{
    switch (kind) {
    case 0:
        ae_part(arg);
        awb_part(arg);
        af_part();
        break;
    case 1: ae_part(arg); break;
    case 2: awb_part(arg); break;
    case 3: af_part(); break;
    case 4: break;
    default:
        if (entries.yield)
            entries.yield();
        else
            dly_tsk(0);
        break;
    }
    return 0;
}

int aaa_get_algo_modes(aaa_algo_state *first, aaa_algo_state *second)
{
    if (first) *first = st.first;
    if (second) *second = st.second;
    return 0;
}

int aaa_set_algo_modes(const aaa_algo_state *first, const aaa_algo_state *second)
{
    if (first) st.first = *first;
    if (second) st.second = *second;
    return 0;
}

int aaa_run_ae(UW a, UW b) { return run(entries.ae_frame, a, b, "AE (ae_frame_dispatch)"); }
int aaa_run_awb(UW a, UW b) { return run(entries.awb_frame, a, b, "AWB (awb_control)"); }
int aaa_run_af(UW a, UW b) { return run(entries.af_frame, b, a, "AF (af_control)"); }

int aaa_request_adj_restart(void)
{
    restart_hook(4);
    return 0;
}

UB *aaa_get_video_block_count(void) { return &st.video_blocks; }

}  // extern "C"
