// Shared between the files of the card stack.
#pragma once

#include "sd/sdmmc.h"
#include "storage/scardmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

void sdzelq_request(sd_host *h, sdmmc_card *c, sdmmc_req *r);
extern UW sdmmc_uhs_enable[3];
extern UW sdmmc_power_off_delay;
void sdmmc_set_host_table(UW host, sd_host *h);
// The card manager's record of slot 0 (D:), 1 (L:) or 2 (E:); re-registration of one slot, with
// the full operation set or, remote, only a status that reports a present FAT32 card.
scardmgr_drv *sdmmc_slot_record(UW i);
int sdmmc_register_slot(UW i, int remote);

#ifdef __cplusplus
}

// The host driver's DMA bounce area: buffers that are not 32-byte aligned or that cross a 512 KB
// window go through it, so one request of such a buffer moves at most this many bytes.
constexpr UW sd_bounce_size = 128 * 1024;
// True when the controller's DMA can use the buffer itself (aligned, inside one window).
inline bool sd_dma_direct(const void *buf, UW len)
{
    const UW a = (UW)(uintptr_t)buf;
    return (a & 31) == 0 && (a & 0xfff80000u) == ((a + len - 1) & 0xfff80000u);
}
#endif
