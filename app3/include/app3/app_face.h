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
// Copies a second-stream frame's rows into the working image (padded, at most 576 x 320; each
// byte doubled for pixel format 3); its size, 0.
int app_face_scale_second(const app_face_image *src, UB *work, UH *out_w, UH *out_h);

// The record sent to the image-algorithm manager (face results, and the smile results in the
// same shape: there the per-face word is the smile verdict).
#define APP_FACE_MAX 20
#define APP_FACE_TILES 96
typedef struct app_face_result {
    UH reserved;
    UB valid;      // 1
    UB limit;      // the engine's face limit
    UH status;     // 0 success, 1 engine error
    UH count;
    UW frame_no;   // the engine runs so far
    UW word[APP_FACE_MAX];
    app_face_rect face[APP_FACE_MAX];
    UH tile[APP_FACE_TILES];   // the AE tile luma
} app_face_result;

// One preview frame: the main stream's picture and the second stream's.
typedef struct app_face_frame {
    app_face_image main, second;
} app_face_frame;

#define APP_FACE_CMD_FACE 0xc5001086u    // p1 the face record
#define APP_FACE_CMD_SMILE 0xc5001087u   // p1 the face record, p2 the smile record

// The face-detection application's part of the state: its mutex, the working image it took and
// the source stream (0 main, 1 second).
int app_face_frontend_setup(ID mutex, UB *work, UB source);
// The engine glue: the tracking (status 0 and the faces, or status 1) and the smile engine on the
// tracked faces (an entry per face the engine smiles at); 0, or -1 on an engine error.
int app_face_track(const app_face_image *img, app_face_result *face);
int app_face_smile(const app_face_image *img, const app_face_result *face, app_face_result *smile);
// The frame handlers: the face record sent with 0xc5001086, or both with 0xc5001087; 0.
int app_face_frame_handler(const app_face_frame *frame);
int app_facesmile_frame_handler(const app_face_frame *frame);
// The engines ended, their buffers given back and the state cleared.
void app_face_frontend_reset(void);

#ifdef __cplusplus
}
static_assert(sizeof(app_face_rect) == 28, "a face entry: six words and four bytes");
static_assert(sizeof(app_face_result) == 844, "the face record");
#endif
