// The DRAM window check and the stop for caller errors.
#include <zq4/bare.h>

#include "boot/platform.h"

namespace {

constexpr uint32_t dram_low = 0xc0000000u, dram_high = 0xd0000000u;

bool in_window(uint32_t a) { return a >= dram_low && a < dram_high; }

}  // namespace

extern "C" {

int check_mem_access(uint32_t a, uint32_t b) { return in_window(a) && in_window(b) ? 0 : -1; }

void boot_fatal(const char *what) {
    uart_putstr(what);
    uart_putstr("\r\n");
    zq4_bare_halt(what);
}

}  // extern "C"
