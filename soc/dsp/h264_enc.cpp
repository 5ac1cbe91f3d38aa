// The DSP model's H.264 encoder (see h264_enc.h) over libx264 and libswscale.
#include "h264_enc.h"

#include "codec_internal.h"
#include "eis_window.h"
#include "h264_leading.h"
#include "osd_blend.h"
#include "vin_internal.h"

#include "soc/dsp_model.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
#include <x264.h>
}

namespace soc::dspm {

namespace {

// The speed preset and the frame threads: the model's encoder is the dominant cost of a
// recording, and a minute of 1080p30 has to run well faster than real time. Frame threads keep one
// slice per picture (sliced threads would not) and, fixed in number and deterministic, the same
// bytes; each adds a picture of delay before the coded pictures come out.
constexpr const char *SPEED_PRESET = H264_SPEED_PRESET;

}  // namespace

// The model's own rate control. x264 codes each picture at the quantiser the model gives it, so
// that the bytes depend on nothing but the input: the model decides in input order from the
// sizes of the pictures that came out so far, which frame threads deliver in a fixed order.
// Its model of a picture: bits = 2^(L - qp / 6), one L per picture type, learnt from what came
// out; each GOP is given the GOP's share of the rate less the debt run up so far (spread over a
// second), and the quantiser that makes the GOP's pictures add up to that; I pictures 3 below it,
// B pictures 2 above (as x264's own ratios).
struct rate_control {
    static constexpr double OFF[3] = {-3, 0, 2};   // I, P, B
    double per_pic = 0;                // the bits a picture may take at the current rate
    double L[3] = {};
    bool learnt[3] = {};
    double n[3] = {};                  // pictures of each type in a GOP
    double debt = 0;                   // bits out beyond the rate since the rate was set
    double horizon = 30;               // pictures the debt is paid over
    uint32_t pending_bitrate = 0;      // from the next GOP on

    static int kind(uint32_t t) { return t == H264_PIC_B ? 2 : t == H264_PIC_P ? 1 : 0; }

    void start(const h264_settings &s)
    {
        per_pic = double(s.bitrate ? s.bitrate : 1) * s.fps_den / s.fps_num;
        horizon = std::max(double(s.N ? s.N : 1), double(s.fps_num) / s.fps_den);
        const double pixels = double(s.width) * s.height;
        // First guesses at qp 26, replaced by the first picture of each type that comes out.
        const double bpp[3] = {0.6, 0.12, 0.06};
        for (int k = 0; k < 3; k++) L[k] = std::log2(pixels * bpp[k]) + 26.0 / 6, learnt[k] = false, n[k] = 0;
        const uint64_t from = h264_encoder::open_order(s) ? s.M - 1 : 0;
        for (uint64_t i = from + 1; i <= from + (s.N ? s.N : 1); i++)
            n[h264_encoder::leading_at(s, i) ? 2 : kind(h264_encoder::type_at(s, i))]++;
        debt = 0;
        pending_bitrate = 0;
    }
    // The quantiser for the next picture, of type t.
    int qp_for(uint32_t t) const
    {
        const double N = n[0] + n[1] + n[2];
        const double want = std::clamp(per_pic * N - debt * N / horizon, 0.25 * per_pic * N, 4 * per_pic * N);
        double sum = 0;
        for (int k = 0; k < 3; k++) sum += n[k] * std::exp2(L[k] - OFF[k] / 6);
        const double q = 6 * std::log2(sum / want) + OFF[kind(t)];
        return int(std::clamp(std::lround(q), 1L, 51L));
    }
    // A picture came out: its size at its quantiser.
    void coded(uint32_t t, int qp, size_t bytes)
    {
        const int k = kind(t);
        const double l = std::log2(std::max<double>(8.0 * bytes, 64)) + qp / 6.0;
        L[k] = learnt[k] ? 0.6 * L[k] + 0.4 * l : l;
        learnt[k] = true;
        debt += 8.0 * bytes - per_pic;
    }
};

namespace {

// x264's NAL units (4-byte lengths) as Annex-B with 4-byte start codes, x264's own SEI (its
// version and options) left out.
std::vector<uint8_t> annexb_of(const x264_nal_t *nal, int n)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < n; i++) {
        if (nal[i].i_type == NAL_SEI) continue;
        const uint8_t *p = nal[i].p_payload;
        const size_t len = size_t(nal[i].i_payload);
        if (len < 4) continue;
        const uint8_t sc[4] = {0, 0, 0, 1};
        b.insert(b.end(), sc, sc + 4);
        b.insert(b.end(), p + 4, p + len);
    }
    return b;
}

h264_params params_of(x264_t *e)
{
    x264_nal_t *nal = nullptr;
    int n = 0;
    h264_params p;
    if (x264_encoder_headers(e, &nal, &n) >= 0) h264_params_parse(annexb_of(nal, n), p);
    return p;
}

// A picture of the encode size in I420, held until the IDR it leads is coded.
struct held_picture {
    std::vector<uint8_t> planes[3];
    int64_t pts = 0;
};

}  // namespace

// The host time spent coding (a benchmark's counter): x264 and the model's own rate control and
// leading pictures, not what brings the input to the encode size (the picture stage, the scaler,
// the overlay).
struct coding_timer {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    ~coding_timer()
    {
        codec_count_coding_ns(uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count()));
    }
};

// The scaler from the input's size to the encode size (bilinear, as the DSP's main-stream scaler),
// its bands of output rows shared among a few host threads: each row comes out as it would from
// one thread, so the pictures are the same whatever the number.
constexpr int SCALER_THREADS = 4;

struct scaler {
    SwsContext *sws = nullptr;
    uint32_t src_w = 0, src_h = 0, dst_w = 0, dst_h = 0;
    AVFrame *in = av_frame_alloc(), *out = av_frame_alloc();

    scaler() = default;
    scaler(const scaler &) = delete;
    scaler &operator=(const scaler &) = delete;
    ~scaler()
    {
        av_frame_free(&in);
        av_frame_free(&out);
        sws_freeContext(sws);
    }

    bool open(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh)
    {
        if (sws && sw == src_w && sh == src_h && dw == dst_w && dh == dst_h) return true;
        sws_freeContext(sws);
        sws = sws_alloc_context();
        src_w = sw, src_h = sh, dst_w = dw, dst_h = dh;
        if (!sws || !in || !out) return false;
        const bool set = av_opt_set_int(sws, "srcw", sw, 0) >= 0 && av_opt_set_int(sws, "srch", sh, 0) >= 0 &&
                         av_opt_set_int(sws, "src_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
                         av_opt_set_int(sws, "dstw", dw, 0) >= 0 && av_opt_set_int(sws, "dsth", dh, 0) >= 0 &&
                         av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
                         av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0) >= 0 &&
                         av_opt_set_int(sws, "threads", SCALER_THREADS, 0) >= 0;
        if (!set || sws_init_context(sws, nullptr, nullptr) < 0) {
            sws_freeContext(sws);
            sws = nullptr;
            return false;
        }
        return true;
    }

    // The frame `f` over planes the caller owns (a buffer reference that frees nothing, so that
    // the scaler neither copies nor allocates).
    static bool wrap(AVFrame *f, uint8_t *const planes[3], const int strides[3], uint32_t w, uint32_t h)
    {
        av_frame_unref(f);
        f->format = AV_PIX_FMT_YUV420P;
        f->width = int(w);
        f->height = int(h);
        for (int pl = 0; pl < 3; pl++) {
            f->data[pl] = planes[pl];
            f->linesize[pl] = strides[pl];
        }
        f->buf[0] = av_buffer_create(planes[0], 1, [](void *, uint8_t *) {}, nullptr, 0);
        return f->buf[0] != nullptr;
    }

    bool scale(const uint8_t *const src[3], const int src_stride[3], uint8_t *const dst[3], const int dst_stride[3])
    {
        uint8_t *const s[3] = {const_cast<uint8_t *>(src[0]), const_cast<uint8_t *>(src[1]), const_cast<uint8_t *>(src[2])};
        const bool ok = wrap(in, s, src_stride, src_w, src_h) && wrap(out, dst, dst_stride, dst_w, dst_h) &&
                        sws_scale_frame(sws, out, in) >= 0;
        av_frame_unref(in);
        av_frame_unref(out);
        return ok;
    }
};

struct h264_encoder::impl {
    x264_t *enc = nullptr;
    x264_picture_t pic{};
    scaler scale;
    x264_param_t prm{};
    rate_control rc;
    std::map<int64_t, int> forced;   // the quantiser of each picture not out yet, by time stamp
    bool fed = false;                // a picture went into the main encoder
    // The leading pictures of the next IDR (display order), and those coded for IDR pictures
    // that have not come out of the main encoder yet (by the IDR's time stamp), with the second
    // encoder's IDR to check against the main one's.
    std::vector<held_picture> waiting;
    struct leading {
        std::vector<h264_picture> pics;
        std::vector<int> qps;
        std::vector<uint8_t> idr;
    };
    std::map<int64_t, leading> coded_leading;
    // The second encoder, one picture in and one out: the IDR again, then its leading pictures.
    x264_t *aux = nullptr;
    x264_picture_t aux_pic{};
    int64_t aux_pts = 0;
    h264_params main_ps, aux_ps;
    std::string error;   // set when a leading picture could not be made
    std::thread job;     // the second encoder at work, and what it leaves
    leading job_done;
    int64_t job_pts = 0;
    std::string job_error;
    // The second encoder's last pictures and what they were coded from: a leading set whose
    // IDR, leading pictures and quantisers are byte for byte the last one's codes to the same
    // slices (the second encoder starts afresh at every IDR), so they are taken again instead of
    // coding the IDR a second time (a steady picture's IDR is the dearest picture of a GOP).
    struct leading_input {
        held_picture idr;
        std::vector<held_picture> lead;
        int idr_qp = 0, qp = 0;
        bool same(const leading_input &o) const
        {
            if (idr_qp != o.idr_qp || qp != o.qp || lead.size() != o.lead.size() || !same_picture(idr, o.idr)) return false;
            for (size_t k = 0; k < lead.size(); k++)
                if (!same_picture(lead[k], o.lead[k])) return false;
            return true;
        }
        static bool same_picture(const held_picture &a, const held_picture &b)
        {
            for (int pl = 0; pl < 3; pl++)
                if (a.planes[pl] != b.planes[pl]) return false;
            return true;
        }
    };
    leading_input job_in, last_in;
    // Held pictures no longer needed, kept for the next ones: a luma plane is larger than what
    // the allocator keeps on its heap, so each new one would be mapped and paged in afresh.
    std::vector<held_picture> spare;
    h264_rbsp_room rbsp_room;   // for the check of the two encoders' IDRs
    leading last_out;
    bool have_last = false;
    bool reuse = true;
    uint64_t reused = 0;

    ~impl() {
        if (job.joinable()) job.join();
        if (enc) x264_encoder_close(enc);
        if (aux) x264_encoder_close(aux);
        x264_picture_clean(&pic);
        x264_picture_clean(&aux_pic);
    }

    // The held picture of the encode size w x h from `from` (planes and strides), in a spare one's
    // planes if there is one.
    held_picture held_of(const x264_picture_t &from, int64_t pts, uint32_t w, uint32_t h)
    {
        held_picture hp;
        if (!spare.empty()) {
            hp = std::move(spare.back());
            spare.pop_back();
        }
        hp.pts = pts;
        for (int pl = 0; pl < 3; pl++) {
            const uint32_t pw = pl ? w / 2 : w, ph = pl ? h / 2 : h;
            hp.planes[pl].resize(size_t(pw) * ph);
            for (uint32_t r = 0; r < ph; r++)
                std::memcpy(hp.planes[pl].data() + size_t(r) * pw, from.img.plane[pl] + size_t(r) * from.img.i_stride[pl], pw);
        }
        return hp;
    }
    static void put_held(x264_picture_t &to, const held_picture &hp, uint32_t w, uint32_t h)
    {
        for (int pl = 0; pl < 3; pl++) {
            const uint32_t pw = pl ? w / 2 : w, ph = pl ? h / 2 : h;
            for (uint32_t r = 0; r < ph; r++)
                std::memcpy(to.img.plane[pl] + size_t(r) * to.img.i_stride[pl], hp.planes[pl].data() + size_t(r) * pw, pw);
        }
    }

    void hold(int64_t pts, uint32_t w, uint32_t h) { waiting.push_back(held_of(pic, pts, w, h)); }
    // A leading set's pictures to the spare ones; the set is left empty.
    void keep_spare(leading_input &in)
    {
        if (in.idr.planes[0].capacity()) spare.push_back(std::move(in.idr));
        for (held_picture &hp : in.lead) spare.push_back(std::move(hp));
        in = leading_input{};
    }

    // One picture through the second encoder: its Annex-B bytes, empty on a failure.
    std::vector<uint8_t> aux_code(int type, int qp)
    {
        aux_pic.i_type = type;
        aux_pic.i_qpplus1 = qp + 1;
        aux_pic.i_pts = aux_pts++;
        x264_nal_t *nal = nullptr;
        int n = 0;
        x264_picture_t o;
        if (x264_encoder_encode(aux, &nal, &n, &aux_pic, &o) <= 0) return {};
        return annexb_of(nal, n);
    }

    // The pictures waiting for the IDR in `pic` (time stamp pts, quantiser idr_qp), each coded
    // from that IDR alone by the second encoder at quantiser qp. The second encoder works beside
    // the main one (its bytes depend on nothing but its input); its pictures are taken when the
    // IDR comes out.
    void code_leading(int64_t pts, int idr_qp, int qp, uint32_t w, uint32_t h)
    {
        join();
        if (!aux) {
            // One picture in, one out: no frame threads, no B pictures, no look-ahead. Each
            // leading picture is forgotten once coded, so that the next leans on the IDR alone
            // (kept in a picture buffer of two).
            x264_param_t ap = prm;
            ap.i_threads = 1;
            ap.i_bframe = 0;
            ap.i_sync_lookahead = 0;
            ap.i_keyint_min = 1;
            ap.i_dpb_size = 2;
            aux = x264_encoder_open(&ap);
            if (!aux || x264_picture_alloc(&aux_pic, X264_CSP_I420, int(w), int(h)) < 0) {
                error = "the second encoder would not open";
                waiting.clear();
                return;
            }
            aux_ps = params_of(aux);
        }
        leading_input in;
        in.idr = held_of(pic, pts, w, h);
        in.lead = std::move(waiting);
        in.idr_qp = idr_qp;
        in.qp = qp;
        waiting.clear();
        if (have_last && reuse && in.same(last_in)) {
            // The same input as the last set: its pictures again, at this set's time stamps.
            leading l = last_out;
            for (size_t k = 0; k < l.pics.size(); k++) l.pics[k].pts = in.lead[k].pts;
            coded_leading[pts] = std::move(l);
            reused++;
            keep_spare(in);
            return;
        }
        // The job reads its input in job_in, left alone here until it is joined.
        job_in = std::move(in);
        job = std::thread([this, pts, idr_qp, qp, w, h] {
            const held_picture &idr_in = job_in.idr;
            const std::vector<held_picture> &lead = job_in.lead;
            leading l;
            const int32_t count = int32_t(lead.size());
            put_held(aux_pic, idr_in, w, h);
            l.idr = aux_code(X264_TYPE_IDR, idr_qp);
            for (int32_t k = 0; k < count; k++) {
                put_held(aux_pic, lead[size_t(k)], w, h);
                const int64_t at = aux_pts;
                const std::vector<uint8_t> p = aux_code(X264_TYPE_P, qp);
                if (x264_encoder_invalidate_reference(aux, at) < 0) job_error = "a leading picture stayed a reference";
                // x264 counts order by two a picture; the IDR's is 0.
                std::string why = "no picture came out";
                h264_picture lp;
                if (!l.idr.empty() && !p.empty()) lp.bytes = h264_leading_from(p, aux_ps, main_ps, -2 * (count - k), &why);
                if (lp.bytes.empty()) {
                    job_error = "a leading picture could not be made: " + why;
                    continue;
                }
                lp.pic_type = H264_PIC_P;
                lp.pts = lead[size_t(k)].pts;
                l.pics.push_back(std::move(lp));
                l.qps.push_back(qp);
            }
            job_done = std::move(l);
            job_pts = pts;
        });
    }
    // The second encoder's pictures, once it is done.
    void join()
    {
        if (!job.joinable()) return;
        job.join();
        have_last = job_error.empty() && job_done.pics.size() == job_in.lead.size() && !job_done.idr.empty();
        if (have_last) {
            keep_spare(last_in);
            last_in = std::move(job_in);
            last_out = job_done;
        } else {
            keep_spare(job_in);
        }
        job_in = leading_input{};
        coded_leading[job_pts] = std::move(job_done);
        job_done = leading{};
        if (!job_error.empty() && error.empty()) error = job_error;
    }

    // The coded picture as Annex-B: each NAL's 4-byte length becomes a 4-byte start code, and
    // x264's own SEI (its version and options) is left out.
    void append(const x264_nal_t *nal, int n, const x264_picture_t &out, std::vector<h264_picture> &to) {
        h264_picture p;
        p.bytes = annexb_of(nal, n);
        switch (out.i_type) {
        case X264_TYPE_IDR: p.pic_type = H264_PIC_IDR; break;
        case X264_TYPE_I: p.pic_type = H264_PIC_I; break;
        case X264_TYPE_P: p.pic_type = H264_PIC_P; break;
        default: p.pic_type = H264_PIC_B; break;
        }
        p.pts = out.i_pts;
        p.dts = out.i_dts;
        // (x264 gives back no quantiser: the one the model forced, by the picture's time stamp.)
        const auto q = forced.find(out.i_pts);
        if (q != forced.end()) {
            rc.coded(p.pic_type, q->second, p.bytes.size());
            forced.erase(q);
        }
        const bool idr = p.pic_type == H264_PIC_IDR;
        const int64_t at = p.pts;
        to.push_back(std::move(p));
        // An IDR's leading pictures follow it, once its slice data is known to be the one they
        // were predicted from.
        if (idr) join();
        const auto l = idr ? coded_leading.find(at) : coded_leading.end();
        if (l == coded_leading.end()) return;
        if (!l->second.idr.empty() && !h264_same_slice_data(l->second.idr, aux_ps, to.back().bytes, main_ps, rbsp_room))
            error = "the second encoder's IDR differs from the main one's";
        for (size_t k = 0; k < l->second.pics.size(); k++) {
            rc.coded(H264_PIC_B, l->second.qps[k], l->second.pics[k].bytes.size());
            to.push_back(std::move(l->second.pics[k]));
        }
        coded_leading.erase(l);
    }
};

h264_encoder::h264_encoder() = default;
h264_encoder::~h264_encoder() = default;

bool h264_encoder::is_open() const { return p_ && p_->enc; }

void h264_encoder::close() {
    p_.reset();
    index_ = 0;
}

bool h264_encoder::open_order(const h264_settings &s)
{
    const uint64_t n = s.N ? s.N : 1, m = s.M ? s.M : 1;
    return m > 1 && n % m == 0;
}

uint32_t h264_encoder::type_at(const h264_settings &s, uint64_t i) {
    const uint64_t n = s.N ? s.N : 1, m = s.M ? s.M : 1;
    const uint64_t idr_every = s.idr_interval ? n * s.idr_interval : 0;
    const auto idr = [&](uint64_t at) { return idr_every ? at % idr_every == 0 : at == 0; };
    if (!open_order(s)) {
        // GOPs of N pictures from the stream's first picture, the anchors every M pictures from
        // each GOP's start. A GOP before an IDR ends on an anchor (nothing reaches across an
        // IDR, and the IDR's GOP is closed); the B pictures before a non-IDR I lean on it and
        // follow it in coded order (an open GOP).
        const uint64_t k = i % n;
        if (k == 0) return idr(i) ? H264_PIC_IDR : H264_PIC_I;
        if (m == 1 || k % m == 0 || (k == n - 1 && idr(i + 1))) return H264_PIC_P;
        return H264_PIC_B;
    }
    // The GOPs' I pictures M - 1 pictures into the stream, the pictures before them theirs.
    if (i < m - 1) return H264_PIC_P;
    const uint64_t j = i - (m - 1), k = j % n;
    if (k == 0) return idr(j) ? H264_PIC_IDR : H264_PIC_I;
    if (k % m == 0) return H264_PIC_P;
    return leading_at(s, i) ? H264_PIC_P : H264_PIC_B;
}

bool h264_encoder::leading_at(const h264_settings &s, uint64_t i)
{
    if (!open_order(s)) return false;
    const uint64_t n = s.N ? s.N : 1, m = s.M ? s.M : 1;
    if (i < m - 1) return true;
    const uint64_t j = i - (m - 1);
    if (j % m == 0) return false;
    const uint64_t anchor = j + (m - j % m);   // the picture this B position is shown before
    if (anchor % n) return false;
    const uint64_t idr_every = s.idr_interval ? n * s.idr_interval : 0;
    return idr_every && anchor % idr_every == 0;
}

std::string h264_settings_check(const h264_settings &s)
{
    if (s.width < 16 || s.height < 16 || s.width % 2 || s.height % 2) return "encode size not even or too small";
    if (s.width > PICTURE_MAX_W || s.height > PICTURE_MAX_H) return "encode size above the largest picture";
    if (!s.fps_num || !s.fps_den) return "no frame rate";
    if (s.M > 4) return "M above 4";
    return "";
}

std::string h264_encoder::open(const h264_settings &s) {
    close();
    if (std::string why = h264_settings_check(s); !why.empty()) return why;
    x264_param_t prm;
    if (x264_param_default_preset(&prm, SPEED_PRESET, nullptr) < 0) return "x264 preset refused";
    prm.i_log_level = X264_LOG_NONE;
    prm.i_threads = H264_FRAME_THREADS;
    prm.i_lookahead_threads = 1;
    prm.b_sliced_threads = 0;
    prm.b_deterministic = 1;
    prm.i_width = int(s.width);
    prm.i_height = int(s.height);
    prm.i_csp = X264_CSP_I420;
    prm.i_fps_num = s.fps_num;
    prm.i_fps_den = s.fps_den;
    prm.b_vfr_input = 0;
    prm.i_timebase_num = 1;
    prm.i_timebase_den = 90000;
    // The types are forced picture by picture: nothing left to x264's own GOP decisions.
    // (A forced I at least keyint_min after the last IDR would be made an IDR.)
    prm.i_keyint_max = X264_KEYINT_MAX_INFINITE;
    prm.i_keyint_min = s.idr_interval ? int((s.N ? s.N : 1) * s.idr_interval) : (1 << 29);
    prm.i_scenecut_threshold = 0;
    prm.i_bframe = int(s.M > 1 ? s.M - 1 : 0);
    prm.i_bframe_adaptive = X264_B_ADAPT_NONE;
    prm.i_bframe_pyramid = X264_B_PYRAMID_NONE;
    prm.b_open_gop = 0;
    prm.i_frame_reference = 1;
    // The quantisers come from the model (rate_control above): x264's own rate control with
    // frame threads and a VBV reads the progress of the other threads, and the bytes would
    // depend on the host's timing.
    // (x264 takes a forced quantiser in its ABR mode; its own estimate is then not used.)
    prm.rc.i_rc_method = X264_RC_ABR;
    prm.rc.i_bitrate = int(s.bitrate / 1000 ? s.bitrate / 1000 : 1);
    prm.rc.i_qp_min = 1;
    prm.rc.i_vbv_max_bitrate = 0;
    prm.rc.i_vbv_buffer_size = 0;
    prm.rc.b_mb_tree = 0;
    prm.rc.i_lookahead = 0;
    prm.i_slice_count = 1;
    prm.i_slice_max_size = 0;
    prm.i_slice_max_mbs = 0;
    prm.crop_rect.i_left = s.crop[0];
    prm.crop_rect.i_right = s.crop[1];
    prm.crop_rect.i_top = s.crop[2];
    prm.crop_rect.i_bottom = s.crop[3];
    if (s.sar_w && s.sar_h) {
        prm.vui.i_sar_width = int(s.sar_w);
        prm.vui.i_sar_height = int(s.sar_h);
    }
    if (s.overscan >= 0) prm.vui.i_overscan = s.overscan;
    if (s.vidformat >= 0) prm.vui.i_vidformat = s.vidformat;
    if (s.colorprim >= 0) prm.vui.i_colorprim = s.colorprim;
    if (s.transfer >= 0) prm.vui.i_transfer = s.transfer;
    if (s.colmatrix >= 0) prm.vui.i_colmatrix = s.colmatrix;
    prm.b_repeat_headers = 1;
    prm.b_annexb = 0;   // length-prefixed: the lengths are turned into 4-byte start codes
    prm.b_aud = 0;
    prm.i_sps_id = 0;
    auto p = std::make_unique<impl>();
    p->enc = x264_encoder_open(&prm);
    if (!p->enc) return "x264 refused the settings";
    p->prm = prm;
    p->main_ps = params_of(p->enc);
    if (x264_picture_alloc(&p->pic, X264_CSP_I420, int(s.width), int(s.height)) < 0) return "no picture buffer";
    p->rc.start(s);
    p->reuse = s.reuse_steady;
    p_ = std::move(p);
    s_ = s;
    index_ = 0;
    return "";
}

bool h264_encoder::encode(const uint8_t *i420, uint32_t w, uint32_t h, int64_t pts, std::vector<h264_picture> &out) {
    if (!is_open() || !i420 || w < 2 || h < 2) return false;
    x264_picture_t &pic = p_->pic;
    const uint8_t *src[3] = {i420, i420 + size_t(w) * h, i420 + size_t(w) * h + size_t(w / 2) * (h / 2)};
    const int src_stride[3] = {int(w), int(w / 2), int(w / 2)};
    if (w == s_.width && h == s_.height) {
        for (int pl = 0; pl < 3; pl++) {
            const uint32_t pw = pl ? w / 2 : w, ph = pl ? h / 2 : h;
            for (uint32_t r = 0; r < ph; r++)
                std::memcpy(pic.img.plane[pl] + size_t(r) * pic.img.i_stride[pl], src[pl] + size_t(r) * src_stride[pl], pw);
        }
    } else {
        if (!p_->scale.open(w, h, s_.width, s_.height) ||
            !p_->scale.scale(src, src_stride, pic.img.plane, pic.img.i_stride))
            return false;
    }
    if (overlay_) overlay_(pic.img.plane, pic.img.i_stride, s_.width, s_.height);
    const coding_timer timer;
    rate_control &ctl = p_->rc;
    const uint64_t i = index_++;
    const uint32_t type = type_at(s_, i);
    if (ctl.pending_bitrate && (type == H264_PIC_IDR || type == H264_PIC_I)) {
        // A new rate from this GOP on; the debt of the old one is forgiven.
        s_.bitrate = ctl.pending_bitrate;
        ctl.pending_bitrate = 0;
        ctl.per_pic = double(s_.bitrate) * s_.fps_den / s_.fps_num;
        ctl.debt = 0;
    }
    if (leading_at(s_, i)) {
        // Coded with the IDR it is shown before.
        p_->hold(pts, s_.width, s_.height);
        return true;
    }
    const int qp = ctl.qp_for(type);
    // (The IDR's leading pictures are under way before the IDR can come out.)
    if (type == H264_PIC_IDR && !p_->waiting.empty()) p_->code_leading(pts, qp, ctl.qp_for(H264_PIC_B), s_.width, s_.height);
    if (!feed(type, qp, pts, out)) return false;
    return p_->error.empty();
}

bool h264_encoder::feed(uint32_t type, int qp, int64_t pts, std::vector<h264_picture> &out)
{
    x264_picture_t &pic = p_->pic;
    switch (type) {
    case H264_PIC_IDR: pic.i_type = X264_TYPE_IDR; break;
    case H264_PIC_I: pic.i_type = X264_TYPE_I; break;
    case H264_PIC_P: pic.i_type = X264_TYPE_P; break;
    default: pic.i_type = X264_TYPE_B; break;
    }
    pic.i_qpplus1 = qp + 1;
    p_->forced[pts] = qp;
    pic.i_pts = pts;
    x264_nal_t *nal = nullptr;
    int n = 0;
    x264_picture_t o;
    const int rc = x264_encoder_encode(p_->enc, &nal, &n, &pic, &o);
    if (rc < 0) return false;
    p_->fed = true;
    if (rc > 0) p_->append(nal, n, o, out);
    return true;
}

const std::string &h264_encoder::error() const
{
    static const std::string none;
    return p_ ? p_->error : none;
}

uint64_t h264_encoder::leading_reused() const { return p_ ? p_->reused : 0; }

void h264_encoder::set_bitrate(uint32_t bitrate)
{
    if (is_open() && bitrate) p_->rc.pending_bitrate = bitrate;
}

bool h264_encoder::flush(std::vector<h264_picture> &out) {
    if (!is_open()) return false;
    // Pictures still waiting for an IDR that did not come end the stream as its last pictures
    // (the very first ones starting it).
    std::vector<held_picture> tail = std::move(p_->waiting);
    p_->waiting.clear();
    for (held_picture &h : tail) {
        impl::put_held(p_->pic, h, s_.width, s_.height);
        const uint32_t type = !p_->fed ? H264_PIC_IDR : s_.M > 1 ? H264_PIC_B : H264_PIC_P;
        if (!feed(type, p_->rc.qp_for(type), h.pts, out)) return false;
    }
    while (x264_encoder_delayed_frames(p_->enc) > 0) {
        x264_nal_t *nal = nullptr;
        int n = 0;
        x264_picture_t o;
        const int rc = x264_encoder_encode(p_->enc, &nal, &n, nullptr, &o);
        if (rc < 0) return false;
        if (rc > 0) p_->append(nal, n, o, out);
    }
    return true;
}

namespace {

struct stream_enc {
    h264_settings s;
    h264_encoder e;
    bool failed = false;   // its encoder would not open with these settings
};

stream_enc &stream_of(uint32_t i)
{
    static stream_enc streams[H264_STREAMS];
    return streams[i < H264_STREAMS ? i : 0];
}

}  // namespace

void h264_stream_configure(uint32_t stream, const h264_settings &s)
{
    if (stream >= H264_STREAMS) return;
    stream_of(stream).s = s;
    stream_of(stream).failed = false;
}

h264_settings h264_stream_settings(uint32_t stream) { return stream_of(stream).s; }

bool h264_stream_encode(uint32_t stream, const uint8_t *i420, uint32_t w, uint32_t h, int64_t pts,
                        std::vector<h264_picture> &out)
{
    if (stream >= H264_STREAMS) return false;
    stream_enc &st = stream_of(stream);
    if (!st.e.is_open()) {
        if (st.failed) return false;
        std::string why;
        {
            const coding_timer timer;
            why = st.e.open(st.s);
        }
        if (!why.empty()) {
            // Said once: the stream stays silent until its next set-up.
            model_error("stream " + std::to_string(stream) + " encoder: " + why);
            st.failed = true;
            return false;
        }
        st.e.set_overlay([stream](uint8_t *const plane[3], const int stride[3], uint32_t w, uint32_t h) {
            osd_apply(stream, plane, stride, w, h);
        });
    }
    if (st.e.encode(i420, w, h, pts, out)) return true;
    if (!st.e.error().empty()) {
        model_error("stream " + std::to_string(stream) + " encoder: " + st.e.error());
        st.failed = true;
        st.e.close();
    }
    return false;
}

void h264_stream_set_bitrate(uint32_t stream, uint32_t bitrate)
{
    if (stream >= H264_STREAMS || !bitrate) return;
    stream_enc &st = stream_of(stream);
    if (st.e.is_open()) st.e.set_bitrate(bitrate);
}

void h264_stream_finish(uint32_t stream, std::vector<h264_picture> &out)
{
    if (stream >= H264_STREAMS) return;
    stream_enc &st = stream_of(stream);
    const coding_timer timer;
    if (st.e.is_open()) st.e.flush(out);
    st.e.close();
}

h264_settings h264_settings_from_setup(const uint8_t *cmd, uint32_t w, uint32_t h)
{
    namespace F = dsp_wire::h264_encoding_setup;
    const auto get = [cmd](const dsp_field &f) { return dsp_field_get(cmd, f); };
    const vin_format f = dsp_vin_capture_format();
    h264_settings s;
    s.width = w ? w : f.width;
    s.height = h ? h : f.height;
    s.M = get(F::M) ? get(F::M) : 1;
    s.N = get(F::N) ? get(F::N) : 15;
    s.bitrate = get(F::average_bitrate) ? get(F::average_bitrate) : 8000000;
    s.idr_interval = get(F::idr_interval);
    s.fps_num = get(F::frame_rate_numerator);
    s.fps_den = get(F::frame_rate_denominator);
    if (!s.fps_num || !s.fps_den) {
        const vin_rate r = vin_get_rate();
        s.fps_num = r.num;
        s.fps_den = r.den;
    }
    return s;
}

// H264_ENCODE fields (command byte offsets; the VUI flag word's bits as the driver builds them).
constexpr unsigned EN_CROP_FLAG = 28, EN_CROP_LEFT = 30, EN_CROP_RIGHT = 32, EN_CROP_TOP = 34, EN_CROP_BOTTOM = 36;
constexpr unsigned EN_VUI_FLAGS = 46, EN_SAR_W = 48, EN_SAR_H = 50, EN_VIDEO_FORMAT = 52, EN_COLOUR_PRIMARIES = 53;
constexpr unsigned EN_TRANSFER = 54, EN_MATRIX = 55, EN_ASPECT_IDC = 57;
constexpr uint32_t VUI_ENABLE = 1u << 0, VUI_ASPECT = 1u << 1, VUI_OVERSCAN = 1u << 2, VUI_OVERSCAN_OK = 1u << 3;
constexpr uint32_t VUI_SIGNAL_TYPE = 1u << 4, VUI_COLOUR = 1u << 6;
// Aspect-ratio indices of H.264 table E-1 that are not 1:1 (2 and 3: 12:11 and 10:11).
constexpr uint32_t SAR_IDC_EXTENDED = 255;

void h264_settings_apply_encode(h264_settings &s, const uint8_t *cmd)
{
    const auto rd16 = [cmd](unsigned off) { return uint32_t(cmd[off] | cmd[off + 1] << 8); };
    // Offsets count in units of two luma samples (4:2:0 frames).
    for (uint32_t &c : s.crop) c = 0;
    if (cmd[EN_CROP_FLAG]) {
        s.crop[0] = 2 * rd16(EN_CROP_LEFT);
        s.crop[1] = 2 * rd16(EN_CROP_RIGHT);
        s.crop[2] = 2 * rd16(EN_CROP_TOP);
        s.crop[3] = 2 * rd16(EN_CROP_BOTTOM);
        if (s.crop[0] + s.crop[1] >= s.width || s.crop[2] + s.crop[3] >= s.height)
            for (uint32_t &c : s.crop) c = 0;
    }
    const uint32_t vui = rd16(EN_VUI_FLAGS);
    s.sar_w = s.sar_h = 0;
    s.overscan = s.vidformat = s.colorprim = s.transfer = s.colmatrix = -1;
    if (!(vui & VUI_ENABLE)) return;
    if (vui & VUI_ASPECT) {
        const uint32_t idc = cmd[EN_ASPECT_IDC];
        if (idc == SAR_IDC_EXTENDED) {
            s.sar_w = rd16(EN_SAR_W);
            s.sar_h = rd16(EN_SAR_H);
        } else if (idc == 2) {
            s.sar_w = 12, s.sar_h = 11;
        } else if (idc == 3) {
            s.sar_w = 10, s.sar_h = 11;
        }
    }
    if (vui & VUI_OVERSCAN) s.overscan = vui & VUI_OVERSCAN_OK ? 2 : 1;
    if (vui & VUI_SIGNAL_TYPE) {
        s.vidformat = cmd[EN_VIDEO_FORMAT];
        if (vui & VUI_COLOUR) {
            s.colorprim = cmd[EN_COLOUR_PRIMARIES];
            s.transfer = cmd[EN_TRANSFER];
            s.colmatrix = cmd[EN_MATRIX];
        }
    }
}

bool h264_stream_encode_vin(uint32_t stream, int64_t pts, std::vector<h264_picture> &out)
{
    const vin_format f = dsp_vin_capture_format();
    const uint64_t n = dsp_vin_frames();
    const std::vector<uint8_t> &pic = eis_window(dsp_vin_picture(n ? n - 1 : 0), f.width, f.height);
    return h264_stream_encode(stream, pic.data(), f.width, f.height, pts, out);
}

uint32_t h264_stream_pts(uint32_t stream, uint64_t n)
{
    const h264_settings s = h264_stream_settings(stream);
    return s.fps_num ? uint32_t(n * 90000u * s.fps_den / s.fps_num) : 0;
}

void h264_streams_reset()
{
    for (uint32_t i = 0; i < H264_STREAMS; i++) {
        stream_of(i).e.close();
        stream_of(i).s = h264_settings{};
        stream_of(i).failed = false;
    }
}

}  // namespace soc::dspm
