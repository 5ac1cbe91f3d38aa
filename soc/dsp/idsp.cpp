// The DSP's image stage as the model keeps it: the batches the driver hands over, the white
// balance gains and the RGB-to-YUV matrix, applied to the picture the encoder and the display
// take (see zq4/dsp_ucode.h for the units).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codec_internal.h"
#include "idsp_internal.h"
#include "lens_internal.h"
#include "warp_internal.h"
#include "soc/bus.h"
#include "soc/cache.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_fir.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

namespace RG = dsp_wire::rgb_gain_adjustment;
namespace RY = dsp_wire::rgb_to_yuv_setup;
// The four gains in their order: red, green even, green odd, blue.
constexpr const dsp_field *RG_GAINS[4] = {&dsp_wire::dsp_field_named(RG::fields, "r_gain"),
                                          &dsp_wire::dsp_field_named(RG::fields, "g_even_gain"),
                                          &dsp_wire::dsp_field_named(RG::fields, "g_odd_gain"),
                                          &dsp_wire::dsp_field_named(RG::fields, "b_gain")};

struct colour {
    uint32_t gain[4] = {DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE};
    bool matrix_set = false;
    int32_t m[9] = {306, 601, 117, -173, -339, 512, 512, -429, -83};   // BT.601
    int32_t off[3] = {0, 0, 0};
};
colour col;
uint64_t col_gen = 0;

int32_t sext(uint32_t v, unsigned bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }
uint8_t clip(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

bool identity()
{
    for (uint32_t g : col.gain)
        if (g != DSP_RGB_GAIN_ONE) return false;
    return !col.matrix_set;
}

// The DRAM tables image commands point at, each of its documented size: it must lie in DRAM and
// have been cleaned from the processor's data cache since the processor last wrote it (else the
// DSP would read stale DRAM on the camera).
struct table_ref {
    uint32_t code;
    const dsp_field *addr;
    uint32_t size;
    const char *what;
};
namespace LF = dsp_wire::luma_sharpening_fir_config;
const table_ref TABLES[] = {
    {LF::code, &dsp_wire::dsp_field_named(LF::fields, "coeff_FIR1_addr"), dsp_fir::table_size, "FIR1 table"},
    {LF::code, &dsp_wire::dsp_field_named(LF::fields, "coeff_FIR2_addr"), dsp_fir::table_size, "FIR2 table"},
    {LF::code, &dsp_wire::dsp_field_named(LF::fields, "coring_table_addr"), dsp_fir::table_size, "coring table"},
};

void check_tables(uint32_t code, const uint8_t *c)
{
    for (const table_ref &t : TABLES) {
        if (t.code != code) continue;
        const uint32_t a = arm_of(dsp_field_get(c, *t.addr));
        if (a == 0 || !dram_span_ok(a, t.size, t.what)) continue;
        if (!cache_device_reads(a, t.size)) {
            char b[112];
            std::snprintf(b, sizeof b, "%s at 0x%08x: not cleaned since the processor wrote it", t.what, unsigned(a));
            model_error(b);
        }
    }
}

}  // namespace

void idsp_exec(uint32_t code, const uint8_t *c)
{
    check_tables(code, c);
    lens_exec(code, c);
    warp_exec(code, c);
    if (code == RG::code) {
        // (The same gains again leave the pictures made through the stage as they are.)
        for (unsigned i = 0; i < 4; i++) {
            const uint32_t g = dsp_field_get(c, *RG_GAINS[i]);
            if (g != col.gain[i]) col_gen++;
            col.gain[i] = g;
        }
    } else if (code == dsp_wire::aaa_statistics_setup::code) {
        stats_setup(c);
    } else if (code == RY::code) {
        // The coefficients are 13-bit, the Y offset 11-bit and the U and V offsets 9-bit signed
        // numbers in their 16-bit fields.
        col_gen++;
        static_assert(RY::matrix_count == std::size(colour{}.m));
        for (unsigned i = 0; i < RY::matrix_count; i++) col.m[i] = sext(dsp_field_get(c, RY::fields[RY::matrix_first + i]), 13);
        col.off[0] = sext(dsp_field_get(c, RY::y_offset), 11);
        col.off[1] = sext(dsp_field_get(c, RY::u_offset), 9);
        col.off[2] = sext(dsp_field_get(c, RY::v_offset), 9);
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
        namespace PB = dsp_wire::process_idsp_batch_cmd;
        const bool marker = code == PB::code && dsp_field_get(c, PB::idsp_cmd_buf_addr) == 0;
        run(batch + off);
        if (marker) return "";
    }
    std::snprintf(b, sizeof b, "batch at 0x%08x has no closing PROCESS_IDSP_BATCH_CMD", unsigned(batch));
    return b;
}

void idsp_colour(std::vector<uint8_t> &pic, uint32_t w, uint32_t h)
{
    lens_dsp(pic, w, h);
    if (identity() || pic.size() < size_t(w) * h * 3 / 2) return;
    // BT.601 back to RGB, the gains, then the matrix: linear in (Y, U - 128, V - 128), so one 3 x 3
    // map in 16.16 fixed point per picture, three products per sample (the encoder takes every
    // picture through here).
    const double dec[3][3] = {{1, 0, 1.402}, {1, -0.344, -0.714}, {1, 1.772, 0}};
    // (A gain beyond 16 saturates every sample anyway.)
    const double gain[3] = {std::min(double(col.gain[0]) / DSP_RGB_GAIN_ONE, 16.0),
                            std::min((double(col.gain[1]) + col.gain[2]) / (2.0 * DSP_RGB_GAIN_ONE), 16.0),
                            std::min(double(col.gain[3]) / DSP_RGB_GAIN_ONE, 16.0)};
    int64_t k[3][3];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            double v = 0;
            for (int j = 0; j < 3; j++) v += double(col.m[3 * r + j]) / DSP_RGB2YUV_ONE * gain[j] * dec[j][c];
            k[r][c] = int64_t(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
        }
    const int32_t off[3] = {col.off[0], 128 + col.off[1], 128 + col.off[2]};
    uint8_t *Y = pic.data(), *U = Y + size_t(w) * h, *V = U + size_t(w / 2) * (h / 2);
    // While no sum of products can leave 32 bits (any gain and matrix short of the extremes) the
    // same arithmetic in 32 bits, which the host's 32-bit build runs several times faster.
    int64_t top = 0;
    for (const auto &row : k)
        for (int64_t v : row) top = std::max(top, v < 0 ? -v : v);
    if (top <= (int64_t(INT32_MAX) - 65536) / (1020 + 2 * 128)) {
        int32_t q[3][3];
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) q[r][c] = int32_t(k[r][c]);
        for (uint32_t by = 0; by < h / 2; by++) {
            uint8_t *y0 = Y + size_t(2 * by) * w, *y1 = y0 + w;
            uint8_t *u_row = U + size_t(by) * (w / 2), *v_row = V + size_t(by) * (w / 2);
            for (uint32_t bx = 0; bx < w / 2; bx++) {
                const int32_t u = u_row[bx] - 128, v = v_row[bx] - 128;
                const int32_t cy = q[0][1] * u + q[0][2] * v + 32768;
                uint8_t *p[4] = {y0 + 2 * bx, y0 + 2 * bx + 1, y1 + 2 * bx, y1 + 2 * bx + 1};
                const int32_t ysum = *p[0] + *p[1] + *p[2] + *p[3];
                for (uint8_t *y : p) *y = clip(((q[0][0] * *y + cy) >> 16) + off[0]);
                u_row[bx] = clip(((q[1][0] * ysum / 4 + q[1][1] * u + q[1][2] * v + 32768) >> 16) + off[1]);
                v_row[bx] = clip(((q[2][0] * ysum / 4 + q[2][1] * u + q[2][2] * v + 32768) >> 16) + off[2]);
            }
        }
        return;
    }
    for (uint32_t by = 0; by < h / 2; by++)
        for (uint32_t bx = 0; bx < w / 2; bx++) {
            const size_t ci = size_t(by) * (w / 2) + bx;
            const int32_t u = U[ci] - 128, v = V[ci] - 128;
            const int64_t cy = k[0][1] * u + k[0][2] * v;
            int32_t ysum = 0;
            for (uint32_t q = 0; q < 4; q++) {
                uint8_t &y = Y[size_t(2 * by + q / 2) * w + 2 * bx + q % 2];
                ysum += y;
                y = clip(int32_t((k[0][0] * y + cy + 32768) >> 16) + off[0]);
            }
            U[ci] = clip(int32_t((k[1][0] * ysum / 4 + k[1][1] * u + k[1][2] * v + 32768) >> 16) + off[1]);
            V[ci] = clip(int32_t((k[2][0] * ysum / 4 + k[2][1] * u + k[2][2] * v + 32768) >> 16) + off[2]);
        }
}

bool idsp_colour_identity() { return identity() && !lens_dsp_active(); }
uint64_t idsp_colour_generation() { return col_gen + lens_generation(); }

void idsp_gains(uint32_t out[4])
{
    for (int i = 0; i < 4; i++) out[i] = col.gain[i];
}

void idsp_reset()
{
    col = colour{};
    col_gen++;
    lens_reset();
    warp_reset();
}

}  // namespace soc::dspm
