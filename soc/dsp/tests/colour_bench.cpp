// Benchmark of the colour stage: virtual seconds per wall second of a 1920x1080 H.264 encode of the
// video input with COLOR_CORRECTION's register curve, 3-D table and tone curve applied, beside the
// same encode with the colour stage at identity (no image command sent).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "encode_timing.h"
#include "dsp_model_fixture.h"
#include "soc/dsp_model.h"
#include "zq4/dsp_cc.h"
#include "zq4/regs/vin.h"

using namespace soc::dspm;
using namespace dsp_model_fixture;

namespace {

double g_rate[2], g_mean[2];
constexpr uint32_t W = 1920, H = 1080;
constexpr uint32_t REG = 0xc5000000u, CUBE = REG + 0x1000u, TONE = CUBE + dsp_cc::cube_size;

// A graded look: the register curve passes its input, the 3-D table brightens with a power curve
// and lifts saturation by a quarter, the tone curve is a smooth S.
void write_tables()
{
    for (unsigned t = 0; t < 3; t++)
        for (int n = 0; n < int(dsp_cc::reg_values); n += 2)
            wr(REG + dsp_cc::reg_third * t + 2 * n,
               uint32_t(dsp_cc::node_position(n)) | uint32_t(dsp_cc::node_position(n + 1)) << 12);
    auto ten = [](double v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 1023)); };
    for (unsigned i = 0; i < 16; i++)
        for (unsigned j = 0; j < 16; j++)
            for (unsigned k = 0; k < 16; k++) {
                const double c[3] = {std::pow(i / 15.0, 0.8), std::pow(j / 15.0, 0.8), std::pow(k / 15.0, 0.8)};
                const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
                uint32_t w = 0;
                for (unsigned q = 0; q < 3; q++) w |= ten(y + 1.25 * (c[q] - y)) << (10 * q);
                wr(CUBE + 4 * (256 * i + 16 * j + k), w);
            }
    for (unsigned i = 0; i < dsp_cc::tone_entries; i++) {
        const double x = i / 255.0, v = x * x * (3 - 2 * x);
        wr(TONE + 4 * i, ten(v) * 0x100401u);
    }
}

class ColourBench : public DspModel {
protected:
    double run(bool graded, unsigned secs)
    {
        soc::dsp_vin_set_format({W, H, 30});
        boot(DSP_OP_ENCODE);
        soc::advance(20 * soc::ms);
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        if (graded) {
            write_tables();
            namespace CC = dsp_wire::color_correction;
            auto f = [](const char *name) {
                for (const dsp_field &x : CC::fields)
                    if (std::strcmp(x.name, name) == 0) return &x;
                return static_cast<const dsp_field *>(nullptr);
            };
            command(CC::code, {{f("enable"), 1},
                               {f("multi_red"), 65536},
                               {f("multi_green"), 65536},
                               {f("multi_blue"), 65536},
                               {f("in_lookup_table_addr"), dsp_addr(REG)},
                               {f("matrix_addr"), dsp_addr(CUBE)},
                               {f("output_lookup_bypass"), 0},
                               {f("out_lookup_table_addr"), dsp_addr(TONE)}});
        }
        double mean = 0;
        unsigned n = 0;
        const double rate = bench::encode_1080p(secs, [&](const std::vector<uint8_t> &pic) {
            double sum = 0;
            for (uint32_t i = 0; i < W * H; i += 97) sum += pic[i];
            mean = sum / ((W * H + 96) / 97);
            n++;
        });
        EXPECT_TRUE(soc::dsp_model_errors().empty());
        EXPECT_GE(n, 30u * secs - 2);
        g_mean[graded] = mean;
        return rate;
    }
};

TEST_F(ColourBench, ColourStageAtIdentity) { g_rate[0] = run(false, 3); }

TEST_F(ColourBench, ToneCurveAndThreeDTableApplied)
{
    g_rate[1] = run(true, 3);
    EXPECT_GT(std::fabs(g_mean[1] - g_mean[0]), 2.0) << "the graded pictures are not the plain ones";
    std::printf("colour stage, 1920x1080 encode: at identity %.2f virtual s per wall s, register curve, 3-D table and "
                "tone curve applied %.2f, ratio %.2f\n",
                g_rate[0], g_rate[1], g_rate[0] > 0 ? g_rate[1] / g_rate[0] : 0.0);
}

}  // namespace
