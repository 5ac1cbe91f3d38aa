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

namespace {

using idsp::s16;

constexpr dsp_field global_offset_f[] = {
    fld32("global_offset_ee", 4), fld32("global_offset_eo", 8), fld32("global_offset_oe", 12),
    fld32("global_offset_oo", 16), fld16("black_level_offset_red", 20), fld16("black_level_offset_green", 22),
    fld16("black_level_offset_blue", 24), fld16("gain_depedent_offset_red", 26),
    fld16("gain_depedent_offset_green", 28), fld16("gain_depedent_offset_blue", 30),
};

constexpr dsp_field correction_f[] = {
    fld32("column_enable", 4), fld32("row_enable", 8), fld32("black_level_mode", 12),
    fld32("bad_pixel_mode_column", 16), fld32("bad_pixel_mode_row", 20), fld32("cold_pixel_thresh", 24),
    fld32("hot_pxiel_thresh", 28), fld32("center_offset", 32), fld32("column_replace", 36),
    fld32("column_invalid_replace", 40), fld32("column_invalid_thresh", 44), fld32("row_invalid_thresh", 48),
    fld32("colume_average_k_frames", 52), fld32("row_average_k_frames", 56), fld32("column_black_gain", 60),
    fld32("row_black_gain", 64), fld32("column_bad_pixel_subtract", 68), fld32("global_offset_ee", 72),
    fld32("global_offset_eo", 76), fld32("global_offset_oe", 80), fld32("global_offset_oo", 84),
};

constexpr dsp_field state_tables_f[] = {
    fld32("num_columns", 4), addr32("column_frame_acc_addr", 8), addr32("column_average_acc_addr", 12),
    fld32("num_rows", 16), addr32("row_fixed_offset_addr", 20), addr32("row_average_acc_addr", 24),
};

constexpr dsp_field detection_f[] = {
    fld8("top_black_present", 4), fld8("bottom_black_present", 5), fld8("left_black_present", 6),
    fld8("right_black_present", 7), fld32("top_black_start", 8), fld32("top_black_end", 12),
    fld32("bottom_black_start", 16), fld32("bottom_black_end", 20), fld32("left_black_start", 24),
    fld32("left_black_end", 28), fld32("right_black_start", 32), fld32("right_black_end", 36),
};



constexpr dsp_field dgain_sat_f[] = {
    fld32("level_red", 4), fld32("level_green_even", 8), fld32("level_green_odd", 12), fld32("level_blue", 16),
    fld32("group_index", 20),
};

constexpr dsp_field vignette_f[] = {
    fld8("enable", 4), fld8("gain_shift", 5), fld16("group_index", 6), addr32("tile_gain_addr", 8),
    addr32("tile_gain_addr_green_even", 12), addr32("tile_gain_addr_green_odd", 16), addr32("tile_gain_addr_blue", 20),
};

constexpr dsp_field local_exp_f[] = {
    fld8("group_index", 4), fld8("enable", 5), fld16("radius", 6), fld8("luma_weight_red", 8),
    fld8("luma_weight_green", 9), fld8("luma_weight_blue", 10), fld8("luma_weight_sum_shift", 11),
    addr32("gain_curve_table_addr", 12), fld16("luma_offset", 16),
};

// The table addresses of COLOR_CORRECTION depend on the theme: set by the builder, not masked.
constexpr dsp_field color_f[] = {
    fld32("group_index", 4), fld8("enable", 8), fld8("no_interpolation", 9), fld8("yuv422_foramt", 10),
    fld8("uv_center", 11), fld32("multi_red", 12), fld32("multi_green", 16), fld32("multi_blue", 20),
    fld32("in_lookup_table_addr", 24), fld32("matrix_addr", 28), fld32("output_lookup_bypass", 32),
    fld32("out_lookup_table_addr", 36),
};

constexpr dsp_field chroma_scale_f[] = {
    fld16("group_index", 4), fld16("enable", 6), fld32("make_legal", 8), s16("u_weight_0", 12), s16("u_weight_1", 14),
    s16("u_weight_2", 16), s16("v_weight_0", 18), s16("v_weight_1", 20), s16("v_weight_2", 22),
    addr32("gain_curver_addr", 24),
};

}  // namespace

const dsp_cmd_layout dsp_layout_black_level_global_offset =
    idsp::layout(0x92001, 45, 28, "black level global offset command", global_offset_f);
const dsp_cmd_layout dsp_layout_black_level_correction_config =
    idsp::layout(0x92002, 46, 84, "black level correct command", correction_f);
const dsp_cmd_layout dsp_layout_black_level_state_tables =
    idsp::layout(0x92003, 47, 24, "black level state table command", state_tables_f);
const dsp_cmd_layout dsp_layout_black_level_detection_window =
    idsp::layout(0x92004, 48, 36, "black level detection window command", detection_f);
const dsp_cmd_layout dsp_layout_rgb_gain_adjustment =
    idsp::layout(dsp_wire::rgb_gain_adjustment::code, 49, 20, "RGB gain adjustment command", dsp_wire::rgb_gain_adjustment::fields);
const dsp_cmd_layout dsp_layout_digital_gain_saturation_level =
    idsp::layout(0x92006, 50, 20, "digital gain sat. level command", dgain_sat_f);
const dsp_cmd_layout dsp_layout_vignette_compensation =
    idsp::layout(0x92007, 51, 20, "dsp vignette compensation", vignette_f);
const dsp_cmd_layout dsp_layout_local_exposure = idsp::layout(0x92008, 52, 16, "dsp_local_exposure", local_exp_f);
const dsp_cmd_layout dsp_layout_color_correction = idsp::layout(0x92009, 53, 36, nullptr, color_f);
const dsp_cmd_layout dsp_layout_rgb_to_yuv_setup = idsp::layout(dsp_wire::rgb_to_yuv_setup::code, 54, 28, "RGB to YUV setup command",
                 dsp_wire::rgb_to_yuv_setup::fields);
const dsp_cmd_layout dsp_layout_chroma_scale = idsp::layout(0x9200b, 55, 24, "chroma scale command", chroma_scale_f);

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
    if (g[0] != 0) {
        // A batch theme names the caller's tables in place.
        dsp_wr32(c.b + 24, dsp_addr(in));
        dsp_wr32(c.b + 28, dsp_addr(matrix));
        if (!bypass) idsp::clean_table(req, 32, CC_OUT_SIZE);
        dsp_wr32(c.b + 36, bypass ? 0 : dsp_addr(out));
    } else {
        // Theme 0 may be sent long after the caller reuses its tables: copy them.
        if (!idsp_table_buf(IDSP_TBL_2304) || !idsp_table_buf(IDSP_TBL_16384) || !idsp_table_buf(IDSP_TBL_1024_2)) {
            log_printf("dsp_color_correction: the IDSP tables are not set up");
            return -1;
        }
        dsp_wr32(c.b + 24, table_copy(IDSP_TBL_2304, in, CC_IN_SIZE));
        dsp_wr32(c.b + 28, table_copy(IDSP_TBL_16384, matrix, CC_MATRIX_SIZE));
        dsp_wr32(c.b + 36, bypass ? 0 : table_copy(IDSP_TBL_1024_2, out, CC_OUT_SIZE));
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
