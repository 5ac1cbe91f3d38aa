// "t plyr", the players' console test command, and the settings it keeps.
#pragma once

#include "itron.h"

struct plyr_test_state {
    UB filter;                 // 1 y2y, 2 m3d, 3 tone curve, 4 chroma scale, 5 sharp
    UW dbg_level, dbg_word;
    H y2y_matrix[9], y2y_offset[3];
    UH tone[3][256];           // Y, U, V (the tone curve's red, green and blue tables)
    UB alpha[25600];
    UH chroma_scale[128];
    UW sharp;
    UB blend_in[2], blend_out, blend_alpha;
    // Where the slot buffers lie (asked of the thumbnail pipe once): types 0 and 1.
    UW slot_base[2], slot_pitch[2], slot_height[2];
    // The m3d filter's tables ("de m3d_param"): the 3-D matrix (its file's first 16384 bytes, in
    // a table of a whole colour-correction 3-D file, which is what the image pipeline reads) and
    // the input table.
    UB m3d_matrix[17536];
    UB m3d_lut[2304];
};
extern plyr_test_state G_plyr_test;

extern "C" int plyr_test_cmd(void *env, int argc, char **argv);
void plyr_test_cmd_register(void);
// Asks the thumbnail pipe to preload slots 0 and 1 (type 0).
int plyr_test_preload(void);
// The address of slot buffer n of type t (0 or 1; other types 0), the buffer information asked
// of the thumbnail pipe the first time.
UW t_plyr_slot_addr(UW type, UW n);
// The stage callback of "de run": the stage's index in the chain and the filter's line.
int t_plyr_de_callback(const void *stage);
