// The board as the start-up task brings it up before the storage drivers: a fresh
// interrupt-line table, the interrupt controller with the kernel tick, the hardware layer's
// image placed and attached, and GPIO. Call in a task.
#pragma once

#include "periph_fixture.h"
#include "arch/hal.h"
#include "peripheral/gpio.h"
#include "host/hal_board.h"

namespace periphtest {

inline void board_init() {
    irq_table_reset();
    irq_board_init();
    host_boot::hal_image_place();
    hal_attach();
    gpio_init();
}

}  // namespace periphtest
