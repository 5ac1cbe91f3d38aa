// The VOUT commands (see cmd_vout.h), each described once by its fields.
#include "dsp/cmd_vout.h"

#include <arch/cache.h>

namespace {

using R = dsp_road;

constexpr dsp_field mixer_f[] = {
    fld16("vout_id", 4), fld8("interlaced", 6), fld8("frm_rate", 7), fld16("act_win_width", 8),
    fld16("act_win_height", 10), fld8("back_ground_v", 12), fld8("back_ground_u", 13), fld8("back_ground_y", 14),
    fld8("mixer_444", 15), fld8("highlight_v", 16), fld8("highlight_u", 17), fld8("highlight_y", 18),
    fld8("highlight_thresh", 19), fld8("reverse_en", 20), fld8("csc_en", 21),
    fld32("csc_parms[0]", 24), fld32("csc_parms[1]", 28), fld32("csc_parms[2]", 32), fld32("csc_parms[3]", 36), fld32("csc_parms[4]", 40), fld32("csc_parms[5]", 44), fld32("csc_parms[6]", 48), fld32("csc_parms[7]", 52), fld32("csc_parms[8]", 56),
};

constexpr dsp_field video_f[] = {
    fld16("vout_id", 4), fld8("en", 6), fld8("src", 7), fld8("flip", 8), fld8("rotate", 9), fld8("data_src", 10),
    fld16("win_offset_x", 12), fld16("win_offset_y", 14), fld16("win_width", 16), fld16("win_height", 18),
    fld32("default_img_y_addr", 20), fld32("default_img_uv_addr", 24), fld16("default_img_pitch", 28),
    fld8("default_img_repeat_field", 30),
};

constexpr dsp_field osd_f[] = {
    fld16("vout_id", 4), fld8("en", 6), fld8("src", 7), fld8("flip", 8), fld8("rescaler_en", 9),
    fld8("premultiplied", 10), fld8("global_blend", 11), fld16("win_offset_x", 12), fld16("win_offset_y", 14),
    fld16("win_width", 16), fld16("win_height", 18), fld16("rescaler_input_width", 20),
    fld16("rescaler_input_height", 22), addr32("osd_buf_dram_addr", 24), fld16("osd_buf_pitch", 28),
    fld8("osd_buf_repeat_field", 30), fld8("osd_direct_mode", 31), fld16("osd_transparent_color", 32),
    fld8("osd_transparent_color_en", 34), fld8("osd_swap_bytes", 35), addr32("osd_buf_info_dram_addr", 36),
    fld8("osd_video_en", 40), fld8("osd_video_mode", 41), fld16("osd_video_win_offset_x", 42),
    fld16("osd_video_win_offset_y", 44), fld16("osd_video_win_width", 46), fld16("osd_video_win_height", 48),
    fld16("osd_video_buf_pitch", 50), addr32("osd_video_buf_dram_addr", 52), addr32("osd_buf_dram_sync_addr", 56),
};

constexpr dsp_field osd_buf_f[] = {
    fld16("vout_id", 4), fld32("osd_buf_dram_addr", 8), fld16("osd_buf_pitch", 12), fld8("osd_buf_repeat_field", 14),
};
constexpr dsp_field clut_f[] = {fld16("vout_id", 4), fld32("clut_dram_addr", 8)};
constexpr dsp_field display_f[] = {
    fld16("vout_id", 4), fld16("dual_vout_vysnc_delay_ms_x10", 6), fld32("disp_config_dram_addr", 8),
};
constexpr dsp_field dve_f[] = {fld16("vout_id", 4), fld32("dve_config_dram_addr", 8)};
constexpr dsp_field reset_f[] = {fld16("vout_id", 4), fld8("reset_mixer", 6), fld8("reset_disp", 7)};
constexpr dsp_field csc_f[] = {
    fld16("vout_id", 4, DSP_F_DEC), fld16("csc_type", 6, DSP_F_DEC),
    fld32("dsp_cmd->csc_params[0]", 8, DSP_F_DEC), fld32("dsp_cmd->csc_params[1]", 12, DSP_F_DEC), fld32("dsp_cmd->csc_params[2]", 16, DSP_F_DEC), fld32("dsp_cmd->csc_params[3]", 20, DSP_F_DEC), fld32("dsp_cmd->csc_params[4]", 24, DSP_F_DEC), fld32("dsp_cmd->csc_params[5]", 28, DSP_F_DEC), fld32("dsp_cmd->csc_params[6]", 32, DSP_F_DEC), fld32("dsp_cmd->csc_params[7]", 36, DSP_F_DEC), fld32("dsp_cmd->csc_params[8]", 40, DSP_F_DEC),
};
constexpr dsp_field digital_f[] = {
    fld16("vout_id", 4, DSP_F_DEC), fld16("reserved", 6, DSP_F_DEC), fld32("output_mode", 8, DSP_F_DEC),
};
constexpr dsp_field gamma_f[] = {
    fld16("vout_id", 4, DSP_F_DEC), fld8("enable", 6, DSP_F_DEC), fld8("setup_gamma_table", 7, DSP_F_DEC),
    {"gamma_dram_addr", 8, 4, 0, 31, DSP_F_ADDR | DSP_F_DEC},
};

}  // namespace

const dsp_cmd_layout dsp_layout_vout_mixer_setup =
    dsp_layout(0x7001, 161, R::def_group, 56, "%s dsp_vout_mixer_setup", mixer_f);
const dsp_cmd_layout dsp_layout_vout_video_setup =
    dsp_layout(0x7002, 162, R::def_group, 28, "%s dsp_vout_video_setup", video_f);
const dsp_cmd_layout dsp_layout_vout_osd_setup = dsp_layout(0x7004, 164, R::def_group, 56, "%s dsp_vout_osd_setup", osd_f);
const dsp_cmd_layout dsp_layout_vout_osd_buf_setup =
    dsp_layout(0x7005, 165, R::def_group, 12, "%s dsp_vout_osd_buf_setup", osd_buf_f);
const dsp_cmd_layout dsp_layout_vout_osd_clut_setup =
    dsp_layout(0x7006, 166, R::def_group, 8, "%s dsp_vout_osd_clut_setup", clut_f);
const dsp_cmd_layout dsp_layout_vout_display_setup =
    dsp_layout(0x7007, 167, R::def_group, 8, "%s dsp_vout_display_setup", display_f);
const dsp_cmd_layout dsp_layout_vout_dve_setup = dsp_layout(0x7008, 168, R::def_group, 8, "%s dsp_vout_dve_setup", dve_f);
const dsp_cmd_layout dsp_layout_vout_reset = dsp_layout(0x7009, 169, R::def_group, 4, "%s dsp_vout_reset", reset_f);
const dsp_cmd_layout dsp_layout_vout_display_csc_setup =
    dsp_layout(0x700a, 170, R::group_only, 40, "Setup Display CSC: ", csc_f);
const dsp_cmd_layout dsp_layout_vout_digital_output_mode_setup =
    dsp_layout(0x700b, 171, R::def_group, 8, "Setup Digital Output Mode: ", digital_f);
const dsp_cmd_layout dsp_layout_vout_gamma_setup = dsp_layout(0x700c, 172, R::group_only, 8, "Setup Vout Gamma: ", gamma_f);

namespace {

int send(const dsp_cmd_layout &l, const void *req) { return dsp_cmd_build_send(l, req, l.code); }

}  // namespace

extern "C" int dsp_vout_mixer_setup(const void *req) { return send(dsp_layout_vout_mixer_setup, req); }

extern "C" int dsp_vout_video_setup(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_vout_video_setup;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    // Without a default image its address means nothing to the DSP.
    if (static_cast<const UB *>(req)[VOUT_VIDEO_REQ_DEFAULT_IMG] == 0)
        dsp_field_put(c.b, *dsp_layout_field(l, "default_img_y_addr"), 0);
    return dsp_cmd_send(l, &c);
}

extern "C" int dsp_vout_osd_setup(const void *req) { return send(dsp_layout_vout_osd_setup, req); }
extern "C" int dsp_vout_osd_buf_setup(const void *req) { return send(dsp_layout_vout_osd_buf_setup, req); }
extern "C" int dsp_vout_osd_clut_setup(const void *req) { return send(dsp_layout_vout_osd_clut_setup, req); }
extern "C" int dsp_vout_display_setup(const void *req) { return send(dsp_layout_vout_display_setup, req); }
extern "C" int dsp_vout_dve_setup(const void *req) { return send(dsp_layout_vout_dve_setup, req); }
extern "C" int dsp_vout_reset(const void *req) { return send(dsp_layout_vout_reset, req); }
extern "C" int dsp_vout_display_csc_setup(const void *req) { return send(dsp_layout_vout_display_csc_setup, req); }

extern "C" int dsp_vout_digital_output_mode_setup(const void *req)
{
    return send(dsp_layout_vout_digital_output_mode_setup, req);
}

extern "C" int dsp_vout_gamma_setup(const void *req)
{
    // The DSP reads the table from memory: write it back from the cache first.
    const UW table = dsp_rd32(static_cast<const UB *>(req) + 4);
    if (table) cache_clean_d_range(reinterpret_cast<const void *>(uintptr_t(table)), VOUT_GAMMA_TABLE_SIZE);
    return send(dsp_layout_vout_gamma_setup, req);
}
