// The vout device registry: one device record per display channel (0 DCHAN, the LCD side on
// vout 0; 1 FCHAN on vout 1), reached through wrappers by channel that call the operation stored
// for it or fail with -1 (255 for the eleventh) when none is; and the routine that programs a
// channel's output from an LCD panel timing record. The LCD panel driver registers itself here.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VOUT_DEV_CHANNELS 2
#define VOUT_DEV_NAME 80

typedef struct vout_dev vout_dev;

// The twelve operations in their order; every one but the last takes the record first.
typedef struct vout_dev_ops {
    int (*spare)(vout_dev *dev, int a, int b);
    int (*config)(vout_dev *dev, int mode, int aspect);
    void (*brightness)(vout_dev *dev, int value);
    void (*contrast)(vout_dev *dev, int value);
    void (*colour)(vout_dev *dev, int value);
    void (*stop)(vout_dev *dev);
    void (*flip)(vout_dev *dev, int value);
    void (*spare8)(vout_dev *dev, int value);
    void (*spare9)(vout_dev *dev, int value);
    void (*op10)(vout_dev *dev, void *rec);
    int (*op11)(vout_dev *dev, void *rec);
    int (*set_mode)(int channel, int mode, int aspect);
} vout_dev_ops;

struct vout_dev {
    char name[VOUT_DEV_NAME];
    int id;   // the vout channel
    vout_dev_ops ops;
};

int vout_dev_register(int ch, const vout_dev *dev);
int vout_dev_clear(int ch);
const vout_dev *vout_dev_get(int ch);
int vout_dev_spare(int ch, int a, int b);
int vout_dev_config(int ch, int mode, int aspect);
int vout_dev_set_brightness(int ch, int value);
int vout_dev_set_contrast(int ch, int value);
int vout_dev_set_colour(int ch, int value);
int vout_dev_stop(int ch);
int vout_dev_set_flip(int ch, int value);
int vout_dev_spare8(int ch, int value);
int vout_dev_spare9(int ch, int value);
int vout_dev_op10(int ch, void *rec);
int vout_dev_op11(int ch, void *rec);   // 255 when absent
int vout_dev_set_mode(int ch, int mode, int aspect);

// An LCD panel timing record: 34 words (see vout_lcd_apply_timing).
#define VOUT_LCD_TIMING_WORDS 34
// Programs channel ch's output from the record: clock and polarities, the LCD digital format
// (or digital video mode 5 or 6), the LCD interface, frame, syncs, active windows and background
// colour. 0, or -1 with "The format %d is not supported" for a digital video format other than
// 0 and 1.
int vout_lcd_apply_timing(int ch, const W *timing);

// The GiantPlus GPG96244QS1 panel driver: registers its record for both channels.
void gpg96244qs1_register(void);
// The panel's SPI initialisation sequence for a mode (after the channel's output restarted).
int gpg96244qs1_set_mode(int ch, int mode, int aspect);
// One register write, one raw frame (no caller in the system).
void gpg96244qs1_write_reg(UW reg, UW value);
void gpg96244qs1_write_frame(UW frame);

#ifdef __cplusplus
}
#endif
