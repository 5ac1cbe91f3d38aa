// The console's AE options of "t ia2 -ae": the AE state printed and the debug overrides the
// still capture takes in place of its exposure-program settings. argv[2] is the option word,
// argv[3] on its values; words past argc read as empty.
#pragma once

#include <itron.h>

#include "aaa/ae.h"

#ifdef __cplusplus
extern "C" {
#endif

// The AE debug overrides (-1 not set; the flash pair -1000 not set).
typedef struct ae_shell_debug {
    H print_ch;        // the channel whose AE prints its lines
    H still_iso;       // ISO code (or the value as typed) of a still capture, above 0 to apply
    H still_shutter;   // shutter index of a still capture, above 0 to apply
    H still_iris;      // iris index of a still capture, above 0 to apply
    H p_mode;          // AE_P_MODE_* of a still capture, 0 or more to apply
    H p_strength;      // P-mode strength, above 0 to apply
    W flash_psg;       // pre-flash strength gain, 1024 = x1
    W flash_fbc;       // flash base calibration, 1024 = x1
    H test_mode, test_value;
} ae_shell_debug;

// 0, or -1 for an option not in the table (nothing printed) or one that failed.
int ae_shell(int argc, char **argv);
// The face-luma AE setting the option "face n" hands on (the calibration layer's face-priority
// exposure registers it; without it the option answers "t ia2 -ae face not built", -1).
typedef void (*ae_face_luma_set_fn)(UB value);
void ae_shell_set_face_luma_entry(ae_face_luma_set_fn fn);
void ae_shell_reset(void);   // every override back to "not set"
const ae_shell_debug *ae_shell_get_debug(void);
void ae_set_test_mode(H mode, H value);
int ae_shell_onoff(int argc, char **argv);
void ae_shell_knee(void);
void ae_shell_luma(UW ch);
void ae_shell_stat(void);   // the tile luma with a flat knee
// The 3A parameter table's version words ("vr"); printed only when force is non-zero.
void aaa_version_print(UB force);
// The still AE of a channel with the overrides in place (the program settings restored after).
int ae_still_shell(ae_channel *r);

#ifdef __cplusplus
}
#endif
