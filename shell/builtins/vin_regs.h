// The video-input block's register image and its decoder, shared by the `vin` command and its
// tests. The image is 80 words: words 0-63 are the block's register words 0x00-0x3f, words 64-79
// its register words 0x200-0x20f.
#pragma once

#include <itron.h>

#include "shell/zelqsh.h"

#define VIN_IMAGE_WORDS 80
#define VIN_IMAGE_LOW 64      // words of the first block
#define VIN_IMAGE_HIGH 16     // words of the second block (register words 0x200 on)

extern "C" {
// Prints every register of the image the decoder knows, field by field.
void vin_parse_regs(zelqsh_env *env, const UW *image);
// Prints the input-configuration register for this SoC's block version.
void vin_parse_input_config(zelqsh_env *env, UW value, UW mipi);
// The same for a given block version (v, s): the fields that exist differ between versions.
void vin_parse_input_config_for(zelqsh_env *env, UW value, UW mipi, UW v, UW s);
}
