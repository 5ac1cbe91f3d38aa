// The video player's playback state machine: the application's operations (play at a speed,
// scan backward, pause, step, seek, jump, stop) dispatched by the playback state, the end point
// armed by the demux and reached by the decoder, and the forced stop after run-time errors.
#include <initializer_list>

#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "dsp/iav_dec.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_status.h"
#include "mqueue/mqueue.h"
#include "mwsys/registry.h"
#include "recorder/ext_track.h"
#include "mwsys/msgmgr.h"
#include "player/plyr_api.h"
#include "player/plyr_demux.h"
#include "player/plyr_video.h"

namespace {

constexpr UW END_STOP_NOW = 0xffffffffu;
constexpr UW FEED_FWD_ONE = 5;
constexpr UW WIDE_VIDEO = 1920;
constexpr uint64_t BWD_START_MARGIN = 100;
constexpr UW RESUME_LEAD_MS = 600;
constexpr int RESUME_HIT_POLLS = 200;   // 1 ms each
constexpr UW RESUME_FEED = 24;


// Where an operation lands: the state, or the target while an end point is armed.
void land(plyr_video_pipe *p, W s, W entered)
{
    if (entered == PLYR_VS_PENDING) p->target = s;
    else plyr_video_set_state(p, s);
}

void post(UW id) { mw_msgmgr_post(id, 0, 0); }

// Sound off and the extra tracks flushed: what every change of picture flow starts with.
void quiet(plyr_video_pipe *p)
{
    if (p->audio_on) plyr_audio_stop(p);
    plyr_video_flush_ext(p);
}

uint64_t position(plyr_video_pipe *p)
{
    const uint64_t cur = plyr_video_cur_pos(0, p);
    return cur == PLYR_NO_TIME ? p->pb.pos : cur;
}

// The start of playlist entry n plus one frame, or all ones when there is no such entry.
uint64_t entry_start(UW n, plyr_video_pipe *p)
{
    const uint64_t t = G_plyr_vdmx_calls->entry_time(int(n), p);
    return t == PLYR_NO_TIME ? t : t + p->movie.frame_dur;
}

int in_ready(int op, UW value, plyr_video_pipe *p)
{
    int r = 0;
    switch (op) {
    case PLYR_OP_STEP: case PLYR_OP_PAUSE: r = plyr_video_start_paused(p->pb.pos, p); break;
    case PLYR_OP_PLAY:
        r = value == PLYR_SPEED_NORMAL ? plyr_video_play(p->pb.pos, 1, p) : plyr_video_fwd_scan(p->pb.pos, value, 1, p);
        break;
    case PLYR_OP_BWD: r = plyr_video_bwd_scan(p->pb.pos, value, 1, p); break;
    case PLYR_OP_SEEK: p->pb.pos = plyr_video_seek_target(value, p); break;
    case PLYR_OP_JUMP: {
        const uint64_t t = entry_start(value, p);
        if (t == PLYR_NO_TIME) r = -1;
        else p->pb.pos = t;
        break;
    }
    default: break;
    }
    post(PLYR_MSG_READY);
    return r;
}

int in_play(int op, UW value, plyr_video_pipe *p, W entered)
{
    switch (op) {
    case PLYR_OP_STOP:
        p->target = PLYR_VS_PLAY;
        return plyr_video_set_end(PLYR_NO_TIME, 0, p);
    case PLYR_OP_PLAY:
        if (value == PLYR_SPEED_NORMAL) return 0;
        quiet(p);
        if (value > PLYR_SPEED_NORMAL) {
            plyr_video_stop_decode(PLYR_STOP_KEEP_LAST, p);
            return plyr_video_fwd_scan(p->pb.pos, value, 1, p);
        }
        set_video_trick_play(IAV_TRICK_PAUSE);
        plyr_video_wait_dsp_pause();
        return plyr_video_fwd_scan(position(p), value, 0, p);
    case PLYR_OP_BWD:
        quiet(p);
        plyr_video_stop_decode(PLYR_STOP_KEEP_LAST, p);
        return plyr_video_bwd_scan(p->pb.pos, value, 1, p);
    case PLYR_OP_PAUSE:
        quiet(p);
        set_video_trick_play(IAV_TRICK_PAUSE);
        dly_tsk(50);
        land(p, PLYR_VS_PAUSE, entered);
        return 0;
    case PLYR_OP_SEEK: case PLYR_OP_JUMP: {
        const uint64_t t = op == PLYR_OP_SEEK ? plyr_video_seek_target(value, p) : entry_start(value, p);
        if (t == PLYR_NO_TIME) return -1;
        quiet(p);
        plyr_video_stop_decode(PLYR_STOP_KEEP_LAST, p);
        return plyr_video_play(t, 1, p);
    }
    default: return 0;
    }
}

int in_pause(int op, UW value, plyr_video_pipe *p)
{
    switch (op) {
    case PLYR_OP_STEP: return plyr_video_step(int(value), p);
    case PLYR_OP_STOP: return plyr_video_set_end(PLYR_NO_TIME, 0, p);
    case PLYR_OP_PLAY: {
        const bool backward = p->pb.dir == 1;
        if (value == PLYR_SPEED_NORMAL) {
            const int restart = backward || p->restart;
            if (backward) p->restart = 1;
            return plyr_video_play(position(p), restart, p);
        }
        return plyr_video_fwd_scan(position(p), value, backward || p->restart || !p->same_speed, p);
    }
    case PLYR_OP_BWD: {
        const uint64_t pos = position(p);
        if (pos < G_plyr_vdmx_calls->begin_time(p) + BWD_START_MARGIN) {
            p->pb.dir = 1;
            p->target = PLYR_VS_PAUSE;
            plyr_video_set_state(p, PLYR_VS_PENDING);
            return 0;
        }
        const bool forward = p->pb.dir == 0;
        const int restart = forward || p->restart || !p->same_speed;
        if (forward) p->restart = 1;
        return plyr_video_bwd_scan(pos, value, restart, p);
    }
    case PLYR_OP_PAUSE: dly_tsk(50); return 0;
    case PLYR_OP_SEEK: case PLYR_OP_JUMP: {
        const uint64_t t = op == PLYR_OP_SEEK ? plyr_video_seek_target(value, p) : entry_start(value, p);
        if (t == PLYR_NO_TIME) return -1;
        plyr_video_stop_decode(PLYR_STOP_KEEP_LAST, p);
        return plyr_video_start_paused(t, p);
    }
    default: return 0;
    }
}

// The two scans share their rules; `backward` says which one runs.
int in_scan(int op, UW value, plyr_video_pipe *p, W entered, bool backward)
{
    auto scan = [&](uint64_t pos, UW speed, int restart) {
        return backward ? plyr_video_bwd_scan(pos, speed, restart, p) : plyr_video_fwd_scan(pos, speed, restart, p);
    };
    const int same_dir_op = backward ? PLYR_OP_BWD : PLYR_OP_PLAY;
    switch (op) {
    case PLYR_OP_STOP: return plyr_video_set_end(PLYR_NO_TIME, 0, p);
    case PLYR_OP_PAUSE:
        set_video_trick_play(IAV_TRICK_PAUSE);
        land(p, PLYR_VS_PAUSE, entered);
        return 0;
    case PLYR_OP_SEEK: case PLYR_OP_JUMP: {
        const uint64_t t = op == PLYR_OP_SEEK ? plyr_video_seek_target(value, p) : entry_start(value, p);
        if (t == PLYR_NO_TIME) return -1;
        plyr_video_stop_decode(PLYR_STOP_KEEP_LAST, p);
        return scan(t, p->pb.speed, 1);
    }
    default: break;
    }
    if (op == PLYR_OP_PLAY && value == PLYR_SPEED_NORMAL) {
        int restart = 1;
        if (!backward && !p->restart) {
            set_video_trick_play(IAV_TRICK_PAUSE);
            plyr_video_wait_dsp_pause();
            restart = 0;
        } else {
            plyr_video_stop_decode(PLYR_STOP_KEEP_LAST, p);
        }
        plyr_video_flush_ext(p);
        return plyr_video_play(restart ? p->pb.pos : position(p), restart, p);
    }
    if (op == same_dir_op) {
        if (p->same_speed) {
            log_printf(backward ? "BWD scan 0x%x to BWD scan 0x%x, same speed, do nothing."
                                : "FWD scan 0x%x to FWD scan 0x%x, same speed, do nothing.",
                       unsigned(value), unsigned(value));
            return 0;
        }
        const bool fast = backward ? value >= PLYR_SPEED_NORMAL + 1 : value > PLYR_SPEED_NORMAL;
        const bool restart = fast || p->slow_to_normal;
        p->slow_to_normal = 0;
        if (restart) {
            plyr_video_stop_decode(PLYR_STOP_KEEP_LAST, p);
            return scan(p->pb.pos, value, 1);
        }
        set_video_trick_play(IAV_TRICK_PAUSE);
        return scan(position(p), value, 0);
    }
    if (op == PLYR_OP_PLAY || op == PLYR_OP_BWD) {   // the other direction: restart the other scan
        plyr_video_stop_decode(PLYR_STOP_KEEP_LAST, p);
        plyr_video_flush_ext(p);
        return op == PLYR_OP_BWD ? plyr_video_bwd_scan(p->pb.pos, value, 1, p) : plyr_video_fwd_scan(p->pb.pos, value, 1, p);
    }
    return 0;
}

int by_state(W st, int op, UW value, plyr_video_pipe *p, W entered)
{
    switch (st) {
    case PLYR_VS_READY: return in_ready(op, value, p);
    case PLYR_VS_PLAY: return in_play(op, value, p, entered);
    case PLYR_VS_PAUSE: return in_pause(op, value, p);
    case PLYR_VS_FWD_SCAN: return in_scan(op, value, p, entered, false);
    case PLYR_VS_BWD_SCAN: return in_scan(op, value, p, entered, true);
    default: dly_tsk(50); return 0;
    }
}



}  // namespace

void plyr_video_post_state(plyr_video_pipe *, W state) { post(PLYR_MSG_PIPE_STATE + UW(state)); }

uint64_t plyr_video_seek_target(UW ms, plyr_video_pipe *p)
{
    const uint64_t fd = p->movie.frame_dur ? p->movie.frame_dur : 1;
    uint64_t t = uint64_t(ms) * p->movie.time_scale / 1000;
    t -= t % fd;
    if (t < fd) t = fd;
    const uint64_t end = G_plyr_vdmx_calls->end_time(p);
    return t > end ? end : t;
}

int plyr_video_event(int op, UW value, plyr_video_pipe *p)
{
    int result = 0;
    const W entered = p->pb.state;
    if (op == PLYR_OP_PLAY || op == PLYR_OP_BWD) {
        if (p->pb.speed > PLYR_SPEED_NORMAL && value <= PLYR_SPEED_NORMAL) p->slow_to_normal = 1;
        if (value == p->pb.speed) {
            p->same_speed = 1;
        } else {
            p->same_speed = 0;
            p->pb.speed = value;
        }
    }
    W st = entered == PLYR_VS_PENDING ? p->target : entered;
    if (entered == PLYR_VS_ENDED) {
        plyr_flag_wait(PLYR_FLG_VIDEO_DIR_LOCK);
        const W dir = p->pb.dir;
        plyr_flag_set(PLYR_FLG_VIDEO_DIR_LOCK);
        if ((op == PLYR_OP_BWD && dir == 0) || (op == PLYR_OP_PLAY && dir == 1)) {
            result = by_state(p->target, op, value, p, entered);
            post(PLYR_MSG_READY);
        } else if (op == PLYR_OP_SEEK || op == PLYR_OP_JUMP || op == PLYR_OP_STEP) {
            result = by_state(PLYR_VS_PAUSE, op, value, p, entered);
            post(PLYR_MSG_READY);
        } else if (op == PLYR_OP_PAUSE) {
            result = -1;
        } else if (op != PLYR_OP_STOP) {
            dly_tsk(50);
        }
        st = -1;
    }
    if (st >= 0) result = by_state(st, op, value, p, entered);
    if (op == PLYR_OP_STOP) {
        p->pb.speed = 0;
        plyr_video_close(p);
        if (p->pb.state != PLYR_VS_STOPPED && p->pb.state != PLYR_VS_IDLE) {
            plyr_stop_decode(PLYR_STOP_CLEAR);
            p->dec_setup_sent = 0;
            plyr_video_free_fifo(p);
            plyr_video_set_state(p, PLYR_VS_STOPPED);
        }
    }
    return result;
}

int plyr_video_set_end(uint64_t time, UW feed, plyr_video_pipe *p)
{
    const W st = p->pb.state;
    const bool active = st == PLYR_VS_PLAY || st == PLYR_VS_PAUSE || st == PLYR_VS_FWD_SCAN || st == PLYR_VS_BWD_SCAN ||
                        st == PLYR_VS_PENDING;
    if (time == PLYR_NO_TIME || time == END_STOP_NOW) {
        if (!active) return 0;
        quiet(p);
        if (p->video_w > WIDE_VIDEO) plyr_video_stop_decode(PLYR_STOP_KEEP_LAST, p);
        plyr_video_set_state(p, PLYR_VS_ENDED);
        return 0;
    }
    if (time == 0) {
        if (st != PLYR_VS_PENDING) return 0;
        plyr_audio_play_out(p);
        quiet(p);
        plyr_video_stop_decode(PLYR_STOP_KEEP_LAST, p);
        plyr_video_set_state(p, PLYR_VS_ENDED);
        post(PLYR_MSG_EOS);
        post(PLYR_MSG_ENDED);
        return 0;
    }
    if (st == PLYR_VS_IDLE || st == PLYR_VS_STOPPED || st == PLYR_VS_CLOSED || st == PLYR_VS_PENDING ||
        st == PLYR_VS_SUSPENDED)
        return 0;
    UW speed = 1;
    W dir = 0;
    if (feed != FEED_FWD_ONE) {
        speed = feed & 0xffff;
        dir = (feed >> 16) == 1 ? 0 : 1;
    }
    UW step = 1;
    if (st != PLYR_VS_PLAY && st != PLYR_VS_PAUSE)
        step = UW(p->speed_hdlr(p->movie.time_scale, p->movie.frame_dur, p->movie.frame_dur, p->pb.speed));
    if (speed != step || dir != p->pb.dir) return 0;
    p->pb.pos = time;
    p->end_pts = UW(plyr_video_to_90k(time, p) & 0x7fffffffu);
    const UW by_frames = UW(plyr_video_to_90k(uint64_t(p->movie.frame_dur) * step, p));
    const UW out = plyr_video_out_frame(p);
    p->end_tol = out > by_frames ? out : by_frames;
    log_printf("=============> e_pts: %lld  delta: %d", (long long)p->end_pts, int(p->end_tol));
    iav_set_dec_eof_window(p->end_pts, p->end_tol, 1);
    p->target = st;
    plyr_video_set_state(p, PLYR_VS_PENDING);
    return 0;
}

// The sound rejoins 600 ms ahead of the picture after a pause of the sound (a playlist entry's
// end): the demux is sought to the resume point and the sound armed on the video's time stamp.
int plyr_video_resume_audio(plyr_video_pipe *p)
{
    const uint64_t lead = uint64_t(RESUME_LEAD_MS) * p->movie.time_scale / 1000;
    const uint64_t cur = position(p);
    uint64_t resume = cur + lead;
    const uint64_t next = G_plyr_vdmx_calls->next_entry_time(cur, p);
    if (!p->audio_on || resume >= next) return 0;
    log_printf("PLYR_VIDEO: force pause resume audio start. resume pts %lld, nxt_vpts %lld", (long long)resume,
               (long long)next);
    plyr_audio_stop(p);
    plyr_video_demux_invalidate();
    plyr_video_demux_cmd_time(p->pipe_id, DMGR_SEEK_AV, resume);
    plyr_video_demux_sync(p->pipe_id);
    const uint64_t now = position(p);
    if (now > resume) {
        log_printf("PLYR_VIDEO: Change resume vpts from %lld to %lld. (cur %lld)", (long long)resume,
                   (long long)(now + lead), (long long)now);
        resume = now + lead;
    }
    if (resume + lead / 6 >= next) {
        log_printf("PLYR_VIDEO: Skip audio in second check... cut vpts %lld, nxt vpts %lld", (long long)resume,
                   (long long)next);
        log_printf("PLYR_VIDEO: force pause resume audio end ...");
        return 0;
    }
    log_printf("PLYR_VIDEO: audio resume pts %lld, cur vpts %lld", (long long)resume, (long long)now);
    const UW pts = UW(plyr_video_to_90k(resume, p)) & 0x7fffffffu;
    plyr_audio_start(pts, p);
    p->audio_on = 1;
    iav_set_dec_msg_notify(plyr_audio_slot(p), pts, plyr_video_out_frame(p));
    const uint64_t lo = resume, hi = resume + p->movie.frame_dur;
    for (int i = 0; i < RESUME_HIT_POLLS; i++) {
        const uint64_t c = position(p);
        if (c >= resume) {
            log_printf("PLYR_VIDEO: hit resume vpts %lld (range is %lld ~ %lld), cur vpts is %lld.", (long long)resume,
                       (long long)lo, (long long)hi, (long long)c);
            return 0;
        }
        dly_tsk(1);
    }
    log_printf("PLYR_VIDEO: miss resume vpts %lld (range is %lld ~ %lld), cur vpts is %lld. feed video", (long long)resume,
               (long long)lo, (long long)hi, (long long)position(p));
    mq_snd_msg(G_plyr_dmgr.queue_id, DEC_EVT_FEED, RESUME_FEED, 0);
    return 0;
}

int plyr_video_plist_eos(UW time, UW value, plyr_video_pipe *p)
{
    const W st = p->pb.state;
    if (time == 0) {
        if (st == PLYR_VS_IDLE) {
            log_printf("PLYR_VIDEO: state is IDLE, skip IAV PLIST EOS.");
            return 0;
        }
        if (st == PLYR_VS_PLAY) {
            p->audio_on = p->movie.has_audio ? 1 : 0;
            plyr_video_resume_audio(p);
        }
        for (W h : p->ext_handle)
            if (h != -1) VQP_ext_cmd(MW_EXT_START, 0, UW(h));
        return 0;
    }
    if (value != FEED_FWD_ONE) return 0;
    if (uint64_t(time) > G_plyr_vdmx_calls->next_entry_time(p->pb.pos, p) + 100) return 0;
    p->pb.pos = time;
    const UW by_frames = UW(plyr_video_to_90k(p->movie.frame_dur, p));
    const UW out = plyr_video_out_frame(p);
    iav_set_dec_plist_eof_window(UW(plyr_video_to_90k(time, p)) & 0x7fffffffu, out > by_frames ? out : by_frames, 1);
    return 0;
}

int plyr_video_paused_pic(plyr_video_pipe *p)
{
    const W st = p->pb.state;
    const UW latest = get_decode_latest_pts_nolock();
    const UW lo = p->end_pts > p->end_tol ? p->end_pts - p->end_tol : 0;
    if (st == PLYR_VS_PENDING && latest >= lo && latest <= p->end_pts + p->end_tol) return 0;
    if (st == PLYR_VS_PAUSE) return 1;
    if (st == PLYR_VS_PENDING && p->target == PLYR_VS_PAUSE) {
        dly_tsk(50);
        return 1;
    }
    return 0;
}

int plyr_video_error_force_stop(plyr_video_pipe *p)
{
    if (p->pb.state == PLYR_VS_ENDED) {
        log_printf("PLYR_VIDEO: Already force stop, please wait.");
        return -1;
    }
    log_printf("PLYR_VIDEO: plyr_video_error_force_stop. Current state %d", int(p->pb.state));
    plyr_video_stop_decode(PLYR_STOP_CLEAR, p);
    plyr_video_set_state(p, PLYR_VS_ENDED);
    post(PLYR_MSG_ENDED);
    if (p->audio_on) plyr_audio_stop(p);
    plyr_video_flush_ext(p);
    post(PLYR_MSG_FORCE_STOPPED);
    return 0;
}
