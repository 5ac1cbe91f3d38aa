// The general DMA controller and the flash-I/O DMA controller (register layout and behaviour in
// zq4/regs/dma.h). Transfers copy real process memory at the DRAM addresses the firmware
// programmed; an address outside DRAM ends the transfer with the error bit.
#pragma once

#include <cstdint>

#include "soc/board.h"

namespace soc {

enum class dma_fault {
    none,
    error,   // the next transfer of the channel ends with the error bit, copying nothing
    hang,    // the next transfer of the channel never ends
};

// Controller 0 the general one, 1 the flash-I/O one.
void dma_inject_fault(unsigned controller, unsigned channel, dma_fault f);
// Transfers completed (with or without error) since the board was reset.
uint64_t dma_transfers(unsigned controller, unsigned channel);

void dma_board_init(const board_config &cfg);
void dma_board_reset();
void dma_board_shutdown();

}  // namespace soc
