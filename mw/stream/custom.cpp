// The custom back-end: every write is handed, as one frame record with the frame information
// set beforehand (MW_STREAM_FRAME_INFO), to a frame sink outside the media framework. The sink's
// operations are optional; without one a call does what the defaults below say.
#include <string.h>

#include "core/print.h"
#include "str_common.h"

namespace {

constexpr char path[] = "mw/stream/custom";
constexpr int CONTEXTS = 4;
constexpr UW ZELV = 0x5a454c56u;   // "ZELV", first character in the most significant byte

struct context {
    UH index, in_use;
    UW reserved;
    UW frame_info[8];
};
static_assert(sizeof(context) == 40, "the custom back-end's context is 40 bytes");

struct backend {
    UB initialised, contexts;
    ID mtx;
    context *ctx;
    UW info;
    const str_custom_sink *sink;
};
backend cus = {0, CONTEXTS, 0, nullptr, 0x00030000u, nullptr};
str_custom_frame frame;   // shared by all custom streams

#define FAIL(msg) strm::fail(path, __LINE__, (msg))

context *ctx_of(stream_handle *h) { return strm::open_ctx<context>(path, h); }

int str_custom_init(void)
{
    return strm::init_backend(path, &cus.initialised, &cus.mtx, reinterpret_cast<void **>(&cus.ctx),
                              sizeof(context) * cus.contexts);
}

int str_custom_nop(void) { return 0; }

int str_custom_set(stream_handle *h, UW id, UW v)
{
    strm::guard g(cus.mtx);
    if (h || id != MW_STREAM_SET_INFO) return FAIL(MW_STREAM_ERR_PARAM);
    cus.info = v;
    return 0;
}

int str_custom_get(stream_handle *h, UW id, UW *out)
{
    strm::guard g(cus.mtx);
    if (h || id != MW_STREAM_GET_INFO || !out) return FAIL(MW_STREAM_ERR_PARAM);
    *out = cus.info;
    return 0;
}

int str_custom_func(UW cmd, UW p1, UW p2)
{
    if (!cus.initialised) return FAIL(MW_STREAM_ERR_INIT);
    strm::guard g(cus.mtx);
    if (cmd == MW_STREAM_FLUSH) return 0;
    if (cmd == MW_STREAM_FRAME_INFO) {
        context *c = ctx_of(reinterpret_cast<stream_handle *>(static_cast<uintptr_t>(p1)));
        const void *info = reinterpret_cast<const void *>(static_cast<uintptr_t>(p2));
        if (!c || !info) return -1;
        memcpy(c->frame_info, info, sizeof c->frame_info);
        return 0;
    }
    // A command the sink cannot honour is refused, not acknowledged.
    strm::fail_line_param(path, __LINE__, cmd);
    strm::post(MW_STREAM_ERR_UNSUPPORTED);
    return -1;
}

int str_custom_info(stream_handle *) { return 0; }

int str_custom_open(stream_handle *h, const char *name, const char *mode)
{
    strm::guard g(cus.mtx);
    if (!h) return FAIL(MW_STREAM_ERR_NULL_HANDLE);
    context *c = nullptr;
    for (int i = 0; i < cus.contexts && !c; i++)
        if (!cus.ctx[i].in_use) c = &cus.ctx[i];
    if (!c) return FAIL(MW_STREAM_ERR_NO_CONTEXT);
    *c = context{};
    c->index = static_cast<UH>(c - cus.ctx);
    c->in_use = 1;
    c->frame_info[0] = 4;
    frame.word[0] = ZELV;
    const int r = cus.sink && cus.sink->open ? cus.sink->open(name, mode) : 0;
    if (r < 0) {
        *c = context{};
        return FAIL(MW_STREAM_ERR_OPEN);
    }
    h->ctx = c;
    return r;
}

int str_custom_close(stream_handle *h)
{
    strm::guard g(cus.mtx);
    context *c = ctx_of(h);
    if (!c) return -1;
    *c = context{};
    h->ctx = nullptr;
    const int r = cus.sink && cus.sink->close ? cus.sink->close() : 0;
    strm::post(MW_STREAM_MSG_CLOSED);
    return r;
}

int str_custom_write(stream_handle *h, UW size, const void *buf)
{
    context *c = ctx_of(h);
    if (!c) return -1;
    // The record carries the byte count in 24 bits.
    if (size > 0xffffffu) return FAIL(MW_STREAM_ERR_UNSUPPORTED);
    const UW *fi = c->frame_info;
    frame.word[1] = fi[0];
    frame.word[2] = fi[1];
    frame.word[3] = fi[2];
    frame.word[4] = (fi[4] & 0xffu) | (size << 8);
    frame.word[5] = static_cast<UW>(reinterpret_cast<uintptr_t>(buf));
    frame.word[6] = fi[6];
    frame.word[7] = fi[7];
    if (cus.sink && cus.sink->write && cus.sink->write(&frame) < 0) return FAIL(MW_STREAM_ERR_WRITE);
    return static_cast<int>(size);
}

int str_custom_read(stream_handle *h, UW size, void *buf)
{
    if (!ctx_of(h)) return -1;
    return cus.sink && cus.sink->read ? cus.sink->read(size, buf) : 0;
}

int str_custom_seek(stream_handle *h, int64_t offset, int origin)
{
    if (!ctx_of(h)) return -1;
    return cus.sink && cus.sink->seek ? cus.sink->seek(offset, origin) : 0;
}

int str_custom_eos(stream_handle *)
{
    log_printf("str_custom_eos");
    return 0;
}

int64_t str_custom_tell(stream_handle *h)
{
    if (!ctx_of(h)) return -1;
    return cus.sink && cus.sink->tell ? cus.sink->tell() : 0;
}

int64_t str_custom_getlen(stream_handle *h)
{
    if (!ctx_of(h)) return -1;
    return cus.sink && cus.sink->getlen ? cus.sink->getlen() : 0;
}

}  // namespace

extern "C" void str_custom_set_sink(const str_custom_sink *sink) { cus.sink = sink; }

extern "C" const stream_io_ops str_custom_ops = {
    .init = str_custom_init,
    .lock = str_custom_nop,
    .unlock = str_custom_nop,
    .set = str_custom_set,
    .get = str_custom_get,
    .func = str_custom_func,
    .info = str_custom_info,
    .open = str_custom_open,
    .close = str_custom_close,
    .read = str_custom_read,
    .write = str_custom_write,
    .seek = str_custom_seek,
    .eos = str_custom_eos,
    .tell = str_custom_tell,
    .getlen = str_custom_getlen,
};
