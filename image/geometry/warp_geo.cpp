// The warp core's window geometry: what part of the sensor frame the picture shows (the crop
// window), the rectangle the DSP processes around it (the dummy window, with room for the warp's
// displacements) and the sizes that keep the scalers away from "tiny" scaling ratios. All
// arithmetic on Q16 values runs in 64 bits: products of legal windows overflow 32.
#include "image/warp_geo.h"

#include <core/print.h>

// Works out, for each picture, which part of the sensor frame is shown, which larger rectangle is
// processed around it and how big the intermediate CFA image is. A crop window is computed first,
// then a dummy window around it, which may trim the crop in return. The full dummy calculation
// stores its result in the shared state below; the EIS variant reuses the stored size and moves
// only the position, and the coordinate transfer reads the stored video window. So a full
// calculation must have run for a mode before either of them gives useful numbers. Fitting the VIN
// width also leaves marks in that state which change later horizontal placement.
img_warp_geo_state img_warp_geo;

namespace {

using i64 = int64_t;

constexpr i64 one = 0x10000;

// Rounds a Q16 value up to whole pixels: 0x10000 gives 1, 0x10001 gives 2.
i64 ceil_q16(i64 v) { return (v + 0xffff) >> 16; }
UW up_to(UW v, UW a) { return (v + a - 1) / a * a; }

// The horizontal and vertical decimation factors of a sensor record.
UW dec_v(UW d) { return (d & 0xff) ? (d & 0xff) : 1; }
// Anything above bit 15 marks a record with separate factors, horizontal in bits 8 to 15 and
// vertical in the low byte. Otherwise the low byte serves both. So 0x10204 gives 2 across and 4
// down, while 0x02 gives 2 for both. A zero factor becomes 1, so callers can divide by the result.
UW dec_h(UW d)
{
    UW f = (d >> 16) ? ((d >> 8) & 0xff) : (d & 0xff);
    return f ? f : 1;
}

// A value divided by a factor: by its shift code, or by division when it has none.
i64 by_factor(i64 v, UW factor)
{
    // The two ways round negative values differently: -3 by factor 2 shifts to -2, while -4 by
    // factor 3 divides to -1.
    UW sft = img_warp_core_get_sft(factor);
    return sft == 255 ? v / i64(factor) : (v >> sft);
}

// Q16 edges, signed and wide, so that an edge left of or above the frame still shows as negative
// before it is narrowed to the unsigned window.
struct crop64 {
    i64 x0, y0, x1, y1;
};

// Zoom and shift without corrections: the margins are (size - size / zoom) / 2.
crop64 raw_crop(UW w, UW h, UW zoom_x, UW zoom_y, i64 shift_x, i64 shift_y, UW ext)
{
    // Zoom is Q16. For size 1920 and zoom 0x20000 the visible part is 960, leaving a margin of 480
    // on each side. Zoom 0 means no margin instead of a division by zero; a zoom below 0x10000
    // gives a negative margin, hence a window larger than the frame.
    auto margin = [](UW size, UW zoom) -> i64 {
        if (zoom == 0) return 0;
        i64 d = (i64(size) << 16) - (i64(size) << 32) / i64(zoom);
        return d / 2;
    };
    i64 mx = margin(w, zoom_x), my = margin(h, zoom_y);
    crop64 c;
    c.x0 = mx + shift_x;
    c.y0 = my + shift_y;
    c.x1 = (i64(w) << 16) - mx + shift_x;
    // Whole visible lines, because ext is a Q16 amount per line: 540 lines with ext 655 lower the
    // bottom edge by about 5.4 lines. The top edge does not move.
    i64 crop_h = ((i64(h) << 16) - 2 * my) >> 16;
    c.y1 = (i64(h) << 16) - my + i64(ext) * crop_h + shift_y;
    return c;
}

int ipart(i64 v) { return int(v >> 16); }

}  // namespace

// 255 means "no shift for this factor", so callers must test for it before shifting. Factor 0
// counts as 1.
extern "C" UW img_warp_core_get_sft(UW factor)
{
    switch (factor) {
    case 0:
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 255;
    }
}

// The inverse for codes 0 to 3. Here 255 is an error value, not a factor to scale by.
extern "C" UW img_warp_core_get_smp_factor(UW sft)
{
    if (sft <= 3) return 1u << sft;
    log_printf_color(COLOR_RED, "img_warp_core_get_smp_factor(): Unknown sft %d", int(sft));
    return 255;
}

// Corrects the raw window instead of refusing it. The left and top edges come first, then the
// minimum height, then the right and bottom edges, because the earlier steps can push the window
// past the far side. Where there is room the window slides and keeps its size: 1920 wide at zoom 2
// with a shift of 600 pixels gives 1080 to 2040, which becomes 960 to 1920.
extern "C" void img_warp_core_calc_ssr_crop_win(UW w, UW h, UW zoom_x, UW zoom_y, W shift_x, W shift_y, UW ext,
                                                img_warp_q16_win *crop)
{
    crop64 c = raw_crop(w, h, zoom_x, zoom_y, shift_x, shift_y, ext);
    const i64 W16 = i64(w) << 16, H16 = i64(h) << 16;
    if (c.x0 < 0) {
        // The far edge moves by the same amount, and must do so before the near edge is zeroed, or
        // the distance is lost.
        log_printf("ssr_crop_info.left_top_x %d < 0", ipart(c.x0));
        c.x1 -= c.x0;
        c.x0 = 0;
    }
    if (c.y0 < 0) {
        log_printf("ssr_crop_info.left_top_y %d < 0", ipart(c.y0));
        c.y1 -= c.y0;
        c.y0 = 0;
    }
    const i64 min_h = 28 * one;
    if (c.y1 - c.y0 < min_h) {
        i64 missing = min_h - (c.y1 - c.y0);
        // Half the missing lines go above and the rest below. A window from 2 to 22 lacks 8 lines:
        // 4 should go up but only 2 fit, so 6 go down and the result is 0 to 28.
        i64 up = missing / 2;
        // A window at the top edge grows downwards by what it cannot grow upwards.
        if (up > c.y0) up = c.y0;
        c.y0 -= up;
        c.y1 += missing - up;
        log_printf("act_h must be larger than 28; modified top_left_y:%d and bot_right_y:%d", ipart(c.y0),
                   ipart(c.y1));
    }
    if (c.x1 > W16) {
        log_printf("ssr_crop_info.right_bot_x %d > width %d", ipart(c.x1), int(w));
        i64 excess = c.x1 - W16;
        c.x1 = W16;
        // The window is wider than the frame can hold, so it ends up covering the full width and
        // loses size.
        if (c.x0 < excess) {
            log_printf("ssr_crop_info->left_top_x %d < compensate_x %d!!", ipart(c.x0), ipart(excess));
            c.x0 = 0;
        } else {
            c.x0 -= excess;
        }
    }
    if (c.y1 > H16) {
        log_printf("ssr_crop_info.right_bot_y %d > height %d", ipart(c.y1), int(h));
        i64 excess = c.y1 - H16;
        c.y1 = H16;
        if (c.y0 < excess) {
            log_printf("ssr_crop_info->left_top_y %d < compensate_y %d!!", ipart(c.y0), ipart(excess));
            c.y0 = 0;
        } else {
            c.y0 -= excess;
        }
    }
    crop->left_top_x = UW(c.x0);
    crop->left_top_y = UW(c.y0);
    crop->right_bot_x = UW(c.x1);
    crop->right_bot_y = UW(c.y1);
}

// Tests the raw window without changing anything, and returns -1 at the first side that lies
// outside. Shift and ext are divided by the decimation first, to match the record's width and
// height. An edge exactly on the frame border passes.
extern "C" ER img_warp_core_check_ssr_crop(const img_warp_ssr_win *ssr, UW zoom_x, UW zoom_y, W shift_x, W shift_y,
                                           UW ext)
{
    UW fh = dec_h(ssr->decimation), fv = dec_v(ssr->decimation);
    crop64 c = raw_crop(ssr->width, ssr->height, zoom_x, zoom_y, by_factor(shift_x, fh), by_factor(shift_y, fv),
                        UW(by_factor(ext, fv)));
    if (c.x0 < 0) {
        log_printf("ssr_crop_info.left_top_x %d < 0", ipart(c.x0));
        return -1;
    }
    if (c.y0 < 0) {
        log_printf("ssr_crop_info.left_top_y %d < 0", ipart(c.y0));
        return -1;
    }
    if (c.x1 > (i64(ssr->width) << 16)) {
        log_printf("ssr_crop_info.right_bot_x %d > width %d", ipart(c.x1), int(ssr->width));
        return -1;
    }
    if (c.y1 > (i64(ssr->height) << 16)) {
        log_printf("ssr_crop_info.right_bot_y %d > height %d", ipart(c.y1), int(ssr->height));
        return -1;
    }
    return 0;
}

// Grows the crop by the margins, then aligns and clamps the result to the frame. Both windows are
// outputs: the crop's right and bottom edges are cut back if the dummy window cannot reach them.
// The order matters, since each rounding up can break the frame limit, which is therefore applied
// again after it.
extern "C" void img_warp_core_calc_dummy_win(UW path, UW w, UW h, img_warp_q16_win *crop, UW main_h,
                                             img_warp_win *dummy)
{
    const img_warp_geo_state &g = img_warp_geo;
    const UW mode = path & 0xf;
    const i64 W_ = w, H_ = h;

    // Vertical.
    i64 c = ceil_q16(i64(crop->right_bot_y) - i64(crop->left_top_y));
    i64 t = ceil_q16(H_ * g.margin_top), b = ceil_q16(H_ * g.margin_bottom);
    i64 y0 = crop->left_top_y >> 16;
    i64 y = y0 < t ? 0 : y0 - t;
    i64 hh = c + t + b + 1;
    const i64 up_ratio = c ? (i64(main_h) << 16) / c : 0;
    if (mode == 0 || mode == 8) {
        // Enlarging more than twofold takes four further lines above the crop, or as many as
        // exist. The height grows by what the start gives up, so the bottom edge stays where it
        // was.
        if (up_ratio > 0x20000) {
            if (y < 4) {
                hh += y;
                y = 0;
            } else {
                y -= 4;
                hh += 4;
            }
        }
        if (hh < 32) {
            hh = 32;
            if (y + 32 > H_) y = y - (y + 32 - H_) < 0 ? 0 : y - (y + 32 - H_);
        }
    }
    // The start must be even; the added line keeps the bottom edge in place.
    if (y & 1) {
        y -= 1;
        hh += 1;
    }
    hh = (hh + 1) & ~i64(1);
    if (hh > H_) hh = H_;
    if (y > H_ - hh) y = H_ - hh;
    if (g.pipe_kind == 2 && up_ratio > one) {
        // This pipe takes heights in multiples of 16 when enlarging. If rounding up leaves the
        // frame, the frame height is rounded down instead: 1080 becomes 1072.
        hh = (hh + 15) & ~i64(15);
        if (hh > H_) hh = H_ & ~i64(15);
        if (y > H_ - hh) y = H_ - hh;
    }
    if (hh < 96) hh = 96;
    // A 96-line floor must not push the window past the sensor's bottom.
    if (hh > H_) hh = H_;
    if (y > H_ - hh) y = H_ - hh;

    // Horizontal.
    i64 l = ceil_q16(W_ * g.margin_left), r = ceil_q16(W_ * g.margin_right);
    i64 x0 = crop->left_top_x >> 16;
    // After the VIN width has been cut, the start is the crop's own left edge, without the left
    // margin taken off.
    i64 x = g.tiny_applied ? x0 : (x0 < l ? 0 : x0 - l);
    i64 ww = ceil_q16(i64(crop->right_bot_x) - i64(crop->left_top_x)) + l + r + 1;
    if (x & 1) {
        x -= 1;
        ww += 1;
    }
    ww = (ww + 3) & ~i64(3);
    if (ww > W_) ww = W_ & ~i64(3);
    // A cut VIN still allows positions across its former width: with 2000 cut to 1920 and a window
    // of 1920, x may go up to 80 rather than 0.
    i64 room = (g.pre_tiny_vin_w ? i64(g.pre_tiny_vin_w) : W_) - ww;
    if (room < 0) room = 0;
    if (x > room) x = room;
    if (g.pipe_kind == 3) {
        // Aligns the start down to 32 and keeps the right edge: x 70 becomes 64 and the width
        // grows by 6. The width must be changed first, while x still holds the remainder.
        ww += x % 32;
        x -= x % 32;
    }
    if (g.stereo_sel && g.stereo_on && ww > W_ / 2) ww = W_ / 2;

    dummy->x = UW(x);
    dummy->y = UW(y);
    dummy->w = UW(ww);
    dummy->h = UW(hh);
    // The EIS variant later takes its size from here. For video the position is kept too, for the
    // coordinate transfer; modes 1 to 10 keep their size alone, and higher ones store nothing.
    if (mode == 0) {
        img_warp_geo.video_dummy_x = dummy->x;
        img_warp_geo.video_dummy_y = dummy->y;
        img_warp_geo.video_dummy_w = dummy->w;
        img_warp_geo.video_dummy_h = dummy->h;
    } else if (mode < 11) {
        img_warp_geo.still_dummy_w[mode] = dummy->w;
        img_warp_geo.still_dummy_h[mode] = dummy->h;
    }

    // The crop window must lie inside what the DSP processes.
    i64 crop_r = ceil_q16(crop->right_bot_x), crop_b = ceil_q16(crop->right_bot_y);
    if (crop_r > x + ww) {
        log_printf_color(COLOR_RED,
                         "Detect dummy window cannot cover actual window. ssr_crop_win_x (%d ~ %d), dummy_x (%d ~ %d)",
                         int(crop->left_top_x >> 16), int(crop_r), int(x), int(x + ww));
        // Cuts whole pixels only, so the edge keeps its Q16 fraction.
        crop->right_bot_x = UW(i64(crop->right_bot_x) - ((crop_r - x - ww) << 16));
    }
    if (crop_b > y + hh) {
        log_printf_color(COLOR_RED,
                         "Detect dummy window cannot cover actual window. ssr_crop_win_y (%d ~ %d), dummy_y (%d ~ %d)",
                         int(crop->left_top_y >> 16), int(crop_b), int(y), int(y + hh));
        crop->right_bot_y = UW(i64(crop->right_bot_y) - ((crop_b - y - hh) << 16));
    }
}

// Computes v * num / den, with a zero on either side taken as 1. Ratios of 1, 2, 4 or 8 avoid the
// division, and shrinking by them rounds negative values down, whereas the general path truncates
// toward zero. Growing multiplies rather than shifts because v may be negative.
extern "C" int64_t img_warp_core_rescale(int64_t v, UW num, UW den)
{
    num = num ? num : 1, den = den ? den : 1;
    if (num % den == 0) {
        const UW sft = img_warp_core_get_sft(num / den);
        if (sft != 255) return v * (i64(1) << sft);
    } else if (den % num == 0) {
        const UW sft = img_warp_core_get_sft(den / num);
        if (sft != 255) return v >> sft;
    }
    return v * i64(num) / i64(den);
}

// Converts a mode's windows in place to the pixels of the full view. With decimation 4 in the mode
// and 2 in the full view the ratio is 2:1, so x 100 becomes 200 plus the offset between the
// starts. If a record is missing or the full view has no decimation, the windows stay untouched
// and the ratio is 1:1.
extern "C" void img_warp_core_calc_video_win(const img_warp_ssr_win *mode_geo, const img_warp_ssr_win *full_geo,
                                             img_warp_q16_win *crop, img_warp_win *dummy, img_warp_view_ratio *ratio)
{
    *ratio = img_warp_view_ratio{1, 1, 1, 1};
    if (!mode_geo || !full_geo || !full_geo->decimation) return;
    UW hn = dec_h(mode_geo->decimation), hd = dec_h(full_geo->decimation);
    UW vn = dec_v(mode_geo->decimation), vd = dec_v(full_geo->decimation);
    // Euclid's algorithm. Both factors are at least 1, so the divisor found is never zero.
    auto reduce = [](UW &n, UW &d) {
        UW a = n, b = d;
        while (b) {
            const UW t = a % b;
            a = b, b = t;
        }
        n /= a, d /= a;
    };
    reduce(hn, hd);
    reduce(vn, vd);
    *ratio = img_warp_view_ratio{hn, hd, vn, vd};
    // The offset between the starts, in full-view pixels.
    const i64 ox = by_factor(i64(mode_geo->start_x) - i64(full_geo->start_x), dec_h(full_geo->decimation));
    const i64 oy = by_factor(i64(mode_geo->start_y) - i64(full_geo->start_y), dec_v(full_geo->decimation));
    auto q16x = [&](UW v) { return UW(img_warp_core_rescale(i64(v), hn, hd) + (ox << 16)); };
    auto q16y = [&](UW v) { return UW(img_warp_core_rescale(i64(v), vn, vd) + (oy << 16)); };
    crop->left_top_x = q16x(crop->left_top_x), crop->right_bot_x = q16x(crop->right_bot_x);
    crop->left_top_y = q16y(crop->left_top_y), crop->right_bot_y = q16y(crop->right_bot_y);
    dummy->x = UW(img_warp_core_rescale(dummy->x, hn, hd) + ox);
    dummy->y = UW(img_warp_core_rescale(dummy->y, vn, vd) + oy);
    // Sizes are scaled but take no offset.
    dummy->w = UW(img_warp_core_rescale(dummy->w, hn, hd));
    dummy->h = UW(img_warp_core_rescale(dummy->h, vn, vd));
}

extern "C" UW img_warp_core_cfa_max(void) { return img_warp_geo.pipe_kind == 3 ? 3328 : 1920; }

// Cuts a VIN width that lies less than a sixteenth above a limit down to that limit, with the
// height in proportion: 2000 x 1125 against 1920 becomes 1920 x 1080. The main width is tried
// second and sees the result of the first pass. The height is finally rounded down to a multiple
// of 4, even if nothing was cut.
extern "C" void img_warp_core_fit_vin(UW *vin_w, UW *vin_h, UW main_w)
{
    img_warp_geo_state &g = img_warp_geo;
    auto fit = [&](UW limit, const char *debug_fmt) {
        UW w = *vin_w, h = *vin_h;
        if (!(limit < w && w < limit + limit / 16)) return;
        UW adj_h = UW(uint64_t(limit) * h / w);
        if (!g.reduce_vin_win) {
            // The window stays as it is, and so do the shift and the remembered width.
            log_printf_color(COLOR_RED, "detect tiny scaling %d -> %d, but reduce_vin_win function is turned off.",
                             int(w), int(limit));
            return;
        }
        // Keeps the width from before the first cut, so a second pass does not replace it. Nothing
        // here clears the mark or the width, and they carry over to later calls.
        if (!g.tiny_applied || !g.pre_tiny_vin_w) g.pre_tiny_vin_w = w;
        g.tiny_applied = 1;
        // Half the removed width in Q16: 80 pixels add a shift of 40. It accumulates over passes
        // and calls.
        g.shift_x += W((w - limit) * 0x8000u);
        if (g.debug) log_printf(debug_fmt, int(w), int(limit), int(h), int(adj_h));
        *vin_w = limit;
        *vin_h = adj_h;
    };
    fit(img_warp_core_cfa_max(), "To avoid tiny scaling between vin & cfa, assign vin_w from %d to %d, vin_h from %d to %d");
    fit(main_w, "To avoid tiny scaling between vin & main, assign vin_w from %d to %d, vin_h from %d to %d");
    *vin_h &= ~3u;
}

// Moves an output size s that is slightly below the source d out of the narrow band. For d 1920, a
// gap of up to 58 pixels goes to the full size (1900 gives 1920), a larger gap below 120 goes to
// 15/16 (1850 gives 1800), and anything smaller is kept (1700 stays).
extern "C" UW img_warp_core_cfa_tiny(UW d, UW s, UW bound)
{
    if (s >= d) return d < bound ? d : bound;
    uint64_t gap = uint64_t(d - s) << 16;
    if (gap <= uint64_t(d) * 1984) return d < bound ? d : bound;
    if (gap < (uint64_t(d) << 16) / 16) {
        UW widened = UW(uint64_t(d) * 15 / 16);
        return widened < bound ? widened : bound;
    }
    return s;
}

extern "C" void img_warp_core_cfa_size(const img_warp_cfa_in *in, UW *cfa_w, UW *cfa_h)
{
    const UW cmax = img_warp_core_cfa_max();
    UW dw = in->dummy_w, dh = in->dummy_h, mw = in->main_w, mh = in->main_h;
    if (img_warp_geo.pipe_kind == 2) dh = in->vin_h < dh ? (in->vin_h & ~15u) : (dh & ~15u);
    // About 95 percent of the clock: 51/1024 is held back.
    const uint64_t F = in->idsp_hz, budget = F - (F >> 10) * 51;
    auto blend = [](UW m, UW d, uint64_t r) {
        return m < d ? UW((uint64_t(m) * (1024 - r) + uint64_t(d) * r) >> 10)
                     : UW((uint64_t(m) * r + uint64_t(d) * (1024 - r)) >> 10);
    };
    UW w = 0, h = 0;
    // Weight 1024 picks the larger of main and dummy size, 0 the smaller, and the dummy size caps
    // both. The weight falls by 100 until the load fits the budget; 24 is turned into 0, where the
    // loop ends whether it fits or not.
    for (int r = in->cfa_at_main ? 0 : 1024;; r -= 100) {
        if (r < 100) r = 0;
        w = blend(mw, dw, uint64_t(r));
        if (w > dw) w = dw;
        if (w > cmax) w = cmax;
        h = blend(mh, dh, uint64_t(r));
        if (h > dh) h = dh;
        // Scales the frame's total lines to the taller of CFA and main height. With 1125 total
        // lines and all heights 1080 this gives 1124 after truncation.
        uint64_t lines = dh ? (uint64_t(h > mh ? h : mh) * (uint64_t(in->total_lines) * 1024 / dh)) >> 10 : 0;
        if (uint64_t(w) * lines * in->frame_rate < budget || r == 0) break;
    }
    w = img_warp_core_cfa_tiny(dw, w, cmax);
    h = img_warp_core_cfa_tiny(dh, h, 0xffffffffu);
    w = up_to(w, 2);
    h = up_to(h, 2);
    // Replaces the height found above with one derived from the final width, so it must follow the
    // width's rounding. The override comes last and is taken as given.
    if (in->keep_aspect && in->vin_w) h = up_to(UW(uint64_t(w) * in->vin_h / in->vin_w), 2);
    if (in->override_on) {
        w = in->override_w;
        h = in->override_h;
    }
    *cfa_w = w;
    *cfa_h = h;
}

// Follows the moving crop with a window of constant size. A pending change flag leads to one full
// calculation instead and is consumed by it.
extern "C" void img_warp_core_calc_eis_dummy_win(UW path, UW w, UW h, img_warp_q16_win *crop, UW main_h,
                                                 img_warp_win *dummy)
{
    img_warp_geo_state &g = img_warp_geo;
    if (g.main_changed || g.zoom_changed || g.force_recalc) {
        g.main_changed = g.zoom_changed = g.force_recalc = 0;
        img_warp_core_calc_dummy_win(path, w, h, crop, main_h, dummy);
        return;
    }
    const UW mode = path & 0xf;
    const i64 dw = mode == 0 ? g.video_dummy_w : g.still_dummy_w[mode < 11 ? mode : 0];
    const i64 dh = mode == 0 ? g.video_dummy_h : g.still_dummy_h[mode < 11 ? mode : 0];
    const i64 W_ = w, H_ = h;

    i64 c = ceil_q16(i64(crop->right_bot_y) - i64(crop->left_top_y));
    i64 y = (crop->left_top_y >> 16) - ceil_q16(H_ * g.margin_top);
    if (y < 0) y = 0;
    if (c && (i64(main_h) << 16) / c > 0x20000) y = y < 4 ? 0 : y - 4;
    if (y & 1) y -= 1;
    // Must precede the horizontal part, which starts from the shifted crop. With 1080 lines, a
    // height of 900 and y at 190, the window stops at 180 and 10 lines remain; a skew of 0x4000
    // per line then moves the crop 2.5 pixels.
    if (y > H_ - dh) {
        // Rolling-shutter skew: the lines the window could not move down shift it sideways.
        i64 lines = y - (H_ - dh < 0 ? 0 : H_ - dh);
        y = H_ - dh < 0 ? 0 : H_ - dh;
        i64 skew = i64(g.hor_skew) * lines;
        crop->left_top_x = UW(i64(crop->left_top_x) + skew);
        crop->right_bot_x = UW(i64(crop->right_bot_x) + skew);
    }
    i64 x = i64(crop->left_top_x >> 16);
    if (!g.tiny_applied) {
        x -= ceil_q16(W_ * g.margin_left);
        if (x < 0) x = 0;
    }
    if (x & 1) x -= 1;
    i64 room = (g.pre_tiny_vin_w ? i64(g.pre_tiny_vin_w) : W_) - dw;
    if (room < 0) room = 0;
    if (x > room) x = room;
    dummy->x = UW(x);
    dummy->y = UW(y);
    dummy->w = UW(dw);
    dummy->h = UW(dh);
    if (mode == 0) {
        g.video_dummy_x = dummy->x;
        g.video_dummy_y = dummy->y;
    }

    i64 crop_r = ceil_q16(crop->right_bot_x), crop_b = ceil_q16(crop->right_bot_y);
    if (crop_r > x + dw) {
        log_printf_color(COLOR_RED,
                         "EIS detect dummy window cannot cover actual window. ssr_crop_win_x (%d ~ %d), dummy_x (%d ~ %d)",
                         int(crop->left_top_x >> 16), int(crop_r), int(x), int(x + dw));
        // The size is fixed here, so an uncovered edge can only be met by trimming the crop.
        crop->right_bot_x = UW(i64(crop->right_bot_x) - ((crop_r - x - dw) << 16));
    }
    if (crop_b > y + dh) {
        log_printf_color(COLOR_RED,
                         "EIS detect dummy window cannot cover actual window. ssr_crop_win_y (%d ~ %d), dummy_y (%d ~ %d)",
                         int(crop->left_top_y >> 16), int(crop_b), int(y), int(y + dh));
        crop->right_bot_y = UW(i64(crop->right_bot_y) - ((crop_b - y - dh) << 16));
    }
}

// Type 0 goes from virtual to sensor and main coordinates, type 1 from sensor to main, type 2 from
// main to virtual. Virtual units divide the video dummy window into 4096 parts each way: x 1024 of
// a 1920 window is pixel 480. Only type 0 accepts a null main window. An unknown type returns -1
// and writes nothing.
extern "C" ER img_warp_core_transfer_coord(UW type, img_warp_coord_win *virt, img_warp_coord_win *ssr,
                                           img_warp_coord_win *main_win)
{
    const img_warp_geo_state &g = img_warp_geo;
    const i64 fh = g.dec_h ? g.dec_h : 1, fv = g.dec_v ? g.dec_v : 1;
    const i64 dw = g.video_dummy_w, dh = g.video_dummy_h;
    const i64 mw = g.main_w, mh = g.main_h;
    switch (type) {
    case 0: {
        // Virtual units over the dummy window, then the dummy and VIN offsets, then native pixels.
        i64 x = (i64(virt->x) * dw) >> 12, y = (i64(virt->y) * dh) >> 12;
        i64 w = (i64(virt->w) * dw) >> 12, h = (i64(virt->h) * dh) >> 12;
        *ssr = {W((x + g.video_dummy_x + g.vin_start_x) * fh), W((y + g.video_dummy_y + g.vin_start_y) * fv),
                W(w * fh), W(h * fv), {0, 0}};
        if (main_win)
            *main_win = {W(dw ? x * mw / dw : 0), W(dh ? y * mh / dh : 0), W(dw ? w * mw / dw : 0),
                         W(dh ? h * mh / dh : 0), {0, 0}};
        return 0;
    }
    case 1: {
        i64 x = i64(ssr->x) / fh - g.vin_start_x - g.video_dummy_x;
        i64 y = i64(ssr->y) / fv - g.vin_start_y - g.video_dummy_y;
        // A start left of or above the dummy window, or no stored window, yields all ones with
        // return value 0, so callers must check the window itself.
        if (x < 0 || y < 0 || dw == 0 || dh == 0) {
            *main_win = {W(0xffffffff), W(0xffffffff), W(0xffffffff), W(0xffffffff), {0xffffffff, 0xffffffff}};
            return 0;
        }
        *main_win = {W(x * mw / dw), W(y * mh / dh), W(i64(ssr->w) / fh * mw / dw), W(i64(ssr->h) / fv * mh / dh),
                     {0, 0}};
        return 0;
    }
    case 2: {
        i64 x = mw ? (i64(main_win->x) << 12) / mw : 0, y = mh ? (i64(main_win->y) << 12) / mh : 0;
        i64 w = mw ? (i64(main_win->w) << 12) / mw : 0, h = mh ? (i64(main_win->h) << 12) / mh : 0;
        if (x < 0) {
            log_printf("virtual window left x:  %d < 0", int(x));
            x = 0;
        }
        if (y < 0) {
            log_printf("virtual window up y:  %d < 0", int(y));
            y = 0;
        }
        // The start is kept and the size gives way: x 3072 with w 2048 leaves w 1024.
        if (x + w > 4096) {
            log_printf("virtual window right x (%d + %d):  %d > 4096", int(x), int(w), int(x + w));
            w = 4096 - x;
        }
        if (y + h > 4096) {
            log_printf("virtual window down y (%d + %d):  %d > 4096", int(y), int(h), int(y + h));
            h = 4096 - y;
        }
        *virt = {W(x), W(y), W(w), W(h), {0, 0}};
        return 0;
    }
    default:
        log_printf("unknown warp coordinate tranfer type %d", int(type));
        return -1;
    }
}
