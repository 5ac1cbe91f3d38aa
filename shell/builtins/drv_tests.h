// The driver and serial-bus tests of the "t" command, as the registration list reaches them.
#pragma once

#include "shell/zelqsh.h"

#ifdef __cplusplus
extern "C" {
#endif

int test_adc(zelqsh_env *env, int argc, char **argv);
int test_gpio(zelqsh_env *env, int argc, char **argv);
int test_pwm(zelqsh_env *env, int argc, char **argv);
int test_hw_tmr(zelqsh_env *env, int argc, char **argv);
int test_wdt(zelqsh_env *env, int argc, char **argv);
int test_sr(zelqsh_env *env, int argc, char **argv);
int test_spi_ahb(zelqsh_env *env, int argc, char **argv);
int test_uart(zelqsh_env *env, int argc, char **argv);
int test_spi(zelqsh_env *env, int argc, char **argv);
int test_idc(zelqsh_env *env, int argc, char **argv);

#ifdef __cplusplus
}
#endif
