// The battery and the TV jack: the battery's voltage on the ADC's battery channel and the TV
// jack's level on its GPIO input. Both outlast a reset and a power cut (the battery stays in,
// the cable stays plugged).
#include "soc/power_jacks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "soc/actions.h"
#include "soc/gpio.h"
#include "soc/pwc.h"

namespace soc {
namespace {

uint32_t mv_now = BATTERY_DEFAULT_MV;
bool tv_plugged = false;

void apply() {
    adc_set_channel(ADC_BATTERY_CHANNEL, std::min<uint32_t>(mv_now, 4095));
    gpio_set_input(GPIO_TV_JACK, tv_plugged);
}

std::string battery_action(const std::vector<std::string> &a, std::string &out) {
    const char *usage = "usage: battery mv=N (0-9999) | battery";
    if (a.empty()) {
        out = "battery " + std::to_string(mv_now) + " mV\n";
        return "";
    }
    if (a.size() != 1 || a[0].rfind("mv=", 0) != 0 || a[0].size() == 3) return usage;
    const std::string n = a[0].substr(3);
    if (n.find_first_not_of("0123456789") != std::string::npos || n.size() > 4) return usage;
    const unsigned long v = std::stoul(n);
    battery_set_mv(uint32_t(v));
    return "";
}

std::string tv_action(const std::vector<std::string> &a, std::string &) {
    if (a.size() == 1 && a[0] == "plug") tv_jack_set(true);
    else if (a.size() == 1 && a[0] == "unplug") tv_jack_set(false);
    else return "usage: tv plug|unplug";
    return "";
}

}  // namespace

void battery_set_mv(uint32_t mv) {
    mv_now = mv;
    apply();
}

uint32_t battery_mv() { return mv_now; }

void tv_jack_set(bool plugged) {
    tv_plugged = plugged;
    gpio_set_input(GPIO_TV_JACK, plugged);
}

void power_jacks_board_init(const board_config &) {
    mv_now = BATTERY_DEFAULT_MV;
    tv_plugged = false;
    apply();
    action_register("battery", "battery mv=N | battery",
                    "set the battery's voltage in mV (the ADC's battery channel reads it up to 4095), or show it",
                    battery_action);
    action_register("tv", "tv plug|unplug", "plug a cable into the composite TV jack or pull it out", tv_action);
}

// The GPIO bank's reset forgets its input levels: the cable's level is driven again (the ADC
// keeps its channels).
void power_jacks_board_reset() { gpio_set_input(GPIO_TV_JACK, tv_plugged); }

void power_jacks_board_shutdown() {
    action_unregister("battery");
    action_unregister("tv");
}

}  // namespace soc
