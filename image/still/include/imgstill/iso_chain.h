// The still noise-reduction chains (low, mid and high ISO). Each chain keeps, per view, the
// configuration block the DSP reads during a still capture (command images and the addresses of
// the chain's bins, the table buffers allocated from pool 1), fills it from the still parameters
// once per capture (size update, pre-execute, execute, and for high ISO the post-white-balance
// stage), hands the full-view block's address to the capture set-up, and dumps everything to the
// card for tuning ("bins", "qv_bins"); the high-ISO chain also restores a block from "rst_bins".
//
// Every step but init and the debug-step setters checks the view's iso_select first: on a
// mismatch it prints "<name>(): Incorrect iso_select %d, should set_fullview_mode correctly first"
// (quick view: set_quickview_mode) and changes nothing (-1 where it returns a value).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The size record of a capture: ten 16-bit words (input width, height; output width, height; two
// further size pairs; the quick-view source width, height).
typedef struct img_iso_size {
    UH in_w, in_h, out_w, out_h;
    UH sec_w[2], sec_h[2];
    UH qv_w, qv_h;
} img_iso_size;

// One bin-table entry (72 bytes).
typedef struct img_iso_bin {
    UW addr;        // 0 until allocated
    UB allocate;    // 1: must be allocated
    UB from_file;   // a table of the read-only file system (high ISO)
    UH size;
    char name[64];
} img_iso_bin;

int img_low_iso_init(UW view);
int img_mid_iso_init(UW view);
int img_high_iso_init(UW view);

void img_low_iso_update_size_info(const img_iso_size *s);
void img_low_iso_qv_update_size_info(const img_iso_size *s);
void img_mid_iso_update_size_info(const img_iso_size *s);
void img_mid_iso_qv_update_size_info(const img_iso_size *s);
void img_high_iso_update_size_info(const img_iso_size *s);
void img_high_iso_qv_update_size_info(const img_iso_size *s);

void img_low_iso_pre_execute(void);
void img_low_iso_qv_pre_execute(void);
void img_mid_iso_pre_execute(void);
void img_mid_iso_qv_pre_execute(void);
void img_high_iso_pre_execute(void);
void img_high_iso_qv_pre_execute(void);

// 0, or -1 (wrong iso_select, or a bin the chain needs is missing: "<name>(): bin %d missing").
int img_low_iso_execute(void);
int img_low_iso_qv_execute(void);
int img_mid_iso_execute(void);
int img_mid_iso_qv_execute(void);
int high_iso_execute(void);
int img_high_iso_qv_execute(void);
int img_high_iso_execute_post_wb(void);
int img_high_iso_qv_execute_post_wb(void);
// The HDR filter's colour tables: the high-ISO mode's colour correction as it stands (register,
// 3-D and tone tables; pass-through tables while the mode has none) copied into the context's
// three buffers. 0, or -1 without a context or one of its buffers.
struct idsp_hiso_hdr_ctx;
int img_high_iso_prepare_color_tables(struct idsp_hiso_hdr_ctx *ctx);

// The full-view block's address into *out: 0, or -1.
int img_low_iso_get_regs_addr(UW *out);
int img_mid_iso_get_regs_addr(UW *out);
int img_high_iso_get_regs_addr(UW *out);

void img_low_iso_set_debug_step(UH step);
void img_mid_iso_set_debug_step(UH step);
void img_high_iso_set_debug_step(UH step);

// Dumps to the card: 0, or -1 (no card, no directory, wrong iso_select).
int img_low_iso_debug_dump(void);
int img_low_iso_qv_debug_dump(void);
int img_mid_iso_debug_dump(void);
int img_mid_iso_qv_debug_dump(void);
int img_high_iso_dump_hiso_bins(void);
int img_high_iso_qv_dump_hiso_bins(void);

// The parameter listings of a chain's configuration block, one field a line on the log (the
// debug dumps print them first).
void img_dump_low_iso_params(const UB *block);
void img_dump_mid_iso_params(const UB *block);
void img_dump_high_iso_params(const UB *block);

// A high-ISO block restored from the card's "rst_bins": its address into *out, 0; or -1.
int img_high_iso_restore_bins(UW *out);

// The card's drive letter: that of the registered slot which is the file system's current drive,
// or 'z' when there is none.
char img_util_get_card_drive(void);

// For tests and the shell: a chain's bin table (0 low, 1 mid, 2 high; view 0 or 1) and its count,
// the view's block, the chroma radius of the library state.
const img_iso_bin *img_iso_bin_table(UW chain, UW view, UW *count);
UB *img_iso_block(UW chain, UW view);
UH img_iso_chroma_radius(UW view);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The chain part of a still capture's set-up (and of a still processed from memory): the quick
// view first when option bit 10 asks for it, then the full view, each with pre-execute, size
// update and, unless the DSP processes the YUV picture itself (yuv_proc_mode non-zero without
// force_exec), its "##### ... exec before still cap command! #####" line and the execute steps.
// The result is the configuration address STILL_CAPTURE carries: the chain's full-view block
// (night portrait: its configuration), or 0 for the normal chain, also when a step of the chain
// failed ("still processing of mode %d not ready: the normal chain").
typedef struct img_still_iso_req {
    UB still_iso_mode;   // 1 high ISO, 2 low, 5 night portrait, 6 mid; others none
    UB yuv_proc_mode;
    UB force_exec;
    UB stillmem;         // a picture from memory: always executed, the stillmem messages
    UW option;           // bit 10: the quick view as well
    img_iso_size size;
    // Applied to the view's code before its execute steps (null: no vignette step).
    int (*vignette)(UW code);
    UW fv_code, qv_code;
} img_still_iso_req;
UW img_still_iso_prepare(const img_still_iso_req *r);

#ifdef __cplusplus
}
#endif
