// Physical addresses of the blocks the primitives drive, from the shared register headers.
#pragma once

#include "zq4/regs/gpio.h"
#include "zq4/regs/phys.h"
#include "zq4/regs/rct.h"
#include "zq4/regs/timer.h"
#include "zq4/regs/uart.h"
#include "zq4/regs/vic.h"
#include "zq4/regs/wdt.h"

namespace bootp {

inline constexpr uint32_t uart0 = zq4_phys(UART0_BASE);
inline constexpr uint32_t timers = zq4_phys(TIMER_BASE);
inline constexpr uint32_t vic_base[2] = {zq4_phys(VIC0_BASE), zq4_phys(VIC1_BASE)};
inline constexpr uint32_t gpio_base[4] = {zq4_phys(GPIO0_BASE), zq4_phys(GPIO1_BASE),
                                          zq4_phys(GPIO2_BASE), zq4_phys(GPIO3_BASE)};
inline constexpr uint32_t rct = RCT_PHYS;
inline constexpr uint32_t pad_block = 0x7000d000u;   // ADC / RTC / power block's pad words

// The interrupt controllers' layout at their physical addresses.
inline constexpr uint32_t vic_select = 0x0c;   // 0 = IRQ, 1 = FIQ
inline constexpr uint32_t vic_enable_set = VIC_INT_ENABLE;
inline constexpr uint32_t vic_enable_clear = VIC_INT_DISABLE;
inline constexpr uint32_t vic_sense = VIC_SENSE;
inline constexpr uint32_t vic_both = VIC_BOTH_EDGES;
inline constexpr uint32_t vic_event = VIC_EVENT;
inline constexpr uint32_t vic_edge_clear = 0x38;
inline constexpr uint32_t vic_status = VIC_IRQ_STATUS;

}  // namespace bootp
