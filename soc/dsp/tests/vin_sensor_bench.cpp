// Benchmark of the sensor path: virtual seconds per wall second of a 1920x1080 H.264 encode of
// the video input, taken from the OV4689 model streaming mode 3's timing (the lit scene, a chart,
// paced by the sensor) beside the same encode from the pattern source at the VIN frame rate.
#include <cstdio>
#include <vector>

#include "encode_timing.h"
#include "ov4689_fixture.h"
#include "soc/actions.h"
#include "zq4/regs/vin.h"

using namespace soc::dspm;

namespace {

double g_rate[2];

class VinSensorBench : public ov4689_fixture::Ov4689Model {
protected:
    // Virtual seconds per wall second of `secs` of encoding, each capture encoded as it comes.
    double run(bool sensor, unsigned secs) {
        soc::dsp_vin_set_format({1920, 1080, 30});
        boot(DSP_OP_ENCODE);
        soc::advance(20 * soc::ms);
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        if (sensor) {
            std::string out;
            soc::action_run("scene chart colour", out);
            power();
            mode3();
            wr16(0x3501, 800 * 16);
            EXPECT_TRUE(soc::ov4689_write_reg(0x3821, 0x06));   // the normal orientation
            EXPECT_TRUE(soc::ov4689_write_reg(0x0100, 1));
            namespace VC = dsp_wire::set_vin_config;
            command(VC::code, {{&VC::vin_width, 1920}, {&VC::vin_height, 1080}});
        }
        return bench::encode_1080p(secs);
    }
};

TEST_F(VinSensorBench, PatternSource) { g_rate[0] = run(false, 4); }

TEST_F(VinSensorBench, SensorModelStreamingMode3) {
    g_rate[1] = run(true, 4);
    std::printf("vin sensor path, 1920x1080 encode: pattern source %.2f virtual s per wall s, OV4689 model "
                "(mode 3 timing, lit chart) %.2f, ratio %.2f\n",
                g_rate[0], g_rate[1], g_rate[0] > 0 ? g_rate[1] / g_rate[0] : 0.0);
}

}  // namespace
