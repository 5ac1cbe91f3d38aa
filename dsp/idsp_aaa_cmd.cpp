// The 3A statistics set-up commands (0x94xxx), each described once by its fields.
#include "dsp/idsp_cmds.h"
#include "idsp_road.h"

namespace {



constexpr auto pixel_weight_names = idsp::names<4>("pixel_weight");
constexpr auto tone_curve_names = idsp::names<32>("tone_curve");
constexpr auto pseudo_y_f = idsp::cat(idsp::fields({fld32("mode", 4), fld32("sum_shift", 8)}), idsp::array_fields(pixel_weight_names, 12, 1), idsp::array_fields(tone_curve_names, 16, 1));

constexpr auto ae_mask_names = idsp::names<8>("ae_file_mask");
constexpr auto histogram_f = idsp::cat(idsp::fields({fld32("mode", 4)}), idsp::array_fields(ae_mask_names, 8, 2));

// SETUP1 and SETUP2 share one layout with filter 1 / fv1 and filter 2 / fv2 names.
constexpr auto f1_gain_names = idsp::names<7>("af_horizontal_filter1_gain");
constexpr auto f1_shift_names = idsp::names<4>("af_horizontal_filter1_shift");
constexpr auto f2_gain_names = idsp::names<7>("af_horizontal_filter2_gain");
constexpr auto f2_shift_names = idsp::names<4>("af_horizontal_filter2_shift");
constexpr auto setup1_f =
    idsp::cat(idsp::fields({fld8("af_horizontal_filter1_mode", 4), fld8("af_horizontal_filter1_stage1_enb", 5),
                  fld8("af_horizontal_filter1_stage2_enb", 6), fld8("af_horizontal_filter1_stage3_enb", 7)}), idsp::array_fields(f1_gain_names, 8, 2), idsp::array_fields(f1_shift_names, 22, 2), idsp::fields({fld16("af_horizontal_filter1_bias_off", 30), fld16("af_horizontal_filter1_thresh", 32),
                  fld16("af_vertical_filter1_thresh", 34), fld16("af_tile_fv1_horizontal_shift", 36),
                  fld16("af_tile_fv1_vertical_shift", 38), fld16("af_tile_fv1_horizontal_weight", 40),
                  fld16("af_tile_fv1_vertical_weight", 42)}));
constexpr auto setup2_f =
    idsp::cat(idsp::fields({fld8("af_horizontal_filter2_mode", 4), fld8("af_horizontal_filter2_stage1_enb", 5),
                  fld8("af_horizontal_filter2_stage2_enb", 6), fld8("af_horizontal_filter2_stage3_enb", 7)}), idsp::array_fields(f2_gain_names, 8, 2), idsp::array_fields(f2_shift_names, 22, 2), idsp::fields({fld16("af_horizontal_filter2_bias_off", 30), fld16("af_horizontal_filter2_thresh", 32),
                  fld16("af_vertical_filter2_thresh", 34), fld16("af_tile_fv2_horizontal_shift", 36),
                  fld16("af_tile_fv2_vertical_shift", 38), fld16("af_tile_fv2_horizontal_weight", 40),
                  fld16("af_tile_fv2_vertical_weight", 42)}));

constexpr dsp_field setup3_f[] = {
    fld16("awb_tile_rgb_shift", 4), fld16("awb_tile_y_shift", 6), fld16("awb_tile_min_max_shift", 8),
    fld16("ae_tile_y_shift", 10), fld16("ae_tile_linear_y_shift", 12), fld16("ae_tile_min_max_shift", 14),
    fld16("af_tile_cfa_y_shift", 16), fld16("af_tile_y_shift", 18),
};

constexpr dsp_field early_wb_f[] = {
    fld32("red_multiplier", 4), fld32("green_multiplier_even", 8), fld32("green_multiplier_odd", 12),
    fld32("blue_multiplier", 16), fld8("enable_ae_wb_gain", 20), fld8("enable_af_wb_gain", 21),
    fld8("enable_histogram_wb_gain", 22), fld32("red_wb_multiplier", 24), fld32("green_wb_multiplier_even", 28),
    fld32("green_wb_multiplier_odd", 32), fld32("blue_wb_multiplier", 36),
};

}  // namespace

const dsp_cmd_layout dsp_layout_aaa_statistics_setup =
    idsp::layout(dsp_wire::aaa_statistics_setup::code, 70, 72, "%s AAA statistics setup command", dsp_wire::aaa_statistics_setup::fields);
const dsp_cmd_layout dsp_layout_aaa_pseudo_y = idsp::layout(0x94002, 71, 44, "aaa pseudo y command", pseudo_y_f);
const dsp_cmd_layout dsp_layout_aaa_histogram = idsp::layout(0x94003, 72, 20, "aaa histogram command", histogram_f);
const dsp_cmd_layout dsp_layout_aaa_statistics_setup1 = idsp::layout(0x94004, 73, 40, "AAA statistics debug1", setup1_f);
const dsp_cmd_layout dsp_layout_aaa_statistics_setup2 = idsp::layout(0x94005, 74, 40, "AAA statistics debug2", setup2_f);
const dsp_cmd_layout dsp_layout_aaa_statistics_setup3 = idsp::layout(0x94006, 75, 16, "AAA statistics debug3", setup3_f);
const dsp_cmd_layout dsp_layout_aaa_early_wb_gain = idsp::layout(0x94007, 76, 36, "dsp aaa early wb gain", early_wb_f);

extern "C" int dsp_aaa_statistics_setup(const void *req, const UB *on, int reset)
{
    const dsp_cmd_layout &l = dsp_layout_aaa_statistics_setup;
    const UB *g = static_cast<const UB *>(req) + AAA_STAT_REQ_GRP;
    if (idsp::grp_check(g) < 0) return -1;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    c.b[4] = on ? *on : 0;
    // The no-reset bits: both clear makes the DSP start both FIFOs from their bases.
    if (reset)
        c.b[6] &= UB(~0x03);
    else
        c.b[6] |= 0x03;
    return idsp::send(l, &c, g);
}

extern "C" int dsp_aaa_pseudo_y_setup(const void *req) { return idsp::build_send(dsp_layout_aaa_pseudo_y, req, 44); }
extern "C" int dsp_aaa_historgram_setup(const void *req) { return idsp::build_send(dsp_layout_aaa_histogram, req, 20); }

extern "C" int dsp_aaa_statistics_setup1(const void *req)
{
    const UB *r = static_cast<const UB *>(req);
    const UB *g = r + 80;
    if (idsp::grp_check(g) < 0) return -1;
    dsp_cmd c;
    dsp_cmd_build(dsp_layout_aaa_statistics_setup1, r, 0x94004, &c);
    const int rv = idsp::send(dsp_layout_aaa_statistics_setup1, &c, g);
    // The second filter set follows only when the first got in.
    if (rv < 0) return rv;
    dsp_cmd_build(dsp_layout_aaa_statistics_setup2, r + 40, 0x94005, &c);
    return idsp::send(dsp_layout_aaa_statistics_setup2, &c, g);
}

extern "C" int dsp_aaa_statistics_setup3(const void *req) { return idsp::build_send(dsp_layout_aaa_statistics_setup3, req, 16); }
extern "C" int dsp_aaa_early_wb_gain(const void *req) { return idsp::build_send(dsp_layout_aaa_early_wb_gain, req, 36); }
