// The two debugging dumps of a 3A statistics entry's header (see aaa_stat.h): its windows, tile
// counts and slice as plain log lines. Nothing calls them in normal operation.
#include <stdint.h>

#include <core/byteorder.h>
#include <core/print.h>

#include "dsp/aaa_stat.h"

namespace {

int h16(const UB *h, unsigned off) { return int(rd_le16(h + off)); }

}  // namespace

// Header windows (16-bit fields): AWB at 0 (start x, y, tile width, height, active width,
// height, three shifts), AE at 20 (start, tile size, two shifts; its third shift is the word at
// 18, behind the AWB window), AF at 32 (start, tile size, active size, two shifts).
extern "C" void aaa_dump_cfa_header(const UB *h, UW addr)
{
    if (!h) return;
    log_printf("[CFA_AWB]col(%d) row(%d) start(%d %d) dim(%d %d) act(%d %d) shift(%d %d %d)", h16(h, AAA_HDR_AWB_COLS),
               h16(h, AAA_HDR_AWB_COLS + 2), h16(h, 0), h16(h, 2), h16(h, 4), h16(h, 6), h16(h, 8), h16(h, 10), h16(h, 12),
               h16(h, 14), h16(h, 16));
    log_printf("[CFA_AE]col(%d) row(%d) start(%d %d) dim(%d %d) shift(%d %d %d)", h16(h, AAA_HDR_AE_COLS),
               h16(h, AAA_HDR_AE_COLS + 2), h16(h, 20), h16(h, 22), h16(h, 24), h16(h, 26), h16(h, 28), h16(h, 30), h16(h, 18));
    log_printf("[CFA_AF]col(%d) row(%d) start(%d %d) dim(%d %d) active(%d %d) shift(%d %d)", h16(h, AAA_HDR_AF_COLS),
               h16(h, AAA_HDR_AF_COLS + 2), h16(h, 32), h16(h, 34), h16(h, 36), h16(h, 38), h16(h, 40), h16(h, 42), h16(h, 44),
               h16(h, 46));
    log_printf("[CFA_SLICE]addr 0X%X total(%d %d) index(%d %d) dim(%d %d) start(%d %d)", unsigned(addr), int(h[AAA_HDR_SLICES_X]),
               int(h[AAA_HDR_SLICES_Y]), int(h[AAA_HDR_SLICE_IDX_X]), int(h[AAA_HDR_SLICE_IDX_Y]), h16(h, AAA_HDR_SLICE_W),
               h16(h, AAA_HDR_SLICE_W + 2), h16(h, AAA_HDR_SLICE_X), h16(h, AAA_HDR_SLICE_X + 2));
}

extern "C" void aaa_dump_rgb_header(const UB *h, UW addr)
{
    if (!h) return;
    log_printf("[RGB]AWB col(%d) row(%d), AE col(%d) row(%d),AF col(%d) row(%d)", h16(h, AAA_HDR_AWB_COLS),
               h16(h, AAA_HDR_AWB_COLS + 2), h16(h, AAA_HDR_AE_COLS), h16(h, AAA_HDR_AE_COLS + 2), h16(h, AAA_HDR_AF_COLS),
               h16(h, AAA_HDR_AF_COLS + 2));
    log_printf("[RGB]addr 0X%X slices_x(%d) slices_y(%d) slice_idx_x(%d) slice_idx_y(%d)", unsigned(addr),
               int(h[AAA_HDR_SLICES_X]), int(h[AAA_HDR_SLICES_Y]), int(h[AAA_HDR_SLICE_IDX_X]), int(h[AAA_HDR_SLICE_IDX_Y]));
}
