// The DSP model's H.264 encoder: pictures of the video input scaled to the encode size and coded
// with libx264 in the shape every consumer of the firmware relies on:
//
//  - Annex-B with 4-byte start codes; SPS and PPS in front of every IDR, nothing else (no SEI);
//  - exactly one slice per picture;
//  - picture types forced to the set-up's GOP (GOPs of N pictures, an IDR every N x idr_interval
//    pictures, I at the other GOP starts, B between the anchors when M > 1) in the camera's coding
//    order when N is a multiple of M > 1: every I and IDR picture is followed, in coded order, by
//    the M - 1 pictures shown just before it (I B B P): after an I, B pictures leaning on the GOP
//    before (open GOPs); after an IDR, non-reference P pictures predicted from the IDR alone (its
//    leading pictures, see h264_leading.h); the stream's first M - 1 pictures are the first
//    IDR's. Otherwise (N not a multiple of M) the IDR's GOP is closed (IDR P B B, the GOP
//    before an IDR ending on an anchor) and the GOPs that start with an I are open: the B
//    pictures shown just before the I follow it in coded order, leaning on the GOP before;
//  - rate control by the model from the average bit rate, frame rate numerator / denominator
//    (a quantiser per picture, so that frame threads give the same bytes in every run), a new
//    rate taking effect from the next GOP;
//  - a fixed number of frame threads and deterministic settings, so that the same input gives
//    the same bytes on any machine (x264's optimised paths are bit-exact with its C code).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace soc::dspm {

// The encoder's speed preset and frame threads (see h264_enc.cpp).
inline constexpr const char *H264_SPEED_PRESET = "ultrafast";
inline constexpr int H264_FRAME_THREADS = 4;

struct h264_settings {
    uint32_t width = 1280, height = 720;     // encode size (even)
    uint32_t fps_num = 30, fps_den = 1;
    uint32_t bitrate = 8000000;              // average, bits per second
    uint32_t M = 3, N = 15, idr_interval = 1;
    // From the H264_ENCODE command: the cropping window in pixels (left, right, top, bottom) and
    // the VUI the stream's SPS carries (-1: left to the encoder).
    uint32_t crop[4] = {};
    uint32_t sar_w = 0, sar_h = 0;
    int overscan = -1, vidformat = -1, colorprim = -1, transfer = -1, colmatrix = -1;
    // Whether an IDR whose input is the last one's takes its leading pictures from the last
    // set (the same bytes) instead of coding them again; off only to check the two agree.
    bool reuse_steady = true;
};
// The cropping and VUI fields of an H264_ENCODE command (its 128 bytes) into the settings.
void h264_settings_apply_encode(h264_settings &s, const uint8_t *cmd);

// "" when an encoder can run with these settings, else why not.
std::string h264_settings_check(const h264_settings &s);

// Picture types as the frame descriptors carry them.
enum : uint32_t { H264_PIC_IDR = 1, H264_PIC_I = 2, H264_PIC_P = 3, H264_PIC_B = 4 };

// One coded picture, in coded order.
struct h264_picture {
    std::vector<uint8_t> bytes;   // Annex-B
    uint32_t pic_type = 0;
    int64_t pts = 0;              // the input picture's time stamp (display order)
    int64_t dts = 0;
};

class h264_encoder {
public:
    h264_encoder();
    ~h264_encoder();
    h264_encoder(const h264_encoder &) = delete;
    h264_encoder &operator=(const h264_encoder &) = delete;

    // "" on success, else why not (the encoder is then closed).
    std::string open(const h264_settings &s);
    void close();
    bool is_open() const;
    const h264_settings &settings() const { return s_; }

    // One input picture in I420 (w x h, scaled to the encode size when it differs) with its time
    // stamp; the pictures that came out are appended in coded order. False on an encoder error.
    bool encode(const uint8_t *i420, uint32_t w, uint32_t h, int64_t pts, std::vector<h264_picture> &out);
    // A new average bit rate, from the next GOP on.
    void set_bitrate(uint32_t bitrate);
    // The pictures still held for reordering.
    bool flush(std::vector<h264_picture> &out);
    // Called with every picture at the encode size (its I420 planes and strides), just before it
    // is coded: what the DSP lays over the picture (the OSD).
    using overlay_fn = std::function<void(uint8_t *const plane[3], const int stride[3], uint32_t w, uint32_t h)>;
    void set_overlay(overlay_fn f) { overlay_ = std::move(f); }

    // The type the GOP gives the picture of display index i (a leading picture's is P).
    static uint32_t type_at(const h264_settings &s, uint64_t i);
    // Whether the picture of display index i is a leading picture of an IDR.
    static bool leading_at(const h264_settings &s, uint64_t i);
    // Whether the settings' GOPs are coded in the camera's open order (N a multiple of M > 1).
    static bool open_order(const h264_settings &s);
    // Why the last encode failed ("" when it did not).
    const std::string &error() const;
    // The IDR pictures whose leading pictures were taken from the last set (see reuse_steady).
    uint64_t leading_reused() const;

private:
    bool feed(uint32_t type, int qp, int64_t pts, std::vector<h264_picture> &out);
    struct impl;
    std::unique_ptr<impl> p_;
    h264_settings s_;
    uint64_t index_ = 0;
    overlay_fn overlay_;
};

// The encoders of the DSP's encode streams: each opened at its stream's first picture with the
// settings its set-up gave, and closed (after its last pictures came out) at a stop or pause,
// so that a resumed stream starts again with an IDR.
constexpr uint32_t H264_STREAMS = 3;
void h264_stream_configure(uint32_t stream, const h264_settings &s);
h264_settings h264_stream_settings(uint32_t stream);
// One input picture of the stream; false (nothing out) when its encoder cannot run.
bool h264_stream_encode(uint32_t stream, const uint8_t *i420, uint32_t w, uint32_t h, int64_t pts,
                        std::vector<h264_picture> &out);
// A new average bit rate for the running stream, from its next GOP on (a stream started later
// takes its set-up's again).
void h264_stream_set_bitrate(uint32_t stream, uint32_t bitrate);
// The pictures still held, then the encoder closed.
void h264_stream_finish(uint32_t stream, std::vector<h264_picture> &out);
void h264_streams_reset();

// The settings an H264_ENCODING_SETUP command gives (its 128 bytes), at the encode size w x h
// (0: the video input's size).
h264_settings h264_settings_from_setup(const uint8_t *cmd, uint32_t w, uint32_t h);
// The video input's latest picture into the stream's encoder.
bool h264_stream_encode_vin(uint32_t stream, int64_t pts, std::vector<h264_picture> &out);
// The 90 kHz time stamp of frame n at the stream's frame rate.
uint32_t h264_stream_pts(uint32_t stream, uint64_t n);

}  // namespace soc::dspm
