// The photo recorder's stamp lines on its still pictures (photorecorder/photo_stamp.cpp).
#pragma once

#include <itron.h>

struct rec_blend_list;

extern "C" {
// 0xba001091 on the photo pipe: the list of still picture (id - 3) kept for the next pictures;
// -1 with "ERR: blending mode %d in photo_pipeline is not allowed!" for an id outside 3..5.
int photo_stamp_blend_list(const rec_blend_list *list);
// Each still picture's kept list to the DSP as its still OSD blend (before a JPEG is coded).
void photo_stamp_blend(void);
}
