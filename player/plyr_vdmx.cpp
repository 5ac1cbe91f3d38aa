// The video demux: it runs in the DeMux manager task and keeps the DSP's decoder supplied with
// the recording's bit-stream: it opens the recording as a table of segments (split files and
// playlist entries), fills the bits FIFO before a start, feeds on the decoder's requests, seeks,
// crosses into the next (or previous) segment without a gap, reports the end of the stream and of
// each playlist entry, and turns the decoder's run-time errors into one error message. The
// video player's side of it (the generation that drops stale decoder requests, the commands it
// posts and waits for) is here too.
#include <cstring>

#include "core/print.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "mqueue/mqueue.h"
#include "mw/iso.h"
#include "mw/isodemux.h"
#include "player/plyr_core.h"
#include "player/plyr_dsp.h"
#include "plyr_vdmx_int.h"

// Feeds the decoder's bits FIFO from a table of segments, driven by messages on one queue. Callers
// send a command and block until the handler has carried it out and set the done flag, whereas
// decoder events are handled without a reply. After a feed come check_error and check_eos, and the
// latter either crosses into the neighbouring segment or posts the end. The pipe's demux state
// holds the current segment, the saved resume position and the last FIFO write position; frame
// counts for the caller are left in G_plyr_vdmx_fed. Decoder requests are served only while the
// accepted generation equals dmgr_generation.
UW dmgr_generation = 1;
plyr_vdmx_fed G_plyr_vdmx_fed;

namespace vdmx {

void post(plyr_video_pipe *p, UW id, UW p2) { mq_snd_msg(G_plyr_stmgr.queue_id, id, UW(p->pipe_id), p2); }

// The block of two words goes out with the message and is not released here. Without memory for it
// the message is not sent at all.
void post_block(plyr_video_pipe *p, UW id, UW w0, UW w1)
{
    void *blk = nullptr;
    if (mw_plyr_mpl_hdlr(8, &blk) != E_OK || blk == nullptr) return;
    UW *w = static_cast<UW *>(blk);
    w[0] = w0;
    w[1] = w1;
    post(p, id, u(blk));
}

int check_error(plyr_video_pipe *p)
{
    const fmt_media_ctx *m = p->dmx.cur_info;
    if (m == nullptr || m->error == 1 || m->valid == 0) {
        // Told once per segment: every later command finds the same broken file.
        if (!p->dmx.bad_reported) post(p, DSP_RUN_TIME_ERROR);
        p->dmx.bad_reported = 1;
        return 1;
    }
    return 0;
}

void reset_resume(plyr_video_demux *d)
{
    if (d->res_vdts_off == 0 && d->res_vno == 0 && d->res_word[0] == 0 && d->res_word[1] == 0) return;
    log_printf("DMGR: Reset resume a related values.");
    d->res_vdts_off = 0;
    d->res_vno = 0;
    d->res_word[0] = d->res_word[1] = 0;
}

namespace {

// Direction bits, or-ed onto the feed mode. check_eos looks only at BWD, so a mode without either
// bit, such as MODE_SEEK, crosses forward.
constexpr UW FWD = 0x10000u, BWD = 0x20000u;
constexpr UW VALUE_FEED = 5, MODE_SEEK = 0x100;
constexpr int MERGE_MAX = 32;

bool ended(const fmt_media_ctx *m)
{
    return fmt_mc_u64(m, FMT_MV_VNEXT) == MAX_TIMESTAMP && fmt_mc_u64(m, FMT_MV_ANEXT) == MAX_TIMESTAMP;
}

// k counts from 1, as cur_seg does. The result is on the time line of the whole recording: the
// last frame's time in its own segment plus the segment's offset.
uint64_t last_frame_time(plyr_video_demux *d, W k)
{
    fmt_media_ctx *m = d->seg_info[k - 1];
    const UW n = vcfno(m);
    return (n ? video_time(m, n - 1) : 0) + d->seg_voff[k - 1];
}

// Closes the current segment and opens segment k in its place.
void switch_to(plyr_video_demux *d, W k)
{
    close_segment(d);
    make_current(d, k);
    open_segment(d);
}

void post_eos(plyr_video_pipe *p, uint64_t t, UW value)
{
    post_block(p, PMSG_VIDEO_EOS, UW(t), value);
    log_printf("DMGR: demux eos %lld", (long long)t);
}

}  // namespace

// Returns 1 after crossing into another segment, so that a caller such as cmd_fill can stop there,
// and 0 if the stream goes on or has ended. The first test leaves at once unless both video and
// sound are finished.
int check_eos(plyr_video_pipe *p, UW mode, UW value)
{
    plyr_video_demux *d = &p->dmx;
    fmt_media_ctx *m = d->cur_info;
    if (m == nullptr || !ended(m) || m->error != 0) return 0;
    d->eos = PLYR_DMX_EOS;
    const bool bwd = (mode & BWD) != 0;
    if (m->valid == 0) {
        post_eos(p, plyr_video_cur_pos(0, p), value);
        return 0;
    }
    if (!bwd && d->cur_seg >= d->seg_count) {
        post_eos(p, last_frame_time(d, d->cur_seg), value);
        return 0;
    }
    if (!bwd) {
        const uint64_t end = last_frame_time(d, d->cur_seg);
        log_printf("DMGR: demux cross split files -- %lld", (long long)end);
        // The entry's end is reported before the switch, with a time taken from the segment being
        // left.
        if (d->seg_kind[d->cur_seg - 1] == PLYR_SEG_ENTRY_END) {
            log_printf("DMGR: snd PMSG_VIDEO_PLIST_EOS to pbmgr");
            post_block(p, PMSG_VIDEO_PLIST_EOS, UW(end), value);
        }
        switch_to(d, d->cur_seg + 1);
        // A saved position means that a seek moved to another segment while the video stays where
        // it was. Segments that do not match the saved offset run with their video marked as
        // ended; in the one that does, video goes on at the saved frame number.
        if (d->res_vdts_off == 0 && d->res_vno == 0) return 1;
        fmt_media_ctx *n = d->cur_info;
        const uint64_t off = d->seg_voff[d->cur_seg - 1];
        if (off == d->res_vdts_off) {
            log_printf("DMGR: plyr_video_demux_check_eos, assign vno as %d, cur vdts_off %lld", int(d->res_vno), (long long)off);
            fmt_mc_set_u32(n, ISODEMUX_MV_VNO, d->res_vno);
            fmt_mc_set_u32(n, ISODEMUX_MV_ANO, d->res_word[0]);
            fmt_mc_set_u32(n, ISODEMUX_MV_TRICK, d->res_word[1]);
            const UW vno = d->res_vno;
            d->res_vdts_off = 0, d->res_vno = 0, d->res_word[0] = d->res_word[1] = 0;
            // With 300 frames, a saved number of 300 is one past the last frame, 299, so this
            // segment has no video left.
            if (vno == vcfno(n)) {
                log_printf("DMGR: vno = vcfno, assign vdts as MAX_TIMESTAMP");
                fmt_mc_set_u64(n, FMT_MV_VNEXT, MAX_TIMESTAMP);
            }
        } else {
            log_printf("DMGR: cur vdts_off %lld != %lld, assign vdts as MAX_TIMESTAMP", (long long)off,
                       (long long)d->res_vdts_off);
            fmt_mc_set_u64(n, FMT_MV_VNEXT, MAX_TIMESTAMP);
        }
        return 1;
    }
    if (d->cur_seg > 1) {
        log_printf("DMGR: demux cross split files -- %lld", (long long)d->seg_voff[d->cur_seg - 1]);
        switch_to(d, d->cur_seg - 1);
        // The search takes a time within the segment, so the offset is taken off; backward play
        // enters the earlier segment at its last frame.
        const uint64_t t = last_frame_time(d, d->cur_seg) - d->seg_voff[d->cur_seg - 1];
        process(d, ISODEMUX_SEARCH_BW, UW(t), UW(t >> 32));
        process(d, ISODEMUX_PREV_FB, d->mode, 0);
        return 1;
    }
    const uint64_t first = (vcfno(m) ? video_time(m, 0) : 0) + d->seg_voff[0];
    post_eos(p, first, value);
    return 0;
}

namespace {

void complete() { plyr_flag_set(PLYR_FLG_DEMUX_DONE); }

void release(UW blk)
{
    if (blk) rel_mpl(G_player.mpl_id, reinterpret_cast<VP>(uintptr_t(blk)));
}

// The high word comes first, as plyr_video_demux_cmd_time writes it: words 1 and 2 give
// 0x100000002. The block is released here, and a null one counts as time 0.
uint64_t block_time(UW blk)
{
    const UW *w = ptr<const UW>(blk);
    const uint64_t t = w ? uint64_t(w[0]) << 32 | w[1] : 0;
    release(blk);
    return t;
}

// A feed of `frames` in a mode: frames fed, the fed word set.
W feed(plyr_video_demux *d, UW cmd, UW frames, UW flag)
{
    // Reset so that update_fifo later sees the pictures of this feed alone.
    d->fed_pics = 0;
    const int r = process(d, cmd, frames, flag);
    return r < 0 ? -1 : W(r);
}

void note_last_wp(plyr_video_demux *d) { d->last_wp = iavobj_get_bitsbuffer_wp(d->vobj) - 1; }

void cmd_feed(plyr_video_pipe *p, UW dir, UW frames)
{
    plyr_video_demux *d = &p->dmx;
    G_plyr_vdmx_fed.fed = feed(d, d->mode | dir, frames, 0);
    if (check_error(p) == 0) check_eos(p, d->mode | dir, VALUE_FEED);
    note_last_wp(d);
}

// Feeds until target frames are in, asking each time for the rest: after 6 of 10 the next feed
// asks for 4. Crossing a segment, an error or a feed of 0 frames ends it early; without the last
// test an empty feed could loop for ever.
void cmd_fill(plyr_video_pipe *p, UW target)
{
    plyr_video_demux *d = &p->dmx;
    W total = 0;
    while (W(target) > total) {
        const W r = feed(d, ISODEMUX_START, target - UW(total), 1);
        if (r < 0) {
            total = total ? total : -1;
            check_error(p);
            break;
        }
        total += r;
        if (check_error(p) == 1 || check_eos(p, d->mode | FWD, VALUE_FEED) != 0 || r == 0) break;
    }
    G_plyr_vdmx_fed.fed = total;
    note_last_wp(d);
}

// The seek with the resume values noted (the video-only and the sound-and-video seek).
void cmd_seek_resume(plyr_video_pipe *p, uint64_t t, bool with_audio)
{
    plyr_video_demux *d = &p->dmx;
    d->eos = PLYR_DMX_RUNNING;
    // An earlier saved position is kept: by now the current segment may be one the seek chose, and
    // saving its counters would lose the video's real place.
    const bool saved = d->res_vdts_off != 0 || d->res_vno != 0;
    const fmt_media_ctx *m = d->cur_info;
    const uint64_t off = d->cur_seg ? d->seg_voff[d->cur_seg - 1] : 0;
    // Read before select_segment, which may replace the current segment and its counters.
    const UW vno = m ? fmt_mc_u32(m, ISODEMUX_MV_VNO) : 0;
    const UW w0 = m ? fmt_mc_u32(m, ISODEMUX_MV_ANO) : 0, w1 = m ? fmt_mc_u32(m, ISODEMUX_MV_TRICK) : 0;
    if (select_segment(d, t) == 1 && !saved) {
        log_printf(with_audio ? "DMGR: RESUNE A, rem vno as %d, vdts off as %lld" : "DMGR: Fake RESUNE A, rem vno as %d, vdts off as %lld",
                   int(vno), (long long)off);
        // The video of the new segment is marked as ended; check_eos brings the saved position
        // back once the crossing reaches its segment.
        fmt_mc_set_u64(d->cur_info, FMT_MV_VNEXT, MAX_TIMESTAMP);
        d->res_vdts_off = off, d->res_vno = vno, d->res_word[0] = w0, d->res_word[1] = w1;
    }
    if (d->cur_info) {
        if (with_audio && fmt_mc_u32(d->cur_info, FMT_MV_AUDIO_TAG) != 0) {
            const uint64_t rel = t - d->seg_voff[d->cur_seg - 1];
            process(d, ISODEMUX_RESUME_AUDIO, UW(rel), UW(rel >> 32));
        } else {
            // Without sound to resume, both next times can now be at MAX_TIMESTAMP, and the check
            // below then crosses at once.
            fmt_mc_set_u64(d->cur_info, FMT_MV_ANEXT, MAX_TIMESTAMP);
        }
    }
    if (check_error(p) == 0) check_eos(p, MODE_SEEK, VALUE_FEED);
}

void cmd_seek(plyr_video_pipe *p, uint64_t t, bool bwd)
{
    plyr_video_demux *d = &p->dmx;
    d->eos = PLYR_DMX_RUNNING;
    select_segment(d, t);
    if (d->cur_seg) {
        // The difference is unsigned, so a time before the segment's start is taken as 0 instead
        // of wrapping round to a huge value.
        const uint64_t off = d->seg_voff[d->cur_seg - 1], rel = t > off ? t - off : 0;
        G_plyr_vdmx_fed.fed = feed(d, bwd ? ISODEMUX_SEARCH_BW : ISODEMUX_SEARCH_FW, UW(rel), UW(rel >> 32));
        process(d, bwd ? ISODEMUX_PREV_FB : ISODEMUX_PREV_FF, d->mode, 0);
    }
    if (check_error(p) == 0) check_eos(p, MODE_SEEK, VALUE_FEED);
    // This seek sets the video position itself, so a saved one is out of date.
    reset_resume(d);
}

void cmd_close(plyr_video_demux *d)
{
    // Any state but PLYR_DMX_RUNNING makes decoder_request drop what the decoder still asks for.
    d->eos = PLYR_DMX_CLOSED;
    close_all(d);
}

void cmd_open(plyr_video_pipe *p, UW blk)
{
    const UW *w = ptr<const UW>(blk);
    const char *name = w ? ptr<const char>(w[0]) : nullptr;
    const UW module = w ? w[1] : 0;
    // Both words are read before the block goes back to the pool. The name is only pointed to, so
    // the caller's string must last until the command is done.
    release(blk);
    plyr_video_demux *d = &p->dmx;
    G_plyr_vdmx_fed.fed = 0;
    if (name == nullptr || d->ready == 0 || open(p, name, module) < 0) {
        log_printf_color(COLOR_RED, "plyr_video_demux_open(): cannot open %s", name ? name : "(no name)");
        if (d->seg_count == 0) close_all(d);
    } else {
        // The decoder's requests (each decoded picture asks for one more) come to this task.
        iavobj_set_frame_thresh(H(G_plyr_dmgr_queue_id), d->vobj, 1);
    }
    reset_resume(d);
    check_error(p);
}

// The feed for a decoder request: the requests queued behind it merged in; the command value.
UW update_fifo(plyr_video_pipe *p, UW mode, UW n)
{
    plyr_video_demux *d = &p->dmx;
    const UW before = iavobj_get_bitsbuffer_wp(d->vobj);
    // Takes over requests waiting at the head of the queue, up to 32 messages or the first
    // DEC_EVT_FEED, whose count is added; DEC_EVT_FEED4 messages are removed without adding to n.
    // With n 1 and FEED4, FEED4, FEED 2 waiting, n becomes 3. Peeking first leaves other messages
    // in place and in order.
    for (int taken = 0; taken < MERGE_MAX; taken++) {
        UW id = 0, p1 = 0, p2 = 0;
        if (mq_peek_msg(G_plyr_dmgr.queue_id, &id, &p1, &p2) != 0 || (id != DEC_EVT_FEED && id != DEC_EVT_FEED4)) break;
        mq_prcv_msg(G_plyr_dmgr.queue_id, &id, &p1, &p2);
        if (id == DEC_EVT_FEED) {
            n += p1;
            break;
        }
    }
    W fed = 0;
    UW value = mode;
    UW state = UW(plyr_video_get_state(p));
    if (state == PLYR_VS_PENDING) state = UW(p->target);   // the state the pipe is on its way to
    switch (state) {
    case PLYR_VS_PLAY:
        value = VALUE_FEED;
        fed = fmt_mc_u32(d->cur_info, FMT_MV_AUDIO_TAG) == 0 ? feed(d, FWD | 1, n, 0) : feed(d, ISODEMUX_START, n, 1);
        break;
    case PLYR_VS_PAUSE: value = mode | (p->pb.dir ? BWD : FWD); fed = feed(d, value, n, 0); break;
    case PLYR_VS_FWD_SCAN: value = mode | FWD; fed = feed(d, value, n, 0); break;
    case PLYR_VS_BWD_SCAN: value = mode | BWD; fed = feed(d, value, n, 0); break;
    default: return 0;
    }
    G_plyr_vdmx_fed.fed = fed;
    // The decoder hears of new data only if pictures were written; it gets the write position from
    // before the feed and their number. The two mismatches are logged and do not stop the update.
    if (fed > 0 && d->fed_pics > 0) {
        if (get_dsp_decode_state() != DEC_RUN_STATE) log_printf("update bits fifo in wrong dsp state %d", get_dsp_decode_state());
        if (d->last_wp + 1 != before) log_printf("0x5006 start %x != end %x + 1 ", unsigned(before), unsigned(d->last_wp));
        iavobj_update_bits_buffer_frame(d->vobj, before, d->fed_pics);
    }
    note_last_wp(d);
    return value;
}

void decoder_request(plyr_video_pipe *p, UW n, bool four)
{
    plyr_video_demux *d = &p->dmx;
    if (!four && d->feed_requests < 2) d->feed_requests++;
    // A generation raised by plyr_video_demux_invalidate makes requests already queued stale; they
    // are dropped until DMGR_SYNC accepts the new one.
    if (G_plyr_vdmx_fed.accepted != dmgr_generation || d->eos != PLYR_DMX_RUNNING || d->cur_info == nullptr ||
        d->cur_info->error != 0)
        return;
    const UW value = update_fifo(p, d->mode, n);
    if (check_error(p) == 0) check_eos(p, value == VALUE_FEED ? FWD : value, value);
}

// Statuses 0x1c and 1 are tolerated up to a limit and reported once; any other status is reported
// at every event. With the limits set in init, the 11th such error or a decoder total above 100
// posts the message.
void decoder_error(plyr_video_pipe *p, UW status)
{
    plyr_video_demux *d = &p->dmx;
    const bool mb = status == 0x1c;
    if (!mb && status != 1) {
        log_printf("DMGR: Detected run time error status 0x%x from ucode, send DSP_RUN_TIME_ERROR msg", unsigned(status));
        post(p, DSP_RUN_TIME_ERROR);
        return;
    }
    if (d->err_reported) return;
    d->err_count++;
    const UW total = get_decode_error_total();
    if (total > d->err_total_limit || d->err_count > d->err_count_limit) {
        log_printf(mb ? "DMGR: Detected MB error from ucode, send DSP_RUN_TIME_ERROR msg"
                      : "DMGR: Detected NO_4BYTEHEADER error from ucode, send DSP_RUN_TIME_ERROR msg");
        post(p, DSP_RUN_TIME_ERROR);
        d->err_reported = 1;
    } else {
        log_printf(mb ? "DMGR: Detected MB error from ucode, count %d, total errors %d"
                      : "DMGR: Detected NO_4BYTEHEADER error from ucode, count %d, total errors %d",
                   int(d->err_count), int(total));
    }
}

}  // namespace
}  // namespace vdmx

using namespace vdmx;

plyr_video_demux *plyr_video_demux_of(void *obj) { return &pipe_of(obj)->dmx; }

int plyr_video_demux_init(void *obj)
{
    plyr_video_demux *d = plyr_video_demux_of(obj);
    std::memset(d, 0, sizeof *d);
    int r = -1;
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID mtx = acre_mtx(&cm);
    UB sizes[3] = {};
    void *blk = nullptr;
    if (mtx <= 0) {
        log_printf("plyr_video_demux_init: can't create mutex");
    } else if (d->mutex_id = UH(mtx), VQP_format_cmd(MW_FORMAT_GET_CACHE_SIZE, u(sizes), 0) != 0 || sizes[0] == 0) {
        log_printf("Video DeMux manager init fail, cannot get fmt cache info");
    } else if (mw_plyr_mpl_hdlr(24u * sizes[0], &blk) != E_OK || blk == nullptr) {
        log_printf("Video DeMux manager init fail, cannot get mpl");
    } else {
        d->err_total_limit = 100;
        d->err_count_limit = 10;
        d->capacity = sizes[0];
        UB *b = static_cast<UB *>(blk);
        std::memset(b, 0, 24u * d->capacity);
        d->seg_block = blk;
        // One block holds four arrays of 8, 8, 4 and 4 bytes per segment, 24 in all with 32-bit
        // pointers. The 64-bit ones come first to stay aligned: for 10 segments the arrays start
        // at 0, 80, 160 and 200.
        d->seg_voff = reinterpret_cast<uint64_t *>(b);
        d->seg_aoff = d->seg_voff + d->capacity;
        d->seg_info = reinterpret_cast<fmt_media_ctx **>(d->seg_aoff + d->capacity);
        d->seg_kind = reinterpret_cast<W *>(d->seg_info + d->capacity);
        log_printf("DeMux manager ready");
        d->ready = 1;
        r = 0;
    }
    // Set after a failure too, since plyr_video_demux_invalidate waits for this flag.
    plyr_flag_set(PLYR_FLG_DEMUX_LOCK);
    return r;
}

// Commands leave the switch by break and reach complete, which wakes the waiting sender. Events
// and unknown ids return at once: setting the flag for an event could wake the sender of a command
// that is not yet done. A new command must use break too, or its sender waits for ever.
int plyr_video_demux_handler(UW id, UW param, void *obj)
{
    plyr_video_pipe *p = pipe_of(obj);
    plyr_video_demux *d = &p->dmx;
    switch (id) {
    case DMGR_CLOSE: cmd_close(d); break;
    case DMGR_FILL: cmd_fill(p, param); break;
    case DMGR_FEED_FWD: cmd_feed(p, FWD, param); break;
    case DMGR_FEED_BWD: cmd_feed(p, BWD, param); break;
    case DMGR_SEEK_VIDEO: cmd_seek_resume(p, block_time(param), false); break;
    case DMGR_SEEK_AV: cmd_seek_resume(p, block_time(param), true); break;
    case DMGR_AUDIO_ERROR:
        log_printf("DMGR: Detected run time error from audio...");
        post_block(p, PMSG_AUDIO_RUN_TIME_ERROR, 0, 0);
        return 0;
    case DMGR_SYNC: G_plyr_vdmx_fed.accepted = dmgr_generation; break;
    case DMGR_OPEN: cmd_open(p, param); break;
    case DMGR_SET_MODE: d->mode = param; break;
    case DMGR_SEEK_FWD: cmd_seek(p, block_time(param), false); break;
    case DMGR_SEEK_BWD: cmd_seek(p, block_time(param), true); break;
    case DEC_EVT_FEED: decoder_request(p, param, false); return 0;
    case DEC_EVT_FEED4: decoder_request(p, 4, true); return 0;
    case DEC_EVT_EOF: post_block(p, PMSG_VIDEO_EOS, 0, 0); return 0;
    case DEC_EVT_PLIST_EOF: post_block(p, PMSG_VIDEO_PLIST_EOS, 0, 0); return 0;
    case DEC_EVT_AUDIO: post(p, PMSG_AUDIO_DEC_EVENT); return 0;
    case DEC_EVT_ERROR: decoder_error(p, param); return 0;
    default: return 0;
    }
    complete();
    return 0;
}

namespace {

// Segment (0-based) of the first file of entry n, or -1.
W entry_segment(const plyr_video_demux *d, int n)
{
    if (n < 0 || n + 1 > d->entry_count) return -1;
    W k = 0;
    // Entry n starts after n end marks. If segments 0 and 1 form entry 0, with the mark on 1, then
    // entry 1 gives segment 2.
    for (int e = 0; e < n && k < d->seg_count; k++)
        if (d->seg_kind[k] == PLYR_SEG_ENTRY_END) e++;
    return k < d->seg_count ? k : -1;
}

int lock_only(void *obj)
{
    plyr_video_demux *d = plyr_video_demux_of(obj);
    loc_mtx(d->mutex_id);
    unl_mtx(d->mutex_id);
    return -1;
}
int none(void) { return -1; }

}  // namespace

uint64_t plyr_video_demux_entry_time(int n, void *obj)
{
    const plyr_video_demux *d = plyr_video_demux_of(obj);
    const W k = entry_segment(d, n);
    return k < 0 ? MAX_TIMESTAMP : d->seg_voff[k];
}

int plyr_video_demux_entry_name(int n, char *out, void *obj)
{
    const plyr_video_demux *d = plyr_video_demux_of(obj);
    const W k = entry_segment(d, n);
    if (k < 0 || d->seg_info[k] == nullptr) {
        out[0] = 0;
        return -1;
    }
    copy_name(out, d->seg_info[k]->name);
    return 0;
}

int plyr_video_demux_query(UW code, UW param, void *obj)
{
    const UW *w = ptr<const UW>(param);
    if (w == nullptr) return -1;
    if (code == DMGR_GET_ENTRY_TIME) {
        uint64_t *out = ptr<uint64_t>(w[1]);
        const uint64_t t = plyr_video_demux_entry_time(int(w[0]), obj);
        // Written on failure too, with MAX_TIMESTAMP.
        if (out) *out = t;
        return t == MAX_TIMESTAMP ? -1 : 0;
    }
    if (code == DMGR_GET_ENTRY_NAME) return plyr_video_demux_entry_name(int(w[0]), ptr<char>(w[1]), obj);
    return -1;
}

UW plyr_video_demux_get_eos(void *obj) { return plyr_video_demux_of(obj)->eos; }

uint64_t plyr_video_demux_begin_time(void *obj)
{
    plyr_video_demux *d = plyr_video_demux_of(obj);
    if (d->seg_count == 0) return 0;
    return video_time(d->seg_info[0], 0) + d->seg_voff[0];
}

uint64_t plyr_video_demux_end_time(void *obj)
{
    plyr_video_demux *d = plyr_video_demux_of(obj);
    if (d->seg_count == 0) return 0;
    return last_frame_time(d, d->seg_count);
}

uint64_t plyr_video_demux_audio_end_time(void *obj)
{
    plyr_video_demux *d = plyr_video_demux_of(obj);
    if (d->seg_count == 0) return 0;
    fmt_media_ctx *m = d->seg_info[d->seg_count - 1];
    const UW n = fmt_mc_u32(m, FMT_MV_AUDIO_FRAMES);
    // PCM in chunks of several sizes: the frames are not of one length, the demuxer says where
    // the last starts.
    const UW last = fmt_mc_u32(m, ISODEMUX_MV_A_LAST), rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE);
    // Widened before multiplying: a last start of 480000 at a scale of 90000 makes 43200000000,
    // more than 32 bits hold; divided by a rate of 48000 that is 900000.
    if (last && rate) return uint64_t(last) * fmt_mc_u32(m, FMT_MV_SCALE) / rate + d->seg_aoff[d->seg_count - 1];
    return (n ? audio_time(m, n - 1) : 0) + d->seg_aoff[d->seg_count - 1];
}

uint64_t plyr_video_demux_next_entry_time(uint64_t t, void *obj)
{
    const plyr_video_demux *d = plyr_video_demux_of(obj);
    // Starts at 1, so the first entry is never an answer; with no later entry the end of the
    // recording is returned.
    for (int n = 1; n < d->entry_count; n++) {
        const uint64_t s = plyr_video_demux_entry_time(n, obj);
        if (s != MAX_TIMESTAMP && s > t) return s;
    }
    return plyr_video_demux_end_time(obj);
}

// ready goes back to 0 with the rest, so opens fail until init runs again.
void plyr_video_demux_release(void *obj)
{
    plyr_video_demux *d = plyr_video_demux_of(obj);
    if (d->seg_block) rel_mpl(G_player.mpl_id, static_cast<VP>(d->seg_block));
    if (d->mutex_id) del_mtx(d->mutex_id);
    std::memset(d, 0, sizeof *d);
}

const plyr_demux_ops plyr_video_demux_ops = {
    .init = plyr_video_demux_init, .op1 = none, .op2 = none, .set = lock_only, .get = lock_only,
    .func = plyr_video_demux_handler, .info = plyr_video_demux_query, .op7 = none,
};
const plyr_vdmx_calls plyr_video_demux_calls = {
    .get_eos = plyr_video_demux_get_eos, .begin_time = plyr_video_demux_begin_time,
    .end_time = plyr_video_demux_end_time, .entry_time = plyr_video_demux_entry_time,
    .next_entry_time = plyr_video_demux_next_entry_time, .release = plyr_video_demux_release,
};

const plyr_demux_ops *G_plyr_vdmx_ops = &plyr_video_demux_ops;
const plyr_vdmx_calls *G_plyr_vdmx_calls = &plyr_video_demux_calls;

int plyr_video_demux_fed_frames(void) { return G_plyr_vdmx_fed.fed; }

// From here on decoder requests are ignored until DMGR_SYNC. The lock flag is waited for first, so
// this blocks until the flag is set, as init does at its end.
int plyr_video_demux_invalidate(void)
{
    plyr_flag_wait(PLYR_FLG_DEMUX_LOCK);
    dmgr_generation++;
    plyr_flag_set(PLYR_FLG_DEMUX_LOCK);
    dly_tsk(17);
    return 0;
}

int plyr_video_demux_cmd(W pipe_id, UW cmd, UW param)
{
    // Cleared before sending: cleared afterwards, it could wipe out the answer of a faster demux
    // task and the wait would never end. One flag serves all commands, so only one may be under
    // way, and the demux task itself must not call this.
    plyr_flag_clr(PLYR_FLG_DEMUX_DONE);
    mq_snd_msg(G_plyr_dmgr.queue_id, cmd, UW(pipe_id), param);
    plyr_flag_wait(PLYR_FLG_DEMUX_DONE);
    return 0;
}

int plyr_video_demux_sync(W pipe_id) { return plyr_video_demux_cmd(pipe_id, DMGR_SYNC, 0); }

// The block passes to the handler, which releases it in block_time, so cmd must be one of the seek
// commands that read a time block.
int plyr_video_demux_cmd_time(W pipe_id, UW cmd, uint64_t time)
{
    void *blk = nullptr;
    if (mw_plyr_mpl_hdlr(8, &blk) != E_OK) return -1;
    UW *w = static_cast<UW *>(blk);
    w[0] = UW(time >> 32);
    w[1] = UW(time);
    return plyr_video_demux_cmd(pipe_id, cmd, UW(uintptr_t(blk)));
}

// ---- the playlist service ----

namespace {

int plist_standin(UW cmd, UW, UW)
{
    log_printf("VQP_plist_cmd(0x%x): playlist service not built", unsigned(cmd));
    return -1;
}
plyr_plist_cmd_fn plist_fn = plist_standin;

}  // namespace

void plyr_set_plist_service(plyr_plist_cmd_fn fn) { plist_fn = fn ? fn : plist_standin; }
int VQP_plist_cmd(UW cmd, UW p1, UW p2) { return plist_fn(cmd, p1, p2); }
