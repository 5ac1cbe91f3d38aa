// Runs host code that calls the ADAS library inside a task of the kernel stand-in, with RTOS
// memory pool 1 (the library's porting layer) carved from a host buffer, as on the camera.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace adas_host {

// Brings up a fresh board (DRAM, devices, UART 0 on an in-process queue) and kernel, starts one
// task that creates pool 1 of pool_bytes and runs fn, and returns when the task has ended. False
// when the kernel stopped (a panic or an abort) before fn returned.
bool run_in_task(uint32_t pool_bytes, const std::function<void()> &fn);

// What the firmware's log printed on UART 0 during the last run_in_task.
const std::string &console_text();

// Free bytes of pool 1 (inside run_in_task).
uint32_t pool_free_bytes();

}  // namespace adas_host
