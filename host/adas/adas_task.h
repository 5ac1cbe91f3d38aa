// Runs host code that calls the ADAS library inside a task of the kernel stand-in, with RTOS
// memory pool 1 (the library's porting layer) carved from a host buffer, as on the camera.
#pragma once

#include <cstdint>
#include <functional>

namespace adas_host {

// Resets the kernel and the board's clock and interrupt controllers, starts one task that creates
// pool 1 of pool_bytes and runs fn, and returns when the task has ended. False when the kernel
// stopped (a panic or an abort) before fn returned.
bool run_in_task(uint32_t pool_bytes, const std::function<void()> &fn);

// Free bytes of pool 1 (inside run_in_task).
uint32_t pool_free_bytes();

}  // namespace adas_host
