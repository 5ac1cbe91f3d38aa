// Posting of the warp and CA controls for the video path. The DSP reads the tables a post names
// during the following VDSP period, so consecutive periods' posts use different buffers: the
// index toggles when a post comes exactly one period after the previous one, and posts within one
// period (or after a longer pause) reuse the buffer of the last post.
#include "imgwarp/warp_post.h"

#include <cstring>

#include <arch/cache.h>
#include <core/byteorder.h>
#include <core/print.h>
#include <dsp/cmdq.h>
#include <dsp/iav_imgproc.h>
#include <dsp/vdsp.h>
#include <idsp/idsp.h>
#include <imgalgo/img_cfg.h>

static_assert(sizeof(geo_warp_control) == 80, "SET_WARP_CONTROL request");
static_assert(offsetof(geo_warp_control, route) == 76, "routing bytes");
static_assert(offsetof(geo_warp_control, hor_skew_phase_inc) == 56, "skew");
static_assert(offsetof(geo_warp_control, dummy_window_x_left) == 60, "dummy window");
static_assert(sizeof(ca_warp_control) == 28, "CA request");
static_assert(offsetof(ca_warp_control, red_scale_factor) == 14, "CA scales");
static_assert(offsetof(ca_warp_control, warp_horizontal_table_address) == 20, "CA tables");

img_warp_video img_warp_vid[2];

// The path words that name the second channel.
static constexpr UW SECOND_CHANNEL_PATHS[] = {0x10000u, 0x10a00u, 0x10b00u, 0x1010a00u, 0x1010b00u, 0xefef0000u};

extern "C" UW img_warp_channel_of(UW path)
{
    for (UW p : SECOND_CHANNEL_PATHS)
        if (p == path) return 1;
    return 0;
}

namespace {

int cmd_type0_held() { return dsp_cmd_type_disabled(0) > 0 ? 1 : 0; }

UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// The video path: still mode 0. Only the video path posts here; the still modes write their
// parameter block in the still set-up.
bool video_path(UW path, const char *who)
{
    if ((path & 0xf) == 0) return true;
    log_printf_color(COLOR_RED, "%s(): still path 0x%x is not posted here", who, unsigned(path));
    return false;
}

void route_of(UW path, UB out[3])
{
    const img_path_id r = img_util_get_route_id(path);
    out[0] = UB(IMG_ID_THEME(r));
    out[1] = UB(IMG_ID_CHANNEL(r));
    out[2] = UB(IMG_ID_STAGE(r));
}

// Copy the working tables into the buffer the interrupt count selects.
void put_tables(img_warp_entry &e)
{
    const UB b = img_warp_pick_buffer(&e, img_warp_post.vdsp_count(), img_warp_post.cmd_held());
    memcpy(e.dsp_hor[b], e.hor, sizeof e.hor);
    memcpy(e.dsp_ver[b], e.ver, sizeof e.ver);
    cache_clean_d_range(e.dsp_hor[b], sizeof e.dsp_hor[b]);   // the DSP reads them
    cache_clean_d_range(e.dsp_ver[b], sizeof e.dsp_ver[b]);
    e.written = 1;
}

// A disabled entry: the DSP tables zeroed once after tables were written.
void zero_tables(img_warp_entry &e)
{
    if (!e.written) return;
    memset(e.dsp_hor, 0, sizeof e.dsp_hor);
    memset(e.dsp_ver, 0, sizeof e.dsp_ver);
    cache_clean_d_range(e.dsp_hor, sizeof e.dsp_hor);
    cache_clean_d_range(e.dsp_ver, sizeof e.dsp_ver);
    e.written = 0;
}

UW zoom_of(UW out, UW a, UW b)
{
    const uint64_t span = b > a ? b - a : 0;
    return span ? UW((uint64_t(out) << 32) / span) : 0x10000;
}

UB minus1(UB n) { return n ? UB(n - 1) : 0; }

void fill_warp(UW path, geo_warp_control &r)
{
    const img_warp_video &v = img_warp_vid[img_warp_channel_of(path)];
    const img_warp_entry &e = v.warp;
    r = {};
    r.warp_horizontal_table_address = addr(e.dsp_hor[e.buf]);
    r.warp_vertical_table_address = addr(e.dsp_ver[e.buf]);
    if (e.valid) {
        r.warp_control = 1;
        r.grid_array_width = minus1(e.hor_w);
        r.grid_array_height = minus1(e.hor_h);
        r.horz_grid_spacing_exponent = e.hor_exp_x;
        r.vert_grid_spacing_exponent = e.hor_exp_y;
        r.vert_warp_enable = 1;
        r.vert_warp_grid_array_width = minus1(e.ver_w);
        r.vert_warp_grid_array_height = minus1(e.ver_h);
        r.vert_warp_horz_grid_spacing_exponent = e.ver_exp_x;
        r.vert_warp_vert_grid_spacing_exponent = e.ver_exp_y;
    } else {
        // No tables: the horizontal pass off, the vertical pass on a zeroed table.
        r.vert_warp_enable = 1;
        r.vert_warp_grid_array_width = IMG_WARP_DISABLED_GRID_W;
        r.vert_warp_grid_array_height = IMG_WARP_DISABLED_GRID_H;
        r.vert_warp_horz_grid_spacing_exponent = IMG_WARP_DISABLED_EXP_H;
        r.vert_warp_vert_grid_spacing_exponent = IMG_WARP_DISABLED_EXP_V;
    }
    r.actual_left_top_x = v.crop.left_top_x;
    r.actual_left_top_y = v.crop.left_top_y;
    r.actual_right_bot_x = v.crop.right_bot_x;
    r.actual_right_bot_y = v.crop.right_bot_y;
    // Zoom from the crop to the output: output size / crop size in Q16.
    r.zoom_x = zoom_of(v.out_w, v.crop.left_top_x, v.crop.right_bot_x);
    r.zoom_y = zoom_of(v.out_h, v.crop.left_top_y, v.crop.right_bot_y);
    r.binning = v.binning;
    r.group_index = v.group;
    r.hor_skew_phase_inc = UW(v.hor_skew);
    r.dummy_window_x_left = UH(v.dummy.x);
    r.dummy_window_y_top = UH(v.dummy.y);
    r.dummy_window_width = UH(v.dummy.w);
    r.dummy_window_height = UH(v.dummy.h);
    r.cfa_output_width = UH(v.cfa_w);
    r.cfa_output_height = UH(v.cfa_h);
    route_of(path, r.route);
}

void fill_ca(UW path, ca_warp_control &r)
{
    const img_warp_entry &e = img_warp_vid[img_warp_channel_of(path)].ca;
    r = {};
    r.warp_horizontal_table_address = addr(e.dsp_hor[e.buf]);
    r.warp_vertical_table_address = addr(e.dsp_ver[e.buf]);
    if (e.valid) {
        r.horz_warp_enable = 1;
        r.vert_warp_enable = 1;
        r.horz_pass_grid_array_width = minus1(e.hor_w);
        r.horz_pass_grid_array_height = minus1(e.hor_h);
        r.horz_pass_horz_grid_spacing_exponent = e.hor_exp_x;
        r.horz_pass_vert_grid_spacing_exponent = e.hor_exp_y;
        r.vert_pass_grid_array_width = minus1(e.ver_w);
        r.vert_pass_grid_array_height = minus1(e.ver_h);
        r.vert_pass_horz_grid_spacing_exponent = e.ver_exp_x;
        r.vert_pass_vert_grid_spacing_exponent = e.ver_exp_y;
        r.red_scale_factor = e.red_scale;
        r.blue_scale_factor = e.blue_scale;
    } else if (e.input_enable) {
        r.vert_warp_enable = 1;
        r.vert_pass_grid_array_width = IMG_WARP_DISABLED_GRID_W;
        r.vert_pass_grid_array_height = IMG_WARP_DISABLED_GRID_H;
        r.vert_pass_horz_grid_spacing_exponent = IMG_WARP_DISABLED_EXP_H;
        r.vert_pass_vert_grid_spacing_exponent = IMG_WARP_DISABLED_EXP_V;
    }
    r.enable = UB(r.horz_warp_enable || r.vert_warp_enable);
}

// The path bytes of the CA post under way.
UB ca_route[3];

// The IAV takes CHROMATIC_ABERRATION_WARP_CONTROL's body (from horz_warp_enable on, 24 bytes)
// followed by the three path bytes; the control record keeps an enable byte in front of it, so
// it is re-laid here (handed over as it stands, the DSP read its scales and tables two bytes off
// and the path from the vertical table's address).
int post_ca_iav(const void *rec)
{
    const ca_warp_control &c = *static_cast<const ca_warp_control *>(rec);
    UB req[28] = {};
    wr_le16(req + 0, c.horz_warp_enable);
    wr_le16(req + 2, c.vert_warp_enable);
    const UB grid[8] = {c.horz_pass_grid_array_width, c.horz_pass_grid_array_height, c.horz_pass_horz_grid_spacing_exponent,
                        c.horz_pass_vert_grid_spacing_exponent, c.vert_pass_grid_array_width, c.vert_pass_grid_array_height,
                        c.vert_pass_horz_grid_spacing_exponent, c.vert_pass_vert_grid_spacing_exponent};
    memcpy(req + 4, grid, sizeof grid);
    wr_le16(req + 12, c.red_scale_factor);
    wr_le16(req + 14, c.blue_scale_factor);
    wr_le32(req + 16, c.warp_horizontal_table_address);
    wr_le32(req + 20, c.warp_vertical_table_address);
    memcpy(req + 24, ca_route, sizeof ca_route);
    return set_chroma_aberration_ctrl(req);
}

}  // namespace

img_warp_post_ops img_warp_post = {set_warp_info_t, post_ca_iav, get_vdsp_isr_count, cmd_type0_held};

extern "C" UB img_warp_pick_buffer(img_warp_entry *e, UW n, int held)
{
    const UW now = n + (held ? 1u : 0u);
    if (e->toggle_at == now) e->buf ^= 1;
    e->toggle_at = now + 1;
    return e->buf;
}

extern "C" int img_warp_set(UW path, UW reserved)
{
    if (!video_path(path, "img_warp_set")) return -1;
    img_warp_video &v = img_warp_vid[img_warp_channel_of(path)];
    if (v.warp.valid) put_tables(v.warp);
    else zero_tables(v.warp);
    geo_warp_control r;
    fill_warp(path, r);
    const int rv = img_warp_post.post_warp(&r);
    if ((path & 0xf00) == 0 && v.dummy.w && v.dummy.h) {
        // The chroma filter's radius follows the scaling the warp now does.
        const UW out_h = img_cfg_get_flag_a() == 2 ? v.out_h / 2 : v.out_h;
        const uint64_t cw = (uint64_t(v.crop.right_bot_x - v.crop.left_top_x) * v.cfa_w / v.dummy.w) >> 16;
        const uint64_t ch = (uint64_t(v.crop.right_bot_y - v.crop.left_top_y) * v.cfa_h / v.dummy.h) >> 16;
        img_dsp_adapt_chroma_radius(v.out_w, out_h, UW(cw), UW(ch));
    }
    return rv;
}

extern "C" int img_ca_set(UW path, UW reserved)
{
    if (!video_path(path, "img_ca_set")) return -1;
    img_warp_entry &e = img_warp_vid[img_warp_channel_of(path)].ca;
    if (e.valid) put_tables(e);
    else zero_tables(e);
    ca_warp_control r;
    fill_ca(path, r);
    route_of(path, ca_route);
    return img_warp_post.post_ca(&r);
}

extern "C" int img_warp_get_info(UW path, geo_warp_control *rec)
{
    if (!rec || !video_path(path, "img_warp_get_info")) return -1;
    fill_warp(path, *rec);
    const img_warp_entry &e = img_warp_vid[img_warp_channel_of(path)].warp;
    if (!e.valid && !e.input_enable) {
        rec->vert_warp_enable = 0;
        rec->vert_warp_grid_array_width = rec->vert_warp_grid_array_height = 0;
        rec->vert_warp_horz_grid_spacing_exponent = rec->vert_warp_vert_grid_spacing_exponent = 0;
    }
    return 0;
}

extern "C" int img_ca_get_info(UW path, ca_warp_control *rec)
{
    if (!rec || !video_path(path, "img_ca_get_info")) return -1;
    fill_ca(path, *rec);
    return 0;
}

extern "C" int _img_dsp_set_ca_config(UW path, ca_warp_control *rec, int store)
{
    static const char who[] = "_img_dsp_set_ca_config";
    if (!rec || !video_path(path, who)) return -1;
    int fixed = 0;
    if (rec->enable > 1) {
        log_printf_color(COLOR_RED, "[Error] enable %d should be within [0:1] in %s", int(rec->enable), who);
        rec->enable = 1;
        fixed = 1;
    }
    if (rec->horz_warp_enable > 1) {
        log_printf_color(COLOR_RED, "[Error] horz_warp_enable %d should be within [0:1] in %s",
                         int(rec->horz_warp_enable), who);
        rec->horz_warp_enable = 1;
        fixed = 1;
    }
    if (rec->vert_warp_enable > 1) {
        log_printf_color(COLOR_RED, "[Error] vert_warp_enable %d should be within [0:1] in %s",
                         int(rec->vert_warp_enable), who);
        rec->vert_warp_enable = 1;
        fixed = 1;
    }
    img_warp_entry &e = img_warp_vid[img_warp_channel_of(path)].ca;
    if (rec->warp_horizontal_table_address == 0) {
        // No tables of the caller's: zeroed ones with a zero grid.
        zero_tables(e);
        memset(e.dsp_hor, 0, sizeof e.dsp_hor);
        memset(e.dsp_ver, 0, sizeof e.dsp_ver);
        cache_clean_d_range(e.dsp_hor, sizeof e.dsp_hor);
        cache_clean_d_range(e.dsp_ver, sizeof e.dsp_ver);
        rec->horz_pass_grid_array_width = rec->horz_pass_grid_array_height = 0;
        rec->horz_pass_horz_grid_spacing_exponent = rec->horz_pass_vert_grid_spacing_exponent = 0;
        rec->warp_horizontal_table_address = addr(e.dsp_hor[e.buf]);
        rec->warp_vertical_table_address = addr(e.dsp_ver[e.buf]);
    }
    if (store) e.input_enable = rec->enable;
    route_of(path, ca_route);
    const int rv = img_warp_post.post_ca(rec);
    return rv < 0 ? rv : fixed ? -2 : rv;
}

extern "C" int img_dsp_set_ca_config(UW path, ca_warp_control *rec) { return _img_dsp_set_ca_config(path, rec, 1); }

extern "C" int set_warp_config(UW path, const geo_warp_control *rec, const void *, const void *, const void *)
{
    if (!video_path(path, "set_warp_config")) return -1;
    img_warp_entry &e = img_warp_vid[img_warp_channel_of(path)].warp;
    geo_warp_control r;
    const bool own_tables = rec && rec->warp_horizontal_table_address;
    if (!own_tables) {
        // The built-in tables: zeroed, with the default vertical pass.
        const UB valid = e.valid;
        e.valid = 0;
        zero_tables(e);
        fill_warp(path, r);
        e.valid = valid;
    } else {
        fill_warp(path, r);
        log_printf("set_warp_config(): user_defined_warp");
        r.warp_control = rec->warp_control;
        r.warp_horizontal_table_address = rec->warp_horizontal_table_address;
        r.warp_vertical_table_address = rec->warp_vertical_table_address;
        r.grid_array_width = rec->grid_array_width;
        r.grid_array_height = rec->grid_array_height;
        r.horz_grid_spacing_exponent = rec->horz_grid_spacing_exponent;
        r.vert_grid_spacing_exponent = rec->vert_grid_spacing_exponent;
        r.vert_warp_enable = rec->vert_warp_enable;
        r.vert_warp_grid_array_width = rec->vert_warp_grid_array_width;
        r.vert_warp_grid_array_height = rec->vert_warp_grid_array_height;
        r.vert_warp_horz_grid_spacing_exponent = rec->vert_warp_horz_grid_spacing_exponent;
        r.vert_warp_vert_grid_spacing_exponent = rec->vert_warp_vert_grid_spacing_exponent;
    }
    if (rec && rec->zoom_x) {
        log_printf("set_warp_config(): user_defined_dz");
        r.actual_left_top_x = rec->actual_left_top_x;
        r.actual_left_top_y = rec->actual_left_top_y;
        r.actual_right_bot_x = rec->actual_right_bot_x;
        r.actual_right_bot_y = rec->actual_right_bot_y;
        r.zoom_x = rec->zoom_x;
        r.zoom_y = rec->zoom_y;
        r.x_center_offset = rec->x_center_offset;
        r.y_center_offset = rec->y_center_offset;
        r.hor_skew_phase_inc = rec->hor_skew_phase_inc;
        r.dummy_window_x_left = rec->dummy_window_x_left;
        r.dummy_window_y_top = rec->dummy_window_y_top;
        r.dummy_window_width = rec->dummy_window_width;
        r.dummy_window_height = rec->dummy_window_height;
        r.cfa_output_width = rec->cfa_output_width;
        r.cfa_output_height = rec->cfa_output_height;
    }
    return img_warp_post.post_warp(&r);
}

extern "C" int img_dsp_get_vwarp_first_line(UW path, void *buf64)
{
    if ((path & 0xf) != 0 || !buf64) {
        log_printf_color(COLOR_RED, "img_dsp_get_vwarp_first_line() can be only used by EIS in video rotation mode.");
        return -1;
    }
    const img_warp_entry &e = img_warp_vid[0].warp;
    if (!e.valid) {
        log_printf_color(COLOR_RED, "Warp is disabled! Cannot get first row of vwarp.");
        return -1;
    }
    memcpy(buf64, e.dsp_ver[e.buf], 64);
    return 0;
}

namespace {

void dump_head(const img_warp_entry &e, const char *what, UW out_w, UW out_h)
{
    log_printf("# There are three sections: the first contains size parameters, the middle section  ");
    log_printf("# contains standard settings, the last section has image dependent %s parameters. ", what);
    log_printf(" ");
    log_printf("my $image_width  = %d; ", int(e.img_w));
    log_printf("my $image_height = %d; ", int(e.img_h));
    log_printf("my $main_luma_output_width = %d; ", int(out_w));
    log_printf("my $main_luma_output_height = %d; ", int(out_h));
    log_printf("my $main_chroma_output_width = %d; ", int(out_w / 2));
    log_printf("my $main_chroma_output_height = %d; ", int(out_h / 2));
    log_printf("# Digital zoom factor, 0x10000 = 1x, must be >= 0x10000 (upsampling only) ");
}

}  // namespace

extern "C" void img_warp_dump(UW out_w, UW out_h, UW zoom_x, UW zoom_y)
{
    dump_head(img_warp_vid[0].warp, "warp", out_w, out_h);
    log_printf("my $zoom_factor_x = 0x%x; ", unsigned(zoom_x));
    log_printf("my $zoom_factor_y = 0x%x; ", unsigned(zoom_y));
}

extern "C" void img_ca_dump(UW out_w, UW out_h) { dump_head(img_warp_vid[0].ca, "ca", out_w, out_h); }
