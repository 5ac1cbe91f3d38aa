// The playback snapshot's recorder control: the state transition and the message handler of the
// playback-photo recorder's pipe, which the recorder calls as that pipe's flow control. A capture
// takes the paused movie's decoded picture: a picture object sized from the bit-stream pool, the
// capture request handed to the recorder's mux set-up, then the recorder's capture set-up, which
// starts the DSP's capture on decode.
#include <string.h>

#include <itron.h>

#include "core/heap.h"
#include "core/print.h"
#include "dsp/iavobj.h"
#include "mwsys/msgmgr.h"
#include "player/plyr_snapshot.h"
#include "recorder/mmgr.h"
#include "recorder/plyrphoto_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/recorder.h"
#include "zq4/dsp_bits.h"

namespace {

constexpr UB ST_IDLE = 0, ST_CAPTURE = PBSNAP_STATE_CAPTURE;
constexpr UW MMGR_IDLE_BIT = 1;                    // the pipe's bit of the mux manager's event flag
constexpr UW STM_FLAG_DONE = 0x2000u;              // released after a transition that asks for it
constexpr UW CAPTURE_DONE = UNSAVED_OVER_THRESHOLD_C;   // the DSP's notice at the capture's end
constexpr UW BITS_ALIGN = 4096, BITS_MAX = 0x3fffffffu;
constexpr UW DESC_ENTRIES = 2048;
constexpr UH THUMB_W_DEFAULT = 320, THUMB_H_DEFAULT = 240;
constexpr UW SIZE_FLAG_DEFAULT_THUMB = 9;
constexpr UW KIND_PHOTO = 3, KIND_THM_PLAIN = 2;

UW pipe_of(const plyrphoto_instance &in) { return plyrphoto_pipe_of(in.index); }
INT wait_limit() { return G_recorder.stm_wait_timeout; }

// The mux manager's bit of the pipe: waited for (and so cleared), then set again for the others.
void mux_idle(const plyrphoto_instance &in)
{
    const UW pipe = pipe_of(in);
    recorder_mmgr_wait_flags(MMGR_IDLE_BIT, wait_limit(), pipe);
    recorder_mmgr_set_flags(MMGR_IDLE_BIT, pipe);
}

UW bits_size(UW configured)
{
    T_RMPL r{};
    const UW largest = ref_mpl(mpl_get_id(MPL_IDX_BITS_FIFO), &r) == E_OK ? static_cast<UW>(r.fblksz) : 0;
    UW size = configured < largest ? configured : largest;
    size &= ~(BITS_ALIGN - 1);
    return size > BITS_MAX ? BITS_MAX & ~(BITS_ALIGN - 1) : size;
}

void build_request(const plyrphoto_instance &in, UW n, plyrphoto_cap_request &rq)
{
    const plyrphoto_pipe_cfg &c = *in.cfg;
    memset(&rq, 0, sizeof rq);
    rq.iav = static_cast<UW>(c.iav);
    rq.pipe = n;
    const bool swap = c.rotation == 1 || c.rotation == 2;
    rq.pic_w = swap ? c.pic_h : c.pic_w;
    rq.pic_h = swap ? c.pic_w : c.pic_h;
    rq.size_a = c.size_a, rq.size_b = c.size_b;
    if (c.thumb_w == 0 || c.thumb_h == 0) {
        rq.thumb_w = THUMB_W_DEFAULT, rq.thumb_h = THUMB_H_DEFAULT;
        rq.size_flag = SIZE_FLAG_DEFAULT_THUMB;
    } else {
        rq.thumb_w = c.thumb_w, rq.thumb_h = c.thumb_h;
    }
    rq.words[0] = in.cfg_words[0], rq.words[1] = in.cfg_words[1];
    rq.max_bits = c.max_bits;
    memcpy(rq.cap_words, c.cap_words, sizeof rq.cap_words);
    memcpy(rq.target, in.target, sizeof rq.target);
    rq.kind = KIND_PHOTO;
    if (strncmp(in.target, "THM", sizeof in.target) == 0 && c.quality != -1)
        rq.kind = c.quality != 0 ? KIND_PHOTO : KIND_THM_PLAIN;
}

void drop_object(plyrphoto_instance &in)
{
    if (in.cfg && in.cfg->iav > 0) iavobj_delete(static_cast<UW>(in.cfg->iav));
    if (in.cfg) in.cfg->iav = -1;
}

// Idle to capturing; a step that fails gives the picture object back and leaves the pipe idle.
int start_capture(plyrphoto_instance &in, UW n)
{
    mux_idle(in);
    if (!in.cfg) {
        log_printf("plyrphotorec_transit: pipe %u has no capture configuration", static_cast<unsigned>(n));
        return -1;
    }
    const UW size = bits_size(in.cfg->max_bits);
    const int id = size ? iavobj_create(size, DESC_ENTRIES * BITS_INFO_SIZE) : 0;
    if (id <= 0) {
        log_printf("plyrphotorec_transit: no picture object of %u bytes", static_cast<unsigned>(size));
        return -1;
    }
    in.cfg->iav = id;
    plyrphoto_cap_request rq;
    build_request(in, n, rq);
    if (plyrphotorec_mux_setup(&rq) < 0 || rec_capture_tbl_reset() < 0 || rec_capture_setup(in.kind, &rq) < 0) {
        drop_object(in);
        return -1;
    }
    return 0;
}

plyrphoto_instance *pipe_at(UW n)
{
    plyrphoto_instance *in = plyrphoto_inst(n);
    return in && in->in_use ? in : nullptr;
}

}  // namespace

extern "C" int plyrphotorec_transit(UW target, UW flags, UW n)
{
    plyrphoto_instance *inp = pipe_at(n);
    if (!inp) return -1;
    plyrphoto_instance &in = *inp;
    int r = -1;
    if (in.state == ST_IDLE && target == ST_CAPTURE && start_capture(in, n) == 0) {
        in.state = ST_CAPTURE;
        r = 0;
    }
    if (!(flags & PBSNAP_FLAG_QUIET)) mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + in.state, 0, 0);
    if (flags & PBSNAP_FLAG_RELEASE) plyrphoto_recorder_impl_ops.set_event(n, STM_FLAG_DONE);
    return r;
}

extern "C" int plyrphotorec_handler(UW msg, UW param, UW n)
{
    plyrphoto_instance *inp = pipe_at(n);
    if (!inp) return -1;
    plyrphoto_instance &in = *inp;
    switch (msg) {
    case SMSG_CONFIG: {
        if (plyrphoto_recorder_impl_ops.wait_event(n, REC_EVT_STM_LOCK, wait_limit()) != 0) return -1;
        const int r = plyrphotorec_transit(param & 0xffffu, param & 0x00ff0000u, n);
        plyrphoto_recorder_impl_ops.set_event(n, REC_EVT_STM_LOCK);
        return r;
    }
    case CAPTURE_DONE:
        mw_msgmgr_post(HMSG_UNSAVED_OVER, 0, 0);
        return plyrphotorec_transit(ST_IDLE, PBSNAP_FLAG_QUIET | PBSNAP_FLAG_RELEASE, n);
    case RECORDER_NOTIFY_STORAGE_FULL:
        mw_msgmgr_post(HMSG_STORAGE_FULL, 0, 0);
        return plyrphotorec_transit(ST_IDLE, PBSNAP_FLAG_QUIET | PBSNAP_FLAG_RELEASE, n);
    case RECORDER_NOTIFY_PHOTO_REACH_NUMBER:
        mux_idle(in);
        in.state = ST_IDLE;
        drop_object(in);
        return 0;
    case RECORDER_NOTIFY_STORAGE_IO_ERROR: mw_msgmgr_post(HMSG_STREAM_ERROR, 0, 0); return 0;
    default: return -1;
    }
}

extern "C" void plyr_snapshot_register(void) { plyrphoto_fctl_register(plyrphotorec_handler); }
