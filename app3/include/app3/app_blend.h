// Encoder blend areas: per encoded stream (0, 1, 2) up to three areas of GUI memory-canvas
// graphics that the encoder blends into the picture (the date, time, speed and position stamp),
// handed to the recorder as the stream's blend list; and the size a stamp area must have for a
// kind of picture.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_BLEND_STREAMS 3
#define APP_BLEND_AREAS 3

// One area, as the recorder reads it (32 bytes).
typedef struct app_blend_area {
    UB enable;
    UB pad;
    UH pitch;         // the third value of plane 0's query
    UH pitch2;        // the same again
    UH height;        // the fourth value
    UW width;         // the first value
    UW offset;        // the second value
    UW plane[3];      // the addresses of planes 0, 1 and 2
    UW buffer;        // the graphics buffer the area was filled from
} app_blend_area;

typedef struct app_blend_list {
    UB id;            // list index + 1; 0 none
    UB count;         // 0..3
    UB pad[2];
    app_blend_area *area[APP_BLEND_AREAS];
} app_blend_list;

extern app_blend_area app_blend_areas[APP_BLEND_STREAMS][APP_BLEND_AREAS];
extern app_blend_list app_blend_lists[APP_BLEND_STREAMS];

// The area's index, or -1 when the stream has three already (or is not 0..2).
int app_blend_add_area(UW stream, UW buffer);
int app_blend_update_area(UW stream, UW index, UW buffer);   // 0, or -1 for an index not in use
int app_blend_apply(UW stream, UW list_index);               // the recorder's answer
int app_blend_clear(UW stream);
int app_blend_clear_all(void);
// {width, height, width, height} of a picture kind (6 and 7: {size, active size}); 0, or -1
// with out zeroed for kinds 3, 4 and unknown ones.
int app_blend_area_size(UW kind, UW out[4]);
// The still picture kinds: the main picture, the thumbnail and the screennail.
#define APP_BLEND_STILL_MAIN 5
#define APP_BLEND_STILL_THUMB 6
#define APP_BLEND_STILL_SCREEN 7

#ifdef __cplusplus
static_assert(sizeof(app_blend_area) == 32, "a blend area is 32 bytes");
static_assert(sizeof(app_blend_list) == 16, "a blend list is 16 bytes");
}
#endif
