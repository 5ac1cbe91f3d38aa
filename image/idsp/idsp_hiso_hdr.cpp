// The HDR filter of the still ISO chains: the front stages of the chain's image mode set for an
// HDR picture (fixed black level and gains, local exposure, the HDR tone curve, corrections off),
// then the stages of the layers above this one that the still processing registers (the mode's
// chromatic-aberration control, the high-ISO chain's post-white-balance stage and colour tables,
// or the mid-ISO execution).
#include <string.h>

#include "idsp_internal.h"

namespace {

idsp_hdr_filter_ops g_ops;

// The front stages of image mode `mode` (channel 0) for an HDR picture, in the order the DSP
// takes them; the CFA noise filter is left as it is when `keep_cfa_noise`.
void front_stages(UW mode, UB keep_cfa_noise, idsp_tone_curve *curve)
{
    const img_path_id id = IMG_ID_MAKE(0, 0, 0, mode);
    idsp_black_level blc = {-256, -256, -256, -256};
    img_dsp_set_static_black_level(id, &blc);
    idsp_wb_gain wb = {8192, 8192, 8192};
    img_dsp_set_wb_gain(id, &wb);
    static idsp_local_exposure le;   // (518 bytes: kept off the caller's stack)
    le = idsp_local_exposure{1, 6, 16, 16, 16, 8, {}};
    for (UH &g : le.gain_curve) g = 1024;
    img_dsp_set_local_exposure(id, &le);
    img_dsp_set_tone_curve(id, curve);
    idsp_static_bpc sbp = {};
    img_dsp_set_static_bad_pixel_correction(id, &sbp);
    idsp_dbp dbp = {};
    img_dsp_set_dynamic_bad_pixel_correction(id, &dbp);
    if (!keep_cfa_noise) {
        idsp_cfa_noise cfan = {};
        img_dsp_set_cfa_noise_filter(id, &cfan);
    }
    img_dsp_set_anti_aliasing(id, 0);
    idsp_cfa_leakage leak = {};
    img_dsp_set_cfa_leakage_filter(id, &leak);
    idsp_gbgr gbgr = {};
    img_dsp_set_gbgr_mismatch(id, &gbgr);
    idsp_vignette vig = {};
    img_dsp_set_vignette_compensation(id, &vig);
}

// The stages above this layer a variant needs: registered, or the call is refused before it
// changes anything.
bool registered(bool high)
{
    const char *missing = !g_ops.ca_off                        ? "chromatic-aberration control"
                          : high && !g_ops.hiso_post_wb        ? "high-ISO post-white-balance stage"
                          : high && !g_ops.hiso_color_tables   ? "high-ISO colour tables"
                          : !high && !g_ops.mid_iso_execute    ? "mid-ISO execution"
                                                               : nullptr;
    if (missing) log_printf("HDR filter: %s not built", missing);
    return missing == nullptr;
}

bool have_curve(const idsp_tone_curve *curve)
{
    if (curve) return true;
    log_printf_color(COLOR_RED, "set_high_iso_hdr_filter failed!! hdr_tone_curve cannot be NULL!!");
    return false;
}

}  // namespace

extern "C" void img_dsp_hdr_filter_register(const idsp_hdr_filter_ops *ops) { g_ops = ops ? *ops : idsp_hdr_filter_ops{}; }

extern "C" int img_dsp_set_high_iso_hdr_filter(UB flag, idsp_hiso_hdr_ctx *ctx, idsp_tone_curve *curve)
{
    if (!have_curve(curve) || !ctx) return -1;
    if (!registered(true)) return -1;
    ctx->busy = 1;
    front_stages(IDSP_HIGH_ISO_MODE, flag, curve);
    g_ops.ca_off(IDSP_HIGH_ISO_MODE);
    g_ops.hiso_post_wb();
    g_ops.hiso_color_tables(ctx);
    const struct {
        const void *p;
        UW size;
    } tables[] = {{ctx->cube, IDSP_CUBE_SIZE}, {ctx->reg, IDSP_CC_SIZE}, {ctx->tone, IDSP_TONE_SIZE}};
    for (const auto &t : tables)
        if (t.p) idsp::clean(t.p, t.size);
    ctx->busy = 0;
    return 0;
}

extern "C" int img_dsp_set_mid_iso_hdr_filter(UB flag, idsp_tone_curve *curve)
{
    if (!have_curve(curve)) return -1;
    if (!registered(false)) return -1;
    front_stages(IDSP_MID_ISO_MODE, flag, curve);
    g_ops.ca_off(IDSP_MID_ISO_MODE);
    g_ops.mid_iso_execute();
    return 0;
}
