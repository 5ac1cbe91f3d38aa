// The shutter controller's VIN interrupt handler and its small log (see rec_sh.h).
#include "mw/rec_sh.h"

#include <stdio.h>
#include <string.h>

#include <peripheral/irq.h>
#include <zq4/io.h>
#include <zq4/regs/timer.h>

namespace {

constexpr UW VIN_END_LINE = 39;
constexpr UW HW_TIMER = 2;   // the free-running seconds timer

struct rec_sh_rec {
    UW hw_count, ms, count;
    char log[REC_SH_LOG_LINES][REC_SH_LOG_LINE];
    UW log_wr, log_n;
};
rec_sh_rec sh;

}  // namespace

extern "C" void rec_sh_vin_isr(void *)
{
    SYSTIM t{};
    get_tim(&t);
    sh.hw_count = readl(TIMER_BASE + TIMER_COUNTER(HW_TIMER));
    sh.ms = t.ltime;
    sh.count++;
    snprintf(sh.log[sh.log_wr], REC_SH_LOG_LINE, "[rec_sh]   vin irq ~~~~~~~~~ %u %d", unsigned(sh.hw_count),
             int(sh.ms));
    sh.log_wr = (sh.log_wr + 1) % REC_SH_LOG_LINES;
    if (sh.log_n < REC_SH_LOG_LINES) sh.log_n++;
    irq_ack(VIN_END_LINE);
}

extern "C" void rec_sh_vin_last(UW *hw_count, UW *ms, UW *count)
{
    if (hw_count) *hw_count = sh.hw_count;
    if (ms) *ms = sh.ms;
    if (count) *count = sh.count;
}

extern "C" int rec_sh_log_get(char (*out)[REC_SH_LOG_LINE], int n)
{
    if (!out || n <= 0) return 0;
    const int have = int(sh.log_n) < n ? int(sh.log_n) : n;
    for (int i = 0; i < have; i++) {
        const UW at = (sh.log_wr + REC_SH_LOG_LINES - UW(have) + UW(i)) % REC_SH_LOG_LINES;
        memcpy(out[i], sh.log[at], REC_SH_LOG_LINE);
    }
    return have;
}
