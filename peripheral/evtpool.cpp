// The event-bit pool. Its kernel objects are created by the first caller.
#include <string.h>

#include "peripheral/evtpool.h"
#include "plock.h"

namespace {

constexpr UW flags_n = EVTPOOL_EVENTS / 32;

struct evtpool_state {
    ID flg[flags_n];
    UB bitmap[EVTPOOL_EVENTS / 8];
    UW used;
    ID mtx;
};
evtpool_state pool;

bool ready()
{
    if (pool.mtx > 0)
        return true;
    // Nobody else may come in half-way through the creation.
    dis_dsp();
    if (pool.mtx <= 0) {
        // No clear-on-release attribute: each flag carries 32 independent events, and releasing
        // one waiter must not wipe the other 31 bits.
        const T_CFLG cflg = {TA_TFIFO | TA_WMUL, 0};
        bool ok = true;
        for (ID &f : pool.flg) {
            const ER_ID id = acre_flg(&cflg);
            ok = ok && id > 0;
            f = id > 0 ? static_cast<ID>(id) : 0;
        }
        const T_CMTX cmtx = {TA_TFIFO, 0};
        const ER_ID m = ok ? acre_mtx(&cmtx) : -1;
        if (m > 0)
            pool.mtx = static_cast<ID>(m);
    }
    ena_dsp();
    return pool.mtx > 0;
}

ID flag_of(UW index) { return pool.flg[index / 32]; }
FLGPTN bit_of(UW index) { return 1u << (index % 32); }

int take_lowest(int clear)
{
    for (UW byte = 0; byte < sizeof pool.bitmap; byte++) {
        if (pool.bitmap[byte] == 0xff)
            continue;
        UW bit = 0;
        while (pool.bitmap[byte] & (1u << bit))
            bit++;
        pool.bitmap[byte] = static_cast<UB>(pool.bitmap[byte] | (1u << bit));
        pool.used++;
        const UW index = byte * 8 + bit;
        if (clear)
            clr_flg(flag_of(index), ~bit_of(index));
        return static_cast<int>(index);
    }
    return -1;
}

}  // namespace

extern "C" int evtpool_alloc(int clear)
{
    if (!ready())
        return -1;
    for (;;) {
        loc_mtx(pool.mtx);
        const int index = pool.used < EVTPOOL_EVENTS ? take_lowest(clear) : -1;
        unl_mtx(pool.mtx);
        if (index >= 0)
            return index;
        // All in use: give the processor to the tasks that will free one (a caller of higher
        // priority would otherwise keep them from ever running).
        dly_tsk(1);
    }
}

extern "C" int evtpool_alloc_clear(void) { return evtpool_alloc(1); }

extern "C" int evtpool_free(UW index)
{
    if (index >= EVTPOOL_EVENTS || !ready())
        return -1;
    const UB m = static_cast<UB>(1u << (index % 8));
    loc_mtx(pool.mtx);
    const bool allocated = (pool.bitmap[index / 8] & m) != 0;
    if (allocated) {
        pool.used--;
        peri::flag_set(flag_of(index), bit_of(index));   // a waiter wakes
        pool.bitmap[index / 8] = static_cast<UB>(pool.bitmap[index / 8] & ~m);
    }
    unl_mtx(pool.mtx);
    return allocated ? 0 : -1;
}

extern "C" int evtpool_wait(UW index)
{
    if (index >= EVTPOOL_EVENTS || !ready())
        return -1;
    FLGPTN got = 0;
    if (wai_flg(flag_of(index), bit_of(index), TWF_ANDW, &got) != E_OK)
        return -1;
    clr_flg(flag_of(index), ~bit_of(index));
    return 0;
}

extern "C" int evtpool_poll(UW index)
{
    if (index >= EVTPOOL_EVENTS || !ready())
        return -1;
    FLGPTN got = 0;
    if (pol_flg(flag_of(index), bit_of(index), TWF_ANDW, &got) != E_OK)
        return -1;
    clr_flg(flag_of(index), ~bit_of(index));
    return 0;
}

extern "C" int evtpool_set(UW index)
{
    // From a handler the objects must exist already: nothing can be created there.
    if (index >= EVTPOOL_EVENTS || (sns_ctx() ? pool.mtx <= 0 : !ready()))
        return -1;
    return peri::flag_set(flag_of(index), bit_of(index)) == E_OK ? 0 : -1;
}

extern "C" UW evtpool_used(void) { return pool.used; }
