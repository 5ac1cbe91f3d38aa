// The display middleware's scene operations: window and layout presets keyed by device
// configuration and the scene change that applies them, the video and picture-in-picture
// windows, enabling and disabling layers, device off, rotation and flip, and the window lookup.
#include <string.h>

#include "core/print.h"
#include "d1_internal.h"
#include "mwsys/resource.h"
#include "vout/vout_hw.h"
#include "vout/vout_set.h"

namespace d1 {

namespace {

// The screen rotation capability table; the running chip is the ZQ4 (7500).
struct rotation_cap {
    UW chip;
    char name[4];
    UB caps[8];
};
constexpr rotation_cap rotation_caps[] = {
    {5100, "ZQ2", {0, 1, 1, 1, 1, 1, 0, 0}},
    {7000, "ZQ3", {0, 1, 1, 1, 1, 1, 0, 0}},
    {7200, "ZQ9", {0, 1, 1, 1, 1, 1, 0, 0}},
    {7500, "ZQ4", {0, 1, 1, 1, 1, 1, 0, 0}},
};
// Fixed at build time; rotate looks for it among the table's chip numbers.
constexpr UW RUNNING_CHIP = 7500;

constexpr int DEFAULT_COLUMNS = 3, DEFAULT_ROWS = 2;

// An odd x goes up by one, w up to a multiple of 4.
d1_win rounded(d1_win w)
{
    // For example x = 101 becomes 102 and w = 1278 becomes 1280; y and h are left as they are.
    if (w.x & 1) w.x++;
    w.w = (w.w + 3) & ~3;
    return w;
}

void default_layout(d1_chan &c)
{
    // Three columns by two rows, filled row by row, from the current video size, so vout_w and
    // vout_h must be set first. For 1920x1080 each window is 640x540 and window 4 lies at (640,
    // 540). Remainders are dropped: 1366 gives columns of 455.
    const W cw = c.vout_w / DEFAULT_COLUMNS, rh = c.vout_h / DEFAULT_ROWS;
    c.layout_count = DEFAULT_COLUMNS * DEFAULT_ROWS;
    for (int i = 0; i < DEFAULT_COLUMNS * DEFAULT_ROWS; i++)
        c.layout[i] = {(i % DEFAULT_COLUMNS) * cw, (i / DEFAULT_COLUMNS) * rh, cw, rh};
}

// Kind k's default for a channel (the lock held).
void default_window(d1_chan &c, int kind)
{
    if (kind == D1_WIN_VIDEO) {
        // The video window falls back to the whole device frame and the video size follows it; the
        // other kinds become empty.
        c.scene[kind] = {0, 0, c.dev_w, c.dev_h};
        c.vout_w = c.dev_w, c.vout_h = c.dev_h, c.vout_offx = 0, c.vout_offy = 0;
    } else {
        c.scene[kind] = {0, 0, 0, 0};
    }
}

// The scene change after a preset change.
void scene_change(int ch, bool notify_on, int reason)
{
    // Output is blanked first and restored only after the listeners have run, so they can rebuild
    // their pictures unseen. Call it without the lock, because video_window_apply takes it.
    disp_vout_mixer_ctrl(ch, 0);
    disp_vout_video_ctrl(ch, 0);
    if (notify_on) notify(D1_EV_VOUT_BEFORE, ch, reason, 0);
    // Callers pass 3 plus the window kind, or 7 for a layout. Only reasons 0 and 3 reprogram the
    // video window; the rest merely bracket the listener calls.
    if (reason == 0 || reason == 3) {
        video_window_apply(ch);
        wait_frames(2, 100);
    }
    // Sent with filter 0 even when notification is off; the before event and the filter 1 round
    // depend on the caller's choice.
    notify(D1_EV_VOUT_AFTER, ch, reason, 0);
    if (notify_on) notify(D1_EV_VOUT_AFTER, ch, reason, 1);
    disp_vout_mixer_ctrl(ch, 1);
    disp_vout_video_ctrl(ch, 1);
    wait_vout(ch, 2, 100);
    flush_preview();
}

// A null key becomes type NONE, which matches nothing, so deleting with it removes no preset and
// still succeeds.
d1_dev_cfg key_of(const d1_dev_cfg *k) { return k ? *k : d1_dev_cfg{D1_DEV_NONE, 0, 0, 0}; }

int win_preset_add(const d1_win_preset_req *r)
{
    if (!r || !r->key || !r->win || r->kind < 0 || r->kind >= D1_WIN_KINDS) return -1;
    // Key and window are copied before locking, so the caller's records are not needed after the
    // call.
    const d1_dev_cfg key = *r->key;
    const d1_win w = rounded(*r->win);
    // Notes under the lock which running channels are affected; their scene changes follow once it
    // is released, since these call listeners and lock again.
    bool run[D1_CHANNELS] = {};
    {
        guard g;
        bool matched = false;
        // Goes through the whole table, because a key with wildcards can match several presets and
        // each of them takes the new window.
        for (int i = 0; i < s.win_count[r->kind]; i++)
            if (key_matches(s.wins[r->kind][i].key, key)) {
                s.wins[r->kind][i].win = w;
                matched = true;
            }
        // Appended only when no stored key matched and there is room.
        if (!matched && s.win_count[r->kind] < D1_WIN_PRESETS) s.wins[r->kind][s.win_count[r->kind]++] = {key, w};
        for (int ch = 0; ch < D1_CHANNELS; ch++)
            if (key_matches(key, s.chan[ch].dev)) {
                s.chan[ch].scene[r->kind] = w;
                run[ch] = s.chan[ch].vout_state != 0;
            }
    }
    for (int ch = 0; ch < D1_CHANNELS; ch++)
        if (run[ch]) scene_change(ch, r->notify != 0, 3 + r->kind);
    return 0;
}

int win_preset_del(const d1_dev_cfg &key, int kind, bool notify_on)
{
    if (kind < 0 || kind >= D1_WIN_KINDS) return -1;
    bool run[D1_CHANNELS] = {};
    {
        guard g;
        int n = 0;
        // Compacts the table in place. n never passes i, so no entry is overwritten before it is
        // read, and the order is kept, which matters because lookups take the first match.
        for (int i = 0; i < s.win_count[kind]; i++)
            if (!key_matches(s.wins[kind][i].key, key)) s.wins[kind][n++] = s.wins[kind][i];
        s.win_count[kind] = n;
        for (int ch = 0; ch < D1_CHANNELS; ch++)
            if (key_matches(key, s.chan[ch].dev)) {
                default_window(s.chan[ch], kind);
                run[ch] = s.chan[ch].vout_state != 0;
            }
    }
    for (int ch = 0; ch < D1_CHANNELS; ch++)
        if (run[ch]) scene_change(ch, notify_on, 3 + kind);
    return 0;
}

int layout_add(const d1_layout_req *r)
{
    // A layout holds at most 32 windows: a longer one is refused.
    if (!r || !r->key || !r->wins || r->count < 0 || r->count > D1_LAYOUT_WINDOWS) return -1;
    // Zeroed first, as the whole window array is copied later: entries beyond count then replace
    // older windows with zeros.
    layout_preset p = {};
    p.key = *r->key;
    p.count = r->count;
    for (int i = 0; i < r->count; i++) p.wins[i] = rounded(r->wins[i]);
    bool run[D1_CHANNELS] = {};
    {
        guard g;
        bool matched = false;
        for (int i = 0; i < s.layout_count; i++)
            if (key_matches(s.layouts[i].key, p.key)) {
                s.layouts[i].count = p.count;
                memcpy(s.layouts[i].wins, p.wins, sizeof p.wins);
                matched = true;
            }
        if (!matched && s.layout_count < D1_LAYOUT_PRESETS) s.layouts[s.layout_count++] = p;
        for (int ch = 0; ch < D1_CHANNELS; ch++)
            if (key_matches(p.key, s.chan[ch].dev)) {
                // Channels already set to a matching device take the layout at once; other
                // channels get it when apply_presets runs for them.
                s.chan[ch].layout_count = p.count;
                memcpy(s.chan[ch].layout, p.wins, sizeof p.wins);
                run[ch] = s.chan[ch].vout_state != 0;
            }
    }
    for (int ch = 0; ch < D1_CHANNELS; ch++)
        if (run[ch]) scene_change(ch, true, 7);
    return 0;
}

int layout_del(const d1_dev_cfg &key)
{
    bool run[D1_CHANNELS] = {};
    {
        guard g;
        int n = 0;
        for (int i = 0; i < s.layout_count; i++)
            if (!key_matches(s.layouts[i].key, key)) s.layouts[n++] = s.layouts[i];
        s.layout_count = n;
        for (int ch = 0; ch < D1_CHANNELS; ch++)
            if (key_matches(key, s.chan[ch].dev)) {
                // The default grid is computed from the channel's present video size, not from the
                // device frame.
                default_layout(s.chan[ch]);
                run[ch] = s.chan[ch].vout_state != 0;
            }
    }
    for (int ch = 0; ch < D1_CHANNELS; ch++)
        if (run[ch]) scene_change(ch, true, 7);
    return 0;
}

template <typename T> T *ptr(UW p) { return reinterpret_cast<T *>(uintptr_t(p)); }

}  // namespace

// Wildcards work on either side: type ANY, aspect 0 and option ANY match whatever the other has.
// Type NONE matches nothing, not even ANY. Two different keys can therefore both match a third,
// and the relation must not be treated as equality.
bool key_matches(const d1_dev_cfg &k, const d1_dev_cfg &d)
{
    if (k.type == D1_DEV_NONE || d.type == D1_DEV_NONE) return false;
    if (k.type != d.type && k.type != D1_DEV_ANY && d.type != D1_DEV_ANY) return false;
    // Only the identifier bits of the mode count; modes that differ in the other bits are the same
    // here, and there is no wildcard for them.
    if ((k.mode & D1_MODE_ID_MASK) != (d.mode & D1_MODE_ID_MASK)) return false;
    if (k.ar != d.ar && k.ar != 0 && d.ar != 0) return false;
    return k.option == d.option || k.option == D1_OPT_ANY || d.option == D1_OPT_ANY;
}

// The first matching preset wins. Returns 1 when one was found and 0 when out holds the whole
// frame instead. Takes the lock, so it must not be called with it held.
int win_lookup(int ch, int kind, d1_win *out)
{
    guard g;
    const d1_chan &c = s.chan[ch];
    for (int i = 0; i < s.win_count[kind]; i++)
        if (key_matches(s.wins[kind][i].key, c.dev)) {
            *out = s.wins[kind][i].win;
            return 1;
        }
    *out = {0, 0, c.dev_w, c.dev_h};
    return 0;
}

// The refresh's presets (the lock held by the caller).
void apply_presets(int ch)
{
    d1_chan &c = s.chan[ch];
    for (int k = 0; k < D1_WIN_KINDS; k++) {
        // Starts from the whole frame and lets the first matching preset replace it. The search is
        // written out because win_lookup would take the lock the caller already holds.
        c.scene[k] = {0, 0, c.dev_w, c.dev_h};
        for (int i = 0; i < s.win_count[k]; i++)
            if (key_matches(s.wins[k][i].key, c.dev)) {
                c.scene[k] = s.wins[k][i].win;
                break;
            }
    }
    // Set before the layouts are looked at, since default_layout divides these sizes.
    c.vout_w = UH(c.scene[D1_WIN_VIDEO].w);
    c.vout_h = UH(c.scene[D1_WIN_VIDEO].h);
    c.vout_offx = 0, c.vout_offy = 0;
    for (int i = 0; i < s.layout_count; i++)
        if (key_matches(s.layouts[i].key, c.dev)) {
            c.layout_count = s.layouts[i].count;
            memcpy(c.layout, s.layouts[i].wins, sizeof c.layout);
            return;
        }
    default_layout(c);
}

int preset_cmd(UW cmd, UW p1, UW)
{
    switch (cmd) {
    case D1_CMD_WIN_PRESET_ADD: return win_preset_add(ptr<const d1_win_preset_req>(p1));
    case D1_CMD_WIN_PRESET_DEL: {
        const d1_win_preset_del *r = ptr<const d1_win_preset_del>(p1);
        return r && r->key ? win_preset_del(*r->key, r->kind, r->notify != 0) : -1;
    }
    case D1_CMD_LAYOUT_PRESET_ADD: return layout_add(ptr<const d1_layout_req>(p1));
    case D1_CMD_LAYOUT_PRESET_DEL: {
        const d1_dev_cfg *k = ptr<const d1_dev_cfg>(p1);
        return k ? layout_del(*k) : -1;
    }
    case D1_CMD_OSD_PRESET_ADD: {
        const d1_osd_preset_req *r = ptr<const d1_osd_preset_req>(p1);
        if (!r || !r->key) return -1;
        // An OSD preset gives only a size; the centre marks in x and y make osd_place compute the
        // position.
        const d1_win w = {D1_WIN_CENTRE, D1_WIN_CENTRE, r->w, r->h};
        // Points to the local window, which is fine because win_preset_add copies it before
        // returning.
        const d1_win_preset_req q = {r->key, D1_WIN_OSD, &w, 1};
        return win_preset_add(&q);
    }
    case D1_CMD_OSD_PRESET_DEL: return win_preset_del(key_of(ptr<const d1_dev_cfg>(p1)), D1_WIN_OSD, true);
    default: return -1;
    }
}

// The video window from scene->vid (0xb7001020 and the mode change).
void video_window_apply(int ch)
{
    vout_win_param p = {};
    {
        guard g;
        d1_chan &c = s.chan[ch];
        const d1_win &v = c.scene[D1_WIN_VIDEO];
        const bool il = interlaced(c);
        // A repetition of 0 counts as 1; otherwise a width of 0 would be sent.
        const UB rep = c.pixel_rep ? c.pixel_rep : 1;
        c.vout_w = UH(v.w), c.vout_h = UH(v.h), c.vout_offx = 0, c.vout_offy = 0;
        p.vout_id = UB(ch);
        // The channel keeps the window in frame units while the device gets repeated pixels and
        // field lines: 720x480 interlaced with repetition 2 is sent as 1440x240.
        p.width = UH(v.w * rep);
        p.height = UH(il ? v.h / 2 : v.h);
        p.reduction = 0;
        p.x = UH(v.x * rep);
        p.y = UH(il ? v.y / 2 : v.y);
    }
    // Sent after the guard's block has ended; the mutex covers the records, not device calls.
    disp_vout_set_video_win(&p);
}

int set_win(UW word, const d1_win *w)
{
    if (!w) return -1;
    const int ch = int(word & 1);
    if (word & D1_WIN_PIP_BIT) {
        // The DSP's picture-in-picture set-up belongs to the preview pipeline, which this build
        // does not have.
        log_printf("Display: picture in picture not built (no preview pipeline)");
        return -1;
    }
    // The record is {w, h, x, y}.
    W ww = w->x, wh = w->y, wx = w->w, wy = w->h;
    vout_win_param p = {};
    {
        guard g;
        d1_chan &c = s.chan[ch];
        // On an LCD turned by rotation 1 the caller's axes are swapped against the panel's, so
        // size and position both change places: 480x800 becomes 800x480.
        if (c.dev.type == D1_DEV_LCD && (c.rotation & 0xff) == 1) {
            W t = ww;
            ww = wh, wh = t;
            t = wx;
            wx = wy, wy = t;
        }
        // The caller's position is relative to the scene's video window; adding its corner gives
        // the place in the frame.
        wx += c.scene[D1_WIN_VIDEO].x;
        wy += c.scene[D1_WIN_VIDEO].y;
        // Compared after the swap and the shift, in the form the record stores, so a repeated
        // request makes no device call.
        if (ww == c.vout_w && wh == c.vout_h && wx == c.vout_offx && wy == c.vout_offy) return 0;
        c.vout_w = UH(ww), c.vout_h = UH(wh), c.vout_offx = UH(wx), c.vout_offy = UH(wy);
        const bool il = interlaced(c);
        const UB rep = c.pixel_rep ? c.pixel_rep : 1;
        p.vout_id = UB(ch);
        p.width = UH(ww * rep);
        p.height = UH(il ? wh / 2 : wh);
        p.x = UH(wx * rep);
        p.y = UH(il ? wy / 2 : wy);
        p.hold = UB(word & D1_WIN_FLAG_BIT ? 1 : 0);
    }
    return disp_vout_set_video_win(&p);
}

// Returns -1 for a bad mask, 1 when there is nothing to enable and 0 when done. The video is
// blanked and listeners are told before the layers change, and the order is reversed afterwards.
int layer_on(int ch, UW m)
{
    if (m & ~0xfu) {
        log_printf("Enable display layer : does not support layer %d", int(m & ~0xfu));
        return -1;
    }
    if (m == 0) {
        log_printf("Enable display layer : no parameter");
        return -1;
    }
    UW old;
    bool running, active, has_osd;
    {
        guard g;
        const d1_chan &c = s.chan[ch];
        old = c.vout_enable;
        running = c.vout_state != 0;
        active = c.vout_w != 0;
        has_osd = s.osd[ch].size != 0;
    }
    // The masks are compared as numbers, not bit by bit, so adding video to a channel with only
    // the OSD on needs its own exception.
    if (running && (m & 0xf) <= (old & 0xf) && !(m == D1_LAYER_VIDEO && old == D1_LAYER_OSD)) {
        log_printf("Enable display layer : no corresponding layer needs to be enable");
        return 1;
    }
    const bool video = m & D1_LAYER_VIDEO;
    if (video) {
        disp_vout_video_ctrl(ch, 0);
        notify(D1_EV_LAYER_ON_BEFORE, ch, 9, 0);
    }
    // The OSD is placed from its stored geometry only when it was off, the module owns a buffer
    // and a video size is known. osd_place_live locks for itself, so this stays outside a guard.
    if ((m & D1_LAYER_OSD) && !(old & D1_LAYER_OSD) && has_osd && active) osd_place_live(ch);
    bool reenabled = false;
    if (video && !(old & D1_LAYER_VIDEO) && active) {
        // Video is switched off and on again so that it starts afresh; reenabled then asks for the
        // longer waits below.
        disp_vout_set_video_enable(0, ch);
        disp_vout_set_video_enable(1, ch);
        reenabled = true;
    }
    {
        guard g;
        d1_chan &c = s.chan[ch];
        c.vout_enable = UH(old | m);
        // The channel counts as running only once it has a video size; without one the layer bits
        // are merely remembered.
        if (c.vout_enable && c.vout_w) c.vout_state = 1;
    }
    if (video) {
        notify(D1_EV_LAYER_ON_AFTER, ch, 9, 0);
        disp_vout_video_ctrl(ch, 1);
        if (reenabled) {
            wait_frames(1, 50);
            wait_vout(ch, 2, 50);
        }
        flush_preview();
        if (reenabled) wait_vout(ch, 2, 50);
    } else {
        wait_frames(2, 50);
    }
    return 0;
}

int device_off(int ch)
{
    W type;
    {
        guard g;
        type = s.chan[ch].dev.type;
    }
    // The type was read under the lock and is used after it is released. It must be read before
    // the record is set to NONE, since stop_device and the HDMI test need the old type.
    stop_device(ch, type);
    if (type == D1_DEV_HDMI) VQP_resource_cmd(MW_RESOURCE_SET_VOUTF, 0, 0);
    guard g;
    // From here key_matches fails for this channel and device_set is false, so presets and OSD
    // placement leave it alone until a device is set again.
    s.chan[ch].dev.type = D1_DEV_NONE;
    return 0;
}

int layer_off(int ch, UW m)
{
    if (m & ~0x1fu) {
        log_printf("Disable display layer : does not support layer %d", int(m & ~0x1fu));
        return -1;
    }
    if (m == 0) {
        log_printf("Disable display layer : no parameter");
        return -1;
    }
    const bool whole = m & D1_LAYER_OUTPUT;
    // Turning the output off includes both layers, so their bits are cleared from vout_enable at
    // the end as well.
    if (whole) m |= D1_LAYER_VIDEO | D1_LAYER_OSD;
    UW old;
    bool running;
    {
        guard g;
        old = s.chan[ch].vout_enable;
        running = s.chan[ch].vout_state != 0;
    }
    if (whole && !running) {
        log_printf("Disable display layer : vout had been disabled");
        // Even when already off, the source is set to the background colour again before returning
        // 1.
        disp_vout_set_video_src(DSP_VOUT_SRC_BG_COLOR, ch);
        return 1;
    }
    if (!whole && !(old & m & 0xf)) {
        log_printf("Disable display layer : no corresponding layer to be disable");
        return 1;
    }
    const bool step1 = (m & D1_LAYER_VIDEO) || whole;
    const bool video_off = (m & D1_LAYER_VIDEO) && (old & D1_LAYER_VIDEO);
    if (step1) {
        disp_vout_video_ctrl(ch, 0);
        notify(D1_EV_LAYER_OFF_BEFORE, ch, 8, 0);
    }
    if ((m & D1_LAYER_OSD) && (old & D1_LAYER_OSD)) disp_vout_set_osd_param(0, ch);
    if (video_off) {
        guard g;
        // Recorded under the lock first; the device call with the same source follows outside it.
        s.chan[ch].video_src = DSP_VOUT_SRC_BG_COLOR;
    }
    if (video_off) disp_vout_set_video_src(DSP_VOUT_SRC_BG_COLOR, ch);
    // With only the video layer going off, the output stays on, so blanking is lifted here and the
    // background colour shows.
    if (m & D1_LAYER_VIDEO && !whole) {
        flush_preview();
        disp_vout_video_ctrl(ch, 1);
        if (video_off) {
            wait_frames(1, 50);
            wait_vout(ch, 2, 50);
        }
    }
    if (whole) {
        flush_preview();
        disp_vout_set_video_enable(0, ch);
        if (old & D1_LAYER_VIDEO) disp_vout_set_video_src(DSP_VOUT_SRC_BG_COLOR, ch);
        // The device is stopped after its video is disabled and before the output is reset; the
        // waits between the steps give the earlier ones frames to take effect.
        device_off(ch);
        wait_vout(ch, 5, 30);
        disp_vout_video_ctrl(ch, 1);
        wait_frames(1, 50);
        wait_vout(ch, 2, 50);
        disp_vout_reset(ch);
        wait_frames(1, 50);
        wait_vout(ch, 2, 50);
        vout_hw_reset_shadow(ch);
        // This guard ends with the enclosing block, so the next block can take the mutex again.
        guard g;
        d1_chan &c = s.chan[ch];
        // A zero width makes layer_on treat the channel as inactive: it will neither place the OSD
        // nor mark the channel running until a size is set again.
        c.vout_state = 0, c.vout_w = 0, c.vout_h = 0, c.vout_offx = 0, c.vout_offy = 0;
    }
    {
        guard g;
        s.chan[ch].vout_enable = UH(old & ~m);
    }
    if (step1) notify(D1_EV_LAYER_OFF_AFTER, ch, 8, 0);
    return 0;
}

// Flip and rotation of the rotation word in the DSP.
static void rotation_to_dsp(int ch, W word, W mode_3d)
{
    // Bits 8 and 9 hold the flip and bit 0 the rotation: 0x101 means flip 1 with rotation.
    // Rotation is sent as 1, or as 2 when mode_3d is 3.
    disp_vout_set_flip((word >> 8) & 3, ch, D1_LAYER_VIDEO | D1_LAYER_OSD);
    disp_vout_set_rotate(word & 1 ? (mode_3d == 3 ? 2 : 1) : 0, ch);
}

// Sends the stored word again without comparing it or calling listeners, whereas rotate would
// return early because the word has not changed.
void rotate_again(int ch)
{
    W word, m3;
    {
        guard g;
        word = s.chan[ch].rotation;
        m3 = s.chan[ch].mode_3d;
    }
    rotation_to_dsp(ch, word, m3);
}

int rotate(int ch, W v)
{
    bool known = false;
    for (const rotation_cap &r : rotation_caps) known = known || r.chip == RUNNING_CHIP;
    if (!known) {
        log_printf("ERR: Unknow chip version in screen rotation capability table!");
        return -1;
    }
    // Keeps only the bits the DSP step uses, so 0x3ff becomes 0x301 and requests differing in
    // other bits compare equal below.
    const W word = (((v >> 8) & 3) << 8) | (v & 1);
    W m3;
    {
        guard g;
        const d1_chan &c = s.chan[ch];
        // On a channel that is not running the request is dropped with 0 and the word is not
        // stored.
        if (!c.vout_state || word == c.rotation) return 0;
        m3 = c.mode_3d;
    }
    disp_vout_video_ctrl(ch, 0);
    const int first = notify(D1_EV_VOUT_BEFORE, ch, 1, 0);
    {
        guard g;
        // Stored before the after events, so a listener that calls set_win already gets the new
        // orientation.
        s.chan[ch].rotation = word;
    }
    rotation_to_dsp(ch, word, m3);
    wait_vout(ch, 2, 50);
    notify(D1_EV_VOUT_AFTER, ch, 1, 0);
    notify(D1_EV_VOUT_AFTER, ch, 1, 1);
    flush_preview();
    // A result of -1 from the before event leaves the video blanked; other negative results do
    // not.
    if (first != -1) disp_vout_video_ctrl(ch, 1);
    return 0;
}

}  // namespace d1
