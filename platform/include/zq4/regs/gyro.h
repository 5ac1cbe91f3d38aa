// The camera's digital gyro on IDC bus 0 (our own two-axis part): its address, register map and
// data format, shared by the gyro driver and the board's model.
#pragma once

#define GYRO_IDC_BUS 0u
#define GYRO_IDC_ADDR7 0x68u           // 7-bit address (0xd0 write, 0xd1 read)
#define GYRO_REG_WHO_AM_I 0x75u        // reads GYRO_CHIP_ID
#define GYRO_CHIP_ID 0x6au
#define GYRO_REG_PWR 0x6bu             // 0x40 asleep (after power-on), 0x00 awake and sampling
#define GYRO_PWR_SLEEP 0x40u
#define GYRO_REG_DATA 0x43u            // X high, X low, Y high, Y low: signed 16-bit samples
#define GYRO_DATA_BYTES 4u
#define GYRO_LSB_PER_DPS 131u          // sample counts per degree per second (+-250 dps)
#define GYRO_FS_EXP 8u                 // full scale 2^8 degrees per second (rounded)
#define GYRO_ODR_HZ 1000u              // output data rate; data ready pulses on GYRO_DRDY_PIN
#define GYRO_DRDY_PIN 101u
#define GYRO_SETTLE_MS 50u             // settle time after power-on
