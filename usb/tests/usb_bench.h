// Figures of the two halves of the USB benchmark (the kit's and the boot loader's, two programs:
// the boot chain's platform and the main firmware's name the same functions).
#pragma once

#include <chrono>
#include <cstdint>

namespace usbbench {

constexpr uint32_t total = 8u << 20;   // bytes moved each way

struct figure {
    double virt_mbs = 0, wall_mbs = 0;
};

inline double wall_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
inline figure measure(uint64_t v0, uint64_t v1, double w0, double w1, uint32_t n) {
    figure f;
    f.virt_mbs = n / 1e6 / (double(v1 - v0) / 1e9);
    f.wall_mbs = n / 1e6 / (w1 - w0);
    return f;
}

}  // namespace usbbench
