// The face-detection front end's image side: the preview frame shrunk in software into the
// 576 x 320 working image (luma, then the interleaved chroma at 0x2d000), by a fixed table of
// scaling combinations, and the conversion of face rectangles to 1/4096 of the working image.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_FACE_W 576u
#define APP_FACE_H 320u
#define APP_FACE_CHROMA_OFFSET 0x2d000u
#define APP_FACE_WORK_SIZE (APP_FACE_CHROMA_OFFSET + APP_FACE_W * APP_FACE_H / 2u)
#define APP_FACE_PAD_Y 0x95u
#define APP_FACE_PAD_UV 0x2cu
#define APP_FACE_COMBOS 29

typedef struct app_face_combo {
    UH aspect, src_w, src_h, out_w, out_h;
    UH mode;   // low byte the horizontal code, high byte the vertical code
} app_face_combo;

typedef struct app_face_image {
    UH format, width, height, pitch;
    UW luma, chroma;
} app_face_image;

typedef struct app_face_rect {
    UW left, top, right, bottom, width, height;
    UB extra[4];
} app_face_rect;

const app_face_combo *app_face_combo_at(UW index);
// The combination of (input aspect, source size): the cached index first, then the table; -1.
int app_face_find_combo(UW aspect, UW w, UW h);
// Decimates one plane of rows rows (the entry's source height for luma, half of it for chroma)
// into a destination of 576-byte rows; 0, or -1 for an unknown mode (nothing written).
int app_specific_software_scalar(const UB *src, UB *dst, UW src_pitch, const app_face_combo *c, UW rows);
// Scales a main-stream frame into the working image; its output size, or -1.
int app_face_scale_main(UW aspect, const app_face_image *src, UB *work, UH *out_w, UH *out_h);
// A face rectangle in working-image pixels to 1/4096 of the working size.
void app_face_convert(UW l, UW t, UW r, UW b, UW work_w, UW work_h, app_face_rect *out);

#ifdef __cplusplus
}
#endif
