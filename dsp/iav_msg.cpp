// The DSP message processing of the encode mode and the IAV initialisation (see iav_msg.h). The
// decode half is in iav_dec_msg.cpp, the read side of the copies in iav_status.cpp.
#include "dsp/iav_msg.h"

#include <string.h>

#include <initializer_list>

#include <arch/cache.h>
#include <core/byteorder.h>
#include <core/os.h>
#include <core/print.h>
#include <audio/au_iav.h>
#include <mqueue/mqueue.h>

#include "dsp/brate_mon.h"
#include "dsp/dsp_mon.h"
#include "dsp/cmd_preview.h"
#include "dsp/cmdq.h"
#include "dsp/iav_enc.h"
#include "dsp/dsp.h"
#include "dsp/dsp_state.h"
#include "dsp/drvmsg.h"
#include "dsp/iavobj.h"
#include "dsp/vdsp.h"
#include "dsp/vin_cfg.h"
#include "dsp_lock.h"
#include "iav_msg_internal.h"

namespace iavm {

// These records are shared by the message handlers, the setters at the end and the status readers.
// `enc.msg` keeps the last encode message, which em() reads, and `acc` holds pictures taken in but
// not yet announced.
enc_state_rec enc;
dec_state_rec dec;
ctx_rec ctx;
acc_rec acc;

namespace {

// The merge callback has no argument for its limit, so notify_merge leaves it here just before
// each mq_merge call.
UW merge_limit;

// Adds the new block's picture count to the message queued last and returns 1 when it did. With a
// limit of 30, a queued 20 and a new 8 become 28; a new 15 would make 35, so 0 is returned and the
// messages stay separate. An end marker is not a count and must never be added to one.
int merge_count(mq_msg *last, mq_msg *blk)
{
    if (last->msg_id != blk->msg_id || last->param[0] == IAV_NOTIFY_END || blk->param[0] == IAV_NOTIFY_END) return 0;
    if (last->param[0] + blk->param[0] > merge_limit) return 0;
    last->param[0] += blk->param[0];
    return 1;
}

}  // namespace

// A mailbox id of zero or below means nobody registered. It gives false like a failed send, so
// callers that retry or report have to test the id themselves.
bool notify(H mbx, UW id, UW p1, UW p2)
{
    if (mbx <= 0) return false;
    return mq_psnd_msg(ID(mbx), id, p1, p2) == 0;
}

// Announces `count` pictures, folding them into the last queued message where merge_count allows
// it. True means the consumer will learn of them, and only then may the caller zero its counter.
bool notify_merge(H mbx, UW id, UW count)
{
    if (mbx <= 0) return false;
    mq_msg *b = nullptr;
    if (mq_msg_pget_multi(&b, 1) != 0 || !b) return false;
    b->param_size = 8;
    b->blk_pri = 0x10;
    b->msg_id = id;
    b->param[0] = count;
    b->param[1] = 0;
    // One queued message carries at most one second's worth of pictures.
    merge_limit = iav_frames_per_second();
    const int r = mq_merge(ID(mbx), b, merge_count, mq_psnd);
    // Any result other than zero leaves the block with us, so it goes back to the pool here. A
    // positive result still counts as announced.
    if (r != 0) mq_msg_rel(b);
    // A full queue keeps the count with the caller: the consumer takes as many frames as it is
    // told, so a dropped announcement would leave frames unannounced.
    return r >= 0;
}

// Sends one message when the measure reaches the registered limit and arms again once it has
// dropped below. With a limit of 1000, the measures 900, 1000, 1200, 800 give a single message, at
// 1000, and the 800 clears `flag`. If the send fails `flag` stays 0, so the next call tries again.
void runout_check(UW id, int cls, UW msg_id, UB *flag)
{
    iav_sync_param s{};
    iav_get_sync_param(cls, &s);
    int measure = 0;
    if (s.mem_runout.type == TYPE_BITS_BUF_SIZE) measure = check_unsaved_encoded_data_size(id);
    else if (s.mem_runout.type == TYPE_DESC_BUF_NUM) measure = check_avail_desc_info(id);
    // A negative result would turn into a huge value in the unsigned comparison below and report a
    // runout.
    if (measure < 0) measure = 0;
    if (!s.mem_runout.param || s.mem_runout.mbx_id <= 0) return;
    if (UW(measure) >= s.mem_runout.param) {
        if (*flag) return;
        if (notify(s.mem_runout.mbx_id, msg_id, UW(measure), 0)) *flag = 1;
        else iav_drvmsg_printf(IAV_ERR, "snd msg in video encode mode");
    } else if (*flag) {
        *flag = 0;
    }
}

// Finds the CPU's copy of the header that belongs to a statistics entry address. With base 0x1000
// and entry size 0x100, address 0x1200 gives copy 2, while 0x1210 gives null as it is not the
// start of an entry. Null also comes back for an address outside the area or past the last copy.
// `type` is not range-checked.
const UB *aaa_header_at(int type, UW a)
{
    const aaa_area &ar = enc.aaa.area[type];
    if (!ar.holds(a) || (a - ar.base) % ar.entry) return nullptr;
    const UW k = (a - ar.base) / ar.entry;
    return k < AAA_HDR_COPIES ? enc.aaa.hdr[type][k] : nullptr;
}

}  // namespace iavm

using namespace iavm;

namespace {

// Message fields that hold DSP addresses. encode_process rewrites them in its own copy as ARM
// addresses, and a field left out here would reach its readers as a DSP address.
constexpr UW fields_arm[] = {EM_RAW_PIC_ADDR, EM_THUMB_Y, EM_THUMB_UV, EM_ENC_Y, EM_ENC_UV, EM_PREV_Y, EM_PREV_UV,
                             EM_SCREEN_Y, EM_SCREEN_UV, EM_PJPG_ADDR, EM_MCTF_Y, EM_MCTF_UV, EM_HDR_CFG_ADDR,
                             EM_HDR_RAW_ADDR};

// A PTS step above 300000 at 90 kHz, in the audio-clock ticks pts_val counts.
constexpr UW PTS_JUMP = UW(300000ull * DSP_PTS_VAL_HZ / DSP_PTS_90K_HZ);

// The queue slot being processed, set by iav_process_dsp_msg and valid until it advances the
// queue.
const UB *cur_msg;

// nw() reads the new message and em() the kept copy. They differ only until encode_process copies
// the new message over the old, so comparisons between old and new have to be made before that.
UW nw(UW off) { return dsp_rd32(cur_msg + off); }
UH nw16(UW off) { return rd_le16(cur_msg + off); }

// A cumulative counter's delta into its accumulator; `restart` zeroes copy and accumulator
// first, so a counter that went back never gives a negative delta.
UW delta(UW off, UW *accum, bool restart, const char *trace)
{
    // With the old value zeroed, the whole new value becomes the delta: a restart at 4 returns 4
    // and leaves the accumulator at 4.
    if (restart) {
        dsp_wr32(enc.msg + off, 0);
        *accum = 0;
    }
    const UW now = nw(off), old = em(off);
    // Going from 10 to 13 gives 3. A counter that fell from 10 to 2 without a restart is taken to
    // have begun again at zero and gives 2, added to what the accumulator already holds.
    const UW d = now >= old ? now - old : now;
    *accum += d;
    if (d && trace && (ctx.enc_started || enc.enc_op_mode == ENC_OP_VIDEO || enc.enc_op_mode == ENC_OP_EDIT))
        iav_drvmsg_printf(IAV_PARSE, trace, d, now, old);
    return d;
}

// Pictures that one message adds, by counter. In video mode the sum is also the number of
// descriptors to take in, since each picture has one.
struct deltas {
    UW h264, mjpeg, sec, third, jpeg, thumb, screen;
    UW sum() const { return h264 + mjpeg + sec + third + jpeg + thumb + screen; }
};

// Compares the new message with the kept one, so it has to run before encode_process overwrites
// enc.msg. It adds to the accumulators in `acc` and returns the deltas of this message alone.
deltas take_deltas()
{
    deltas d{};
    const bool started = ctx.enc_started;
    // Before a session has started, any change counts as a restart. If the last recording left 120
    // and the new message says 3, three pictures are counted, and what was left in the accumulator
    // is dropped.
    d.h264 = delta(EM_TOTAL_H264, &acc.h264, nw(EM_TOTAL_H264) == 0 || (!started && nw(EM_TOTAL_H264) != em(EM_TOTAL_H264)),
                   "h264_num_pic = %X = %X - %X");
    // This counter restarts only when it went back. While no session is started, 40 followed by 2
    // clears the accumulator and counts 2; 0 followed by 5 simply adds 5.
    d.mjpeg = delta(EM_TOTAL_MJPEG, &acc.mjpeg,
                    (nw(EM_TOTAL_MJPEG) == 0 || !started) && nw(EM_TOTAL_MJPEG) < em(EM_TOTAL_MJPEG), "mjpeg_num_pic = %X = %X - %X");
    d.sec = delta(EM_TOTAL_MJPEG_SEC, &acc.mjpeg_sec,
                  nw(EM_TOTAL_MJPEG_SEC) == 0 || (!started && nw(EM_TOTAL_MJPEG_SEC) != em(EM_TOTAL_MJPEG_SEC)),
                  "mjpeg_num_pic_sec = %X = %X - %X");
    d.third = delta(EM_TOTAL_MJPEG_3RD, &acc.mjpeg_3rd,
                    nw(EM_TOTAL_MJPEG_3RD) == 0 || (!started && nw(EM_TOTAL_MJPEG_3RD) != em(EM_TOTAL_MJPEG_3RD)),
                    "mjpeg_num_pic_3rd = %X = %X - %X");
    // A still session starting.
    const UW op = nw(EM_ENC_OP_MODE);
    // The top three bits are the field encode_process later stores as still_cap_mode. It is read
    // from the new message here because `enc` still describes the previous one.
    const UW still_mode = nw(EM_BITS224) >> 29;
    if (!ctx.enc_started && op == ENC_OP_RJPEG && nw16(EM_ENC_STATE) == ENC_ST_BUSY) {
        ctx.enc_started = 1;
        if (still_mode == 0) {
            acc.total_still = acc.jpeg = acc.thumb = acc.screen = acc.raw = acc.yuv = 0;
            // Clearing the old values makes the deltas below count this session's pictures from
            // zero.
            for (UW f : {EM_TOTAL_JPEG, EM_TOTAL_THUMB, EM_TOTAL_SCREEN, EM_RAW_CAP_CNT, EM_YUV_PIC_CNT}) dsp_wr32(enc.msg + f, 0);
            iav_drvmsg_printf(IAV_PARSE, "~~~~~~Reset still capture param");
        }
    }
    // These traces need the old counters and accumulators, which the delta calls below clear on a
    // restart.
    if (nw(EM_TOTAL_JPEG) == 0 && (em(EM_TOTAL_JPEG) || acc.jpeg)) iav_drvmsg_printf(IAV_PARSE, "~~~~~~reset jpeg_pic_counter");
    if (nw(EM_TOTAL_THUMB) == 0 && (em(EM_TOTAL_THUMB) || acc.thumb)) iav_drvmsg_printf(IAV_PARSE, "~~~~~~reset thumb_pic_counter");
    if (nw(EM_TOTAL_SCREEN) == 0 && (em(EM_TOTAL_SCREEN) || acc.screen))
        iav_drvmsg_printf(IAV_PARSE, "~~~~~~reset screen_thumb_pic_counter");
    d.jpeg = delta(EM_TOTAL_JPEG, &acc.jpeg, nw(EM_TOTAL_JPEG) == 0, "jpeg_num_pic = %X = %X - %X");
    d.thumb = delta(EM_TOTAL_THUMB, &acc.thumb, nw(EM_TOTAL_THUMB) == 0, "thumbnail_num_pic = %X = %X - %X");
    d.screen = delta(EM_TOTAL_SCREEN, &acc.screen, nw(EM_TOTAL_SCREEN) == 0, "screen_thumbnail_num_pic = %X = %X - %X");
    acc.total_still = acc.jpeg + acc.thumb + acc.screen;
    // Raw and YUV counts are not accumulated: `acc.raw` and `acc.yuv` are replaced by every
    // message and say only what this one brought. A counter that reads zero also zeroes the old
    // value, so the difference is 0.
    const UW raw_new = nw(EM_RAW_CAP_CNT), raw_old = raw_new == 0 ? 0 : em(EM_RAW_CAP_CNT);
    const UW yuv_new = nw(EM_YUV_PIC_CNT), yuv_old = yuv_new == 0 ? 0 : em(EM_YUV_PIC_CNT);
    acc.raw = UH(raw_new - raw_old);
    acc.yuv = UH(yuv_new - yuv_old);
    // A count back at zero forgets the last one seen. Otherwise a new session that began with the
    // same count would not look like a change to still_step.
    if ((nw(EM_BITS228) & 0xffffu) == 0) acc.isp_last = 0;
    if ((nw(EM_BITS228) >> 16 & 0xffu) == 0) acc.hdr_last = 0;
    iav_drvmsg_printf(IAV_PARSE, "h264 %d, mjpeg %d, jpeg %d", acc.h264, acc.mjpeg, acc.jpeg);
    return d;
}

// Takes in n DSP-written descriptors of V, watching streams and EOS markers. The end marker of a
// still session (`video` false) is the picture object's own: it is not one of the video streams'
// ends, which a recording's stop counts.
void take_frames(UW v, UW n, bool video = true)
{
    // `n` comes from the DSP's counters, while the descriptors come from the object. The loop ends
    // early if the object has no next one to give.
    for (UW i = 0; i < n; i++) {
        bits_info_t d{};
        if (iavobj_next_desc(v, &d) != 0) return;
        const UW s = bi_stream_id(d.stream_word);
        if (s > 2) iav_drvmsg_printf(IAV_ERR, "chk_eos_at_update_running API, stream id > 2");
        if (d.frame_num == BI_FRAME_NUM_EOS) {
            // The end marker answering a pause request moves the stream to paused and is not
            // counted, because eos_count serves the stop of a recording.
            if (iav_get_stream_state(s) == IAV_STRM_PAUSE_REQ) {
                iav_set_stream_state(s, IAV_STRM_PAUSED);
                iav_drvmsg_printf(IAV_PH, "eos of encode pause found, stream %d", s);
            } else if (video) {
                ctx.eos_count++;
                iav_drvmsg_printf(IAV_PARSE, "num_eos %d", ctx.eos_count);
            }
        } else if (iav_get_stream_state(s) == IAV_STRM_PAUSED) {
            // A picture on a paused stream shows that the DSP has resumed it. The test on the next
            // line keeps paused_count from wrapping below zero.
            iav_set_stream_state(s, IAV_STRM_ENCODING);
            if (ctx.paused_count) ctx.paused_count--;
            iav_drvmsg_printf(IAV_PH, "stream %d resumed", s);
        }
        // Moving on comes last, after the descriptor has been judged, and it lets the next pass
        // look at the following slot.
        iavobj_update_buffer_wp(v);
    }
}

H video_mbx()
{
    iav_sync_param s{};
    iav_get_sync_param(IAV_SYNC_VENC, &s);
    return s.frame_thres.mbx_id;
}

// Stream 1 matters only when two or more streams are configured; with one stream its state is
// ignored.
bool all_paused()
{
    if (iav_get_stream_state(0) != IAV_STRM_PAUSED) return false;
    return ctx.stream_count < 2 || iav_get_stream_state(1) == IAV_STRM_PAUSED;
}

// Tells the video mailbox that the streams ended. On a stop, pictures still below the announcement
// threshold are announced too; on a pause the remaining counts are dropped.
void end_notices(H mbx, bool pause)
{
    if (mbx <= 0) return;
    if (!pause && acc.h264) notify_merge(mbx, VIDEO_DATA_READY, acc.h264);
    acc.h264 = 0;
    // An end is sent only if the session coded H.264 pictures. One that could not be queued is
    // remembered in pending_eos, and video_step tries again with each later message.
    if (em(EM_TOTAL_H264) && !notify(mbx, VIDEO_DATA_READY, IAV_NOTIFY_END)) {
        iav_drvmsg_printf(IAV_ERR, "send VIDEO_DATA_READY 0xFFFF error");
        ctx.pending_eos++;
    }
    if (!pause) {
        // A stop also ends each MJPEG stream that coded pictures, with what it still holds.
        if (acc.mjpeg) notify_merge(mbx, MJPEG_DATA_READY, acc.mjpeg);
        if (em(EM_TOTAL_MJPEG) && !notify(mbx, MJPEG_DATA_READY, IAV_NOTIFY_END))
            iav_drvmsg_printf(IAV_ERR, "send MJPEG_DATA_READY 0xFFFF error");
        if (em(EM_TOTAL_MJPEG_SEC) && !notify(mbx, MJPEG_DATA_READY, IAV_NOTIFY_END))
            iav_drvmsg_printf(IAV_ERR, "send MJPEG_DATA_READY 0xFFFF error");
        if (acc.mjpeg_sec) notify_merge(mbx, MJPEG_DATA_READY, acc.mjpeg_sec);
        if (acc.mjpeg_3rd) notify_merge(mbx, MJPEG_DATA_READY, acc.mjpeg_3rd);
    } else if (em(EM_TOTAL_MJPEG) && !notify(mbx, MJPEG_DATA_READY, IAV_NOTIFY_END)) {
        iav_drvmsg_printf(IAV_ERR, "send MJPEG_DATA_READY 0xFFFF error");
    }
    acc.mjpeg = acc.mjpeg_sec = acc.mjpeg_3rd = 0;
}

// Handles three cases: a requested pause, a real stop, and a message arriving when all streams are
// already paused. The first two send the end notices and set ENC_STOPPED; the last only clears
// paused_count.
void stop_or_pause(UW v)
{
    const H mbx = video_mbx();
    // Number of end markers to expect: the configured streams, plus one if the third MJPEG stream
    // coded anything. Two streams with the third in use make 3.
    const UW n = ctx.stream_count + (em(EM_TOTAL_MJPEG_3RD) ? 1 : 0);
    const bool pause_req = iav_get_stream_state(0) == IAV_STRM_PAUSE_REQ || iav_get_stream_state(1) == IAV_STRM_PAUSE_REQ;
    if (pause_req) {
        iav_drvmsg_printf(IAV_MSG, "--------------Pause of encode------------");
        // If take_frames has already seen every stream's marker, paused_count equals `n` and there
        // is nothing left to collect.
        if (v && ctx.paused_count < n) iav_collect_eos(v, 0, n);
        end_notices(mbx, true);
        iav_set_av_flag(IAV_AV_FLG_ENC_STOPPED);
    } else if (!all_paused()) {
        iav_drvmsg_printf(IAV_MSG, "--------------End of encode------------");
        // This stop sends its own end, so an older unsent one is dropped. It has to happen before
        // end_notices, which may raise pending_eos again.
        ctx.pending_eos = 0;
        // One walk per stream; each ends at an EOS or at a slot that holds nothing.
        for (UW tries = 0; v && ctx.eos_count < n && tries < n; tries++) iav_collect_eos(v, 1, n);
        end_notices(mbx, false);
        // Reset for the next recording, which counts its end markers from zero again. The all-ones
        // start_pts below stands for no recording.
        ctx.eos_count = 0;
        ctx.enc_started = 0;
        enc.start_pts = 0xffffffffu;
        iav_set_av_flag(IAV_AV_FLG_ENC_STOPPED);
    } else {
        ctx.paused_count = 0;
    }
}

// Handles a video or edit message. The order matters: a start is recognised first, then the new
// descriptors are taken in, then a stop or pause is handled, and only then are pictures announced.
void video_step(UW v, const deltas &d)
{
    // timer_step leaves 2 here, so a video message that finds it is the first after timer mode and
    // withdraws the ENTERED bit.
    if (ctx.enc_cycle == 2) {
        ctx.enc_cycle = 0;
        if (ctx.timer_flag) clr_flg(ctx.timer_flag, ~FLGPTN(IAV_TIMER_FLG_ENTERED));
    }
    const bool running = enc.enc_state == ENC_ST_BUSY || enc.enc_state == ENC_ST_PAUSE;
    // A start is the step from idle, or from 0xffff (no state seen yet), to busy or paused.
    if ((enc.pre_state == ENC_ST_IDLE || enc.pre_state == 0xffff) && running) {
        enc.start_pts = em(EM_PTS_VAL);
        iav_drvmsg_printf(IAV_MSG, "start encode pts = %d ", enc.start_pts);
        // With stream 0 paused this start is a resume, so its state returns to encoding and no
        // VIDEO_ENC_START is sent.
        if (iav_get_stream_state(0) == IAV_STRM_PAUSED) {
            iav_set_stream_state(0, IAV_STRM_ENCODING);
            if (iav_get_stream_state(1) == IAV_STRM_PAUSED) iav_set_stream_state(1, IAV_STRM_ENCODING);
            ctx.paused_count = 0;
        } else if (iav_get_stream_state(0) == IAV_STRM_ENCODING && video_mbx() > 0) {
            notify(video_mbx(), VIDEO_ENC_START, 0);
        }
        // Arms the memory runout notice again for the new recording.
        ctx.runout_flag[0] = 0;
    }
    // The frames this message reports come first: the EOS collection below then walks over the
    // end markers only, never over stale slots of an earlier lap.
    if (v) take_frames(v, d.sum());
    if (d.h264) ctx.enc_started = 1;
    // Unlike the start test, 0xffff is excluded here: a first message that already says idle ends
    // nothing.
    const bool ended = enc.enc_state == ENC_ST_IDLE && enc.pre_state != ENC_ST_IDLE && enc.pre_state != 0xffff;
    if (ended || em(EM_ERR_CODE) || (running && all_paused())) stop_or_pause(v);
    else if (enc.enc_state == ENC_ST_IDLE && all_paused()) stop_or_pause(v);

    iav_sync_param s{};
    iav_get_sync_param(IAV_SYNC_VENC, &s);
    const H mbx = s.frame_thres.mbx_id;
    // The owed end goes first. Until it is delivered no picture count is sent, so the consumer
    // cannot see pictures of a later recording before the end of the earlier one.
    if (ctx.pending_eos && mbx > 0 && notify(mbx, VIDEO_DATA_READY, IAV_NOTIFY_END)) ctx.pending_eos = 0;
    if (!ctx.pending_eos && !ctx.notify_hold && mbx > 0) {
        // A threshold of zero switches this notice off. With a threshold of 4, three pictures
        // wait, and the fourth sends a count of 4. The count is cleared only when sent, so a full
        // queue just makes the next one larger.
        if (s.frame_thres.frames && acc.h264 >= s.frame_thres.frames) {
            if (notify_merge(mbx, VIDEO_DATA_READY, acc.h264)) acc.h264 = 0;
            else iav_drvmsg_printf(IAV_ERR, "snd VIDEO_DATA_READY in video encode mode");
        }
        // Stills taken during a recording have no threshold here and go out with the message that
        // reports them.
        if (acc.total_still) {
            if (notify(mbx, IMAGE_DATA_READY, acc.total_still)) {
                acc.jpeg = acc.thumb = acc.screen = acc.total_still = 0;
                acc.image_ready_sent++;
                iav_drvmsg_printf(IAV_MSG, "IMAGE_DATA_READY");
            } else {
                iav_drvmsg_printf(IAV_ERR, "snd IMAGE_DATA_READY in video encode mode");
            }
        }
        if (s.frame_thres.frames && acc.mjpeg >= s.frame_thres.frames && notify_merge(mbx, MJPEG_DATA_READY, acc.mjpeg))
            acc.mjpeg = 0;
        if (s.sec_frames && acc.mjpeg_sec >= s.sec_frames) {
            if (notify_merge(mbx, MJPEG_DATA_READY, acc.mjpeg_sec)) acc.mjpeg_sec = 0;
            else iav_drvmsg_printf(IAV_ERR, "snd MJPEG_DATA_READY(Sec_Stream) in video encode mode");
        }
        // The third stream has no threshold either: any count above zero is announced at once.
        if (acc.mjpeg_3rd) {
            if (notify_merge(mbx, MJPEG_DATA_READY, acc.mjpeg_3rd)) acc.mjpeg_3rd = 0;
            else iav_drvmsg_printf(IAV_ERR, "snd MJPEG_DATA_READY(3rd_Stream) in video encode mode");
        }
    } else if (ctx.pending_eos && !all_paused()) {
        acc.h264 = acc.mjpeg = acc.mjpeg_sec = acc.mjpeg_3rd = 0;
    }
    if (v) runout_check(v, IAV_SYNC_VENC, VIDEO_MEM_RUNOUT, &ctx.runout_flag[0]);
}

// Picks a still-picture mailbox: 0 is the picture threshold's, 1 the memory runout's, 2 the first
// extra one, and any other value the second extra one.
H pic_mbx(int which)
{
    iav_sync_param s{};
    iav_get_sync_param(IAV_SYNC_PENC, &s);
    if (which == 0) return s.frame_thres.mbx_id;
    if (which == 1) return s.mem_runout.mbx_id;
    if (which == 2) return s.ext_mbx[0];
    return s.ext_mbx[1];
}

// Handles an MJPEG message. While busy it announces pictures by threshold; on the step to idle it
// takes in the rest, announces them and sends the end.
void mjpeg_step(UW p, const deltas &d)
{
    iav_sync_param s{};
    iav_get_sync_param(IAV_SYNC_PENC, &s);
    const H mbx = s.frame_thres.mbx_id;
    if (enc.enc_state == ENC_ST_BUSY) {
        if (p) take_frames(p, d.jpeg);
        if (s.frame_thres.frames && acc.jpeg >= s.frame_thres.frames) {
            if (notify_merge(mbx, MJPEG_DATA_READY, acc.jpeg)) acc.jpeg = 0;
            else iav_drvmsg_printf(IAV_ERR, "snd msg in jpeg encode mode");
        }
        if (p) runout_check(p, IAV_SYNC_PENC, MJPEG_MEM_RUNOUT, &ctx.runout_flag[1]);
    } else if (enc.enc_state == ENC_ST_IDLE && enc.pre_state != ENC_ST_IDLE && enc.pre_state != 0xffff) {
        // The extra descriptor is the end marker that follows the last pictures: two final
        // pictures mean three descriptors.
        if (p) take_frames(p, d.jpeg + 1);
        iav_drvmsg_printf(IAV_MSG, "total encode mjpeg pic = %d", em(EM_TOTAL_JPEG));
        // Whatever stayed below the threshold has to be announced before the end, or the consumer
        // would stop without it.
        if (acc.jpeg) notify_merge(mbx, MJPEG_DATA_READY, acc.jpeg);
        acc.jpeg = 0;
        if (!notify(mbx, MJPEG_DATA_READY, IAV_NOTIFY_END)) iav_drvmsg_printf(IAV_ERR, "snd msg in jpeg encode mode");
        iav_set_av_flag(IAV_AV_FLG_ENC_STOPPED);
    }
}

// Unlike a bare notify with an error trace, this stays silent when the mailbox is absent, so
// still_step can offer each event to every mailbox without checking.
void still_send(H mbx, UW id, UW p1, const char *trace)
{
    if (mbx <= 0) return;
    if (notify(mbx, id, p1, 0)) iav_drvmsg_printf(IAV_PH, trace, p1);
    else iav_drvmsg_printf(IAV_ERR, "snd msg in jpeg encode mode");
}

// Turns one still-capture message into notices for up to four mailboxes. Raw, YUV, ISP and HDR
// data are reported as they appear, then descriptors are taken in, then finished pictures and the
// session's end are announced.
void still_step(UW p, const deltas &d)
{
    const H mbx0 = pic_mbx(0), mbx1 = pic_mbx(1), ext = pic_mbx(2), ext1 = pic_mbx(3);
    // In these modes the timer mode that follows is expected: timer_step treats 3 like a requested
    // entry, not as a lost signal.
    if (enc.still_cap_mode) ctx.enc_cycle = 3;
    if (acc.raw && ext1 > 0) {
        iav_drvmsg_printf(IAV_PH, "raw_cap_cnt = %d", em(EM_RAW_CAP_CNT));
        // The raw's exposure began (the DSP captures a frame at once): its start before its data.
        if (rawcap_mon_claim_start(ID(ext1))) still_send(ext1, RAWCAP_MSG_STARTED, 0, "send raw_cap_start_msg %d");
        still_send(ext1, RAW_IMAGE_DATA_READY, 0, "send raw_addr_ready_msg, addr = %X");
    }
    if (acc.yuv) {
        iav_drvmsg_printf(IAV_PH, "yuv_pic_cnt = %d", em(EM_YUV_PIC_CNT));
        still_send(mbx1, YUV_IMAGE_DATA_READY, 0, "send YUV_IMAGE_DATA_READY(mbx_id1), y addr = %X");
        still_send(mbx0, YUV_IMAGE_DATA_READY, 0, "send YUV_IMAGE_DATA_READY(mbx_id0), y addr = %X");
        still_send(ext, YUV_IMAGE_DATA_READY, 0, "send YUV_IMAGE_DATA_READY(mbx_ext), y addr = %X");
    }
    // The low 16 bits are a count. It is reported when it is not zero and differs from the last
    // one, so a message repeating it sends nothing.
    const UH isp = UH(em(EM_BITS228) & 0xffffu);
    if (isp && isp != acc.isp_last) {
        still_send(mbx1, ISP_CMDS_DATA_READY, 0, "send ISP_CMDS_DATA_READY(mbx_id1)");
        still_send(ext, ISP_CMDS_DATA_READY, 0, "send ISP_CMDS_DATA_READY(mbx_ext)");
    }
    const UB hdr = UB(em(EM_BITS228) >> 16);
    // Same rule for bits 16 to 23, the HDR count.
    if (hdr && hdr != acc.hdr_last) {
        still_send(mbx1, HDR_DATA_READY, 0, "send HDR_DATA_READY(mbx_id1)");
        still_send(ext, HDR_DATA_READY, 0, "send HDR_DATA_READY(mbx_ext)");
    }
    // In mode 0 the session ends with the step to idle. In the other modes a nonzero EM_FADE_GAIN
    // field marks the end.
    const bool session_end = (enc.still_cap_mode == 0 && enc.enc_state == ENC_ST_IDLE && enc.pre_state != ENC_ST_IDLE &&
                              enc.pre_state != 0xffff) ||
                             (em(EM_FADE_GAIN) && enc.still_cap_mode);
    if (p && (d.jpeg || d.thumb || d.screen)) take_frames(p, d.jpeg + d.thumb + d.screen, false);
    // The end marker sits behind the pictures, so it is taken after them. Passing false keeps it
    // out of the video streams' end count.
    if (p && session_end && ctx.enc_started) take_frames(p, 1, false);
    iav_sync_param s{};
    iav_get_sync_param(IAV_SYNC_PENC, &s);
    if (s.frame_thres.frames && acc.total_still >= s.frame_thres.frames) {
        still_send(mbx0, IMAGE_DATA_READY, acc.total_still, "send IMAGE_DATA_READY(mbx_id0) msg, param %d");
        still_send(mbx1, JPEG_IMAGE_DATA_READY, acc.total_still, "JPEG_IMAGE_DATA_READY %d");
        still_send(ext, JPEG_IMAGE_DATA_READY, acc.total_still, "JPEG_IMAGE_DATA_READY %d");
        acc.image_ready_sent++;
        acc.jpeg = acc.thumb = acc.screen = acc.total_still = 0;
    }
    if (enc.still_cap_mode == 0) {
        // encode_process has already turned this into an ARM address. A preview is announced when
        // the address changes and lies from 0xc0000000 up to, but not including, 0xd0000000; other
        // values are only remembered.
        const UW prev = em(EM_PREV_Y);
        if (prev != acc.last_preview && prev >= 0xc0000000u && prev < 0xd0000000u)
            still_send(mbx1, PREVIEW_A_DATA_READY, 0, "send PREVIEW_A_DATA_READY(mbx_id1) msg, y_addr: 0x%X");
        acc.last_preview = prev;
    } else if (em(EM_FADE_GAIN)) {
        still_send(mbx0, IMAGE_DATA_READY, IAV_NOTIFY_END, "send IMAGE_DATA_READY (EOS)");
    }
    if (enc.enc_state == ENC_ST_BUSY) {
        if (p) runout_check(p, IAV_SYNC_PENC, IMAGE_MEM_RUNOUT, &ctx.runout_flag[2]);
    } else if (enc.enc_state == ENC_ST_IDLE && ctx.enc_started) {
        // Clearing the flag first means that further idle messages do not announce the end again.
        ctx.enc_started = 0;
        iav_drvmsg_printf(IAV_PH, "ENC_IDLE_STATE");
        // The other modes have their end sent above, when EM_FADE_GAIN is set.
        if (enc.still_cap_mode == 0) {
            still_send(mbx0, IMAGE_DATA_READY, IAV_NOTIFY_END, "send IMAGE_DATA_READY (EOS)");
            still_send(mbx1, RJPEG_SESSION_COMPLETE, 0, "send RJPEG_SESSION_COMPLETE");
        }
        acc.image_ready_sent = 0;
    }
    // Stored after the comparisons above, which need the previous message's values.
    acc.isp_last = isp;
    acc.hdr_last = hdr;
}

// Handles a timer-mode message. States 1 and 3 mean the entry was expected and waiters are told;
// state 0 with a session running means the DSP left encoding by itself, and the recording is
// closed here.
void timer_step(UW v)
{
    if (ctx.enc_cycle == 1 || ctx.enc_cycle == 3) {
        if (em(EM_ERR_CODE) == 0 && ctx.timer_flag) set_flg(ctx.timer_flag, IAV_TIMER_FLG_ENTERED);
        vdsp_still_count_set(0, 0);
        vdsp_still_count_set(0, 1);
    } else if (ctx.enc_cycle == 0 && ctx.enc_started && get_vdsp_cmd_protect_mode() != VDSP_PROT_TIMER) {
        iav_drvmsg_printf(IAV_ERR, "Illegal signal detected by DSP. Enter TIMER_MODE automatically.");
        enc.capture_state = 0;
        // The recording was cut off, so what the DSP did write is taken in and the stream is given
        // an end that a reader can find.
        if (v) {
            iav_obj o{};
            iavobj_get(v, &o);
            // Everything written, then an EOS of our own when the last was not one.
            bits_info_t d{};
            bool last_eos = false;
            for (UW i = 0; i < o.total_desc_count && iavobj_next_desc(v, &d) == 0 && d.frame_num; i++) {
                // `o` was read once, before the loop, so its fill level plus the descriptors taken
                // since must stay below the ring size. With 100 slots and 98 in use, two are taken
                // and the third pass stops.
                if (o.avail_desc_count + INT(i) >= INT(o.total_desc_count)) break;
                last_eos = d.frame_num == BI_FRAME_NUM_EOS;
                iavobj_update_buffer_wp(v);
                if (last_eos) break;
            }
            if (!last_eos) {
                // The marker is written into the next slot first; moving the write position
                // afterwards makes it part of the stream.
                iavobj_mark_next_eos(v, 0xffffffffu);
                iavobj_update_buffer_wp(v);
            }
        }
        iav_drvmsg_printf(IAV_MSG, "total encode h264 pic = %d", em(EM_TOTAL_H264));
        acc.h264 = 0;
        ctx.enc_started = 0;
        notify(video_mbx(), VIDEO_DATA_READY, IAV_NOTIFY_END);
        iav_set_av_flag(IAV_AV_FLG_ENC_STOPPED);
        enc.start_pts = 0xffffffffu;
        ctx.pts_jumps = 0;
        notify(ctx.illegal_mbx, ILLEGAL_VIDEO_SIGNAL, 0, 0);
    }
    // From here on the state says that timer mode was entered. Further timer messages then do
    // nothing more, and the next video message clears it.
    ctx.enc_cycle = 2;
}

// The FIFO of a kind as it is now (an object deleted since it became active gives none).
aaa_area area_now(int type)
{
    // A base of zero marks an area that is not there; aaa_step skips such a kind when it copies
    // headers.
    aaa_area a{0, 0, type == AAA_CFA ? DSP_AAA_CFA_ENTRY : DSP_AAA_RGB_ENTRY};
    iav_obj o{};
    const UW id = ctx.active[type == AAA_CFA ? AAA_DATA_ID_2 : AAA_DATA_ID_1];
    if (id && iavobj_get(id, &o) == 0 && o.bits_len) {
        a.base = o.bits_base;
        a.len = o.bits_len;
    }
    return a;
}

// The entry after `e` in its FIFO, back at the base when the next would not fit.
UW aaa_next(const aaa_area &a, UW e) { return e + 2 * a.entry > a.base + a.len ? a.base : e + a.entry; }

// Statistics mode 3 (dual channel): from the newest entry, the first of a frame (slice 0, 0).
UW aaa_first_slice(int type, const aaa_area &a, UW from, UW size)
{
    UW e = from;
    // Looks at no more entries than the reported size covers: 0x300 bytes with entries of 0x100
    // make three. The walk wraps at the end of the area and stops at an entry that has no header
    // copy.
    for (UW k = 0; k < size / a.entry; k++, e = aaa_next(a, e)) {
        const UB *h = aaa_header_at(type, e);
        if (!h) break;
        if (h[62] == 0 && h[63] == 0) return e;
    }
    // With zero the caller keeps the entry it had already chosen.
    return 0;
}

// Encode step 8: the 3A statistics entries of the message. 3A is handed the entries the DSP
// finished one message earlier (still captures: the newest), with copies of the headers taken
// now, after the statistics areas were invalidated.
void aaa_step()
{
    // For each kind `cur` is the DSP's newest entry, `ret` the one handed to 3A and `nz` the last
    // `ret` that was not zero.
    aaa_rec &a = enc.aaa;
    const UW dsp_ptr[2] = {em(EM_AAA_FIFO_NEXT), em(EM_RGB_FIFO_NEXT)};
    const UW size[2] = {em(EM_AAA_FIFO_SIZE), em(EM_RGB_FIFO_SIZE)};
    UW ptr[2];
    // Zero means no entry and must stay zero, so it is not converted.
    for (int t = 0; t < 2; t++) ptr[t] = dsp_ptr[t] ? dsp_arm_addr(dsp_ptr[t]) : 0;
    const aaa_area area[2] = {area_now(AAA_CFA), area_now(AAA_RGB)};
    dsp::cpu_guard lock;   // the getters read the record from interrupt handlers too
    // Stored before any header lookup, because aaa_header_at checks addresses against these areas.
    for (int t = 0; t < 2; t++) a.area[t] = area[t];
    if (enc.enc_op_mode == ENC_OP_RJPEG) {
        // The comparison needs the previous pointers, which the loop below replaces.
        if (enc.still_cap_mode && (ptr[0] != a.cur[0] || ptr[1] != a.cur[1])) enc.aaa_updated = 1;
        for (int t = 0; t < 2; t++) {
            a.cur[t] = a.ret[t] = ptr[t];
            a.cur_size[t] = a.ret_size[t] = size[t];
        }
    } else {
        const int pipe = dsp_take_preproc_pipeline();
        // A value outside 0 to 4 leaves the statistics mode as it was.
        if (pipe >= 0 && pipe <= 4) a.mode = pipe;
        for (int t = 0; t < 2; t++) {
            const aaa_area &ar = area[t];
            if (!ar.base) continue;
            const UW span = ar.len < AAA_HDR_COPIES * ar.entry ? ar.len : AAA_HDR_COPIES * ar.entry;
            // The DSP writes these areas in memory, so without the invalidation the copies could
            // be made from old cache contents.
            cache_inv_d_range(reinterpret_cast<const void *>(uintptr_t(ar.base)), span);
            // Only entries that fit completely are copied: an area of 0x250 bytes with entries of
            // 0x100 gives two.
            for (UW k = 0; k < AAA_HDR_COPIES && (k + 1) * ar.entry <= ar.len; k++)
                memcpy(a.hdr[t][k], reinterpret_cast<const void *>(uintptr_t(ar.base + k * ar.entry)), AAA_HDR_BYTES);
        }
        for (int t = 0; t < 2; t++) {
            // `ret` must take the old `cur` before it is replaced. If three messages bring entries
            // A, B and C, 3A is given B when C arrives.
            a.ret[t] = a.cur[t];
            a.ret_size[t] = a.cur_size[t];
            a.cur[t] = ptr[t];
            a.cur_size[t] = size[t];
            const aaa_area &ar = area[t];
            if (a.mode == 3) {
                const UW first = ar.holds(ptr[t]) ? aaa_first_slice(t, ar, ptr[t], size[t]) : 0;
                if (first) {
                    a.ret[t] = first;
                    a.ret_size[t] = size[t];
                }
            } else if (a.mode != 1 && a.mode != 2 && a.mode != 4 && !a.ret[t] && ar.holds(ptr[t])) {
                // Nothing handed out yet: the entry before the DSP's, the last one at the base.
                const UW entries = ar.len / ar.entry;
                // With base 0x1000 and four entries of 0x100, a pointer of 0x1200 gives 0x1100,
                // and a pointer at the base wraps to 0x1300.
                a.ret[t] = ptr[t] - ar.base >= ar.entry ? ptr[t] - ar.entry : ar.base + (entries - 1) * ar.entry;
                a.ret_size[t] = size[t];
            }
        }
    }
    for (int t = 0; t < 2; t++)
        if (a.ret[t]) {
            // Survives messages without statistics, so a reader of `nz` still has the last entry
            // that was handed out.
            a.nz[t] = a.ret[t];
            a.nz_size[t] = a.ret_size[t];
        }
    // The record is complete, so the traces below run without holding the lock.
    lock.release();
    if (enc.enc_op_mode != ENC_OP_RJPEG && a.mode == 4) {
        // (A driver log entry carries three values: the four of each line go out in two.)
        iav_drvmsg_printf(IAV_VHDR, "DSP: aaa_ptr:0x%x aaa_size:0x%x", ptr[0], size[0]);
        iav_drvmsg_printf(IAV_VHDR, "     yuv_ptr:0x%x yuv_size:0x%x", ptr[1], size[1]);
        iav_drvmsg_printf(IAV_VHDR, "IAV: aaa_ptr:0x%x aaa_size:0x%x", a.ret[0], a.ret_size[0]);
        iav_drvmsg_printf(IAV_VHDR, "     yuv_ptr:0x%x yuv_size:0x%x", a.ret[1], a.ret_size[1]);
    }
    iav_drvmsg_printf(IAV_AAA, "cfa_ptr: %x, rgb_ptr: %x,", a.ret[0], a.ret[1]);
    iav_drvmsg_printf(IAV_AAA, "cfa_ptr_nz: %x, rgb_ptr_nz: %x", a.nz[0], a.nz[1]);
    iav_drvmsg_printf(IAV_PARSE, "enc_cfa_ptr: 0x%p, enc_rgb_ptr: 0x%p", a.ret[0], a.ret[1]);
    iav_drvmsg_printf(IAV_PARSE, "aaa_data_fifo:0x%p, size:0x%x;", a.cur[0], a.cur_size[0]);
    iav_drvmsg_printf(IAV_PARSE, "yuv_aaa_data_fifo:0x%p, size:0x%x", a.cur[1], a.cur_size[1]);
}

// The stabiliser's DIS event: the flag its task waits on and the DSP's record count last seen.
struct dis_event_rec {
    ID flag;
    UW seen;
};
dis_event_rec dis_ev;

// A motion record the DSP wrote since the last message sets bit 0 of the stabiliser's flag.
void dis_step()
{
    const UW n = em(EM_DIS_RECORDS);
    if (n == dis_ev.seen) return;
    // Noted even when no flag is registered, so records from before a registration do not raise an
    // event later.
    dis_ev.seen = n;
    if (!dis_ev.flag) return;
    if (abs_sns_ctx()) iset_flg(dis_ev.flag, IAV_DIS_EVENT);
    else set_flg(dis_ev.flag, IAV_DIS_EVENT);
}

// Takes in one encode message: deltas against the old copy, then the copy itself, then address
// conversion and statistics, then the step for the operation mode. `v` is the video object and `p`
// the picture object; zero means there is none.
void encode_process(UW v, UW p)
{
    // Must come before the memcpy, and so must old_pts: afterwards em() already returns the new
    // message's values.
    const deltas d = take_deltas();
    const UW old_pts = em(EM_PTS_VAL);
    memcpy(enc.msg, cur_msg, DSP_ENC_MSG_COPY);
    // A forced timer mode applies to this one message only.
    enc.enc_op_mode = ctx.force_timer ? ENC_OP_TIMER : em(EM_ENC_OP_MODE);
    ctx.force_timer = 0;
    enc.enc_state = rd_le16(enc.msg + EM_ENC_STATE);
    enc.capture_state = rd_le16(enc.msg + EM_CAPTURE_STATE);
    enc.still_cap_mode = UB(em(EM_BITS224) >> 29);
    const UW pts = em(EM_PTS_VAL);
    iav_drvmsg_printf(IAV_PARSE, "pts_interval %d pts_value %d", pts - old_pts, pts);
    // Counts only forward steps, and only while a session runs. A PTS that went back is not a jump
    // here.
    if (ctx.enc_started && pts > old_pts && pts - old_pts > PTS_JUMP) ctx.pts_jumps++;
    if (em(DSP_MSG_NUM_CMDS))
        iav_drvmsg_printf(IAV_DBG, "E:cmd_echo %x, cmd %d, time code %d", em(DSP_MSG_CMD_ECHO), em(DSP_MSG_NUM_CMDS),
                          em(DSP_MSG_TIMECODE));
    // Delays the audio input by whole messages. Armed with 1 it goes to 2, then 3, and the third
    // message enables the receiver; armed with 2 the second message does.
    if (ctx.ain_countdown) {
        if (ctx.ain_countdown == 3) {
            ain_dai_rx_enable();
            ctx.ain_countdown = 0;
        } else {
            ctx.ain_countdown++;
        }
    }
    // Zero fields mean no address and are left alone. The conversion is done in the copy, so the
    // steps below see ARM addresses while the queue slot keeps the DSP's.
    for (UW f : fields_arm)
        if (em(f)) dsp_wr32(enc.msg + f, dsp_arm_addr(em(f)));
    aaa_step();
    dis_step();
    const UW err = em(EM_ERR_CODE);
    if (err >= ENC_ERR_ILLEGAL_SIGNAL_MIN && err <= ENC_ERR_ILLEGAL_SIGNAL_MAX && ctx.illegal_mbx > 0) {
        iav_drvmsg_printf(IAV_ERR, "ILLEGAL_VIDEO_SIGNAL dsp_msg.err_code =%d", err);
        notify(ctx.illegal_mbx, ILLEGAL_VIDEO_SIGNAL, 0, 0);
    }
    switch (enc.enc_op_mode) {
    case ENC_OP_VIDEO: case ENC_OP_EDIT: video_step(v, d); break;
    case ENC_OP_MJPEG: mjpeg_step(p, d); break;
    case ENC_OP_RJPEG: still_step(p, d); break;
    case ENC_OP_TIMER:
        // Timer mode asked for while a recording runs: the DSP ended the streams (their last
        // pictures and EOS) in the frame that took the request, whose message already reports
        // timer mode. Those are taken in as at a stop, else the recording would lose its end.
        if ((ctx.enc_cycle == 1 || ctx.enc_cycle == 3) && (ctx.enc_started || d.h264)) video_step(v, d);
        // Runs after the streams have been closed, so a task woken by the ENTERED bit finds the
        // recording already ended.
        timer_step(v);
        break;
    default: break;
    }
    // A running video fade takes its next step with every message.
    iav_video_fade_step();
    // Has to come last: the steps above recognise starts and stops by comparing this message's
    // state with the previous one.
    enc.pre_state = enc.enc_state;
    enc.pre_still_cap_mode = enc.still_cap_mode;
}

// Adapts the entry point to the handler type of vdsp_set_msg_handler; the argument is not used.
void vdsp_msg(int) { iav_process_dsp_msg(); }

// Creates a flag that several tasks may wait on. TA_CLR empties the whole flag when a wait
// succeeds. Returns 0 on failure, which the users of the ids test for.
ID make_flag()
{
    const T_CFLG c = {TA_TFIFO | TA_WMUL | TA_CLR, 0};
    const ER_ID id = acre_flg(&c);
    return id > 0 ? ID(id) : 0;
}

}  // namespace

// --- entry --------------------------------------------------------------------------------------------

extern "C" void iav_process_dsp_msg(void)
{
    // With the flag clear, messages are taken one by one in queue order. With it set, the queue is
    // first moved to the latest message, so older ones are not processed.
    if (!ctx.mode_change_flag) {
        cur_msg = reinterpret_cast<const UB *>(uintptr_t(dsp_msg_queue_get_rd(0)));
        if (!cur_msg) return;
        iav_drvmsg_printf(IAV_DBG, "-tdsp msg ptr: 0x%x timecode %d, during change mode", UW(uintptr_t(cur_msg)),
                          dsp_rd32(cur_msg + DSP_MSG_TIMECODE));
    } else {
        locate_dsp_msg_latest(0);
        cur_msg = reinterpret_cast<const UB *>(uintptr_t(dsp_msg_queue_get_rd(0)));
        if (!cur_msg) return;
        iav_drvmsg_printf(IAV_DBG, "-tdsp msg ptr: 0x%x timecode %d", UW(uintptr_t(cur_msg)), dsp_rd32(cur_msg + DSP_MSG_TIMECODE));
    }
    const int mode = get_dsp_operation_mode();
    if (mode == DSP_MODE_ENCODE) encode_process(ctx.active[1], ctx.active[3]);
    else if (mode == DSP_MODE_DECODE) {
        // The decode side gets the whole slot copied here, while encode_process copies for itself
        // because it needs the old message first.
        memcpy(dec.msg, cur_msg, DSP_MSG_SLOT_SIZE);
        decode_process(ctx.active[4], ctx.active[3]);
    }
    ctx.last_timecode = dsp_rd32(cur_msg + DSP_MSG_TIMECODE);
    // `cur_msg` points into the queue, so the slot is given up only after its last use.
    dsp_msg_queue_advance(0);
}

extern "C" int iav_init(void)
{
    // The VIN configuration starts empty, its register accessors handed to the sensor layer.
    enable_iav_vin_config();
    const int pool = cre_iav_buf();
    if (pool < 0) return -1;
    // The records are reset before the flags are made, as clearing `ctx` afterwards would lose
    // their ids.
    enc = enc_state_rec{};
    dec = dec_state_rec{};
    acc = acc_rec{};
    ctx = ctx_rec{};
    ctx.av_flag = make_flag();
    ctx.vcap_flag = make_flag();
    ctx.timer_flag = make_flag();
    if (!ctx.av_flag || !ctx.vcap_flag || !ctx.timer_flag) {
        iav_drvmsg_printf(IAV_ERR, "iav_init: cannot create the event flags");
        return -1;
    }
    // Installed once the records and flags exist, because the handler uses both.
    vdsp_set_msg_handler(vdsp_msg);
    // The audio layer below fills its encode objects and reads its decode objects through these.
    static const au_iav_ops audio_ops = {.next_chunk = iavobj_get_desc_bitsbuffer,
                                         .next_desc = iavobj_get_desc_buffer_wp,
                                         .commit_desc = iavobj_update_desc_buffer_wp,
                                         .read_desc = iavobj_get_desc_buffer_rp,
                                         .release_desc = iavobj_update_desc_buffer_rp};
    // The table is static because its address is handed over and has to outlive this call.
    au_iav_register(&audio_ops);
    dsp_state_set(DSP_STATE_IAV_INIT);
    return 0;
}

// Mode 0 clears the encode record, any other mode the decode copy. The accumulators in `acc` and
// the state in `ctx` are left as they are.
extern "C" void iav_reset_msg_state(int mode)
{
    if (mode == 0) {
        // The set-up's sizes stay: the next recording's set-up may not repeat them.
        const iav_preproc_info sizes = enc.sizes;
        const UH sw = enc.screen_width, sh = enc.screen_height, stw = enc.still_width, sth = enc.still_height;
        enc = enc_state_rec{};
        enc.sizes = sizes;
        enc.screen_width = sw, enc.screen_height = sh;
        enc.still_width = stw, enc.still_height = sth;
        // The next encode message takes the statistics mode from the pipeline kind again.
        dsp_set_preproc_pending();
        vdsp_still_count_set(0, 0);
        vdsp_still_count_set(0, 1);
    } else {
        reset_decode_copy();
    }
}

// Makes an object the active one for a mode, which is also the index into ctx.active. Mode 10 is
// accepted but not stored; 0, 12 and anything above 13 are refused.
extern "C" int set_active_id(UW mode, UW id, UW)
{
    if (mode == 10) return 0;
    if (mode < 1 || mode > 13 || mode == 12) {
        iav_drvmsg_printf(IAV_ERR, "set_active_id API, error mode");
        return -1;
    }
    ctx.active[mode] = id;
    if (mode == 4) {
        // The decode record keeps the buffer's base and length, so setting a new object for mode 4
        // refreshes them here.
        dec.h264_fifo = iavobj_get_bitsbuffer_base(id);
        dec.bits_fifo_length = UW(iavobj_get_bitsbuffer_length(id));
    } else if (mode == 6) {
        dec.jpeg_fifo = iavobj_get_bitsbuffer_base(id);
    }
    return 0;
}

extern "C" UW iav_get_active_id(UW mode) { return mode < 14 ? ctx.active[mode] : 0; }

extern "C" int iav_register_illegal_signal_mbx(H mbx)
{
    iav_drvmsg_printf(IAV_MSG, "register illegal video signal id");
    ctx.illegal_mbx = mbx;
    return 0;
}

// Sets the window around an end PTS. A PTS of 5000 with margin 300 gives 4700 to 5300; a PTS not
// above the margin starts the window at 0 instead of wrapping.
extern "C" int iav_set_dec_eof_window(UW pts, UW margin, UW enable)
{
    ctx.eof_lo = pts > margin ? pts - margin : 0;
    ctx.eof_hi = pts + margin;
    ctx.eof_enable = enable;
    return 0;
}

extern "C" int iav_set_dec_plist_eof_window(UW pts, UW length, UW enable)
{
    // The window is moved 100 down: PTS 9000 with length 3000 gives 8900 to 11900. A PTS of 100 or
    // less starts at 0.
    ctx.plist_lo = pts < 101 ? 0 : pts - 100;
    ctx.plist_hi = pts + length - 100;
    ctx.plist_enable = enable;
    return 0;
}

extern "C" int iav_set_dec_msg_notify(UW slot, UW start, UW duration)
{
    if (slot > 1) return -1;
    // Start, length and armed mark change together under the lock, so a trigger is not seen armed
    // with half its values.
    dsp::cpu_guard lock;
    ctx.trig_start[slot] = start;
    ctx.trig_len[slot] = duration;
    ctx.trig_armed[slot] = 1;
    return 0;
}

// May be called from a task or an interrupt handler; the latter needs the iset form. Before
// iav_init has made the flag it does nothing.
extern "C" void iav_set_av_flag(FLGPTN bits)
{
    if (!ctx.av_flag) return;
    if (abs_sns_ctx()) iset_flg(ctx.av_flag, bits);
    else set_flg(ctx.av_flag, bits);
}
extern "C" void iav_clr_av_flag(FLGPTN bits)
{
    // clr_flg keeps the bits that are set in its pattern, hence the inversion.
    if (ctx.av_flag) clr_flg(ctx.av_flag, ~bits);
}
extern "C" int iav_wait_av_flag(FLGPTN bits)
{
    FLGPTN got = 0;
    // Any one of the bits ends the wait. The flag was created with TA_CLR, so success clears all
    // its bits, including those not asked for.
    if (!ctx.av_flag || twai_flg(ctx.av_flag, bits, TWF_ORW, &got, 3000) != E_OK) {
        iav_drvmsg_printf(IAV_ERR, "ERR : AV wait flag");
        return -1;
    }
    return 0;
}
extern "C" ID iav_timer_flag_id(void) { return ctx.timer_flag; }
extern "C" void iav_set_dis_flag(ID flag)
{
    dis_ev.flag = flag;
    // Starts from the count already seen, so only records written after the registration raise the
    // event.
    dis_ev.seen = em(EM_DIS_RECORDS);
}

extern "C" void iav_set_preproc_info(const iav_preproc_info *s)
{
    if (s) enc.sizes = *s;
}
extern "C" void iav_get_preproc_info(iav_preproc_info *s)
{
    if (s) *s = enc.sizes;
}
// These sizes and those of iav_set_still_sizes survive iav_reset_msg_state.
extern "C" void iav_set_still_thumb_size(UH w, UH h)
{
    enc.screen_width = w;
    enc.screen_height = h;
}
extern "C" void iav_set_still_sizes(UH width, UH height)
{
    enc.still_width = width;
    enc.still_height = height;
}
extern "C" void iav_get_still_sizes(UH *width, UH *height)
{
    if (width) *width = enc.still_width;
    if (height) *height = enc.still_height;
}
extern "C" void iav_add_piv_capture(UH encode_w, UH encode_h)
{
    enc.piv_width = encode_w;
    enc.piv_height = encode_h;
    // The size of the latest request replaces the earlier one while the count adds up.
    // iav_get_piv_pending reads both and does not lower the count.
    enc.piv_pending++;
}
extern "C" UW iav_get_piv_pending(UH *encode_w, UH *encode_h)
{
    if (encode_w) *encode_w = enc.piv_width;
    if (encode_h) *encode_h = enc.piv_height;
    return enc.piv_pending;
}
extern "C" void iav_set_mode_change_flag(UB flag) { ctx.mode_change_flag = flag; }
extern "C" UB iav_get_enc_started(void) { return ctx.enc_started; }
// While held, video_step sends no picture counts but keeps adding them up, so the first notice
// afterwards covers the whole time. An owed end is still sent.
extern "C" void iav_set_notify_hold(UB flag) { ctx.notify_hold = flag; }
extern "C" void iav_set_force_timer_mode(UB flag) { ctx.force_timer = flag; }
// 0 is normal running, 1 and 3 an expected entry into timer mode, and 2 timer mode entered.
extern "C" void iav_set_enc_cycle_state(UB state) { ctx.enc_cycle = state; }
extern "C" UB iav_get_enc_cycle_state(void) { return ctx.enc_cycle; }
// Zero is taken as one stream, so a stop always expects at least one end marker.
extern "C" void iav_set_stream_count(UW n) { ctx.stream_count = n ? n : 1; }
extern "C" void iav_set_frame_rate_code(UW code)
{
    ctx.frame_rate_code = code;
    brate_mon_set_frame_rate_code(code);
}
extern "C" UW iav_frames_per_second(void)
{
    switch (ctx.frame_rate_code) {
    case 0: case 3: return 60;
    case 1: return 30;
    case 2: return 20;
    case 4: return 8;
    case 5: return 13;
    // Codes above 5 are the rate itself: 25 means 25 frames per second.
    default: return ctx.frame_rate_code;
    }
}
extern "C" UW iav_get_pts_jumps(void) { return ctx.pts_jumps; }

// Returns the result of writing the marker. The consumer is told only if that succeeded, and a
// failed notice is traced without changing the result.
extern "C" int iav_write_video_eos(UW id, UW stream)
{
    const int r = iavobj_write_EOS(id, stream);
    if (r < 0) return r;
    if (!notify(video_mbx(), VIDEO_DATA_READY, IAV_NOTIFY_END)) iav_drvmsg_printf(IAV_ERR, "snd VIDEO_DATA_READY in video encode mode");
    return r;
}

// Ends a recording from the CPU side without waiting for the DSP: it marks the next slot as an
// end, drops unannounced counts and sends the end notice.
extern "C" void iav_force_video_eos(void)
{
    const UW v = ctx.active[1];
    iav_drvmsg_printf(IAV_MSG, "detect ENC_BUSY_STATE");
    if (v) {
        iavobj_mark_next_eos(v, 0xdeadbeefu);
        iavobj_update_buffer_wp(v);
    }
    iav_drvmsg_printf(IAV_MSG, "total encode h264 pic = %d", em(EM_TOTAL_H264));
    acc.h264 = acc.mjpeg = acc.mjpeg_sec = acc.mjpeg_3rd = 0;
    ctx.enc_started = 0;
    enc.start_pts = 0xffffffffu;
    notify(video_mbx(), VIDEO_DATA_READY, IAV_NOTIFY_END);
}

extern "C" void iav_arm_ain_start(UB flag)
{
    dsp::cpu_guard lock;
    // Starts the count in encode_process: with `flag` set the receiver is enabled by the third
    // encode message from now, otherwise by the second.
    ctx.ain_countdown = flag ? 1 : 2;
}

// With `stop` set, one call walks to the next end marker and counts it, so stop_or_pause calls it
// once per stream. With `stop` zero it moves past the markers of `n` streams and marks them
// paused.
extern "C" void iav_collect_eos(UW id, UW stop, UW n)
{
    if (stop) {
        iav_obj o{};
        if (iavobj_get(id, &o) != 0) return;
        for (UW i = 0; i < o.total_desc_count; i++) {
            bits_info_t d{};
            // A frame number of zero is a slot that holds nothing, so the walk ends without
            // counting an end.
            if (iavobj_next_desc(id, &d) != 0 || d.frame_num == 0) return;
            // The slot is taken before it is judged, so the end marker itself also becomes part of
            // the stream.
            iavobj_update_buffer_wp(id);
            if (d.frame_num == BI_FRAME_NUM_EOS) {
                ctx.eos_count++;
                iav_drvmsg_printf(IAV_PARSE, "num_eos %d", ctx.eos_count);
                return;
            }
        }
        return;
    }
    iavobj_update_buffer_wp_for_EOS(id, n);
    for (UW s = 0; s < n && s < 4; s++) {
        ctx.trace[s] = 0;
        iav_set_stream_state(s, IAV_STRM_PAUSED);
    }
    // Lets stop_or_pause see that these streams' ends are already collected.
    ctx.paused_count = UB(n);
}

// Warns when the audio decoder is running low, so the test is the reverse of runout_check. No flag
// remembers the warning: each call at or below the limit sends one.
extern "C" void iav_check_audio_dec_runout(void)
{
    const UW a = ctx.active[5];
    iav_obj o{};
    if (!a || iavobj_get(a, &o) != 0) return;
    iav_sync_param s{};
    iav_get_sync_param(IAV_SYNC_ADEC, &s);
    if (s.mem_runout.type != TYPE_DESC_BUF_NUM || !s.mem_runout.param || s.mem_runout.mbx_id <= 0) return;
    // With a limit of 4, four descriptors or fewer send the message and five do not. A negative
    // count is ignored.
    if (o.avail_desc_count < 0 || UW(o.avail_desc_count) > s.mem_runout.param) return;
    iav_drvmsg_printf(IAV_PARSE, "Bits fifo audio undecoded size is under threshold");
    const int r = abs_sns_ctx() ? mq_ipsnd_msg(ID(s.mem_runout.mbx_id), AUDIO_DEC_RUNOUT, UW(o.avail_desc_count), 0)
                                : mq_psnd_msg(ID(s.mem_runout.mbx_id), AUDIO_DEC_RUNOUT, UW(o.avail_desc_count), 0);
    if (r != 0) iav_drvmsg_printf(IAV_ERR, "snd msg in pure audio decode mode");
}

extern "C" void iav_add_enc_pic_cnt(UW n) { acc.enc_pic_cnt += n; }
// Pictures requested minus IMAGE_DATA_READY notices sent. A notice counts once however many
// pictures it reports, and still_step zeroes that count when a session goes idle.
extern "C" int get_encode_pic_cnt_diff(void) { return int(acc.enc_pic_cnt - acc.image_ready_sent); }
