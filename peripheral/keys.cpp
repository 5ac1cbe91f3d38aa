// Board keys. The GPIO keys report from their interrupt routines at once, without debouncing;
// the ladder key takes a value only after four equal readings in a row.
#include <core/print.h>
#include <zq4/regs/pwc.h>

#include "peripheral/adc.h"
#include "peripheral/gpio.h"
#include "peripheral/irq.h"
#include "peripheral/keys.h"
#include "peripheral/peripheral.h"

namespace {

struct ladder_key {
    UW code;
    UW min;
    UW max;
};

constexpr ladder_key ladder[] = {
    {2, 1300, 1700},
    {3, 2000, 2700},
    {15, 300, 900},
    {16, 0, 200},
};

constexpr UW KEY_A_PIN = 13;   // key 10, pressed when high
constexpr UW KEY_B_PIN = 91;   // key 17, pressed when low
constexpr UW KEY_A_CODE = 10;
constexpr UW KEY_B_CODE = 17;

struct key_state {
    key_report_fn sink;
    UW prev;      // the code of the last reading (0, no key code, before the first)
    UW count;     // equal readings after the first
    UW down;      // the key taken as pressed, while `held`
    UB held;
    UB scanning;
    ID cyc;
};

key_state keys;

void report(UW code, UW state)
{
    if (keys.sink != nullptr)
        keys.sink(code, state);
    else
        app_button_report(code, state);
}

void key_a_irq(void *)
{
    report(KEY_A_CODE, gpio_get_pin(KEY_A_PIN) ? KEY_PRESSED : KEY_RELEASED);
    irq_ack(KEY_A_PIN + 64);
}

void key_b_irq(void *)
{
    report(KEY_B_CODE, gpio_get_pin(KEY_B_PIN) ? KEY_RELEASED : KEY_PRESSED);
    irq_ack(KEY_B_PIN + 64);
}

}  // namespace

extern "C" void board_key_report_set(key_report_fn fn) { keys.sink = fn; }

extern "C" UW board_adc_key_lookup(UW value)
{
    for (const ladder_key &k : ladder)
        if (value >= k.min && value <= k.max)
            return k.code;
    return KEY_NONE;
}

// The count is taken when it reaches exactly 3, so a key held longer is not taken again; the
// count stops there instead of wrapping round after years.
extern "C" void zq4ref_button_scan_handler(VP_INT)
{
    UW v = 0;
    if (adc_read_channel(ADC_KEY_CHANNEL, &v) != 0)
        return;
    const UW code = board_adc_key_lookup(v);
    if (code != keys.prev) {
        keys.prev = code;
        keys.count = 0;
        return;
    }
    if (keys.count > 3)
        return;
    if (++keys.count != 3)
        return;
    if (keys.held) {
        log_printf("key : %x up", static_cast<unsigned>(keys.down));
        report(keys.down, KEY_RELEASED);
        keys.held = 0;
    }
    if (code != KEY_NONE) {
        log_printf("%s:key : %x down", __func__, static_cast<unsigned>(code));
        report(code, KEY_PRESSED);
        keys.down = code;
        keys.held = 1;
    }
}

extern "C" int board_gpio_keys_init(void)
{
    gpio_config_pin(KEY_A_PIN, GPIO_FUNC_IN);
    gpio_config_pin(KEY_B_PIN, GPIO_FUNC_IN);
    const int a = gpio_irq_install(KEY_A_PIN, IRQ_TYPE_BOTH, key_a_irq);
    const int b = gpio_irq_install(KEY_B_PIN, IRQ_TYPE_BOTH, key_b_irq);
    return a == 0 && b == 0 ? 0 : -1;
}

extern "C" int board_adc_keys_init(void)
{
    if (keys.scanning)
        return 0;
    if (adc_init() != 0)
        return -1;
    const T_CCYC ccyc = {TA_HLNG | TA_STA, 0, reinterpret_cast<FP>(zq4ref_button_scan_handler),
                         KEY_SCAN_MS, 0};
    const ER_ID c = acre_cyc(&ccyc);
    if (c <= 0)
        return -1;
    keys.cyc = static_cast<ID>(c);
    keys.scanning = 1;
    return 0;
}

extern "C" void board_keys_init(void)
{
    if (board_gpio_keys_init() != 0)
        log_printf("board_keys_init: GPIO keys not installed");
    if (board_adc_keys_init() != 0)
        log_printf("board_keys_init: ADC keys not started");
}
