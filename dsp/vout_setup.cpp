// The VOUT set-up commands of both outputs (see vout_setup.h), built by the VOUT command builders.
#include "dsp/vout_setup.h"

#include <string.h>

#include "core/byteorder.h"
#include "dsp/cmd_vout.h"
#include "dsp/drvmsg.h"
#include "dsp_lock.h"

namespace {

struct vout_rec {
    UB active;
    UB fps;
    UH width, height;
    UW pending;
    // The video plane's window (0 x 0: the whole mixer), flip and rotation.
    UB flip = 0, rotate = 0;
    UH win_x = 0, win_y = 0, win_w = 0, win_h = 0;
};

constexpr vout_rec vout_defaults[VOUT_COUNT] = {{1, 60, 320, 240, 0}, {0, 60, 720, 480, 0}};
vout_rec vouts[VOUT_COUNT];
int vout_init_flg;


// Posts the set-ups of `what` for one output; the marks that were posted are cleared.
void post_setups(int id, UW what)
{
    const vout_rec &o = vouts[id];
    if (what & VOUT_UPD_MIXER) {
        UB req[56] = {};
        wr_le16(req, UW(id));
        req[3] = o.fps;
        wr_le16(req + 4, o.width);
        wr_le16(req + 6, o.height);
        req[8] = 128;   // black background: V, U, Y
        req[9] = 128;
        req[10] = 16;
        dsp_vout_mixer_setup(req);
    }
    if (what & VOUT_UPD_VIDEO) {
        UB req[VOUT_VIDEO_REQ_SIZE] = {};
        wr_le16(req, UW(id));
        req[2] = 1;   // plane on, from the DSP's own picture
        req[4] = o.flip;
        req[5] = o.rotate;
        wr_le16(req + 8, o.win_x);
        wr_le16(req + 10, o.win_y);
        wr_le16(req + 12, o.win_w ? o.win_w : o.width);
        wr_le16(req + 14, o.win_h ? o.win_h : o.height);
        dsp_vout_video_setup(req);
    }
    // These records hold no register images: a display or TV-encoder set-up would hand the DSP
    // a null image address, so those marks are dropped (the video-output layer sends them).
}

void fill()
{
    for (int id = 0; id < VOUT_COUNT; id++) {
        UW what;
        {
            dsp::cpu_guard lock;
            what = vouts[id].active ? vouts[id].pending : 0;
            vouts[id].pending = 0;
        }
        // The OSD needs the display layer's buffers: only its mark is kept for it.
        if (what & ~VOUT_UPD_OSD) post_setups(id, what & ~VOUT_UPD_OSD);
    }
}


int standin_setup(int mode, int vout)
{
    (void)mode;
    if (vout < 0 || vout >= VOUT_COUNT) return -1;
    if (!vouts[vout].active) return 0;
    post_setups(vout, VOUT_UPD_MIXER | VOUT_UPD_VIDEO | VOUT_UPD_DISPLAY | VOUT_UPD_DVE);
    vouts[vout].pending = 0;
    return 0;
}

void standin_boot_done(void)
{
    dsp::cpu_guard lock;
    for (vout_rec &o : vouts)
        if (o.active) o.pending |= VOUT_UPD_OSD | VOUT_UPD_DISPLAY;
}

void standin_init_flag(UW value)
{
    // Initialising the outputs starts from the camera's defaults.
    if (value && !vout_init_flg) memcpy(vouts, vout_defaults, sizeof vouts);
    vout_init_flg = value ? 1 : 0;
}
dsp_vout_hooks hooks;

}  // namespace

extern "C" void dsp_vout_set_hooks(const dsp_vout_hooks *h) { hooks = h ? *h : dsp_vout_hooks{}; }
extern "C" int dsp_vout_boot_setup(int mode, int vout) { return hooks.boot_setup ? hooks.boot_setup(mode, vout) : standin_setup(mode, vout); }
extern "C" void dsp_vout_boot_done(void) { hooks.boot_done ? hooks.boot_done() : standin_boot_done(); }
extern "C" void dsp_vout_update(void) { hooks.update ? hooks.update() : fill(); }
extern "C" void dsp_vout_update_voutonly(void) { hooks.update_voutonly ? hooks.update_voutonly() : fill(); }
extern "C" void dsp_vout_init_flag(UW mask) { hooks.init_flag ? hooks.init_flag(mask) : standin_init_flag(mask); }
extern "C" void dsp_vout_mode_changed(int mode)
{
    if (hooks.mode_changed) hooks.mode_changed(mode);
}
extern "C" UW dsp_vout_pending(int vout) { return vout >= 0 && vout < VOUT_COUNT ? vouts[vout].pending : 0; }

extern "C" int dsp_vout_config(int vout, UW width, UW height, UW fps)
{
    if (vout < 0 || vout >= VOUT_COUNT || fps > 255) return -1;
    dsp::cpu_guard lock;
    vout_rec &o = vouts[vout];
    o.active = fps ? 1 : 0;
    o.width = UH(width);
    o.height = UH(height);
    o.fps = UB(fps);
    o.pending |= VOUT_UPD_MIXER | VOUT_UPD_VIDEO | VOUT_UPD_DISPLAY;
    return 0;
}

extern "C" int dsp_vout_set_video_win(int vout, UB flip, UB rotate, UW x, UW y, UW width, UW height)
{
    if (hooks.set_video_win) return hooks.set_video_win(vout, flip, rotate, x, y, width, height);
    if (vout < 0 || vout >= VOUT_COUNT) return -1;
    dsp::cpu_guard lock;
    vout_rec &o = vouts[vout];
    o.flip = flip;
    o.rotate = rotate;
    o.win_x = UH(x);
    o.win_y = UH(y);
    o.win_w = UH(width);
    o.win_h = UH(height);
    return 0;
}

extern "C" int dsp_vout_get_video_win(int vout, UW out[6])
{
    if (hooks.get_video_win) return hooks.get_video_win(vout, out);
    if (vout < 0 || vout >= VOUT_COUNT) return -1;
    dsp::cpu_guard lock;
    const vout_rec &o = vouts[vout];
    out[0] = o.flip;
    out[1] = o.rotate;
    out[2] = o.win_x;
    out[3] = o.win_y;
    out[4] = o.win_w;
    out[5] = o.win_h;
    return 0;
}
