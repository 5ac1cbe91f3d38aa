// The DSP message processing of the decode mode: what the decoder consumed goes back to the
// decode object's read pointer, decoded pictures are announced to the player, errors and the
// end-of-file windows are reported, and a capture of the decoded picture yields its JPEG
// descriptors in the picture object.
#include <string.h>

#include "dsp/drvmsg.h"
#include "dsp/dsp.h"
#include "dsp/iav_audio.h"
#include "dsp/iavobj.h"
#include "iav_msg_internal.h"

namespace iavm {

namespace {

// On each DSP message of the decode mode, decode_process reports errors, fires the armed audio
// triggers and then acts on the decoder state. In the run state, run_state hands the consumed
// bytes back to the bitstream object, announces decoded pictures and checks the end windows and
// the fill threshold. A capture seen in the run, still or multi-scene state puts three picture
// descriptors and an end mark into the picture object. The prev_ counters hold the values of an
// earlier message, so what is new shows up as a difference from them.
void capture_on_decode(UW p)
{
    iav_obj o{};
    if (!p || iavobj_get(p, &o) != 0) return;
    iav_sync_param s{};
    iav_get_sync_param(IAV_SYNC_PENC, &s);
    const UW end = o.bits_limit + 1;
    const struct {
        UB type;
        UW size, start;
    } parts[] = {
        {PIC_TYPE_JPEG, dm(DM_JPEG_BITS_FIFO), o.bits_base},
        {PIC_TYPE_THUMB, dm(DM_THUMB_SIZE), end - 256000},
        {PIC_TYPE_SCREEN, dm(DM_SCREEN_SIZE), end - 204800},
    };
    for (const auto &pt : parts) {
        bits_info_t d{};
        d.frame_num = 1;
        d.pic_type = pt.type;
        d.pic_size = pt.size;
        d.start_addr = pt.start;
        iavobj_put_frame_desc(p, &d);
    }
    if (!notify(s.frame_thres.mbx_id, IMAGE_DATA_READY, 3)) iav_drvmsg_printf(IAV_ERR, "snd IMAGE_DATA_READY");
    bits_info_t eos{};
    eos.frame_num = 1;
    eos.pic_type = PIC_TYPE_JPEG;
    eos.pic_size = BI_SIZE_EOS;
    eos.start_addr = 0xffffffffu;
    iavobj_put_frame_desc(p, &eos);
    if (!notify(s.frame_thres.mbx_id, IMAGE_DATA_READY, IAV_NOTIFY_END)) iav_drvmsg_printf(IAV_ERR, "snd IMAGE_DATA_READY (EOS)");
}

UW prev_jpeg_frames, prev_captures, prev_decoded;

void run_state(UW v, UW p)
{
    // Coming from the still state the baseline restarts at 0, so a frame count of 1 in this
    // message already counts as a new capture.
    if (dec.pre_state == DEC_ST_JPEGSTILL) prev_jpeg_frames = 0;
    if (dm(DM_JPEG_FRAMES) == prev_jpeg_frames + 1) capture_on_decode(p);
    prev_jpeg_frames = dm(DM_JPEG_FRAMES);
    iav_obj o{};
    // An object with a zero ring length is passed over, as no distance can be measured on it.
    if (v && iavobj_get(v, &o) == 0 && o.bits_len) {
        const UW pos = dsp_arm_addr(dm(DM_H264_BITS_FIFO));
        // The object's read pointer moves by the distance between the decoder's present position
        // and the one kept from the last message. If nothing was consumed, both stay as they are.
        const UW used = iav_ring_dist(pos, dec.h264_fifo, o.bits_len);
        if (used) {
            iavobj_update_bits_buffer_rp(v, used);
            dec.h264_fifo = pos;
            const UW next = iavobj_get_bitsbuffer_rp(v);
            if (next != pos) iav_drvmsg_printf(IAV_ERR, "iavobj rp check fail %x != %x", next, pos);
        }
    }
    const UW pics = dm(DM_DECODED_PICS);
    // A counter below its last value has restarted, so its whole value is new: from 100 to 104
    // adds 4, from 100 to 3 adds 3.
    dec.decode_count += pics >= prev_decoded ? pics - prev_decoded : pics;
    prev_decoded = pics;
    iav_sync_param s{};
    iav_get_sync_param(IAV_SYNC_VDEC, &s);
    const H mbx = s.frame_thres.mbx_id;
    if (s.frame_thres.frames && dec.decode_count >= s.frame_thres.frames) {
        iav_drvmsg_printf(IAV_PARSE, "D: decode_count = %d", dec.decode_count);
        // The count is cleared only when the mailbox took the message; otherwise the pictures stay
        // in it and are announced with a later one.
        if (notify_merge(mbx, VIDEO_DATA_READY, dec.decode_count)) dec.decode_count = 0;
        else iav_drvmsg_printf(IAV_ERR, "WARNING: Mail box Full");
    }
    const UW pts = dm(DM_LATEST_PTS);
    // Both bounds belong to the window, and the enable flag drops at the first hit, so later
    // messages inside the same window do not report the end again.
    if (ctx.eof_enable && pts >= ctx.eof_lo && pts <= ctx.eof_hi) {
        ctx.eof_enable = 0;
        iav_drvmsg_printf(IAV_MSG, "DECODE : END of File");
        if (!notify(mbx, DECODE_END_OF_FILE, 0)) iav_drvmsg_printf(IAV_ERR, "snd msg in video decode mode");
    }
    if (ctx.plist_enable && pts >= ctx.plist_lo && pts <= ctx.plist_hi) {
        ctx.plist_enable = 0;
        iav_drvmsg_printf(IAV_MSG, "DECODE : END of plist File");
        if (!notify(mbx, DECODE_END_OF_PLIST, 0)) iav_drvmsg_printf(IAV_ERR, "snd msg in video decode mode");
    }
    // -1 means nothing was measured, while 0 is a real result and counts as below the threshold. A
    // threshold of 0 turns the check off.
    int measure = -1;
    if (s.mem_runout.type == TYPE_BITS_BUF_SIZE && v) measure = check_undecode_data_size(v);
    else if (s.mem_runout.type == TYPE_DESC_BUF_NUM && v) measure = check_avail_desc_info(v);
    if (measure >= 0 && s.mem_runout.param && UW(measure) <= s.mem_runout.param) {
        iav_drvmsg_printf(IAV_PARSE, "Bits fifo undecoded size is under threshold");
        notify_merge(mbx, VIDEO_DATA_READY, 4);
    }
}

}  // namespace

void reset_decode_copy(void)
{
    // The ring positions and length outlive the reset because run_state measures consumption from
    // h264_fifo; a zero there would falsify the next distance.
    const UW fifo = dec.h264_fifo, len = dec.bits_fifo_length, jpeg = dec.jpeg_fifo;
    dec = dec_state_rec{};
    dec.h264_fifo = fifo;
    dec.bits_fifo_length = len;
    dec.jpeg_fifo = jpeg;
    prev_jpeg_frames = prev_captures = prev_decoded = 0;
}

void decode_process(UW v, UW p)
{
    dec.state = dec.msg[DM_STATE];
    if (dm(DSP_MSG_NUM_CMDS))
        iav_drvmsg_printf(IAV_DBG, "D:cmd_echo %x cmd %d time code = %d", dm(DSP_MSG_CMD_ECHO), dm(DSP_MSG_NUM_CMDS),
                          dm(DSP_MSG_TIMECODE));
    iav_sync_param s{};
    iav_get_sync_param(IAV_SYNC_VDEC, &s);
    const UW status = dm(DM_ERROR_STATUS), count = dm(DM_ERROR_COUNT);
    // The first error is reported at once, later ones after 10 more: reported at count 5, the next
    // goes out at 15. Status and count must both return to 0 before a new error counts as a first
    // one.
    if (status && s.frame_thres.mbx_id > 0 && (!ctx.err_reported || count >= ctx.last_err_count + 10)) {
        notify(s.frame_thres.mbx_id, DECODE_ERROR, status, count);
        ctx.last_err_count = count;
        ctx.err_reported = 1;
    } else if (!status && !count) {
        ctx.err_reported = 0;
        ctx.last_err_count = 0;
    }
    const UW now = dm(DM_LATEST_PTS);
    for (UW t = 0; t < 2; t++) {
        // The test against the start comes first because the unsigned subtraction would wrap for
        // an earlier time. With start 9000 and length 300 the trigger fires from 9000 to 9300,
        // once per arming.
        if (!ctx.trig_armed[t] || now < ctx.trig_start[t] || now - ctx.trig_start[t] > ctx.trig_len[t]) continue;
        ctx.trig_armed[t] = 0;
        iav_set_audio_play_vpts(t);
    }
    switch (dec.state) {
    case DEC_ST_IDLE:
        if (dec.pre_state == DEC_ST_RUN) {
            dec.decode_count = 0;
            prev_decoded = prev_jpeg_frames = 0;
        } else {
            prev_decoded = dm(DM_DECODED_PICS);
        }
        dec.pre_state = 0;
        return;
    case DEC_ST_RUN:
        run_state(v, p);
        break;
    case DEC_ST_JPEGSTILL:
    case DEC_ST_MULTISCENE:
        // The baselines follow the counters here, so pictures decoded in these states are not
        // added to decode_count when the run state returns.
        prev_decoded = dm(DM_DECODED_PICS);
        prev_jpeg_frames = dm(DM_JPEG_FRAMES);
        if (dm(DM_JPEG_CAPTURES) == prev_captures + 1) capture_on_decode(p);
        break;
    default:
        break;
    }
    // Updated after the switch, since the still and multi-scene states compare the new count with
    // the one from before this message.
    prev_captures = dm(DM_JPEG_CAPTURES);
    dec.pre_state = dec.state;
}

}  // namespace iavm
