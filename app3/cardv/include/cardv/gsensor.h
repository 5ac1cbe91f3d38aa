// The G-sensor drivers and the shock detection: the DMARD07 (or DMARD05) and the MIR3DA family on
// IDC bus 0, polled every 100 ms by an application timer of the car video application; a jump of
// one axis above the sensitivity's threshold while a recording runs is handed to the current
// application as the lock key. Also the generic G-sensor device interface of the shell's test
// command. Everything runs on the application task.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Preference bytes: the sensitivity (0 off) and the three offsets, 16-bit signed, low byte first.
#define PREF_GSENSOR_SENSITIVITY 0x8fu
#define PREF_GSENSOR_X_OFFSET 0xb9u
#define PREF_GSENSOR_Y_OFFSET 0xbbu
#define PREF_GSENSOR_Z_OFFSET 0xbdu

// app_status.gsensor_type
#define GSENSOR_TYPE_NONE 0u
#define GSENSOR_TYPE_DMARD07 1u
#define GSENSOR_TYPE_MIR3DA 2u

// Bus bytes of the two chips on IDC bus 0 (write address; the read address is one more).
#define GSENSOR_IDC_BUS 0u
#define GSENSOR_DMARD07_WRITE 0x38u
#define GSENSOR_DMARD07_READ 0x39u
#define GSENSOR_MIR3DA_WRITE 0x4eu
#define GSENSOR_MIR3DA_READ 0x4fu

// The shock: the lock key's press message, called directly on the current application.
#define GSENSOR_SHOCK_MSG 0xd801000fu

typedef struct gsensor_sample_rec {
    H x, y, z;                      // milli-g, offsets applied
    H x_offset, y_offset, z_offset; // milli-g
    B temperature;                  // degrees Celsius (DMARD07 only)
} gsensor_sample_rec;
extern gsensor_sample_rec gsensor_sample;

// Application timer callback (group 4); reason 2 (removed) returns at once.
void gsensor_poll(int reason);
// Measures the DMARD07 offsets that make the camera at rest read (0, 0, 1000) and stores them in
// the sample record and the preferences. 0, or the bus error with nothing changed.
int gsensor_dmard07_calibrate(void);
// A new power cycle: the probe and the MIR3DA initialisation run again (the chip lost its state).
void gsensor_power_on(void);

// MIR3DA register access; a register above 0xff carries its page in the high byte. 0 or the bus
// error.
int mir3da_reg_read(UW reg, UB *value);
int mir3da_reg_write(UW reg, UB value);
int mir3da_reg_read_block(UW reg, UW count, UB *buffer);
int mir3da_reg_update(UW reg, UB mask, UB value);

// --- generic G-sensor device interface -------------------------------------------------------
#define GSENSOR_INFO_SIZE 54u
#define GSENSOR_DEV_NONE 0xffu
typedef struct gsensor_dev_ops {
    int (*get_info)(UB *info);
    int (*read_xyz)(H *x, H *y, H *z, UW arg);
    int (*call2)(UW a, UW b, UW c);
    int (*call3)(UW a, UW b, UW c);
    int (*open)(void);
    int (*call5)(UW a);
    int (*sleep)(void);
    int (*wakeup)(void);
} gsensor_dev_ops;
int gsensor_dev_register(const gsensor_dev_ops *ops);
void gsensor_dev_clear(void);
int gsensor_dev_get_info(UB *info);
int gsensor_dev_read_xyz(H *x, H *y, H *z, UW arg);
int gsensor_dev_call2(UW a, UW b, UW c);
int gsensor_dev_call3(UW a, UW b, UW c);
int gsensor_dev_open(void);
int gsensor_dev_call5(UW a);
int gsensor_dev_sleep(void);
int gsensor_dev_wakeup(void);
// The placeholder driver: reports no device.
extern const gsensor_dev_ops gsensor_dev_placeholder;

#ifdef __cplusplus
}
#endif
