// The statistics reads of the IDSP layer: the still raw statistics and the video 3A statistics
// from the IAV layer, each followed, while a default black level is set, by the near-black
// correction: the DSP measured its tiles and histograms on samples that still carry the black
// pedestal the default amounts put back, so the 3A would see every dark tile too bright.
#include <string.h>

#include <core/heap.h>
#include <zq4/byteorder.h>

#include "dsp/aaa_stat.h"
#include "dsp/dsp.h"
#include "dsp/iavobj.h"
#include "idsp_internal.h"

namespace {

// The header of the DSP's CFA statistics block (byte offsets; 16-bit unless noted).
enum : unsigned {
    H_AWB_W = 8, H_AWB_H = 10, H_AWB_SHIFT = 12,
    H_AE_W = 22, H_AE_H = 24, H_AE_SHIFT = 28,
    H_AF_W = 40, H_AF_H = 42, H_AF_SHIFT = 46,
    H_AWB_COLS = 48, H_AWB_ROWS = 50, H_AE_COLS = 52, H_AE_ROWS = 54, H_AF_COLS = 56, H_AF_ROWS = 58,
    H_WORDS = 76,   // six 32-bit words; the last three the white-balance override gains
    H_AWB_FIRST = 122, H_AE_FIRST = 124, H_AF_FIRST = 126,
};
constexpr unsigned AWB_TILE = 10, AE_TILE = 6, AF_TILE = 6, HIST_BINS = 64, HIST_STRIDE = 256;
// The most tiles of each kind the block has room for.
constexpr unsigned AWB_MAX = (AAA_CFA_AE - AAA_CFA_AWB) / AWB_TILE, AE_MAX = (AAA_CFA_AF - AAA_CFA_AE) / AE_TILE,
                   AF_MAX = (AAA_CFA_HIST - AAA_CFA_AF) / AF_TILE;

constexpr UW ALL_ONES = 0xffffffffu;
UW g_words[6] = {0, 0, 0, ALL_ONES, ALL_ONES, ALL_ONES};

UB *g_last_rgb;
UB *g_last_buf;

UW cap_tiles(UW n, UW max) { return n < max ? n : max; }

struct exposure {
    int64_t off[4];   // r, g, b, y
};

exposure exposure_of(const idsp_chan_param &p)
{
    exposure e;
    for (int i = 0; i < 3; i++) e.off[i] = p.gain_off[i];
    e.off[3] = (e.off[0] + 2 * e.off[1] + e.off[2]) / 4;
    return e;
}

UW sub_floor(int64_t x, int64_t d) { return UW(x - d < 0 ? 0 : x - d); }

// n * k >> s. A tile's pixel count and a factor both within 32 bits and not negative (every block
// the DSP measured) take one 32 x 32 multiplication; the result is the signed one's.
int64_t times_shift(int64_t n, int64_t k, unsigned s)
{
    if (uint64_t(n) <= 0xffffffffu && uint64_t(k) <= 0xffffffffu) return int64_t(uint64_t(uint32_t(n)) * uint32_t(k) >> s);
    return (n * k) >> s;
}

// n * m / D * 127 / 128, the darkness limit of a tile of n pixels for the pixel maximum m (D: 4
// for the colour sums, 1 for the luma); the unsigned arithmetic of the common case gives what the
// signed one would.
template <unsigned D>
int64_t dark_limit(int64_t n, UW m)
{
    if (uint64_t(n) <= 0xffffffffu) return int64_t((uint64_t(uint32_t(n)) * m / D) * 127 >> 7);
    return (n * int64_t(m) / D) * 127 / 128;
}

// sub_floor(v, d) of a 16-bit sum v, as the 16 bits written: d worked out once, each sum then
// in 32 bits. Past 65535 nothing is left; below 0 the sum grows and wraps at 16 bits.
struct sub16 {
    UW from = 0, d = 0;   // sums from `from` on lose d, the others give 0
    sub16() = default;
    explicit sub16(int64_t x) : from(x < 0 ? 0 : x > 0x10000 ? 0x10000u : UW(x)), d(UW(x)) {}
    UH of(UW v) const
    {
        const UW r = v - d;
        return UH(v >= from ? r : 0);
    }
};

// Moves a histogram of 64 bins down by k bins, the top k becoming empty (the bins are moved
// whole, as the 32-bit values they hold).
void shift_hist(UB *h, int64_t k)
{
    if (k <= 0) return;
    const size_t kept = k < int64_t(HIST_BINS) ? size_t(HIST_BINS - k) : 0;
    memmove(h, h + 4 * (HIST_BINS - kept), 4 * kept);
    memset(h + 4 * kept, 0, 4 * (HIST_BINS - kept));
}

// The second exposure's histogram block, when its address lies whole inside the statistics
// memory (the CFA FIFO of the statistics object); null otherwise.
UB *second_hist_block(const UB *buf)
{
    const UW a = rd_le32(buf + AAA_CFA_USER_ADDR);
    if (a == 0) return nullptr;
    const UW obj = idsp::stat_cfa_obj();
    const UW base = iavobj_get_bitsbuffer_base(obj), limit = iavobj_get_bitsbuffer_limit(obj);
    const UW size = 4 * HIST_STRIDE;
    if (base == 0 || limit <= base || a < base || a > limit || limit - a < size - 1) return nullptr;
    return reinterpret_cast<UB *>(uintptr_t(a));
}

// A still scene gives the block of the frame before: the correction then gives what it gave that
// one. What a block of one exposure's histograms was corrected with, the block's bytes up to the
// end of the histograms as they came and as they left (from the heap when first needed: the
// firmware's static memory has no room for them).
constexpr unsigned KEPT_BYTES = AAA_CFA_HIST + 4 * HIST_STRIDE;
struct near_black_key {
    W amount, all_first;   // (words only: compared as bytes)
    W off[2][3];
    UW awb_max, ae_max;
    bool operator==(const near_black_key &o) const { return memcmp(this, &o, sizeof o) == 0; }
};
struct near_black_kept {
    bool valid;
    near_black_key key;
    UB in[KEPT_BYTES], out[KEPT_BYTES];
};
near_black_kept *g_kept;
bool g_kept_tried;   // (one try at the heap: a full heap is not asked every frame)

near_black_kept *kept_block()
{
    if (!g_kept && !g_kept_tried) {
        g_kept_tried = true;
        void *a = nullptr, *raw = nullptr;
        if (get_mpl_align_buf_heap(&a, &raw, sizeof(near_black_kept), 4, 1) == 0 && a) {
            g_kept = static_cast<near_black_kept *>(a);
            g_kept->valid = false;
        }
    }
    return g_kept;
}

}  // namespace

namespace idsp {

void stat_read_reset()
{
    for (int i = 0; i < 6; i++) g_words[i] = i < 3 ? 0 : ALL_ONES;
    g_last_rgb = nullptr, g_last_buf = nullptr;
    if (g_kept) g_kept->valid = false;
}

UW wb_override(int colour, UW requested)
{
    const UW v = g_words[3 + colour];
    return v == ALL_ONES || v == 0 ? requested : v;
}

}  // namespace idsp

extern "C" void img_dsp_stat_near_black(UB *buf, UW pos)
{
    if (!buf) return;
    for (int i = 0; i < 6; i++) g_words[i] = rd_le32(buf + H_WORDS + 4 * i);
    idsp_input_param *in0;
    if (get_input_param(0, &in0, nullptr) < 0) return;
    const int64_t A = in0->ch[0].def_blc_amount[0];
    if (A % 512 != 0) {
        log_printf_color(COLOR_RED, "Error: Undefined chroma near black setting");
        return;
    }
    static constexpr UB first_rule[5] = {1, 1, 1, 0, 0};
    const bool all_first = pos >= 5 || first_rule[pos] == 1;
    const exposure e[2] = {exposure_of(in0->ch[0]), exposure_of(in0->ch[1])};
    // Which exposure the tiles of a kind belong to, tile after tile: the columns from the first
    // exposure's count on are the second's.
    struct tile_walk {
        bool one;        // every tile the first exposure's
        UW cols, first;
        UW col = 0;      // the next tile's column
        int next()
        {
            if (one) return 0;
            const int x = col < first ? 0 : 1;
            if (++col == cols) col = 0;
            return x;
        }
    };
    auto which = [&](unsigned cols_at, unsigned first_at) {
        const UW cols = rd_le16(buf + cols_at), first = rd_le16(buf + first_at);
        return tile_walk{all_first || cols == 0, cols, first};
    };

    const UW sw = rd_le16(buf + H_AWB_SHIFT), se = rd_le16(buf + H_AE_SHIFT), sf = rd_le16(buf + H_AF_SHIFT);
    if (sw > 31 || se > 31 || sf > 31) return;   // not a block the DSP measured
    // The second exposure's histograms lie elsewhere: such a block is worked out each time.
    const bool two = rd_le16(buf + H_AWB_COLS) != rd_le16(buf + H_AWB_FIRST);
    near_black_kept *const kept = two ? nullptr : kept_block();
    near_black_key key{};
    if (kept) {
        key.amount = W(A), key.all_first = all_first;
        for (int k = 0; k < 2; k++)
            for (int c = 0; c < 3; c++) key.off[k][c] = in0->ch[k].gain_off[c];
        key.awb_max = in0->aaa_sent_awb_max, key.ae_max = in0->aaa_sent_ae_max;
        if (kept->valid && kept->key == key && memcmp(kept->in, buf, KEPT_BYTES) == 0) {
            memcpy(buf, kept->out, KEPT_BYTES);
            return;
        }
        memcpy(kept->in, buf, KEPT_BYTES);
        kept->valid = false;
    }
    const int64_t awb_area = int64_t(rd_le16(buf + H_AWB_W)) * rd_le16(buf + H_AWB_H);
    const UW awb_n = cap_tiles(UW(rd_le16(buf + H_AWB_COLS)) * rd_le16(buf + H_AWB_ROWS), AWB_MAX);
    tile_walk awb_walk = which(H_AWB_COLS, H_AWB_FIRST);
    const UW awb_max = in0->aaa_sent_awb_max;
    // What a tile of n pixels of an exposure is measured against: its darkness limit >> sw, and
    // what comes off each sum of a dark one. Most tiles have the count of the one before them
    // (kept by what they exclude: the area is the block's).
    struct amounts {
        UW excluded = ~0u;   // (none yet: two 16-bit counts never sum to it)
        W limit = 0;         // the limit held to -1 .. 65535: a 16-bit sum compares alike
        sub16 off[3];
    } last[2];
    auto amounts_for = [&](amounts &a, int k, UW excluded) {
        const int64_t n = awb_area - excluded;
        const int64_t limit = dark_limit<4>(n, awb_max) >> sw;
        a.excluded = excluded;
        a.limit = limit < 0 ? -1 : limit > 0xffff ? 0xffff : W(limit);
        for (int c = 0; c < 3; c++) a.off[c] = sub16(times_shift(n, e[k].off[c] + 512, sw + 2));
    };
    auto correct = [](UB *t, const amounts &a) {
        // Dark when one of the sums << sw lies at or below the limit: when the smallest does, that
        // is when it lies at or below the limit >> sw.
        const UW r = rd_le16(t), g = rd_le16(t + 2), b = rd_le16(t + 4);
        const UW least = r < g ? (r < b ? r : b) : (g < b ? g : b);
        if (W(least) > a.limit) return;
        // (all three worked out before the first byte is written)
        const UW nr = a.off[0].of(r), ng = a.off[1].of(g), nb = a.off[2].of(b);
        wr_le32(t, nr | ng << 16), wr_le16(t + 4, nb);
    };
    UB *t = buf + AAA_CFA_AWB;
    if (awb_walk.one) {
        // (every tile the first exposure's: its amounts stay at hand)
        amounts &a = last[0];
        for (UW i = 0; i < awb_n; i++, t += AWB_TILE) {
            const UW excluded = UW(rd_le16(t + 6)) + rd_le16(t + 8);
            if (a.excluded != excluded) amounts_for(a, 0, excluded);
            correct(t, a);
        }
    } else {
        for (UW i = 0; i < awb_n; i++, t += AWB_TILE) {
            const int k = awb_walk.next();
            const UW excluded = UW(rd_le16(t + 6)) + rd_le16(t + 8);
            if (last[k].excluded != excluded) amounts_for(last[k], k, excluded);
            correct(t, last[k]);
        }
    }
    const int64_t ae_area = int64_t(rd_le16(buf + H_AE_W)) * rd_le16(buf + H_AE_H);
    const UW ae_n = cap_tiles(UW(rd_le16(buf + H_AE_COLS)) * rd_le16(buf + H_AE_ROWS), AE_MAX);
    tile_walk ae_walk = which(H_AE_COLS, H_AE_FIRST);
    for (UW i = 0; i < ae_n; i++) {
        UB *t = buf + AAA_CFA_AE + AE_TILE * i;
        const exposure &x = e[ae_walk.next()];
        const int64_t n = ae_area - rd_le16(t + 2) - rd_le16(t + 4);
        const int64_t y = rd_le16(t);
        if (y > dark_limit<1>(n, in0->aaa_sent_ae_max) >> se) continue;
        wr_le16(t, UH(sub_floor(y, times_shift(n, x.off[3] + 512, se))));
    }
    const int64_t af_area = int64_t(rd_le16(buf + H_AF_W)) * rd_le16(buf + H_AF_H);
    const UW af_n = cap_tiles(UW(rd_le16(buf + H_AF_COLS)) * rd_le16(buf + H_AF_ROWS), AF_MAX);
    tile_walk af_walk = which(H_AF_COLS, H_AF_FIRST);
    // (the same amount off every tile of an exposure)
    const int64_t af_off[2] = {((e[0].off[3] - A) * af_area) >> sf, ((e[1].off[3] - A) * af_area) >> sf};
    for (UW i = 0; i < af_n; i++) {
        UB *t = buf + AAA_CFA_AF + AF_TILE * i;
        wr_le16(t, UH(sub_floor(rd_le16(t), af_off[af_walk.next()])));
    }
    // The histograms: the first exposure's in the block, the second's where the DSP put it.
    UB *blocks[2] = {buf + AAA_CFA_HIST, two ? second_hist_block(buf) : nullptr};
    for (int x = 0; x < 2; x++) {
        if (!blocks[x]) continue;
        const exposure &ex = e[all_first ? 0 : x];
        for (int h = 0; h < 4; h++) {
            int64_t k = (ex.off[h] - A) >> 8;
            k = k < 0 ? 0 : k > 64 ? 64 : k;
            shift_hist(blocks[x] + HIST_STRIDE * h, k);
        }
    }
    if (kept) {
        memcpy(kept->out, buf, KEPT_BYTES);
        kept->key = key, kept->valid = true;
    }
}

namespace {

// The near-black correction after a read that was not "not ready", while a default black level
// is set; the position is the result's low byte.
void after_read(int rv, UB *buf)
{
    idsp_input_param *in0;
    if (rv == -1 || get_input_param(0, &in0, nullptr) < 0 || in0->ch[0].def_blc_type == 0) return;
    img_dsp_stat_near_black(buf, UW(rv) & 0xffu);
}

}  // namespace

extern "C" int img_dsp_get_raw_stat(UB *rgb, UB *buf)
{
    // Up to ten tries while the statistics are not ready, a captured frame apart.
    int rv = -1;
    for (int i = 0; i < 10; i++) {
        rv = idsp_post.raw_stat(rgb, buf);
        if (rv != -1) break;
        if (i < 9) iav_wait_vcap(1, 500);
    }
    if (rv == 0) log_printf("Get RAW stat OK");
    after_read(rv, buf);
    g_last_rgb = rgb, g_last_buf = buf;
    return rv;
}

extern "C" int img_dsp_get_aaa_stat(UB *rgb, UB *buf)
{
    const int rv = idsp_post.aaa_stat(rgb, buf);
    after_read(rv, buf);
    g_last_rgb = rgb, g_last_buf = buf;
    return rv;
}

extern "C" void img_dsp_get_stat_header_words(UW out[6])
{
    memcpy(out, g_words, sizeof g_words);
}
