// The card manager's file-system side, above the media drivers: mounting and unmounting a slot's
// FAT volume through the FAT kit (after the FAT check), and the geometry of a slot's volume from
// the driver's boot-sector copy or the kit's drive information. The slot registry they read is
// in scardmgr.cpp, below the drivers.
#include "storage/scardmgr.h"
#include "storage/fatfmt.h"

#include <string.h>

#include <prfile2.h>

#include "core/byteorder.h"
#include "core/print.h"

namespace {

// Partition types of the volumes the kit can mount: FAT12, FAT16 (small, large), exFAT, FAT32
// (CHS, LBA).
bool fat_type(INT t) { return t == 1 || t == 4 || t == 6 || t == 7 || t == 11 || t == 12; }

// Slots whose medium someone outside the camera (a PC over USB) owns for now: their volumes stay
// out of the camera's file system. Read by the kit's mount gate in the kit's task.
bool held[SCARDMGR_SLOTS];

bool valid_slot(int slot) { return slot >= 0 && slot < SCARDMGR_SLOTS; }

int mount_gate(char drive)
{
    const int slot = drive >= 'A' && drive <= 'Z' ? drive - 'A' : drive >= 'a' && drive <= 'z' ? drive - 'a' : -1;
    return valid_slot(slot) && held[slot] ? 0 : 1;
}

}  // namespace

extern "C" {

int scardmgr_mount(int slot)
{
    if (valid_slot(slot) && held[slot]) return -1;   // not even the FAT check touches a held medium
    fat_check_format(slot);
    scardmgr_status st;
    if (scardmgr_get_status(slot, &st) != 0 || !st.present) return -99;
    if (!fat_type(st.fs_type)) return -1;
    const char drive = static_cast<char>('a' + slot);
    int r = pf_mount(drive);
    if (r == 0 && (st.fs_type == 11 || st.fs_type == 12)) {
        // a driver that caches the FS-info sector keeps its free count right: trust it; else count
        const bool cached = (st.media_flags & 4u) != 0;
        if (pf_setupfsi(drive, cached ? PF_FSI_NORMAL : PF_FSI_RECOUNT) != 0) log_printf("pf_setupfsi failed");
    }
    return r;
}

int scardmgr_unmount(int slot)
{
    scardmgr_status st;
    if (scardmgr_get_status(slot, &st) != 0 || !st.present) return -99;
    if (!fat_type(st.fs_type)) return -1;
    return pf_unmount(static_cast<char>('a' + slot), 1);
}

int scardmgr_hold(int slot, int on)
{
    if (!valid_slot(slot)) return -1;
    if (!on) {
        held[slot] = false;
        return 0;
    }
    // The gate first: nothing mounts the volume again between the unmount and the hold.
    if (pf_set_mount_gate(mount_gate) != 0) return -1;
    held[slot] = true;
    scardmgr_unmount(slot);
    return 0;
}

int scardmgr_held(int slot) { return valid_slot(slot) && held[slot] ? 1 : 0; }

int scardmgr_get_geometry(int slot, scardmgr_geometry *out)
{
    scardmgr_drv *d = scardmgr_get_drv(slot);
    if (!d || !out) return -1;
    if (d->boot_copy) {
        static UB b[512];
        if (reinterpret_cast<int (*)(UB *)>(d->boot_copy)(b) != 0) return -1;
        if (memcmp(b + 3, "EXFAT   ", 8) == 0) {
            out->bytes_per_sector = b[108] < 32 ? 1u << b[108] : 0;
            out->sectors_per_cluster = b[109] < 32 ? 1u << b[109] : 0;
            out->total_sectors = rd_le64(b + 72);
            return 0;
        }
        if ((b[0] == 0xeb || b[0] == 0xe9) && b[510] == 0x55 && b[511] == 0xaa) {
            out->bytes_per_sector = rd_le16(b + 11);
            out->sectors_per_cluster = b[13];
            out->total_sectors = rd_le32(b + 32);
            return 0;
        }
        return -2;
    }
    PF_DEVINFO info{};
    if (pf_getdev(static_cast<char>('a' + slot), &info) != 0) return -1;
    out->bytes_per_sector = info.bps;
    out->sectors_per_cluster = info.spc;
    out->total_sectors = static_cast<uint64_t>(info.cls) * info.spc;
    return 0;
}

}  // extern "C"
