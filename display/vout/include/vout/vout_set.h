// Setters of single fields of the video-output records and the records' dump. Each takes the
// records' lock, changes its record and, once an output set-up has been issued since the last
// DSP boot, marks the command for the next update pass.
#pragma once

#include <itron.h>

#include <display/display.h>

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
// The OSD-video window and its buffer's pitch.
typedef struct vout_osd_video_win {
    UB vout_id;
    UH width, height, x, y, pitch;
} vout_osd_video_win;
int dsp_set_osd_video_win(const vout_osd_video_win *w);
// disp_vout_set_default_img of the display layer's record (Y address, UV address, pitch in the
// first size, the output in the slot byte): -1 for no record or an output past 1.
int disp_vout_default_img_from_record(const disp_default_img *rec);
// Registers that call with the display layer (the start-up's registration).
void vout_register_display_entries(void);
int dsp_vout_dump(int vout);

// A window of a layer as the display middleware describes it.
typedef struct vout_win_param {
    UB vout_id;
    UH width, height;
    UB reduction;   // horizontal reduction factor (0: none)
    UH x, y;
    UB hold;        // video window only: keep the change from being sent
} vout_win_param;

int dsp_set_vout_highlight(int vout, UB v, UB u, UB y, UB thresh);
int dsp_set_vout_mixer_csc(int vout, int enable, const UW *parms);
// The two video records (requests of VOUT_VIDEO_REC bytes, vout 0 then vout 1).
const UB *dsp_get_vout_video_setup(void);
int dsp_set_vout_video_data_src(int data_src, int vout);
int dsp_set_vout_video_win(const vout_win_param *w);
int dsp_set_vout_flip(int flip, int vout, UW layers);
int dsp_set_vout_rotate(int rotate, int vout);
int dsp_set_vout_osd_win(const vout_win_param *w);
int dsp_set_osd_transparent_color(int vout, int enable, UW colour);
int dsp_set_osd_global_blend(int vout, UW value);
int dsp_set_osd_video_mode(int vout, int enable, UW mode);
int dsp_set_vout_display_csc(int vout, UW type, const UW *parms);
int dsp_set_vout_digital_output_mode(int vout, UW mode);
int dsp_set_vout_gamma(const void *gamma_req);

// The display middleware's forwarders.
int disp_vout_reset(int vout);
int disp_vout_restart(int vout);
int disp_vout_set_mode(const vout_mode_param *p);
int disp_vout_set_video_src(int src, int vout);
int disp_vout_set_video_src_now(int src, int vout);
int disp_vout_set_mixer_csc(int vout, int enable, const UW *parms);
int disp_vout_set_frame_rate(int scan, int code, int vout);
int disp_vout_set_video_win(const vout_win_param *w);
int disp_vout_set_osd_setup(int unused, const vout_osd_param *p);
int disp_vout_set_osd_transparent_color(int vout, int enable, UW colour);
int disp_vout_set_flip(int flip, int vout, UW layers);
int disp_set_osd_addr(int unused, UW addr, int vout, int repeat_field);
int disp_update_osd_addr(int unused, UW addr, int vout);
int disp_vout_set_osd_win(const vout_win_param *w);
int disp_vout_set_video_data_src(int data_src, int vout);
const UB *disp_vout_get_video_setup(void);
// One output's video record.
const UB *disp_vout_get_video_cfg(int vout);
int disp_vout_set_bg_color(int vout, UB v, UB u, UB y);
int disp_vout_set_highlight(int vout, UB v, UB u, UB y, UB thresh);
int disp_vout_set_osd_global_blend(int vout, UW value);
int disp_vout_set_rotate(int rotate, int vout);
int disp_vout_set_video_enable(int enable, int vout);
int disp_vout_set_osd_param(int enable, int vout);
int disp_vout_set_display_csc(int vout, UW type, const UW *parms);
int disp_vout_set_digital_output_mode(int vout, UW mode);
int disp_vout_set_gamma(const void *gamma_req);
int disp_vout_osd_ctrl(int vout, int enable);
int disp_vout_mixer_ctrl(int vout, int enable);
int disp_vout_video_ctrl(int vout, int enable);

#ifdef __cplusplus
}
#endif
