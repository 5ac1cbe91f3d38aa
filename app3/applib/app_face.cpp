// The face-detection front end's software scaler and coordinate conversion.
#include <string.h>

#include <core/print.h>

#include "app3/app_face.h"

namespace {

constexpr UH A169 = 0x1009, A43 = 0x0403, A32 = 0x0302;
#define FACE_BASE_ROWS                                                                                            \
    {A169, 960, 180, 320, 180, 0x0102}, {A169, 960, 240, 320, 180, 0x0302}, {A43, 960, 240, 320, 240, 0x0102},    \
        {A43, 720, 240, 320, 240, 0x0105}, {A32, 960, 216, 320, 216, 0x0102}, {A32, 816, 240, 272, 180, 0x0302}
constexpr app_face_combo COMBOS[APP_FACE_COMBOS] = {
    FACE_BASE_ROWS, FACE_BASE_ROWS, FACE_BASE_ROWS,
    {A43, 240, 168, 240, 168, 0x0101}, {A43, 288, 240, 320, 180, 0x0301}, {A169, 320, 180, 320, 180, 0x0101},
    {A169, 320, 240, 320, 240, 0x0101}, {A169, 960, 360, 320, 180, 0x0d02}, {A43, 960, 480, 320, 240, 0x0d02},
    {A32, 960, 428, 320, 214, 0x0d02}, {A32, 800, 240, 360, 240, 0x0111}, {A32, 960, 208, 320, 208, 0x0102},
    {A169, 960, 176, 320, 176, 0x0102}, {A169, 960, 352, 320, 176, 0x0d02},
};
#undef FACE_BASE_ROWS
UW cached;

// Horizontal patterns over 16-bit units: the units kept of each group (11: three become four).
struct hpattern {
    UW group;
    UB keep[10];
    UW kept;
};
constexpr hpattern H_COPY = {1, {0}, 1};
constexpr hpattern H_THIRD = {3, {0}, 1};
constexpr hpattern H_NINE = {9, {0, 2, 4, 6}, 4};
constexpr hpattern H_TWENTY = {20, {1, 3, 5, 7, 9, 12, 14, 16, 18}, 9};
constexpr hpattern H_STRETCH = {3, {0, 1, 2, 2}, 4};

void row(const UH *src, UH *dst, UW units, const hpattern &p)
{
    UW o = 0;
    for (UW g = 0; g + p.group <= units; g += p.group)
        for (UW k = 0; k < p.kept; k++) dst[o++] = src[g + p.keep[k]];
}

}  // namespace

extern "C" const app_face_combo *app_face_combo_at(UW index) { return index < APP_FACE_COMBOS ? &COMBOS[index] : nullptr; }

extern "C" int app_face_find_combo(UW aspect, UW w, UW h)
{
    auto match = [&](UW i) { return COMBOS[i].aspect == aspect && COMBOS[i].src_w == w && COMBOS[i].src_h == h; };
    if (cached < APP_FACE_COMBOS && match(cached))
        return static_cast<int>(cached);
    for (UW i = 0; i < APP_FACE_COMBOS; i++)
        if (match(i)) {
            cached = i;
            return static_cast<int>(i);
        }
    return -1;
}

extern "C" int app_specific_software_scalar(const UB *src, UB *dst, UW src_pitch, const app_face_combo *c, UW rows)
{
    const UW product = (c->mode & 0xffu) * (c->mode >> 8);
    const hpattern *h = nullptr;
    bool three_of_four = false, every_second = false;
    switch (product) {
    case 1: h = &H_COPY; break;
    case 2: h = &H_THIRD; break;
    case 3: h = &H_COPY, three_of_four = true; break;
    case 5: h = &H_NINE; break;
    case 6: h = &H_THIRD, three_of_four = true; break;
    case 11: h = &H_STRETCH; break;
    case 17: h = &H_TWENTY; break;
    case 26: h = &H_THIRD, every_second = true; break;
    default: log_printf("ERR: app_specific_software_scalar : unsupport scale mode"); return -1;
    }
    const UW units = c->src_w / 2u;
    UW out = 0;
    for (UW r = 0; r < rows; r++) {
        if ((three_of_four && r % 4 == 2) || (every_second && r % 2))
            continue;
        const UH *s = reinterpret_cast<const UH *>(src + r * src_pitch);
        UH *d = reinterpret_cast<UH *>(dst + out * APP_FACE_W);
        if (h == &H_COPY)
            memcpy(d, s, c->src_w);
        else
            row(s, d, units, *h);
        out++;
    }
    return 0;
}

extern "C" int app_face_scale_main(UW aspect, const app_face_image *src, UB *work, UH *out_w, UH *out_h)
{
    const int i = app_face_find_combo(aspect, src->width, src->height);
    if (i < 0) {
        log_printf("ERR: face smile detection has not supported such scaling combination (ar, w, h) = (%d, %d, %d)",
                   static_cast<int>(aspect), src->width, src->height);
        return -1;
    }
    const app_face_combo &c = COMBOS[i];
    UB *luma = work, *chroma = work + APP_FACE_CHROMA_OFFSET;
    if (c.out_w < APP_FACE_W) {
        memset(luma, APP_FACE_PAD_Y, APP_FACE_W * APP_FACE_H);
        memset(chroma, APP_FACE_PAD_UV, APP_FACE_W * APP_FACE_H / 2u);
    } else if (c.out_h < APP_FACE_H) {
        memset(luma + c.out_h * APP_FACE_W, APP_FACE_PAD_Y, (APP_FACE_H - c.out_h) * APP_FACE_W);
        memset(chroma + c.out_h / 2u * APP_FACE_W, APP_FACE_PAD_UV, (APP_FACE_H - c.out_h) / 2u * APP_FACE_W);
    }
    const UB *sl = reinterpret_cast<const UB *>(static_cast<uintptr_t>(src->luma));
    const UB *sc = reinterpret_cast<const UB *>(static_cast<uintptr_t>(src->chroma));
    // The 4:2:0 chroma plane holds half the rows of the luma plane.
    if (app_specific_software_scalar(sl, luma, src->pitch, &c, c.src_h) < 0 ||
        app_specific_software_scalar(sc, chroma, src->pitch, &c, c.src_h / 2u) < 0)
        return -1;
    *out_w = c.out_w;
    *out_h = c.out_h;
    return 0;
}

extern "C" void app_face_convert(UW l, UW t, UW r, UW b, UW work_w, UW work_h, app_face_rect *out)
{
    out->left = l * 4096u / work_w;
    out->top = t * 4096u / work_h;
    out->right = r * 4096u / work_w;
    out->bottom = b * 4096u / work_h;
    out->width = out->right - out->left + 1;
    out->height = out->bottom - out->top + 1;
}
