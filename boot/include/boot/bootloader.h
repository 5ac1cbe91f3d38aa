// The boot loader zelqboot: its reset code, bld_main, the boot path (boot, bios, load_partition,
// hal_attach), the hand-over to the started image (boot tags, jump), the hot-boot hand-off from
// the main firmware and the self-refresh road.
#pragma once

#include <stdint.h>

#include "storage/fwrec.h"

// The boot loader's DRAM.
#define BLD_BASE 0xc0000000u
#define BLD_ZI_START 0xc0032800u
#define BLD_ZI_END 0xc00357a0u
#define BLD_SCRATCH 0xc003fba0u        // 32 KB handed to the decompressor
#define BLD_PAGE_TABLE 0xc0048000u
#define BLD_TOP_TABLE 0xc004c000u
#define BLD_HAL_TABLE 0xc004c400u
#define BLD_END 0xc004c800u
#define HOTBOOT_RECORD 0xc007fff0u
#define HOTBOOT_WORD0 0x14cd78a0u
#define HOTBOOT_WORD3 0x319837fbu
#define BLD_HAL_DEFAULT 0xc00a0000u
#define BLD_TAGS 0xc00c0000u
#define BLD_STAGING 0xcf000000u
#define BLD_SR_DSP_PIECE 0xcffa0000u
#define BLD_DRAM_END 0xd0000000u
#define BLD_BUILD 0x000332d4u
#define BLD_MACHINE 0x4c7u

// Boot tags.
#define ATAG_CORE 0x54410001u
#define ATAG_MEM 0x54410002u
#define ATAG_INITRD2 0x54420005u
#define ATAG_CMDLINE 0x54410009u

// Self-refresh marker values.
#define SR_MARKER_REQUEST 0xbabebabeu
#define SR_MARKER_RESUME 0xcafecafeu
#define SR_ZI_SIZE 7099848u

// Hot-boot pattern bits.
#define HOTBOOT_PRI 0x02u
#define HOTBOOT_SEC 0x04u
#define HOTBOOT_BAK 0x08u
#define HOTBOOT_RMD 0x10u
#define HOTBOOT_ROM 0x20u
#define HOTBOOT_USBDL 0x80u

// Partition table entry flags.
#define PTB_FLAG_NO_BOOT 0x01u
#define PTB_FLAG_GZIP 0x02u

// The boot loader is an image of its own: on the host it is linked beside the main firmware,
// which has functions of the same names (hal_attach), so its functions live in a namespace.
namespace zelqboot {

extern uint32_t hotboot_flag, hotboot_pattern;
extern uint32_t boot_code;

// The reset code after the processor set-up: the hot-boot hand-off, the MMU, the cleared data,
// bld_main. Never returns.
[[noreturn]] void bld_reset(void);
int bld_main(void);
// The hot-boot hand-off (reset step 3): 1 when the record was taken (and cleared).
int bld_take_hotboot(void);

int boot(const char *cmdline, int verbose);
int bios(const char *cmdline, int verbose);
int load_partition(int dev, int id, const fw_part_entry *e, int verbose, int hotboot);
int hal_attach(void);
// Builds the tag list for entry; returns its address (kept for jump_to_kernel).
uint32_t setup_boot_tags(uint32_t entry, const char *cmdline, uint32_t mem_start, uint32_t mem_size,
                         uint32_t initrd_start, uint32_t initrd_size);
[[noreturn]] void jump_to_kernel(uint32_t entry);
void sr_prepare(int dev, const ptb_table *t, int verbose);
int sr_suspend_load_partial(int dev, int id, const fw_part_entry *e);
[[noreturn]] void sr_enter_self_refresh(void);
// 1 when the RTC block says it went through self-refresh.
int sr_rtc_in_self_refresh(void);

}  // namespace zelqboot
