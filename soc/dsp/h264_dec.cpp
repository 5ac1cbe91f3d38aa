// The model's H.264 decoder. The bytes fed are cut into NAL units; the private time-stamp NAL
// (00 00 00 01 7A 01 01, 22 bytes) never reaches libavcodec: it gives the presentation time of
// the key picture that follows and the frame duration of the pictures after it. Access units
// end where the next one's first slice or parameter set begins, or at an end-of-sequence NAL,
// which also drains the pictures the decoder holds back for reordering.
#include "h264_dec.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/md5.h>
}

namespace soc::dspm {
namespace {

struct au {
    std::vector<uint8_t> bytes;
    bool key_pts = false;
    uint32_t pts = 0, dur = 3000;
    bool eos = false;   // the end-of-sequence after it
};

struct dec_state {
    AVCodecContext *ctx = nullptr;
    AVPacket *pkt = nullptr;
    AVFrame *frm = nullptr;
    std::vector<uint8_t> in;     // fed bytes not yet cut
    std::deque<au> ready;        // complete access units
    std::deque<std::pair<uint32_t, AVFrame *>> out;   // decoded pictures (PTS, frame) in display order
    AVFrame *shown = nullptr;    // the picture taken last
    au cur;                      // the one being gathered
    bool cur_has_slice = false;
    bool next_key = false;
    uint32_t next_pts = 0, dur = 3000;
    uint32_t shown_pts = 0;
    bool have_pts = false;
    uint32_t errors = 0, status = 0;
    bool each_alone = false;     // every access unit shown as soon as decoded (no reordering)
};
dec_state d;

void close_ctx()
{
    for (auto &o : d.out) av_frame_free(&o.second);
    d.out.clear();
    av_frame_free(&d.shown);
    avcodec_free_context(&d.ctx);
    av_packet_free(&d.pkt);
    av_frame_free(&d.frm);
}

bool open_ctx()
{
    if (d.ctx) return true;
    const AVCodec *c = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!c) return false;
    // A damaged stream is the DSP's error status to report, not lines on stderr.
    av_log_set_level(AV_LOG_FATAL);
    d.ctx = avcodec_alloc_context3(c);
    d.ctx->thread_count = 1;   // deterministic
    if (d.each_alone) d.ctx->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;   // a scan may start at a non-IDR key picture
    d.pkt = av_packet_alloc();
    d.frm = av_frame_alloc();
    if (avcodec_open2(d.ctx, c, nullptr) < 0) {
        close_ctx();
        return false;
    }
    return true;
}

uint32_t bits(const uint8_t *p, unsigned from, unsigned n)   // n bits from bit `from` (MSB first)
{
    uint32_t v = 0;
    for (unsigned i = from; i < from + n; i++) v = v << 1 | ((p[i / 8] >> (7 - i % 8)) & 1);
    return v;
}

void end_au()
{
    if (!d.cur.bytes.empty()) d.ready.push_back(std::move(d.cur));
    d.cur = au{};
    d.cur_has_slice = false;
}

void take_nal(const uint8_t *p, size_t n)   // p at the 00 00 00 01 / 00 00 01 start code
{
    size_t h = p[2] == 1 ? 3 : 4;
    if (n <= h) return;
    const uint8_t type = p[h] & 0x1f;
    if (type == 26 && n >= h + 18 && p[h] == 0x7a && p[h + 1] == 1 && p[h + 2] == 1) {
        const uint8_t *q = p + h;   // byte 4 of the 22
        // d: bits 5..0 of byte 7, then 8, 2 of byte 9, 5 of byte 9, 8 of byte 10, 3 of byte 11.
        const uint32_t dd = bits(q, 3 * 8 + 2, 6) << 26 | q[4] << 18 | bits(q, 5 * 8, 2) << 16 |
                            bits(q, 5 * 8 + 3, 5) << 11 | q[6] << 3 | bits(q, 7 * 8, 3);
        const uint32_t s = bits(q, 7 * 8 + 4, 4) << 28 | q[8] << 20 | bits(q, 9 * 8, 4) << 16 |
                           bits(q, 9 * 8 + 5, 3) << 13 | q[10] << 5 | bits(q, 11 * 8, 5);
        const uint32_t t = bits(q, 11 * 8 + 7, 1) << 30 | q[12] << 22 | bits(q, 13 * 8, 6) << 16 |
                           bits(q, 13 * 8 + 7, 1) << 15 | q[14] << 7 | bits(q, 15 * 8, 7);
        end_au();
        d.next_key = true;
        d.next_pts = t;
        if (s) d.dur = uint32_t(uint64_t(dd) * 90000 / s);
        return;
    }
    if (type == 10) {
        end_au();
        if (!d.ready.empty()) d.ready.back().eos = true;
        else {
            d.cur.eos = true;
            d.ready.push_back(std::move(d.cur));
            d.cur = au{};
        }
        return;
    }
    const bool slice = type == 1 || type == 5;
    const bool first_mb0 = slice && n > h + 1 && (p[h + 1] & 0x80);
    if (d.cur_has_slice && (first_mb0 || type == 7 || type == 8 || type == 9)) end_au();
    if (d.cur.bytes.empty()) {
        d.cur.key_pts = d.next_key;
        d.cur.pts = d.next_pts;
        d.cur.dur = d.dur;
        d.next_key = false;
    }
    if (slice) d.cur_has_slice = true;
    d.cur.bytes.insert(d.cur.bytes.end(), p, p + n);
}

size_t next_start(const std::vector<uint8_t> &b, size_t from)
{
    for (size_t i = from; i + 3 <= b.size(); i++)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i > from && b[i - 1] == 0 ? i - 1 : i;
    return b.size();
}

void fail(uint32_t kind)
{
    d.errors++;
    d.status = kind;
}

// A decoded picture out of libavcodec: its PTS from the key picture's plus whole frame durations.
void receive_all()
{
    while (avcodec_receive_frame(d.ctx, d.frm) >= 0) {
        if (d.frm->pts != AV_NOPTS_VALUE) d.shown_pts = uint32_t(d.frm->pts);
        else if (d.have_pts) d.shown_pts += d.dur;
        d.have_pts = true;
        if (d.frm->decode_error_flags || (d.frm->flags & AV_FRAME_FLAG_CORRUPT)) fail(H264_DEC_ERR_PICTURE);
        else d.status = 0;
        AVFrame *f = av_frame_alloc();
        if (f) av_frame_move_ref(f, d.frm);
        else av_frame_unref(d.frm);
        d.out.emplace_back(d.shown_pts, f);
    }
}

}  // namespace

void h264_dec_reset()
{
    close_ctx();
    d = dec_state{};
}

void h264_dec_take(const uint8_t *p, size_t n)
{
    d.in.insert(d.in.end(), p, p + n);
    // Whole NAL units: each ends where the next start code begins; the fed data ends a picture.
    size_t at = next_start(d.in, 0);
    while (at < d.in.size()) {
        size_t nx = next_start(d.in, at + 3);
        take_nal(d.in.data() + at, nx - at);
        at = nx;
    }
    d.in.clear();
    // A feed holds whole pictures: its last one is complete.
    if (d.cur_has_slice) end_au();
}

void h264_dec_each_alone(bool on) { d.each_alone = on; }

bool h264_dec_peek(uint32_t *pts)
{
    if (!open_ctx()) return false;
    while (d.out.empty() && !d.ready.empty()) {
        au a = std::move(d.ready.front());
        d.ready.pop_front();
        if (!a.bytes.empty()) {
            av_packet_unref(d.pkt);
            if (av_new_packet(d.pkt, int(a.bytes.size())) < 0) return false;
            std::copy(a.bytes.begin(), a.bytes.end(), d.pkt->data);
            d.pkt->pts = a.key_pts ? int64_t(a.pts) : AV_NOPTS_VALUE;
            d.pkt->duration = a.dur;
            if (a.key_pts) d.dur = a.dur;
            if (avcodec_send_packet(d.ctx, d.pkt) < 0) fail(H264_DEC_ERR_STREAM);
            receive_all();
        }
        if (d.each_alone && !a.eos && !a.bytes.empty()) {
            // Scanning (key pictures fed out of order): each one comes out at once; the decoder
            // then takes the next as the start of a sequence.
            avcodec_send_packet(d.ctx, nullptr);
            receive_all();
            avcodec_flush_buffers(d.ctx);
        }
        if (a.eos) {
            // The pictures held back for reordering come out; the decoder then takes a new sequence.
            avcodec_send_packet(d.ctx, nullptr);
            receive_all();
            avcodec_flush_buffers(d.ctx);
        }
    }
    if (d.out.empty()) return false;
    *pts = d.out.front().first;
    return true;
}

void h264_dec_take_next()
{
    if (d.out.empty()) return;
    av_frame_free(&d.shown);
    d.shown = d.out.front().second;
    d.out.pop_front();
}

bool h264_dec_shown(std::vector<uint8_t> &nv12, uint32_t *w, uint32_t *h)
{
    const AVFrame *f = d.shown;
    if (!f || f->width < 2 || f->height < 2 || (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P)) return false;
    const uint32_t fw = uint32_t(f->width) & ~1u, fh = uint32_t(f->height) & ~1u;
    nv12.resize(size_t(fw) * fh * 3 / 2);
    for (uint32_t y = 0; y < fh; y++) std::copy_n(f->data[0] + size_t(y) * f->linesize[0], fw, &nv12[size_t(y) * fw]);
    uint8_t *uv = nv12.data() + size_t(fw) * fh;
    for (uint32_t y = 0; y < fh / 2; y++)
        for (uint32_t x = 0; x < fw / 2; x++) {
            uv[size_t(y) * fw + 2 * x] = f->data[1][size_t(y) * f->linesize[1] + x];
            uv[size_t(y) * fw + 2 * x + 1] = f->data[2][size_t(y) * f->linesize[2] + x];
        }
    *w = fw;
    *h = fh;
    return true;
}

std::string h264_dec_shown_md5()
{
    const AVFrame *f = d.shown;
    if (!f || (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P)) return "";
    AVMD5 *md5 = av_md5_alloc();
    if (!md5) return "";
    av_md5_init(md5);
    for (int plane = 0; plane < 3; plane++) {
        const int w = plane ? (f->width + 1) / 2 : f->width, h = plane ? (f->height + 1) / 2 : f->height;
        for (int y = 0; y < h; y++) av_md5_update(md5, f->data[plane] + size_t(y) * f->linesize[plane], size_t(w));
    }
    uint8_t sum[16];
    av_md5_final(md5, sum);
    av_free(md5);
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : sum) s += {hex[b >> 4], hex[b & 15]};
    return s;
}

uint32_t h264_dec_errors() { return d.errors; }
uint32_t h264_dec_error_status() { return d.status; }

}  // namespace soc::dspm
