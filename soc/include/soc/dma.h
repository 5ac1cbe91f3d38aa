// The general DMA controller and the flash-I/O DMA controller (register layout and behaviour in
// zq4/regs/dma.h). Transfers copy real process memory at the DRAM addresses the firmware
// programmed; an address outside DRAM ends the transfer with the error bit.
#pragma once

#include <cstdint>
#include <functional>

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

// A device data port the flash-I/O channel moves data to or from (the flash I/O controller's
// FIFO). A plain transfer whose source or destination lies in the port's window is handed to the
// port: it calls `done` (with the error flag) when the device has moved the `n` bytes at `mem`.
// The port drops a transfer it holds when the board resets.
using dma_port_fn = std::function<void(uint32_t mem, uint32_t n, bool to_device,
                                       std::function<void(bool err)> done)>;
void dma_attach_port(uint32_t addr, uint32_t size, dma_port_fn fn);

// A paced device FIFO on the general controller (the DAI's receive and transmit FIFOs). A
// descriptor chain whose first descriptor names the stream's window as its source or destination
// runs one descriptor at a time: the stream calls `done` when the device has moved that
// descriptor's `n` bytes at `mem`; then the engine writes the descriptor's report word (bit 27,
// and bit 28 when its attribute word has the stop bit 24, which ends the chain), raises the
// channel's completion and fetches the next descriptor. A chain whose next address is 0 ends
// too. `cancel` drops what the stream holds for the channel (a board reset, a restart).
struct dma_stream {
    std::function<void(uint32_t mem, uint32_t n, bool to_device, std::function<void()> done)> move;
    std::function<void()> cancel;
};
void dma_attach_stream(uint32_t addr, uint32_t size, dma_stream s);
void dma_detach_streams();

void dma_board_init(const board_config &cfg);
void dma_board_reset();
void dma_board_shutdown();

}  // namespace soc
