// The IDSP debug, configuration and batch commands: PROCESS_IDSP_BATCH_CMD (hand a batch over or
// close one), the configuration dumps, the IDSP debug command and the configuration update.
#include <core/print.h>

#include "dsp/dsp.h"
#include "dsp/idsp_batch.h"
#include "dsp/idsp_cmds.h"
#include "dsp/idsp_theme.h"
#include "dsp/vdsp.h"
#include "idsp_road.h"

namespace {

using R = dsp_road;

// The default road, traced by idsp_cmd_log_all.
template <size_t N>
constexpr dsp_cmd_layout def_layout(UW code, uint8_t row, uint8_t body, const char *title, const dsp_field (&f)[N])
{
    return dsp_idsp_layout(code, row, R::def_group, body, title, f);
}

}  // namespace

const dsp_cmd_layout dsp_layout_process_idsp_batch = idsp::layout(
    dsp_wire::process_idsp_batch_cmd::code, 90, 16, "dsp_process_idsp_batch", dsp_wire::process_idsp_batch_cmd::fields);
const dsp_cmd_layout dsp_layout_dump_idsp_config = def_layout(
    dsp_wire::dump_idsp_config::code, 87, 12, "%s dump idsp config command", dsp_wire::dump_idsp_config::fields);
// Traced by the flag of ZELQ_DSP_DEBUG_3 (row 197), not by its own.
const dsp_cmd_layout dsp_layout_send_idsp_debug_cmd = def_layout(
    dsp_wire::send_idsp_debug_cmd::code, 197, 36, "%s send idsp debug command", dsp_wire::send_idsp_debug_cmd::fields);
const dsp_cmd_layout dsp_layout_dump_multi_idsp_config =
    def_layout(dsp_wire::dump_multi_idsp_config::code, 206, 16, "%s dump idsp config command",
               dsp_wire::dump_multi_idsp_config::fields);
const dsp_cmd_layout dsp_layout_dump_video_hdr_info = def_layout(
    dsp_wire::dump_video_hdr_info::code, 209, 36, "%s dump idsp config command", dsp_wire::dump_video_hdr_info::fields);
const dsp_cmd_layout dsp_layout_update_idsp_config =
    def_layout(dsp_wire::zelq_update_idsp_config::code, 198, 12, "%s dsp_update_idsp_config",
               dsp_wire::zelq_update_idsp_config::fields);

extern "C" int dsp_process_idsp_batch(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_process_idsp_batch;
    const UB *g = static_cast<const UB *>(req) + 16;
    const int mode = get_dsp_operation_mode(), op = get_dsp_encode_op_mode(), cap = get_dsp_capture_state();
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    if (g[0] < 9) {
        if (g[1] != 0 || g[2] >= 11) {
            log_printf("ERR: theme_id %d, path_id %d stage_id %d out of definition", int(g[0]), int(g[1]), int(g[2]));
            return -1;
        }
        // The theme's pending settings enter the batch before it is closed.
        if (g[0] >= 1) batch_command_update(g[0], g[1], g[2]);
    }
    const int rv = idsp::post(&c, g);
    if (rv >= 0 && g[0] == 0 &&
        dsp_field_get(c.b, dsp_wire::dsp_field_named(dsp_wire::process_idsp_batch_cmd::fields, "group_index")) == 0 &&
        ((mode == DSP_MODE_ENCODE && op == 5 && cap != 0) || op == 6))
        vdsp_still_count_set(vdsp_still_count_get(1) + 1, 1);
    if (rv >= 0 && dsp_cmd_traced(l)) {
        log_printf("dsp_process_idsp_batch");
        if (g[0] != 0)
            log_printf("[batch command end (%d, %d, %d)]", int(g[0]), int(g[1]), int(g[2]));
        else
            dsp_cmd_print_fields(l, &c);
    }
    return rv;
}

extern "C" int dsp_dump_idsp_config(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_dump_idsp_config, req, dsp_wire::dump_idsp_config::code);
}
extern "C" int dsp_send_idsp_debug_cmd(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_send_idsp_debug_cmd, req, dsp_wire::send_idsp_debug_cmd::code);
}
extern "C" int dsp_dump_video_hdr_info(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_dump_video_hdr_info, req, dsp_wire::dump_video_hdr_info::code);
}
extern "C" int dsp_update_idsp_config(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_update_idsp_config, req, dsp_wire::zelq_update_idsp_config::code);
}

extern "C" int dsp_dump_multi_idsp_config(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_dump_multi_idsp_config;
    const UB *r = static_cast<const UB *>(req);
    if (r[16] != 10 && r[16] != 11) {
        log_printf("wrong theme");
        return -1;
    }
    if (r[17] > 1) {
        log_printf("wrong channel");
        return -1;
    }
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    using dsp_wire::field;
    dsp_field_put(c.b, field<dsp_wire::dump_multi_idsp_config::fields, "mode">, 2);
    dsp_field_put(c.b, field<dsp_wire::dump_multi_idsp_config::fields, "group_index">, 0x80u + r[17]);
    return dsp_cmd_send(l, &c);
}

