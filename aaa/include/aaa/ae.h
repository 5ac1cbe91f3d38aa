// Auto exposure: the per-channel AE record, its exposure tables and their initialisation, the
// conversions between the exposure units (EV, shutter, AGC, ISO, LV, noise filter) and the
// exposure program that splits an exposure over shutter, gain and iris.
//
// Units: shutter index 0 = 8 s, 128 steps per halving; AGC index 2048 = x1, larger = less gain,
// EV units per stop steps per doubling; EV index larger = less exposure; gains 4096 = x1.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <itron.h>

#include "aaa/ae_ev.h"
#include "aaa/exp_index.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AE_CHANNELS 2
#define AE_TABLE_ROWS 3000
#define AE_AGC_UNITY 2048
#define AE_SLOTS 6                 // lowest-EV-index candidates, one per frame-rate slot
#define AE_GROUPS 6                // gain-limit groups 240, 120, 60, 30, 15, 8 fps
#define AE_BINNING_CASES 5
#define AE_LONG_SHUTTER_ROWS 1024
#define AE_ISO_STEPS 17

// Image-algorithm queries of the initialisation.
#define IMG_Q_FRAME_STATUS 0xc5001e29u    // out: ae_frame_status
#define IMG_Q_STEP_INFO 0xc5001e2au       // out: ae_step_info
#define IMG_Q_SENSOR_FLAG 0xc5001e28u     // result 1: photo preview (the special sensor mode)
#define IMG_Q_ALGO_MODE 0xc5001e4au       // result 3: a multi-input sensor
#define IMG_Q_STORED_EV 0xc5001e51u       // out: UH stored EV index, 0 when none
#define IMG_Q_PIPE_STATE 0xc5001054u      // p1 out: the image mode byte, p2 out: the capture sub-mode byte
#define SIMG_Q_MAIN_FPS 0xb6001148u       // sensor layer (channel, out UH): a multi-input sensor's main rate

#define AE_INIT_ERROR_TEXT "----- ae algorithm initial error !! -----"

typedef struct ae_frame_status {
    UH main_fps;
    UH sensor_fps;
    UB binning;            // 0 none, 1 2x, 3 4x, 7 8x
    UB reserved[3];
} ae_frame_status;

typedef struct ae_step_info {
    UH steps_per_octave;   // EV units per stop
    UH flash_a, flash_b;
    UH reserved;
} ae_step_info;

// Exposure entry (10 bytes).
typedef struct ae_entry {
    UH ev;
    UH shutter;
    UH agc;
    UH iris;
    UH av;                 // aperture value in 1/128 EV
} ae_entry;

// One exposure table: shutter, AGC and iris columns indexed by the EV index; a shutter entry of
// 0 marks an empty row.
typedef struct ae_table {
    UH shutter[AE_TABLE_ROWS];
    UH agc[AE_TABLE_ROWS];
    UH iris[AE_TABLE_ROWS];
} ae_table;

// Gain limits of a binning case: total dB = AGC dB + digital-gain dB, per group.
typedef struct ae_gain_limits {
    UB agc_db[AE_GROUPS];
    UB dgain_db[AE_GROUPS];
} ae_gain_limits;

// AGC split: for an AGC index a (X - a = row), the sensor gain index and the digital gain.
#define AE_SPLIT_ROWS 1280
typedef struct ae_agc_split {
    UH rows;               // rows filled (the group's reach in AGC steps)
    UH sensor[AE_SPLIT_ROWS];
    UH dgain[AE_SPLIT_ROWS];   // 4096 = x1 (at most 65535)
} ae_agc_split;

// P modes of the exposure program.
enum ae_p_mode {
    AE_P_MODE_OFF = 0,
    AE_P_MODE_ISO_IRIS = 1,
    AE_P_MODE_ISO_SHUTTER = 2,
    AE_P_MODE_IRIS_ISO = 3,
    AE_P_MODE_IRIS_SHUTTER = 4,
    AE_P_MODE_SHUTTER_ISO = 5,
    AE_P_MODE_SHUTTER_IRIS = 6,
};

#define AE_PROG_CURVE_ROWS 20
#define AE_PROG_CURVE_COLS 16

// Settings of the exposure program (the still overrides replace the first three).
typedef struct ae_prog_settings {
    UB iso_setting;        // ISO code 2 .. 18 (fixed ISO) or 0 / 1
    UB cont_iris;          // 1: continuous iris
    UH shutter_setting;    // fixed shutter index, 0 none
    UH iris_setting;       // fixed iris index, 0 none
    UB flicker_bands;      // flicker-safe shutter bands (0 off, at most 4)
    UB p_mode;             // AE_P_MODE_*
    H p_strength;          // EV units moved by the P mode
    UH shutter_pair[2];    // the program's default shutter limits (longest, shortest)
    UH flash_pair[2];      // the pre-flash shutter limits
    UH iso_low, iso_high;  // configured lowest and highest ISO
    UB iris_type;          // 0 no iris, 1 lens iris
    UB post_mode;          // 1, 2: the post AE's own upper shutter limit
    UH iris_range[2];      // the lens iris index range
    UH post_shutter;
    // Curves by luminance row and zoom column (3 per zoom step: shutter, ISO, iris); 0 no value.
    UH curve[AE_PROG_CURVE_ROWS][AE_PROG_CURVE_COLS];
} ae_prog_settings;

// Program limits the exposure program keeps to.
typedef struct ae_prog_limits_t {
    UH shutter_lo, shutter_hi;
    UH agc_lo, agc_hi;
    UH iris_lo, iris_hi;
} ae_prog_limits_t;

// The per-channel AE record: the fields of the initialisation, the tables and the conversions.
typedef struct ae_channel {
    UB ch;
    UB on;
    UB init_in_progress;
    UB table_active;       // 0 A, 1 B
    INT ev_index, prev_ev;
    ae_entry cur;
    ae_exp_record rec;
    UH ev_low, ev_high;
    UH ev_low_cand[AE_SLOTS];
    // configuration
    UH units;              // EV units per stop
    UB flicker_setting;    // 0 automatic, 1 60 Hz, 2 50 Hz
    UB fps_locked;         // frame-rate-locked setting
    UB program;            // table program of the AE parameter block
    UB target;
    UB stat_mode;
    UB target_mode;
    UH max_shutter;        // M: the highest shutter index the tables reach
    UH iris_fixed;         // the fixed iris index (0 without an iris)
    // run time
    UH fr_code;
    UH main_fps;
    UB sensor_fps;
    UB flicker_mode;       // 1 60 Hz, 2 50 Hz
    UB flicker_state;
    UB binning_case;
    UH fps_shutter;        // F: the shutter index of the sensor frame-rate limit
    UH shutter_30, shutter_25;   // the sensor's 1/30 s and 1/25 s indexes
    UB gain_steps;         // the sensor's gain steps per doubling
    UB night;              // night setting of the split
    UH gain_unity;         // the sensor gain index of x1
    UH g[AE_GROUPS];       // G240, G120, G60, G30, G15, G8 as AGC indexes
    ae_gain_limits limits; // of the binning case in use
    // the last configuration (0xff / 0xffff: none)
    UB last_binning, last_flicker, last_target, last_stat, last_program, last_locked, last_flicker_mode;
    UH last_main_fps;
    ae_gain_limits last_limits;
    UH last_max_shutter;
    // tables
    ae_table table[2];     // A, B
    ae_agc_split split[4]; // sensor frame-rate groups: 240, 120, 50 and above, below 50
    ae_agc_split split_still;
    // long-shutter extension
    UW ls_start;
    UW ls_rows;
    struct {
        UW shutter;
        UW factor;         // 4096 = x1
        UW value;
    } ls[AE_LONG_SHUTTER_ROWS];
    // conversions
    UW iso_video[AE_ISO_STEPS], iso_still[AE_ISO_STEPS];
    UH dgain_ext;          // the still digital-gain extension of the AGC range
    UH lv_bounds[21];
    ae_prog_settings prog;
    ae_prog_limits_t lim;
    UH luma_thr[3];        // the three luma thresholds
    ae_entry still;        // the current still entry
    UH nf_base;            // noise-filter index of a dark frame (luma below 2), less 4096
} ae_channel;

// The AE global state: the first-initialisation countdowns (3 until a channel is initialised).
void ae_global_reset(void);
ae_channel *ae_get_channel(UW ch);

// Frame-rate codes.
UH ae_frame_rate_code(ae_channel *r);
UH ae_flicker_rate_code(UB *flicker_mode, UB flicker_setting, UH main_fps);
// The main frame rate the tables know (24 and 12 give 25, 48 50, 15 30), or 0 for one outside
// the list.
UH ae_main_fps_normalise(UH fps);

// Full initialisation of a channel: 0, or -1 (printed) with the previous tables kept.
int ae_init(ae_channel *r);
// The table build for the record's frame-rate code: 0, or -1 when the code has no table layout
// (nothing changed).
int ae_table_build(ae_channel *r);
// Gain limits: the group totals of a binning case turned into the six AGC indexes.
void ae_gain_limit_indexes(ae_channel *r);
UB ae_binning_case(UB binning, int special_mode);

INT ae_ev_limit(ae_channel *r, INT ev, int still, INT *limit_flag);
void ae_entry_from_ev(ae_channel *r, int still, ae_entry *e);
void ae_entry_to_record(ae_channel *r, int still, const ae_entry *e, ae_exp_record *out);
void ae_entry_for_fps(ae_channel *r, UH main_fps, ae_entry *e);
void ae_publish(ae_channel *r, int mode, ae_exp_record *rec);
// The fixed-shutter table alone (programs 2, 3 and 6): 0 or -1.
int ae_table_build_fixed(ae_channel *r);
// Moves the record's EV index by the exposure-sum difference of two entries (at least 0,
// clamped into the table).
void ae_entry_to_ev(ae_channel *r, const ae_entry *from, const ae_entry *to);

// Conversions (11.125).
UW ae_iso_from_agc(UW ch, int still, UW agc);
UW ae_agc_from_iso(UW ch, int still, UW iso);
UW ae_iso_round(UW iso);
UW ae_luma_index(const ae_entry *e);
UW ae_lv(UW ch);
UW ae_lv_of(UW ch, UW luma_index);
UW ae_lv_rounded(UW ch);
void ae_knee_curve(UW knee, UB curve[128]);
void ae_knee_curve_64(UW knee, UB curve[64]);
UW ae_curve_lookup(UW value, const UB curve[128]);
UW ae_curve_lookup_64(UW value, const UB curve[64]);
INT ae_hdr_correction(UW target, UW luma);
void ae_extend_long_shutter(UW ch, ae_exp_record *rec);
int ae_long_shutter_table_build(UW ch);
int ae_sensor_shutter_search(UW value, UW *index, UW *found);
INT ae_add_positive(INT a, INT b);

// Gain index of an exposure record (the AGC index its sensor gain and digital gain amount to),
// and what follows from it.
INT ae_gain_index(UW ch, int mode, const ae_exp_record *rec);
INT ae_exposure_sum(UW ch, int mode, const ae_exp_record *rec);
UW ae_iso_of_record(UW ch, int mode, const ae_exp_record *rec);
// Noise-filter index: video (mode 0) or still (other modes); never below 0.
INT ae_nf_index(UW ch, int mode, const ae_exp_record *rec);
INT ae_nf_from_iso(UW ch, UW iso);
INT ae_nf_step(UW ch, UW iso);
void ae_get_entry(UW ch, int still, UH *shutter, UH *agc, UH *iris, UH *unit);
void ae_get_luma_thresholds(UW ch, UH *a, UH *b, UH *c);
void ae_get_target_luma(UW ch, UH *target, UH *luma, UH *third);

// Exposure program (split of an exposure over shutter, gain and iris).
int ae_pmode_gain(const ae_channel *r);
int ae_pmode_shutter(const ae_channel *r);
int ae_prog_iris_rule(const ae_channel *r);
// Program limits for the rules (pre-flash 1: the flash shutter pair).
void ae_prog_limits(ae_channel *r, int pre_flash);
INT ae_prog_clamp_shutter(ae_channel *r, ae_entry *e);
INT ae_prog_clamp_agc(ae_channel *r, ae_entry *e);
INT ae_prog_clamp_iris(ae_channel *r, ae_entry *e);
void ae_prog_rebalance(ae_channel *r, int kase, ae_entry *e);
void ae_prog_flicker_snap(ae_channel *r, ae_entry *e);
void ae_prog_pmode_trade(ae_channel *r, ae_entry *e);
void ae_exposure_split(ae_channel *r, UW luma_index, ae_entry *e);
UW ae_prog_curve_lookup(ae_channel *r, UW luma, UW position, UW type);
// The program for a still entry and its still exposure index record.
void ae_split_to_record(ae_channel *r, UW luma_index, ae_entry *e, ae_exp_record *out);
void ae_shift_entry_to_limit(INT floor, UH limit, ae_entry *e);

#ifdef __cplusplus
}
static_assert(sizeof(ae_entry) == 10);
static_assert(sizeof(ae_frame_status) == 8);
#endif
