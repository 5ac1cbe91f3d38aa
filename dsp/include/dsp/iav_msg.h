// The DSP message processing: once per VDSP event the VDSP task hands the DSP's newest message
// here; the differences between consecutive messages' cumulative counters move the IAV objects'
// descriptor write pointers over the new frames (and the decode read pointers over what the DSP
// consumed), and the consumers are told through notification messages on their queues.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Notification message ids.
#define VIDEO_DATA_READY 0xa2000000u
#define MJPEG_DATA_READY 0xa2000001u
#define IMAGE_DATA_READY 0xa2000010u
#define RAW_IMAGE_DATA_READY 0xa2000011u
#define YUV_IMAGE_DATA_READY 0xa2000012u
#define JPEG_IMAGE_DATA_READY 0xa2000013u
#define RJPEG_SESSION_COMPLETE 0xa2000014u
#define ISP_CMDS_DATA_READY 0xa2000019u
#define HDR_DATA_READY 0xa200001au
#define PREVIEW_A_DATA_READY 0xa200001bu
#define QV_RAW_IMAGE_DATA_READY 0xa200001du
#define VIDEO_ENC_START 0xa2000020u
#define DECODE_END_OF_FILE 0xa2000022u
#define DECODE_END_OF_PLIST 0xa2000023u
#define VIDEO_MEM_RUNOUT 0xa2000040u
#define MJPEG_MEM_RUNOUT 0xa2000041u
#define IMAGE_MEM_RUNOUT 0xa2000043u
#define AUDIO_DEC_RUNOUT 0xa2000046u
#define ILLEGAL_VIDEO_SIGNAL 0xa2000048u
#define DECODE_ERROR 0xa200004au
#define IAV_NOTIFY_END 0xffffu

// AV event flag bits.
#define IAV_AV_FLG_ENC_STOPPED 0x8u
#define IAV_TIMER_FLG_ENTERED 0x40u

// The video set-up's sizes.
typedef struct iav_preproc_info {
    UH cap_width, cap_height, encode_width, encode_height;
    UH preview_width_A, preview_height_A, preview_width_B, preview_height_B;
} iav_preproc_info;

int iav_init(void);
void iav_reset_msg_state(int mode);
void iav_process_dsp_msg(void);
int set_active_id(UW mode, UW id, UW unused);
UW iav_get_active_id(UW mode);
int iav_register_illegal_signal_mbx(H mbx);
int iav_set_dec_eof_window(UW pts, UW margin, UW enable);
int iav_set_dec_plist_eof_window(UW pts, UW length, UW enable);
// Arms decode-PTS trigger slot 0 or 1: when latest_pts enters [start, start + duration] the
// slot's audio decode channel is given the video PTS for its playback, once (any context).
int iav_set_dec_msg_notify(UW slot, UW start, UW duration);
void iav_set_av_flag(FLGPTN bits);
void iav_clr_av_flag(FLGPTN bits);
int iav_wait_av_flag(FLGPTN bits);
// The timer event flag (bit 6: timer mode entered).
ID iav_timer_flag_id(void);
// The stabiliser's DIS event: each message that reports a new motion record of the DSP sets
// IAV_DIS_EVENT in this flag (0: none).
#define IAV_DIS_EVENT 0x01u
void iav_set_dis_flag(ID flag);
void iav_set_preproc_info(const iav_preproc_info *sizes);
void iav_get_preproc_info(iav_preproc_info *sizes);
// The still set-up's thumbnail (160 x 120, fixed) and screen sizes.
void iav_set_still_thumb_size(UH screen_width, UH screen_height);
// The two still sizes of the encoder state (width, height), kept as given.
void iav_set_still_sizes(UH width, UH height);
void iav_get_still_sizes(UH *width, UH *height);
// A photo taken while recording was requested: its encode size, and one more capture pending
// (the count and the size since the encode state was last reset).
void iav_add_piv_capture(UH encode_w, UH encode_h);
UW iav_get_piv_pending(UH *encode_w, UH *encode_h);
void iav_set_mode_change_flag(UB flag);
UB iav_get_enc_started(void);
void iav_set_notify_hold(UB flag);
void iav_set_force_timer_mode(UB flag);
// The encode-cycle state for timer mode (0 none, 1 and 3 entering, 2 entered).
void iav_set_enc_cycle_state(UB state);
UB iav_get_enc_cycle_state(void);
int iav_write_video_eos(UW id, UW stream);
void iav_force_video_eos(void);
void iav_arm_ain_start(UB flag);
void iav_collect_eos(UW id, UW stop, UW n);
// Audio decode run-out (any context): AUDIO_DEC_RUNOUT when the held descriptors fell to the limit.
void iav_check_audio_dec_runout(void);
// Still pictures counted by the capture flow, and their difference to the IMAGE_DATA_READY
// messages sent.
void iav_add_enc_pic_cnt(UW n);
int get_encode_pic_cnt_diff(void);
// The streams the encoder runs (1 or 2), as the encode set-up configures them.
void iav_set_stream_count(UW n);
// One second of frames at the encoder's frame-rate code (the merge limit of the notifications).
void iav_set_frame_rate_code(UW code);
UW iav_frames_per_second(void);
// The PTS jumps counted (diagnostic).
UW iav_get_pts_jumps(void);

#ifdef __cplusplus
}
#endif
