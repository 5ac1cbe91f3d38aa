// The video library: the video record settings, the stream-settings table, the tuning settings,
// the encode options, and the set-up that turns them into recorder commands before recording
// (GOP, bit rates, split, bit-stream mode, PIV window and still record, thumbnail, time-lapse,
// H.264 level, GPS data track), with the buffer budget and the PIV decision.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <itron.h>

#include "app3/app_sensor.h"

#ifdef __cplusplus
extern "C" {
#endif

// The accessors below read and write this record field by field, and the record itself is also
// exported, so its field order and widths are a fixed layout. The one-byte settings come first,
// then the half-words, then the words, which keeps every field on its natural boundary.
typedef struct app_video_settings_rec {
    UB enc_mode;          // 0 single, 1 dual, 2 restricted resolutions
    UB sec_res;
    UB record_res;
    UB option3;
    UB bitrate_sel;
    UB option5;
    UB time_lapse;
    UB sec_stream_mode;
    UB split_sel;
    UB resume_rec;
    UB res_limit;
    // Makes the leading bytes twelve in number, so that the half-words after it start at byte 12.
    UB pad;
    UH piv_mode;
    UH piv_tile;
    UH piv_threshold;
    UB option18;
    UB emergency_type;
    UW bitrate;
    UW max_bitrate;
    UW min_bitrate;
    UW buf_reserve;
    UW spare;
    UW ext_ptr;
} app_video_settings_rec;

typedef struct app_video_flags_rec {
    UB sec_exception;
    UB mjpeg_time_lapse;
    UB piv_image_off;
    UB pad;
    UW special_gop;
} app_video_flags_rec;

typedef struct app_video_sec_cfg_rec {
    UB bytes[4];
    // Because 0 means a lookup, a sensor mode numbered 0 cannot be forced through this field; only
    // non-zero values override the table.
    UB sensor_mode;      // 0: from the video-mode table
    UB pad[3];
} app_video_sec_cfg_rec;

// The working record of the VBR calibration: app_vbr_next_point puts the next point to try into
// it, and app_vbr_classify advances the search after each measured clip.
typedef struct video_tuning_setting_rec {
    UB tuning_mode;
    UB point;
    UB low_point;
    UB high_point;
    // Each state has only four bits, so its values run from 0 to 15. States 3 and 10, for
    // instance, share the byte as 0x3a or 0xa3, and changing one must keep the other's bits.
    UB search_state;     // two four-bit states
    UB last_result;
    UB compute_avg;
    UB pad;
    // Compared with the last clip's rate, which is kept in Mbit/s, so the target has to be in
    // Mbit/s too.
    float target_rate;
    float tolerance;
    UB reserved[64];
} video_tuning_setting_rec;

// Valid indexes are 0 to 6; 7 is already past the end of the table.
#define APP_VIDEO_STREAM_SETTINGS 7
typedef struct app_video_stream_setting_rec {
    UB res;
    UB spare[2];
    UB record_mode;
    // These four words stay adjacent and in this order, the same order in which
    // app_video_set_stream_setting_gop takes them.
    UW gop_mode, m, n, idr;
    UW split_mode;
} app_video_stream_setting_rec;

typedef UW (*app_piv_decide_fn)(void);
// Holds a function pointer, so its size follows the pointer width of the build, unlike the
// fixed-size records above.
typedef struct app_video_enc_opts_rec {
    // 0xff lies outside the mode numbers defined below, so it cannot be mistaken for a chosen
    // mode, whereas 0 would look like a cleared field.
    UB bs_mode;          // 0xff until chosen
    UB byte1;
    UH piv_thm_w, piv_thm_h;
    UH pad;
    INT gps_track;       // -1 until registered
    app_piv_decide_fn piv_decide;
} app_video_enc_opts_rec;

// Bit-stream modes.
#define APP_BS_PRI_CABAC 1u
#define APP_BS_PRI_CAVLC 2u
#define APP_BS_PRI_SEC_CABAC 3u
#define APP_BS_SEC_CAVLC 4u
// The mode numbers are not contiguous: 5 and 6 have no name here, so a range check from 1 to 9
// would let unnamed modes through.
#define APP_BS_SEC_MJPEG 7u
#define APP_BS_PREC_SEC_CABAC 8u
#define APP_BS_PREC_SEC_CAVLC 9u

#define APP_VIDEO_SEC_BITRATE 600000u
// Both PIV markers are byte-sized numbers, while the PIV settings are half-words. Widened, they
// are 0x00ee (238) and 0x00ff (255), so a setting of 0xffff does not match the second one.
#define APP_PIV_OFF 0xeeu
#define APP_PIV_SKIP_TILE 0xffu

// Settings accessors.
int app_video_set_enc_mode(UB v);
UB app_video_get_enc_mode(void);
// The argument is narrowed to a byte at the call, before the function sees it: 256 arrives as 0
// and 257 as 1. A caller with a wider value must check its range first.
int app_video_set_sec_res(UB v);
UB app_video_get_sec_res(void);
int app_video_set_record_res(UB v);
UB app_video_get_record_res(void);
int app_video_set_option3(UB v);
UB app_video_get_option3(void);
int app_video_set_bitrate_sel(UB v);
UB app_video_get_bitrate_sel(void);
int app_video_set_option5(UB v);
UB app_video_get_option5(void);
int app_video_set_time_lapse(UB v);
UB app_video_get_time_lapse(void);
int app_video_set_sec_stream_mode(UB v);
UB app_video_get_sec_stream_mode(void);
int app_video_set_split_sel(UB v);
UB app_video_get_split_sel(void);
int app_video_set_resume_rec(UB v);
UB app_video_get_resume_rec(void);
int app_video_set_res_limit(UB v);
UB app_video_get_res_limit(void);
int app_video_set_piv_mode(UH v);
UH app_video_get_piv_mode(void);
int app_video_set_piv_tile(UH v);
UH app_video_get_piv_tile(void);
int app_video_set_piv_threshold(UH v);
UH app_video_get_piv_threshold(void);
int app_video_set_option18(UB v);
UB app_video_get_option18(void);
int app_video_set_emergency_type(UB v);
UB app_video_get_emergency_type(void);
int app_video_set_bitrate(UW v);
UW app_video_get_bitrate(void);
// The maximum comes first. Both arguments have the same type, so a swapped pair compiles without a
// warning.
int app_video_set_max_min_bitrate(UW max, UW min);
UW app_video_get_buf_reserve(void);
// The value travels as a four-byte word, so only what fits in 32 bits survives the call.
int app_video_set_ext_ptr(UW v);
UW app_video_get_ext_ptr(void);
int app_video_get_settings(app_video_settings_rec *out);
UW app_video_get_sec_bitrate(void);
int app_video_set_piv_image_off(UB v);
int app_video_set_sec_exception(UB v);
int app_video_set_sec_sensor_mode(UB v);
UB app_video_get_sec_sensor_mode(void);
UW app_video_get_special_gop(void);
UB app_video_get_mjpeg_flag(void);

// Tuning settings.
int app_video_tuning_reset(int v);
int app_video_tuning_set_mode(UB v);
int app_video_tuning_set_point(UB v);
int app_video_tuning_set_target(float v);
int app_video_tuning_set_low(UB v);
int app_video_tuning_set_high(UB v);
int app_video_tuning_set_tolerance(float v);
// The which argument selects one of the two halves of search_state, so value must fit in four
// bits.
int app_video_tuning_set_state(int which, UB value);
int app_video_tuning_set_result(UB v);
int app_video_tuning_set_compute_avg(UB v);
UB app_video_tuning_get_mode(void);
UB app_video_tuning_get_result(void);
UB app_video_tuning_get_low(void);
UB app_video_tuning_get_high(void);
UB app_video_tuning_get_compute_avg(void);
int app_video_tuning_get(video_tuning_setting_rec *out);

// The stream-settings table (index 0..6).
int app_video_set_stream_setting_res(int idx, UB res);
// Returns int although the stored field is a byte, so an answer outside 0 to 255 can be told from
// any stored value.
int app_video_get_stream_setting_res(int idx);
int app_video_set_stream_setting_gop(int idx, UW mode, UW m, UW n, UW idr);
const UW *app_video_get_stream_setting_gop(int idx);
int app_video_set_stream_setting_split_mode(int idx, UW v);
int app_video_get_stream_setting_split_mode(int idx);
int app_video_set_stream_setting_record_mode(int idx, UB v);
int app_video_get_stream_setting_record_mode(int idx);
int app_video_load_stream_gop(int idx, int table_idx);
// The whole table back to its initial contents (start-up).
void app_video_stream_settings_reset(void);

// The encode options.
app_video_enc_opts_rec *app_video_enc_opts(void);

// Set-up.
int app_video_set_gop(int stream, UW mode, UW m, UW n, UW idr);
int app_video_choose_gop(int *pri_entry, int *sec_entry, int full);
int app_video_cavlc_pri(void);
int app_video_cavlc_sec(void);
int app_video_setup_streams(void);
// The HDR resolution's settings, the stream set-up's first step: the recorder's HDR setting
// follows the HDR flag and the image library's HDR switch runs.
int app_video_hdr_setup(void);
int app_video_setup_record_mode(void);
// Hands out the average rate that app_video_setup_split takes as its argument, so the bit rates
// have to be worked out before the split.
int app_video_setup_bitrates(UW *avg_out, UW *max_out, UW *kind_out);
int app_video_setup_split(UW avg);
int app_video_select_bitstream_mode(void);
int app_video_set_level(int stream, const app_video_mode_info *mode, UW rate);
int app_video_level_number(int stream, const app_video_mode_info *mode, UW rate);
int app_video_setup_piv(void);
// Takes a thumbnail kind as an int, the form in which app_video_choose_thm_kind returns one.
int app_video_setup_thm(int kind);
int app_video_choose_thm_kind(void);
int app_video_setup_time_lapse(void);
int app_video_slow_shutter_fps(int on);
int app_video_set_gps_ext_track(UW delay);
int app_video_set_time_lapse_mjpeg(int on);
int app_video_set_bitstream_mode(UB m);
int app_video_set_split_size(UW mode, UW size);
// The time is in milliseconds: a one-minute split is 60000. The size variant above has the same
// signature, so the compiler cannot catch a mix-up of the two.
int app_video_set_split_time(UW mode, UW ms);
// The numbered functions from here on take between none and seven plain words. Nothing in the
// types tells one argument from another, so their order must be checked at each call.
int app_video_cmd_1098(UW a, UW b, UW c);
int app_video_cmd_1055(UW v);
int app_video_cmd_109d(UW w, UW h, UW p, UW q);
int app_video_cmd_1078(UW a, UW b, UW c, UW d, UW e, UW f, UW g);
int app_video_cmd_10ce(UW a, UW b, UW c, UW d);
int app_video_cmd_105b(UW v);
int app_video_cmd_105c(void);
int app_video_cmd_1087(void);
int app_video_cmd_105d(void);
int app_video_cmd_10b1(void);
int app_video_cmd_10ac(void);
int app_video_cmd_1071(UW v);
int app_video_cmd_106c(UW v);
int app_video_cmd_1089(UW v);
int app_video_cmd_10eb(UW v);
int app_video_cmd_10ec(UW v);
int app_video_cmd_106b(void);
int app_video_cmd_10aa(void);
int app_video_cmd_1069(UW a, UW b);
int app_video_cmd_106a(UW a, UW b);
int app_video_cmd_1081(UW a, UW b);
int app_video_cmd_1072(UW a, UW b);
int app_video_cmd_10e1(UW v);
int app_video_cmd_108b(UW a, UW b);
int app_video_cmd_108c(void);
int app_video_cmd_108d(void);
int app_video_cmd_107b(UW v);
int app_video_cmd_1092(UW v);
int app_video_cmd_10ed(UW v);
int app_video_cmd_10af(UW v);
int app_video_cmd_111f(UW v);
int app_video_cmd_1126(UW v);
int app_video_img_cmd_1060(UW v);

// Buffer budget and PIV decision.
int app_video_budget_buffers(UW mode, UW pri_rate, UW sec_value);
// Budgets from a quality and a picture size, where app_video_budget_buffers works from rates.
int app_video_budget_pccam_buffers(UW quality, UW width, UW height);
// The MJPEG frame size of a quality for a frame of `base` bytes per 400 (table nearest entry).
UW app_video_mjpeg_frame(UW quality, UW base);
// Has the signature of app_piv_decide_fn, so it can serve as the piv_decide option. It takes no
// arguments, so whatever it weighs must come from stored state.
UW app_video_piv_decide(void);
void app_video_piv_reset(void);

// The records, for the library's own parts and the tests.
extern app_video_settings_rec app_video_settings;
// Code that writes these records directly bypasses the setters and whatever they do besides
// storing.
extern app_video_flags_rec app_video_flags;
extern app_video_sec_cfg_rec app_video_sec_cfg;
extern video_tuning_setting_rec video_tuning_setting;
extern app_video_stream_setting_rec app_video_stream_setting[APP_VIDEO_STREAM_SETTINGS];

// The byte of app_status that keeps the average rate in whole Mbit/s.
#define APP_STATUS_REC_BITRATE rec_bitrate

#ifdef __cplusplus
}
// These checks sit inside the C++ guard, so a C source that includes the header does not run them.
// The sum is 12 bytes, three half-words (6), 2 bytes and six words (24).
static_assert(sizeof(app_video_settings_rec) == 44, "the video settings are 44 bytes");
// Twelve single bytes put piv_mode at 12; three half-words and two bytes more put bitrate at 20, a
// multiple of four, so no hidden padding appears.
static_assert(offsetof(app_video_settings_rec, piv_mode) == 12 && offsetof(app_video_settings_rec, bitrate) == 20,
              "video settings layout");
// Eight bytes, two floats (8) and the 64 reserved bytes make 80; a new field has to be taken out
// of reserved to keep the size.
static_assert(sizeof(video_tuning_setting_rec) == 80, "the tuning settings are 80 bytes");
static_assert(offsetof(video_tuning_setting_rec, target_rate) == 8, "target rate at byte 8");
// Four single bytes and five words: 4 + 20 = 24.
static_assert(sizeof(app_video_stream_setting_rec) == 24, "a stream setting is 24 bytes");
#endif
