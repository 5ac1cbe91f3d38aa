// The photo pipe's arithmetic and drawing on decoded pictures: the pan by rotation, the cross
// effect's frames, and the border and grid outlines drawn into the luma and chroma planes.
#include <cstddef>
#include <cstdint>

#include "plyr_photo_int.h"

namespace {

constexpr UW TICKS = 180000;
constexpr UW PERIOD_0 = 6006, PERIOD_1 = 3003;
constexpr UW GRID_THICK = 2;

void fill_span(const plyr_photo_yuv *pic, W x0, W y0, W x1, W y1, UB Y, UB U, UB V)
{
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > W(pic->width)) x1 = W(pic->width);
    if (y1 > W(pic->height)) y1 = W(pic->height);
    if (x0 >= x1 || y0 >= y1) return;
    UB *luma = reinterpret_cast<UB *>(uintptr_t(pic->luma));
    UB *chroma = reinterpret_cast<UB *>(uintptr_t(pic->chroma));
    for (W r = y0; r < y1; r++)
        for (W c = x0; c < x1; c++) luma[size_t(r) * pic->pitch + size_t(c)] = Y;
    for (W r = y0 / 2; r < (y1 + 1) / 2; r++)
        for (W c = x0; c < x1; c++) chroma[size_t(r) * pic->pitch + size_t(c)] = (c & 1) ? V : U;
}

}  // namespace

void plyr_photo_pan(UW rotation, W dx, W dy, W *cx, W *cy)
{
    switch (rotation) {
    case 1: *cx += dy, *cy -= dx; break;
    case 2: *cx -= dy, *cy += dx; break;
    case 3: *cx -= dx, *cy -= dy; break;
    case 4: *cx -= dx, *cy += dy; break;
    default: *cx += dx, *cy += dy; break;
    }
}

void plyr_photo_cross_frames(UW steps, UW ms, UW rate_code, UW *frames, UW *step)
{
    const UW period = rate_code == 0 ? PERIOD_0 : rate_code == 1 ? PERIOD_1 : TICKS / rate_code;
    // A 64-bit product: durations past about 23 s overflow 32 bits; a short one still has a frame.
    uint64_t f = period ? uint64_t(ms) * TICKS / period / 1000 : 1;
    if (f == 0) f = 1;
    if (f > 0xffffffffu) f = 0xffffffffu;
    *frames = UW(f);
    const UW s = UW(steps / f);
    *step = s ? s : 1;
}

UW plyr_photo_border_width(UW given, UW pic_w)
{
    if (given) return given < 2 ? 2 : given;
    const UW w = (pic_w >> 9) * 2;
    return w < 2 ? 2 : w;
}

void plyr_photo_draw_rect(const plyr_photo_yuv *pic, W x, W y, W w, W h, UW thick, UB Y, UB U, UB V)
{
    if (pic == nullptr || pic->luma == 0 || pic->chroma == 0 || w <= 0 || h <= 0) return;
    W t = W(thick & ~1u);
    if (t == 0) t = 1;
    fill_span(pic, x, y, x + w, y + t, Y, U, V);
    fill_span(pic, x, y + h - t, x + w, y + h, Y, U, V);
    fill_span(pic, x, y, x + t, y + h, Y, U, V);
    fill_span(pic, x + w - t, y, x + w, y + h, Y, U, V);
}

void plyr_photo_draw_grid(const plyr_photo_yuv *pic, const plyr_photo_ctrl *p)
{
    if (pic == nullptr || p->grid_cells == nullptr || p->grid_rows == 0 || p->grid_cols == 0) return;
    const W cw = W(pic->width / p->grid_cols), ch = W(pic->height / p->grid_rows);
    for (UW r = 0; r < p->grid_rows; r++)
        for (UW c = 0; c < p->grid_cols; c++)
            if (p->grid_cells[r * p->grid_cols + c] > p->grid_index)
                plyr_photo_draw_rect(pic, W(c) * cw, W(r) * ch, cw, ch, GRID_THICK, 16, 128, 128);
}
