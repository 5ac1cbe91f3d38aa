// The VOUT set-up commands the DSP driver sends for the display at a boot and whenever a set-up
// is marked for update: each output's mixer and video plane (the display and TV-encoder set-ups,
// which need register images, come from the video-output layer). The
// display layer owns the settings; until it registers its own, the records here hold the
// camera's panel on output 0 (output 1, the TV, is off).
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VOUT_COUNT 2
// Update marks of one output.
#define VOUT_UPD_MIXER 0x01u
#define VOUT_UPD_VIDEO 0x02u
#define VOUT_UPD_OSD 0x04u
#define VOUT_UPD_DISPLAY 0x20u
#define VOUT_UPD_DVE 0x40u

// The video-output layer above registers its own entries at start-up; until then (and for any
// entry left null) the records here serve.
typedef struct dsp_vout_hooks {
    int (*boot_setup)(int mode, int vout);   // set-up of one output at a DSP boot into mode
    void (*boot_done)(void);                 // after the DSP reported that it booted
    void (*update)(void);                    // the update pass of the frame processing
    void (*update_voutonly)(void);           // the VOUT-only mode's own pass
    void (*init_flag)(UW mask);              // outputs whose set-up has been issued
    // The video plane's window that the decoder's post-processing sets, and its getter (as below).
    int (*set_video_win)(int vout, UB flip, UB rotate, UW x, UW y, UW width, UW height);
    int (*get_video_win)(int vout, UW out[6]);
    // The DSP finished a switch into mode (0 encode, 1 decode, 2 VOUT-only), in interrupt context.
    void (*mode_changed)(int mode);
} dsp_vout_hooks;
void dsp_vout_set_hooks(const dsp_vout_hooks *hooks);

// Posts the set-ups whose update is pending on both outputs and clears their marks.
void dsp_vout_update(void);
// The VOUT-only mode's own set (the same commands while the full set is not in use).
void dsp_vout_update_voutonly(void);
// Posts the mixer, video, display and DVE set-ups of one output at a DSP boot into mode
// (0 encode, 1 decode, 2 VOUT-only).
int dsp_vout_boot_setup(int mode, int vout);
// Marks the OSD and display of every active output for update.
void dsp_vout_boot_done(void);
void dsp_vout_init_flag(UW mask);
// Tells the video-output layer that the DSP now runs in mode (the records here keep no source).
void dsp_vout_mode_changed(int mode);
UW dsp_vout_pending(int vout);
// Output `vout` active with a mixer of width x height at fps (0 switches it off).
int dsp_vout_config(int vout, UW width, UW height, UW fps);
// The video plane's window on one output (sent with its next video set-up); width or height 0
// is the whole mixer. The getter gives flip, rotate, x, y, width, height.
int dsp_vout_set_video_win(int vout, UB flip, UB rotate, UW x, UW y, UW width, UW height);
int dsp_vout_get_video_win(int vout, UW out[6]);

#ifdef __cplusplus
}
#endif
