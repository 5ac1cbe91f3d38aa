// The video outputs at start-up: the video-output layer takes over the DSP driver's output set-up
// and describes the camera's panel on output 0 (320 x 240 at 60 frames per second, black
// background, the video plane over the whole mixer); output 1 stays off.
#include "system/startup.h"

#include <vout/vout.h>
#include <vout/vout_set.h>

void startup_vout_init(void)
{
    dsp_set_vout_init();
    vout_mode_param m = {};
    m.frm_rate = 60;
    m.act_width = 320;
    m.act_height = 240;
    m.video_width = 320;
    m.video_height = 240;
    m.vout_id = 0;
    m.bg_v = 128;
    m.bg_u = 128;
    m.bg_y = 16;
    m.hl_thresh = 255;
    m.video_src = 15;   // chosen by the mode the DSP boots into
    dsp_set_vout_mode(&m);
    dsp_vout_rec_put(0, 0x7002, "en", 1);
    dsp_set_vout_restart(0);   // the display record with its image; nothing is issued before a boot
    dsp_vout_register_entries();
    vout_register_display_entries();   // the middleware's blend-buffer call reaches the layer
}
