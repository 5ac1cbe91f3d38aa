// Software rotation and scaling by pixel replication.
//
// Scaling works in periods: with W source and D destination pixels on an axis and g their
// greatest common divisor, every W/g source pixels produce D/g destination pixels, and a table
// of the period says how many destination pixels each of its source pixels produces (0 when
// shrinking drops it). The 0-degree copy writes rows with one of four row converters chosen by
// the ratio of the periods and repeats each row as often as its source line's count says; the
// turns gather each output pixel from the source through per-column and per-row maps built from
// the same counts, in tiles, so that neither picture is walked against its lines for long.
#include "image/img_rotate.h"

#include <numeric>
#include <string.h>

#include "image/image.h"

namespace {

constexpr UW MAX_W = IMG_ROTATE_MAX_WIDTH, MAX_H = IMG_ROTATE_MAX_HEIGHT;
constexpr UW MAX_SIDE = MAX_W > MAX_H ? MAX_W : MAX_H;

struct period {
    UW src, dst;
};

// The work area. `h` pairs the source columns with the destination axis they map to (columns
// at 0 and 180 degrees, lines at 90 and 270), `v` the source lines. Counts are 16-bit: an
// enlargement can give one source pixel more destination pixels than a byte holds.
struct rotate_work {
    period h, v;
    UH hcount[MAX_W];
    UH vcount[MAX_H];
    UW key_mode, key_color;
    // The turns' maps: for each output column and line, the source line or column it shows.
    UH col_map[MAX_SIDE];
    UH row_map[MAX_SIDE];
};
rotate_work G_rot;
uint32_t rotate_angle;

// The record in pixel units, worked on as a copy so that a refused call leaves the caller's as
// it was.
using cfg_t = img_rotate_cfg;

template <class T>
T *pixel_at(UW base, UW pitch, UW x, UW y)
{
    return reinterpret_cast<T *>(static_cast<uintptr_t>(base)) + size_t(y) * pitch + x;
}

void build_period(UW w, UW d, period *p, UH *table)
{
    const UW g = std::gcd(w, d);
    p->src = w / g;
    p->dst = d / g;
    for (UW i = 0; i < p->dst; i++) table[(p->src * i) / p->dst]++;
}

// The periods of both axes; at 90 and 270 degrees the source columns map to destination lines.
void build_tables(const cfg_t &c, bool turned)
{
    build_period(c.src_width, turned ? c.dst_height : c.dst_width, &G_rot.h, G_rot.hcount);
    build_period(c.src_height, turned ? c.dst_width : c.dst_height, &G_rot.v, G_rot.vcount);
}

UW hcount_at(UW x) { return G_rot.hcount[x % G_rot.h.src]; }
UW vcount_at(UW y) { return G_rot.vcount[y % G_rot.v.src]; }

// Fit mode 1 on one axis: the rectangle's start down to a period boundary and its length up to
// whole periods (the picture is whole periods long, so the end never passes it); the output
// start and length are the destination pixels those periods cover.
void fit_axis(const period &p, UW *start, UW *len, UW *out_start, UW *out_len)
{
    const UW s = *start / p.src * p.src;
    const UW e = (*start + *len + p.src - 1) / p.src * p.src;
    *start = s;
    *len = e - s;
    *out_start = s / p.src * p.dst;
    *out_len = (e - s) / p.src * p.dst;
}

// ---- 0 degrees: the row converters ----

enum converter_kind { CONV_COPY, CONV_REPEAT_LAST, CONV_DROP_LAST, CONV_TABLE };

converter_kind converter_of(const period &p)
{
    if (p.dst == p.src) return CONV_COPY;
    if (p.dst == p.src + 1) return CONV_REPEAT_LAST;
    if (p.dst + 1 == p.src) return CONV_DROP_LAST;
    return CONV_TABLE;
}

// Destination pixels that source column x gives under a converter.
UW row_count_at(converter_kind k, UW x)
{
    const UW last = G_rot.h.src - 1;
    switch (k) {
    case CONV_COPY: return 1;
    case CONV_REPEAT_LAST: return x % G_rot.h.src == last ? 2 : 1;
    case CONV_DROP_LAST: return x % G_rot.h.src == last ? 0 : 1;
    case CONV_TABLE: break;
    }
    return hcount_at(x);
}

template <class T>
inline void put(T *d, T v)
{
    if (!G_rot.key_mode || v != T(G_rot.key_color)) *d = v;
}

// Each converter writes the destination row for source columns x0 .. x0 + n - 1 of `src` (the
// source line) from `dst` on.
template <class T>
void conv_copy(const T *src, T *dst, UW x0, UW n)
{
    if (!G_rot.key_mode) {
        memcpy(dst, src + x0, n * sizeof(T));
        return;
    }
    for (UW i = 0; i < n; i++) put(dst + i, src[x0 + i]);
}

// n : n + 1: the last pixel of every group of n is written twice.
template <class T>
void conv_repeat_last(const T *src, T *dst, UW x0, UW n)
{
    const UW p = G_rot.h.src;
    UW phase = x0 % p;
    for (UW x = x0; x < x0 + n; x++) {
        put(dst++, src[x]);
        if (++phase == p) {
            put(dst++, src[x]);
            phase = 0;
        }
    }
}

// n + 1 : n: the last pixel of every group of n + 1 is dropped.
template <class T>
void conv_drop_last(const T *src, T *dst, UW x0, UW n)
{
    const UW p = G_rot.h.src;
    UW x = x0;
    const UW end = x0 + n;
    // The rest of a group the row starts in, then whole groups (a tight copy without the key).
    for (; x < end && x % p; x++)
        if (x % p != p - 1) put(dst++, src[x]);
    if (!G_rot.key_mode && p == 2) {
        // Halving: every other pixel, in one strided loop the compiler can widen.
        const UW groups = (end - x) / 2;
        for (UW i = 0; i < groups; i++) dst[i] = src[x + 2 * i];
        dst += groups;
        x += 2 * groups;
    } else if (!G_rot.key_mode) {
        for (; x + p <= end; x += p)
            for (UW k = 0; k + 1 < p; k++) *dst++ = src[x + k];
    }
    for (; x < end; x++)
        if (x % p != p - 1) put(dst++, src[x]);
}

// Any other ratio: each source pixel as many times as its table entry says.
template <class T>
void conv_table(const T *src, T *dst, UW x0, UW n)
{
    const UW p = G_rot.h.src;
    UW phase = x0 % p;
    for (UW x = x0; x < x0 + n; x++) {
        for (UW k = G_rot.hcount[phase]; k; k--) put(dst++, src[x]);
        if (++phase == p) phase = 0;
    }
}

template <class T>
using row_converter = void (*)(const T *, T *, UW, UW);

template <class T>
constexpr row_converter<T> converters[4] = {conv_copy<T>, conv_repeat_last<T>, conv_drop_last<T>, conv_table<T>};

template <class T>
int copy_scale(cfg_t *c)
{
    build_tables(*c, false);
    if (c->fit_mode == IMG_ROTATE_FIT_PERIODS) {
        fit_axis(G_rot.h, &c->crop_x, &c->crop_width, &c->out_x, &c->out_width);
        fit_axis(G_rot.v, &c->crop_y, &c->crop_height, &c->out_y, &c->out_height);
    }
    const converter_kind kind = converter_of(G_rot.h);
    UW out_w = 0, out_h = 0;
    for (UW x = c->crop_x; x < c->crop_x + c->crop_width; x++) out_w += row_count_at(kind, x);
    for (UW y = c->crop_y; y < c->crop_y + c->crop_height; y++) out_h += vcount_at(y);
    if (c->out_x + out_w > c->dst_width || c->out_y + out_h > c->dst_height) return -1;

    const row_converter<T> conv = converters<T>[kind];
    UW dy = c->out_y;
    for (UW y = c->crop_y; y < c->crop_y + c->crop_height; y++) {
        const UW n = vcount_at(y);
        if (!n) continue;
        const T *src = pixel_at<T>(c->src_addr, c->src_pitch, 0, y);
        T *first = pixel_at<T>(c->dst_addr, c->dst_pitch, c->out_x, dy);
        conv(src, first, c->crop_x, c->crop_width);
        for (UW k = 1; k < n; k++) {
            T *row = pixel_at<T>(c->dst_addr, c->dst_pitch, c->out_x, dy + k);
            // With the colour key a repeated row is converted again: a copy of the first would
            // carry the destination's own pixels under the keyed ones into it.
            if (G_rot.key_mode)
                conv(src, row, c->crop_x, c->crop_width);
            else
                memcpy(row, first, out_w * sizeof(T));
        }
        dy += n;
    }
    c->out_width = out_w;
    c->out_height = out_h;
    return 0;
}

// ---- 90, 180 and 270 degrees ----

// Appends `count(i)` copies of index i for i from `from` towards `to` (exclusive, either way) to
// the map; the number of entries.
template <class Count>
UW fill_map(UH *map, W from, W to, Count count)
{
    UW n = 0;
    const W step = from <= to ? 1 : -1;
    for (W i = from; i != to; i += step)
        for (UW k = count(UW(i)); k; k--) map[n++] = UH(i);
    return n;
}

template <class Count>
UW count_span(UW from, UW to, Count count)
{
    UW n = 0;
    for (UW i = from; i < to; i++) n += count(i);
    return n;
}

template <class T>
int rotate_scale(cfg_t *c, UW angle)
{
    build_tables(*c, angle != 180);
    if (c->fit_mode == IMG_ROTATE_FIT_PERIODS) {
        UW ox, ow, oy, oh;   // replaced by the turned position below
        fit_axis(G_rot.h, &c->crop_x, &c->crop_width, &ox, &ow);
        fit_axis(G_rot.v, &c->crop_y, &c->crop_height, &oy, &oh);
    }
    const UW x0 = c->crop_x, x1 = c->crop_x + c->crop_width;
    const UW y0 = c->crop_y, y1 = c->crop_y + c->crop_height;
    auto col = [](UW x) { return hcount_at(x); };
    auto line = [](UW y) { return vcount_at(y); };
    UW out_x, out_y, out_w, out_h;
    // Output columns and lines, each the source line or column it shows, in the turned order.
    if (angle == 90) {
        out_x = count_span(y1, c->src_height, line);
        out_y = count_span(0, x0, col);
        out_w = fill_map(G_rot.col_map, W(y1) - 1, W(y0) - 1, line);
        out_h = fill_map(G_rot.row_map, W(x0), W(x1), col);
    } else if (angle == 180) {
        out_x = count_span(x1, c->src_width, col);
        out_y = count_span(y1, c->src_height, line);
        out_w = fill_map(G_rot.col_map, W(x1) - 1, W(x0) - 1, col);
        out_h = fill_map(G_rot.row_map, W(y1) - 1, W(y0) - 1, line);
    } else {
        out_x = count_span(0, y0, line);
        out_y = count_span(x1, c->src_width, col);
        out_w = fill_map(G_rot.col_map, W(y0), W(y1), line);
        out_h = fill_map(G_rot.row_map, W(x1) - 1, W(x0) - 1, col);
    }
    if (c->fit_mode == IMG_ROTATE_FIT_CALLER) {
        out_x = c->out_x;
        out_y = c->out_y;
    }
    if (out_x + out_w > c->dst_width || out_y + out_h > c->dst_height) return -1;

    constexpr UW TILE = 64;
    const UH *cm = G_rot.col_map, *rm = G_rot.row_map;
    for (UW r0 = 0; r0 < out_h; r0 += TILE) {
        const UW r1 = r0 + TILE < out_h ? r0 + TILE : out_h;
        for (UW k0 = 0; k0 < out_w; k0 += TILE) {
            const UW k1 = k0 + TILE < out_w ? k0 + TILE : out_w;
            for (UW r = r0; r < r1; r++) {
                T *d = pixel_at<T>(c->dst_addr, c->dst_pitch, out_x, out_y + r);
                if (angle == 180) {
                    const T *s = pixel_at<T>(c->src_addr, c->src_pitch, 0, rm[r]);
                    for (UW k = k0; k < k1; k++) put(d + k, s[cm[k]]);
                } else {
                    const T *s = pixel_at<T>(c->src_addr, 0, rm[r], 0);
                    for (UW k = k0; k < k1; k++) put(d + k, s[size_t(cm[k]) * c->src_pitch]);
                }
            }
        }
    }
    c->out_x = out_x;
    c->out_y = out_y;
    c->out_width = out_w;
    c->out_height = out_h;
    return 0;
}

int img_copy_scale_8(cfg_t *c) { return copy_scale<UB>(c); }
int img_copy_scale_16(cfg_t *c) { return copy_scale<UH>(c); }
int img_copy_scale_32(cfg_t *c) { return copy_scale<UW>(c); }
int img_rotate_scale_8(cfg_t *c, UW angle) { return rotate_scale<UB>(c, angle); }
int img_rotate_scale_16(cfg_t *c, UW angle) { return rotate_scale<UH>(c, angle); }
int img_rotate_scale_32(cfg_t *c, UW angle) { return rotate_scale<UW>(c, angle); }

struct pixel_family {
    int (*copy)(cfg_t *);
    int (*turn)(cfg_t *, UW);
};
// By the shift s of the pixel size (1 << s bytes).
constexpr pixel_family families[3] = {
    {.copy = img_copy_scale_8, .turn = img_rotate_scale_8},
    {.copy = img_copy_scale_16, .turn = img_rotate_scale_16},
    {.copy = img_copy_scale_32, .turn = img_rotate_scale_32},
};

// The pixel-size shift of an operation code, or -1.
int shift_of(UW op, UW *angle)
{
    const UW bytes = op / 1000, deg = op % 1000;
    if (deg != 0 && deg != 90 && deg != 180 && deg != 270) return -1;
    *angle = deg;
    switch (bytes) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return -1;
    }
}

// The checks that keep every access inside both pictures and the work tables.
bool acceptable(const cfg_t &c, UW angle)
{
    const bool turned = angle == 90 || angle == 270;
    const UW max_dw = turned ? MAX_H : MAX_W, max_dh = turned ? MAX_W : MAX_H;
    if (!c.src_addr || !c.dst_addr) return false;
    if (!c.src_width || !c.src_height || !c.dst_width || !c.dst_height || !c.crop_width || !c.crop_height) return false;
    if (c.src_width > MAX_W || c.src_height > MAX_H || c.dst_width > max_dw || c.dst_height > max_dh) return false;
    if (c.src_pitch < c.src_width || c.dst_pitch < c.dst_width) return false;
    if (c.crop_width > c.src_width || c.crop_x > c.src_width - c.crop_width) return false;
    if (c.crop_height > c.src_height || c.crop_y > c.src_height - c.crop_height) return false;
    if (c.fit_mode == IMG_ROTATE_FIT_CALLER && (c.out_x >= c.dst_width || c.out_y >= c.dst_height)) return false;
    return true;
}

}  // namespace

extern "C" void img_rotate_cfg_init(uint32_t angle) { rotate_angle = angle; }

extern "C" int img_rotate(img_rotate_cfg *cfg)
{
    if (!cfg) return -1;
    memset(&G_rot, 0, sizeof G_rot);
    UW angle = 0;
    const int s = shift_of(cfg->op, &angle);
    if (s < 0) return -1;
    cfg_t c = *cfg;
    if (c.fit_mode != IMG_ROTATE_FIT_CALLER && !(s == 2 && angle != 0)) c.out_x = c.out_y = c.out_width = c.out_height = 0;
    UW *bytes_fields[] = {&c.src_pitch, &c.src_width, &c.crop_x, &c.crop_width,
                          &c.dst_pitch, &c.dst_width, &c.out_x, &c.out_width};
    for (UW *f : bytes_fields) *f >>= s;
    if (!acceptable(c, angle)) return -1;
    G_rot.key_mode = c.key_mode == IMG_ROTATE_KEY_ON;
    G_rot.key_color = c.key_color;
    const pixel_family &fam = families[s];
    const int rv = angle == 0 ? fam.copy(&c) : fam.turn(&c, angle);
    if (rv < 0) return rv;
    for (UW *f : bytes_fields) *f <<= s;
    cfg->crop_x = c.crop_x;
    cfg->crop_y = c.crop_y;
    cfg->crop_width = c.crop_width;
    cfg->crop_height = c.crop_height;
    cfg->out_x = c.out_x;
    cfg->out_y = c.out_y;
    cfg->out_width = c.out_width;
    cfg->out_height = c.out_height;
    return rv;
}
