// The NAND block driver: the translated partition "stg" as drive A: of the FAT kit and as the
// medium of card-manager slot 0, with the FS-info sector held in RAM (the kit rewrites it after
// nearly every allocation; the flash sees it once per 100 updates or a second after the last).
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <core/util.h>
#include <prfile2.h>

#include "core/byteorder.h"
#include "system/cmdline.h"

#include "nftl_int.h"
#include "storage/fatfmt.h"
#include "storage/scardmgr.h"

namespace {

constexpr UW SECTOR = 512;
constexpr int STG = NFTL_STG_PART;
constexpr UW FSI_DEFER = 100;

struct flprf_ctx {
    void *pages, *pages_raw, *desc, *desc_raw;
    UB mbr[SECTOR];
    UB boot[SECTOR];
    PDM_DISK *disk;
    PDM_PARTITION *part;
    PF_DRV_TBL drv;
    PF_CACHE_SETTING cache;
    UB fsi[SECTOR];
    UW fsi_mode, fsi_valid, fsi_pending, fsi_count;
    ID fsi_mutex;
    UW ready;
    UW saved_fsi_mode;
    UW flush_msg[4];
    UB *scratch;
    void *scratch_raw;
};

flprf_ctx g_fl;


bool available() { return nand_media_available() && nftl_api_is_initialized(STG); }

UW fsi_sector() { return rd_le32(g_fl.boot + 28) + 1; }

void fsi_lock()
{
    if (g_fl.fsi_mutex > 0) loc_mtx(g_fl.fsi_mutex);
}
void fsi_unlock()
{
    if (g_fl.fsi_mutex > 0) unl_mtx(g_fl.fsi_mutex);
}

// A kit transfer stamps the drive for the flusher while the cache is on.
void stamp() { flusher_mark_dirty(0, g_fl.fsi_mode ? 0 : 1); }

int op_init(PDM_DISK *d)
{
    if (available()) pdm_disk_notify_media_insert(d);
    return 0;
}
// The kit's unmount ends here: a held FS-info sector goes to the flash now, so a clean unmount
// leaves the free count right on the medium.
int op_finalize(PDM_DISK *d)
{
    if (g_fl.fsi_pending && available()) {
        fsi_lock();
        nftl_api_write(STG, g_fl.fsi, fsi_sector(), 1);
        g_fl.fsi_pending = 0;
        g_fl.fsi_count = 0;
        fsi_unlock();
    }
    return d != nullptr ? 0 : -1;
}
int op_mount(PDM_DISK *d) { return d != nullptr ? 0 : -1; }
int op_unmount(PDM_DISK *d) { return d != nullptr ? 0 : -1; }
int op_format(PDM_DISK *, const char *options) { return fat_format_medium(options ? options : "", nftl_api_get_total_sectors(STG), 1, [](const void *b, UW s, UW n) { return flprf_write(0, b, s, n); }) == 0 ? 0 : -1; }

int pread(PDM_DISK *, PF_U8 *buf, PF_U32 start, PF_U32 count, PF_U32 *done)
{
    if (!available() || buf == nullptr || done == nullptr) return -1;
    flusher_mark_dirty(0, 1);
    if (g_fl.fsi_mode && g_fl.fsi_valid && count == 1 && start == fsi_sector()) {
        fsi_lock();
        memcpy(buf, g_fl.fsi, SECTOR);
        fsi_unlock();
        *done = 1;
        stamp();
        return 0;
    }
    *done = 0;
    const int r = nftl_api_read(STG, buf, start, count);
    stamp();
    if (r != 0) return -1;
    *done = count;
    return 0;
}

int pwrite(PDM_DISK *, const PF_U8 *buf, PF_U32 start, PF_U32 count, PF_U32 *done)
{
    if (!available() || buf == nullptr || done == nullptr) return -1;
    *done = 0;
    flusher_mark_dirty(0, 1);
    if (g_fl.fsi_mode && count == 1 && start == fsi_sector() && g_fl.fsi_mutex > 0) {
        fsi_lock();
        memcpy(g_fl.fsi, buf, SECTOR);
        g_fl.fsi_valid = 1;
        g_fl.fsi_pending = 1;
        const bool through = ++g_fl.fsi_count >= FSI_DEFER;
        if (through) g_fl.fsi_count = 0;
        fsi_unlock();
        stamp();
        if (!through) {
            *done = 1;
            return 0;
        }
        g_fl.fsi_pending = 0;
    }
    const int r = nftl_api_write(STG, buf, start, count);
    stamp();
    if (r != 0) return -1;
    *done = count;
    return 0;
}

int disk_info(PDM_DISK *, PDM_DISK_INFO *out)
{
    UW total = 0;
    UB attr = 0;
    if (out == nullptr || flprf_disk_info(&total, &attr) != 0) return -1;
    out->total_sectors = total;
    out->cylinders = PF_U16(total / 1008);
    out->heads = 16;
    out->sectors_per_track = 63;
    out->bytes_per_sector = SECTOR;
    out->media_attr = attr;
    return 0;
}

const PDM_FUNCTBL g_ops = {
    .init = op_init,
    .finalize = op_finalize,
    .mount = op_mount,
    .unmount = op_unmount,
    .format = op_format,
    .physical_read = pread,
    .physical_write = pwrite,
    .get_disk_info = disk_info,
};

int disk_tbl_init(PDM_DISK_TBL *t, PF_U32 ext)
{
    t->p_func = &g_ops;
    t->ui_ext = ext;
    return 0;
}

void flusher_cb(int from_irq) { flprf_fsi_cache_flush(from_irq); }

int fsi_locked_write(const void *buf, UW start, UW count)
{
    if (!g_fl.fsi_mode) return -1;
    fsi_lock();
    const int r = flprf_write(0, buf, start, count);
    fsi_unlock();
    return r;
}

int fsi_pending(void) { return int(g_fl.fsi_pending); }

int fsi_free(void)
{
    const INT t = flash_dev_get_fs_type();
    if ((t != 0x0b && t != 0x0c) || !g_fl.fsi_mode) return -1;
    fsi_lock();
    const int r = g_fl.fsi_valid ? int(rd_le32(g_fl.fsi + 488)) : -1;
    fsi_unlock();
    return r;
}

// Cache sizes from the kernel command line ("flprf2_cache=FAT pages,data pages,FAT buffers,data
// buffers"); false (nothing taken) when absent, malformed or asking for more buffers than pages.
bool cache_from_cmdline(UW v[4])
{
    if (cmdline_get_count("flprf2_cache") != 4) return false;
    for (int i = 0; i < 4; i++) {
        const char *t = cmdline_get_value("flprf2_cache", i + 1);
        if (t == nullptr || str_to_u32(t, &v[i]) != 0) return false;
    }
    if (v[2] > v[0] || v[3] > v[1] || v[0] + v[1] == 0 || v[0] > 0xffffu || v[1] > 0xffffu) return false;
    const UW pages = v[0] + v[1];
    if (get_mpl_align_buf_heap(&g_fl.pages, &g_fl.pages_raw, pages * SECTOR, 32, 1) != 0) return false;
    if (get_mpl_align_buf_heap(&g_fl.desc, &g_fl.desc_raw, pages * 40u, 32, 1) != 0) {
        rel_mpl_align_buf_heap(g_fl.pages_raw, 1);
        g_fl.pages = g_fl.pages_raw = nullptr;
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

int flprf_init(void)
{
    if (g_fl.ready) return 0;
    log_printf("Initialize FL%d block driver ...", 1);
    memset(&g_fl, 0, sizeof g_fl);
    if (pdm_open_disk(disk_tbl_init, 0, &g_fl.disk) != 0) {
        log_printf("pdm_open_disk failed");
        return -1;
    }
    if (pdm_open_partition(g_fl.disk, 0, &g_fl.part) != 0) {
        log_printf("pdm_open_partition failed");
        return -1;
    }
    UW v[4] = {32, 32, 4, 8};
    if (!cache_from_cmdline(v)) {
        v[0] = 32, v[1] = 32, v[2] = 4, v[3] = 8;
        if (get_mpl_align_buf_heap(&g_fl.pages, &g_fl.pages_raw, 0x8000, 32, 1) != 0 ||
            get_mpl_align_buf_heap(&g_fl.desc, &g_fl.desc_raw, (32 + 32) * 40, 32, 1) != 0)
            log_printf("fl%dprf_init() - get_align_buf failed!", 1);
    }
    void *a = nullptr;
    if (get_mpl_align_buf_heap(&a, &g_fl.scratch_raw, SECTOR, 32, 1) != 0) return -1;
    g_fl.scratch = static_cast<UB *>(a);
    log_printf("fl%dprf2 - fat pages:%d, dat pages:%d, fat buf:%d, data buf:%d", 1, (int)v[0], (int)v[1], (int)v[2],
               (int)v[3]);
    g_fl.cache = {g_fl.desc, g_fl.pages, PF_U16(v[0]), PF_U16(v[1]), v[2], v[3]};
    g_fl.drv.p_part = g_fl.part;
    g_fl.drv.cache = &g_fl.cache;
    g_fl.ready = 1;
    flusher_set_callback(0, flusher_cb);
    if (scardmgr_drv *d = scardmgr_get_drv(0)) {
        d->fsi_write = reinterpret_cast<void *>(fsi_locked_write);
        d->fsi_free = reinterpret_cast<void *>(fsi_free);
        d->fsi_flush = reinterpret_cast<void *>(flprf_fsi_cache_flush);
        d->fsi_switch = reinterpret_cast<void *>(flprf_fsi_cache_set);
        d->fsi_mode = reinterpret_cast<void *>(fsi_pending);
        d->boot_copy = reinterpret_cast<void *>(flprf_copy_boot_sector);
    }
    return 0;
}

PF_DRV_TBL *flprf_drive_entry(void)
{
    // boards without the NAND storage partition keep A: on the null driver
    if (!flash_dev_stg_present()) return nullptr;
    if (flprf_init() != 0) return nullptr;
    return &g_fl.drv;
}

int flprf_read(void *buf, UW start, UW count) { return nftl_api_read(STG, buf, start, count) == 0 ? 0 : -1; }

int flprf_write(int index, const void *buf, UW start, UW count)
{
    if (index != 0) return -1;
    return nftl_api_write(STG, buf, start, count) == 0 ? 0 : -1;
}

int flprf_disk_info(UW *total, UB *attr)
{
    nand_dev *d = nand_get_dev();
    if (d == nullptr || !nand_media_available() || !nftl_api_is_initialized(STG) || total == nullptr || attr == nullptr)
        return -1;
    *total = nftl_api_get_total_sectors(STG);
    *attr = UB(PDM_MEDIA_REMOVABLE | (nftl_api_is_fatal(STG) ? PDM_MEDIA_WRITE_PROTECT : 0));
    return 0;
}

int flprf_check_format(void)
{
    if (!available()) return -1;
    UB *s = g_fl.scratch;
    if (s == nullptr) return -1;
    memset(g_fl.boot, 0, SECTOR);
    if (nftl_api_read(STG, s, 0, 1) != 0 || s[510] != 0x55 || s[511] != 0xaa) {
        memset(g_fl.mbr, 0, SECTOR);
        flash_dev_set_fs_type(0);
        return 0;
    }
    memcpy(g_fl.mbr, s, SECTOR);
    if (fat_detect_type(g_fl.mbr) != 0) {
        memcpy(g_fl.boot, g_fl.mbr, SECTOR);
        memset(g_fl.mbr, 0, SECTOR);
    } else {
        const UW start = rd_le32(g_fl.mbr + 454);
        // a partition entry pointing past the partition's end describes no volume here
        if (start != 0 && start < nftl_api_get_total_sectors(STG)) {
            if (nftl_api_read(STG, s, start, 1) != 0) {
                flash_dev_set_fs_type(0);
                return 0;
            }
            memcpy(g_fl.boot, s, SECTOR);
        }
    }
    flash_dev_set_fs_type(fat_detect_type(g_fl.boot));
    return 0;
}

int flprf2_format_drive(const char *options)
{
    if (!g_fl.ready || !available()) return -1;
    if (g_fl.drv.stat & PF_DRV_STAT_MOUNTED) pf_unmount(g_fl.drv.drive, 1);
    const int r = op_format(g_fl.disk, options);
    if (r != 0) log_printf("pf_format failed");
    pdm_disk_notify_media_insert(g_fl.disk);
    flprf_check_format();
    return r;
}

int flprf_media_changed(int)
{
    if (!g_fl.ready) return -1;
    if (!available()) {
        if ((g_fl.drv.stat & PF_DRV_STAT_MOUNTED) && pf_unmount(g_fl.drv.drive, 1) != 0) log_printf("pf_unmount failed");
        pdm_disk_notify_media_eject(g_fl.disk);
        g_fl.saved_fsi_mode = g_fl.fsi_mode;
        if (g_fl.fsi_mode) flprf_fsi_cache_set(0);
        return 0;
    }
    pdm_disk_notify_media_insert(g_fl.disk);
    const int r = flprf_check_format();
    if (g_fl.saved_fsi_mode) flprf_fsi_cache_set(1);
    return r;
}

int flprf_fsi_cache_set(int on)
{
    if (on) {
        if (g_fl.fsi_mutex <= 0) {
            const T_CMTX m = {TA_TFIFO, 0};
            const ER_ID id = acre_mtx(&m);
            if (id <= 0) return -1;
            g_fl.fsi_mutex = ID(id);
        }
        g_fl.fsi_mode = 1;
        return 0;
    }
    g_fl.fsi_mode = 0;
    g_fl.fsi_valid = 0;
    if (g_fl.fsi_pending) {
        nftl_api_write(STG, g_fl.fsi, fsi_sector(), 1);
        g_fl.fsi_pending = 0;
        g_fl.fsi_count = 0;
    }
    return 0;
}

int flprf_fsi_cache_mode(void) { return int(g_fl.fsi_mode); }

int flprf_fsi_cache_flush(int from_irq)
{
    if (!g_fl.fsi_pending) return 0;
    g_fl.flush_msg[0] = 0;
    g_fl.flush_msg[1] = UW(reinterpret_cast<uintptr_t>(g_fl.fsi));
    g_fl.flush_msg[2] = fsi_sector();
    g_fl.flush_msg[3] = 1;
    flusher_request(g_fl.flush_msg, from_irq);
    g_fl.fsi_pending = 0;
    g_fl.fsi_count = 0;
    return 0;
}

int flprf_copy_boot_sector(UB *out)
{
    if (out == nullptr) return -1;
    memcpy(out, g_fl.boot, SECTOR);
    return 0;
}

// Blanks the whole range of a translated partition. Kind 1 erases every good block (a block
// that fails is marked bad); kinds 2 and 3 also program every page with zeros and read it back
// (kind 3 compares the main areas too), so weak blocks are found and marked before use.
int flprf_low_level_erase(int kind, int index)
{
    nand_dev *d = nand_get_dev();
    flash_ops *o = nand_get_ops();
    if (d == nullptr || kind < 1 || kind > 3) return -1;
    const UW start = nftl_layout_get(d, index, NFTL_LY_START);
    const UW end = start + nftl_layout_get(d, index, NFTL_LY_TOTAL);
    const UW bytes = d->ppb * d->page_size, sbytes = d->ppb * d->spare_size;
    void *raw1 = nullptr, *raw2 = nullptr, *a1 = nullptr, *a2 = nullptr;
    if (kind != 1 && (get_mpl_align_buf_heap(&a1, &raw1, bytes, 8, 1) != 0 || get_mpl_align_buf_heap(&a2, &raw2, bytes, 8, 1) != 0)) {
        log_printf("get_align_buf failed");
        if (raw1) rel_mpl_align_buf_heap(raw1, 1);
        return -1;
    }
    UB *b1 = static_cast<UB *>(a1), *b2 = static_cast<UB *>(a2);
    int res = 0;
    for (UW b = start; b < end && res == 0; b++) {
        const int st = o->block_status(b);
        bool ok;
        if (kind == 1) {
            if (st != NAND_BLK_GOOD) continue;
            ok = o->erase_nomark(b) == 0;
        } else {
            if (st != NAND_BLK_GOOD && st != NAND_BLK_LATE_BAD) continue;
            memset(b1, 0, bytes);
            ok = o->erase_nomark(b) == 0 && o->program_nomark(b, 0, d->ppb, b1, NAND_AREA_MAIN_ECC) == 0;
            memset(b2, 0xff, bytes);
            ok = ok && o->read_pages_raw(b, 0, d->ppb, b2, NAND_AREA_MAIN_ECC) == 0;
            if (ok && kind == 3) ok = memcmp(b1, b2, bytes) == 0;
            ok = ok && o->erase_nomark(b) == 0 && o->program_nomark(b, 0, d->ppb, b1, NAND_AREA_SPARE) == 0;
            memset(b2, 0xff, sbytes);
            ok = ok && o->read_pages_raw(b, 0, d->ppb, b2, NAND_AREA_SPARE) == 0 && memcmp(b1, b2, sbytes) == 0;
            ok = ok && o->erase_nomark(b) == 0;
        }
        if (!ok && o->mark_bad(b, 0) != 0) {
            log_printf("nand_mark_bad_blkfailed at %d", (int)b);
            res = -1;
        }
    }
    if (raw1) rel_mpl_align_buf_heap(raw1, 1);
    if (raw2) rel_mpl_align_buf_heap(raw2, 1);
    return res;
}

}  // extern "C"
