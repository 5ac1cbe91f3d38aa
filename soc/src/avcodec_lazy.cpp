// The DSP model's H.264 decoder is libavcodec, opened at the first call into it instead of at
// every start of the process: the library and the shared objects it brings with it (about a
// hundred, some timing their clock when they load) took about 25 ms, a third of a start-up that
// may decode nothing. The model calls the entries below as it would the library's; each finds
// its twin in the library once. A call that frees, empties or flushes opens nothing: before the
// library is open nothing of it exists (the model's reset frees its context at every start).
// Without the library a call fails as the library fails (no decoder, no context, an error code),
// and the reason is printed once.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version_major.h>
#include <libavutil/error.h>
}

#include "lazy_library.h"

namespace {

struct avcodec_file {
    static constexpr const char *file = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
    static constexpr const char *what = "H.264 decoder";
};
using avcodec = soc::lazy::library<avcodec_file>;

}  // namespace

extern "C" {

const AVCodec *avcodec_find_decoder(enum AVCodecID id) {
    ZQ_LAZY_ENTRY(avcodec, avcodec_find_decoder);
    return real ? real(id) : nullptr;
}

AVCodecContext *avcodec_alloc_context3(const AVCodec *codec) {
    ZQ_LAZY_ENTRY(avcodec, avcodec_alloc_context3);
    return real ? real(codec) : nullptr;
}

int avcodec_open2(AVCodecContext *ctx, const AVCodec *codec, AVDictionary **options) {
    ZQ_LAZY_ENTRY(avcodec, avcodec_open2);
    return real ? real(ctx, codec, options) : AVERROR(ENOSYS);
}

void avcodec_free_context(AVCodecContext **ctx) {
    ZQ_LAZY_RELEASE(avcodec, avcodec_free_context);
    if (real) real(ctx);
}

void avcodec_flush_buffers(AVCodecContext *ctx) {
    ZQ_LAZY_RELEASE(avcodec, avcodec_flush_buffers);
    if (real) real(ctx);
}

int avcodec_send_packet(AVCodecContext *ctx, const AVPacket *pkt) {
    ZQ_LAZY_ENTRY(avcodec, avcodec_send_packet);
    return real ? real(ctx, pkt) : AVERROR(ENOSYS);
}

int avcodec_receive_frame(AVCodecContext *ctx, AVFrame *frame) {
    ZQ_LAZY_ENTRY(avcodec, avcodec_receive_frame);
    return real ? real(ctx, frame) : AVERROR(ENOSYS);
}

AVPacket *av_packet_alloc(void) {
    ZQ_LAZY_ENTRY(avcodec, av_packet_alloc);
    return real ? real() : nullptr;
}

void av_packet_free(AVPacket **pkt) {
    ZQ_LAZY_RELEASE(avcodec, av_packet_free);
    if (real) real(pkt);
}

void av_packet_unref(AVPacket *pkt) {
    ZQ_LAZY_RELEASE(avcodec, av_packet_unref);
    if (real) real(pkt);
}

int av_new_packet(AVPacket *pkt, int size) {
    ZQ_LAZY_ENTRY(avcodec, av_new_packet);
    return real ? real(pkt, size) : AVERROR(ENOMEM);
}

}  // extern "C"

#undef ZQ_LAZY_ENTRY
#undef ZQ_LAZY_RELEASE
