// The SD block driver for the FAT kit and the card manager.
//
// The host controller's DMA cannot cross a 512 KB boundary of memory, so every transfer is cut
// at those windows: runs of sectors that stay inside one window go straight from the caller's
// buffer, and a sector whose 512 bytes straddle a boundary goes through a 1 KB bounce buffer that
// is aligned so that it never straddles one itself.
#include "core/byteorder.h"
#include "sdprf/sdprf.h"

#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "core/util.h"
#include "sd/sdmmc.h"
#include "storage/fatfmt.h"
#include "storage/nand.h"
#include "storage/scardmgr.h"
#include "storage/smedia.h"
#include "system/cmdline.h"

namespace {

constexpr UW WINDOW = 0x80000u;
constexpr UW SECTOR = 512u;
constexpr UW FAT_PAGES = 64, DATA_PAGES = 32, FAT_BUFS = 4, DATA_BUFS = 8;

// Transfer counters: bucket i of a histogram counts transfers of at most 2^i sectors.
struct iostat_block {
    uint64_t bytes_read, bytes_written;
    UW read_ms, write_ms;
    UW read_hist[16];
    UW read_over;
    UW write_hist[16];
    UW write_over;
};
static_assert(sizeof(iostat_block) == 160, "the secondary statistics block is 160 bytes");

struct sdprf_ctx {
    void *pages, *pages_raw, *desc, *desc_raw;
    UB mbr[512];
    UB boot[512];
    PDM_FUNCTBL ops;
    PDM_DISK *disk;
    PDM_PARTITION *part;
    PF_DRV_TBL drv;
    PF_CACHE_SETTING cache;
    ID mutex;
    UB *bounce;       // 1 KB, then 512 bytes of scratch for the format check (DMA-able memory)
    void *bounce_raw;
    UB ready;
    UB stat_on, stat2_on;
    iostat_block stat;
    iostat_block *stat2;   // from memory pool 1 while on
    // The FAT32 FS-info sector, which the kit rewrites after almost every allocation, held here
    // and written to the card once per 100 updates or by the flusher a second after the last.
    UB fsi[512];
    UW fsi_mode, fsi_valid, fsi_pending, fsi_count;
    ID fsi_mutex;
    UW fsi_msg[4];   // the flusher's request: slot, image, sector, count
    UW part_start;   // the volume's first sector on the card
};

UW saved_fsi_mode[SDPRF_DRIVES];   // kept across a card removal
constexpr UW FSI_DEFER = 100;

sdprf_ctx ctx[SDPRF_DRIVES];

bool valid(int index) { return index >= 0 && static_cast<UW>(index) < SDPRF_DRIVES; }

// The card of an index: card slot index / 2 of host index & 1.
bool card_of(int index, sd_host **h, sdmmc_card **c)
{
    *h = sdmmc_get_slot(static_cast<UW>(index) & 1u);
    if (!*h) return false;
    *c = &(*h)->card[static_cast<UW>(index) >> 1];
    return true;
}

bool present(int index, sd_host **h, sdmmc_card **c)
{
    if (!valid(index) || !ctx[index].ready || !card_of(index, h, c)) return false;
    (*c)->last_cd = static_cast<UB>((*h)->ops.get_cd(*h, *c) ? 1 : 0);
    return (*c)->last_cd != 0;
}

UW card_addr(const sdmmc_card *c, UW sector) { return c->block_addr ? sector : sector * SECTOR; }

UW mem_addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The controller's DMA reaches DRAM only; a sector elsewhere (a buffer of the FAT kit on the
// host, say) is handled like one that crosses a window: through the bounce buffer.
constexpr UW DRAM_LO = 0xc0000000u, DRAM_HI = 0xcfffffffu;
bool in_dram(const void *p) { return mem_addr(p) >= DRAM_LO && mem_addr(p) <= DRAM_HI - SECTOR + 1; }

// A sector at p whose bytes lie in two windows (or out of the DMA's reach).
bool crosses(const void *p) { return !in_dram(p) || (mem_addr(p) & (WINDOW - 1)) > WINDOW - SECTOR; }

// Whole sectors from p to the end of its window; 0 out of the DMA's reach.
UW room(const void *p)
{
    if (!in_dram(p)) return 0;
    UW n = (WINDOW - (mem_addr(p) & (WINDOW - 1))) / SECTOR;
    const UW to_end = (DRAM_HI - mem_addr(p) + 1) / SECTOR;
    return n < to_end ? n : to_end;
}

// Reads cut at the windows; shared by the kit's and the card manager's reads.
int read_split(int index, sd_host *h, sdmmc_card *c, UB *buf, UW start, UW count, UW *done)
{
    sdprf_ctx &x = ctx[index];
    int r = 0;
    UW i = 0;
    while (i < count && r == 0) {
        UB *p = buf + i * SECTOR;
        if (crosses(p)) {
            r = sdmmc_read_single(h, c, card_addr(c, start + i), x.bounce);
            if (r == 0) memcpy(p, x.bounce, SECTOR);
            if (r == 0) i++;
            continue;
        }
        UW n = room(p);
        if (n > count - i) n = count - i;
        r = (count == 1) ? sdmmc_read_single(h, c, card_addr(c, start + i), p)
                         : sdmmc_read_multi(h, c, card_addr(c, start + i), p, n);
        if (r == 0) i += n;
    }
    *done = i;
    return r;
}

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

void count_into(iostat_block &b, bool write, UW count, UW ms)
{
    UW *hist = write ? b.write_hist : b.read_hist;
    UW &over = write ? b.write_over : b.read_over;
    (write ? b.bytes_written : b.bytes_read) += static_cast<uint64_t>(count) * SECTOR;
    (write ? b.write_ms : b.read_ms) += ms;
    for (UW i = 0; i < 16; i++)
        if (count <= (1u << i)) {
            hist[i]++;
            return;
        }
    over++;
}

// Counted after the drive mutex is released, by the transferring task.
void account(int index, bool write, UW count, UW t0)
{
    sdprf_ctx &x = ctx[index];
    if (!x.stat_on && !(x.stat2_on && x.stat2)) return;
    const UW ms = now_ms() - t0;
    if (x.stat_on) count_into(x.stat, write, count, ms);
    if (x.stat2_on && x.stat2) count_into(*x.stat2, write, count, ms);
}

int stat_get(const iostat_block *b, UW *rd, UW *wr, UW *rms, UW *wms, UW *rh, UW *wh)
{
    if (rd) *rd = static_cast<UW>(b->bytes_read);
    if (wr) *wr = static_cast<UW>(b->bytes_written);
    if (rms) *rms = b->read_ms;
    if (wms) *wms = b->write_ms;
    if (rh) memcpy(rh, b->read_hist, sizeof b->read_hist);
    if (wh) memcpy(wh, b->write_hist, sizeof b->write_hist);
    return 0;
}

void lock(int index) { loc_mtx(ctx[index].mutex); }
void unlock(int index) { unl_mtx(ctx[index].mutex); }

int slot_of(int index) { return index == 0 ? 3 : index == 1 ? 4 : 11; }

// When the camera boots from the sector medium (the card of D:), that card also carries the
// firmware partitions and their records: the drive is the card's "stg" partition alone, and a
// request reaching past it is refused before it can touch what lies behind.
constexpr int SM_BOOT = 3;
bool sm_bound(int index) { return index == 0 && fio_boot_device() == SM_BOOT; }

// The card sector where a request of the drive starts; false (after the message) when the
// request passes the end of the stg partition.
bool window(int index, UW start, UW count, UW *at)
{
    *at = start;
    if (!sm_bound(index)) return true;
    const sm_part_entry *e = sm_get_part_entry(PART_STG);
    if (!e || count > e->nsec || start > e->nsec - count) {
        log_printf("Slot %d of SM partition %d cross boundary", slot_of(index), PART_STG);
        return false;
    }
    *at = e->ssec + start;
    return true;
}

// The sectors the drive offers: the card's, or the stg partition's in sector-media boot mode.
UW drive_sectors(int index, const sdmmc_card *c)
{
    if (sm_bound(index)) {
        const sm_part_entry *e = sm_get_part_entry(PART_STG);
        return e ? e->nsec : 0;
    }
    const uint64_t n = c->capacity / SECTOR;
    return n > 0xffffffffu ? 0xffffffffu : static_cast<UW>(n);
}


// The FS-info sector, where the kit writes it: the volume's start plus the boot sector's FS-info
// field (1 as a rule; on a PC-made card the hidden-sector count equals the start, but a volume
// laid out without it must not have its FS-info written over another sector).
UW fsi_sector(const sdprf_ctx &x)
{
    const UW rel = UW(x.boot[48]) | (UW(x.boot[49]) << 8);
    return x.part_start + (rel ? rel : 1);
}

bool fsi_hit(const sdprf_ctx &x, UW start, UW count) { return x.fsi_mode && count == 1 && start == fsi_sector(x); }

void fsi_lock(sdprf_ctx &x) { if (x.fsi_mutex) loc_mtx(x.fsi_mutex); }
void fsi_unlock(sdprf_ctx &x) { if (x.fsi_mutex) unl_mtx(x.fsi_mutex); }

// A kit transfer stamps the drive for the flusher while the cache is on.
void stamp(int index) { flusher_mark_dirty(slot_of(index), ctx[index].fsi_mode ? 0 : 1); }

// Writes a held FS-info sector now (the kit's unmount ends here, so a clean unmount leaves the
// card's free count right).
void fsi_write_now(int index)
{
    sdprf_ctx &x = ctx[index];
    if (!x.fsi_pending) return;
    fsi_lock(x);
    static UB copy[512];
    memcpy(copy, x.fsi, sizeof copy);
    x.fsi_pending = x.fsi_count = 0;
    fsi_unlock(x);
    sd_pwrite(index, copy, fsi_sector(x), 1);
}

// ---- the kit's disk-driver table, one set of entry points per index ----

int index_of(PDM_DISK *d) { return static_cast<int>(pdm_disk_get_ext(d)); }

int op_init(PDM_DISK *d)
{
    int i = index_of(d);
    sd_host *h;
    sdmmc_card *c;
    if (!present(i, &h, &c) || !c->initialised) return -1;
    return pdm_disk_notify_media_insert(d);
}

int op_finalize(PDM_DISK *d)
{
    int i = index_of(d);
    if (valid(i)) fsi_write_now(i);
    pdm_disk_notify_media_eject(d);
    if (valid(i)) ctx[i].drv.stat = 0;
    return 0;
}

int op_nonnull(PDM_DISK *d) { return d ? 0 : -1; }

int op_format(PDM_DISK *d, const char *options) { return sdprf_format(index_of(d), d, options); }

int op_read(PDM_DISK *d, PF_U8 *buf, PF_U32 sector, PF_U32 count, PF_U32 *done)
{
    return sdprf2_pread(index_of(d), buf, sector, count, done) == 0 ? 0 : -1;
}

int op_write(PDM_DISK *d, const PF_U8 *buf, PF_U32 sector, PF_U32 count, PF_U32 *done)
{
    return sdprf2_pwrite(index_of(d), buf, sector, count, done) == 0 ? 0 : -1;
}

int op_info(PDM_DISK *d, PDM_DISK_INFO *info) { return sdprf_disk_info(index_of(d), info); }

constexpr PDM_FUNCTBL kit_ops = {
    .init = op_init,
    .finalize = op_finalize,
    .mount = op_nonnull,
    .unmount = op_nonnull,
    .format = op_format,
    .physical_read = op_read,
    .physical_write = op_write,
    .get_disk_info = op_info,
};

int disk_tbl_init(PDM_DISK_TBL *tbl, PF_U32 ext)
{
    if (!tbl || ext >= SDPRF_DRIVES) return -1;
    tbl->p_func = &ctx[ext].ops;
    tbl->ui_ext = ext;
    return 0;
}

struct geometry { UW max_mib; UB heads, spt; };
constexpr geometry geo[] = {{2, 2, 16},     {16, 2, 32},    {32, 4, 32},    {128, 8, 32},  {256, 16, 32},
                            {504, 16, 63},  {1008, 32, 63}, {2016, 64, 63}, {0xffffffffu, 128, 63}};


// The file-system type of a boot sector, as partition-type numbers: 1 FAT12, 4/6 FAT16,
// 11 FAT32, 7 exFAT; 0 when the sector is no boot sector.
INT boot_type(const UB *b)
{
    if (b[510] != 0x55 || b[511] != 0xaa) return 0;
    if (memcmp(b + 3, "EXFAT   ", 8) == 0) return 7;
    if (b[0] != 0xeb && b[0] != 0xe9) return 0;
    UW bps = rd_le16(b + 11), spc = b[13], rsv = rd_le16(b + 14), fats = b[16], roots = rd_le16(b + 17);
    if (bps != SECTOR || spc == 0 || (spc & (spc - 1)) || rsv == 0 || fats == 0) return 0;
    UW total = rd_le16(b + 19) ? rd_le16(b + 19) : rd_le32(b + 32);
    UW fatsz = rd_le16(b + 22) ? rd_le16(b + 22) : rd_le32(b + 36);
    UW meta = rsv + fats * fatsz + (roots * 32 + SECTOR - 1) / SECTOR;
    if (fatsz == 0 || total <= meta) return 0;
    UW clusters = (total - meta) / spc;
    if (clusters < 4085) return 1;
    if (clusters < 65525) return total < 65536 ? 4 : 6;
    return 11;
}

// "sdprf2_cache" gives the kit's cache as four numbers: FAT pages, data pages, FAT buffers, data
// buffers (a buffer count above its page count is refused). False when the option is absent or
// wrong, or its memory cannot be had; nothing is kept then.
bool cache_from_cmdline(sdprf_ctx &x, UW v[4])
{
    if (cmdline_get_count("sdprf2_cache") != 4) return false;
    for (int i = 0; i < 4; i++) {
        const char *t = cmdline_get_value("sdprf2_cache", i + 1);   // values count from 1
        if (!t || str_to_u32(t, &v[i]) != 0) return false;
    }
    if (v[2] > v[0] || v[3] > v[1] || v[0] + v[1] == 0 || v[0] > 0xffffu || v[1] > 0xffffu) return false;
    const UW pages = v[0] + v[1];
    if (get_mpl_align_buf_heap(&x.pages, &x.pages_raw, pages * SECTOR, SECTOR, 1) != 0) return false;
    if (get_mpl_align_buf_heap(&x.desc, &x.desc_raw, pages * 40u, SECTOR, 1) != 0) {
        rel_mpl_align_buf_heap(x.pages_raw, 1);
        x.pages = x.pages_raw = nullptr;
        return false;
    }
    return true;
}

// The per-slot bindings: one entry point per operation and drive index, for the card manager's
// driver record of the slot and the write-back flusher, which call without an index.
int get_into(int index, bool second, void *out)
{
    scardmgr_iostat *o = static_cast<scardmgr_iostat *>(out);
    if (!o) return -1;
    return (second ? sdprf2_iostat_2nd_get : sdprf2_iostat_get)(index, &o->bytes_read, &o->bytes_written, &o->read_ms,
                                                               &o->write_ms, o->read_hist, o->write_hist);
}
template <int I> int cm_read(void *b, UW s, UW n) { return sd_pread(I, b, s, n); }
template <int I> int cm_write(const void *b, UW s, UW n) { return sd_pwrite(I, b, s, n); }
template <int I> int cm_stat(UW on) { return sdprf2_iostat_set(I, int(on)); }
template <int I> int cm_stat2nd(UW on) { return sdprf2_iostat_2nd_set(I, int(on)); }
template <int I> int cm_get(void *o) { return get_into(I, false, o); }
template <int I> int cm_get2nd(void *o) { return get_into(I, true, o); }
template <int I> int cm_fsi_write(const void *b, UW s, UW n) { return sdprf_fsi_locked_write(I, b, s, n); }
template <int I> int cm_fsi_switch(int on) { return sdprf_fsi_cache_set(I, on); }
template <int I> int cm_fsi_pending() { return static_cast<int>(ctx[I].fsi_pending); }
template <int I> int cm_fsi_free() { return sdprf_fsi_free_clusters(I); }
template <int I> int cm_fsi_flush(int irq) { return sdprf_fsi_cache_flush_from(I, irq); }
template <int I> void flusher_cb(int irq) { sdprf_fsi_cache_flush_from(I, irq); }
template <int I> int cm_boot(UB *o) { return sdprf_copy_boot_sector(I, o); }

struct slot_binding {
    int slot;   // the card manager's slot (drive index) of the block-driver index
    int (*read)(void *, UW, UW);
    int (*write)(const void *, UW, UW);
    int (*stat)(UW), (*stat2nd)(UW);
    int (*get)(void *), (*get2nd)(void *);
    int (*fsi_write)(const void *, UW, UW);
    int (*fsi_switch)(int);
    int (*fsi_pending)();
    int (*fsi_free)();
    int (*fsi_flush)(int);
    flusher_flush_fn flusher;
    int (*boot)(UB *);
};

template <int I> constexpr slot_binding binding(int slot)
{
    return {slot, cm_read<I>, cm_write<I>, cm_stat<I>, cm_stat2nd<I>, cm_get<I>, cm_get2nd<I>,
            cm_fsi_write<I>, cm_fsi_switch<I>, cm_fsi_pending<I>, cm_fsi_free<I>, cm_fsi_flush<I>,
            flusher_cb<I>, cm_boot<I>};
}

// D: (host 0 slot 0), E: (host 1 slot 0), L: (host 0 slot 1).
constexpr slot_binding bindings[SDPRF_DRIVES] = {binding<0>(3), binding<1>(4), binding<2>(11)};

void install_slot_ops(int index)
{
    const slot_binding &b = bindings[index];
    scardmgr_drv *d = scardmgr_get_drv(b.slot);
    if (!d || !d->status) return;
    d->read_sectors = b.read;
    d->write_sectors = b.write;
    d->iostat_set = reinterpret_cast<void *>(b.stat);
    d->iostat_get = reinterpret_cast<void *>(b.get);
    d->iostat2_set = reinterpret_cast<void *>(b.stat2nd);
    d->iostat2_get = reinterpret_cast<void *>(b.get2nd);
    d->boot_copy = reinterpret_cast<void *>(b.boot);
    d->fsi_write = reinterpret_cast<void *>(b.fsi_write);
    d->fsi_switch = reinterpret_cast<void *>(b.fsi_switch);
    d->fsi_mode = reinterpret_cast<void *>(b.fsi_pending);
    d->fsi_free = reinterpret_cast<void *>(b.fsi_free);
    d->fsi_flush = reinterpret_cast<void *>(b.fsi_flush);
}

}  // namespace

extern "C" {

int sdprf_init(int index)
{
    if (!valid(index)) return -1;
    log_printf("Initialize SD%d block driver ...", index);
    sdprf_ctx &x = ctx[index];
    memset(&x, 0, sizeof x);
    T_CMTX cm = {TA_TFIFO, 0};
    ER_ID m = acre_mtx(&cm);
    if (m < 0) return -1;
    x.mutex = m;
    x.ops = kit_ops;
    if (get_mpl_align_buf_heap(reinterpret_cast<void **>(&x.bounce), &x.bounce_raw, 4 * SECTOR, 4 * SECTOR, 1) != 0)
        return -1;
    if (pdm_open_disk(disk_tbl_init, static_cast<PF_U32>(index), &x.disk) != 0) {
        log_printf("pdm_open_disk failed");
        return -1;
    }
    if (pdm_open_partition(x.disk, 0, &x.part) != 0) {
        log_printf("pdm_open_partition failed");
        return -1;
    }
    UW v[4] = {FAT_PAGES, DATA_PAGES, FAT_BUFS, DATA_BUFS};
    if (!cache_from_cmdline(x, v)) {
        v[0] = FAT_PAGES, v[1] = DATA_PAGES, v[2] = FAT_BUFS, v[3] = DATA_BUFS;
        const UW pages = FAT_PAGES + DATA_PAGES;
        if (get_mpl_align_buf_heap(&x.pages, &x.pages_raw, pages * SECTOR, SECTOR, 1) != 0 ||
            get_mpl_align_buf_heap(&x.desc, &x.desc_raw, pages * 40u, SECTOR, 1) != 0)
            log_printf("sdprf_init() - get_align_buf failed!");
    }
    log_printf("sdprf2 - fat pages:%d, dat pages:%d, fat buf:%d, data buf:%d", (int)v[0], (int)v[1], (int)v[2],
               (int)v[3]);
    x.cache = {x.desc, x.pages, static_cast<PF_U16>(v[0]), static_cast<PF_U16>(v[1]), v[2], v[3]};
    x.drv.p_part = x.part;
    x.drv.cache = &x.cache;
    x.ready = 1;
    install_slot_ops(index);
    return 0;
}

PF_DRV_TBL *sdprf_drive_entry(int index) { return valid(index) && ctx[index].ready ? &ctx[index].drv : nullptr; }

int sdprf2_pread(int index, void *buf, UW start, UW count, UW *done)
{
    sd_host *h;
    sdmmc_card *c;
    if (done) *done = 0;
    UW at;
    if (!window(index, start, count, &at)) return -1;
    if (!present(index, &h, &c)) {
        log_printf("sdprf2_pread() called when card is absent");
        return -1;
    }
    if (!buf || !count || !done) return -1;
    const UW t0 = now_ms();
    sdprf_ctx &x = ctx[index];
    if (fsi_hit(x, start, count) && x.fsi_valid) {
        fsi_lock(x);
        memcpy(buf, x.fsi, SECTOR);
        fsi_unlock(x);
        *done = 1;
        stamp(index);
        return 0;
    }
    lock(index);
    int r = read_split(index, h, c, static_cast<UB *>(buf), at, count, done);
    unlock(index);
    stamp(index);
    account(index, false, count, t0);
    if (r != 0) {
        log_printf("sdprf2_pread() failed (%d)", r);
        return -1;
    }
    return 0;
}

int sd_pread(int index, void *buf, UW start, UW count)
{
    sd_host *h;
    sdmmc_card *c;
    UW at;
    if (!window(index, start, count, &at)) return -1;
    if (!present(index, &h, &c)) {
        log_printf("sd_pread() called when card is absent");
        return -1;
    }
    if (!buf || !count) return -1;
    UW done;
    const UW t0 = now_ms();
    lock(index);
    int r = read_split(index, h, c, static_cast<UB *>(buf), at, count, &done);
    unlock(index);
    account(index, false, count, t0);
    if (r != 0) {
        log_printf("sd_pread() failed (%d)", r);
        return -1;
    }
    return 0;
}

// The kit's write never issues a single-block write for a multi-sector transfer (cards write
// multi-block runs far faster): a lone last sector is written together with the sector before
// it, which is written again with the same data.
int sdprf2_pwrite(int index, const void *buf, UW start, UW count, UW *done)
{
    sd_host *h;
    sdmmc_card *c;
    if (done) *done = 0;
    UW at;
    if (!window(index, start, count, &at)) return -1;
    if (!present(index, &h, &c)) {
        log_printf("sdprf2_pwrite() called when card is absent");
        return -1;
    }
    if (!buf || !count || !done) return -1;
    const UB *b = static_cast<const UB *>(buf);
    UB *bounce = ctx[index].bounce;
    int r = 0;
    const UW t0 = now_ms();
    sdprf_ctx &x = ctx[index];
    if (fsi_hit(x, start, count)) {
        fsi_lock(x);
        memcpy(x.fsi, b, SECTOR);
        x.fsi_valid = x.fsi_pending = 1;
        const bool defer = ++x.fsi_count < FSI_DEFER;
        if (!defer) x.fsi_count = x.fsi_pending = 0;
        fsi_unlock(x);
        stamp(index);
        if (defer) {
            *done = 1;
            return 0;
        }
    }
    lock(index);
    if (count == 1) {
        const UB *src = b;
        if (crosses(b)) {
            memcpy(bounce, b, SECTOR);
            src = bounce;
        }
        r = sdmmc_write_single(h, c, card_addr(c, at), src);
        if (r == 0) *done = 1;
    } else {
        UW i = 0;
        while (i < count && r == 0) {
            UW remaining = count - i, n = room(b + i * SECTOR);
            const UB *src;
            UW chunk;
            if (remaining == 1) {
                memcpy(bounce, b + (i - 1) * SECTOR, 2 * SECTOR);
                i--;
                src = bounce;
                chunk = 2;
            } else if (n < 2) {
                memcpy(bounce, b + i * SECTOR, 2 * SECTOR);
                src = bounce;
                chunk = 2;
            } else {
                src = b + i * SECTOR;
                chunk = n < remaining ? n : remaining;
            }
            r = sdmmc_write_multi(h, c, card_addr(c, at + i), src, chunk);
            if (r == 0) i += chunk;
        }
        *done = i;
    }
    unlock(index);
    stamp(index);
    account(index, true, count, t0);
    if (r != 0) {
        log_printf("sdprf2_pwrite() failed (%d)", r);
        return -1;
    }
    return 0;
}

int sd_pwrite(int index, const void *buf, UW start, UW count)
{
    sd_host *h;
    sdmmc_card *c;
    UW at;
    if (!window(index, start, count, &at)) return -1;
    if (!present(index, &h, &c)) {
        log_printf("sd_pwrite() called when card is absent");
        return -1;
    }
    if (!buf || !count) return -1;
    const UB *b = static_cast<const UB *>(buf);
    UB *bounce = ctx[index].bounce;
    int r = 0;
    const UW t0 = now_ms();
    lock(index);
    for (UW i = 0; i < count && r == 0;) {
        const UB *p = b + i * SECTOR;
        if (crosses(p)) {
            memcpy(bounce, p, SECTOR);
            r = sdmmc_write_single(h, c, card_addr(c, at + i), bounce);
            i++;
            continue;
        }
        UW n = room(p);
        if (n > count - i) n = count - i;
        r = n == 1 ? sdmmc_write_single(h, c, card_addr(c, at + i), p)
                   : sdmmc_write_multi(h, c, card_addr(c, at + i), p, n);
        i += n;
    }
    unlock(index);
    account(index, true, count, t0);
    if (r != 0) {
        log_printf("sd_pwrite() failed (%d)", r);
        return -1;
    }
    return 0;
}

int sd_erase(int index, UW start, UW count)
{
    sd_host *h;
    sdmmc_card *c;
    UW at;
    if (!window(index, start, count, &at)) return -1;
    if (!present(index, &h, &c)) return -1;
    // A count of 0 would make the end address start - 1 and erase up to the end of the card.
    if (count < 1 || at + count < at) return -1;
    lock(index);
    const UW a = card_addr(c, at), e = card_addr(c, at + count - 1);
    int r = 0;
    if (c->sd) {
        r = sdmmc_erase_start(h, c, a);
        if (r == 0) r = sdmmc_erase_end(h, c, e);
    } else if (c->mmc) {
        r = sdmmc_erase_group_start(h, c, a);
        if (r == 0) r = sdmmc_erase_group_end(h, c, e);
    }
    if (r == 0) r = sdmmc_erase(h, c);
    unlock(index);
    if (r != 0) {
        log_printf("sd_erase() failed (%d)", r);
        return -1;
    }
    return 0;
}

int sdprf_disk_info(int index, PDM_DISK_INFO *out)
{
    sd_host *h;
    sdmmc_card *c;
    if (!out || !present(index, &h, &c) || !c->initialised) return -1;
    const UW total = drive_sectors(index, c), mib = total / 2048u;
    const geometry *g = geo;
    while (mib > g->max_mib) g++;
    memset(out, 0, sizeof *out);
    out->total_sectors = total;
    out->cylinders = static_cast<PF_U16>(total / g->heads / g->spt);
    out->heads = g->heads;
    out->sectors_per_track = g->spt;
    out->bytes_per_sector = SECTOR;
    c->wp = static_cast<UB>(h->ops.get_ro(h, c) ? 1 : 0);
    out->media_attr = PDM_MEDIA_REMOVABLE | (c->wp ? PDM_MEDIA_WRITE_PROTECT : 0u);
    return 0;
}

int sdprf_check_format(int index)
{
    sd_host *h;
    sdmmc_card *c;
    if (!present(index, &h, &c)) {
        log_printf("sdprf_check_format() called while card is absent!");
        return -1;
    }
    sdprf_ctx &x = ctx[index];
    UB *scratch = x.bounce + 2 * SECTOR;
    INT type = 0;
    memset(x.boot, 0, sizeof x.boot);
    memset(x.mbr, 0, sizeof x.mbr);
    if (sd_pread(index, scratch, 0, 1) != 0 || scratch[510] != 0x55 || scratch[511] != 0xaa) {
        c->fs_type = 0;
        return 0;
    }
    memcpy(x.mbr, scratch, SECTOR);
    UW part_start = 0;
    type = boot_type(x.mbr);
    if (type != 0) {
        memcpy(x.boot, x.mbr, sizeof x.boot);
        memset(x.mbr, 0, sizeof x.mbr);
    } else {
        part_start = rd_le32(x.mbr + 454);
        if (part_start != 0 && part_start <= drive_sectors(index, c)) {
            if (sd_pread(index, scratch, part_start, 1) != 0) {
                c->fs_type = 0;
                return 0;
            }
            memcpy(x.boot, scratch, SECTOR);
        } else {
            part_start = 0;
        }
        type = boot_type(x.boot);
    }
    // A volume left dirty by a removal mid-write is declared clean again at insertion, without
    // checking it; the kit keeps no state of its own about the flag.
    if (type == 7 && rd_le16(x.boot + 106) == 2) {
        memcpy(scratch, x.boot, SECTOR);
        scratch[106] = scratch[107] = 0;
        if (sd_pwrite(index, scratch, part_start, 1) != 0) {
            log_printf("Clear dirty bit fail!");
            type = 0;
        } else {
            x.boot[106] = x.boot[107] = 0;
        }
    }
    x.part_start = part_start;
    c->fs_type = type;
    return 0;
}

int sdprf_unmount(int index)
{
    if (!valid(index) || !ctx[index].ready) return -1;
    PF_DRV_TBL &d = ctx[index].drv;
    if (!(d.stat & PF_DRV_STAT_MOUNTED)) return 0;
    if (pf_unmount(d.drive, 1) != 0) {
        log_printf("pf_unmount failed");
        return -1;
    }
    return 0;
}

int sdprf_card_changed(int index)
{
    sd_host *h;
    sdmmc_card *c;
    if (!valid(index) || !ctx[index].ready) return -1;
    sdprf_ctx &x = ctx[index];
    if (!present(index, &h, &c) || !c->rca || !(c->sd || c->mmc)) {
        pdm_disk_notify_media_eject(x.disk);
        sdprf_unmount(index);
        saved_fsi_mode[index] = x.fsi_mode;
        if (x.fsi_mode) {
            // the card is gone: what the cache held cannot reach it any more
            x.fsi_pending = x.fsi_count = 0;
            sdprf_fsi_cache_set(index, 0);
        }
        return 0;
    }
    pdm_disk_notify_media_insert(x.disk);
    const int r = sdprf_check_format(index);
    if (saved_fsi_mode[index]) sdprf_fsi_cache_set(index, 1);
    return r;
}

int sdprf_copy_boot_sector(int index, UB *out512)
{
    if (!valid(index) || !ctx[index].ready || !out512) return -1;
    memcpy(out512, ctx[index].boot, SECTOR);
    return 0;
}

int sdprf2_iostat_set(int index, int on)
{
    if (!valid(index)) return -1;
    sdprf_ctx &x = ctx[index];
    if (on) memset(&x.stat, 0, sizeof x.stat);
    x.stat_on = on ? 1 : 0;
    return 0;
}

int sdprf2_iostat_get(int index, UW *rd, UW *wr, UW *rms, UW *wms, UW *rh, UW *wh)
{
    if (!valid(index) || !ctx[index].stat_on) return -1;
    return stat_get(&ctx[index].stat, rd, wr, rms, wms, rh, wh);
}

int sdprf2_iostat_2nd_set(int index, int on)
{
    if (!valid(index)) return -1;
    sdprf_ctx &x = ctx[index];
    const ID pool = MPL_ID_CACHED;   // memory pool 1
    if (on) {
        if (!x.stat2) {
            VP p = nullptr;
            if (pget_mpl(pool, sizeof(iostat_block), &p) != E_OK || !p) {
                log_printf("pget_mpl() failed insdprf2_iostat_2nd_set");
                return -1;
            }
            x.stat2 = static_cast<iostat_block *>(p);
        }
        memset(x.stat2, 0, sizeof *x.stat2);
        x.stat2_on = 1;
        return 0;
    }
    x.stat2_on = 0;
    if (x.stat2) rel_mpl(pool, x.stat2);
    x.stat2 = nullptr;
    return 0;
}

int sdprf2_iostat_2nd_get(int index, UW *rd, UW *wr, UW *rms, UW *wms, UW *rh, UW *wh)
{
    if (!valid(index) || !ctx[index].stat2_on || !ctx[index].stat2) return -1;
    return stat_get(ctx[index].stat2, rd, wr, rms, wms, rh, wh);
}

int sdprf_format(int index, PDM_DISK *, const char *options)
{
    sd_host *h;
    sdmmc_card *c;
    if (!present(index, &h, &c) || !c->initialised) return -1;
    c->wp = static_cast<UB>(h->ops.get_ro(h, c) ? 1 : 0);
    if (c->wp) return -1;
    const UW total = drive_sectors(index, c);
    return fat_format_medium(options ? options : "", total, 1, bindings[index].write) == 0 ? 0 : -1;
}

int sdprf_format_drive(int index, const char *options)
{
    if (!valid(index) || !ctx[index].ready) return -1;
    sdprf_ctx &x = ctx[index];
    if (x.drv.stat & PF_DRV_STAT_MOUNTED) pf_unmount(x.drv.drive, 1);
    const int r = sdprf_format(index, x.disk, options);
    if (r != 0) log_printf("pf_format failed");
    pdm_disk_notify_media_insert(x.disk);
    sdprf_check_format(index);
    return r;
}

int sdprf_fsi_cache_set(int index, int on)
{
    if (!valid(index)) return -1;
    sdprf_ctx &x = ctx[index];
    if (on) {
        if (!x.fsi_mutex) {
            T_CMTX m = {TA_TFIFO, 0};
            ER_ID id = acre_mtx(&m);
            if (id < 0) return -1;
            x.fsi_mutex = static_cast<ID>(id);
        }
        // the flusher's cyclic handler hands the drive back here a second after its last write
        flusher_set_callback(slot_of(index), bindings[index].flusher);
        x.fsi_mode = 1;
        return 0;
    }
    x.fsi_mode = 0;
    x.fsi_valid = 0;
    sdprf_fsi_cache_flush(index);
    return 0;
}

// Hands the held sector to the flusher task, which writes it through the locked write.
int sdprf_fsi_cache_flush_from(int index, int from_irq)
{
    if (!valid(index)) return -1;
    sdprf_ctx &x = ctx[index];
    if (!x.fsi_pending) return 0;
    x.fsi_msg[0] = static_cast<UW>(slot_of(index));
    x.fsi_msg[1] = static_cast<UW>(reinterpret_cast<uintptr_t>(x.fsi));
    x.fsi_msg[2] = fsi_sector(x);
    x.fsi_msg[3] = 1;
    if (flusher_request(x.fsi_msg, from_irq) != 0) return -1;
    x.fsi_pending = x.fsi_count = 0;
    return 0;
}

int sdprf_fsi_cache_flush(int index) { return sdprf_fsi_cache_flush_from(index, sns_ctx() ? 1 : 0); }

int sdprf_fsi_cache_mode(int index) { return valid(index) ? static_cast<int>(ctx[index].fsi_mode) : -1; }

int sdprf_fsi_locked_write(int index, const void *buf, UW start, UW count)
{
    if (!valid(index) || !ctx[index].fsi_mode) return -1;
    sdprf_ctx &x = ctx[index];
    fsi_lock(x);
    const int r = sd_pwrite(index, buf, start, count);
    fsi_unlock(x);
    return r;
}

int sdprf_fsi_free_clusters(int index)
{
    if (!valid(index)) return -1;
    sdprf_ctx &x = ctx[index];
    sd_host *h;
    sdmmc_card *c;
    if (!x.fsi_mode || !x.fsi_valid || !card_of(index, &h, &c) || (c->fs_type != 11 && c->fs_type != 12)) return -1;
    fsi_lock(x);
    const UW n = rd_le32(x.fsi + 488);
    fsi_unlock(x);
    return static_cast<int>(n);
}

void sdprf_iostat_print(const UW read_hist[16], const UW write_hist[16], UW bytes_read, UW read_ms,
                        UW bytes_written, UW write_ms)
{
    const char *dashes = "-----------------------------------";
    for (int w = 0; w < 2; w++) {
        const UW *h = w == 0 ? read_hist : write_hist;
        log_printf(w == 0 ? "Read diagram:\n" : "Write diagram:\n");
        log_printf("%s", dashes);
        UW sum = 0;
        for (int i = 0; i < 16; i++) sum += h[i];
        if (sum < 100) {
            log_printf("No diagram");
        } else {
            for (int i = 0; i < 16; i++) {
                char bar[101];
                UW n = static_cast<UW>(static_cast<uint64_t>(h[i]) * 100u / sum);
                if (n > 100) n = 100;
                memset(bar, '*', n);
                bar[n] = 0;
                log_printf("[--%5d secs] %s [%d]", 1 << i, bar, (int)h[i]);
            }
        }
        log_printf("%s\n", dashes);
    }
    log_printf("IO statistics:\n");
    log_printf("%s", dashes);
    log_printf("bytes read: %u\n", (unsigned)bytes_read);
    log_printf("read time elapsed: %u ms", (unsigned)read_ms);
    log_printf("bytes writen: %u\n", (unsigned)bytes_written);
    log_printf("write time elapsed: %u ms", (unsigned)write_ms);
    log_printf("Read throughput: %f Mbit/sec", read_ms ? bytes_read * 8.0 / read_ms / 1000.0 : 0.0);
    log_printf("Write throughput: %f Mbit/sec", write_ms ? bytes_written * 8.0 / write_ms / 1000.0 : 0.0);
    log_printf("%s", dashes);
}

}  // extern "C"
