// The VOUT commands (0x7001-0x700c): mixer, video and OSD planes, OSD buffer and colour table,
// display and TV-encoder configuration, reset, colour conversion, digital output mode and gamma,
// for one output (vout_id 0 or 1 at command byte 4).
//
// Requests are command bodies from the command's byte 4 on, as in cmd_sys.h. Most of these go to
// the default list while a boot builds it.
#pragma once

#include "dsp/dsp_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

// VOUT_VIDEO_SETUP's request: the 28-byte body, then at this offset a byte that is nonzero
// when a default image is given.
#define VOUT_VIDEO_REQ_DEFAULT_IMG 32
#define VOUT_VIDEO_REQ_SIZE 33
// The gamma table the DSP reads.
#define VOUT_GAMMA_TABLE_SIZE 3072

int dsp_vout_mixer_setup(const void *req);                 // 56 bytes
int dsp_vout_video_setup(const void *req);                 // VOUT_VIDEO_REQ_SIZE bytes
int dsp_vout_osd_setup(const void *req);                   // 56 bytes
int dsp_vout_osd_buf_setup(const void *req);               // 12 bytes
int dsp_vout_osd_clut_setup(const void *req);              // 8 bytes
int dsp_vout_display_setup(const void *req);               // 8 bytes
int dsp_vout_dve_setup(const void *req);                   // 8 bytes
int dsp_vout_reset(const void *req);                       // 4 bytes
int dsp_vout_display_csc_setup(const void *req);           // 40 bytes
int dsp_vout_digital_output_mode_setup(const void *req);   // 8 bytes
int dsp_vout_gamma_setup(const void *req);                 // 8 bytes

#ifdef __cplusplus
}

extern const dsp_cmd_layout dsp_layout_vout_mixer_setup;
extern const dsp_cmd_layout dsp_layout_vout_video_setup;
extern const dsp_cmd_layout dsp_layout_vout_osd_setup;
extern const dsp_cmd_layout dsp_layout_vout_osd_buf_setup;
extern const dsp_cmd_layout dsp_layout_vout_osd_clut_setup;
extern const dsp_cmd_layout dsp_layout_vout_display_setup;
extern const dsp_cmd_layout dsp_layout_vout_dve_setup;
extern const dsp_cmd_layout dsp_layout_vout_reset;
extern const dsp_cmd_layout dsp_layout_vout_display_csc_setup;
extern const dsp_cmd_layout dsp_layout_vout_digital_output_mode_setup;
extern const dsp_cmd_layout dsp_layout_vout_gamma_setup;
// VOUT_VIDEO_SETUP's record from its request (the default-image rule applied), not posted.
void dsp_vout_video_build(const void *req, dsp_cmd *c);
#endif
