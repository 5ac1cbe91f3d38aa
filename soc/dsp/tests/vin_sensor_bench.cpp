// Benchmark of the sensor path: virtual seconds per wall second of a 1920x1080 H.264 encode of
// the video input, taken from the OV4689 model streaming mode 3's timing (the lit scene, a chart,
// paced by the sensor) beside the same encode from the pattern source at the VIN frame rate.
#include <chrono>
#include <cstdio>
#include <vector>

#include "../h264_enc.h"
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
        h264_settings s;
        s.width = 1920;
        s.height = 1080;
        s.bitrate = 12000000;
        s.idr_interval = 4;
        h264_encoder e;
        EXPECT_EQ(e.open(s), "");
        std::vector<h264_picture> out;
        uint64_t seen = soc::dsp_vin_frames(), n = 0;
        const soc::sim_time end = soc::now() + secs * soc::sec;
        const auto t0 = std::chrono::steady_clock::now();
        while (soc::now() < end) {
            soc::advance(soc::ms);
            if (soc::dsp_vin_frames() == seen) continue;
            seen = soc::dsp_vin_frames();
            const std::vector<uint8_t> &pic = soc::dsp_vin_picture(seen - 1);
            EXPECT_EQ(pic.size(), 1920u * 1080 * 3 / 2);
            EXPECT_TRUE(e.encode(pic.data(), 1920, 1080, int64_t(n++) * 3000, out));
            out.clear();
        }
        EXPECT_TRUE(e.flush(out));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return secs / wall;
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
