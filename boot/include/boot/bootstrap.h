// The bootstrap: the 2048-byte program of partition bst that the chip's on-chip ROM copies from
// NAND block 0 (behind its 256-byte image header) into on-chip memory and starts at reset. It
// takes a first pass through a watchdog reset, sets up the DRAM clock and controller from the
// parameter block at the start of its own image, copies its NAND loader into DRAM and runs it
// there: the loader reads the partition table block and then the boot loader, block by block past
// the bad ones, into DRAM and jumps to it. No stack of its own, no console.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BST_IMAGE_SIZE 2048u
#define BST_OFF_PARAMS 0x004u
#define BST_OFF_DRAM_INIT 0x100u
#define BST_OFF_COPY_CONSTANTS 0x314u
#define BST_OFF_ENTRY 0x328u
#define BST_OFF_LOADER 0x438u
#define BST_LOADER_END 0x744u
#define BST_PARAM_COPY 0xc0f00000u           // DRAM copy of the image's first 0x120 bytes
#define BST_LOADER_DRAM 0xc0f00438u          // where the NAND loader runs
#define BST_PARAM_COPY_LEN 0x120u
#define BST_LOADER_COPY_END 0x758u

// Parameter block words (offsets in the image).
#define BST_P_WAIT_CMD 0x010u
#define BST_P_DDRC_CONFIG 0x014u
#define BST_P_WAIT_RESTART 0x024u
#define BST_P_MRS4 0x02cu
#define BST_P_MRS3 0x030u
#define BST_P_MRS1 0x034u
#define BST_P_MRS2 0x038u
#define BST_P_DDRC20 0x040u
#define BST_P_DDRC24 0x044u
#define BST_P_DDRC28 0x048u
#define BST_P_WAIT_0C 0x04cu
#define BST_P_RCT_DC 0x050u
#define BST_P_RCT_110 0x054u
#define BST_P_RCT_114 0x058u
#define BST_P_RCT_090 0x05cu
#define BST_P_WAIT_REFRESH 0x080u
#define BST_P_WAIT_MRS 0x084u
#define BST_P_DDRC30 0x088u
#define BST_P_DRAM_BASE 0x08cu
#define BST_P_POWER_PIN 0x090u
#define BST_P_PIN_BANK 0x094u
#define BST_P_PIN_MASK 0x098u
#define BST_P_LOAD_ADDR 0x0a4u
#define BST_P_CLOCK_FLAG 0x0a8u
#define BST_P_NAND_CTRL 0x0c0u
#define BST_P_PTB_BLOCK 0x0c4u
#define BST_P_NAND_TIMING 0x0c8u
#define BST_P_DDRC_CTRL 0x0e8u

// The search for the partition table's first good block stops after this many blocks.
#define BST_PTB_SEARCH_BLOCKS 64u

// The entry code (offset 0x328): `onchip` is the on-chip memory the ROM copied the image into
// (address 0 on the camera). Does not return: the first pass ends in the watchdog reset, the
// second in the jump to the loader.
[[noreturn]] void bst_entry(const uint8_t *onchip);
// The NAND loader, running from its DRAM copy (BST_LOADER_DRAM); reads its parameters there and
// the timing words from on-chip memory (the image bst_entry was given).
[[noreturn]] void bst_nand_loader(void);
// The DRAM initialisation routine (Thumb at 0x100) over the parameter block of `image`.
void bst_dram_init(const uint8_t *image);

#ifdef __cplusplus
}
#endif
