// "t stepper_motor": the stepper (pin-pattern) test on the board's three pin-pattern units. The
// five-pin default pattern table lives here; the channel id is checked against the units
// before it selects a unit or its waveform table.
#include <stdlib.h>
#include <string.h>

#include <core/print.h>
#include <itron.h>
#include <zq4/io.h>
#include <zq4/regs/pinpat.h>

#include "drv_tests.h"
#include "peripheral/pinpat.h"

namespace {

constexpr UW PINS = 5;
// Each unit's waveform table is two tables of 64 words: the upper and the bottom one.
constexpr UW HALF = PINPAT_TABLE_WORDS / 2;
constexpr UW WAVE_KEEP = 3;   // words 0-2 of each half hold the set-up and are kept

UW g_pattern[PINS][2] = {
    {0xaaaaaaaau, 0xaaaaaaaau}, {0xccccccccu, 0xccccccccu}, {0xf0f0f0f0u, 0xf0f0f0f0u},
    {0xff00ff00u, 0xff00ff00u}, {0xffff0000u, 0xffff0000u},
};

void usage(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env,
                  "Usage: %s [id] stop\n\t[id] set [count]\n\tconfig_pat [0~4(pin_num)] [0(upper)/1(bottom)] [pattern]\n"
                  "\t[id] config [bitlen] [pulse_rate] [last_pol 0:low|1:high] [set_last 0:hold|1:set]\n"
                  "\t\t[repeat_first] [rewind] [repeat_last]\n\t[id] ms_stop\n\t[id] ms_set [count] [rewind]\n"
                  "\t[id] ms_config [ms3_en] [ms1_en] [con_rpt] \n\t\t[last_pol 0:low|1:high] [set_last 0:hold|1:set] "
                  "[pwm_inv]\n\t\t[repeat_first] [repeat_last] [pulse_rate] [pwm_period] [pwm_number]\n"
                  "\t[id] int_config [1:enable] [mob_mode]\n\t[id] status\n"
                  "\t[id] config_acc_mode [type] [count] [clkdiv0] [clkdiv1][clkdiv2] [clkdiv3]\n\tshow_pin_pattern\n"
                  " default pattern:\n\t\t0xaaaaaaaa, 0xaaaaaaaa\n\t\t0xcccccccc, 0xcccccccc\n\t\t0xf0f0f0f0, 0xf0f0f0f0\n"
                  "\t\t0xff00ff00, 0xff00ff00\n\t\t0xffff0000, 0xffff0000\n",
                  n);
}

void done_cb(UW, void *) { log_printf("MOTOR STEPPER DONE!"); }

bool is_digits(const char *w)
{
    if (w == nullptr || *w == '\0')
        return false;
    for (const char *p = w; *p; p++)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

int run(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "show_pin_pattern") == 0) {
        zelqsh_printf(env, "Pin Pattern:\n");
        for (UW p = 0; p < PINS; p++) {
            zelqsh_printf(env, "Pin[%d][0]:0x%x\n", (int)p, (unsigned)g_pattern[p][0]);
            zelqsh_printf(env, "Pin[%d][1]:0x%x\n", (int)p, (unsigned)g_pattern[p][1]);
        }
        return 0;
    }
    UW pin = 0, word = 0, pat = 0;
    if (argc == 5 && strcmp(argv[1], "config_pat") == 0) {
        if (!zqdrv::parse_num(argv[2], &pin) || pin >= PINS || !zqdrv::parse_num(argv[3], &word) || word > 1 ||
            !zqdrv::parse_num(argv[4], &pat))
            return -1;
        g_pattern[pin][word] = pat;
        return 0;
    }
    // Decimal channel ids of the units that exist; anything else selects no unit.
    if (argc < 3 || !is_digits(argv[1]) || static_cast<UW>(atoi(argv[1])) >= PINPAT_UNIT_COUNT)
        return -1;
    const UW id = static_cast<UW>(atoi(argv[1]));
    const char *w = argv[2];
    if (argc == 3 && strcmp(w, "stop") == 0)
        return pinpat_stop(id) == 0 ? 0 : -1;
    if (argc == 4 && (strcmp(w, "set") == 0 || strcmp(w, "set_stop") == 0) && is_digits(argv[3])) {
        const int r = pinpat_repeat(id, static_cast<UW>(atoi(argv[3])));
        if (w[3] == '_')
            pinpat_stop(id);
        return r == 0 ? 0 : -1;
    }
    if (argc == 5 && strcmp(w, "int_config") == 0 && is_digits(argv[3]) && is_digits(argv[4])) {
        // The unit's round-done source; the mode word has no counterpart on these units.
        return pinpat_set_callback(id * 3, atoi(argv[3]) ? done_cb : nullptr, nullptr) == 0 ? 0 : -1;
    }
    if (argc == 3 && strcmp(w, "wave_zero") == 0) {
        for (UW half = 0; half < 2; half++)
            for (UW i = WAVE_KEEP; i < HALF; i++)
                writel(PINPAT_BASE + PINPAT_TABLE_BASE(id) + 4 * (half * HALF + i), 0);
        return 0;
    }
    static const char *const unsupported[] = {"config", "status", "config_acc_mode", "ms_stop", "ms_config",
                                              "ms_set", "ms_set_stop"};
    for (const char *u : unsupported)
        if (strcmp(w, u) == 0) {
            zelqsh_printf(env, "%s: not supported by this board's pin-pattern units\n", w);
            return -1;
        }
    return -1;
}

}  // namespace

extern "C" int test_stepper_motor(zelqsh_env *env, int argc, char **argv)
{
    const int r = run(env, argc, argv);
    if (r != 0)
        usage(env, argv[0]);
    return r;
}
