// The DSP's image stage as the model keeps it: the batches the driver hands over, the white
// balance gains and the RGB-to-YUV matrix, applied to the picture the encoder and the display
// take (see zq4/dsp_ucode.h for the units).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "idsp_internal.h"
#include "soc/bus.h"
#include "soc/cache.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

constexpr uint32_t RGB_GAIN_ADJUSTMENT = 0x92005, RGB_TO_YUV_SETUP = 0x9200a;

struct colour {
    uint32_t gain[4] = {DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE};
    bool matrix_set = false;
    int32_t m[9] = {306, 601, 117, -173, -339, 512, 512, -429, -83};   // BT.601
    int32_t off[3] = {0, 0, 0};
};
colour col;

int32_t sext(uint32_t v, unsigned bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }
uint32_t rd16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint8_t clip(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

bool identity()
{
    for (uint32_t g : col.gain)
        if (g != DSP_RGB_GAIN_ONE) return false;
    return !col.matrix_set;
}

}  // namespace

void idsp_exec(uint32_t code, const uint8_t *c)
{
    if (code == RGB_GAIN_ADJUSTMENT) {
        for (unsigned i = 0; i < 4; i++) col.gain[i] = dsp_rd32(c + 4 + 4 * i);
    } else if (code == 0x94001) {
        stats_setup(c);
    } else if (code == RGB_TO_YUV_SETUP) {
        for (unsigned i = 0; i < 9; i++) col.m[i] = sext(rd16(c + 8 + 2 * i), 13);
        col.off[0] = sext(rd16(c + 26), 11);
        col.off[1] = sext(rd16(c + 28), 9);
        col.off[2] = sext(rd16(c + 30), 9);
        col.matrix_set = true;
    }
}

std::string idsp_walk_batch(uint32_t batch, uint32_t size, const std::function<void(uint32_t)> &run)
{
    char b[96];
    if (size < DSP_CMD_SIZE || !in_dram(batch, size)) {
        std::snprintf(b, sizeof b, "batch at 0x%08x of %u bytes lies outside DRAM", unsigned(batch), unsigned(size));
        return b;
    }
    cache_device_reads(batch, size);
    for (uint32_t off = 0; off + DSP_CMD_SIZE <= size; off += DSP_CMD_SIZE) {
        const uint8_t *c = reinterpret_cast<const uint8_t *>(uintptr_t(batch + off));
        const uint32_t code = dsp_rd32(c) & DSP_CMD_CODE_MASK;
        if (code == 0) break;   // past the commands written: the marker is missing
        const bool marker = code == DSP_PROCESS_IDSP_BATCH && dsp_rd32(c + 8) == 0;
        run(batch + off);
        if (marker) return "";
    }
    std::snprintf(b, sizeof b, "batch at 0x%08x has no closing PROCESS_IDSP_BATCH_CMD", unsigned(batch));
    return b;
}

void idsp_colour(std::vector<uint8_t> &pic, uint32_t w, uint32_t h)
{
    if (identity() || pic.size() < size_t(w) * h * 3 / 2) return;
    uint8_t *Y = pic.data(), *U = Y + size_t(w) * h, *V = U + size_t(w / 2) * (h / 2);
    const int64_t g_r = col.gain[0], g_g = (int64_t(col.gain[1]) + col.gain[2]) / 2, g_b = col.gain[3];
    const int32_t *m = col.m;
    for (uint32_t by = 0; by < h / 2; by++)
        for (uint32_t bx = 0; bx < w / 2; bx++) {
            const size_t ci = size_t(by) * (w / 2) + bx;
            const int32_t u = U[ci] - 128, v = V[ci] - 128;
            int64_t sr = 0, sg = 0, sb = 0;
            for (uint32_t k = 0; k < 4; k++) {
                uint8_t &y = Y[size_t(2 * by + k / 2) * w + 2 * bx + k % 2];
                // BT.601 back to RGB, the gains, then the matrix.
                const int32_t r = int32_t((int64_t(y * 1024 + 1436 * v) * g_r) / (1024 * DSP_RGB_GAIN_ONE));
                const int32_t g = int32_t((int64_t(y * 1024 - 352 * u - 731 * v) * g_g) / (1024 * DSP_RGB_GAIN_ONE));
                const int32_t bl = int32_t((int64_t(y * 1024 + 1815 * u) * g_b) / (1024 * DSP_RGB_GAIN_ONE));
                const int32_t rc = std::clamp(r, 0, 255), gc = std::clamp(g, 0, 255), bc = std::clamp(bl, 0, 255);
                y = clip((m[0] * rc + m[1] * gc + m[2] * bc) / DSP_RGB2YUV_ONE + col.off[0]);
                sr += rc;
                sg += gc;
                sb += bc;
            }
            const int32_t r = int32_t(sr / 4), g = int32_t(sg / 4), bl = int32_t(sb / 4);
            U[ci] = clip((m[3] * r + m[4] * g + m[5] * bl) / DSP_RGB2YUV_ONE + 128 + col.off[1]);
            V[ci] = clip((m[6] * r + m[7] * g + m[8] * bl) / DSP_RGB2YUV_ONE + 128 + col.off[2]);
        }
}

void idsp_reset() { col = colour{}; }

}  // namespace soc::dspm
