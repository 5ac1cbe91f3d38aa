// The IAV still and JPEG API: the JPEG encoder set-up, the still, MJPEG and in-recording
// captures, the still passes, the photo pipeline, OSD, and the whole decode side (JPEG and raw decoding,
// multi-scene pages, rescaling, the 360-degree angle, blending). Every operation checks the DSP's
// operation mode (and, for some, the encode state and the DSP architecture) before it hands its
// request to the command builder, and answers -1 after a message when a check fails.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IAV_JDEC_REC_OBJ 40        // JPEG_DECODING_SETUP body, then the decode object id
#define IAV_JDEC_REC_SIZE 44
#define IAV_JDEC_FIFO_BLOCK 8192u
#define IAV_JDEC_FIFO_MAX 67100672u
// set_jpeg_encode_info: the JPEG_ENCODING_SETUP request of cmd_sys.h with the object id here.
#define IAV_JENC_REC_OBJ 76
#define IAV_JENC_FIFO_BLOCK 16384u
#define IAV_JENC_FIFO_MAX 80740352u
#define IAV_JENC_DESC_BLOCK 1024u
#define IAV_PHOTO_LV_REC_SIZE 76     // PHOTO_LIVE_VIEW body
#define IAV_PHOTO_CAP_REC_SIZE 76    // PHOTO_CAPTURE_FROM_VIN body
#define IAV_ADV2_REC_SHARED 124    // MULTI_SCENE_DECODE_ADV_2 request byte: send the shared word
#define IAV_ADV2_REC_SIZE 125

typedef struct iav_still_state {
    UB dec_adv2_shared;
    UB arch_version[2];
    UW jpeg_enc_obj, jpeg_dec_obj, raw_cap_obj;
    UW output_select;
    UW dec_shared_word;
} iav_still_state;
iav_still_state *iav_still_state_get(void);

// flag: the FIFO addresses stay where the DSP has them (see dsp_jpeg_encoding_setup).
int set_jpeg_encode_info(const void *rec, int flag);
int set_mjpeg_encode_simultane_info(const void *rec);   // JPEG_ENC_REQ_SIZE bytes
int set_raw_capture_info(const void *rec);   // word 0: the object
// STILL_CAPTURE_REQ_SIZE bytes.
int start_still_capture(const void *rec);
int start_mjpeg_capture(const void *rec);
int start_mjpeg_with_h264_capture(const void *rec);
int start_jpeg_with_h264_capture(const void *rec);
int start_still_cap_in_recoding(const void *rec);
int still_cap_adv(const void *rec);
int dsp_still_mctf_me(const void *rec);
int set_still_collage(const void *rec);
int start_still_raw2raw(const void *rec);
int start_still_raw2yuv(const void *rec);
int start_still_resample_yuv(const void *rec);
int start_dec_adv_pic_adj(const void *rec);
int start_still_raw_frame_subtraction(const void *rec);
int setup_external_mem(const void *rec);
int setup_mctf_blend(const void *rec);
int setup_mctf_combin(const void *rec);
int setup_mctf_vwarp(const void *rec);
int setup_aaa_multi_roi(const void *rec);
// The VIN fields are filled from the current VIN configuration; without one nothing is posted (-1).
int setup_photo_preview(const void *rec);
int start_photo_capture(const void *rec);
int setup_photo_processing(const void *rec);
int start_photo_capture_from_memory(const void *rec);
int stop_photo_capture(const void *rec);
int start_still_proc_from_memory(const void *rec);
int set_osd_insert_info(const void *rec);
int set_osd_blend_info(const void *rec);
int stop_jpeg_codec(void);
int stop_jpeg_encode(void);
int set_jpeg_decode_info(const void *rec);
int start_jpeg_decode(const void *rec);
int jpeg_decode_freeze(UB state);
int jpeg_decode_abort(UB abort);
int jpeg_decode_rescale_only(const void *rec);
int start_raw_pic_decode(const void *rec);
int setup_multi_scene_decode(const void *rec);
int start_multi_scene_decode(const void *rec);
int setup_multi_scene_display(const void *rec);
int start_multi_scene_decode_adv(const void *rec);
int start_multi_scene_decode_adv_2(const void *rec);   // IAV_ADV2_REC_SIZE bytes
int iav_get_dec_shared_word_flag(void);
int iav_set_dec_shared_word(UW value);
int start_rescale_to_memory(const void *rec);
int set_update_360_postproc_info(const void *rec);
int start_multi_scene_blending(const void *rec);
int stop_jpeg_decode(UB stop_flag);

#ifdef __cplusplus
}
#endif
