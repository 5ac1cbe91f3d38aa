// The CPU lock the DSP driver takes around its queues, rings and counts. The VDSP interrupt
// service calls into the same code already holding the lock, so a held lock is not taken again;
// otherwise the task or the interrupt form of the lock is used, whichever context this is.
#pragma once

#include <core/os.h>

namespace dsp {

class cpu_guard {
public:
    cpu_guard() : taken_(!abs_sns_loc()), isr_(abs_sns_ctx())
    {
        if (taken_) isr_ ? iloc_cpu() : loc_cpu();
    }
    ~cpu_guard() { release(); }
    // Ends the locked stretch early (before printing, for example).
    void release()
    {
        if (!taken_) return;
        taken_ = false;
        isr_ ? iunl_cpu() : unl_cpu();
    }
    cpu_guard(const cpu_guard &) = delete;
    cpu_guard &operator=(const cpu_guard &) = delete;

private:
    bool taken_;
    bool isr_;
};

// The system time in milliseconds (its low word, which the driver's intervals use).
inline UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

// The calling task's id; 0 in an interrupt handler.
inline ID caller_task()
{
    ID id = 0;
    if (!abs_sns_ctx()) get_tid(&id);
    return id;
}

}  // namespace dsp
