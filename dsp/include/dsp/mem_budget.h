// DSP memory budget of a still capture: how many bytes of DSP memory a capture set-up needs, and
// how many raw buffers fit into a given memory, per capture kind; and the small DSP helpers
// beside them (architecture version, DRAM address test, debug check switches).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The capture-memory request: 21 unsigned 16-bit fields (see the field indexes below).
#define DSP_MEM_REQ_FIELDS 21
typedef struct dsp_mem_req {
    uint16_t f[DSP_MEM_REQ_FIELDS];
} dsp_mem_req;
enum {
    DSP_MEM_RAW_W, DSP_MEM_RAW_H, DSP_MEM_MAIN_W, DSP_MEM_MAIN_H, DSP_MEM_P5_W, DSP_MEM_P5_H, DSP_MEM_P2_W,
    DSP_MEM_P2_H, DSP_MEM_P3_W, DSP_MEM_P3_H, DSP_MEM_P4_W, DSP_MEM_P4_H, DSP_MEM_RAW_NUM, DSP_MEM_YUV_NUM,
    DSP_MEM_FAST, DSP_MEM_UNUSED, DSP_MEM_CRAW, DSP_MEM_FMT, DSP_MEM_KIND, DSP_MEM_P6_W, DSP_MEM_P6_H,
};

// The resource override of the fourth-picture term: buffer size x count (0 for none). The
// middleware registers its resource configuration here.
void dsp_mem_set_resource_override(UW size, UW count);

UW dsp_mem_normal_cap_size(const dsp_mem_req *r);
UW dsp_mem_liso_cap_size(const dsp_mem_req *r);
UW dsp_mem_hiso_cap_size(const dsp_mem_req *r);
UW dsp_mem_kind4_cap_size(const dsp_mem_req *r);
UW dsp_mem_kind6_cap_size(const dsp_mem_req *r);
UW dsp_mem_combined_cap_size(const dsp_mem_req *r);
// The buffer-number calculators write the raw count that fits (field 12) and return the bytes.
UW dsp_mem_normal_buf_num(dsp_mem_req *r, UW mem);
UW dsp_mem_liso_buf_num(dsp_mem_req *r, UW mem);
UW dsp_mem_hiso_buf_num(dsp_mem_req *r, UW mem);
UW dsp_mem_kind6_buf_num(dsp_mem_req *r, UW mem);
UW dsp_mem_combined_buf_num(dsp_mem_req *r, UW mem);

// The middleware's capture-memory record: the request, the memory size and the result.
typedef struct dsp_mem_calc_rec {
    dsp_mem_req req;
    UH pad;
    UW mem_size;
    UW result;
} dsp_mem_calc_rec;
// The system commands 0xb0001140 and 0xb0001141: the capture size, or the bytes of the raw
// buffers that fit mem_size (the raw count written into the request), by the calculator of the
// capture kind (bit 12 of the kind flags: the combined one; else kinds 1, 4, 6, 2 and 0; another
// kind gives 0) into the result; 0, or -1 without a record.
int dsp_mem_calc(UW kind, dsp_mem_calc_rec *rec);
int dsp_mem_calc_buf_num(UW kind, dsp_mem_calc_rec *rec);

void dsp_get_arch_version(UB *out);
int addr_is_dram(UW addr);
// The debug check switches of the "t dspinfo" test command.
void dsp_syscfg_set(int index, UB value);
UB dsp_syscfg_get_b0(void);
UB dsp_syscfg_get_b1(void);
UB dsp_syscfg_get_b2(void);
UB dsp_syscfg_get_b3(void);
int stub_ret_zero(void);
int stub_ret_zero_2(void);

#ifdef __cplusplus
}
static_assert(sizeof(dsp_mem_calc_rec) == 52, "request, memory size, result");
#endif
