// The deferred-write adjuster: spaces out bursts of file writes on the card drives. A writer
// that comes back sooner than the drive's write interval sleeps for the rest of it, until the
// sleeping added up reaches the drive's buffer time; then one write goes at once and the
// accounting starts again, so a long burst is slowed but never stalled.
#include "storage/storage.h"

#include "core/print.h"

namespace {

struct io_adj {
    INT interval;   // ms; 0 off, 1 measure only
    INT buffer_ms;
    INT last_write;
    INT sum;
    INT counter;
    INT avg;
    INT delay;
    UB debug;
    UB pause;
};

io_adj recs[3];   // D:, E:, L:
io_adj *selected;

io_adj *rec_of_drive(int drive)
{
    switch (drive) {
    case 3: return &recs[0];
    case 4: return &recs[1];
    case 11: return &recs[2];
    default: return nullptr;
    }
}

const char *name_of(const io_adj *r) { return r == &recs[0] ? "D" : r == &recs[1] ? "E" : "L"; }

INT now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return static_cast<INT>(t.ltime);
}

}  // namespace

extern "C" {

void io_adj_defer_fwrite(int drive)
{
    io_adj *r = rec_of_drive(drive);
    if (!r) return;
    selected = r;
    if (r->interval == 0 || r->pause) return;
    const INT now = now_ms();
    if (r->interval == 1) {
        if (r->counter == 0) r->last_write = now;
        r->counter++;
        const INT diff = now - r->last_write;
        r->sum += diff;
        r->last_write = now;
        if (r->counter > 1) r->avg = r->sum / (r->counter - 1);
        log_printf(" timediff=%d avg=%d", (int)diff, (int)r->avg);
        return;
    }
    const INT elapsed = now - r->last_write;
    if (elapsed <= 0 || elapsed >= r->interval) {
        r->delay = 0;
        r->sum = 0;
        r->last_write = now;
        return;
    }
    if (r->sum < r->buffer_ms) {
        const INT remaining = r->interval - elapsed;
        r->sum += remaining;
        r->delay = remaining;
        r->last_write = now + remaining;
        if (r->debug) log_printf(" [%d] delay %d ", drive, (int)remaining);
        dly_tsk(static_cast<RELTIM>(remaining));
        return;
    }
    if (r->debug) log_printf(" [%d] sum %d ", drive, (int)r->sum);
    r->delay = 0;
    r->last_write = now;
    r->sum = 0;
    log_printf("%s ************* resyncing\n", "defer_fwrite");
}

// Selects the record of a drive letter (none: D:); 1 for a letter without a record.
int io_adj_select(const char *letter)
{
    const char c = letter && letter[0] ? letter[0] : 'd';
    io_adj *r = c == 'd' || c == 'D' ? &recs[0] : c == 'e' || c == 'E' ? &recs[1] : c == 'l' || c == 'L' ? &recs[2] : nullptr;
    if (!r) return 1;
    selected = r;
    return 0;
}

int io_adj_show(void)
{
    io_adj *r = selected ? selected : &recs[0];
    log_printf("[%s drive] fwrite interval=%d ms\n", name_of(r), (int)r->interval);
    log_printf("[%s drive] fwrite buffer=%d ms\n", name_of(r), (int)r->buffer_ms);
    return 0;
}

int io_adj_set(INT interval, INT buffer_ms)
{
    io_adj *r = selected ? selected : &recs[0];
    if (interval < 0 || buffer_ms < 0) return -1;
    r->interval = interval;
    r->buffer_ms = buffer_ms;
    r->sum = r->counter = r->avg = r->delay = 0;
    return 0;
}

int io_adj_set_pause(UW on)
{
    io_adj *r = selected ? selected : &recs[0];
    r->pause = on ? 1 : 0;
    log_printf("[%s drive] io_adj pause=%u\n", name_of(r), (unsigned)r->pause);
    return 0;
}

int io_adj_set_debug(UW on)
{
    io_adj *r = selected ? selected : &recs[0];
    r->debug = on ? 1 : 0;
    log_printf("debug = %d", (int)r->debug);
    return 0;
}

int io_adj_dump(void)
{
    io_adj *r = selected ? selected : &recs[0];
    log_printf("adj_objp = %p", static_cast<void *>(r));
    log_printf("fwrite_intervl = %d", (int)r->interval);
    log_printf("fwrite_bufms = %d", (int)r->buffer_ms);
    log_printf("lastwrite = %d", (int)r->last_write);
    log_printf("sum = %d", (int)r->sum);
    log_printf("counter = %d", (int)r->counter);
    log_printf("avg = %d", (int)r->avg);
    log_printf("delay = %d", (int)r->delay);
    log_printf("debug = %d", (int)r->debug);
    log_printf("pause = %u", (unsigned)r->pause);
    return 0;
}

void io_adj_usage(const char *prog)
{
    log_printf("Example Usage: %s [d|e|l] interval MS [buffer MS] | show | pause 0|1 | debug 0|1 | dump\n", prog);
}

}  // extern "C"
