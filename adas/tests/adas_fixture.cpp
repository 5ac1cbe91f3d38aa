// The ADAS tests' shared pieces (see adas_fixture.h).
#include "adas_fixture.h"

#include <time.h>

#include <cmath>

#include "adas_task.h"
#include "itron.h"

namespace {
uint32_t g_calls = 0;
uint32_t g_fail_at = 0;
bool g_fail_on = false;
}  // namespace

extern "C" ER __real_pget_mpl(ID mplid, UINT blksz, VP *p_blk);
extern "C" ER __wrap_pget_mpl(ID mplid, UINT blksz, VP *p_blk) {
    ++g_calls;
    if (g_fail_at && (g_calls == g_fail_at || (g_fail_on && g_calls > g_fail_at))) return E_TMOUT;
    return __real_pget_mpl(mplid, blksz, p_blk);
}

namespace adastest {

bool in_task(const std::function<void()> &fn) {
    fail_allocation(0);
    return adas_host::run_in_task(pool_bytes, fn);
}

uint32_t pool_free() { return adas_host::pool_free_bytes(); }

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void fail_allocation(uint32_t k, bool on) {
    g_calls = 0;
    g_fail_at = k;
    g_fail_on = on;
}

const std::string &log_text() { return adas_host::console_text(); }

uint32_t allocations() { return g_calls; }

frame::frame(int w, int h, uint8_t grey) : bytes(size_t(w) * size_t(h), grey) {
    luma = ivAdas_Plane{bytes.data(), int32_t(bytes.size()), w, h, w};
    video = ivAdas_VideoData{0, &luma, nullptr};
}

step_result process(ivAdas_handle *h, frame &f, uint32_t ms, const ivAdas_GpsSample *gps) {
    ivAdas_GpsSample copy = gps ? *gps : ivAdas_GpsSample{};
    ivAdas_AuxData aux{&copy};
    step_result r{};
    r.rc = ivAdas_ProcessFrame(h, f.at(ms), gps ? &aux : nullptr, &r.ldw, &r.fcw);
    return r;
}

namespace {

// A smooth random texture on the ground plane (metres), grey levels around 120.
float hash01(int32_t x, int32_t y) {
    uint32_t v = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u;
    v ^= v >> 13;
    v *= 0x85ebca6bu;
    v ^= v >> 16;
    return float(v & 0xffff) / 65535.0f;
}

float value_noise(float x, float y) {
    // x and y stay well inside int32 here; a truncation corrected downwards is floor
    int32_t ix = int32_t(x), iy = int32_t(y);
    ix -= float(ix) > x;
    iy -= float(iy) > y;
    const float fx = float(ix), fy = float(iy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = hash01(ix, iy), b = hash01(ix + 1, iy), c = hash01(ix, iy + 1), d = hash01(ix + 1, iy + 1);
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

// Patches longer along the road than across, so that they look about square in the distance
// (a pinhole compresses the road's length), in two sizes.
float ground(float X, float Z) {
    const float n = 0.6f * value_noise(X * 3.0f, Z * 0.3f) + 0.4f * value_noise(X * 1.0f + 50, Z * 0.1f);
    return 120.0f + 56.0f * (n - 0.5f);
}

}  // namespace

void road_scene::render(uint32_t ms, uint8_t *out, int pitch) const {
    const float f = float(height) / 2.0f / std::tan(vFovDeg * 3.14159265f / 360.0f);
    const float travelled = speedMps * float(ms) / 1000.0f;
    for (int y = 0; y < height; y++) {
        uint8_t *row = out + size_t(y) * size_t(pitch);
        const float dy = float(y) + 0.5f - horizonRow;
        if (float(y) >= bonnetRow) {
            for (int x = 0; x < width; x++) row[x] = bonnet;
        } else if (dy <= 0.5f) {
            for (int x = 0; x < width; x++) row[x] = sky;
        } else {
            const float Z = f * camHeightM / dy;
            // A pixel covers this much ground along the road: average samples a quarter of the
            // texture's finest period apart, so that the far road blurs as a lens would.
            const float along = f * camHeightM / (dy - 0.5f) - f * camHeightM / (dy + 0.5f);
            const int n = along > 2.5f ? 8 : int(along / 0.8f) + 1;
            for (int x = 0; x < width; x++) {
                const float X = (float(x) + 0.5f - vanishCol) * Z / f;
                float sum = 0;
                for (int i = 0; i < n; i++) sum += ground(X, Z + travelled + along * (float(i) / float(n) - 0.5f));
                const float g = sum / float(n);
                row[x] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
            }
        }
    }
}

}  // namespace adastest
