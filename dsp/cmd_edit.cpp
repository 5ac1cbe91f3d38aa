// The edit-mode and remaining set-up commands (see cmd_edit.h).
#include "dsp/cmd_edit.h"

#include <core/print.h>

#include "dsp/cmdq.h"

namespace {

using R = dsp_road;

constexpr dsp_field h264_src_f[] = {
    fld16("main_w", 4), fld16("main_h", 6), fld16("encode_w", 8), fld16("encode_h", 10),
    fld16("encode_x", 12), fld16("encode_y", 14), fld8("main_out_frame_rate", 16), fld8("main_out_frame_rate_ext", 17),
};

constexpr dsp_field edit_op1_f[] = {
    bits32("operation_id", 4, 0, 15),
    addr32("input_channel_1_addr", 8), addr32("input_channel_2_addr", 12), addr32("alpha_channel_addr", 16),
    addr32("output_channel_addr", 20),
    fld16("input_channel_1_width", 24), fld16("input_channel_1_height", 26), fld16("input_channel_1_pitch", 28),
    fld16("input_channel_2_width", 30), fld16("input_channel_2_height", 32), fld16("input_channel_2_pitch", 34),
    fld16("alpha_channel_width", 36), fld16("alpha_channel_height", 38), fld16("alpha_channel_pitch", 40),
    fld16("output_channel_width", 42), fld16("output_channel_height", 44), fld16("output_channel_pitch", 46),
};

constexpr dsp_field edit_op2_f[] = {
    bits32("operation_id", 4, 0, 15),
    addr32("source_luma_addr", 8), addr32("source_chroma_addr", 12),
    fld16("source_luma_width", 16), fld16("source_luma_height", 18), fld16("source_luma_pitch", 20),
    fld16("source_chroma_width", 22), fld16("source_chroma_height", 24), fld16("source_chroma_pitch", 26),
};

constexpr dsp_field debug_level_f[] = {
    fld8("module", 4), fld8("debug_level", 5), fld8("coding_thread_printf_disable_mask", 6),
};

constexpr dsp_field act_win_f[] = {
    fld32("x_offset", 4, DSP_F_SDEC), fld32("y_offset", 8, DSP_F_SDEC), fld32("x_frm_mv", 12, DSP_F_SDEC),
    fld32("y_frm_mv", 16, DSP_F_SDEC),
};

constexpr dsp_field rgb_to_yuv_adv_f[] = {
    fld16("effect[0].matrix_values_start[0]", 4), fld16("effect[0].matrix_values_start[1]", 6),
    fld16("effect[0].matrix_values_start[2]", 8), fld16("effect[0].matrix_values_start[3]", 10),
    fld16("effect[0].matrix_values_start[4]", 12), fld16("effect[0].matrix_values_start[5]", 14),
    fld16("effect[0].matrix_values_start[6]", 16), fld16("effect[0].matrix_values_start[7]", 18),
    fld16("effect[0].matrix_values_start[8]", 20), fld16("effect[0].matrix_values_end[0]", 22),
    fld16("effect[0].matrix_values_end[1]", 24), fld16("effect[0].matrix_values_end[2]", 26),
    fld16("effect[0].matrix_values_end[3]", 28), fld16("effect[0].matrix_values_end[4]", 30),
    fld16("effect[0].matrix_values_end[5]", 32), fld16("effect[0].matrix_values_end[6]", 34),
    fld16("effect[0].matrix_values_end[7]", 36), fld16("effect[0].matrix_values_end[8]", 38),
    fld16("effect[0].y_offset_start", 40), fld16("effect[0].u_offset_start", 42),
    fld16("effect[0].v_offset_start", 44), fld16("effect[0].y_offset_end", 46),
    fld16("effect[0].u_offset_end", 48), fld16("effect[0].v_offset_end", 50),
    fld32("effect[0].start_pts", 52, DSP_F_DEC), fld32("effect[0].duration", 56, DSP_F_DEC),
    fld16("effect[1].matrix_values_start[0]", 60), fld16("effect[1].matrix_values_start[1]", 62),
    fld16("effect[1].matrix_values_start[2]", 64), fld16("effect[1].matrix_values_start[3]", 66),
    fld16("effect[1].matrix_values_start[4]", 68), fld16("effect[1].matrix_values_start[5]", 70),
    fld16("effect[1].matrix_values_start[6]", 72), fld16("effect[1].matrix_values_start[7]", 74),
    fld16("effect[1].matrix_values_start[8]", 76), fld16("effect[1].matrix_values_end[0]", 78),
    fld16("effect[1].matrix_values_end[1]", 80), fld16("effect[1].matrix_values_end[2]", 82),
    fld16("effect[1].matrix_values_end[3]", 84), fld16("effect[1].matrix_values_end[4]", 86),
    fld16("effect[1].matrix_values_end[5]", 88), fld16("effect[1].matrix_values_end[6]", 90),
    fld16("effect[1].matrix_values_end[7]", 92), fld16("effect[1].matrix_values_end[8]", 94),
    fld16("effect[1].y_offset_start", 96), fld16("effect[1].u_offset_start", 98),
    fld16("effect[1].v_offset_start", 100), fld16("effect[1].y_offset_end", 102),
    fld16("effect[1].u_offset_end", 104), fld16("effect[1].v_offset_end", 106),
    fld32("effect[1].start_pts", 108, DSP_F_DEC), fld32("effect[1].duration", 112, DSP_F_DEC),
};

}  // namespace

const dsp_cmd_layout dsp_layout_edit_mode_start = dsp_layout0(0x8001, 173, R::def_group, "edit mode start");
const dsp_cmd_layout dsp_layout_edit_mode_h264_src_setup =
    dsp_layout(0x8002, 174, R::def_group, 16, "edit mode h264 src setup", h264_src_f);
// EDIT_OPERATION prints under its source set-up's title.
const dsp_cmd_layout dsp_layout_edit_operation_1 =
    dsp_layout(0x8004, 175, R::group_only, 44, "edit mode h264 src setup", edit_op1_f);
const dsp_cmd_layout dsp_layout_edit_operation_2 =
    dsp_layout(0x8004, 175, R::group_only, 44, "edit mode h264 src setup", edit_op2_f);
const dsp_cmd_layout dsp_layout_debug_level_setup =
    dsp_layout(0x100d, 12, R::group_only, 3, "dsp debug level setup command", debug_level_f);
// 0x100e also names SYSTEM_PARAMETERS_SETUP; the fast boot keeps its own row's flag.
const dsp_cmd_layout dsp_layout_system_fast_boot = dsp_layout0(0x100e, 16, R::group_only, "system fast boot command");
const dsp_cmd_layout dsp_layout_set_act_win_center =
    dsp_layout(0x2128, 31, R::group_only, 16, "# dsp set act win center", act_win_f);
const dsp_cmd_layout dsp_layout_rgb_to_yuv_adv_setup =
    dsp_layout(0x9200c, 56, R::group_only, 112, "RGB to YUV ADV setup command", rgb_to_yuv_adv_f);

extern "C" int dsp_edit_mode_start(void) { return dsp_cmd_build_send(dsp_layout_edit_mode_start, nullptr, 0x8001); }

extern "C" int dsp_edit_mode_h264_src_setup(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_edit_mode_h264_src_setup, req, 0x8002);
}

extern "C" int dsp_edit_operation(const void *req)
{
    // operation_id: bits 0-15 of the request's first word.
    const UW op = dsp_rd32(req) & 0xffffu;
    if (op != 1 && op != 2) {
        log_printf("operation_id %d not supported", int(op));
        return -1;
    }
    return dsp_cmd_build_send(op == 1 ? dsp_layout_edit_operation_1 : dsp_layout_edit_operation_2, req, 0x8004);
}

extern "C" int dsp_debug_level_setup(UW module, UW debug_level, UW mask)
{
    const UB body[3] = {UB(module), UB(debug_level), UB(mask)};
    return dsp_cmd_build_send(dsp_layout_debug_level_setup, body, 0x100d);
}

extern "C" int dsp_system_fast_boot(void) { return dsp_cmd_build_send(dsp_layout_system_fast_boot, nullptr, 0x100e); }

extern "C" int dsp_set_act_win_center(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_set_act_win_center, req, 0x2128);
}

extern "C" int dsp_rgb_to_yuv_adv_setup(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_rgb_to_yuv_adv_setup, req, 0x9200c);
}

extern "C" int dsp_set_generic_cmd(const UW *words, UW n)
{
    // The shell hands over what it was typed: more than the record holds is refused, not
    // written past the command.
    if (!words || n > DSP_CMD_SIZE / 4 - 1) {
        log_printf("dsp_set_generic_cmd: %u parameter words, at most %u", unsigned(n), unsigned(DSP_CMD_SIZE / 4 - 1));
        return -1;
    }
    dsp_cmd c{};
    for (UW i = 0; i <= n; i++) dsp_wr32(c.b + 4 * i, words[i]);
    const int rv = dsp_def_cfg_get() ? dsp_post_def_cmd(&c) : dsp_post_cmd(0, &c, 0);
    // No table row: only the trace-all switch traces it.
    if (rv >= 0 && dsp_cmd_globals_get()->dsp_cmd_log_all) {
        log_printf("%s set generic command", dsp_def_cfg_get() ? "[default_cmd]:" : "#");
        log_printf("DSP_LOG: cmd_code \t\t= 0x%X", unsigned(words[0]));
        for (UW i = 1; i <= n; i++) log_printf("DSP_LOG: par[%d] \t\t= 0x%X", int(i), unsigned(words[i]));
    }
    return rv;
}

extern "C" void dsp_assert_stop(int stop, int which)
{
    if (stop == 0) dsp_cmd_area_seq_raise();
    if (which == 0 || which == 1)
        log_printf_color(COLOR_RED, "Assert: stop %s", which == 0 ? "VDSP" : "VCAP");
    else
        log_printf_color(COLOR_RED, "Assert: stop unknow");
}
