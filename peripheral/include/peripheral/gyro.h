// The gyro sensor: the default driver (no gyro on this board), its configuration and the
// parameter set-up that the stabilisation reads.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GYRO_ID_NONE 255u      // the information's id of a board without a gyro
#define GYRO_READ_MAX 14u      // bytes one register read may take

// What the driver tells of its sensor (54 bytes).
typedef struct gyro_info {
    UB id;                     // GYRO_ID_NONE: no gyro
    UB x_used;                 // the axes the sensor reports (the default record: both 1)
    UB y_used;
    UB bus;                    // the serial bus the sensor sits on
    UH zero_level;             // sample value at rest (0: not given)
    UH sensitivity;            // counts per degree per second
    UH resolution;             // bits per sample
    UB power_pin, ctrl_pin, irq_pin;   // GPIO numbers, 0 none
    UB adc_x, adc_y, adc_a, adc_b;     // ADC channels, 0xff none
    B pol_x, pol_y;            // -1 inverts the axis
    UB adc_conv[2];            // the two ADC conversion bytes
    UB iface;                  // GYRO_IFACE_*
    UB fs_exp;                 // full-scale exponent of a digital gyro
    B sample_delay;            // samples
    UH odr_hz;                 // output data rate (with the interrupt pin)
    UH sense_min, sense_max;   // sensitivity bounds
    UH settle_ms;              // settle time after power-on
    UB reserved[22];
} gyro_info;

#define GYRO_IFACE_ANALOG 0u
#define GYRO_ID_ABSENT 0u      // a driver is installed but no gyro is fitted

// A gyro driver: one sample of each requested axis (a null slot is not read), the initialise
// operation of a digital gyro (-1 on failure) and the information record.
typedef struct gyro_dev_ops {
    int (*read)(W *x, W *y, W *a, W *b);
    int (*init)(void);
    int (*info)(gyro_info *out);
} gyro_dev_ops;

// The bus a gyro's registers are reached through, and the means the board was calibrated with
// (32 bytes).
typedef struct gyro_cfg {
    int (*reg_read)(UW reg, UB *buf, UW n);
    int (*reg_write)(UW reg, const UB *buf, UW n);
    INT mean_x, mean_y;
    UW reserved[4];
} gyro_cfg;

// The parameters the set-up derives (48 bytes).
typedef struct gyro_params {
    INT mean_x, mean_y;
    INT std_x, std_y;
    INT sense_x, sense_y;
    UW reserved[6];
} gyro_params;

// The driver's operations.
typedef struct gyro_ops {
    int (*sleep)(void);
    int (*wakeup)(void);
    int (*info)(gyro_info *out);
    int (*reg_read)(UW reg, UB *buf, UW n);
    int (*reg_write)(UW reg, const UB *buf, UW n);
} gyro_ops;

const gyro_ops *gyro_get_ops(void);   // the default driver's
// Installs the board's gyro driver (null: back to the default board's, which has none).
void gyro_driver_install(const gyro_dev_ops *ops);
// Looks for the board's digital gyro on its bus and installs its driver when it answers: 0, or
// -1 (nothing answers: the driver stays the default board's).
int gyro_board_install(void);
// The installed driver's information (the default board's: id GYRO_ID_NONE); 0 or -1.
int gyro_get_info(gyro_info *out);
// Initialises a digital gyro: 0, or -1 on failure or without a driver.
int gyro_init_dev(void);
// One sample of each requested axis: 0, or -1 without a driver.
int gyro_read_data(W *x, W *y, W *a, W *b);
void gyro_cfg_clear(void);
int gyro_cfg_set(const gyro_cfg *cfg);
void gyro_info_default(gyro_info *out);
// Derives the parameters from the sensor's information (mode 1 the means, mode 0 the
// sensitivities); -1 when no gyro is present.
int gyro_init_params(const void *limits, UW mode);
int gyro_get_params(gyro_params *out);

#ifdef __cplusplus
static_assert(sizeof(gyro_info) == 54, "gyro information record is 54 bytes");
static_assert(sizeof(gyro_cfg) == 32, "gyro configuration is 32 bytes");
static_assert(sizeof(gyro_params) == 48, "gyro parameter record is 48 bytes");
}
#endif
