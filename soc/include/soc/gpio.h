// The four GPIO banks (register layout in zq4/regs/gpio.h).
#pragma once

#include <cstdint>
#include <vector>

#include "soc/board.h"
#include "soc/clock.h"

namespace soc {

// The level that the outside world drives on pin 0-127 (a key, a card-detect switch). Output
// pins read back what the firmware wrote; the input level counts again once the pin is an input.
void gpio_set_input(unsigned pin, bool level);
// The level on the pin: the output latch for output pins, else the driven input.
bool gpio_pin_level(unsigned pin);
// The function register of `bank` (1 = hardware function), as the firmware last wrote it.
uint32_t gpio_bank_function(unsigned bank);
// Pins of `bank` pending and enabled (what goes up the cascade).
uint32_t gpio_bank_pending(unsigned bank);

// What a logic analyser on the pins sees: every level change of a pin that is an output, with
// its virtual time (the newest GPIO_HISTORY_MAX kept). Board actions: "gpio history PIN" lists a
// pin's changes, "gpio input PIN 0|1" drives an input pin (the charge sense on 54, say).
struct gpio_change {
    sim_time at;
    unsigned pin;
    bool level;
};
constexpr size_t GPIO_HISTORY_MAX = 4096;
std::vector<gpio_change> gpio_history(unsigned pin);
void gpio_history_clear();

void gpio_board_init(const board_config &cfg);
void gpio_board_reset();
void gpio_board_shutdown();

}  // namespace soc
