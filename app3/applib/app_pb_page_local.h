// What the playback pages share: layout entries as rectangles, keyframes, the display-output
// flag, sending a draw list, the interpolated animation in batches of five keyframes, and the
// decode batch of at most 32 handles.
#pragma once

#include <string.h>

#include <core/print.h>
#include <dispmw/d1.h>

#include "app3/app_disp.h"
#include "app3/app_thumb.h"

namespace pbpage {

constexpr W FULL = PBTHUMB_FULL;
constexpr W GROW = 200;
constexpr UB TOP_LAYER = 5, HALF_ALPHA = 128;
constexpr int RETRIES = 100, RETRY_MS = 10;

struct rect {
    W x, y, w, h;
    W alpha, layer;
};

inline rect entry(const pbthumb_layout *t, W i)
{
    if (!t || i < 0)
        return rect{};
    const pbthumb_layout &e = t[i];
    return rect{e.x, e.y, e.w, e.h, e.alpha, e.layer};
}

// The first rectangle, alpha and layer; the rest of the keyframe zero.
inline void put(pbthumb_keyframe &k, const rect &v)
{
    memset(&k, 0, sizeof k);
    k.x = v.x, k.y = v.y, k.w = v.w, k.h = v.h;
    k.alpha = static_cast<UB>(v.alpha), k.layer = static_cast<UB>(v.layer);
}

// A picture drawn in the second rectangle only (the large view, a blended surface).
inline void put_second(pbthumb_keyframe &k, W x, W y, W w, W h, UB layer)
{
    memset(&k, 0, sizeof k);
    k.x2 = x, k.y2 = y, k.w2 = w, k.h2 = h;
    k.layer = layer, k.alpha = HALF_ALPHA;
}

inline void set_item(pbthumb_draw_item &d, UB kind, UW handle, UW time)
{
    d.kind = kind, d.handle = handle, d.time = time;
}

// The flag byte of display channel 1's output information.
inline bool out_flag()
{
    static d1_chan info;
    memset(&info, 0, sizeof info);
    return app_disp_get_vout_info(1, &info) >= 0 && info.vout_state != 0;
}

// Clears a draw list and its items and points the list at them.
inline void clear_list(pbthumb_draw_list *l, pbthumb_draw_item *items, W n)
{
    memset(items, 0, sizeof(pbthumb_draw_item) * static_cast<size_t>(n));
    *l = pbthumb_draw_list{};
    l->items = items;
}

inline int send(pbthumb_draw_list *l, W count, W frames, UB more, UB vsync, bool main)
{
    l->count = static_cast<UB>(count), l->frames = static_cast<UB>(frames);
    l->more = more, l->vout_sync = vsync;
    return main ? app_pback_thumb_draw(l) : app_pback_thumb_draw_alt(l);
}

inline int send_retried(pbthumb_draw_list *l, W count, W frames, UB more, UB vsync, bool main)
{
    int r = -1;
    for (int a = 0; a < RETRIES; a++) {
        r = send(l, count, frames, more, vsync, main);
        if (r != -1)
            break;
        dly_tsk(RETRY_MS);
    }
    return r;
}

inline W step(W S, W T, W back, W n) { return T - back * ((T - S) / n); }

// N steps from `from` to `to` in batches of up to five keyframes; the layer switches at N/2; the
// last batch carries last_more. Items whose `move` is false are left as they are.
inline int animate(pbthumb_draw_list *l, const rect *from, const rect *to, W count, W steps, UB last_more, UB vsync,
                   bool main, bool retried)
{
    const W n = steps < 1 ? 1 : steps;
    int r = 0;
    for (W b0 = 0; b0 < n; b0 += PBTHUMB_KEYFRAMES) {
        const W nk = n - b0 < PBTHUMB_KEYFRAMES ? n - b0 : PBTHUMB_KEYFRAMES;
        for (W k = 0; k < count; k++)
            for (W q = 0; q < nk; q++) {
                const W s = b0 + q, back = n - 1 - s;
                const rect &S = from[k], &T = to[k];
                const rect v{step(S.x, T.x, back, n), step(S.y, T.y, back, n), step(S.w, T.w, back, n),
                             step(S.h, T.h, back, n), step(S.alpha, T.alpha, back, n), s < (n >> 1) ? S.layer : T.layer};
                put(l->items[k].frames[q], v);
            }
        const bool last = b0 + nk >= n;
        const UB more = last ? last_more : 1;
        r = retried ? send_retried(l, count, nk, more, vsync, main) : send(l, count, nk, more, vsync, main);
        if (r < 0)
            return r;
    }
    return r;
}

// Handles due for decoding, at most 32 per request.
struct batch {
    UB h[PBTHUMB_DECODE_BATCH]{}, f[PBTHUMB_DECODE_BATCH]{};
    UW n = 0;
    // Takes an item when it is due; true once the batch is full.
    template <class I>
    bool take(I &it, UB flag = 0)
    {
        if (n >= PBTHUMB_DECODE_BATCH)
            return true;
        if (!it.loaded || it.requested || it.handle == TH_HANDLE_NONE)
            return false;
        h[n] = it.handle, f[n] = flag, n++;
        it.requested = 1;
        return n == PBTHUMB_DECODE_BATCH;
    }
    int send_raw(int variant = 0) { return app_pback_thumb_decode(n, h, f, variant); }
    // The number of handles asked for.
    int send_count()
    {
        if (n)
            send_raw();
        return static_cast<int>(n);
    }
};

inline int decode_one(UB handle, UB flag, int variant)
{
    return app_pback_thumb_decode(1, &handle, &flag, variant);
}

// A handle the service gave (a byte below 255), else -1.
inline int add_checked(const char *name, UB kind, UB slot, add_file_setting &set, bool mpo = false)
{
    if (!name || strlen(name) >= TH_NAME_BYTES)
        return -1;
    const int h = mpo ? app_pback_thumb_mpo_add_motion_file(name, kind, slot, &set)
                      : app_pback_thumb_add_motion_file(name, kind, slot, &set);
    return h >= 0 && h < static_cast<int>(TH_HANDLE_NONE) ? h : -1;
}

inline void copy_name(char (&dst)[TH_NAME_BYTES], const char *src)
{
    memset(dst, 0, sizeof dst);
    size_t n = 0;
    while (src && n < sizeof dst - 1 && src[n]) n++;
    if (n)
        memcpy(dst, src, n);
}

}  // namespace pbpage
