// The video pipeline set-up: the one burst of DSP commands that tells the DSP how the sensor is
// read, how the picture is pre-processed and which encode streams exist, sent before preview and
// recording and whenever the video mode changes. The options that depend on the combination of
// settings (over-sampling, the second stream and its limits, high-frame-rate long GOP, dual
// channel, multi-IDSP) are decided first, on the callers' command bodies; the settings that other
// code left pending in the pipeline state are applied once and cleared.
//
// Every record here is a DSP command body: the command from its byte 4 on, filled through the
// command's field layout (dsp_cmd_fields.h, base 4).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IMG_SYSINFO_SIZE 64        // SYSTEM_SETUP_INFO body
#define IMG_ENC_SETUP_SIZE 108     // H264_ENCODING_SETUP request
#define IMG_ENC_M 1
#define IMG_ENC_N 2
#define IMG_ENC_RATE_MODE 100
#define IMG_ENC_RATE 104           // 16 bits
#define IMG_ENC_STREAM 107
#define IMG_ROT_SIZE 8             // one VIDEO_ENCODE_ROTATE request (4 bytes, channel, stream)
#define IMG_SEC_STREAM_SIZE 20     // ENA_SECOND_STREAM_ENCODE body
#define IMG_VPIPE_GROUP_WAIT_MS 1000

// What the decision reads beside the bodies: the configuration store's cfg_flag_d, the DSP's
// capacity for over-sampling, and the resource manager's video-encode memory-usage settings.
typedef struct img_vpipe_limits {
    UB cfg_flag_d;
    UB cap_oversampling;   // the DSP capacity check for over-sampling passed
    UH sec_max_w, sec_max_h;
    UH en_oversampling;
    UW lgop_allowed;       // non-zero permits the high-frame-rate long GOP
} img_vpipe_limits;

// The frame rate the bodies carry: the pre-processing request's VIN rate, its low 7 bits when
// the encoder's rate-mode byte is 2, else its low 8 bits.
UW img_vpipe_fps(const UB *preproc, const UB *enc);

// Decides the pipeline options on the bodies: the pre-processing request's option bits, the
// encoder set-up's M, the system set-up's second-stream flag and maxima, and the second stream's
// output and encode sizes. rot: the main stream's rotation request (null: not rotated).
// second_preview: the second-preview request byte.
void img_vpipe_decide(UB *preproc, UB *enc, const UB *rot, UB *sysinfo, UB *second, UB second_preview,
                      const img_vpipe_limits *lim);

// The records of one set-up. preproc, enc, rot (two requests 8 bytes apart) and second are
// required; blend and dual may be null. de_request 2 asks for the DE set-up.
typedef struct img_vpipe_args {
    UB *preproc;            // PREPROC_REQ_SIZE bytes
    UB *enc;                // IMG_ENC_SETUP_SIZE bytes
    UB *rot;                // 2 x IMG_ROT_SIZE bytes
    UB *sensor_fr;          // SENSOR_FR_REQ_SIZE bytes, or null: the sensor rate is left as it is
    const UB *blend;        // VIDEO_ALPHA_BLEND body or null
    const UB *dual;         // DUAL_CHANNEL_PREVIEW_SETUP body or null
    UB *second;             // IMG_SEC_STREAM_SIZE bytes
    UW channel;             // sensor channel
    UB second_preview;
    UB de_request;
    // 1: enc is the recorder's own encoder set-up, sent with its two auxiliary copies; 0: enc
    // only carries M, N and the rate mode for the decision, and no encoder set-up is sent.
    UB enc_given;
    UB pad;
    img_vpipe_limits lim;   // the resource settings (cfg_flag_d and the capacity are read here)
} img_vpipe_args;

// Sends the burst for `a`: always 0 (a refused command is logged with its code, the burst goes
// on; the recorder's callers expect 0).
int img_setup_video_pipeline(const img_vpipe_args *a);

// The still pipeline state's pending settings that the video set-up consumes and clears.
typedef struct img_pipe_pending {
    UB stillmem;            // 1: the four saved window words go back into the VIN window first
    UB slow_shutter, eis, pipeline_id, read_dly, stat_enable, af_stat;
    UB state;               // 0 preview, 1 still
    UB collage;
    UB pipeline_id_value;
    UB stat_bytes[3];
    UB af_byte;
    UB pad[2];
    UH win_words[4];
    UW slow_shutter_rate;
    UW eis_addr;
    UW read_dly_value;
    UW feature_addr;
    UW preproc_addr;        // the last pre-processing request sent
    UB af_rec[80];
    UW de_word;             // the DE set-up record
    UB sysinfo[IMG_SYSINFO_SIZE];   // the saved system set-up (img_get_sys_info_rec)
} img_pipe_pending;
img_pipe_pending *img_pipe_state(void);
// The saved SYSTEM_SETUP_INFO body.
UB *img_get_sys_info_rec(void);

// The system-setup keepers: the two preview types (the word's low byte and second byte), and the
// flag bits, sizes and maxima packed into the saved record.
void img_set_sys_info_modes(UW word);
typedef struct img_sys_info_flags {
    UW enc_bits;     // bit 0 enc_no_piv .. bit 10 enc_2560x1080p30_with_dual_vout
    UH sizes[8];     // enc_max_piv_width .. lcd_max_height
    UB lcd_3d, dual_lcd_rotation_support;
    UH photo_preview_max_vin_width, photo_preview_max_vin_height;
    UH sensor_max_width, sensor_max_height;
} img_sys_info_flags;
void img_set_sys_info_flags(const img_sys_info_flags *f);
// The video preview: img_set_video_preview_now keeps the 20-byte VIDEO_PREVIEW_SETUP body, marks
// it pending and flushes at once; the flush sends the saved system set-up and then the preview,
// only while the DSP encodes and when the preview's width and height are both set; the pending
// mark is cleared in every case.
void img_set_video_preview_now(const UB *rec20);
void img_flush_pending_preview(void);

// Setters of the pending settings: each stores its value and sets its pending flag.
void img_pipe_set_slow_shutter(UW rate);
void img_pipe_set_eis_addr(UW addr);
void img_pipe_set_pipeline_id(UB id);
void img_pipe_set_read_dly(UW dly);
void img_pipe_set_stat_enable(UB a, UB b, UB c);
// The 3A statistics of a capture window of cap_w x cap_h: the system's two statistics FIFOs
// (made at the first call) and the AWB (32 x 32), AE and AF (12 x 8) tile grids centred on it;
// the next statistics enable posts the whole set-up. -1 (with a message) for a window too small
// for the grids or FIFOs the memory cannot hold.
int img_aaa_stat_setup(UW cap_w, UW cap_h);
void img_pipe_set_af_stat(const void *rec80, UB byte);

// The video-mode tables sent at the end of the group (warp, chromatic aberration, bad pixels and
// vignette for the given path code, value 1), provided by the warp and vignette owners; until one
// registers, "img_video_tables not built" and -1.
typedef int (*img_vpipe_tables_fn)(UW path_code, UW multi_idsp, UW cfa_hdr);
void img_vpipe_set_tables(img_vpipe_tables_fn fn);
// The warp core's effective zoom in y (Q16), for the second output's vertical extra; until one
// registers, 65536 (no zoom).
typedef UW (*img_vpipe_zoom_fn)(void);
void img_vpipe_set_zoom_query(img_vpipe_zoom_fn fn);

#ifdef __cplusplus
}
#endif
