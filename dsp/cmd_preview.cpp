// The preview, stream and warp commands (see cmd_preview.h), each described once by its fields.
#include "dsp/cmd_preview.h"

#include <arch/cache.h>
#include <core/print.h>

#include "dsp/cmdq.h"
#include "dsp/idsp_batch.h"
#include "dsp/vdsp.h"

namespace {

using R = dsp_road;

constexpr dsp_field d16(const char *n, uint8_t off) { return fld16(n, off, DSP_F_DEC); }
constexpr dsp_field b32d(const char *n, uint8_t off, uint8_t lo, uint8_t hi) { return bits32(n, off, lo, hi, DSP_F_DEC); }
constexpr dsp_field b8d(const char *n, uint8_t off, uint8_t lo, uint8_t hi) { return {n, off, 1, lo, hi, DSP_F_DEC}; }

constexpr dsp_field fade_f[] = {fld16("fade_in_duration", 4), fld16("fade_out_duration", 6), fld8("fade_white", 8)};
constexpr dsp_field mctf_stab_f[] = {
    fld8("noise_filter_strength", 4), fld8("image_stabilize_strength", 5), fld8("still_noise_filter_strength", 6),
    fld32("mctf_cfg_dram_addr", 8), bits32("group_index", 12, 0, 7),
};
constexpr dsp_field slow_shutter_f[] = {
    fld8("slow_shutter_upsampling_rate", 4), fld8("no_upsampling_for_encoding", 5), fld8("vdsp_int_factor", 6),
};
constexpr dsp_field repeat_f[] = {fld32("repeat frame", 4), fld32("repeat mode_sel", 8), bits32("turbo_cmd_flag", 12, 0, 0)};
constexpr dsp_field gmv_f[] = {fld32("enable_external_gmv", 4), fld32("external_gmv", 8)};
constexpr dsp_field dis_f[] = {
    fld8("x_pan_thd", 4, DSP_F_DEC), fld8("y_pan_thd", 5, DSP_F_DEC), b8d("x_dis_strength", 6, 0, 6),
    b8d("flg_mc_enabled", 6, 7, 7), b8d("y_dis_strength", 7, 0, 6), b8d("flg_rsc_enabled", 7, 7, 7),
    b8d("x_rsc_strength", 8, 0, 6), b8d("flg_dis_enabled", 8, 7, 7), b8d("y_rsc_strength", 9, 0, 6),
    b8d("blk_select", 9, 7, 7), d16("focal_length", 10), h16("sensor_cell_width", 12, 0, 11, DSP_F_DEC),
    h16("x_win_pullback_speed_if_pan", 12, 12, 15, DSP_F_DEC), h16("sensor_cell_height", 14, 0, 11, DSP_F_DEC),
    h16("y_win_pullback_speed_if_pan", 14, 12, 15, DSP_F_DEC), fld32("dis_hist_dram_addr", 16),
    fld32("dis_hist_dram_size", 20, DSP_F_DEC), h16("me_y_top_blk_start_pos", 24, 0, 11, DSP_F_DEC),
    h16("me_x_res", 24, 12, 15, DSP_F_SDEC), h16("me_y_bot_blk_start_pos", 26, 0, 11, DSP_F_DEC),
    h16("me_y_res", 26, 12, 15, DSP_F_SDEC), h16("me_y_top_blk_height", 28, 0, 11, DSP_F_DEC),
    h16("me_x_bin", 28, 12, 15, DSP_F_DEC), h16("me_y_bot_blk_height", 30, 0, 11, DSP_F_DEC),
    h16("me_y_bin", 30, 12, 15, DSP_F_DEC), b32d("me_lamda", 32, 0, 7), b32d("sensor_row_time", 32, 8, 24),
    b32d("mc_beta", 32, 25, 31), bits32("x_mov", 36, 0, 15, DSP_F_SDEC), bits32("y_mov", 36, 16, 31, DSP_F_SDEC),
    bits32("x_skew", 40, 0, 15, DSP_F_SDEC), bits32("y_skew", 40, 16, 31, DSP_F_SDEC), fld32("algo_mode", 44, DSP_F_DEC),
    fld32("sad_thred_x", 48, DSP_F_DEC), fld32("sad_thred_y", 52, DSP_F_DEC), fld32("mv_sum_thred_x", 56, DSP_F_DEC),
    fld32("mv_sum_thred_y", 60, DSP_F_DEC), b32d("dis_2nd_stage_range_perct", 64, 0, 7),
};
constexpr dsp_field zoom_f[] = {fld32("zoom_x", 4), fld32("zoom_y", 8), fld32("x_center_offset", 12), fld32("y_center_offset", 16)};
constexpr dsp_field preview_f[] = {
    fld8("preview_id", 4), fld8("preview_format", 5), d16("preview_w", 6), d16("preview_h", 8),
    fld8("preview_frame_rate", 10), fld8("preview_en", 11), fld16("preview_src_w", 12), fld16("preview_src_h", 14),
    fld16("preview_src_x_offset", 16), fld16("preview_src_y_offset", 18), bits32("preview_freeze_enabled", 20, 0, 0),
    bits32("preview_freeze_offset_x", 20, 1, 10), bits32("preview_freeze_offset_y", 20, 11, 20),
    bits32("preview_b_rotation_support", 20, 21, 21),
};
constexpr dsp_field alpha_ch_f[] = {
    fld32("luma_alpha_addr", 4), fld32("chroma_alpha_addr", 8), d16("luma_alpha_pitch", 12), d16("luma_alpha_width", 14),
    d16("luma_alpha_height", 16), d16("chroma_alpha_pitch", 18), d16("chroma_alpha_width", 20), d16("chroma_alpha_height", 22),
};
constexpr dsp_field frame_buf_f[] = {addr32("dramStart", 4), fld32("dramSize", 8)};
constexpr dsp_field warp_f[] = {
    fld32("warp_control", 4), fld32("warp_horizontal_table_address", 8), fld32("warp_vertical_table_address", 12),
    fld32("actual_left_top_x", 16, DSP_F_Q16INT), fld32("actual_left_top_y", 20, DSP_F_Q16INT),
    fld32("actual_right_bot_x", 24, DSP_F_Q16INT), fld32("actual_right_bot_y", 28, DSP_F_Q16INT),
    fld32("zoom_x", 32, DSP_F_Q16F), fld32("zoom_y", 36, DSP_F_Q16F), fld32("x_center_offset", 40, DSP_F_DEC),
    fld32("y_center_offset", 44, DSP_F_DEC), fld8("grid_array_width", 48, DSP_F_DEC), fld8("grid_array_height", 49, DSP_F_DEC),
    fld8("horz_grid_spacing_exponent", 50, DSP_F_DEC), fld8("vert_grid_spacing_exponent", 51, DSP_F_DEC),
    fld8("vert_warp_enable", 52, DSP_F_DEC), fld8("vert_warp_grid_array_width", 53, DSP_F_DEC),
    fld8("vert_warp_grid_array_height", 54, DSP_F_DEC), fld8("vert_warp_horz_grid_spacing_exponent", 55, DSP_F_DEC),
    fld8("vert_warp_vert_grid_spacing_exponent", 56, DSP_F_DEC), fld8("binning", 57, DSP_F_DEC),
    fld8("binning_2", 58, DSP_F_DEC), fld8("group_index", 59, DSP_F_DEC), fld32("hor_skew_phase_inc", 60, DSP_F_DEC),
    d16("dummy_window_x_left", 64), d16("dummy_window_y_top", 66), d16("dummy_window_width", 68),
    d16("dummy_window_height", 70), d16("cfa_output_width", 72), d16("cfa_output_height", 74), fld8("dwnsmp_x", 76, DSP_F_DEC),
    fld8("dwnsmp_y", 77, DSP_F_DEC), d16("reserve_vert_dummy_range", 78),
};
constexpr dsp_field pip_f[] = {
    h16("vout_0_preview_pip_enable", 4, 0, 0, DSP_F_DEC), h16("vout_0_preview_pip_alpha_enable", 4, 1, 1, DSP_F_DEC),
    h16("vout_1_preview_pip_enable", 4, 2, 2, DSP_F_DEC), h16("vout_1_preview_pip_alpha_enable", 4, 3, 3, DSP_F_DEC),
    d16("vout_0_pip_src_width", 6), d16("vout_0_pip_src_height", 8), d16("vout_0_pip_src_ptich", 10),
    d16("vout_0_pip_dst_pos_x", 12), d16("vout_0_pip_dst_pos_y", 14), d16("vout_0_pip_dst_width", 16),
    d16("vout_0_pip_dst_height", 18), d16("vout_1_pip_src_width", 20), d16("vout_1_pip_src_height", 22),
    d16("vout_1_pip_src_ptich", 24), d16("vout_1_pip_dst_pos_x", 26), d16("vout_1_pip_dst_pos_y", 28),
    d16("vout_1_pip_dst_width", 30), d16("vout_1_pip_dst_height", 32), fld32("vout_0_pip_src_luma_addr", 36),
    fld32("vout_0_pip_src_chroma_addr", 40), fld32("vout_0_pip_src_alpha_addr", 44), fld32("vout_1_pip_src_luma_addr", 48),
    fld32("vout_1_pip_src_chroma_addr", 52), fld32("vout_1_pip_src_alpha_addr", 56),
};
constexpr dsp_field frm_rate_f[] = {fld8("enc_frm_rate_divisor", 4)};
constexpr dsp_field blend_f[] = {
    h16("video_alpha_blend_enable", 4, 0, 0), h16("video_alpha_blend_is_420", 4, 1, 1), h16("video_alpha_blend_chan", 4, 2, 2),
    fld16("alpha_channel_height", 6), addr32("alpha_channel_addr", 8), fld16("video_alpha_blend_offset_x", 12),
    fld16("video_alpha_blend_offset_y", 14), fld16("video_alpha_blend_width", 16), fld16("video_alpha_blend_height", 18),
    addr32("video_alpha_blend_luma_addr", 20), addr32("video_alpha_blend_chroma_addr", 24),
};
constexpr dsp_field dual_f[] = {
    bits32("preview_id", 4, 0, 7), bits32("dual_channel_preview_src", 4, 8, 9), fld16("preview_w", 8),
    fld16("preview_h", 10), fld16("preview_x_offset", 12), fld16("preview_y_offset", 14),
};
constexpr dsp_field drop_f[] = {bits32("enc_drop_frame_rate", 4, 0, 7)};
constexpr dsp_field cmd_dly_f[] = {fld32("api_proc_delay", 4)};
constexpr dsp_field rotate_f[] = {
    b32d("hflip", 4, 0, 0), b32d("vflip", 4, 1, 1), b32d("rotate", 4, 2, 2), b32d("vert_black_bar_en", 4, 3, 3),
    b32d("vert_black_bar_MB_width", 4, 4, 11), b32d("hflip_before_vwarp", 4, 12, 12),
    b32d("vflip_before_vwarp", 4, 13, 13), b32d("rotate_before_vwarp", 4, 14, 14),
};
constexpr dsp_field hdr_f[] = {
    fld16("raw_daddr_start_offset[0]", 4), fld16("raw_daddr_start_offset[1]", 6), fld16("raw_daddr_start_offset[2]", 8),
    fld16("raw_daddr_start_offset[3]", 10), fld16("raw_slice_width", 12), fld16("raw_slice_height", 14),
    fld8("raw_daddr_slice_idx[0]", 16), fld8("raw_daddr_slice_idx[1]", 17), fld8("raw_daddr_slice_idx[2]", 18),
    fld8("raw_daddr_slice_idx[3]", 19), bits32("raw_slice_number", 20, 0, 7),
};
constexpr dsp_field thm_warp_f[] = {
    fld8("src_thm_id", 4), fld8("dst_thm_id", 5), fld16("origin_height", 6), fld16("mirror_height", 8),
    fld8("if_draw_border", 12), fld8("border_y", 13), fld8("border_u", 14), fld8("border_v", 15),
    fld8("if_mirror_effect", 16), fld8("mirror_luma_gain", 17), fld8("horz_warp_control", 18),
    fld8("vert_warp_control", 19), fld32("warp_horizontal_table_address", 20), fld32("warp_vertical_table_address", 24),
    fld8("grid_array_width", 28), fld8("grid_array_height", 29), fld8("horz_grid_spacing_exponent", 30),
    fld8("vert_grid_spacing_exponent", 31), fld8("vert_warp_grid_array_width", 32), fld8("vert_warp_grid_array_height", 33),
    fld8("vert_warp_horz_grid_spacing_exponent", 34), fld8("vert_warp_vert_grid_spacing_exponent", 35),
};

const dsp_cmd_layout l_fade = dsp_layout(0x200b, 17, R::def_group, 8, "%s video fin fout setup command", fade_f);
const dsp_cmd_layout l_mctf_stab = dsp_idsp_layout(0x200d, 18, R::def_group, 12, "%s MCTF mv stabilizer setup command", mctf_stab_f);
const dsp_cmd_layout l_slow_shutter = dsp_layout(0x200e, 19, R::def_group, 1, "%s Set slow shutter upsampling rate", slow_shutter_f);
const dsp_cmd_layout l_repeat = dsp_layout(0x200f, 20, R::group_only, 12, "Set sensor repeat frame command", repeat_f);
const dsp_cmd_layout l_gmv = dsp_idsp_layout(0x2010, 21, R::def_group, 8, "%s MCTF gmv setup command", gmv_f);
const dsp_cmd_layout l_dis = dsp_idsp_layout(0x2011, 22, R::def_group, 64, "%s Dis setup command", dis_f);
const dsp_cmd_layout l_zoom = dsp_idsp_layout(0x2117, 24, R::def_group, 16, "%s zoom factor command", zoom_f);
const dsp_cmd_layout l_preview = dsp_layout(0x2119, 25, R::def_group, 20, "%s video preview command", preview_f);
const dsp_cmd_layout l_alpha_ch = dsp_idsp_layout(0x2126, 29, R::def_group, 20, "%s dsp_set_alpha_channel", alpha_ch_f);
const dsp_cmd_layout l_frame_buf = dsp_layout(0x2127, 30, R::def_group, 8, "%s dsp_modify_frame_buffer", frame_buf_f);
const dsp_cmd_layout l_third = dsp_layout(dsp_wire::ena_third_stream_encode::code, 207, R::def_group, 20, "%s enable third stream command",
                                        dsp_wire::ena_third_stream_encode::fields);
const dsp_cmd_layout l_pip = dsp_layout(0x2200, 33, R::def_group, 52, "%s preview pip command", pip_f);
const dsp_cmd_layout l_frm_rate = dsp_layout(0x2201, 34, R::group_only, 1, "dsp_enc_frm_rate_modify", frm_rate_f);
const dsp_cmd_layout l_blend = dsp_layout(0x2202, 35, R::def_group, 24, "%s video alpha blend command", blend_f);
const dsp_cmd_layout l_dual = dsp_layout(0x2203, 202, R::def_group, 12, "%s dual channel preview setup", dual_f);
const dsp_cmd_layout l_drop = dsp_layout(0x2204, 203, R::def_group, 4, "%s enc drop framerate setup", drop_f);
const dsp_cmd_layout l_cmd_dly = dsp_layout(0x3008, 97, R::def_group, 4, "%s dsp modify command delay", cmd_dly_f);
const dsp_cmd_layout l_rotate = dsp_layout(0x3009, 98, R::def_group, 4, "%s dsp video encode rotate", rotate_f);
const dsp_cmd_layout l_hdr = dsp_layout(0x3013, 208, R::def_group, 20, "%s Video HDR process control command", hdr_f);
const dsp_cmd_layout l_thm_warp = dsp_layout(0x5016, 147, R::def_group, 32, "%s JPEG decode thumbnail warp", thm_warp_f);

// State the builders keep: the last slow-shutter rate, the VDSP interrupt factor and the flags
// of the last pre-processing set-up (bit 0 pending, then over-resample, wide angle, dual
// channel and CFA HDR).
struct preview_state {
    UW slow_shutter_rate = 1;
    UB vdsp_int_factor = 0;
    UW preproc_flags = 0;
};
preview_state st;

constexpr UW PREPROC_PENDING = 1u << 0, PREPROC_OVERRESAMPLE = 1u << 1, PREPROC_WIDE = 1u << 2, PREPROC_DUAL = 1u << 3,
             PREPROC_CFA_HDR = 1u << 4;

UW req16(const UB *r, unsigned off) { return UW(r[off]) | UW(r[off + 1]) << 8; }


}  // namespace

const dsp_cmd_layout dsp_layout_set_sensor_framerate =
    dsp_layout(dsp_wire::set_sensor_framerate::code, 23, R::def_group, 0, "dsp_set_sensor_framerate", dsp_wire::set_sensor_framerate::fields);
const dsp_cmd_layout dsp_layout_ena_second_stream_encode =
    dsp_layout(dsp_wire::ena_second_stream_encode::code, 28, R::def_group, 20, "%s enable second stream command",
               dsp_wire::ena_second_stream_encode::fields);
const dsp_cmd_layout dsp_layout_set_warp_control =
    dsp_layout(0x2129, 32, R::idsp_batch, 76, "dsp set warp control", warp_f);
const dsp_cmd_layout dsp_layout_video_preprocessing =
    dsp_layout(dsp_wire::video_preprocessing::code, 91, R::def_group, 108, "%s video preprocessing command", dsp_wire::video_preprocessing::fields);

extern "C" int dsp_vid_fade_in_out_setup(const void *req) { return dsp_cmd_build_send(l_fade, req, l_fade.code); }

extern "C" int dsp_mctf_mv_stab_setup(const void *req)
{
    const UW cfg = dsp_rd32(static_cast<const UB *>(req) + 4);
    // The DSP reads the MCTF configuration from DRAM.
    if (cfg) cache_clean_d_range(reinterpret_cast<const void *>(uintptr_t(cfg)), 528);
    return dsp_cmd_build_send(l_mctf_stab, req, l_mctf_stab.code);
}

extern "C" int dsp_set_slow_shutter_rate(const void *req)
{
    const int rv = dsp_cmd_build_send(l_slow_shutter, req, l_slow_shutter.code);
    if (rv >= 0) st.slow_shutter_rate = static_cast<const UB *>(req)[0];
    return rv;
}

extern "C" int dsp_set_repeat_frm(const void *req) { return dsp_cmd_build_send(l_repeat, req, l_repeat.code); }
extern "C" int dsp_mctf_gmv_setup(const void *req) { return dsp_cmd_build_send(l_gmv, req, l_gmv.code); }
extern "C" int dsp_dis_setup(const void *req) { return dsp_cmd_build_send(l_dis, req, l_dis.code); }

extern "C" int dsp_set_sensor_framerate(const void *req_in)
{
    const dsp_cmd_layout &l = dsp_layout_set_sensor_framerate;
    const UB *req = static_cast<const UB *>(req_in);
    const UW num = dsp_rd32(req + SENSOR_FR_REQ_NUM), den = dsp_rd32(req + SENSOR_FR_REQ_DEN);
    // 29.97 frames per second run at 30: the rate is rounded up.
    UW rate = den ? num / den + (num % den ? 1 : 0) : 0;
    rate &= 0xffff;
    set_vin_frame_rate(rate, req[SENSOR_FR_REQ_INPUT_FORMAT], st.vdsp_int_factor);
    dsp_cmd c;
    dsp_cmd_build(l, nullptr, l.code, &c);
    dsp_field_put(c.b, dsp_wire::set_sensor_framerate::vin_frame_rate, rate & 0x7f);
    dsp_field_put(c.b, dsp_wire::set_sensor_framerate::vin_frame_rate_ext, rate >> 7);
    dsp_wr32(c.b + 8, num);
    dsp_wr32(c.b + 12, den);
    dsp_wr32(c.b + 16, dsp_rd32(req + SENSOR_FR_REQ_PTS_DELTA));
    dsp_wr32(c.b + 20, dsp_rd32(req + SENSOR_FR_REQ_READ_DLY));
    int rv;
    if (dsp_def_cfg_get()) {
        rv = dsp_post_def_cmd(&c);
    } else {
        rv = dsp_post_idsp_batch_cmd(IDSP_BATCH_ADDR(0, 0, 0), &c);
        if (rv == 1) vdsp_set_cmd_protect_mode(VDSP_PROT_SENSOR_FR_HELD);
        if (rv == 0) vdsp_set_cmd_protect_mode(VDSP_PROT_SENSOR_FR);
    }
    if (rv >= 0 && dsp_cmd_traced(l)) dsp_cmd_print(l, &c);
    return rv;
}

extern "C" int dsp_set_zoom_factor(const void *req) { return dsp_cmd_build_send(l_zoom, req, l_zoom.code); }
extern "C" int dsp_video_preview_setup(const void *req) { return dsp_cmd_build_send(l_preview, req, l_preview.code); }

extern "C" int dsp_ena_second_stream_encode(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_ena_second_stream_encode, req, dsp_wire::ena_second_stream_encode::code);
}

extern "C" int dsp_set_alpha_channel(const void *req) { return dsp_cmd_build_send(l_alpha_ch, req, l_alpha_ch.code); }
extern "C" int dsp_modify_frame_buffer(const void *req) { return dsp_cmd_build_send(l_frame_buf, req, l_frame_buf.code); }

extern "C" int dsp_set_warp_control(const void *req_in)
{
    const dsp_cmd_layout &l = dsp_layout_set_warp_control;
    const UB *req = static_cast<const UB *>(req_in);
    const UW theme = req[WARP_REQ_BATCH], path = req[WARP_REQ_BATCH + 1], stage = req[WARP_REQ_BATCH + 2];
    if (idsp_batch_addr_check(theme, path, stage) < 0) return -1;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    return dsp_cmd_send_batch(l, &c, IDSP_BATCH_ADDR(theme, path, stage));
}

extern "C" int dsp_ena_third_stream_encode(const void *req) { return dsp_cmd_build_send(l_third, req, l_third.code); }
extern "C" int dsp_video_preview_pip_control(const void *req) { return dsp_cmd_build_send(l_pip, req, l_pip.code); }

extern "C" int dsp_enc_frm_rate_modify(const void *req)
{
    return dsp_cmd_build_send(l_frm_rate, static_cast<const UB *>(req) + 4, l_frm_rate.code);
}

extern "C" int dsp_video_alpha_blend(const void *req) { return dsp_cmd_build_send(l_blend, req, l_blend.code); }
extern "C" int dsp_dual_channel_preview_setup(const void *req) { return dsp_cmd_build_send(l_dual, req, l_dual.code); }
extern "C" int dsp_set_enc_drop_framerate(const void *req) { return dsp_cmd_build_send_stream(l_drop, req); }

extern "C" int dsp_video_preprocessing(const void *req_in)
{
    const dsp_cmd_layout &l = dsp_layout_video_preprocessing;
    const UB *req = static_cast<const UB *>(req_in);
    const UW vin_fr = req16(req, PREPROC_REQ_VIN_FR), out_fr = req16(req, PREPROC_REQ_MAIN_OUT_FR);
    const UB factor = req[PREPROC_REQ_VDSP_INT_FACTOR];
    set_vin_frame_rate(vin_fr, req[PREPROC_REQ_INPUT_FORMAT], factor);
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    namespace F = dsp_wire::video_preprocessing;
    const struct {
        const dsp_field &f;
        UW value;
    } set[] = {
        {F::input_format, req[PREPROC_REQ_INPUT_FORMAT]},
        {F::vin_frame_rate, vin_fr & 0x7f},
        {F::preview_format_A, UW(req[PREPROC_REQ_PREVIEW_FMT_A] & 0x0f)},
        {F::preview_format_B, UW(req[PREPROC_REQ_PREVIEW_FMT_B] & 0x07)},
        {F::preview_frame_rate_A, req[PREPROC_REQ_PREVIEW_FR_A]},
        {F::preview_frame_rate_B, req[PREPROC_REQ_PREVIEW_FR_B]},
        {F::preview_A_en, UW(req[PREPROC_REQ_PREVIEW_A_EN] & 0x0f)},
        {F::preview_B_en, req[PREPROC_REQ_PREVIEW_B_EN]},
        {F::vin_frame_rate_ext, vin_fr >> 7},
        {F::vdsp_int_factor, factor},
        {F::de_pipeline, req[PREPROC_REQ_DE_PIPELINE]},
    };
    for (const auto &s : set) dsp_field_put(c.b, s.f, s.value);
    if (vin_fr > 100) {
        dsp_field_put(c.b, F::main_out_frame_rate, out_fr & 0x7f);
        dsp_field_put(c.b, F::main_out_frame_rate_ext, out_fr >> 7);
    } else {
        dsp_field_put(c.b, F::main_out_frame_rate, out_fr);
    }
    st.vdsp_int_factor = factor;
    if (req[PREPROC_REQ_DE_PIPELINE] > 2) {
        log_printf("ERR: set_video_preproc() de_pipeline out of limit");
        return -1;
    }
    auto bit = [&](const dsp_field &f) { return dsp_field_get(c.b, f) != 0; };
    st.preproc_flags = (st.preproc_flags & PREPROC_PENDING) | (bit(F::overresample_support) ? PREPROC_OVERRESAMPLE : 0) |
                       (bit(F::wide_angle) ? PREPROC_WIDE : 0) | (bit(F::dual_channel) ? PREPROC_DUAL : 0) |
                       (bit(F::cfa_hdr_pipeline) ? PREPROC_CFA_HDR : 0);
    const bool def = dsp_def_cfg_get();
    int rv;
    if (def) {
        vdsp_set_encode_entry_mode(0);
        rv = dsp_post_def_cmd(&c);
    } else {
        rv = dsp_post_cmd(0, &c, 0);
    }
    // Only a set-up that went somewhere is pending for the DSP.
    if (rv >= 0) st.preproc_flags |= PREPROC_PENDING;
    if (!def) {
        if (rv == 0) vdsp_set_cmd_protect_mode(VDSP_PROT_PREPROC);
        if (rv == 1) vdsp_set_cmd_protect_mode(VDSP_PROT_PREPROC_HELD);
    }
    if (bit(F::multi_idsp_cfg)) {
        // The next frames' IDSP commands go into the channel or the vHDR groups.
        if (bit(F::cfa_hdr_pipeline))
            vdsp_set_vhdr_idsp_state(1);
        else
            dsp_set_en_chan_idsp(1);
    }
    if (rv >= 0 && dsp_cmd_traced(l)) dsp_cmd_print(l, &c);
    return rv;
}

extern "C" int dsp_modify_cmd_dly(UW delay)
{
    UB body[4];
    dsp_wr32(body, delay);
    return dsp_cmd_build_send(l_cmd_dly, body, l_cmd_dly.code);
}

extern "C" int dsp_video_encode_rotate(const void *req) { return dsp_cmd_build_send_stream(l_rotate, req); }
extern "C" int dsp_video_hdr_proc_control(const void *req) { return dsp_cmd_build_send(l_hdr, req, l_hdr.code); }
extern "C" int dsp_jpeg_decode_thumbnail_warp(const void *req) { return dsp_cmd_build_send(l_thm_warp, req, l_thm_warp.code); }

extern "C" UW dsp_get_slow_shutter_rate(void) { return st.slow_shutter_rate; }
extern "C" UB dsp_get_vdsp_int_factor(void) { return st.vdsp_int_factor; }
extern "C" void dsp_set_preproc_pending(void) { st.preproc_flags |= PREPROC_PENDING; }

extern "C" int dsp_get_preproc_pipeline(void)
{
    switch (st.preproc_flags & (PREPROC_OVERRESAMPLE | PREPROC_WIDE | PREPROC_DUAL)) {
    case 0: return 0;
    case PREPROC_OVERRESAMPLE: return 1;
    case PREPROC_OVERRESAMPLE | PREPROC_WIDE: return 2;
    case PREPROC_OVERRESAMPLE | PREPROC_DUAL: return 3;
    default: return -1;
    }
}

extern "C" int dsp_take_preproc_pipeline(void)
{
    if (!(st.preproc_flags & PREPROC_PENDING)) return -1;
    st.preproc_flags &= ~PREPROC_PENDING;
    return st.preproc_flags & PREPROC_CFA_HDR ? 4 : dsp_get_preproc_pipeline();
}
