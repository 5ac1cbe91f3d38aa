#include "system/startlog.h"

namespace {

const char *startlog_names[STARTLOG_MAX];
uint32_t startlog_n;

}  // namespace

// No lock: the log is written by the start-up sequence and the stand-ins it calls, all in task
// context or before the kernel runs, and the two stores below contain no kernel call that could
// switch tasks. Interrupt handlers never note anything here.
extern "C" void startlog_add(const char *name)
{
    if (startlog_n < STARTLOG_MAX)
        startlog_names[startlog_n] = name;
    startlog_n++;
}

extern "C" void startlog_clear(void)
{
    for (uint32_t i = 0; i < STARTLOG_MAX; i++)
        startlog_names[i] = nullptr;
    startlog_n = 0;
}

extern "C" uint32_t startlog_count(void) { return startlog_n; }

extern "C" const char *startlog_get(uint32_t i)
{
    if (i >= startlog_n || i >= STARTLOG_MAX)
        return nullptr;
    return startlog_names[i];
}
