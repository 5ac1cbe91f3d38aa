// "t vout": the video output's gamma curve, the output and LCD clocks, and the LCD device's
// stop, mode and flip.
#include <stdlib.h>
#include <string.h>

#include <arch/hal.h>
#include <core/byteorder.h>
#include <core/heap.h>
#include <vout/vout_dev.h>
#include <vout/vout_set.h>
#include <zq4/dsp_ucode.h>
#include <zq4/dsp_vout.h>

#include "dev_tests.h"

namespace {

constexpr int LCD_DEV = 0;   // the LCD is video output 0
constexpr UW GAMMA_ENTRIES = 256, GAMMA_COLOURS = 3;
static_assert(GAMMA_ENTRIES * GAMMA_COLOURS * 4 == DSP_VOUT_GAMMA_SIZE, "three 256-word colour tables");

// The table the DSP reads when it takes the request: kept, since it reads it after the call.
UW *gamma_table()
{
    static void *aligned, *raw;
    if (!aligned && get_mpl_align_buf_heap(&aligned, &raw, DSP_VOUT_GAMMA_SIZE, 32, 0) != 0) aligned = nullptr;
    return static_cast<UW *>(aligned);
}

int usage(zelqsh_env *env, const char *cmd)
{
    zelqsh_printf(env,
                  "Usage: %s \n\t\t gamma [chan](0/1) [enable](0/1) [mode](0/1) [color]\n\t\t clk [chan]\n\t\t set_clk [chan] [hz]\n\t\t lcd \n",
                  cmd);
    return -1;
}

long num(int argc, char **argv, int i) { return i < argc ? strtol(argv[i], nullptr, 0) : 0; }

int gamma(zelqsh_env *env, int argc, char **argv)
{
    UW *t = gamma_table();
    if (!t) {
        zelqsh_printf(env, "no memory for the gamma table\n");
        return -1;
    }
    const long chan = num(argc, argv, 2), enable = num(argc, argv, 3), mode = num(argc, argv, 4);
    (void)num(argc, argv, 5);   // the colour is read and not used: all three curves are alike
    for (UW c = 0; c < GAMMA_COLOURS; c++)
        for (UW i = 0; i < GAMMA_ENTRIES; i++)
            dsp_wr32(t + c * GAMMA_ENTRIES + i, mode == 0 || mode == 1 ? i : 0);
    UB req[8];
    wr_le16(req, UW(chan));
    req[2] = UB(enable);
    req[3] = 1;   // the table is given
    dsp_wr32(req + 4, UW(uintptr_t(t)));
    dsp_set_vout_gamma(req);
    return 0;
}

void print_clk(zelqsh_env *env, long chan, long hz)
{
    zelqsh_printf(env, chan == 0 ? "Vout (TV) CHAN%d Frequency: %d \n" : "Vout (LCD) CHAN%d Frequency: %d \n", int(chan), int(hz));
}

int lcd(zelqsh_env *env, int argc, char **argv)
{
    const char *w = argc > 2 ? argv[2] : "";
    if (strcmp(w, "shutdown") == 0) return vout_dev_stop(LCD_DEV) < 0 ? -1 : 0;
    if (strcmp(w, "config_dev") == 0) return vout_dev_set_mode(LCD_DEV, int(num(argc, argv, 3)), 0) < 0 ? -1 : 0;
    if (strcmp(w, "flip") == 0) return vout_dev_set_flip(LCD_DEV, int(num(argc, argv, 3))) < 0 ? -1 : 0;
    zelqsh_printf(env, "Usage: t vout lcd \n\t\t shutdown \n\t\t config_dev [mode] \n\t\t flip [rev] \n");
    return 0;
}

}  // namespace

extern "C" int test_vout(zelqsh_env *env, int argc, char **argv)
{
    const char *w = argc > 1 ? argv[1] : "";
    if (strcmp(w, "gamma") == 0) return gamma(env, argc, argv);
    if (strcmp(w, "clk") == 0) {
        const long chan = num(argc, argv, 2);
        print_clk(env, chan, chan == 0 ? hal_get_vout_clock_freq() : hal_get_lcd_clock_freq());
        return 0;
    }
    if (strcmp(w, "set_clk") == 0) {
        const long chan = num(argc, argv, 2), hz = num(argc, argv, 3);
        const int rc = chan == 0 ? hal_set_vout_clock_freq(UW(hz)) : hal_set_lcd_clock_freq(UW(hz));
        print_clk(env, chan, hz);
        return rc < 0 ? -1 : 0;
    }
    if (strcmp(w, "lcd") == 0) return lcd(env, argc, argv);
    return usage(env, argv[0]);
}
