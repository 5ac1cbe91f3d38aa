// The flash I/O controller (0xf0001000), shared by the NAND chip and the SD hosts, with its NAND
// command block. Interrupt lines: 16 (level, high) command done, 17 (level, high) the
// controller's side of a DMA transfer done.
//
// A NAND command: the driver selects the NAND side (FIO_CTR_NAND), clears the DMA status, starts
// the flash-I/O DMA channel between memory and FIO_FIFO (zq4/regs/dma.h), writes FIO_DMACTR
// (enable, direction, byte count) and FIO_DMAADR, the command word FIO_NAND_CTR, the 64-bit byte
// address (FIO_NAND_ADDR_LO/HI; FIO_NAND_CB_LO/HI is the copy-back target) and finally
// FIO_NAND_CMD with the command code, which starts it. When the chip operation ends the
// controller moves the data through the DMA channel, sets FIO_DMASTA (line 17, data commands
// only) and then FIO_NAND_STA with FIO_STA_CMD_DONE (line 16). Writing FIO_NAND_STA clears the
// command-done state; any write to FIO_DMASTA clears the DMA-done state.
#pragma once

#include <stdint.h>

inline constexpr uint32_t FIO_BASE = 0xf0001000u;
inline constexpr uint32_t FIO_WINDOW = 0x1000u;
inline constexpr uint32_t FIO_CMD_IRQ = 16;
inline constexpr uint32_t FIO_DMA_IRQ = 17;

inline constexpr uint32_t FIO_CTR = 0x000;
inline constexpr uint32_t FIO_CTR_NAND = 1u << 0;     // the NAND side is selected
inline constexpr uint32_t FIO_CTR_ECC = 1u << 2;      // ECC on (also set while the banks are probed)
inline constexpr uint32_t FIO_CTR_SPARE = 1u << 4;    // spare-area transfer
inline constexpr uint32_t FIO_CTR_IRQ_CLR = 0x1cu;    // bits 4-2, cleared when a command is done

inline constexpr uint32_t FIO_STA = 0x004;            // read only
inline constexpr uint32_t FIO_STA_CMD_DONE = 1u << 0;

inline constexpr uint32_t FIO_DMACTR = 0x080;
inline constexpr uint32_t FIO_DMACTR_EN = 1u << 31;
inline constexpr uint32_t FIO_DMACTR_WRITE = 1u << 30;  // memory to the chip
inline constexpr uint32_t FIO_DMACTR_MODE_SHIFT = 28;   // bits 29-28: the selected side's mode
inline constexpr uint32_t FIO_DMACTR_MODE_MASK = 3u << 28;
inline constexpr uint32_t FIO_DMACTR_COUNT = 0x003fffffu;
inline constexpr uint32_t FIO_DMACTR_RD_SMALL = 0x81800000u;   // reads up to 16 bytes
inline constexpr uint32_t FIO_DMACTR_RD = 0x86800000u;
inline constexpr uint32_t FIO_DMACTR_WR_SMALL = 0xc1800000u;
inline constexpr uint32_t FIO_DMACTR_WR = 0xc6800000u;
inline constexpr uint32_t FIO_DMAADR = 0x084;
inline constexpr uint32_t FIO_DMASTA = 0x08c;
inline constexpr uint32_t FIO_DMASTA_CLEAR = 0x800000u;   // what the driver writes before a command
inline constexpr uint32_t FIO_DMASTA_DONE = 1u << 22;
inline constexpr uint32_t FIO_DMASTA_ERROR = 1u << 0;

// NAND command block.
inline constexpr uint32_t FIO_NAND_CTR = 0x120;       // command word
inline constexpr uint32_t FIO_NAND_CMD = 0x124;       // command code: the write starts the command
inline constexpr uint32_t FIO_NAND_ADDR_LO = 0x128;
inline constexpr uint32_t FIO_NAND_ADDR_HI = 0x12c;
inline constexpr uint32_t FIO_NAND_TIM0 = 0x130;      // six timing words, 0x130-0x144
inline constexpr uint32_t FIO_NAND_TIM_WORDS = 6;

// Plain registers the start-up initialises (no function in the NAND path).
inline constexpr uint32_t FIO_REG_150 = 0x150;
inline constexpr uint32_t FIO_REG_1D0 = 0x1d0;
inline constexpr uint32_t FIO_REG_24C = 0x24c;

// Result block.
inline constexpr uint32_t FIO_NAND_ID = 0x160;        // ID byte 1 in bits 31-24
inline constexpr uint32_t FIO_NAND_STA = 0x164;       // status word; low byte the chip's status
inline constexpr uint32_t FIO_NAND_CB_LO = 0x168;     // copy-back target byte address
inline constexpr uint32_t FIO_NAND_CB_HI = 0x16c;
inline constexpr uint32_t FIO_NAND_RD_CONF = 0x170;   // read-confirm command (0x30)
inline constexpr uint32_t FIO_NAND_PROG_CMD = 0x174;  // program commands: first << 8 | second
inline constexpr uint32_t FIO_NAND_RD_CMD = 0x178;    // read commands: first << 8 | second
inline constexpr uint32_t FIO_LAST_REG = 0x24c;

// The data port the flash-I/O DMA channel reads and writes.
inline constexpr uint32_t FIO_FIFO = FIO_BASE + 0xe00u;
inline constexpr uint32_t FIO_FIFO_SIZE = 0x200u;

// Command codes (FIO_NAND_CMD).
inline constexpr uint32_t FIO_NCMD_RESET = 0x2;
inline constexpr uint32_t FIO_NCMD_COPYBACK = 0x7;
inline constexpr uint32_t FIO_NCMD_ERASE = 0x9;
inline constexpr uint32_t FIO_NCMD_READ_ID = 0xa;
inline constexpr uint32_t FIO_NCMD_READ_STATUS = 0xc;
inline constexpr uint32_t FIO_NCMD_READ = 0xe;
inline constexpr uint32_t FIO_NCMD_PROGRAM = 0xf;

// Command word (FIO_NAND_CTR).
inline constexpr uint32_t FIO_NCTR_BANK_SHIFT = 28;
inline constexpr uint32_t FIO_NCTR_SPARE_ONLY = 1u << 27;   // with bit 26: spare transfer
inline constexpr uint32_t FIO_NCTR_SPARE = 1u << 26;        // the spare takes part
inline constexpr uint32_t FIO_NCTR_RD_ECC_SHIFT = 18;       // bits 19-18: ECC mode of a read
inline constexpr uint32_t FIO_NCTR_PG_ECC_SHIFT = 16;       // bits 17-16: ECC mode of a program
inline constexpr uint32_t FIO_NCTR_ECC_MASK = 3u;
inline constexpr uint32_t FIO_NCTR_DATA = 1u << 10;
inline constexpr uint32_t FIO_NCTR_BANKS_MASK = 3u << 2;    // bits 3-2: bank configuration

// Status word (FIO_NAND_STA).
inline constexpr uint32_t FIO_NSTA_ECC_FAIL = 1u << 26;   // uncorrectable data
inline constexpr uint32_t FIO_NSTA_ERROR = 1u << 25;      // the command could not be carried out
inline constexpr uint32_t FIO_NSTA_DONE = 1u << 24;
inline constexpr uint32_t FIO_NSTA_CORRECTED = 1u << 27;  // single-bit errors were corrected
inline constexpr uint32_t FIO_NSTA_CHIP = 0xffu;

// The chip's status byte.
inline constexpr uint32_t NAND_ST_FAIL = 1u << 0;
inline constexpr uint32_t NAND_ST_READY = 1u << 6;
inline constexpr uint32_t NAND_ST_NOT_WP = 1u << 7;

// The NAND write-protect line (high: program and erase allowed).
inline constexpr uint32_t FIO_NAND_WP_PIN = 39;
// Chip selects of banks 2-4.
inline constexpr uint32_t FIO_NAND_CS_PINS[3] = {0x2f, 0x34, 0x35};

// Spare layout of the controller's ECC, per 512-byte sector: the complemented 3-byte code of the
// sector's data, and the 2-byte code over three user bytes of the sector's group.
inline constexpr uint32_t FIO_ECC_OFF_SMALL = 6, FIO_USER_OFF_SMALL = 0, FIO_UCODE_OFF_SMALL = 9;
inline constexpr uint32_t FIO_ECC_OFF_LARGE = 8, FIO_USER_OFF_LARGE = 2, FIO_UCODE_OFF_LARGE = 11;
inline constexpr uint32_t FIO_SPARE_GROUP = 16;

// ---- The controller at its physical address (0x60001000), as the boot chain drives it ----
// The same controller and the same flash-I/O DMA channel as above, with the boot chain's register
// layout: the byte address rides in the command register beside the code, the timing words,
// status and ID sit lower, and a data command starts with the DMA control write. What the bits
// mean is the one interpretation above:
// - FIO_CTR: bit 0 selects the NAND side; bit 4 (a spare-area transfer, NAND only) selects it as
//   well, so the boot chain's 0x10 for a spare program is a NAND transfer. 0x11 / 0x15 / 0x1:
//   NAND with spare transfer / with ECC / plain.
// - NAND control: bits 26 + 19 (0x4000000 | 0x80000) a read checked by the controller's ECC,
//   26 + 17 (| 0x20000) a program whose ECC the controller writes into the spare, 26 + 27
//   (0xc000000) a spare-only transfer, 10 (0x400) a data transfer, 28-31 address bits 32-35.
// - DMA control: bit 31 starts the transfer (bit 30: memory to the chip) of the byte count in
//   bits 0-21, at the page whose byte address DMA address holds.
// - DMA status: bit 24 the transfer is done, bit 25 the command could not be carried out (or
//   the DMA failed), bit 26 an ECC event: the controller found a stored code that differs from
//   the data's (it corrected a single-bit data error, or the data are beyond correction).
inline constexpr uint32_t FIO_PHYS_BASE = 0x60001000u;
inline constexpr uint32_t FIO_PHYS_DATA = 0x60000000u;   // the data window the DMA moves through
inline constexpr uint32_t FIO_PHYS_DATA_SIZE = 0x1000u;
inline constexpr uint32_t FIOP_CTR = 0x000;
inline constexpr uint32_t FIOP_DMACTR = 0x080;
inline constexpr uint32_t FIOP_DMAADR = 0x084;
inline constexpr uint32_t FIOP_DMASTA = 0x08c;
inline constexpr uint32_t FIOP_DMASTA_DONE = 1u << 24;
inline constexpr uint32_t FIOP_DMASTA_ERROR = 1u << 25;
inline constexpr uint32_t FIOP_DMASTA_ECC = 1u << 26;
inline constexpr uint32_t FIOP_NAND_CTR = 0x120;
inline constexpr uint32_t FIOP_NAND_CMD = 0x124;       // byte address | command code
inline constexpr uint32_t FIOP_NAND_CMD_CODE = 0xfu;
inline constexpr uint32_t FIOP_NAND_TIM0 = 0x128;      // six timing words, 0x128-0x13c
inline constexpr uint32_t FIOP_NAND_STA = 0x140;       // bit 0: the last program or erase failed
inline constexpr uint32_t FIOP_NAND_ID = 0x144;
inline constexpr uint32_t FIOP_CMD_DONE = 0x150;       // bit 0; cleared by writing 0
inline constexpr uint32_t FIOP_LAST_REG = 0x150;
inline constexpr uint32_t FIOP_NCTR_ECC = 1u << 26;
inline constexpr uint32_t FIOP_NCTR_ECC_PROG = 1u << 17;
inline constexpr uint32_t FIOP_NCTR_ECC_READ = 1u << 19;
inline constexpr uint32_t FIOP_NCTR_SPARE = 0xc000000u;
inline constexpr uint32_t FIOP_NCTR_PROBE = 1u << 3;
inline constexpr uint32_t FIOP_NCTR_ENABLE = 1u << 23;
