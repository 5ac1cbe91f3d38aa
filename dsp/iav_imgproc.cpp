// The IAV image-processing API (see iav_imgproc.h): each member is a rule (the chips that have
// the setting, when the DSP takes it, where the request's theme byte lies, its trace texts) and
// the builder or theme setter it hands the request to.
#include "dsp/iav_imgproc.h"

#include <string.h>

#include "dsp/cmd_edit.h"
#include "dsp/cmd_enc.h"
#include "dsp/cmd_preview.h"
#include "dsp/dsp.h"
#include "dsp/drvmsg.h"
#include "dsp/iav_enc.h"
#include "dsp/idsp_batch.h"
#include "dsp/idsp_cmds.h"
#include "dsp/idsp_theme.h"
#include "dsp/mem_budget.h"
#include "dsp/vdsp.h"
#include "dsp/vin_cfg.h"
#include "imgproc_state.h"

namespace {

// Chips by architecture: majors 1-6, any major with minor 2, major 3 with minor 1 or 2.
enum : UW {
    A1 = 1u << 1, A2 = 1u << 2, A3 = 1u << 3, A5 = 1u << 5, A6 = 1u << 6,
    AX2 = 1u << 8, A3_12 = 1u << 9,
    A2356 = A2 | A3 | A5 | A6, ANY = 0xffffu,
};

// When the DSP takes a setting.
enum when_t : UB {
    W_NONE,    // always
    W_T,       // ENCODE, the default configuration, or a nonzero theme byte
    W_S,       // ENCODE or the default configuration
    W_V,       // any mode but VOUT-only and unknown, or a nonzero theme byte
    W_P,       // ENCODE, DECODE, the default configuration, or a nonzero theme byte
    W_X,       // ENCODE only
    W_DECODE,  // DECODE only
};

struct rule {
    const char *ok, *wrong, *chip;   // trace texts; null: not traced
    UW arch;
    UW m56;        // majors that refuse only in the unknown mode outside the default configuration
    when_t when;
    short theme;   // offset of the theme byte in the request, -1 for none
};

#define TEXTS(n) n " API", n " API at wrong time", "No support " n " API for this chip"
#define SILENT nullptr, nullptr, nullptr

bool arch_ok(UW mask, const UB v[2])
{
    return (v[0] < 8 && (mask & (1u << v[0]))) || ((mask & AX2) && v[1] == 2) ||
           ((mask & A3_12) && v[0] == 3 && (v[1] == 1 || v[1] == 2));
}

bool time_ok(const rule &r, const void *req)
{
    const int mode = get_dsp_operation_mode();
    const bool def = dsp_def_cfg_get() != 0;
    const bool theme = r.theme >= 0 && req && static_cast<const UB *>(req)[r.theme] != 0;
    UB v[2];
    dsp_get_arch_version(v);
    if (v[0] < 8 && (r.m56 & (1u << v[0]))) return mode != DSP_MODE_UNKNOWN || def;
    switch (r.when) {
    case W_T: return mode == DSP_MODE_ENCODE || def || theme;
    case W_S: return mode == DSP_MODE_ENCODE || def;
    case W_V: return (mode != DSP_MODE_VOUT_ONLY && mode != DSP_MODE_UNKNOWN) || theme;
    case W_P: return mode == DSP_MODE_ENCODE || mode == DSP_MODE_DECODE || def || theme;
    case W_X: return mode == DSP_MODE_ENCODE;
    case W_DECODE: return mode == DSP_MODE_DECODE;
    default: return true;
    }
}

// The checks of a member; false (traced) when it refuses.
bool allowed(const rule &r, const void *req)
{
    UB v[2];
    dsp_get_arch_version(v);
    imgproc::info_get().arch[0] = v[0];
    imgproc::info_get().arch[1] = v[1];
    if (!arch_ok(r.arch, v)) {
        if (r.chip) iav_drvmsg_printf(IAV_ERR, r.chip);
        return false;
    }
    if (!time_ok(r, req)) {
        if (r.wrong) iav_drvmsg_printf(IAV_ERR, r.wrong);
        return false;
    }
    return true;
}

template <typename Req>
int run(const rule &r, Req req, int (*fn)(Req))
{
    if (!allowed(r, req)) return -1;
    const int rv = fn(req);
    if (r.ok) iav_drvmsg_printf(IAV_IDSP, r.ok);
    return rv;
}

// Members whose setting this chip's DSP has no command for: the checks, then `result`.
int checked(const rule &r, const void *req, int result)
{
    if (!allowed(r, req)) return -1;
    if (r.ok) iav_drvmsg_printf(IAV_IDSP, r.ok);
    return result;
}

int post_nothing(const void *) { return 0; }

}  // namespace

extern "C" int set_black_level_correct(const void *req)
{
    static constexpr rule r = {TEXTS("set_black_level_correct"), A2356, 0, W_T, 84};
    return run(r, req, dsp_black_level_correction_config);
}

extern "C" int set_black_level_state_table(const void *req)
{
    static constexpr rule r = {TEXTS("set_black_level_state_table"), A2356, 0, W_T, 24};
    return run(r, req, dsp_black_level_state_tables);
}

extern "C" int set_black_level_detection_win(const void *req)
{
    static constexpr rule r = {TEXTS("set_black_level_detection_win"), A2356, 0, W_T, 36};
    return run(r, req, dsp_black_level_detection_window);
}

extern "C" int set_local_exposure(const void *req)
{
    static constexpr rule r = {TEXTS("set_local_exposure"), A2356, 0, W_T, 16};
    return run(r, req, theme_set_local_exposure);
}

extern "C" int set_demoasic_filter(const void *req)
{
    static constexpr rule r = {TEXTS("set_demoasic_filter"), A2356, 0, W_T, 16};
    return run(r, req, dsp_demoasic_filter);
}

extern "C" int set_rgb_noise_filter(const void *req)
{
    static constexpr rule r = {TEXTS("set_rgb_noise_filter"), A2356, 0, W_S, -1};
    return run(r, req, dsp_rgb_noise_filter);
}

extern "C" int set_chroma_noise_filter(const void *req)
{
    static constexpr rule r = {TEXTS("set_chroma_noise_filter"), AX2, 0, W_T, 20};
    return run(r, req, dsp_chroma_noise_filter);
}

extern "C" int set_color_correction(const void *req)
{
    static constexpr rule r = {TEXTS("set_color_correction"), A2356, A5 | A6, W_V, 36};
    return run(r, req, theme_set_color_correction);
}

extern "C" int set_chroma_scale(const void *req)
{
    static constexpr rule r = {TEXTS("set_chroma_scale"), A2356, 0, W_P, 24};
    return run(r, req, dsp_chroma_scale);
}

extern "C" int set_luma_sharpening(const void *req)
{
    static constexpr rule r = {"set_luma_sharpening API", " set_luma_sharpening API at wrong time",
                               "No support set_luma_sharpening API for wrong chip", A2356, A5 | A6, W_T, 20};
    return run(r, req, theme_set_luma_sharpening);
}

extern "C" int set_aaa_pseudo_y(const void *req)
{
    static constexpr rule r = {"set set_aaa_pseudo_y API", "set set_aaa_pseudo_y API at wrong time",
                               "No support set_aaa_pseudo_y API for this chip", A2356, 0, W_T, 44};
    return run(r, req, dsp_aaa_pseudo_y_setup);
}

extern "C" int set_aaa_histogram(const void *req)
{
    static constexpr rule r = {TEXTS("set_aaa_histogram"), A2356, 0, W_T, 20};
    return run(r, req, dsp_aaa_historgram_setup);
}

extern "C" int set_raw_compression(const void *req)
{
    static constexpr rule r = {TEXTS("set_raw_compression"), A2356, 0, W_T, 12};
    return run(r, req, dsp_raw_compression);
}

extern "C" int set_raw_decompression(const void *req)
{
    static constexpr rule r = {TEXTS("set_raw_decompression"), A2356, 0, W_NONE, -1};
    return run(r, req, dsp_raw_decompression);
}

extern "C" int set_rolling_shutter_compensation(const void *req)
{
    static constexpr rule r = {TEXTS("set_rolling_shutter_compensation"), A2356, 0, W_T, 16};
    return run(r, req, dsp_rolling_shutter_compensation);
}

extern "C" int set_fpn_calibration(const void *req)
{
    static constexpr rule r = {TEXTS("set_fpn_calibration"), A2356, 0, W_T, 16};
    return run(r, req, dsp_fpn_calibration);
}

extern "C" int set_black_level_global_offset(const void *req)
{
    static constexpr rule r = {TEXTS("set_black_level_global_offset"), A2356, 0, W_T, 28};
    return run(r, req, theme_set_black_level_global_offset);
}

extern "C" int set_rgb_dir_filter(const void *req)
{
    static constexpr rule r = {TEXTS("set_rgb_dir_filter"), A3 | A5 | A6, 0, W_S, -1};
    return run(r, req, dsp_rgb_directional_filter);
}

extern "C" int set_hdr_mixer(const void *req)
{
    static constexpr rule r = {"set_hdr_mixer API", "set_hdr_mixer API at wrong time",
                               "No support set_hdr_mixer API for this time", A3 | A5 | A6, 0, W_T, 16};
    return run(r, req, dsp_hdr_mixer);
}

extern "C" int set_luma_sharp_linear(const void *req)
{
    static constexpr rule r = {TEXTS("set_luma_sharp_linear"), A3 | A5 | A6, 0, W_S, -1};
    return run(r, req, dsp_luma_sharpening_linearization);
}

extern "C" int set_luma_sharp_fir(const void *req)
{
    static constexpr rule r = {TEXTS("set_luma_sharp_fir"), A3 | A5 | A6, A5 | A6, W_T, 24};
    return run(r, req, theme_set_luma_sharp_fir);
}

extern "C" int set_luma_sharp_lnl(const void *req)
{
    static constexpr rule r = {TEXTS("set_luma_sharp_lnl"), A3 | A5 | A6, 0, W_T, 32};
    return run(r, req, theme_set_luma_sharp_lnl);
}

extern "C" int set_luma_sharp_tone_ctrl(const void *req)
{
    static constexpr rule r = {TEXTS("set_luma_sharp_tone_ctrl"), A3 | A5 | A6, 0, W_T, 12};
    return run(r, req, theme_set_luma_sharp_tone);
}

extern "C" int config_bad_pixel_correct(const void *req)
{
    static constexpr rule r = {TEXTS("config_bad_pixel_correct"), ANY, 0, W_T, 20};
    // Byte 22 set: the correction goes out at once rather than with the theme's next batch.
    return run(r, req, static_cast<const UB *>(req)[22] == 1 ? dsp_bad_pixel_correct_setup : theme_set_bad_pixel_correct);
}

extern "C" int set_bad_pixel_cropping(const void *req)
{
    static constexpr rule r = {TEXTS("set_bad_pixel_cropping"), ANY, 0, W_S, -1};
    return checked(r, req, 0);
}

extern "C" int set_vignette_compensation(const void *req)
{
    static constexpr rule r = {TEXTS("set_vignette_compensation"), ANY, 0, W_T, 20};
    return run(r, req, dsp_vignette_compensation);
}

extern "C" int set_rgb_gain(const void *req)
{
    static constexpr rule r = {TEXTS("set_rgb_gain"), ANY, 0, W_T, 21};
    return run(r, req, dsp_rgb_gain_adjustment);
}

extern "C" int set_color_correction_coeff(const void *req)
{
    static constexpr rule r = {TEXTS("set_color_correction_coeff"), ANY, 0, W_S, -1};
    return checked(r, req, 0);
}

extern "C" int load_gamma_LUT(const void *req)
{
    static constexpr rule r = {"load gamma LUT API", "load gamma LUT API at wrong time",
                               "No support load_gamma_LUT API for this chip", A1, 0, W_S, -1};
    return checked(r, req, -1);
}

namespace {

int post_rgb2yuv(const void *req)
{
    const UB *in = static_cast<const UB *>(req);
    auto s16 = [&](unsigned off) { return int16_t(UH(in[off] | in[off + 1] << 8)); };
    for (unsigned i = 0; i < 9; i++) {
        const int v = s16(4 + 2 * i);
        if (v < -4096 || v > 4095) {
            iav_drvmsg_printf(IAV_ERR, "Exceed rgb to yuv matrix_value range, please check it's value");
            return -1;
        }
    }
    struct offset_check {
        unsigned off;
        int lo, hi;
        const char *text;
    };
    static const offset_check offsets[] = {
        {22, -1024, 1023, "Exceed rgb to yuv y_offset value, please check it's value"},
        {24, -256, 255, "Exceed rgb to yuv u_offset value, please check it's value"},
        {26, -256, 255, "Exceed rgb to yuv v_offset value, please check it's value"},
    };
    for (const offset_check &o : offsets)
        if (s16(o.off) < o.lo || s16(o.off) > o.hi) {
            iav_drvmsg_printf(IAV_ERR, o.text);
            return -1;
        }
    // The DSP takes the fields as two's complement of their own widths: 13 bits for the
    // coefficients, 11 for y_offset, 9 for u and v. The caller's request stays as it was.
    UB c[31];
    memcpy(c, in, sizeof c);
    auto put = [&](unsigned off, int v, int range) {
        const UH u = UH(v < 0 ? v + range : v);
        c[off] = UB(u);
        c[off + 1] = UB(u >> 8);
    };
    for (unsigned i = 0; i < 9; i++) put(4 + 2 * i, s16(4 + 2 * i), 8192);
    put(22, s16(22), 2048);
    put(24, s16(24), 512);
    put(26, s16(26), 512);
    return dsp_rgb_to_yuv_setup(c);
}

}  // namespace

extern "C" int set_rgb_to_yuv_params(const void *req)
{
    static constexpr rule r = {"set rgb to yuv params API", "set rgb to yuv params API at wrong time",
                               "No support set_rgb_to_yuv_params API for this chip", ANY, 0, W_V, 28};
    memcpy(imgproc::info_get().rgb2yuv, req, sizeof imgproc::info_get().rgb2yuv);
    imgproc::info_get().rgb2yuv_set = 1;
    return run(r, req, post_rgb2yuv);
}

namespace {

// The colour-correction record of the encode API's fade is the RGB-to-YUV request: the last one
// given, and a new one through the same checks and command.
int cc_get(UB rec[31])
{
    const imgproc::info &i = imgproc::info_get();
    if (!i.rgb2yuv_set) return -1;
    memcpy(rec, i.rgb2yuv, sizeof i.rgb2yuv);
    return 0;
}
int cc_apply(const UB rec[31]) { return set_rgb_to_yuv_params(rec); }
const iav_cc_hooks cc_hooks = {.get = cc_get, .apply = cc_apply};

}  // namespace

void imgproc::register_cc_hooks() { iav_enc_set_cc_hooks(&cc_hooks); }

extern "C" int set_yuv_to_yuv_params(const void *req)
{
    const int rv = dsp_rgb_to_yuv_setup(req);
    iav_drvmsg_printf(IAV_IDSP, "set yuv to yuv params API");
    return rv;
}

extern "C" int set_noise_filter(UW value, UW batch)
{
    UB v[2];
    dsp_get_arch_version(v);
    if (v[0] == 1 && value > 10) {
        iav_drvmsg_printf(IAV_ERR, "the strength is between 0 to 10");
        return -1;
    }
    if (v[0] != 1 && value > 0x1ffff) {
        iav_drvmsg_printf(IAV_ERR, "the mask is between 0 to 0x1ffff");
        return -1;
    }
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE && !dsp_def_cfg_get() && batch == 0) {
        iav_drvmsg_printf(IAV_ERR, "set_noise_filter API at wrong time");
        return -1;
    }
    const int rv = dsp_noise_filter_setup(value, UB(batch >> 24), UB(batch >> 16), UB(batch >> 8));
    iav_drvmsg_printf(IAV_IDSP, "set_noise_filter API");
    return rv;
}

extern "C" int set_luma_sharpness(UW level)
{
    static constexpr rule r = {TEXTS("set_luma_sharpness"), ANY, 0, W_S, -1};
    if (level >= 6) {
        iav_drvmsg_printf(IAV_ERR, "set_luma_sharpness is not correct ");
        return -1;
    }
    return checked(r, nullptr, 0);
}

extern "C" UW get_imgproc_id(int which)
{
    if (which == 1) return imgproc::info_get().imgproc_id;
    iav_drvmsg_printf(IAV_IDSP, "get imgproc id API");
    return UW(-1);
}

namespace {

int post_fast_aaa(const void *) { return dsp_fast_aaa_capture(imgproc::state_get().fast_aaa); }

}  // namespace

extern "C" int enable_fast_aaa_mode(UH a, UH b)
{
    static constexpr rule r = {nullptr, "enable_fast_aaa_mode API at wrong time",
                               "No support enable_fast_aaa_mode API for this chip", ANY, 0, W_S, -1};
    if (!allowed(r, nullptr)) return -1;
    UB *f = imgproc::state_get().fast_aaa;
    memset(f, 0, 8);
    f[0] = UB(a);
    f[1] = UB(a >> 8);
    f[2] = UB(b);
    f[3] = UB(b >> 8);
    const int rv = post_fast_aaa(nullptr);
    iav_drvmsg_printf(IAV_AAA, "enable_fast_aaa_mode API");
    return rv;
}

extern "C" int set_cfa_noise_filter(const void *req)
{
    static constexpr rule r = {TEXTS("set_cfa_noise_filter"), ANY, 0, W_T, 30};
    return run(r, req, dsp_cfa_noise_filter);
}

extern "C" int set_digital_gain_sat_level(const void *req)
{
    static constexpr rule r = {TEXTS("set_digital_gain_sat_level"), ANY, 0, W_T, 20};
    return run(r, req, theme_set_digital_gain_sat_level);
}

extern "C" int enable_chroma_median_filter(const void *req)
{
    static constexpr rule r = {TEXTS("enable_chroma_median_filter"), ANY, 0, W_T, 24};
    return run(r, req, dsp_chroma_median_filter);
}

extern "C" int set_luma_direction_filter(const void *req)
{
    static constexpr rule r = {TEXTS("set_luma_direction_filter"), ANY, 0, W_S, -1};
    return run(r, req, post_nothing);
}

extern "C" int set_luma_sharpen(const void *req)
{
    static constexpr rule r = {"set luma sharpen API", "set luma sharpen API at wrong time",
                               "No support set_luma_sharpen API for this chip", ANY, 0, W_S, -1};
    return run(r, req, post_nothing);
}

extern "C" int set_main_resampler_bandwidth(UW a, UW b)
{
    static constexpr rule r = {TEXTS("set_main_resampler_bandwidth"), ANY, 0, W_S, -1};
    if (a > 20 || b > 20) {
        iav_drvmsg_printf(IAV_ERR, "Legal value is 0 - 20");
        return -1;
    }
    return checked(r, nullptr, 0);
}

extern "C" int set_mctf_strength(const void *req)
{
    static constexpr rule r = {TEXTS("set_mctf_strength"), A1, 0, W_S, -1};
    return checked(r, req, -1);
}

extern "C" int set_mctf_mv_stabilizer(void *req)
{
    static constexpr rule r = {TEXTS("set_mctf_mv_stabilizer"), A2356, 0, W_S, -1};
    return run(r, req, theme_set_mctf_mv_stab);
}

extern "C" int set_cfa_resampler_bandwidth(UW a)
{
    static constexpr rule r = {TEXTS("set_cfa_resampler_bandwidth"), ANY, 0, W_S, -1};
    if (a > 20) {
        iav_drvmsg_printf(IAV_ERR, "Legal value is 0 - 20");
        return -1;
    }
    return checked(r, nullptr, 0);
}

namespace {

constexpr rule debug_rule(const char *ok) { return {ok, nullptr, nullptr, ANY, 0, W_NONE, -1}; }

}  // namespace

extern "C" int set_dsp_debug_0(const void *req) { return run(debug_rule("set_dsp_debug_0 API"), req, post_nothing); }
extern "C" int set_dsp_debug_1(const void *req) { return run(debug_rule("set_dsp_debug_1 API"), req, post_nothing); }
extern "C" int set_dsp_debug_2(const void *req) { return run(debug_rule("set_dsp_debug_2 API"), req, dsp_dump_idsp_config); }
extern "C" int set_dsp_debug_3(const void *req) { return run(debug_rule("set_dsp_debug_3 API"), req, dsp_send_idsp_debug_cmd); }
extern "C" int set_dsp_debug_4(const void *req)
{
    return run(debug_rule("set_dsp_debug_4 API"), req, dsp_dump_multi_idsp_config);
}
extern "C" int set_dsp_debug_5(const void *req) { return run(debug_rule("set_dsp_debug_5 API"), req, dsp_dump_video_hdr_info); }

extern "C" int set_drop_cap_frm(const void *req)
{
    static constexpr rule r = {TEXTS("set_drop_cap_frm"), A2 | A3, 0, W_X, -1};
    return checked(r, req, -1);
}

extern "C" int set_idsp_config(const void *req)
{
    static constexpr rule r = {"set_idsp_config API", "set_idsp_config API at wrong time",
                               "set_idsp_config API not supported for this chip", A2356, 0, W_S, -1};
    return run(r, req, dsp_update_idsp_config);
}

extern "C" int set_luma_sharp_edge(const void *req)
{
    static constexpr rule r = {SILENT, A3_12, 0, W_S, -1};
    return checked(r, req, 0);
}

extern "C" int set_luma_sharp_blend(const void *req)
{
    static constexpr rule r = {SILENT, A3_12 | A5 | A6, 0, W_T, 20};
    return run(r, req, theme_set_luma_sharpen_blend);
}

extern "C" int set_luma_sharp_level(const void *req)
{
    static constexpr rule r = {SILENT, A3_12 | A5 | A6, A5 | A6, W_T, 26};
    return run(r, req, dsp_luma_sharpening_level_control);
}

extern "C" int set_luma_sharp_misc(const void *req)
{
    static constexpr rule r = {SILENT, A3_12, 0, W_S, -1};
    return checked(r, req, 0);
}

extern "C" int set_aaa_early_wb_gain(const void *req)
{
    static constexpr rule r = {SILENT, A3_12 | A5 | A6, 0, W_S, -1};
    return run(r, req, dsp_aaa_early_wb_gain);
}

extern "C" int set_chroma_aberration_ctrl(const void *req)
{
    static constexpr rule r = {SILENT, A5 | A6 | AX2, 0, W_T, 24};
    return run(r, req, dsp_chromatic_aberration_warp_control);
}

extern "C" int dsp_resampler_coef_adj(const void *req)
{
    // Major 5, or 3.2 exactly.
    UB v[2];
    dsp_get_arch_version(v);
    if (v[0] != 5 && !(v[0] == 3 && v[1] == 2)) return -1;
    static constexpr rule r = {SILENT, ANY, 0, W_T, 8};
    return run(r, req, dsp_resampler_coeff_adjust);
}

extern "C" int set_idsp_slot_state(UB flag)
{
    const int mode = get_dsp_operation_mode();
    if (mode == DSP_MODE_VOUT_ONLY || mode == DSP_MODE_UNKNOWN) {
        iav_drvmsg_printf(IAV_ERR, " set_idsp_slot_state at wrong time");
        return -1;
    }
    return dsp_set_idsp_slot_state(flag);
}

extern "C" int flush_idsp_batch(UB theme, UB path, UB stage)
{
    const int mode = get_dsp_operation_mode();
    if (theme == 0 && (mode == DSP_MODE_VOUT_ONLY || mode == DSP_MODE_UNKNOWN)) {
        iav_drvmsg_printf(IAV_ERR, " flush_idsp_batch API at wrong time");
        return -1;
    }
    return dsp_flush_idsp_batch(theme, path, stage);
}

// --- the members whose commands are the VIN-stage and preview families ----------------------------

extern "C" int set_amplifier_linear(const void *req)
{
    static constexpr rule r = {TEXTS("set_amplifier_linear"), A2356, 0, W_T, 22788};
    return run(r, req, dsp_amplifier_linearization);
}

extern "C" int set_pixel_shuffle(const void *req)
{
    static constexpr rule r = {TEXTS("set_pixel_shuffle"), A2356, 0, W_T, 44};
    return run(r, req, dsp_pixel_shuffle);
}

extern "C" int set_fixed_pattern_noise_correct(const void *req)
{
    static constexpr rule r = {TEXTS("set_fixed_pattern_noise_correct"), A2356, 0, W_T, 45};
    return run(r, req, dsp_fixed_pattern_noise_correction);
}

extern "C" int set_cfa_leakage_filter(const void *req)
{
    static constexpr rule r = {TEXTS("set_cfa_leakage_filter"), A1 | A2356, 0, W_T, 13};
    return run(r, req, dsp_cfa_domain_leakage_filter);
}

extern "C" int set_anti_aliasing_filter(const void *req)
{
    static constexpr rule r = {TEXTS("set_anti_aliasing_filter"), A2356, 0, W_T, 12};
    return run(r, req, dsp_anti_aliasing);
}

extern "C" int set_dzoom_factor(const void *req)
{
    static constexpr rule r = {TEXTS("set_dzoom_factor"), A2356, 0, W_S, -1};
    return run(r, req, dsp_set_zoom_factor);
}

extern "C" int set_slow_shutter_upsampling_rate(const void *req)
{
    static constexpr rule r = {TEXTS("set_slow_shutter_upsampling_rate"), ANY, 0, W_S, -1};
    return run(r, req, dsp_set_slow_shutter_rate);
}

extern "C" int set_sensor_framerate(const void *req)
{
    static constexpr rule r = {TEXTS("set_sensor_framerate"), ANY, 0, W_S, -1};
    return run(r, req, dsp_set_sensor_framerate);
}

extern "C" int set_mctf_gmv(const void *req)
{
    static constexpr rule r = {TEXTS("set_mctf_gmv"), A2356, 0, W_S, -1};
    return run(r, req, dsp_mctf_gmv_setup);
}

extern "C" int set_dis_algo_info(const void *req)
{
    static constexpr rule r = {TEXTS("set_dis_algo_info"), ANY, 0, W_S, -1};
    return run(r, req, dsp_dis_setup);
}

extern "C" int set_rgb_to_yuv_adv_info(const void *req)
{
    static constexpr rule r = {TEXTS("set_rgb_to_yuv_adv_info"), ANY, 0, W_DECODE, -1};
    return run(r, req, dsp_rgb_to_yuv_adv_setup);
}

extern "C" int set_dsp_alpha_channel(const void *req)
{
    static constexpr rule r = {"set_dsp_alpha_channel API", "set_dsp_alpha_channel API at wrong time",
                               "set_dsp_alpha_channel API not supported for this chip", A2356, 0, W_S, -1};
    // The DSP reads the planes in 32-byte lines and 16-line blocks.
    const UB *q = static_cast<const UB *>(req);
    auto u16 = [&](unsigned off) { return UW(q[off] | q[off + 1] << 8); };
    if (dsp_rd32(q) % 32 || dsp_rd32(q + 4) % 32 || u16(8) % 32 || u16(14) % 32 || u16(12) % 16 || u16(18) % 16) {
        iav_drvmsg_printf(IAV_ERR, "set_dsp_alpha_channel API: some fields are not properly aligned");
        return -1;
    }
    return run(r, req, dsp_set_alpha_channel);
}

extern "C" int set_dsp_frame_buffer(const void *req)
{
    static constexpr rule r = {"set_dsp_frame_buffer API", nullptr,
                               "set_dsp_frame_buffer API not supported for this chip", A2356, 0, W_NONE, -1};
    if (dsp_rd32(req) % 32) {
        iav_drvmsg_printf(IAV_ERR, "set_dsp_frame_buffer API: dramStart should be multiple of 32");
        return -1;
    }
    if (!dsp_def_cfg_get() && (get_dsp_operation_mode() != DSP_MODE_ENCODE || get_dsp_encode_state() != 0)) {
        iav_drvmsg_printf(IAV_ERR, "set_dsp_frame_buffer API: DSP is not at right mode");
        return -1;
    }
    return run(r, req, dsp_modify_frame_buffer);
}

extern "C" int set_video_alpha_blend(const void *req)
{
    static constexpr rule r = {nullptr, "set_video_alpha_blend API: DSP is not at ENCODE mode",
                               "set_video_alpha_blend API not supported for this chip", AX2, 0, W_X, -1};
    return run(r, req, dsp_video_alpha_blend);
}

extern "C" int set_active_win_center(const void *req)
{
    // SET_ACT_WIN_CENTER has no builder on this chip.
    static constexpr rule r = {SILENT, A2 | A3, 0, W_X, -1};
    return checked(r, req, 0);
}

extern "C" int set_warp_info_t(const void *req)
{
    static constexpr rule r = {SILENT, A3_12 | A5 | A6, 0, W_T, 76};
    return run(r, req, dsp_set_warp_control);
}
