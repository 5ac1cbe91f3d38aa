// Paced stream I/O: each transfer is timed, and when a rate is set the caller is delayed so that
// the bytes moved since the last reset never run ahead of the rate. The editors use it so that
// their copying leaves the card to the recorder.
#include <itron.h>

#include "core/print.h"
#include "mw/membyteop.h"

namespace {

struct pacing {
    uint32_t rate;      // bytes per millisecond; 0: unpaced
    uint32_t elapsed;   // milliseconds since the reset
    uint64_t bytes;     // bytes moved since the reset
};
pacing rd_state, wr_state;

uint32_t now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return uint32_t(t.ltime);
}

template <typename Op, typename Buf>
int timed(const char *name, Op op, stream_handle *h, uint32_t n, Buf buf, uint32_t *ms)
{
    const uint32_t t0 = now_ms();
    const int r = op(h, n, buf);
    if (r < 0) {
        log_printf_module(7, 1, COLOR_NONE, "[MW] %s %u: error happens...", name, unsigned(__LINE__));
        return r;
    }
    *ms = now_ms() - t0;
    return r;
}

template <typename Op, typename Buf>
int paced(pacing &p, const char *name, const char *mismatch, Op op, stream_handle *h, uint32_t n, Buf buf)
{
    const uint32_t target = p.rate ? uint32_t((p.bytes + n) / p.rate + 1) : 0;
    uint32_t took = 0;
    const int r = timed(name, op, h, n, buf, &took);
    if (r < 0) return r;
    if (uint32_t(r) != n) log_printf_module(7, 2, COLOR_BLUE, "%s", mismatch);
    p.elapsed += took ? took : 1;
    if (p.rate && p.elapsed < target) {
        dly_tsk(target - p.elapsed);
        p.elapsed = target;
    }
    p.bytes += uint32_t(r);
    return r;
}

}  // namespace

extern "C" {

int profiling_read(const stream_io_ops *io, stream_handle *h, uint32_t n, void *buf, uint32_t *ms)
{
    return timed("profiling_read", io->read, h, n, buf, ms);
}
int profiling_write(const stream_io_ops *io, stream_handle *h, uint32_t n, const void *buf, uint32_t *ms)
{
    return timed("profiling_write", io->write, h, n, buf, ms);
}
int rate_ctrl_read(const stream_io_ops *io, stream_handle *h, uint32_t n, void *buf)
{
    return paced(rd_state, "rate_ctrl_read", "expected read-out bytes do not match the ones in practice~", io->read, h,
                 n, buf);
}
int rate_ctrl_write(const stream_io_ops *io, stream_handle *h, uint32_t n, const void *buf)
{
    return paced(wr_state, "rate_ctrl_write", "expected write-in bytes do not match the ones in practice~", io->write,
                 h, n, buf);
}
void fmt_rate_ctrl_set_read_rate(uint32_t r) { rd_state.rate = r; }
void fmt_rate_ctrl_set_write_rate(uint32_t r) { wr_state.rate = r; }
uint32_t fmt_rate_ctrl_get_read_rate(void) { return rd_state.rate; }
uint32_t fmt_rate_ctrl_get_write_rate(void) { return wr_state.rate; }
void fmt_rate_ctrl_read_reset(void) { rd_state.elapsed = 0, rd_state.bytes = 0; }
void fmt_rate_ctrl_write_reset(void) { wr_state.elapsed = 0, wr_state.bytes = 0; }
void fmt_rate_ctrl_read_clear(void) { rd_state = pacing{}; }
void fmt_rate_ctrl_write_clear(void) { wr_state = pacing{}; }

}  // extern "C"
