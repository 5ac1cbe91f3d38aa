// The SD/MMC host controller (host 0 at 0xf0002000, level interrupt line 18): an SDMA host.
//
// A request: the driver writes the DMA address, block size (with the DMA boundary), block count,
// argument and transfer mode, then the command register, which starts it. The command's response
// sets SD_INT_CMD_DONE; with a data phase the data then moves by DMA between the card and memory
// at SD_SDMA_ADDR, and SD_INT_XFER_DONE ends it. When the address reaches a multiple of the DMA
// boundary with data left, SD_INT_DMA_BOUNDARY is raised and the transfer pauses until the
// driver writes SD_SDMA_ADDR again. The interrupt line is high while
// (normal status & normal signal enable) or (error status & error signal enable) is non-zero;
// status bits are set only when their status-enable bit is set; bit 15 of the normal status sums
// up the error status. A command that ends in an error also sets SD_INT_CMD_DONE. The software
// reset of everything keeps power, clock and host control (the card stays powered and clocked).
// SD_INT_CARD is acknowledged by writing bit 8 of SD_ERR_STATUS. Short responses hold the card's
// bits 39:8 in SD_RESP0; a 136-bit response holds bits 127:8 across SD_RESP0..3.
#pragma once

#include <stdint.h>

inline constexpr uint32_t SD0_BASE = 0xf0002000u;
inline constexpr uint32_t SD1_BASE = 0xf000c000u;   // the second controller (no socket on this board)
inline constexpr uint32_t SD_WINDOW = 0x100u;
inline constexpr uint32_t SD0_IRQ = 18;

inline constexpr uint32_t SD_SDMA_ADDR = 0x00;    // 32
inline constexpr uint32_t SD_BLK_SIZE = 0x04;     // 16: bits 0-11 size, 12-14 boundary (4 KB << n)
inline constexpr uint32_t SD_BLK_COUNT = 0x06;    // 16
inline constexpr uint32_t SD_ARG = 0x08;          // 32
inline constexpr uint32_t SD_XFER_MODE = 0x0c;    // 16
inline constexpr uint32_t SD_CMD = 0x0e;          // 16, the write starts the command
inline constexpr uint32_t SD_RESP0 = 0x10;        // 4 x 32
inline constexpr uint32_t SD_PRESENT = 0x24;      // 32
inline constexpr uint32_t SD_HOST_CTL = 0x28;     // 8
inline constexpr uint32_t SD_PWR_CTL = 0x29;      // 8
inline constexpr uint32_t SD_CLK_CTL = 0x2c;      // 16
inline constexpr uint32_t SD_TIMEOUT_CTL = 0x2e;  // 8
inline constexpr uint32_t SD_SW_RESET = 0x2f;     // 8
inline constexpr uint32_t SD_NORM_STATUS = 0x30;  // 16, write 1 to clear
inline constexpr uint32_t SD_ERR_STATUS = 0x32;   // 16, write 1 to clear
inline constexpr uint32_t SD_NORM_STS_EN = 0x34;
inline constexpr uint32_t SD_ERR_STS_EN = 0x36;
inline constexpr uint32_t SD_NORM_SIG_EN = 0x38;
inline constexpr uint32_t SD_ERR_SIG_EN = 0x3a;
inline constexpr uint32_t SD_ACMD12_ERR = 0x3c;   // 16
inline constexpr uint32_t SD_CAPS = 0x40;         // 32
inline constexpr uint32_t SD_VENDOR_TIMING = 0x60;  // 16/32

inline constexpr uint32_t SD_BLK_BOUNDARY_512K = 7u << 12;

inline constexpr uint32_t SD_XM_DMA = 1u << 0;
inline constexpr uint32_t SD_XM_BLKCNT = 1u << 1;
inline constexpr uint32_t SD_XM_AUTO_CMD12 = 1u << 2;
inline constexpr uint32_t SD_XM_READ = 1u << 4;
inline constexpr uint32_t SD_XM_MULTI = 1u << 5;

inline constexpr uint32_t SD_CMD_INDEX_SHIFT = 8;
inline constexpr uint32_t SD_CMD_DATA = 1u << 5;
inline constexpr uint32_t SD_CMD_IDX_CHECK = 1u << 4;
inline constexpr uint32_t SD_CMD_CRC_CHECK = 1u << 3;
inline constexpr uint32_t SD_CMD_RESP_NONE = 0;
inline constexpr uint32_t SD_CMD_RESP_136 = 1;
inline constexpr uint32_t SD_CMD_RESP_48 = 2;
inline constexpr uint32_t SD_CMD_RESP_48_BUSY = 3;

inline constexpr uint32_t SD_PS_CMD_INHIBIT = 1u << 0;
inline constexpr uint32_t SD_PS_DAT_INHIBIT = 1u << 1;
inline constexpr uint32_t SD_PS_CARD_INSERTED = 1u << 18;
inline constexpr uint32_t SD_PS_WRITE_ENABLED = 1u << 19;   // the socket's write-protect tab
inline constexpr uint32_t SD_PS_DAT0 = 1u << 20;
inline constexpr uint32_t SD_PS_DAT_LEVELS = 0xfu << 20;
inline constexpr uint32_t SD_PS_CMD_LEVEL = 1u << 24;
inline constexpr uint32_t SD_PS_DAT_HIGH_LEVELS = 0xfu << 25;

inline constexpr uint32_t SD_HC_4BIT = 1u << 1;
inline constexpr uint32_t SD_HC_HIGH_SPEED = 1u << 2;
inline constexpr uint32_t SD_HC_8BIT = 1u << 3;

inline constexpr uint32_t SD_PWR_ON = 1u << 0;
inline constexpr uint32_t SD_PWR_33V = 1u << 3;   // clear: 1.8 V

inline constexpr uint32_t SD_CLK_INT_EN = 1u << 0;
inline constexpr uint32_t SD_CLK_INT_STABLE = 1u << 1;
inline constexpr uint32_t SD_CLK_CARD_EN = 1u << 2;
inline constexpr uint32_t SD_CLK_DIV_SHIFT = 8;

inline constexpr uint32_t SD_RESET_ALL = 1u << 0;
inline constexpr uint32_t SD_RESET_CMD = 1u << 1;
inline constexpr uint32_t SD_RESET_DAT = 1u << 2;

inline constexpr uint32_t SD_INT_CMD_DONE = 1u << 0;
inline constexpr uint32_t SD_INT_XFER_DONE = 1u << 1;
inline constexpr uint32_t SD_INT_DMA_BOUNDARY = 1u << 3;
inline constexpr uint32_t SD_INT_CARD = 1u << 8;

inline constexpr uint32_t SD_ERR_CMD_TIMEOUT = 1u << 0;
inline constexpr uint32_t SD_ERR_CMD_CRC = 1u << 1;
inline constexpr uint32_t SD_ERR_CMD_END_BIT = 1u << 2;
inline constexpr uint32_t SD_ERR_DATA_TIMEOUT = 1u << 4;
inline constexpr uint32_t SD_ERR_DATA_CRC = 1u << 5;
inline constexpr uint32_t SD_ERR_DATA_END_BIT = 1u << 6;
inline constexpr uint32_t SD_ERR_AUTO_CMD12 = 1u << 8;

inline constexpr uint32_t SD_CAP_33V = 1u << 24;
inline constexpr uint32_t SD_CAP_30V = 1u << 25;
inline constexpr uint32_t SD_CAP_18V = 1u << 26;

inline constexpr uint32_t SD_VT_18V = 1u << 0;
inline constexpr uint32_t SD_VT_DDR = 1u << 15;

// Board pins around the socket.
inline constexpr uint32_t SD0_POWER_GPIO = 64;    // high: card power on
inline constexpr uint32_t SD0_VSEL_GPIO = 22;     // low 3.3 V, high 1.8 V
inline constexpr uint32_t SD0_CD_GPIO = 67;       // low: card present
inline constexpr uint32_t SD1_CD_GPIO = 75;
