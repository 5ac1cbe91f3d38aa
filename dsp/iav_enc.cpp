// The IAV video encode API's main operations (see iav_enc.h): pre-processing and encoder set-up,
// start, stop, pause and resume of the streams, interval capture and timer mode.
#include "dsp/iav_enc.h"

#include <string.h>

#include <core/byteorder.h>
#include <core/os.h>
#include <core/print.h>

#include "dsp/brate_mon.h"
#include "dsp/cmd_enc.h"
#include "dsp/cmd_preview.h"
#include "dsp/cmd_still.h"
#include "dsp/cmd_sys.h"
#include "dsp/cmdq.h"
#include "dsp/drvmsg.h"
#include "dsp/dsp.h"
#include "dsp/dsp_cmd.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_status.h"
#include "dsp/iavobj.h"
#include "dsp/mem_budget.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "dsp_lock.h"
#include "iav_enc_internal.h"

namespace {

// These entry points turn the caller's request records into DSP commands and keep the driver's
// stream states in step with them. The multi-stream calls work on local copies, because the
// channel check and the set-up write into the records. Mode and encoder state are checked before a
// command is posted, and several calls then poll until the DSP has reached the expected state. The
// state in iav_enc_st() links the calls: the stream count and interval flags set at start decide
// what stop and resume must wait for, and the fade fields are shared with the fade code.
constexpr UW MAX_STREAMS = 3;
constexpr UW ENC_REC = 120, START_REC = 96, STOP_REC = 8, PAUSE_REC = 8, RESUME_REC = 4;
// Encode set-up record: the H.264 set-up request, then these.
constexpr UW ER_OBJ = 108, ER_PRESET = 116, ER_COUNT = 117;
constexpr UW ER_BITS_BASE = 20, ER_BITS_LIMIT = 24, ER_INFO_BASE = 28, ER_INFO_LIMIT = 32;
constexpr UW ER_BITS_START = 84, ER_INFO_START = 88;
// Start record: the H.264 encode request (80 bytes, channel, stream), then these.
constexpr UW SR_INTERVAL = 82, SR_STILL_IN_REC = 84, SR_COUNT = 88, SR_AUDIO = 89, SR_MJPEG = 92;
// Stop, pause and resume records.
constexpr UW XR_CHAN = 4, XR_STREAM = 5, XR_COUNT = 6, XR_AS_PAUSE = 7;
constexpr UW RR_STREAM = 1, RR_COUNT = 2, RR_AUDIO = 3;
constexpr UW TIMER_REC = 16, TR_NO_WAIT = 11, TR_FORCE = 12;
// Used both as a number of one-tick delays in wait_ticks and as the timeout of the timer flag
// wait.
constexpr UW WAIT_TICKS = 3000;

// The looser condition, for set-up calls, start and timer mode: a non-zero dsp_def_cfg_get() is
// accepted in place of encode mode. Stop, pause, resume and interval capture need encode mode
// itself.
bool encode_ready() { return get_dsp_operation_mode() == DSP_MODE_ENCODE || dsp_def_cfg_get(); }
bool encode_mode() { return get_dsp_operation_mode() == DSP_MODE_ENCODE; }

// Returns -1 so that a caller can log and leave in one statement. The text is itself the format
// string and gets no arguments, so it must be a plain message.
int fail(const char *msg)
{
    iav_drvmsg_printf(IAV_ERR, msg);
    return -1;
}

// The channel rule of the architecture: one channel on major 1, channels 0-7 on majors 2 and 3.
bool channels_ok(UB *chan, UW n, UW stride)
{
    UB v[2];
    dsp_get_arch_version(v);
    for (UW i = 0; i < n; i++) {
        UB &c = chan[i * stride];
        // Major 1 overwrites the channel through the reference instead of refusing it, so callers
        // must pass their own copy of the records.
        if (v[0] == 1) c = 0;
        if ((v[0] == 2 || v[0] == 3) && c > 7) {
            iav_drvmsg_printf(IAV_ERR, "ZQ5/ZQ6 support channel 0 ~ 31");
            return false;
        }
    }
    return true;
}

// Waits in one-tick steps, at most `ticks`, until done() holds.
template <typename F>
bool wait_ticks(UW ticks, F done)
{
    for (UW t = 0; t < ticks; t++) {
        if (done()) return true;
        dly_tsk(1);
    }
    // One more look after the last delay, so a condition met during that tick still counts. With 0
    // ticks this is the single check.
    return done();
}

bool all_streams_paused()
{
    const iav_enc_state &s = iav_enc_st();
    // Stream 1 is asked only when more than one stream was started; its state would otherwise be
    // meaningless here.
    return iav_get_stream_state(0) == IAV_STRM_PAUSED && (s.stream_count <= 1 || iav_get_stream_state(1) == IAV_STRM_PAUSED);
}

// Posts one command per record: one alone, several in one command-together group in `order`.
template <typename F>
int post_streams(UW n, const UW *order, F post)
{
    // A single record is always index 0 and bypasses the order table, whose rows are meant for two
    // or three streams.
    if (n == 1) return post(0);
    dsp_cmd_tg_begin();
    int rv = 0;
    // The results are ORed: a negative one sets the sign bit, so one failed post makes the total
    // negative while the remaining records are still posted.
    for (UW i = 0; i < n; i++) rv |= post(order[i]);
    dsp_cmd_tg_end();
    return rv;
}

// The caller's records copied (up to three of `size` bytes; the count in the first at `count_at`);
// the count, or 0 for more than three or a stream id above 1 at `stream_at` (when given).
UW take_records(const void *in, UW size, UW count_at, UB (*out)[8], int stream_at = -1)
{
    const UB *first = static_cast<const UB *>(in);
    // A count of 0 is read as one record, so callers with a single stream may leave the field
    // empty.
    const UW n = first[count_at] ? first[count_at] : 1;
    if (n > MAX_STREAMS) return 0;
    // The source advances by the record size and the destination by 8-byte slots. For the 4-byte
    // resume records the second half of each slot stays unset and must not be read.
    for (UW i = 0; i < n; i++) memcpy(out[i], first + i * size, size);
    if (stream_at >= 0)
        for (UW i = 0; i < n; i++)
            if (out[i][stream_at] > 1) {
                fail("support stream_id 0 ~ 1");
                return 0;
            }
    return n;
}

// The row is chosen by n == 3: two streams go 1, 0 and three go 2, 1, 0, so record 0 comes last.
// The third entry of the first row is never reached.
constexpr UW backwards[2][3] = {{1, 0, 0}, {2, 1, 0}};
constexpr UW forwards[3] = {0, 1, 2};

}  // namespace

extern "C" int set_video_preproc(const void *req_in)
{
    if (!encode_ready()) return fail("set_video_preproc API at wrong time");
    const UB *req = static_cast<const UB *>(req_in);
    iav_enc_state &s = iav_enc_st();
    const int rv = dsp_video_preprocessing(req);
    s.frame_rate_code = UH(rd_le16(req + PREPROC_REQ_VIN_FR));
    s.still_frame_rate = req[PREPROC_REQ_INPUT_FORMAT];
    // A repeat divisor of 0 counts as 1 to avoid a division by zero; code 60 with divisor 2 stores
    // 30. The value is worked out only here, so a divisor changed by set_sensor_repeat_frame takes
    // effect at the next call of this function.
    s.vin_divisor = UH(s.frame_rate_code / (s.repeat_divisor ? s.repeat_divisor : 1));
    iav_set_frame_rate_code(s.frame_rate_code);
    iav_drvmsg_printf(IAV_API, "set_video_preproc API result %d", UW(rv));
    // The capture, encode and two preview sizes are picked out of the raw request by byte offset
    // and stored for other parts of the driver.
    iav_preproc_info info;
    info.cap_width = UH(rd_le16(req + 4));
    info.cap_height = UH(rd_le16(req + 6));
    info.encode_width = UH(rd_le16(req + 8));
    info.encode_height = UH(rd_le16(req + 10));
    info.preview_width_A = UH(rd_le16(req + 20));
    info.preview_height_A = UH(rd_le16(req + 22));
    info.preview_width_B = UH(rd_le16(req + 54));
    info.preview_height_B = UH(rd_le16(req + 56));
    iav_set_preproc_info(&info);
    return rv;
}

extern "C" int set_video_encode_info(const void *recs_in)
{
    // The first record speaks for the whole call: it holds the stream count and the id of the one
    // object whose rings all the streams use.
    const UB *first = static_cast<const UB *>(recs_in);
    const UW n = first[ER_COUNT] ? first[ER_COUNT] : 1;
    if (n > MAX_STREAMS) return fail("support maximum 3 streams");
    UB recs[MAX_STREAMS][ENC_REC];
    // The ring addresses are written into this copy, so the caller's records keep their contents.
    memcpy(recs, recs_in, n * ENC_REC);
    if (!channels_ok(&recs[0][H264_ENC_REQ_CHANNEL], n, ENC_REC)) return -1;
    const UW id = dsp_rd32(first + ER_OBJ);
    iav_obj o;
    if (iavobj_get(id, &o) < 0) {
        iav_drvmsg_printf(IAV_ERR, "set_video_encode_info() fail, invalid point of bits buffer, obj_id: %u", id);
        return -1;
    }
    // The bits ring must be a whole number of 16384-byte units and the descriptor ring one of
    // 1024-byte units. A ring of 40000 bytes is refused, one of 49152 (3 units) passes.
    if (o.bits_len % 16384) {
        iav_drvmsg_printf(IAV_ERR, "encode video fifo is not multiple of %d bytes", 16384);
        return -1;
    }
    if (o.desc_len % 1024) {
        iav_drvmsg_printf(IAV_ERR, "encode video desc fifo is not multiple of %d bytes", 1024);
        return -1;
    }
    if (!encode_ready()) return fail("set_video_encode_info API at wrong time");
    iav_enc_state &s = iav_enc_st();
    s.video_obj = id;
    set_iavobj_mode(VIDEO_ENCODE_ID, id);
    // Read again after the mode change, so that the addresses below are the ones the object holds
    // in encode mode.
    iavobj_get(id, &o);
    // The ring bounds go into record 0 alone; the start positions below are written for each
    // stream.
    dsp_wr32(recs[0] + ER_BITS_BASE, o.bits_base);
    dsp_wr32(recs[0] + ER_BITS_LIMIT, o.bits_limit);
    dsp_wr32(recs[0] + ER_INFO_BASE, o.desc_base);
    dsp_wr32(recs[0] + ER_INFO_LIMIT, o.desc_limit);
    for (UW i = 0; i < n; i++) {
        // A preset record brings its own start addresses, which must not be overwritten; the
        // checks on the object's ring addresses are skipped with it.
        if (recs[i][ER_PRESET]) continue;
        if (!o.bits_base || !o.bits_limit) {
            iav_drvmsg_printf(IAV_ERR, "set_video_encode_info() fail, invalid point of bits buffer, obj_id: %u", id);
            return -1;
        }
        if (!o.desc_base || !o.desc_limit) {
            iav_drvmsg_printf(IAV_ERR, "set_video_encode_info() fail, invalid point of desc buffer, obj_id: %u", id);
            return -1;
        }
        // The streams start where the object's rings stand.
        UW bits = (iav_ring_next(o.bits_wp, o.bits_base, o.bits_limit) + 31) & ~31u;
        // Rounding up to 32 bytes can run off the end: with limit 0x1fff, a position of 0x1ff1
        // becomes 0x2000 and the stream starts at the base instead.
        if (bits >= o.bits_limit) bits = o.bits_base;
        dsp_wr32(recs[i] + ER_BITS_START, bits);
        dsp_wr32(recs[i] + ER_INFO_START, iav_ring_next(o.desc_wp, o.desc_base, o.desc_limit));
    }
    int rv = 0;
    for (UW i = 0; i < n; i++) rv |= dsp_h264_encoding_setup(recs[i]);
    iav_set_stream_count(n);
    iav_drvmsg_printf(IAV_API, "set_video_encode_info API");
    return rv;
}

extern "C" int start_video_encode(const void *recs_in)
{
    const UB *first = static_cast<const UB *>(recs_in);
    const UW n = first[SR_COUNT] ? first[SR_COUNT] : 1;
    if (n > MAX_STREAMS) return -1;
    UB recs[MAX_STREAMS][START_REC];
    memcpy(recs, recs_in, n * START_REC);
    if (!channels_ok(&recs[0][80], n, START_REC)) return -1;
    if (!encode_ready()) return fail("start_video_encode API at wrong time");
    if (get_dsp_encode_state() != ENC_IDLE_STATE) return fail("start_video_encode API at wrong encode state");
    iav_enc_state &s = iav_enc_st();
    brate_mon_set(0xff, 0, 0);
    if (s.fade_enabled) s.fade_running = 1;
    // Both words are addresses of further requests, and 0 means that there is none.
    const UW still = dsp_rd32(recs[0] + SR_STILL_IN_REC), mjpeg = dsp_rd32(recs[0] + SR_MJPEG);
    const bool interval = recs[0][SR_INTERVAL] == 1;
    // Taken before the first command is posted; read later, it could already include the new
    // frames and the wait below would miss them.
    const UW h264_before = get_total_encode_h264_cnt();
    int rv;
    // The plain case: one H.264 stream with nothing beside it needs a single command and no wait
    // for a capture.
    if (n == 1 && !interval && !still && !mjpeg) {
        rv = dsp_h264_encode(recs[0]);
        s.stream_count = 1;
    } else {
        iav_wait_vcap(1, 100);
        rv = dsp_h264_encode(recs[0]);
        for (UW i = 1; i < n; i++) rv |= dsp_h264_encode(recs[i]);
        // The number of H.264 streams decides when there are several; a single one counts as 2
        // when an MJPEG stream runs beside it. Stop and resume rely on this count through
        // all_streams_paused.
        s.stream_count = UB(n > 1 ? n : mjpeg ? 2 : 1);
        if (interval) {
            // The first word selects the step: 1 enters interval capture here, 2 takes a capture
            // in start_interval_capture and 3 leaves the mode in stop_video_encode.
            const UW ic[2] = {1, 0};
            rv |= dsp_interval_capture(ic);
            s.interval_capture = 1;
        }
        // The still-in-recording word points at the STILL_CAPTURE_IN_REC request of a photo
        // taken from the recording's first frames; it counts as one more picture to encode.
        if (still) {
            const int r = dsp_still_capture_in_rec(reinterpret_cast<const void *>(uintptr_t(still)));
            rv |= r;
            if (r >= 0) iav_add_enc_pic_cnt(1);
        }
        // The MJPEG word points at the MJPEG_ENCODE request of the stream coded beside H.264;
        // the message processing then waits for that stream's end mark too.
        if (mjpeg) {
            rv |= dsp_mjpeg_encode(reinterpret_cast<const void *>(uintptr_t(mjpeg)));
            iav_set_stream_count(s.stream_count);
        }
    }
    // Audio input is armed with 1 after a successful start and with 0 after a failed one, so the
    // call is made in both cases.
    if (recs[0][SR_AUDIO]) iav_arm_ain_start(UB(rv >= 0 ? 1 : 0));
    s.start_time = dsp::now_ms();
    iav_drvmsg_printf(IAV_API, "start_enc_time = %d", s.start_time);
    iav_drvmsg_printf(IAV_API, "start_video_encode API: stream_num %d", s.stream_count);
    // Cleared here so that the mark of an earlier stop cannot satisfy the wait in the next
    // stop_video_encode.
    iav_clr_av_flag(IAV_AV_FLG_ENC_STOPPED);
    iav_drvmsg_printf(IAV_API, "start_video_encode API result %d", UW(rv));
    // A changed frame count shows that the DSP is producing pictures of the new recording. If the
    // count was 0 beforehand, this wait is skipped.
    if (h264_before != 0 && !wait_ticks(WAIT_TICKS, [&] { return get_total_encode_h264_cnt() != h264_before; }))
        return fail("wait dsp generate encoded video frame time out");
    // Only an idle first stream moves the states to encoding; in another state they are left as
    // they are.
    if (iav_get_stream_state(0) == IAV_STRM_IDLE) {
        for (UW i = 0; i < s.stream_count; i++) iav_set_stream_state(i, IAV_STRM_ENCODING);
        iav_drvmsg_printf(IAV_API, "dsp encoded frame reset, time = %d", dsp::now_ms());
    }
    if (s.interval_capture) {
        if (polling_dsp_capture_state(0) < 0) return fail("wait dsp enter interval capture mode time out");
        iav_drvmsg_printf(IAV_API, "dsp enter interval capture mode, time = %d", dsp::now_ms());
    }
    return rv;
}

extern "C" int stop_video_encode(const void *recs_in)
{
    UB recs[MAX_STREAMS][8];
    const UW n = take_records(recs_in, STOP_REC, XR_COUNT, recs);
    if (!n) return -1;
    const UB *first = recs[0];
    if (!channels_ok(&recs[0][XR_CHAN], n, sizeof recs[0])) return -1;
    if (!encode_mode()) return fail("stop_video_encode API: DSP is not in encode mode");
    const int st = get_dsp_encode_state();
    // Paused streams are accepted as well, because the encoder need not be busy or in its pause
    // state when a paused recording is ended.
    if (st != ENC_BUSY_STATE && st != ENC_PAUSE_STATE && !all_streams_paused())
        return fail("stop_video_encode API at wrong encode state");
    // Stop as pause: the EOS the DSP writes becomes a pause marker and the file stays open. Only
    // once the stop is accepted, so that a refused stop leaves the streams as they were.
    if (first[XR_AS_PAUSE])
        for (UW i = 0; i < n; i++) iav_set_stream_state(recs[i][XR_STREAM], IAV_STRM_PAUSE_REQ);
    iav_enc_state &s = iav_enc_st();
    if (s.interval_capture) {
        // start_interval_capture raises interval_pending around its command. Leaving the mode
        // before it drops would cut into a capture still being started.
        if (!wait_ticks(WAIT_TICKS, [&] { return s.interval_pending == 0; }))
            return fail("wait last interval capture start time out");
        if (polling_dsp_capture_state(0) < 0) return fail("poll dsp capture state IDLE to issue stop time out");
        // Dropped before the leave command, so that start_interval_capture refuses new captures
        // from here on.
        s.interval_capture = 0;
        const UW ic[2] = {3, 0};
        dsp_interval_capture(ic);
        if (polling_dsp_capture_state(1) < 0) return fail("wait dsp leave interval capture time out");
    }
    if (s.fade_enabled) {
        // A fade-in is cut short, but a fade-out is waited for. That loop has no timeout: it ends
        // when iav_video_fade_step, which must be running in another context, finishes the fade
        // and clears fade_dir.
        if (s.fade_dir == 1) s.fade_dir = 0;
        while (s.fade_dir == 2) dly_tsk(1);
        s.fade_running = 0;
        s.fade_step = s.fade_steps = 0;
        // Recording the last fade as a fade-in makes the next one read the picture's colour
        // correction afresh; after a fade-out it would reuse the saved copy.
        s.last_fade_dir = 1;
    }
    const int rv = post_streams(n, backwards[n == 3], [&](UW i) { return dsp_encoding_stop(recs[i]); });
    iav_drvmsg_printf(IAV_API, "stop_video_encode API: stream_num %d", n);
    const UW type = dsp_rd32(recs[0]);
    // For types 1 to 3 the stopped flag must arrive first; other types go straight to the poll of
    // the encoder state.
    if (type >= 1 && type <= 3 && iav_wait_av_flag(IAV_AV_FLG_ENC_STOPPED) < 0) return -1;
    // Whatever the stop's kind, a DSP that goes on encoding has refused it: the caller keeps its
    // objects, and a stop as pause leaves the streams encoding.
    if (rv >= 0 && !wait_ticks(WAIT_TICKS, [] { return get_dsp_encode_state() != ENC_BUSY_STATE; })) {
        if (first[XR_AS_PAUSE])
            for (UW i = 0; i < n; i++) iav_set_stream_state(recs[i][XR_STREAM], IAV_STRM_ENCODING);
        return fail("stop_video_encode API: the DSP did not stop");
    }
    // The fade settings serve one recording. The saved colour correction is put back so that the
    // picture does not stay at the fade's last matrix.
    if (s.fade_enabled && s.fade_out_gain) {
        s.fade_enabled = 0;
        iav_fade_restore();
    }
    return rv;
}

extern "C" int pause_video_encode(const void *recs_in)
{
    UB recs[MAX_STREAMS][8];
    const UW n = take_records(recs_in, PAUSE_REC, XR_COUNT, recs, int(XR_STREAM));
    if (!n) return -1;
    if (!channels_ok(&recs[0][XR_CHAN], n, sizeof recs[0])) return -1;
    // The first word is the pause method, and 0 is refused before a stream state is touched.
    if (dsp_rd32(recs[0]) == 0) return fail("pause_video_encode() does not support pause_method = 0");
    if (!encode_mode()) return fail("pause_video_encode API: DSP is not in encode mode");
    if (get_dsp_encode_state() != ENC_BUSY_STATE) return fail("pause_video_encode API at wrong encode state");
    // Requested before the commands are posted, so that the message processing already finds the
    // request when the DSP's end mark arrives.
    for (UW i = 0; i < n; i++) iav_set_stream_state(i, IAV_STRM_PAUSE_REQ);
    const int rv = post_streams(n, backwards[n == 3], [&](UW i) { return dsp_h264_encode_pause(recs[i]); });
    iav_drvmsg_printf(IAV_API, "pause_video_encode API: stream_num %d", n);
    return rv;
}

extern "C" int resume_video_encode(const void *recs_in)
{
    UB recs[MAX_STREAMS][8];
    const UW n = take_records(recs_in, RESUME_REC, RR_COUNT, recs, int(RR_STREAM));
    if (!n) return -1;
    if (!channels_ok(&recs[0][0], n, sizeof recs[0])) return -1;
    if (!encode_mode()) return fail("resume_video_encode API: DSP is not in encode mode");
    // Resume needs both an idle encoder and paused streams: the idle state alone would also fit an
    // encoder that was never started, which start_video_encode handles.
    if (get_dsp_encode_state() != ENC_IDLE_STATE) return fail("resume_video_encode API at wrong encode state");
    if (!all_streams_paused()) return fail("encode is not paused");
    // Record 0 is resumed first, the reverse of the order used by stop and pause.
    const int rv = post_streams(n, forwards, [&](UW i) { return dsp_h264_encode_resume(recs[i]); });
    if (recs[0][RR_AUDIO]) iav_arm_ain_start(UB(rv >= 0 ? 1 : 0));
    iav_drvmsg_printf(IAV_API, "resume_video_encode API result %d", UW(rv));
    return rv;
}

extern "C" int start_interval_capture(UW param)
{
    iav_enc_state &s = iav_enc_st();
    if (!encode_mode()) return fail("start_interval_capture API at wrong time");
    if (!s.interval_capture) return fail("start_interval_capture API: dsp is not in interval capture mode");
    if (get_dsp_preproc_busy() != 0) return fail("start_interval_capture API: dsp is not in capture idle mode");
    // stop_video_encode waits for this flag to drop, so it must be cleared on each way out after
    // this point, including the timeout.
    s.interval_pending = 1;
    const UW ic[2] = {2, param};
    const int rv = dsp_interval_capture(ic);
    if (polling_dsp_capture_state(1) < 0) {
        s.interval_pending = 0;
        return fail("poll dsp interval capture time out");
    }
    s.interval_pending = 0;
    return rv;
}

extern "C" int set_video_timer_mode(const void *rec_in)
{
    if (!encode_ready()) return fail("set_video_timer_mode API at wrong time");
    UB rec[TIMER_REC];
    memcpy(rec, rec_in, TIMER_REC);
    // A non-zero force byte skips the check of the present mode, so the command is posted even if
    // the DSP is already in timer mode.
    if (!rec[TR_FORCE]) {
        const int op = get_dsp_encode_op_mode();
        if (op == TIMER_MODE) {
            iav_drvmsg_printf(IAV_API, "DSP is already in timer mode");
            // Success without a command and without a wait, since there is no mode change that
            // could raise the flag.
            return 0;
        }
        if (op != VIDEO_MODE && op != RJPEG_MODE && op != EDIT_MODE) {
            iav_drvmsg_printf(IAV_ERR, "set_video_timer_mode API should be in VIDEO_MODE or RJPEG_MODE or EDIT_MODE %x", UW(op));
            return -1;
        }
    }
    // The no-wait flag sits in the last byte of the word cleared below: read it first.
    const bool no_wait = rec[TR_NO_WAIT] != 0;
    dsp_wr32(rec + 4, 0);
    dsp_wr32(rec + 8, 0);
    const int rv = dsp_h264_enc_use_timer(rec);
    iav_drvmsg_printf(IAV_API, "set_video_timer_mode API result %d", UW(rv));
    if (no_wait) return rv;
    iav_set_enc_cycle_state(1);
    iav_drvmsg_printf(IAV_API, "wait for entering timer mode ...");
    FLGPTN got = 0;
    const ID flg = iav_timer_flag_id();
    // A missing flag (id 0) fails like a timeout, without waiting on an invalid id.
    if (!flg || twai_flg(flg, IAV_TIMER_FLG_ENTERED, TWF_ORW, &got, WAIT_TICKS) != E_OK) {
        log_printf_color(COLOR_RED, "ERR: waiting timer mode fail.");
        return -1;
    }
    iav_drvmsg_printf(IAV_API, "entering timer mode successfully");
    return rv;
}

extern "C" int polling_video_timer_mode(const void *rec)
{
    if (!encode_mode()) return fail("polling_video_timer_mode API: DSP is not in encode mode");
    // The DSP must have settled in video mode before the request, and the second poll confirms
    // timer mode even when the request itself asked not to wait.
    if (polling_dsp_enc_op_mode(VIDEO_MODE) < 0) return fail("poll dsp Video Mode to issue timer mode time out");
    const int rv = set_video_timer_mode(rec);
    iav_drvmsg_printf(IAV_API, "polling_video_timer_mode API");
    dly_tsk(1);
    if (polling_dsp_enc_op_mode(TIMER_MODE) < 0) return fail("poll dsp Timer Mode after issue timer mode time out");
    return rv;
}

// Passing through the signed 16-bit type restores the sign of an id held in 16 bits: 0xffff comes
// back as -1.
extern "C" ID get_dsp_sync_mbxid(void) { return ID(H(iav_get_dsp_sync_mbxid())); }
