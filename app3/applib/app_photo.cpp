// The photo library's settings, still-mode selector, still-pipe wrappers, bit-stream sizing and
// quick-view magnifier (see app3/app_photo.h).
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>
#include <recorder/rec_codes.h>

#include "app3/app_disp.h"
#include "app3/app_photo.h"
#include "app3/app_photo_mem.h"
#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "app3/app_sensor.h"
#include "app3/applib.h"

namespace {

// Recorder commands of the still pipe, with the meaning the library gives them.
constexpr UW CMD_QV_CFG = 0xba0010b6u, CMD_BRC = 0xba0010d6u, CMD_BPP = 0xba001083u, CMD_BRC_CB = 0xba001082u,
             CMD_MEM_CB = REC_CMD_CAP_MEM_CB, CMD_1084 = 0xba001084u, CMD_1088 = 0xba001088u, CMD_10B7 = 0xba0010b7u,
             CMD_108A = 0xba00108au, CMD_1120 = 0xba001120u, CMD_BS_UNSAVED = 0xba001128u, CMD_10ED = 0xba0010edu,
             CMD_PB_CAPTURE_A = 0xba001094u, CMD_PB_CAPTURE_B = 0xba001076u, CMD_FLIP = 0xba0010ceu,
             CMD_JPEG_SIZE = 0xba0010aeu, CMD_QV_WINDOW = 0xba001103u;
constexpr UW SYS_CMD_1153 = 0xb0001153u;
constexpr UW KB16 = 16u * 1024u, KB = 1024u;

app_photo_settings settings;
// The still mode in use. -1 means nothing selected yet, and readers must supply their own
// fallback. The mode, submode and size setters all write it, so the last call wins.
struct still_sel {
    W index, kind;
} sel = {-1, -1};

// The one magnifier window, in picture pixels. Its address goes to the recorder and to the hooks,
// so it has to stay static.
app_photo_qv_zoom_rec qv;
app_photo_qv_hook hook_show, hook_zoom, hook_pan, hook_end;

template <typename T> UW addr(T *p) { return UW(uintptr_t(p)); }
// A command on the still pipe; -1 without one.
int on_still(UW cmd, UW arg) { return app_rec_to_pipe(APP_PIPE_REC_CURRENT, cmd, arg); }

// Mode 4 takes kind 1, the other modes up to 9 kind 0, with the stored size index. Mode 0 and
// modes from 10 up reset both to 0, so in mode 0 the size index counts again only after a submode
// or size call.
void select_for_mode(UB v)
{
    sel.kind = v == 4 ? 1 : 0;
    sel.index = settings.size_index;
    if (v == 0 || v >= 10) sel.kind = sel.index = 0;
}
// Acts only in capture mode 0, so the mode must be set before the submode. Submode 3 takes kind 2;
// from 5 up the index is forced to 0.
void select_for_submode(UB v)
{
    if (settings.capture_mode != 0) return;
    sel.kind = v == 3 ? 2 : 0;
    sel.index = v >= 5 ? 0 : settings.size_index;
}

// The square root to the nearest integer.
UW round_sqrt(UW n)
{
    // r ends as the root rounded down. The remainder exceeds r just when n lies above (r + 0.5)
    // squared: 7 leaves 3 > 2 and gives 3, while 6 leaves 2 and gives 2.
    UW r = 0;
    while ((r + 1) * (r + 1) <= n) r++;
    return n - r * r > r ? r + 1 : r;
}

// zoom is an area percentage and factor the matching linear one, hence the root: zoom 400 gives
// factor 200, half the width and half the height. The result may overhang the picture until
// clamp_window runs.
void centre_window(W cx, W cy)
{
    qv.factor = round_sqrt(qv.zoom * 100);
    // Zoom 0 would otherwise divide by zero below.
    if (!qv.factor) qv.factor = 100;
    qv.w = W(UW(qv.pic_w) * 100 / qv.factor);
    qv.h = W(UW(qv.pic_h) * 100 / qv.factor);
    qv.x = cx - qv.w / 2;
    qv.y = cy - qv.h / 2;
}
// Sizes are limited before positions; with w no larger than pic_w, the last two lines cannot push
// x or y below 0.
void clamp_window()
{
    if (qv.w > qv.pic_w) qv.w = qv.pic_w;
    if (qv.h > qv.pic_h) qv.h = qv.pic_h;
    if (qv.x < 0) qv.x = 0;
    if (qv.y < 0) qv.y = 0;
    if (qv.x + qv.w > qv.pic_w) qv.x = qv.pic_w - qv.w;
    if (qv.y + qv.h > qv.pic_h) qv.y = qv.pic_h - qv.h;
}
// Moves one coordinate by step within [0, limit - size]; false when it cannot move.
bool pan(W &pos, W size, W limit, W step)
{
    const W max = limit - size;
    // A step past an edge stops on it: limit 1000 and size 316 allow at most 684, so 670 plus 33
    // becomes 684.
    const W next = pos + step < 0 ? 0 : pos + step > max ? max : pos + step;
    if (next == pos) return false;
    pos = next;
    return true;
}
void call(app_photo_qv_hook fn)
{
    if (fn) fn(&qv);
}

}  // namespace

// Makes a plain setter and getter for one settings field. The setter stores any value unchecked
// and returns 0.
#define APP_PHOTO_DEFINE(T, name)                                                \
    extern "C" int app_photo_set_##name(T v)                                     \
    {                                                                            \
        settings.name = v;                                                       \
        return 0;                                                                \
    }                                                                            \
    extern "C" T app_photo_get_##name(void) { return settings.name; }
// Only fields whose setter has no side effect belong here; mode, submode, size, quality level and
// raw capture have their own functions because they change more or mask bits.
#define APP_PHOTO_PLAIN(X)                                                                                    \
    X(UB, jpeg_quality) X(UB, qv_channels) X(UB, mshutter_policy) X(UB, spare_a) X(UW, qv_time)                \
    X(UB, qv_zoom_active) X(UB, spare_b) X(UB, burst_single) X(UB, preview_kind) X(UB, spare_c) X(UB, force_brc) \
    X(UB, spare_d) X(UB, thumb_quality) X(UB, screen_quality) X(UW, target_size_kb) X(UH, thumb_w) X(UH, thumb_h) \
    X(UH, screen_w) X(UH, screen_h)
APP_PHOTO_PLAIN(APP_PHOTO_DEFINE)
#undef APP_PHOTO_DEFINE

extern "C" int app_photo_set_capture_mode(UB v)
{
    settings.capture_mode = v;
    // Must follow the store and uses the size index already set. It also replaces whatever an
    // earlier submode call selected.
    select_for_mode(v);
    return 0;
}
extern "C" UB app_photo_get_capture_mode(void) { return settings.capture_mode; }
extern "C" int app_photo_set_capture_submode(UB v)
{
    settings.capture_submode = v;
    select_for_submode(v);
    return 0;
}
extern "C" UB app_photo_get_capture_submode(void) { return settings.capture_submode; }
extern "C" int app_photo_set_size_index(UB v)
{
    settings.size_index = v;
    // Written directly, even where the mode or submode had forced the index to 0; the kind is left
    // alone.
    sel.index = v;
    return 0;
}
extern "C" UB app_photo_get_size_index(void) { return settings.size_index; }
extern "C" int app_photo_set_quality_level(UB v)
{
    settings.quality_level = v;
    const int q = app_sensor_quality(v);
    // A negative answer keeps the previous JPEG quality, and the call still returns 0. A later
    // app_photo_set_jpeg_quality overrides the value taken here.
    if (q >= 0) settings.jpeg_quality = UB(q);
    return 0;
}
extern "C" UB app_photo_get_quality_level(void) { return settings.quality_level; }
extern "C" int app_photo_set_raw_capture(UB v)
{
    // Only bit 0 is replaced; the other bits of the field survive, and the getter masks them out.
    settings.raw_capture = UB((settings.raw_capture & ~1u) | (v & 1u));
    return 0;
}
extern "C" UB app_photo_get_raw_capture(void) { return settings.raw_capture & 1u; }
extern "C" int app_photo_get_settings(app_photo_settings *out)
{
    if (!out) return -1;
    *out = settings;
    return 0;
}
// May return -1 before any selection, as may the kind below; the capture code turns a negative
// index into the size index and a negative kind into 0.
extern "C" W app_photo_get_still_param_a(void) { return sel.index; }
extern "C" W app_photo_get_still_param_b(void) { return sel.kind; }
// Returns the library to its unselected state. Clearing qv also clears active, so zoom calls are
// refused until the next prepare. No command is sent to the recorder.
extern "C" void app_photo_reset(void)
{
    memset(&settings, 0, sizeof settings);
    sel = {-1, -1};
    memset(&qv, 0, sizeof qv);
    hook_show = hook_zoom = hook_pan = hook_end = nullptr;
    app_photo_handlers_forget();
}

// Passes the address, not a copy, and the recorder keeps it, so rec must stay valid after the
// call.
extern "C" int app_photo_set_qv_cfg(const void *rec) { return on_still(CMD_QV_CFG, addr(rec)); }
extern "C" int app_photo_set_brc(UW on) { return on_still(CMD_BRC, on); }
extern "C" int app_photo_set_bpp(UW bpp) { return on_still(CMD_BPP, bpp); }
extern "C" int app_photo_set_brc_cb(const void *cb) { return app_rec_cmd(CMD_BRC_CB, 0, addr(cb)); }
extern "C" int app_photo_set_mem_cb(const void *cb) { return app_rec_cmd(CMD_MEM_CB, 0, addr(cb)); }
extern "C" int app_photo_set_cmd_1084(UW v) { return on_still(CMD_1084, v); }
extern "C" int app_photo_set_cmd_1088(UW v) { return on_still(CMD_1088, v); }
extern "C" int app_photo_cmd_10b7(void) { return on_still(CMD_10B7, 0); }
extern "C" int app_photo_cmd_108a(void) { return on_still(CMD_108A, 0); }
extern "C" int app_photo_set_cmd_1120(UW v) { return on_still(CMD_1120, v); }
extern "C" int app_photo_get_still_bs_unsaved_size(UW *out)
{
    log_printf("==============app_photo_get_still_bs_unsaved_size");
    return on_still(CMD_BS_UNSAVED, addr(out));
}
extern "C" int app_photo_set_cmd_10ed(UW v)
{
    // The AV2 pipe is optional: it is told only when present and its result is dropped. The photo
    // pipe's result is the one returned.
    if (app_rec_pipe(APP_PIPE_REC_AV2) >= 0) app_rec_to_pipe(APP_PIPE_REC_AV2, CMD_10ED, v);
    return app_rec_to_pipe(APP_PIPE_REC_PHOTO, CMD_10ED, v);
}
extern "C" int app_photo_pb_capture_set(UW a, UW b)
{
    const int r = app_rec_to_pipe(APP_PIPE_REC_PBCAP, CMD_PB_CAPTURE_A, a);
    // b is sent only if a was accepted; otherwise the first error is returned.
    return r < 0 ? r : app_rec_to_pipe(APP_PIPE_REC_PBCAP, CMD_PB_CAPTURE_B, b);
}
extern "C" int app_photo_set_flip(UW a, UW b, UW c)
{
    // Only the bits in which a and b differ count, so equal flips cancel. With a = 5, b = 1, c = 1
    // the word is 0x01010040.
    const UW word = (((a ^ b) & 7u) << 4) | (1u << 16) | ((c & 1u) << 24);
    return app_rec_cmd(CMD_FLIP, 0, word);
}
extern "C" int app_photo_sys_cmd_1153(UW v) { return VQP_system_cmd(SYS_CMD_1153, v, 0); }
extern "C" int app_photo_vout_frames(int kind)
{
    if (kind != 2) return -1;
    return app_get_vout_system() == 1 ? 13 : 15;
}

// Asks the still pipe for two sizes and sends them back rounded down, to 16 KB and 1 KB units. If
// either query gives -1, nothing is sent.
extern "C" int app_photo_jpeg_size_setup(void)
{
    const int a = on_still(REC_CMD_BS_SIZE, 0), b = on_still(REC_CMD_BS_DESC, 0);
    if (a == -1 || b == -1) return -1;
    // For example, 1000000 bytes become 61 blocks, 999424 bytes; the last word of the record is
    // then 299826, about three tenths.
    const UW bs = UW(a) / KB16 * KB16;
    const UW rec[8] = {4, bs, bs, UW(b) / KB * KB, 0, 2, 0, bs / 10 * 3};
    return on_still(CMD_JPEG_SIZE, addr(rec));
}

extern "C" void app_photo_set_qv_hook_show(app_photo_qv_hook fn) { hook_show = fn; }
extern "C" void app_photo_set_qv_hook_zoom(app_photo_qv_hook fn) { hook_zoom = fn; }
extern "C" void app_photo_set_qv_hook_pan(app_photo_qv_hook fn) { hook_pan = fn; }
extern "C" void app_photo_set_qv_hook_end(app_photo_qv_hook fn) { hook_end = fn; }

// Starts a fresh magnifier session: zoom 1000, centred, one pan step a thirtieth of the picture. A
// 1920-pixel width gets factor 316, a window 607 wide and steps of 64. The hooks stay registered.
extern "C" int app_photo_qv_prepare_size(UH width, UH height, W out_w, W out_h)
{
    if (!width || !height) return -1;
    memset(&qv, 0, sizeof qv);
    qv.pic_w = width, qv.pic_h = height;
    qv.out_w = out_w * 5 / 8, qv.out_h = out_h * 5 / 8;
    qv.out4_w = out_w / 4, qv.out4_h = out_h / 4;
    qv.zoom = 1000;
    centre_window(width / 2, height / 2);
    qv.step_x = width / 30, qv.step_y = height / 30;
    qv.active = 1;
    return 0;
}

// An LCD on channel 2 wins; otherwise a TV on channel 1 that is not on the second jack; -1 when
// neither is there.
extern "C" int app_photo_qv_magnifier_channel(void)
{
    if (app_disp_get_chan_device(2) == APP_DISP_LCD) return 2;
    app_disp_chan_info f{};
    if (app_disp_get_chan_info(1, &f) == 0 && f.device == APP_DISP_TV && !f.second_jack) return 1;
    return -1;
}

extern "C" int app_photo_qv_prepare(void)
{
    const int ch = app_photo_qv_magnifier_channel();
    UW size[4] = {};
    if (ch < 0 || app_disp_get_vout_size(ch, size) < 0) return -1;
    // Nothing may have been selected yet, so negative values fall back to kind 0 and the stored
    // size index.
    const W kind = sel.kind < 0 ? 0 : sel.kind, index = sel.index < 0 ? settings.size_index : sel.index;
    const app_still_info *si = app_sensor_get_still_mode_info(int(kind), int(index));
    if (!si) return -1;
    UH w = si->main_w, h = si->main_h;
    // On a rotated display the sides are swapped, so the window and pan steps follow the picture
    // as shown.
    if (app_disp_get_rotation(ch == 2 ? APP_DCHAN : APP_FCHAN) > 0) {
        const UH t = w;
        w = h, h = t;
    }
    return app_photo_qv_prepare_size(w, h, W(size[2]), W(size[3]));
}

// Op 0 shows the whole picture, 1 and 2 rescale about the current centre, 3 to 6 pan up, down,
// left and right, and 7 and 8 set mode 0 or 1. Needs a successful prepare first.
extern "C" int app_photo_qv_zoom(UW op, UW value)
{
    if (!qv.active || op > 8) return -1;
    bool moved = true;
    app_photo_qv_hook hook = hook_zoom;
    // Stored for every op but 0, even for a pan that then fails, so callers that pan must pass the
    // current zoom: app_photo_qv_update tests it later.
    qv.zoom = value;
    switch (op) {
    case 0:
        qv.zoom = 100;
        qv.factor = 100;
        qv.x = qv.y = 0, qv.w = qv.pic_w, qv.h = qv.pic_h;
        break;
    case 1:
    case 2:
        // The centre is computed from the old window before the call overwrites its size. Only op
        // 2 then pulls the window back inside the picture.
        centre_window(qv.x + qv.w / 2, qv.y + qv.h / 2);
        if (op == 2) clamp_window();
        break;
    case 3: case 4: moved = pan(qv.y, qv.h, qv.pic_h, op == 3 ? -qv.step_y : qv.step_y), hook = hook_pan; break;
    case 5: case 6: moved = pan(qv.x, qv.w, qv.pic_w, op == 5 ? -qv.step_x : qv.step_x), hook = hook_pan; break;
    default: qv.mode = op - 7; break;
    }
    // A pan already at the edge sends no command and calls no hook.
    if (!moved) return -1;
    on_still(CMD_QV_WINDOW, addr(&qv));
    call(hook);
    return 0;
}

extern "C" int app_photo_qv_show(UW flag)
{
    if (settings.qv_zoom_active && flag) call(hook_show);
    return 0;
}

// Calls both hooks again with the unchanged window, and only when magnified: at zoom 100 or less
// there is nothing to redraw.
extern "C" int app_photo_qv_update(UW flag)
{
    if (flag && qv.active && qv.zoom > 100) {
        call(hook_zoom);
        call(hook_pan);
    }
    return 0;
}

extern "C" const app_photo_qv_zoom_rec *app_photo_qv_state(void) { return &qv; }

namespace {

// Tells whether JPEG size is steered by a target instead of fixed qualities. The forced flag and
// quality level 3 win over the mode. In mode 0, submode 0 joins only with eval; modes 6, 8 and
// above 9 stay out.
bool brc_wanted(int eval)
{
    const UB mode = settings.capture_mode, sub = settings.capture_submode;
    if (settings.force_brc == 1 || settings.quality_level == 3) return true;
    if (mode == 0) return (sub >= 1 && sub <= 4) || (sub == 0 && eval);
    return mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 5 || mode == 7 || mode == 9;
}

// The target in KB. For 12000000 pixels it is 1714 without eval; with eval, 1714 at quality 90,
// 6000 at 95 and 3000 otherwise.
UW derived_target(UW pixels, int eval)
{
    if (!eval) return pixels / 7000;
    switch (settings.jpeg_quality) {
    case 90: return pixels / 7000;
    case 95: return pixels / 2000;
    default: return pixels / 4000;
    }
}

}  // namespace

extern "C" int app_photo_brc_off(rec_still_cap_record *rec)
{
    if (!rec) return -1;
    const UB q = settings.jpeg_quality;
    // A thumbnail or screen quality of 0 means "use the main quality". If that is 0 too, the
    // capture code fills in the still mode's own.
    rec->thm_quality = settings.thumb_quality ? settings.thumb_quality : q;
    rec->scr_quality = settings.screen_quality ? settings.screen_quality : q;
    rec->main_quality = q;
    app_photo_set_brc(0);
    return 0;
}

extern "C" int app_photo_brc_target(rec_still_cap_record *rec, UW target)
{
    if (!rec) return -1;
    if (!target || !rec->main_w || !rec->main_h) {
        app_photo_set_brc(0);
        return 0;
    }
    // Bits per pixel with 12 fraction bits, from a target in KB: 3000 KB at 4000 x 3000 gives
    // 8388, about 2.05 bits. 64 bits are needed because target * 8192 can pass 32 bits.
    const uint64_t bpp = (uint64_t(target) * 8192 / rec->main_w) * 4096 / rec->main_h;
    // Sent before the control is switched on, so it does not start with an earlier rate.
    app_photo_set_bpp(UW(bpp));
    app_photo_set_brc(1);
    return int(target);
}

extern "C" UW app_photo_free_bs(void)
{
    const int free_bs = on_still(REC_CMD_BS_SIZE, 0);
    // A failed query counts as no space, which makes the limit in app_photo_brc_setup 0 and so
    // turns the size control off.
    return free_bs > 0 ? UW(free_bs) : 0;
}

extern "C" int app_photo_brc_setup(rec_still_cap_record *rec, int eval)
{
    if (!rec) return -1;
    if (!brc_wanted(eval)) return app_photo_brc_off(rec);
    const UW pixels = UW(rec->main_w) * rec->main_h;
    UW target = settings.target_size_kb ? settings.target_size_kb : derived_target(pixels, eval);
    const UW avail = app_photo_free_bs();
    const W count = W(rec->count);
    // An open-ended count (-1) or an unset one (0) is budgeted as a single picture.
    const UW n = count == -1 || count == 0 ? 1u : UW(count);
    // Each picture's share of the free space in KB, with the divisor held at 15 pictures for
    // longer bursts: 31457280 free bytes give 10240 for 3 pictures and 2048 for 16. With eval, up
    // to 15 pictures are practically unlimited.
    const UW limit = n <= 15 ? (eval ? 0x0fffffffu : avail / (n * 1024)) : avail / 15360;
    if (limit < target) target = limit;
    return app_photo_brc_target(rec, target);
}

// Only logs, for modes 3 and 5, the ones for which the capture set-up enables this handler.
extern "C" int app_photo_result_handler(W result)
{
    if (settings.capture_mode == 3) log_printf("[APP_HDR]Result %d", int(result));
    else if (settings.capture_mode == 5) log_printf("[APP_MFHISO]Result %d", int(result));
    return 0;
}
