// The single-picture playback pages (two instances) and the photo slide show. A page keeps the
// file on screen and its neighbours in a ring of five slots, all loaded as photos, slides to the
// previous or next file and zooms between full screen and its layout entry; the slide show
// decodes each photo into one of two surface pairs and fades between them with blend jobs on the
// thumbnail player.
#include <stddef.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mwsys/registry.h>

#include "app3/app_dmf.h"
#include "app3/app_pb_page.h"
#include "app3/app_pipe.h"
#include "app3/applib.h"
#include "app_pb_page_local.h"

using namespace pbpage;

namespace {

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

constexpr UB PHOTO = 1, PICTURE = 2;
constexpr W INSERT_MODE = 3, RELOAD_MODE = 1;
constexpr UB DRAW_SEL_BIT = 0x2;
constexpr int BLEND_POOL = 2;
constexpr UW BLEND_JOB_GAP = 256;
constexpr UW SURF_ALPHA = 6, SURF_BLEND_LCD = 4, SURF_BLEND_TV = 5;
constexpr int ZOOM_STEPS = 5;

// One picture of a blend job.
struct blend_pic {
    UW flags;          // bit 7 clear
    UW luma, chroma;   // chroma 0 for the alpha plane
    UW pitch;
    UH x, y, w, h;
};
struct blend_job {
    UW code;
    UW one_a, one_b;
    blend_pic pic[4];   // alpha plane, first source, second source, destination
    UB filter, flag1, last;
};
static_assert(sizeof(blend_job) <= BLEND_JOB_GAP, "a blend job fits its half of the block");
static_assert(offsetof(blend_job, filter) == PBPAGE_BLEND_FILTER_AT, "the filter byte where the player reads it");

void read_status(UB (&status)[PBTHUMB_STATUS_BYTES])
{
    static UB status7[7];
    const int r = app_pback_thumb_decode_status(status, status7);
    if (r < 0)
        log_printf_color(COLOR_RED, "[RiviZoz - ThumbAPI] Get decoded status of thumbnail fail! rval = %d", r);
}

void clear_slot(pbthumb_item &it)
{
    memset(&it, 0, sizeof it);
    it.file_index = -1;
}

template <int INST>
class pb_page {
public:
    int reset()
    {
        entry_count = 0, layout = nullptr;
        return 0;
    }
    int init()
    {
        root = current = 0;
        for (pbthumb_item &it : slots) clear_slot(it);
        clear_list(list(), items(), PBTHUMB_DRAW_ITEMS);
        app_pback_thumb_remove(PHOTO, -1);   // every handle
        return 0;
    }
    int set_root(W r) { root = r; return 0; }
    int set_layout(W count, const pbthumb_layout *l)
    {
        entry_count = count, layout = l;
        return 0;
    }
    int release(W p)
    {
        if (!valid(p))
            return -1;
        drop(slots[p]);
        return 0;
    }
    int insert(const char *name, W fi, W p)
    {
        if (!valid(p))
            return -1;
        pbthumb_item &it = slots[p];
        if (it.loaded)
            drop(it);
        if (!name || !name[0]) {
            it.handle = TH_HANDLE_NONE, it.requested = 1, it.loaded = 1;
            return TH_HANDLE_NONE;
        }
        add_file_setting set{};
        set.mode = INSERT_MODE;
        const int h = add_checked(name, PHOTO, static_cast<UB>(p), set);
        if (h < 0) {
            log_printf_color(COLOR_RED, "%s_file_insert(): add file error", prefix());
            return -1;
        }
        it.handle = static_cast<UB>(h);
        copy_name(it.name, name);
        it.time = set.time, it.requested = 0, it.loaded = 1, it.file_index = fi;
        return h;
    }
    int reload()
    {
        pbthumb_item &it = slots[current];
        char name[TH_NAME_BYTES];
        memcpy(name, it.name, sizeof name);
        const W fi = it.file_index;
        add_file_setting set{};
        set.mode = RELOAD_MODE, set.time = it.time, set.skip_cor = 1;
        if (it.loaded)
            drop(it);
        const int h = add_checked(name, PHOTO, static_cast<UB>(current), set);
        if (h < 0)
            return -1;
        it.handle = static_cast<UB>(h);
        memcpy(it.name, name, sizeof name);
        it.time = set.time, it.file_index = fi, it.requested = 1, it.loaded = 1;
        app_pback_thumb_get_size(&view().pic_w, &view().pic_h);
        return decode_one(static_cast<UB>(h), 1, INST == 2 ? 1 : 0);
    }
    int decode_all()
    {
        batch b;
        for (pbthumb_item &it : slots) b.take(it, 1);
        return b.send_count();
    }
    int decode_item(W p)
    {
        if (!valid(p))
            return -1;
        batch b;
        b.take(slots[p], 1);
        return b.n ? b.send_raw() : -1;
    }
    int set_current_item()
    {
        const pbthumb_item &it = slots[current];
        set_item(items()[0], PHOTO, it.loaded ? it.handle : TH_HANDLE_NONE, static_cast<UW>(it.time));
        return 0;
    }
    int current_decoded(W f)
    {
        const pbthumb_item &it = slots[current];
        if (it.file_index == -1 && it.requested)
            return 0;
        if (it.file_index != f || !it.requested)
            return -1;
        UB status[PBTHUMB_STATUS_BYTES];
        read_status(status);
        return it.handle < PBTHUMB_STATUS_BYTES && status[it.handle] ? 0 : -1;
    }
    int draw_full(W no_sync)
    {
        slots[current].requested = 1;
        put(items()[0].frames[0], full());
        return send(list(), 1, 1, 0, out_flag() && no_sync != 1 ? 1 : 0, false);
    }
    int draw_large()
    {
        pbthumb_draw_item *d = items();
        put(d[0].frames[0], full());
        set_item(d[1], PICTURE, 0, d[0].time);
        put_second(d[1].frames[0], 0, 0, FULL, FULL, 1);
        d[1].frames[0].crop[2] = view().pic_w, d[1].frames[0].crop[3] = view().pic_h;
        return send(list(), 2, 1, 0, 0, false);
    }
    int prev_decoded(W f)
    {
        const W amount = static_cast<W>(app_dmf_get_file_amount(static_cast<UW>(root)));
        return neighbour_decoded(back(current), f == 0 ? amount - 1 : f - 1);
    }
    int next_decoded(W f)
    {
        const W amount = static_cast<W>(app_dmf_get_file_amount(static_cast<UW>(root)));
        return neighbour_decoded(fwd(current), f == amount - 1 ? 0 : f + 1);
    }
    int shift(bool prev, W steps, UB last_more, W style, W no_sync)
    {
        current = prev ? back(current) : fwd(current);
        pbthumb_draw_item *d = items();
        d[1] = d[0];
        pbthumb_item &it = slots[current];
        set_item(d[0], PHOTO, it.loaded ? it.handle : TH_HANDLE_NONE, static_cast<UW>(it.time));
        it.requested = 1;
        const rect e_prev = entry(layout, 0), e_cur = entry(layout, 1), e_next = entry(layout, 2);
        const rect from[2] = {prev ? e_prev : e_next, style == 0 ? full() : e_cur};
        const rect to[2] = {e_cur, prev ? e_next : e_prev};
        const int r = animate(list(), from, to, 2, steps, last_more, sync(no_sync), false, false);
        return r < 0 ? r : current;
    }
    int zoom(W direction, UB last_more, W no_sync)
    {
        const rect E = entry(layout, 1), F = full();
        pbthumb_draw_item &d = items()[0];
        for (int s = 0; s < ZOOM_STEPS; s++) {
            const W r = ZOOM_STEPS - 1 - s;
            auto v = [&](W e, W f) { return direction == 0 ? e - r * ((e - f) / ZOOM_STEPS) : f - r * ((f - e) / ZOOM_STEPS); };
            put(d.frames[s], rect{v(E.x, F.x), v(E.y, F.y), v(E.w, F.w), v(E.h, F.h), v(E.alpha, F.alpha), v(E.layer, F.layer)});
        }
        return send(list(), 1, ZOOM_STEPS, last_more, sync(no_sync), false);
    }
    W get_current() const { return current; }
    int set_current(W p)
    {
        if (!valid(p))
            return -1;
        current = p;
        return 0;
    }
    pbthumb_item *slot(W p) { return valid(p) ? &slots[p] : nullptr; }

private:
    W root = 0, current = 0;
    pbthumb_item slots[PBPAGE_SLOTS]{};
    W entry_count = 0;
    const pbthumb_layout *layout = nullptr;

    static bool valid(W p) { return p >= 0 && p < PBPAGE_SLOTS; }
    static W back(W p) { return p == 0 ? PBPAGE_SLOTS - 1 : p - 1; }
    static W fwd(W p) { return p == PBPAGE_SLOTS - 1 ? 0 : p + 1; }
    static rect full() { return rect{0, 0, FULL, FULL, HALF_ALPHA, TOP_LAYER}; }
    static const char *prefix() { return INST == 2 ? "app_pback_advpb2_page" : "app_pback_advpb_page"; }
    static pbthumb_view_rec &view() { return INST == 2 ? app_pbthumb_view2 : app_pbthumb_view; }
    static pbthumb_draw_list *list() { return INST == 2 ? app_pback_advthm2_page_draw_list() : app_pback_advthm_page_draw_list(); }
    static pbthumb_draw_item *items() { return list()->items; }
    static UB sync(W no_sync) { return out_flag() && !no_sync && !(view().disp_sel & DRAW_SEL_BIT) ? 1 : 0; }
    static void drop(pbthumb_item &it)
    {
        if (it.loaded && it.handle != TH_HANDLE_NONE)
            app_pback_thumb_remove(PHOTO, it.handle);
        clear_slot(it);
    }
    int neighbour_decoded(W p, W expect)
    {
        const pbthumb_item &it = slots[p];
        if (it.file_index != expect || !it.requested)
            return -1;
        UB status[PBTHUMB_STATUS_BYTES];
        read_status(status);
        if (it.file_index == -1)
            return 0;
        return it.handle < PBTHUMB_STATUS_BYTES && status[it.handle] ? 0 : -1;
    }
};

pb_page<1> first;
pb_page<2> second;

// ---- the slide show --------------------------------------------------------------------------
pbthumb_draw_item slide_items[2];
pbthumb_draw_list slide_list{0, 0, 0, 0, slide_items};
pbthumb_view_rec &sv = app_pbthumb_view;

UW lcd_aspect_code, tv_aspect_code;

UW aspect_of(int channel)
{
    static d1_chan info;
    memset(&info, 0, sizeof info);
    if (app_disp_get_vout_info(channel, &info) < 0)
        return 0;
    return static_cast<UW>(info.dev.ar);
}

void clear_surface(UW i)
{
    app_pback_fill_black(app_pback_advpb_surface(i), PBPAGE_PLANE_BYTES);
}

void fill_pic(blend_pic &p, UW surface, bool alpha)
{
    const UW luma = u(app_pback_advpb_surface(surface));
    p = blend_pic{};
    p.flags &= ~0x80u;
    p.luma = luma, p.chroma = alpha || !luma ? 0 : luma + PBPAGE_PLANE_BYTES;
    p.pitch = PBPAGE_SURFACE_W;
    p.x = p.y = 0, p.w = PBPAGE_SURFACE_W, p.h = PBPAGE_SURFACE_H;
}

void surface_ratios_of_blend()
{
    app_pback_advpb_set_surface_ratio(SURF_BLEND_LCD, static_cast<UW>(app_pback_advpb_aspect_ratio(static_cast<int>(lcd_aspect_code))));
    app_pback_advpb_set_surface_ratio(SURF_BLEND_TV, static_cast<UW>(app_pback_advpb_aspect_ratio(static_cast<int>(tv_aspect_code))));
}

void read_aspects()
{
    tv_aspect_code = static_cast<UW>(app_pback_advpb_aspect_code(aspect_of(1)));
    lcd_aspect_code = static_cast<UW>(app_pback_advpb_aspect_code(aspect_of(2)));
}

}  // namespace

#define PB_PAGE_DEFS(P, I)                                                                                        \
    extern "C" int P##reset(void) { return I.reset(); }                                                        \
    extern "C" int P##init(void) { return I.init(); }                                                          \
    extern "C" int P##set_root(W root) { return I.set_root(root); }                                            \
    extern "C" int P##set_layout(W n, const pbthumb_layout *l) { return I.set_layout(n, l); }                  \
    extern "C" int P##item_release(W slot) { return I.release(slot); }                                         \
    extern "C" int P##file_insert(const char *name, W fi, W slot) { return I.insert(name, fi, slot); }          \
    extern "C" int P##item_reload(void) { return I.reload(); }                                                 \
    extern "C" int P##decode_all(void) { return I.decode_all(); }                                              \
    extern "C" int P##decode_item(W slot) { return I.decode_item(slot); }                                      \
    extern "C" int P##draw_full(W no_sync) { return I.draw_full(no_sync); }                                    \
    extern "C" int P##draw_large(void) { return I.draw_large(); }                                              \
    extern "C" int P##prev_decoded(W f) { return I.prev_decoded(f); }                                          \
    extern "C" int P##next_decoded(W f) { return I.next_decoded(f); }                                          \
    extern "C" int P##shift_prev(W steps, UB last_more, W style, W no_sync) { return I.shift(true, steps, last_more, style, no_sync); } \
    extern "C" int P##shift_next(W steps, UB last_more, W style, W no_sync) { return I.shift(false, steps, last_more, style, no_sync); } \
    extern "C" int P##zoom(W direction, UB last_more, W no_sync) { return I.zoom(direction, last_more, no_sync); } \
    extern "C" W P##get_current(void) { return I.get_current(); }                                              \
    extern "C" int P##set_current(W slot) { return I.set_current(slot); }                                      \
    extern "C" pbthumb_item *P##slot(W slot) { return I.slot(slot); }

PB_PAGE_DEFS(app_pback_advpb_page_, first)
PB_PAGE_DEFS(app_pback_advpb2_page_, second)

extern "C" int app_pback_advpb_page_set_current_item(void) { return first.set_current_item(); }
extern "C" int app_pback_advpb2_page_current_decoded(W f) { return second.current_decoded(f); }

extern "C" int app_pback_advpb_photo_show(const char *name, W remove_first)
{
    if (remove_first)
        app_pback_thumb_remove(PHOTO, 0);
    add_file_setting set{};
    set.mode = INSERT_MODE;
    const int h = add_checked(name, PHOTO, 0, set);
    if (h < 0)
        return -1;
    app_pback_thumb_get_size(&sv.pic_w, &sv.pic_h);
    return decode_one(static_cast<UB>(h), 1, 0);
}

extern "C" UB *app_pback_advpb_surface(UW i)
{
    if (i >= PBPAGE_SURFACES)
        return nullptr;
    const UW a = app_pback_thumb_get_frame_addr(PHOTO, i);
    return a ? reinterpret_cast<UB *>(static_cast<uintptr_t>(a)) : nullptr;
}

extern "C" pbthumb_draw_list *app_pback_advpb_slide_list(void) { return &slide_list; }

extern "C" int app_pback_advpb_slide_reset(void)
{
    sv.slide_buffer = 0;
    return 0;
}

extern "C" int app_pback_advpb_slide_init(UW fade_steps)
{
    const UW surfaces[] = {0, 1, 2, 3, SURF_ALPHA};
    for (UW i : surfaces) clear_surface(i);
    sv.slide_buffer = 0;
    sv.fade_steps = fade_steps;
    return 0;
}

extern "C" UW app_pback_advpb_slide_alpha(UW k, UW fade_steps)
{
    // one step (or none) shows the new photo at once; step 0 counts as the first
    if (fade_steps < 2)
        return 255;
    const UW kk = k < 1 ? 1 : k > fade_steps ? fade_steps : k;
    return (kk - 1) * 255u / (fade_steps - 1);
}

extern "C" int app_pback_advpb_slide_load(const char *name)
{
    read_aspects();
    const bool to_odd = sv.slide_buffer == 0;
    const UB lcd = to_odd ? 1 : 0, tv = to_odd ? 3 : 2;
    app_pback_thumb_remove(PHOTO, lcd);
    app_pback_thumb_remove(PHOTO, tv);
    clear_surface(lcd), clear_surface(tv);
    add_file_setting set{};
    set.mode = INSERT_MODE, set.layout = static_cast<W>(lcd_aspect_code), set.view = 1;
    const int h1 = add_checked(name, PHOTO, lcd, set);
    set = add_file_setting{};
    set.mode = INSERT_MODE, set.layout = static_cast<W>(tv_aspect_code), set.view = 1;
    const int h2 = h1 < 0 ? -1 : add_checked(name, PHOTO, tv, set);
    if (h1 < 0 || h2 < 0) {
        log_printf_color(COLOR_RED, "[RiviZoz - ThumbAPI] <app_pback_advpb_slide_load> add file error");
        return -1;
    }
    sv.slide_buffer = to_odd ? 1 : 0;
    app_pback_thumb_get_size(&sv.pic_w, &sv.pic_h);
    const UB hs[2] = {static_cast<UB>(h1), static_cast<UB>(h2)}, fl[2] = {1, 1};
    app_pback_thumb_decode(2, hs, fl, 1);
    const UW lcd_ratio = static_cast<UW>(app_pback_advpb_aspect_ratio(static_cast<int>(lcd_aspect_code)));
    const UW tv_ratio = static_cast<UW>(app_pback_advpb_aspect_ratio(static_cast<int>(tv_aspect_code)));
    app_pback_advpb_set_surface_ratio(0, lcd_ratio), app_pback_advpb_set_surface_ratio(1, lcd_ratio);
    app_pback_advpb_set_surface_ratio(2, tv_ratio), app_pback_advpb_set_surface_ratio(3, tv_ratio);
    return app_pback_advpb_slide_fade_step(sv.fade_steps, 1);
}

extern "C" int app_pback_advpb_slide_fade_step(UW k, W quiet)
{
    read_aspects();
    // the older photo is always the first source
    UW arg[7];
    if (sv.slide_buffer == 0)
        arg[0] = 1, arg[1] = 0, arg[2] = SURF_BLEND_LCD, arg[3] = 3, arg[4] = 2, arg[5] = SURF_BLEND_TV;
    else
        arg[0] = 0, arg[1] = 1, arg[2] = SURF_BLEND_LCD, arg[3] = 2, arg[4] = 3, arg[5] = SURF_BLEND_TV;
    arg[6] = app_pback_advpb_slide_alpha(k, sv.fade_steps);
    const int r = app_pback_advpb_photo_slide_show_fading_blend(arg);
    surface_ratios_of_blend();
    if (!quiet)
        app_sys_snd_msg(PBPAGE_MSG_STEP_DONE, 0, 0);
    return r;
}

extern "C" int app_pback_advpb_blend_filter_check(const void *job)
{
    const blend_job *j = static_cast<const blend_job *>(job);
    if (j && j->filter > 3)
        log_printf("Filter is not support.");
    return 0;
}

extern "C" int app_pback_advpb_blend_done(const void *) { return 0; }

extern "C" int app_pback_advpb_photo_slide_show_fading_blend(const UW arg[7])
{
    const ID pool = mpl_get_id(BLEND_POOL);
    T_RMPL state{};
    ref_mpl(pool, &state);
    void *block = nullptr, *raw = nullptr;
    if (get_mpl_align_buf(&block, &raw, PBPAGE_BLEND_BYTES, 32, pool) != 0 || !block) {
        log_printf_color(COLOR_RED, "[RiviZoz - ThumbAPI] <app_pback_advpb_photo_slide_show_fading_blend> Get memory fail");
        return -1;
    }
    UB *alpha = app_pback_advpb_surface(SURF_ALPHA);
    if (alpha)
        memset(alpha, static_cast<int>(arg[6] & 0xffu), PBPAGE_PLANE_BYTES);
    memset(block, 0, PBPAGE_BLEND_BYTES);
    for (int n = 0; n < 2; n++) {
        blend_job &j = *reinterpret_cast<blend_job *>(static_cast<UB *>(block) + n * BLEND_JOB_GAP);
        j.code = PBPAGE_BLEND_JOB, j.one_a = 1, j.one_b = 1;
        fill_pic(j.pic[0], SURF_ALPHA, true);
        fill_pic(j.pic[1], arg[3 * n], false);
        fill_pic(j.pic[2], arg[3 * n + 1], false);
        fill_pic(j.pic[3], arg[3 * n + 2], false);
        j.filter = 0, j.flag1 = 0, j.last = n == 1 ? 1 : 0;
    }
    static UW cmd[6];
    cmd[0] = 1, cmd[1] = 0, cmd[2] = 2;
    cmd[3] = u(reinterpret_cast<const void *>(&app_pback_advpb_blend_filter_check));
    cmd[4] = u(reinterpret_cast<const void *>(&app_pback_advpb_blend_done));
    cmd[5] = u(block);
    const int r = VQP_player_cmd(TH_CMD_BLEND, static_cast<UW>(app_pipe_get_plyr_pipe(APP_PIPE_PLYR_THUMB)), u(cmd));
    rel_mpl_align_buf(raw, pool);
    return r;
}

extern "C" int app_pback_advpb_set_surface_ratio(UW surface, UW ratio)
{
    static UW rec[5];
    rec[0] = 1, rec[1] = surface, rec[2] = 0, rec[3] = 0, rec[4] = ratio;
    return app_pback_thumb_cmd_1246(u(rec));
}

namespace {
void slide_picture(pbthumb_draw_item &d)
{
    set_item(d, PICTURE, 0, 0);
    put_second(d.frames[0], 0, 0, FULL, FULL, 1);
    d.frames[0].crop[2] = sv.pic_w, d.frames[0].crop[3] = sv.pic_h;
}
}  // namespace

extern "C" int app_pback_advpb_slide_push(W no_animation)
{
    clear_list(&slide_list, slide_items, 2);
    set_item(slide_items[0], PHOTO, 0, 0);
    set_item(slide_items[1], PICTURE, 0, 0);
    constexpr int KEYS = 20, STEP = 500;
    if (!no_animation)
        for (int b = 0; b < KEYS; b += PBTHUMB_KEYFRAMES) {
            for (int q = 0; q < PBTHUMB_KEYFRAMES; q++) {
                pbthumb_keyframe &k = slide_items[0].frames[q];
                put(k, rect{(KEYS - 1 - (b + q)) * STEP, 0, FULL, FULL, HALF_ALPHA, 1});
                k.x2 = k.x, k.y2 = k.y, k.w2 = k.w, k.h2 = k.h;
            }
            const int r = send(&slide_list, 1, PBTHUMB_KEYFRAMES, 1, 0, false);
            if (r < 0)
                return r;
        }
    put(slide_items[0].frames[0], rect{0, 0, FULL, FULL, HALF_ALPHA, 1});
    slide_picture(slide_items[1]);
    return send(&slide_list, 2, 1, 0, 0, false);
}

extern "C" int app_pback_advpb_slide_show_photo(void)
{
    clear_list(&slide_list, slide_items, 2);
    set_item(slide_items[0], PHOTO, sv.slide_buffer == 1 ? 1 : 0, 0);
    put(slide_items[0].frames[0], rect{0, 0, FULL, FULL, HALF_ALPHA, 1});
    slide_picture(slide_items[1]);
    return send(&slide_list, 2, 1, 0, 0, false);
}

extern "C" int app_pback_advpb_slide_show_blend(void)
{
    clear_list(&slide_list, slide_items, 2);
    set_item(slide_items[0], PHOTO, SURF_BLEND_LCD, 0);
    put(slide_items[0].frames[0], rect{0, 0, FULL, FULL, HALF_ALPHA, 1});
    set_item(slide_items[1], PHOTO, SURF_BLEND_TV, 0);
    put_second(slide_items[1].frames[0], 0, 0, FULL, FULL, 1);
    return send(&slide_list, 2, 1, 0, 0, false);
}

extern "C" int app_pback_advpb_preview_load(const char *name)
{
    app_pback_thumb_remove(0, PBTHUMB_SLOT_ZOOM);
    add_file_setting set{};
    set.mode = 1;
    const int h = add_checked(name, 0, PBTHUMB_SLOT_ZOOM, set);
    if (h < 0)
        return -1;
    app_pback_thumb_get_size(&sv.pic_w, &sv.pic_h);
    return decode_one(static_cast<UB>(h), 0, 0);
}

extern "C" int app_pback_advpb_aspect_code(UW aspect)
{
    switch (aspect) {
    case 0x101: return 1;
    case 0x403: return 3;
    case 0x1009: return 2;
    default: return 0;
    }
}

extern "C" int app_pback_advpb_aspect_ratio(int code)
{
    return code == 1 ? 1000 : code == 2 ? 1777 : 1333;
}

extern "C" int app_pback_fit_aspect(UW aspect, UW pic_w, UW pic_h, W first, W *second, W, W *pos)
{
    if (!second || !pos || pic_h == 0)
        return 0;
    double H = (aspect >> 8) & 0xffu, L = aspect & 0xffu;
    if (aspect == 0)
        H = pic_w, L = pic_h;
    const double den = *second * H / 10000.0;
    if (den == 0)
        return 0;
    const double rw = (first * L / 10000.0) / den, rp = static_cast<double>(pic_w) / pic_h;
    if (rw < rp) {
        const W old = *second;
        *second = static_cast<W>(old * rw / rp - 20);
        *pos += static_cast<W>((old - *second) / 2);
    }
    return 0;
}
