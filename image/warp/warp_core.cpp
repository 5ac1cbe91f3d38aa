// The warp core's state and operations: every setter stores its arguments; where the DSP state
// allows it (encoding, video path, not in timer mode) the calculation runs at once: the VIN window
// trimmed against tiny scaling, the crop window from zoom and shift, the dummy window around it,
// the CFA size under the image-DSP clock, then the warp and CA tables for that geometry, posted.
// Otherwise the values wait in the state for the next calculation.
#include "imgwarp/warp_core.h"

#include <cstring>
#include <initializer_list>

#include <arch/hal.h>
#include <core/print.h>
#include <dsp/dsp.h>
#include <dsp/iav_status.h>
#include <dsp/vdsp.h>

#include "aaa/sensor.h"
#include "imgwarp/warp_table.h"

// Holds what was requested: zoom, shifts, sources, main windows and the still slots. A setter that
// may not calculate now leaves its value here, and the next calculation picks it up. The
// calculation writes back vin_w, vin_h and warp_disabled; its other results go to img_warp_geo,
// img_warp_vid and the still blocks.
img_warp_core_state img_warp_core;

namespace {

using i64 = int64_t;
// 1.0 in the Q16 form used for zoom factors and ratios; 0x18000 is 1.5.
constexpr UW ONE = 0x10000;
constexpr int ENC_OP_RAW_JPEG = 5, ENC_OP_TIMER = 6;
constexpr UW SENSOR_1296_ID = 0x26;   // the sensor whose 1296-line mode is cut to 1280

// ---- what the core reads of the sensor and the DSP ----

// A sampling factor of the sensor's (numerator over denominator: 2 / 1 for 2x binning).
UW ratio_factor(UB num, UB den) { return num && den && num >= den ? UW(num / den) : 1; }

// The decimation word holds the vertical factor in bits 0-7 and the horizontal one in bits 8-15,
// with bit 16 set only when they differ. A vertical 2 with a horizontal 4 gives 0x10402, and 2 in
// both gives 0x0202. dec_v and dec_h take it apart.
int sensor_vin_window(img_warp_ssr_win *out)
{
    sensor_mode_info mi{};
    const INT cur = SENSOR_MODE_CURRENT;
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi) != 0) return -1;
    const UW fh = ratio_factor(mi.h_num, mi.h_den), fv = ratio_factor(mi.v_num, mi.v_den);
    *out = img_warp_ssr_win{mi.window.cap_x, mi.window.cap_y, mi.window.cap_width, mi.window.cap_height, 0,
                            (fv & 0xff) | (fh & 0xff) << 8 | (fh != fv ? 1u << 16 : 0u)};
    // A window without width or height counts as a failure, though the output has been written by
    // then.
    return out->width && out->height ? 0 : -1;
}

// The rate is rounded to the nearest whole frame: 60000 / 1001 becomes (60000 + 500) / 1001 = 60.
// Plain division would give 59 and miss the test for 60 in calc_video. The units are checked for
// zero before dividing, and the captured height stands in when the mode gives no frame length.
int sensor_frame_timing(UW *fps, UW *lines)
{
    sensor_mode_info mi{};
    const INT cur = SENSOR_MODE_CURRENT;
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi) != 0 || !mi.rate.units) return -1;
    *fps = (mi.rate.time_scale + mi.rate.units / 2) / mi.rate.units;
    *lines = mi.frame_length_lines ? mi.frame_length_lines : mi.window.cap_height;
    return 0;
}

// The default pipe kind is 0, and with it img_warp_core_set_pipe_ratio, which wants kind 1,
// returns -1.
UB normal_pipe() { return 0; }

int hal_idsp(UW *hz)
{
    // A frequency of 0 is turned into -1, because calc_video recognises failure only by a negative
    // result. On failure *hz is left alone.
    const int f = hal_get_idsp_clock_freq();
    if (f <= 0) return f < 0 ? f : -1;
    *hz = UW(f);
    return 0;
}

// A failed query gives 0, which does not match SENSOR_1296_ID, so calc_video then leaves the
// height uncut.
UW sensor_word0()
{
    sensor_hw_spec hw{};
    return sensor_dev_get(0, SENSOR_CMD_DEV_GET_HW_SPEC, nullptr, &hw) == 0 ? hw.bus_addr : 0;
}

// Packs the factors in the same layout as sensor_vin_window.
UW decimation_word(const sensor_geometry &g)
{
    const UW fh = ratio_factor(g.h_num, g.h_den), fv = ratio_factor(g.v_num, g.v_den);
    return (fv & 0xff) | (fh & 0xff) << 8 | (fh != fv ? 1u << 16 : 0u);
}

// The current mode's geometry and the sensor's calibration window (the second mode table's first
// mode, which the calibrations capture).
int sensor_full_view(img_warp_ssr_win *mode_geo, img_warp_ssr_win *full_geo)
{
    const sensor_geometry_query cur{0, SENSOR_MODE_CURRENT}, full{2, INT(0x80000000u)};
    sensor_geometry gc{}, gf{};
    // Neither output is written unless both queries succeed and the full window has a size.
    // to_full_view then leaves the windows where they are.
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_GEOMETRY_INFO, &cur, &gc) != 0 ||
        sensor_cfg_get(0, SENSOR_CMD_CFG_GET_GEOMETRY_INFO, &full, &gf) != 0 || !gf.width || !gf.height)
        return -1;
    *mode_geo = img_warp_ssr_win{gc.start_x, gc.start_y, gc.width, gc.height, 0, decimation_word(gc)};
    *full_geo = img_warp_ssr_win{gf.start_x, gf.start_y, gf.width, gf.height, 0, decimation_word(gf)};
    return 0;
}

int dsp_mode() { return get_dsp_operation_mode(); }
int enc_op_mode() { return get_dsp_encode_op_mode(); }

// ---- helpers ----

UW q1(UW v) { return v ? v : ONE; }   // a zero factor counts as 1.0

// The low four bits of a path are its mode, and 0 is video: 0xa00 and 0x10a00 are both video
// paths.
bool is_video(UW path) { return (path & 0xf) == 0; }
UW mode_of(UW path) { return path & 0xf; }

UW channel_of(UW path) { return img_warp_channel_of(path); }

// Several modes share a slot: img_warp_core_init gives modes 5, 6 and 7 slot 1. A mode out of
// range is looked up as mode 0, and a slot number of 3 or more falls back to slot 0, so the index
// stays within 0 to 2.
img_warp_still_slot &slot_of(UW mode)
{
    const UW m = mode < IMG_MODE_NUMBER ? mode : 0;
    return img_warp_core.still[img_warp_core.slot[m] < 3 ? img_warp_core.slot[m] : 0];
}

// A zero byte counts as 1, which keeps by_factor from dividing by zero.
UW dec_v(UW d) { return (d & 0xff) ? (d & 0xff) : 1; }
UW dec_h(UW d)
{
    // The horizontal byte counts only when the upper half says that the factors differ; otherwise
    // the low byte serves both directions. So 0x10402 gives 4, while 0x0202 and 0x0002 both give
    // 2.
    const UW f = (d >> 16) ? ((d >> 8) & 0xff) : (d & 0xff);
    return f ? f : 1;
}

i64 by_factor(i64 v, UW factor)
{
    // A shift count of 255 selects the real division. The two forms round negative values
    // differently: -3 >> 1 gives -2, while -4 / 3 gives -1.
    const UW sft = img_warp_core_get_sft(factor);
    return sft == 255 ? v / i64(factor) : (v >> sft);
}

// Whether a change of the video geometry may be calculated and posted now. `dzoom_rule`: the
// digital-zoom and forced-recalculation form, without the still-capture alternative.
bool may_update(UW path, bool dzoom_rule)
{
    const img_warp_core_env &env = img_warp_env;
    // Returning false is not an error for the setters: they have already stored the value and
    // report 0.
    if (env.dsp_mode() != DSP_MODE_ENCODE || !is_video(path)) return false;
    const int op = env.enc_op_mode();
    if (op == ENC_OP_TIMER) return false;
    // In this mode the still-capture state decides. With capture mode 1 and busy 1, a zoom or
    // source change may go ahead but the `dzoom_rule` form may not. Capture mode 3 with busy 1
    // refuses both, and capture mode 0 refuses in every case.
    if (op == ENC_OP_RAW_JPEG) {
        const int scm = env.still_cap_mode(), busy = env.preproc_busy();
        const bool a = scm != 0 && busy != 1;
        const bool b = !dzoom_rule && (scm == 1 || scm == 2);
        return a || b;
    }
    return true;
}

// Calculate with `flags` and post what `post_warp` / `post_ca` say, with the failure lines of
// one side ("" or "left " / "right ").
int update(UW path, UW flags, bool post_warp, bool post_ca, const char *side)
{
    int r = img_warp_core_calc(path, flags);
    if (r < 0) {
        log_printf((flags & IMG_WARP_CALC_WARP) ? "calc %swarp fail" : "calc %sca fail", side);
        return r;
    }
    // Warp goes out before CA, and a failed warp post keeps the CA from being posted. A step that
    // already succeeded is not taken back.
    if (post_warp && (r = img_warp_set(path, 0)) < 0) {
        log_printf("set %swarp fail", side);
        return r;
    }
    if (post_ca && (r = img_ca_set(path, 0)) < 0) {
        log_printf("set %sca fail", side);
        return r;
    }
    return 0;
}

// A video record also overwrites all still slots, so a zoom meant for one still mode has to be set
// after the video one. A still record touches only the slot of its mode. The digital-zoom factors
// and the shift offsets are left alone in both cases.
void store_zf(const img_warp_zf_rec *r)
{
    img_warp_core_state &s = img_warp_core;
    const UW zx = q1(r->zoom_x), zy = q1(r->zoom_y);
    if (is_video(r->path)) {
        // The comparison has to come before the assignment below. It uses the values after q1, so
        // a request of 0 equals a stored 1.0 and is no change. A record with keep at 0 raises the
        // flag even for the same zoom.
        if (zx != s.zoom_x || zy != s.zoom_y || r->keep == 0) img_warp_geo.zoom_changed = 1;
        s.zoom_x = zx, s.zoom_y = zy;
        s.shift_x = r->shift_x, s.shift_y = r->shift_y;
        s.hor_skew = r->hor_skew, s.ext = r->ext;
        for (img_warp_still_slot &st : s.still) {
            st.zoom_x = zx, st.zoom_y = zy;
            st.shift_x = r->shift_x, st.shift_y = r->shift_y;
            st.hor_skew = r->hor_skew, st.ext = r->ext;
        }
    } else {
        img_warp_still_slot &st = slot_of(mode_of(r->path));
        st.zoom_x = zx, st.zoom_y = zy;
        st.shift_x = r->shift_x, st.shift_y = r->shift_y;
        st.hor_skew = r->hor_skew, st.ext = r->ext;
    }
}

// One table is enough for a source to count as present.
bool has_tables(const img_warp_src &s) { return s.table1 || s.table2; }
const img_warp_info *info_at(UW a) { return reinterpret_cast<const img_warp_info *>(uintptr_t(a)); }

// The grids are defined in the full view: the windows move there (scaled by the ratio of the two
// sampling factors, moved by the offset of the mode's window in it).
void to_full_view(const img_warp_core_env &env, img_warp_build_in &in)
{
    img_warp_view_ratio ratio{1, 1, 1, 1};
    img_warp_ssr_win mode_geo{}, full_geo{};
    // in.crop and in.dummy must be filled before this, as they are moved in place. The copies kept
    // for video in img_warp_vid stay in the sensor mode's pixels. Without the hook, or when it
    // fails, the windows do not move and the ratios stay 1 to 1.
    if (env.full_view && env.full_view(&mode_geo, &full_geo) == 0)
        img_warp_core_calc_video_win(&mode_geo, &full_geo, &in.crop, &in.dummy, &ratio);
    in.fh = ratio.h_num, in.fh_den = ratio.h_den;
    in.fv = ratio.v_num, in.fv_den = ratio.v_den;
}

// A source's tables (when they are used), blend and grid into the builder's input and output.
void take_source(const img_warp_src &src, bool use_tables, img_warp_build_in &in, img_warp_out_desc &od)
{
    // Without the tables flag the builder gets null tables, but still the source's blend, decay
    // and grid size.
    in.a = use_tables ? info_at(src.table1) : nullptr;
    in.b = use_tables ? info_at(src.table2) : nullptr;
    in.blend = src.blend, in.decay = src.decay;
    od.grid_w = src.grid_w, od.grid_h = src.grid_h;
}

// The video calculation.
int calc_video(UW path, UW flags)
{
    img_warp_core_state &s = img_warp_core;
    img_warp_geo_state &g = img_warp_geo;
    const img_warp_core_env &env = img_warp_env;
    const UW ch = channel_of(path);

    g.pipe_kind = env.pipe_kind();
    UW fps = 0, lines = 0;
    // The failure returns in this function all come before img_warp_vid is written, so the
    // previous windows and sizes remain readable. Fields of img_warp_geo may already have changed
    // by then.
    int r = env.frame_timing(&fps, &lines);
    if (r < 0) {
        log_printf("img_warp_core_calc_cfa_win(): Cannot get frame timing!!!");
        return r;
    }
    img_warp_ssr_win vin{};
    if ((r = env.vin_window(&vin)) < 0) {
        log_printf("img_warp_core_calc(): Cannot get vin window");
        return r;
    }
    const UW fh = dec_h(vin.decimation), fv = dec_v(vin.decimation);

    // Effective zoom, and the shifts in the sensor mode's pixels.
    UW zx = q1(s.zoom_x), zy = q1(s.zoom_y);
    // The product of two Q16 factors needs 64 bits: 1.5 times 2.0 is 0x18000 * 0x20000 =
    // 0x300000000, and the shift brings it back to 0x30000, which is 3.0. A digital factor of 0 or
    // 1.0 leaves the zoom as it is.
    if (s.dz_x && s.dz_x != ONE) zx = UW((uint64_t(zx) * s.dz_x) >> 16);
    if (s.dz_y && s.dz_y != ONE) zy = UW((uint64_t(zy) * s.dz_y) >> 16);
    // The shift is divided by the sampling factor first and the channel's offset is added
    // afterwards, so the offset counts in the mode's own pixels. A shift of 40 at a factor of 2
    // with an offset of 3 gives 23.
    const i64 sx = by_factor(s.shift_x, fh) + s.ofs_x[ch], sy = by_factor(s.shift_y, fv) + s.ofs_y[ch];
    const W skew = W(by_factor(s.hor_skew, fh));
    const UW ext = UW(by_factor(i64(s.ext), fv));
    // A main window that was never set takes the size of the VIN window, as it is before any
    // trimming below.
    const UW main_w = s.main_w[ch] ? s.main_w[ch] : vin.width, main_h = s.main_h[ch] ? s.main_h[ch] : vin.height;

    // The shared geometry state is refreshed before the helpers run, and tiny_applied starts at 0
    // so that the last calculation's value does not carry over.
    g.tiny_applied = 0;
    g.pre_tiny_vin_w = 0;
    g.shift_x = W(sx);
    g.hor_skew = skew;
    g.vin_start_x = vin.start_x, g.vin_start_y = vin.start_y;
    g.dec_h = fh, g.dec_v = fv;
    g.main_w = main_w, g.main_h = main_h;
    g.reduce_vin_win = g.reduce_vin_win ? 1 : 0;
    UW vw = vin.width, vh = vin.height;
    // One sensor's 1296-line mode feeds 60 frames of 1080p or 720p from 1280 lines.
    if ((main_w == 1920 || main_w == 1280) && fps == 60 && vh == 1296 && env.sensor_word0() == SENSOR_1296_ID) vh = 1280;
    // Takes vw and vh by pointer and may change them, so the crop, dummy and CFA steps below have
    // to use these and not vin.width and vin.height.
    img_warp_core_fit_vin(&vw, &vh, main_w);
    s.vin_w = vw, s.vin_h = vh;

    img_warp_q16_win crop{};
    img_warp_core_calc_ssr_crop_win(vw, vh, zx, zy, g.shift_x, W(sy), ext, &crop);
    img_warp_win dummy{};
    // Needs the finished crop, as the dummy window is laid around it.
    img_warp_core_calc_eis_dummy_win(path, vw, vh, &crop, main_h, &dummy);

    UW hz = 0;
    if ((r = env.idsp_hz(&hz)) < 0) {
        log_printf("img_warp_core_calc_cfa_win(): Cannot get idsp freq!!!");
        return r;
    }
    // The fields are filled by position, so their order has to match the declaration of
    // img_warp_cfa_in. Line count, frame rate and clock go in because the CFA size depends on what
    // the image DSP can process in time.
    img_warp_cfa_in ci{dummy.w, dummy.h, main_w, main_h, vw, vh, lines, fps, hz,
                       s.cfa_at_main, s.keep_aspect, s.cfa_override, s.cfa_override_w, s.cfa_override_h};
    UW cfa_w = 0, cfa_h = 0;
    img_warp_core_cfa_size(&ci, &cfa_w, &cfa_h);

    // The results are kept per channel for img_warp_core_get_info and img_warp_core_get_dummy_win.
    // They are stored before to_full_view, so they describe the sensor mode's window.
    img_warp_video &v = img_warp_vid[ch];
    v.crop = crop;
    v.dummy = dummy;
    v.cfa_w = cfa_w, v.cfa_h = cfa_h;
    v.out_w = main_w, v.out_h = main_h;
    v.hor_skew = skew;

    const bool use_tables = (flags & IMG_WARP_CALC_TABLES) != 0;
    // Worked out anew in every video calculation: the disable flag counts only without the tables
    // flag, and the next run without it turns the warp on again. Meanwhile
    // img_warp_core_has_warp_src reports no video warp.
    s.warp_disabled = !use_tables && (flags & IMG_WARP_CALC_DISABLE);
    img_warp_build_in in{};
    in.enable = s.warp_disabled ? 0 : 1;
    in.pipe_kind = g.pipe_kind;
    in.ch = ch;
    in.crop = crop;
    in.dummy = dummy;
    in.rotation = s.rotation;
    to_full_view(env, in);
    img_warp_out_desc od{main_w, main_h, s.raw_w, s.raw_h, 0, 0, cfa_w, cfa_h};
    if (flags & IMG_WARP_CALC_WARP) {
        const img_warp_src &src = s.warp[ch];
        take_source(src, use_tables, in, od);
        img_warp_build_config(path, &in, &od);
    }
    // Uses the same input and output records as the warp and overwrites the source fields and
    // `enable` in them, so it has to come after the warp has been built. CA is enabled by its
    // source having a table, not by warp_disabled.
    if (flags & IMG_WARP_CALC_CA) {
        const img_warp_src &src = s.ca[ch];
        take_source(src, use_tables, in, od);
        in.enable = has_tables(src) ? 1 : 0;
        img_ca_build_config(path, &in, &od);
    }
    return 0;
}

// The still windows and tables of a mode: its slot's zoom, shift and margins over the sensor's
// window, re-expressed in the full view, and the tables built from the still sources.
int calc_still_tables(UW path, UW flags)
{
    const UW mode = mode_of(path);
    img_warp_core_state &s = img_warp_core;
    img_warp_geo_state &g = img_warp_geo;
    const img_warp_core_env &env = img_warp_env;
    const img_warp_still_slot &st = slot_of(mode);
    img_warp_ssr_win vin{};
    int r = env.vin_window(&vin);
    if (r < 0) {
        log_printf("img_warp_core_calc(): Cannot get vin window");
        return r;
    }
    const UW fh = dec_h(vin.decimation), fv = dec_v(vin.decimation);
    UW zx = q1(st.zoom_x), zy = q1(st.zoom_y);
    if (st.dz_x && st.dz_x != ONE) zx = UW((uint64_t(zx) * st.dz_x) >> 16);
    if (st.dz_y && st.dz_y != ONE) zy = UW((uint64_t(zy) * st.dz_y) >> 16);
    const i64 sx = by_factor(st.shift_x, fh) + st.ofs_x, sy = by_factor(st.shift_y, fv) + st.ofs_y;
    const W skew = W(by_factor(st.hor_skew, fh));
    const UW ext = UW(by_factor(i64(st.ext), fv));
    const UW main_w = st.main_w ? st.main_w : vin.width, main_h = st.main_h ? st.main_h : vin.height;

    img_warp_q16_win crop{};
    // The still works on the whole VIN window; the trimming and the 1280-line cut of the video
    // calculation are not applied.
    img_warp_core_calc_ssr_crop_win(vin.width, vin.height, zx, zy, W(sx), W(sy), ext, &crop);
    // The dummy window with the slot's margins.
    const UW keep[4] = {g.margin_left, g.margin_right, g.margin_top, g.margin_bottom};
    // The margins reach img_warp_core_calc_dummy_win through the shared geometry state, so the
    // slot's own are swapped in for this one call.
    const UB tiny = g.tiny_applied;
    g.margin_left = st.margin[0], g.margin_right = st.margin[1], g.margin_top = st.margin[2], g.margin_bottom = st.margin[3];
    g.tiny_applied = 0;
    img_warp_win dummy{};
    img_warp_core_calc_dummy_win(path, vin.width, vin.height, &crop, main_h, &dummy);
    // Puts the video path's values back. A return between the swap and this point would leave the
    // still's margins in place for the next video calculation.
    g.margin_left = keep[0], g.margin_right = keep[1], g.margin_top = keep[2], g.margin_bottom = keep[3];
    g.tiny_applied = tiny;
    // The still's CFA: the dummy size (or the override), each rounded up to even.
    UW cfa_w = s.cfa_override ? s.cfa_override_w : dummy.w, cfa_h = s.cfa_override ? s.cfa_override_h : dummy.h;
    // An odd size goes up by one, 2593 to 2594, and an even one is unchanged.
    cfa_w = (cfa_w + 1) & ~1u, cfa_h = (cfa_h + 1) & ~1u;

    // A mode without a still block fails here, before any still result is stored.
    img_warp_still *ts = img_warp_still_of(mode);
    if (!ts) return -1;
    ts->crop = crop, ts->dummy = dummy;
    ts->cfa_w = cfa_w, ts->cfa_h = cfa_h;
    ts->out_w = main_w, ts->out_h = main_h;
    ts->hor_skew = skew;

    const bool use_tables = (flags & IMG_WARP_CALC_TABLES) != 0;
    img_warp_build_in in{};
    // A still's warp is enabled whether or not its source has tables, and stills use channel 0.
    in.enable = 1;
    in.ch = 0;
    in.crop = crop;
    in.dummy = dummy;
    in.limit_1920 = (flags & IMG_WARP_CALC_LIMIT_1920) ? 1 : 0;
    to_full_view(env, in);
    // The output (at most 1920 wide with the limit flag) and the four vertical passes: the main
    // picture and the quick-view windows.
    const UW out_w = in.limit_1920 && main_w > 1920 ? 1920 : main_w;
    // The limit changes only the output width: with main_w at 4608 the output is 1920 wide, while
    // the first pass and the stored out_w keep 4608. The quick-view words are width and height
    // pairs, and the last pair, qv[6] and qv[7], is not used here.
    img_warp_out_desc od{out_w, main_h, s.raw_w, s.raw_h, 0, 0, cfa_w, cfa_h,
                         {main_w, st.qv[0], st.qv[2], st.qv[4]}, {main_h, st.qv[1], st.qv[3], st.qv[5]}};
    if (flags & IMG_WARP_CALC_WARP) {
        // One warp source and one CA source serve all still modes.
        const img_warp_src &src = s.still_warp;
        take_source(src, use_tables, in, od);
        img_warp_build_config(path, &in, &od);
    }
    if (flags & IMG_WARP_CALC_CA) {
        const img_warp_src &src = s.still_ca;
        take_source(src, use_tables, in, od);
        in.enable = has_tables(src) ? 1 : 0;
        img_ca_build_config(path, &in, &od);
    }
    return 0;
}

int calc_still(UW path, UW flags)
{
    const UW mode = mode_of(path);
    const img_warp_core_state &s = img_warp_core;
    if (mode >= IMG_MODE_NUMBER) return -1;
    // A mode with neither entry set has nothing to calculate, and that counts as success. After
    // img_warp_core_init, modes 1 to 4 and 8 pass through `cap`, and 5 to 7 through `slot`.
    if (!s.cap[mode] && !s.slot[mode]) return 0;
    const img_warp_still_slot &st = slot_of(mode);
    // This pair becomes the size of the third vertical pass, so img_warp_core_set_qv_win has to
    // have been called with a non-zero pair before a still is calculated.
    const UW qv_w = st.qv[2], qv_h = st.qv[3];
    if (qv_w == 0 || qv_h == 0) {
        log_printf_color(COLOR_RED, "ASSERT! mode %d but qv_w %d or qv_h %d is zero", int(mode), int(qv_w), int(qv_h));
        return -1;
    }
    return calc_still_tables(path, flags);
}

// A null source puts the entry back to its empty value, which is how a source is removed.
void set_src(img_warp_src &dst, const img_warp_src *src) { dst = src ? *src : img_warp_src{}; }

// `path` only has to be a video path; the calculations run on the fixed left and right paths. Both
// sources are stored before anything is calculated, so they are kept for later even when updating
// is not allowed or the left side fails. A left failure skips the right side.
int set_info_2ch(UW path, const img_warp_src *left, const img_warp_src *right, bool ca, const char *who)
{
    if (!is_video(path)) {
        log_printf("%s is only supported for video mode in dual channel", who);
        return -1;
    }
    img_warp_core_state &s = img_warp_core;
    set_src(ca ? s.ca[0] : s.warp[0], left);
    set_src(ca ? s.ca[1] : s.warp[1], right);
    const UW flags = ca ? IMG_WARP_CALC_CA_ONLY : IMG_WARP_CALC_WARP_ONLY;
    if (!may_update(path, false)) return 0;
    int r = update(0xa00, flags, !ca, ca, "left ");
    if (r < 0) return r;
    return update(0x10a00, flags, !ca, ca, "right ");
}

}  // namespace

// The calculations reach the sensor and the DSP through these hooks, so replacing an entry changes
// what they see. The entries are matched by position. Only full_view may be null; the others are
// called without a test.
img_warp_core_env img_warp_env = {sensor_vin_window, sensor_frame_timing, normal_pipe, hal_idsp,
                                  dsp_mode,          enc_op_mode,         get_still_cap_mode, get_dsp_preproc_busy,
                                  sensor_word0,      sensor_full_view};

// Puts all state back to its start values, callbacks and sources included, so it has to run before
// any setter. Zoom factors start at 1.0.
extern "C" int img_warp_core_init(void)
{
    img_warp_core_state &s = img_warp_core;
    s = img_warp_core_state{};
    img_warp_geo = img_warp_geo_state{};
    s.zoom_x = s.zoom_y = s.dz_x = s.dz_y = ONE;
    s.zoom_v2 = ONE;
    for (img_warp_still_slot &st : s.still) {
        st.zoom_x = st.zoom_y = st.dz_x = st.dz_y = ONE;
        st.flag_a = st.flag_b = 1;
    }
    // The warp sources start with a blend of 1.0 and a 32 by 48 grid but no tables. The CA sources
    // are left empty.
    for (img_warp_src *w : {&s.warp[0], &s.warp[1], &s.still_warp}) {
        w->blend = ONE;
        w->grid_w = 32;
        w->grid_h = 48;
    }
    img_warp_geo.reduce_vin_win = 1;
    // These two lists decide which modes calc_still accepts and which slot they use: 5, 6 and 7 go
    // to slot 1, the rest stay on slot 0.
    for (UW m : {1u, 2u, 3u, 4u, 8u}) s.cap[m] = 1;
    for (UW m : {5u, 6u, 7u}) s.slot[m] = 1;
    for (UW ch : {0u, 1u}) {
        img_warp_clear_tables(0, ch);
        img_ca_clear_tables(0, ch);
    }
    img_warp_store_reset();
    return 0;
}

// A result of 0 means stored, not necessarily posted: when the DSP state does not allow an update,
// the values wait for the next calculation.
extern "C" int img_warp_core_set_zf(const img_warp_zf_rec *r)
{
    if (!r) return -1;
    log_printf("[set_zf]-----> still cap mode %d %d", img_warp_env.still_cap_mode(), img_warp_env.preproc_busy());
    store_zf(r);
    if (!may_update(r->path, false)) return 0;
    return update(r->path, IMG_WARP_CALC_ALL, true, true, "");
}

// Stores exactly what img_warp_core_set_zf stores but never calculates, so the new zoom takes
// effect with whatever calculation comes next.
extern "C" int img_warp_core_update_zf(const img_warp_zf_rec *r)
{
    if (!r) return -1;
    log_printf("[update_zf]-----> still cap mode %d %d", img_warp_env.still_cap_mode(), img_warp_env.preproc_busy());
    store_zf(r);
    return 0;
}

// The factor is kept apart from the zoom and multiplied with it during the calculation. Unlike a
// video zoom record, a video factor is not copied to the still slots. Only the warp is posted
// afterwards.
extern "C" int img_warp_core_set_dzoom_factor(UW path, UW mx, UW my)
{
    img_warp_core_state &s = img_warp_core;
    mx = q1(mx), my = q1(my);
    if (is_video(path)) {
        if (mx != s.dz_x || my != s.dz_y) img_warp_geo.zoom_changed = 1;
        s.dz_x = mx, s.dz_y = my;
    } else {
        img_warp_still_slot &st = slot_of(mode_of(path));
        st.dz_x = mx, st.dz_y = my;
    }
    if (!may_update(path, true)) return 0;
    return update(path, IMG_WARP_CALC_ALL, true, false, "");
}

// Only stores. A video offset goes to one channel but to every still slot, whichever channel it
// was meant for, so a still's own offset has to be set after it.
extern "C" int img_warp_core_set_shift_ofs(UW path, W ox, W oy)
{
    img_warp_core_state &s = img_warp_core;
    if (is_video(path)) {
        const UW ch = channel_of(path);
        s.ofs_x[ch] = ox, s.ofs_y[ch] = oy;
        for (img_warp_still_slot &st : s.still) st.ofs_x = ox, st.ofs_y = oy;
    } else {
        img_warp_still_slot &st = slot_of(mode_of(path));
        st.ofs_x = ox, st.ofs_y = oy;
    }
    return 0;
}

// A still source is stored for all still modes and never calculated here. A video source goes to
// the path's channel, and only the warp is built and posted.
extern "C" int img_warp_core_set_warp_info(UW path, const img_warp_src *src)
{
    log_printf("-----> still cap mode %d %d", img_warp_env.still_cap_mode(), img_warp_env.preproc_busy());
    img_warp_core_state &s = img_warp_core;
    if (!is_video(path)) {
        set_src(s.still_warp, src);
        return 0;
    }
    set_src(s.warp[channel_of(path)], src);
    if (!may_update(path, false)) return 0;
    return update(path, IMG_WARP_CALC_WARP_ONLY, true, false, "");
}

// Follows the same steps as img_warp_core_set_warp_info, on the CA sources, and posts only the CA.
extern "C" int img_ca_core_set_warp_info(UW path, const img_warp_src *src)
{
    img_warp_core_state &s = img_warp_core;
    if (!is_video(path)) {
        set_src(s.still_ca, src);
        return 0;
    }
    set_src(s.ca[channel_of(path)], src);
    if (!may_update(path, false)) return 0;
    return update(path, IMG_WARP_CALC_CA_ONLY, false, true, "");
}

extern "C" int img_warp_core_set_warp_info_2ch(UW path, const img_warp_src *left, const img_warp_src *right)
{
    return set_info_2ch(path, left, right, false, "img_warp_core_set_warp_info_2ch");
}

extern "C" int img_warp_core_set_ca_info_2ch(UW path, const img_warp_src *left, const img_warp_src *right)
{
    return set_info_2ch(path, left, right, true, "img_warp_core_set_ca_info_2ch");
}

// The flag is set before the check, so it stays set when the calculation cannot run now. Path 0
// makes this a recalculation of the video geometry alone.
extern "C" int img_warp_core_recalc_warp(void)
{
    img_warp_geo.force_recalc = 1;
    if (!may_update(0, true)) return 0;
    return update(0, IMG_WARP_CALC_ALL, true, false, "");
}

extern "C" int img_warp_core_set_main_win(UW path, UW w, UW h)
{
    img_warp_core_state &s = img_warp_core;
    if (is_video(path)) {
        img_warp_ssr_win vin{};
        // When the VIN window cannot be read, the height is stored as asked.
        if (img_warp_env.vin_window(&vin) == 0) {
            // Scaling 1088 (736) lines from a 1080 (720)-line VIN would be a tiny scaling.
            const UW nh = h == 1088 && vin.height == 1080 ? 1080 : h == 736 && vin.height == 720 ? 720 : h;
            if (nh != h) log_printf("To avoid tiny scaling, modify main_h from %d to %d", int(h), int(nh));
            h = nh;
        }
        const UW ch = channel_of(path);
        s.main_w[ch] = w, s.main_h[ch] = h;
        // Set on every call, even when the size is the same. Nothing is calculated here.
        img_warp_geo.main_changed = 1;
        log_printf("video main %d, %d", int(w), int(h));
        return 0;
    }
    const UW mode = mode_of(path);
    // These modes write all slots, while any other still mode writes only slot 1. The size for
    // modes 5 to 7 therefore has to be set last, or it is overwritten.
    if (mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 8) {
        for (img_warp_still_slot &st : s.still) st.main_w = w, st.main_h = h;
    } else {
        s.still[1].main_w = w, s.still[1].main_h = h;
    }
    log_printf("still main %d, %d", int(w), int(h));
    return 0;
}

// Returns the stored size, so 0 means that none was set, and a height changed to avoid tiny
// scaling comes back changed. Stills are read from slot 0 or slot 1 by the same split of modes as
// in the setter.
extern "C" int img_warp_core_get_main_win(UW path, UW *w, UW *h)
{
    if (!w || !h) return -1;
    const img_warp_core_state &s = img_warp_core;
    if (is_video(path)) {
        const UW ch = channel_of(path);
        *w = s.main_w[ch], *h = s.main_h[ch];
        return 0;
    }
    const UW mode = mode_of(path);
    const img_warp_still_slot &st = (mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 8) ? s.still[0] : s.still[1];
    *w = st.main_w, *h = st.main_h;
    return 0;
}

// Copies the words to every still slot, so there is no separate quick view per mode, and the
// caller's array is not needed afterwards.
extern "C" int img_warp_core_set_qv_win(const UW qv[8])
{
    if (!qv) return -1;
    for (img_warp_still_slot &st : img_warp_core.still) memcpy(st.qv, qv, sizeof st.qv);
    return 0;
}

extern "C" int img_warp_core_set_raw_size(UW w, UW h)
{
    img_warp_core.raw_w = w, img_warp_core.raw_h = h;
    return 0;
}

// words[0] is not stored, but the caller's array still has to contain it.
extern "C" int img_warp_core_set_rsc_info(const UW words[3])
{
    if (!words) return -1;
    img_warp_core.rsc_info[0] = words[1], img_warp_core.rsc_info[1] = words[2];
    return 0;
}

// There is one flag for all modes, so the first argument has no effect. The next video calculation
// reads it from the shared geometry state.
extern "C" int img_warp_core_set_reduce_vin_win(UW, UW on)
{
    img_warp_geo.reduce_vin_win = on ? 1 : 0;
    return 0;
}

// (1 - 1 / ratio) / 2 in Q16; a ratio of 0 counts as 1.0 (no margin).
static UW margin_of(UW ratio, const char *axis)
{
    if (ratio == 0) {
        log_printf("img_warp_core_set_dummy_ratio(): ratio %s 0 taken as 1.0", axis);
        return 0;
    }
    // A ratio of 1.25 is 0x14000: 2^32 / 81920 = 52428, and (65536 - 52428) / 2 = 6554, about 0.1
    // on each side. The ratio has to be at least 1.0, as a smaller one makes m negative before the
    // unsigned cast.
    const i64 m = (i64(ONE) - (i64(1) << 32) / i64(ratio)) / 2;
    return UW(m);
}

// The horizontal margin is the same left and right, while the vertical one goes to the bottom
// only, with the top at 0. An ry of 0 reuses the horizontal margin for the bottom.
extern "C" int img_warp_core_set_dummy_ratio(UW selector, UW rx, UW ry)
{
    const UW lr = margin_of(rx, "x");
    const UW b = ry ? margin_of(ry, "y") : lr;
    if (selector == 0) {
        img_warp_geo_state &g = img_warp_geo;
        g.margin_left = g.margin_right = lr;
        g.margin_top = 0;
        g.margin_bottom = b;
    } else {
        for (img_warp_still_slot &st : img_warp_core.still) st.margin[0] = st.margin[1] = lr, st.margin[2] = 0, st.margin[3] = b;
    }
    return 0;
}

// Sets each side directly, in the same fields that the ratio form fills, so the later of the two
// calls wins. For video it also marks the zoom as changed, which the ratio form does not do.
extern "C" int img_warp_core_set_dummy_margin(UW selector, UW l, UW r, UW t, UW b)
{
    if (selector == 0) {
        img_warp_geo_state &g = img_warp_geo;
        g.margin_left = l, g.margin_right = r, g.margin_top = t, g.margin_bottom = b;
        g.zoom_changed = 1;
    } else {
        for (img_warp_still_slot &st : img_warp_core.still) st.margin[0] = l, st.margin[1] = r, st.margin[2] = t, st.margin[3] = b;
    }
    return 0;
}

// The size is stored even when the override is off. Video and still calculations both read it, and
// the still rounds it up to even.
extern "C" int img_warp_core_set_cfa_override(UW enable, UW w, UW h)
{
    img_warp_core.cfa_override = enable ? 1 : 0;
    img_warp_core.cfa_override_w = w, img_warp_core.cfa_override_h = h;
    return 0;
}

extern "C" int img_warp_core_set_cfa_keep_aspect(UB on) { return img_warp_core.keep_aspect = on, 0; }
extern "C" int img_warp_core_set_cfa_at_main(UB on) { return img_warp_core.cfa_at_main = on, 0; }
extern "C" int img_warp_core_set_s3d_sel(UB sel) { return img_warp_geo.stereo_sel = sel, 0; }

extern "C" int img_warp_core_get_s3d_sel(UB *sel)
{
    if (!sel) return -1;
    *sel = img_warp_geo.stereo_sel;
    return 0;
}

extern "C" int img_warp_core_set_mode_flag_a(UB v)
{
    img_warp_core.flag_a = v;
    for (img_warp_still_slot &st : img_warp_core.still) st.flag_a = v;
    return 0;
}

extern "C" int img_warp_core_set_mode_flag_b(UB v)
{
    img_warp_core.flag_b = v;
    for (img_warp_still_slot &st : img_warp_core.still) st.flag_b = v;
    return 0;
}

extern "C" int img_warp_core_set_rsc_cb(img_warp_rsc_init_fn init, img_warp_rsc_line_fn line)
{
    img_warp_core.rsc_init = init, img_warp_core.rsc_line = line;
    return 0;
}

// Refused unless the pipe kind is 1 at the time of the call, so the ratios cannot be set ahead of
// a change of pipe.
extern "C" int img_warp_core_set_pipe_ratio(UW a, UW b)
{
    if (img_warp_env.pipe_kind() != 1) return -1;
    img_warp_core.pipe_ratio[0] = a, img_warp_core.pipe_ratio[1] = b;
    return 0;
}

// Does not ask may_update, so a direct call calculates in whatever state the DSP is in. Posting is
// left to the caller.
extern "C" int img_warp_core_calc(UW path, UW flags)
{
    return is_video(path) ? calc_video(path, flags) : calc_still(path, flags);
}

extern "C" int img_warp_core_calc_still_ca(UW mode)
{
    // `mode` is used only to check that its CA is enabled; the tables are built for IMG_MODE_R2R.
    // Calling calc_still_tables directly passes by the quick-view check of calc_still, and the
    // warp is not rebuilt.
    ca_warp_control c{};
    if (img_ca_still_get_info(mode, &c) < 0 || !c.enable) return -1;
    return calc_still_tables(IMG_MODE_R2R, IMG_WARP_CALC_TABLES | IMG_WARP_CALC_CA);
}

// The calculated items come from channel 0 of the last video calculation, the others from the
// stored requests. Both outputs are cleared first, so an item with one value leaves *y at 0.
extern "C" int img_warp_core_get_info(UW type, W *x, W *y)
{
    if (!x || !y) return -1;
    const img_warp_core_state &s = img_warp_core;
    const img_warp_video &v = img_warp_vid[0];
    *x = *y = 0;
    switch (type) {
    case 0: {
        // The effective zoom, multiplied out as in calc_video. A product so small that it shifts
        // down to 0 is reported as 1.0.
        const uint64_t ex = (uint64_t(q1(s.zoom_x)) * q1(s.dz_x)) >> 16, ey = (uint64_t(q1(s.zoom_y)) * q1(s.dz_y)) >> 16;
        *x = W(ex ? ex : ONE), *y = W(ey ? ey : ONE);
        return 0;
    }
    case 1: {
        // The crop edges are Q16 and the output size is whole pixels, so shifting by 32 leaves a
        // Q16 scale: 1920 out of a 3840-pixel crop gives 0x8000, or 0.5. An axis with an empty
        // crop reports -1 and the call fails.
        const i64 cw = i64(v.crop.right_bot_x) - i64(v.crop.left_top_x), chh = i64(v.crop.right_bot_y) - i64(v.crop.left_top_y);
        *x = cw > 0 ? W((i64(v.out_w) << 32) / cw) : -1;
        *y = chh > 0 ? W((i64(v.out_h) << 32) / chh) : -1;
        return cw > 0 && chh > 0 ? 0 : -1;
    }
    case 2: *x = W(v.cfa_w), *y = W(v.cfa_h); return 0;
    case 3: *x = W(v.dummy.w), *y = W(v.dummy.h); return 0;
    case 4: *x = s.shift_x, *y = s.shift_y; return 0;
    case 5: *x = s.hor_skew, *y = W(s.ext); return 0;
    // Reports 1 while no zoom change has been flagged, so the sense is the reverse of the stored
    // flag.
    case 6: *x = img_warp_geo.zoom_changed ? 0 : 1; return 0;
    case 7: *x = W(s.raw_w), *y = W(s.raw_h); return 0;
    case 8: *x = W(s.main_w[0]), *y = W(s.main_h[0]); return 0;
    default: return -1;
    }
}

// The video answer also depends on the last calculation: with the warp disabled it is 0 even if
// the source has tables. The still answer looks only at the source.
extern "C" int img_warp_core_has_warp_src(UW selector, UB *flag)
{
    if (!flag) return -1;
    const img_warp_core_state &s = img_warp_core;
    *flag = (selector == 0 ? has_tables(s.warp[0]) && !s.warp_disabled : has_tables(s.still_warp)) ? 1 : 0;
    return 0;
}

extern "C" int img_warp_core_has_ca_src(UW selector, UB *flag)
{
    if (!flag) return -1;
    const img_warp_core_state &s = img_warp_core;
    *flag = (selector == 0 ? has_tables(s.ca[0]) : has_tables(s.still_ca)) ? 1 : 0;
    return 0;
}

// A video window comes from the last calculation of its channel. A still window has only a size,
// kept per mode, so its start is given as 0, 0, and a mode out of range reads entry 0.
extern "C" int img_warp_core_get_dummy_win(UW path, img_warp_win *out)
{
    if (!out) return -1;
    if (is_video(path)) {
        *out = img_warp_vid[channel_of(path)].dummy;
        return 0;
    }
    const UW m = mode_of(path) < IMG_MODE_NUMBER ? mode_of(path) : 0;
    *out = img_warp_win{0, 0, img_warp_geo.still_dummy_w[m], img_warp_geo.still_dummy_h[m]};
    return 0;
}
