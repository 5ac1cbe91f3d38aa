// The chip's clock operating point for what the camera does (ds_set_operating_playback_mode):
// the point p and level v picked from the request, printed, and applied through the HAL with the
// clock listeners told before and after.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The board's own say: it gets q (240 for points 8 and 9, else 180) and the rate value, and
// answers the q the point is picked again from.
typedef UW (*ds_board_query_fn)(UW q, UH *rate);
typedef struct ds_board_query {
    ds_board_query_fn fn;
} ds_board_query;

// The request (44 bytes; the middleware's playback record has this layout).
typedef struct ds_op_request {
    UW mode;
    UW d;              // default d
    UW u, h;
    UW reselect;
    UW query;          // address of a ds_board_query, or 0
    UB flags0;         // bits 0-3 sensor-input sub-mode (playback: the sub-mode 0-4), bits 4-6 another
    UB flags1;         // bit 1: f allowed in mode 2; bit 2: force point 8
    UH width, height;
    UH rate;           // the value the level table reads
    UW fr_code;
    UH pb_height, pb_rate;
    UB pb_flag;
    UB pad[3];
} ds_op_request;

// The applied record (48 bytes, compared and applied whole).
typedef struct ds_op_point {
    UW v, p, m, u, h, d, f, ddr_ch;
    UW rest[4];
} ds_op_point;

int ds_set_operating_playback_mode(const void *request);
// The DDR mode byte some points depend on (0 or 1).
void ds_set_ddr_mode(UB mode);
// The record applied last and whether one was (0 before the first application).
int ds_get_operating_point(ds_op_point *out);
// v of the level table for a rate value x.
UW ds_level_of_rate(UW x, UW f);

#ifdef __cplusplus
static_assert(sizeof(ds_op_request) == 44, "operating-point request");
static_assert(sizeof(ds_op_point) == 48, "operating-point record");
}
#endif
