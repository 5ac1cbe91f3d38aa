// The edit-mode and remaining set-up commands (see cmd_edit.h).
#include "dsp/cmd_edit.h"

#include <core/print.h>

#include "dsp/cmdq.h"

namespace {

using R = dsp_road;

}  // namespace

const dsp_cmd_layout dsp_layout_edit_mode_start =
    dsp_layout0(dsp_wire::edit_mode_start::code, 173, R::def_group, "edit mode start");
const dsp_cmd_layout dsp_layout_edit_mode_h264_src_setup =
    dsp_layout(dsp_wire::edit_mode_h264_src_setup::code, 174, R::def_group, 16, "edit mode h264 src setup",
               dsp_wire::edit_mode_h264_src_setup::fields);
// EDIT_OPERATION prints under its source set-up's title.
const dsp_cmd_layout dsp_layout_edit_operation_1 =
    dsp_layout(dsp_wire::edit_operation::code, 175, R::group_only, 44, "edit mode h264 src setup",
               dsp_wire::edit_operation::fields_op1);
const dsp_cmd_layout dsp_layout_edit_operation_2 =
    dsp_layout(dsp_wire::edit_operation::code, 175, R::group_only, 44, "edit mode h264 src setup",
               dsp_wire::edit_operation::fields_op2);
const dsp_cmd_layout dsp_layout_debug_level_setup =
    dsp_layout(dsp_wire::dsp_debug_level_setup::code, 12, R::group_only, 3, "dsp debug level setup command",
               dsp_wire::dsp_debug_level_setup::fields);
// Its code also names SYSTEM_PARAMETERS_SETUP; the fast boot keeps its own row's flag.
const dsp_cmd_layout dsp_layout_system_fast_boot =
    dsp_layout0(dsp_wire::system_fast_boot::code, 16, R::group_only, "system fast boot command");
const dsp_cmd_layout dsp_layout_set_act_win_center =
    dsp_layout(dsp_wire::set_act_win_center::code, 31, R::group_only, 16, "# dsp set act win center",
               dsp_wire::set_act_win_center::fields);
const dsp_cmd_layout dsp_layout_rgb_to_yuv_adv_setup =
    dsp_layout(dsp_wire::rgb_to_yuv_adv_setup::code, 56, R::group_only, 112, "RGB to YUV ADV setup command",
               dsp_wire::rgb_to_yuv_adv_setup::fields);

extern "C" int dsp_edit_mode_start(void)
{
    return dsp_cmd_build_send(dsp_layout_edit_mode_start, nullptr, dsp_wire::edit_mode_start::code);
}

extern "C" int dsp_edit_mode_h264_src_setup(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_edit_mode_h264_src_setup, req, dsp_wire::edit_mode_h264_src_setup::code);
}

extern "C" int dsp_edit_operation(const void *req)
{
    // operation_id: bits 0-15 of the request's first word.
    const UW op = dsp_rd32(req) & 0xffffu;
    if (op != 1 && op != 2) {
        log_printf("operation_id %d not supported", int(op));
        return -1;
    }
    return dsp_cmd_build_send(op == 1 ? dsp_layout_edit_operation_1 : dsp_layout_edit_operation_2, req,
                              dsp_wire::edit_operation::code);
}

extern "C" int dsp_debug_level_setup(UW module, UW debug_level, UW mask)
{
    const UB body[3] = {UB(module), UB(debug_level), UB(mask)};
    return dsp_cmd_build_send(dsp_layout_debug_level_setup, body, dsp_wire::dsp_debug_level_setup::code);
}

extern "C" int dsp_system_fast_boot(void)
{
    return dsp_cmd_build_send(dsp_layout_system_fast_boot, nullptr, dsp_wire::system_fast_boot::code);
}

extern "C" int dsp_set_act_win_center(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_set_act_win_center, req, dsp_wire::set_act_win_center::code);
}

extern "C" int dsp_rgb_to_yuv_adv_setup(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_rgb_to_yuv_adv_setup, req, dsp_wire::rgb_to_yuv_adv_setup::code);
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
