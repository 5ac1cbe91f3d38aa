/*
 * Lets the test program start a task that faults by design; its argument is ignored.
 */
#pragma once

#include <itron.h>

extern "C" void null_deref_task(VP_INT arg);
