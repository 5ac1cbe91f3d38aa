// The sector-media device and its partitions: the card or eMMC the camera boots from, with the
// firmware and media partitions the meta table places on it.
#include "storage/smedia.h"

#include <stdint.h>
#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "core/os.h"
#include "sd/sdmmc.h"
#include "storage/nand.h"
#include "storage/flnand.h"

extern "C" {
UW g_part_dev[PART_MAX];
}

namespace {

constexpr UW SECTOR = SM_SECTOR_SIZE;
constexpr UW PTB_SECTORS = PTB_SIZE / SECTOR;
constexpr UW META_SECTORS = META_SIZE / SECTOR;
constexpr UW ERASE_CHUNK = 2048;   // sectors per write of the zero buffer
constexpr UW MAX_RETRIES = 3;

sm_part_table sm;
// On a NAND boot: the firmware partitions' places in NAND blocks, from the meta table.
meta_part_entry nand_part[PART_MAX];
UW nand_parts_known;
struct fw_bad_list {
    UW count;
    UW *list;   // absolute block numbers, from the heap
    void *list_raw;
    UW scanned;
};
fw_bad_list bad_lists[PART_FW_MAX];
ID suspended_by;   // 0: not suspended
UW suspend_depth;
UB sector_buf[SECTOR] __attribute__((aligned(32)));
UB meta_buf[META_SIZE] __attribute__((aligned(32)));

// ---- SD host as the medium ----

sd_host *sd_h;
sdmmc_card *sd_c;
UB sd_bounce[SECTOR] __attribute__((aligned(32)));

// The controller's DMA reaches DRAM only, in windows of 512 KB; anything else goes through the
// bounce sector.
constexpr UW DRAM_LO = 0xc0000000u, DRAM_HI = 0xcfffffffu, WINDOW = 0x80000u;

UW addr_of(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

UW direct_run(const void *p, UW count)
{
    const UW a = addr_of(p);
    if (a < DRAM_LO || a > DRAM_HI - SECTOR + 1 || (a & 3u) != 0) return 0;
    UW n = (WINDOW - (a & (WINDOW - 1))) / SECTOR;
    return n < count ? n : count;
}

UW card_addr(UW sector) { return sd_c->block_addr ? sector : sector * SECTOR; }

int sd_read(void *buf, UW sector, UW count)
{
    UB *p = static_cast<UB *>(buf);
    while (count > 0) {
        UW n = direct_run(p, count);
        int r;
        if (n == 0) {
            n = 1;
            r = sdmmc_read_single(sd_h, sd_c, card_addr(sector), sd_bounce);
            if (r == 0) memcpy(p, sd_bounce, SECTOR);
        } else {
            r = n == 1 ? sdmmc_read_single(sd_h, sd_c, card_addr(sector), p)
                       : sdmmc_read_multi(sd_h, sd_c, card_addr(sector), p, n);
        }
        if (r != 0) return r;
        p += n * SECTOR;
        sector += n;
        count -= n;
    }
    return 0;
}

int sd_write(const void *buf, UW sector, UW count)
{
    const UB *p = static_cast<const UB *>(buf);
    while (count > 0) {
        UW n = direct_run(p, count);
        int r;
        if (n == 0) {
            n = 1;
            memcpy(sd_bounce, p, SECTOR);
            r = sdmmc_write_single(sd_h, sd_c, card_addr(sector), sd_bounce);
        } else {
            r = n == 1 ? sdmmc_write_single(sd_h, sd_c, card_addr(sector), p)
                       : sdmmc_write_multi(sd_h, sd_c, card_addr(sector), p, n);
        }
        if (r != 0) return r;
        p += n * SECTOR;
        sector += n;
        count -= n;
    }
    return 0;
}

int sd_attach(UW slot, UW *total)
{
    sd_h = sdmmc_get_slot(slot);
    if (sd_h == nullptr) return -1;
    sd_c = &sd_h->card[0];
    if (!sd_h->ops.get_cd(sd_h, sd_c) || sdmmc_init_card(sd_h, sd_c, MAX_RETRIES, 0) != 0) {
        log_printf("%s: sdmmc_init_card fail", "sm_dev_init");
        return -1;
    }
    const uint64_t sectors = sd_c->capacity / SECTOR;
    *total = sectors > 0xffffffffu ? 0xffffffffu : UW(sectors);
    return 0;
}

// ---- partitions ----

bool in_range(int id, UW sector, UW count)
{
    if (id < 0 || id >= PART_MAX) return false;
    const sm_part_entry &e = sm.part[id];
    return count <= e.nsec && sector <= e.nsec - count;
}

// While the service is suspended the suspending task holds the SM mutex for the whole
// suspension (the kernel's mutexes do not nest, so its own accesses go on under the hold it
// already has). Another task's access waits for the mutex, that is for the suspension to end,
// and keeps it for the access, so that a new suspension cannot start under it. True when the
// caller took the mutex (op_leave gives it back).
bool op_enter(const char *what)
{
    if (suspended_by == 0) return false;
    ID me = 0;
    if (get_tid(&me) != E_OK) {
        log_printf("%s: get task id failed!!", what);
        return false;
    }
    return me != suspended_by && loc_mtx(sm.mutex) == E_OK;
}

void op_leave(bool held)
{
    if (held) unl_mtx(sm.mutex);
}

int medium_read(void *buf, UW sector, UW count)
{
    if (sm.ops.read == nullptr) return -1;
    return sm.ops.read(buf, sector, count);
}

int medium_write(const void *buf, UW sector, UW count)
{
    if (sm.ops.write == nullptr) return -1;
    return sm.ops.write(buf, sector, count);
}

int finish_init(int type, UW total)
{
    sm.type = UW(type);
    sm.total_sectors = total;
    sm.part[PART_BST] = {0, (g_default_part_sizes[PART_BST] + SECTOR - 1) / SECTOR};
    sm.part[PART_PTB] = {sm.part[PART_BST].nsec, (g_default_part_sizes[PART_PTB] + SECTOR - 1) / SECTOR};
    if (medium_read(meta_buf, sm.part[PART_PTB].ssec + PTB_SECTORS, META_SECTORS) != 0 ||
        fwrec_get_u32(meta_buf + 320) != META_MAGIC || !meta_crc_ok(meta_buf)) {
        log_printf("Secotr-Media get_meta fail\r\n");
        return -1;
    }
    meta_table m;
    meta_parse(meta_buf, &m);
    for (int i = 0; i < PART_MAX; i++) {
        g_part_dev[i] = m.part_dev[i];
        if (m.part_dev[i] != PART_DEV_SM && i != PART_PTB) continue;
        // a partition the meta places past the medium's end is left without sectors
        if (m.part[i].nblk > total || m.part[i].sblk > total - m.part[i].nblk) continue;
        sm.part[i] = {m.part[i].sblk, m.part[i].nblk};
    }
    T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID mtx = acre_mtx(&cm);
    if (mtx < 0) return -1;
    sm.mutex = mtx;
    sm.initialised = 1;
    return 0;
}

int init_fail(int rc)
{
    log_printf("Secotr-Media initial failure: %d", rc);
    memset(&sm, 0, sizeof sm);
    return rc;
}

}  // namespace

extern "C" {

int sm_dev_init(int type)
{
    if (type < 0) return -1;   // the camera did not boot from a sector medium
    memset(&sm, 0, sizeof sm);
    suspended_by = 0;
    suspend_depth = 0;
    sm.sector_size = SECTOR;
    UW total = 0;
    if (type == SM_DEV_SD0 || type == SM_DEV_SD1) {
        if (sd_attach(UW(type - SM_DEV_SD0), &total) != 0) return init_fail(-1);
        sm.ops = {.read = sd_read, .write = sd_write};
    } else {
        // The NFTL partitions come in through sm_dev_init_medium once the NFTL serves them.
        return init_fail(-1);
    }
    const int rc = finish_init(type, total);
    return rc == 0 ? 0 : init_fail(rc);
}

int sm_dev_init_medium(int type, const sm_medium_ops *ops, UW total_sectors)
{
    if (ops == nullptr || ops->read == nullptr || ops->write == nullptr) return init_fail(-1);
    memset(&sm, 0, sizeof sm);
    suspended_by = 0;
    suspend_depth = 0;
    sm.sector_size = SECTOR;
    sm.ops = *ops;
    const int rc = finish_init(type, total_sectors);
    return rc == 0 ? 0 : init_fail(rc);
}

sm_part_table *sm_get_part_table(void) { return &sm; }

sm_part_entry *sm_get_part_entry(int id) { return id >= 0 && id < PART_MAX ? &sm.part[id] : nullptr; }

UW sm_get_part_sectors(int id)
{
    if (id == PART_ALL) return flnand_nftl_sectors(2);
    return id >= 0 && id < PART_MAX ? sm.part[id].nsec : 0;
}

UW sm_get_total_sectors(int type)
{
    switch (type) {
    case SM_DEV_NFTL_STG: return flnand_nftl_sectors(2);
    case SM_DEV_NFTL_RAW: return flnand_nftl_sectors(1);
    case SM_DEV_SD0:
    case SM_DEV_SD1: return sm.initialised && sm.type == UW(type) ? sm.total_sectors : 0;
    default: return 0;
    }
}

int sm_is_initialized(void) { return sm.initialised ? 1 : 0; }

// The boot loader fills the device table the same way: a code the meta table leaves 0 is the
// boot medium's. The entries are kept in blocks for the firmware-partition readers and, in
// 512-byte sectors, in the partition table, so that sizes read alike on both kinds of boot
// (the partition reads themselves stay refused: there is no sector medium).
int sm_nand_boot_init(void)
{
    nand_parts_known = 0;
    for (fw_bad_list &l : bad_lists) {
        if (l.list_raw) rel_mpl_align_buf_heap(l.list_raw, 1);
        l = fw_bad_list{};
    }
    if (!flnand_is_boot_device() || sm.initialised) return -1;
    const nand_dev *d = nand_get_dev();
    if (d == nullptr || !d->present) return -1;
    const UW spb = d->ppb * d->page_size / SECTOR, blocks = d->total_blocks;
    // a chip without a sound meta table is reported by the NFTL's layout check
    if (spb == 0 || flnand_meta_read(meta_buf) != 0 || fwrec_get_u32(meta_buf + 320) != META_MAGIC ||
        !meta_crc_ok(meta_buf))
        return -1;
    meta_table m;
    meta_parse(meta_buf, &m);
    for (int i = 0; i < PART_MAX; i++) {
        g_part_dev[i] = m.part_dev[i] != PART_DEV_DEFAULT ? m.part_dev[i] : UW(PART_DEV_NAND);
        nand_part[i] = meta_part_entry{};
        sm.part[i] = sm_part_entry{};
        if (g_part_dev[i] != PART_DEV_NAND && g_part_dev[i] != PART_DEV_ONENAND) continue;
        // an entry reaching past the chip's end places nothing
        if (m.part[i].nblk > blocks || m.part[i].sblk > blocks - m.part[i].nblk) continue;
        nand_part[i] = m.part[i];
        sm.part[i] = {m.part[i].sblk * spb, m.part[i].nblk * spb};
    }
    nand_parts_known = 1;
    return 0;
}

int sm_fw_part_blocks(int id, UW *start_block, UW *blocks)
{
    if (id < 0 || id >= PART_MAX || !start_block || !blocks || !nand_parts_known || nand_part[id].nblk == 0) return -1;
    *start_block = nand_part[id].sblk;
    *blocks = nand_part[id].nblk;
    return 0;
}

int sm_part_read(int id, void *buf, UW sector, UW count)
{
    if (!sm.initialised || !in_range(id, sector, count)) return -1;
    const bool held = op_enter("sm_op_lock");
    const int r = medium_read(buf, sm.part[id].ssec + sector, count);
    op_leave(held);
    return r;
}

int sm_part_write(int id, const void *buf, UW sector, UW count)
{
    if (!sm.initialised || !in_range(id, sector, count)) return -1;
    const bool held = op_enter("sm_op_lock");
    const int r = medium_write(buf, sm.part[id].ssec + sector, count);
    op_leave(held);
    return r;
}

int sm_part_erase(int id, int)
{
    if (!sm.initialised || id < 0 || id >= PART_MAX) return -1;
    void *zero = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&zero, &raw, ERASE_CHUNK * SECTOR, 1024 * 1024, 1) != 0) return -1;
    memset(zero, 0, ERASE_CHUNK * SECTOR);
    int r = 0;
    for (UW s = 0; s < sm.part[id].nsec && r == 0; s += ERASE_CHUNK) {
        const UW left = sm.part[id].nsec - s;
        r = sm_part_write(id, zero, s, left < ERASE_CHUNK ? left : ERASE_CHUNK);
    }
    rel_mpl_align_buf_heap(raw, 1);
    return r;
}

int sm_svc_suspend(ID task)
{
    if (suspended_by != 0 && suspended_by != task) {
        log_printf("%s failed: service has been suspended for %s!", "sm_svc_suspend", task_name_get(suspended_by));
        return -1;
    }
    if (!sm.initialised) return -1;
    if (suspended_by == 0 && loc_mtx(sm.mutex) != E_OK) return -1;
    suspended_by = task;
    suspend_depth++;
    return 0;
}

int sm_svc_resume(ID task)
{
    if (suspended_by == 0 || suspended_by != task) return -1;
    if (--suspend_depth == 0) {
        suspended_by = 0;
        unl_mtx(sm.mutex);
    }
    return 0;
}

int sm_sector_read(UW offset, void *buf, UW size)
{
    if (!sm.initialised) return -1;
    UB *out = static_cast<UB *>(buf);
    UW done = 0;
    while (done < size) {
        const UW at = offset + done, sector = at / SECTOR, skip = at % SECTOR;
        if (skip == 0 && size - done >= SECTOR) {
            const UW n = (size - done) / SECTOR;
            if (medium_read(out + done, sector, n) != 0) return -1;
            done += n * SECTOR;
            continue;
        }
        if (medium_read(sector_buf, sector, 1) != 0) return -1;
        UW n = SECTOR - skip;
        if (n > size - done) n = size - done;
        memcpy(out + done, sector_buf + skip, n);
        done += n;
    }
    return int(done);
}

int sm_fw_part_check(int id)
{
    static UB ptb[PTB_SIZE] __attribute__((aligned(32)));
    if (flprog_get_ptb(ptb) != 0) return -7;
    if (id < 0 || id >= PART_FW_MAX) return -1;
    fw_part_entry e;
    fw_part_entry_parse(ptb + id * PTB_ENTRY_SIZE, &e);
    if (e.magic != PTB_MAGIC) return -1;
    if (!ptb_entry_has_image(&e)) return -2;
    if (e.flag & PTB_ENTRY_FLAG_INVALID) return -4;
    return 0;
}

// The bad blocks of a NAND firmware partition, listed once so that its readers stop asking
// the NAND layer block by block; sector media have none.
int sm_fw_part_bb_scan(int id)
{
    if (id < 0 || id >= PART_FW_MAX) return -1;
    fw_bad_list &l = bad_lists[id];
    if (l.scanned || g_part_dev[id] == PART_DEV_SM || !nand_parts_known || nand_part[id].nblk == 0) return 0;
    const UW first = nand_part[id].sblk, n = nand_part[id].nblk;
    void *a = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&a, &raw, n * sizeof(UW), 32, 1) != 0 || a == nullptr) {
        log_printf("FW_PART bb scan get align_buf fail");
        return -1;
    }
    l.list = static_cast<UW *>(a);
    l.list_raw = raw;
    l.count = 0;
    for (UW b = first; b < first + n; b++)
        if (flnand_fw_is_bad_block(id, b)) l.list[l.count++] = b;
    l.scanned = 1;
    return 0;
}

int sm_fw_is_bad_block(int id, UW block)
{
    if (id < 0 || id >= PART_FW_MAX || g_part_dev[id] == PART_DEV_SM) return 0;
    const fw_bad_list &l = bad_lists[id];
    if (l.scanned && block >= nand_part[id].sblk && block - nand_part[id].sblk < nand_part[id].nblk) {
        for (UW i = 0; i < l.count; i++)
            if (l.list[i] == block) return 1;
        return 0;
    }
    return flnand_fw_is_bad_block(id, block);
}

int sm_fw_count_bad(int id, UW *first, UW *last)
{
    int bad = 0;
    for (UW b = *first; b <= *last; b++)
        if (sm_fw_is_bad_block(id, b)) {
            bad++;
            (*last)++;
        }
    return bad;
}

UW sm_fw_part_offset(int id)
{
    if (id < 0 || id >= PART_MAX) return 0;
    if (g_part_dev[id] == PART_DEV_SM) return sm.part[id].ssec * SECTOR;
    return flnand_part_offset(id);
}

int sm_fw_advance(int id, UW *block, UW *page, UW pages)
{
    const UW ppb = g_part_dev[id] == PART_DEV_SM ? SM_PAGES_PER_BLOCK : flnand_pages_per_block();
    if (ppb == 0) return -1;
    UW at = *page + pages;
    while (at >= ppb) {
        at -= ppb;
        do (*block)++;
        while (sm_fw_is_bad_block(id, *block));
    }
    *page = at;
    return 0;
}

int sm_fw_read_pages(UW block, UW page, UW pages, void *buf) { return flnand_fw_read_pages(block, page, pages, buf); }

int sm_fw_part_read(int id, UW offset, void *buf, UW size)
{
    if (id < 0 || id >= PART_MAX) return -1;
    switch (g_part_dev[id]) {
    case PART_DEV_SM:
        if (!sm.initialised) {
            log_printf("SM part %d is not init", id);
            return -1;
        }
        if (offset > sm.part[id].nsec * SECTOR || size > sm.part[id].nsec * SECTOR - offset) return -1;
        return sm_sector_read(sm.part[id].ssec * SECTOR + offset, buf, size);
    case PART_DEV_NAND:
    case PART_DEV_ONENAND:
        // bounded there by the partition's last good block
        return flnand_fw_part_read(id, offset, buf, size);
    default: return -1;
    }
}

int flprog_get_ptb(unsigned char *ptb)
{
    if (sm.initialised) {
        if (medium_read(ptb, sm.part[PART_PTB].ssec, PTB_SECTORS) == 0) return 0;
    } else if (flnand_is_boot_device()) {
        if (flnand_ptb_read(ptb) == 0) return 0;
    } else {
        log_printf("Unknow boot source.");
    }
    log_printf("Get ptb failed");
    return -1;
}

int flprog_set_ptb(const unsigned char *ptb)
{
    static UB out[PTB_SIZE] __attribute__((aligned(32)));
    ptb_table t;
    ptb_parse(ptb, &t);
    ptb_sanitize(&t);
    ptb_pack(&t, out);
    int r = -1;
    if (sm.initialised) r = medium_write(out, sm.part[PART_PTB].ssec, PTB_SECTORS);
    else if (flnand_is_boot_device()) r = flnand_ptb_write(out);
    else log_printf("Unknow boot source.");
    if (r != 0) {
        log_printf("Set ptb failed");
        return -1;
    }
    return 0;
}

int flprog_get_meta(unsigned char *meta)
{
    if (sm.initialised) {
        if (medium_read(meta, sm.part[PART_PTB].ssec + PTB_SECTORS, META_SECTORS) == 0) return 0;
    } else if (flnand_is_boot_device()) {
        if (flnand_meta_read(meta) == 0) return 0;
    } else {
        log_printf("Unknow boot source.");
    }
    log_printf("Get meta data failed");
    return -1;
}

int flprog_set_meta(const unsigned char *meta)
{
    static UB out[META_SIZE] __attribute__((aligned(32)));
    memcpy(out, meta, META_SIZE);
    meta_seal(out);
    int r = -1;
    if (sm.initialised) r = medium_write(out, sm.part[PART_PTB].ssec + PTB_SECTORS, META_SECTORS);
    else if (flnand_is_boot_device()) r = flnand_meta_write(out);
    else log_printf("Unknow boot source.");
    if (r != 0) {
        log_printf("set meta failed");
        return -1;
    }
    return 0;
}

}  // extern "C"
