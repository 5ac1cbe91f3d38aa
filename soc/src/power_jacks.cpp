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

// A cell's charge in per cent as its voltage: a straight line from 2800 mV (empty) to 4200 mV
// (full).
constexpr uint32_t CELL_EMPTY_MV = 2800, CELL_FULL_MV = 4200;

// A decimal number of at most `digits` digits, or -1.
long decimal(const std::string &s, size_t digits) {
    if (s.empty() || s.size() > digits || s.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(s);
}

std::string battery_action(const std::vector<std::string> &a, std::string &out) {
    const char *usage = "usage: battery mv=N (0-9999) | battery N (mV) | battery P% (0-100, 2800-4200 mV) | battery";
    if (a.empty()) {
        out = "battery " + std::to_string(mv_now) + " mV\n";
        return "";
    }
    if (a.size() != 1) return usage;
    const std::string &w = a[0];
    if (!w.empty() && w.back() == '%') {
        const long p = decimal(w.substr(0, w.size() - 1), 3);
        if (p < 0 || p > 100) return usage;
        battery_set_mv(CELL_EMPTY_MV + uint32_t(p) * (CELL_FULL_MV - CELL_EMPTY_MV) / 100);
        return "";
    }
    const long v = decimal(w.rfind("mv=", 0) == 0 ? w.substr(3) : w, 4);
    if (v < 0) return usage;
    battery_set_mv(uint32_t(v));
    return "";
}

std::string tv_action(const std::vector<std::string> &a, std::string &) {
    if (a.size() == 1 && (a[0] == "plug" || a[0] == "in")) tv_jack_set(true);
    else if (a.size() == 1 && (a[0] == "unplug" || a[0] == "out")) tv_jack_set(false);
    else return "usage: tv plug|unplug (or in|out)";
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
    action_register("battery", "battery mv=N | battery N | battery P% | battery",
                    "set the battery's voltage in mV or its charge in per cent (the ADC's battery channel reads "
                    "the mV up to 4095), or show it",
                    battery_action);
    action_register("tv", "tv plug|unplug|in|out", "plug a cable into the composite TV jack or pull it out", tv_action);
}

// The GPIO bank's reset forgets its input levels: the cable's level is driven again (the ADC
// keeps its channels).
void power_jacks_board_reset() { gpio_set_input(GPIO_TV_JACK, tv_plugged); }

void power_jacks_board_shutdown() {
    action_unregister("battery");
    action_unregister("tv");
}

}  // namespace soc
