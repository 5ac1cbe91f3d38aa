// PWM driver start: the driver's state, its lock and its clock-change hook.
#include <string.h>

#include <system/services.h>

#include "peripheral/peripheral.h"

static_assert(sizeof(pwm_cfg) == 20, "PWM channel configuration is 20 bytes");
static_assert(sizeof(pwm_state) == 128, "PWM state is 128 bytes");

namespace {

pwm_state pwm;

// The channels' dividers were computed from the clock the driver kept: keep the new one.
void pwm_clock_changed(void *, uint32_t, uint32_t) { pwm.clock = clk_get_apb_freq(); }

}  // namespace

extern "C" void pwm_init(void)
{
    if (pwm.initialised)
        return;
    memset(&pwm, 0, sizeof pwm);
    pwm.clock = clk_get_apb_freq();
    const T_CSEM csem = {TA_TFIFO, 1, 1};
    const ER_ID sem = acre_sem(&csem);
    pwm.sem = sem > 0 ? static_cast<ID>(sem) : 0;
    clk_notify_register(pwm_clock_changed, nullptr, CLK_NOTIFY_CORE);
    pwm.initialised = 1;
}

extern "C" const pwm_state *pwm_get_state(void) { return &pwm; }
