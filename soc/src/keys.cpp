// Key models: a GPIO key drives its pin, a ladder key puts its voltage on ADC channel 4 (the
// middle of the key's window, 4095 when no ladder key is down).
#include "soc/keys.h"

#include <cstdlib>

#include "soc/actions.h"
#include "soc/clock.h"
#include "soc/gpio.h"
#include "soc/pwc.h"
#include "zq4/regs/pwc.h"

namespace soc {
namespace {

struct key_def {
    const char *name;
    unsigned code;
    int gpio;            // -1: a ladder key
    bool active_high;    // GPIO keys
    uint32_t level;      // ladder keys: the voltage while pressed
};

constexpr key_def keys[] = {
    {"power", 0x0a, 13, true, 0},  {"rec", 0x11, 91, false, 0},    {"key2", 0x02, -1, false, 1500},
    {"key3", 0x03, -1, false, 2350}, {"lock", 0x0f, -1, false, 600}, {"menu", 0x10, -1, false, 100},
};

constexpr unsigned power_key_code = 0x0a;

const key_def *find(const std::string &name) {
    for (const key_def &k : keys)
        if (name == k.name) return &k;
    char *end = nullptr;
    unsigned long code = std::strtoul(name.c_str(), &end, 0);
    if (!name.empty() && *end == '\0')
        for (const key_def &k : keys)
            if (k.code == code) return &k;
    return nullptr;
}

const key_def *ladder_down = nullptr;
event_id pending_release = 0;

void apply(const key_def &k, bool pressed) {
    // The power key is also the power controller's PWC_WKUP input (a long hold forces the power off).
    if (k.code == power_key_code) pwc_power_key(pressed);
    if (k.gpio >= 0) {
        gpio_set_input(unsigned(k.gpio), pressed == k.active_high);
        return;
    }
    if (pressed) ladder_down = &k;
    else if (ladder_down == &k) ladder_down = nullptr;
    adc_set_channel(ADC_KEY_CHANNEL, ladder_down ? ladder_down->level : ADC_NO_KEY_LEVEL);
}

void release_all() {
    if (pending_release) cancel(pending_release);
    pending_release = 0;
    ladder_down = nullptr;
    for (const key_def &k : keys) apply(k, false);
}

std::string key_action(const std::vector<std::string> &args, std::string &) {
    if (args.size() != 2) return "usage: key NAME press|release|tap";
    if (args[1] == "press") return key_set(args[0], true);
    if (args[1] == "release") return key_set(args[0], false);
    if (args[1] == "tap") return key_tap(args[0], 100 * ms);
    return "usage: key NAME press|release|tap";
}

}  // namespace

std::string key_set(const std::string &name, bool pressed) {
    const key_def *k = find(name);
    if (k == nullptr) return "no key '" + name + "' (keys: power rec key2 key3 lock menu)";
    if (pressed && k->gpio < 0 && ladder_down != nullptr && ladder_down != k)
        return std::string("the ladder holds one key at a time: release ") + ladder_down->name + " first";
    apply(*k, pressed);
    return "";
}

// 100 ms is longer than the ladder scan needs to see a key (four equal readings 15 ms apart).
std::string key_tap(const std::string &name, uint64_t hold_ns) {
    if (pending_release) return "a tap is still under way";
    std::string why = key_set(name, true);
    if (!why.empty()) return why;
    const key_def *k = find(name);
    pending_release = post_after(hold_ns, [k] {
        pending_release = 0;
        apply(*k, false);
    });
    return "";
}

void keys_board_init(const board_config &) {
    pending_release = 0;
    release_all();
    action_register("key", "key NAME press|release|tap",
                    "press, release or tap a key: power rec (GPIO keys), key2 key3 lock menu (ladder)",
                    key_action);
}

void keys_board_reset() {}

void keys_board_shutdown() {
    action_unregister("key");
    release_all();
}

}  // namespace soc
