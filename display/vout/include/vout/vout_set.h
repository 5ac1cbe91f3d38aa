// Setters of single fields of the video-output records and the records' dump. Each takes the
// records' lock, changes its record and, once an output set-up has been issued since the last
// DSP boot, marks the command for the next update pass.
#pragma once

#include <itron.h>

#include "vout/vout.h"

#ifdef __cplusplus
extern "C" {
#endif

// An output's mixer and video plane as the display layer describes them.
typedef struct vout_mode_param {
    UB frm_rate;
    UH act_width, act_height;
    UH video_width, video_height;
    UB vout_id;
    UH video_x, video_y;
    UB bg_v, bg_u, bg_y;
    UB hl_v, hl_u, hl_y, hl_thresh;
    UB mixer_444;
    UB csc_en;
    UW csc_parms[9];
    UB video_src;
    UB interlaced;
} vout_mode_param;

// An OSD layer.
typedef struct vout_osd_param {
    UW osd_addr;
    UH width, height, pitch;
    UB vout_id;
    UH x, y;
    UB src, premultiplied, global_blend, rescaler_en;
    UH rescaler_width, rescaler_height;
    UB repeat_field, direct_mode;
    UH transparent_color;
    UB transparent_color_en;
    UB osd_video_en, osd_video_mode;
    UH osd_video_x, osd_video_y, osd_video_width, osd_video_height, osd_video_pitch;
    UW osd_video_addr;
} vout_osd_param;

// The default image of a video plane.
typedef struct vout_default_img {
    UW y_addr, uv_addr;
    UH pitch;
    UB vout_id, repeat_field, enable;
} vout_default_img;

int dsp_set_vout_mode(const vout_mode_param *p);
int dsp_set_vout_bg_color(int vout, UB v, UB u, UB y);
int dsp_set_vout_frame_rate(int scan, int code, int vout);
int dsp_set_vout_video_enable(int enable, int vout);
int dsp_set_vout_video_src(int src, int vout);
int dsp_set_vout_video_src_now(int src, int vout);
int dsp_set_vout_video_src_wait(int src, int vout);
int dsp_get_vout_video_src(int vout);
int dsp_set_vout_default_img(const vout_default_img *img);
int dsp_set_vout_osd_enable(int enable, int vout);
int dsp_set_vout_osd_setup(int unused, const vout_osd_param *p);
int dsp_set_osd_addr(int unused, UW addr, int vout, int repeat_field);
int dsp_update_osd_addr(int unused, UW addr, int vout);
int dsp_update_osd_video_addr(int vout, UW addr);
int dsp_set_osd_video_addr(int vout, UW addr);
int dsp_vout_dump(int vout);

#ifdef __cplusplus
}
#endif
