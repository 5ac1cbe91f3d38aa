// Benchmark of the lens stage: virtual seconds per wall second of a 1920x1080 H.264 encode of the
// video input with the lens's shading and 500 sensor defects corrected by VIGNETTE_COMPENSATION and
// FIXED_PATTERN_NOISE_CORRECTION, beside the same encode with all of it off.
#include <cstdio>
#include <cstring>
#include <vector>

#include "encode_timing.h"
#include "dsp_model_fixture.h"
#include "soc/dsp_model.h"
#include "zq4/regs/vin.h"

using namespace soc::dspm;
using namespace dsp_model_fixture;

namespace {

// Runs one timed encode per test through a shared fixture method, and the second test sets its
// rate against the first's. With the lens on, the run gives the video input shading and defects,
// builds gain tables and a defect bitmap in DSP memory, then sends two commands that point at
// them. The rates pass between the tests through this array, so the plain test has to run first
// for the ratio to mean anything.
double g_rate[2];
// PITCH is in bytes at one bit per pixel: a 1920-pixel row fills 240 of its 256 bytes.
constexpr uint32_t W = 1920, H = 1080, TABLES = 0xc5000000u, MAP = 0xc5010000u, PITCH = 2048 / 8;

class LensBench : public DspModel {
protected:
    double run(bool lens, unsigned secs)
    {
        soc::dsp_vin_set_format({W, H, 30});
        boot(DSP_OP_ENCODE);
        soc::advance(20 * soc::ms);
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        if (lens) {
            soc::dsp_vin_set_lens_shading(true);
            soc::dsp_vin_set_sensor_defects(500, 3);
            uint16_t *t = reinterpret_cast<uint16_t *>(at(TABLES));
            // Four tables of 33 x 33 entries, 2178 bytes each, lie back to back. Gain rises by
            // column from 256 to 384, which is 1.0 to 1.5 at a gain_shift of 8.
            for (uint32_t i = 0; i < 4 * 33 * 33; i++) t[i] = uint16_t(256 + i % 33 * 4);
            // The loop below only sets bits, so the map has to start at zero.
            std::memset(at(MAP), 0, PITCH * H);
            // A defect at x 1001, y 2 sets bit 1 of byte 2 * 256 + 125 = 637.
            for (const soc::dsp_vin_defect &d : soc::dsp_vin_sensor_defects(W, H)) at(MAP)[d.y * PITCH + d.x / 8] |= uint8_t(1u << (d.x % 8));
            namespace VC = dsp_wire::vignette_compensation;
            namespace FP = dsp_wire::fixed_pattern_noise_correction;
            auto f = [](const dsp_field *fs, size_t n, const char *name) {
                for (size_t i = 0; i < n; i++)
                    if (std::strcmp(fs[i].name, name) == 0) return &fs[i];
                return static_cast<const dsp_field *>(nullptr);
            };
            const size_t nv = std::size(VC::fields), nf = std::size(FP::fields);
            command(VC::code, {{f(VC::fields, nv, "enable"), 1},
                               {f(VC::fields, nv, "gain_shift"), 8},
                               {f(VC::fields, nv, "tile_gain_addr"), dsp_addr(TABLES)},
                               {f(VC::fields, nv, "tile_gain_addr_green_even"), dsp_addr(TABLES + 2178)},
                               {f(VC::fields, nv, "tile_gain_addr_green_odd"), dsp_addr(TABLES + 2 * 2178)},
                               {f(VC::fields, nv, "tile_gain_addr_blue"), dsp_addr(TABLES + 3 * 2178)}});
            command(FP::code, {{f(FP::fields, nf, "fpn_pixel_mode"), 3},
                               {f(FP::fields, nf, "num_of_rows"), H},
                               {f(FP::fields, nf, "num_of_cols"), W},
                               {f(FP::fields, nf, "fpn_pitch"), PITCH},
                               {f(FP::fields, nf, "fpn_pixels_addr"), dsp_addr(MAP)}});
        }
        const double rate = bench::encode_1080p(secs);
        EXPECT_TRUE(soc::dsp_model_errors().empty());
        // Shading and defects are set outside the fixture object, so they are turned off here,
        // after the timed encode, to keep them out of a later run.
        soc::dsp_vin_set_lens_shading(false);
        soc::dsp_vin_set_sensor_defects(0, 0);
        return rate;
    }
};

TEST_F(LensBench, LensStageOff) { g_rate[0] = run(false, 3); }

TEST_F(LensBench, VignetteAndFpnOn)
{
    g_rate[1] = run(true, 3);
    std::printf("lens stage, 1920x1080 encode: off %.2f virtual s per wall s, shading and defects corrected by "
                "vignette compensation and FPN %.2f, ratio %.2f\n",
                g_rate[0], g_rate[1], g_rate[0] > 0 ? g_rate[1] / g_rate[0] : 0.0);
}

}  // namespace
