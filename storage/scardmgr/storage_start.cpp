// The storage start-up: the card manager's start, the flash I/O controller shared by the NAND
// and the SD host, the media hosts (SD host 0, sector media, flash host, ROMFS), and the insert
// requests for the media found present at start, in the order the application wants them
// mounted.
#include "storage/scardmgr.h"
#include "storage/debou.h"
#include "storage/fio.h"
#include "storage/nand.h"
#include "storage/nftl.h"
#include "storage/romfs.h"
#include "storage/smedia.h"
#include "storage/storage.h"

#include "arch/hal.h"
#include "core/print.h"
#include "peripheral/irq.h"
#include "sd/sdmmc.h"
#include "system/cmdline.h"
#include <zq4/io.h>
#include <zq4/regs/fio.h>

namespace {

constexpr UW DRIVES = 13;
constexpr UW FIO_IRQ_CMD = 16, FIO_IRQ_DMA = 17;
constexpr UW fio(UW off) { return FIO_BASE + off; }

// The order the media are brought up in: D:, I:, E:, L:, C:, A:, G:.
constexpr INT slot_order[7] = {3, 8, 4, 11, 2, 0, 6};

constexpr UW BOOT_FROM_SM = 0x100f0u;
constexpr INT BOOT_SM_DRIVE = 3;
UW second_slot_medium = 1;   // "cfsd2": 0 CF, 1 SD2 (recorded only)
UW sd_or_ms;                 // "sdms": 0 SD, 1 Memory Stick (recorded only)

void fio_cmd_isr(void *)
{
    irq_mask(FIO_IRQ_CMD);
    const UW st = readl(fio(FIO_STA));
    if (st & 1u) fio_cmd_done_irq();
    if (st & 2u) writel(fio(FIO_REG_1D0), 0);
    if (st & 4u) writel(fio(FIO_REG_24C), 0xf0);
    irq_clear_line(FIO_IRQ_CMD, fio_cmd_isr);
    irq_unmask(FIO_IRQ_CMD);
}

void fio_dma_isr(void *)
{
    irq_mask(FIO_IRQ_DMA);
    if ((readl(fio(FIO_DMACTR)) & 0x30000000u) == 0) fio_dma_done_irq();
    writel(fio(FIO_DMASTA), 0);
    irq_clear_line(FIO_IRQ_DMA, fio_dma_isr);
    irq_unmask(FIO_IRQ_DMA);
}

void attach(UW line, irq_fn fn)
{
    irq_config_type(line, IRQ_TYPE_HIGH);
    irq_request(line, 0, fn, nullptr);
    irq_enable(line, fn);
}

void read_cmdline()
{
    if (cmdline_exists("cfsd2", "cf")) second_slot_medium = 0;
    if (cmdline_exists("cfsd2", "sd2")) second_slot_medium = 1;
    if (cmdline_exists("sdms", "sd")) sd_or_ms = 0;
    if (cmdline_exists("sdms", "ms")) sd_or_ms = 1;
}

// The application's card hooks (storage_set_app_hooks).
const storage_app_hooks *g_app_hooks;

}  // namespace

extern "C" {

void storage_set_app_hooks(const storage_app_hooks *hooks) { g_app_hooks = hooks; }
const storage_app_hooks *storage_app_hooks_get(void) { return g_app_hooks; }

int scardmgr_init(void)
{
    if (scardmgr_registry_init() != 0) return -1;
    for (int slot = 0; slot < SCARDMGR_SLOTS; slot++) scardmgr_hold(slot, 0);
    if (stk_init() != 0) return -1;
    return debou_init();
}

int storage_init(void)
{
    read_cmdline();
    hal_reset_all();
    writel(fio(FIO_CTR), readl(fio(FIO_CTR)) & ~2u);
    fio_lock_init();
    writel(fio(FIO_REG_150), 0);
    writel(fio(FIO_REG_1D0), 0);
    writel(fio(FIO_REG_24C), 0x30);
    attach(FIO_IRQ_CMD, fio_cmd_isr);
    attach(FIO_IRQ_DMA, fio_dma_isr);

    // A boot loader that came from an SD card or eMMC (boot-device bits 4-7 or 16) leaves the
    // firmware partitions on that card: the card of D: is the sector medium.
    if (hal_get_boot_device() & BOOT_FROM_SM) fio_set_boot_device(BOOT_SM_DRIVE);
    const int boot_device = fio_boot_device();
    stk_clear_present();
    if (boot_device >= 0) stk_mark_present(boot_device);
    // The write-back flusher serves the FS-info caches of A:, D: and E:; it is up before any
    // block driver registers its callback with it.
    flusher_init();
    sdzelq_init(0);
    sm_dev_init(boot_device);
    nftl_attach_nand();
    flash_host_init();
    // On a NAND boot the partitions' devices and places come from the chip's meta table; the
    // ROMFS reader then takes the rom partition of whichever medium the camera booted from.
    sm_nand_boot_init();
    romfs_attach_rom_partition();
    romfs_register_slot();

    // The application may bring its first medium up without the NAND's mount delay.
    const storage_app_hooks *app = storage_app_hooks_get();
    if (app != nullptr && app->slot_map != nullptr) {
        int present[DRIVES], order[STORAGE_SLOT_ORDER_ENTRIES], delay[DRIVES];
        INT *table = stk_mount_delay_table();
        for (UW i = 0; i < DRIVES; i++) {
            present[i] = stk_present_at_start(static_cast<int>(i));
            delay[i] = table[i];
        }
        for (UW i = 0; i < STORAGE_SLOT_ORDER_ENTRIES; i++) order[i] = i < 7 ? slot_order[i] : -1;
        app->slot_map(present, order, delay);
        for (UW i = 0; i < DRIVES; i++) table[i] = delay[i];
    }

    for (INT d : slot_order)
        if ((d == 0 || d == 3 || d == 4 || d == 11) && stk_present_at_start(d)) stk_send_insert(d);
    return 0;
}

}  // extern "C"
