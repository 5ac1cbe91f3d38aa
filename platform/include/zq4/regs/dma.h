// The DMA controllers: the general controller (four channels, interrupt line 15) and the
// flash-I/O controller (one channel, line 33), with the same register layout.
//
// A channel starts when its control word is written with DMA_CTL_ENABLE set. Without
// DMA_CTL_DESC it copies DMA_CTL_COUNT bytes from its source to its destination register; with
// it, it runs the chain of descriptors that starts at its descriptor-pointer register, each
// descriptor copying its count and, when its status address is nonzero, writing its final status
// word there. When the transfer ends (after a time that grows with its size) the channel's
// status register holds the final status and the channel's bit in DMA_INT_STATUS is set; the
// interrupt line is a level, high while any such bit is set. Writing 0 to a channel's status
// register clears it and its DMA_INT_STATUS bit (so does writing 1 bits to DMA_INT_STATUS).
#pragma once

#include <stdint.h>

inline constexpr uint32_t DMA_BASE = 0xf0005000u;
inline constexpr uint32_t DMA_FIO_BASE = 0xf0012000u;
inline constexpr uint32_t DMA_WINDOW = 0x1000u;
inline constexpr uint32_t DMA_IRQ = 15;
inline constexpr uint32_t DMA_FIO_IRQ = 33;
inline constexpr uint32_t DMA_CHANNELS = 4;
inline constexpr uint32_t DMA_FIO_CHANNELS = 1;

inline constexpr uint32_t DMA_SRC(uint32_t c) { return 0x300 + 0x10 * c; }
inline constexpr uint32_t DMA_DST(uint32_t c) { return 0x304 + 0x10 * c; }
inline constexpr uint32_t DMA_CTL(uint32_t c) { return 0x308 + 0x10 * c; }
inline constexpr uint32_t DMA_STATUS(uint32_t c) { return 0x30c + 0x10 * c; }
inline constexpr uint32_t DMA_DESC_PTR(uint32_t c) { return 0x380 + 0x4 * c; }
inline constexpr uint32_t DMA_INT_STATUS = 0x3f0;
inline constexpr uint32_t DMA_LAST_REG = 0x3f0;

// Control word.
inline constexpr uint32_t DMA_CTL_ENABLE = 0x80000000u;
inline constexpr uint32_t DMA_CTL_DESC = 0x40000000u;     // descriptor mode
inline constexpr uint32_t DMA_CTL_COUNT = 0x003fffffu;    // bytes of a plain transfer
inline constexpr uint32_t DMA_CTL_RESET = 0x38000000u;    // the idle programming at start
inline constexpr uint32_t DMA_CTL_DESC_START = DMA_CTL_ENABLE | DMA_CTL_DESC;

// Final status. The top ten bits tell the end: a plain transfer ends with DMA_ST_DONE_PLAIN, a
// descriptor chain with DMA_ST_DONE_DESC; bit 0 is a bus error (an address outside DRAM). Both
// the completion interrupt and dma_check_status read these same values.
inline constexpr uint32_t DMA_ST_END_MASK = 0xffc00000u;
inline constexpr uint32_t DMA_ST_DONE_PLAIN = 0x00400000u;
inline constexpr uint32_t DMA_ST_DONE_DESC = 0x18400000u;
inline constexpr uint32_t DMA_ST_ERROR = 0x00000001u;

// A descriptor in memory (six words; the request record of the driver has the same shape).
inline constexpr uint32_t DMA_DESC_WORDS = 6;
inline constexpr uint32_t DMA_DESC_SRC = 0;        // word indexes
inline constexpr uint32_t DMA_DESC_DST = 1;
inline constexpr uint32_t DMA_DESC_NEXT = 2;       // next descriptor, 0 at the end of the chain
inline constexpr uint32_t DMA_DESC_STATUS = 3;     // address of its status word, or 0
inline constexpr uint32_t DMA_DESC_COUNT = 4;      // bytes
inline constexpr uint32_t DMA_DESC_CONTROL = 5;    // kept for the device, not interpreted
inline constexpr uint32_t DMA_DESC_MAX_CHAIN = 4096;

// Timing: a set-up time per transfer, then this many bytes per nanosecond.
inline constexpr uint32_t DMA_SETUP_NS = 500;
inline constexpr uint32_t DMA_BYTES_PER_NS = 1;

// The flash-I/O DMA controller at its physical address (0x60012000), as the boot chain drives it:
// the same channel, with control, source and destination in that order at 0x300-0x308 (the
// alias has source, destination, control). Channel control 0x9e800000 / 0xae800000 | count:
// a plain transfer to / from the flash data window; 0xc0000000: the descriptor chain at the
// descriptor register. A descriptor may name the flash data window as its source or
// destination; its status word then gets DMA_ST_DONE_DESC (bit 22) when the device has moved
// its bytes.
inline constexpr uint32_t DMA_FIO_PHYS = 0x60012000u;
inline constexpr uint32_t DMAP_CTL = 0x300, DMAP_SRC = 0x304, DMAP_DST = 0x308, DMAP_STATUS = 0x30c;
inline constexpr uint32_t DMAP_DESC = 0x380, DMAP_DONE = 0x3f0;
