// Small pieces around the recorder's still capture: the advanced-snapshot buffer that keeps one
// image-pipeline configuration per shot of a continuous capture, its debug dumps, the snapshot
// validation, the default snapshot callbacks, and the still pipeline's window and encoding
// helpers (capture aspect code, MJPEG stop, Y2J guard, small accessors).
#pragma once

#include <itron.h>

// ---- the advanced-snapshot buffer ------------------------------------------------------------------
struct adv_shot_rec {
    UB max_count;     // the highest shot index the buffer holds (shots - 1)
    UB allocated;
    UH pad;
    UW cfg_size;      // bytes of one shot's configuration (1496)
    UW bin_size;      // bytes of one shot's bin data
    UW buf_addr;      // the 32-byte aligned buffer
    UW raw_addr;      // the pool block
};
extern adv_shot_rec G_adv_shot;
constexpr UW ADV_SHOT_CFG_SIZE = 1496, ADV_SHOT_EXTRA = 8192;
constexpr UW ADV_SHOT_PER_SHOT = ADV_SHOT_CFG_SIZE + ADV_SHOT_EXTRA;   // + bin size

// The image pipeline's parameter records that a shot saves (72 bytes each) and what it dumps.
struct adv_shot_param {
    UW addr;
    UH size;
    UH pad;
    char name[64];
};
static_assert(sizeof(adv_shot_param) == 72, "a parameter record is 72 bytes");
constexpr UW ISO_MODE_LOW = 2, ISO_MODE_HIGH = 3, ISO_MODE_MID = 4;
struct adv_shot_img {
    const adv_shot_param *params;   // the current parameter blocks
    UW count;
    UW bin_addr;                    // the current bin data (bin size bytes)
    UW bin_size;
    UW (*iso_mode)(void);           // the current still ISO mode (2, 3 or 4)
    void (*print_params)(void);     // the pipeline prints its parameters before a dump (may be null)
    UW idsp_debug_addr;             // the DSP's debug area (high ISO: 149,504 bytes)
    UW ucode_debug_addr;            // the DSP ucode's debug area (mid and low ISO; 0: none)
    UW ucode_debug_size;
    UW hiso_cfg_addr;               // the 1464-byte high-ISO configuration
};
constexpr UW ADV_SHOT_IDSP_DEBUG_SIZE = 149504, ADV_SHOT_HISO_CFG_SIZE = 1464;
// The image pipeline's records (null: none; saves and restores then fail).
void adv_shot_img_register(const adv_shot_img *img);

int adv_shot_alloc(UW count);    // count x (bin size + 9688) bytes from pool 1: 0 or -1
int adv_shot_release(void);      // 0
int adv_shot_save(UW index);     // 0, or -1 (no buffer, index above the maximum, records too large)
// The shot's configuration copied back; its ISO mode in *iso_mode. 0 or -1.
int img_dsp_adv_snapshot_get_config(UW index, UW *iso_mode);
// Restores shot `index` and, while the still debug switch is on, dumps it into the dump folder:
// 0, or -1 when nothing was dumped.
int adv_snapshot_debug(UW index);
// Registers the buffer's entries for the layers that reach it through the system services.
void rec_adv_shot_install(void);
// Writes size bytes at address (the recorder's own memory) to the file path: 0 or -1.
int rec_still_dump_file(const char *path, UW address, UW size);
// The dump folder ("e:\b_00": the image utilities' storage drive, lower case).
extern const char *const ADV_SHOT_DUMP_DIR;

// ---- snapshot validation -------------------------------------------------------------------------
struct rec_snapshot_req {
    UH main_w, main_h;
};
// The optical-black still-mode callback (old mode, new mode): the new mode (the default keeps it).
typedef int (*rec_ob_still_mode_fn)(int old_mode, int new_mode);
void rec_ob_still_mode_register(rec_ob_still_mode_fn fn);   // null: the default again
int rec_dft_ob_still_mode(int old_mode, int new_mode);
// 0, or -1 for a main picture of 8 x the sensor's capture size or more, or a high-ISO main
// picture of 7680 or more wide.
int rec_check_snapshot_validation(const rec_snapshot_req *req, int still_mode);

// ---- default callbacks and small helpers -----------------------------------------------------------
int rec_dft_snapshot_cb(UW a, UW b);
int rec_dft_multi_snapshot_cb(UW a, UW b);
int rec_dft_multi_snapshot_sensor_cb(UW a, UW b);
int rec_dft_still_stamp_cb(UW a, UW b);
// The packed-raw header: 0xdeafbeef at `header` when its size is not 0. 0, or -1 without a header.
int rec_packed_raw_cb(UW header, UW size);
// Frame time in ms: line time (ns) x (total lines - active lines) / 1000.
UW rec_sensor_frame_time(UW line_time_ns, UW total_lines, UW active_lines);
UH rec_fps_code(UH quotient);              // 29 -> 1, 59 -> 3, 119 -> 120
UH rec_fps_code2(UW first, UH quotient);   // 0 when first is set
// Recorder command 0xba001032 (focus done) to the state-transition manager for a pipe: 0 or -1.
int rec_post_stm_1032(UW pipe);
// When asked: 3 captured frames awaited (500 ms at most). 0, or the wait's failure.
int rec_wait_vcap3(bool ask);
int rec_still_busy_get(void);
void rec_still_busy_set(void);
void rec_still_busy_clear(void);
// The raw-compression code of a still configuration word.
UW rec_raw_compression_code(UW cfg);
// A luma height rounded up to 16, with 10 % more for compressed raw.
UW rec_luma_height(UW h, bool compressed);
// A window's position limits: a multiple of 32 of at most 720; else 160 x 120 and -1.
int rec_window_limits(UH w, UH h, UH *out_w, UH *out_h);
// The HDR result algorithm (0-2; another: 2 with a log line).
UW rec_shdr_final_algo(UW algo);
// The MCTF stripe width for a picture width and a motion range ("Can not get stripe_w!!!, Fixed as
// 1280" when no divisor fits).
UW rec_mctf_stripe_w(UW width, UW mvmax);

// ---- the still pipeline's window and encoding helpers ----------------------------------------------
// The capture's aspect code from the main size: 0x101 equal sides, 0x403 4:3, 0x302 3:2,
// 0x1009 16:9, else the ratio x 10 as a code.
UW rec_detect_capture_ar(UH main_w, UH main_h);
// The MJPEG stop: while the DSP's encode state is busy it waits a frame at a time (100 ms each),
// then stops JPEG encoding. The frames waited.
struct rec_mjpeg_ops {
    int (*encode_busy)(void);   // non-zero while the DSP still encodes
    int (*wait_frame)(TMO ms);  // one captured frame
    int (*stop_jpeg)(void);
};
void rec_mjpeg_ops_set(const rec_mjpeg_ops *ops);   // null: the IAV layer's
int rec_mjpeg_stop(void);
int rec_stop_jpeg(void);
// Waits in 1 ms steps until the bytes encoded but not yet taken fall to buffer - 2 x frame (at
// least 0); the ms waited (bounded by the recorder's wait limit).
UW rec_y2j_guard(UW (*unsaved)(void), UW buffer, UW frame);

// ---- quick view -----------------------------------------------------------------------------------
// A YUV 4:2:0 picture: luma and chroma planes of one pitch, the chroma half the height.
struct rec_qv_picture {
    UW y, uv;
    UH pitch, w, h;
};
// The preview A picture copied into the blend buffer (luma, then chroma right after it), the cache
// cleaned and the buffer handed to the display as the overlay of slot 0. 0, or -1 when the buffer
// is smaller than the picture.
int rec_qv_blend_buffer(const rec_qv_picture *preview_a, UW buf, UW buf_size);
// The quick view's end: 0xba000016 posted, the overlay cleared.
int rec_qv_done(void);
