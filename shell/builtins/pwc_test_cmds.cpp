// The power controller's "t pwc" targets: the battery-domain status (a power-off forced by a
// long press, the real-time clock's power, the main battery), the sequence pins and the wake-up
// control. Their messages go to the log.
#include <string.h>

#include <core/print.h>

#include "drv_tests.h"
#include "peripheral/pwc.h"
#include "peripheral/rtc.h"
#include "sub_table.h"

namespace {

using zqdrv::parse_num;

// The targets that read or clear a status take no value.
bool no_value(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 1)
        return true;
    zelqsh_printf(env, "Usage: %s\n", argv[0]);
    return false;
}

int battery_detect(zelqsh_env *env, int argc, char **argv)
{
    if (!no_value(env, argc, argv))
        return -1;
    log_printf(pwc_battery_low() ? "Battery_level is low" : "Battery_level is ok");
    return 0;
}

int get_pwc_cp(zelqsh_env *env, int argc, char **argv)
{
    if (!no_value(env, argc, argv))
        return -1;
    log_printf(rtc_power_never_lost() ? "CP NEVER LOST" : "CP LOST");
    return 0;
}

int forced_power_down(zelqsh_env *env, int argc, char **argv)
{
    if (!no_value(env, argc, argv))
        return -1;
    log_printf(pwc_forced_off() ? "PWC was forced off by pressing PWC_WKUP longer than 16s."
                                : "PWC was NOT forced off by pressing PWC_WKUP longer than 16s.");
    return 0;
}

int seq_pin_ctrl(zelqsh_env *env, int argc, char **argv)
{
    UW pin = 0, on = 0;
    if (argc != 3 || !parse_num(argv[1], &pin) || !parse_num(argv[2], &on) || pwc_seq_pin_ctrl(pin, on != 0) != 0) {
        zelqsh_printf(env, "Usage: %s [pin 0-6] [on 1 | off 0]\n", argv[0]);
        return -1;
    }
    return 0;
}

void wkup_bits()
{
    log_printf("bit 0 USB wakeup");
    log_printf("bit 1 SDCARD wakeup");
    log_printf("bit 2 ETHERNET wakeup");
}

int get_wkup_ctrl_status(zelqsh_env *env, int argc, char **argv)
{
    if (!no_value(env, argc, argv))
        return -1;
    log_printf("Wakeup control status:%x", (unsigned)pwc_get_wkup_status());
    wkup_bits();
    return 0;
}

int clr_wkup_ctrl_status(zelqsh_env *env, int argc, char **argv)
{
    if (!no_value(env, argc, argv))
        return -1;
    pwc_clr_wkup_status();
    log_printf("Clear PWC wakeup control status!");
    return 0;
}

int enable_wkup_ctrl(zelqsh_env *env, int argc, char **argv)
{
    UW mask = 0;
    if (argc != 2 || !parse_num(argv[1], &mask)) {
        zelqsh_printf(env, "Usage: %s [mask]\n", argv[0]);
        return -1;
    }
    pwc_enable_wkup(mask);
    log_printf("Enable PWC wakeup control : %x !", (unsigned)mask);
    wkup_bits();
    return 0;
}

const zqsub::entry k_pwc_targets[] = {
    {"battery_detect", battery_detect},
    {"get_pwc_cp", get_pwc_cp},
    {"forced_power_down", forced_power_down},
    {"seq_pin_ctrl", seq_pin_ctrl},
    {"get_wkup_ctrl_status", get_wkup_ctrl_status},
    {"clr_wkup_ctrl_status", clr_wkup_ctrl_status},
    {"enable_wkup_ctrl", enable_wkup_ctrl},
};

}  // namespace

extern "C" int test_pwc(zelqsh_env *env, int argc, char **argv)
{
    return zqsub::dispatch_targets(env, argc, argv, "valid test targets for PWC are:\n", k_pwc_targets);
}
