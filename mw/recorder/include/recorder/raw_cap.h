// Raw capture's pieces of a shot, shared by both callback families: the exposure length of a
// shutter index, the mechanical shutter's exposure-delay flow and its timers, the strobe length,
// the LED flash time, the optical-black still-mode callback, the post-process kind, the decoding
// of the callbacks' arguments, line 14 masking, the strobe and LED through the flash driver, the
// shutter and iris preparation through the lens driver, and the following configuration's
// hardware timers.
#pragma once

#include <itron.h>

#include "recorder/still_tmr.h"

constexpr int RAW_CAP_SHIFT_INDEX = 2048;      // from this shutter index the sensor's value is >> 5
constexpr UW RAW_CAP_SHIFT_LOW = 9, RAW_CAP_SHIFT_HIGH = 5;
constexpr UW RAW_CAP_STROBE_MIN_US = 10;       // a shorter strobe is dropped

// Still processing modes and the post-process kinds told to the recorder (0xba001073).
constexpr W STILL_PROC_LISO = 2, STILL_PROC_HISO = 3, STILL_PROC_MISO = 4;
constexpr UW PP_KIND_NONE = 0, PP_KIND_HISO = 1, PP_KIND_LISO = 2, PP_KIND_MISO = 6;

// The exposure in us of a shutter index whose sensor exposure value is `value`.
UW raw_cap_exposure_us(int sh_idx, UW value);

// The mechanical shutter's inputs in us: its delay for the iris index and its minimum, the
// exposure, the sensor's SSG and read-out delays (known false when the sensor cannot tell).
struct raw_cap_msh_timing {
    UW msh_dly, min_msh, exp, ssg, ro;
    bool known;
};
// Chooses the exposure-delay flow (1..4), sets its timers in the raw-capture timer table and logs
// the inputs ("Get_dly ..."); the flow.
int raw_cap_exp_dly_flow_choose(const raw_cap_msh_timing &t);

// The strobe length in ticks for a pulse of `width_us`, or 0 (logged) when it is under 10 us.
UW raw_cap_strobe_ticks(UW width_us, UW ticks_per_us);

// The LED flash time in us: e1 the still exposure, e2 the sensor's exposure value at the preview's
// shutter index.
UW raw_cap_led_delay_us(UW e1, UW e2);

// The optical-black callback may change the still mode through its argument; a change of a mode
// that was not -1 is logged ("[OB] Still mode change") and the old mode kept. The mode to use.
typedef void (*raw_cap_ob_cb)(W *still_mode);
W raw_cap_ob_still_mode(W still_mode, raw_cap_ob_cb cb);

// The post-process kind of a still processing mode.
UW raw_cap_pp_kind(W still_proc_mode);

// Capture flags word, option word and fifth argument of the shot callbacks.
constexpr UW RAW_CAP_F_FOLLOWING = 1u << 0, RAW_CAP_F_FROM_MEMORY = 1u << 1, RAW_CAP_F_MSH = 1u << 4,
             RAW_CAP_F_REPORT_EXP = 1u << 7, RAW_CAP_F_RAAA = 1u << 16, RAW_CAP_F_17 = 1u << 17;
constexpr UW RAW_CAP_OPT_COMPACT = 1u << 0, RAW_CAP_OPT_HELD_VIN = 1u << 1;
constexpr UW RAW_CAP_W5_WAIT_FRAME = 1u << 0;
constexpr UW RAW_CAP_SCENE_6E = 0x6e, RAW_CAP_SCENE_78_FIRST = 0x78, RAW_CAP_SCENE_78_LAST = 0x7e;
constexpr UW RAW_CAP_COMPACT_EXP_REPORT = 50;

// Flash configuration as raw capture reads it: type 1 is an LED; control 0 software timer,
// 1 GPIO interrupt, 2 hardware timer.
constexpr UB FLASH_TYPE_LED = 1;
constexpr UB FLASH_CTRL_SWTMR = 0, FLASH_CTRL_GPIO = 1, FLASH_CTRL_HWTMR = 2;

// The part of a shot's context the callbacks decode from their arguments, the AE strength and
// the flash configuration.
struct raw_cap_ctx {
    UB from_memory, is_following, msh_used, report_exp, raaa_allowed, flag17;
    UB scene_6e, scene_78, no_raaa_scene;
    UB compact, held_vin, wait_frame, sensor_ch;
    UB strobe_on, led_on;
    UB flash_ctrl;
    UB line14_masked;   // this shot masked timer 3's interrupt line
    W still_mode;
};
struct raw_cap_args {
    UW flags, scene, option, word5;
    W still_mode;
    UW strength;        // the still AE information's strobe strength (0: none)
    UB flash_type, flash_ctrl;
};
void raw_cap_decode(const raw_cap_args &a, raw_cap_ctx *c);
// The reflection type of the sensor's reflection-timing type (0 gives 3, 1 gives 1).
UB raw_cap_reflection_type(UW sensor_type);
// Training frames when the sensor cannot tell: 1 with a mechanical shutter unless the
// reflection type is 3, else 0.
UW raw_cap_training_fallback(UB reflection_type, bool msh_used);
// The exposure reported to the recorder: 50 for a compact shot when asked, else exposure / 1000
// when asked, else 0.
UW raw_cap_exp_report(const raw_cap_ctx &c, UW exposure_us);

// A shot timed on hardware timer 3 (a strobe or an LED in a first shot, every following shot):
// its interrupt line 14 is masked and the timer restarted from 0xffffffff; the end of the shot
// unmasks the line when this shot masked it.
constexpr UW RAW_CAP_TIMER3_LINE = 14;
void raw_cap_shot_timing_begin(raw_cap_ctx *c, bool timed);
void raw_cap_shot_timing_end(raw_cap_ctx *c);

// The flash driver's calls raw capture makes (the driver registers them; until then each prints
// "<name> not built" and fails).
struct raw_cap_flash_ops {
    int (*fire)(int on);          // -1 when no flash GPIO is configured
    int (*set_led)(int on);
};
void raw_cap_flash_register(const raw_cap_flash_ops *ops);   // null: the stand-ins again

// Trigger styles: 0 timed, 1 fire pulse, 2 sensor strobe.
constexpr UB FLASH_TRIG_TIMED = 0, FLASH_TRIG_PULSE = 1, FLASH_TRIG_SENSOR = 2;
constexpr UW RAW_CAP_PREDELAY_SLEEP_TICKS = 5000;   // a longer strobe pre-delay sleeps first
// The strobe fired by software timer: styles 0 and 1 wait the pre-delay (in ticks from now),
// style 1 then fires; style 2 is refused with a log. The flash driver's result (0 without a fire).
int raw_cap_strobe_fire(UB trigger_style, UB control, UW predelay_ticks);
// The LED of an LED shot: on before the exposure, off `delay_us` later (slept in whole ms).
int raw_cap_led_on(void);
int raw_cap_led_off_after(UW delay_us);

// The lens driver's calls for the mechanical shutter and the iris (registered by the driver;
// until then each prints "<name> not built" and fails).
struct raw_cap_msh_status {
    UH position;
    UH state;          // 3: the last move has finished, the shutter closed
};
struct raw_cap_iris_status {
    UH moving;         // 0: the iris stands still
    UH index;
    UH reserved[3];
};
constexpr UH MSH_STATE_READY = 3, MSH_STATE_IDLE = 0;
constexpr int MSH_MOVE_OPEN = 0, MSH_MOVE_CLOSE = 1, MSH_MOVE_STANDBY = 2;
constexpr UB LENS_CAP_IRIS_A = 1u << 3, LENS_CAP_IRIS_B = 1u << 4;
struct raw_cap_lens_ops {
    int (*capabilities)(UB *caps);                  // the first byte of the lens information
    int (*mshutter_status)(raw_cap_msh_status *out);
    int (*mshutter_move)(int state);
    int (*iris_status)(raw_cap_iris_status *out);
    int (*iris_set_index)(H index);
};
void raw_cap_lens_register(const raw_cap_lens_ops *ops);   // null: the stand-ins again
// The registered lens driver's mechanical-shutter status and move (the stand-ins fail).
int raw_cap_lens_msh_status(raw_cap_msh_status *out);
int raw_cap_lens_msh_move(int state);
int raw_cap_lens_iris_set(H index);

// The mechanical-shutter first shot's preparation: waits (1 ms polls, bounded) for the shutter to
// be ready (state 3 or 0) and moves it to standby ("[MSH]STDBY"); with an iris, waits for it to
// stop and moves it to `iris_index`. 0, or -1 when the shutter or the iris never got ready (the
// shot is then aborted) or the lens driver failed.
int raw_cap_msh_first_prepare(H iris_index, UW *iris_present);

// The following configuration's hardware timers for the next shot of a burst. The shutter's wait
// (0 when the sensor cannot tell its delays, or the shutter is slower than exposure, SSG and
// read-out together) opens the shutter timer (type 1) 40 us early, at least 1 us ("[CONFIG]
// vmsh_wait => %uus"); the main flash's wait opens the strobe timer (type 2) ("[CONFIG]
// mainflash_wait => %uus"). The timer's open result.
constexpr UW RAW_CAP_VMSH_EARLY_US = 40;
UW raw_cap_vmsh_wait_us(const raw_cap_msh_timing &t);
int raw_cap_following_msh_timer(const raw_cap_msh_timing &t, msh_hwtmr_fn close_fn);
// Styles 0 and 2: ssg + strobe delay; style 1: ssg + exp - strobe delay, or 0 when the strobe
// delay exceeds ssg + exp.
UW raw_cap_mainflash_wait_us(UB trigger_style, UW ssg, UW exp, UW strobe_dly);
int raw_cap_following_flash_timer(UB trigger_style, UW ssg, UW exp, UW strobe_dly, msh_hwtmr_fn fire_fn);

// The sensor driver's configuration queries raw capture makes (by default answered from the
// sensor layer's records, raw_cap_sensor_layer_ops; another set may be registered). A negative
// answer: the sensor cannot tell.
constexpr UW SENSOR_CFG_MODE = 0x6000003u, SENSOR_CFG_TIMING = 0x6000005u, SENSOR_CFG_EXPOSURE = 0x6000007u,
             SENSOR_CFG_TRAINING = 0x6000009u, SENSOR_CFG_DELAY = 0x600000au, SENSOR_CFG_STATUS = 0x600000bu;
constexpr UW SENSOR_DLY_STROBE_PRE = 0, SENSOR_DLY_EXP_START = 1, SENSOR_DLY_SSG = 2, SENSOR_DLY_READOUT = 3,
             SENSOR_DLY_NORMAL_FRAME = 4, SENSOR_DLY_READOUT_TIME = 5;
struct raw_cap_sensor_ops {
    int (*cfg_get)(UW channel, UW cmd, UW in, UW *out);
    int (*dev_set)(UW channel, UW cmd, UW value);   // device control 0x0101000n (null: not served)
};
constexpr UW SENSOR_DEV_RST_SSG = 0x0101000au;   // (0) resets the shutter-signal generator
// The registered sensor driver's device control (the sensor layer's when the set has none).
int raw_cap_sensor_dev_set(UW channel, UW cmd, UW value);
// The frame timing of the sensor's current mode as SENSOR_CFG_TIMING answers it (in 0: the current
// mode) into a record of these words: lines of a frame, active lines, the offset of the first active
// line, the line the exposure starts on, and one line's time in ns.
struct raw_cap_frame_timing {
    UW frame_lines, active_lines, offset_lines, start_line, line_ns;
};
int raw_cap_sensor_frame_timing(UW channel, raw_cap_frame_timing *out);
void raw_cap_sensor_register(const raw_cap_sensor_ops *ops);   // null: the sensor layer's again
// Raw capture's sensor calls on the sensor layer's wrappers (raw_cap_sensor.cpp).
const raw_cap_sensor_ops *raw_cap_sensor_layer_ops(void);
extern const raw_cap_sensor_ops raw_cap_sensor_layer;

// The registered sensor driver's configuration query, and its delay of an index in us.
int raw_cap_sensor_cfg_get(UW channel, UW cmd, UW in, UW *out);
int raw_cap_sensor_delay(UW channel, UW index, UW *us);

// The exposure in us of a shutter index as the sensor reports it; -1 when it cannot tell.
int raw_cap_sensor_exposure_us(UW channel, int sh_idx, UW *us);
// The SSG and read-out delays into t (known false when either cannot be read).
void raw_cap_sensor_msh_delays(UW channel, raw_cap_msh_timing *t);
// The training frames after the sensor restarts (index: the capture index, or 0 for scene 0x6e),
// or the fallback when the sensor cannot tell.
UW raw_cap_sensor_training(UW channel, const raw_cap_ctx &c, UW capture_index, UB reflection_type);
