// The video-output API: for each of the two outputs the last body of every VOUT command, the
// update marks of the commands that must go out again, the update pass that sends them from the
// DSP's frame processing, the full set-up at a DSP boot, reset and restart around a mode change,
// the register images of the display controller and TV encoder, and the dominant output whose
// frame rate sets the DSP's command period in decode mode.
//
// Command records are kept as the builders' requests (the command from its byte 4 on).
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VOUT_NUM 2

// Update marks (bit n of an output's update flags).
#define VOUT_UPD_MIXER_BIT 0x01u
#define VOUT_UPD_VIDEO_BIT 0x02u
#define VOUT_UPD_OSD_BIT 0x04u
#define VOUT_UPD_OSD_BUF_BIT 0x08u
#define VOUT_UPD_CLUT_BIT 0x20u
#define VOUT_UPD_DISPLAY_CSC_BIT 0x40u
#define VOUT_UPD_DIGITAL_MODE_BIT 0x80u
// What a restart waits for.
#define VOUT_UPD_ALL 0x1ffu

// Record sizes (request bytes).
#define VOUT_MIXER_REC 56
#define VOUT_VIDEO_REC 33   // the 28-byte body, then default_img_ena at request byte 32
#define VOUT_VIDEO_REC_DEFAULT_ENA 32
#define VOUT_OSD_REC 56
#define VOUT_OSD_BUF_REC 12
#define VOUT_DISPLAY_REC 8
#define VOUT_DVE_REC 8
#define VOUT_DISPLAY_CSC_REC 40
#define VOUT_DIGITAL_MODE_REC 8

// The register images and the colour table.
#define VOUT_DISPLAY_IMG_WORDS 93
#define VOUT_DVE_IMG_WORDS 128
#define VOUT_CLUT_ENTRIES 256
// Committing word index of the CSC register slot.
#define VOUT_CSC_COMMIT 191

// The record that the DSP reads every frame for an output's OSD addresses.
typedef struct osd_buf_info {
    UW osd_addr;
    UH osd_pitch;
    UH flags;   // bit 0: repeat field
    UW osd_video_addr;
    UH osd_video_pitch;
    UH reserved;
} osd_buf_info;

// Register-image access handed to the register layer: twelve slots, two empty.
typedef struct vout_reg_ops {
    int (*write_display)(int vout, UW index, UW value);
    int (*write_dve)(int vout, UW index, UW value);
    int (*write_clut)(int vout, UW index, UW value);
    int (*write_csc)(int vout, UW type, UW index, UW value);
    int (*write_digital_mode)(int vout, UW value);
    void (*empty5)(void);
    UW (*read_display)(int vout, UW index);
    UW (*read_dve)(int vout, UW index);
    UW (*read_clut)(int vout, UW index);
    UW (*read_csc)(int vout, UW type, UW index);
    UW (*read_digital_mode)(int vout);
    void (*empty11)(void);
} vout_reg_ops;

// Life cycle and boot.
void dsp_set_vout_init(void);
void set_vout_init_flg(UW mask);
UW get_vout_init_flg(void);
// Full set-up of one output at a DSP boot: mode 0 encode, 1 decode, 2 VOUT-only.
int dsp_set_vout_setup(int mode, int vout);
void dsp_vout_mark_update(void);
int dsp_set_vout_reset(int vout);
int dsp_set_vout_restart(int vout);
void dsp_vout_fill_def_cmds(void);
void dsp_vout_fill_def_cmds_voutonly(void);
// The same pass under its other name.
void dsp_vout_fill_voutonly_cmds(void);
// Hands the DSP driver this layer's boot, update-pass and init-flag entries (the start-up's
// registration); until then the driver keeps its own set-up.
void dsp_vout_register_entries(void);
void dsp_vout_pick_dominant(void);
int dsp_wait_vout_update(int vout, UW mask);
int dsp_vout_osd_ctrl(int vout, int enable);
int dsp_vout_mixer_ctrl(int vout, int enable);
int dsp_vout_video_ctrl(int vout, int enable);

// The VOUT commands as the VOUT-only mode sends them: the DSP driver's records and roads (the
// default list while the default configuration is built, else the general post; the CSC always
// the general post), traced when this layer's VOUT-only switch is on. Each returns the posting
// result (negative when nothing was queued).
int dsp_voutonly_mixer_setup(const void *req);
int dsp_voutonly_video_setup(const void *req);
int dsp_voutonly_osd_setup(const void *req);
int dsp_voutonly_osd_buf_setup(const void *req);
int dsp_voutonly_osd_clut_setup(const void *req);
int dsp_voutonly_display_setup(const void *req);
int dsp_voutonly_dve_setup(const void *req);
int dsp_voutonly_reset(const void *req);
int dsp_voutonly_display_csc_setup(const void *req);
int dsp_voutonly_digital_output_mode_setup(const void *req);
// The VOUT-only trace switch (off at power-on): posted commands are printed as the driver's
// command log prints them.
void dsp_voutonly_cmd_log_set(int on);
int dsp_voutonly_cmd_log_get(void);

// Inspection (the records as the builders receive them).
UW dsp_vout_upd_flags(int vout);
const UB *dsp_vout_record(int vout, UW command_code);
const UW *dsp_vout_display_image(int vout);
const UW *dsp_vout_dve_image(int vout);
const UW *dsp_vout_clut(void);
int dsp_vout_dominant(void);
const osd_buf_info *dsp_vout_osd_buf_info(int vout);

// Record writes used by the setters (fields by their wire names); they set no update mark.
int dsp_vout_rec_put(int vout, UW command_code, const char *field, UW value);
UW dsp_vout_rec_get(int vout, UW command_code, const char *field);
void dsp_vout_set_upd(int vout, UW bits);

#ifdef __cplusplus
}
#endif
