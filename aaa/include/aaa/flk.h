// The flicker detection engine: decides whether the scene is lit by lamps on 50 Hz or 60 Hz
// mains. Each of the 8 tile rows' mean luma goes through two fourth-order band-pass filters
// tuned to the beat that 100 Hz or 120 Hz lamp flicker makes at the sensor's frame rate; the
// summed magnitudes of the recent outputs are compared with a luma-dependent threshold, every row
// votes, and the report says 50 or 60.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct flk_report {
    UB mode;        // 1 detection wanted, 0 off (other values are kept and start nothing)
    UB detecting;   // 1 while a detection runs
    UB result;      // 50 or 60 after a decision, 0 after a reset
    UB spare;
} flk_report;

#define FLK_ROWS 8
#define FLK_COLS 12

void flk_enable(UB mode);
void flk_get_report(flk_report *out);
void flk_reset(void);
void flk_detect_step(UB run, UB reset);

// The engine's introspection: print level (0 silent, 1..3 more), the vote counts, the frame and
// window counts, and the energies of the last window per row.
void flk_set_print_level(UB level);
void flk_get_counts(UH *count60, UH *count50, UW *frames, UW *windows);
void flk_get_energy(UW row, double *e60, double *e50);
void flk_forget(void);   // back to the power-on state (tests)

#ifdef __cplusplus
static_assert(sizeof(flk_report) == 4, "the report is 4 bytes");
}
#endif
