// USB 2.0 device controller: four IN and four OUT endpoints with descriptor DMA. The boot loader
// reaches it at its physical address (zq4_phys(UDC_BASE)), the main firmware at UDC_BASE. One
// 32-bit register per word; "W1C" bits are cleared by writing 1.
//
// Descriptor DMA: an endpoint's data-descriptor pointer names a 16-byte descriptor in DRAM (see
// UDC_DESC_*). The controller serves one OUT packet per descriptor; an IN descriptor's bytes go
// out in packets of the endpoint's maximum packet size (a count of 0 sends one zero-length
// packet). A descriptor without the last flag continues at its next pointer. OUT endpoint 0 has a
// SETUP-descriptor pointer besides: every SETUP packet lands there.
#pragma once

#include <stdint.h>

inline constexpr uint32_t UDC_BASE = 0xf0006000u;
inline constexpr uint32_t UDC_WINDOW = 0x1000u;
inline constexpr uint32_t UDC_LINE = 4;
// VIC0 line 0 is the USB connection (VBUS) line; its raw status bit reads the cable.
inline constexpr uint32_t UDC_VBUS_LINE = 0;
inline constexpr uint32_t UDC_ENDPOINTS = 4;

// Endpoint register blocks.
inline constexpr uint32_t UDC_IN_EP(uint32_t n) { return 0x000u + 0x20u * n; }
inline constexpr uint32_t UDC_OUT_EP(uint32_t n) { return 0x200u + 0x20u * n; }
inline constexpr uint32_t UDC_EP_CTRL = 0x00;
inline constexpr uint32_t UDC_EP_STATUS = 0x04;
inline constexpr uint32_t UDC_EP_BUFSIZE = 0x08;      // IN: TX buffer size in words
inline constexpr uint32_t UDC_EP_FRAME = 0x08;        // OUT: frame number / packet size
inline constexpr uint32_t UDC_EP_MAXPKT = 0x0c;
inline constexpr uint32_t UDC_EP_SETUP_PTR = 0x10;    // OUT only
inline constexpr uint32_t UDC_EP_DATA_PTR = 0x14;

// Endpoint control.
inline constexpr uint32_t UDC_EP_CTRL_STALL = 1u << 0;
inline constexpr uint32_t UDC_EP_CTRL_FLUSH = 1u << 1;
inline constexpr uint32_t UDC_EP_CTRL_POLL = 1u << 3;   // IN: descriptors are ready
inline constexpr uint32_t UDC_EP_CTRL_TYPE_SHIFT = 4;   // bits 5:4: 0 control, 2 bulk, 3 interrupt
inline constexpr uint32_t UDC_EP_CTRL_NAK = 1u << 6;    // read only: NAK in effect
inline constexpr uint32_t UDC_EP_CTRL_SNAK = 1u << 7;
inline constexpr uint32_t UDC_EP_CTRL_CNAK = 1u << 8;

// Endpoint status (W1C).
inline constexpr uint32_t UDC_EP_STS_OUT_MASK = 3u << 4;
inline constexpr uint32_t UDC_EP_STS_OUT_DATA = 1u << 4;
inline constexpr uint32_t UDC_EP_STS_OUT_SETUP = 2u << 4;
inline constexpr uint32_t UDC_EP_STS_IN_TOKEN = 1u << 6;
inline constexpr uint32_t UDC_EP_STS_BNA = 1u << 7;      // buffer not available
inline constexpr uint32_t UDC_EP_STS_TX_EMPTY = 1u << 9;
inline constexpr uint32_t UDC_EP_STS_TDC = 1u << 10;     // transmit DMA complete
inline constexpr uint32_t UDC_EP_STS_HALT_CLEARED = 1u << 25;
inline constexpr uint32_t UDC_EP_STS_HALT_SET = 1u << 26;

// Device registers.
inline constexpr uint32_t UDC_DEV_CFG = 0x400;
inline constexpr uint32_t UDC_DEV_CTRL = 0x404;
inline constexpr uint32_t UDC_DEV_STATUS = 0x408;
inline constexpr uint32_t UDC_DEV_INT = 0x40c;        // W1C
inline constexpr uint32_t UDC_DEV_INT_MASK = 0x410;   // 1 = masked
inline constexpr uint32_t UDC_EP_INT = 0x414;         // W1C: bit n IN n, bit 16 + n OUT n
inline constexpr uint32_t UDC_EP_INT_MASK = 0x418;    // 1 = masked
inline constexpr uint32_t UDC_EP_CFG(uint32_t k) { return 0x504u + 4u * k; }   // k 0: EP0, 2n-1 OUT n, 2n IN n
inline constexpr uint32_t UDC_EP_CFG_COUNT = 7;
inline constexpr uint32_t UDC_RX_FIFO = 0x800;
inline constexpr uint32_t UDC_EP_INT_IN(uint32_t n) { return 1u << n; }
inline constexpr uint32_t UDC_EP_INT_OUT(uint32_t n) { return 1u << (16 + n); }

// Device configuration.
inline constexpr uint32_t UDC_CFG_FULL_SPEED_ONLY = 1u << 0;
inline constexpr uint32_t UDC_CFG_SELF_POWERED = 1u << 3;
inline constexpr uint32_t UDC_CFG_DEFAULT = 0x00080060u;

// Device control.
inline constexpr uint32_t UDC_CTRL_RDE = 1u << 2;        // receive DMA enable
inline constexpr uint32_t UDC_CTRL_BUFFER_FILL = 1u << 6;
inline constexpr uint32_t UDC_CTRL_DMA_MODE = 1u << 9;
inline constexpr uint32_t UDC_CTRL_SOFT_DISCONNECT = 1u << 10;
inline constexpr uint32_t UDC_CTRL_CSR_DONE = 1u << 13;
inline constexpr uint32_t UDC_CTRL_DEFAULT = 0x0007030cu;

// Device status.
inline constexpr uint32_t UDC_STS_CFG_MASK = 0xfu;         // bits 3:0 configuration
inline constexpr uint32_t UDC_STS_INTF_SHIFT = 4;
inline constexpr uint32_t UDC_STS_ALT_SHIFT = 8;
inline constexpr uint32_t UDC_STS_SUSPENDED = 1u << 12;
inline constexpr uint32_t UDC_STS_SPEED_SHIFT = 13;        // bits 14:13: 0 high, 1 full
inline constexpr uint32_t UDC_STS_SPEED_MASK = 3u << 13;
inline constexpr uint32_t UDC_SPEED_HIGH = 0, UDC_SPEED_FULL = 1;
inline constexpr uint32_t UDC_STS_RX_EMPTY = 1u << 15;
inline constexpr uint32_t UDC_STS_SOF_SHIFT = 18;          // bits 31:18 frame and micro-frame

// Device interrupts (UDC_DEV_INT, UDC_DEV_INT_MASK).
inline constexpr uint32_t UDC_INT_SET_CFG = 1u << 0;
inline constexpr uint32_t UDC_INT_SET_INTF = 1u << 1;
inline constexpr uint32_t UDC_INT_IDLE = 1u << 2;
inline constexpr uint32_t UDC_INT_RESET = 1u << 3;
inline constexpr uint32_t UDC_INT_SUSPEND = 1u << 4;
inline constexpr uint32_t UDC_INT_SOF = 1u << 5;
inline constexpr uint32_t UDC_INT_ENUM_DONE = 1u << 6;
inline constexpr uint32_t UDC_INT_ALL = 0x7fu;

// DMA descriptor: four little-endian words.
inline constexpr uint32_t UDC_DESC_SIZE = 16;
inline constexpr uint32_t UDC_DESC_STATUS = 0, UDC_DESC_RESERVED = 4, UDC_DESC_BUFFER = 8, UDC_DESC_NEXT = 12;
// A SETUP descriptor keeps the 8-byte packet in words 2 and 3.
inline constexpr uint32_t UDC_DESC_SETUP_DATA = 8;
inline constexpr uint32_t UDC_DESC_BS_SHIFT = 30;               // buffer status
inline constexpr uint32_t UDC_DESC_BS_MASK = 3u << 30;
inline constexpr uint32_t UDC_DESC_BS_HOST_READY = 0u << 30;
inline constexpr uint32_t UDC_DESC_BS_DMA_BUSY = 1u << 30;
inline constexpr uint32_t UDC_DESC_BS_DMA_DONE = 2u << 30;
inline constexpr uint32_t UDC_DESC_TS_SHIFT = 28;               // transfer status: 0 success
inline constexpr uint32_t UDC_DESC_LAST = 1u << 27;
inline constexpr uint32_t UDC_DESC_BYTES_MASK = 0xffffu;
inline constexpr uint32_t UDC_DESC_FRESH = 0x88000000u;         // done and last: nothing armed
