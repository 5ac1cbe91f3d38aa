// What the ADAS tests share: running a body in a kernel task with pool 1, a pool that fails at a
// chosen allocation, frames the tests own, and the synthetic road the scene estimator is tried on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adas/ivadas.h"

namespace adastest {

constexpr uint32_t pool_bytes = 12u << 20;   // room for two instances at 640 x 480

// Runs fn in a task with pool 1 of pool_bytes; false when the board stopped first.
bool in_task(const std::function<void()> &fn);
// Free bytes of pool 1.
uint32_t pool_free();

// pget_mpl fails at its k-th call from now (1 = the next one), with `on` at every call from the
// k-th on, and at none with 0. Counts calls.
void fail_allocation(uint32_t k, bool on = false);
// What the firmware logged during the last in_task.
const std::string &log_text();
uint32_t allocations();
// CPU time of the calling thread, in milliseconds (for the benchmarks).
double cpu_ms();

// A luma plane the test owns; size, pitch and the rest may be set to anything.
struct frame {
    std::vector<uint8_t> bytes;
    ivAdas_Plane luma{};
    ivAdas_VideoData video{};
    frame(int w, int h, uint8_t grey = 128);
    ivAdas_VideoData *at(uint32_t ms) {
        video.timestampMs = ms;
        return &video;
    }
};

// One processed call with a manual scene's defaults: the result code and the two events.
struct step_result {
    int rc;
    ivAdas_LdwEvent *ldw;
    ivAdas_FcwEvent *fcw;
};
step_result process(ivAdas_handle *h, frame &f, uint32_t ms, const ivAdas_GpsSample *gps = nullptr);

// A pinhole camera over a flat textured road, driving straight ahead: the horizon at row
// horizonRow, the vanishing point at column vanishCol, the car's bonnet (a flat grey) from row
// bonnetRow down, the road's texture moving towards the camera at speedMps.
struct road_scene {
    int width = 432, height = 240;
    float horizonRow = 96, vanishCol = 216, bonnetRow = 180;
    float vFovDeg = 50, camHeightM = 1.35f, speedMps = 60.0f / 3.6f;
    uint8_t sky = 200, bonnet = 25;
    void render(uint32_t ms, uint8_t *out, int pitch) const;
};

}  // namespace adastest
