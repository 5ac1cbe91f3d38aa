// The SD slot drivers of the card manager: registration, status, suspend and resume, software
// insert and eject, re-initialisation and the card reset.
#include <stdio.h>
#include <string.h>

#include "sd/sdmmc.h"
#include "sd_internal.h"
#include "storage/scardmgr.h"


namespace {

UW g_second_slot;
scardmgr_drv g_drv[3];   // host 0 slot 0, host 0 slot 1, host 1 slot 0

struct slot_map {
    UW host, card;
    int drive;
    const char *name, *remote;
};
constexpr slot_map slots[3] = {
    {0, 0, 3, "SD/MMC", "SD_REMOTE"},
    {0, 1, 11, "SDIO", "SDIO_REMOTE"},
    {1, 0, 4, "SD/MMC 2", "SD2_REMOTE"},
};

bool resolve(UW i, sd_host **h, sdmmc_card **c)
{
    *h = sdmmc_get_slot(slots[i].host);
    if (!*h) return false;
    *c = &(*h)->card[slots[i].card];
    return true;
}

int status_of(UW i, scardmgr_status *s)
{
    sd_host *h;
    sdmmc_card *c;
    if (!s || !resolve(i, &h, &c)) return -1;
    memset(s, 0, sizeof *s);
    s->present = (UB)h->ops.get_cd(h, c);
    s->media_flags = c->sdio ? 2 : 0;
    s->bus_width = (UB)c->bus_width;
    s->fs_type = c->fs_type;
    s->cid = &c->cid;
    if (c->mmc || c->sd) {
        s->manufacturer = c->cid.mid;
        s->revision = c->cid.prv;
        memcpy(s->product, c->cid.pnm, 5);
        s->media_flags |= 1;
        s->sector_size = 512;
        s->total_sectors = (UW)(c->capacity / 512u);
        c->wp = (UB)h->ops.get_ro(h, c);
        s->write_protected = c->wp;
        snprintf(s->clock, sizeof s->clock, "%d Hz", (int)h->ios.actual_clock);
    }
    if (c->sd) {
        s->media_flags |= 8;
        if (c->sd2) s->media_flags |= 0x20;
        if (s->total_sectors / 2048u > 0x8080u) s->media_flags |= 0x40;
    } else if (c->mmc) {
        s->media_flags |= 0x10;
    }
    return 0;
}

int suspend_of(UW i)
{
    sd_host *h;
    sdmmc_card *c;
    if (!resolve(i, &h, &c) || c->suspended) return -1;
    h->ops.power_off(h, c);
    c->suspended = 1;
    return 0;
}

int resume_of(UW i, UW clock)
{
    sd_host *h;
    sdmmc_card *c;
    if (!resolve(i, &h, &c) || !c->suspended) return -1;
    c->suspended = 0;
    h->ops.power_on(h, c);
    return sdmmc_init_card(h, c, 1, clock);
}

int reinit_of(UW i, UW clock)
{
    sd_host *h;
    sdmmc_card *c;
    if (!resolve(i, &h, &c)) return -1;
    h->ops.reset_cmd_dat(h);
    return sdmmc_init_card(h, c, 1, clock);
}

int soft_of(UW i, bool eject)
{
    sd_host *h;
    sdmmc_card *c;
    if (!resolve(i, &h, &c)) return -1;
    c->soft_eject = eject ? 1 : 0;
    if (eject) stk_send_eject(slots[i].drive);
    else stk_send_insert(slots[i].drive);
    return 0;
}

// The card manager calls a slot's operations without naming the slot, so each slot has entry
// points of its own, made from one template per operation.
template <UW I> int slot_status(scardmgr_status *s) { return status_of(I, s); }
template <UW I> int slot_suspend(UW) { return suspend_of(I); }
template <UW I> int slot_resume(UW k) { return resume_of(I, k); }
template <UW I> int slot_insert() { return soft_of(I, false); }
template <UW I> int slot_eject() { return soft_of(I, true); }
template <UW I> int slot_reinit(UW k) { return reinit_of(I, k); }

struct slot_ops {
    int (*status)(scardmgr_status *);
    int (*suspend)(UW);
    int (*resume)(UW);
    int (*insert)();
    int (*eject)();
    int (*reinit)(UW);
};

template <UW I>
constexpr slot_ops ops_of{slot_status<I>, slot_suspend<I>, slot_resume<I>, slot_insert<I>, slot_eject<I>, slot_reinit<I>};
constexpr slot_ops per_slot[3] = {ops_of<0>, ops_of<1>, ops_of<2>};

int remote_status(scardmgr_status *s)
{
    memset(s, 0, sizeof *s);
    s->present = 1;
    s->media_flags = 0x21;
    s->bus_width = 4;
    s->fs_type = 11;
    s->remote = 1;
    return 0;
}

// Fills and registers one slot's record. The block driver's sector and cache operations are
// installed by the block driver itself when it is built.
void register_record(UW i, bool remote)
{
    scardmgr_drv *d = &g_drv[i];
    memset(d, 0, sizeof *d);
    strncpy(d->name, remote ? slots[i].remote : slots[i].name, sizeof d->name - 1);
    if (remote) {
        d->status = remote_status;
    } else {
        const slot_ops &o = per_slot[i];
        d->status = o.status;
        d->suspend = o.suspend;
        d->resume = o.resume;
        d->insert = o.insert;
        d->eject = o.eject;
        d->reinit = o.reinit;
    }
    scardmgr_register_slot(slots[i].drive, d);
}

void mark_if_present(sd_host *h, sdmmc_card *c, int drive)
{
    if (h->ops.get_cd(h, c) && fio_boot_device() != drive) stk_mark_present(drive);
}

}  // namespace

extern "C" void sdmmc_enable_second_slot(void) { g_second_slot = 1; }

extern "C" scardmgr_drv *sdmmc_slot_record(UW i) { return i < 3 ? &g_drv[i] : nullptr; }

extern "C" int sdmmc_register_slot(UW i, int remote)
{
    if (i > 2) return -1;
    register_record(i, remote != 0);
    return 0;
}

extern "C" int sdmmc_register_host(sd_host *h)
{
    h->slots = 1;
    if (h->id == 0) {
        sdmmc_set_host_table(0, h);
        h->card[0].slot = 0;
        register_record(0, false);
        sdmmc_profile_set(0, 0, 0);
        mark_if_present(h, &h->card[0], 3);
        if (g_second_slot) {
            h->slots = 2;
            h->card[1].slot = 1;
            register_record(1, false);
            sdmmc_profile_set(2, 0, 0);
            mark_if_present(h, &h->card[1], 11);
        }
    } else {
        sdmmc_set_host_table(1, h);
        h->card[0].slot = 0;
        register_record(2, false);
        sdmmc_profile_set(1, 0, 0);
        mark_if_present(h, &h->card[0], 4);
    }
    return 0;
}

extern "C" int sdmmc_card_reset(sd_host *h, sdmmc_card *c)
{
    UB slot = c->slot, soft = c->soft_eject;
    h->ops.power_off(h, c);
    loc_cpu();
    memset(&h->ios, 0, sizeof h->ios);
    memset(c, 0, sizeof *c);
    c->slot = slot;
    c->soft_eject = soft;
    c->fs_type = -1;
    h->selected_rca = 0;
    unl_cpu();
    return 0;
}
