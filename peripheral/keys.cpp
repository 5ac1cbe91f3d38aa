// Board keys. The GPIO keys report from their interrupt routines at once, without debouncing;
// the ladder key takes a value only after four equal readings in a row.
#include <core/print.h>
#include <zq4/regs/pwc.h>

#include "peripheral/adc.h"
#include "peripheral/gpio.h"
#include "peripheral/ir.h"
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

struct ir_key {
    int key;
    UW code;
};

// In search order; the first pair with the code gives the key.
constexpr ir_key ir_keys[] = {
    {0x0a, 0x0100bcbd}, {0x3d, 0x01004c4d}, {0x2a, 0x0100d2d3}, {0x2b, 0x01005253},
    {0x29, 0x0100e2e3}, {0x28, 0x01006263}, {0x28, 0x01004140}, {0x29, 0x01005c5d},
    {0x2c, 0x01002c2d}, {0x2d, 0x0100acad}, {0x2e, 0x01008485}, {0x2f, 0x01000405},
    {0x30, 0x0100a0a1}, {0x33, 0x01007e7f}, {0x33, 0x0100f0f1}, {0x42, 0x01000809},
    {0x41, 0x01008889}, {0x43, 0x01004849}, {0x35, 0x01007273}, {0x44, 0x0100c8c9},
    {0x45, 0x01002829}, {0x46, 0x0100a8a9}, {0x34, 0x0100f2f3}, {0x47, 0x01006869},
    {0x48, 0x0100e8e9}, {0x49, 0x01001819}, {0x32, 0x0100e0e1}, {0x31, 0x01003938},
    {0x40, 0x01009899}, {0x36, 0x0100eced}, {0x3f, 0x0100b0b1}, {0x37, 0x01006061},
    {0x38, 0x01006c6d}, {0x39, 0x01003031}, {0x3a, 0x0100feff}, {0x3e, 0x01009c9d},
    {0x3b, 0x0100cccd}, {0x3b, 0x01009293}, {-1, 0},
};
static_assert(sizeof ir_keys / sizeof ir_keys[0] == 39, "38 pairs and the end mark");

struct key_state {
    key_report_fn sink;
    UW prev;      // the code of the last reading (0, no key code, before the first)
    UW count;     // equal readings after the first
    UW down;      // the key taken as pressed, while `held`
    UB held;
    UB scanning;
    ID cyc;
    board_ir_key_fn ir_fn;
};

key_state keys;

void report(UW code, UW state)
{
    if (keys.sink != nullptr)
        keys.sink(code, state);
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

extern "C" void board_ir_key_map(UW code)
{
    for (const ir_key *k = ir_keys; k->key != -1; k++) {
        if (k->code == code) {
            if (keys.ir_fn != nullptr)
                keys.ir_fn(static_cast<UW>(k->key));
            return;
        }
    }
}

extern "C" int board_ir_keys_init(board_ir_key_fn fn)
{
    keys.ir_fn = fn;
    return ir_add_callback(board_ir_key_map);
}
