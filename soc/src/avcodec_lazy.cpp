// The DSP model's H.264 decoder is libavcodec, opened at the first call into it instead of at
// every start of the process: the library and the shared objects it brings with it (about a
// hundred, some timing their clock when they load) took about 25 ms, a third of a start-up that
// may decode nothing. The model calls the entries below as it would the library's; each finds
// its twin in the library once. A call that frees, empties or flushes opens nothing: before the
// library is open nothing of it exists (the model's reset frees its context at every start).
// Without the library a call fails as the library fails (no decoder, no context, an error code),
// and the reason is printed once.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version_major.h>
#include <libavutil/error.h>
}

namespace {

std::atomic<bool> g_opened{false};

void *library() {
    static void *const handle = [] {
        g_opened = true;
        void *h = dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (!h) std::fprintf(stderr, "zq4sim: the H.264 decoder is missing: %s\n", dlerror());
        return h;
    }();
    return handle;
}

// The library's own definition (not this file's, which has the same name).
template <class F>
F *twin(const char *name) {
    void *h = library();
    return h ? reinterpret_cast<F *>(dlsym(h, name)) : nullptr;
}

}  // namespace

#define ZQ_AVCODEC_ENTRY(name) static auto *const real = twin<decltype(name)>(#name)
#define ZQ_AVCODEC_RELEASE(name) \
    if (!g_opened) return;       \
    ZQ_AVCODEC_ENTRY(name)

extern "C" {

const AVCodec *avcodec_find_decoder(enum AVCodecID id) {
    ZQ_AVCODEC_ENTRY(avcodec_find_decoder);
    return real ? real(id) : nullptr;
}

AVCodecContext *avcodec_alloc_context3(const AVCodec *codec) {
    ZQ_AVCODEC_ENTRY(avcodec_alloc_context3);
    return real ? real(codec) : nullptr;
}

int avcodec_open2(AVCodecContext *ctx, const AVCodec *codec, AVDictionary **options) {
    ZQ_AVCODEC_ENTRY(avcodec_open2);
    return real ? real(ctx, codec, options) : AVERROR(ENOSYS);
}

void avcodec_free_context(AVCodecContext **ctx) {
    ZQ_AVCODEC_RELEASE(avcodec_free_context);
    if (real) real(ctx);
}

void avcodec_flush_buffers(AVCodecContext *ctx) {
    ZQ_AVCODEC_RELEASE(avcodec_flush_buffers);
    if (real) real(ctx);
}

int avcodec_send_packet(AVCodecContext *ctx, const AVPacket *pkt) {
    ZQ_AVCODEC_ENTRY(avcodec_send_packet);
    return real ? real(ctx, pkt) : AVERROR(ENOSYS);
}

int avcodec_receive_frame(AVCodecContext *ctx, AVFrame *frame) {
    ZQ_AVCODEC_ENTRY(avcodec_receive_frame);
    return real ? real(ctx, frame) : AVERROR(ENOSYS);
}

AVPacket *av_packet_alloc(void) {
    ZQ_AVCODEC_ENTRY(av_packet_alloc);
    return real ? real() : nullptr;
}

void av_packet_free(AVPacket **pkt) {
    ZQ_AVCODEC_RELEASE(av_packet_free);
    if (real) real(pkt);
}

void av_packet_unref(AVPacket *pkt) {
    ZQ_AVCODEC_RELEASE(av_packet_unref);
    if (real) real(pkt);
}

int av_new_packet(AVPacket *pkt, int size) {
    ZQ_AVCODEC_ENTRY(av_new_packet);
    return real ? real(pkt, size) : AVERROR(ENOMEM);
}

}  // extern "C"

#undef ZQ_AVCODEC_ENTRY
#undef ZQ_AVCODEC_RELEASE
