// The photo pipe's display side: the filter defaults, the picture-in-picture buffers' black
// fill, and the routing of the pipe commands to the decode side (plyr_photo_open.cpp).
#include <cstring>

#include "core/os.h"
#include "core/print.h"
#include "mwsys/msgmgr.h"
#include "plyr_photo_int.h"

namespace {

constexpr int ZOOM_DROP_MS = 100;

}  // namespace

void plyr_photo_default_filter(H *t1, H *t2)
{
    // A pass-through filter: unit centre taps, nothing else.
    std::memset(t1, 0, sizeof(H) * PLYR_PHOTO_FILTER_T1);
    std::memset(t2, 0, sizeof(H) * PLYR_PHOTO_FILTER_T2);
    t1[0] = 256;
    t2[0] = 256;
}

void plyr_photo_fill_black(const plyr_photo_yuv *b)
{
    if (b == nullptr || b->luma == 0 || b->chroma == 0 || b->pitch < b->width) return;
    UB *y = reinterpret_cast<UB *>(uintptr_t(b->luma));
    UB *uv = reinterpret_cast<UB *>(uintptr_t(b->chroma));
    for (UW r = 0; r < b->height; r++) std::memset(y + size_t(r) * b->pitch, 16, b->width);
    for (UW r = 0; r < (b->height + 1) / 2; r++) std::memset(uv + size_t(r) * b->pitch, 128, b->width);
}

void plyr_photo_display_cmd(UW id, const UW *args, plyr_photo_ctrl *p)
{
    switch (id) {
    case PLYR_PHOTO_OPEN:
        if (p->pipe_state == 0) return;
        plyr_photo_open(args, p);
        return;
    case PLYR_PHOTO_OPEN_AT:
        if (p->pipe_state == 0) return;
        if (args != nullptr && args[6] != 0 && (*reinterpret_cast<const UW *>(uintptr_t(args[6])) & 0xff) == 0) {
            if (plyr_photo_get_state(p) == PLYR_PS_DECODED) plyr_photo_zoom_fly(args, p);
            return;
        }
        plyr_photo_open(args, p);
        return;
    case PLYR_PHOTO_ZOOM:
        if (plyr_photo_get_state(p) != PLYR_PS_DECODED || args == nullptr) {
            dly_tsk(ZOOM_DROP_MS);
            return;
        }
        plyr_photo_zoom(W(H(args[0] >> 16)), W(H(args[0] & 0xffff)), args[1], p);
        return;
    case PLYR_PHOTO_ROTATE:
        if (plyr_photo_get_state(p) != PLYR_PS_DECODED || p->cross_frames) return;
        plyr_photo_rotate(UW(uintptr_t(args)), p);
        return;
    case PLYR_PHOTO_CROSS:
        if (args == nullptr || (args[0] == UW(-1) && args[1] == UW(-1))) {
            p->cross_steps = p->cross_frames = p->cross_step = p->cross_ms = 0;
            return;
        }
        if (args[0] == 0 && args[1] == 0) {
            p->cross_steps = p->cross_frames = p->cross_step = p->cross_ms = 0;
            if (plyr_photo_get_state(p) == PLYR_PS_DECODED) {
                plyr_photo_decoder_setup(p);
                plyr_photo_redecode(p);
            }
            return;
        }
        plyr_photo_cross_effect(args[0], args[1], p);
        return;
    default: return;
    }
}
