// The read side of the DSP message copies: one getter per value or group of values, each
// answering its failure value outside the DSP mode it belongs to, reading under the CPU lock
// (so it may be called from interrupt handlers) and invalidating the data cache over a picture
// it returns; the pollers that wait for a DSP state; and the dumps.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

int get_dsp_preproc_busy(void);
int get_captured_fld_cnt(void);
int is_plview_capturing(void);
int get_raw_pic_info(UW *addr, UW *pitch, UW *width, UW *rows);
UW get_raw_pic_addr(void);
int get_thumbnail_pic_info(UW *y, UW *uv, UW *pitch);
void get_thumbnail_addr(UW *y, UW *uv);
int get_hdr_cap_info(UW *cfg_addr, UH *cfg_len, UW *raw_addr);
void get_dis_stat(UB out[4]);
UW get_total_encode_h264_cnt(void);
UW get_encode_timecode(void);
UW get_total_encode_jpeg_cnt(void);
int get_encode_pic_info(UW *y, UW *uv, UW *pitch, UW *width, UW *height);
int get_preview_a_pic_info(UW *y, UW *uv, UW *pitch, UW *width, UW *height);
int get_preview_b_pic_info(UW *y, UW *uv, UW *pitch, UW *width, UW *height);
int get_still_cap_mode(void);
UW get_encode_pts_val(void);
UW get_start_encode_pts(void);
UW get_fade_in_out_gain(void);
int get_mctf_ref_info(UW *y, UW *uv, UW *pitch);
UW get_total_encode_mjpeg_sec_cnt(void);
UW get_total_encode_mjpeg_3rd_cnt(void);
UW get_encode_err_code(void);
int get_screen_thumbnail_pic_info(UW *y, UW *uv, UW *width, UW *height, UW *count);
int get_update_aaa_fifo_state(void);
// The 3A statistics of the encode messages, by kind.
#define AAA_CFA_TYPE 0
#define AAA_RGB_TYPE 1
// The header copy (128 bytes) of entry 0-3 of the CFA
// (type 0) or RGB (type 1) FIFO; null for another type or entry.
const UB *get_aaa_stat_header(int type, int entry);
// The entries handed to 3A (selector 0) or their last non-zero values (selector 1), as ARM
// addresses; 0 when fewer than two entries were delivered, else the statistics mode; -1 outside
// ENCODE, for an entry outside DRAM, or when a sliced frame's entry count does not match.
int get_aaa_stat_ptr(UW *rgb, UW *cfa, int selector);
int clr_update_aaa_fifo_state(void);
// Photo live view (RJPEG_MODE with a capture state other than 0); 0 with a message otherwise.
UW get_total_encode_c2qv_cnt(void);
UW get_total_plview_raw2yuv_cnt(void);
UW get_total_encode_qv_raw_cnt(void);
int get_qv_raw_info(UW *addr, UH *size);

UW get_decode_latest_pts_nolock(void);
int get_decode_latest_pts(void);
int get_decode_pic_number(void);
void get_decode_pts_clock(UW *pts, UW *clock);
int get_decode_yuv422_addr(UW *y, UW *uv);
int get_decode_jpeg_pic_info(UW *y, UW *uv, UW *pitch, UW *width, UW *height);
int get_jpeg_rescale_info(UW *pitch, UH *width, UH *height, UW *y, UW *uv);
int get_second_rescale_info(UW *pitch, UH *width, UH *height, UW *y, UW *uv);
int get_jpeg_dec_queue_fullness(UH *cabac, UH *rescale);
// The cross fade's alpha of the JPEG shown (0 when none or done); -1 outside DECODE.
int get_jpeg_decode_alpha(UW *alpha);
UW get_decode_error_count(void);
int get_jpeg_thumbnail_buf_info(UW *base, UW *pitch, UW *large_base, UW *large_pitch);
UW get_thumbnail_status_dbase(void);
UW get_thumbnail_blend_done_num(void);
UW get_rescale_done_num(void);
UW get_osd_upd_idx(void);
void show_decode_status(void);
// The decode copy (in another mode the encode copy first); 0.
int show_dsp_decode_msg(void);

int polling_dsp_enc_op_mode(int mode);
int polling_dsp_encode_state(int state);
int polling_dsp_capture_state(int state);
// The IAV layer's VDSP event flag (the second flag iav_init creates) and its setting from the
// VDSP interrupt service.
ID get_vcap_flag_id(void);
void iav_signal_vcap(void);
int show_dsp_encode_msg(void);
void show_video_preproc_info(void);

#ifdef __cplusplus
}
#endif
