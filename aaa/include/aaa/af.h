// The auto focus: the focus measures over the AF statistics tiles, the sample history with its
// maxima, the change indicators, the rounding of focus positions to the lens unit, and the
// algorithm set chosen by the lens identifier (the plug-in table with its range and threshold
// operations). Everything works on one global AF state that the searches share.
#pragma once

#include <itron.h>
#include <stdint.h>

#include "aaa/aaa_store.h"
#include "aaa/lens.h"

#ifdef __cplusplus
extern "C" {
#endif

// The AF statistics buffers (CFA and second buffer): header fields and tile records
// {u16 luma sum, u16 focus value 1, u16 focus value 2}, little-endian.
#define AF_HDR_COL_START 0x20u
#define AF_HDR_ROW_START 0x22u
#define AF_HDR_TILE_W 0x28u
#define AF_HDR_TILE_H 0x2au
#define AF_HDR_LUMA_SHIFT 0x2eu
#define AF_CFA_TILES 0x2ac2u
#define AF_SECOND_TILES 0x82u
#define AF_SECOND_HIST 0x382u   // 64 u32 luma bins
#define AF_SECOND_BYTES 0x880u  // the second buffer (the RGB entry) up to its last byte
// The 3A delay L (frames between a lens command and the first statistics entry that shows it)
// is the AF's own: the last byte of the second buffer (0x87f) is the driver's still-capture flag,
// and the DSP's statistics show a move in the entry after the command, so no extra frame is waited.
#define AF_STAT_DELAY 0u
#define AF_TILE_BYTES 6u
#define AF_TILES_MAX 40u        // 8 columns x 5 rows
#define AF_HIST_BINS 64u
#define AF_RING_MAX 96u
#define AF_GROUP_CENTRE 3u
#define AF_GROUP_WHOLE 1u

// Lens identifiers and the algorithm sets they select.
#define AF_LENS_L15 0x15u
#define AF_LENS_L16 0x16u
#define AF_LENS_BUILTIN_LAST 0x7fu
#define AF_CAP_BUILTIN 0x01000001u
#define AF_CAP_L15 0x0206feebu
#define AF_CAP_L16 0x00000001u

// AF modes.
#define AF_MODE_CAF 1u
#define AF_MODE_SAF 2u
#define AF_MODE_ZT_UP 3u
#define AF_MODE_ZT_DOWN 4u
#define AF_MODE_IDLE 11u

// Focus ranges.
#define AF_RANGE_FULL 0u
#define AF_RANGE_STD 1u
#define AF_RANGE_INF 2u
#define AF_RANGE_MACRO 3u
#define AF_RANGE_SMACRO 4u

// One group's measures of a frame.
typedef struct af_group_meas {
    UW count;
    UW mean_luma, mean_luma_sum;
    UW mean_a, mean_b, mean_c, mean_d;
    UW energy_a, energy_b;
    UW mean_luma_diff, mean_fv1_diff, mean_fv2_diff;
    UW max_fv1, max_fv2;
} af_group_meas;

typedef struct af_fv_meas {
    af_group_meas centre, whole;
    UW fv, fv_prev, fv_raw, fv_raw_prev;
    UW sel_energy_a, sel_mean_a, sel_max_fv1, sel_luma, fv_per_luma;
    UW whole_luma_sum, whole_luma_diff;
    UW prev_luma[AF_TILES_MAX], prev_fv1[AF_TILES_MAX], prev_fv2[AF_TILES_MAX];
    UW hist[AF_HIST_BINS], hist_prev[AF_HIST_BINS];
} af_fv_meas;

typedef struct af_sample {
    UB valid;
    W pos;
    UW fv;
    UW h[16];
} af_sample;

typedef struct af_hist {
    UH n;
    H index;
    UW count;
    af_sample s[AF_RING_MAX];
    UW ring_max, first_max;
    W best_pos, ref_pos;
    H max_index;
    UW whole_max, centre_max;
    W whole_pos, centre_pos;
    UW minimum;
} af_hist;

typedef struct af_ind {
    W v2, v3, v4, v5, v6, v7, fv_change;
    W c_fv1_change, fv_change_step, sel_luma_change, sel_fv1_change;
    UH sec_v;
    W rec, fv_th, sec_th;
} af_ind;

// The lens as the AF sees it, and the search bounds the range operation sets.
typedef struct af_lens_state {
    UB id;
    UH unit;                       // focus step u
    UH max_focus_speed;
    W zoom_min, zoom_max;
    W far_point, near_point, macro_point, mid_point;
    W focus_pos, focus_target;
    W zoom_pos;
    W upper, lower, near_copy, far_copy;
    B direction;                   // +1 towards the near point
    UH move_speed;
    UH focus_motor, zoom_motor;    // 0 idle
} af_lens_state;

// What the searches keep between frames and what the threshold operations read and write.
typedef struct af_search {
    UB prev_state, state, next;
    UB mode;                       // AF mode 1..11
    UB group;                      // group selector
    UB shifts[4];                  // energy shifts: centre a, centre b, whole a, whole b
    W step;
    UW step_count;
    UW reversals, far_hits, near_hits;
    W frame_skip;
    W span;
    UB restart_target;
    UB gain_changed;
    UH fv_norm;                    // D, at least 1
    UH fv_norm_div;
    W gi;                          // gain index
    UW algo_rate, stat_fps;
    UW stat_fps_prev, stat_fps_printed;   // 16382 at restart; the rate the last print showed
    UW fps;                        // the sensor's frame rate (30 when it reports 0)
    UB speed_class;
    W speed_limit;                 // speed limit distance
    W e_change;                    // change threshold E
    UB saf_final_interp, saf_min_coarse;
    W saf_lens_delay;
    W ref_fv;
    UW wait_frames;
    UB wait_mode, resume_state;
    UB delay;                      // the 3A delay L
    W zt_threshold, zt_offset;
    UB zt_adapt, zt_curve_limit;
    UW capability;
    UB photo_preview;
    H saf_table[8][8];             // SAF tuning tables 1..8, indices 1..8
    H caf_table[8][24];            // CAF tuning tables 1..8, indices 1..24
    // The continuous AF.
    UB caf_range, caf_area;
    UB term_kind, peak, start_byte;
    W turn_last, turn_prev;
    W travelled, start_pos, span_copy;
    W base_step;
    W pp_zoom;                     // the zoom position of the photo-preview shortcut
    UW frame_counter, wait_samples, pp_counter, tele_counter;
    W gain_measure, gain_measure_prev;
    UH fv_norm_prev;
    W ev, ev_prev;
    UW wobble_max, wobble_min;
    W wobble_max_pos, wobble_min_pos;
    UH lens_answer;                // the lens driver's print answer
    const UB *cfa, *second;        // this frame's AF statistics
    // The single AF.
    UB saf_range;
    UH saf_area, saf_time_out;
    UB saf_mask[AF_TILES_MAX];
    UH windows;
    UW budget, saf_frames;
    UW fv_max, fv_min, h3_max, since_max;
    H fv_max_idx, h3_max_idx;
    W peak_pos, h3_pos;
    W lens_delay;
    UB stat_fv2_shift;             // the focus-value-2 shift of the statistics set-up
    // The frame step.
    UB req_mode, mode_change, rearm, enable_prev;
    UW sensor_gain;                // g, rounded from 16.16
    UH stat_shift_base[4], stat_shift_work[4];   // focus value 1 (two), focus value 2 (two)
    // Zoom tracking and the sweep.
    UB curves;                     // curves of the zoom-focus map
    H lower_curve, upper_curve, saved_lower, saved_upper;
    W alpha, beta, saved_alpha, saved_beta;
    W zoom_start, zoom_pred, zoom_prev, zoom_upper, zoom_lower;
    UH zoom_speed, zoom_speed_next, zoom_speed_reported;
    UH zoom_dir;                   // 0 increasing, 1 decreasing
    W focus_upper, focus_lower;    // the focus bounds of the lens information
    UB cannot_follow, zt_enable;
    UW sweep_wait;
} af_search;

// A single-AF mark: in focus, the window's rectangle in statistics coordinates, its value.
typedef struct af_mark {
    UB in_focus;
    UH x, y, w, h;
    UW value;
} af_mark;

typedef struct af_result {
    UB any_in_focus, marks;
    af_mark mark[AF_TILES_MAX];
} af_result;

typedef struct af_state {
    af_lens_state lens;
    af_search s;
    af_fv_meas m;
    af_hist h;
    af_ind ind;
    af_result result;
    UB saf_row4[AF_TILES_MAX];     // the windows of SAF area 4, loaded from the SAF parameters
} af_state;

af_state *af_state_ptr(void);
// A new focus target: a short move at the rate that covers it in one algorithm step, else the
// lens's full speed.
void af_focus_to(W t);
void af_state_reset(void);   // everything back to its start values (start-up and tests)

// The focus measure of a frame over the tiles of the area row (40 weights) for the selector.
void af_fv_measure(const UB *cfa, const UB *second, const UB *area_row, UB group);
const UB *af_area_row(UW area);   // CAF areas 0..2; other areas the row of area 0
W af_round_to_unit(W pos);
void af_history_reset(void);
void af_history_add(void);
void af_change_indicators(void);
void af_wait_start(UH frames, UB mode, UB resume);
void af_wait_run(void);   // the wait state 12

// The continuous AF: slot 0, run once a frame in AF mode 1.
void af_caf_run(void *ctx);
// One frame of the continuous AF on the registered lens driver: its focus status in, the search
// over these statistics buffers, the move out; 1 when it moved the focus, 0 when not, -1 when
// the lens has no focus status (the fixed lens) or a move failed.
int af_lens_frame(const UB *cfa, const UB *second);
// The two ends of a frame on a lens with motors: the focus and zoom status in (the focus target
// set to the position, the next zoom speed to the reported one; -1 without a focus status), and
// the moves out through the 3A's lens moves (1 when the focus moved, 0 when not, -1 on a failure).
int af_lens_status_in(void);
int af_lens_moves_out(void);
void af_caf_climb(void);
void af_caf_initial(void);
void af_caf_wobble(void);
void af_set_plugins(const struct af_plugin_ops *ops);

// The frame step's bookkeeping: the AF mode from the image mode and the zoom motor (0 idle,
// 1 zooming out, 2 zooming in) with the enable mask (bit 0 CAF, bit 1 SAF, bit 2 zoom tracking),
// the gain measures, the gain index and the statistics shifts, and the slot of the current mode.
void af_mode_update(UW img_mode, UW sub_mode, UW zoom_motor, UB enable_mask);
void af_gain_update(W max_gain, W gain_range, W cur_gain, UW gain_16_16);
W af_gain_index(UW g);
void af_stat_shifts(UW gi, const UH base[4], UH work[4]);
void af_dispatch(const struct af_algo_ops *algos, void *ctx);
// The frame's tuning: in AF mode 2 with the SAF area 0xffff the pending SAF parameter record of
// the store becomes the windows of area 4; then, with the patch enable 1, the first pending kind
// (CAF, SAF, three further kinds) is served into the tuning tables, one kind a frame.
void af_apply_patches(aaa_af_patches *p);
// The AF statistics set-up record (80 bytes) with its four tile shifts: the default, the
// setting of the restart (4 in speed class 3, else 8), and the working copy's shifts.
#define AF_STAT_SETUP_BYTES 80u
#define AF_STAT_FV1_SHIFT 0x40u   // u16 at 0x40 and 0x42
#define AF_STAT_FV2_SHIFT 0x48u   // u16 at 0x48 and 0x4a
// The speed class and frame rate of the restart: 1 in photo preview; up to 60 fps by the active
// size (7 from 1920 x 1080, 8 from 1280 x 720, else 9); 240, 200, 100 and 300 fps 3, 4, 6 and 2;
// any other rate above 60 fps 5. A frame rate of 0 is kept as 30.
UB af_speed_class(UB photo_preview, UW fps, UW width, UW height);
// The frame-rate record of a frame: the statistics frame rate (fps over the statistics' frame
// interval, rounded up; 30 for an interval of 0), and when it changed the algorithm rate (over the
// divider; 30 for a divider of 0) and the speed limit distance. A statistics rate other than the
// last printed one is printed with the 3A delay.
void af_fps_update(UW fps, UW interval, UB divider, UB delay);
// The AF restart (the lens read, the algorithm set by lens identifier), the frame step the 3A
// loop runs (aaa_run_af: the frame context, the result) and their registration with the 3A
// entries. On a lens without a focus motor the step only tracks the mode and moves nothing.
void af_init(void);
int af_control(struct aaa_algo_state *ctx, struct aaa_algo_state *result);
void af_register_entries(void);

// The AF data log: entries of 16 values, at most 3600; each written as one line of fixed-width
// fields (a value wider than its field widens the line, never cut).
#define AF_LOG_ENTRIES 3600u
#define AF_LOG_VALUES 16u
#define AF_LOG_LINE_MAX 192u   // the widest line: every value at its widest
typedef struct af_log {
    W (*entry)[AF_LOG_VALUES];   // AF_LOG_ENTRIES rows, the caller's buffer
    UH count;
} af_log;
int af_log_append(af_log *log, const W values[AF_LOG_VALUES]);   // 0, or -1 when full
UW af_log_format(const W values[AF_LOG_VALUES], char *buf, UW size);   // the line's length
// The debug control word: acted on when it differs from the word last acted on (0xffff at
// power-on; 0 after each action). AF_DEBUG_LOG allocates the data log, AF_DEBUG_PRINT chooses the
// print hooks (the focus-value one with the SAF time out AF_DEBUG_PRINT_FV), any other word frees
// the log.
// The progress prints: three hook slots the searches call (the search indicators, once a frame
// after the algorithm slot; the focus-value line, by the continuous AF's climb and initial search;
// the single-AF line, by the single AF's waits), each af_print_search, af_print_fv or the empty
// hook. AF_DEBUG_PRINT puts af_print_search in the first, or with AF_DEBUG_PRINT_FV af_print_fv
// in the second; another debug word empties all three. The lens driver's answer to the generic
// control AF_LENS_CTL_PRINT (argument AF_LENS_CTL_PRINT_ARG), asked every frame, puts
// af_print_fv in the second slot (AF_LENS_PRINT_FV) or the third (AF_LENS_PRINT_SAF).
enum { AF_PRINT_SEARCH = 0, AF_PRINT_FV = 1, AF_PRINT_SAF = 2, AF_PRINT_SLOTS = 3 };
#define AF_LENS_CTL_PRINT 0x200u
#define AF_LENS_CTL_PRINT_ARG 0x9fu
#define AF_LENS_PRINT_FV 258u
#define AF_LENS_PRINT_SAF 369u
typedef void (*af_print_hook)(void);
void af_print_none(void);
void af_print_search(void);
void af_print_fv(void);
void af_print_call(UW slot);
void af_print_set(UW slot, af_print_hook hook);
af_print_hook af_print_get(UW slot);
void af_print_lens_answer(UW answer);
#define AF_DEBUG_PRINT 0xbabeu
#define AF_DEBUG_PRINT_FV 0xdadeu
#define AF_DEBUG_LOG 0xbee0u
void af_debug_control(UH word, UH saf_time_out);
// One frame of the data log: in continuous video AF (image mode 4, sub-mode 4) or still AF (2, 6)
// an entry of the AF state (now_ms: the system time the still entries carry); at the first other
// frame after them the entries go to "d:\log_<n>.txt".
void af_log_step(UW img_mode, UW sub_mode, UW now_ms);
UH af_log_count(void);   // the entries logged (0 without a log)
void af_log_reset(void);   // the log freed, the debug word and file index back to power-on

// Zoom tracking (slot 2, modes 3 and 4) along the zoom-focus map: lens_focus_lookup(curve, zoom,
// W *focus), AF_ZT_NO_VALUE where a curve has no value; and the focus sweep (slot 4).
#define AF_ZT_NO_VALUE LENS_FOCUS_NO_VALUE
#define AF_LENS_CTL_ZOOM_HOLD 0x202u   // generic lens control: a non-zero first byte keeps the zoom speed
void af_zt_run(void *ctx);
void af_zt_start(UW zoom_motor, UB enable_mask);
void af_zt_rebracket(void);
UH af_zt_zoom_speed(W z0, UH reported);
W af_zt_lookup(W zoom);   // the bracketed lookup: the interpolated focus at a zoom position
void af_sweep_run(void *ctx);

// The single AF: slot 1, run once a frame in AF mode 2 with the frame's AF busy byte.
#define AF_SAF_AREA_PARAMS 0xffffu   // the windows of the SAF parameter record (row 4)
void af_saf_run(void *busy);
const UB *af_saf_row(UH area);   // null for an area without windows
void af_saf_measure(const UB *second, const UB *row);
void af_saf_start(const UB *row, UH time_out);
void af_saf_coarse(void);
void af_saf_fine(void);
void af_saf_marks(void);
void af_saf_sample_add(void);
void af_saf_history_reset(void);
W af_peak_offset(UB kind);
// The first or last tile of a face edge: (edge - origin) / tile + 1, less one for a face narrower
// than two tiles whose remainder is under half a tile (first) or at least half (last = 0), clamped.
W af_face_edge_to_tile(W pos, W origin, W tile, W face, W last, UB is_last);   // the table the searches call (null: none)

// The plug-in table: range, CAF thresholds, SAF thresholds, spare.
typedef struct af_plugin_ops {
    void (*range)(UB range);
    void (*caf_thr)(void);
    void (*saf_thr)(void);
    void (*spare)(void);
} af_plugin_ops;

// The five algorithm slots (mode 1, mode 2 with the frame context, modes 3 and 4, 5, 10).
typedef struct af_algo_ops {
    void (*slot[5])(void *ctx);
} af_algo_ops;

// Fills the slots with the built-in searches (or the given ones) and chooses the set for the
// lens identifier: 0x15 and 0x16 their plug-ins, 1..0x7f the built-in plug-ins, 0 and 0x80..0xff
// the empty set (empty slots, the plug-in table left as it is).
void af_select_algo(af_plugin_ops *plugins, af_algo_ops *algos, UB lens_id);
af_plugin_ops *af_plugins_ptr(void);   // the table the searches call
void af_set_builtin_slots(const af_algo_ops *ops);   // null: the empty operations
int af_algo_is_empty(const af_algo_ops *ops);

void af_plugin_range(UB range);
void af_plugin_caf_thr(void);
void af_plugin_saf_thr(void);
void af_plugin_nop(void);
void af_plugin_range_l15(UB range);
void af_plugin_range_l16(UB range);
void af_plugin_saf_l15(void);
void af_plugin_saf_l16(void);

#ifdef __cplusplus
}
#endif
