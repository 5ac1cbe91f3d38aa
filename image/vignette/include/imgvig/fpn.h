// Fixed-pattern-noise correction: the bad-pixel map codecs, the map buffers, the FPN mode table and
// the core that checks the sensor window against the calibration map and builds the DSP command.
// The image-algorithm command 0xc5001070 reaches `img_fpn_op` (p1 the operation, p2 its record).
#pragma once

#include <itron.h>

#include "idsp/idsp.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { FPN_MODE_ENTRIES = 32, FPN_MODES_SEARCHED = 5, FPN_BUF_HEADER = 256 };
// The second channel's video path of the FPN command (operation 8).
#define FPN_PATH_CH1_VIDEO 0x10900u
#define FPN_BUF_MAGIC 0x20091001u
#define FPN_BUF_LOADED 0x20091002u

// Operation 0: the map size of an FPN mode.
typedef struct fpn_size_req {
    UW mode_index, kind;
    UW size;   // out
} fpn_size_req;
// Operation 1: a map buffer (the address of its data, after the 256-byte header).
typedef struct fpn_alloc_req {
    UW buffer;   // out
    UW size;
    UB kind;
    UB spare[3];
} fpn_alloc_req;
// Operations 2, 3, 13, 14: compression and decompression. For compression `in` is the map and
// `out_size` the packed size; for decompression `in` is the packed data and `out_size` the map size.
typedef struct fpn_codec_req {
    UW in, in_size;
    UW out, out_limit;   // out may be 0 to measure a compression
    UW out_size, bad;    // out
} fpn_codec_req;
// One entry of the FPN mode table.
typedef struct fpn_mode_entry {
    W sensor_mode;   // -1: free
    UW fpn_mode;
    UW downsample;
} fpn_mode_entry;
// Operation 15: the application's and the default map buffers of the five FPN modes.
typedef struct fpn_buffers {
    UW app[FPN_MODES_SEARCHED];
    UW def[FPN_MODES_SEARCHED];
} fpn_buffers;
// Operation 10: one FPN mode's buffer and its kind.
typedef struct fpn_buf_setup {
    UW fpn_mode;
    UW buffer;
} fpn_buf_setup;

// The VIN-change hook of operation 5 (called by operation 6 with its two words).
typedef int (*fpn_vin_hook)(UW a, UW b);

// Where operation 4 finds the packed calibration map of an FPN mode: 0 with the byte-pair data,
// its size and the unpacked size, or -1 when the mode has none.
typedef int (*fpn_cal_map_fn)(UW fpn_mode, const UB **packed, UW *packed_size, UW *map_size);
void img_fpn_set_cal_source(fpn_cal_map_fn fn);

int img_fpn_op(UW op, UW arg);
void img_fpn_reset(void);   // power-on state (tests)

// The two FPN debug switches, the image algorithm's and the command extension's (on: non-zero),
// and their state (bit 0 the first, bit 1 the second).
void img_fpn_set_debug(UW on);
void img_fpn_cmdext_set_debug(UW on);
UW img_fpn_debug_state(void);

// The codecs: 0, or -1 with the message when the output limit is passed; out may be null to
// measure.
int fpn_bitrun_encode(const UB *map, UW size, UB *out, UW limit, UW *packed, UW *bad);
int fpn_bitrun_decode(const UB *in, UW size, UB *out, UW limit, UW *map_size, UW *bad);
int fpn_bytepair_encode(const UB *map, UW size, UB *out, UW limit, UW *packed, UW *bad);
int fpn_bytepair_decode(const UB *in, UW size, UB *out, UW limit, UW *map_size, UW *bad);

// The FPN core: the current sensor mode's command, prepared (and sent by operation 8).
int img_fpn_core_update(void);
int img_fpn_send_cmd(img_path_id path);
// The command the core prepared last: {enable, map address, pitch, offset}.
typedef struct fpn_cmd {
    UW enable, addr, pitch, offset, width, height;
} fpn_cmd;
const fpn_cmd *img_fpn_last_cmd(void);
int img_fpn_target(UW code, UW p1, UW p2);

#ifdef __cplusplus
}
#endif
