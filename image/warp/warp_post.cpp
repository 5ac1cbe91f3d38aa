// Posting of the warp and CA controls for the video path. The DSP reads the tables a post names
// during the following VDSP period, so consecutive periods' posts use different buffers: the
// index toggles when a post comes exactly one period after the previous one, and posts within one
// period (or after a longer pause) reuse the buffer of the last post.
#include "imgwarp/warp_post.h"

#include <cstring>

#include <arch/cache.h>
#include <core/byteorder.h>
#include <core/heap.h>
#include <core/print.h>
#include <dsp/cmdq.h>
#include <dsp/iav_imgproc.h>
#include <dsp/vdsp.h>
#include <idsp/idsp.h>
#include <imgalgo/img_cfg.h>

#include "imgwarp/warp_core.h"

// Turns calculated warp and chromatic-aberration state into control records and posts them to the
// DSP, or, for still modes, keeps them for the parameter block. A path whose low nibble is zero
// uses a double-buffered entry: its tables are copied or zeroed first, then the record is filled
// from the chosen buffer and goes out through img_warp_post. A nonzero nibble is a still mode,
// whose records land in still_posts and are read back by img_warp_still_block_images. Heap tables
// are allocated on first use and remembered until img_warp_store_reset.
static_assert(sizeof(geo_warp_control) == 80, "SET_WARP_CONTROL request");
// The 76 bytes in front of the routing bytes are what img_warp_still_block_images copies out, so
// moving this field changes that copy as well.
static_assert(offsetof(geo_warp_control, route) == 76, "routing bytes");
static_assert(offsetof(geo_warp_control, hor_skew_phase_inc) == 56, "skew");
static_assert(offsetof(geo_warp_control, dummy_window_x_left) == 60, "dummy window");
static_assert(sizeof(ca_warp_control) == 28, "CA request");
static_assert(offsetof(ca_warp_control, red_scale_factor) == 14, "CA scales");
static_assert(offsetof(ca_warp_control, warp_horizontal_table_address) == 20, "CA tables");

img_warp_video img_warp_vid[2];
img_warp_still img_warp_stl[3];
img_warp_half_set *img_warp_half[2];

// Looks at two nibbles only: 0x10b00 has 0 in the lowest and 0xb in bits 8 to 11, so it counts;
// 0x10a00 and 0x10b01 do not.
extern "C" int img_warp_second_kind(UW path) { return (path & 0xf) == 0 && ((path >> 8) & 0xf) == 0xb ? 1 : 0; }

// Finds the entry for a channel and kind. The first kind lives in static storage and cannot fail;
// the second kind's set is allocated at its first use, so callers must be ready for null. A failed
// allocation leaves the pointer null and the next call tries again.
extern "C" img_warp_entry *img_warp_entry_of(UW path, UW ch, int ca)
{
    ch &= 1;
    if (!img_warp_second_kind(path)) return ca ? &img_warp_vid[ch].ca : &img_warp_vid[ch].warp;
    if (!img_warp_half[ch]) {
        void *a = nullptr, *raw = nullptr;
        if (get_mpl_align_buf_heap(&a, &raw, sizeof(img_warp_half_set), 32, 1) != 0 || !a) {
            log_printf("img_warp: no room for the second path kind's tables (%d bytes)", int(sizeof(img_warp_half_set)));
            return nullptr;
        }
        // Cleared so that a new entry starts with valid, written and input_enable at 0 and its DSP
        // tables already zero.
        memset(a, 0, sizeof(img_warp_half_set));
        img_warp_half[ch] = static_cast<img_warp_half_set *>(a);
    }
    return ca ? &img_warp_half[ch]->ca : &img_warp_half[ch]->warp;
}
static_assert(sizeof(img_warp_pass_desc) == 8, "still pass descriptor");

// The path words that name the second channel.
static constexpr UW SECOND_CHANNEL_PATHS[] = {0x10000u, 0x10a00u, 0x10b00u, 0x1010a00u, 0x1010b00u, 0xefef0000u};

// Compares the whole word, not a bit: 0x10a00 gives 1, while a near miss such as 0x10a01 falls
// back to channel 0.
extern "C" UW img_warp_channel_of(UW path)
{
    for (UW p : SECOND_CHANNEL_PATHS)
        if (p == path) return 1;
    return 0;
}

namespace {

// The video path's entry of its channel and kind (null: the second kind's set has no room).
img_warp_entry *entry(UW path, bool ca) { return img_warp_entry_of(path, img_warp_channel_of(path), ca ? 1 : 0); }

// A nonzero result makes img_warp_pick_buffer count the post as belonging to the next period.
int cmd_type0_held() { return dsp_cmd_type_disabled(0) > 0 ? 1 : 0; }

// The records carry table addresses as UW, so pointers are narrowed to that width here.
UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// The video path: still mode 0. Only the video path posts here; the still modes write their
// parameter block in the still set-up.
bool video_path(UW path, const char *who)
{
    if ((path & 0xf) == 0) return true;
    log_printf_color(COLOR_RED, "%s(): still path 0x%x is not posted here", who, unsigned(path));
    return false;
}

// Splits the route id into the three bytes in the order the requests carry them: theme, channel,
// stage.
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
    // This may flip e.buf, so it has to run before fill_warp or fill_ca, which take the table
    // addresses from e.buf. In the other order the record would name the buffer of the previous
    // period.
    const UB b = img_warp_pick_buffer(&e, img_warp_post.vdsp_count(), img_warp_post.cmd_held());
    memcpy(e.dsp_hor[b], e.hor, sizeof e.hor);
    memcpy(e.dsp_ver[b], e.ver, sizeof e.ver);
    // The copy may still sit in the CPU cache; without the clean the DSP could read old memory
    // contents.
    cache_clean_d_range(e.dsp_hor[b], sizeof e.dsp_hor[b]);   // the DSP reads them
    cache_clean_d_range(e.dsp_ver[b], sizeof e.dsp_ver[b]);
    // Tells zero_tables that there is something to clear once the entry is disabled.
    e.written = 1;
}

// A disabled entry: the DSP tables zeroed once after tables were written.
void zero_tables(img_warp_entry &e)
{
    // Posts repeated while the entry stays disabled skip the clearing and the cache work. Both
    // buffers are cleared below, so it does not matter which one e.buf selects.
    if (!e.written) return;
    memset(e.dsp_hor, 0, sizeof e.dsp_hor);
    memset(e.dsp_ver, 0, sizeof e.dsp_ver);
    cache_clean_d_range(e.dsp_hor, sizeof e.dsp_hor);
    cache_clean_d_range(e.dsp_ver, sizeof e.dsp_ver);
    e.written = 0;
}

// The crop edges a and b are Q16 and out is whole pixels, so out is shifted by 32 to leave a Q16
// quotient. For out 1920 and a span of 960 << 16 the result is 0x20000, twice the size. An empty
// or reversed span gives 0x10000, which is 1x, and avoids dividing by zero.
UW zoom_of(UW out, UW a, UW b)
{
    const uint64_t span = b > a ? b - a : 0;
    return span ? UW((uint64_t(out) << 32) / span) : 0x10000;
}

// Grid sizes are sent as count minus one; a count of 0 stays 0 instead of wrapping to 255.
UB minus1(UB n) { return n ? UB(n - 1) : 0; }

// Builds the complete video record from the channel's state and the entry's current buffer,
// without posting it. The entry is dereferenced unchecked, so a caller must first have seen
// entry(path, false) return non-null.
void fill_warp(UW path, geo_warp_control &r)
{
    const img_warp_video &v = img_warp_vid[img_warp_channel_of(path)];
    const img_warp_entry &e = *entry(path, false);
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
    // Filled whether or not tables are valid, so crop and zoom still apply with the warp itself
    // off.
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

// Has three outcomes: valid tables enable both passes, input_enable alone runs the vertical pass
// with the disabled grid, and neither leaves the record off. As in fill_warp, the caller must have
// checked the entry for null.
void fill_ca(UW path, ca_warp_control &r)
{
    const img_warp_entry &e = *entry(path, true);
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
    // Derived from the two passes, so it cannot disagree with them.
    r.enable = UB(r.horz_warp_enable || r.vert_warp_enable);
}

// The path bytes of the CA post under way.
UB ca_route[3];

// The IAV takes CHROMATIC_ABERRATION_WARP_CONTROL's body (from horz_warp_enable on, 24 bytes)
// followed by the three path bytes; the control record keeps an enable byte in front of it, so
// it is re-laid here (handed over as it stands, the DSP read its scales and tables two bytes off
// and the path from the vertical table's address).
void ca_body_of(const ca_warp_control &c, UB *req)
{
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
}

int post_ca_iav(const void *rec)
{
    // The body fills bytes 0 to 23 and the route bytes 24 to 26; the last byte stays zero.
    UB req[28] = {};
    ca_body_of(*static_cast<const ca_warp_control *>(rec), req);
    memcpy(req + 24, ca_route, sizeof ca_route);
    return set_chroma_aberration_ctrl(req);
}

// A caller's digital zoom: its window, zoom, centre offsets, skew, dummy window and CFA size.
void user_dz(const geo_warp_control &rec, geo_warp_control &r)
{
    log_printf("set_warp_config(): user_defined_dz");
    r.actual_left_top_x = rec.actual_left_top_x;
    r.actual_left_top_y = rec.actual_left_top_y;
    r.actual_right_bot_x = rec.actual_right_bot_x;
    r.actual_right_bot_y = rec.actual_right_bot_y;
    r.zoom_x = rec.zoom_x;
    r.zoom_y = rec.zoom_y;
    r.x_center_offset = rec.x_center_offset;
    r.y_center_offset = rec.y_center_offset;
    r.hor_skew_phase_inc = rec.hor_skew_phase_inc;
    r.dummy_window_x_left = rec.dummy_window_x_left;
    r.dummy_window_y_top = rec.dummy_window_y_top;
    r.dummy_window_width = rec.dummy_window_width;
    r.dummy_window_height = rec.dummy_window_height;
    r.cfa_output_width = rec.cfa_output_width;
    r.cfa_output_height = rec.cfa_output_height;
}

// The still modes' updates (below).
int still_set(UW mode, bool ca);
int still_warp_records(UW mode, geo_warp_control *rec, img_warp_pass_desc *pass, img_warp_pass_desc *luma,
                       img_warp_pass_desc *chroma);
void fill_still_ca(const img_warp_still &s, ca_warp_control &r);
void still_user_warp(UW mode, const geo_warp_control *rec);

}  // namespace

// Posting and buffer choice on the video path go through these four pointers: warp post, CA post,
// period count and command-held test. The order must match the struct's members.
img_warp_post_ops img_warp_post = {set_warp_info_t, post_ca_iav, get_vdsp_isr_count, cmd_type0_held};

// Keeps in toggle_at the count at which the next flip is due. A post at count 10 sets it to 11;
// another at 10 keeps the buffer; one at 11 flips and sets 12; one at 14 misses 12, keeps the
// buffer and sets 15. A held command adds one, so a held post at 10 acts like a post at 11. Every
// call updates the entry, so call it once for each table copy.
extern "C" UB img_warp_pick_buffer(img_warp_entry *e, UW n, int held)
{
    const UW now = n + (held ? 1u : 0u);
    if (e->toggle_at == now) e->buf ^= 1;
    e->toggle_at = now + 1;
    return e->buf;
}

// Posts the current warp state of a video path, or refreshes the stored record when the low nibble
// names a still mode. Returns -1 if the entry cannot be had, otherwise the result of the post.
extern "C" int img_warp_set(UW path, UW reserved)
{
    if ((path & 0xf) != 0) return still_set(path & 0xf, false);
    if (!video_path(path, "img_warp_set")) return -1;
    img_warp_video &v = img_warp_vid[img_warp_channel_of(path)];
    img_warp_entry *e = entry(path, false);
    if (!e) return -1;
    // Table work comes before fill_warp because it settles which buffer the record must name.
    if (e->valid) put_tables(*e);
    else zero_tables(*e);
    geo_warp_control r;
    fill_warp(path, r);
    const int rv = img_warp_post.post_warp(&r);
    // Limited to paths with zero in bits 8 to 11. The dummy window sizes are divisors below, so a
    // zero width or height skips the update.
    if ((path & 0xf00) == 0 && v.dummy.w && v.dummy.h) {
        // The chroma filter's radius follows the scaling the warp now does.
        const UW out_h = img_cfg_get_flag_a() == 2 ? v.out_h / 2 : v.out_h;
        // Scales the Q16 crop width from dummy-window to CFA units, then drops the fraction. A
        // crop of 1920 << 16 with cfa_w 1000 and a dummy width of 2000 gives 960. The product is
        // formed in 64 bits because a Q16 width times a pixel count overflows 32.
        const uint64_t cw = (uint64_t(v.crop.right_bot_x - v.crop.left_top_x) * v.cfa_w / v.dummy.w) >> 16;
        const uint64_t ch = (uint64_t(v.crop.right_bot_y - v.crop.left_top_y) * v.cfa_h / v.dummy.h) >> 16;
        img_dsp_adapt_chroma_radius(v.out_w, out_h, UW(cw), UW(ch));
    }
    return rv;
}

extern "C" int img_ca_set(UW path, UW reserved)
{
    if ((path & 0xf) != 0) return still_set(path & 0xf, true);
    if (!video_path(path, "img_ca_set")) return -1;
    img_warp_entry *e = entry(path, true);
    if (!e) return -1;
    if (e->valid) put_tables(*e);
    else zero_tables(*e);
    ca_warp_control r;
    fill_ca(path, r);
    // Must precede the post, since post_ca_iav takes the route from ca_route.
    route_of(path, ca_route);
    return img_warp_post.post_ca(&r);
}

// Reports the record a post would carry, without posting or switching buffers. For a still mode
// without valid tables the query runs calc_still_warp_param, which can allocate the still tables
// and clears the vertical ones.
extern "C" int img_warp_get_info(UW path, geo_warp_control *rec)
{
    if (rec && (path & 0xf) != 0) return still_warp_records(path & 0xf, rec, nullptr, nullptr, nullptr);
    if (!rec || !video_path(path, "img_warp_get_info") || !entry(path, false)) return -1;
    fill_warp(path, *rec);
    const img_warp_entry &e = *entry(path, false);
    // fill_warp turns the vertical pass on even for a disabled entry; the report shows it as off
    // unless input_enable is set.
    if (!e.valid && !e.input_enable) {
        rec->vert_warp_enable = 0;
        rec->vert_warp_grid_array_width = rec->vert_warp_grid_array_height = 0;
        rec->vert_warp_horz_grid_spacing_exponent = rec->vert_warp_vert_grid_spacing_exponent = 0;
    }
    return 0;
}

extern "C" int img_ca_get_info(UW path, ca_warp_control *rec)
{
    if (rec && (path & 0xf) != 0) return img_ca_still_get_info(path & 0xf, rec);
    if (!rec || !video_path(path, "img_ca_get_info") || !entry(path, true)) return -1;
    fill_ca(path, *rec);
    return 0;
}

// Posts a caller's CA record. Enables above 1 are corrected to 1 in the caller's own record, and
// the post still goes out; -2 then reports the correction, unless the post itself failed, in which
// case its negative result is returned.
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
    if (!entry(path, true)) return -1;
    img_warp_entry &e = *entry(path, true);
    // The horizontal address alone decides whether the caller brought tables. When it is zero,
    // both addresses in the caller's record are replaced by the entry's own.
    if (rec->warp_horizontal_table_address == 0) {
        // No tables of the caller's: zeroed ones with a zero grid.
        zero_tables(e);
        // zero_tables returns early when written is clear, so the clearing is done here without
        // that condition.
        memset(e.dsp_hor, 0, sizeof e.dsp_hor);
        memset(e.dsp_ver, 0, sizeof e.dsp_ver);
        cache_clean_d_range(e.dsp_hor, sizeof e.dsp_hor);
        cache_clean_d_range(e.dsp_ver, sizeof e.dsp_ver);
        rec->horz_pass_grid_array_width = rec->horz_pass_grid_array_height = 0;
        rec->horz_pass_horz_grid_spacing_exponent = rec->horz_pass_vert_grid_spacing_exponent = 0;
        rec->warp_horizontal_table_address = addr(e.dsp_hor[e.buf]);
        rec->warp_vertical_table_address = addr(e.dsp_ver[e.buf]);
    }
    // Stored after the correction above, so it is 0 or 1. fill_ca consults it later, when the
    // entry has no valid tables.
    if (store) e.input_enable = rec->enable;
    route_of(path, ca_route);
    const int rv = img_warp_post.post_ca(rec);
    return rv < 0 ? rv : fixed ? -2 : rv;
}

extern "C" int img_dsp_set_ca_config(UW path, ca_warp_control *rec) { return _img_dsp_set_ca_config(path, rec, 1); }

// Posts a caller's warp, or the default one when rec is null or names no horizontal table. Tables
// and digital zoom are taken independently: a record with only zoom_x set keeps the default tables
// but supplies its own windows. Still modes are stored rather than posted and return 0.
extern "C" int set_warp_config(UW path, const geo_warp_control *rec, const void *, const void *, const void *)
{
    if ((path & 0xf) != 0 && (path & 0xf) < IMG_MODE_NUMBER) return still_user_warp(path & 0xf, rec), 0;
    if (!video_path(path, "set_warp_config")) return -1;
    if (!entry(path, false)) return -1;
    img_warp_entry &e = *entry(path, false);
    geo_warp_control r;
    const bool own_tables = rec && rec->warp_horizontal_table_address;
    if (!own_tables) {
        // The built-in tables: zeroed, with the default vertical pass.
        const UB valid = e.valid;
        // With valid at 0, fill_warp takes its disabled branch. The flag is put back afterwards,
        // so the next img_warp_set copies the calculated tables in again.
        e.valid = 0;
        zero_tables(e);
        fill_warp(path, r);
        e.valid = valid;
    } else {
        // Filled from the current state first, so that windows, binning, group and route hold
        // values before the caller's table fields replace theirs.
        fill_warp(path, r);
        log_printf("set_warp_config(): user_defined_warp");
        r.warp_control = rec->warp_control;
        // The caller's tables are posted by address, without a copy or cache clean here, so they
        // must already be in memory for the DSP and stay there while it reads.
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
    // zoom_x is the switch for the whole window group; a record that sets only zoom_y is ignored
    // here.
    if (rec && rec->zoom_x) user_dz(*rec, r);
    return img_warp_post.post_warp(&r);
}

// Copies 64 bytes of the vertical table in the currently selected buffer, so buf64 must have room
// for that many. It reads channel 0 of the first kind whatever the rest of the path says.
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

// Logs the sizes as Perl variable assignments; the chroma sizes are the luma sizes halved,
// rounding down.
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

// ---- still modes ----

namespace {

constexpr UW STILL_TABLES_ALIGN = 32;

// Among the still modes, these two carry separate luma and chroma passes and get a 64-pixel margin
// in the default grid.
bool m36(UW mode) { return mode == 3 || mode == 6; }

// An exponent e stands for a grid spacing of 16 << e pixels. Returns the smallest one, from start
// up, at which the intervals span size, stopping at 12. For 31 intervals and 1920 pixels: 496 and
// 992 fall short, 1984 covers, so the result is 2.
UB exp_cover(UW intervals, UW size, UB start)
{
    UB e = start;
    while (e < 12 && (uint64_t(intervals) << (e + 4)) < size) e++;
    return e;
}
// Grid points are the intervals rounded up, plus one for the closing edge: 1920 at exponent 2 is
// 30 intervals and 31 points; 1080 at exponent 1 is 34 intervals and 35 points.
UB count_of(UW size, UB e) { return UB(((size + (1u << (e + 4)) - 1) >> (e + 4)) + 1); }
// Horizontal goes in the low nibble and vertical in the high one: ex 2 and ey 1 pack to 0x12.
UB pack_exp(UB ex, UB ey) { return UB((ex & 0xf) | (ey & 0xf) << 4); }

// A pass that is off gets table address 0, while its grid numbers are still carried over.
img_warp_pass_desc desc_of(const img_warp_still_grid &g, const void *table)
{
    return img_warp_pass_desc{g.on, pack_exp(g.ex, g.ey), minus1(g.w), minus1(g.h), g.on ? addr(table) : 0u};
}

// A zeroed vertical-pass grid over w x h: horizontal exponent from 0 while 31 intervals fall
// short, vertical from 0 while 47 do.
img_warp_still_grid zero_pass(UW w, UW h)
{
    // For 1920 x 1080 this gives exponents 2 and 1 and a grid of 31 x 35. A size of zero still
    // yields one point in each direction.
    img_warp_still_grid g{1, 0, 0, exp_cover(31, w, 0), exp_cover(47, h, 0)};
    g.w = count_of(w, g.ex), g.h = count_of(h, g.ey);
    return g;
}

// The quick-view size the warp core keeps for the mode's slot.
void qv_size(UW mode, UW *w, UW *h)
{
    const img_warp_core_state &c = img_warp_core;
    // A mode or slot outside the range falls back to slot 0, which keeps the index within the
    // three slots.
    const UB slot = mode < IMG_MODE_NUMBER && c.slot[mode] < 3 ? c.slot[mode] : 0;
    *w = c.still[slot].qv[2], *h = c.still[slot].qv[3];
}

// The windows, zoom and CFA size of the still's last calculation.
void fill_still_windows(const img_warp_still &s, geo_warp_control &r)
{
    r.actual_left_top_x = s.crop.left_top_x;
    r.actual_left_top_y = s.crop.left_top_y;
    r.actual_right_bot_x = s.crop.right_bot_x;
    r.actual_right_bot_y = s.crop.right_bot_y;
    r.zoom_x = zoom_of(s.out_w, s.crop.left_top_x, s.crop.right_bot_x);
    r.zoom_y = zoom_of(s.out_h, s.crop.left_top_y, s.crop.right_bot_y);
    r.hor_skew_phase_inc = UW(s.hor_skew);
    r.dummy_window_x_left = UH(s.dummy.x);
    r.dummy_window_y_top = UH(s.dummy.y);
    r.dummy_window_width = UH(s.dummy.w);
    r.dummy_window_height = UH(s.dummy.h);
    r.cfa_output_width = UH(s.cfa_w);
    r.cfa_output_height = UH(s.cfa_h);
}

// Builds the records from the calculated tables when there are any, else from the mode's default.
// Any output pointer may be null. When the default fails, the outputs are still written, with the
// windows set and the passes off, and the negative result is returned.
int still_warp_records(UW mode, geo_warp_control *rec, img_warp_pass_desc *pass, img_warp_pass_desc *luma,
                       img_warp_pass_desc *chroma)
{
    img_warp_still *sp = img_warp_still_of(mode);
    if (!sp) return -1;
    const img_warp_still &s = *sp;
    geo_warp_control r{};
    img_warp_pass_desc pd[IMG_WARP_STILL_PASSES]{}, ld{}, cd{};
    int rv = 0;
    if (s.valid && s.t) {
        r.warp_control = 1;
        r.warp_horizontal_table_address = addr(s.t->hor);
        r.warp_vertical_table_address = addr(s.t->ver);
        r.grid_array_width = minus1(s.hor.w);
        r.grid_array_height = minus1(s.hor.h);
        r.horz_grid_spacing_exponent = s.hor.ex;
        r.vert_grid_spacing_exponent = s.hor.ey;
        r.vert_warp_enable = 1;
        r.vert_warp_grid_array_width = minus1(s.ver.w);
        r.vert_warp_grid_array_height = minus1(s.ver.h);
        r.vert_warp_horz_grid_spacing_exponent = s.ver.ex;
        r.vert_warp_vert_grid_spacing_exponent = s.ver.ey;
        for (UW p = 0; p < IMG_WARP_STILL_PASSES; p++) pd[p] = desc_of(s.pass[p], s.t->pass[p]);
        if (m36(mode)) ld = desc_of(s.luma, s.t->luma), cd = desc_of(s.chroma, s.t->chroma);
    } else {
        rv = calc_still_warp_param(mode, &r, pd, &ld, &cd);
    }
    fill_still_windows(s, r);
    if (rec) *rec = r;
    if (pass) memcpy(pass, pd, sizeof pd);
    if (luma) *luma = ld;
    if (chroma) *chroma = cd;
    return rv;
}

// Without valid CA tables the record stays all zero, enable included.
void fill_still_ca(const img_warp_still &s, ca_warp_control &r)
{
    r = {};
    if (s.ca_valid && s.t) {
        r.horz_warp_enable = r.vert_warp_enable = 1;
        r.horz_pass_grid_array_width = minus1(s.ca_hor.w);
        r.horz_pass_grid_array_height = minus1(s.ca_hor.h);
        r.horz_pass_horz_grid_spacing_exponent = s.ca_hor.ex;
        r.horz_pass_vert_grid_spacing_exponent = s.ca_hor.ey;
        r.vert_pass_grid_array_width = minus1(s.ca_ver.w);
        r.vert_pass_grid_array_height = minus1(s.ca_ver.h);
        r.vert_pass_horz_grid_spacing_exponent = s.ca_ver.ex;
        r.vert_pass_vert_grid_spacing_exponent = s.ca_ver.ey;
        r.red_scale_factor = s.red_scale;
        r.blue_scale_factor = s.blue_scale;
        r.warp_horizontal_table_address = addr(s.t->ca_hor);
        r.warp_vertical_table_address = addr(s.t->ca_ver);
    }
    r.enable = UB(r.horz_warp_enable || r.vert_warp_enable);
}

// What the last update of each still mode wrote for its parameter block.
struct still_post {
    UB done;
    geo_warp_control warp;
    ca_warp_control ca;
};
still_post still_posts[IMG_MODE_NUMBER];

// The still update: the tables made visible to the DSP, the records kept for the still block.
int still_set(UW mode, bool ca)
{
    img_warp_still *s = img_warp_still_of(mode);
    if (!s) return -1;
    still_post &p = still_posts[mode];
    if (s->t) cache_clean_d_range(s->t, sizeof *s->t);
    if (ca) {
        fill_still_ca(*s, p.ca);
    } else {
        // A mode without a default (8 to 10) keeps its warp off.
        if (still_warp_records(mode, &p.warp, nullptr, nullptr, nullptr) < 0) {
            p.warp = {};
            fill_still_windows(*s, p.warp);
        }
    }
    p.done = 1;
    return 0;
}

// A caller-made warp for a still mode: its tables and grids when it names a horizontal table,
// else the mode's default; its windows and zoom when its zoom_x is set. Kept for the still block.
void still_user_warp(UW mode, const geo_warp_control *rec)
{
    still_post &p = still_posts[mode];
    const img_warp_still *s = img_warp_still_of(mode);
    geo_warp_control r{};
    if (rec && rec->warp_horizontal_table_address) {
        log_printf("set_warp_config(): user_defined_warp");
        r = *rec;
        // Replaces the windows copied from the caller; they return only through user_dz, when
        // zoom_x is set.
        fill_still_windows(*s, r);
    } else if (calc_still_warp_param(mode, &r, nullptr, nullptr, nullptr) < 0) {
        fill_still_windows(*s, r);
    }
    if (rec && rec->zoom_x) user_dz(*rec, r);
    p.warp = r;
    p.done = 1;
}

}  // namespace

// Forgets the heap pointers, so the next use allocates new zeroed tables, and clears done, so
// img_warp_still_block_images returns -1 until a mode is updated again. The video entries in
// img_warp_vid are not touched.
extern "C" void img_warp_store_reset(void)
{
    for (img_warp_still &s : img_warp_stl) s = {};
    img_warp_half[0] = img_warp_half[1] = nullptr;
    for (still_post &p : still_posts) p = {};
}

extern "C" img_warp_still *img_warp_still_of(UW mode)
{
    if (mode == 0 || mode >= IMG_MODE_NUMBER) return nullptr;
    // Mode 10 has set 2, modes 5 to 7 share set 1 and the remaining modes share set 0, so a change
    // to one mode's state reaches the others of its set.
    return &img_warp_stl[mode == 10 ? 2 : (mode >= 5 && mode <= 7) ? 1 : 0];
}

// On failure s->t stays null, so callers must cope with that and a later call tries again.
extern "C" img_warp_still_tables *img_warp_still_tables_of(img_warp_still *s)
{
    if (!s) return nullptr;
    if (!s->t) {
        void *a = nullptr, *raw = nullptr;
        if (get_mpl_align_buf_heap(&a, &raw, sizeof(img_warp_still_tables), STILL_TABLES_ALIGN, 1) != 0 || !a) {
            log_printf("img_warp: no room for the still tables (%d bytes)", int(sizeof(img_warp_still_tables)));
            return nullptr;
        }
        memset(a, 0, sizeof(img_warp_still_tables));
        s->t = static_cast<img_warp_still_tables *>(a);
    }
    return s->t;
}

// Works out the default for modes 1 to 7: horizontal pass off, vertical passes on over zeroed
// tables. If the tables cannot be allocated it still succeeds, with table addresses of 0. Each
// output may be null.
extern "C" int calc_still_warp_param(UW mode, geo_warp_control *rec, img_warp_pass_desc pass[IMG_WARP_STILL_PASSES],
                                     img_warp_pass_desc *luma, img_warp_pass_desc *chroma)
{
    if (mode < 1 || mode > 7) {
        log_printf_color(COLOR_RED, "calc_still_warp_param(): Unknown mode %d", int(mode));
        return -1;
    }
    img_warp_still &s = *img_warp_still_of(mode);
    img_warp_still_tables *t = img_warp_still_tables_of(&s);
    const bool margin = m36(mode);
    const UW w = s.cfa_w + (margin ? 64 : 0), h = s.cfa_h + (margin ? 64 : 0);
    // For mode 3 at 1920 x 1080 the margin makes 1984 x 1144. Then ex is 2, as 31 intervals of 64
    // are exactly 1984, and ey is 1, raised to 2 by the next line.
    UB ex = s.cfa_w > 1920 ? 3 : exp_cover(31, w, 0), ey = exp_cover(47, h, 0);
    if (margin) ex = ex < 2 ? 2 : ex, ey = ey < 2 ? 2 : ey;
    // Counted without the margin, which is added below. Continuing the example, 31 columns become
    // 32, and 18 rows become 19 because 1080 is not a multiple of 16.
    UB cols = count_of(s.cfa_w, ex), rows = count_of(s.cfa_h, ey);
    if (margin) {
        cols = UB(cols + (ex < 3 ? 64u >> (ex + 4) : 1u));
        if (s.cfa_h % 16) rows++;
    }
    UW qw = 0, qh = 0;
    qv_size(mode, &qw, &qh);
    const img_warp_still_grid vg = zero_pass(qw, qh);
    if (t) {
        // Zeroed tables under the enabled passes: they move nothing.
        memset(t->ver, 0, sizeof t->ver), memset(t->pass, 0, sizeof t->pass);
        memset(t->luma, 0, sizeof t->luma), memset(t->chroma, 0, sizeof t->chroma);
    }
    if (rec) {
        geo_warp_control r{};
        // The horizontal pass stays off, which is why t->hor is not cleared above although its
        // address and grid are filled in.
        r.warp_control = 0;
        r.warp_horizontal_table_address = t ? addr(t->hor) : 0;
        r.warp_vertical_table_address = t ? addr(t->ver) : 0;
        r.grid_array_width = minus1(cols);
        r.grid_array_height = minus1(rows);
        r.horz_grid_spacing_exponent = ex;
        r.vert_grid_spacing_exponent = ey;
        r.vert_warp_enable = 1;
        r.vert_warp_grid_array_width = minus1(vg.w);
        r.vert_warp_grid_array_height = minus1(vg.h);
        r.vert_warp_horz_grid_spacing_exponent = vg.ex;
        r.vert_warp_vert_grid_spacing_exponent = vg.ey;
        fill_still_windows(s, r);
        *rec = r;
    }
    if (pass)
        for (UW p = 0; p < IMG_WARP_STILL_PASSES; p++) {
            // A pass with no size of its own takes the quick-view grid.
            const bool sized = s.pass_w[p] && s.pass_h[p];
            pass[p] = desc_of(sized ? zero_pass(s.pass_w[p], s.pass_h[p]) : vg, t ? t->pass[p] : nullptr);
        }
    const img_warp_pass_desc off{};
    // Luma uses a quarter of the CFA size and chroma half: 1920 x 1080 gives 480 x 270 and a 31 x
    // 18 luma grid, and 960 x 540 and a 31 x 35 chroma grid.
    if (luma) *luma = margin ? desc_of(zero_pass(s.cfa_w / 4, s.cfa_h / 4), t ? t->luma : nullptr) : off;
    if (chroma) *chroma = margin ? desc_of(zero_pass(s.cfa_w / 2, s.cfa_h / 2), t ? t->chroma : nullptr) : off;
    return 0;
}

extern "C" int img_warp_still_get_info(UW mode, geo_warp_control *rec, img_warp_pass_desc pass[IMG_WARP_STILL_PASSES],
                                       img_warp_pass_desc *luma, img_warp_pass_desc *chroma)
{
    return still_warp_records(mode, rec, pass, luma, chroma);
}

extern "C" int img_ca_still_get_info(UW mode, ca_warp_control *rec)
{
    const img_warp_still *s = img_warp_still_of(mode);
    if (!s || !rec) return -1;
    fill_still_ca(*s, *rec);
    return 0;
}

extern "C" int img_ca_still_disable(UW mode)
{
    img_warp_still *s = img_warp_still_of(mode);
    if (!s) return -1;
    // The flag belongs to the shared set, so other modes of that set also lose CA at their next
    // update; only this mode's stored record is rewritten now.
    s->ca_valid = 0;
    return still_set(mode, true);
}

// Hands out the records stored by the last update in the form the still block needs. Returns -1 if
// the mode is out of range or was never updated, else 1 or 0 for the horizontal warp being on or
// off. Either buffer may be null.
extern "C" int img_warp_still_block_images(UW mode, UB warp_body[76], UB ca_body[24])
{
    if (mode == 0 || mode >= IMG_MODE_NUMBER || !still_posts[mode].done) return -1;
    const still_post &p = still_posts[mode];
    if (warp_body) memcpy(warp_body, &p.warp, 76);   // the command's fields, from warp_control on
    if (ca_body) ca_body_of(p.ca, ca_body);   // the command's fields, from horz_warp_enable on
    return p.warp.warp_control ? 1 : 0;
}
