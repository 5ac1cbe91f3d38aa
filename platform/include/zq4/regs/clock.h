// Board clocks that drivers and device models must agree on until the PLL model exists.
#pragma once

#include <stdint.h>

// The APB (peripheral bus) clock: the hardware timers count at this rate.
inline constexpr uint32_t ZQ4_APB_CLOCK_HZ = 66000000u;
// The UART reference clock (baud = clock / (16 x divisor)).
inline constexpr uint32_t ZQ4_UART_CLOCK_HZ = 24000000u;
