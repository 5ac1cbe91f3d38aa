// The video player's operations on the DSP and the demux: sizing the bit-stream FIFOs, following
// the decoder's position, starting the decoder for play, a paused first picture and the scans,
// stepping, stopping the decoder, and stopping the sound. Every DSP wait is bounded; a time-out
// is logged and the operation goes on.
#include <cstring>

#include "core/heap.h"
#include <initializer_list>

#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_audio.h"
#include "dsp/iav_dec.h"
#include "dsp/iav_status.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "mwsys/registry.h"
#include "player/plyr_api.h"
#include "recorder/ext_track.h"
#include "player/plyr_demux.h"
#include "player/plyr_video.h"
#include "zq4/dsp_ucode.h"

namespace {

constexpr ID FIFO_POOL = 8;
constexpr UW STREAM_BYTES_PER_S = 2401336;
constexpr UW MAX_DELAY_MS = 2500;
constexpr UW VIDEO_BYTES_PER_MS = 1875;
constexpr UW VIDEO_DESCS = 1024;
// It must stay a power of two: the video size is rounded down with the mask ~(AUDIO_BLOCK - 1).
constexpr UW AUDIO_BLOCK = 8192;
constexpr int START_POLLS = 5000;   // 1 ms each
constexpr int PAUSE_POLLS = 5000;   // 17 ms each
constexpr int TARGET_POLLS = 5000;  // 1 ms each
constexpr int STEP_VSYNCS = 50;
constexpr UW FEED_FRAMES = 16, FEED_FRAMES_BWD = 32, MIN_STEP_FRAMES = 16;
// Keeps 31 bits of a time stamp, the quadrant and its ticks. The decoder's "no picture" value
// 0xffffffff becomes 0x7fffffff under it, which is what wait_target compares against.
constexpr UW PTS_MASK = 0x7fffffffu;
constexpr uint64_t AUDIO_MIN_LEFT = 45000, AUDIO_PLIST_GAP = 10000;
constexpr int AUDIO_SETTLE_MS = 30;
constexpr int AUDIO_PLAY_OUT_MS = 500;
constexpr UW HDMI_AUDIO_RATE = 48000;

// The decoder's 32-bit time stamps: bits 29-30 a quadrant, bits 0-28 ticks of 90 kHz.
struct pts_tracker {
    // Quadrant (0 to 3) that `upper` was last matched with; plyr_video_cur_pos sees a crossing
    // when the decoder's bits 29-30 differ from it.
    UW quadrant;
    // 90 kHz time at which the current quadrant begins, a multiple of 2^29. It goes on counting
    // when the two quadrant bits wrap from 3 to 0, so long movies keep a growing position.
    uint64_t upper;
} tracker;



// The state an operation ends in, or the target while an end point is armed.
void land(plyr_video_pipe *p, W s)
{
    // While the state is PENDING it must stay so until the end point is handled; the wanted state
    // is parked in `target` instead of overwriting it.
    if (p->pb.state == PLYR_VS_PENDING) p->target = s;
    else plyr_video_set_state(p, s);
}

void set_dir(plyr_video_pipe *p, W dir)
{
    // The flag bit works as a lock: the wait takes it and the set gives it back, so the two calls
    // must stay paired on every path.
    plyr_flag_wait(PLYR_FLG_VIDEO_DIR_LOCK);
    p->pb.dir = dir;
    plyr_flag_set(PLYR_FLG_VIDEO_DIR_LOCK);
}

void send_speed(plyr_video_pipe *p, UW speed, W dir)
{
    // Bytes 0-1 carry the low 16 bits of the speed, low byte first, and byte 3 the direction.
    // Speed 0x0180 forward gives 80 01 00 00; bits above 15 are dropped.
    p->speed_rec[0] = UB(speed);
    p->speed_rec[1] = UB(speed >> 8);
    p->speed_rec[2] = 0;
    p->speed_rec[3] = UB(dir);
    // The command body is 8 bytes: the record, then the decoder (0).
    UB body[8] = {};
    std::memcpy(body, p->speed_rec, sizeof p->speed_rec);
    set_video_decode_direction_speed(body);
}

void flush_fifo(W id)
{
    if (id > 0) iavobj_flush_buffer(UW(id));
}

// Starts the decoder on what the demux fed from `start` and waits for it to run.
void start_decoder(plyr_video_pipe *p, uint64_t start, W frames)
{
    // Record sent to the DSP: FIFO base at offset 0, address of the last byte fed at 4, frame
    // count at 8 and start time stamp at 16. Without a video FIFO both addresses stay 0.
    UB rec[32] = {};
    if (p->vfifo_id > 0) {
        const UW base = iavobj_get_bitsbuffer_base(UW(p->vfifo_id));
        const UW wp = iavobj_get_bitsbuffer_wp(UW(p->vfifo_id));
        dsp_wr32(rec, dsp_addr(base));
        // The write pointer is one past the last byte, so base 0x1000 and pointer 0x1800 give
        // 0x17ff. A pointer standing at the base has wrapped, and the last byte is then the FIFO's
        // limit.
        dsp_wr32(rec + 4, dsp_addr(wp > base ? wp - 1 : iavobj_get_bitsbuffer_limit(UW(p->vfifo_id))));
    }
    dsp_wr32(rec + 8, UW(frames < 0 ? 0 : frames));
    dsp_wr32(rec + 16, UW(plyr_video_to_90k(start, p)) & PTS_MASK);
    start_video_decode(rec);
}

void wait_decoder_runs()
{
    for (int i = 0; i < START_POLLS; i++) {
        if (get_dsp_decode_state() == DEC_RUN_STATE) return;
        dly_tsk(1);
    }
    log_printf("PLYR_VIDEO: Cannot wait dsp start!!");
}

// Waits until the decoder's picture is near the start: one window of frames (or one output frame
// when that is longer) above it, and below it as well for long frames.
void wait_target(uint64_t start, plyr_video_pipe *p)
{
    const UW pts = UW(plyr_video_to_90k(start, p)) & PTS_MASK;
    const UW fd = UW(plyr_video_to_90k(p->movie.frame_dur, p));
    // One unsigned comparison tests both sides of the start. With fd = 3003, a latest stamp from
    // pts - 1501 to pts + 1502 gives 0 to 3003 and passes; anything further out wraps or exceeds
    // fd.
    if (UW(get_decode_latest_pts_nolock() - pts + fd / 2) <= fd) return;
    const UW window = fd > 3001 ? fd : 3001;
    for (int i = 0; i < TARGET_POLLS; i++) {
        const UW cur = get_decode_latest_pts_nolock() & PTS_MASK;
        const bool above = cur <= pts + window;
        const bool below = p->movie.frame_dur > 1500 ? cur + window >= pts : true;
        // The lower bound is clamped at 0: for a start closer to zero than the window, pts -
        // window would wrap to a huge value and no picture could satisfy it.
        if (cur != PTS_MASK && above && below && cur >= pts - (pts < window ? pts : window)) return;
        dly_tsk(1);
    }
}

// Whether output 1 is an HDMI sink (its audio follows the movie's rate while sound plays).
bool hdmi_out()
{
    d1_chan c{};
    return plyr_get_vout_info(1, &c, 0) == 0 && c.dev.type == D1_DEV_HDMI;
}

// Fed frames of the last demux command, or -1 with the demux synced again.
W fed_or_fail(plyr_video_pipe *p)
{
    const W fed = plyr_video_demux_fed_frames();
    // The sync is done here so that a caller can return -1 directly, before it sends the decoder a
    // start for a feed that failed.
    if (fed < 0) plyr_video_demux_sync(p->pipe_id);
    return fed;
}


W mode_for(UW speed, plyr_video_pipe *p)
{
    // Asks the registered handler how the demux should thin the pictures at this speed. The result
    // goes out as the DMGR_SET_MODE argument, and plyr_video_bwd_scan also compares it with the
    // group length.
    return W(p->speed_hdlr(p->movie.time_scale, p->movie.frame_dur, p->movie.frame_dur, speed));
}

}  // namespace

uint64_t plyr_video_to_90k(uint64_t t, const plyr_video_pipe *p)
{
    // Multiplies before dividing to keep the fraction: 1001 units at a scale of 30000 become 3003.
    // A scale of 0, with no movie open, gives 0 instead of a division by zero.
    return p->movie.time_scale ? t * 90000 / p->movie.time_scale : 0;
}

void plyr_video_set_state(plyr_video_pipe *p, W s)
{
    plyr_flag_wait(PLYR_FLG_VIDEO_STATE_LOCK);
    p->pb.state = s;
    plyr_flag_set(PLYR_FLG_VIDEO_STATE_LOCK);
}

W plyr_video_get_state(plyr_video_pipe *p)
{
    plyr_flag_wait(PLYR_FLG_VIDEO_STATE_LOCK);
    const W s = p->pb.state;
    plyr_flag_set(PLYR_FLG_VIDEO_STATE_LOCK);
    return s;
}

UW plyr_video_out_frame(const plyr_video_pipe *p)
{
    UW best = 0;
    for (int ch : {1, 0}) {
        if (!(ch == 1 ? p->ch1_video : p->ch0_video)) continue;
        d1_chan c{};
        if (plyr_get_vout_info(ch, &c, 0) != 0) continue;
        // Codes 0 and 1 stand for 29 and 59 frames a second, other values are the rate itself. The
        // + 1 rounds the period up: code 0 gives 90000 / 29 + 1 = 3104 ticks, code 1 gives 1526.
        // The longest period among the outputs showing the video wins, and 0 means none does.
        const UW fps = c.dev_fps == 0 ? 29 : c.dev_fps == 1 ? 59 : c.dev_fps;
        const UW t = 90000 / fps + 1;
        if (t > best) best = t;
    }
    return best;
}

UW plyr_video_audio_delay(const plyr_video_pipe *p)
{
    const UW out = plyr_video_out_frame(p), fd = UW(plyr_video_to_90k(p->movie.frame_dur, p));
    // An output slower than the movie adds its own period. For a 3003-tick frame, a 3104-tick
    // output gives 6107, while a 1526-tick output leaves 3003.
    return out > fd ? out + fd : fd;
}

// Turns the free bytes into a buffering time and sizes both FIFOs from it. With 4802672 bytes left
// after the reserves, the delay is 2000 ms, the video FIFO 3750000 rounded down to 3743744, its
// threshold 3369366, and the sound gets 129 descriptors and 1056768 bytes. On -1 the sizes in the
// pipe are left as they were.
int plyr_video_fifo_sizes(int64_t free, plyr_video_pipe *p)
{
    if (uint64_t(free) > p->buf.limit) free = p->buf.limit;
    if (p->buf.a) free -= 1048576;
    if (p->buf.c) free -= 524288;
    if (p->buf.d) free -= 1048576;
    free -= 1024 + int64_t(p->buf.extra);
    // Dividing before the last multiplication cuts the delay to steps of 100 ms. Fewer than 240134
    // usable bytes give 0, which ends in the refusal below.
    const int64_t delay = free > 0 ? (free * 10 / STREAM_BYTES_PER_S) * 100 : 0;
    const UW delay_ms = UW(delay > MAX_DELAY_MS ? MAX_DELAY_MS : delay);
    const UW vsize = (delay_ms * VIDEO_BYTES_PER_MS) & ~(AUDIO_BLOCK - 1);
    if (vsize == 0) {
        // Nothing usable is left after the reserves: no FIFO, the open ends stopped.
        log_printf("plyr_video_alloc_fifo(): no room for the FIFOs (%lld bytes usable)", (long long)free);
        return -1;
    }
    log_printf("player FIFO delay %d ms", int(delay_ms));
    p->vfifo_size = vsize;
    p->vfifo_threshold = vsize / 10 * 9;
    p->vdesc_count = VIDEO_DESCS;
    const UW n = delay_ms * 64 / 1000;
    // One sound frame per descriptor, each in a block of its own: the ring is shared out evenly
    // among the descriptors, and a frame may take the whole block (the open's largest).
    p->adesc_count = n + 1;
    p->afifo_size = (n + 1) * AUDIO_BLOCK;
    return 0;
}

int plyr_video_alloc_fifo(plyr_video_pipe *p)
{
    T_RMPL r{};
    // fblksz is the largest single free block, the figure that matters because a FIFO needs its
    // bytes in one piece. A failed query counts as no room.
    const int64_t free = ref_mpl(mpl_get_id(FIFO_POOL), &r) == E_OK ? int64_t(r.fblksz) : 0;
    if (plyr_video_fifo_sizes(free, p) < 0) return -1;
    const int v = iavobj_create(p->vfifo_size, p->vdesc_count * BITS_INFO_SIZE);
    // The sound FIFO is tried only once the video FIFO exists. If it fails, the video FIFO is
    // deleted again, and the ids are stored only when both were created, so the pipe holds either
    // a pair or no new FIFO.
    const int a = v > 0 ? iavobj_create(p->afifo_size, p->adesc_count * BITS_INFO_SIZE) : 0;
    if (v <= 0 || a <= 0) {
        if (v > 0) iavobj_delete(UW(v));
        log_printf("plyr_video_alloc_fifo(): can not create the FIFOs");
        return -1;
    }
    p->vfifo_id = v;
    p->afifo_id = a;
    return 0;
}

int plyr_video_free_fifo(plyr_video_pipe *p)
{
    // In these two states nothing is deleted, so a caller that tears the pipe down must call this
    // before it sets STOPPED, as play_to_idle does.
    if (p->pb.state == PLYR_VS_IDLE || p->pb.state == PLYR_VS_STOPPED) return 0;
    for (W *id : {&p->vfifo_id, &p->afifo_id}) {
        if (*id > 0) iavobj_delete(UW(*id));
        *id = -1;
    }
    return 0;
}

void plyr_video_load_tracker(uint64_t pos, plyr_video_pipe *p)
{
    const uint64_t t = plyr_video_to_90k(pos, p);
    // Must run whenever the decoder is restarted at another place, or later stamps are joined to
    // the wrong upper part. For t = 600000000 the quadrant is 1 and the upper part 536870912.
    tracker.quadrant = UW(t >> 29) & 3;
    tracker.upper = t & ~uint64_t(0x1fffffff);
}

uint64_t plyr_video_cur_pos(int hold, plyr_video_pipe *p)
{
    const W st = p->pb.state;
    const UW v = get_decode_latest_pts_nolock();
    if (st == PLYR_VS_IDLE || st == PLYR_VS_READY || v == 0xffffffffu || p->movie.time_scale == 0) return PLYR_NO_TIME;
    const UW q = (v >> 29) & 3;
    // The upper part moves by one quadrant (2^29 ticks, about 99 minutes) in the play direction. A
    // nonzero `hold` reads the position without touching the tracker.
    if (q != tracker.quadrant && hold == 0) {
        if (p->pb.dir == 0) {
            tracker.upper += uint64_t(1) << 29;
            tracker.quadrant = (tracker.quadrant + 1) & 3;
        } else {
            // Going backward, the subtraction stops at 0 instead of wrapping, and adding 3 modulo
            // 4 steps the quadrant down, from 0 to 3 for example.
            tracker.upper -= tracker.upper >= (uint64_t(1) << 29) ? uint64_t(1) << 29 : tracker.upper;
            tracker.quadrant = (tracker.quadrant + 3) & 3;
        }
    }
    return (tracker.upper + (v & 0x1fffffff)) * p->movie.time_scale / 90000;
}

int plyr_video_stop_decode(int mode, plyr_video_pipe *p)
{
    if (p->pb.state == PLYR_VS_IDLE || p->pb.state == PLYR_VS_READY) return 0;
    // The position is read before the decoder is stopped and kept in pb.pos, where plyr_video_step
    // and the current-time command pick it up. An unknown position leaves the older one standing.
    const uint64_t cur = plyr_video_cur_pos(0, p);
    if (cur != PLYR_NO_TIME) p->pb.pos = cur;
    plyr_video_demux_invalidate();
    if (mode == PLYR_STOP_CLEAR) {
        plyr_stop_decode(PLYR_STOP_CLEAR);
        // A clearing stop drops the decoder's set-up, so the flag is reset with it; a stop that
        // keeps the last picture leaves the flag alone.
        p->dec_setup_sent = 0;
    } else {
        plyr_stop_decode(PLYR_STOP_KEEP_LAST);
    }
    plyr_video_demux_sync(p->pipe_id);
    return 0;
}

int plyr_video_wait_dsp_pause(void)
{
    UW last = get_decode_latest_pts_nolock();
    int same = 1;
    for (int i = 0; i < PAUSE_POLLS; i++) {
        dly_tsk(17);
        const UW v = get_decode_latest_pts_nolock();
        // Paused means three equal readings in a row, the first one included. Readings A, B, B, B
        // count 1, 1, 2, 3 and end the wait after 51 ms. A time-out also returns 0.
        same = v == last ? same + 1 : 1;
        last = v;
        if (same >= 3) return 0;
    }
    log_printf("PLYR_VIDEO: Cannot wait dsp pause!!");
    return 0;
}

// With `restart` the video FIFO is emptied, refilled and the decoder started anew; without it the
// decoder resumes on the pictures already fed. The sound FIFO is emptied either way. A `pos` of 0
// means the movie's beginning; otherwise play goes on with the frame after `pos`.
int plyr_video_play(uint64_t pos, int restart, plyr_video_pipe *p)
{
    const uint64_t fd = p->movie.frame_dur;
    plyr_video_demux_invalidate();
    set_dir(p, 0);
    if (restart) {
        flush_fifo(p->vfifo_id);
        p->restart = 0;
    }
    flush_fifo(p->afifo_id);
    plyr_video_flush_ext(p);
    plyr_video_demux_cmd(p->pipe_id, DMGR_SET_MODE, 1);
    uint64_t start;
    W frames = 0;
    if (pos != 0) {
        start = pos + fd;
        if (!restart && p->movie.has_audio) {
            // The sound fed ahead with the pictures was emptied: it is fed again from the picture
            // the play goes on from, the pictures' feed kept where it is.
            plyr_video_demux_invalidate();
            plyr_video_demux_cmd_time(p->pipe_id, DMGR_SEEK_AV, start);
            plyr_video_demux_sync(p->pipe_id);
        }
        if (restart) {
            plyr_video_demux_cmd_time(p->pipe_id, DMGR_SEEK_FWD, pos);
            plyr_video_load_tracker(pos, p);
            plyr_video_demux_cmd(p->pipe_id, DMGR_FEED_FWD, FEED_FRAMES);
            frames = fed_or_fail(p);
            if (frames < 0) return -1;
        }
    } else {
        start = G_plyr_vdmx_calls->begin_time(p);
    }
    const uint64_t cur = uint64_t(get_decode_latest_pts_nolock() & PTS_MASK);
    const uint64_t start_90k = plyr_video_to_90k(start, p), half = plyr_video_to_90k(fd / 2, p);
    // If the decoder already stands within half a frame of the start, the start moves one frame
    // on. At scale 30000 and fd 1001, half is 1500 ticks, so stamps 90000 and 91000 count as the
    // same picture.
    if ((start_90k > cur ? start_90k - cur : cur - start_90k) <= half) start += fd;
    if (restart) {
        // Frames in one second: 30000 / 1001 gives 29. They come on top of the first feed, and the
        // sum is what the decoder is told it has.
        const UW fill = fd ? p->movie.time_scale / UW(fd) : 0;
        log_printf("PLYR_VIDEO: prefeed %d frames to maintain at least 1 sec bitstreams in buffer", int(fill));
        plyr_video_demux_cmd(p->pipe_id, DMGR_FILL, fill);
        const W more = fed_or_fail(p);
        if (more < 0) return -1;
        frames += more;
    }
    const uint64_t end = G_plyr_vdmx_calls->end_time(p);
    // This clamp also keeps the unsigned end - start below from wrapping when the start has passed
    // the end.
    if (start > end) start = end;
    // Sound only with more than half a second (45000 ticks) of movie left.
    p->audio_on = p->movie.has_audio && end - start > AUDIO_MIN_LEFT ? 1 : 0;
    if (p->audio_on) {
        const uint64_t next = G_plyr_vdmx_calls->next_entry_time(start, p);
        if (next - start < AUDIO_MIN_LEFT || end - start < AUDIO_MIN_LEFT || next - start < AUDIO_PLIST_GAP) {
            log_printf("PLYR_VIDEO: too close to next plist, skip start audio...next vpts %lld, plst nxt vpts %lld, last vpts %lld",
                       (long long)start, (long long)next, (long long)end);
            p->audio_on = 0;
        } else {
            plyr_audio_start(UW(plyr_video_to_90k(start, p)) & PTS_MASK, p);
            dly_tsk(AUDIO_SETTLE_MS);
            iav_set_dec_msg_notify(plyr_audio_slot(p), UW(plyr_video_to_90k(start, p)) & PTS_MASK, plyr_video_audio_delay(p));
        }
    }
    send_speed(p, PLYR_SPEED_NORMAL, 0);
    if (restart) {
        start_decoder(p, start, frames);
        wait_decoder_runs();
        plyr_video_set_state(p, PLYR_VS_PLAY);
    } else {
        set_video_trick_play(IAV_TRICK_RESUME);
        // land() is not used here: PENDING is kept only if the demux has reached the end of the
        // stream. Otherwise the end point no longer applies and the state becomes PLAY directly.
        if (p->pb.state == PLYR_VS_PENDING && G_plyr_vdmx_calls->get_eos(p)) p->target = PLYR_VS_PLAY;
        else plyr_video_set_state(p, PLYR_VS_PLAY);
    }
    plyr_video_demux_sync(p->pipe_id);
    wait_target(start, p);
    return 0;
}

int plyr_video_start_paused(uint64_t pos, plyr_video_pipe *p)
{
    const UW fd = p->movie.frame_dur ? p->movie.frame_dur : 1;
    UW per_step = p->movie.time_scale / fd;
    // Feeds about a second of pictures but at least 16: 30000 / 1001 gives 29, a 10-frame movie
    // gets 16.
    if (per_step < MIN_STEP_FRAMES) per_step = MIN_STEP_FRAMES;
    plyr_video_demux_invalidate();
    flush_fifo(p->vfifo_id);
    flush_fifo(p->afifo_id);
    const W dir = p->pb.dir;
    if (dir == 0) {
        // A `pos` of 0 means no position: forward then seeks to the movie's beginning, backward to
        // its end.
        plyr_video_demux_cmd_time(p->pipe_id, DMGR_SEEK_FWD, pos ? pos : G_plyr_vdmx_calls->begin_time(p));
        plyr_video_demux_cmd(p->pipe_id, DMGR_FEED_FWD, per_step);
    } else {
        plyr_video_demux_cmd(p->pipe_id, DMGR_SET_MODE, 1);
        plyr_video_demux_cmd_time(p->pipe_id, DMGR_SEEK_BWD, pos ? pos : G_plyr_vdmx_calls->end_time(p));
        plyr_video_demux_cmd(p->pipe_id, DMGR_FEED_BWD, per_step);
    }
    const W frames = fed_or_fail(p);
    if (frames < 0) return -1;
    plyr_video_load_tracker(pos, p);
    send_speed(p, PLYR_SPEED_NORMAL, dir);
    start_decoder(p, pos, frames);
    // The decoder is started, then paused and stepped once, so that one picture comes out and
    // stays. The commands go first and the wait for the running state follows.
    set_video_trick_play(IAV_TRICK_PAUSE);
    set_video_trick_play(IAV_TRICK_STEP);
    wait_decoder_runs();
    plyr_video_set_state(p, PLYR_VS_PAUSE);
    plyr_video_demux_sync(p->pipe_id);
    wait_target(pos, p);
    return 0;
}

int plyr_video_fwd_scan(uint64_t pos, UW speed, int restart, plyr_video_pipe *p)
{
    set_dir(p, 0);
    W frames = 0;
    if (restart) {
        flush_fifo(p->vfifo_id);
        plyr_video_demux_cmd(p->pipe_id, DMGR_SET_MODE, UW(mode_for(speed, p)));
        if (pos != 0) plyr_video_demux_cmd_time(p->pipe_id, DMGR_SEEK_FWD, pos);
        plyr_video_load_tracker(pos, p);
        plyr_video_demux_cmd(p->pipe_id, DMGR_FEED_FWD, FEED_FRAMES);
        frames = fed_or_fail(p);
        if (frames < 0) return -1;
    }
    send_speed(p, speed, 0);
    if (restart) {
        start_decoder(p, pos, frames);
        wait_decoder_runs();
    } else {
        set_video_trick_play(IAV_TRICK_RESUME);
    }
    land(p, PLYR_VS_FWD_SCAN);
    // Too few frames were fed for the wait to be worth starting: with frame_struct 2, two frames
    // return at once and three go on to wait_target.
    if (restart && ((p->movie.frame_struct == 1 && frames < 2) || (p->movie.frame_struct == 2 && frames < 3))) {
        log_printf("PLYR_VIDEO: FWD scan vno = 1 after flushed, skip wait target vpts");
        return 0;
    }
    wait_target(pos, p);
    return 0;
}

int plyr_video_bwd_scan(uint64_t pos, UW speed, int restart, plyr_video_pipe *p)
{
    set_dir(p, 1);
    const uint64_t fd = p->movie.frame_dur;
    // The position is held because the direction is already backward: a quadrant crossed while
    // still going forward would otherwise move the tracker down instead of up.
    const uint64_t cur = plyr_video_cur_pos(1, p);
    uint64_t start = pos > fd ? pos - fd : 0;
    // A backward scan must not begin later than the picture now shown.
    if (cur != PLYR_NO_TIME && start > cur) start = cur;
    W frames = 0;
    W mode = 1;
    if (restart) {
        flush_fifo(p->vfifo_id);
        mode = mode_for(speed, p);
        plyr_video_demux_cmd(p->pipe_id, DMGR_SET_MODE, UW(mode));
        plyr_video_demux_cmd_time(p->pipe_id, DMGR_SEEK_BWD, start);
        plyr_video_load_tracker(start, p);
        plyr_video_demux_cmd(p->pipe_id, DMGR_FEED_BWD, FEED_FRAMES_BWD);
        frames = fed_or_fail(p);
        if (frames < 0) return -1;
    }
    send_speed(p, speed, 1);
    if (restart) {
        // Skipping whole groups, the first picture shown is the last of its group.
        uint64_t first = start;
        if (p->movie.gop_len && UW(mode) >= p->movie.gop_len) {
            const uint64_t last_of_group = start + (p->movie.gop_len - 1) * fd;
            // Limited to `pos`. With fd 1001 and a group of 15, start 39039 gives 53053, cut to a
            // pos of 40040; a start pulled back to 20020 gives 34034 and stands.
            first = last_of_group > pos ? pos : last_of_group;
        }
        start_decoder(p, first, frames);
        wait_decoder_runs();
    } else {
        set_video_trick_play(IAV_TRICK_RESUME);
    }
    land(p, PLYR_VS_BWD_SCAN);
    if (restart && ((p->movie.frame_struct == 1 && frames < 2) || (p->movie.frame_struct == 2 && frames < 3))) {
        log_printf("PLYR_VIDEO: BWD scan vno = 1 after flushed, skip wait target vpts");
        return 0;
    }
    wait_target(start, p);
    return 0;
}

int plyr_video_step(int dir, plyr_video_pipe *p)
{
    // The FIFO holds pictures fed for one direction, so turning round forces a stop, a flush and a
    // new feed.
    if (dir != p->pb.dir) {
        p->restart = 1;
        set_dir(p, dir);
    }
    const uint64_t before = plyr_video_cur_pos(1, p);
    const bool restarted = p->restart != 0;
    if (restarted) {
        plyr_video_stop_decode(PLYR_STOP_KEEP_LAST, p);
        const int r = plyr_video_start_paused(p->pb.pos, p);
        // The restart flag stays set on this path, so the next step tries the whole restart again.
        if (r < 0) return r;
        set_video_trick_play(IAV_TRICK_STEP);
    } else {
        set_video_trick_play(IAV_TRICK_STEP);
    }
    int i = 0;
    for (; i < STEP_VSYNCS; i++) {
        iav_wait_vsync(1, 50);
        // Any change from the position read before the step counts as done, at most 50 vsyncs
        // long. The state ends in PAUSE after a time-out too.
        if (plyr_video_cur_pos(1, p) != before) break;
    }
    if (i == STEP_VSYNCS) log_printf("plyr_video_step_check: step operation time out");
    land(p, PLYR_VS_PAUSE);
    if (restarted) p->restart = 0;
    return 0;
}

int plyr_video_close(plyr_video_pipe *p)
{
    // Comes before the state check, so an idle sound channel is closed even if the video side has
    // nothing to close. query_audio_decode_rdy returns 0 for ready.
    if (p->audio_chan >= 0 && query_audio_decode_rdy(UW(p->audio_chan)) == 0) close_audio_decode(UW(p->audio_chan));
    const W st = p->pb.state;
    if (st == PLYR_VS_IDLE || st == PLYR_VS_STOPPED || st == PLYR_VS_CLOSED) return 0;
    if (st != PLYR_VS_READY && st != PLYR_VS_ENDED && st != PLYR_VS_SUSPENDED)
        log_printf("PLYR_VIDEO: Close at error state %d", int(st));
    p->debug = 0;
    plyr_video_demux_invalidate();
    plyr_video_demux_cmd(p->pipe_id, DMGR_CLOSE, 0);
    plyr_video_demux_sync(p->pipe_id);
    if (hdmi_out()) p->hdmi_audio_rate = HDMI_AUDIO_RATE;
    plyr_video_set_state(p, PLYR_VS_CLOSED);
    return 0;
}

void plyr_video_flush_ext(plyr_video_pipe *p)
{
    if (!p->buf.e) return;
    for (W h : p->ext_handle)
        if (h != -1) VQP_ext_cmd(MW_EXT_END, 0, UW(h));
}

int plyr_audio_start(UW pts, plyr_video_pipe *p)
{
    log_printf("plyr_audio_start() begin...");
    if (p->audio_chan >= 0 && p->movie.has_audio) {
        // The job starts and waits: the DSP tells it when the video reaches the sound's start
        // (the time stamp armed after this), so the sound leaves with its picture.
        const UW ch = UW(p->audio_chan);
        if (query_audio_decode_rdy(ch) == 0 && start_audio_decode(ch) == 0) chk_audio_decode_started(ch);
    }
    p->hdmi_audio_rate = HDMI_AUDIO_RATE;
    log_printf("ply_audio_start() end!");
    return 0;
}

void plyr_audio_play_out(plyr_video_pipe *p)
{
    if (!p->audio_on || p->audio_chan < 0) return;
    // Lets the sound already fed finish: polls until the channel is ready again, for at most 500
    // ms.
    for (int i = 0; i < AUDIO_PLAY_OUT_MS && query_audio_decode_rdy(UW(p->audio_chan)) != 0; i++) dly_tsk(1);
}

int plyr_audio_stop(plyr_video_pipe *p)
{
    log_printf("plyr_audio_stop(this_plyr_pt) begin...");
    if (p->audio_chan >= 0 && query_audio_decode_started(UW(p->audio_chan)) == 0) {
        stop_audio_decode(UW(p->audio_chan));
        // Waits up to 5 seconds for the channel to become ready, because close_audio_if_ready and
        // plyr_video_close skip a channel that is still busy.
        for (int i = 0; i < START_POLLS && query_audio_decode_rdy(UW(p->audio_chan)) != 0; i++) dly_tsk(1);
    }
    if (hdmi_out() && p->vout_pending == 0) p->hdmi_audio_rate = HDMI_AUDIO_RATE;
    p->audio_on = 0;
    log_printf("plyr_audio_stop(this_plyr_pt) end!");
    return 0;
}
