// The model's decoder in DECODE mode as the driver sees it through the decode ring and the
// decode message.
//
// H264_DECODING_SETUP names the bits ring; H264_DECODE starts reading it at its start and
// H264_DECODE_BITS_FIFO_UPDATE feeds it more (the end of a feed is its last byte, wrapping at the
// ring's limit). The fed bytes go to the H.264 decoder (h264_dec.cpp) and the read position moves
// over them. A decoded picture is shown once the presentation clock reaches its PTS; the clock
// starts at the first picture's time and runs on the virtual time at the playback speed (256 is
// normal), forward or backward. Pictures the clock has already passed are decoded and dropped.
// Trick play: a pause freezes the clock and the picture shown, a step shows the next picture, a
// resume runs the clock on from the picture shown. Going forward, the pictures before the decode
// start's first-display time stamp (a start inside a group of pictures: the key frame and those
// after it up to that time) are decoded and dropped unseen, up to 8 a frame, so that the first
// picture shown, in play or as a paused start's step, is the one at that time (a time stamp of 0
// drops nothing). DECODE_STOP idles the decoder, keeping the last picture on the screen when its
// flag says so. CAPTURE_VIDEO_PICTURE encodes the picture shown as main, thumbnail and screennail
// JPEGs (decode_jpeg.cpp, which also decodes the JPEG stills and multi-scene pages).
#include <algorithm>
#include <string>
#include <vector>

#include "codec_internal.h"
#include "jpeg_show.h"
#include "h264_dec.h"
#include "soc/cache.h"
#include "soc/clock.h"
#include "soc/dsp_model.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

// Command fields the decoder reads (beside those of zq4/dsp_bits.h).
using dsp_wire::dsp_field_named;
constexpr uint32_t DS_BITS_BASE = dsp_field_named(dsp_wire::h264_decoding_setup::fields, "bits_fifo_base").off;
constexpr uint32_t DS_BITS_LIMIT = dsp_field_named(dsp_wire::h264_decoding_setup::fields, "bits_fifo_limit").off;
constexpr uint32_t CMD_H264_PLAYBACK_SPEED = dsp_wire::h264_playback_speed::code;
constexpr uint32_t PS_SPEED = dsp_field_named(dsp_wire::h264_playback_speed::fields, "speed").off;
constexpr uint32_t PS_DIRECTION = dsp_field_named(dsp_wire::h264_playback_speed::fields, "direction").off;
constexpr uint32_t CMD_H264_TRICKPLAY = dsp_wire::h264_trickplay::code;
constexpr uint32_t TP_MODE = dsp_field_named(dsp_wire::h264_trickplay::fields, "mode").off;
constexpr uint32_t TRICK_PAUSE = 0, TRICK_RESUME = 1, TRICK_STEP = 2;
constexpr uint32_t DSTOP_FLAG = dsp_field_named(dsp_wire::decode_stop::fields, "stop_flag").off;
constexpr uint32_t DF_FIRST_SHOWN = dsp_field_named(dsp_wire::h264_decode::fields, "first_frame_display").off;
constexpr uint32_t SPEED_NORMAL = 256;
// Pictures the clock has passed that one frame may drop before it shows one.
constexpr int MAX_PICS_A_FRAME = 8;

struct decoder {
    uint32_t state = DEC_ST_IDLE;
    uint32_t base = 0, limit = 0;   // the bits ring (ARM addresses of its first and last byte)
    bool ring_set = false;          // named by H264_DECODING_SETUP (else: the feeds' extent)
    uint32_t pos = 0;               // ARM address of the next byte to read
    uint32_t end = 0;               // ARM address of the last byte fed
    uint32_t decoded = 0, jpeg_frames = 0;
    uint32_t pts = 0;               // the picture shown last
    // The presentation clock (90 kHz): `anchor` at virtual time `anchor_t`, then running at
    // `speed` / 256 of real time, down when backward; frozen while paused.
    bool clock_set = false, starved = false;
    uint32_t anchor = 0;
    sim_time anchor_t = 0;
    uint32_t speed = SPEED_NORMAL;
    bool backward = false, paused = false, step = false;
    // Going forward, pictures before `first` (90 kHz) are dropped unseen while `skip` holds.
    bool skip = false;
    uint32_t first = 0;
};
decoder dec;

// The pictures shown, for tests that compare them with another decoder's (kept from the switch
// on until a board reset: a mode change or a new decode does not clear them).
struct shown_md5s {
    bool on = false;
    std::vector<std::string> md5s;
};
shown_md5s shown;

uint32_t clock_now()
{
    if (!dec.clock_set || dec.paused) return dec.anchor;
    const uint64_t ticks = (now() - dec.anchor_t) * 9 / 100000 * dec.speed / SPEED_NORMAL;
    return dec.backward ? dec.anchor - uint32_t(ticks) : dec.anchor + uint32_t(ticks);
}

void anchor_at(uint32_t t)
{
    dec.anchor = t;
    dec.anchor_t = now();
    dec.clock_set = true;
}

// The clock has reached the picture's time (in the direction of play).
bool due(uint32_t pts, uint32_t clock) { return int32_t(dec.backward ? clock - pts : pts - clock) <= 0; }

void show_next(uint32_t pts)
{
    h264_dec_take_next();
    if (shown.on) shown.md5s.push_back(h264_dec_shown_md5());
    dec.pts = pts;
    dec.decoded++;
    codec_count_decoded();
}

// The next picture to show, once those before the first-display time are dropped (at most
// MAX_PICS_A_FRAME a frame); false while it is not decoded yet.
bool next_to_show(uint32_t *p)
{
    if (dec.backward) dec.skip = false;
    for (int k = 0; dec.skip; k++) {
        if (!h264_dec_peek(p)) return false;
        if (int32_t(*p - dec.first) >= 0) {
            dec.skip = false;
            break;
        }
        if (k == MAX_PICS_A_FRAME) return false;
        h264_dec_take_next();
        dec.decoded++;
    }
    return h264_dec_peek(p);
}

bool in_ring(uint32_t a) { return a >= dec.base && a <= dec.limit; }

// The fed bytes from the read position up to the last byte fed go to the decoder; the read
// position then stands behind them. A feed whose end lies behind the reader has wrapped.
void take_fed()
{
    if (!dec.pos || !dec.end) return;
    // One feed goes to the decoder in one piece: a NAL unit may run across the ring's end.
    std::vector<uint8_t> fed;
    auto give = [&fed](uint32_t from, uint32_t n) {
        if (!dram_span_ok(from, n, "decode feed")) return;
        cache_device_reads(from, n);
        fed.insert(fed.end(), mem(from), mem(from) + n);
    };
    if (dec.end + 1 < dec.pos) {
        give(dec.pos, dec.limit + 1 - dec.pos);
        dec.pos = dec.base;
    }
    if (dec.end + 1 > dec.pos) give(dec.pos, dec.end + 1 - dec.pos);
    if (!fed.empty()) h264_dec_take(fed.data(), fed.size());
    dec.pos = dec.end + 1 > dec.limit && dec.ring_set ? dec.base : dec.end + 1;
}

// A feed's start and end (0: none given) must lie in the ring the set-up named.
bool feed_ok(uint32_t start, uint32_t end)
{
    if ((start && !dram_span_ok(start, 1, "decode feed start")) || (end && !dram_span_ok(end, 1, "decode feed end")))
        return false;
    if (!dec.ring_set || ((!end || in_ring(end)) && (!start || in_ring(start)))) return true;
    codec_error("decode feed " + std::to_string(start) + ".." + std::to_string(end) + " outside the bits ring " +
                std::to_string(dec.base) + ".." + std::to_string(dec.limit) + ": ignored");
    return false;
}

constexpr uint32_t CMD_CAPTURE_VIDEO_PICTURE = dsp_wire::capture_video_picture::code;

void capture(uint32_t cmd)
{
    std::vector<uint8_t> pic;
    uint32_t w = 0, h = 0;
    if (dec.state != DEC_ST_RUN || !h264_dec_shown(pic, &w, &h)) {
        codec_error("capture of the decoded picture with no picture shown: ignored");
        return;
    }
    jpeg_capture_video(cmd, pic, w, h);
    dec.jpeg_frames++;
}

bool still_state() { return dec.state == DEC_ST_JPEGSTILL || dec.state == DEC_ST_MULTISCENE; }

}  // namespace

void dec_md5_reset() { shown = shown_md5s{}; }

void dec_reset()
{
    h264_dec_reset();
    jpeg_dec_reset();
    jpeg_show_reset();
    effects_reset();
    dec = decoder{};
}

bool dec_in_still() { return dec.state == DEC_ST_JPEGSTILL; }

void dec_command(uint32_t code, uint32_t cmd)
{
    if (code == dsp_wire::rescale_postprocessing::code) jpeg_show_command(cmd);
    if (jpeg_dec_command(code, cmd, &dec.state) || effects_command(code, cmd)) return;
    switch (code) {
    case CMD_H264_DECODING_SETUP:
        dec.base = arm_of(mem_rd32(cmd + DS_BITS_BASE));
        dec.limit = arm_of(mem_rd32(cmd + DS_BITS_LIMIT));
        dec.ring_set = dec.base && dec.limit > dec.base;
        if (dec.ring_set && !dram_span_ok(dec.base, dec.limit - dec.base + 1, "H.264 decode bits ring"))
            dec.ring_set = false;
        if (!dec.ring_set) dec.base = dec.limit = 0;
        dec.pos = dec.end = 0;
        break;
    case CMD_H264_DECODE: {
        const uint32_t start = arm_of(mem_rd32(cmd + DF_BITS_START)), end = arm_of(mem_rd32(cmd + DF_BITS_END));
        if (!feed_ok(start, end)) break;
        h264_dec_reset();
        jpeg_dec_drop_page();   // the movie replaces a page of thumbnails on the screen
        h264_dec_each_alone(dec.backward);
        if (!dec.ring_set) dec.base = start, dec.limit = end;
        dec.pos = start;
        dec.end = end;
        dec.state = DEC_ST_RUN;
        dec.decoded = dec.jpeg_frames = 0;
        dec.clock_set = dec.starved = dec.paused = dec.step = false;
        dec.first = mem_rd32(cmd + DF_FIRST_SHOWN);
        dec.skip = dec.first != 0;
        take_fed();
        break;
    }
    case CMD_H264_DECODE_BITS_FIFO_UPDATE: {
        const uint32_t start = arm_of(mem_rd32(cmd + DF_BITS_START)), end = arm_of(mem_rd32(cmd + DF_BITS_END));
        if (!feed_ok(start, end)) break;
        // A decode started before anything was fed begins at the first feed.
        if (!dec.pos) {
            dec.pos = start;
            if (!dec.ring_set) dec.base = start;
        }
        dec.end = end;
        if (!dec.ring_set && dec.limit < end) dec.limit = end;
        take_fed();
        break;
    }
    case CMD_H264_PLAYBACK_SPEED: {
        // The clock goes on from where it stands at the new speed and direction.
        if (dec.clock_set && !dec.paused) anchor_at(clock_now());
        const uint32_t speed = mem_rd16(cmd + PS_SPEED);
        dec.speed = speed ? speed : SPEED_NORMAL;
        dec.backward = mem(cmd)[PS_DIRECTION] == 1;
        h264_dec_each_alone(dec.backward);
        break;
    }
    case CMD_H264_TRICKPLAY:
        switch (mem(cmd)[TP_MODE]) {
        case TRICK_PAUSE:
            if (!dec.paused) {
                dec.anchor = clock_now();
                dec.paused = true;
            }
            break;
        case TRICK_RESUME:
            if (dec.paused) {
                dec.paused = dec.step = false;
                if (dec.clock_set) anchor_at(dec.anchor);
            }
            break;
        case TRICK_STEP:
            if (dec.paused) dec.step = true;
            break;
        default:
            break;
        }
        break;
    case CMD_DECODE_STOP:
        dec.state = mem(cmd)[DSTOP_FLAG] ? DEC_ST_IDLE_LAST_PIC : DEC_ST_IDLE;
        h264_dec_reset();
        dec.paused = dec.step = false;
        break;
    case CMD_CAPTURE_VIDEO_PICTURE:
        capture(cmd);
        break;
    default:
        break;
    }
}

void dec_frame()
{
    jpeg_dec_frame();
    if (dec.state != DEC_ST_RUN) return;
    uint32_t p = 0;
    if (dec.paused) {
        // A step shows the next picture at once and the frozen clock stands at its time.
        if (dec.step && next_to_show(&p)) {
            show_next(p);
            dec.anchor = p;
            dec.step = false;
        }
        return;
    }
    if (!next_to_show(&p)) {
        dec.starved = dec.clock_set;
        return;
    }
    // The first picture starts the clock; after the ring ran dry a late picture restarts it.
    if (!dec.clock_set || (dec.starved && due(p, clock_now()))) anchor_at(p);
    dec.starved = false;
    const uint32_t clock = clock_now();
    for (int k = 0; k < MAX_PICS_A_FRAME && due(p, clock); k++) {
        show_next(p);
        if (!h264_dec_peek(&p)) break;
    }
}

void dec_fill_msg(uint8_t *m)
{
    // While a multi-scene page is the decoder's picture (also after a stop) the latest PTS counts
    // the pages decoded, 256 each.
    dsp_wr32(m + DM_LATEST_PTS, dec.state == DEC_ST_MULTISCENE || jpeg_dec_page_held() ? jpeg_dec_pages() * 256u : dec.pts);
    dsp_wr32(m + DM_CLOCK, clock_now());
    const uint32_t status = jpeg_dec_error_status();
    const dsp_faults &f = dsp_model_faults();
    dsp_wr32(m + DM_ERROR_STATUS, status ? status : f.dec_error_status ? f.dec_error_status : h264_dec_error_status());
    dsp_wr32(m + DM_ERROR_COUNT, h264_dec_errors() + jpeg_dec_errors() + f.dec_error_total);
    dsp_wr32(m + DM_H264_BITS_FIFO, dsp_addr(dec.pos));
    m[DM_STATE] = uint8_t(dec.state);
    // In the still states the counts are the stills' (JPEG pictures and scenes decoded).
    dsp_wr32(m + DM_JPEG_FRAMES, still_state() ? jpeg_dec_stills() : dec.jpeg_frames);
    dsp_wr32(m + DM_DECODED_PICS, still_state() ? jpeg_dec_decoded() : dec.decoded);
    jpeg_dec_fill_msg(m);
    effects_fill_msg(m);
}

}  // namespace soc::dspm

namespace soc {

void dsp_model_keep_picture_md5s(bool on) { dspm::shown.on = on; }
std::vector<std::string> dsp_model_picture_md5s() { return dspm::shown.md5s; }

}  // namespace soc
