// The boot chain as one image of its own inside a program that also runs the main firmware: on
// the camera the bootstrap, the boot loader and the abstraction image are separate programs, and
// their modules have the names of the main firmware's (uart_init, nand_init ...). The build links
// them into one relocatable object whose symbols are all local except these entries; what they
// call outside the chain (the board, the C library) binds to this program's.
#pragma once

#include <cstdint>

extern "C" {
// The bootstrap's entry with the on-chip memory the ROM filled.
void zq4_chain_bootstrap(const uint8_t *onchip);
// The bootstrap's NAND loader, after its copy into DRAM.
void zq4_chain_loader(void);
// The boot loader's reset code.
void zq4_chain_boot_loader(void);
// The chain's abstraction image's host code, registered with the board.
void zq4_chain_hal_register(void);
// The chain's IRQ handler (its timers).
void zq4_chain_irq(void);
// The flash programmer's main flow over a programmer file placed in DRAM (the boot loader's USB
// download starts one): 0, or the code of the refused file's first problem.
int zq4_chain_programmer(const uint8_t *file, uint32_t len);
}
