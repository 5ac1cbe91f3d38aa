// The console's adjustment options of "t ia2": "-adj" (the overrides, trace switches and
// information), "-sc" (the scene modes) and "-de" (the digital effects). argv[2] is the
// sub-command; words past argc read as empty.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

void de_print_list(void);
// The effect list and channel 0's effect; 0.
int de_shell(int argc, char **argv);

// The console's overrides of the video adjustment (each off while it holds its off value).
typedef struct adj_overrides {
    W ev_override, nf_override;          // -1: the AE's EV and NF index
    W blc_index_override;                // -1: the AE's black-level index
    W r_gain_override, b_gain_override;  // r -1: the AWB's gains
    H gamma_override;                    // -1: the tuned gamma ratio
    H ev_row_override[11];               // first -1: the tuned EV row
} adj_overrides;

extern adj_overrides G_adj_override;
void adj_override_reset(void);

// "-adj": 0, or -1 for a sub-command not in the table (the console prints the usage) or one
// whose service is not built.
int adj_shell(int argc, char **argv);
int adj_shell_on_off(int argc, char **argv);
// "-sc": 0, or -1.
int scene_shell(int argc, char **argv);
void scene_print_list(void);
int scene_shell_histo(int argc, char **argv);

#ifdef __cplusplus
}
#endif
