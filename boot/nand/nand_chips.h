// What the NAND driver's files share: the built-in default chip, the controller's registers at
// their physical addresses, and the waits and console helpers.
#pragma once

#include <zq4/bare.h>
#include <zq4/io.h>

#include "boot/nand.h"
#include "boot/platform.h"
#include "boot/poll.h"
#include "zq4/regs/dma.h"
#include "zq4/regs/fio.h"
#include "zq4/regs/rct.h"
#include "zq4/regs/wdt.h"

namespace bootnand {

// The built-in default (the ST256W3A values), used when no row matches.
extern const nand_chip_rec default_chip;

inline constexpr uint32_t fio(uint32_t off) { return FIO_PHYS_BASE + off; }
inline constexpr uint32_t dma(uint32_t off) { return DMA_FIO_PHYS + off; }
inline constexpr uint32_t chip_select_enable = 0x6000b04cu;   // bit 2: chip selects 2-4 in use
inline constexpr uint32_t wp_pin = FIO_NAND_WP_PIN;
inline constexpr uint32_t dma_line = DMA_FIO_IRQ;
inline constexpr uint32_t max_page = 2048, max_spare = 64;

// The chosen row (the default when none was chosen).
const nand_chip_rec *chip();
// ECC by the controller: the row allows it (the default always does).
bool chip_ecc();

// Polls until done() holds. A controller that never answers keeps the target spinning here; the
// simulated board stops the run after a second of virtual time with a message naming the wait.
template <typename F>
void wait_for(F done, const char *what) {
#if !defined(ZQ4_TARGET)
    if (!boot_poll_until(done, 1000)) zq4_bare_halt(what);
#else
    (void)what;
    while (!done()) {
    }
#endif
}

// Polls until the command-done bit is set.
void wait_cmd_done();
// Issues a command (byte address | code) and waits for it.
void command(uint32_t word);
// The chip's status after a program or erase: 0, or -1 when it reports a failure.
int read_status();

// "<prefix>" + block + tail, on the console.
void say_block(const char *prefix, uint32_t block, const char *tail);

}  // namespace bootnand
