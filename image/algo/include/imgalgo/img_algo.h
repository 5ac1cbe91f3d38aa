// The image-algorithm core: the "IMG_ALGO" component (the image-algorithm manager behind
// VQP_img_algo_cmd), its "Image Algo Task", the "Image VIN Task" and the "Image Adjust" task, the
// frame-rate control component ZELV_FRC and the start-of-frame wait.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "mwsys/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// Image-algorithm command codes the core carries out itself (0xc5001000 + the case).
#define IMG_ALGO_CMD(n) (0xc5001000u + (n))
enum img_algo_cmd_code {
    IMG_CMD_SET_VALID = IMG_ALGO_CMD(0x007),
    IMG_CMD_CLR_VALID = IMG_ALGO_CMD(0x008),
    IMG_CMD_REGISTER_AAA = IMG_ALGO_CMD(0x015),
    IMG_CMD_HOOK_SLOT7 = IMG_ALGO_CMD(0x016),
    IMG_CMD_HOOK_TABLE = IMG_ALGO_CMD(0x017),
    IMG_CMD_HOOK_SLOT8 = IMG_ALGO_CMD(0x018),
    IMG_CMD_HOOK_SLOT9 = IMG_ALGO_CMD(0x019),
    IMG_CMD_HOOK_SLOT11 = IMG_ALGO_CMD(0x01a),
    IMG_CMD_HOOK_SLOT10 = IMG_ALGO_CMD(0x01e),
    IMG_CMD_CAMERA_MODE = IMG_ALGO_CMD(0x020),
    IMG_CMD_VIN_INVALID = IMG_ALGO_CMD(0x022),
    IMG_CMD_VIN_CHANGED = IMG_ALGO_CMD(0x023),
    IMG_CMD_VIN_VALID = IMG_ALGO_CMD(0x024),
    IMG_CMD_SET_WARP = IMG_ALGO_CMD(0x026),
    IMG_CMD_MODE_FLAG_CLR = IMG_ALGO_CMD(0x027),
    IMG_CMD_MODE_FLAG_WAIT = IMG_ALGO_CMD(0x028),
    IMG_CMD_STILL_MODE_SET = IMG_ALGO_CMD(0x029),
    IMG_CMD_STILL_MODE_GET = IMG_ALGO_CMD(0x02a),
    IMG_CMD_AAA_HOLD = IMG_ALGO_CMD(0x02b),
    IMG_CMD_PRED_AE_GET = IMG_ALGO_CMD(0x05b),
    IMG_CMD_PRED_AE_SET = IMG_ALGO_CMD(0x05d),
    IMG_CMD_VIGNETTE = IMG_ALGO_CMD(0x071),
    IMG_CMD_FPN = IMG_ALGO_CMD(0x070),
    IMG_CMD_APP_WORD_SET = IMG_ALGO_CMD(0x06d),
    IMG_CMD_ADJUST_SET = IMG_ALGO_CMD(0x061),
    IMG_CMD_WARP_NOTE = IMG_ALGO_CMD(0x06c),
    IMG_CMD_SENSOR_CH = IMG_ALGO_CMD(0x07e),
    IMG_CMD_EXPOSURE_SET = IMG_ALGO_CMD(0x0d0),
    IMG_CMD_SENSOR_TIMING = IMG_ALGO_CMD(0x0d7),
    IMG_CMD_WARP_SIZE = IMG_ALGO_CMD(0x0e1),
    IMG_CMD_CA_SIZE = IMG_ALGO_CMD(0x0e3),
    IMG_CMD_EXTRA_TABLE = IMG_ALGO_CMD(0x0e4),
    IMG_CMD_FRATE_CHANGE = IMG_ALGO_CMD(0x0f0),
    IMG_CMD_STILL_ADJUST = IMG_ALGO_CMD(0xe0a),
    IMG_CMD_APP_WORD_GET = IMG_ALGO_CMD(0xe0b),
    IMG_CMD_MULTI_AAA = IMG_ALGO_CMD(0xe24),
    IMG_CMD_LENS_RATE_DONE = IMG_ALGO_CMD(0xe25),
    IMG_CMD_HOOK_SLOT5_RUN = IMG_ALGO_CMD(0xe27),
    IMG_CMD_MULTI_AAA_MODE = IMG_ALGO_CMD(0xe4a),
    IMG_CMD_MULTI_AAA_REQ = IMG_ALGO_CMD(0xe4d),
    IMG_CMD_MULTI_AAA_VHDR = IMG_ALGO_CMD(0xe4e),
    IMG_CMD_ADJ_HOOKS = IMG_ALGO_CMD(0xe70),
    IMG_CMD_PARAM_WORD = IMG_ALGO_CMD(0xf0b),
};

// Component parameter ids.
#define IMG_ALGO_PARAM_DZ_A 0xc5002001u
#define IMG_ALGO_PARAM_WORD 0xc5002002u
#define IMG_ALGO_PARAM_DZ_B 0xc5002003u

// Enable-flag bits and the mode flag's VIN-change-finished bit.
#define IMG_FLG_ENABLE 0x01u
#define IMG_FLG_VALID 0x02u
#define IMG_MODE_VIN_CHANGED 0x80u

// Messages of the "Image Algo Task" queue.
enum { IMG_MSG_VDSP = 1, IMG_MSG_MODE6 = 2, IMG_MSG_MODE = 3, IMG_MSG_VIN_CHANGED = 4 };
#define IMG_TASK_QUEUE_LEN 128u

// The VIN status record that sensor-image command 0xb6001010 fills (the sensor-image manager's
// layout): rate_scale / rate_units is the frame rate; channel is the sensor channel word.
typedef struct img_vin_status {
    UW width, height;
    UW rate_scale;
    UW rate_units;
    UW flags;
    UW vb_time_us;
    UW mode;
    UW channel;
} img_vin_status;

// The recorder's VIN-change record handed to img_algo_post_vin_changed.
typedef struct img_vin_change_rec {
    UW parallel;
} img_vin_change_rec;

// The component's operation table and its registration as the image-algorithm manager.
extern const mw_component_ops img_algo_ops;
int img_algo_register(void);
// The console command the task's start registers as "t ia2" (null: the "not built" stand-in).
void img_algo_set_test_cmd(int (*fn)(void *env, int argc, char **argv));

int img_algo_init(void);
int img_algo_enable(void);
int img_algo_disable(void);
int img_algo_func(UW cmd, UW p1, UW p2);
int img_task_init(void);

void img_set_curr_mode(UB mode);
UB img_get_curr_mode(void);
UB img_get_curr_sub_mode(void);
void img_set_curr_sub_mode(UB sub);
int img_algo_set_camera_mode(UW mode, UW arg);
int img_algo_post_vin_changed(const img_vin_change_rec *rec);
// The application's callback words that command 0x017 stored and the 3A service calls: word 0
// the restart hook (kind, argument; also run with (0, mode argument) at a VIN change), word 1 the
// 3A process (the video and the still 3A result records); 0 when none is registered.
UW img_algo_app_callback(UW word);
// An application hook slot's word (slot 11: the capture callback of 0xc500101a, called with
// (0, 0, 0) when the still pre-capture 3A has converged); 0 for none or a slot past 11.
UW img_algo_app_hook(UW slot);
// Raises bits of the mode flag that command 0xc5001028 waits for (the 3A's pre-capture bits).
void img_algo_mode_flag_raise(UW bits);
#define IMG_MODE_PRECAPTURE_DONE 0x04u
#define IMG_MODE_FOCUS_LOCKED 0x20u
#define IMG_MODE_STILL_READY 0x100u   // the preview 3A handed over to the still pre-capture
#define IMG_MODE_STILL_AE_DONE 0x200u   // a still frame: the still exposure records are measured
// Lowers bits of that flag (the 3A's own bits, when what they tell no longer holds).
void img_algo_mode_flag_clear(UW bits);
// The per-frame channel parameters (the 3A frame handler calls it): sensor-image commands
// 0xb6001106, 0xb600110a, 0xb6001104, 0xb600111c and 0xb6001140 for each channel; 0, or -1 when
// the parameter areas are not registered.
int img_algo_send_ch_params(void);
// The lens frame rate of a VIN change (p1 the VIN-changed mode argument).
UB img_algo_lens_fps(UW num, UW den, UW p1);

// The statistics test: switched by the "ia2" shell, called by the 3A frame handler on every frame;
// from the 64th frame after a VIN change it scores each AE tile's changes over a 16-frame
// history (0-128).
void img_stat_test_enable(UW on);
void img_stat_test(void);
UW img_stat_test_result(UW tile);

// The "Image VIN Task" and the "Image Adjust" task.
int img_vin_task_init(void);
int img_adj_task_init(void);
void img_adj_wake(void);
int img_adj_set_hooks(UW kind, UW arg);
// The VDSP sequence number (frame messages posted).
UW img_vdsp_seq(void);
// The queue on which the "Image VIN Task" receives the DSP synchronisation messages (0 before
// the task registered it).
ID img_vin_queue(void);

// Frame-rate control.
extern const mw_component_ops img_frc_ops;
int img_frc_frate_change(UW rate);
// The delay (ms) each frame-rate change waits before it starts (0: none; a console setting).
void img_adj_set_frc_delay(UW ms);
#define FRC_CMD_STAGE 0x10001u
#define FRC_CMD_VIN_CHANGED 0x10002u
#define FRC_CMD_CHANGE 0x10003u
#define FRC_CMD_BUSY 0x10004u

// The start-of-frame service.
int img_sof_init(void);
void img_sof_update(void);
int img_sof_wait(UW t);
int img_sof_wait_s3d(UW t);
void img_sof_set_enable(UW on);
UW img_sof_get_enable(void);
int img_sof_set_distance(W ms);
int img_sof_set_distance2(W ms);
int img_sof_set_debug_count(UW lines);
void img_sof_clear(void);
int img_sof_vin_invalid(void);
// The prediction (tests and the shell): the SOF time, vin_limit_ms.
W img_sof_time(void);
UW img_sof_vin_limit(void);

// The times and counts the VIN task keeps, and the valid words.
typedef struct img_ia_state {
    UH init, enabled, aaa_valid, vin_valid;
    UW vdsp_time, vin_time, vin_count, vdsp_count;
} img_ia_state;
void img_ia_state_get(img_ia_state *out);

// 1 while a second sensor channel has its own 3A (the multi-3A request's first word).
UB img_algo_multi_ae(void);

#ifdef __cplusplus
}
#endif
