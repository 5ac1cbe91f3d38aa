// The 3A statistics the DSP writes per captured frame: one CFA entry from the scene as captured
// and one RGB entry from the picture after the gains and the matrix, into the two FIFOs of the
// last AAA_STATISTICS_SETUP, on its tile grids (layout in zq4/dsp_ucode.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <vector>

#include "bands.h"
#include "codec_internal.h"
#include "idsp_internal.h"
#include "soc/bus.h"
#include "soc/cache.h"
#include "soc/dsp_model.h"
#include "vin_internal.h"
#include "zq4/dsp_bits.h"
#include "zq4/byteorder.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {

namespace {

struct grid {
    uint32_t cols = 0, rows = 0, x0 = 0, y0 = 0, tw = 0, th = 0, aw = 0, ah = 0, pmin = 0, pmax = 0;
    bool operator==(const grid &) const = default;
};

struct fifo {
    uint32_t base = 0, limit = 0, wr = 0, last = 0;   // ARM addresses, limit exclusive; last: the entry just written
    bool usable(uint32_t entry) const { return base && limit > base && limit - base >= entry && dram_span_usable(base, limit - base); }
    // Where the next entry goes, wrapping when it would not fit before the limit.
    uint32_t take(uint32_t entry)
    {
        if (wr < base || wr + entry > limit) wr = base;
        last = wr;
        wr += entry;
        return last;
    }
};

struct stats_state {
    bool on = false;
    fifo rgb, cfa;
    grid awb, ae, af;
    // What the entries last written were made of: the same scene through the same stage on the
    // same grids gives the same entries, copied instead of measured again.
    bool made = false;
    uint64_t scene = 0, colour = 0;
    uint32_t w = 0, h = 0;
    bool corrupt = false;
    std::vector<uint8_t> cfa_copy, rgb_copy;
};
stats_state st;

// The colour of an I420 pixel: R = Y + 1436 V' / 1024, G = Y - (352 U' + 731 V') / 1024,
// B = Y + 1815 U' / 1024 (U' = U - 128, V' = V - 128, each quotient truncated), each then brought
// into 0..255. What the chroma adds to the luma, per chroma value for red and blue and per pair
// for green, is made once; the sums before the clamp, offset by UNCLAMPED, index tables of every
// value they take (-256..511) that hold what the clamped colour gives.
struct chroma_terms {
    int16_t r[256], b[256];
    std::vector<int16_t> g;   // [u * 256 + v]
    chroma_terms() : g(256 * 256)
    {
        for (int i = 0; i < 256; i++) {
            r[i] = int16_t((1436 * (i - 128)) / 1024);
            b[i] = int16_t((1815 * (i - 128)) / 1024);
        }
        for (int u = 0; u < 256; u++)
            for (int v = 0; v < 256; v++) g[u * 256 + v] = int16_t((352 * (u - 128) + 731 * (v - 128)) / 1024);
    }
};
const chroma_terms &terms()
{
    static const chroma_terms t;
    return t;
}
constexpr int32_t UNCLAMPED = 256;
// One sampled pixel: its luma, its red, green and blue as indexes of those tables.
struct px_index {
    uint32_t y, r, g, b;
};

class picture {
public:
    picture(const std::vector<uint8_t> &p, uint32_t w, uint32_t h)
        : y_(p.data()), u_(y_ + size_t(w) * h), v_(u_ + size_t(w / 2) * (h / 2)), w_(w), h_(h) {}
    uint32_t w() const { return w_; }
    uint32_t h() const { return h_; }
    uint8_t y(uint32_t x, uint32_t yy) const { return y_[size_t(yy) * w_ + x]; }
    // One row of the picture: its luma and its chroma rows.
    struct row {
        const uint8_t *y, *u, *v;
        px_index at(uint32_t x, const chroma_terms &t) const
        {
            const int32_t Y = y[x], cu = u[x / 2], cv = v[x / 2];
            return {uint32_t(Y), uint32_t(Y + t.r[cv] + UNCLAMPED), uint32_t(Y - t.g[cu * 256 + cv] + UNCLAMPED),
                    uint32_t(Y + t.b[cu] + UNCLAMPED)};
        }
    };
    row row_at(uint32_t yy) const
    {
        const size_t c = size_t(yy / 2) * (w_ / 2);
        return {y_ + size_t(yy) * w_, u_ + c, v_ + c};
    }

private:
    const uint8_t *y_, *u_, *v_;
    uint32_t w_, h_;
};

// The sampling step of a frame: every second pixel in each direction, wider on a large capture
// so that a frame's statistics read at most SAMPLES_MAX samples per pass (each sample then stands
// for the step x step pixels it starts).
constexpr uint64_t SAMPLES_MAX = 65536;
// (so a tile's sums over its samples, of 14-bit values or of squared 8-bit differences over 4,
// stay within 32 bits: a tile has at most (w / step + 1) x (h / step + 1) of them, under 70,000)
uint32_t step_of(uint32_t w, uint32_t h)
{
    uint32_t s = 2;
    while (uint64_t(w / s) * (h / s) > SAMPLES_MAX) s += 2;
    return s;
}
uint32_t step = 2;
// The 2 x 2 quads one sample stands for.
uint32_t quads() { return (step / 2) * (step / 2); }

// The pixels tile (c, r) covers inside the picture: [x0, x1) x [y0, y1).
struct tile_box {
    uint32_t x0, y0, x1, y1;
    tile_box(const picture &pic, const grid &g, uint32_t c, uint32_t r)
        : x0(g.x0 + c * g.tw), y0(g.y0 + r * g.th), x1(std::min(pic.w(), x0 + (g.aw ? g.aw : g.tw))),
          y1(std::min(pic.h(), y0 + (g.ah ? g.ah : g.th))) {}
    uint64_t pixels() const { return x1 > x0 && y1 > y0 ? uint64_t(x1 - x0) * (y1 - y0) : 0; }
    // The samples of one of its rows, every step-th pixel from x0.
    uint32_t per_row() const { return x1 > x0 ? (x1 - x0 + step - 1) / step : 0; }
};
// A tile's sum or count over its n samples brought to the pixels it covers: the samples stand
// for step x step pixels each, one more row or column of them than the tile has where its size
// is not a multiple of the step.
uint64_t to_tile(uint64_t v, uint32_t n, uint64_t pixels)
{
    const uint64_t covered = uint64_t(n) * step * step;
    return covered && covered != pixels ? v * pixels / covered : v;
}

uint32_t sat16(uint32_t v) { return std::min<uint32_t>(v, 0xffff); }

// What the samples of an entry carry besides the scene, per colour and for the luma (14-bit): in
// the CFA entry the pedestal and the black level's global offsets (the DSP measures there, before
// the black-level amounts take them off), in the RGB entry nothing.
struct offsets {
    int32_t r = 0, g = 0, b = 0, y = 0;
};
offsets cfa_offsets()
{
    offsets o;
    o.r = idsp_stat_offset(0), o.g = idsp_stat_offset(1), o.b = idsp_stat_offset(2);
    o.y = (o.r + 2 * o.g + o.b) / 4;
    return o;
}
// An 8-bit value as a 14-bit sample carrying `off`.
uint32_t s14(int32_t v8, int32_t off) { return uint32_t(std::clamp(v8 * 64 + off, 0, 16383)); }
// The same for every 8-bit value, per colour (r, g, b, y) of an entry's offsets.
struct samples14 {
    uint16_t v[4][256];
    explicit samples14(const offsets &of)
    {
        const int32_t off[4] = {of.r, of.g, of.b, of.y};
        for (int k = 0; k < 4; k++)
            for (int i = 0; i < 256; i++) v[k][i] = uint16_t(s14(i, off[k]));
    }
};

// The same for a pixel's red, green and blue by their indexes (px_index): [colour][index].
struct unclamped14 {
    uint16_t v[3][3 * UNCLAMPED];
    explicit unclamped14(const samples14 &s)
    {
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 3 * UNCLAMPED; i++) v[k][i] = s.v[k][std::clamp(i - UNCLAMPED, 0, 255)];
    }
};

// The samples of a picture, eight at a time: from pixel x of row y on, every step-th one, the
// first k of them (the other lanes hold zeros or samples of no interest to the caller).
class sampler {
public:
    static constexpr uint32_t LANES = 8;
    sampler(const picture &pic, const offsets &of) : pic_(pic)
    {
        const int32_t off[4] = {of.r, of.g, of.b, of.y};
        for (int i = 0; i < 4; i++) off_[i] = int16_t(std::clamp(off[i], -32768, 32767));
    }
    const picture &pic() const { return pic_; }
    // The luma: 8-bit, 14-bit carrying the entry's offset, and the squared horizontal and
    // vertical differences across each sample (over 4).
    struct luma_lanes {
        __m128i y8, y14, dh, dv;
    };
    // (inlined: the passes keep the lanes in registers)
    [[gnu::always_inline]] luma_lanes luma(uint32_t y, uint32_t x, uint32_t k, bool diffs) const
    {
        const uint32_t w = pic_.w();
        const uint8_t *p = pic_.row_at(y).y;
        const uint8_t *up = y > 0 ? p - w : p, *down = y + 1 < pic_.h() ? p + w : p;
        __m128i c, l = _mm_setzero_si128(), r = l, u = l, d = l;
        if (inside(x)) {
            const __m128i cr = pairs(p + x, step);
            c = _mm_and_si128(cr, low8());
            if (diffs) {
                r = _mm_srli_epi16(cr, 8), l = _mm_and_si128(pairs(p + x - 1, step), low8());
                u = _mm_and_si128(pairs(up + x, step), low8()), d = _mm_and_si128(pairs(down + x, step), low8());
            }
        } else {
            alignas(16) uint16_t cs[LANES] = {}, ls[LANES] = {}, rs[LANES] = {}, us[LANES] = {}, ds[LANES] = {};
            for (uint32_t j = 0; j < k; j++, x += step) {
                cs[j] = p[x];
                // (the differences across the sample, so that an edge next to any sample counts)
                ls[j] = x > 0 ? p[x - 1] : p[x], rs[j] = x + 1 < w ? p[x + 1] : p[x];
                us[j] = up[x], ds[j] = down[x];
            }
            c = load(cs), l = load(ls), r = load(rs), u = load(us), d = load(ds);
        }
        const __m128i dh = _mm_sub_epi16(r, l), dv = _mm_sub_epi16(d, u);
        return {c, to14(c, off_[3]), _mm_srli_epi16(_mm_mullo_epi16(dh, dh), 2), _mm_srli_epi16(_mm_mullo_epi16(dv, dv), 2)};
    }
    // The colour of the same samples (y8 their luma), 14-bit carrying the entry's offsets: R = Y +
    // 1436 V' / 1024, G = Y - (352 U' + 731 V') / 1024, B = Y + 1815 U' / 1024 (U' = U - 128,
    // V' = V - 128, each quotient truncated), each brought into 0..255 first.
    struct colour_lanes {
        __m128i r, g, b;
    };
    [[gnu::always_inline]] colour_lanes colour(uint32_t y, uint32_t x, uint32_t k, __m128i y8) const
    {
        const picture::row row = pic_.row_at(y);
        __m128i cu, cv;
        if (inside(x)) {
            cu = _mm_and_si128(pairs(row.u + x / 2, step / 2), low8()), cv = _mm_and_si128(pairs(row.v + x / 2, step / 2), low8());
        } else {
            alignas(16) uint16_t us[LANES] = {}, vs[LANES] = {};
            for (uint32_t j = 0; j < k; j++, x += step) us[j] = row.u[x / 2], vs[j] = row.v[x / 2];
            cu = load(us), cv = load(vs);
        }
        const __m128i k128 = _mm_set1_epi16(128);
        const __m128i uu = _mm_sub_epi16(cu, k128), vv = _mm_sub_epi16(cv, k128);
        const __m128i lo = _mm_unpacklo_epi16(uu, vv), hi = _mm_unpackhi_epi16(uu, vv);
        return {to14(to8(_mm_add_epi16(y8, chroma(lo, hi, 0, 1436))), off_[0]), to14(to8(_mm_sub_epi16(y8, chroma(lo, hi, 352, 731))), off_[1]),
                to14(to8(_mm_add_epi16(y8, chroma(lo, hi, 1815, 0))), off_[2])};
    }

private:
    static __m128i low8() { return _mm_set1_epi16(0xff); }
    static __m128i load(const uint16_t *a) { return _mm_load_si128(reinterpret_cast<const __m128i *>(a)); }
    // Samples from x away from the picture's edges: read eight at a time, two bytes each (what the
    // luma and chroma rows hold on both sides of each sample; lanes past k read samples further
    // on in the row).
    bool inside(uint32_t x) const { return x > 0 && x + (LANES - 1) * step + 2 < pic_.w(); }
    // The two bytes at p + j * s into lane j, the first the low one, for j of 0..7.
    template <int J = 0>
    [[gnu::always_inline]] static __m128i pairs(const uint8_t *p, uint32_t s, __m128i v = _mm_setzero_si128())
    {
        uint16_t t;
        std::memcpy(&t, p + J * s, 2);
        v = _mm_insert_epi16(v, t, J);
        if constexpr (J + 1 < int(LANES)) return pairs<J + 1>(p, s, v);
        return v;
    }
    // A 14-bit sample of 8-bit values (0..255) carrying the offset off.
    static __m128i to14(__m128i v8, int16_t off)
    {
        const __m128i v = _mm_adds_epi16(_mm_slli_epi16(v8, 6), _mm_set1_epi16(off));
        return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(16383));
    }
    // a / 1024 truncated, of four 32-bit values.
    static __m128i over1024(__m128i a) { return _mm_srai_epi32(_mm_add_epi32(a, _mm_and_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(1023))), 10); }
    // What the chroma pairs (u', v') of eight samples add, with the factors (fu, fv), each truncated.
    static __m128i chroma(__m128i lo, __m128i hi, int16_t fu, int16_t fv)
    {
        const __m128i f = _mm_set1_epi32(int32_t(uint16_t(fu)) | int32_t(uint32_t(uint16_t(fv)) << 16));
        return _mm_packs_epi32(over1024(_mm_madd_epi16(lo, f)), over1024(_mm_madd_epi16(hi, f)));
    }
    static __m128i to8(__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255)); }

    const picture &pic_;
    int16_t off_[4];
};

// The samples of tile (c, r) of a grid, eight at a time: f(y, x, k) for the k samples of row y
// from pixel x on. The samples it has.
template <typename F>
[[gnu::always_inline]] inline uint32_t each_lanes(const sampler &sm, const grid &g, uint32_t c, uint32_t r, F f)
{
    const tile_box b(sm.pic(), g, c, r);
    const uint32_t cnt = b.per_row();
    if (!cnt) return 0;
    uint32_t n = 0;
    for (uint32_t y = b.y0; y < b.y1; y += step, n += cnt)
        for (uint32_t j = 0; j < cnt; j += sampler::LANES) f(y, b.x0 + j * step, std::min(sampler::LANES, cnt - j));
    return n;
}

// What a sample row adds to the tiles of a pass (or to its histograms) is a function of the bytes
// of the picture rows it reads alone: a row whose bytes are those of one worked before in the
// pass adds what that one added (integer sums and counts, so exactly the same). The synthetic
// pictures repeat rows (bars of a period, charts of a few kinds of row). The rows last worked,
// each with the `per` values it added.
// The picture rows a sample row reads (up to three, `len` bytes each), in the order they are
// compared (the one likeliest to differ first).
struct memo_reads {
    const uint8_t *p[3];
    uint32_t len[3];
    unsigned n;
};
template <typename T>
class row_memo {
public:
    static constexpr unsigned SIZE = 16;
    using reads = memo_reads;
    explicit row_memo(size_t per) : per_(per), vals_(SIZE * per) {}
    // What a row reading the same bytes as r added, or null. (A picture's rows mostly repeat a
    // run of rows before them: the row kept after the one found last is tried first, then the
    // latest first.)
    const T *find(const reads &r)
    {
        const unsigned guess = (found_ + 1) % SIZE;
        if (guess < used_ && same(keys_[guess], r)) return vals_.data() + (found_ = guess) * per_;
        for (unsigned i = 0; i < used_; i++) {
            const unsigned at = (next_ + SIZE - 1 - i) % SIZE;
            if (at != guess && same(keys_[at], r)) return vals_.data() + (found_ = at) * per_;
        }
        return nullptr;
    }
    // Where what row r adds is to be put (in the place of the row kept longest once all are taken).
    T *keep(const reads &r)
    {
        const unsigned at = next_;
        keys_[at] = r;
        next_ = (next_ + 1) % SIZE, used_ = std::min(used_ + 1, SIZE);
        return vals_.data() + at * per_;   // (data(): a pass of no tiles keeps no values)
    }

private:
    static bool same(const reads &a, const reads &b)
    {
        for (unsigned k = 0; k < a.n; k++)
            if (a.p[k] != b.p[k] && !same_bytes(a.p[k], b.p[k], a.len[k])) return false;
        return true;
    }
    // (rows that differ mostly do so early on: the first 16 bytes alone, then 64 at a time)
    static bool same_bytes(const uint8_t *a, const uint8_t *b, uint32_t n)
    {
        const auto at = [&](uint32_t i) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i)), _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i)));
        };
        uint32_t i = 0;
        if (n >= 16) {
            if (_mm_movemask_epi8(at(0)) != 0xffff) return false;
            for (i = 16; i + 64 <= n; i += 64)
                if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(at(i), at(i + 16)), _mm_and_si128(at(i + 32), at(i + 48)))) != 0xffff) return false;
            for (; i + 16 <= n; i += 16)
                if (_mm_movemask_epi8(at(i)) != 0xffff) return false;
        }
        for (; i < n; i++)
            if (a[i] != b[i]) return false;
        return true;
    }
    size_t per_;
    std::vector<T> vals_;
    reads keys_[SIZE] = {};
    unsigned next_ = 0, used_ = 0, found_ = SIZE - 1;
};

// The tiles of tile row r of a grid, worked sample row by sample row with what each row adds to
// each tile: add(y, c, x, cnt, v) puts what the cnt samples of row y from pixel x on add to tile
// c into v[0, per) (the row's values of all the tiles side by side), reads(y) the picture rows
// row y reads; the tiles' totals go into sums (per values a tile). The sample rows the tiles have.
template <typename F, typename R>
[[gnu::always_inline]] inline uint32_t tile_row(const picture &pic, const grid &g, uint32_t r, unsigned per, row_memo<uint32_t> &memo,
                                                std::vector<uint32_t> &sums, R reads, F add)
{
    std::fill(sums.begin(), sums.end(), 0u);
    const tile_box rb(pic, g, 0, r);   // (the tiles of a row share their rows)
    uint32_t rows = 0;
    for (uint32_t y = rb.y0; y < rb.y1; y += step, rows++) {
        const memo_reads k = reads(y);
        const uint32_t *v = memo.find(k);
        if (!v) {
            uint32_t *const nv = memo.keep(k);
            for (uint32_t c = 0; c < g.cols; c++) {
                const tile_box b(pic, g, c, r);
                add(y, c, b.x0, b.per_row(), nv + size_t(c) * per);
            }
            v = nv;
        }
        for (size_t i = 0; i < sums.size(); i++) sums[i] += v[i];
    }
    return rows;
}
// The picture rows a sample row's luma reads: its own, and with the differences across it the
// rows above and below (itself at the edges).
memo_reads luma_reads(const picture &pic, uint32_t y, bool diffs)
{
    const uint32_t w = pic.w();
    const uint8_t *p = pic.row_at(y).y;
    return {{p, y > 0 ? p - w : p, y + 1 < pic.h() ? p + w : p}, {w, w, w}, diffs ? 3u : 1u};
}
// Those its colour reads: the chroma rows (every byte a sample's x / 2 reaches) and its luma.
memo_reads colour_reads(const picture &pic, uint32_t y)
{
    const picture::row row = pic.row_at(y);
    const uint32_t cw = (pic.w() + 1) / 2;
    return {{row.v, row.u, row.y}, {cw, cw, pic.w()}, 3};
}

// A quad is 2 x 2 pixels (one red, two green, one blue); each sample stands for quads() of them,
// so a tile's pixel counts and sums are 4 x quads() times its samples'.
constexpr uint32_t QUAD = 4;

// The smallest shift that brings `n` values of at most `top` into 16 bits.
uint32_t sum_shift(uint64_t n, uint32_t top)
{
    uint32_t s = 0;
    while (((n * top) >> s) > 0xffff) s++;
    return s;
}
// The pixels (or quads) a tile of the grid covers at most.
uint64_t tile_area(const grid &g) { return uint64_t(g.aw ? g.aw : g.tw) * (g.ah ? g.ah : g.th); }
uint32_t awb_shift(const grid &g) { return sum_shift(tile_area(g) / QUAD, 16383); }
uint32_t cfa_ae_shift(const grid &g) { return sum_shift(tile_area(g), 16383); }
uint32_t rgb_ae_shift(const grid &g) { return sum_shift(tile_area(g), 255); }

// A tile's sums of up to three values over its samples (at most 16383 each), with limits only
// over those whose luma (14-bit) lies inside [lo, hi], and then the counts of those below and
// above.
class tile_sums {
public:
    explicit tile_sums(uint32_t lo = 0, uint32_t hi = 0)
        // (limits above the samples' 16383 compare as 16384)
        : lo_(_mm_set1_epi16(int16_t(std::min<uint32_t>(lo, 16384)))), hi_(_mm_set1_epi16(int16_t(std::min<uint32_t>(hi, 16384)))) {}
    // The lanes of k samples.
    static __m128i lanes(uint32_t k) { return _mm_cmpgt_epi16(_mm_set1_epi16(int16_t(k)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)); }
    // Those of the lanes m whose y14 lies inside the limits, counting the others.
    __m128i limit(__m128i y14, __m128i m)
    {
        const __m128i below = _mm_and_si128(_mm_cmplt_epi16(y14, lo_), m);
        const __m128i above = _mm_andnot_si128(below, _mm_and_si128(_mm_cmpgt_epi16(y14, hi_), m));
        low_ = _mm_sub_epi32(low_, _mm_madd_epi16(below, ones())), high_ = _mm_sub_epi32(high_, _mm_madd_epi16(above, ones()));
        return _mm_andnot_si128(_mm_or_si128(below, above), m);
    }
    void add(unsigned i, __m128i v, __m128i m) { acc_[i] = _mm_add_epi32(acc_[i], _mm_madd_epi16(_mm_and_si128(v, m), ones())); }
    uint32_t sum(unsigned i) const { return sum32(acc_[i]); }
    uint32_t low() const { return sum32(low_); }
    uint32_t high() const { return sum32(high_); }

private:
    static __m128i ones() { return _mm_set1_epi16(1); }
    static uint32_t sum32(__m128i a)
    {
        a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
        a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)));
        return uint32_t(_mm_cvtsi128_si32(a));
    }
    __m128i lo_, hi_;
    __m128i acc_[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()}, low_ = _mm_setzero_si128(),
            high_ = _mm_setzero_si128();
};

// AWB tile: the red, green and blue sums (14-bit values, one of each per quad) of the quads whose
// luma lies inside [pix_min, pix_max], each shifted right by the AWB shift, then the pixels below
// and above the limits.
uint8_t *awb_tiles(const sampler &sm, const grid &g, uint8_t *o)
{
    const uint32_t sh = awb_shift(g), q = quads();
    for (uint32_t r = 0; r < g.rows; r++)
        for (uint32_t c = 0; c < g.cols; c++, o += 10) {
            // (the sums and counts of the tile's samples, times what each stands for after)
            tile_sums t(g.pmin, g.pmax);
            const uint32_t n = each_lanes(sm, g, c, r, [&](uint32_t y, uint32_t x, uint32_t k) {
                const sampler::luma_lanes l = sm.luma(y, x, k, false);
                const __m128i m = t.limit(l.y14, tile_sums::lanes(k));
                const sampler::colour_lanes cl = sm.colour(y, x, k, l.y8);
                t.add(0, cl.r, m), t.add(1, cl.g, m), t.add(2, cl.b, m);
            });
            const uint64_t sr = uint64_t(t.sum(0)) * q, sg = uint64_t(t.sum(1)) * q, sb = uint64_t(t.sum(2)) * q;
            const uint64_t low_px = uint64_t(t.low()) * QUAD * q, high_px = uint64_t(t.high()) * QUAD * q;
            const uint64_t px = tile_box(sm.pic(), g, c, r).pixels();
            wr_le16(o, sat16(uint32_t(std::min<uint64_t>(to_tile(sr, n, px) >> sh, 0xffff))));
            wr_le16(o + 2, sat16(uint32_t(std::min<uint64_t>(to_tile(sg, n, px) >> sh, 0xffff))));
            wr_le16(o + 4, sat16(uint32_t(std::min<uint64_t>(to_tile(sb, n, px) >> sh, 0xffff))));
            wr_le16(o + 6, sat16(uint32_t(std::min<uint64_t>(to_tile(low_px, n, px), 0xffff))));
            wr_le16(o + 8, sat16(uint32_t(std::min<uint64_t>(to_tile(high_px, n, px), 0xffff))));
        }
    return o;
}

uint32_t af_luma_shift(const grid &g) { return sum_shift(tile_area(g), 16383); }

// CFA AE tile: the luma sum (14-bit) of the pixels inside the limits >> the AE shift, the pixels
// below and above; RGB AE tile: the luma sum (8-bit) of all pixels >> the RGB AE shift.
// AF tile: the luma sum (14-bit) >> the AF shift, then the focus values: the mean squared
// horizontal luma difference (over two pixels, halved) and the mean of the squared horizontal and
// vertical ones (a blurred picture has smaller differences, and their squares fall faster than
// the edges spread).
// The AE tiles of grid ae from ae_o on and the AF tiles of grid af from af_o on (a null grid's
// are not made), in one pass over the samples: with both, the grids have the same tiles. Only
// the tile rows from r0 below r1 (the others' places are left as they are).
void luma_tiles(const sampler &sm, const grid *ae, const grid *af, uint8_t *ae_o, uint8_t *af_o, bool cfa, uint32_t r0 = 0,
                uint32_t r1 = UINT32_MAX)
{
    const grid &g = ae ? *ae : *af;
    const uint32_t ae_sh = ae ? (cfa ? cfa_ae_shift(*ae) : rgb_ae_shift(*ae)) : 0, ae_k = QUAD * quads();
    const uint32_t af_sh = af ? af_luma_shift(*af) : 0, af_k = step * step;
    ae_o += size_t(r0) * g.cols * (cfa ? 6 : 2), af_o += size_t(r0) * g.cols * 6;
    // Per tile: the AE luma sum and the samples below and above its limits, the AF luma sum and
    // those of the squared differences.
    enum { AE_Y, AE_LOW, AE_HIGH, AF_Y, AF_DH, AF_DV, PER };
    row_memo<uint32_t> memo(size_t(g.cols) * PER);
    std::vector<uint32_t> sums(size_t(g.cols) * PER);
    const picture &pic = sm.pic();
    for (uint32_t r = r0; r < std::min(r1, g.rows); r++) {
        const uint32_t rows = tile_row(pic, g, r, PER, memo, sums, [&](uint32_t y) { return luma_reads(pic, y, af); },
                                       [&](uint32_t y, uint32_t, uint32_t x0, uint32_t cnt, uint32_t *v) {
                                           tile_sums a(ae ? ae->pmin : 0, ae ? ae->pmax : 0), f;
                                           for (uint32_t j = 0; j < cnt; j += sampler::LANES) {
                                               const uint32_t k = std::min(sampler::LANES, cnt - j);
                                               const sampler::luma_lanes l = sm.luma(y, x0 + j * step, k, af);
                                               const __m128i m = tile_sums::lanes(k);
                                               if (ae && cfa)
                                                   a.add(0, l.y14, a.limit(l.y14, m));
                                               else if (ae)
                                                   a.add(0, l.y8, m);
                                               if (af) f.add(0, l.y14, m), f.add(1, l.dh, m), f.add(2, l.dv, m);
                                           }
                                           v[AE_Y] = a.sum(0), v[AE_LOW] = a.low(), v[AE_HIGH] = a.high();
                                           v[AF_Y] = f.sum(0), v[AF_DH] = f.sum(1), v[AF_DV] = f.sum(2);
                                       });
        for (uint32_t c = 0; c < g.cols; c++) {
            const uint32_t *t = &sums[size_t(c) * PER];
            const uint64_t px = tile_box(pic, g, c, r).pixels();
            const uint32_t n = rows * tile_box(pic, g, c, r).per_row();
            if (ae) {
                const uint64_t sy = uint64_t(t[AE_Y]) * ae_k, low = uint64_t(t[AE_LOW]) * ae_k, high = uint64_t(t[AE_HIGH]) * ae_k;
                wr_le16(ae_o, sat16(uint32_t(std::min<uint64_t>(to_tile(sy, n, px) >> ae_sh, 0xffff))));
                ae_o += 2;
                if (cfa) {
                    wr_le16(ae_o, sat16(uint32_t(std::min<uint64_t>(to_tile(low, n, px), 0xffff))));
                    wr_le16(ae_o + 2, sat16(uint32_t(std::min<uint64_t>(to_tile(high, n, px), 0xffff))));
                    ae_o += 4;
                }
            }
            if (af) {
                const uint32_t dh = t[AF_DH], dv = t[AF_DV];
                wr_le16(af_o, sat16(uint32_t(std::min<uint64_t>(to_tile(uint64_t(t[AF_Y]) * af_k, n, px) >> af_sh, 0xffff))));
                wr_le16(af_o + 2, n ? sat16(dh / n) : 0);
                wr_le16(af_o + 4, n ? sat16(uint32_t((uint64_t(dh) + dv) / (2 * uint64_t(n)))) : 0);
                af_o += 6;
            }
        }
    }
}

// Whether two grids' tiles cover the same pixels.
bool same_tiles(const grid &a, const grid &b)
{
    return a.cols == b.cols && a.rows == b.rows && a.x0 == b.x0 && a.y0 == b.y0 && a.tw == b.tw && a.th == b.th &&
           (a.aw ? a.aw : a.tw) == (b.aw ? b.aw : b.tw) && (a.ah ? a.ah : a.th) == (b.ah ? b.ah : b.th);
}

// Past the AE and AF tiles of an entry from o on.
uint8_t *ae_af_tiles_end(uint8_t *o, bool cfa) { return o + st.ae.cols * st.ae.rows * (cfa ? 6 : 2) + st.af.cols * st.af.rows * 6; }
// The AE and AF tiles of an entry from o on, in its order (the CFA entry's AE tiles first, the
// RGB entry's AF tiles), of the tile rows from r0 below r1: past all of them.
uint8_t *ae_af_tiles(const sampler &sm, uint8_t *o, bool cfa, uint32_t r0 = 0, uint32_t r1 = UINT32_MAX)
{
    const uint32_t ae_size = st.ae.cols * st.ae.rows * (cfa ? 6 : 2), af_size = st.af.cols * st.af.rows * 6;
    uint8_t *ae_o = cfa ? o : o + af_size, *af_o = cfa ? o + ae_size : o;
    if (same_tiles(st.ae, st.af)) {
        luma_tiles(sm, &st.ae, &st.af, ae_o, af_o, cfa, r0, r1);
    } else {
        luma_tiles(sm, &st.ae, nullptr, ae_o, af_o, cfa, r0, r1);
        luma_tiles(sm, nullptr, &st.af, ae_o, af_o, cfa, r0, r1);
    }
    return ae_af_tiles_end(o, cfa);
}

// The red, green, blue and luma histograms (64 bins of the 14-bit samples) of the whole picture.
// Each colour's bin of every value it takes before its clamp, the luma's of every 8-bit one.
struct hist_tables {
    uint8_t bin[3][3 * UNCLAMPED], ybin[256];
    explicit hist_tables(const offsets &of)
    {
        const samples14 s(of);
        const unclamped14 s3(s);
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 3 * UNCLAMPED; i++) bin[k][i] = uint8_t(s3.v[k][i] >> 8);
        for (int i = 0; i < 256; i++) ybin[i] = uint8_t(s.v[3][i] >> 8);
    }
};
// (The sample rows of a piece of the picture's histograms: 189 rows of 2688x1512 in 7 pieces.)
constexpr uint32_t HIST_PIECE_ROWS = 24;
// The counts while they are made: two banks per colour, the samples of a row taken by turns
// (samples side by side mostly fall in the same bin, and each count then waits only for its own
// bank's last one); the banks are added at the end.
struct hist_counts {
    static constexpr unsigned BANKS = 2;
    uint32_t v[4][BANKS][64] = {};
};
// The samples of row y counted into h.
void histogram_row(const picture &pic, uint32_t y, const hist_tables &tb, hist_counts &h)
{
    const chroma_terms &t = terms();
    auto *hr = h.v[DSP_AAA_HIST_R], *hg = h.v[DSP_AAA_HIST_G], *hb = h.v[DSP_AAA_HIST_B], *hy = h.v[DSP_AAA_HIST_Y];
    const uint32_t w = pic.w();
    {
        const picture::row row = pic.row_at(y);
        uint32_t x = 0;
        for (; x + step < w; x += 2 * step) {
            const px_index a = row.at(x, t), b = row.at(x + step, t);
            hr[0][tb.bin[0][a.r]]++, hr[1][tb.bin[0][b.r]]++;
            hg[0][tb.bin[1][a.g]]++, hg[1][tb.bin[1][b.g]]++;
            hb[0][tb.bin[2][a.b]]++, hb[1][tb.bin[2][b.b]]++;
            hy[0][tb.ybin[a.y]]++, hy[1][tb.ybin[b.y]]++;
        }
        if (x < w) {
            const px_index a = row.at(x, t);
            hr[0][tb.bin[0][a.r]]++, hg[0][tb.bin[1][a.g]]++, hb[0][tb.bin[2][a.b]]++, hy[0][tb.ybin[a.y]]++;
        }
    }
}
// The samples of the rows from y0 (a multiple of the step) below y1, counted into h (a row
// reading the bytes of one counted before adds that one's counts again).
void histogram_rows(const picture &pic, uint32_t y0, uint32_t y1, const hist_tables &tb, hist_counts &h)
{
    row_memo<hist_counts> memo(1);
    uint32_t *const to = &h.v[0][0][0];
    constexpr size_t COUNTS = sizeof(hist_counts) / sizeof(uint32_t);
    for (uint32_t y = y0; y < y1; y += step) {
        const memo_reads k = colour_reads(pic, y);
        const hist_counts *c = memo.find(k);
        if (!c) {
            hist_counts *const nc = memo.keep(k);
            *nc = hist_counts{};
            histogram_row(pic, y, tb, *nc);
            c = nc;
        }
        const uint32_t *from = &c->v[0][0][0];
        for (size_t i = 0; i < COUNTS; i += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(to + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_add_epi32(a, b));
        }
    }
}
// The histograms' bins from o on, of the counts of every part of the picture: past them.
uint8_t *hist_write(const hist_counts *parts, unsigned n, uint8_t *o)
{
    const uint32_t q = quads();
    for (unsigned k = 0; k < 4; k++)
        for (unsigned i = 0; i < 64; i++) {
            uint32_t v = 0;
            for (unsigned p = 0; p < n; p++)
                for (unsigned b = 0; b < hist_counts::BANKS; b++) v += parts[p].v[k][b][i];
            dsp_wr32(o, v * q);
            o += 4;
        }
    return o;
}
uint8_t *histogram(const picture &pic, uint8_t *o, const offsets &of)
{
    hist_counts h;
    histogram_rows(pic, 0, pic.h(), hist_tables(of), h);
    return hist_write(&h, 1, o);
}

void window(uint8_t *h, unsigned at, const grid &g, bool active)
{
    wr_le16(h + at, g.x0);
    wr_le16(h + at + 2, g.y0);
    wr_le16(h + at + 4, g.tw);
    wr_le16(h + at + 6, g.th);
    if (active) {
        wr_le16(h + at + 8, g.aw);
        wr_le16(h + at + 10, g.ah);
    }
}

void header(uint8_t *h, const picture &pic, bool cfa)
{
    window(h, 0, st.awb, true);
    window(h, DSP_AAA_HDR_AE_WINDOW, st.ae, false);
    window(h, DSP_AAA_HDR_AF_WINDOW, st.af, true);
    wr_le16(h + DSP_AAA_HDR_AWB_SHIFT, awb_shift(st.awb));
    wr_le16(h + (cfa ? DSP_AAA_HDR_CFA_AE_SHIFT : DSP_AAA_HDR_RGB_AE_SHIFT), cfa ? cfa_ae_shift(st.ae) : rgb_ae_shift(st.ae));
    wr_le16(h + DSP_AAA_HDR_AF_SHIFT, af_luma_shift(st.af));
    const grid *gs[3] = {&st.awb, &st.ae, &st.af};
    for (unsigned i = 0; i < 3; i++) {
        wr_le16(h + 48 + 4 * i, gs[i]->cols);
        wr_le16(h + 50 + 4 * i, gs[i]->rows);
    }
    h[60] = h[61] = 1;
    if (dsp_model_faults().corrupt_stats) {
        h[60] = 3;
        h[61] = 2;
    }
    if (cfa) {
        wr_le16(h + 64, pic.w());
        wr_le16(h + 66, pic.h());
    }
}

grid grid_of(const uint8_t *c, unsigned at, bool active, bool limits, uint32_t max_tiles)
{
    grid g;
    g.cols = rd_le16(c + at);
    g.rows = rd_le16(c + at + 2);
    g.x0 = rd_le16(c + at + 4);
    g.y0 = rd_le16(c + at + 6);
    g.tw = rd_le16(c + at + 8);
    g.th = rd_le16(c + at + 10);
    unsigned k = at + 12;
    if (active) {
        g.aw = rd_le16(c + k);
        g.ah = rd_le16(c + k + 2);
        k += 4;
    }
    if (limits) {
        g.pmin = rd_le16(c + k);
        g.pmax = rd_le16(c + k + 2);
    }
    // A grid beyond what an entry holds is cut to the rows that fit.
    if (g.cols * g.rows > max_tiles) g.rows = g.cols ? max_tiles / g.cols : 0;
    return g;
}

namespace AS = dsp_wire::aaa_statistics_setup;
// A field of AAA_STATISTICS_SETUP by name.
template <dsp_wire::field_name N>
constexpr const dsp_field &as = dsp_wire::field<AS::fields, N>;
}  // namespace

void stats_setup(const uint8_t *c)
{
    auto f = [&](const dsp_field &fl) { return dsp_field_get(c, fl); };
    st.on = f(as<"on">) != 0;
    // The limits name the FIFOs' last bytes, as the IAV objects keep them.
    const uint32_t rgb_base = dsp_arm_addr(f(as<"data_fifo_base">)), rgb_limit = dsp_arm_addr(f(as<"data_fifo_limit">)) + 1;
    const uint32_t cfa_base = dsp_arm_addr(f(as<"data_fifo2_base">)), cfa_limit = dsp_arm_addr(f(as<"data_fifo2_limit">)) + 1;
    // Without the no-reset bits the FIFOs start again from their bases.
    if (!f(as<"data_fifo_no_reset">) || rgb_base != st.rgb.base) st.rgb.wr = rgb_base;
    if (!f(as<"data_fifo2_no_reset">) || cfa_base != st.cfa.base) st.cfa.wr = cfa_base;
    st.rgb.base = rgb_base, st.rgb.limit = rgb_limit;
    st.cfa.base = cfa_base, st.cfa.limit = cfa_limit;
    // (each grid: columns, rows, first column and row, tile size, then what it has of the active
    // size and the pixel limits, 16 bits each)
    const grid awb = grid_of(c, unsigned(as<"awb_tile_num_col">.off), true, true, 1024);
    const grid ae = grid_of(c, unsigned(as<"ae_tile_num_col">.off), false, true, 96);
    const grid af = grid_of(c, unsigned(as<"af_tile_num_col">.off), true, false, 96);
    // The same grids again (the IDSP layer sends them with each black-level or white-balance
    // re-send) keep the entries made on them.
    if (!(awb == st.awb && ae == st.ae && af == st.af)) st.made = false;
    st.awb = awb, st.ae = ae, st.af = af;
}

void stats_frame(uint64_t n)
{
    if (!st.on || !st.cfa.usable(DSP_AAA_CFA_ENTRY) || !st.rgb.usable(DSP_AAA_RGB_ENTRY)) return;
    const vin_format f = dsp_vin_capture_format();
    step = step_of(f.width, f.height);
    const std::vector<uint8_t> &scene = vin_scene(n);
    const bool corrupt = dsp_model_faults().corrupt_stats;
    if (st.made && st.scene == vin_scene_serial() && st.colour == idsp_colour_generation() && st.w == f.width &&
        st.h == f.height && st.corrupt == corrupt) {
        std::memcpy(reinterpret_cast<void *>(uintptr_t(st.cfa.take(DSP_AAA_CFA_ENTRY))), st.cfa_copy.data(), DSP_AAA_CFA_ENTRY);
        std::memcpy(reinterpret_cast<void *>(uintptr_t(st.rgb.take(DSP_AAA_RGB_ENTRY))), st.rgb_copy.data(), DSP_AAA_RGB_ENTRY);
        cache_device_writes(st.cfa.last, DSP_AAA_CFA_ENTRY);
        cache_device_writes(st.rgb.last, DSP_AAA_RGB_ENTRY);
        return;
    }
    // The scene's own entry, made while host threads take the same capture through the gains
    // and the matrix, as the encoder takes it, for the other.
    const auto cfa_entry = [&] {
        const picture p(scene, f.width, f.height);
        uint8_t *e = reinterpret_cast<uint8_t *>(uintptr_t(st.cfa.take(DSP_AAA_CFA_ENTRY)));
        std::memset(e, 0, DSP_AAA_CFA_ENTRY);
        header(e, p, true);
        const offsets of = cfa_offsets();
        const sampler sm(p, of);
        uint8_t *o = awb_tiles(sm, st.awb, e + DSP_AAA_TILES);
        histogram(p, ae_af_tiles(sm, o, true), of);
        cache_device_writes(st.cfa.last, DSP_AAA_CFA_ENTRY);
    };
    const picture p(vin_picture_with(n, cfa_entry), f.width, f.height);
    uint8_t *e = reinterpret_cast<uint8_t *>(uintptr_t(st.rgb.take(DSP_AAA_RGB_ENTRY)));
    std::memset(e, 0, DSP_AAA_RGB_ENTRY);
    header(e, p, false);
    const sampler sm(p, offsets{});
    // In pieces side by side on host threads (small pictures all on this one): the histograms'
    // pieces of rows, then the AE and AF tiles' rows one a piece.
    const hist_tables tb{offsets{}};
    const uint32_t rows = (p.h() + step - 1) / step, tile_rows = std::max(st.ae.rows, st.af.rows);
    const bool big = size_t(p.w()) * p.h() >= (1u << 18);
    const unsigned hist_pieces = big ? std::max(1u, rows / HIST_PIECE_ROWS) : 1;
    hist_counts counts[WORKERS_MAX];
    uint8_t *const hist_o = ae_af_tiles_end(e + DSP_AAA_TILES, false);
    run_pieces(hist_pieces + (big ? tile_rows : 1), big ? WORKERS_MAX : 1, [&](unsigned piece, unsigned worker) {
        if (piece < hist_pieces)
            histogram_rows(p, rows * piece / hist_pieces * step, rows * (piece + 1) / hist_pieces * step, tb, counts[worker]);
        else if (big)
            ae_af_tiles(sm, e + DSP_AAA_TILES, false, piece - hist_pieces, piece - hist_pieces + 1);
        else
            ae_af_tiles(sm, e + DSP_AAA_TILES, false);
    });
    hist_write(counts, WORKERS_MAX, hist_o);
    cache_device_writes(st.rgb.last, DSP_AAA_RGB_ENTRY);
    st.made = true;
    st.scene = vin_scene_serial(), st.colour = idsp_colour_generation();
    const uint8_t *c = reinterpret_cast<const uint8_t *>(uintptr_t(st.cfa.last));
    st.cfa_copy.assign(c, c + DSP_AAA_CFA_ENTRY);
    const uint8_t *r = reinterpret_cast<const uint8_t *>(uintptr_t(st.rgb.last));
    st.rgb_copy.assign(r, r + DSP_AAA_RGB_ENTRY);
    st.w = f.width, st.h = f.height, st.corrupt = corrupt;
}

void stats_msg(uint8_t *m)
{
    if (!st.on || !st.cfa.last) return;
    dsp_wr32(m + EM_AAA_FIFO_NEXT, dsp_addr(st.cfa.last));
    dsp_wr32(m + EM_AAA_FIFO_SIZE, st.cfa.limit - st.cfa.base);
    dsp_wr32(m + EM_RGB_FIFO_NEXT, dsp_addr(st.rgb.last));
    dsp_wr32(m + EM_RGB_FIFO_SIZE, st.rgb.limit - st.rgb.base);
}

void stats_reset() { st = stats_state{}; }

}  // namespace soc::dspm
