// The null block driver: a disk and partition for every drive letter without a real medium
// (B:, C:, F: to M:), so that the kit can attach all thirteen drives at start-up. The kit never
// finds a medium on such a drive: a mount is refused and every sector access fails.
#include "storage/storage.h"

#include <string.h>

#include <prfile2.h>

#include "core/print.h"

namespace {

constexpr int DRIVES = 13;

struct nullprf_entry {
    PDM_FUNCTBL ops;
    int (*info)(PDM_DISK *disk, PDM_DISK_INFO *out);
    PDM_DISK *disk;
    PDM_PARTITION *part;
    UW flags;   // bit 0: attached
    PF_DRV_TBL drv;
};

nullprf_entry entries[DRIVES];

// There is never a medium: refusing it here fails every mount before a sector is touched.
int op_init(PDM_DISK *) { return -1; }
int op_finalize(PDM_DISK *) { return 0; }
int op_mount(PDM_DISK *) { return 0; }
int op_unmount(PDM_DISK *) { return 0; }
int op_format(PDM_DISK *, const char *) { return -1; }
int op_read(PDM_DISK *, PF_U8 *, PF_U32, PF_U32, PF_U32 *done)
{
    if (done) *done = 0;
    return -1;
}
int op_write(PDM_DISK *, const PF_U8 *, PF_U32, PF_U32, PF_U32 *done)
{
    if (done) *done = 0;
    return -1;
}
int op_info(PDM_DISK *, PDM_DISK_INFO *) { return 0; }   // zero sectors

constexpr PDM_FUNCTBL null_ops = {
    .init = op_init,
    .finalize = op_finalize,
    .mount = op_mount,
    .unmount = op_unmount,
    .format = op_format,
    .physical_read = op_read,
    .physical_write = op_write,
    .get_disk_info = op_info,
};

int disk_tbl_init(PDM_DISK_TBL *tbl, PF_U32 ext)
{
    if (!tbl || ext >= static_cast<PF_U32>(DRIVES)) return -1;
    tbl->p_func = &entries[ext].ops;
    tbl->ui_ext = ext;
    return 0;
}

bool valid(int drive) { return drive >= 0 && drive < DRIVES; }

}  // namespace

extern "C" {

PF_DRV_TBL *nullprf_open(int drive)
{
    if (!valid(drive)) return nullptr;
    nullprf_entry &e = entries[drive];
    memset(&e, 0, sizeof e);
    e.ops = null_ops;
    e.info = op_info;
    if (pdm_open_disk(disk_tbl_init, static_cast<PF_U32>(drive), &e.disk) != 0) {
        log_printf("pdm_open_disk failed");
        return nullptr;
    }
    if (pdm_open_partition(e.disk, 0, &e.part) != 0) {
        log_printf("pdm_open_partition failed");
        return nullptr;
    }
    e.drv.p_part = e.part;
    e.drv.drive = static_cast<char>('A' + drive);
    return &e.drv;
}

int nullprf_attach(int drive)
{
    if (!valid(drive) || !entries[drive].part) return -1;
    nullprf_entry &e = entries[drive];
    if (e.flags & 1u) return 0;
    PF_DRV_TBL *list[2] = {&e.drv, nullptr};
    if (pf_attach(list) != 0) {
        log_printf("nullprf pf_attach failed");
        return -1;
    }
    e.flags |= 1u;
    return 0;
}

int nullprf_detach(int drive)
{
    if (!valid(drive)) return -1;
    nullprf_entry &e = entries[drive];
    if (!(e.flags & 1u)) return 0;
    if (pf_detach(static_cast<char>('A' + drive)) != 0) {
        log_printf("nullprf pf_detach failed");
        return -1;
    }
    e.flags &= ~1u;
    return 0;
}

int nullprf_close(PDM_DISK *disk)
{
    if (!disk) return -1;
    for (nullprf_entry &e : entries)
        if (e.disk == disk) {
            const int r = pdm_close_disk(disk);
            e.flags = 0;
            e.disk = nullptr;
            e.part = nullptr;
            return r;
        }
    return 0;
}

void nullprf_mark_attached(int drive)
{
    if (valid(drive)) entries[drive].flags |= 1u;
}

PF_DRV_TBL *nullprf_get_entry(int drive) { return valid(drive) ? &entries[drive].drv : nullptr; }

}  // extern "C"
