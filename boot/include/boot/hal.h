// The hardware-abstraction image: a separately loaded library of clock, PLL, reset, pad and
// operating-mode functions, called by number. Its layout (offsets from the image base, the address
// it runs at: its link address 0xc00a0000 or the mapped window 0xfee00000):
//   0x000 name "Zelvarine" (16 bytes)   0x00c length (the loader writes it; 0 when stored)
//   0x010 version word                  0x018 chip name "zq4" (8 bytes)
//   0x068 entry lock word (0 free)      0x080 the locked entry
//   0x200 151 rows {code offset, name offset}, zero words after the last
//   0x1000 function code, then the names, the clock tables, the writable data and, last, the
//   relocation table {size in bytes, image-relative addresses}.
// Every function takes four words and returns one; -1 is a refused argument.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HAL_FUNCTION_COUNT 151u
#define HAL_LINK_ADDRESS 0xc00a0000u
#define HAL_WINDOW 0xfee00000u
#define HAL_NAME "Zelvarine"
#define HAL_CHIP_NAME "zq4"
#define HAL_VERSION 0x000332d4u
#define HAL_IMAGE_LENGTH 62556u
#define HAL_OFF_LENGTH 0x00cu
#define HAL_OFF_VERSION 0x010u
#define HAL_OFF_CHIP 0x018u
#define HAL_OFF_LOCK 0x068u
#define HAL_OFF_ENTRY 0x080u
#define HAL_OFF_TABLE 0x200u
#define HAL_OFF_CODE 0x1000u
#define HAL_RELOC_ENTRIES 30u

// The row's code and name offsets as the image stores them (0 beyond the table), and the name.
uint32_t hal_code_offset(uint32_t n);
const char *hal_function_name(uint32_t n);
// The number of the function whose code starts at offset off, -1 when none does.
int hal_function_at(uint32_t off);

// The stored image (what the partition carries): returns its length, 0 when cap is too small.
uint32_t hal_image_build(uint8_t *out, uint32_t cap);
// What the loader does once the image is in memory at base: the length word, and the version
// word just past the image's end.
void hal_image_loaded(uint32_t base, uint32_t len);

// Calls function n of the image at base through its table, as the boot loader, the main firmware
// and the programmer's clock front layer do (no lock; -1 for a number beyond the table).
uint32_t hal_call_at(uint32_t base, uint32_t n, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
// Function n of the image mapped at the window: the caller the clock front layer of the boot
// chain registers (rct_set_hal_caller) once the image is mapped there.
uint32_t hal_window_call(uint32_t n, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
// The image's locked entry: takes the lock word, calls function n, frees the lock. Numbers beyond
// the table are refused with -1 before the lock is taken.
uint32_t hal_entry(uint32_t base, uint32_t n, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);

// The image's own functions, by their table names.
#define HAL_ROW(n, name) uint32_t name(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
#include "boot/hal_rows.h"
#undef HAL_ROW

// The record of the operating modes (functions 3 and 4), twelve words.
typedef struct hal_operating_mode {
    uint32_t arm_level, level, mode, kept, ahb, mhz144, fast, keep_ddr, power_down;
    uint32_t waits[3];
} hal_operating_mode;

// The operating modes' helpers: single-step PLL moves, the DDR step in self-refresh, the suspend
// cycle, and locking code or data into way 0 of a cache (-1 for more than 4064 bytes or a cache
// with a locked way).
void hal_pll_step_to(uint32_t pll, uint32_t hz);
void hal_ddr_step(uint32_t intprog, uint32_t timing);
void hal_suspend_cycle(void);
int hal_lock_code_in_icache(uint32_t addr, uint32_t bytes);
int hal_lock_data_in_dcache(uint32_t addr, uint32_t bytes);

#if !defined(ZQ4_TARGET)
// On the simulated board the image's bytes carry no machine code: a call of a code address in the
// image runs the function whose row gives that offset. Registers this dispatch with the board.
void hal_host_register(void);
#endif

#ifdef __cplusplus
}
#endif
