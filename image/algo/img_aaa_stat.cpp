// The video pipeline's 3A statistics (see imgalgo/img_vpipe.h): the system's two statistics
// FIFOs, made once, and the AWB, AE and AF tile grids laid over the capture window.
#include <string.h>

#include <zq4/dsp_bits.h>
#include <zq4/dsp_ucode.h>

#include <core/print.h>
#include <dsp/aaa_stat.h>
#include <dsp/iavobj.h>

#include "img_internal.h"
#include "imgalgo/img_svc.h"
#include "imgalgo/img_vpipe.h"

namespace {

// Entries each FIFO holds: the DSP writes one a frame, the 3A reads the newest.
constexpr UW FIFO_ENTRIES = 4;
// The grids: AWB 32 x 32, AE and AF 12 x 8 tiles; the pixel limits leave out the darkest and the
// clipped pixels (14-bit values).
constexpr UW AWB_COLS = 32, AWB_ROWS = 32, AE_COLS = 12, AE_ROWS = 8, AF_COLS = 12, AF_ROWS = 8;
constexpr UW PIX_MIN = 100, PIX_MAX = 16300;

UW rgb_obj, cfa_obj;   // the statistics FIFOs (IAV objects), made at the first set-up

void put16(UB *p, UW v)
{
    p[0] = UB(v);
    p[1] = UB(v >> 8);
}

// One grid of cols x rows tiles centred in the window: {cols, rows, x0, y0, tile w, tile h}, then
// `tail` further 16-bit fields.
void grid(UB *r, UW cols, UW rows, UW w, UW h)
{
    const UW tw = (w / cols) & ~1u, th = (h / rows) & ~1u;
    const UW f[6] = {cols, rows, (w - cols * tw) / 2, (h - rows * th) / 2, tw, th};
    for (UW k = 0; k < 6; k++) put16(r + 2 * k, f[k]);
}

void grid_words(UH *out, UW cols, UW rows, UW w, UW h)
{
    UB r[12];
    grid(r, cols, rows, w, h);
    for (UW k = 0; k < 6; k++) out[k] = UH(r[2 * k] | r[2 * k + 1] << 8);
}

// The AF grid as the statistics set it, kept by the sensor-image manager for the readers of the
// AF tile set-up (the JPEG size control, the focus display, the tuning read-back): the grid's
// start, tile and active sizes, then its columns and rows.
void store_af_grid(const UH af[8])
{
    UH rec[8] = {af[2], af[3], af[4], af[5], af[6], af[7], af[0], af[1]};
    imgalgo::sensor_cmd(imgalgo::SIMG_AF_TILE_SET, 0, UW(uintptr_t(rec)));
}

bool fifos()
{
    if (rgb_obj && cfa_obj) return true;
    const int rgb = iavobj_create(FIFO_ENTRIES * AAA_RGB_SIZE, FIFO_ENTRIES * BITS_INFO_SIZE);
    const int cfa = iavobj_create(FIFO_ENTRIES * AAA_CFA_SIZE, FIFO_ENTRIES * BITS_INFO_SIZE);
    if (rgb <= 0 || cfa <= 0) {
        log_printf("img_aaa_stat_setup: no memory for the statistics FIFOs");
        if (rgb > 0) iavobj_delete(UW(rgb));
        if (cfa > 0) iavobj_delete(UW(cfa));
        return false;
    }
    rgb_obj = UW(rgb), cfa_obj = UW(cfa);
    return true;
}

}  // namespace

extern "C" int img_aaa_stat_setup(UW cap_w, UW cap_h)
{
    if (cap_w < AWB_COLS * 2 || cap_h < AWB_ROWS * 2) {
        log_printf("img_aaa_stat_setup: capture window %u x %u too small", unsigned(cap_w), unsigned(cap_h));
        return -1;
    }
    if (!fifos()) return -1;
    // The AF grid and its active size.
    UH af_words[8];
    grid_words(af_words, AF_COLS, AF_ROWS, cap_w, cap_h);
    af_words[6] = UH((cap_w / AF_COLS) & ~1u);
    af_words[7] = UH((cap_h / AF_ROWS) & ~1u);
    if (img_stat_windows_fn through = img_algo_stat_windows()) {
        // The IDSP layer sends them with the FIFOs and keeps them for its black-level re-sends.
        img_stat_windows w = {};
        grid_words(w.awb, AWB_COLS, AWB_ROWS, cap_w, cap_h);
        w.awb[6] = UH((cap_w / AWB_COLS) & ~1u);
        w.awb[7] = UH((cap_h / AWB_ROWS) & ~1u);
        w.awb_pix_min = w.ae_pix_min = PIX_MIN;
        w.awb_pix_max = w.ae_pix_max = PIX_MAX;
        grid_words(w.ae, AE_COLS, AE_ROWS, cap_w, cap_h);
        memcpy(w.af, af_words, sizeof w.af);
        w.rgb_obj = rgb_obj, w.cfa_obj = cfa_obj;
        if (through(&w) != 0) {
            log_printf("img_aaa_stat_setup: statistics grids refused");
            return -1;
        }
        set_aaa_statistics_posted_flag(0);
        store_af_grid(af_words);
        return 0;
    }
    // AWB: the grid, its active size (the whole tile), the pixel limits as words, the objects.
    UB awb[32] = {}, ae[24] = {}, af[24] = {};
    grid(awb, AWB_COLS, AWB_ROWS, cap_w, cap_h);
    put16(awb + 12, (cap_w / AWB_COLS) & ~1u);
    put16(awb + 14, (cap_h / AWB_ROWS) & ~1u);
    dsp_wr32(awb + 16, PIX_MIN);
    dsp_wr32(awb + 20, PIX_MAX);
    dsp_wr32(awb + 24, rgb_obj);
    dsp_wr32(awb + 28, cfa_obj);
    // AE: the grid and its pixel limits; AF: the grid and its active size.
    grid(ae, AE_COLS, AE_ROWS, cap_w, cap_h);
    put16(ae + 12, PIX_MIN);
    put16(ae + 14, PIX_MAX);
    for (UW k = 0; k < 8; k++) put16(af + 2 * k, af_words[k]);
    for (UB *r : {ae, af}) {
        dsp_wr32(r + 16, rgb_obj);
        dsp_wr32(r + 20, cfa_obj);
    }
    if (set_awb_statistics_info(awb) != 0 || set_ae_statistics_info(ae) != 0 || set_af_statistics_info(af) != 0) {
        log_printf("img_aaa_stat_setup: statistics grids refused");
        return -1;
    }
    // The next enable posts the whole set-up with its FIFOs started afresh.
    set_aaa_statistics_posted_flag(0);
    store_af_grid(af_words);
    return 0;
}
