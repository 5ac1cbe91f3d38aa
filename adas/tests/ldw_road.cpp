#include "ldw_road.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ldwroad {

namespace {

constexpr double pi = 3.14159265358979;

// A fixed field of noise, so that frames differ but cost no random draws.
const std::vector<int8_t> &noise_field() {
    static std::vector<int8_t> f = [] {
        std::vector<int8_t> v(1 << 20);
        uint32_t s = 12345;
        for (int8_t &x : v) {
            s = s * 1103515245u + 12345u;
            x = int8_t(int((s >> 16) & 0xff) - 128);
        }
        return v;
    }();
    return f;
}

}  // namespace

double road::fx() const { return width / (hFovDeg * pi / 180); }
double road::fy() const { return height / (vFovDeg * pi / 180); }

double road::lateral(double ms) const { return lateralOffsetM + drifted(ms); }

double road::drifted(double ms) const {
    if (ms < driftFromMs) return 0;
    const double out = driftMps * (std::min(ms, driftToMs) - driftFromMs) / 1000;
    if (ms < returnFromMs) return out;
    const double back = std::abs(driftMps) * (ms - returnFromMs) / 1000;
    return std::abs(out) <= back ? 0 : out - std::copysign(back, out);
}

bool road::column(double xM, double row, double ms, double *x) const {
    const double yh = height * horizonPercent / 100;
    if (row <= yh) return false;
    const double z = fy() * camHeightM / (row - yh);
    *x = width * vanishXPercent / 100 + fx() * (xM - lateral(ms)) / z;
    return true;
}

void road::render(double ms, uint8_t *out, int pitch) const {
    const double yh = height * horizonPercent / 100, yb = height * bottomPercent / 100;
    const double travelled = speedKmh / 3.6 * ms / 1000;
    const bool painted = !(ms >= noPaintFromMs && ms < noPaintToMs);
    const std::vector<int8_t> &nf = noise_field();
    const size_t noiseAt = size_t(ms * 7919) % (nf.size() / 2);
    std::vector<double> level(static_cast<size_t>(width));
    for (int y = 0; y < height; y++) {
        const double row = y + 0.5;
        uint8_t *o = out + size_t(pitch) * y;
        if (row <= yh + 0.5 || row >= yb) {
            std::memset(o, row >= yb ? bonnetGrey : skyGrey, size_t(width));
            continue;
        }
        const double z = fy() * camHeightM / (row - yh);
        const bool shadow = z >= shadowFromM && z < shadowToM;
        const double base = shadow ? shadowGrey : roadGrey;
        std::fill(level.begin(), level.end(), base);
        for (const paint &p : lines) {
            if (!painted) break;
            if (p.dashed && std::fmod(z + travelled, 12.0) >= 3.0) continue;
            double l = 0, r = 0;
            column(p.xM - p.widthM / 2, row, ms, &l);
            column(p.xM + p.widthM / 2, row, ms, &r);
            const double bright = base + (paintGrey - roadGrey) * (shadow ? 0.5 : 1.0);
            // Each pixel takes the share of it the paint covers.
            for (int x = std::max(0, int(std::floor(l))); x <= std::min(width - 1, int(std::floor(r))); x++) {
                const double cover = std::min(r, x + 1.0) - std::max(l, double(x));
                if (cover > 0) level[size_t(x)] += (bright - base) * cover;
            }
        }
        for (int x = 0; x < width; x++) {
            const int n = nf[(noiseAt + size_t(y) * size_t(width) + size_t(x)) % nf.size()] * noise / 128;
            o[x] = uint8_t(std::clamp(int(std::lround(level[size_t(x)])) + n, 0, 255));
        }
    }
}

void road::render_bgr(double ms, uint8_t *out, int pitch) const {
    std::vector<uint8_t> grey(size_t(width) * height);
    render(ms, grey.data(), width);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            std::memset(out + size_t(pitch) * y + size_t(x) * 3, grey[size_t(y) * width + x], 3);
}

}  // namespace ldwroad
