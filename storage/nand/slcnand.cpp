// The SLC NAND driver behind the flash operations table: block status and bad-block marking,
// page and sector transfers, erase, page copies, and the service suspension.
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>

#include "nand_internal.h"
#include "storage/scardmgr.h"

namespace {

// The suspension is an owner-counted lock: the owning task may suspend again (counted) and
// passes every operation; any other task waits in its operation until the owner has resumed
// as often as it suspended. The owner holds susp_mtx for the whole suspension.
struct lock_rec {
    ID op_mtx;
    UW lock_enable;
    ID owner;
    ID susp_mtx;
    UW suspended;   // suspensions held by the owner
    UB *page_buf;
    void *raw;
};

lock_rec g_lk;
// Spare buffers the controller's DMA reaches (firmware memory, never a task's stack).
alignas(32) UB g_spare[4 * 64];
alignas(32) UB g_spare2[64];
alignas(32) UB g_spare3[4 * 64];
int (*g_program)(UW, UW, UW, const void *, UW, bool);

nand_dev *dev() { return nand_get_dev(); }

uint64_t byte_addr(UW block, UW page)
{
    return (static_cast<uint64_t>(block) * dev()->ppb + page) * dev()->page_size;
}

uint64_t bank_addr(UW bank)
{
    return static_cast<uint64_t>(bank) * dev()->blocks_per_chip * dev()->ppb * dev()->page_size;
}

UW unit(UW area) { return (area == NAND_AREA_SPARE || area == NAND_AREA_SPARE_ECC) ? dev()->spare_size : dev()->page_size; }

void op_lock()
{
    if (g_lk.suspended != 0) {
        ID me = 0;
        if (get_tid(&me) != E_OK) {
            log_printf("%s: get task id failed!!", "slcnand_op_lock");
        } else if (me != g_lk.owner && g_lk.susp_mtx > 0) {
            // Wait until the suspension ends.
            loc_mtx(g_lk.susp_mtx);
            unl_mtx(g_lk.susp_mtx);
        }
    }
    if (g_lk.lock_enable)
        loc_mtx(g_lk.op_mtx);
}

void op_unlock()
{
    if (g_lk.lock_enable)
        unl_mtx(g_lk.op_mtx);
}

int logged(int r)
{
    if (r < 0)
        nand_log_error(r);
    return r;
}

int block_status_raw(UW block);

int mark_bad_locked(UW block, UW marker);

// Reads pages of one block; the ECC verdict of the controller is checked again in software.
int read_in_block(UW block, UW page, UW count, void *buf, UW area, const char *who)
{
    nand_dev *d = dev();
    if (area > 3)
        return -1;
    const UW bytes = count * unit(area);
    UW ecc = area == NAND_AREA_MAIN_ECC ? 2 : (area == NAND_AREA_SPARE_ECC ? 1 : 0);
    if (!d->h_ctl_ecc)
        ecc = 0;
    const int r = d->ctl.read(d, d, byte_addr(block, page), bytes, buf, area, ecc);
    if (r == 0) {
        if (!d->h_ctl_ecc && area != NAND_AREA_SPARE) {
            UW st = 0;
            d->ctl.read_status(d, d, byte_addr(block, page), &st);
            if ((st & 1) || !(st & 0x40))
                log_printf("%s: Internal ECC check failed!! (blk: %d, page: %d, pages: %d, status: 0x%08x)", who,
                           (int)block, (int)page, (int)count, (unsigned)st);
        }
        return 0;
    }
    if (r != FIO_ERR_ECC)
        return -1;
    if (area == NAND_AREA_MAIN_ECC) {
        bool good = true;
        UB *spare = g_spare2;
        for (UW p = 0; p < count && good; p++) {
            if (d->ctl.read(d, d, byte_addr(block, page + p), d->spare_size, spare, NAND_AREA_SPARE, 0) != 0) {
                good = false;
                break;
            }
            const UB *data = static_cast<const UB *>(buf) + p * d->page_size;
            for (UW s = 0; s < d->sectors_per_page; s++) {
                const UB *st = spare + (d->page_size == 2048 ? 16 * s + 8 : 6);
                UB code[3];
                nand_ecc_calc_512(data + 512 * s, code);
                const UB x[3] = {static_cast<UB>(code[0] ^ ~st[0]), static_cast<UB>(code[1] ^ ~st[1]),
                                 static_cast<UB>(code[2] ^ ~st[2])};
                if (nand_ecc_count_bits(x, 3) > 1) {
                    good = false;
                    break;
                }
            }
        }
        if (good)
            return 0;
    }
    return mark_bad_locked(block, 0) == 0 ? NAND_ERR_READ : NAND_ERR_MARK_BAD;
}

int check_status(UW block, bool mark, int fail_code, int nomark_code)
{
    nand_dev *d = dev();
    UW st = 0;
    if (d->ctl.read_status(d, d, byte_addr(block, 0), &st) != 0)
        return -1;
    if (st & 1) {
        if (!mark)
            return nomark_code;
        return mark_bad_locked(block, 0) == 0 ? fail_code : NAND_ERR_MARK_BAD;
    }
    if (!(st & 0x40))
        return NAND_ERR_NOT_READY;
    return 0;
}

int program_in_block(UW block, UW page, UW count, const void *buf, UW area, bool mark)
{
    nand_dev *d = dev();
    if (area > 3)
        return -1;
    UW ecc = area == NAND_AREA_MAIN_ECC ? 2 : (area == NAND_AREA_SPARE_ECC ? 1 : 0);
    if (!d->h_ctl_ecc)
        ecc = 0;
    if (d->ctl.program(d, d, byte_addr(block, page), count * unit(area), buf, area, ecc) != 0)
        return -1;
    return check_status(block, mark, NAND_ERR_PROGRAM, NAND_ERR_PROGRAM);
}

int erase_locked(UW block, bool mark)
{
    nand_dev *d = dev();
    flnand_block_erased(block);
    if (d->ctl.erase(d, d, byte_addr(block, 0)) != 0) {
        d->ctl.reset(d, d, byte_addr(block, 0));
        return -1;
    }
    const int r = check_status(block, mark, NAND_ERR_ERASE, NAND_ERR_PROGRAM);
    if (r == 0 && nand_has_bbt() == 1 && nand_bbt_lookup(block) != NAND_BLK_GOOD)
        nand_update_bbt(0, block, 0);
    return r;
}

// Status from the markers in the spares of pages 0-3.
int block_status_raw(UW block)
{
    nand_dev *d = dev();
    UB *spare = g_spare3;
    UW at;
    if (d->spare_size == 16) {
        at = 5;
    } else if (d->spare_size == 64) {
        at = 0;
    } else {
        log_printf("Unknown spare size, treat this block as bad block");
        return NAND_BLK_UNKNOWN;
    }
    // The four spares in one transfer.
    if (d->ctl.read(d, d, byte_addr(block, 0), 4 * d->spare_size, spare, NAND_AREA_SPARE, 0) != 0) {
        log_printf("slcnand_read failed, treat this block as bad block");
        return NAND_BLK_INITIAL_BAD;
    }
    for (UW p = 0; p < 4; p++)
        if (spare[p * d->spare_size + at] != 0xff)
            return p < 2 ? NAND_BLK_INITIAL_BAD : NAND_BLK_LATE_BAD;
    return NAND_BLK_GOOD;
}

int mark_bad_locked(UW block, UW marker)
{
    nand_dev *d = dev();
    UB *spares = g_spare;
    memset(spares, 0xff, sizeof g_spare);
    for (UW p = 2; p < 4; p++) {
        UB *s = spares + p * d->spare_size;
        if (d->spare_size == 16)
            s[5] = static_cast<UB>(marker);
        else
            for (UW g = 0; g < d->spare_size / 16; g++)
                s[16 * g] = static_cast<UB>(marker);
    }
    d->ctl.command_set(d, 0, 0, 0);
    program_in_block(block, 0, 4, spares, NAND_AREA_SPARE, false);
    if (block_status_raw(block) == NAND_BLK_GOOD)
        return -1;
    if (nand_has_bbt() == 1)
        nand_update_bbt(1, block, 2);
    return 0;
}

// Splits a page run over blocks: the rest of the first block, whole blocks, the rest.
template <class Fn>
int split(UW block, UW page, UW count, UW area, Fn fn)
{
    const UW ppb = dev()->ppb;
    UW done = 0;
    while (done < count) {
        const UW n = (ppb - page) < (count - done) ? (ppb - page) : (count - done);
        const int r = fn(block, page, n, done * unit(area));
        if (r != 0)
            return r;
        done += n;
        block++;
        page = 0;
    }
    return 0;
}

int op_read_pages(UW block, UW page, UW count, void *buf, UW area)
{
    op_lock();
    const int r = split(block, page, count, area, [&](UW b, UW p, UW n, UW off) {
        return read_in_block(b, p, n, static_cast<UB *>(buf) + off, area, "slcnand_read_page");
    });
    op_unlock();
    return logged(r);
}

int op_read_raw(UW block, UW page, UW count, void *buf, UW area)
{
    op_lock();
    const int r = read_in_block(block, page, count, buf, area, "slcnand_raw_read");
    op_unlock();
    return logged(r);
}

int program_run(UW block, UW page, UW count, const void *buf, UW area, bool mark)
{
    return split(block, page, count, area, [&](UW b, UW p, UW n, UW off) {
        return g_program(b, p, n, static_cast<const UB *>(buf) + off, area, mark);
    });
}

int op_write_pages(UW block, UW page, UW count, const void *buf, UW area)
{
    op_lock();
    const int r = program_run(block, page, count, buf, area, true);
    op_unlock();
    return logged(r);
}

int op_program_nomark(UW block, UW page, UW count, const void *buf, UW area)
{
    op_lock();
    const int r = program_in_block(block, page, count, buf, area, false);
    op_unlock();
    return logged(r);
}

int op_erase(UW block)
{
    op_lock();
    const int r = erase_locked(block, true);
    op_unlock();
    return logged(r);
}

int op_erase_nomark(UW block)
{
    op_lock();
    const int r = erase_locked(block, false);
    op_unlock();
    return logged(r);
}

int op_block_status(UW block)
{
    op_lock();
    const int r = block_status_raw(block);
    op_unlock();
    return r;
}

int op_mark_bad(UW block, UW marker)
{
    op_lock();
    const int r = mark_bad_locked(block, marker);
    op_unlock();
    return logged(r);
}

int op_mark_bad0(UW block) { return op_mark_bad(block, 0); }

// Sectors of a page run: a partial head and tail go through the page buffer, whole pages
// straight between the caller's buffer and the chip.
int sectors(UW block, UW page, UW sector, UW count, UB *buf, UW area, bool write)
{
    nand_dev *d = dev();
    if (area > 3)
        return -1;
    const bool spare = area == NAND_AREA_SPARE || area == NAND_AREA_SPARE_ECC;
    const UW spp = d->sectors_per_page, ssz = spare ? d->spare_size / spp : 512, psz = ssz * spp;
    page += sector / spp;
    sector %= spp;
    block += page / d->ppb;
    page %= d->ppb;
    while (count > 0) {
        const UW n = (sector == 0 && count >= spp) ? (count / spp) : 0;
        int r;
        if (n > 0) {
            const UW pages = (d->ppb - page) < n ? (d->ppb - page) : n;
            r = write ? g_program(block, page, pages, buf, area, true) : read_in_block(block, page, pages, buf, area, "slcnand_raw_read_sector");
            if (r != 0)
                return r;
            buf += pages * psz;
            count -= pages * spp;
            page += pages;
        } else {
            const UW k = (spp - sector) < count ? (spp - sector) : count;
            if (write) {
                memset(g_lk.page_buf, 0xff, d->page_size);
                memcpy(g_lk.page_buf + sector * ssz, buf, k * ssz);
                r = g_program(block, page, 1, g_lk.page_buf, area, true);
            } else {
                r = read_in_block(block, page, 1, g_lk.page_buf, area, "slcnand_raw_read_sector");
                if (r == 0)
                    memcpy(buf, g_lk.page_buf + sector * ssz, k * ssz);
            }
            if (r != 0)
                return r;
            buf += k * ssz;
            count -= k;
            sector = 0;
            page++;
        }
        if (page >= d->ppb) {
            page = 0;
            block++;
        }
    }
    return 0;
}

int op_read_sectors(UW block, UW page, UW sector, UW count, void *buf, UW area)
{
    op_lock();
    const int r = sectors(block, page, sector, count, static_cast<UB *>(buf), area, false);
    op_unlock();
    return logged(r);
}

int op_write_sectors(UW block, UW page, UW sector, UW count, const void *buf, UW area)
{
    op_lock();
    const int r = sectors(block, page, sector, count, static_cast<UB *>(const_cast<void *>(buf)), area, true);
    op_unlock();
    return logged(r);
}

int op_read_first_spares(UW, UW, void *)
{
    nand_dev *d = dev();
    return d->ctl.unused1(d, d, 0);
}

int copy_locked(UW src, UW page, UW dst)
{
    nand_dev *d = dev();
    const UW bpc = d->blocks_per_chip;
    if (d->cb_mode != 0 && src / bpc == dst / bpc && d->cb_mask != 0 &&
        ((src % bpc) & d->cb_mask) == ((dst % bpc) & d->cb_mask)) {
        if (d->ctl.copyback(d, d, byte_addr(src, page), byte_addr(dst, page)) != 0)
            return -1;
        return check_status(dst, true, NAND_ERR_PROGRAM, NAND_ERR_PROGRAM);
    }
    int r = read_in_block(src, page, 1, g_lk.page_buf, NAND_AREA_MAIN_ECC, "slcnand_pseudo_cb");
    if (r != 0)
        return r;
    r = g_program(dst, page, 1, g_lk.page_buf, NAND_AREA_MAIN_ECC, true);
    if (r != 0)
        return r;
    UB *spare = g_spare;
    r = read_in_block(src, page, 1, spare, NAND_AREA_SPARE, "slcnand_pseudo_cb");
    if (r != 0)
        return r;
    return g_program(dst, page, 1, spare, NAND_AREA_SPARE, true);
}

int op_copy_page(UW src, UW page, UW dst)
{
    op_lock();
    const int r = copy_locked(src, page, dst);
    op_unlock();
    return logged(r);
}

int phased_locked(UW src, UW page, UW dst, UW phase)
{
    nand_dev *d = dev();
    if (phase > 5)
        return -1;
    const UW area = phase < 3 ? NAND_AREA_MAIN_ECC : NAND_AREA_SPARE;
    d->ctl.command_set(d, 4, 0, (phase == 0 || phase == 3) ? 0x30 : 0x3a);
    int r = read_in_block(src, page, 1, g_lk.page_buf, area, "slcnand_phased_copy");
    if (r == 0) {
        d->ctl.command_set(d, 3, 0x8c, (phase == 2 || phase == 5) ? 0x10 : 0x15);
        r = program_in_block(dst, page, 1, g_lk.page_buf, area, true);
    }
    d->ctl.command_set(d, 0, 0, 0);
    return r != 0 ? -1 : 0;
}

int op_phased_copy(UW src, UW page, UW dst, UW phase)
{
    op_lock();
    const int r = phased_locked(src, page, dst, phase);
    op_unlock();
    return logged(r);
}

int op_reset_chip(UW bank)
{
    op_lock();
    nand_dev *d = dev();
    const int r = d->ctl.reset(d, d, bank_addr(bank));
    op_unlock();
    return logged(r);
}

int op_read_status(UW *out, UW bank)
{
    op_lock();
    nand_dev *d = dev();
    const int r = d->ctl.read_status(d, d, bank_addr(bank), out);
    op_unlock();
    return logged(r);
}

int op_read_id(UW *out, UW bank)
{
    op_lock();
    nand_dev *d = dev();
    UW id = 0;
    const int r = d->ctl.read_id(d, d, bank_addr(bank), &id);
    if (out != nullptr)
        *out = id & 0xff;
    op_unlock();
    return logged(r);
}

int op_read_sectors_at(UW base, UW block, UW page, UW sector, UW count, void *buf, UW area)
{
    return op_read_sectors(base + block, page, sector, count, buf, area);
}
int op_write_sectors_at(UW base, UW block, UW page, UW sector, UW count, const void *buf, UW area)
{
    return op_write_sectors(base + block, page, sector, count, buf, area);
}
int op_read_pages_at(UW base, UW block, UW page, UW count, void *buf, UW area)
{
    int r = 0;
    for (int i = 0; i < 3; i++) {
        r = op_read_pages(base + block, page, count, buf, area);
        if (r != NAND_ERR_READ)
            break;
    }
    return r;
}
int op_write_pages_at(UW base, UW block, UW page, UW count, const void *buf, UW area)
{
    return op_write_pages(base + block, page, count, buf, area);
}
int op_erase_at(UW base, UW block) { return op_erase(base + block); }
int op_copy_page_at(UW base, UW src, UW page, UW dst) { return op_copy_page(base + src, page, base + dst); }
int op_phased_copy_at(UW base, UW src, UW page, UW dst, UW phase)
{
    return op_phased_copy(base + src, page, base + dst, phase);
}

int page_program(UW block, UW page, UW count, const void *buf, UW area, bool mark)
{
    return program_in_block(block, page, count, buf, area, mark);
}

int op_init()
{
    void *raw = nullptr;
    void *a = nand_buf_get(2048, 32, &raw);
    if (a == nullptr)
        return -1;
    g_lk.page_buf = static_cast<UB *>(a);
    g_lk.raw = raw;
    const T_CMTX c = {TA_TFIFO, 0};
    const ER_ID m1 = acre_mtx(&c), m2 = acre_mtx(&c);
    if (m1 <= 0 || m2 <= 0)
        return -1;
    g_lk.op_mtx = static_cast<ID>(m1);
    g_lk.susp_mtx = static_cast<ID>(m2);
    g_lk.owner = 0;
    g_lk.suspended = 0;
    g_lk.lock_enable = 1;
    g_program = page_program;
    return 0;
}

int op_deinit()
{
    if (g_lk.raw != nullptr)
        nand_buf_put(g_lk.raw);
    int r = 0;
    if (g_lk.op_mtx > 0 && del_mtx(g_lk.op_mtx) != E_OK)
        r = -1;
    if (g_lk.susp_mtx > 0)
        del_mtx(g_lk.susp_mtx);
    memset(&g_lk, 0, sizeof g_lk);
    return r;
}

}  // namespace

extern "C" int slcnand_svc_suspend(ID task)
{
    if (g_lk.susp_mtx <= 0)
        return -1;
    if (g_lk.suspended == 0) {
        if (loc_mtx(g_lk.susp_mtx) != E_OK)
            return -1;
        g_lk.owner = task;
        g_lk.suspended = 1;
        return 0;
    }
    if (task == g_lk.owner) {
        g_lk.suspended++;
        return 0;
    }
    const char *name = task_name_get(g_lk.owner);
    log_printf("%s failed: service has been suspended for %s!", "slcnand_svc_suspend", name != nullptr ? name : "");
    return -1;
}

extern "C" int slcnand_svc_resume(ID task)
{
    if (g_lk.suspended == 0 || task != g_lk.owner)
        return -1;
    if (--g_lk.suspended == 0) {
        g_lk.owner = 0;
        unl_mtx(g_lk.susp_mtx);
    }
    return 0;
}

extern "C" int slcnand_raw_block_status(UW block) { return op_block_status(block); }

void slcnand_fill_ops(flash_ops *o, int)
{
    g_program = page_program;
    *o = flash_ops{op_init, op_deinit, op_block_status, op_mark_bad, op_mark_bad0, op_read_sectors,
                   op_write_sectors, op_read_pages, op_write_pages, op_erase, op_read_raw,
                   op_read_first_spares, op_program_nomark, op_erase_nomark, op_copy_page, op_phased_copy,
                   op_reset_chip, op_read_status, op_read_id, op_read_sectors_at, op_write_sectors_at,
                   op_read_pages_at, op_write_pages_at, op_erase_at, op_copy_page_at, op_phased_copy_at,
                   slcnand_svc_suspend, slcnand_svc_resume};
    if (nand_has_bbt() == 1)
        o->block_status = nand_bbt_lookup;
}

int nand_ll_read(UW block, UW page, UW count, void *buf, UW area)
{
    return read_in_block(block, page, count, buf, area, "slcnand_raw_read");
}

int nand_ll_program(UW block, UW page, UW count, const void *buf, UW area)
{
    return program_in_block(block, page, count, buf, area, false);
}

int nand_ll_erase(UW block)
{
    nand_dev *d = dev();
    flnand_block_erased(block);
    if (d->ctl.erase(d, d, byte_addr(block, 0)) != 0) {
        d->ctl.reset(d, d, byte_addr(block, 0));
        return -1;
    }
    return check_status(block, false, NAND_ERR_ERASE, NAND_ERR_ERASE);
}

int nand_ll_block_status(UW block) { return block_status_raw(block); }

void *nand_buf_get(UW size, UW align, void **raw)
{
    void *a = nullptr;
    if (get_mpl_align_buf_heap(&a, raw, size, align, 1) != 0)
        return nullptr;
    return a;
}

void nand_buf_put(void *raw) { rel_mpl_align_buf_heap(raw, 1); }

void nand_log_error(int code)
{
    const char *t = nand_err_text(code);
    scardmgr_log_error(0, code, t != nullptr ? t : "");
}
