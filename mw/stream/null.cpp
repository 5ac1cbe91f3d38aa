// Two streams that store nothing. The null back-end keeps a position and a length, so that a
// muxer can be run to measure what it would write (every operation under its mutex); the
// discard back-end accepts and returns everything and tracks nothing.
#include <string.h>

#include "core/print.h"
#include "str_common.h"

namespace {

// ---- null ----------------------------------------------------------------------------------

constexpr char path[] = "mw/stream/null";
constexpr int NULL_CONTEXTS = 4;

struct null_ctx {
    UB in_use, open, mode, pad;
    UW pad2;
    uint64_t length, pos;
    UW pad3[2];
};
static_assert(sizeof(null_ctx) == 32, "the null back-end's context is 32 bytes");

struct null_backend {
    UB initialised, contexts;
    ID mtx;
    null_ctx *ctx;
    UW info;
};
null_backend nul = {0, NULL_CONTEXTS, 0, nullptr, 0x00030204u};

int null_fail(unsigned line, UW msg)
{
    log_printf_module(strm::print_module, 1, COLOR_NONE, "%s:%u", path, line);
    strm::post(msg);
    return -1;
}
#define NFAIL(msg) null_fail(__LINE__, (msg))

null_ctx *nctx(stream_handle *h)
{
    if (!h) {
        NFAIL(MW_STREAM_ERR_NULL_HANDLE);
        return nullptr;
    }
    null_ctx *c = static_cast<null_ctx *>(h->ctx);
    if (!c || !c->in_use) {
        NFAIL(MW_STREAM_ERR_NULL_CONTEXT);
        return nullptr;
    }
    return c;
}

int str_null_init(void)
{
    if (nul.initialised) return NFAIL(MW_STREAM_ERR_INIT);
    if (strm::create_mutex(&nul.mtx) < 0) return NFAIL(MW_STREAM_ERR_MUTEX);
    nul.ctx = static_cast<null_ctx *>(strm::pool_zalloc(sizeof(null_ctx) * nul.contexts));
    if (!nul.ctx) return NFAIL(MW_STREAM_ERR_MEMORY);
    nul.initialised = 1;
    return 0;
}

int str_null_nop(void) { return 0; }
int str_null_set(stream_handle *, UW, UW) { return 0; }
int str_null_get(stream_handle *, UW, UW *) { return 0; }

int str_null_func(UW cmd, UW p1, UW)
{
    strm::guard g(nul.mtx);
    if (!g.held) return -1;
    if (cmd == MW_STREAM_INSERT_CLUSTERS) {
        const UW *pair = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p1));
        return pair ? static_cast<int>(pair[1]) : -1;
    }
    return 0;
}

int str_null_info(stream_handle *h)
{
    strm::guard g(nul.mtx);
    if (!h || !h->ctx) return -1;
    return static_cast<null_ctx *>(h->ctx)->open;
}

int str_null_open(stream_handle *h, const char *, const char *mode)
{
    strm::guard g(nul.mtx);
    if (!g.held) return -1;
    if (!h) return NFAIL(MW_STREAM_ERR_NULL_HANDLE);
    for (int i = 0; i < nul.contexts; i++) {
        null_ctx &c = nul.ctx[i];
        if (c.in_use) continue;
        c = null_ctx{};
        c.mode = mode && strcmp(mode, "r") == 0 ? 1 : mode && strcmp(mode, "w") == 0 ? 2 : 3;
        c.open = 1;
        c.in_use = 1;
        h->ctx = &c;
        return 0;
    }
    return NFAIL(MW_STREAM_ERR_NO_CONTEXT);
}

int str_null_close(stream_handle *h)
{
    strm::guard g(nul.mtx);
    if (!g.held) return -1;
    null_ctx *c = nctx(h);
    if (!c) return -1;
    *c = null_ctx{};
    h->ctx = nullptr;
    strm::post(MW_STREAM_MSG_CLOSED);
    return 0;
}

int str_null_read(stream_handle *h, UW size, void *)
{
    strm::guard g(nul.mtx);
    if (!g.held) return -1;
    null_ctx *c = nctx(h);
    if (!c) return -1;
    uint64_t n = c->pos < c->length ? c->length - c->pos : 0;
    if (size < n) n = size;
    c->pos += n;
    return static_cast<int>(n);
}

int str_null_write(stream_handle *h, UW size, const void *)
{
    strm::guard g(nul.mtx);
    if (!g.held) return -1;
    null_ctx *c = nctx(h);
    if (!c) return -1;
    c->pos += size;
    if (c->pos > c->length) c->length = c->pos;
    return static_cast<int>(size);
}

int str_null_seek(stream_handle *h, int64_t offset, int origin)
{
    strm::guard g(nul.mtx);
    if (!g.held) return -1;
    null_ctx *c = nctx(h);
    if (!c) return -1;
    int64_t t = offset;
    if (origin == 1) t = static_cast<int64_t>(c->pos) + offset;
    else if (origin == 2) t = static_cast<int64_t>(c->length) - offset;
    if (t < 0) return -1;
    const uint64_t u = static_cast<uint64_t>(t);
    if (c->mode != 1 && u > c->length) c->length = u;
    if (u > c->length) return -1;
    c->pos = u;
    return 0;
}

int str_null_eos(stream_handle *h)
{
    strm::guard g(nul.mtx);
    if (!g.held) return 0;
    null_ctx *c = nctx(h);
    return c ? c->pos >= c->length : -1;
}

int64_t str_null_tell(stream_handle *h)
{
    strm::guard g(nul.mtx);
    if (!g.held) return 0;
    null_ctx *c = nctx(h);
    return c ? static_cast<int64_t>(c->pos) : -1;
}

int64_t str_null_getlen(stream_handle *h)
{
    strm::guard g(nul.mtx);
    if (!g.held) return -1;
    null_ctx *c = nctx(h);
    return c ? static_cast<int64_t>(c->length) : -1;
}

// ---- discard -------------------------------------------------------------------------------

constexpr int DISCARD_CONTEXTS = 2;

struct discard_ctx {
    UH index, in_use;
};

struct discard_backend {
    UB initialised, contexts;
    ID mtx;
    discard_ctx *ctx;
};
discard_backend dis = {0, DISCARD_CONTEXTS, 0, nullptr};

int dis_fail(const char *text, UW msg)
{
    log_printf("%s", text);
    strm::post(msg);
    return -1;
}

int str_discard_init(void)
{
    if (dis.initialised) return dis_fail("ZELV Null IO stream was inited before", MW_STREAM_ERR_INIT);
    if (strm::create_mutex(&dis.mtx) < 0) return dis_fail("ZELV null IO stream can't create mutex", MW_STREAM_ERR_MUTEX);
    dis.ctx = static_cast<discard_ctx *>(strm::pool_zalloc(sizeof(discard_ctx) * dis.contexts));
    if (!dis.ctx) return dis_fail("ZELV null IO stream allocate context fail", MW_STREAM_ERR_MEMORY);
    dis.initialised = 1;
    return 0;
}

int str_discard_set(stream_handle *, UW, UW)
{
    log_printf("/dev/null has nothing to set");
    return 0;
}

int str_discard_get(stream_handle *, UW, UW *)
{
    log_printf("/dev/null has nothing to offer");
    return 0;
}

int str_discard_func(UW cmd, UW, UW)
{
    if (!dis.initialised) return dis_fail("ZELV null IO stream was not inited", MW_STREAM_ERR_INIT);
    return cmd == MW_STREAM_FLUSH || cmd == MW_STREAM_GET_PENDING ? 0 : -1;
}

int str_discard_zero(stream_handle *) { return 0; }

int str_discard_open(stream_handle *h, const char *, const char *)
{
    strm::guard g(dis.mtx);
    if (!g.held) return -1;
    if (!h) return dis_fail("ZELV null IO stream context of stream has NULL in open", MW_STREAM_ERR_NULL_HANDLE);
    for (int i = 0; i < dis.contexts; i++) {
        if (dis.ctx[i].in_use) continue;
        dis.ctx[i] = discard_ctx{static_cast<UH>(i), 1};
        h->ctx = &dis.ctx[i];
        return 0;
    }
    return dis_fail("ZELV null IO stream has too many instances", MW_STREAM_ERR_NULL_CONTEXT);
}

int str_discard_close(stream_handle *h)
{
    strm::guard g(dis.mtx);
    if (!g.held) return -1;
    if (!h) return dis_fail("ZELV null IO stream context of stream has NULL in close", MW_STREAM_ERR_NULL_HANDLE);
    discard_ctx *c = static_cast<discard_ctx *>(h->ctx);
    if (!c) return dis_fail("ZELV null IO stream peivate_context of stream has NULL in close", MW_STREAM_ERR_NULL_CONTEXT);
    *c = discard_ctx{};
    h->ctx = nullptr;
    return 0;
}

int str_discard_read(stream_handle *, UW size, void *) { return static_cast<int>(size); }
int str_discard_write(stream_handle *, UW size, const void *) { return static_cast<int>(size); }
int str_discard_seek(stream_handle *, int64_t, int) { return 0; }
int str_discard_eos(stream_handle *) { return 1; }
int64_t str_discard_pos(stream_handle *) { return 0; }

}  // namespace

extern "C" const stream_io_ops str_null_ops = {
    .init = str_null_init,
    .lock = str_null_nop,
    .unlock = str_null_nop,
    .set = str_null_set,
    .get = str_null_get,
    .func = str_null_func,
    .info = str_null_info,
    .open = str_null_open,
    .close = str_null_close,
    .read = str_null_read,
    .write = str_null_write,
    .seek = str_null_seek,
    .eos = str_null_eos,
    .tell = str_null_tell,
    .getlen = str_null_getlen,
};

extern "C" const stream_io_ops str_discard_ops = {
    .init = str_discard_init,
    .lock = str_null_nop,
    .unlock = str_null_nop,
    .set = str_discard_set,
    .get = str_discard_get,
    .func = str_discard_func,
    .info = str_discard_zero,
    .open = str_discard_open,
    .close = str_discard_close,
    .read = str_discard_read,
    .write = str_discard_write,
    .seek = str_discard_seek,
    .eos = str_discard_eos,
    .tell = str_discard_pos,
    .getlen = str_discard_pos,
};
