// The GUI library (see app3/app_gui.h): the canvases on the G2 graphics service, the wrappers of
// its commands for the canvases a mask selects, and the PIV preview bitmap.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <g2/g2_impl.h>
#include <g2/g2_pipe.h>
#include <g2/g2_res.h>

#include "app3/app_disp.h"
#include "app3/app_gui.h"
#include "app3/applib.h"

namespace {

constexpr UW OPT_REDRAW = 0x04000000u, OPT_SIZE = 0x05000000u, OPT_CONTENT = 0x06000000u;

constexpr app_gui_mgr_rec MGR_INIT = {-1, -1, -1, -1, -1, -1, -1, nullptr, nullptr};
constexpr app_gui_canvas_rec CANVAS_INIT = {-1, -1, -1};
app_gui_mgr_rec mgr = MGR_INIT;
app_gui_canvas_rec canvas[3] = {CANVAS_INIT, CANVAS_INIT, CANVAS_INIT};   // FCHAN, DCHAN, memory

struct misc_rec {
    UB pv_on, pv_request;
    UW layout_a, layout_b;
    const UW *layout_table;
    UB *piv_cache;
    void *piv_cache_raw;
    UW canvas_mode, canvas_color;
    app_gui_bitmap_desc bmp;
    app_mem_rec bmp_mem;
};
misc_rec misc;

UW addr(const void *p) { return UW(uintptr_t(p)); }
int g2(UW cmd, UW p1, UW p2) { return VQP_graphics_cmd(cmd, p1, p2); }
bool has(int i) { return canvas[i].handle >= 0; }
UW handle(int i) { return UW(canvas[i].handle); }

enum scope { ONSCREEN, MEM_ONLY, ALL };

// One command to each selected canvas that exists; the last result, or `none` when nothing went.
int to_canvases(UW mask, scope s, UW cmd, UW opt, UW p2, int none, UW mem_p2 = ~0u)
{
    int r = none;
    for (int i = 0; i < 3; i++) {
        const bool mem = i == 2;
        if (!(mask & (1u << i)) || !has(i)) continue;
        if ((s == ONSCREEN && mem) || (s == MEM_ONLY && !mem)) continue;
        r = g2(cmd, handle(i) | opt, mem && mem_p2 != ~0u ? mem_p2 : p2);
    }
    return r;
}

int canvas_index(int channel) { return channel == 1 ? 0 : channel == 2 ? 1 : -1; }

int create_canvas(int i, W pipe, int disp_id)
{
    UW inst = 0;
    if (pipe < 0 || g2(G2_OPR_CREATE_INST, UW(pipe), addr(&inst)) < 0) return -1;
    canvas[i].handle = W(inst);
    if (disp_id >= 0) g2(G2_GUI_BIND_OUTPUT, inst, UW(disp_id));
    return 0;
}

// The bitmap memory held for the preview: taken anew when a bitmap needs more than it holds.
int hold_bitmap(UW bytes)
{
    if (misc.bmp_mem.aligned && misc.bmp_mem.size >= bytes) return 0;
    if (misc.bmp_mem.aligned) {
        const int r = app_sys_mem_release(&misc.bmp_mem);
        if (r != 0) {
            log_printf_color(COLOR_RED, "get_preview_bitmap memory release failed!");
            return r;
        }
    }
    misc.bmp_mem = app_mem_rec{nullptr, nullptr, bytes};
    const int r = app_sys_mem_get(&misc.bmp_mem);
    if (r != 0) {
        misc.bmp_mem = app_mem_rec{};
        log_printf_color(COLOR_RED, "get_preview_bitmap memory allocation failed!");
        return r;
    }
    return 0;
}

// Steps 1 and 2: the request taken, the picture copied into the PIV cache (pool 2).
int take_picture(const app_gui_piv_pic *pic)
{
    if (!misc.pv_request) return -1;
    misc.pv_request = 0;
    if (!pic || !pic->y || !pic->uv || pic->width > pic->pitch) return -1;
    if (misc.piv_cache_raw) rel_mpl_align_buf_heap(misc.piv_cache_raw, 0);
    misc.piv_cache = nullptr, misc.piv_cache_raw = nullptr;
    const UW plane = UW(pic->pitch) * pic->height;
    void *a = nullptr;
    if (plane == 0 || get_mpl_align_buf_heap(&a, &misc.piv_cache_raw, plane * 2, 32, 0) != 0 || !a) {
        misc.piv_cache_raw = nullptr;
        log_printf("<get preview bitmap> PIV preview cache allocation failed! The PIV preview won't be shown.");
        return -1;
    }
    misc.piv_cache = static_cast<UB *>(a);
    memcpy(misc.piv_cache, reinterpret_cast<const void *>(uintptr_t(pic->y)), plane);
    memcpy(misc.piv_cache + plane, reinterpret_cast<const void *>(uintptr_t(pic->uv)), plane);
    return 0;
}

// The U and V bytes of pixel x of a UV row (the pair's even byte is U, its odd byte V).
void uv_of(const UB *uv, UW x, UW pitch, UB *u, UB *v)
{
    const UW even = x & ~1u;
    *u = uv[even];
    *v = even + 1 < pitch ? uv[even + 1] : uv[even];
}

UB c4(UB c)
{
    const UW r = (UW(c) + 8) >> 4;
    return UB(r > 15 ? 15 : r);
}

void finish(UW bpp, UW w, UW h, UW fmt)
{
    misc.bmp.data = misc.bmp.data2 = misc.bmp_mem.aligned;
    misc.bmp.size = w * h * (bpp / 8);
    misc.bmp.bpp = bpp, misc.bmp.width = w, misc.bmp.height = h, misc.bmp.format = fmt;
    app_sys_snd_msg(APP_GUI_MSG_PIV_PREVIEW, 0, 0);
}

}  // namespace

// --- canvases --------------------------------------------------------------------------------
extern "C" int app_gui_init(void)
{
    UW pipe = 0;
    if (g2(G2_OPR_REG_PIPE, addr(&g2_voutbuf_pipe), addr(&pipe)) >= 0) mgr.onscreen = W(pipe);
    for (int ch = 1; ch <= 2; ch++)
        if (app_disp_is_enabled(ch == 1 ? APP_FCHAN : APP_DCHAN)) create_canvas(ch - 1, mgr.onscreen, app_disp_get_chan_id(ch));
    if (g2(G2_OPR_REG_PIPE, addr(&g2_udfbuf_pipe), addr(&pipe)) >= 0) mgr.memory = W(pipe);
    create_canvas(2, mgr.memory, -1);
    for (int i = 0; i < 3; i++)
        if (has(i)) g2(G2_GUI_DBUF, handle(i), 1);
    return 0;
}
extern "C" int app_gui_lib_init(void) { return app_gui_init(); }
extern "C" const app_gui_mgr_rec *app_gui_mgr(void) { return &mgr; }
extern "C" const app_gui_canvas_rec *app_gui_canvas_of(UW kind)
{
    return kind == 1 ? &canvas[0] : kind == 2 ? &canvas[1] : kind == 4 ? &canvas[2] : nullptr;
}
extern "C" void app_gui_reset(void)
{
    mgr = MGR_INIT;
    for (app_gui_canvas_rec &c : canvas) c = CANVAS_INIT;
    if (misc.piv_cache_raw) rel_mpl_align_buf_heap(misc.piv_cache_raw, 0);
    if (misc.bmp_mem.aligned) app_sys_mem_release(&misc.bmp_mem);
    misc = misc_rec{};
}

// --- layouts, rotation, modes, animation, redraw --------------------------------------------
extern "C" int app_gui_set_layout(int channel, int mode)
{
    const int i = canvas_index(channel);
    if (i < 0 || !has(i)) return -1;
    if (mode != -1) {
        if (mode == canvas[i].layout) {
            log_printf(i == 0 ? "GUI layout no need to change for FCHAN" : "GUI layout no need to change for DCHAN");
            return 0;
        }
        canvas[i].layout = mode;
    }
    if (!app_disp_check_vout_state(channel, 0x10)) return 0;
    return g2(G2_GUI_CANVAS, handle(i), UW(canvas[i].layout));
}

extern "C" int app_gui_reset_layout(int channel)
{
    const int i = canvas_index(channel);
    if (i < 0) return -1;
    canvas[i].layout = -1;
    return 0;
}

extern "C" int app_gui_set_layout_table(UW kind, UW a, const UW *table, UW b)
{
    const int i = kind == 1 ? 0 : kind == 2 ? 1 : kind == 4 ? 2 : -1;
    if (i < 0 || !has(i)) return -1;
    misc.layout_a = a, misc.layout_b = b, misc.layout_table = table;
    const UW rec[3] = {a, addr(table), b};
    return g2(G2_GUI_REG_CANVAS, handle(i), addr(rec));
}

extern "C" UW app_gui_get_canvas(UW mask)
{
    const int i = (mask & APP_FCHAN) ? 0 : (mask & APP_DCHAN) ? 1 : -1;
    if (i < 0 || !misc.layout_table || canvas[i].layout < 0) return 0;
    return misc.layout_table[canvas[i].layout];
}

extern "C" int app_gui_rotate(UW mask, UW rotation)
{
    const UW deg = rotation == 1 ? 90 : rotation == 0x100 ? 180 : rotation == 0x101 ? 270 : 0;
    if (app_disp_get_rotation_lock()) return -1;
    return to_canvases(mask & (APP_FCHAN | APP_DCHAN), ONSCREEN, G2_GUI_ROTATE, 0, deg, -1);
}

namespace {
int canvas_value(UW mask, UW cmd, UW *keep, UW value)
{
    *keep = value;
    const UW rec[3] = {1, 1, addr(keep)};
    return to_canvases(mask, ONSCREEN, cmd, 0, addr(rec), -1);
}
int mem_value(UW cmd, UW a, UW value, UW b)
{
    if (!has(2)) return -1;
    const UW rec[3] = {a, value, b};
    return g2(cmd, handle(2), addr(rec));
}
}  // namespace

extern "C" int app_gui_set_canvas_mode(UW mask, UW value) { return canvas_value(mask, G2_GUI_PIXEL_FMT, &misc.canvas_mode, value); }
extern "C" int app_gui_set_canvas_color(UW mask, UW value) { return canvas_value(mask, G2_GUI_FILL, &misc.canvas_color, value); }
extern "C" int app_gui_mem_set_canvas_mode(UW a, UW value, UW b) { return mem_value(G2_GUI_PIXEL_FMT, a, value, b); }
extern "C" int app_gui_mem_set_canvas_color(UW a, UW value, UW b) { return mem_value(G2_GUI_FILL, a, value, b); }

extern "C" int app_gui_anim(UW op, UW mask, UW a, UW b)
{
    if (op > 5) {
        log_printf_color(COLOR_RED, "set wrong anm cmd !!");
        return -1;
    }
    UW h = 0;
    if ((mask & APP_DCHAN) && has(1)) h = handle(1);
    else if ((mask & APP_FCHAN) && has(0)) h = handle(0);
    if (op <= 2) {
        g2(G2_ANIM_FORWARD + op, h, a);
    } else {
        const UW rec[2] = {a, b};
        g2(G2_ANIM_FORWARD_AT + (op - 3), h, addr(rec));
    }
    return 0;
}

extern "C" int app_gui_flush(UW mask, UW record) { return to_canvases(mask, ALL, G2_GUI_FLUSH, OPT_REDRAW, 0, -1, record); }

// --- resources and strings -------------------------------------------------------------------
extern "C" int app_gui_res_load(UW flags)
{
    const UW rec[3] = {flags & 0xfu, flags & 0xf000u, 0};
    return g2(G2_RES_OPEN, 0, addr(rec));
}
extern "C" int app_gui_res_load_table(UW kind, const UW words[3])
{
    if (kind != 1 && kind != 2 && kind != 4) return -1;
    const UW rec[3] = {kind, 0x1000u, addr(words)};
    return g2(G2_RES_OPEN, 0, addr(rec));
}
extern "C" int app_gui_update_string(UW language, UW id, const void *text)
{
    const UW rec[3] = {language, id, addr(text)};
    return g2(G2_RES_STR_SET, 0, addr(rec));
}
extern "C" int app_gui_res_query(UW a, UW b, UW c)
{
    UW result = 0;
    const UW rec[4] = {a, b, c, addr(&result)};
    return g2(G2_RES_STR_WIDTH, 0, addr(rec)) < 0 ? -1 : int(result);
}
extern "C" int app_gui_cmd_1401(UW v) { return g2(G2_GDA_FLOW, 0, v); }

namespace {
// The handle made on first use: the resource service takes a record holding the address of the
// result, the GUI's object creation the address itself.
int lazy(W &h, UW cmd, bool in_record)
{
    if (h >= 0) return h;
    UW out = 0;
    const UW rec[1] = {addr(&out)};
    if (g2(cmd, 0, in_record ? addr(rec) : addr(&out)) < 0) return -1;
    h = W(out);
    return h;
}
}  // namespace
extern "C" int app_gui_get_res_a(void) { return lazy(mgr.res_a, G2_RES_NEW_BMP_ID, true); }
extern "C" int app_gui_get_res_b(void) { return lazy(mgr.res_b, G2_GUI_OBJ_NEW, false); }

extern "C" int app_gui_string_bitmap(UW type, UW group, UW id, const void *record)
{
    if (type != 0) {
        log_printf_color(COLOR_RED, "unkonwn type");
        return -1;
    }
    const UW rec[3] = {group, id, addr(record)};
    return g2(G2_RES_BMP_SET, 0, addr(rec));
}

// --- object and canvas wrappers --------------------------------------------------------------
#define GUI_VALUE(fn, code, sc, opt, none) \
    extern "C" int fn(UW mask, UW value) { return to_canvases(mask, sc, code, opt, value, none); }
#define GUI_NONE(fn, code, sc, opt, none) \
    extern "C" int fn(UW mask) { return to_canvases(mask, sc, code, opt, 0, none); }
#define GUI_PAIR(fn, code, sc, opt, none)                        \
    extern "C" int fn(UW mask, UW a, UW b)                       \
    {                                                            \
        const UW rec[2] = {a, b};                                \
        return to_canvases(mask, sc, code, opt, addr(rec), none); \
    }
#define GUI_TRIPLE(fn, code, sc, opt, none)                      \
    extern "C" int fn(UW mask, UW a, UW b, UW c)                 \
    {                                                            \
        const UW rec[3] = {a, b, c};                             \
        return to_canvases(mask, sc, code, opt, addr(rec), none); \
    }

GUI_VALUE(app_gui_g2_cmd_1303, G2_GUI_OSD_POLICY, ONSCREEN, 0, -1)
GUI_PAIR(app_gui_g2_cmd_1306, G2_GUI_OSD_SIZE, ONSCREEN, 0, -1)
GUI_VALUE(app_gui_mem_cmd_1307, G2_GUI_UDF_VALUE, MEM_ONLY, 0, -1)
GUI_PAIR(app_gui_mem_cmd_1308, G2_GUI_UDF_ROWS, MEM_ONLY, 0, -1)
GUI_NONE(app_gui_g2_cmd_1309, G2_GUI_START, ALL, 0, -1)
GUI_VALUE(app_gui_g2_cmd_1321, G2_GUI_LAYER_HIDE, ONSCREEN, 0, -1)
GUI_NONE(app_gui_g2_cmd_1322, G2_GUI_LAYER_SHOW, ONSCREEN, 0, -1)
GUI_VALUE(app_gui_obj_show, G2_GUI_SHOW, ALL, 0, 0)
GUI_VALUE(app_gui_obj_hide, G2_GUI_HIDE, ALL, OPT_REDRAW, 0)
GUI_VALUE(app_gui_obj_hide_all, G2_GUI_HIDE_ALL, ALL, OPT_REDRAW, 0)
GUI_PAIR(app_gui_obj_cmd_1331, G2_GUI_OBJ_RECORD, ONSCREEN, 0, 0)
GUI_TRIPLE(app_gui_obj_cmd_1332, G2_GUI_OBJ_SIZE, ALL, OPT_SIZE, 0)
GUI_TRIPLE(app_gui_obj_cmd_1333, G2_GUI_OBJ_POS, ALL, OPT_SIZE, 0)
GUI_PAIR(app_gui_obj_set_string, G2_GUI_OBJ_STRING, ALL, OPT_CONTENT, 0)
GUI_PAIR(app_gui_obj_set_bitmap, G2_GUI_OBJ_BITMAP, ALL, OPT_CONTENT, 0)
GUI_TRIPLE(app_gui_obj_cmd_1337, G2_GUI_OBJ_SIZE_MODE, ALL, OPT_CONTENT, 0)
GUI_TRIPLE(app_gui_obj_set_string_color, G2_GUI_OBJ_COLORS, ALL, OPT_CONTENT, 0)
GUI_VALUE(app_gui_g2_cmd_1346, G2_GUI_FONT, ALL, 0, -1)
GUI_VALUE(app_gui_g2_cmd_1347, G2_GUI_LANG, ONSCREEN, 0, -1)
GUI_VALUE(app_gui_g2_cmd_1348, G2_GUI_HIT, ONSCREEN, 0, -1)
GUI_VALUE(app_gui_g2_cmd_1353, G2_GUI_DUMP, ONSCREEN, 0, -1)
GUI_NONE(app_gui_g2_cmd_1356, G2_GUI_OSD_EVENT6, ONSCREEN, 0, -1)
GUI_PAIR(app_gui_anim_cmd_1701, G2_ANIM_KIND, ALL, 0, -1)
GUI_VALUE(app_gui_anim_cmd_1703, G2_ANIM_FORWARD, ALL, 0, -1)
GUI_VALUE(app_gui_anim_cmd_1704, G2_ANIM_BACKWARD, ALL, 0, -1)
GUI_VALUE(app_gui_anim_cmd_1705, G2_ANIM_STOP, ALL, 0, -1)
GUI_PAIR(app_gui_anim_cmd_1706, G2_ANIM_FORWARD_AT, ALL, 0, -1)
GUI_PAIR(app_gui_anim_cmd_1707, G2_ANIM_BACKWARD_AT, ALL, 0, -1)
GUI_PAIR(app_gui_anim_cmd_1708, G2_ANIM_STOP_AT, ALL, 0, -1)
GUI_VALUE(app_gui_anim_cmd_1709, G2_ANIM_FRAME_BACK, ALL, 0, -1)
GUI_VALUE(app_gui_anim_cmd_170a, G2_ANIM_FRAME_ON, ALL, 0, -1)

extern "C" int app_gui_mem_cmd_1355(UW mask, UW a, UW b, UW result[6])
{
    UW out[6] = {};
    const UW rec[3] = {a, b, addr(out)};
    const int r = to_canvases(mask, MEM_ONLY, G2_GUI_UDF_AREA, 0, addr(rec), -1);
    if (result) memcpy(result, out, sizeof out);
    return r;
}

extern "C" int app_gui_anim_cmd_1701_ex(UW mask, UW a, UW b, UW c, UW d, UW e, const void *ptr)
{
    const UW rec[7] = {a, b, c, d, e, 2, addr(ptr)};
    return to_canvases(mask, ALL, G2_ANIM_KIND, 0, addr(rec), -1);
}

extern "C" int app_gui_anim_cmd_1702(UW mask, UW a, UW b, UW c, UW d)
{
    const UW rec[4] = {a, b, c, d};
    return to_canvases(mask, ALL, G2_ANIM_TIMING, 0, addr(rec), -1);
}

// --- the PIV preview bitmap ------------------------------------------------------------------
extern "C" int app_gui_preview_bitmap_switch(UW on)
{
    const UB want = on ? 1 : 0;
    if (mgr.pv_handler < 0) {
        mgr.pv_fn16 = reinterpret_cast<void *>(app_gui_preview_bitmap16);
        mgr.pv_fn32 = reinterpret_cast<void *>(app_gui_preview_bitmap32);
        const int h = app_rec_preview_bitmap_register(app_gui_preview_bitmap16, app_gui_preview_bitmap32);
        if (h < 0) return -1;
        mgr.pv_handler = h;
    }
    if (want == misc.pv_on) return 0;
    misc.pv_on = want;
    return app_rec_preview_bitmap_enable(mgr.pv_handler, want);
}

extern "C" int app_gui_preview_bitmap_request(void)
{
    misc.pv_request = 1;
    return 0;
}

namespace {
// Steps 1 to 5 for a bitmap of `bpp` bits: every pixel written by put(out, index, Y, U, V).
template <typename F>
int make_bitmap(const app_gui_piv_pic *pic, UW bpp, UW format, F put)
{
    if (take_picture(pic) != 0) return -1;
    const UW w = pic->width, h = pic->height, pitch = pic->pitch;
    const int r = hold_bitmap(w * (bpp / 8) * h);
    if (r != 0) return r;
    UB *out = static_cast<UB *>(misc.bmp_mem.aligned);
    if (!out) {
        log_printf_color(COLOR_RED, "fatal error");
        return -1;
    }
    const UB *ys = misc.piv_cache, *uvs = misc.piv_cache + pitch * h;
    for (UW y = 0; y < h; y++)
        for (UW x = 0; x < w; x++) {
            UB u, v;
            uv_of(uvs + y * pitch, x, pitch, &u, &v);
            put(out, y * w + x, ys[y * pitch + x], u, v);
        }
    finish(bpp, w, h, format);
    return 0;
}
}  // namespace

extern "C" int app_gui_preview_bitmap16(const app_gui_piv_pic *pic)
{
    return make_bitmap(pic, 16, APP_GUI_FMT_16, [](UB *out, UW i, UB y, UB u, UB v) {
        const UH px = UH(0xf000u | UW(y >> 4) << 8 | UW(c4(u)) << 4 | c4(v));
        memcpy(out + 2 * i, &px, 2);
    });
}

extern "C" int app_gui_preview_bitmap32(const app_gui_piv_pic *pic)
{
    return make_bitmap(pic, 32, APP_GUI_FMT_32, [](UB *out, UW i, UB y, UB u, UB v) {
        UB *p = out + 4 * i;
        p[0] = v, p[1] = u, p[2] = y, p[3] = 0xff;
    });
}

extern "C" const app_gui_bitmap_desc *app_gui_preview_bitmap(void) { return &misc.bmp; }
