// The exposure module ("[IA2 EXP]"): turns an exposure request (shutter, AGC, iris, digital gain)
// into sensor, lens and digital-gain settings at the right frames. Each component is held back by
// the difference between the longest latency and its own, so that all four reach the picture on
// the same frame. It also answers which slow-shutter ratio (sensor rate / 2, 4, 8) a shutter needs.
//
// Everything runs in the image-algorithm task except the lock, which other tasks call.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// A request: four signed values, shutter index, AGC (the sensor's gain index), iris, digital gain.
typedef struct exp_request {
    W shutter;
    W agc;
    W iris;
    W dgain;
} exp_request;

// Commands of img_exp_send_cmd: the command in bits 0-7, the channel in bits 16-23.
enum {
    EXP_CMD_DIRECT = 0x01,       // set at once (with the slow-shutter ratio the shutter needs)
    EXP_CMD_DIRECT_NO_VIN = 0x02,
    EXP_CMD_DGAIN_NOW = 0x03,    // channel 0's digital gain at once
    EXP_CMD_REQUEST = 0x10,      // request with latency tracking
    EXP_CMD_DGAIN_TICK = 0x11,   // channel 0's digital-gain tick
    EXP_CMD_SENSOR_TICK = 0x12,  // shutter, AGC and iris tick (channel in the mode)
    EXP_CMD_DGAIN_TICK_CH1 = 0x13,
    EXP_CMD_SENSOR_TICK_CH1 = 0x14,
};
#define EXP_CMD_CH(ch) ((UW)(ch) << 16)

// Event-flag bits of the module.
#define EXP_SS_VDSP_DONE 0x1u    // no slow-shutter operation in flight
#define EXP_TRACKING_DONE 0x2u   // no latency counter runs

// Components of the latency counters.
enum { EXP_SHUTTER = 0, EXP_AGC = 1, EXP_IRIS = 2, EXP_DGAIN = 3, EXP_COMPONENTS = 4 };

// The exposure index record's fields the module takes (the 32-byte record of the AE).
void img_exp_info_copy(exp_request *dst, const void *exp_index_record);

int img_exp_module_reset(void);
int img_exp_send_cmd(UW mode, const exp_request *req);
int img_exp_lock(TMO timeout);
int img_exp_unlock(void);
int img_exp_tracking_pending(UW ch);
void img_exp_get_request(UW slot, exp_request *out);
void img_exp_set_debug(int on);
void img_exp_set_user_lock(int on);
// The slow-shutter command timing style (1 top field, 2 bottom field, 3 the gain a frame later).
void img_exp_set_ss_style(W style);
W img_exp_ss_style(void);
int img_exp_ss_switching(void);
// A frame-by-frame slow-shutter switch to index ss that applies the request; its frame step runs
// once a frame (from the 3A frame handler) until the switch is done.
int img_exp_ss_queue_request(W ss, const exp_request *req);
int img_exp_ss_frame_step(void);
// The direct switch to slow-shutter index ss (ratio 1, 2, 4, 8) at once: the sensor's frame rate
// through all the stages of its switch (the VIN configuration again when the sensor asks), the
// recorder's up-sampling {1, ratio} and the ratio to the sensor layer. 0, or -1 when the sensor
// cannot be asked or offers no switch (nothing changed) or the ratio is out of range.
int _img_exp_ss_swich_ratio(W ss);
void img_exp_get_ss_ratio(W *out);
W img_exp_ss_cancel(void);
W _shutter_index_of_fps(double fps);
W img_exp_ss_index_for_shutter(W shutter);

// Introspection for the tests and the shell: the latency of a component, its counter on a
// channel, the force counter (nothing here raises it; its holder decrements it per forced
// request) and the module's event flag (0 before the first reset).
W img_exp_latency(int component);
W img_exp_counter(UW ch, int component);
W *img_exp_force_counter(void);
ID img_exp_flag_id(void);
// Forgets everything (tests): the next reset starts from the initial configuration.
void img_exp_forget(void);

#ifdef __cplusplus
static_assert(sizeof(exp_request) == 16, "a request is four words");
}
#endif
