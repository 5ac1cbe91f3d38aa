// The 2-D copy engine: jobs are programmed into the engine's registers and submitted; the
// completion counter tells which have finished. At most eight are in flight.
#include <string.h>

#include <core/print.h>
#include <zq4/io.h>
#include <zq4/regs/hwjob.h>

#include "peripheral/dma.h"

namespace {

struct hwjob_state {
    int ring[HWJOB_RING];   // identifiers in flight, -1 for a free entry
    UW submitted;           // jobs submitted since the engine's counter was 0
    ID mtx;
};
hwjob_state eng;

// The engine takes this long per byte at least; polling faster only costs register accesses.
constexpr uint32_t POLL_NS = 1000;
// The largest job (8,192 x 4,096 bytes) takes the engine about 17 ms, eight of them in flight
// well under this: an engine that has not finished by then is hung.
constexpr uint32_t WAIT_MS = 500;

// Polls until done() says so, for at most WAIT_MS of system time.
template <class Done>
bool poll_until(Done done_now)
{
    SYSTIM t0{}, t{};
    get_tim(&t0);
    while (!done_now()) {
        get_tim(&t);
        if (t.ltime - t0.ltime >= WAIT_MS)
            return false;
        zq4_delay_ns(POLL_NS);
    }
    return true;
}

UW done() { return readl(HWJOB_BASE + HWJOB_DONE); }

// Identifiers are the submission numbers (31 bits); a job has finished once the counter has
// reached it.
bool finished(int id) { return static_cast<int32_t>((done() - static_cast<UW>(id)) << 1) >= 0; }

void reclaim()
{
    for (int &id : eng.ring)
        if (id >= 0 && finished(id))
            id = -1;
}

int *free_entry()
{
    for (int &id : eng.ring)
        if (id < 0)
            return &id;
    return nullptr;
}

}  // namespace

extern "C" int hwjob_init(void)
{
    memset(&eng, 0, sizeof eng);
    for (int &id : eng.ring)
        id = -1;
    eng.submitted = done();
    const T_CMTX cmtx = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cmtx);
    if (m <= 0)
        return -1;
    eng.mtx = static_cast<ID>(m);
    setbitsl(HWJOB_BASE + HWJOB_CONTROL, HWJOB_CTL_ENABLE);
    return 0;
}

extern "C" int hwjob_check(const hwjob *job)
{
    if (job == nullptr || job->type < HWJOB_T_COPY || job->type > HWJOB_T_COPY_FLIP)
        return -1;
    if (job->width == 0 || job->width > HWJOB_MAX_WIDTH)
        return -2;
    if (job->height == 0 || job->height > HWJOB_MAX_HEIGHT)
        return -3;
    if ((job->src_pitch != 0 && job->src_pitch < job->width) ||
        (job->dst_pitch != 0 && job->dst_pitch < job->width))
        return -6;
    return 0;
}

extern "C" int hwjob_start(const hwjob *job)
{
    if (eng.mtx <= 0 || hwjob_check(job) != 0)
        return -1;
    loc_mtx(eng.mtx);
    int *slot = nullptr;
    if (!poll_until([&slot] {
            reclaim();
            return (slot = free_entry()) != nullptr;
        })) {
        unl_mtx(eng.mtx);
        log_printf("hwjob_start: the engine finished nothing in %d ms", static_cast<int>(WAIT_MS));
        return -1;
    }
    const bool fill = job->type >= HWJOB_T_FILL8 && job->type <= HWJOB_T_FILL32;
    writel(HWJOB_BASE + HWJOB_TYPE, job->type);
    writel(HWJOB_BASE + HWJOB_SRC, fill ? 0 : job->src);
    writel(HWJOB_BASE + HWJOB_SRC_PITCH, fill ? 0 : job->src_pitch);
    writel(HWJOB_BASE + HWJOB_FILL, fill ? job->fill : 0);
    writel(HWJOB_BASE + HWJOB_DST, job->dst);
    writel(HWJOB_BASE + HWJOB_DST_PITCH, job->dst_pitch);
    writel(HWJOB_BASE + HWJOB_WIDTH, job->width - 1);
    writel(HWJOB_BASE + HWJOB_HEIGHT, job->height - 1);
    eng.submitted++;
    const int id = static_cast<int>(eng.submitted & 0x7fffffffu);
    hwjob_submit(static_cast<UW>(id));
    *slot = id;
    unl_mtx(eng.mtx);
    return id;
}

extern "C" int hwjob_sync(void)
{
    if (eng.mtx <= 0)
        return -1;
    loc_mtx(eng.mtx);
    reclaim();
    unl_mtx(eng.mtx);
    return 1;
}

extern "C" int hwjob_wait(int id)
{
    if (id < 0)
        return -1;
    // An identifier beyond the last submission would never be reached.
    if (static_cast<int32_t>((static_cast<UW>(id) - (eng.submitted & 0x7fffffffu)) << 1) > 0) {
        log_printf("hwjob_wait: job %d was never submitted", id);
        return -1;
    }
    if (!poll_until([id] { return finished(id); })) {
        log_printf("hwjob_wait: job %d did not finish in %d ms", id, static_cast<int>(WAIT_MS));
        return -1;
    }
    // The engine drops a job it cannot do (an address outside DRAM); it says so once.
    const UW ctl = readl(HWJOB_BASE + HWJOB_CONTROL);
    if (ctl & HWJOB_CTL_ERROR) {
        writel(HWJOB_BASE + HWJOB_CONTROL, ctl & ~HWJOB_CTL_ERROR);
        return -1;
    }
    return 0;
}

extern "C" void hwjob_submit(UW word) { writel(HWJOB_BASE + HWJOB_SUBMIT, word); }

extern "C" UW hwjob_done_count(void) { return done(); }
