// The four GPIO banks (register layout in zq4/regs/gpio.h).
#pragma once

#include <cstdint>

#include "soc/board.h"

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

void gpio_board_init(const board_config &cfg);
void gpio_board_reset();
void gpio_board_shutdown();

}  // namespace soc
