// Still-capture memory: how many raw and YUV buffers a capture gets within the DSP's memory,
// their placement at the top of it, the rest handed to the image pipeline as frame buffer, the
// rings kept in DSP memory with separate host and DSP positions, and buffer-slot bit masks.
#pragma once

#include <stdint.h>

#include <itron.h>

// Capture flags word.
constexpr UW CAP_FLAG_NO_LIMIT = 1u << 3;
constexpr UW CAP_FLAG_BURST = 1u << 7;
constexpr UW CAP_FLAG_MULTI = 1u << 17;
constexpr UW CAP_FLAG_YUV_SEL = 1u << 18;
constexpr UW CAP_FLAG_RAW_SEL = 1u << 19;

constexpr UW CAP_MAX_RAW = 8, CAP_MAX_YUV = 4;
constexpr UW CAP_HIST_BYTES = 1024;
constexpr UW CAP_ALGO_MULTIPASS = 100;   // codes above it are multi-pass algorithms
constexpr UW CAP_ALGO_68 = 0x68, CAP_ALGO_69 = 0x69, CAP_ALGO_6A = 0x6a, CAP_ALGO_6B = 0x6b, CAP_ALGO_7B = 0x7b;
constexpr UW DSP_CACHED_ALIAS = 0xc0000000u;

// The image manager's frame-buffer set: p1 the DSP memory start, p2 its size.
constexpr UW SIMG_CMD_SET_FRAME_BUFFER = 0xb6001022u;

// Layout flags of a capture-memory request.
constexpr UB CAP_LAYOUT_SCREENNAIL = 1u << 0, CAP_LAYOUT_THUMBNAIL = 1u << 1, CAP_LAYOUT_CRAW = 1u << 2,
             CAP_LAYOUT_PASS = 1u << 3;

// The default capture-memory calculation's request and results.
struct dft_cap_mem_req {
    UW flags;
    UW algo;
    W count;                           // -1: no request
    UW raw_buffer_num, yuv_buffer_num; // multi-pass: the counts asked; otherwise results
    UW need;
    UW base, total;
    UW raw_addr, yuv_addr, me1_addr, dst_addr, hist_addr;
    UW raw_size, yuv_size, me1_size, dst_size;
    UW raw_pitch;
    UH raw_w, raw_h, yuv_w, yuv_h, main_w, main_h;
    UB channel;
    UB place;                          // 1: compute the addresses too
    UB me1_num;
    UB layout;
    UH scr_w, scr_h, thm_w, thm_h;
    UH select_count;
    UH pad;
};
static_assert(sizeof(dft_cap_mem_req) == 100, "the capture-memory request");

// The buffer-configuration request.
constexpr UB BUF_CFG_HISO = 1, BUF_CFG_LISO = 2;
struct rec_buf_cfg_req {
    UH cap_w, cap_h, main_w, main_h, jpeg_w, jpeg_h;
    UH scr_w, scr_h, thm_w, thm_h;
    UB geo_flags;      // bit 0 passed to the budget; bit 1 screennail, bit 2 thumbnail present
    UB passed;
    UB algo_kind;      // 1 high ISO, 2 low ISO, other normal
    UB pad;
    UW flags;
    H count;
    UH raw_buffer_num, yuv_buffer_num;
    UH pad2;
};
static_assert(sizeof(rec_buf_cfg_req) == 36, "the buffer-configuration request");

// 0, or -1 when a placement was asked and not even one raw and one YUV buffer fit.
int dft_cap_mem_calc(dft_cap_mem_req *req);
int rec_get_buf_config(rec_buf_cfg_req *req);
int rec_get_dsp_memory(UW size, UW *addr);
int rec_set_dsp_frame_buffer(UW size);
int rec_release_dsp_memory(void);

// DSP working memory reserved for a recorder pipe (the first 24 bytes of the application's memory
// record): the size in its unit (1 KiB, 2 bytes, any other MiB) and the start address. The top of
// DSP memory is kept for the reservation, the rest goes to the image pipeline as frame buffer; one
// reservation at a time, a new size replaces the old, size 0 gives everything back.
constexpr UB REC_MEM_UNIT_KB = 1, REC_MEM_UNIT_BYTE = 2, REC_MEM_UNIT_MB = 3;
struct rec_internal_mem {
    UW size;
    UB unit;
    UB spare[3];
    UW addr;
    UW rest[3];
};
static_assert(sizeof(rec_internal_mem) == 24, "the internal memory record");
// 0, or -1 (a size beyond the DSP memory, a refused frame-buffer set: the old reservation stays).
int rec_internal_mem_reserve(UW pipe, const rec_internal_mem *req);
// The pipe's reservation (zeros when it holds none); 0, -1 without a record.
int rec_internal_mem_info(UW pipe, rec_internal_mem *out);
// Gives the pipe's reservation back; 0, -1 when it holds none.
int rec_internal_mem_release(UW pipe);
void rec_internal_mem_forget(void);
// The default image buffer: the resource configuration's main height x 2048 bytes (1024 pixels of
// 16 bits a line), 32-byte aligned from pool 2, cleared, kept in the recorder's global record. 0, or
// the pool's error (nothing changed) when it cannot be had; a height of 0 is refused (-1).
constexpr UW DFLT_IMG_WIDTH = 1024, DFLT_IMG_LINE_BYTES = 2048;
constexpr size_t RES_CFG_MAIN_HEIGHT = 6;   // 16-bit, in the resource manager's configuration record
int rec_setup_dlft_img_buffer(UW flag, UW mode);

// DSP memory rings.
constexpr int DSP_MPL_ENTRIES = 32;
struct dsp_mpl {
    UH id;
    UH pad;
    UW len, base, limit;
    UW h_wp, h_rp, d_wp, d_rp;
    UW item_a, item_b;
};
static_assert(sizeof(dsp_mpl) == 40, "a ring entry");
constexpr int DSP_MPL_BOTH = 0, DSP_MPL_HOST = 1, DSP_MPL_DSP = 2;

void dsp_mpl_reset(void);
int dsp_mpl_create(dsp_mpl *req);
int dsp_mpl_delete(UH id);
int dsp_mpl_ref(dsp_mpl *req);
int dsp_mpl_get_wp(UH id, UW *host_next, UW *dsp_next);
int dsp_mpl_get_rp(UH id, UW *host_next, UW *dsp_next);
int dsp_mpl_update_wp(UH id, UW size, int which);
int dsp_mpl_update_rp(UH id, UW size, int which);
int dsp_mpl_release(UH id, UW size);
int dsp_mpl_check_space(UH id, UW size);
int dsp_mpl_get_rp_info(UH id, UW *host_next, UW *dsp_next, UW *item_a, UW *item_b);
void dsp_mpl_dump(void);

// Buffer-slot masks: take sets the first clear bit among the first n, give clears the first set
// one; the bit index, or -1 when there is none.
int rec_slot_take_give(int take, int n, UB *mask);
int rec_slot_full(int n, UB mask);
int rec_slot64_take_give(int take, int n, uint64_t *mask);
int rec_slot64_full(int n, uint64_t mask);
int rec_slot64_count(int n, uint64_t mask);
int rec_slot64_empty(int n, uint64_t mask);

void rec_hist_accumulate(const UW *src, UW *dst);
