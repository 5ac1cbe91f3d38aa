// The boot chain's polled SD/MMC driver: one card in one controller slot, identified and set up
// (SD 1.x, SD 2.0 standard and high capacity, MMC in byte or sector addressing with the EXT_CSD of
// MMC 4.x), then 512-byte sectors read, written and erased by single-address DMA. The controller
// has the SD host controller standard's layout (zq4/regs/sd.h) at its physical address.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Slot types: 3 the controller at 0x60002000 with bit 0 of the flash I/O control word clear, 11
// the same controller with it set, 4 the controller at 0x6000c000 with it clear.
enum { SDMMC_SLOT_SD0 = 3, SDMMC_SLOT_SD1 = 4, SDMMC_SLOT_SD0_ALT = 11 };
// Kinds of sdmmc_init: 0 detect (SD 2.0, then 1.x, then MMC), 1 SD 1.x in byte addresses, 2 SD
// high capacity then as 0, 3 MMC in byte addresses, 4 MMC in sector addresses.
enum { SDMMC_DETECT, SDMMC_SD1, SDMMC_SDHC, SDMMC_MMC_BYTE, SDMMC_MMC_SECTOR };

#define SDMMC_INIT_CLOCK_HZ 400000u
#define SDMMC_SD_CLOCK_HZ 24000000u
#define SDMMC_MMC_CLOCK_HZ 48000000u
#define SDMMC_CLOCK_STEP_HZ 2000000u
#define SDMMC_ATTEMPTS 4
#define SDMMC_SECTOR 512u
#define SDMMC_DMA_WINDOW 0x80000u   // the controller's DMA boundary: 512 KB
#define SDMMC_CHUNK_SECTORS 1024u   // a request is cut into chunks of this many sectors

// The card in use, zeroed by sdmmc_init. The EXT_CSD buffer lies in the record, which is aligned
// so that the buffer never crosses a DMA window.
typedef struct sdmmc_card {
    uint32_t hcs;            // host capacity support asked for (bit 30 of ACMD41)
    uint32_t rca;            // relative card address
    uint32_t ocr;            // operating-condition argument
    uint32_t high_capacity;
    uint32_t csd[4];         // most significant word first
    uint64_t capacity;       // bytes
    uint32_t clock;          // target bus clock in Hz
    uint8_t attempt;         // attempts repeated so far
    uint8_t is_mmc;
    uint16_t slot;
    uint32_t spec_version;   // MMC: CSD bits 125-122
    uint32_t read_bl_len, c_size, c_size_mult;
    uint8_t ext_csd[512];
} sdmmc_card;

extern uint32_t sd_base;        // the selected controller's base
extern uint32_t sector_mode;    // 1: the card takes sector addresses; 0: bytes (sector x 512)
extern uint32_t G_bld_mmc_rca;  // the address the next MMC card is given
extern sdmmc_card g_sdmmc_card;
extern uint8_t safe_buf[1024];  // bounce buffer inside one DMA window

int sdmmc_init(int slot, int kind);
// cmd: index x 256 + the response flags (the controller's command register). 0, -1 when the
// response did not come within limit_ms, -2 when the controller reported an error.
int sdmmc_command(uint32_t cmd, uint32_t arg, uint32_t limit_ms);
// The response registers after a command: word i (0-3).
uint32_t sdmmc_response(int i);
int sdmmc_read_sector(uint32_t sector, uint32_t count, void *buf);
int sdmmc_write_sector(uint32_t sector, uint32_t count, const void *buf);
int sdmmc_read_sector_DMA(uint32_t sector, uint32_t count, void *buf);
int sdmmc_write_sector_DMA(uint32_t sector, uint32_t count, const void *buf);
// One transfer whose buffer lies in one DMA window (else the warning and -1).
int _sdmmc_read_sector_DMA(uint32_t sector, uint32_t count, void *buf);
int _sdmmc_write_sector_DMA(uint32_t sector, uint32_t count, const void *buf);
int sdmmc_erase_sector(uint32_t first, uint32_t count);
int __sdmmc_erase_sector(uint32_t first, uint32_t count);
uint32_t sdmmc_get_total_sectors(void);

#ifdef __cplusplus
}
#endif
