// The driver and serial-bus tests of the "t" command, as the registration list reaches them.
#pragma once

#include <core/util.h>

#include "shell/zelqsh.h"

namespace zqdrv {

// A console number: decimal, 0x hexadecimal or leading-0 octal; false when the word does not
// start with a digit (str_to_u32 would read it as 0).
inline bool parse_num(const char *w, UW *out)
{
    if (w == nullptr || w[0] < '0' || w[0] > '9')
        return false;
    return str_to_u32(w, out) == 0;
}

}  // namespace zqdrv

#ifdef __cplusplus
extern "C" {
#endif

int test_adc(zelqsh_env *env, int argc, char **argv);
int test_gpio(zelqsh_env *env, int argc, char **argv);
int test_pwm(zelqsh_env *env, int argc, char **argv);
int test_hw_tmr(zelqsh_env *env, int argc, char **argv);
int test_wdt(zelqsh_env *env, int argc, char **argv);
int test_sr(zelqsh_env *env, int argc, char **argv);
int test_ddr(zelqsh_env *env, int argc, char **argv);
int test_pwc(zelqsh_env *env, int argc, char **argv);
int test_stepper_motor(zelqsh_env *env, int argc, char **argv);
int test_spi_ahb(zelqsh_env *env, int argc, char **argv);
int test_uart(zelqsh_env *env, int argc, char **argv);
int test_spi(zelqsh_env *env, int argc, char **argv);
int test_idc(zelqsh_env *env, int argc, char **argv);
int test_dspinfo(zelqsh_env *env, int argc, char **argv);

#ifdef __cplusplus
}
#endif
