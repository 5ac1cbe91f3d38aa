// Attaching the hardware-abstraction image and calling its services by number.
#include <string.h>

#include <arch/cache.h>
#include <arch/hal.h>
#include <arch/mmu.h>
#include <core/print.h>
#include <zq4/cp15.h>
#include <zq4/hal_call.h>

hal_info_t hal_info;

namespace {

constexpr char HAL_FILE[] = "hal.cpp";
constexpr UW PAGE_WB = 0x3eu;

[[noreturn]] void hal_panic(const char *why, int line)
{
    log_printf("%s", why);
    log_printf("K_PANICS!(%s:%d)", HAL_FILE, line);
    log_flush();
    kernel_panic(why);
    for (;;) {
    }
}

// Bytes of the image the attach maps: the pages up to the boot-strap version word plus 4 KB.
UW mapped_bytes(UW bst_offset)
{
    const uint64_t pages = (uint64_t(bst_offset) + 4096) / 4096 + 1;
    return pages >= 256 ? 0x100000u : static_cast<UW>(pages * 4096);
}

UW table_word(UW base, UW k, UW w)
{
    UW v;
    memcpy(&v, reinterpret_cast<const void *>(static_cast<uintptr_t>(base + HAL_TABLE_OFFSET + 8 * k + 4 * w)), 4);
    return v;
}

// The table is consulted only for numbers it has, and only code inside the mapped pages is
// entered: a damaged table must not send the processor into unmapped memory.
UW call_at(UW base, UW k, UW a0, UW a1, UW a2, UW a3)
{
    if (k >= HAL_ENTRY_COUNT)
        return 0xffffffffu;
    const UW code = table_word(base, k, 0);
    if (code >= mapped_bytes(hal_info.bst_offset))
        return 0xffffffffu;
    return zq4_hal_invoke(base + code, a0, a1, a2, a3);
}

}  // namespace

extern "C" int hal_attached(void) { return hal_info.base == HAL_IMAGE_VIRT ? 1 : 0; }

extern "C" UW hal_call(UW k, UW a0, UW a1, UW a2, UW a3)
{
    if (!hal_attached())
        return 0xffffffffu;
    return call_at(hal_info.base, k, a0, a1, a2, a3);
}

extern "C" UW hal_get_bst_version(void)
{
    if (!hal_attached())
        return 0;
    UW v;
    memcpy(&v, reinterpret_cast<const void *>(static_cast<uintptr_t>(hal_info.base + hal_info.bst_offset)), 4);
    return v;
}

// The image writes these records: words of the firmware's own image, not a task's stack (on the
// simulated board a host thread's stack is no memory the image may write).
extern "C" UW hal_get_version(void)
{
    static UW version;
    version = 0;
    return hal_call(2, static_cast<UW>(reinterpret_cast<uintptr_t>(&version)), 0, 0, 0) == 0 ? version : 0;
}

extern "C" const char *hal_get_chip_name(void)
{
    static UW chip;
    chip = 0;
    if (hal_call(1, static_cast<UW>(reinterpret_cast<uintptr_t>(&chip)), 0, 0, 0) != 0 || chip == 0)
        return nullptr;
    return reinterpret_cast<const char *>(static_cast<uintptr_t>(chip));
}

extern "C" void hal_set_dram_priority(void)
{
    if (hal_attached())
        hal_call(146, 4, 0, 0, 0);
}

extern "C" void hal_attach(void)
{
    loc_cpu();
    cache_flush_d_all();
    mmu_disable();

    if (memcmp(reinterpret_cast<const void *>(static_cast<uintptr_t>(HAL_IMAGE_PHYS)), "Zelvarine", 10) != 0)
        hal_panic("HAL is not present in system!", 69);

    uint32_t *table;
    if (mmu_coarse_take(&table) != 0)
        hal_panic("zelq_hal_init() failed, MMU L2 mapping overflow!", 76);

    mmu_l1_table()[HAL_IMAGE_VIRT >> 20] = static_cast<UW>(reinterpret_cast<uintptr_t>(table)) | 1u;
    memcpy(&hal_info.bst_offset, reinterpret_cast<const void *>(static_cast<uintptr_t>(HAL_IMAGE_PHYS + 12)), 4);
    for (UW n = 0; n < MMU_COARSE_ENTRIES; n++) {
        if (uint64_t(hal_info.bst_offset) + 4096 < uint64_t(n) * 4096)
            table[n] = 0;
        else
            table[n] = (HAL_IMAGE_PHYS + n * 4096) | PAGE_WB;
    }

    cp15_invalidate_dtlb();
    mmu_enable();
    unl_cpu();

    log_printf_color(1, "dram = %x", static_cast<unsigned>(HAL_DRAM_VIEW));
    if (call_at(HAL_IMAGE_VIRT, 0, 0xf1000000u, 0xf0000000u, HAL_DRAM_VIEW, 0) != 0)
        hal_panic("zelq_hal_init() failed", 128);

    hal_info.base = HAL_IMAGE_VIRT;
    hal_set_dram_priority();
}
