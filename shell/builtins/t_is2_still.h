// "t is2" options on the still-ISO chains (-lowiso, -midiso, -highiso, -np) and -rmdcim, which
// deletes every file of the card's DCIM folder without asking.
#pragma once

#include "shell/zelqsh.h"

int test_is2_iso(zelqsh_env *env, int argc, char **argv);
int test_is2_highiso(zelqsh_env *env, int argc, char **argv);
int test_is2_np(zelqsh_env *env, int argc, char **argv);
int test_is2_rmdcim(zelqsh_env *env, int argc, char **argv);
// "-idsp debug|update|evaluate" (argv[2] the sub-command) and "-hdr debug".
int test_is2_idsp_debug(int argc, char **argv);
int test_is2_idsp_update(int argc, char **argv);
int test_is2_idsp_evaluate(int argc, char **argv);
int test_is2_hdr_debug(int argc, char **argv);
// "-stat dump [rgb_path] [cfa_path]": the statistics of the last frame written to two files.
int test_is2_stat_dump(const char *rgb_path, const char *cfa_path);
// "-stat show ae|awb|hist": the last frame's statistics tables on the shell.
int test_is2_stat_show(zelqsh_env *env, const char *which);
// "-cnt init|release|debug": the recorder's advanced continuous-snapshot buffers.
int test_is2_cnt(zelqsh_env *env, int argc, char **argv);
