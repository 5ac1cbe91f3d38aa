// The block pool behind every message: 256 blocks of 64 bytes in one 16 KB area from memory
// pool 1, taken in contiguous runs of one to four blocks by a next-fit search.
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <mqueue/mqueue.h>

#include "mq_lock.h"

// The bookkeeping that get and release change under the CPU lock. A null base means the pool is
// not set up, and count equals the number of used entries that are set.
mq_mem_rec G_mq_mem;

namespace {

// The area to give back at shutdown, null when there is none, so a second shutdown does nothing.
void *pool_area;
// Counts failed checks, not distinct blocks: a bad message that is peeked at and then received
// counts twice.
UW corrupt_blocks;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The search, under the CPU lock. A run never wraps past block 255.
int get_blk(mq_msg **out, UW n)
{
    mq_mem_rec &m = G_mq_mem;
    UW p = m.next % MQ_POOL_BLOCKS;
    for (UW tries = 0; tries < MQ_POOL_BLOCKS; tries++, p = (p + 1) % MQ_POOL_BLOCKS) {
        // A three-block run may start at block 253 but not at 254, because 254 + 3 passes the end.
        if (p + n > MQ_POOL_BLOCKS)
            continue;
        UW k = 0;
        while (k < n && !m.used[p + k])
            k++;
        if (k < n)
            continue;
        // Three blocks get the run values 3, 2, 1. The first value is the length of the run, and
        // the descent lets mem_rel_locked tell a run's start from its middle.
        for (k = 0; k < n; k++) {
            m.used[p + k] = 1;
            m.run[p + k] = static_cast<UB>(n - k);
        }
        // A run that ends at block 255 sends the cursor back to 0.
        m.next = static_cast<UH>((p + n) % MQ_POOL_BLOCKS);
        m.count = static_cast<UH>(m.count + n);
        *out = m.base + p;
        return 0;
    }
    // This can happen while enough blocks are free in total, since they must lie side by side.
    log_printf_color(COLOR_RED,
                     "MQUEUE: mq_mem_get_blk() fails. There are no continuous free blocks(block_num=%d).",
                     static_cast<int>(n));
    return MQ_ERR_NO_ROOM;
}

void fill_first(mq_msg *blk)
{
    // Only the first block is filled; further blocks of the run keep their old bytes. The
    // parameter size becomes 255, above the limit of 244, so a send refuses the message until the
    // size is set.
    memset(blk, 0xff, sizeof *blk);
    blk->version = MQ_MSG_VERSION;
}

// The polling get of the task and interrupt forms.
int pget(mq_msg **out, UW n, bool isr)
{
    const char *name = isr ? "mq_msg_ipget_multi" : "mq_msg_pget_multi";
    if (n > MQ_MAX_BLOCKS || n == 0 || !out) {
        log_printf_color(COLOR_RED, "MQUEUE: %s() fails. Ask too many blocks(=%d).", name,
                         static_cast<int>(n));
        return -1;
    }
    mq::lock(isr);
    int er;
    // Comparing the count first spares the search when the blocks cannot be there.
    if (G_mq_mem.base == nullptr || G_mq_mem.count + n > MQ_POOL_BLOCKS) {
        log_printf("MQUEUE: %s() fails. G_mq_mem.count=%d block_num=%d",
                   isr ? "mq_mem_ipget" : "mq_mem_pget", G_mq_mem.count, static_cast<int>(n));
        er = MQ_ERR_NO_ROOM;
    } else {
        er = get_blk(out, n);
    }
    if (er == 0)
        fill_first(*out);
    mq::unlock(isr);
    if (er != 0) {
        mq_status_dump();
        log_printf("MQUEUE: %s() fails.", name);
    }
    return er;
}

int by_paramsize(mq_msg **out, UW size, int (*get)(mq_msg **, UW), const char *name)
{
    // Larger sizes are turned into 0 here, before the conversion would log its own error. Nothing
    // is taken then and *out is not written.
    UW n = size <= MQ_MAX_PARAM_SIZE ? mq_cal_paramsize_to_blknum(size) : 0;
    if (n == 0) {
        log_printf("MQUEUE: %s() fails. param_size(=%d) is invalid.", name, static_cast<int>(size));
        return 0;
    }
    int er = get(out, n);
    return er < 0 ? er : static_cast<int>(n);
}

}  // namespace

namespace mq {

int blk_index(const void *blk)
{
    // The address must lie between the starts of the first and last block on a 64-byte step: base
    // + 128 gives 2, base + 100 gives -1.
    const mq_mem_rec &m = G_mq_mem;
    if (!m.base || addr(blk) < addr(m.base) || addr(blk) > addr(m.last))
        return -1;
    UW off = addr(blk) - addr(m.base);
    if (off % MQ_BLK_SIZE)
        return -1;
    return static_cast<int>(off / MQ_BLK_SIZE);
}

unsigned blk_run(const void *blk)
{
    // For a block inside a run this is the number of blocks left to its end, so the second block
    // of three gives 2.
    int i = blk_index(blk);
    return i < 0 || !G_mq_mem.used[i] ? 0 : G_mq_mem.run[i];
}

int mem_rel_locked(mq_msg *blk, bool *wake)
{
    mq_mem_rec &m = G_mq_mem;
    *wake = false;
    // With a run of three at blocks 5 to 7, block 6 is refused because 3 is 2 + 1. A neighbouring
    // allocation is not mistaken for this: its last block has the value 1, and a taken block never
    // has 0.
    int i = blk_index(blk);
    // Only the first block of a taken run can be given back: a pointer into the middle of a run
    // would free the run's tail under its owner.
    if (i < 0 || !m.used[i] || (i > 0 && m.used[i - 1] && m.run[i - 1] == m.run[i] + 1)) {
        log_printf_color(COLOR_RED, "MQUEUE: mq_mem_rel() fails. address(%x) is invalid.",
                         static_cast<unsigned>(addr(blk)));
        return MQ_ERR_BAD_ADDR;
    }
    UW n = m.run[i];
    // The trailer is cleared only where it lies inside the run: a block straight from a get
    // still says 0xFF parameter bytes.
    UW t = 8u + blk->param_size;
    // With 8 parameter bytes the trailer is at offsets 16 to 19 and is cleared. With 255 it would
    // end at 267, beyond even four blocks.
    if (t + 4 <= n * MQ_BLK_SIZE)
        memset(reinterpret_cast<UB *>(blk) + t, 0, 4);
    for (UW k = 0; k < n; k++) {
        m.used[i + k] = 0;
        m.run[i + k] = 0;
    }
    m.count = static_cast<UH>(m.count - n);
    *wake = m.waiters != 0;
    return 0;
}

void mem_wake(bool isr)
{
    flag_set(isr, G_mq_mem.flag, MQ_POOL_RELEASED);
}

}  // namespace mq

extern "C" int mq_mem_init(void)
{
    // Gives back the area and the flag of an earlier set-up before the record that holds the flag
    // is zeroed.
    mq_mem_shutdown();
    memset(&G_mq_mem, 0, sizeof G_mq_mem);
    corrupt_blocks = 0;
    mq::queues_reset();
    void *area = nullptr;
    if (pget_mpl(MPL_ID_CACHED, MQ_POOL_SIZE, &area) != E_OK || !area) {
        log_printf_color(COLOR_RED, "MQUEUE: mq_mem_init() fails. No memory for the block pool.");
        return -1;
    }
    const T_CFLG cflg = {TA_TPRI | TA_WMUL | TA_CLR, 0};
    ER_ID flg = acre_flg(&cflg);
    if (flg <= 0) {
        // The area is returned when the flag cannot be created; base is still null, so gets keep
        // failing.
        rel_mpl(MPL_ID_CACHED, area);
        log_printf_color(COLOR_RED, "MQUEUE: mq_mem_init() fails. Can't create the pool flag.");
        return -1;
    }
    pool_area = area;
    G_mq_mem.flag = static_cast<ID>(flg);
    G_mq_mem.base = static_cast<mq_msg *>(area);
    G_mq_mem.last = G_mq_mem.base + (MQ_POOL_BLOCKS - 1);
    memset(area, 0, MQ_POOL_SIZE);
    return 0;
}

extern "C" void mq_mem_shutdown(void)
{
    // Deleting the flag ends the wait of tasks blocked in mq_msg_get_multi, which then return -1.
    if (G_mq_mem.flag > 0)
        del_flg(G_mq_mem.flag);
    if (pool_area)
        rel_mpl(MPL_ID_CACHED, pool_area);
    pool_area = nullptr;
    G_mq_mem.flag = 0;
    G_mq_mem.base = G_mq_mem.last = nullptr;
}

extern "C" UW mq_cal_paramsize_to_blknum(UW s)
{
    // The 8 header and 4 trailer bytes leave 52 in one block, and each further block adds 64. So
    // 52 gives 1, 53 to 116 give 2, 117 gives 3 and 244 gives 4, while 245 gives 5 and is refused.
    UW n = s <= MQ_ONE_BLOCK_PARAM_SIZE ? 1 : ((s - 53) >> 6) + 2;
    if (n > MQ_MAX_BLOCKS) {
        log_printf_color(COLOR_RED,
                         "MQUEUE: mq_cal_paramsize_to_blknum() fails. param_size(%d) is too large. blk_num is %d",
                         static_cast<int>(s), static_cast<int>(n));
        return 0;
    }
    return n;
}

extern "C" int mq_msg_get_multi(mq_msg **out, UW n)
{
    if (n > MQ_MAX_BLOCKS || n == 0 || !out) {
        log_printf_color(COLOR_RED, "MQUEUE: mq_msg_get_multi() fails. Ask too many blocks(=%d).",
                         static_cast<int>(n));
        return -1;
    }
    mq::lock(false);
    if (!G_mq_mem.base) {
        mq::unlock(false);
        return -1;
    }
    // Waits both when too few blocks are free and when they are scattered. A release wakes the
    // task but need not leave a run long enough, hence the loop.
    while (G_mq_mem.count + n > MQ_POOL_BLOCKS || get_blk(out, n) != 0) {
        // Raised before the lock is dropped, so a release that comes before the wait starts still
        // sets the flag, and the wait then finds it set.
        G_mq_mem.waiters++;
        mq::unlock(false);
        FLGPTN got = 0;
        ER er = wai_flg(G_mq_mem.flag, MQ_POOL_RELEASED, TWF_ANDW, &got);
        mq::lock(false);
        G_mq_mem.waiters--;
        if (er != E_OK) {   // the pool was shut down under the waiter
            mq::unlock(false);
            return -1;
        }
    }
    fill_first(*out);
    mq::unlock(false);
    return 0;
}

extern "C" int mq_msg_pget_multi(mq_msg **out, UW n) { return pget(out, n, false); }
extern "C" int mq_msg_ipget_multi(mq_msg **out, UW n) { return pget(out, n, true); }

extern "C" int mq_msg_get_by_paramsize(mq_msg **out, UW size)
{
    return by_paramsize(out, size, mq_msg_get_multi, "mq_msg_get_by_paramsize");
}
extern "C" int mq_msg_pget_by_paramsize(mq_msg **out, UW size)
{
    return by_paramsize(out, size, mq_msg_pget_multi, "mq_msg_pget_by_paramsize");
}
extern "C" int mq_msg_ipget_by_paramsize(mq_msg **out, UW size)
{
    return by_paramsize(out, size, mq_msg_ipget_multi, "mq_msg_ipget_by_paramsize");
}

namespace {

// When waiters have to be woken, the result is that of setting the flag; the blocks are free by
// then.
int rel(mq_msg *blk, bool isr)
{
    mq::lock(isr);
    bool wake = false;
    int er = mq::mem_rel_locked(blk, &wake);
    mq::unlock(isr);
    if (wake)
        er = mq::flag_set(isr, G_mq_mem.flag, MQ_POOL_RELEASED);
    return er;
}

}  // namespace

// The context is looked up at run time, so this and mq_msg_rel work in tasks and in interrupt
// handlers, while mq_msg_irel takes the interrupt form unasked.
extern "C" int mq_mem_rel(mq_msg *blk) { return rel(blk, abs_sns_ctx() != 0); }
extern "C" int mq_msg_rel(mq_msg *blk) { return rel(blk, abs_sns_ctx() != 0); }
extern "C" int mq_msg_irel(mq_msg *blk) { return rel(blk, true); }

extern "C" UW mq_corrupt_count(void) { return corrupt_blocks; }

extern "C" int mq_rcv_chk(const mq_msg *blk)
{
    const UB *b = reinterpret_cast<const UB *>(blk);
    UB t[4] = {0, 0, 0, 0};
    // The trailer is read only inside the message's run; a parameter size that points past it
    // is itself a corruption.
    const UW at = 8u + blk->param_size;
    const bool inside = at + 4 <= mq::blk_run(blk) * MQ_BLK_SIZE;
    // When the trailer would lie outside, t stays zero, which fails the comparison and is logged
    // as 0000.
    if (inside)
        memcpy(t, b + at, 4);
    if (blk->version == MQ_MSG_VERSION && inside && t[0] == 0xde && t[1] == 0xad && t[2] == 0xbe &&
        t[3] == 0xef)
        return 0;
    corrupt_blocks++;
    log_printf_color(COLOR_RED, "MQUEUE: mq_rcv_chk fails. version=%x postfix=%x%x%x%x", blk->version,
                     t[0], t[1], t[2], t[3]);
    return -1;
}
