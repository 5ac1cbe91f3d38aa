// The CPU lock the queue service holds over all of its bookkeeping: the task forms lock with
// loc_cpu, the interrupt forms with iloc_cpu.
#pragma once

#include <itron.h>

namespace mq {

inline void lock(bool isr)
{
    if (isr)
        iloc_cpu();
    else
        loc_cpu();
}

inline void unlock(bool isr)
{
    if (isr)
        iunl_cpu();
    else
        unl_cpu();
}

// Flags are set after the lock is dropped: the kernel takes set_flg only with the CPU unlocked.
inline ER flag_set(bool isr, ID flg, FLGPTN ptn)
{
    return isr ? iset_flg(flg, ptn) : set_flg(flg, ptn);
}

// Index of a block in the pool, or -1 when the address is not the start of a pool block.
int blk_index(const void *blk);
// Run length recorded for the blocks starting at blk (0 when not a taken pool block).
unsigned blk_run(const void *blk);
// Release under a lock the caller holds; sets *wake when waiters must be woken afterwards.
int mem_rel_locked(struct ::mq_msg *blk, bool *wake);
void mem_wake(bool isr);
void queues_reset(void);

}  // namespace mq
