// The peripheral driver tests of the "t" command: ADC, GPIO, PWM, hardware timers, the
// self-refresh state and the SPI AHB placeholder. Every number typed at the console is checked
// against the driver's range before it reaches a register.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <arch/hal.h>
#include <core/heap.h>
#include <core/print.h>
#include <core/util.h>
#include <itron.h>
#include <zq4/fw_image.h>
#include <zq4/io.h>
#include <zq4/regs/wdt.h>

#include "drv_tests.h"
#include "peripheral/adc.h"
#include "peripheral/gpio.h"
#include "peripheral/hwtimer.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "peripheral/pwc.h"
#include "peripheral/pwm.h"
#include "peripheral/wdt.h"
#include "storage/ff.h"
#include "sub_table.h"

namespace {

using zqdrv::parse_num;

// Waits up to `ms` for a key on the job's console; true when one came.
bool key_within(zelqsh_env *env, int ms)
{
    char c = 0;
    if (env->io.getc == nullptr) {
        dly_tsk(static_cast<RELTIM>(ms));
        return false;
    }
    return env->io.getc(env->io.user, &c, ms) >= 0;
}

// ---- adc ----

void adc_usage(zelqsh_env *env, const char *name)
{
    zelqsh_printf(env,
                  "Usage: %s - Display ADC driver status\n\t\tenable - enable ADC\n\t\tdisable - disable ADC\n"
                  "\t\tdisplay - display all ADC channel\n\t\tshow - display ADC gyro channel (ZQ3)\n"
                  "\t\tsense - Sense the current voltages\n\t\tset_rate [interval]\n"
                  "\t\tacquire [file] [bufsize] [sec]\n"
                  "\t\tenable_threshold [chan] [1: high | 0: low] [voltage]\n",
                  name);
}

UW g_threshold_chan;

void adc_threshold_cb(void)
{
    log_printf("This is a test function : %d", static_cast<int>(g_threshold_chan));
    adc_clear_compare(g_threshold_chan);
}

// Channels 0-3 measure against 1.8 V, channels 4-7 against 3.3 V.
float adc_volts(UW ch, UW raw) { return static_cast<float>(raw) * (ch < 4 ? 1.8f : 3.3f) / 4096.0f; }

int adc_display(zelqsh_env *env)
{
    zelqsh_printf(env, "\n");
    zelqsh_printf(env, " chan 0  chan 1  chan 2  chan 3  chan 4  chan 5  chan 6  chan 7 \n");
    zelqsh_printf(env, "================================================================\n");
    int prev = 0;
    while (!zelqsh_stopping(env)) {
        dly_tsk(500);
        UW v[ADC_CHANNEL_COUNT] = {};
        adc_read_channels(v);
        char line[256];
        const int n = snprintf(line, sizeof line, "%7d %7d %7d %7d %7d %7d %7d %7d                \r",
                               (int)v[0], (int)v[1], (int)v[2], (int)v[3], (int)v[4], (int)v[5], (int)v[6],
                               (int)v[7]);
        char esc[32];
        const int e = snprintf(esc, sizeof esc, "\033[%dD\033[%dP", prev, prev);
        zelqsh_write(env, esc, e);
        zelqsh_write(env, line, n);
        zelqsh_flush(env);
        prev = n;
    }
    return 0;
}

int adc_acquire(zelqsh_env *env, const char *file, UW bufsize, UW sec)
{
    zelqsh_printf(env, "Acquiring %d sec data to '%s' with %d KB buffer\n", (int)sec, file, (int)bufsize);
    zelqsh_printf(env, "WARNING: small buffer size affects accuracy!\n");
    adc_info info{};
    adc_get_info(&info);
    if (info.rate_ms == 0) {   // sampling stopped: no point would ever come
        zelqsh_printf(env, "ADC sampling is stopped\n");
        return -1;
    }
    ff_file *f = ff_fopen(file, "w");
    if (f == nullptr) {
        zelqsh_printf(env, "unable to open '%s'!\n", file);
        return -1;
    }
    const UW ring = bufsize * 256;
    void *buf = nullptr, *raw = nullptr;
    const int er = get_mpl_align_buf_heap(&buf, &raw, ring * ADC_CHANNEL_COUNT * 2, 8, 1);
    if (er < 0) {
        zelqsh_printf(env, "cannot allocate %d memory!\n", (int)(bufsize * 1024));
        ff_fclose(f);
        return er;
    }
    const UW points = sec * 1000 / info.rate_ms;
    UW threshold = ring / 2;
    UW loops = points / threshold;
    UW left = points % threshold;
    if (left)
        loops++;
    if (loops == 1 && left) {
        threshold = left;
        left = 0;
    }
    zelqsh_printf(env, "In %d sec we need to collect %d data points\n", (int)sec, (int)points);
    zelqsh_printf(env, "Setting threshold to %d points\n", (int)threshold);
    zelqsh_printf(env, "Acquisition loop to iterate %d times\n", (int)loops);
    if (left)
        zelqsh_printf(env, "Last iteration has left-over of %d points\n", (int)left);
    zelqsh_printf(env, "Starting to capture data with threshold %d filled every %d ms...", (int)threshold,
                  (int)(threshold * info.rate_ms));
    adc_owner owner{};
    UH *base = static_cast<UH *>(buf);
    for (UW k = 0; k < ADC_CHANNEL_COUNT; k++)
        owner.ring[k] = adc_ring{base + k * ring, ring, 0};
    UW rd = 0, point = 0;
    int result = adc_add_watcher(&owner);
    for (UW l = 0; result == 0 && l < loops; l++) {
        const UW n = (l + 1 == loops && left) ? left : threshold;
        if (adc_watch(&owner, n) != 0) {
            result = -1;
            break;
        }
        for (UW i = 0; i < n; i++, point++) {
            char line[128];
            const int len = snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", (int)point,
                                     base[rd], base[ring + rd], base[2 * ring + rd], base[3 * ring + rd],
                                     base[4 * ring + rd], base[5 * ring + rd], base[6 * ring + rd],
                                     base[7 * ring + rd]);
            if (ff_fwrite(line, 1, static_cast<UW>(len), f) != static_cast<UW>(len))
                result = -1;
            rd = (rd + 1) % ring;
        }
        zelqsh_printf(env, "+");
    }
    adc_del_watcher(&owner);
    zelqsh_printf(env, "\n");
    rel_mpl_align_buf_heap(raw, 1);
    if (ff_fclose(f) != 0)
        result = -1;
    return result;
}

int t_adc(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 1) {
        adc_info i{};
        adc_get_info(&i);
        zelqsh_printf(env, "enabled: %d\n", (int)i.enabled);
        zelqsh_printf(env, "rate: %d\n", (int)i.rate_ms);
        zelqsh_printf(env, "sampled: %d\n", (int)i.sampled);
        zelqsh_printf(env, "nwatchers: %d\n", (int)i.watchers);
        zelqsh_printf(env, "triggers: %d\n", (int)i.triggers);
        zelqsh_printf(env, "nacqs: %d\n", (int)i.acquisitions);
        zelqsh_printf(env, "served: %d\n", (int)i.served);
        return 0;
    }
    const char *w = argv[1];
    UW a = 0, b = 0, c = 0;
    if (argc == 2 && strcmp(w, "enable") == 0)
        return adc_init() == 0 ? 0 : -1;
    if (argc == 2 && strcmp(w, "disable") == 0) {
        adc_disable();
        return 0;
    }
    if (argc == 2 && strcmp(w, "display") == 0)
        return adc_display(env);
    if (argc == 2 && strcmp(w, "sense") == 0) {
        UW v[ADC_CHANNEL_COUNT] = {};
        if (adc_read_channels(v) != 0) {
            zelqsh_printf(env, "ADC is disabled\n");
            return -1;
        }
        for (UW row = 0; row < 2; row++) {
            for (UW k = row * 4; k < row * 4 + 4; k++)
                zelqsh_printf(env, "%d (%.2f V) ", (int)v[k], (double)adc_volts(k, v[k]));
            zelqsh_printf(env, "\n");
        }
        return 0;
    }
    // A zero interval would stop the sampling; the acquisition divides by it.
    if (argc == 3 && strcmp(w, "set_rate") == 0 && parse_num(argv[2], &a) && a > 0) {
        zelqsh_printf(env, "setting sampling interval to %d ms\n", (int)a);
        return adc_set_rate(a) == 0 ? 0 : -1;
    }
    // A buffer of at least 1 KB (a threshold of at least 128 points) and at most 64 MB.
    if (argc == 5 && strcmp(w, "acquire") == 0 && parse_num(argv[3], &a) && parse_num(argv[4], &b) && a > 0 &&
        a <= 65536 && b <= 86400)
        return adc_acquire(env, argv[2], a, b);
    if (argc == 5 && strcmp(w, "enable_threshold") == 0 && parse_num(argv[2], &a) && a < ADC_CHANNEL_COUNT &&
        parse_num(argv[3], &b) && b <= 1 && parse_num(argv[4], &c) && c <= 0x7fff) {
        g_threshold_chan = a;
        log_printf("chan : %d, vol : %d", (int)a, (int)c);
        adc_set_compare_callback(adc_threshold_cb);
        return adc_set_compare(a, b, c) == 0 ? 0 : -1;
    }
    adc_usage(env, argv[0]);
    return -1;
}

// ---- gpio ----

void gpio_usage(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env, "Usage:\n");
    zelqsh_printf(env, "\t%s dump - dump the GPIO status\n", n);
    zelqsh_printf(env, "\t%s [line] - dump the GPIO status\n", n);
    zelqsh_printf(env, "\t%s [line] sw out0 - set SW mode and output 0\n", n);
    zelqsh_printf(env, "\t%s [line] sw out1 - set SW mode and output 1\n", n);
    zelqsh_printf(env, "\t%s [line] sw in-poll - set SW mode input and poll the line\n", n);
    zelqsh_printf(env, "\t%s [line] sw in-isr - set SW mode input and install an ISR to handle events\n", n);
    zelqsh_printf(env, "\t%s [line] hw - set HW mode\n", n);
    zelqsh_printf(env,
                  "\t%s [line] pull [Enable:1 | Disable:0] [direction pull-up:1 | pull-down:0] - set gpio the "
                  "line pull up/down\n",
                  n);
}

void gpio_show(zelqsh_env *env, UW line)
{
    uint32_t func = 0, level = 0, dir = 0;
    if (gpio_get_config(line, &func, &level, &dir) != 0)
        return;
    zelqsh_printf(env, "gpio%d:\t %s %d %s\n", (int)line, func == GPIO_FUNC_HW ? "HW" : "SW", (int)level,
                  dir ? "OUT" : "IN");
}

struct gpio_isr_arg {
    zelqsh_env *env;
    UW line;
};
gpio_isr_arg g_gpio_isr;

void gpio_test_isr(void *arg)
{
    const gpio_isr_arg *a = static_cast<const gpio_isr_arg *>(arg);
    zelqsh_printf(a->env, "gpio%d: %d\r\n", (int)a->line, (int)gpio_get_pin(a->line));
}

int t_gpio(zelqsh_env *env, int argc, char **argv)
{
    UW line = 0;
    if (argc == 2 && strcmp(argv[1], "dump") == 0) {
        for (UW l = 0; l < gpio_count(); l++)
            gpio_show(env, l);
        return 0;
    }
    // Lines beyond the controller's 128 are refused before any register is touched.
    if (argc < 2 || !parse_num(argv[1], &line) || line >= gpio_count()) {
        gpio_usage(env, argv[0]);
        return -1;
    }
    if (argc == 2) {
        gpio_show(env, line);
        return 0;
    }
    const char *w = argv[2];
    if (argc == 3 && strcmp(w, "hw") == 0) {
        gpio_config_pin(line, GPIO_FUNC_HW);
        return 0;
    }
    if (argc == 4 && strcmp(w, "sw") == 0) {
        const char *m = argv[3];
        if (strcmp(m, "out0") == 0 || strcmp(m, "out1") == 0) {
            gpio_config_pin(line, GPIO_FUNC_OUT);
            if (m[3] == '1')
                gpio_set_pin(line);
            else
                gpio_clr_pin(line);
            return 0;
        }
        if (strcmp(m, "in-poll") == 0) {
            gpio_config_pin(line, GPIO_FUNC_IN);
            zelqsh_printf(env, "press any key to stop ...\n");
            do
                zelqsh_printf(env, "gpio%d: %d\r\n", (int)line, (int)gpio_get_pin(line));
            while (!key_within(env, 500) && !zelqsh_stopping(env));
            zelqsh_printf(env, "\n");
            return 0;
        }
        if (strcmp(m, "in-isr") == 0) {
            gpio_config_pin(line, GPIO_FUNC_IN);
            g_gpio_isr = {env, line};
            const UW irq = line + 64;
            irq_config_type(irq, IRQ_TYPE_BOTH);
            const int er = irq_request(irq, IRQ_FLAG_MASK_RUN, gpio_test_isr, &g_gpio_isr);
            if (er < 0) {
                zelqsh_printf(env, "request_irq(%d, ...) error: %d\n", (int)line, er);
                return 0;
            }
            irq_enable(irq, gpio_test_isr);
            while (!key_within(env, 500) && !zelqsh_stopping(env)) {
            }
            zelqsh_printf(env, "\n");
            irq_disable(irq, gpio_test_isr);
            irq_free(irq, gpio_test_isr);
            return 0;
        }
    }
    UW en = 0, dir = 0;
    if (argc == 5 && strcmp(w, "pull") == 0 && parse_num(argv[3], &en) && parse_num(argv[4], &dir)) {
        if (gpio_set_pull_enable(line, en != 0) != 0 || gpio_set_pull_dir(line, dir != 0) != 0) {
            zelqsh_printf(env, "Not support it\n");
            return 0;
        }
        zelqsh_printf(env, "gpio%d:\t %s %s\n", (int)line, en ? "Enable" : "Disable", dir ? "pull-up" : "pull-down");
        return 0;
    }
    gpio_usage(env, argv[0]);
    return -1;
}

// ---- pwm ----

void pwm_usage(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env,
                  "Usage: %s [id]\n\t[id] enable\n\t[id] disable\n\t[id] config [sync_to_vin] [inverted]\n"
                  "\t[id] config_levels [on_ticks] [off_ticks] [total_lvls]\n"
                  "\t[id] set_clk_ref [ref_from] : 0 - apb, 1/2 - sensor, 3 - clk_ref\n"
                  "\t[id] pwm_config_clocks [clk_div] [pulse_div] [sync_vin] [inverted]\n"
                  "\t[id] set_level [level]\n\t[id] get_level\n",
                  n);
}

// Decimal words (atoi, as the PWM test always read them).
UW dec(const char *w) { return static_cast<UW>(atoi(w)); }

int t_pwm(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2) {
        pwm_usage(env, argv[0]);
        return -1;
    }
    const int id = atoi(argv[1]);
    if (id < 0 || id >= static_cast<int>(PWM_CHANNELS)) {
        zelqsh_printf(env, "Unknow PWM ID\n");
        return -1;
    }
    pwm_cfg cfg{};
    if (argc == 2) {
        pwm_get_config(static_cast<UW>(id), &cfg);
        zelqsh_printf(env, "on ticks :%d\n", cfg.high);
        zelqsh_printf(env, "off ticks :%d\n", cfg.low);
        zelqsh_printf(env, "total levels :%d\n", cfg.period_total);
        zelqsh_printf(env, "clk div:%d\n", (int)cfg.divisor);
        zelqsh_printf(env, "pulse div :%d\n", (int)cfg.count);
        zelqsh_printf(env, "sync to vin :%d\n", cfg.byte16);
        zelqsh_printf(env, "inverted :%d\n", cfg.pair);
        return 0;
    }
    const char *w = argv[2];
    struct form {
        const char *name;
        int argc;   // 0: any count prints nothing further
    };
    static const form forms[] = {{"enable", 0},    {"disable", 0},          {"config", 5},
                                 {"config_levels", 6}, {"pwm_config_clocks", 7}, {"set_clk_ref", 4},
                                 {"set_level", 4}, {"get_level", 0}};
    const form *f = nullptr;
    for (const form &x : forms)
        if (strcmp(w, x.name) == 0)
            f = &x;
    if (f == nullptr) {
        pwm_usage(env, argv[0]);
        return -1;
    }
    zelqsh_printf(env, "Testing Pluse Width Modulator...\n");
    if (f->argc != 0 && argc != f->argc) {
        zelqsh_printf(env, "parameter error\n");
        return -1;
    }
    const UW ch = static_cast<UW>(id);
    int r = 0;
    if (strcmp(w, "enable") == 0) {
        r = pwm_enable(ch);
    } else if (strcmp(w, "disable") == 0) {
        r = pwm_disable(ch);
    } else if (strcmp(w, "config") == 0) {
        pwm_get_config(ch, &cfg);
        cfg.high = 128;
        cfg.low = 128;
        cfg.period_total = 256;
        cfg.divisor = 2;
        cfg.count = 2;
        cfg.byte16 = static_cast<UB>(dec(argv[3]));
        cfg.pair = static_cast<UH>(dec(argv[4]));
        r = pwm_config(ch, &cfg);
    } else if (strcmp(w, "config_levels") == 0) {
        r = pwm_set_period(ch, static_cast<UH>(dec(argv[3])), static_cast<UH>(dec(argv[4])),
                           static_cast<UH>(dec(argv[5])));
    } else if (strcmp(w, "pwm_config_clocks") == 0) {
        r = pwm_set_clock(ch, dec(argv[3]), dec(argv[4]), static_cast<UB>(dec(argv[5])),
                          static_cast<UH>(dec(argv[6])));
    } else if (strcmp(w, "set_clk_ref") == 0) {
        const UW ref = dec(argv[3]);
        if (ref > 3) {
            pwm_usage(env, argv[0]);
            return -1;
        }
        pwm_get_config(ch, &cfg);
        cfg.clock_source = static_cast<UB>(ref);
        r = pwm_config(ch, &cfg);
    } else if (strcmp(w, "set_level") == 0) {
        r = pwm_set_lvl(ch, dec(argv[3]));
    } else {
        zelqsh_printf(env, "level :%d\n", (int)pwm_get_lvl(ch));
    }
    return r == 0 ? 0 : -1;
}

// ---- hw_tmr ----

UW g_tmr_count;

void tmr_cb(void) { g_tmr_count++; }

int tmr_id(int argc, char **argv, int need, UW *id) { return argc >= need && parse_num(argv[1], id) ? 1 : 0; }

int tmr_reg(zelqsh_env *env, int argc, char **argv)
{
    UW id = 0, unit = 0, value = 0;
    if (!tmr_id(argc, argv, 4, &id) || !parse_num(argv[2], &unit) || !parse_num(argv[3], &value) ||
        unit > HWTIMER_UNIT_US || value == 0) {
        zelqsh_printf(env, "Usage:reg_tmr_cb \n\t  [timer_id] [format] [cfg_value]\n");
        zelqsh_printf(env, "\t\t format - 0: hz, 1: ms, 2: us\n");
        zelqsh_printf(env, "\t\t cfg_value - us, ms or timers per second\n");
        return -1;
    }
    g_tmr_count = 0;
    return hwtimer_register(id, unit, value, tmr_cb) == 0 ? 0 : -1;
}

int tmr_reset(zelqsh_env *env, int argc, char **argv)
{
    UW id = 0;
    if (!tmr_id(argc, argv, 2, &id)) {
        zelqsh_printf(env, "Usage:reset_cb \n\t  [timer_id]\n");
        return -1;
    }
    return hwtimer_unregister(id) == 0 ? 0 : -1;
}

int tmr_enable(zelqsh_env *env, int argc, char **argv)
{
    UW id = 0;
    if (!tmr_id(argc, argv, 2, &id)) {
        zelqsh_printf(env, "Usage:enable [timer_id]\n");
        return -1;
    }
    return hwtimer_enable(id) == 0 ? 0 : -1;
}

int tmr_disable(zelqsh_env *env, int argc, char **argv)
{
    UW id = 0;
    if (!tmr_id(argc, argv, 2, &id)) {
        zelqsh_printf(env, "Usage:disable [timer_id]\n");
        return -1;
    }
    return hwtimer_disable(id) == 0 ? 0 : -1;
}

int tmr_show(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "HW timer callback func was triggered %d times.\n", (int)g_tmr_count);
    return 0;
}

const zqsub::entry k_tmr_targets[] = {
    {"reg_tmr_cb", tmr_reg},   {"reset_cb", tmr_reset},           {"enable", tmr_enable},
    {"disable", tmr_disable}, {"show_acc_counter_val", tmr_show},
};

// ---- wdt ----

void wdt_isr(void *)
{
    log_printf("============== watch dog interrupt ==================");
    irq_clear_line(WDT_LINE, wdt_isr);
}

void wdt_start_usage(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env,
                  "Usage: %s [timeout] [ms|val] [mode]\nWhere\n  [timeout] means timeout value\n"
                  "  [ms] means timeout value is in milliseconds\n  [val] means timeout value is in direct value\n"
                  "  [mode] reb - reboot mode, int - interrupt mode\n",
                  n);
}

// The longest timeout in milliseconds whose count still fits the 32-bit reload register.
UW wdt_max_ms() { return 0xffffffffu / (clk_get_apb_freq() / 1000u); }

int wdt_t_start(zelqsh_env *env, int argc, char **argv)
{
    UW t = 0;
    const bool ms = argc == 4 && strcmp(argv[2], "ms") == 0;
    const bool val = argc == 4 && strcmp(argv[2], "val") == 0;
    const bool reb = argc == 4 && strcmp(argv[3], "reb") == 0;
    const bool intr = argc == 4 && strcmp(argv[3], "int") == 0;
    if ((!ms && !val) || (!reb && !intr) || !parse_num(argv[1], &t) || t == 0 || (ms && t > wdt_max_ms())) {
        wdt_start_usage(env, argv[0]);
        return -1;
    }
    if (intr) {
        irq_config_type(WDT_LINE, IRQ_TYPE_BOTH);
        // Attached once: the handler stays for every later start in interrupt mode.
        const irq_line *l = irq_line_get(WDT_LINE);
        bool attached = false;
        for (UW i = 0; l != nullptr && i < IRQ_SLOTS; i++)
            attached = attached || l->slot[i].fn == wdt_isr;
        if (!attached)
            irq_request(WDT_LINE, IRQ_FLAG_MASK_RUN | IRQ_FLAG_SHARED, wdt_isr, nullptr);
        irq_enable(WDT_LINE, wdt_isr);
    }
    wdt_set_mode(reb ? WDT_MODE_RESET : WDT_MODE_IRQ);
    if (ms)
        wdt_start_ms(t);
    else
        wdt_start_val(t);
    return 0;
}

int wdt_t_restart(zelqsh_env *env, int, char **)
{
    wdt_restart();
    zelqsh_printf(env, "Restart WDT\n");
    return 0;
}

int wdt_t_stop(zelqsh_env *env, int, char **)
{
    wdt_stop();
    zelqsh_printf(env, "WDT is stoped\n");
    return 0;
}

int wdt_t_reset(zelqsh_env *env, int argc, char **argv)
{
    UW t = 0;
    if (argc < 2 || !parse_num(argv[1], &t) || t == 0 || t > wdt_max_ms()) {
        zelqsh_printf(env, "Usage: %s [timeout]\n", argv[0]);
        return -1;
    }
    wdt_reset_ms(t);
    return 0;
}

int wdt_t_status(zelqsh_env *env, int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "get") == 0) {
        zelqsh_printf(env, wdt_timeout_occurred() ? "WDT Timeout occur\n" : "WDT Timeout does not occur\n");
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "clr") == 0) {
        wdt_clear_timeout();
        zelqsh_printf(env, "Clear WDT timeout flag\n");
        return 0;
    }
    zelqsh_printf(env, "Usage: %s [get]\nUsage: %s [clr]\n", argv[0], argv[0]);
    return -1;
}

int wdt_t_reb_from(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "Reboot from ");
    zelqsh_printf(env, wdt_boot_was_chip_reset() ? "chip reset\n" : "WDT\n");
    return 0;
}

int wdt_t_reb_clear(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "Reb flag clear\n");
    wdt_set_boot_flag();
    return 0;
}

int wdt_t_rst_wd(zelqsh_env *env, int argc, char **argv)
{
    UW v = 0;
    if (argc >= 2 && strcmp(argv[1], "get") == 0) {
        zelqsh_printf(env, "WDT Reset width is 0x%x\n", (unsigned)wdt_get_rst_width());
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "set") == 0 && parse_num(argv[2], &v)) {
        wdt_set_rst_width(v & 0xffu);
        zelqsh_printf(env, "WDT Reset width set to 0x%x\n", (unsigned)(v & 0xffu));
        return 0;
    }
    zelqsh_printf(env, "Usage: %s [get]\nUsage: %s [set] [value]\n", argv[0], argv[0]);
    return -1;
}

int wdt_t_dump(zelqsh_env *, int, char **)
{
    log_printf("Status   reg : 0x%x", (unsigned)readl(WDT_BASE + WDT_STATUS));
    log_printf("Reload   reg : 0x%x", (unsigned)readl(WDT_BASE + WDT_RELOAD));
    log_printf("Control  reg : 0x%x", (unsigned)readl(WDT_BASE + WDT_CONTROL));
    log_printf("Timeout  reg : 0x%x", (unsigned)readl(WDT_BASE + WDT_TIMEOUT));
    log_printf("RST_WD   reg : 0x%x", (unsigned)readl(WDT_BASE + WDT_RST_WIDTH));
    return 0;
}

const zqsub::entry k_wdt_targets[] = {
    {"start", wdt_t_start},       {"restart", wdt_t_restart},     {"stop", wdt_t_stop},
    {"reset", wdt_t_reset},       {"status", wdt_t_status},       {"reb_from", wdt_t_reb_from},
    {"reb_clear", wdt_t_reb_clear}, {"rst_wd", wdt_t_rst_wd},     {"dump", wdt_t_dump},
};

// ---- sr ----

int sr_get_status(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 1) {
        zelqsh_printf(env, "Usage: %s\n", argv[0]);
        return -1;
    }
    zelqsh_printf(env, "self-refresh: ");
    zelqsh_printf(env, sr_resume_enabled() ? "resumed from self-refresh\n" : "powered up with cold boot\n");
    return 0;
}

int sr_exec(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 1) {
        zelqsh_printf(env, "Usage: %s\n", argv[0]);
        return -1;
    }
    zelqsh_flush(env);
    return sys_reboot_marker();   // returns only when the chip did not reset
}

// The image as it runs: its code and read-only data, then its initialised data as it stands
// now. Read word by word outside the sanitiser's view, since the range takes in the padding
// between other objects.
__attribute__((no_sanitize("address"))) void copy_image_words(UW from, UW *out, UW nwords)
{
    const volatile UW *p = reinterpret_cast<const volatile UW *>(static_cast<uintptr_t>(from));
    for (UW i = 0; i < nwords; i++)
        out[i] = p[i];
}

int sr_crc(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 1) {
        zelqsh_printf(env, "Usage: %s\n", argv[0]);
        return -1;
    }
    const UW start = static_cast<UW>(reinterpret_cast<uintptr_t>(__zq4_fw_image_start));
    const UW len = static_cast<UW>(reinterpret_cast<uintptr_t>(__zq4_fw_data_end)) - start;
    UW crc = 0xffffffffu, buf[256];
    for (UW done = 0; done < len;) {
        const UW n = len - done < sizeof buf ? len - done : sizeof buf;
        copy_image_words(start + done, buf, (n + 3) / 4);
        crc = crc32_update(buf, n, crc);
        done += n;
    }
    zelqsh_printf(env, "crc32 of kernel image (0x%x, 0x%x) = 0x%x\n", (unsigned)start, (unsigned)len,
                  (unsigned)crc32_invert(crc));
    return 0;
}

const zqsub::entry k_sr_targets[] = {{"get_status", sr_get_status}, {"exec", sr_exec}, {"crc", sr_crc}};

}  // namespace

extern "C" int test_adc(zelqsh_env *env, int argc, char **argv) { return t_adc(env, argc, argv); }
extern "C" int test_gpio(zelqsh_env *env, int argc, char **argv) { return t_gpio(env, argc, argv); }
extern "C" int test_pwm(zelqsh_env *env, int argc, char **argv) { return t_pwm(env, argc, argv); }

extern "C" int test_hw_tmr(zelqsh_env *env, int argc, char **argv)
{
    return zqsub::dispatch_targets(env, argc, argv, "valid test targets for HW_TMR are:\n", k_tmr_targets);
}

extern "C" int test_wdt(zelqsh_env *env, int argc, char **argv)
{
    return zqsub::dispatch_targets(env, argc, argv, "valid test targets for WDT are:\n", k_wdt_targets);
}

extern "C" int test_sr(zelqsh_env *env, int argc, char **argv)
{
    return zqsub::dispatch_targets(env, argc, argv, "valid test targets for sr are:\n", k_sr_targets);
}

extern "C" int test_spi_ahb(zelqsh_env *, int, char **)
{
    log_printf("NOT SUPPORT SPI AHB!!");
    return -1;
}
