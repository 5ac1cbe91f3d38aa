// The driver state word (see dsp_state.h).
#include "dsp/dsp_state.h"

#include "dsp_lock.h"

namespace {
uint16_t dsp_state;
}

extern "C" int dsp_state_test(uint32_t mask) { return (dsp_state & mask) != 0; }

extern "C" void dsp_state_set(uint32_t mask)
{
    dsp::cpu_guard lock;
    dsp_state = uint16_t(dsp_state | mask);
}
