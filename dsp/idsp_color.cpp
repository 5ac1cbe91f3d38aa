// The black level, gain and colour commands (0x92xxx), each described once by its fields.
#include <string.h>

#include <arch/cache.h>
#include <core/print.h>

#include "dsp/cmdq.h"
#include "dsp/idsp_batch.h"
#include "dsp/idsp_cmds.h"
#include "dsp/vdsp.h"
#include "dsp/vout_setup.h"
#include "idsp_road.h"

const dsp_cmd_layout dsp_layout_black_level_global_offset =
    idsp::layout(dsp_wire::black_level_global_offset::code, 45, 28, "black level global offset command",
                 dsp_wire::black_level_global_offset::fields);
const dsp_cmd_layout dsp_layout_black_level_correction_config =
    idsp::layout(dsp_wire::black_level_correction_config::code, 46, 84, "black level correct command",
                 dsp_wire::black_level_correction_config::fields);
const dsp_cmd_layout dsp_layout_black_level_state_tables =
    idsp::layout(dsp_wire::black_level_state_tables::code, 47, 24, "black level state table command",
                 dsp_wire::black_level_state_tables::fields);
const dsp_cmd_layout dsp_layout_black_level_detection_window =
    idsp::layout(dsp_wire::black_level_detection_window::code, 48, 36, "black level detection window command",
                 dsp_wire::black_level_detection_window::fields);
const dsp_cmd_layout dsp_layout_rgb_gain_adjustment =
    idsp::layout(dsp_wire::rgb_gain_adjustment::code, 49, 20, "RGB gain adjustment command", dsp_wire::rgb_gain_adjustment::fields);
const dsp_cmd_layout dsp_layout_digital_gain_saturation_level =
    idsp::layout(dsp_wire::digital_gain_saturation_level::code, 50, 20, "digital gain sat. level command",
                 dsp_wire::digital_gain_saturation_level::fields);
const dsp_cmd_layout dsp_layout_vignette_compensation =
    idsp::layout(dsp_wire::vignette_compensation::code, 51, 20, "dsp vignette compensation",
                 dsp_wire::vignette_compensation::fields);
const dsp_cmd_layout dsp_layout_local_exposure =
    idsp::layout(dsp_wire::local_exposure::code, 52, 16, "dsp_local_exposure", dsp_wire::local_exposure::fields);
const dsp_cmd_layout dsp_layout_color_correction =
    idsp::layout(dsp_wire::color_correction::code, 53, 36, nullptr, dsp_wire::color_correction::fields);
const dsp_cmd_layout dsp_layout_rgb_to_yuv_setup = idsp::layout(dsp_wire::rgb_to_yuv_setup::code, 54, 28, "RGB to YUV setup command",
                 dsp_wire::rgb_to_yuv_setup::fields);
const dsp_cmd_layout dsp_layout_chroma_scale =
    idsp::layout(dsp_wire::chroma_scale::code, 55, 24, "chroma scale command", dsp_wire::chroma_scale::fields);

extern "C" int dsp_black_level_global_offset(const void *req)
{
    return idsp::build_send(dsp_layout_black_level_global_offset, req, 28);
}

extern "C" int dsp_black_level_correction_config(const void *req)
{
    return idsp::build_send(dsp_layout_black_level_correction_config, req, 84);
}

extern "C" int dsp_black_level_state_tables(const void *req)
{
    if (idsp::grp_check(static_cast<const UB *>(req) + 24) < 0) return -1;
    // The column frame accumulator is the one table the DSP reads back from the ARM's writes.
    idsp::clean_table(req, 4, 32768);
    return idsp::build_send(dsp_layout_black_level_state_tables, req, 24);
}

extern "C" int dsp_black_level_detection_window(const void *req)
{
    return idsp::build_send(dsp_layout_black_level_detection_window, req, 36);
}

namespace {

// The gains and levels carry a word the DSP does not take: group_index is always 0.
int send_zero_group(const dsp_cmd_layout &l, const void *req, unsigned grp_off, dsp_cmd *c)
{
    const UB *g = static_cast<const UB *>(req) + grp_off;
    if (idsp::grp_check(g) < 0) return -1;
    dsp_cmd_build(l, req, l.code, c);
    dsp_wr32(c->b + 20, 0);
    return idsp::post(c, g);
}

}  // namespace

extern "C" int dsp_rgb_gain_adjustment(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_rgb_gain_adjustment;
    const UB *r = static_cast<const UB *>(req);
    const UB turbo = r[20], theme = r[21], path = r[22];
    if (idsp::grp_check(r + 21) < 0) return -1;
    dsp_cmd c;
    const int rv = send_zero_group(l, req, 21, &c);
    if (rv >= 0 && dsp_cmd_traced(l)) {
        dsp_cmd_print(l, &c);
        log_printf("DSP_LOG: channel:%d, turbo_ena:%d", int(path), int(turbo));
    }
    // Turbo white balance: the channel's new gains go to the DSP now, with the display's set-up
    // written again behind them, instead of at the next frame.
    if ((theme == IDSP_THEME_CH || theme == IDSP_THEME_VHDR) && vdsp_get_chan_idsp_state() == 3 && turbo == 1) {
        idsp_batch_area_get()->chan.turbo[path] = 1;
        dsp_finalize_channel_idsp_grp(1);
        dsp_vout_update();
        dsp_cmd_disable_and_finalize();
    }
    return rv;
}

extern "C" int dsp_digital_gain_saturation_level(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_digital_gain_saturation_level;
    dsp_cmd c;
    const int rv = send_zero_group(l, req, 20, &c);
    if (rv >= 0 && dsp_cmd_traced(l)) dsp_cmd_print(l, &c);
    return rv;
}

extern "C" int dsp_vignette_compensation(const void *req)
{
    if (idsp::grp_check(static_cast<const UB *>(req) + 20) < 0) return -1;
    for (unsigned off = 4; off <= 16; off += 4) idsp::clean_table(req, off, 2178);
    return idsp::build_send(dsp_layout_vignette_compensation, req, 20);
}

extern "C" int dsp_local_exposure(const void *req)
{
    if (idsp::grp_check(static_cast<const UB *>(req) + 16) < 0) {
        log_printf("ERR: dsp_local_exposure API");
        return -1;
    }
    idsp::clean_table(req, 8, 512);
    return idsp::build_send(dsp_layout_local_exposure, req, 16);
}

namespace {

constexpr UW CC_IN_SIZE = 2304, CC_MATRIX_SIZE = 16384, CC_OUT_SIZE = 1024;

// Copies the caller's table into the module's own table buffer and names that buffer.
UW table_copy(int index, UW from, UW size)
{
    UB *t = reinterpret_cast<UB *>(uintptr_t(idsp_table_buf(index)));
    if (!t) return 0;
    if (from) memcpy(t, reinterpret_cast<const void *>(uintptr_t(from)), size);
    cache_clean_d_range(t, size);
    return dsp_addr(UW(uintptr_t(t)));
}

}  // namespace

extern "C" int dsp_color_correction(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_color_correction;
    const UB *g = static_cast<const UB *>(req) + 36;
    if (idsp::grp_check(g) < 0) return -1;
    const UW in = idsp::req32(req, 20), matrix = idsp::req32(req, 24), out = idsp::req32(req, 32);
    const bool bypass = idsp::req32(req, 28) == 1;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    using dsp_wire::field;
    namespace F = dsp_wire::color_correction;
    const dsp_field &in_f = field<F::fields, "in_lookup_table_addr">, &matrix_f = field<F::fields, "matrix_addr">,
                    &out_f = field<F::fields, "out_lookup_table_addr">;
    if (g[0] != 0) {
        // A batch theme names the caller's tables in place.
        dsp_field_put(c.b, in_f, dsp_addr(in));
        dsp_field_put(c.b, matrix_f, dsp_addr(matrix));
        if (!bypass) idsp::clean_table(req, 32, CC_OUT_SIZE);
        dsp_field_put(c.b, out_f, bypass ? 0 : dsp_addr(out));
    } else {
        // Theme 0 may be sent long after the caller reuses its tables: copy them.
        if (!idsp_table_buf(IDSP_TBL_2304) || !idsp_table_buf(IDSP_TBL_16384) || !idsp_table_buf(IDSP_TBL_1024_2)) {
            log_printf("dsp_color_correction: the IDSP tables are not set up");
            return -1;
        }
        dsp_field_put(c.b, in_f, table_copy(IDSP_TBL_2304, in, CC_IN_SIZE));
        dsp_field_put(c.b, matrix_f, table_copy(IDSP_TBL_16384, matrix, CC_MATRIX_SIZE));
        dsp_field_put(c.b, out_f, bypass ? 0 : table_copy(IDSP_TBL_1024_2, out, CC_OUT_SIZE));
    }
    return idsp::send(l, &c, g);
}

extern "C" int dsp_rgb_to_yuv_setup(const void *req) { return idsp::build_send(dsp_layout_rgb_to_yuv_setup, req, 28); }

extern "C" int dsp_chroma_scale(const void *req)
{
    if (idsp::grp_check(static_cast<const UB *>(req) + 24) < 0) return -1;
    idsp::clean_table(req, 20, 256);
    return idsp::build_send(dsp_layout_chroma_scale, req, 24);
}
