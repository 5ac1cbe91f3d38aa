// The analog TV encoder (DVE) of vout 1: composite NTSC and PAL and the component 480p, 576p,
// 720p and 1080i modes, reached through a two-slot device table (the encoder registers in slot 1);
// and the table of the digital output device type (3), in which nothing registers here.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DVE_DEV_SLOTS 2
#define DVE_DEV_NAME 80

typedef struct dve_dev dve_dev;
typedef struct dve_dev_ops {
    int (*set_mode)(dve_dev *dev, int mode, int aspect, int option);
    void (*stop)(dve_dev *dev);
    void (*set_reg2e_bit5)(dve_dev *dev, int value);
    void (*set_sd_block)(dve_dev *dev, int aspect);
    void (*load_ntsc)(dve_dev *dev, int option, int unused);
    void (*load_pal)(dve_dev *dev, int option, int unused);
} dve_dev_ops;
struct dve_dev {
    char name[DVE_DEV_NAME];
    int id;   // the vout channel (1)
    UW word;
    dve_dev_ops ops;
};

int dve_dev_register(int slot, const dve_dev *dev);
int dve_dev_clear(int slot);
int dve_dev_set_mode(int slot, int mode, int aspect, int option);
int dve_dev_stop(int slot);
int dve_dev_set_reg2e_bit5(int slot, int value);
int dve_dev_set_sd_block(int slot, int aspect);
int dve_dev_load_ntsc(int slot, int option, int unused);
int dve_dev_load_pal(int slot, int option, int unused);
void dve_register(void);

// The analog SD insertion block of the display registers (kind = TV mode 2, 4, 5 or 6) and the
// twelve-word pattern of the 576-line kinds.
void vout_hw_set_sd_block(int vout, int kind, int aspect, int flag);
void vout_hw_write_sd_pattern(int vout);

// Device type 3: no driver registers here, so configure and stop answer -1.
typedef struct digout_dev digout_dev;
typedef struct digout_dev_ops {
    int (*op1)(digout_dev *dev);
    int (*config)(digout_dev *dev, int mode, int aspect, int option);
    int (*op3)(digout_dev *dev, int value);
    int (*op4)(digout_dev *dev, int value);
    int (*stop)(digout_dev *dev);
    int (*op6)(digout_dev *dev, int value);
    int (*op7)(digout_dev *dev, int value);
    int (*op8)(digout_dev *dev, int value);
    int (*op9)(digout_dev *dev, int value);
    int (*op10)(digout_dev *dev, void *rec);
    int (*op11)(digout_dev *dev, void *rec);
} digout_dev_ops;
struct digout_dev {
    char name[DVE_DEV_NAME];
    int id;
    digout_dev_ops ops;
};
int digout_dev_register(int slot, const digout_dev *dev);
int digout_dev_clear(int slot);
int digout_dev_config(int slot, int mode, int aspect, int option);
int digout_dev_stop(int slot);
int digout_register(void);

#ifdef __cplusplus
}
#endif
