// The DSP driver as the middleware system services reach it: the resource manager boots,
// switches and suspends the DSP and sets its operating point, and the system commands wait for
// its interrupts and ask for its chip, its grade's verdict on a mode and its memory budget. The DSP layer sits above these
// services (its microcode comes from the storage), so the start-up registers the driver's
// entries here; until then each such call prints "No DSP driver was registered." and fails.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The DSP's operating modes, as its driver numbers them.
#define MW_DSP_MODE_ENCODE 0
#define MW_DSP_MODE_DECODE 1
#define MW_DSP_MODE_VOUT_ONLY 2
#define MW_DSP_MODE_UNKNOWN 4

struct dsp_mem_calc_rec;

typedef struct mw_dsp_ops {
    int (*operation_mode)(void);
    int (*boot)(int mode);                       // the first boot, encode or decode
    int (*voutonly_boot)(void);
    int (*change_mode)(int mode);
    int (*reboot)(int mode);                     // -1: the mode saved at suspend
    int (*check_hang)(void);
    void (*suspend)(void);
    void (*halt_hw)(void);
    int (*set_video_timer)(const void *rec);     // a zeroed 16-byte record
    int (*set_playback)(const void *rec);        // mw_playback_rec: the operating point
    int (*chip_id)(void);
    int (*mem_calc)(UW kind, struct dsp_mem_calc_rec *rec);
    int (*mem_calc_buf_num)(UW kind, struct dsp_mem_calc_rec *rec);
    int (*wait_vout)(int channel, int count, TMO tmout);
    int (*wait_vdsp)(int count, TMO tmout);
    int (*wait_vcap)(int count, TMO tmout);
    void (*dsp_buf_info)(UW *start, UW *size);     // the DSP buffer
    void (*pjpeg_buf_info)(UW *start, UW *size);   // the picture-JPEG buffer
    int (*capacity_check)(UW mode);                // the chip grade's verdict on a mode
} mw_dsp_ops;

// Registers the driver's table, every entry set; the table stays the caller's (NULL forgets the
// driver).
void mw_dsp_register(const mw_dsp_ops *ops);
// The registered driver; without one it prints "No DSP driver was registered." and gives NULL.
const mw_dsp_ops *mw_dsp_driver(void);

#ifdef __cplusplus
}
#endif
