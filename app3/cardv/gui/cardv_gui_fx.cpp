// The version text, the zoom indicator and the snapshot effect (see cardv/cardv_gui_fx.h).
#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>

#include "app3/app_sensor.h"
#include "app3/app_video.h"
#include "app3/applib.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "cardv/cardv_gui_fx.h"
#include "g2/g2_anim.h"
#include "g2/g2_gui.h"
#include "g2/g2_res.h"

UH cardv_zoom_fill_len;
cardv_snapshot_rec cardv_snapshot = {.flags = 0, .obj = -1, .bmp = -1, .buffer = nullptr, .capacity = 0, .w = 0, .h = 0};
UW cardv_snapshot_mode;

namespace {

constexpr const char *version_parts[] = {"CB", "Q63NR", "H", "Z", "D", "G", "E", ".150530", ".V1.1"};

// The zoom indicator's objects on channel 2: the bar's fixed parts, the filled part, the slider
// and the mark between the optical and the digital range.
constexpr UW CH2 = 2;
constexpr UW ZOOM_BAR_FIRST = 122, ZOOM_FILL = 125, ZOOM_SLIDER = 126, ZOOM_MARK = 127;
constexpr UW ZOOM_X = 338, ZOOM_Y = 366, ZOOM_MARK_X = 447, ZOOM_FILL_H = 5;
constexpr UW OBJ_CMD_SIZE = 0x1332, OBJ_CMD_MOVE = 0x1333;
constexpr INT DIGITAL = CARDV_ZOOM_FILL_MAX - CARDV_ZOOM_OPTICAL;

bool lens(UW &start, UW &end, UW &cur) { return cardv_ext->lens_zoom(&start, &end, &cur) == 0; }
bool dzoom(UW &steps, UW &cur) { return cardv_ext->dzoom_steps(&steps, &cur) == 0; }

// Channel 2's object commands take each pair as (value, 0).
void size(UW obj, UW w, UW h) { cardv_ext->gui_obj_cmd(CH2, obj, OBJ_CMD_SIZE, w, 0, h, 0); }
void move(UW obj, UW x, UW y) { cardv_ext->gui_obj_cmd(CH2, obj, OBJ_CMD_MOVE, x, 0, y, 0); }

// The snapshot effect's dynamic object and its fade.
constexpr UW SNAP_CH = 2;
constexpr UW ASPECT_4_3 = 0x403, ASPECT_16_9 = 0x1009;
constexpr UW SNAP_INTERVAL_MS = 66, SNAP_LOOPS = 1;
constexpr UW RECORD_X = 700;

int g2(UW cmd, const void *words) { return cardv_ext->gui_g2_cmd(cmd, SNAP_CH, static_cast<UW>(reinterpret_cast<uintptr_t>(words))); }

void fade_step(g2_anim *a)
{
    UW pos[6] = {a->x, a->y, a->w, a->h, a->extra[0], a->extra[1]};
    cardv_snapshot_fade(a->frame, a->frames, pos);
    a->x = pos[0];
    a->y = pos[1];
    a->w = pos[2];
    a->h = pos[3];
    a->extra[0] = pos[4];
    a->extra[1] = pos[5];
}

int create()
{
    cardv_snapshot_rec &s = cardv_snapshot;
    s.flags |= CARDV_SNAP_CREATED;
    UW obj = G2_OBJ_NONE, bmp = G2_OBJ_NONE;
    cardv_ext->gui_g2_cmd(G2_GUI_OBJ_NEW, SNAP_CH, static_cast<UW>(reinterpret_cast<uintptr_t>(&obj)));
    UW *out = &bmp;
    g2(G2_RES_NEW_BMP_ID, &out);
    s.obj = static_cast<INT>(obj);
    s.bmp = static_cast<INT>(bmp);
    static g2_obj record;
    record = g2_obj{};
    record.attr = G2_OBJ_BITMAP;
    record.x = RECORD_X;
    const UW place[2] = {obj, static_cast<UW>(reinterpret_cast<uintptr_t>(&record))};
    g2(G2_GUI_OBJ_RECORD, place);
    const UW kind[3] = {obj, G2_ANIM_CALLBACK, static_cast<UW>(reinterpret_cast<uintptr_t>(fade_step))};
    g2(G2_ANIM_KIND, kind);
    const UW timing[4] = {obj, SNAP_LOOPS, SNAP_INTERVAL_MS, CARDV_SNAP_FRAMES};
    g2(G2_ANIM_TIMING, timing);
    return cardv_ext->gui_g2_cmd(G2_ANIM_FORWARD, SNAP_CH, obj);
}

}  // namespace

extern "C" void cardv_version_build(char *out, UW size)
{
    const char *const *p = version_parts;
    snprintf(out, size, "%s%s%s%s%s%s%s%s%s", p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
}

extern "C" int cardv_version_text(void)
{
    char text[32];
    cardv_version_build(text, sizeof text);
    UH wide[sizeof text];
    gui_ascii_to_wide(text, wide);
    cardv_ext->gui_set_text(0, CARDV_VERSION_STRING, app_pref ? app_pref[PREF_LANGUAGE] : 0, wide);
    return 0;
}

extern "C" UH cardv_zoom_fill(INT range, INT value, INT n, INT d, UH fill)
{
    if (range > 0) {
        if (n <= 1) return static_cast<UH>(value * CARDV_ZOOM_FILL_MAX / range);
        if (value < range) return static_cast<UH>(value * CARDV_ZOOM_OPTICAL / range);
        return static_cast<UH>(CARDV_ZOOM_OPTICAL + d * DIGITAL / (n - 1));
    }
    if (n <= 1) return fill;
    return static_cast<UH>(d * CARDV_ZOOM_FILL_MAX / (n - 1));
}

extern "C" int cardv_zoom_update(void)
{
    UW start = 0, end = 0, cur = 0, steps = 0, step = 0;
    INT range = 0, value = 0;
    if (lens(start, end, cur)) {
        range = static_cast<INT>(end - start);
        value = static_cast<INT>(cur - start);
    }
    if (!dzoom(steps, step)) steps = step = 0;
    cardv_zoom_fill_len = cardv_zoom_fill(range, value, static_cast<INT>(steps), static_cast<INT>(step), cardv_zoom_fill_len);
    size(ZOOM_FILL, cardv_zoom_fill_len, ZOOM_FILL_H);
    move(ZOOM_SLIDER, ZOOM_X + cardv_zoom_fill_len, ZOOM_Y);
    return 0;
}

extern "C" int cardv_zoom_show(void)
{
    for (UW o = ZOOM_BAR_FIRST; o <= ZOOM_SLIDER; o++) cardv_ext->gui_show(CH2, o, 1);
    UW a, b, c, steps, step;
    if (lens(a, b, c) && dzoom(steps, step)) {
        move(ZOOM_MARK, ZOOM_MARK_X, ZOOM_Y);
        cardv_ext->gui_show(CH2, ZOOM_MARK, 1);
    }
    return 0;
}

extern "C" int cardv_zoom_hide(void)
{
    for (UW o = ZOOM_BAR_FIRST; o <= ZOOM_MARK; o++) cardv_ext->gui_show(CH2, o, 0);
    return 0;
}

extern "C" void cardv_snapshot_fade(UW f, UW frames, UW pos[6])
{
    if (cardv_snapshot_mode != 1) return;
    for (int i = 0; i < 6; i++) pos[i] = G2_ANIM_UNCHANGED;
    UW alpha;
    if (f >= 1 && f <= 4) alpha = (f + 1) * 3;
    else if (f > 11 && f + 1 <= frames) alpha = (frames - f - 1) * 3;
    else return;
    cardv_snapshot_rec &s = cardv_snapshot;
    const UW n = s.buffer ? s.w * s.h : 0;
    for (UW i = 0; i < n; i++) s.buffer[i] = static_cast<UH>((s.buffer[i] & 0x0fffu) | (alpha & 0xfu) << 12);
    pos[0] = CARDV_SNAP_X;
}

extern "C" int cardv_snapshot_capture(void)
{
    if (cardv_snapshot_mode != 1) return -1;
    cardv_snapshot_rec &s = cardv_snapshot;
    if (!(s.flags & CARDV_SNAP_CREATED)) create();
    UW w = 0, h = 0;
    if (cardv_ext->gui_screen_size(1, &w, &h) != 0 || w == 0 || h == 0) return -1;
    // The picture keeps the recording's aspect on the display's.
    const UW display = w * 3 == h * 4 ? ASPECT_4_3 : ASPECT_16_9;
    const app_video_mode_info *m = app_sensor_get_video_mode_info(app_video_get_record_res());
    const UW record = m ? m->aspect : display;
    if (display == ASPECT_4_3 && record == ASPECT_16_9) h = h * 3 / 4;
    else if (display != ASPECT_4_3 && record == ASPECT_4_3) w = w * 3 / 4;
    const UW need = w * h * 2;
    if (s.capacity < need) {
        fw_free(s.buffer);
        s.buffer = static_cast<UH *>(fw_malloc(need));
        s.capacity = s.buffer ? need : 0;
        if (!s.buffer) return -1;
    }
    s.w = w;
    s.h = h;
    // Without the screen's picture the bitmap would show whatever the buffer held.
    if (cardv_ext->gui_canvas_copy(s.buffer, w, h) < 0) return -1;
    static g2_bmp bmp;
    bmp = g2_bmp{};
    bmp.bpp = 16;
    bmp.w = static_cast<UH>(w);
    bmp.h = static_cast<UH>(h);
    bmp.data = reinterpret_cast<const UB *>(s.buffer);
    bmp.size = need;
    const UW set[3] = {0, static_cast<UW>(s.bmp), static_cast<UW>(reinterpret_cast<uintptr_t>(&bmp))};
    g2(G2_RES_BMP_SET, set);
    return cardv_ext->gui_set_bitmap(SNAP_CH, static_cast<UW>(s.obj), static_cast<UW>(s.bmp));
}

extern "C" int cardv_snapshot_start(void)
{
    cardv_snapshot_rec &s = cardv_snapshot;
    if (!(s.flags & CARDV_SNAP_CREATED)) create();
    s.flags |= CARDV_SNAP_SHOWN;
    return cardv_ext->gui_show(SNAP_CH, static_cast<UW>(s.obj), 1);
}

extern "C" int cardv_snapshot_stop(void)
{
    cardv_snapshot_rec &s = cardv_snapshot;
    if (!(s.flags & CARDV_SNAP_CREATED)) return 0;
    s.flags &= ~CARDV_SNAP_SHOWN;
    cardv_ext->gui_g2_cmd(G2_ANIM_STOP, SNAP_CH, static_cast<UW>(s.obj));
    return cardv_ext->gui_show(SNAP_CH, static_cast<UW>(s.obj), 0);
}

extern "C" int cardv_snapshot_reset(void)
{
    const UW at[2] = {static_cast<UW>(cardv_snapshot.obj), 0};
    return g2(G2_ANIM_FORWARD_AT, at);
}
