// The shutter controller's VIN interrupt handler and its small log (see rec_sh.h).
#include "mw/rec_sh.h"

#include <stdio.h>
#include <string.h>

#include <peripheral/irq.h>
#include <zq4/io.h>
#include <zq4/regs/vin.h>

namespace {

// Records each paced video input interrupt: the handler stores the frame number and time, calls
// the hook and adds a line to a ring of text that task code can copy out. Pacing in the shared
// state switches this on.
constexpr UW VIN_END_LINE = 39;

struct rec_sh_rec {
    rec_sh_state st;
    rec_sh_frame_fn hook;
    UW count;
    char log[REC_SH_LOG_LINES][REC_SH_LOG_LINE];
    UW log_wr, log_n;
};
rec_sh_rec sh;

}  // namespace

extern "C" rec_sh_state *rec_sh_state_get(void) { return &sh.st; }

// The hook, the interrupt count and the log survive a reset.
extern "C" void rec_sh_state_reset(void)
{
    rec_sh_state &s = sh.st;
    s.pacing = 0;
    s.raw_full = 0;
    s.wait_frame = 0;
    s.full_at_last = 0;
    s.irq_ms = 0;
    s.vb_gap_us = 0;
    s.frame_counter = 0;
}

extern "C" void rec_sh_set_frame_hook(rec_sh_frame_fn fn) { sh.hook = fn; }

extern "C" void rec_sh_vin_isr(void *)
{
    if (sh.st.pacing) {
        SYSTIM t{};
        get_tim(&t);
        // Read once, so the hook and the log line report the same value.
        const UB full = sh.st.raw_full;
        sh.st.frame_counter = readl(VIN_WORD(VIN_W_MIPI_FRAME_NUMBER));
        sh.st.irq_ms = t.ltime;
        sh.count++;
        // The hook runs in interrupt context, so it must not block.
        if (sh.hook) sh.hook(full, t.ltime);
        snprintf(sh.log[sh.log_wr], REC_SH_LOG_LINE, "[rec_sh]   vin irq ~~~~~~~~~ %u %d", unsigned(t.ltime), int(full));
        sh.log_wr = (sh.log_wr + 1) % REC_SH_LOG_LINES;
        if (sh.log_n < REC_SH_LOG_LINES) sh.log_n++;
    }
    // Acknowledged even when pacing is off.
    irq_ack(VIN_END_LINE);
}

extern "C" void rec_sh_vin_last(UW *frame_counter, UW *ms, UW *count)
{
    if (frame_counter) *frame_counter = sh.st.frame_counter;
    if (ms) *ms = sh.st.irq_ms;
    if (count) *count = sh.count;
}

extern "C" int rec_sh_log_get(char (*out)[REC_SH_LOG_LINE], int n)
{
    if (!out || n <= 0) return 0;
    const int have = int(sh.log_n) < n ? int(sh.log_n) : n;
    for (int i = 0; i < have; i++) {
        // Copies oldest first. With log_wr 2 and have 3, the slots are the last one, 0 and 1;
        // adding the ring size keeps the unsigned subtraction from wrapping.
        const UW at = (sh.log_wr + REC_SH_LOG_LINES - UW(have) + UW(i)) % REC_SH_LOG_LINES;
        memcpy(out[i], sh.log[at], REC_SH_LOG_LINE);
    }
    return have;
}
