// The IDSP parameter printers: one field a line on the log, for tuning and the test shell. They
// change nothing. Arrays of nine or more values go on one line; the long FIR coefficient arrays
// print their first two and last value.
#pragma once

#include <itron.h>

#include "idsp/hiso.h"

#ifdef __cplusplus
extern "C" {
#endif

// An ASF record with the directional decision thresholds it derives, then its level record.
void img_dump_asf(const char *title, const hiso_asf *r);
// A LUMA_SHARPENING_LEVEL_CONTROL command (its code word first, as the still blocks embed it).
void img_dump_level_control(const char *title, const UB *cmd);
void img_dump_idsp_level(const char *title, const hiso_level *r);
// A CHROMA_NOISE_FILTER command (code word first).
void img_dump_chroma_noise(const char *title, const UB *cmd);
// A CFA_NOISE_FILTER command of 34 bytes (code word first, the GbGr fields at 28, 30 and 32).
#define IDSP_DUMP_CFA_NOISE_SIZE 34
void img_dump_cfa_noise(const char *title, const UB *cmd);
// The high-ISO chain's input parameters.
void img_dump_high_iso_input(const hiso_param_set *p);
// A 256-byte luma-sharpening FIR table: one row per direction (k0..k24), then the nine shifts.
void img_util_dump_fir(const UB *table);
// A 7x7 FIR from its 25 point-symmetric values (k0..k23 and the centre k24).
void img_util_print_fir_table(const W *kernel);

#ifdef __cplusplus
}
#endif
