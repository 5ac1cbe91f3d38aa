// The multi-scene decoder's movie scenes: one H.264 access unit (a key picture with its parameter
// sets, as the thumbnail demux places it) decoded on its own by a decoder of its own, so that a
// page of movie thumbnails never disturbs the playback decoder's state; and the scaling of a
// decoded scene into its window, each pixel the mean of the pixels it covers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec_internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace soc::dspm {

std::string scene_h264_decode(const uint8_t *p, size_t n, std::vector<uint8_t> &nv12, unsigned *w, unsigned *h)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return "no H.264 decoder";
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frm = av_frame_alloc();
    std::string why;
    if (!ctx || !pkt || !frm) why = "no memory for the scene decoder";
    if (why.empty()) {
        ctx->thread_count = 1;
        if (avcodec_open2(ctx, codec, nullptr) < 0) why = "the scene decoder does not open";
    }
    std::vector<uint8_t> bytes(p, p + n);
    bytes.resize(n + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (why.empty() && av_new_packet(pkt, int(n)) == 0) {
        std::memcpy(pkt->data, bytes.data(), n);
        if (avcodec_send_packet(ctx, pkt) < 0) why = "H.264 scene refused";
    } else if (why.empty()) {
        why = "no memory for the scene's bits";
    }
    if (why.empty()) {
        avcodec_send_packet(ctx, nullptr);   // the picture held back for reordering comes out
        if (avcodec_receive_frame(ctx, frm) < 0) why = "H.264 scene holds no picture";
    }
    if (why.empty() && frm->format != AV_PIX_FMT_YUV420P && frm->format != AV_PIX_FMT_YUVJ420P)
        why = "H.264 scene not 4:2:0";
    if (why.empty()) {
        const unsigned fw = unsigned(frm->width) & ~1u, fh = unsigned(frm->height) & ~1u;
        nv12.assign(size_t(fw) * fh * 3 / 2, 0);
        for (unsigned y = 0; y < fh; y++) std::memcpy(&nv12[size_t(y) * fw], frm->data[0] + size_t(y) * frm->linesize[0], fw);
        uint8_t *uv = nv12.data() + size_t(fw) * fh;
        for (unsigned y = 0; y < fh / 2; y++)
            for (unsigned x = 0; x < fw / 2; x++) {
                uv[size_t(y) * fw + 2 * x] = frm->data[1][size_t(y) * frm->linesize[1] + x];
                uv[size_t(y) * fw + 2 * x + 1] = frm->data[2][size_t(y) * frm->linesize[2] + x];
            }
        *w = fw;
        *h = fh;
    }
    av_frame_free(&frm);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return why;
}

namespace {

// One plane of `comps` interleaved components scaled by the mean of each output pixel's box.
void box_plane(const uint8_t *src, uint32_t sw, uint32_t sh, uint32_t spitch, uint8_t *dst, uint32_t w, uint32_t h,
               uint32_t dpitch, uint32_t comps)
{
    for (uint32_t y = 0; y < h; y++) {
        const uint32_t y0 = uint32_t(uint64_t(y) * sh / h), y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * sh / h));
        for (uint32_t x = 0; x < w; x++) {
            const uint32_t x0 = uint32_t(uint64_t(x) * sw / w), x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * sw / w));
            for (uint32_t c = 0; c < comps; c++) {
                uint32_t sum = 0;
                for (uint32_t sy = y0; sy < y1; sy++)
                    for (uint32_t sx = x0; sx < x1; sx++) sum += src[size_t(sy) * spitch + sx * comps + c];
                const uint32_t n = (y1 - y0) * (x1 - x0);
                dst[size_t(y) * dpitch + x * comps + c] = uint8_t((sum + n / 2) / n);
            }
        }
    }
}

}  // namespace

void scene_scale(const std::vector<uint8_t> &src, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h, std::vector<uint8_t> &out)
{
    out.clear();
    if (!sw || !sh || !w || !h || sw > PICTURE_MAX_W || sh > PICTURE_MAX_H || w > PICTURE_MAX_W || h > PICTURE_MAX_H ||
        src.size() < size_t(sw) * sh * 3 / 2)
        return;
    out.assign(size_t(w) * h * 3 / 2, 128);
    box_plane(src.data(), sw, sh, sw, out.data(), w, h, w, 1);
    box_plane(src.data() + size_t(sw) * sh, sw / 2, sh / 2, sw, out.data() + size_t(w) * h, w / 2, h / 2, w, 2);
}

}  // namespace soc::dspm
