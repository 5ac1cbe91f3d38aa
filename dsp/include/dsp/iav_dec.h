// The IAV video decode API: the players bind an IAV video decode object whose bits ring they
// fill, start and stop the DSP's H.264 decoder, change speed and direction, pause, resume and
// step, place the decoded picture on the outputs, and capture a decoded picture as JPEGs into an
// IAV picture object. Every call needs the DSP in DECODE mode.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The decode object's bits ring: whole blocks of this size, at most IAV_DEC_FIFO_MAX bytes.
#define IAV_DEC_FIFO_BLOCK 8192u
#define IAV_DEC_FIFO_MAX 67100672u

// Records: the command bodies of cmd_dec.h / cmd_sys.h with the IAV object id after them.
#define IAV_DEC_SETUP_REC_OBJ 80        // H264_DECODING_SETUP body, then the decode object id
#define IAV_DEC_SETUP_REC_SIZE 84
#define IAV_CAP_VIDEO_REC_OBJ 80        // CAPTURE_VIDEO_PICTURE body, then the picture object id
#define IAV_CAP_VIDEO_REC_SIZE 84
#define IAV_CAP_STILL_REC_OBJ 100       // CAPTURE_STILL_PICTURE body, then the picture object id
#define IAV_CAP_STILL_REC_SIZE 104

// The picture object's ring on a capture: the main JPEG from the base up to the last
// IAV_CAP_TAIL bytes, the thumbnail in the next IAV_CAP_THUMB bytes, the screennail in the rest.
#define IAV_CAP_TAIL 256000u
#define IAV_CAP_THUMB 51200u

// Playback states.
#define IAV_PLAYBACK_IDLE 0
#define IAV_PLAYBACK_PLAY 1
#define IAV_PLAYBACK_PAUSE 2

// Trick-play modes of set_video_trick_play.
#define IAV_TRICK_PAUSE 2
#define IAV_TRICK_RESUME 3
#define IAV_TRICK_STEP 4

int set_video_decode_info(const void *rec);
int start_video_decode(const void *rec);                 // H264_DECODE body
int stop_video_decode(const void *rec);                  // byte 0: leave the last picture
int set_video_decode_direction_speed(const void *rec);   // H264_PLAYBACK_SPEED body
int set_video_trick_play(UW mode);
int set_video_postproc(const void *rec);                 // RESCALE_POSTPROCESSING body
int set_capture_video_pic_info(const void *rec);
int capture_video_pic_on_decode(void);
int capture_video_pic_to_mjpeg_on_decode(const void *rec);
int set_capture_still_pic_info(const void *rec);
int capture_still_pic_on_decode(void);
int iav_get_playback_state(void);

#ifdef __cplusplus
}
#endif
