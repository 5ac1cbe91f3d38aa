// The device tests of the "t" command (sensor, video output, audio codec, USB mass storage,
// HDMI), as the registration list reaches them.
#pragma once

#include <itron.h>

#include "shell/zelqsh.h"

// The E-EDID blocks "t hdmi edid" reads at most: the base block and seven extensions.
#define DEV_EDID_BLOCKS 8

#ifdef __cplusplus
extern "C" {
#endif

int test_sensor(zelqsh_env *env, int argc, char **argv);
int test_vout(zelqsh_env *env, int argc, char **argv);
int test_aucodec(zelqsh_env *env, int argc, char **argv);
int test_msc(zelqsh_env *env, int argc, char **argv);
int test_hdmi(zelqsh_env *env, int argc, char **argv);
// The name "t hdmi edid save" gives the file of a base block (at most 13 characters).
void hdmi_edid_file_name(const UB *base, char *out, UW cap);

#ifdef __cplusplus
}
#endif
