// The 3A control interface's store: the per-channel digital and white-balance gains, the video
// and still white-balance gains and exposures, the IDSP path identifiers and the frame-rate
// arithmetic, reached through the img_aaa_ operations. Channel-indexed operations take channel 0
// or 1; another channel uses channel 0 and prints "vin_num is error !". Multi-word records are
// copied under a short CPU lock (the console and the application copy them while the
// image-algorithm task writes); single fields are plain.
#pragma once

#include <itron.h>

#include "aaa/exp_index.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AAA_GAIN_ONE 4096u
#define AAA_DGAIN_MIN 0xe00u   // a channel digital gain below it is reset to 1.0

typedef struct aaa_wb_gain {
    UW r, g, b;
} aaa_wb_gain;


// The image modes of a path id's low nibble that the white-balance gains tell apart.
enum { AAA_MODE_VIDEO = 0, AAA_MODE_STILL_FIRST = 1, AAA_MODE_STILL_LAST = 4, AAA_MODE_PIV = 8 };

void img_aaa_store_reset(void);   // start values (start-up and tests)

UW img_aaa_channel(UW ch);   // ch, or 0 with the message

int img_aaa_set_dgain(UW ch, UH gain);
int img_aaa_get_dgain(UW ch, UH *gain);
int img_aaa_set_global_dgain(UH gain);
int img_aaa_get_global_dgain(UH *gain);
// The multi-channel switches the path ids follow.
typedef struct aaa_path_switches {
    UB second_path;   // a second processing path: mode 0x0b
    UB multi_ae;      // a second channel has its own AE: mode 0x0a
    UB swa;           // a second path shares channel 0's exposure: mode 0x0a
} aaa_path_switches;
void img_aaa_set_path_switches(const aaa_path_switches *s);
UW img_aaa_get_path_id(UW ch, UW stage);

// The checks, the store, then the gains (scaled by the channel's and the global digital gain)
// to the sensor-image manager for the path; its result, or -1.
int img_aaa_set_wb_gain(UW path, const aaa_wb_gain *gains);
int img_aaa_get_wb_gain(UW mode, aaa_wb_gain *out);
// The video result's white-balance gains of a channel and its change flag.
int img_aaa_get_video_wb(UW ch, aaa_wb_gain *out, UB *changed);

int img_aaa_set_video_exposure(UW ch, const ae_exp_record *rec);
int img_aaa_get_video_exposure(UW ch, ae_exp_record *out, UB *changed);

// A frame-rate record {u32 time scale, u16 tick, u16 valid}.
typedef struct aaa_frate {
    UW time_scale;
    UH tick, valid;
} aaa_frate;
UW img_aaa_frate_to_fps(const aaa_frate *f);
UW img_aaa_frate_to_fps_up(const aaa_frate *f);   // rounded up
// Frame-rate codes (frames per second, 180 and 240 standing for 179.82 and 239.76) and back;
// -1 for a code or rate the table does not hold.
int img_aaa_frate_code_to_rec(UW code, aaa_frate *out);
int img_aaa_frate_rec_to_code(const aaa_frate *f, UW *code);

#ifdef __cplusplus
static_assert(sizeof(aaa_frate) == 8, "the frame-rate record is 8 bytes");
}
#endif
