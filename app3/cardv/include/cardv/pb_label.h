// The video playback's file labels: a string id for the picture size and one for the recording
// mode (frame rate and aspect), and a short label made from the file name.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PB_ASPECT_4_3 0x403u
#define PB_ASPECT_16_9 0x1009u
#define PB_ASPECT_1509 0x1509u
#define PB_LABEL_MAX 12   // characters; the label buffer holds one more for the ending zero

// The string id of a picture size, 0 when it has none.
UW pb_label_size(UW width, UW height);
// The string id of an aspect code, type (1 or 2) and frame-rate code, 0 when they have none.
UW pb_label_mode(UW aspect, UW type, UW rate);
// Style 1: "AAA-BBBB" (three characters 22 before the last dot, four just before it); style 2
// the same with "_"; any other style the path from 13 characters before the dot to its end.
// 0, or -1 for a path without a dot, one too short for the style's offsets, or a label longer
// than PB_LABEL_MAX ("ERROR! len = %d").
int pb_label_name(UH *out, const char *path, UW style);

#ifdef __cplusplus
}
#endif
