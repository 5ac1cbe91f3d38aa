// The digital audio interface (DAI: an I2S/PCM port with a receiver and a transmitter, each with a
// FIFO) at 0xf000a000, the descriptor format of its two DMA streams, and the ES8388 codec's
// place on the board.
//
// The DAI is the bus master towards the codec: its bit clock is MCLK (the audio PLL) over
// 2 x (divider + 1), the divider in bits 0-4 of the clock-control register, and a sample frame is
// 64 bit clocks when the word-position register is not 0 or the word length is above 16 bits,
// else 32 (in the multi-slot format 6 the slot register holds the frame's bit clocks). So the
// sample rate is MCLK / (2 x (divider + 1) x frame bits): a wrong divider or frame programming
// shows as a wrong rate.
//
// A FIFO word is one channel's sample: with 24-bit packing (register 0x54, bit 0 receive, bit 1
// transmit) the 24-bit sample MSB-aligned (bits 31-8, the low byte 0), else the 16-bit sample in
// the low half-word, sign-extended. The channels of a frame follow each other (left first).
#pragma once

#include <stdint.h>

inline constexpr uint32_t DAI_BASE = 0xf000a000u;
inline constexpr uint32_t DAI_WINDOW = 0x60u;

inline constexpr uint32_t DAI_MODE = 0x00;
inline constexpr uint32_t DAI_RX_CTRL = 0x04;
inline constexpr uint32_t DAI_TX_CTRL = 0x08;
inline constexpr uint32_t DAI_WORD_LEN = 0x0c;     // word length - 1
inline constexpr uint32_t DAI_WORD_POS = 0x10;
inline constexpr uint32_t DAI_SLOT = 0x14;
inline constexpr uint32_t DAI_INIT_A = 0x18;       // 0x10 at init
inline constexpr uint32_t DAI_INIT_B = 0x1c;       // 0x40 at init
inline constexpr uint32_t DAI_CLK_CTRL = 0x20;
inline constexpr uint32_t DAI_ENABLE = 0x24;
inline constexpr uint32_t DAI_TX_STATUS = 0x28;
inline constexpr uint32_t DAI_TX_DATA = 0x2c;
inline constexpr uint32_t DAI_RX_FIFO_COUNT = 0x38;
inline constexpr uint32_t DAI_TX_FIFO_COUNT = 0x3c;
inline constexpr uint32_t DAI_REG_44 = 0x44;
inline constexpr uint32_t DAI_REG_48 = 0x48;
inline constexpr uint32_t DAI_RX_ECHO = 0x4c;
inline constexpr uint32_t DAI_MODE24 = 0x50;
inline constexpr uint32_t DAI_PACK24 = 0x54;
inline constexpr uint32_t DAI_LANES = 0x58;        // 0: 2 channels, 1: 4, 2: 6
inline constexpr uint32_t DAI_LAST_REG = 0x5c;

inline constexpr uint32_t DAI_EN_IF = 1u << 0;
inline constexpr uint32_t DAI_EN_RX = 1u << 1;
inline constexpr uint32_t DAI_EN_TX = 1u << 2;
inline constexpr uint32_t DAI_EN_RX_FIFO_RESET = 1u << 3;   // self-clearing
inline constexpr uint32_t DAI_EN_TX_FIFO_RESET = 1u << 4;   // self-clearing
inline constexpr uint32_t DAI_TX_IDLE = 1u << 4;            // transmit status: nothing to shift
inline constexpr uint32_t DAI_PACK24_RX = 1u << 0;
inline constexpr uint32_t DAI_PACK24_TX = 1u << 1;
inline constexpr uint32_t DAI_CLK_DIV_MASK = 0x1fu;
inline constexpr uint32_t DAI_FIFO_WORDS = 64;

// The FIFOs as the DMA engine sees them.
inline constexpr uint32_t DAI_RX_FIFO_BUS = 0x6000a080u;
inline constexpr uint32_t DAI_TX_FIFO_BUS = 0x6000a0c0u;

// The audio DMA streams: receive on channel 1, transmit (and the power-on beep) on channel 2.
inline constexpr uint32_t DAI_DMA_RX_CH = 1;
inline constexpr uint32_t DAI_DMA_TX_CH = 2;

// A DAI DMA descriptor is the controller's six-word descriptor (zq4/regs/dma.h): source,
// destination, next, report address, length, attribute. The attribute word of the audio streams,
// and its stop bit: the chain ends after a descriptor that has it.
inline constexpr uint32_t DAI_DESC_BYTES = 24;
inline constexpr uint32_t DAI_DESC_ATTR_RX = 0x00b20007u;
inline constexpr uint32_t DAI_DESC_ATTR_TX = 0x00720007u;
inline constexpr uint32_t DAI_DESC_STOP = 1u << 24;
// Report word bits: the descriptor completed; the chain stopped after it.
inline constexpr uint32_t DAI_REPORT_DONE = 1u << 27;
inline constexpr uint32_t DAI_REPORT_STOPPED = 1u << 28;

// The ES8388 codec: IDC controller 0 on bus 2, 8-bit address 0x22 (reads 0x23), its enable line
// on GPIO 93. Register 0x28 reads 0x28 on the revision-1 chip.
inline constexpr uint32_t ES8388_IDC_BUS = 2;
inline constexpr uint32_t ES8388_ADDR = 0x22;
inline constexpr uint32_t ES8388_ENABLE_GPIO = 93;
inline constexpr uint32_t ES8388_REGS = 0x7f;
inline constexpr uint32_t ES8388_REV_REG = 0x28;
