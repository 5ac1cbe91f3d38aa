// Stopping the DSP's decoder and waiting for it to go idle, waiting for frames and for room in the
// JPEG decoder's queues, in the caller's task. Every wait is bounded; a time-out is logged and the
// caller goes on.
#include "core/os.h"
#include "core/print.h"
#include "dsp/iav_dec.h"
#include "dsp/iav_status.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "player/plyr_api.h"

plyr_api_state G_plyr_api;

namespace {

constexpr int IDLE_POLLS = 5000;   // 1 ms each
constexpr UH NO_QUEUE = 0xffff;
constexpr int QUEUE_ROUNDS = 50;
constexpr TMO FRAME_TMO = 50;

// Polls the decode state until it is 0, or 0 or 2 when keep_last; answers the last state seen.
int poll_decode_idle(bool keep_last, bool *reached)
{
    int st = get_dsp_decode_state();
    for (int i = 0; i < IDLE_POLLS; i++) {
        if (st == DEC_IDLE_STATE || (keep_last && st == DEC_IDLE_STATE_WITH_LAST_PIC)) {
            *reached = true;
            return st;
        }
        dly_tsk(1);
        st = get_dsp_decode_state();
    }
    *reached = st == DEC_IDLE_STATE || (keep_last && st == DEC_IDLE_STATE_WITH_LAST_PIC);
    return st;
}

void wait_dsp_idle()
{
    bool ok = false;
    poll_decode_idle(false, &ok);
    if (!ok) log_printf("PLYR_API: Cannot wait dsp idle!!");
}

}  // namespace

int plyr_stop_decode(int mode)
{
    const UB rec[4] = {UB(mode == PLYR_STOP_KEEP_LAST ? 1 : 0), 0, 0, 0};
    stop_video_decode(rec);
    if (mode == PLYR_STOP_KEEP_LAST) {
        bool ok = false;
        const int st = poll_decode_idle(true, &ok);
        if (!ok) log_printf("PLYR_API: Cannot wait dec idle!! (%d)", st);
    } else {
        wait_dsp_idle();
    }
    return 0;
}

int plyr_stop_decode_clear(void) { return plyr_stop_decode(PLYR_STOP_CLEAR); }

int plyr_wait_dsp_idle_once(void)
{
    if (G_plyr_api.decode_mode == 0) wait_dsp_idle();
    G_plyr_api.decode_mode = 1;
    G_plyr_api.nesting = 0;
    return 0;
}

int plyr_leave_decode_mode(void)
{
    G_plyr_api.decode_mode = 0;
    return 0;
}

int plyr_wait_frame(TMO tmo)
{
    SYSTIM t0 = {}, t1 = {};
    get_tim(&t0);
    if (iav_wait_vcap_2(1, tmo) == 0) return 0;
    get_tim(&t1);
    const UW spent = t1.ltime - t0.ltime;
    if (spent < UW(tmo)) dly_tsk(RELTIM(UW(tmo) - spent));
    return -1;
}

void plyr_jpeg_queues(UH *cabac, UH *rescale)
{
    UH c = NO_QUEUE, r = NO_QUEUE;
    if (get_jpeg_dec_queue_fullness(&c, &r) < 0) c = r = NO_QUEUE;
    *cabac = c, *rescale = r;
}

int plyr_check_jpeg_queue(UW limit)
{
    iav_wait_vcap_2(2, FRAME_TMO);
    auto over = [limit](UH v) { return v != NO_QUEUE && v > limit; };
    for (int round = 0;; round++) {
        UH cabac = 0, rescale = 0;
        plyr_jpeg_queues(&cabac, &rescale);
        if (!over(cabac) && !over(rescale)) return 0;
        if (round >= QUEUE_ROUNDS) {
            log_printf("plyr_check_jpeg_queue: waiting too long... something wrong");
            return 0;
        }
        iav_wait_vcap_2(1, FRAME_TMO);
    }
}
