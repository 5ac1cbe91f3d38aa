// Raw capture's shot callbacks, strung from the pieces of raw_cap.h: the first and following shots
// of both families (the video-sensor family `raw_cap_*`, which puts the DSP's encoder into timer
// mode, and the photo family `dsc_snap_*`, whose DSP stays in its photo mode), rolling and
// mechanical shutter, the following configuration, the mechanical shutter's exposure-delay flow,
// the post-processing hooks and the still processing mode, the capture from memory and the still
// from video. The application registers the callbacks with the recorder (0xba00112d, 0xba0010ba,
// 0xba001066) before each photograph; the recorder calls them from its capture state.
#pragma once

#include <itron.h>

#include "recorder/raw_cap.h"

// ---- what raw capture asks its neighbours -------------------------------------------------------
// Image algorithm.
constexpr UW IMG_CMD_STILL_3A_STOP = 0xc50010b0u;     // stop 3A for the still
constexpr UW IMG_CMD_STILL_AE_INFO = 0xc500105bu;     // (capture index, raw_cap_still_exposure out)
constexpr UW IMG_CMD_STROBE_SETTINGS = 0xc5001f13u;
constexpr UW IMG_CMD_MAINFLASH_SETTINGS = 0xc5001e3eu;
constexpr UW IMG_CMD_STILL_CAPTURE_IDX = 0xc50010c1u;  // (capture index)
constexpr UW IMG_CMD_STILL_IDSP = 0xc500106cu;        // (1)
constexpr UW IMG_CMD_SENSOR_VALUE = 0xc50010d6u;      // the value handed on to the sensor
constexpr UW IMG_CMD_STILL_PREPROC = 0xc5001025u;     // (still mode[, 1])
constexpr UW IMG_CMD_VIDEO_STILL_PREP = 0xc500105au;
constexpr UW IMG_CMD_RAW_3A = 0xc50010b7u;            // (raw descriptor)
constexpr UW IMG_CMD_HDR_RAW = 0xc5001d0au;           // (raw descriptor)
constexpr UW IMG_CMD_RAW_3A_OFF = 0xc5001e12u;
constexpr UW IMG_CMD_RAW_3A_STATE = 0xc5001e13u;      // -> 1 while the raw 3A is on
// Sensor-image manager: the post-processing hooks' commands and the still switch.
constexpr UW SIMG_CMD_HISO_PP_A = 0xb6001302u, SIMG_CMD_HISO_PP_B = 0xb6001303u, SIMG_CMD_HISO_PP_C = 0xb6001300u,
             SIMG_CMD_HISO_PP_D = 0xb6001301u;
constexpr UW SIMG_CMD_LISO_PP_A = 0xb6001201u, SIMG_CMD_LISO_PP_B = 0xb6001200u;
constexpr UW SIMG_CMD_MISO_PP_A = 0xb6001606u, SIMG_CMD_MISO_PP_B = 0xb6001600u;
constexpr UW SIMG_CMD_STILL_SWITCH = 0xb6001036u;     // (1 on, 0 off) around a still from video
constexpr UW SIMG_CMD_VIDEO_INFO = 0xb6001010u;

// The sensor's commands raw capture sends (the sensor driver's command ids).
constexpr UW SENSOR_DEV_REFLECTION = 0x1000002u;      // get: {type, no-vsync flag, ...} 8 bytes
constexpr UW SENSOR_DEV_STILL_INIT = 0x1010005u;
constexpr UW SENSOR_DEV_RELEASE_STREAM = 0x1010006u;
constexpr UW SENSOR_DEV_HOLD_STREAM = 0x1010007u;
constexpr UW SENSOR_DEV_FRAME_MODE = 0x1010008u;      // 1 normal, 3 still, 0 mechanical shutter
constexpr UW SENSOR_DEV_STILL_EXPOSE = 0x1010009u;    // 1, or 3 with a strobe
constexpr UW SENSOR_SET_GAIN = 0x3010001u;            // {gain index}
constexpr UW SENSOR_SET_SHUTTER = 0x4010001u;         // {shutter index, mode}
constexpr UW SENSOR_SET_MODE = 0x5010001u;            // (1)
constexpr UW SENSOR_CFG_STILL_MODE = 0x6010005u;      // {mode, gain index, shutter index}
constexpr UW SENSOR_CFG_AUX = 0x6010007u;             // {item, value} for items 3, 4, 6
constexpr UW SENSOR_AUX_FOCAL_ITEM = 3, SENSOR_AUX_VALUE_ITEM = 4, SENSOR_AUX_6_ITEM = 6;
constexpr UW SENSOR_FRAME_NORMAL = 1, SENSOR_FRAME_STILL = 3, SENSOR_FRAME_MSH = 0;
constexpr UW SENSOR_EXPOSE_PLAIN = 1, SENSOR_EXPOSE_STROBE = 3;

// The still AE information of a capture index.
struct raw_cap_ae_info {
    H sh_idx, gain_idx, iris_idx;
    UH strength;       // 0: no strobe
    H proc_mode;       // 2 low ISO, 3 high ISO, 4 mid ISO
    UH reserved;
};
static_assert(sizeof(raw_cap_ae_info) == 12, "five 16-bit fields and a spare");

// The still exposure record of a capture index as the image algorithm answers IMG_CMD_STILL_AE_INFO
// (its still-exposure table, 32 bytes): the shutter, gain and iris indexes, the flash index
// (0xffff: none chosen) and the mode word the shot reads as its still processing mode.
struct raw_cap_still_exposure {
    UH ev, nf;
    H shutter, agc, iris, spare;
    UW dgain;
    UH iso, flash, mode;
    UB rest[10];
};
static_assert(sizeof(raw_cap_still_exposure) == 32, "one entry of the still-exposure table");
constexpr UH RAW_CAP_NO_FLASH_INDEX = 0xffff;
raw_cap_ae_info raw_cap_ae_of(const raw_cap_still_exposure &x);

// The flash configuration (22 bytes).
struct raw_cap_flash_cfg {
    UB control_style;  // pre-flash control: 0 software, 1 GPIO, 2 sensor
    UB pre_trig_style; // pre-flash trigger style (0 the only one served)
    UH strength;
    UB trig_style;     // FLASH_TRIG_*
    UB type;           // 1 LED
    UB control;        // FLASH_CTRL_*
    UB gpio;           // 0xff none
    UB reserved[14];
};
static_assert(sizeof(raw_cap_flash_cfg) == 22, "the flash driver's 22-byte record");
constexpr UB RAW_CAP_NO_GPIO = 0xff;
constexpr UW RAW_CAP_GPIO_IRQ_BASE = 64;   // a GPIO's interrupt line is GPIO + 64

// What the flash driver does beside fire and LED (registered with raw_cap_flash_register; a
// missing call prints "<name> not built" and fails).
struct raw_cap_flash_more_ops {
    int (*init)(void);
    int (*get_cfg)(raw_cap_flash_cfg *out);
    int (*pulse_width)(UW strength, UW *us);   // the driver's table
    int (*set_strength)(UW value, UW unit);    // unit 0 table index, 1 width in us
    int (*trigger_off)(void);
    int (*charge)(int on);
};
void raw_cap_flash_more_register(const raw_cap_flash_more_ops *ops);   // null: the stand-ins again
int raw_cap_flash_init(void);
int raw_cap_flash_get_cfg(raw_cap_flash_cfg *out);
int raw_cap_flash_pulse_width(UW strength, UW *us);
int raw_cap_flash_set_strength(UW value, UW unit);
int raw_cap_flash_trigger_off(void);
int raw_cap_flash_fire_now(int on);
int raw_cap_flash_led(int on);

// The lens calls beside the shutter and iris ones of raw_cap.h.
struct raw_cap_lens_more_ops {
    int (*focal_length)(UW *out);
    int (*mshutter_delay)(H iris_index, UW *delay_us, UW *min_us);
};
void raw_cap_lens_more_register(const raw_cap_lens_more_ops *ops);   // null: the stand-ins again

// The sensor's settings and device queries beside raw_cap.h's (shaped as the sensor driver's
// calls; a missing call goes to the sensor layer: the settings by command group, see
// raw_cap_sensor.cpp).
struct raw_cap_sensor_more_ops {
    int (*dev_get)(UW channel, UW cmd, void *out);
    int (*set)(UW channel, UW cmd, const UW *words, UW n);
};
void raw_cap_sensor_more_register(const raw_cap_sensor_more_ops *ops);   // null: the sensor layer's again
const raw_cap_sensor_more_ops *raw_cap_sensor_layer_more_ops(void);
int raw_cap_sensor_set(UW channel, UW cmd, const UW *words, UW n);

// ---- the callbacks ------------------------------------------------------------------------------
// The seven arguments: capture flags (RAW_CAP_F_*), scene code, capture index, option word
// (RAW_CAP_OPT_*), the fifth word (bit 0 wait one display frame, byte 1 the sensor channel), the
// still mode and the optical-black callback (may be null). 0, the result of the capture from
// memory, or -1 when the shot was aborted (a shutter or iris that never got ready).
typedef int (*raw_cap_shot_fn)(UW flags, UW scene, UW capture_index, UW option, UW word5, W still_mode,
                               raw_cap_ob_cb ob);
extern "C" {
int raw_cap_rsh_first(UW flags, UW scene, UW capture_index, UW option, UW word5, W still_mode, raw_cap_ob_cb ob);
int raw_cap_msh_first(UW flags, UW scene, UW capture_index, UW option, UW word5, W still_mode, raw_cap_ob_cb ob);
int raw_cap_rsh_following(UW flags, UW scene, UW capture_index, UW option, UW word5, W still_mode, raw_cap_ob_cb ob);
int raw_cap_msh_following(UW flags, UW scene, UW capture_index, UW option, UW word5, W still_mode, raw_cap_ob_cb ob);
int dsc_snap_rsh_first(UW flags, UW scene, UW capture_index, UW option, UW word5, W still_mode, raw_cap_ob_cb ob);
int dsc_snap_msh_first(UW flags, UW scene, UW capture_index, UW option, UW word5, W still_mode, raw_cap_ob_cb ob);
int dsc_snap_rsh_following(UW flags, UW scene, UW capture_index, UW option, UW word5, W still_mode, raw_cap_ob_cb ob);
int dsc_snap_msh_following(UW flags, UW scene, UW capture_index, UW option, UW word5, W still_mode, raw_cap_ob_cb ob);
// (AE index, flags): bit 0 the auxiliary item 6, bit 1 with a held VIN only re-sends the frame mode.
int raw_cap_following_config(UW ae_idx, UW flags);
int dsc_snap_following_config(UW ae_idx, UW flags);
// The exposure-delay flow 1..4 of a mechanical-shutter shot; -1 for another flow.
int raw_cap_exp_dly_flow(int flow);
int dsc_snap_exp_dly_flow(int flow);
// Chooses the post-processing hooks of a still processing mode; -1 when a hook number is unknown.
int raw_cap_config_still_proc_mode(W mode);
int snap_mem(UW wait);
int dsc_snap_mem(UW wait);
int raw_cap_snap_video(UW wait);
int dsc_snap_video(UW wait);
}

// The post-processing hooks, given the raw frame's descriptor; on a pipe they are registered
// behind an adapter that makes the descriptor from the pipe's picture record.
struct raw_cap_raw_desc {
    UW raw_addr;
    UH pitch, height, compressed;
    UH reserved;
};
extern "C" {
int raw_cap_hiso_pp(raw_cap_raw_desc *d);
int raw_cap_liso_pp(raw_cap_raw_desc *d);
int raw_cap_raaa_pp(raw_cap_raw_desc *d);
int raw_cap_miso_pp(raw_cap_raw_desc *d);
int raw_cap_hdr_pp(raw_cap_raw_desc *d);
}
constexpr W RAW_CAP_PP_HISO = 1, RAW_CAP_PP_LISO = 2, RAW_CAP_PP_RAAA = 3, RAW_CAP_PP_MISO = 6, RAW_CAP_PP_HDR = 7;
// Enables (on) or disables one hook on the AV and photo pipes (the handles the system keeps as its
// callback words 101 and 102), registering it on a pipe the first time (0xba00108e, the
// identifier kept per pipe) and sending 0xba00108f {identifier, trigger, kind}; -1 ("Unknown
// postproc mode(%d)") for a number outside the list, or when a pipe refused or no pipe exists.
int raw_cap_pp_set(W pp, bool on, UW trigger);
// Forgets the hooks' registrations, the still mode and the first-use state (a new firmware run).
void raw_cap_shot_reset(void);
// The exposure-delay flow the last mechanical-shutter first shot chose (0 none).
int raw_cap_last_flow(void);
