// The photo library's capture-memory callbacks: how many raw and YUV buffers a still capture
// gets in the DSP memory and where they lie (Cap_mem_calc), and the photo recorder's own count
// (dsc_cap_mem_calc). The recorder fills a request, the callback completes it.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Capture flags of a request.
#define APP_CAP_SEE_COUNTS (1u << 3)
#define APP_CAP_BURST (1u << 7)
#define APP_CAP_MULTI (1u << 17)
#define APP_CAP_YUV_SEL (1u << 18)
#define APP_CAP_RAW_SEL (1u << 19)
// Option bits.
#define APP_CAP_OPT_QV_FCHAN 0x01u
#define APP_CAP_OPT_QV_DCHAN 0x02u
#define APP_CAP_OPT_CRAW 0x04u
#define APP_CAP_OPT_NO_SPARE_RAW 0x20u
// Memory modes.
#define APP_CAP_MEM_LAYOUT 1   // the buffers are laid out at the top of the DSP memory
#define APP_CAP_MEM_NONE 2     // no buffers

// The collage layout handed with a collage capture.
typedef struct app_collage_layout {
    UB columns, rows, one, pad;
    UB cell[8];
    UW background[2];
    UB order[16];
} app_collage_layout;

typedef struct app_cap_mem_req {
    UW flags;
    UW algo;
    W count;                        // asked for; -1 none
    UH raw_num, yuv_num;            // out
    const app_collage_layout *layout;
    UW base, size;                  // out: the area taken
    UW raw_addr, yuv_addr, me_addr, dst_addr, hist_addr;   // out
    UH raw_w, raw_h;
    UW raw_pitch;                   // out
    UW raw_size, yuv_size, me_size, dst_size;              // out: one buffer each
    UH main_w, main_h, scr_w, scr_h, thm_w, thm_h;
    UH scr_act_w, scr_act_h, thm_act_w, thm_act_h;
    UH collage_w, collage_h;
    UW proc_kind;                   // the still-processing kind (the DSP budget's calculator)
    UB mem_mode, alloc_sel, me_count, options;
    UH qv_w[2], qv_h[2];            // quick view on FCHAN, DCHAN
    UH select_count;
    UB size_differs;                // out (dsc): bit 0 screen-nail, bit 1 thumbnail
    UB eval;                        // the evaluation switch
    UW given_size;                  // dsc: a memory size instead of the DSP region's (0: the region)
    UW total;                       // running total
} app_cap_mem_req;

int Cap_mem_calc(app_cap_mem_req *req);
int dsc_cap_mem_calc(app_cap_mem_req *req);
// The same two as the recorder calls them (its capture-memory callback of 0xba0010f1 takes its own
// request, struct dft_cap_mem_req): the request read into the library's, the answer written back.
struct dft_cap_mem_req;
int app_photo_rec_cap_mem(struct dft_cap_mem_req *req);
int app_photo_rec_dsc_cap_mem(struct dft_cap_mem_req *req);
// The collage layout the library hands with a collage capture.
const app_collage_layout *app_photo_collage_layout(void);

// A finished still's buffers as the recorder hands them to the still handlers.
#define APP_STILL_RAWS 8
typedef struct app_still_buf_info {
    UW raw_count;
    UW raw_addr[APP_STILL_RAWS];
    UW raw_pitch;               // bytes
    UH raw_w, raw_h;
    UB compressed;              // the raw pictures are compressed
    UB pad[3];
    UW y_addr, uv_addr, yuv_pitch;
    UH yuv_w, yuv_h;
    W result;
} app_still_buf_info;

// The optical-black levels of the sensor-image channel from raw picture index of info: the mean
// of each Bayer position over the optical-black region, weighted again by the samples near it;
// 0, or -1 when the sensor has no optical black, the region is empty or the pattern unknown.
int app_photo_ob_from_raw(const app_still_buf_info *info, UW index);

// The still dumps: the next DCF name of a still is pre-created and each buffer written under it
// with its own extension. The raw dump: each raw (raw pitch x raw height bytes) as .RAW (_i.RAW
// for several), the Y and UV planes (YUV pitch x YUV height bytes each) as .Y and .UV, and the
// tuning parameters as .BIN (three, _0 to _2, for the HDR and multi-frame high-ISO modes). The YUV
// dump: Y then UV in one .YUV file. A file the card cannot take whole is removed and reported.
// 0, or -1 (no name, no picture, a file not written).
int photo_dump_still_raw(const app_still_buf_info *info);
int photo_dump_still_yuv(const app_still_buf_info *info);

// The library's still handlers in the photo pipe's post-processing registry: each registered once
// (later calls keep the first id) and left disabled; the enables switch one on (raw or YUV
// pictures) or off. 0, or -1 without a photo pipe or registration.
int app_photo_reg_raw_dump(void);
int app_photo_reg_yuv_dump(void);
int app_photo_reg_ob_handler(void);
int app_photo_reg_result_handler(void);
int app_photo_enable_raw_dump(int flag);
int app_photo_enable_yuv_dump(int flag);
int app_photo_enable_ob_handler(int flag);
int app_photo_enable_result_handler(int flag);
// The optical-black and result handlers off (each capture starts with them off).
int app_photo_disable_proc_handlers(void);
// Forgets the registration ids (a fresh start of the pipes).
void app_photo_handlers_forget(void);

// Processing from files: the raw and YUV file names (at most 63 characters each) of a capture
// whose pictures come from the card; the memory capture itself belongs to the record library.
int app_photo_load_and_process(const char *raw_name, const char *yuv_name, UW width, UW height);
// The loader of that capture: the raw file into the first half of size bytes at address, the YUV
// file into the second. A destination outside DRAM, or a file larger than its half, is refused
// (nothing read); 0, or -1 when a file could not be loaded.
int app_photo_lload(UW address, UW size);

#ifdef __cplusplus
}
#endif
