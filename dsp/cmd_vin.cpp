// The VIN commands (see vin_cfg.h), each described once by its fields.
#include <string.h>

#include <arch/cache.h>

#include "dsp/cmdq.h"
#include "dsp/idsp_batch.h"
#include "dsp/vdsp.h"
#include "dsp/vin_cfg.h"

namespace {

using R = dsp_road;

constexpr dsp_field sensor_input_f[] = {
    fld8("sensor_id", 4), fld8("field_format", 5), fld8("sensor_resolution", 6), fld8("sensor_pattern", 7),
    fld8("first_line_field_0", 8), fld8("first_line_field_1", 9), fld8("first_line_field_2", 10),
    fld8("first_line_field_3", 11), fld8("first_line_field_4", 12), fld8("first_line_field_5", 13),
    fld8("first_line_field_6", 14), fld8("first_line_field_7", 15), fld32("sensor_readout_mode", 16),
};
constexpr dsp_field amp_lin_f[] = {
    fld32("enable", 4), fld32("look_up_table_addr", 8), fld32("exponent_table_addr", 12),
    fld32("black_level_offset_table_addr", 16),
};
constexpr dsp_field shuffle_f[] = {
    fld32("enable", 4), fld32("reorder_mode", 8), fld32("input_width", 12),
    fld16("start_index[0]", 16), fld16("start_index[1]", 18), fld16("start_index[2]", 20), fld16("start_index[3]", 22),
    fld16("start_index[4]", 24), fld16("start_index[5]", 26), fld16("start_index[6]", 28), fld16("start_index[7]", 30),
    fld16("pitch[0]", 32), fld16("pitch[1]", 34), fld16("pitch[2]", 36), fld16("pitch[3]", 38),
    fld16("pitch[4]", 40), fld16("pitch[5]", 42), fld16("pitch[6]", 44), fld16("pitch[7]", 46),
};
constexpr dsp_field fpn_f[] = {
    fld32("fpn_pixel_mode", 4), fld32("row_gain_enable", 8), fld32("column_gain_enable", 12), fld32("num_of_rows", 16),
    fld16("num_of_cols", 20), fld16("fpn_pitch", 22), addr32("fpn_pixels_addr", 24), fld32("fpn_pixels_buf_size", 28),
    fld32("intercept_shift", 32), addr32("intercepts_and_slopes_addr", 36), addr32("row_gain_addr", 40),
    addr32("column_gain_addr", 44),
};
constexpr dsp_field leakage_f[] = {
    fld32("enable", 4), fld8("alpha_rr", 8), fld8("alpha_rb_duration", 9), fld8("alpha_br", 10), fld8("alpha_bb", 11),
    fld16("saturation_level", 12),
};
constexpr dsp_field anti_alias_f[] = {fld32("enable", 4), fld32("threshold", 8), fld32("shift", 12)};
constexpr dsp_field vin_config_f[] = {
    fld16("vin_width", 4), fld16("vin_height", 6), addr32("vin_config_dram_addr", 8), fld16("config_data_size", 12),
    fld8("sensor_resolution", 14), fld8("sensor_bayer_pattern", 15), addr32("skip_vin_config_dram_addr", 16),
    fld16("skip_vin_config_data_size", 20),
};
constexpr dsp_field rolling_f[] = {
    addr32("rolling_shutter_config_dram_addr", 4), {"vertical_enable", 8, 2, 0, 0, DSP_F_HEX},
    {"horizontal_enable", 8, 2, 1, 1, DSP_F_HEX}, {"arm_interrupt_enable", 8, 2, 2, 2, DSP_F_HEX},
    {"register_config_mask", 8, 2, 3, 3, DSP_F_HEX}, {"use_software_sample", 8, 2, 4, 4, DSP_F_HEX},
    fld16("interrupt_delay", 10), fld16("horizontal_software_gyro_sample", 12), fld16("horizontal_offset", 14),
    fld16("horizontal_scale", 16), fld16("vertical_software_gyro_sample", 18), fld16("vertical_offset", 20),
    fld16("vertical_scale", 22), fld16("horizontal_bias", 24, DSP_F_SDEC), fld16("vertical_bias", 26, DSP_F_SDEC),
};

const dsp_cmd_layout l_capture_win =
    dsp_layout(dsp_wire::set_vin_capture_win::code, 36, R::def_group, 64, "%s vin capture window command",
               dsp_wire::set_vin_capture_win::fields);
const dsp_cmd_layout l_sensor_input =
    dsp_layout(0x91002, 37, R::def_group, 16, "%s sensor input setup command", sensor_input_f);
const dsp_cmd_layout l_amp_lin = dsp_idsp_layout(0x91003, 38, R::idsp_batch, 4, "amplifier linear command", amp_lin_f);
const dsp_cmd_layout l_shuffle = dsp_idsp_layout(0x91004, 39, R::idsp_batch, 44, "pixel shuffle command", shuffle_f);
const dsp_cmd_layout l_fpn = dsp_idsp_layout(0x91005, 40, R::idsp_batch, 44, "fixed pattern noise correct command", fpn_f);
const dsp_cmd_layout l_leakage = dsp_idsp_layout(0x91006, 41, R::idsp_batch, 12, "CFA domain leakage filter setup command", leakage_f);
const dsp_cmd_layout l_anti_alias = dsp_idsp_layout(0x91007, 42, R::idsp_batch, 12, "anti aliasing filter command", anti_alias_f);
const dsp_cmd_layout l_vin_config = dsp_layout(0x91008, 43, R::def_group, 20, "Set VIN encode config", vin_config_f);
const dsp_cmd_layout l_rolling = dsp_idsp_layout(0x91009, 44, R::idsp_batch, 24, "Set VIN rolling shutter config", rolling_f);

// The batch address the request carries at `off`; 0 (with the check's message) when invalid.
bool batch_of(const void *req, unsigned off, UW *addr)
{
    const UB *r = static_cast<const UB *>(req) + off;
    if (idsp_batch_addr_check(r[0], r[1], r[2]) < 0) return false;
    *addr = IDSP_BATCH_ADDR(r[0], r[1], r[2]);
    return true;
}

// An IDSP-road command: the batch address checked first, then built and handed to the batch
// dispatcher.
int send_idsp(const dsp_cmd_layout &l, const void *req, unsigned batch_off)
{
    UW a;
    if (!batch_of(req, batch_off, &a)) return -1;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    return dsp_cmd_send_batch(l, &c, a);
}

// A table copied into its IDSP table buffer and cleaned; the buffer's DSP address.
UW table(int index, const void *src, UW size)
{
    const UW buf = idsp_table_buf(index);
    if (!buf) return 0;
    void *dst = reinterpret_cast<void *>(uintptr_t(buf));
    memcpy(dst, src, size);
    cache_clean_d_range(dst, size);
    return dsp_addr(buf);
}

}  // namespace

extern "C" int dsp_set_vin_capture_win(const void *cfg) { return dsp_cmd_build_send(l_capture_win, cfg, l_capture_win.code); }

extern "C" int dsp_sensor_input_setup(const void *req)
{
    if (vdsp_get_chan_idsp_state() != 3) return dsp_cmd_build_send(l_sensor_input, req, l_sensor_input.code);
    // While the channels run their own IDSP groups, both channels get the set-up.
    dsp_cmd c;
    dsp_cmd_build(l_sensor_input, req, l_sensor_input.code, &c);
    idsp_batch_grp_write(IDSP_THEME_CH, 0, 0, &c);
    const int rv = idsp_batch_grp_write(IDSP_THEME_CH, 1, 0, &c);
    if (rv >= 0 && dsp_cmd_traced(l_sensor_input)) dsp_cmd_print(l_sensor_input, &c);
    return rv;
}

extern "C" int dsp_amplifier_linearization(const void *req_in)
{
    const UB *req = static_cast<const UB *>(req_in);
    UW a;
    if (!batch_of(req, AMP_LIN_REQ_BATCH, &a)) return -1;
    dsp_cmd c;
    dsp_cmd_build(l_amp_lin, req, l_amp_lin.code, &c);
    dsp_wr32(c.b + 8, table(IDSP_TBL_22656, req + AMP_LIN_REQ_LUT, 11328 * 2));
    dsp_wr32(c.b + 12, table(IDSP_TBL_64_0, req + AMP_LIN_REQ_EXP, 64));
    dsp_wr32(c.b + 16, table(IDSP_TBL_64_1, req + AMP_LIN_REQ_BLACK, 32 * 2));
    return dsp_cmd_send_batch(l_amp_lin, &c, a);
}

extern "C" int dsp_pixel_shuffle(const void *req) { return send_idsp(l_shuffle, req, PIXEL_SHUFFLE_REQ_BATCH); }
extern "C" int dsp_fixed_pattern_noise_correction(const void *req) { return send_idsp(l_fpn, req, FPN_REQ_BATCH); }
extern "C" int dsp_cfa_domain_leakage_filter(const void *req) { return send_idsp(l_leakage, req, CFA_LEAKAGE_REQ_BATCH); }
extern "C" int dsp_anti_aliasing(const void *req) { return send_idsp(l_anti_alias, req, ANTI_ALIASING_REQ_BATCH); }

extern "C" int dsp_set_vin_config(const void *info)
{
    return dsp_cmd_build_send(l_vin_config, info, l_vin_config.code);
}

extern "C" int dsp_set_vin_rolling_shutter_config(const void *req)
{
    return send_idsp(l_rolling, req, ROLLING_SHUTTER_REQ_BATCH);
}
