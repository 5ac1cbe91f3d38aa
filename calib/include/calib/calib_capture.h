// Calibration captures and dumps: the capture context and its event flag, the recorder's
// postprocessing hooks, the preview-to-still cycle, the still capture into a chosen JPEG name with
// its rename queue, and the writers of raw, YUV, BMP, statistics and black-level files.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The frame information the recorder hands its postprocessing hooks (1080 bytes): its 32 picture
// addresses, then the current picture's word and geometry.
#define CALCAP_RAW_BUFS 32
#define CALCAP_BUF_ID_BASE 0x3000001u
#define CALCAP_NO_BUF 0xdeadbeefu
typedef struct calib_pic_info {
    UW raw_addr[CALCAP_RAW_BUFS];   // indexed by buffer id - CALCAP_BUF_ID_BASE
    UW buf_id_base;
    UH raw_pitch, raw_width, raw_height, reserved0;
    UW y_addr, uv_addr;
    UH y_pitch, width, height, reserved1;
    UB rest[924];
} calib_pic_info;
#ifdef __cplusplus
static_assert(sizeof(calib_pic_info) == 1080, "the recorder's frame information");
#endif

// Capture flags.
#define CALCAP_RAW 0x01u
#define CALCAP_YUV 0x02u
#define CALCAP_PRIORITY 0x04u
// Event bits of the capture flag.
#define CALEV_RAW_READY 0x01u
#define CALEV_RAW_RELEASED 0x02u
#define CALEV_YUV_READY 0x04u
#define CALEV_YUV_RELEASED 0x08u
#define CALEV_PREVIEW 0x10u
#define CALCAP_TIMEOUT_MS 60000
// The still-capture request: burst and three values.
typedef struct calib_still_req {
    INT p1, p2, p3;
} calib_still_req;

#define CALCAP_NAME_LEN 149
#define CALCAP_PREFIX_LEN 128

int calib_capture_init(void);
int calib_postproc_register(void);
int calib_set_dump_mode(int mode, int param);
int calib_set_capture_timeout(int ms);
int calib_preview_to_capture(UW flags, const calib_still_req *req);
int calib_get_raw_info(calib_pic_info *out);
// One raw picture through the capture cycle in dump mode `dump_mode`, with the photo settings'
// raw-capture flag set for it, its information into out; the capture is left open (end it with
// calib_back_to_preview). Negative when no picture came.
int calib_raw_capture(int dump_mode, calib_pic_info *out);
int calib_get_yuv_picture(calib_pic_info *out);
int calib_back_to_preview(void);
int calib_wait_raw_ready(void);
int calib_wait_yuv_ready(void);
int calib_wait_back_to_preview(void);
int calib_yuv_release(void);
int _raw_postproc(UW info, UW arg);
int _yuv_postproc(UW info, UW arg);
int calib_hdr_postproc(UW info, UW arg);
int calib_capture_dump_start(UW flags, const calib_still_req *req);
int calib_capture_dump_exit(void);
int calib_tuner_raw_start(int mode, const char *file);

// Still capture into a chosen name.
int calib_set_jpg_prefix(const char *text, int length);
int calib_dump_still_raw(void);
int calib_still_capture_start(int burst, INT p1, INT p2, INT p3);
// Queues a copy of a created file's name (the queue is made on first use).
int calib_rename_queue_add(const char *name);
int _calib_send_rename_queue(void);
int _calib_receive_rename_queue(void);
int calib_rename_jpg(const char *old_name, const char *new_name);
int calib_next_file_number(void);
const char *calib_cur_name(void);
int calib_set_cur_name(const char *name);

// Dump writers.
int calib_dump_raw(int index, int multi);
int calib_dump_raw2(UW info, UW arg);
int calib_dump_yuv(UW info, UW arg);
int calib_dump_bmp(const calib_pic_info *info);
int calib_dump_tuning_txt(int mode);
int calib_dump_bin(int n, int kind);
int calib_dump_stat(UW info, UW arg);
int calib_blc_stat(int still, const calib_pic_info *raw, int type, int a, int b);
int calib_dump_blc_info(int still, int cols, int rows, const UW *r, const UW *gr, const UW *gb, const UW *b);
int calib_video_hdr_debug(void);
int calib_set_bmp_dump(UB enable);
int calib_get_bmp_dump(void);
int app_mpl_get(UW size, UW align, void **out, void **raw_out);
int app_mpl_rel(void *raw);

// Option setters of the capture context.
int calib_set_blc_stat_dump(int on);
int calib_set_hdr_debug(int on);
int calib_set_tuner_active(int on);

// The application library's services the capture uses.
int app_photo_set_strobe_mode(int mode);
int app_photo_still_trigger(int burst, INT p1, INT p2, INT p3);

#ifdef __cplusplus
static_assert(sizeof(calib_pic_info) == 1080, "the frame information record is 1080 bytes");
}
#endif
