// The drive steps around the formatter: formatting a drive letter's medium through its block
// driver (or the kit), with the FS-info handling set up again afterwards, and the FAT check
// that runs before a slot is mounted.

#include <string.h>

#include "storage/fatfmt.h"
#include "storage/mwfio.h"
#include "storage/scardmgr.h"
#include <core/print.h>
#include <prfile2.h>
#include <sdprf/sdprf.h>
#include "storage/nftl.h"

namespace {

int g_fmt_slot;

int slot_write(const void *buf, UW sector, UW count)
{
    return scardmgr_write_sectors(g_fmt_slot, buf, sector, count);
}

// Before: the slot's FS-info cache is switched off when it holds updates. 1 when it was on.
int fsi_before(int slot)
{
    if (fsi_cache_status(slot) > 0 && fsi_cache_set(slot, 0) == 0) return 1;
    return 0;
}

void fsi_after(char drive, int slot, int was_on)
{
    scardmgr_status st;
    int r = scardmgr_get_status(slot, &st);
    if (r < 0) {
        log_printf("Can't get card status, skip enable fsi/fsi_cache (%d)", r);
        return;
    }
    if (st.fs_type != 11 && st.fs_type != 12) return;
    if (pf_setupfsi(drive, fs_get_fsi_cache_enabled(slot) ? PF_FSI_NORMAL : PF_FSI_RECOUNT) < 0)
        log_printf("pf_setupfsi failed");
    if (was_on && fsi_cache_set(slot, 2) < 0) log_printf("fsi_cache_set failed");
}

// Lays a new volume over the whole medium of an SD slot: the kit lets the old volume go first
// and mounts the new one afterwards.
int sd_format(char drive, int slot, const char *options)
{
    scardmgr_status st;
    if (scardmgr_get_status(slot, &st) < 0 || !st.present || st.write_protected) return -1;
    pf_unmount(drive, 1);
    g_fmt_slot = slot;
    int r = fat_format_medium(options, st.total_sectors, 1, slot_write);
    scardmgr_mount(slot);
    return r;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 'a' - 'A') : c; }

}  // namespace

extern "C" int fat_format_drive(char drive, const char *options)
{
    char l = lower(drive);
    if (l < 'a' || l > 'z') return -1;
    int slot = l - 'a';
    int was_on = fsi_before(slot);
    int r = 0;
    switch (l) {
    case 'a':
        r = flprf2_format_drive(options ? options : "");
        if (r < 0) {
            log_printf("flprf2_format_drive failed");
            return r;
        }
        break;
    case 'd':
        r = sd_format(l, slot, options);
        if (r < 0) {
            log_printf("sd1prf2_format_drive failed");
            return r;
        }
        break;
    case 'e':
        r = sd_format(l, slot, options);
        if (r < 0) {
            log_printf("sd2prf2_format_drive failed");
            return r;
        }
        break;
    default:
        // a drive without a formatter of its own here (RAM disk, ...): its block driver's format
        r = pf_format(l, options ? options : "");
        if (r < 0) return r;
        break;
    }
    fsi_after(l, slot, was_on);
    return r;
}

extern "C" int fat_format_by_kit(char drive, const char *options)
{
    char l = lower(drive);
    if (l < 'a' || l > 'z') return -1;
    int slot = l - 'a';
    int was_on = fsi_before(slot);
    int r = pf_format(l, options ? options : "");
    if (r < 0) return r;
    // the SD driver's post-format step: the card's records are read again at its next mount
    if (l == 'd') scardmgr_mount(slot);
    fsi_after(l, slot, was_on);
    return 0;
}

extern "C" int fat_check_format(int index)
{
    if (index == 3) return sdprf_check_format(0);
    if (index == 0) return flprf_check_format();
    return index;
}
