// Encoder parameters and bit rate: the recorder's H.264 configuration and encode-start records
// (laid out as the IAV layer's set_video_encode_info and start_video_encode take them), the GOP
// and bit-rate rules, the sample aspect ratio, VUI and cropping tables, the per-stream movie
// information the mux manager hands to the muxers, and the VBR calibration look-up.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <itron.h>

// The video settings of the recorder that these rules read (the application sets them through the
// AV recorder's setters).
struct rec_video_settings {
    UH display_aspect;     // 0x1009 16:9, 0x403 4:3, 0x302 3:2, 0x1509 21:9, 0x2009 2:1 preview
    UB vui_switch;         // bit 0: VUI on
    UB first_gop_start_b;  // firstGOPstartB of every stream
    UW creation[3];        // the three creation words of the movie information
    UB overlay_on;         // the video-overlay switch
    UB rescale_percent;    // CFA rescale percentage (100 = none)
    UB idsp_cfg_count;     // IDSP configurations in use
    UB blanking_mode;      // PIV: 0 skip, 1 configured duration, 2 automatic
    UH blank_duration;     // PIV: the configured duration (blanking mode 1)
    UB special_rot_ar;     // rotated input uses the 1:1 special aspect table
    UB dram_mb_128;        // 1 when the system DRAM is 128 MB or more
    UH frame_rate_div;     // frame_rate_division_factor when non-zero
    UB input_mode;         // the input-mode word: 7 a YUV channel, 2 a sensor
    UB pad;
    UH vin_rate_code[2];   // the input frame-rate code per channel
};
extern rec_video_settings G_rec_video;

// --- H.264 configuration (120 bytes, the record set_video_encode_info takes) -------------------
// Bits of rc_bits (byte 19).
constexpr UB H264_EN_PANIC_RC_SHIFT = 0, H264_CPB_CMP_IDC_SHIFT = 2, H264_FAST_RC_IDC_SHIFT = 4;
// Bits of the word at 68.
constexpr UW H264_FR_DIV_MASK = 0xffu, H264_FORCE_INTLC_TB_I = 1u << 8, H264_ENC_3D = 1u << 9;
constexpr unsigned H264_LEVEL_IDC_SHIFT = 10, H264_PTS_DELTA_FRAC_SHIFT = 18;
constexpr UW H264_INTRA_PADDING = 1u << 22;

struct rec_h264_config {
    UB mode, M, N, quality;
    UW average_bitrate;
    UW vbr_cntl;
    UB vbr_setting, allow_I_adv, cpb_buf_idc, rc_bits;   // rc_bits: en_panic_rc, cpb_cmp_idc, fast_rc_idc
    UW target_storage_space;
    UW bits_fifo_base, bits_fifo_limit, info_fifo_base, info_fifo_limit;
    UB audio_in_freq, vin_frame_rate, encoder_frame_rate, frame_sync;
    UH initial_fade_in_gain, final_fade_out_gain;
    UW idr_interval;     // in GOPs
    UW cpb_user_size;
    UB numRef_P, numRef_B, vin_frame_rate_ext, encoder_frame_rate_ext;
    UW pjpg_bits_fifo_base, pjpg_bits_fifo_limit;
    UW vbr_cbp_rate;     // kbit/s
    UW fr_bits;          // frame_rate_division_factor ... intra_padding_enable
    UW driver_words[7];  // filled by the IAV layer (frame-rate fraction, ring starts)
    // The recorder's own fields.
    UB field_enc;        // 2 field pictures, 1 frames
    UB pad0;
    UH vin_rate;         // default 3
    UH frame_rate;       // the frame-rate code
    UB channel;          // 0
    UB stream;           // 0, 1, 2
    UW iav_obj;
    UW iav_obj2;
    UB separate_obj2;
    UB stream_count;
    UH display_width;
};
static_assert(sizeof(rec_h264_config) == 120, "the H.264 configuration is 120 bytes");
static_assert(offsetof(rec_h264_config, vbr_cbp_rate) == 64 && offsetof(rec_h264_config, field_enc) == 100 &&
                  offsetof(rec_h264_config, iav_obj) == 108 && offsetof(rec_h264_config, separate_obj2) == 116,
              "the H.264 configuration follows the encoding set-up request");

// --- encode-start record (96 bytes, the record start_video_encode takes) -----------------------
// VUI flag word bits.
enum : UH {
    VUI_ENABLE = 1u << 0, VUI_ASPECT_INFO = 1u << 1, VUI_OVERSCAN_INFO = 1u << 2, VUI_OVERSCAN_APPROPRIATE = 1u << 3,
    VUI_VIDEO_SIGNAL_TYPE = 1u << 4, VUI_FULL_RANGE = 1u << 5, VUI_COLOUR_DESCRIPTION = 1u << 6,
    VUI_CHROMA_LOC = 1u << 7, VUI_TIMING_INFO = 1u << 8, VUI_FIXED_FRAME_RATE = 1u << 9, VUI_NAL_HRD = 1u << 10,
    VUI_VCL_HRD = 1u << 11, VUI_LOW_DELAY_HRD = 1u << 12, VUI_PIC_STRUCT = 1u << 13,
    VUI_BITSTREAM_RESTRICTION = 1u << 14, VUI_MV_OVER_PIC_BOUNDARIES = 1u << 15,
};

struct rec_h264_start {
    UW bits_fifo_next, info_fifo_next;
    W start_encode_frame_no, encode_duration;
    UB is_flush, enable_slow_shutter, res_rate_min;
    B alpha, beta;
    UB en_loop_filter, max_upsampling_rate, slow_shutter_upsampling_rate;
    UB frame_cropping_flag, pad0;
    UH frame_crop_left_offset, frame_crop_right_offset, frame_crop_top_offset, frame_crop_bottom_offset;
    UB num_ref_frame, pad1[2];
    UB avc_bits;         // bit 0 sony_avc
    UH height_mjpeg_h264_simultaneous, width_mjpeg_h264_simultaneous;
    UH vui_flags;
    UH SAR_width, SAR_height;
    UB video_format, colour_primaries, transfer_characteristics, matrix_coefficients;
    UB chroma_sample_loc;   // top field low nibble, bottom field high nibble
    UB aspect_ratio_idc, reserved0;
    UB max_bytes_per_pic_denom, max_bits_per_mb_denom;
    UB log2_max_mv_length_horizontal, log2_max_mv_length_vertical, pad2;
    UH num_reorder_frames, max_dec_frame_buffering;
    UB I_IDR_sp_rc_handle_mask, IDR_QP_adj_str, IDR_class_adj_limit, reserved1;
    UB I_QP_adj_str, I_class_adj_limit, firstGOPstartB, au_type;
    B intra16x16_bias, intra4x4_bias, inter16x16_bias, inter8x8_bias;
    B direct16x16_bias, direct8x8_bias, me_lambda_qp_offset, aqp_strength;
    // The IAV layer's and the recorder's fields.
    UB channel, stream, interval_capture, pad3;
    UW still_in_rec;
    UB stream_count, audio_running, pad4[2];
    UW mjpeg_desc;
};
static_assert(sizeof(rec_h264_start) == 96, "the encode-start record is 96 bytes");
static_assert(offsetof(rec_h264_start, frame_crop_left_offset) == 26 && offsetof(rec_h264_start, avc_bits) == 37 &&
                  offsetof(rec_h264_start, vui_flags) == 42 && offsetof(rec_h264_start, aspect_ratio_idc) == 53 &&
                  offsetof(rec_h264_start, num_reorder_frames) == 60 &&
                  offsetof(rec_h264_start, I_QP_adj_str) == 68 && offsetof(rec_h264_start, aqp_strength) == 79 &&
                  offsetof(rec_h264_start, stream_count) == 88,
              "the encode-start record follows the encode request");

// --- settings -------------------------------------------------------------------------------------
enum : UB { BRC_CBR = 1, BRC_PCBR = 2, BRC_VBR = 3, BRC_VBR_MON = 4 };

struct rec_bitrate_setting {
    UB brc_mode, stream, pad[2];
    UW average, maximum, minimum;   // bits per second
};

// A stream's bit-rate summary as the bit-rate monitor reads it.
struct rec_bitrate_summary {
    UB mode, pad[3];
    UW average, minimum, maximum;
};

struct rec_bitrate_request {
    rec_bitrate_summary *summary;
    rec_h264_start *start;
    rec_h264_config *config;
    rec_bitrate_setting *setting;
    UW vbr_cntl;
};

struct rec_gop_setting {
    UB gop_mode, M, N, idr, extra;   // idr: interval in frames
};
static_assert(sizeof(rec_gop_setting) == 5, "the GOP setting is 5 bytes");

// The movie information of one stream.
struct rec_movie_info {
    // Sound.
    UW audio_tag, channels, sample_rate, samples_per_frame, bits_per_sample, audio_obj;
    UB audio_flag, pad0[3];
    UW audio_duration;   // 90 kHz ticks
    // Video.
    UW fourcc;
    UB field_enc, M, N, quality;
    UW idr_interval;     // in GOPs
    UW time_scale, tick, duration;   // duration in 90 kHz ticks
    UH trick_num, trick_den;
    UW video_obj, video_obj2;
    UH SAR_width, SAR_height;
    UH display_width, pad1;
    UW creation[3];
    UB stream, first_gop_start_b, b_start, pad2;
    UW algo_word;
    UH frame_multiplier, pad3;
};

constexpr UW REC_TIME_SCALE = 180000;
constexpr UW REC_FOURCC_H264 = 0x34363248u;   // "H264"
constexpr UW REC_FOURCC_MJPG = 0x47504a4du;   // "MJPG"
constexpr UW REC_AUDIO_AAC = 0x20, REC_AUDIO_AAC_HALF = 0x21, REC_AUDIO_AAC_MONO_HALF = 0x22, REC_AUDIO_ADPCM = 0x60;

// The sound and video sources of rec_fill_movie_info.
struct rec_movie_source {
    const rec_h264_config *config;        // video (null for none)
    const rec_h264_start *start;
    const rec_h264_config *other;         // the pipe's other stream (two-rate pipes), or null
    UW fourcc;
    UW mjpeg_rate, mjpeg_divider;         // MJPEG: frame rate and its divider (0: none)
    UH trick_num, trick_den;
    UH frame_multiplier;                  // 0 counts as 1
    UB yuv_pipe;                          // 1: no image-algorithm word
    UB pad;
    // Sound: frame_size is the ADPCM block in bytes, samples_per_frame the other codecs' frame.
    UW audio_tag, channel_mode, sample_rate, frame_size, samples_per_frame, bits_per_sample, audio_obj;
    UB audio_flag, pad2[3];
};

// --- rules ---------------------------------------------------------------------------------------
void rec_h264_default_config(rec_h264_config *c);
void rec_start_record_default(rec_h264_start *s);
void rec_set_gop(const rec_gop_setting *g, rec_h264_config *c);
void rec_get_gop(rec_gop_setting *out);
void rec_set_bitrate_control(const rec_bitrate_request *r);
void rec_set_deblock(const UB setting[3], rec_h264_start *s);
double rec_frame_rate_of_code(UH code);
// The whole frames per second of a code: 30 for 0 and 1, 60 for 2 and 3, otherwise the code.
UW rec_whole_fps_of_code(UW code);
double rec_frame_rate(const rec_h264_config *c);
UH rec_fps_code(UW num, UW den);
// The tick of a frame-rate code in the 180000 time scale: 6006 at codes 0 and 1, 3003 at 2 and
// 3, else 180000 / rate.
UW rec_stream_tick(UH code);
// Fade: {gain, time in ms}; fade frames into *frames (the pipe's fade-in or fade-out count), the
// time into the audio encode record of G_recorder; then the audio fade set-up.
struct rec_fade_setting {
    UH gain, time_ms;
};
void rec_set_fade_in(const rec_fade_setting *f, rec_h264_config *c, UH *frames);
void rec_set_fade_out(const rec_fade_setting *f, rec_h264_config *c, UH *frames);
// Rounds encode sizes up: widths to 32 and heights to 16 with rotation and M 1, else both to 16.
void rec_align_encode_size(UH *w, UH *h, bool rotate, UB first_M);

void rec_sar_of_size(UB *idc, UH *sar_w, UH *sar_h, UW width, UW height, UH *display_width);
// VUI and cropping: encode size (the encode window) against the configured size (the main window).
void rec_set_vui(rec_h264_start *s, UW enc_w, UW enc_h, UW main_w, UW main_h, const rec_h264_config *c,
                 rec_movie_info *mi);
void rec_set_vui_third(rec_h264_start *s, UW enc_w, UW enc_h, rec_movie_info *mi);
void rec_fill_movie_info(const rec_movie_source *src, UB stream, rec_movie_info *mi);

// VBR calibration.
struct rec_vbr_request {
    UH width, height, frame_rate;
    UB field, pad;
    UW bit_rate;
    UH M, N;
    W idr;
};
int rec_calc_vbr_calibration(const rec_vbr_request *r);
struct rec_vbr_row {
    UH width, height, frame_rate;
    UB field, pad;
    float a, b, c;
    W offset;
    UH M, N;
    W idr;
};
static_assert(sizeof(rec_vbr_row) == 32, "a calibration row is 32 bytes");
extern const rec_vbr_row rec_vbr_table[];
extern const unsigned rec_vbr_table_rows;

// The piecewise-linear look-up over n ascending breakpoints.
UB rec_pwl_lookup(const UH *x, const UB *y, unsigned n, UH v);
// A 40-byte record kept for readers, and the five rate-control bytes of the start record.
void rec_set_enc_ext(const UB rec[40]);
const UB *rec_get_enc_ext();
void rec_set_rc_adj(const UB rec[6], rec_h264_start *s);
