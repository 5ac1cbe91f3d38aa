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
    UB reserved[44];
} gyro_info;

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
