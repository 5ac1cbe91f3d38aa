// What the message processing shares with its decode half and the status getters: the copies of
// the last encode and decode messages, the states derived from them, the message context and
// the notification helpers.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "dsp/iav_msg.h"
#include "dsp/iav_status.h"
#include "zq4/dsp_ucode.h"

namespace iavm {

// The 3A statistics entries the messages name, per kind (AAA_CFA 0, AAA_RGB 1, the types of
// get_aaa_stat_header): those of the newest message, those handed to 3A (the entries the DSP
// finished one message earlier), their last non-zero values, and copies of the headers of the
// first four entries of each FIFO, taken when the message came.
enum { AAA_CFA = AAA_CFA_TYPE, AAA_RGB = AAA_RGB_TYPE, AAA_HDR_COPIES = 4, AAA_HDR_BYTES = 128 };
// A statistics FIFO: the bits buffer of the active 3A object of a kind (modes 8 CFA, 7 RGB) when
// the message came, base 0 when there was none; `entry` is the kind's entry size.
struct aaa_area {
    UW base, len, entry;
    bool holds(UW a) const { return base && a >= base && a - base < len; }
};
struct aaa_rec {
    aaa_area area[2];
    UW cur[2], cur_size[2];
    UW ret[2], ret_size[2];
    UW nz[2], nz_size[2];
    int mode;   // the statistics mode (the pipeline kind of the last VIDEO_PREPROCESSING, 0-4)
    UB hdr[2][AAA_HDR_COPIES][AAA_HDR_BYTES];
};

// The copies: the encode message's first 252 bytes (addresses already turned into ARM
// addresses) and the decode message's fields, plus the decode side's own two.
struct enc_state_rec {
    UB msg[DSP_ENC_MSG_COPY];
    UH enc_state = 0xffff, pre_state = 0xffff, capture_state;
    UB still_cap_mode, pre_still_cap_mode;
    UW enc_op_mode;   // the working op mode
    UW start_pts = 0xffffffffu;
    iav_preproc_info sizes;
    UH screen_width, screen_height;   // the still set-up's screen size
    UH still_width, still_height;     // the still sizes (iav_set_still_sizes)
    UH piv_width, piv_height;         // the encode size of the last photo taken while recording
    UW piv_pending;                   // photos taken while recording, not yet delivered
    UB aaa_updated;                   // the 3A statistics changed during a still capture
    aaa_rec aaa;
};

struct dec_state_rec {
    UB msg[DSP_MSG_SLOT_SIZE];
    UB state = 11, pre_state = 11;
    UW decode_count;
    UW bits_fifo_length;
    UW h264_fifo;   // ARM address of the next byte the DSP reads
    UW jpeg_fifo;
};

struct ctx_rec {
    UW active[14];
    UB mode_change_flag = 1;
    UB eos_count, paused_count;
    UB trace[4];
    UW pending_eos;
    UB enc_started;
    UB enc_cycle;
    UB ain_countdown;
    H illegal_mbx;
    UB force_timer;
    UB notify_hold;
    UW eof_enable, eof_lo, eof_hi, plist_enable, plist_lo, plist_hi;
    UW last_err_count;
    UB trig_armed[2];
    UW trig_start[2], trig_len[2];
    UB err_reported;
    UW stream_count = 1;
    UW frame_rate_code = 1;
    UW pts_jumps;
    UW last_timecode;
    ID av_flag, vcap_flag, timer_flag;
    UB runout_flag[3];
};

struct acc_rec {
    UW h264, mjpeg, mjpeg_sec, mjpeg_3rd, jpeg, thumb, screen, total_still;
    UH raw, yuv, isp_last;
    UB hdr_last;
    UW image_ready_sent;
    UW enc_pic_cnt;
    UW last_preview;
};

extern enc_state_rec enc;
extern dec_state_rec dec;
extern ctx_rec ctx;
extern acc_rec acc;

inline UW em(UW off) { return dsp_rd32(enc.msg + off); }
inline UW dm(UW off) { return dsp_rd32(dec.msg + off); }

// A notification without waiting; true when it went out (or was merged into a waiting one).
bool notify(H mbx, UW id, UW p1, UW p2 = 0);
// VIDEO_DATA_READY / MJPEG_DATA_READY through the queue's merge: added to the waiting message of
// the same id while the sum stays within one second of frames. False when the queue is full (the
// caller keeps the count for the next message).
bool notify_merge(H mbx, UW id, UW count);
// Run-out check of a class (measure against param, announced once per crossing).
void runout_check(UW id, int cls, UW msg_id, UB *flag);

// The header copy of the entry at ARM address `a`, null when it is not one of the copied four.
const UB *aaa_header_at(int type, UW a);

void decode_process(UW vdec_id, UW pdec_id);
void reset_decode_copy(void);

}  // namespace iavm
