// The memory back-end: a stream over one block of memory, taken from memory pool 2 for the
// stream or supplied by the caller, so that a muxer can build a file in memory and a demuxer
// can parse data already in memory. The data operations take no lock (one task per stream).
#include <string.h>

#include "core/heap.h"
#include "str_common.h"

namespace {

constexpr char path[] = "mw/stream/mem";
constexpr int CONTEXTS = 4;
constexpr UW CALLER_SUPPLIES = 0xffffffffu;   // default capacity: "r" streams bring their memory

struct context {
    UH index, in_use;
    UB *data;
    void *raw;   // NULL when the caller supplied the memory
    UW capacity, length, pos;
};
static_assert(sizeof(context) == 24, "the memory back-end's context is 24 bytes");

struct backend {
    UB initialised, contexts;
    ID mtx;
    context *ctx;
    UW capacity;
    UW info;
};
backend mem = {0, CONTEXTS, 0, nullptr, 0x00080000u, 0x00030204u};

#define FAIL(msg) strm::fail(path, __LINE__, (msg))

context *data_ctx(stream_handle *h) { return strm::open_ctx<context>(path, h); }

int str_mem_init(void)
{
    return strm::init_backend(path, &mem.initialised, &mem.mtx, reinterpret_cast<void **>(&mem.ctx),
                              sizeof(context) * mem.contexts);
}

int str_mem_nop(void) { return 0; }

int str_mem_set(stream_handle *h, UW id, UW v)
{
    strm::guard g(mem.mtx);
    if (!g.held) return FAIL(MW_STREAM_ERR_INIT);
    if (!h) {
        if (id == MW_STREAM_BUF_TOTAL) mem.capacity = v;
        else if (id == MW_STREAM_SET_INFO) mem.info = v;
        else return FAIL(MW_STREAM_ERR_PARAM);
        return 0;
    }
    context *c = static_cast<context *>(h->ctx);
    if (!c || !c->in_use) return FAIL(MW_STREAM_ERR_NULL_CONTEXT);
    if (id == MW_STREAM_BUF_TOTAL) {
        // A stream's own block bounds its data; memory the caller supplied is as long as it says.
        if (c->raw && v > c->capacity) return FAIL(MW_STREAM_ERR_PARAM);
        c->length = v;
        if (!c->raw) c->capacity = v;
        if (c->pos > v) c->pos = v;
        return 0;
    }
    if (id == MW_STREAM_BUF_ADDR) {
        if (c->raw) return FAIL(MW_STREAM_ERR_PARAM);   // its own block stays its data
        c->data = reinterpret_cast<UB *>(static_cast<uintptr_t>(v));
        return 0;
    }
    return FAIL(MW_STREAM_ERR_PARAM);
}

int str_mem_get(stream_handle *h, UW id, UW *out)
{
    strm::guard g(mem.mtx);
    if (!g.held) return FAIL(MW_STREAM_ERR_INIT);
    if (!out) return FAIL(MW_STREAM_ERR_PARAM);
    if (!h) {
        if (id == MW_STREAM_BUF_TOTAL) *out = mem.capacity;
        else if (id == MW_STREAM_MAX_NUM) *out = mem.contexts;
        else if (id == MW_STREAM_GET_INFO) *out = mem.info;
        else return FAIL(MW_STREAM_ERR_PARAM);
        return 0;
    }
    context *c = static_cast<context *>(h->ctx);
    if (!c || !c->in_use) return FAIL(MW_STREAM_ERR_NULL_CONTEXT);
    if (id == MW_STREAM_BUF_ADDR) *out = static_cast<UW>(reinterpret_cast<uintptr_t>(c->data));
    else if (id == MW_STREAM_BUF_RAW) *out = static_cast<UW>(reinterpret_cast<uintptr_t>(c->raw));
    else return FAIL(MW_STREAM_ERR_PARAM);
    return 0;
}

int str_mem_func(UW cmd, UW p1, UW)
{
    if (!mem.initialised) return FAIL(MW_STREAM_ERR_INIT);
    strm::guard g(mem.mtx);
    if (!g.held) return FAIL(MW_STREAM_ERR_INIT);
    switch (cmd) {
    case MW_STREAM_FLUSH:
    case MW_STREAM_FREE_BUFFERS:
        return 0;
    case MW_STREAM_GET_PENDING: {
        const context *c = reinterpret_cast<const context *>(static_cast<uintptr_t>(p1));
        return c ? static_cast<int>(c->capacity - c->length) : -1;
    }
    default:
        strm::fail_line_param(path, __LINE__, cmd);
        strm::post(MW_STREAM_ERR_UNSUPPORTED);
        return -1;
    }
}

int str_mem_info(stream_handle *) { return 0; }

int str_mem_open(stream_handle *h, const char *, const char *mode)
{
    strm::guard g(mem.mtx);
    if (!g.held) return FAIL(MW_STREAM_ERR_INIT);
    if (!h) return FAIL(MW_STREAM_ERR_NULL_HANDLE);
    context *c = nullptr;
    for (int i = 0; i < mem.contexts && !c; i++)
        if (!mem.ctx[i].in_use) c = &mem.ctx[i];
    if (!c) return FAIL(MW_STREAM_ERR_NULL_CONTEXT);
    *c = context{};
    c->index = static_cast<UH>(c - mem.ctx);
    const bool reading = mode && strchr(mode, 'r');
    if (mem.capacity == CALLER_SUPPLIES && reading) {
        c->in_use = 1;
        h->ctx = c;
        return 0;
    }
    c->capacity = mem.capacity;
    void *aligned = nullptr, *raw = nullptr;
    if (!c->capacity || get_mpl_align_buf(&aligned, &raw, c->capacity, 32, mpl_get_id(MPL_IDX_CACHED)) != 0 ||
        !aligned) {
        *c = context{};
        return FAIL(MW_STREAM_ERR_MEMORY);
    }
    c->data = static_cast<UB *>(aligned);
    c->raw = raw;
    // A fresh block holds what the pool's last user left there: a reader sees zeros instead.
    memset(c->data, 0, c->capacity);
    c->length = mode && strchr(mode, 'w') ? 0 : c->capacity;
    c->in_use = 1;
    h->ctx = c;
    return 0;
}

int str_mem_close(stream_handle *h)
{
    strm::guard g(mem.mtx);
    if (!g.held) return FAIL(MW_STREAM_ERR_INIT);
    context *c = data_ctx(h);
    if (!c) return -1;
    if (c->raw) rel_mpl_align_buf(c->raw, mpl_get_id(MPL_IDX_CACHED));
    *c = context{};
    h->ctx = nullptr;
    strm::post(MW_STREAM_MSG_CLOSED);
    return 0;
}

int str_mem_read(stream_handle *h, UW size, void *buf)
{
    context *c = data_ctx(h);
    if (!c) return -1;
    UW n = c->length - c->pos;
    if (size < n) n = size;
    if (n && (!c->data || !buf)) return FAIL(MW_STREAM_ERR_READ);
    memcpy(buf, c->data + c->pos, n);
    c->pos += n;
    return static_cast<int>(n);
}

int str_mem_write(stream_handle *h, UW size, const void *buf)
{
    context *c = data_ctx(h);
    if (!c) return -1;
    UW n = c->capacity - c->pos;
    if (size < n) n = size;
    if (n && (!c->data || !buf)) return FAIL(MW_STREAM_ERR_WRITE);
    memcpy(c->data + c->pos, buf, n);
    c->pos += n;
    if (c->pos > c->length) c->length = c->pos;
    return static_cast<int>(n);
}

int str_mem_seek(stream_handle *h, int64_t offset, int origin)
{
    context *c = data_ctx(h);
    if (!c) return -1;
    int64_t t = offset;
    if (origin == 1) t = static_cast<int64_t>(c->pos) + offset;
    else if (origin == 2) t = static_cast<int64_t>(c->length) - offset;
    if (t < 0) t = 0;
    if (t > static_cast<int64_t>(c->length)) t = c->length;
    c->pos = static_cast<UW>(t);
    return static_cast<int>(c->pos);
}

int str_mem_eos(stream_handle *h)
{
    context *c = data_ctx(h);
    return c ? c->pos == c->length : -1;
}

int64_t str_mem_tell(stream_handle *h)
{
    context *c = data_ctx(h);
    return c ? static_cast<int64_t>(c->pos) : -1;
}

int64_t str_mem_getlen(stream_handle *h)
{
    context *c = data_ctx(h);
    return c ? static_cast<int64_t>(c->length) : -1;
}

}  // namespace

extern "C" const stream_io_ops str_mem_ops = {
    .init = str_mem_init,
    .lock = str_mem_nop,
    .unlock = str_mem_nop,
    .set = str_mem_set,
    .get = str_mem_get,
    .func = str_mem_func,
    .info = str_mem_info,
    .open = str_mem_open,
    .close = str_mem_close,
    .read = str_mem_read,
    .write = str_mem_write,
    .seek = str_mem_seek,
    .eos = str_mem_eos,
    .tell = str_mem_tell,
    .getlen = str_mem_getlen,
};
