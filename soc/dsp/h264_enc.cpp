// The DSP model's H.264 encoder (see h264_enc.h) over libx264 and libswscale.
#include "h264_enc.h"

#include "osd_blend.h"

#include "soc/dsp_model.h"
#include "zq4/dsp_ucode.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
#include <x264.h>
}

namespace soc::dspm {

namespace {

// The speed preset and the frame threads: the model's encoder is the dominant cost of a
// recording, and a minute of 1080p30 has to run well faster than real time. Frame threads keep one
// slice per picture (sliced threads would not) and, fixed in number and deterministic, the same
// bytes; each adds a picture of delay before the coded pictures come out.
constexpr const char *SPEED_PRESET = "ultrafast";
#ifndef ZQ_H264_THREADS
#define ZQ_H264_THREADS 4
#endif

}  // namespace

struct h264_encoder::impl {
    x264_t *enc = nullptr;
    x264_picture_t pic{};
    SwsContext *sws = nullptr;
    uint32_t src_w = 0, src_h = 0;

    ~impl() {
        if (enc) x264_encoder_close(enc);
        x264_picture_clean(&pic);
        if (sws) sws_freeContext(sws);
    }

    // The coded picture as Annex-B: each NAL's 4-byte length becomes a 4-byte start code, and
    // x264's own SEI (its version and options) is left out.
    static void append(const x264_nal_t *nal, int n, const x264_picture_t &out, std::vector<h264_picture> &to) {
        h264_picture p;
        for (int i = 0; i < n; i++) {
            if (nal[i].i_type == NAL_SEI) continue;
            const uint8_t *b = nal[i].p_payload;
            const size_t len = size_t(nal[i].i_payload);
            if (len < 4) continue;
            const uint8_t sc[4] = {0, 0, 0, 1};
            p.bytes.insert(p.bytes.end(), sc, sc + 4);
            p.bytes.insert(p.bytes.end(), b + 4, b + len);
        }
        switch (out.i_type) {
        case X264_TYPE_IDR: p.pic_type = H264_PIC_IDR; break;
        case X264_TYPE_I: p.pic_type = H264_PIC_I; break;
        case X264_TYPE_P: p.pic_type = H264_PIC_P; break;
        default: p.pic_type = H264_PIC_B; break;
        }
        p.pts = out.i_pts;
        p.dts = out.i_dts;
        to.push_back(std::move(p));
    }
};

h264_encoder::h264_encoder() = default;
h264_encoder::~h264_encoder() = default;

bool h264_encoder::is_open() const { return p_ && p_->enc; }

void h264_encoder::close() {
    p_.reset();
    index_ = 0;
}

uint32_t h264_encoder::type_at(const h264_settings &s, uint64_t i) {
    const uint64_t n = s.N ? s.N : 1, m = s.M ? s.M : 1;
    const uint64_t k = i % n;
    if (k == 0) {
        const uint64_t idr_every = s.idr_interval ? n * s.idr_interval : 0;
        return (idr_every ? i % idr_every == 0 : i == 0) ? H264_PIC_IDR : H264_PIC_I;
    }
    if (m == 1 || k % m == 0 || k == n - 1) return H264_PIC_P;
    return H264_PIC_B;
}

std::string h264_encoder::open(const h264_settings &s) {
    close();
    if (s.width < 16 || s.height < 16 || s.width % 2 || s.height % 2) return "encode size not even or too small";
    if (!s.fps_num || !s.fps_den) return "no frame rate";
    if (s.M > 4) return "M above 4";
    x264_param_t prm;
    if (x264_param_default_preset(&prm, SPEED_PRESET, nullptr) < 0) return "x264 preset refused";
    prm.i_log_level = X264_LOG_NONE;
    prm.i_threads = ZQ_H264_THREADS;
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
    prm.rc.i_rc_method = X264_RC_ABR;
    prm.rc.i_bitrate = int(s.bitrate / 1000 ? s.bitrate / 1000 : 1);
    prm.rc.i_vbv_max_bitrate = prm.rc.i_bitrate;
    prm.rc.i_vbv_buffer_size = prm.rc.i_bitrate;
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
    if (x264_picture_alloc(&p->pic, X264_CSP_I420, int(s.width), int(s.height)) < 0) return "no picture buffer";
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
        if (!p_->sws || p_->src_w != w || p_->src_h != h) {
            if (p_->sws) sws_freeContext(p_->sws);
            p_->sws = sws_getContext(int(w), int(h), AV_PIX_FMT_YUV420P, int(s_.width), int(s_.height),
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
            p_->src_w = w;
            p_->src_h = h;
        }
        if (!p_->sws) return false;
        sws_scale(p_->sws, src, src_stride, 0, int(h), pic.img.plane, pic.img.i_stride);
    }
    if (overlay_) overlay_(pic.img.plane, pic.img.i_stride, s_.width, s_.height);
    switch (type_at(s_, index_++)) {
    case H264_PIC_IDR: pic.i_type = X264_TYPE_IDR; break;
    case H264_PIC_I: pic.i_type = X264_TYPE_I; break;
    case H264_PIC_P: pic.i_type = X264_TYPE_P; break;
    default: pic.i_type = X264_TYPE_B; break;
    }
    pic.i_pts = pts;
    x264_nal_t *nal = nullptr;
    int n = 0;
    x264_picture_t o;
    const int rc = x264_encoder_encode(p_->enc, &nal, &n, &pic, &o);
    if (rc < 0) return false;
    if (rc > 0) impl::append(nal, n, o, out);
    return true;
}

bool h264_encoder::flush(std::vector<h264_picture> &out) {
    if (!is_open()) return false;
    while (x264_encoder_delayed_frames(p_->enc) > 0) {
        x264_nal_t *nal = nullptr;
        int n = 0;
        x264_picture_t o;
        const int rc = x264_encoder_encode(p_->enc, &nal, &n, nullptr, &o);
        if (rc < 0) return false;
        if (rc > 0) impl::append(nal, n, o, out);
    }
    return true;
}

namespace {

struct stream_enc {
    h264_settings s;
    h264_encoder e;
};

stream_enc &stream_of(uint32_t i)
{
    static stream_enc streams[H264_STREAMS];
    return streams[i < H264_STREAMS ? i : 0];
}

}  // namespace

void h264_stream_configure(uint32_t stream, const h264_settings &s)
{
    if (stream < H264_STREAMS) stream_of(stream).s = s;
}

h264_settings h264_stream_settings(uint32_t stream) { return stream_of(stream).s; }

bool h264_stream_encode(uint32_t stream, const uint8_t *i420, uint32_t w, uint32_t h, int64_t pts,
                        std::vector<h264_picture> &out)
{
    if (stream >= H264_STREAMS) return false;
    stream_enc &st = stream_of(stream);
    if (!st.e.is_open()) {
        const std::string why = st.e.open(st.s);
        if (!why.empty()) {
            std::fprintf(stderr, "zq4 dsp model: stream %u encoder: %s\n", unsigned(stream), why.c_str());
            return false;
        }
        st.e.set_overlay([stream](uint8_t *const plane[3], const int stride[3], uint32_t w, uint32_t h) {
            osd_apply(stream, plane, stride, w, h);
        });
    }
    return st.e.encode(i420, w, h, pts, out);
}

void h264_stream_finish(uint32_t stream, std::vector<h264_picture> &out)
{
    if (stream >= H264_STREAMS) return;
    stream_enc &st = stream_of(stream);
    if (st.e.is_open()) st.e.flush(out);
    st.e.close();
}

h264_settings h264_settings_from_setup(const uint8_t *cmd, uint32_t w, uint32_t h)
{
    const auto rd = [cmd](unsigned off) { return dsp_rd32(cmd + off); };
    const vin_format f = dsp_vin_format();
    h264_settings s;
    s.width = w ? w : f.width;
    s.height = h ? h : f.height;
    s.M = cmd[5] ? cmd[5] : 1;
    s.N = cmd[6] ? cmd[6] : 15;
    s.bitrate = rd(8) ? rd(8) : 8000000;
    s.idr_interval = rd(48);
    s.fps_num = rd(76);
    s.fps_den = rd(80);
    if (!s.fps_num || !s.fps_den) {
        s.fps_num = f.fps ? f.fps : 30;
        s.fps_den = 1;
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
    const vin_format f = dsp_vin_format();
    const uint64_t n = dsp_vin_frames();
    const std::vector<uint8_t> &pic = dsp_vin_picture(n ? n - 1 : 0);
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
    }
}

}  // namespace soc::dspm
