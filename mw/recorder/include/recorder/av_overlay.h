// The AV recorder's overlay blending: a stream's blend list (0xba001091) as the application
// hands it, turned into the DSP's OSD blend of the stream.
#pragma once

#include <itron.h>

// One graphics area of a list (32 bytes): the area's width (its pitch), height and place in the
// encoded picture, and its planes: luma, interleaved chroma and the alpha of each luma pixel.
struct rec_blend_area {
    UB enable;
    UB pad;
    UH pitch, pitch2, height;
    UW x, y;
    UW plane[3];
    UW buffer;
};
static_assert(sizeof(rec_blend_area) == 32, "a blend area is 32 bytes");

// A stream's list: stream id + 1 (0 none), the count and the ARM addresses of the areas.
struct rec_blend_list {
    UB id;
    UB count;
    UB pad[2];
    UW area[3];
};
static_assert(sizeof(rec_blend_list) == 16, "a blend list is 16 bytes");

constexpr unsigned AV_OVERLAY_STREAMS = 3, AV_OVERLAY_AREAS = 3;

// The OSD blend block (OSD_BLOCK_SIZE bytes: the OSD blend command after its code word) of the
// list's enabled areas for `stream` (a still picture's number when the caller marks it still).
void rec_blend_block(UB *b, UB stream, const rec_blend_list &list);

struct av_instance;
// Sends the list's areas as the stream's OSD blend (an empty list takes them off); areas that
// do not fit the stream's picture are not blended. -1 for a list of no stream.
int av_overlay_blend(const av_instance &in, const rec_blend_list *list);
