// The camera's battery on ADC channel 6 and the composite TV jack on GPIO 90. The "battery" and
// "tv" board actions drive them.
#pragma once

#include <cstdint>

namespace soc {

struct board_config;

constexpr unsigned ADC_BATTERY_CHANNEL = 6;
constexpr unsigned GPIO_TV_JACK = 90;
// A full cell at power-on: 4.2 V (the channel reads its top, 4095).
constexpr uint32_t BATTERY_DEFAULT_MV = 4200;

// The battery's voltage in mV; the channel reads it one count per mV (the divider and the
// converter's 4.095 V reference), clamped to the 12-bit range.
void battery_set_mv(uint32_t mv);
uint32_t battery_mv();
// A TV cable in the jack (the pin reads 1) or not.
void tv_jack_set(bool plugged);

void power_jacks_board_init(const board_config &cfg);
void power_jacks_board_reset();
void power_jacks_board_shutdown();

}  // namespace soc
