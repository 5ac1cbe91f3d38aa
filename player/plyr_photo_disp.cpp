// The photo pipe's decode and display side: the filter defaults, the picture-in-picture buffers'
// black fill, and the display operations of the pipe commands. Opening, zooming, rotating, the
// cross effect and the redecode after an output change wait for the DSP model's JPEG decoding
// onto the outputs: until then they refuse with a line and report the failure.
#include <cstring>

#include "core/os.h"
#include "core/print.h"
#include "mwsys/msgmgr.h"
#include "plyr_photo_int.h"

namespace {

constexpr int ZOOM_DROP_MS = 100;

void refuse_open(const char *what, plyr_photo_ctrl *p)
{
    log_printf("%s not built", what);
    plyr_photo_set_state(p, PLYR_PS_OPEN_FAILED);
    mw_msgmgr_post(PLYR_PHOTO_MSG_OPEN_FAILED, 0, 0);
}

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
        refuse_open("plyr_photo_open", p);
        return;
    case PLYR_PHOTO_OPEN_AT:
        if (p->pipe_state == 0) return;
        refuse_open("plyr_photo_open_at", p);
        return;
    case PLYR_PHOTO_ZOOM:
        if (plyr_photo_get_state(p) != PLYR_PS_DECODED) {
            dly_tsk(ZOOM_DROP_MS);
            return;
        }
        log_printf("plyr_photo_zoom not built");
        return;
    case PLYR_PHOTO_ROTATE:
        if (plyr_photo_get_state(p) != PLYR_PS_DECODED || p->cross_frames) return;
        log_printf("plyr_photo_rotate not built");
        return;
    case PLYR_PHOTO_CROSS:
        p->cross_steps = p->cross_frames = p->cross_step = p->cross_ms = 0;
        if (args == nullptr || (args[0] == UW(-1) && args[1] == UW(-1))) return;
        if (args[0] == 0 && args[1] == 0) {
            if (plyr_photo_get_state(p) == PLYR_PS_DECODED) log_printf("plyr_photo_redecode not built");
            return;
        }
        log_printf("plyr_photo_cross_effect not built");
        return;
    default: return;
    }
}

int plyr_photo_redraw_windows(plyr_photo_ctrl *)
{
    log_printf("plyr_photo_redraw_windows not built");
    return -1;
}

int plyr_photo_vout_changed(UW, plyr_photo_ctrl *p)
{
    if (plyr_photo_get_state(p) != PLYR_PS_DECODED) return 0;
    log_printf("plyr_photo_vout_changed not built");
    return -1;
}
