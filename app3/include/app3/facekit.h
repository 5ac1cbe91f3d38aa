// The face kit: a face-tracking engine and a smile-detection engine working in a memory manager
// made on the caller's buffer, on an offscreen picture of two planes. This camera carries our own
// stand-in of the kit: it detects nothing itself and answers the faces a script gave it (tests
// and the board's development commands script them).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FACEKIT_FMT_NV12 0x801u   // luma, then interleaved chroma
#define FACEKIT_FMT_NV21 0x803u
#define FACEKIT_MAX_FACES 20

typedef struct facekit_offscreen {
    UW format;
    UW width, height;
    UW pitch[2];
    UB *plane[2];
} facekit_offscreen;

typedef struct facekit_rect {
    W left, top, right, bottom;
} facekit_rect;

typedef struct facekit_faces {
    UW count;
    facekit_rect rect[FACEKIT_MAX_FACES];
    W word[FACEKIT_MAX_FACES];      // the engine's word of each face
    UB extra[FACEKIT_MAX_FACES][4];
} facekit_faces;

typedef void *facekit_mem;
typedef void *facekit_engine;

facekit_mem facekit_mem_create(void *buf, UW size);   // null when the buffer is too small
void facekit_mem_destroy(facekit_mem mem);
// The engines: 0 and the engine, or a negative code.
int facekit_track_init(facekit_mem mem, W a, W b, W faces, facekit_engine *out);
int facekit_track_end(facekit_engine e);
int facekit_track(facekit_engine e, const facekit_offscreen *img, facekit_faces *out);
int facekit_smile_init(facekit_mem mem, W a, W b, W c, facekit_engine *out);
int facekit_smile_end(facekit_engine e);
// verdict[i] for rect[i] (orientation[i] each), n faces.
int facekit_smile(facekit_engine e, const facekit_offscreen *img, const facekit_rect *rect, const W *orientation, UW n,
                  W *verdict);

// The stand-in's script: the faces the tracking answers (in the offscreen picture's pixels), the
// smile verdict of each, and whether the engines fail; the counts of engine starts and ends.
void facekit_script(const facekit_rect *rect, const W *word, const W *smile, UW n);
void facekit_script_fail(int fail);
typedef struct facekit_counts {
    UW track_inits, track_ends, smile_inits, smile_ends, runs;
    facekit_offscreen last;   // the picture of the last tracking run
} facekit_counts;
void facekit_get_counts(facekit_counts *out);
void facekit_reset(void);

#ifdef __cplusplus
}
#endif
