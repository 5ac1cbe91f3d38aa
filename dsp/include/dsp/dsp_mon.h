// Monitor types of the middleware monitor registry (mw_monitor_cmd): the timer-base monitor,
// which calls registered handles at fixed periods from one task, and the ARM monitor, which
// switches the system's software watchdog. A type is registered with VQP_system_cmd(0xb0001131,
// descriptor, out handle); every command then reaches it as command(cmd, handle, param).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Monitor commands (those a type does not answer give -1 with its message).
#define MON_SET_PARAM 0xb1001002u       // param: UW[2] {parameter id, value}
#define MON_GET_PARAM 0xb1001003u       // param: UW[2] {parameter id, UW * out}
#define MON_CREATE 0xb1001004u          // param: UW * handle (out)
#define MON_DELETE 0xb1001005u
#define MON_REVALIDATE 0xb1001006u
#define MON_INVALIDATE 0xb1001007u
#define MON_REGISTER 0xb1001009u        // param: record pointer
#define MON_UNREGISTER 0xb100100au
#define MON_START 0xb100100bu
#define MON_STOP 0xb100100cu
#define MON_ENABLE 0xb100100du          // param: slot index
#define MON_DISABLE 0xb100100eu
#define MON_SET_PERIOD 0xb100100fu      // param: UW[2] {slot index, period ms}
#define MON_GET_PERIOD 0xb1001010u      // param: slot index
#define MON_APP_SET0 0xb1002017u        // param: UW[2] {byte, value}, to the application's setters
#define MON_APP_SET1 0xb1002018u
#define MON_APP_SET2 0xb1002019u
#define ARMMON_PARAM_PERIOD 0xb1002003u

// ---- timer-base monitor ----
#define TIMERBASE_SLOTS 6
#define TIMERBASE_TASK_PRI 60
#define TIMERBASE_RUN_PRI 92
#define TIMERBASE_BASE_MS 2000

// A handle, kept by pointer while registered: start is called when it is enabled, callback on
// its periods.
typedef struct timerbase_handle {
    void (*start)(void);
    void (*callback)(void);
    UW enabled;
    UW period_ms;
} timerbase_handle;

extern const struct mw_component_ops timerbase_mon_ops;   // mwsys/registry.h
int timerbase_mon_cmd(UW cmd, UW handle, UW param);
// The base period now (ms), for those who show it.
UW timerbase_mon_base(void);
// The application's three table setters that MON_APP_SET0..2 forward {byte, value} to; without
// them those commands print a line and fail.
typedef int (*timerbase_app_setter)(UB which, UW value);
void timerbase_set_app_setters(const timerbase_app_setter setters[3]);

// ---- ARM monitor ----
#define ARMMON_PERIOD_MS 500
extern const struct mw_component_ops armmon_ops;
int armmon_init(void);
int armmon_cmd(UW cmd, UW handle, UW param);

// ---- VDSP frame-rate monitor ----
// One instance watches every VDSP against the encoder's time stamps (audio-clock ticks): a VDSP
// more than the deviation threshold off its expected stamp is late or early, none within the
// lost time-out is lost. Event callbacks get the event number; arrival hooks run after each
// VDSP's check.
#define MON_SET_TIMING 0xb1001013u      // param: UW[4] {interlaced, scale, rate, which (1 or 2)}
#define MON_SET_MULT 0xb1001014u        // param: frame periods per VDSP (byte)
#define MON_ADD_HOOK 0xb100101du        // param: frmon_hook *
#define MON_DEL_HOOK 0xb100101eu
#define MON_AV_START 0xb1002013u        // param: UW[3] {kind 1/2, numerator, denominator}, 0 or 0xffffffff
#define MON_AV_FINISH 0xb1002014u
#define MON_AV_ALLOW 0xb1002015u        // param: byte
#define FRMON_PARAM_DEVIATION 0xb1002001u   // percent of the period (200)
#define FRMON_PARAM_LOST_MS 0xb1002002u     // ms without a VDSP that count as lost (1000)
#define FRMON_PARAM_LATE 0xb1002007u        // percent of the period (101)
#define FRMON_PARAM_VALID_DELAY 0xb100200du // ms; 0xffff never re-arms the notice (3000)
#define FRMON_PARAM_STORED 0xb100200eu
#define FRMON_TASK_PRI 60
#define FRMON_RUN_PRI 26
#define FRMON_FLAG_ENABLE 1u
#define FRMON_FLAG_VALID 2u
#define FRMON_CALLBACKS 3
#define FRMON_HOOKS 4
enum { FRMON_EV_LATE = 2, FRMON_EV_EARLY = 3, FRMON_EV_LOST = 4, FRMON_EV_AVSYNC = 5 };
typedef struct frmon_callback {
    void (*fn)(int event);
    UW enabled;
} frmon_callback;
typedef struct frmon_hook {
    void (*fn)(void);
} frmon_hook;
extern const struct mw_component_ops frmon_vdsp_ops;
int frmon_vdsp_init(void);
int frmon_vdsp_cmd(UW cmd, UW handle, UW param);
// The frame listener pair: invalidated while the video path is torn down, revalidated after.
int frmon_vdsp_invalidate(void);
int frmon_vdsp_revalidate(void);
// The audio input that AV sync corrects: its sample frequency, samples to add (upsampling) and
// to drop (downsampling), and the samples it still has to drop. Given by the audio service at
// start-up; without it AV sync does not start.
typedef struct frmon_audio_ops {
    UW (*sample_freq)(void);
    int (*set_upsmp)(UW samples);
    int (*set_dwnsmp)(UW samples);
    UW (*get_dwnsmp)(void);
} frmon_audio_ops;
void frmon_set_audio_ops(const frmon_audio_ops *ops);
// Recorder commands of the AV sync (VQP_recorder_cmd).
#define REC_AV_REPEAT_TICK 0xba0010d0u   // every repeat interval
#define REC_AV_REPEAT_LEFT 0xba0010d1u   // result: frames still to repeat
#define REC_AV_REPEAT 0xba0010cfu        // p1: frames to repeat (0 at the end)

// ---- the application's monitors ----
// Timer-base monitor (number 0) with the YUV-lock handle (slot as number 1), the frame-rate
// monitor (6) with AV sync allowed and, when the command line has "vdsp_mon" "enable", the
// reboot on a lost VDSP; the ARM monitor (9) when it has "arm_mon" "enable". Returns 0.
int mw_monitor_setup(void);
// What a lost VDSP reboots with (the system's sync-and-reboot); without it the callback only
// says so.
void mon_set_reboot(void (*fn)(void));
void vdsp_monitor_callback(int event);
// The lost-VDSP dump (once): seven shell lines, each writing a file on the active card, fed to
// the command shell as typed lines through the hook the shell gives; without it each step says so.
typedef int (*mon_type_line_fn)(const char *line);
void mon_set_type_line(mon_type_line_fn fn);
void _dsp_auto_dump_callback(int event);
#define REC_YUV_UNLOCKED 0xba00102eu
void yuv_lock_arm(void);
void yuv_lock_check(void);

// ---- the application's bit-rate control ----
// A rate strategy: given the stream's measured rate (bits per second) and its stream byte, it
// writes the target rate it proposes, or 0 for none.
typedef void (*brcmon_strategy_fn)(UW *proposal, UW measured, UB stream);
// One stream's configuration as the application library's entry takes it (64 bytes, in this
// order). Flags: the strategies that run.
#define BRCMON_FLAG_A 0x01u
#define BRCMON_FLAG_B 0x02u
#define BRCMON_FLAG_FRATE 0x04u     // the frame-rate change
#define BRCMON_FLAG_C 0x08u
#define BRCMON_FLAG_D 0x10u         // bandwidth
#define BRCMON_FLAG_E 0x20u
#define BRCMON_STREAM_MASK 0x3fu    // the stream byte's stream number
typedef struct brcmon_config {
    UW monitor;                     // the monitor handle the strategies run on
    UB enable, stream, flags, param;
    brcmon_strategy_fn strategy_a;
    UW a_param;
    brcmon_strategy_fn strategy_b;
    UW b_param[2];
    UW raise_threshold, lower_threshold, max_division;   // the frame-rate change
    brcmon_strategy_fn strategy_c;
    UW c_param[3];
    brcmon_strategy_fn strategy_d;
    brcmon_strategy_fn strategy_e;
} brcmon_config;
// What the application library registers for the set-up: its configuration entry (mask 0 sets
// everything), the two functions of the application the records carry (strategy C and its first
// parameter; either may be null), the image flip setting and the word behind it that
// brcmon_query_cb reports, and the settings the second stream's record follows.
typedef struct brcmon_app {
    int (*config)(UW mask, const brcmon_config *cfg);
    brcmon_strategy_fn rate;
    brcmon_strategy_fn rate_param;
    int (*image_flip)(UW *flip, UW *word);
    UB (*video_encode_mode)(void);
    UB (*sensor_input_mode)(void);
    int (*second_stream)(void);     // non-zero when a second stream is configured
} brcmon_app;
void brcmon_set_app(const brcmon_app *app);
// Configures the bit-rate control of the main and the second stream on the timer-base monitor
// (monitor 0) through the registered entry: 0, or -1 (with a line) when nothing is registered
// or the entry refused a record.
int brcmon_setup(void);
// The application's image flip setting and the word behind it: 0, or -1 when nothing reports it.
int brcmon_query_cb(UW *flip, UW *word);

// The period (audio-clock ticks per VDSP) and the deviation threshold now, for those who show them.
double frmon_vdsp_period(void);
UW frmon_vdsp_deviation_ticks(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- raw-capture monitor ----
// The DSP writes a 64-byte status block per raw still capture: word 0 the picture address,
// word 1 its pitch, word 2 bits 16-31 the VIN channel whose progress register follows it,
// word 3 the capture number. A 1 ms cyclic handler watches the number and the channel's
// progress (lines captured); the first lines of a capture send RAWCAP_MSG_STARTED to the queue
// given at start.
#define RAWCAP_NONE 0xfee1deadu
#define RAWCAP_MSG_STARTED 0xa2000015u
#define RAWCAP_SLOTS 32
#define RAWCAP_DONE 0xffffu
void rawcap_mon_init(void);
// The status block the still-capture set-up hands to the DSP (0 before init).
UW rawcap_mon_status_addr(void);
int rawcap_mon_ctrl(int on, ID queue);
// The DSP's message told of a raw capture begun, to be announced on `queue`: 1 when it is to be
// announced there, 0 when the monitor announced this capture there already. Either way the
// monitor announces it no more: each raw starts once on the queue, whichever saw it first.
int rawcap_mon_claim_start(ID queue);
int rawcap_get_pic(UW number, UW *addr, UW *pitch);
int get_curr_stat(UW number, UH *progress);
// The system information with `count` raw captures (its sources count; the three byte fields
// behind it 0), posted with set_system_info: 0, or -1 when it could not be posted.
int rawcap_set_system_info(UW count);

#ifdef __cplusplus
}
#endif
