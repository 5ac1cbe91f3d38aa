// The DSP model's scaler (libswscale) and the frames, options and checksums it and the codecs
// share (libavutil), opened at the first call into them instead of at every start of the process,
// as libavcodec is (avcodec_lazy.cpp): libavutil brings the video-acceleration and X11 libraries
// with it, about 1.4 ms of a start-up that may scale, encode or decode nothing. The model calls
// the entries below as it would the libraries'; each finds its twin in its library once. A call
// that frees or empties opens nothing: before the library is open nothing of it exists (the
// model's reset frees its decoder's frames at every start). Without a library a call fails as the
// library fails (no frame, no context, an error code), and the reason is printed once.
//
// libavcodec, once open, uses the same libavutil (one copy per process, whichever opened it).
extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version_major.h>
}

#include "lazy_library.h"

namespace {

struct avutil_file {
    static constexpr const char *file = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
    static constexpr const char *what = "media utility library";
};
struct swscale_file {
    static constexpr const char *file = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
    static constexpr const char *what = "scaler";
};
using avutil = soc::lazy::library<avutil_file>;
using swscale = soc::lazy::library<swscale_file>;

}  // namespace

extern "C" {

AVBufferRef *av_buffer_create(uint8_t *data, size_t size, void (*free)(void *opaque, uint8_t *data), void *opaque,
                              int flags) {
    ZQ_LAZY_ENTRY(avutil, av_buffer_create);
    return real ? real(data, size, free, opaque, flags) : nullptr;
}

AVFrame *av_frame_alloc(void) {
    ZQ_LAZY_ENTRY(avutil, av_frame_alloc);
    return real ? real() : nullptr;
}

void av_frame_free(AVFrame **frame) {
    ZQ_LAZY_RELEASE(avutil, av_frame_free);
    if (real) real(frame);
}

void av_frame_move_ref(AVFrame *dst, AVFrame *src) {
    ZQ_LAZY_ENTRY(avutil, av_frame_move_ref);
    if (real) real(dst, src);
}

void av_frame_unref(AVFrame *frame) {
    ZQ_LAZY_RELEASE(avutil, av_frame_unref);
    if (real) real(frame);
}

void av_free(void *ptr) {
    ZQ_LAZY_RELEASE(avutil, av_free);
    if (real) real(ptr);
}

void av_log_set_level(int level) {
    ZQ_LAZY_ENTRY(avutil, av_log_set_level);
    if (real) real(level);
}

struct AVMD5 *av_md5_alloc(void) {
    ZQ_LAZY_ENTRY(avutil, av_md5_alloc);
    return real ? real() : nullptr;
}

void av_md5_init(struct AVMD5 *ctx) {
    ZQ_LAZY_ENTRY(avutil, av_md5_init);
    if (real) real(ctx);
}

void av_md5_update(struct AVMD5 *ctx, const uint8_t *src, size_t len) {
    ZQ_LAZY_ENTRY(avutil, av_md5_update);
    if (real) real(ctx, src, len);
}

void av_md5_final(struct AVMD5 *ctx, uint8_t *dst) {
    ZQ_LAZY_ENTRY(avutil, av_md5_final);
    if (real) real(ctx, dst);
}

int av_opt_set_int(void *obj, const char *name, int64_t val, int search_flags) {
    ZQ_LAZY_ENTRY(avutil, av_opt_set_int);
    return real ? real(obj, name, val, search_flags) : AVERROR(ENOSYS);
}

struct SwsContext *sws_alloc_context(void) {
    ZQ_LAZY_ENTRY(swscale, sws_alloc_context);
    return real ? real() : nullptr;
}

int sws_init_context(struct SwsContext *sws_context, SwsFilter *srcFilter, SwsFilter *dstFilter) {
    ZQ_LAZY_ENTRY(swscale, sws_init_context);
    return real ? real(sws_context, srcFilter, dstFilter) : AVERROR(ENOSYS);
}

void sws_freeContext(struct SwsContext *swsContext) {
    ZQ_LAZY_RELEASE(swscale, sws_freeContext);
    if (real) real(swsContext);
}

struct SwsContext *sws_getCachedContext(struct SwsContext *context, int srcW, int srcH, enum AVPixelFormat srcFormat,
                                        int dstW, int dstH, enum AVPixelFormat dstFormat, int flags,
                                        SwsFilter *srcFilter, SwsFilter *dstFilter, const double *param) {
    ZQ_LAZY_ENTRY(swscale, sws_getCachedContext);
    return real ? real(context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param)
                : nullptr;
}

int sws_scale(struct SwsContext *c, const uint8_t *const srcSlice[], const int srcStride[], int srcSliceY,
              int srcSliceH, uint8_t *const dst[], const int dstStride[]) {
    ZQ_LAZY_ENTRY(swscale, sws_scale);
    return real ? real(c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride) : AVERROR(ENOSYS);
}

int sws_scale_frame(struct SwsContext *c, AVFrame *dst, const AVFrame *src) {
    ZQ_LAZY_ENTRY(swscale, sws_scale_frame);
    return real ? real(c, dst, src) : AVERROR(ENOSYS);
}

}  // extern "C"

#undef ZQ_LAZY_ENTRY
#undef ZQ_LAZY_RELEASE
