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

constexpr dsp_field batch_f[] = {
    fld32("group_index", 4), addr32("idsp_cmd_buf_addr", 8), fld32("cmd_buf_size", 12), bits32("turbo_cmd_flag", 16, 0, 0),
};
constexpr dsp_field dump_f[] = {addr32("dram_addr", 4), fld32("dram_size", 8), fld32("mode", 12)};
constexpr dsp_field debug_f[] = {
    fld32("mode", 4), fld32("param1", 8), fld32("param2", 12), fld32("param3", 16), fld32("param4", 20),
    fld32("param5", 24), fld32("param6", 28), fld32("param7", 32), fld32("param8", 36),
};
constexpr dsp_field dump_multi_f[] = {
    addr32("dram_addr", 4), fld32("dram_size", 8), fld32("mode", 12), fld32("group_index", 16),
};
constexpr dsp_field hdr_info_f[] = {
    addr32("passA_cfa_addr", 4), addr32("passA_hdr_addr", 8), addr32("passB_cfa_addr", 12), addr32("passB_hdr_addr", 16),
    fld32("hdr_buf_size", 20), addr32("hdr_dump_status_addr", 24), idsp::bits16("hdr_dump_is_uncompress", 28, 0, 0),
    fld16("idsp_cfg_size", 30), addr32("passA_idsp_cfg_addr", 32), addr32("passB_idsp_cfg_addr", 36),
};
// The section address goes out as the caller gave it.
constexpr dsp_field update_f[] = {
    fld16("section_id", 4), fld8("mode", 6), fld8("table_sel", 7), fld32("dram_addr", 8), fld32("data_size", 12),
};

// The default road, traced by idsp_cmd_log_all.
template <size_t N>
constexpr dsp_cmd_layout def_layout(UW code, uint8_t row, uint8_t body, const char *title, const dsp_field (&f)[N])
{
    return dsp_idsp_layout(code, row, R::def_group, body, title, f);
}

}  // namespace

const dsp_cmd_layout dsp_layout_process_idsp_batch = idsp::layout(PROCESS_IDSP_BATCH_CMD, 90, 16, "dsp_process_idsp_batch", batch_f);
const dsp_cmd_layout dsp_layout_dump_idsp_config = def_layout(0x96001, 87, 12, "%s dump idsp config command", dump_f);
// Traced by the flag of ZELQ_DSP_DEBUG_3 (row 197), not by its own.
const dsp_cmd_layout dsp_layout_send_idsp_debug_cmd = def_layout(0x96002, 197, 36, "%s send idsp debug command", debug_f);
const dsp_cmd_layout dsp_layout_dump_multi_idsp_config =
    def_layout(0x2205, 206, 16, "%s dump idsp config command", dump_multi_f);
const dsp_cmd_layout dsp_layout_dump_video_hdr_info =
    def_layout(0x2206, 209, 36, "%s dump idsp config command", hdr_info_f);
const dsp_cmd_layout dsp_layout_update_idsp_config = def_layout(0xff09, 198, 12, "%s dsp_update_idsp_config", update_f);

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
    if (rv >= 0 && g[0] == 0 && dsp_rd32(c.b + 4) == 0 &&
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

extern "C" int dsp_dump_idsp_config(const void *req) { return dsp_cmd_build_send(dsp_layout_dump_idsp_config, req, 0x96001); }
extern "C" int dsp_send_idsp_debug_cmd(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_send_idsp_debug_cmd, req, 0x96002);
}
extern "C" int dsp_dump_video_hdr_info(const void *req) { return dsp_cmd_build_send(dsp_layout_dump_video_hdr_info, req, 0x2206); }
extern "C" int dsp_update_idsp_config(const void *req) { return dsp_cmd_build_send(dsp_layout_update_idsp_config, req, 0xff09); }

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
    dsp_wr32(c.b + 12, 2);
    dsp_wr32(c.b + 16, 0x80u + r[17]);
    return dsp_cmd_send(l, &c);
}

