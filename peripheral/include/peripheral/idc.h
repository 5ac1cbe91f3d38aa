// IDC (I2C) master driver: buses 0 and 2 (controller 0 on its normal or alternative pins) and
// bus 1 (controller 1, the HDMI display-data channel). Callers must be tasks.
//
// Addresses are bus addresses: an 8-bit address byte (the read bit is added for reads), or for
// the 10-bit types (6-11) the address as (A9-A8 << 9) | (A7-A0), bit 8 being the header's read
// bit. Results are 0 when every byte was acknowledged, a positive OR of the acknowledge bits when
// one was not, -1 when the controller stopped answering ("IDC bus failure").
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IDC_BUSES 3u
#define IDC_TYPES 12u
// Speed kinds: 0 = 1.6 MHz divisor (fast), 1 = 400 kHz (start-up), 2 = 40 kHz, 3 = 1.32 MHz.
#define IDC_SPEED_FAST 0u
#define IDC_SPEED_400K 1u
#define IDC_SPEED_40K 2u
#define IDC_SPEED_1M32 3u

// idc_init is declared in peripheral.h.
// Transfer types: even 8-bit units, odd 16-bit units (high byte first); 0-5 a 7-bit address,
// 6-11 a 10-bit one; per group of six: no, one and two sub-address bytes (pairs of types).
// Buffers hold UB units for the 8-bit types and UH units for the 16-bit ones.
int idc_read(UW bus, UW type, UW address, UW subaddress, void *buffer, UW count);
int idc_write(UW bus, UW type, UW address, UW subaddress, const void *buffer, UW count);
int idc_write_burst(UW bus, UW type, UW address, UW subaddress, const void *values, UW count);
int idc_read_current(UW bus, UW type, UW address, void *buffer, UW count);
// E-DDC segment read at speed kind 1 (the previous kind is restored afterwards).
int idc_read_segment(UW bus, UW segment, UW offset, UB *buffer, UW count);
int idc_set_speed(UW bus, UW kind);
int idc_get_speed(UW bus);

#ifdef __cplusplus
}
#endif
