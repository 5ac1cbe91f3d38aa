// Stopping the DSP's decoder and waiting for it to go idle, in the caller's task. Every wait is
// bounded; a time-out is logged and the caller goes on.
#include "core/print.h"
#include "dsp/iav_dec.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "player/plyr_api.h"

plyr_api_state G_plyr_api;

namespace {

constexpr int IDLE_POLLS = 5000;   // 1 ms each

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
