// The file back-end: each open stream is one critical-section file stream of the storage layer,
// with a periodic sync of what was written, an IO-speed check that reports a card too slow for
// recording, write alignment to the cluster size and insertion of free clusters into the open
// file. read, write, seek, eos, tell and getlen do not take the back-end's mutex: one task uses
// a stream at a time.
#include <string.h>

#include "core/print.h"
#include "storage/cfs.h"
#include "storage/ff.h"
#include "storage/fsutil.h"
#include "str_common.h"

namespace {

constexpr char path[] = "mw/stream/file";
constexpr int CONTEXTS = 5;
constexpr UW IOS_MIN = 65536;   // transfers at least this long are timed
constexpr UB IOS_EVERY = 4;     // countdown: one qualifying transfer in five is timed

enum : UB { ST_OPEN = 1, ST_SEEK_FAILED = 2, ST_WRITE_FAILED = 4, ST_READ_FAILED = 8 };

struct settings {
    UW sync_min, sync_count, sync_size;
    UW ios_amount, ios_speed;
    UB sync_en, ios_en;
    UW align;
};

struct context {
    UB index, in_use, state, countdown;
    INT cfs;
    UW mode;
    UW counted, written;          // since the last sync
    UW sync_min, sync_count, sync_size;
    UW ios_amount, ios_speed;
    UW timed_bytes, timed_ms;     // since the last verdict
    UB sync_en, ios_en, reserved, pad;
    UW align;
    char name[64];
};
static_assert(sizeof(context) == 120, "the file back-end's context is 120 bytes");

struct backend {
    UB initialised;
    UB contexts;
    ID mtx;
    context *ctx;
    settings def;
    UW info;
};
backend fio = {0, CONTEXTS, 0, nullptr, {128, 7680, 0x04000000u, 0x01000000u, 0x00280000u, 1, 0, 0}, 0x00030101u};

#define FAIL(msg) strm::fail(path, __LINE__, (msg))

context *ctx_of(stream_handle *h) { return static_cast<context *>(h->ctx); }

context *open_ctx(stream_handle *h) { return strm::open_ctx<context>(path, h); }

settings settings_of(const context &c)
{
    return settings{c.sync_min, c.sync_count, c.sync_size, c.ios_amount, c.ios_speed, c.sync_en, c.ios_en, c.align};
}

void apply(context &c, const settings &s)
{
    c.sync_min = s.sync_min;
    c.sync_count = s.sync_count;
    c.sync_size = s.sync_size;
    c.ios_amount = s.ios_amount;
    c.ios_speed = s.ios_speed;
    c.sync_en = s.sync_en;
    c.ios_en = s.ios_en;
    c.align = s.align;
}

// After a failed transfer or seek: counters and settings go, the CFS stream stays for close.
void disable(context &c, UB bit)
{
    apply(c, settings{});
    c.counted = c.written = c.timed_bytes = c.timed_ms = 0;
    c.state |= bit;
}

void log_errnum(const char *fn) { log_printf("%s: ff_get_errnum() = %d", fn, ff_get_errnum()); }

// The IO-speed check after a complete transfer of `bytes` that started at `t0`.
void ios_verdict(context &c, UW bytes, const SYSTIM &t0)
{
    if (c.countdown != 0) {
        c.countdown--;
        return;
    }
    SYSTIM t1{};
    if (get_tim(&t1) != E_OK) strm::fail_line(path, __LINE__);
    c.timed_bytes += bytes;
    c.timed_ms += t1.ltime - t0.ltime;
    // No time at all passed: faster than any limit.
    const UW speed = c.timed_ms ? static_cast<UW>(static_cast<double>(c.timed_bytes) * 1000.0 / c.timed_ms)
                                : 0xffffffffu;
    if (speed < c.ios_speed) {
        if (c.timed_bytes >= c.ios_amount) {
            log_printf_module(strm::print_module, 1, COLOR_NONE, "ZELV fileIO: IO speed %d lower than %d (in byte/sec)",
                              static_cast<int>(speed), static_cast<int>(c.ios_speed));
            strm::post(MW_MSG_IO_SPEED_LOW);
            c.timed_bytes = c.timed_ms = 0;
        }
    } else {
        c.timed_bytes = c.timed_ms = 0;
    }
    c.countdown = IOS_EVERY;
}

bool timed(const context &c, UW size, SYSTIM *t0)
{
    if (!c.ios_en || size < IOS_MIN) return false;
    if (get_tim(t0) != E_OK) strm::fail_line(path, __LINE__);
    return true;
}

context *take_context()
{
    for (int i = 0; i < fio.contexts; i++)
        if (!fio.ctx[i].in_use) return &fio.ctx[i];
    return nullptr;
}

int open_locked(stream_handle *h, const char *name, const char *mode)
{
    if (!h) return FAIL(MW_STREAM_ERR_NULL_HANDLE);
    context *c = take_context();
    if (!c) return FAIL(MW_STREAM_ERR_NO_CONTEXT);
    const UB index = static_cast<UB>(c - fio.ctx);
    memset(c, 0, sizeof *c);
    c->index = index;
    c->in_use = 1;
    c->cfs = cfs_fopen(name, mode);
    if (c->cfs < 0) {
        log_errnum("str_fio_open");
        h->ctx = nullptr;
        memset(c, 0, sizeof *c);
        return FAIL(MW_STREAM_ERR_OPEN);
    }
    h->ctx = c;
    c->mode = mode && strcmp(mode, "r") == 0 ? CFS_MODE_READ : CFS_MODE_WRITE;
    apply(*c, fio.def);
    c->countdown = IOS_EVERY;
    c->state = ST_OPEN;
    strm::copy_name(c->name, name, sizeof c->name);
    return 0;
}

int close_locked(stream_handle *h)
{
    context *c = open_ctx(h);
    if (!c) return -1;
    const int r = cfs_fclose(c->cfs);
    memset(c, 0, sizeof *c);
    if (r < 0) {
        log_errnum("str_fio_close");
        strm::fail(path, __LINE__, MW_STREAM_ERR_CLOSE);
        return r;
    }
    strm::post(MW_STREAM_MSG_CLOSED);
    return 0;
}

int insert_clusters(stream_handle *h, const UW *arg)
{
    context *c = open_ctx(h);
    if (!c || !arg) return -1;
    const context saved = *c;
    if (close_locked(h) < 0) return FAIL(MW_STREAM_ERR_CLOSE);
    const int n = ff_cinsert(saved.name, arg[0], arg[1]);
    if (n < 0 || static_cast<UW>(n) != arg[1]) {
        strm::fail_line_param(path, __LINE__, static_cast<UW>(n));
        return -1;
    }
    if (open_locked(h, saved.name, "r+") < 0) return -1;
    c = ctx_of(h);
    apply(*c, settings_of(saved));
    c->countdown = saved.countdown;
    if (arg[0] != 0) {
        const int cluster = fs_get_cluster_size(saved.name[0]);
        if (cluster <= 0) return FAIL(MW_STREAM_ERR_SEEK);
        if (cfs_fseek(c->cfs, static_cast<int64_t>(arg[0]) * cluster, 0) < 0) return FAIL(MW_STREAM_ERR_SEEK);
    }
    return static_cast<int>(arg[1]);
}

int alignment_refused(UW value)
{
    log_printf("%s(MW_STREAM_WR_ALIGNMENT): This is not cluster_size alignment.(size=%d)", "str_fio_set",
               static_cast<int>(value));
    return -1;
}

int set_locked(stream_handle *h, UW id, UW v)
{
    context *c = h ? ctx_of(h) : nullptr;
    if (h && (!c || !c->in_use)) return FAIL(MW_STREAM_ERR_NULL_CONTEXT);
    settings cur = c ? settings_of(*c) : fio.def;
    switch (id) {
    case MW_STREAM_SYNC_EN: cur.sync_en = static_cast<UB>(v); break;
    case MW_STREAM_SYNC_MIN_SIZE: cur.sync_min = v; break;
    case MW_STREAM_SYNC_COUNT: cur.sync_count = v; break;
    case MW_STREAM_SYNC_SIZE: cur.sync_size = v; break;
    case MW_STREAM_IOS_EN: cur.ios_en = static_cast<UB>(v); break;
    case MW_STREAM_IOS_SPEED: cur.ios_speed = v; break;
    case MW_STREAM_IOS_AMOUNT: cur.ios_amount = v; break;
    case MW_STREAM_IOS_MIN:
    case MW_STREAM_DEPRECATED_F:
        log_printf("%x has been deprecated", static_cast<unsigned>(id));
        return 0;
    case MW_STREAM_DEPRECATED_11:
    case MW_STREAM_DEPRECATED_12:
    case MW_STREAM_DEPRECATED_13:
        if (c) return FAIL(MW_STREAM_ERR_PARAM);
        log_printf("%x has been deprecated", static_cast<unsigned>(id));
        return 0;
    case MW_STREAM_SET_INFO:
        if (c) return FAIL(MW_STREAM_ERR_PARAM);
        fio.info = v;
        return 0;
    case MW_STREAM_BUF_NUM:
    case MW_STREAM_BUF_SIZE:
        return 0;
    case MW_STREAM_WR_ALIGNMENT: {
        const int fits = strm::alignment_fits(c ? c->name[0] : strm::active_drive(), v);
        if (fits < 0) return FAIL(MW_STREAM_ERR_PARAM);
        if (fits == 0) return alignment_refused(v);
        if (!c) {
            fio.def.align = v;
            return 0;
        }
        const int r = cfs_set_alignment(c->cfs, v);
        if (r >= 0) c->align = v;
        return r;
    }
    default:
        return FAIL(MW_STREAM_ERR_PARAM);
    }
    if (c)
        apply(*c, cur);
    else
        fio.def = cur;
    return 0;
}

int get_locked(stream_handle *h, UW id, UW *out)
{
    context *c = h ? ctx_of(h) : nullptr;
    if (h && (!c || !c->in_use)) return FAIL(MW_STREAM_ERR_NULL_CONTEXT);
    if (!out) return FAIL(MW_STREAM_ERR_PARAM);
    const settings s = c ? settings_of(*c) : fio.def;
    switch (id) {
    case MW_STREAM_SYNC_EN: *out = s.sync_en; return 0;
    case MW_STREAM_SYNC_MIN_SIZE: *out = s.sync_min; return 0;
    case MW_STREAM_SYNC_COUNT: *out = s.sync_count; return 0;
    case MW_STREAM_SYNC_SIZE: *out = s.sync_size; return 0;
    case MW_STREAM_IOS_EN: *out = s.ios_en; return 0;
    case MW_STREAM_IOS_SPEED: *out = s.ios_speed; return 0;
    case MW_STREAM_WR_ALIGNMENT: *out = s.align; return 0;
    case MW_STREAM_IOS_MIN:
        log_printf("MW_STREAM_IOS_MIN has been deprecated");
        *out = IOS_MIN;
        return 0;
    case MW_STREAM_GET_INFO:
        if (c) return FAIL(MW_STREAM_ERR_PARAM);
        *out = fio.info;
        return 0;
    case MW_STREAM_OBSOLETE_3:
        if (c) {
            log_printf("%s: This command is obsolete.", "str_fio_get");
            return -1;
        }
        return FAIL(MW_STREAM_ERR_PARAM);
    default:
        return FAIL(MW_STREAM_ERR_PARAM);
    }
}

// ---- the operations ------------------------------------------------------------------------

int str_fio_init(void)
{
    return strm::init_backend(path, &fio.initialised, &fio.mtx, reinterpret_cast<void **>(&fio.ctx),
                              sizeof(context) * fio.contexts);
}

int str_fio_nop(void) { return 0; }

int str_fio_set(stream_handle *h, UW id, UW v)
{
    strm::guard g(fio.mtx);
    if (!g.held) return FAIL(MW_STREAM_ERR_INIT);
    return set_locked(h, id, v);
}

int str_fio_get(stream_handle *h, UW id, UW *out)
{
    strm::guard g(fio.mtx);
    if (!g.held) return FAIL(MW_STREAM_ERR_INIT);
    return get_locked(h, id, out);
}

int str_fio_func(UW cmd, UW p1, UW p2)
{
    if (!fio.initialised) return FAIL(MW_STREAM_ERR_INIT);
    strm::guard g(fio.mtx);
    if (!g.held) return FAIL(MW_STREAM_ERR_INIT);
    switch (cmd) {
    case MW_STREAM_FLUSH:
        for (int i = 0; i < fio.contexts; i++)
            if (fio.ctx[i].in_use) cfs_fsync(fio.ctx[i].cfs);
        return 0;
    case MW_STREAM_INSERT_CLUSTERS:
        return insert_clusters(reinterpret_cast<stream_handle *>(static_cast<uintptr_t>(p1)),
                               reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2)));
    case MW_STREAM_ENABLE_CLINK: {
        context *c = open_ctx(reinterpret_cast<stream_handle *>(static_cast<uintptr_t>(p1)));
        return c && cfs_enable_clink(c->cfs, 1) >= 0 ? 0 : -1;
    }
    case MW_STREAM_IOS_START:
    case MW_STREAM_IOS_STOP:
    case MW_STREAM_FREE_BUFFERS:
    case MW_STREAM_GET_PENDING:
    case MW_STREAM_RESERVE:
    case MW_STREAM_UNRESERVE:
    case MW_STREAM_FRAME_INFO:
    case MW_STREAM_NOP_12:
    case MW_STREAM_NOP_13:
        return 0;
    default:
        strm::fail_line_param(path, __LINE__, cmd);
        strm::post(MW_STREAM_ERR_UNSUPPORTED);
        return -1;
    }
}

int str_fio_info(stream_handle *h)
{
    if (!h || !ctx_of(h) || !ctx_of(h)->in_use) return -1;
    return ctx_of(h)->state;
}

int str_fio_open(stream_handle *h, const char *name, const char *mode)
{
    strm::guard g(fio.mtx);
    if (!g.held) return FAIL(MW_STREAM_ERR_INIT);
    return open_locked(h, name, mode);
}

int str_fio_close(stream_handle *h)
{
    strm::guard g(fio.mtx);
    if (!g.held) return FAIL(MW_STREAM_ERR_INIT);
    return close_locked(h);
}

int str_fio_read(stream_handle *h, UW size, void *buf)
{
    context *c = open_ctx(h);
    if (!c) return -1;
    SYSTIM t0{};
    const bool timing = timed(*c, size, &t0);
    const UW n = cfs_fread(buf, 1, size, c->cfs);
    if (n < size && cfs_eof(c->cfs) != 1) {
        log_errnum("str_fio_read");
        disable(*c, ST_READ_FAILED);
        return FAIL(MW_STREAM_ERR_READ);
    }
    if (timing && n == size) ios_verdict(*c, n, t0);
    return static_cast<int>(n);
}

int str_fio_write(stream_handle *h, UW size, const void *buf)
{
    context *c = open_ctx(h);
    if (!c) return -1;
    SYSTIM t0{};
    const bool timing = timed(*c, size, &t0);
    const UW n = cfs_fwrite(buf, 1, size, c->cfs);
    if (n < size) {
        log_errnum("str_fio_write");
        disable(*c, ST_WRITE_FAILED);
        strm::fail(path, __LINE__, MW_STREAM_ERR_WRITE);
        return static_cast<int>(n);
    }
    if (timing) ios_verdict(*c, n, t0);
    if (c->sync_en) {
        c->written += n;
        if (size > c->sync_min) c->counted++;
        if (c->written >= c->sync_size || c->counted >= c->sync_count) {
            cfs_fsync(c->cfs);
            c->written = c->counted = 0;
        }
    }
    return static_cast<int>(n);
}

int str_fio_seek(stream_handle *h, int64_t offset, int origin)
{
    context *c = open_ctx(h);
    if (!c) return -1;
    if (origin == 2 && c->align > 1) {
        log_printf("%s: Don't support this command.", "str_fio_seek");
        disable(*c, ST_SEEK_FAILED);
        return FAIL(MW_STREAM_ERR_UNSUPPORTED);
    }
    const int r = cfs_fseek(c->cfs, offset, origin);
    if (r < 0) {
        log_printf("ZELV file io seek fail");
        disable(*c, ST_SEEK_FAILED);
        strm::fail(path, __LINE__, MW_STREAM_ERR_SEEK);
    }
    return r;
}

int str_fio_eos(stream_handle *h)
{
    context *c = open_ctx(h);
    return c ? cfs_eof(c->cfs) : -1;
}

int64_t str_fio_tell(stream_handle *h)
{
    context *c = open_ctx(h);
    return c ? cfs_ftell(c->cfs) : -1;
}

int64_t str_fio_getlen(stream_handle *h)
{
    context *c = open_ctx(h);
    if (!c || c->cfs < 0) return -1;
    const int64_t was = cfs_ftell(c->cfs);
    if (was < 0 || cfs_fseek(c->cfs, 0, 2) < 0) return -1;
    const int64_t len = cfs_ftell(c->cfs);
    if (cfs_fseek(c->cfs, was, 0) < 0) return -1;
    return len;
}

}  // namespace

extern "C" const stream_io_ops str_fio_ops = {
    .init = str_fio_init,
    .lock = str_fio_nop,
    .unlock = str_fio_nop,
    .set = str_fio_set,
    .get = str_fio_get,
    .func = str_fio_func,
    .info = str_fio_info,
    .open = str_fio_open,
    .close = str_fio_close,
    .read = str_fio_read,
    .write = str_fio_write,
    .seek = str_fio_seek,
    .eos = str_fio_eos,
    .tell = str_fio_tell,
    .getlen = str_fio_getlen,
};
