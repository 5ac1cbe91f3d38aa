// The services the image-algorithm core calls in its neighbours: the 3A and exposure service with
// the lens driver, the digital-zoom and stabilisation components, and the operation groups that the
// command dispatcher forwards codes to (parameter tables, fixed-pattern noise, vignette,
// calibration, the "ia2" shell helpers, HDR, exposure, adjustment, scene, 3A control).
//
// Each is registered by its owner at start-up. Until an owner registers, a call fails as an
// unregistered service does: it prints "<name> not built" and returns -1 (a void step does nothing).
#pragma once

#include <stdint.h>

#include <itron.h>

#include "mwsys/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// An adjustment request of the 3A service: the pending byte is 1 while 3A asks for an adjustment.
typedef struct img_adj_request {
    UB pending;
    UB mode;
    UH idx[3];
    UB block[12];
    UH value;
    UB byte;
    UB pad;
    UW param;
} img_adj_request;

// The lens information record (the capability byte is what the core keeps).
typedef struct img_lens_info {
    UB capability;
    UB pad[3];
    UW words[3];
} img_lens_info;

// The 3A, adjustment and exposure service and the lens driver, as one table of operations. A null
// entry is a step the service does not have.
typedef struct img_aaa_service {
    void (*vdsp_handler)(UW seq, UW p2);     // 3A of one frame
    void (*vin_valid)(void);                 // sets the valid word and takes the event-pool entry
    void (*vin_invalid)(void);               // clears it and frees the entry
    void (*vin_valid_prep)(void);
    void (*channel_setup)(UW ch);
    void (*reset_tables)(void);
    void (*start_values)(void);
    void (*work_areas)(void *a, void *b);    // the two static work areas
    void (*awb_vin_step)(void);
    void (*adj_reapply)(UW flag);
    UW *(*vin_drive_word)(void);             // non-zero: 3A follows VIN events
    UB (*frame_3a_ran)(void);                // the 3A frame state's 3A-ran byte
    img_adj_request *(*adj_request)(UW still);   // 0 video, 1 still
    void *(*adj_context)(UW ch);
    void (*adj_prestep)(UW still, const void *param, void *ctx);   // null: no pre-steps
    int (*adj_video_control)(const img_adj_request *req);
    int (*adj_filter_table)(const img_adj_request *req);
    int (*exp_reset)(void);
    int (*exp_send)(UW ch, const void *rec32);   // one channel's 32-byte exposure record
    int (*exp_restart)(UW fps);                   // 3A exposure restarted for a new frame rate
    UW (*frate_to_fps)(UW time_scale, UW units);   // a frame-rate record in frames per second
    UW (*get_path_id)(UW channel, UW mode);        // the IDSP path identifier of a channel
    int (*lens_get_info)(img_lens_info *out);
    int (*lens_set_frame_rate)(UW fps);
    int (*exp_ss_request)(UW code, const void *rec);   // slow-shutter switch (code 0: off)
    // The current 3A statistics buffers (headers as the 3A service lays them out).
    int (*get_stat_bufs)(const UB **first, const UB **second);
    UW (*still_flags)(void);                 // bit 3 bracketing
    UW (*aeb_count)(void);
    UW (*exposure_count)(void);
    // The registered parameter tables handed over: a 3A table's channel parameters to the
    // per-channel set-up, channel 0's two further sections to the 3A set-up, the video
    // adjustment table count, and the adjustment service's re-initialisation.
    int (*ch_param_setup)(UW ch, const void *params);
    int (*aaa_setup)(const void *section_a, const void *section_b);
    void (*adj_set_video_count)(UW count);
    void (*adj_reinit)(void);
    // The exposure module: non-zero while a slow-shutter switch runs; its lock request (time limit
    // in ms, TMO_FEVR none) and the unlock step.
    int (*exp_ss_switching)(void);
    int (*exp_lock)(TMO timeout);
    int (*exp_unlock)(void);
} img_aaa_service;

// Registers the 3A service (null: back to none).
void img_aaa_service_register(const img_aaa_service *svc);
const img_aaa_service *img_aaa_service_get(void);

// The stabilisation component's state record (its command 0x11004 fills the record p1 points to).
typedef struct img_eis_state {
    UB enabled;
    UB gyro_on;
    UB h_on, v_on;
    UB req_mode;
    UB pad[3];
    UW margin;   // Q16 margin factor, 0 none
} img_eis_state;

// The stabilisation offsets of 0x1100e (p1: the offset pair; p2: the velocity pair).
typedef struct img_eis_pair {
    W x, y;
} img_eis_pair;

// The resume flags of 0x11006.
typedef struct img_eis_resume {
    UB h, v;
    UB pad[2];
} img_eis_resume;

// The components the core holds besides frame-rate control; null gives the stand-in that says
// "ZELV_DZOOM not built" or "ZELV_EIS not built".
void img_algo_set_dzoom(const mw_component_ops *ops);
void img_algo_set_eis(const mw_component_ops *ops);
const mw_component_ops *img_algo_dzoom(void);
// The digital-zoom component's last applied zoom (factor Q16, pan x, pan y); 0, or -1 with
// "img_dzoom_get_applied not built" until the component registers it.
typedef int (*img_dzoom_applied_fn)(UW *factor, W *pan_x, W *pan_y);
void img_algo_set_dzoom_applied(img_dzoom_applied_fn fn);
int img_dzoom_get_applied(UW *factor, W *pan_x, W *pan_y);
const mw_component_ops *img_algo_eis(void);
// Non-zero once the digital-zoom or the stabilisation component is registered (callers that run
// every frame skip a component that is not there instead of calling its stand-in).
int img_algo_has_dzoom(void);
int img_algo_has_eis(void);

// The operation groups that forwarded image-algorithm codes reach. Each receives the full code
// and the command's two parameters and returns the command's result.
typedef enum img_target {
    IMG_TGT_PARAM_TABLE,   // parameter-table registration
    IMG_TGT_FPN,           // fixed-pattern noise
    IMG_TGT_VIGNETTE,      // img_vignette_cmd (sub-command p1, argument p2)
    IMG_TGT_CAL,           // warp, chromatic-aberration and gyro calibration entries
    IMG_TGT_IA2,           // the "ia2" shell helpers
    IMG_TGT_HDR,           // HDR algorithm operations
    IMG_TGT_EXPOSURE,      // the exposure module
    IMG_TGT_ADJ_CTRL,      // image-adjustment control
    IMG_TGT_ADJ_TABLE,     // adjustment tables
    IMG_TGT_AEB_EXIF,      // AE bracketing and EXIF debug data
    IMG_TGT_SCENE,         // scene-mode handling
    IMG_TGT_STILL_ADJ,     // still-image adjustment
    IMG_TGT_AAA_CTRL,      // the 3A control interface
    IMG_TGT_COUNT
} img_target;
typedef int (*img_target_fn)(UW code, UW p1, UW p2);
void img_target_register(img_target t, img_target_fn fn);
const char *img_target_name(img_target t);
// The call of a target (the stand-in's failure when none is registered).
int img_target_call(img_target t, UW code, UW p1, UW p2);

// The two image parameter areas of the parameter-table registration (null: not built).
void img_algo_set_param_areas(const UB *first, const UB *second);
// The registration's two digital-effect areas, video (type 5) and still (type 6), once a
// digital-effect table was registered (null before, or without the registration).
void img_algo_set_de_areas(const UB *video, const UB *still);
const UB *img_algo_de_area(UW still);

// The video pipe's 3A statistics windows, handed to the IDSP layer, which sends them with the two
// statistics objects and keeps them so that the pixel limits follow its black level: the AWB grid
// (columns, rows, column start, row start, tile width, height, active width, height) with its
// pixel limits, the AE grid with its limits, the AF grid with its active size. Until the layer
// registers, the video pipe sends the windows to the IAV layer itself.
typedef struct img_stat_windows {
    UH awb[8];
    UW awb_pix_min, awb_pix_max;
    UH ae[6];
    UH ae_pix_min, ae_pix_max;
    UH af[8];
    UW rgb_obj, cfa_obj;
} img_stat_windows;
typedef int (*img_stat_windows_fn)(const img_stat_windows *w);
void img_algo_set_stat_windows(img_stat_windows_fn fn);
img_stat_windows_fn img_algo_stat_windows(void);

// The HDR video cycle: the image-algorithm task runs it once per frame, after the frame's 3A,
// while video HDR is on (the multi-3A request's vHDR switch) and the DSP runs the CFA HDR
// pipeline. The HDR algorithms register it; null: none.
typedef void (*img_vhdr_cycle_fn)(void);
void img_algo_set_vhdr_cycle(img_vhdr_cycle_fn fn);
img_vhdr_cycle_fn img_algo_vhdr_cycle(void);

// Forgets every registration (start-up and tests).
void img_svc_reset(void);

#ifdef __cplusplus
}
#endif
