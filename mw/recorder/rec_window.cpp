// Still and preview window rules.
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>

#include "recorder/rec_window.h"

namespace {

constexpr UW WIDE_DEVICE_MIN = 1280, WIDE_DEVICE_USABLE = 1278;
constexpr UH NO_DEVICE_W = 720, NO_DEVICE_H = 480;

UW wpart(UW code) { return code >> 8; }
UW hpart(UW code) { return code & 0xff; }

// One fitting of a picture of aspect A into a usable area of w x h with pixel aspect p.
struct fit_area {
    int uw, uh;
    float p;
    UH a;
    UW round_mask;   // 0xfffc (multiples of 4) or 0xfff0 (16)
    int full_w, full_h;   // the side that fills the area
};

// Fills the width: false when the height overflows.
bool fit_width(const fit_area &f, int *w, int *h, int *x, int *y)
{
    *w = f.full_w;
    *x = 0;
    const UW hh = static_cast<UW>(static_cast<float>(f.uw) * f.p);
    *h = static_cast<int>(((hh * hpart(f.a)) / wpart(f.a) + 3) & f.round_mask);
    *y = (f.uh - *h) / 2;
    return *h <= f.uh;
}

// Fills the height: false when the width overflows.
bool fit_height(const fit_area &f, int *w, int *h, int *x, int *y)
{
    *h = f.full_h;
    *y = 0;
    const UW ww = static_cast<UW>(static_cast<float>(f.uh) / f.p);
    *w = static_cast<int>(((ww * wpart(f.a)) / hpart(f.a) + 3) & f.round_mask);
    *x = (f.uw - *w) / 2;
    return *w <= f.uw;
}

// The first fit, then the other when it overflows; when both overflow the second is kept (the
// alternation would never end otherwise).
void fit(const fit_area &f, bool height_first, UH *w, UH *h, UH *x, UH *y)
{
    int iw, ih, ix, iy;
    const bool ok = height_first ? fit_height(f, &iw, &ih, &ix, &iy) : fit_width(f, &iw, &ih, &ix, &iy);
    if (!ok)
        height_first ? fit_width(f, &iw, &ih, &ix, &iy) : fit_height(f, &iw, &ih, &ix, &iy);
    *w = static_cast<UH>(iw);
    *h = static_cast<UH>(ih);
    *x = static_cast<UH>(ix);
    *y = static_cast<UH>(iy);
}

}  // namespace

void rec_display_device_of(const d1_chan &c, rec_display_device *d)
{
    memset(d, 0, sizeof *d);
    d->device = c.dev.type;
    if (c.dev.type == D1_DEV_NONE)
        return;
    const d1_win &video = c.scene[D1_WIN_VIDEO];
    d->aspect = static_cast<UW>(c.dev.ar);
    d->width = static_cast<UW>(video.w > 0 ? video.w : 0);
    d->height = static_cast<UW>(video.h > 0 ? video.h : 0);
    d->pixel_aspect = c.pixel_ar;
    d->byte[0] = c.vout_fmt;
    d->byte[1] = c.dsp_fmt;
}

int rec_read_display_device(UW channel, rec_display_device *d)
{
    d1_chan c;
    memset(&c, 0, sizeof c);
    c.dev.type = D1_DEV_NONE;
    const int r = VQP_display_cmd(D1_CMD_CHAN_INFO, channel, static_cast<UW>(reinterpret_cast<uintptr_t>(&c)));
    if (r < 0)
        c.dev.type = D1_DEV_NONE;
    rec_display_device_of(c, d);
    return r < 0 ? -1 : 0;
}

void rec_calc_still_window(rec_still_window *r)
{
    if (r->mode == 1) {
        const UW al = r->alignment ? r->alignment : 1;
        r->width = static_cast<UH>((r->width + al - 1) & (0x10000 - al));
        r->height = static_cast<UH>((r->height + 15) & ~15u);
        if (r->width > 1279 || r->height > 719)
            r->enlarge = 0;
        if (r->width < r->max_w && r->height < r->max_h && r->enlarge) {
            r->out_w = static_cast<UH>(r->width + (r->width >> 3));
            r->out_h = static_cast<UH>(r->height + (r->height >> 3));
        } else {
            r->enlarge = 0;
            r->out_w = r->width;
            r->out_h = r->height;
        }
    } else {
        r->enlarge = 0;
        r->out_w = r->width;
        r->out_h = r->height;
    }
    if (r->dst_code == r->src_code) {
        r->x = r->y = 0;
    } else if (r->dst_code == AR_16_9) {
        r->x = 0;
        r->y = static_cast<UH>((r->centre_y >> 16) - r->height / 2);
    } else {
        r->x = static_cast<UH>((r->centre_x >> 16) - r->width / 2);
        r->y = 0;
    }
    r->factor[0] = r->factor[1] = 0x10000;
}

void rec_fit_preview_window(rec_preview_window *r, const rec_display_device &d)
{
    if (d.width == 0) {
        r->flag_a = 1;
        r->byte_b = 0;
        r->width = NO_DEVICE_W;
        r->height = NO_DEVICE_H;
        r->x = r->y = 0;
        return;
    }
    const UH a = r->aspect ? r->aspect : static_cast<UH>(d.aspect);
    int uw = static_cast<int>(d.width), uh = static_cast<int>(d.height);
    if (r->channel == 0 && d.width >= WIDE_DEVICE_MIN) {
        uw = WIDE_DEVICE_USABLE;
        uh = static_cast<int>((d.height * (127800 / d.width)) / 100);
    }
    if (hpart(d.aspect) == 0 || hpart(a) == 0 || wpart(a) == 0 || d.pixel_aspect <= 0) {
        log_printf("Unknown device AR!! No preview AR adjusting!");
        r->width = static_cast<UH>(uw);
        r->height = static_cast<UH>(uh);
        r->x = r->y = 0;
    } else {
        const UW rd = (wpart(d.aspect) << 16) / hpart(d.aspect);
        const UW ra = (wpart(a) << 16) / hpart(a);
        const fit_area f = {uw, uh, d.pixel_aspect, a, 0xfffc, uw, uh};
        fit(f, ra < rd, &r->width, &r->height, &r->x, &r->y);
    }
    if (r->mode == 1 || r->mode == 3) {
        r->flag_a = r->option[0] == 0 && r->option[1] == 0 && d.byte[0] != 2 ? 1 : 0;
        r->byte_b = d.byte[1];
    }
}

void rec_calc_preview_ar_window(rec_preview_window *r)
{
    rec_display_device d;
    rec_read_display_device(r->channel, &d);
    rec_fit_preview_window(r, d);
}

namespace {

// The first fit of the twin by the device code: true for the height first.
bool twin_height_first(UH dev, UW pic)
{
    switch (dev) {
    case AR_3_4:
    case AR_2_3:
    case AR_9_16: return false;
    case AR_1_1:
    case AR_16_9: return true;
    case AR_3_2: return pic != AR_16_9;
    case AR_4_3: return pic == AR_1_1;
    default: log_printf("Unsupported device AR"); return false;
    }
}

}  // namespace

void rec_calc_preview_info_window(rec_preview_info_window *r)
{
    rec_display_device d;
    if (rec_read_display_device(r->channel, &d) < 0 || d.width == 0) {
        // No device: the built-in panel, whose size and aspect code its hook gives.
        log_printf("lcd panel not built");
        return;
    }
    const UH a = static_cast<UH>(r->aspect ? r->aspect : d.aspect);
    if (hpart(a) == 0 || wpart(a) == 0 || d.pixel_aspect <= 0) {
        log_printf("Unsupported device AR");
        return;
    }
    const int dw = static_cast<int>(d.width), dh = static_cast<int>(d.height);
    const fit_area f = {dw, dh, d.pixel_aspect, a, 0xfff0, dw & ~15, dh & ~15};
    fit(f, twin_height_first(static_cast<UH>(d.aspect), a), &r->width, &r->height, &r->x, &r->y);
}
