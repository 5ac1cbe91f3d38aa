// The RAM disk's memory and sector access, and its block driver for the FAT kit. The record is
// shared by the shell and the kit's server task, so it is touched with interrupts and dispatching
// locked.
#include "storage/ramdisk.h"

#include <string.h>

#include <prfile2.h>

#include "core/heap.h"

namespace {

// Holds one disk in a single heap block and copies whole sectors in and out of it after a range
// check, counting each transfer that succeeds. ramdisk_attach gives the kit a function table whose
// read and write callbacks end in the same ramdisk_read and ramdisk_write that direct callers use,
// so both paths share the check, the lock and the counters. A disk must be created before it can
// be attached, and destroying it detaches the kit first.
ramdisk_info rd;

struct kit_drive {
    PDM_DISK *disk;
    PDM_PARTITION *part;
    PF_DRV_TBL tbl;
    char letter;
    UB attached;
};
kit_drive kd;

// Scoped guard: the lock is released on each way out of a block, so an early return on a range
// error cannot leave it held.
struct lock {
    lock() { loc_cpu(); }
    ~lock() { unl_cpu(); }
};

// Called with the lock held. The last test subtracts rather than adding sector and count, which
// could wrap; the test before it keeps the subtraction from going below zero. With 2 sectors,
// sector 1 and count 2 give 2 > 1, so -4.
int check_range(UW sector, UW count)
{
    if (!rd.buf) return -1;
    if (count < 1) return -2;
    if (sector >= rd.sectors) return -3;
    if (count > rd.sectors - sector) return -4;
    return 0;
}

int kit_init(PDM_DISK *disk) { return pdm_disk_notify_media_insert(disk); }
int kit_finalize(PDM_DISK *) { return 0; }
int kit_mount(PDM_DISK *) { return rd.buf ? 0 : -1; }
int kit_unmount(PDM_DISK *) { return 0; }
int kit_format(PDM_DISK *, const char *) { return -1; }   // volumes are laid out by the formatter

int kit_read(PDM_DISK *, PF_U8 *buf, PF_U32 sector, PF_U32 count, PF_U32 *done)
{
    if (done) *done = 0;
    if (ramdisk_read(buf, sector, count) < 0) return -1;
    if (done) *done = count;
    return 0;
}

int kit_write(PDM_DISK *, const PF_U8 *buf, PF_U32 sector, PF_U32 count, PF_U32 *done)
{
    if (done) *done = 0;
    if (ramdisk_write(buf, sector, count) < 0) return -1;
    if (done) *done = count;
    return 0;
}

int kit_disk_info(PDM_DISK *, PDM_DISK_INFO *info)
{
    if (!rd.buf) return -1;
    info->total_sectors = rd.sectors;
    info->bytes_per_sector = RAMDISK_SECTOR;
    info->heads = 1;
    info->sectors_per_track = 1;
    // The cylinder field is 16 bits wide, so larger disks are clamped here; total_sectors carries
    // the full count.
    info->cylinders = static_cast<PF_U16>(rd.sectors > 0xffffu ? 0xffffu : rd.sectors);
    info->media_attr = 0;
    return 0;
}

constexpr PDM_FUNCTBL kit_ops = {
    .init = kit_init,
    .finalize = kit_finalize,
    .mount = kit_mount,
    .unmount = kit_unmount,
    .format = kit_format,
    .physical_read = kit_read,
    .physical_write = kit_write,
    .get_disk_info = kit_disk_info,
};

int kit_open(PDM_DISK_TBL *tbl, PF_U32)
{
    tbl->p_func = &kit_ops;
    tbl->ui_ext = 0;
    return 0;
}

}  // namespace

extern "C" {

int ramdisk_create(UW size)
{
    if (size == 0) return -1;
    // 0xfffffc00 is the largest size the next line can round up to 1 KB without wrapping to 0. A
    // request of 1025 becomes 2048.
    if (size > 0xffffffffu - 1023) return -3;
    size = (size + 1023) & ~1023u;
    {
        lock l;
        if (rd.buf) return -2;
    }
    UB *buf = static_cast<UB *>(fw_malloc(size));
    if (!buf) return -3;
    // A pool block holds whatever its last user left; a disk that is saved whole must not
    // carry that into the file.
    memset(buf, 0, size);
    lock l;
    // The lock was open during the allocation and the clearing, so another task may have created a
    // disk meanwhile; the later one gives its block back.
    if (rd.buf) {
        fw_free(buf);
        return -2;
    }
    memset(&rd, 0, sizeof rd);
    rd.buf = buf;
    rd.size = size;
    rd.sector_size = RAMDISK_SECTOR;
    rd.sectors = size / RAMDISK_SECTOR;
    return 0;
}

int ramdisk_destroy(void)
{
    // The kit may still write held data during the detach, so this comes before the buffer goes
    // away.
    if (kd.attached) ramdisk_detach();
    UB *buf;
    {
        lock l;
        buf = rd.buf;
        if (!buf) return -1;
        // Clearing the record in the same locked step that takes the pointer means later transfers
        // get -1 instead of reaching the freed block.
        memset(&rd, 0, sizeof rd);
    }
    fw_free(buf);
    return 0;
}

int ramdisk_get_info(ramdisk_info *out)
{
    if (!out) return -1;
    lock l;
    *out = rd;
    return 0;
}

int ramdisk_set_flag(UB flag)
{
    lock l;
    rd.flag = flag;
    return 0;
}

int ramdisk_read(void *buf, UW sector, UW count)
{
    lock l;
    const int r = check_range(sector, count);
    if (r < 0) return r;
    memcpy(buf, rd.buf + sector * RAMDISK_SECTOR, count * RAMDISK_SECTOR);
    rd.nread++;
    return static_cast<int>(count * RAMDISK_SECTOR);
}

int ramdisk_write(const void *buf, UW sector, UW count)
{
    lock l;
    const int r = check_range(sector, count);
    if (r < 0) return r;
    memcpy(rd.buf + sector * RAMDISK_SECTOR, buf, count * RAMDISK_SECTOR);
    rd.nwrite++;
    return static_cast<int>(count * RAMDISK_SECTOR);
}

int ramdisk_attach(char drive)
{
    if (!rd.buf) return -1;
    if (kd.attached) return -2;
    memset(&kd, 0, sizeof kd);
    int r = pdm_open_disk(kit_open, 0, &kd.disk);
    if (r < 0) return r;
    r = pdm_open_partition(kd.disk, 0, &kd.part);
    if (r < 0) {
        pdm_close_disk(kd.disk);
        return r;
    }
    kd.tbl.p_part = kd.part;
    kd.tbl.drive = drive;
    PF_DRV_TBL *list[2] = {&kd.tbl, nullptr};
    r = pf_attach(list);
    if (r < 0) {
        pdm_close_disk(kd.disk);
        return r;
    }
    kd.letter = kd.tbl.drive;
    kd.attached = 1;
    return 0;
}

int ramdisk_detach(void)
{
    if (!kd.attached) return -1;
    pf_detach(kd.letter);
    pdm_close_disk(kd.disk);
    memset(&kd, 0, sizeof kd);
    return 0;
}

}  // extern "C"
