// The per-picture events of a still capture: the start and end of each exposure, the raw picture's
// address, the YUV and JPEG pictures, HDR frames and quick-view pictures. Each picture n (slot n mod
// 32) goes through the states 12 (exposed), 13 (raw), 14 (YUV) and 15 (JPEG), reported to the
// application as 0xba00000c, 0xba00000d, 0xba00000e and 0xba000024; the DSP job, raw, YUV and JPEG
// rings bound how many pictures are in flight, and a raw that finds a ring full waits as a pending
// count that the next advance message (0xba001031) moves on.
#include <arch/cache.h>
#include <core/print.h>
#include <dispmw/d1.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <mwsys/resource.h>
#include <zq4/dsp_cmd_fields.h>
#include <dsp/iav_status.h>

#include "recorder/cap_prof.h"
#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_shutter.h"
#include "recorder/still_mem.h"
// The IAV headers define some of the recorder's names as macros: after the recorder's.
#include "dsp/dsp.h"
#include "dsp/dsp_mon.h"

namespace {

namespace ADV = dsp_wire::still_capture_adv;
using dsp_wire::field;

// Messages this code queues to its own instance. MSG_ADVANCE moves waiting pictures on,
// MSG_SELECTION follows a finished mode 2 queue, and MSG_RAW_EXTRA is queued when a message is
// parked for a raw-to-raw pass.
constexpr UW MSG_ADVANCE = 0xba001031u, MSG_SELECTION = 0xba001035u, MSG_RAW_EXTRA = 0xba001037u;
constexpr UW DISP_CMD_VIDEO_SOURCE = 0xb700101fu, DISP_CMD_INFO = 0xb700101du;
constexpr UW DISP_SRC_HOLD = PHOTO_DISP_HOLD, DISP_SRC_LIVE = PHOTO_DISP_LIVE;
constexpr UW IMG_CMD_MSHUTTER_EXPO = 0xc50010c1u, IMG_CMD_STILL_PROC = 0xc5001026u;
constexpr UW CAP_PARAM_QV_ZOOM = 1u << 3, CAP_PARAM_HOLD = 1u << 5;
constexpr UW SMALL_W = 640, SMALL_H = 480;
// Local flags of advance(), not DSP bits: advance() turns them into separate request fields. With
// neither set, the request passes a picture over without converting it.
constexpr UW ADV_YUV2JPEG = 1u << 0, ADV_RAW2YUV = 1u << 1;
// Progress bit set once the raw has been reported. on_capture_start clears it, which re-arms the
// report for the next exposure.
constexpr UB PROG_FIRST_RAW = 0x02;
constexpr UB RUN_R2Y_COUNT = 0x04;   // run flag bit 2: stop when raw-to-YUV issued reaches the raws

bool raw_flow(const photo_instance &in) { return in.cap_flags & PHOTO_CAP_RAW_FLOW; }
bool selection(const photo_instance &in) { return in.cap_flags & (PHOTO_CAP_SEL_YUV | PHOTO_CAP_SEL_RAW); }
// Modes 120 to 126 inclusive follow a descriptor list: photofctl_still_de_next picks their next
// step instead of the fixed raw, YUV, JPEG chain.
bool descriptor_mode(UW m) { return m >= 120 && m <= 126; }
bool active(const photofctl_cap &c) { return c.run_flags & PHOTO_RUN_ACTIVE; }
// Picture counts run on without wrapping while the per-picture tables have 32 entries, so picture
// 35 shares entry 3 with picture 3.
UW slot(UW n) { return n % 32; }

// The table is written before the message goes out, so a receiver that looks up the picture finds
// the new state. JPEG's message code does not fit base plus state, so on_jpeg_ready writes and
// posts that one itself.
void post_state(photofctl_cap &c, UW n, UB state)
{
    c.pic_state[slot(n)] = state;
    mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + state, n, 0);
}

UB qv_channels(const photo_instance &in) { return photofctl_qv_channels(in); }
void video_source(UB channels, UW state) { photofctl_video_source(channels, state); }

// One small dimension is enough: 4000 x 480 counts as small, 641 x 481 does not. Small raws use a
// pitch of two bytes a pixel, and on_raw_ready takes their buffer from the DSP.
bool small_raw(const photo_still_params &p) { return p.raw_w <= SMALL_W || p.raw_h <= SMALL_H; }

// The raw buffer of picture n from the capture's raw-buffer table.
UW raw_buffer(const photo_instance &in, UW n)
{
    // A slot count of 0 is taken as 1 so that the modulo below cannot divide by zero. With 3
    // slots, picture 4 lands in buffer 1, at raw_base + raw_size.
    const UW slots = in.cap.raw_slots ? in.cap.raw_slots : 1;
    return in.sp.raw_base + (n % slots) * in.sp.raw_size;
}

void clean_picture(UW addr, UW pitch, UW h)
{
    // Both 0 and 0xdeadbeef mean that there is no picture; cleaning would otherwise work on an
    // address that holds none.
    if (!addr || addr == 0xdeadbeefu)
        return;
    // Cleaning writes the CPU's cached changes back to memory, where hardware that does not look
    // into the cache can read them. It is needed after a callback has worked on the picture.
    cache_clean_d_range(reinterpret_cast<void *>(static_cast<uintptr_t>(addr)), photofctl_align32(pitch * h));
}

bool job_full(const photofctl_cap &c) { return rec_slot_full(c.dsp_job_slots, c.dsp_job_mask) != 0; }
bool yuv_full(const photofctl_cap &c) { return rec_slot64_full(c.yuv_slots, c.yuv_mask) != 0; }
bool jpeg_full(const photofctl_cap &c)
{
    // With PHOTO_RUN_JPEG_FREE set, the JPEG ring does not hold a raw back, however many of its
    // slots are taken.
    return !(c.run_flags & PHOTO_RUN_JPEG_FREE) && rec_slot_full(c.jpeg_slots, c.jpeg_mask) != 0;
}

void put(UB *req, const dsp_field &f, UW v) { dsp_field_put(req, f, v, 4); }

// A capture advance with the given flags; the raw named when one is given.
int advance(photo_instance &in, UW flags, UW raw = 0)
{
    // The mux is set up before the request is issued, because the request below is what starts the
    // encode.
    if (flags & ADV_YUV2JPEG)
        photofctl_mux_for_jpeg(in);
    // The request starts as zeros, so a field that is not put stays 0.
    UB req[48] = {};
    put(req, field<ADV::fields, "adv_yuv2jpeg">, flags & ADV_YUV2JPEG ? 1 : 0);
    put(req, field<ADV::fields, "adv_raw2yuv">, flags & ADV_RAW2YUV ? 1 : 0);
    // Address 0 stands for no raw named. When one is named, its pitch and size come from
    // cap.pic_*, so those must still describe that raw when this is called.
    if (raw) {
        put(req, field<ADV::fields, "raw_buf_addr">, raw);
        put(req, field<ADV::fields, "raw_buf_pitch">, in.cap.pic_pitch);
        put(req, field<ADV::fields, "raw_buf_width">, in.cap.pic_w);
        put(req, field<ADV::fields, "raw_buf_height">, in.cap.pic_h);
    }
    const int r = photofctl_dsp()->capture_adv(req);
    if (r != 0)
        log_printf("[FCL] advance %x refused", static_cast<unsigned>(flags));
    return r;
}

// Both RAW_IMAGE_DATA_READY and RAW_IMAGE_CAPTURE_COMPLETE come here. The progress bit lets the
// first of them post and keeps the second quiet.
void report_first_raw(photofctl_cap &c)
{
    if (c.progress & PROG_FIRST_RAW)
        return;
    c.progress |= PROG_FIRST_RAW;
    mw_msgmgr_post(HMSG_RAW_READY, c.raw_count, 0);
}

// The capture's pictures are all in for the stop states 1 and 4: raw-to-YUV and JPEG counts agree.
bool counts_agree(const photofctl_cap &c)
{
    // With RUN_R2Y_COUNT only the raws really issued must have come back as YUV. With 5 raws
    // taken, 3 issued and 3 YUVs in, the counts agree with the flag set and disagree without it.
    const bool r2y = (c.run_flags & RUN_R2Y_COUNT) ? c.raw2yuv_issued == c.yuv_count : c.raw_count == c.yuv_count;
    // Likewise for JPEG: with PHOTO_RUN_JPEG_FREE a YUV that was not sent to the encoder does not
    // hold up the end.
    const bool jpg = (c.run_flags & PHOTO_RUN_JPEG_FREE) ? c.jpeg_count == c.yuv2jpeg_issued : c.jpeg_count == c.yuv_count;
    return r2y && jpg;
}

void finish(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    c.sel_ctl = PHOTO_SEL_NONE;
    photofctl_release_capture(in);
    c.stop_state = PHOTO_STOP_DONE;
    // The waiting count is dropped, as a YUV or JPEG event that still found it set would queue
    // another advance for a finished capture.
    c.pending = 0;
}

// Stop state 1: the capture is released once the last picture is in.
void stop_requested_check(photo_instance &in)
{
    const photofctl_cap &c = in.cap;
    // Both run flags must be set, because the test relies on the two issue counts. The capture
    // complete, YUV and JPEG handlers each call this, since any of the three can be the event that
    // makes the counts meet.
    if (c.remaining == 0 && (c.run_flags & (RUN_R2Y_COUNT | PHOTO_RUN_JPEG_FREE)) == (RUN_R2Y_COUNT | PHOTO_RUN_JPEG_FREE) &&
        c.raw2yuv_issued == c.yuv_count && c.jpeg_count == c.yuv2jpeg_issued) {
        photofctl_release_capture(in);
        in.cap.stop_state = PHOTO_STOP_DONE;
    }
}

// Parks msg for a raw-to-raw pass: true when the handling stops here.
bool park(photo_instance &in, UW msg)
{
    photofctl_cap &c = in.cap;
    // Nothing parked yet: the message is remembered, the picture is counted as waiting and a pass
    // is requested. The caller must stop; its handling continues when the message is sent again,
    // marked in c.resent.
    if (c.parked == 0) {
        c.parked = msg;
        c.pending++;
        c.r2r_requests++;
        rec_cap_prof_mark(c.raw_count, 21);
        photofctl_queue_self(&in, MSG_RAW_EXTRA);
        return true;
    }
    // A pass is still out, or the message sent again has not been handled yet. With 3 requests and
    // 2 passes the third is running, so this picture just joins the pending count.
    if (c.resent != 0 || c.r2r_requests == c.r2r_passes + 1) {
        c.pending++;
        return true;
    }
    // The requested passes are done: the place is freed for the next message and the caller
    // carries on with this one.
    c.parked = 0;
    return false;
}

// ---- RAW_IMAGE_CAPTURE_START -------------------------------------------------------------------------

int on_capture_start(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    photo_still_params &p = in.sp;
    // The picture's number is taken before expo_count goes up at the end, so the tables, marks and
    // messages below all use the same n.
    const UW n = c.expo_count;
    const UW now = rec_now_ms();
    log_printf("[PH_FCL] Rcv RAW_IMAGE_CAPTURE_START %d at %d ms", static_cast<int>(n), static_cast<int>(now));
    c.expo_ms[slot(n)] = now;
    // At the first exposure of phase 0 the display source goes to hold, and the rest of the
    // handling goes on after the wait returns.
    if (n == 0 && c.phase_index == 0) {
        VQP_display_cmd(DISP_CMD_VIDEO_SOURCE, 0, DISP_SRC_HOLD);
        iav_wait_vcap(1, 500);
    }
    // A raw-only raw flow leaves here: its exposure time is noted, but no start is posted and
    // expo_count does not move.
    if (raw_flow(in) && p.raw_only)
        return 0;
    rec_cap_prof_mark(n, 3);
    mw_msgmgr_post(HMSG_RAW_CAPTURE_START, n, 0);
    // The start message above goes out even when the capture is inactive or stopping. The
    // picture's tables and the exposure count change only while it is active with no stop marker.
    if (active(c) && !c.stop_marker) {
        if (in.cap_flags & PHOTO_CAP_MSHUTTER)
            VQP_img_algo_cmd(IMG_CMD_MSHUTTER_EXPO, n, 0);
        c.cur_pic = slot(n);
        c.pic_code = p.packing;
        if (selection(in)) {
            if (!raw_flow(in)) {
                c.pic_table[slot(n)] = raw_buffer(in, n);
                // A small raw has two bytes a pixel, aligned to 32: a width of 640 gives a pitch
                // of 1280. Larger raws keep the configured pitch.
                c.pic_pitch = small_raw(p) ? static_cast<UH>(photofctl_align32(2u * p.raw_w)) : static_cast<UH>(p.raw_pitch);
            } else {
                c.pic_pitch = static_cast<UH>(p.raw_pitch);
            }
            c.pic_w = p.raw_w, c.pic_h = p.raw_h;
        } else {
            // The still processing command needs a processing mode to be on. Mode 110 then sends
            // it in any case; other modes also need no raw flow, capture flags other than exactly
            // 2, RUN_R2Y_COUNT set and PHOTO_CAP_BIT17 clear.
            if ((c.raw_proc_mode || c.yuv_proc_mode) &&
                ((!raw_flow(in) && in.cap_flags != 2 && (c.run_flags & RUN_R2Y_COUNT) && !(in.cap_flags & PHOTO_CAP_BIT17)) ||
                 in.cap_mode == 110)) {
                const UW pattern = p.bayer == 1 || p.bayer == 4 ? 3u : p.bayer == 6 ? 4u : 1u;
                VQP_img_algo_cmd(IMG_CMD_STILL_PROC, pattern, 0);
            }
            if (!raw_flow(in)) {
                c.pic_table[slot(n)] = raw_buffer(in, n);
            } else {
                // The raw flow has its frames back to back from raw_base, one pitch times height
                // apart. A frame count of 0 is taken as one frame, and cur_pic becomes the count,
                // the index just after the last frame.
                const UW count = p.frame_count ? p.frame_count : 1;
                c.cur_pic = count;
                // The second bound keeps the loop inside the 32 entries of pic_table when the
                // frame count is larger.
                for (UW i = 0; i < count && i < 32; i++)
                    c.pic_table[i] = p.raw_base + i * p.raw_pitch * p.raw_h;
            }
            // Bit 0 must be set in both option bytes for the two-byte pitch to apply to a raw that
            // is not small.
            const bool pack_pitch = (c.options[0] & 1) && (c.options[1] & 1);
            c.pic_pitch = small_raw(p) || pack_pitch ? static_cast<UH>(photofctl_align32(2u * p.raw_w)) : static_cast<UH>(p.raw_pitch);
            c.pic_w = p.raw_w, c.pic_h = p.raw_h;
            // The callbacks run only in raw processing mode 2, and a result of 0 is followed by
            // the cache clean. cur_pic is tested because in the raw flow it is the frame count,
            // which may reach past the table.
            if (c.raw_proc_mode == 2 && photofctl_run_callbacks(in, POSTPROC_RAW) == 0 && c.cur_pic < 32)
                clean_picture(c.pic_table[c.cur_pic], c.pic_pitch, c.pic_h);
        }
        post_state(c, n, STM_CONCURRENT_PROC);
        // Raised after the state is posted. From here on expo_count is the number of exposures
        // started, so later events see 1 for the first picture.
        c.expo_count++;
        if (in.cap_mode == 110 && n == 0)
            zelv_shutter_cntl_freeze(1);
    }
    // Re-arms report_first_raw for the coming raw, also when the active block above was skipped.
    c.progress &= static_cast<UB>(~(PROG_FIRST_RAW | 0x20u));
    return 0;
}

// ---- RAW_IMAGE_DATA_READY ------------------------------------------------------------------------------

int on_raw_ready(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    // expo_count was raised at the capture start, so 1 means the first picture. Mode 1 switches
    // its quick-view channels to live as soon as that raw is in.
    if (in.cap_mode == 1 && c.expo_count == 1) {
        const UB qv = qv_channels(in);
        video_source(qv, DISP_SRC_LIVE);
        log_printf("***(0)rec_enc_mode_change_post_handler, %d %d %d", qv & 1, qv >> 1 & 1, 2);
    }
    if (raw_flow(in))
        return 0;
    report_first_raw(c);
    if (!small_raw(p))
        return 0;
    // remaining is lowered at capture complete and so still counts this picture; above 1 means
    // that at least one more follows. Its start is queued here for small raws.
    if (c.remaining > 1)
        photofctl_queue_self(&in, RAW_IMAGE_CAPTURE_START);
    UW addr = 0, pitch = 0, width = 0, rows = 0;
    // If the DSP cannot name the buffer, the handler ends and the values set at capture start stay
    // in place.
    if (photofctl_dsp()->raw_info(&addr, &pitch, &width, &rows) != 0) {
        log_printf("[FCL] raw picture %d unknown", static_cast<int>(c.raw_count));
        return 0;
    }
    // raw_count goes up at capture complete, so here it is still this picture's own number.
    const UW k = slot(c.raw_count);
    c.pic_table[k] = addr;
    c.pic_pitch = static_cast<UH>(pitch);
    c.pic_h = static_cast<UH>(rows);
    c.pic_w = p.raw_w;
    c.cur_pic = k;
    c.pic_code = p.packing;
    return 0;
}

// ---- RAW_IMAGE_CAPTURE_COMPLETE -----------------------------------------------------------------------

// S-HDR (111) in phase 0 once its exposures are in: the next phase when the two-frame HDR
// raw-to-raw passes are done too (or none are needed); otherwise the end of the last pass moves on.
void shdr_capture_done(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const int ph = c.phase_index;
    // Without two-frame HDR there are no passes to wait for, and the phase moves on at once.
    if (!(c.progress & PHOTO_PROGRESS_TWO_FRAME_HDR)) {
        log_printf("[S-HDR %d]Capture Done, GO Next phase !!", ph);
        c.phase_index++;
        return;
    }
    // Waits while no pass has finished, while requests and passes differ (2 requested, 1 done), or
    // while a message other than the done marker is parked. shdr_pace then moves the phase on.
    if (c.r2r_passes == 0 || c.r2r_passes != c.r2r_requests || (c.parked != 0 && c.parked != PHOTO_PARKED_DONE)) {
        log_printf("[S-HDR %d]Capture Done, wait R2R !!", ph);
        return;
    }
    log_printf("[S-HDR %d]Capture and R2R Done, GO Next phase !!", ph);
    c.phase_index++;
}

// With raw selection: the raw joins the selection queue.
int raw_selection(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    c.queue_len++;
    // Once the raw ring has filled with no selection begun, the control changes to hold. With 5
    // slots, the fifth raw brings the queue to 5 and the hold below takes it back to 4; each later
    // raw does the same.
    if (c.raw_count >= c.raw_slots && c.sel_ctl == PHOTO_SEL_NONE)
        c.sel_ctl = PHOTO_SEL_HOLD;
    log_printf(" RAW_SELECTION Q %d CNTL %d buf_status:raw %x yuv %x %d", static_cast<int>(c.queue_len), static_cast<int>(c.sel_ctl),
               static_cast<unsigned>(c.raw_mask), static_cast<unsigned>(c.yuv_mask), static_cast<int>(c.raw_count));
    switch (c.sel_ctl) {
    case PHOTO_SEL_HOLD:
        // The DSP is not advanced when pre_kind is 1 and pre_option is 0 or 1, but the slot and
        // the queue count are given back all the same.
        if (!(in.sp.pre_kind == 1 && in.sp.pre_option <= 1)) {
            advance(in, 0);
            iav_wait_vcap(1, 500);
        }
        rec_slot64_take_give(0, c.raw_slots, &c.raw_mask);
        c.queue_len--;
        return 0;
    case PHOTO_SEL_NONE: c.pending++; return 0;
    case PHOTO_SEL_BEGIN: break;
    default: return 0;
    }
    // From here the counts refer to the raws kept, not those shot: after 8 shots with 4 still
    // queued, raw_count becomes 4, which is what the later YUV count is compared with.
    c.raw_count = c.queue_len;
    const UW m = in.cap_mode;
    switch (m) {
    // Mode 9 queues no advance here; on_preview_a does so after its last quick-view frame.
    case 9: c.sel_total = c.pending = c.queue_len; return 0;
    case 3: photofctl_nr_dark_frame(in); return 0;
    case 2:
        c.sel_total = c.pending = c.queue_len;
        photofctl_queue_self(&in, MSG_SELECTION);
        return 0;
    case 4:
    case 106:
        c.sel_ctl = PHOTO_SEL_END;
        if (c.raw_proc_mode || c.yuv_proc_mode) {
            // With no job slot free the frame waits as one pending picture, and the YUV event that
            // frees a slot queues the advance.
            if (job_full(c))
                c.pending = 1;
            else
                return photofctl_hdr_frame_advance(in);
        }
        return 0;
    case 111:
        c.sel_ctl = PHOTO_SEL_END;
        // Raws already issued are left out: 3 queued with 1 issued leaves 2 to convert. The cast
        // is needed because the subtraction is done in a wider type than UB.
        c.sel_total = c.pending = static_cast<UB>(c.queue_len - c.raw2yuv_issued);
        if (c.phase_index == 0) {
            // This may raise phase_index or leave it waiting for the passes. Either way the switch
            // is left by the break and the advance message is queued.
            shdr_capture_done(in);
        } else if (c.phase_index == 1) {
            log_printf("[S-HDR]Ghost msg(%d) !!", static_cast<int>(c.phase_index));
            return 0;
        } else {
            // A non-zero result goes straight back to the caller, and the advance message is then
            // not queued.
            const int r = photofctl_hdr_frame_advance(in);
            if (r != 0)
                return r;
        }
        break;
    case 8:
    case 107:
        c.sel_ctl = PHOTO_SEL_END;
        // One advance is left pending although the whole queue belongs to the selection; sel_total
        // keeps the full number.
        c.pending = 1;
        c.sel_total = c.queue_len;
        break;
    case 104:
        c.sel_ctl = PHOTO_SEL_END;
        c.sel_total = c.pending = static_cast<UB>(c.queue_len - c.raw2yuv_issued);
        break;
    default:
        c.sel_ctl = PHOTO_SEL_END;
        c.sel_total = c.pending = c.queue_len;
        break;
    }
    photofctl_queue_self(&in, MSG_ADVANCE);
    return 0;
}

// Nature capture (110): the first shot's raw ends the first shot: the quick view held, the DSP's
// capture advanced past it and awaited idle, the capture given back and the pre-flash run again
// for the second shot, whose raw is then advanced with the first (pending count 2).
int nature_raw(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    // raw_count was raised before this call, so 2 means that the second shot's raw is in.
    if (c.raw_count >= 2) {
        photofctl_queue_self(&in, MSG_ADVANCE);
        c.pending = 2;
        return 0;
    }
    const UB qv = qv_channels(in);
    video_source(qv, DISP_SRC_HOLD);
    log_printf("**(NC) Switch to BG %d %d", qv & 1 ? 1 : 0, qv & 2 ? 1 : 0);
    // All fields are zero: the DSP passes over the first raw without converting it.
    UB req[48] = {};
    photofctl_dsp()->capture_adv(req);
    // waited grows by 500 for each wait, whatever time the wait really took, so the limit is
    // checked against a nominal sum. On reaching it the problem is logged and the release below
    // goes ahead.
    for (INT waited = 0; photofctl_dsp()->encode_state() != 0; waited += 500) {
        if (waited >= photofctl_wait_limit()) {
            log_printf("[PH_FCL] encoder not idle within %d ms", static_cast<int>(photofctl_wait_limit()));
            break;
        }
        iav_wait_vcap(1, 500);
    }
    mw_resource_func(RES_CMD_RELEASE, RES_STILL, 0);
    in.rec_stm_state = STM_FLOCK;
    in.busy_mark = 0;
    // While the active flag is clear, the capture complete handler ignores new raws. It is cleared
    // before the pre-flash is started again for the second shot.
    c.run_flags &= static_cast<UB>(~PHOTO_RUN_ACTIVE);
    rawcap_mon_ctrl(0, G_rec_shutter_cntl.queue_id);
    return photofctl_to_preflash(PHOTO_REQ_S2, in);
}

// Without raw selection the raw goes straight on to raw-to-YUV (or waits when a ring is full).
int raw_to_yuv(photo_instance &in, UW msg, bool resent)
{
    photofctl_cap &c = in.cap;
    if (!c.raw_proc_mode && !c.yuv_proc_mode)
        return 0;
    // A raw needs room in all three rings. If one is full, nothing is issued and no slot is taken;
    // the next YUV or JPEG event finds pending set and queues the advance.
    if (job_full(c) || jpeg_full(c) || yuv_full(c)) {
        c.pending++;
        return 0;
    }
    if (in.cap_mode == 110)
        return nature_raw(in);
    const bool packed = (c.options[0] & 1) || (c.options[1] & 2);
    // park() stands last because it changes counters and queues a message, so it must run only
    // when the raw really needs a raw-to-raw pass.
    if (((c.progress & PHOTO_PROGRESS_TWO_FRAME_HDR) || packed) && c.single_stage != 1 && park(in, msg))
        return 0;
    // Stages 1 and 7 of the raw flow skip this change of state. For the others a failure ends the
    // handling before anything is issued or any slot is taken.
    if (!(raw_flow(in) && (c.single_stage == 1 || c.single_stage == 7))) {
        const int r = photofctl_concurrent_proc_to_raw_proc(in);
        if (r != 0)
            return r;
    }
    if (descriptor_mode(in.cap_mode)) {
        photofctl_still_de_next(&in);
        return 0;
    }
    // Without raw processing, the raw goes on only if YUV processing is on and RUN_R2Y_COUNT is
    // set.
    if (!c.raw_proc_mode && !(c.yuv_proc_mode && (c.run_flags & RUN_R2Y_COUNT)))
        return 0;
    if (raw_flow(in)) {
        // These stages hand the raw to their own routine and return, leaving the issue count and
        // the rings untouched here. Any other stage goes on to the ordinary advance.
        switch (c.single_stage) {
        case 2: photofctl_raw2yuv(in); return 0;
        case 7: photofctl_frame_subtraction(in); return 0;
        case 1: photofctl_raw2raw(in); return 0;
        default: break;
        }
    }
    rec_cap_prof_mark(c.raw_count, 5);
    // A raw that was parked for a raw-to-raw pass raised the pending count; it goes on now.
    if (resent && c.pending)
        c.pending--;
    // raw_count already includes this raw, so its entry is one back: a count of 33 gives slot(32),
    // which is entry 0. The test for 0 stops the subtraction from wrapping.
    const UW k = slot(c.raw_count ? c.raw_count - 1 : 0);
    advance(in, ADV_RAW2YUV, c.pic_table[k]);
    c.raw2yuv_issued++;
    // One issue holds a job slot and a YUV slot. The job slot comes back when the YUV is ready,
    // the YUV slot when the JPEG is ready.
    rec_slot_take_give(1, c.dsp_job_slots, &c.dsp_job_mask);
    rec_slot64_take_give(1, c.yuv_slots, &c.yuv_mask);
    return 0;
}

int on_capture_complete(photo_instance &in, UW msg)
{
    photofctl_cap &c = in.cap;
    log_printf("[FCL] : Rcv RAW_IMAGE_CAPTURE_COMPLETE %d %d", static_cast<int>(c.remaining), static_cast<int>(c.queue_len));
    // A message sent again after being parked was counted the first time. Lowering remaining,
    // posting the state and taking the raw slot again would count the picture twice.
    const bool resent = c.resent == msg;
    if (resent) {
        c.resent = 0;
    } else {
        if ((raw_flow(in) && in.sp.raw_only) || !active(c) || c.remaining == 0)
            return 0;
        report_first_raw(c);
        if (--c.remaining == 0) {
            // With a stop requested the last raw is not processed further: it is neither counted
            // nor converted, and the capture is released if the issue counts already agree.
            if (c.stop_state == PHOTO_STOP_REQUESTED) {
                stop_requested_check(in);
                return 0;
            }
            if (!selection(in)) {
                log_printf("Recorder: End of capture due to reach capture number config");
            } else if (in.cap_flags & PHOTO_CAP_SEL_RAW) {
                log_printf("Recorder: End of capture due to selection begin ");
                // raw_selection, called at the end of this same handling, acts on this at once and
                // closes the queue with this raw in it.
                c.sel_ctl = PHOTO_SEL_BEGIN;
            }
        } else if (raw_flow(in)) {
            rec_slot64_take_give(1, c.raw_slots, &c.raw_mask);
            // The raw flow drives itself: the next picture's start and complete are queued in that
            // order. With 3 remaining on entry two more rounds follow, and the one that reaches 0
            // queues none.
            photofctl_queue_self(&in, RAW_IMAGE_CAPTURE_START);
            photofctl_queue_self(&in, RAW_IMAGE_CAPTURE_COMPLETE);
        }
        post_state(c, c.raw_count, STM_RAW_PROC);
        c.raw_count++;
        rec_cap_prof_mark(c.raw_count, 4);
        if (raw_flow(in) && c.raw_extra) {
            // With nothing parked, park() stops the handling in every case, so its result needs no
            // test. If a message was already parked, the place is cleared and the raw goes on.
            if (c.parked == 0) {
                park(in, msg);
                return 0;
            }
            c.parked = 0;
        }
        rec_slot64_take_give(1, c.raw_slots, &c.raw_mask);
    }
    if ((c.cont_mode & PHOTO_CONT_PRECISE) == 1) {
        const UB qv = qv_channels(in);
        video_source(qv, DISP_SRC_LIVE);
        log_printf("****(Precise_Cont), chanf");
        log_printf("****(Precise_Cont), chand");
    }
    if (in.cap_flags & PHOTO_CAP_SEL_RAW)
        return raw_selection(in);
    return raw_to_yuv(in, msg, resent);
}

// ---- YUV_IMAGE_DATA_READY ------------------------------------------------------------------------------

// The YUV picture advanced to JPEG: the issue counted, a JPEG slot taken.
void jpeg_advance(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    advance(in, ADV_YUV2JPEG);
    c.yuv2jpeg_issued++;
    // The slot is given back by on_jpeg_ready when the picture has been encoded.
    rec_slot_take_give(1, c.jpeg_slots, &c.jpeg_mask);
}

// Night portrait's pictures (107) on the card while the still debug switch is on: the ISO
// pictures of phases 0 and 1, the blended one of phase 2, from the DSP's encode picture.
void np_dump(const photo_instance &in)
{
    if (!photofctl_still_dump_on())
        return;
    UW y = 0, uv = 0, pitch = 0, w = 0, h = 0;
    get_encode_pic_info(&y, &uv, &pitch, &w, &h);
    log_printf("YUV addr 0x%X 0x%X p %d", static_cast<unsigned>(y), static_cast<unsigned>(uv), static_cast<int>(pitch));
    const bool blend = in.cap.phase_index >= 2;
    photofctl_dump(blend ? "A:\\NP_BLEND.Y" : "A:\\NP__ISO.Y", -1, y, pitch, h);
    // The UV plane is written with half as many lines as the Y plane, at the same pitch.
    photofctl_dump(blend ? "A:\\NP_BLEND.UV" : "A:\\NP__ISO.UV", -1, uv, pitch, h / 2);
}

// Zoom buffers (108) after phase 0: the later half of the phases writes JPEGs, the earlier half
// only takes its window's picture; the table's callback hears of each window.
void zoom_buffer_yuv(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    // With 5 phases the half is 2, so phases 1 and 2 release the capture and phases 3 and 4
    // encode.
    if (c.phase_index > c.phase_count / 2) {
        advance(in, ADV_YUV2JPEG);
        c.yuv2jpeg_issued++;
    } else {
        photofctl_release_capture(in);
    }
    const photo_zoom_table *t = in.sp.zoom_table;
    // Phase 0 is handled by the caller, so phase 1 is window 0. With 2 windows phase 3 gives (3 -
    // 1) % 2 = 0 again. The test of count above keeps the modulo from dividing by zero.
    if (t && t->per_window && t->count)
        t->per_window((c.phase_index - 1u) % t->count);
}

// Custom capture 2 (109) at its last picture: the selection mask's lowest set bit picks the
// picture to encode, the ones before it are passed over; with no bit set (and no decision of the
// application) the phase ends without one. True when the picture was handled here.
bool custom2_last(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    // yuv_count goes up after the chain has run, so the last picture is seen at pic_count - 1. The
    // zero test comes first because that subtraction would wrap.
    if (raw_flow(in) || in.pic_count == 0 || c.yuv_count != in.pic_count - 1)
        return false;
    UW shift = 0, count = 0;
    // Going from the top bit down leaves the lowest set bit in shift: mask 0x14 ends with shift 2
    // and count 2.
    for (int b = 31; b >= 0; b--) {
        if (c.sel_mask >> b & 1u) {
            shift = static_cast<UW>(b);
            count++;
        }
    }
    // If the mask is empty but the application has decided, shift stays 0 and the picture is
    // encoded with none passed over.
    if (count == 0 && c.custom_decision == 0) {
        photofctl_release_capture(in);
        c.phase_index++;
        return true;
    }
    log_printf("[Cust2] yuv_sft %d, cnt %d", static_cast<int>(shift), static_cast<int>(count));
    // The passes go one at a time, each followed by a wait before the next request.
    for (UW i = 0; i < shift; i++) {
        advance(in, 0);
        iav_wait_vcap(1, 500);
    }
    photofctl_mmgr_init(in);
    advance(in, ADV_YUV2JPEG);
    c.yuv2jpeg_issued++;
    c.phase_index++;
    return true;
}

// The capture-mode chain of a YUV picture: most modes advance it to JPEG.
int yuv_chain(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const UW m = in.cap_mode;
    const UB ph = c.phase_index;
    switch (m) {
    case 107:
        np_dump(in);
        if (ph <= 1) {
            photofctl_release_capture(in);
            return 0;
        }
        break;
    case 106:
        if (ph == 0) {
            // yuv_count is still this picture's number: the first YUV of phase 0 is encoded, and a
            // later one releases the capture instead.
            if (c.yuv_count == 0)
                jpeg_advance(in);
            else
                photofctl_release_capture(in);
            return 0;
        }
        if (ph == 1) {
            photofctl_hdr_proc(in);
            return 0;
        }
        break;
    case 108:
        if (ph == 0)
            photofctl_release_capture(in);
        else
            zoom_buffer_yuv(in);
        return 0;
    case 109:
        if (custom2_last(in))
            return 0;
        break;
    default: break;
    }
    if (c.yuv_proc_mode) {
        if (m == 4 && c.hdr_frames == in.sp.frame_count)
            photofctl_hdr_cfg_dump(in);
        if (m == 110) {
            if (raw_flow(in)) {
                const int r = photofctl_nature_rer(in);
                if (r != 0)
                    return r;
            } else if (c.yuv_count == 1) {
                if (!in.sp.rer_option)
                    c.phase_index = c.phase_count;
                else
                    photofctl_nature_rer_yuv(in);
            }
        }
    }
    // In the raw flow a picture with a single stage set does not reach the encoder from here;
    // stage 5 also releases the capture.
    if (raw_flow(in) && c.single_stage) {
        if (c.single_stage == 5)
            photofctl_release_capture(in);
        return 0;
    }
    if (m == 101 && c.fourth_count == 1 && c.remaining == 0) {
        photofctl_release_capture(in);
        return 0;
    }
    jpeg_advance(in);
    return 0;
}

// A queued YUV picture advanced to JPEG.
void yuv_to_jpeg(photo_instance &in)
{
    // The callbacks come before the advance, so they work on the YUV before it is encoded.
    photofctl_run_callbacks(in, POSTPROC_YUV);
    advance(in, ADV_YUV2JPEG);
    in.cap.yuv2jpeg_issued++;
}

int yuv_selection(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    post_state(c, c.yuv_count, STM_YUV_PROC);
    c.yuv_count++;
    c.queue_len++;
    // A full YUV ring starts the hold. The next test can turn hold into done within the same call,
    // so the last picture of the capture is kept and not passed over.
    if (c.yuv_count >= c.yuv_slots && c.sel_ctl == PHOTO_SEL_NONE)
        c.sel_ctl = PHOTO_SEL_HOLD;
    if (c.yuv_count >= c.raw_count && c.sel_ctl == PHOTO_SEL_HOLD && c.remaining == 0)
        c.sel_ctl = PHOTO_SEL_DONE;
    log_printf(" YUV_SELECTION capnum %d RawCnt %d YC %d Q %d Limit %d CNTL %d", static_cast<int>(in.pic_count),
               static_cast<int>(c.raw_count), static_cast<int>(c.yuv_count), static_cast<int>(c.queue_len),
               static_cast<int>(c.yuv_slots), static_cast<int>(c.sel_ctl));
    if (c.sel_ctl == PHOTO_SEL_HOLD) {
        advance(in, 0);
        iav_wait_vcap(1, 500);
        rec_slot64_take_give(0, c.yuv_slots, &c.yuv_mask);
        c.queue_len--;
    } else if (c.sel_ctl == PHOTO_SEL_DONE) {
        // The count now means the pictures kept in the queue, not all those converted.
        c.yuv_count = c.queue_len;
        if (in.cap_mode == 2) {
            c.sel_total = c.queue_len;
            photofctl_queue_self(&in, MSG_SELECTION);
        } else if (in.cap_mode == 5) {
            // Mode 5 makes one JPEG from the whole set, so a single advance uses up the queue, and
            // only if it holds exactly frame_count pictures.
            if (c.queue_len == in.sp.frame_count) {
                c.sel_ctl = PHOTO_SEL_ADVANCE;
                yuv_to_jpeg(in);
                c.queue_len = 0;
            }
        } else {
            // Only the first picture is sent here. on_jpeg_ready sends the rest one by one, each
            // when the JPEG before it is in.
            c.sel_ctl = PHOTO_SEL_ADVANCE;
            yuv_to_jpeg(in);
            c.queue_len--;
        }
    }
    return 0;
}

int on_yuv_ready(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    if (c.stop_marker)
        return 0;
    // The first YUV of modes 4 and 106 keeps its raw slot taken; the job slot is given back in any
    // case.
    const bool hdr_first = (in.cap_mode == 4 || in.cap_mode == 106) && c.yuv_count == 0;
    if (!hdr_first)
        rec_slot64_take_give(0, c.raw_slots, &c.raw_mask);
    rec_slot_take_give(0, c.dsp_job_slots, &c.dsp_job_mask);
    if (descriptor_mode(in.cap_mode) && c.de_last_type == STILL_DE_RAW2YUV) {
        photofctl_still_de_next(&in);
        return 0;
    }
    // Any of the low seven zoom bits hands a phase 0 picture to the resampler, and the handling
    // ends before the picture is counted.
    if ((c.zoom & 0x7f) && c.phase_index == 0) {
        photofctl_yuv_resample(in);
        return 0;
    }
    if (raw_flow(in) && c.single_stage == 3)
        photofctl_encode_resample(in);
    else if (raw_flow(in) && c.single_stage == 6)
        photofctl_mctf_blend(in);
    if (c.stop_state == PHOTO_STOP_WHEN_EMPTY) {
        const UW expected = (c.run_flags & RUN_R2Y_COUNT) ? c.raw2yuv_issued : c.raw_count;
        // The + 1 stands for the picture being handled: 4 expected with yuv_count at 3 means this
        // is the last one. If JPEGs are still to come, on_jpeg_ready finishes the capture later.
        if (c.remaining == 0 && expected == c.yuv_count + 1) {
            c.yuv_count++;
            if (((c.run_flags & PHOTO_RUN_JPEG_FREE) ? c.yuv2jpeg_issued : c.yuv_count) == c.jpeg_count)
                finish(in);
        }
        return 0;
    }
    if (c.stop_state == PHOTO_STOP_REQUESTED) {
        c.yuv_count++;
        // Waiting raws are dropped, so that no further conversion is started after the stop
        // request.
        c.pending = 0;
        stop_requested_check(in);
        return 0;
    }
    // This YUV has just freed a job slot, so a raw that found the ring full can be tried again.
    if (c.pending)
        photofctl_queue_self(&in, MSG_ADVANCE);
    if (qv_channels(in)) {
        mw_msgmgr_post(HMSG_PHOTO_QUICKVIEW_START, c.yuv_count, 0);
        c.qv_start_ms = rec_now_ms();
    }
    if (!active(c))
        return 0;
    if (in.cap_flags & PHOTO_CAP_SEL_YUV)
        return yuv_selection(in);
    rec_cap_prof_mark(c.yuv_count, 6);
    int r = 0;
    if (!(raw_flow(in) && (c.single_stage == 3 || c.single_stage == 6)))
        r = photofctl_raw_proc_to_yuv_proc(in);
    // A picture taken by photofctl_qvz_start does not enter the mode chain; otherwise the chain
    // runs only if the change of state above succeeded.
    if (photofctl_qvz_on(in))
        photofctl_qvz_start(in);
    else if (r == 0)
        r = yuv_chain(in);
    if (in.cap_mode != 108)
        post_state(c, c.yuv_count, STM_YUV_PROC);
    // Raised after the chain, whose tests for the first, second and last picture need this
    // picture's own number. It is also raised when r reports a failure.
    c.yuv_count++;
    rec_cap_prof_mark(c.yuv_count, 7);
    return r;
}

// ---- JPEG_IMAGE_DATA_READY -----------------------------------------------------------------------------

// A YUV selection with nothing left to encode: the capture released, the pipeline reset.
void end_yuv_selection(photo_instance &in)
{
    in.cap.sel_ctl = PHOTO_SEL_NONE;
    photofctl_release_capture(in);
    log_printf("Reset IDSP...~");
    photofctl_msh_close(in);
    photofctl_sensor_window_back();
    VQP_img_algo_cmd(IMG_CMD_VIN_CHANGED, 0, 0);
}

// The YUV selection's walk of mode 2 from the picture after those already handled.
void walk_selected(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    // The start skips what is already handled: with 5 selected pictures and 3 still queued the
    // walk begins at 2. It is worked out once, so lowering queue_len in the loop does not move it.
    for (UW i = c.sel_total - c.queue_len; i < c.sel_total; i++) {
        // The mask keeps the shift below 32; a shift by the full width of the type is undefined in
        // C++.
        const UW bit = 1u << (i & 31);
        log_printf("REC_SNAPSHOT_DISCARD_YUV_EXECUTE %X %X", static_cast<unsigned>(c.sel_mask), static_cast<unsigned>(bit));
        if (c.sel_mask & bit) {
            log_printf("[FCL] : Pic %d advances yuv2jpeg ##~", static_cast<int>(i));
            advance(in, ADV_YUV2JPEG);
            c.yuv2jpeg_issued++;
            c.queue_len--;
            // One picture is encoded per call, and its JPEG event calls this again for the next.
            return;
        }
        log_printf("[FCL] : Pic %d is discarded  ##~", static_cast<int>(i));
        UB req[48] = {};
        put(req, field<ADV::fields, "discard_yuv">, 1);
        photofctl_dsp()->capture_adv(req);
        c.queue_len--;
        iav_wait_vcap(1, 500);
    }
    log_printf("[FCL] : None to adv_yuv2jpeg ##~");
    // Reached when none of the remaining pictures has its bit set, so no further JPEG event would
    // come to end the selection.
    end_yuv_selection(in);
}

int on_jpeg_ready(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    rec_cap_prof_mark(c.jpeg_count, 8);
    // An inactive capture skips the counting and the stop states, but the selection steps further
    // down still run.
    if (active(c)) {
        rec_slot_take_give(0, c.jpeg_slots, &c.jpeg_mask);
        rec_slot64_take_give(0, c.yuv_slots, &c.yuv_mask);
        c.pic_state[slot(c.jpeg_count)] = STM_FILE_FLUSH;
        c.jpeg_count++;
        // The message carries the picture's number, one below the count just raised.
        mw_msgmgr_post(HMSG_JPEG_READY, c.jpeg_count - 1, 0);
        if (c.stop_state == PHOTO_STOP_WHEN_EMPTY) {
            if (c.remaining == 0 && counts_agree(c)) {
                finish(in);
                return 0;
            }
        } else if (c.stop_state == PHOTO_STOP_AT_TARGET) {
            // This stop needs a JPEG for each exposure started and an empty raw ring. A slot count
            // of 0 is taken as 1 for the test.
            if (c.jpeg_count == c.expo_count && rec_slot64_empty(c.raw_slots ? c.raw_slots : 1, c.raw_mask)) {
                finish(in);
                return 0;
            }
        } else if (c.stop_state == PHOTO_STOP_REQUESTED) {
            stop_requested_check(in);
            return 0;
        }
        if (c.pending)
            photofctl_queue_self(&in, MSG_ADVANCE);
        if (descriptor_mode(in.cap_mode) && c.de_last_type == STILL_DE_CAPTURE)
            photofctl_still_de_next(&in);
        // The phases between the first and the last: with 4 phases these are 1 and 2. A decision
        // of the application skips the remaining ones by moving the index to the phase count.
        if (in.cap_mode == 109 && c.phase_index != 0 && c.phase_index + 1u < c.phase_count) {
            if (c.custom_decision)
                c.phase_index = c.phase_count;
            photofctl_release_capture(in);
        }
    }
    if ((in.cap_flags & PHOTO_CAP_SEL_RAW) && c.sel_ctl == PHOTO_SEL_END) {
        if (c.queue_len)
            c.queue_len--;
        // Modes 4 and 106 end at their second JPEG, whatever is left in the queue; other modes end
        // when the queue is empty.
        if (c.queue_len == 0 || ((in.cap_mode == 4 || in.cap_mode == 106) && c.jpeg_count == 2)) {
            c.sel_ctl = PHOTO_SEL_NONE;
            photofctl_release_capture(in);
        }
    }
    if ((in.cap_flags & PHOTO_CAP_SEL_YUV) && c.sel_ctl == PHOTO_SEL_ADVANCE) {
        if (c.queue_len == 0) {
            // Mode 5 emptied its queue with its one advance, and this handler does not reset the
            // pipeline for it.
            if (in.cap_mode != 5)
                end_yuv_selection(in);
        } else if (in.cap_mode == 2) {
            walk_selected(in);
        } else {
            yuv_to_jpeg(in);
            c.queue_len--;
        }
    }
    return 0;
}

// ---- HDR_DATA_READY, PREVIEW_A_DATA_READY ------------------------------------------------------------

int on_hdr_ready(photo_instance &in)
{
    const UW m = in.cap_mode;
    if (m != 4 && m != 106 && m != 111)
        return 0;
    return photofctl_hdr_data_ready(in);
}

// S-HDR (111) in phase 0 with two-frame HDR: each quick-view picture paces the raw-to-raw passes
// of the HDR frames. One is parked for a pass (0xba001037); while that pass runs, or its message
// sent again is pending, nothing happens; once the pass is done the phase moves on when the
// capture is complete too (selection control 4), or when the selection has just begun with every
// frame in (control 2: the selection then ends with the frames still to convert pending).
void shdr_pace(photo_instance &in, UW msg)
{
    photofctl_cap &c = in.cap;
    const int ph = c.phase_index;
    // Like park(), but pending stays as it is: quick-view pictures set the pace here and are not
    // raws waiting for a slot.
    if (c.parked == 0) {
        c.parked = msg;
        c.r2r_requests++;
        rec_cap_prof_mark(c.raw_count, 21);
        photofctl_queue_self(&in, MSG_RAW_EXTRA);
        return;
    }
    if (c.parked != PHOTO_PARKED_DONE && (c.resent != 0 || c.r2r_requests == c.r2r_passes + 1))
        return;
    if (c.parked == PHOTO_PARKED_DONE && c.r2r_passes > 0 && c.sel_ctl == PHOTO_SEL_END) {
        log_printf("[S-HDR %d]Capture and R2R Done, Go next phase !!", ph);
        c.phase_index++;
        photofctl_queue_self(&in, MSG_ADVANCE);
    } else if (c.parked == PHOTO_PARKED_DONE && c.r2r_passes > 0 && c.sel_ctl == PHOTO_SEL_BEGIN &&
               c.raw_count == in.sp.frame_count) {
        log_printf("[S-HDR %d]Capture and R2R Done, Go next phase !! %d %d", ph, static_cast<int>(c.queue_len),
                   static_cast<int>(c.raw2yuv_issued));
        c.sel_ctl = PHOTO_SEL_END;
        c.raw_count = c.queue_len;
        // As in raw_selection, only frames not yet issued stay pending: 4 queued with 1 issued
        // leaves 3.
        c.sel_total = c.pending = static_cast<UB>(c.queue_len - c.raw2yuv_issued);
        c.phase_index++;
        photofctl_queue_self(&in, MSG_ADVANCE);
    } else {
        log_printf("[S-HDR %d]R2R Done, wait capture !!", ph);
    }
    // Cleared in the waiting case too, so that the next quick-view picture can request another
    // pass.
    c.parked = 0;
}

int on_preview_a(photo_instance &in, UW msg)
{
    photofctl_cap &c = in.cap;
    // A message sent again skips the hold count and the display switching, which were done the
    // first time; the pacing and mode 9 steps below still run.
    if (c.resent == msg) {
        c.resent = 0;
    } else {
        if (c.stop_marker)
            return 0;
        if (in.sp.cap_param_flags & CAP_PARAM_HOLD)
            c.hold_count++;
        const UW m = in.cap_mode;
        // A phase count of 0 or 1 makes phase 0 the last one.
        const bool last = c.phase_index + 1u >= c.phase_count;
        const bool zoom = in.sp.cap_param_flags & CAP_PARAM_QV_ZOOM;
        const UB qv = qv_channels(in);
        // The channel record is the display's whole one: its last byte, the video source state.
        d1_chan info{};
        // The display is asked only when channel bit 0 is set, and the record is read only if the
        // command did not fail. A source state of 2 leaves all the switching below undone.
        const bool first_kept = (qv & 1) && VQP_display_cmd(DISP_CMD_INFO, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(&info))) >= 0 &&
                                info.video_src == 2;
        if (!first_kept) {
            // Modes below 101 switch the display in their last phase only. Modes from 101 up also
            // switch it between phases, where it goes to hold.
            if (m < 101 && last) {
                if (zoom) {
                    video_source(qv & 2, DISP_SRC_HOLD);
                    log_printf("****(2.1), %d ", qv >> 1 & 1);
                    log_printf("****(3.1), %d ", qv & 1);
                } else {
                    video_source(qv, DISP_SRC_LIVE);
                    log_printf("****(2.2), %d ", qv >> 1 & 1);
                    log_printf("****(3.2), %d ", qv & 1);
                }
            } else if (m >= 101 && last) {
                video_source(qv, zoom ? DISP_SRC_HOLD : DISP_SRC_LIVE);
                if (zoom)
                    log_printf("****(0.2)");
                else
                    log_printf("****(0.2), %d %d ", qv & 1, qv >> 1 & 1);
            } else if (m >= 101) {
                video_source(qv, DISP_SRC_HOLD);
                log_printf("****(1.5), %d %d", qv & 1, qv >> 1 & 1);
            }
        }
    }
    if (in.cap_mode == 111 && c.phase_index == 0 && (c.progress & PHOTO_PROGRESS_TWO_FRAME_HDR))
        shdr_pace(in, msg);
    if (in.cap_mode == 9 && c.qv_count < in.sp.frame_count) {
        if (photofctl_run_callbacks(in, POSTPROC_YUV) == 0) {
            clean_picture(in.sp.screen_base, in.sp.screen_pitch, in.sp.screen_h);
        }
        c.qv_count++;
        // The last quick-view frame of mode 9 ends the selection, refills the queue count from
        // sel_total and queues the advance that raw_selection left out.
        if (c.qv_count >= in.sp.frame_count) {
            c.sel_ctl = PHOTO_SEL_END;
            c.queue_len = c.sel_total;
            photofctl_queue_self(&in, MSG_ADVANCE);
        }
    }
    return 0;
}

}  // namespace

// Returns -1 for a message that is not a picture event, otherwise the handler's result. Capture
// complete and the helper picture also get msg itself, because they can be parked and sent again
// under that number.
int photofctl_picture_event(photo_instance &in, UW msg)
{
    switch (msg) {
    case RAW_IMAGE_CAPTURE_START: return on_capture_start(in);
    case RAW_IMAGE_DATA_READY: return on_raw_ready(in);
    case RAW_IMAGE_CAPTURE_COMPLETE: return on_capture_complete(in, msg);
    case YUV_IMAGE_DATA_READY: return on_yuv_ready(in);
    case JPEG_IMAGE_DATA_READY: return on_jpeg_ready(in);
    case HDR_IMAGE_STEP: return on_hdr_ready(in);
    case STILL_HELPER_PICTURE: return on_preview_a(in, msg);
    default: return -1;
    }
}
