// The flash I/O controller (0xf0001000) shared by the NAND and the SD host: the calls the storage
// start-up makes of the NAND side (storage/nand).
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Creates the flash I/O mutex that every bank selection (fio_select_lock) takes; 0 or negative.
int fio_lock_init(void);
// Bodies of the flash I/O interrupt routines (lines 16 and 17), run by the storage start-up's
// handlers: command done (status bit 0 of line 16) and the flash I/O DMA done (line 17).
void fio_cmd_done_irq(void);
void fio_dma_done_irq(void);
// The flash host start-up: GPIO 39 (NAND write protect) low, NAND probe and host operations.
int flash_host_init(void);

#ifdef __cplusplus
}
#endif
