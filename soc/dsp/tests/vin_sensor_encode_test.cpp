// The video input paced by the OV4689 model, encoded: the pictures of a second of streaming in
// each of a set of sensor timings, written as an H.264 stream that ffprobe counts, and a turned
// chart that ffmpeg decodes upside down.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../h264_enc.h"
#include "host_tools.h"
#include "ov4689_fixture.h"
#include "soc/actions.h"
#include "testsupport/temp_dir.h"
#include "zq4/regs/vin.h"

using namespace soc::dspm;

namespace {

constexpr uint32_t W = 320, H = 176;

class VinSensorEncode : public ov4689_fixture::Ov4689Model {
protected:
    void start(uint16_t line_length, uint16_t frame_length, bool hdr, uint16_t lines = 200) {
        boot(DSP_OP_ENCODE);
        soc::advance(20 * soc::ms);
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        power();
        wr16(0x380c, line_length / 4);
        wr16(0x380e, hdr ? frame_length / 2 : frame_length);
        if (hdr) {
            ASSERT_TRUE(soc::ov4689_write_reg(0x3841, 0x03));
        }
        wr16(0x3501, uint16_t(lines * 16));
        ASSERT_TRUE(soc::ov4689_write_reg(0x3821, 0x06));
        ASSERT_TRUE(soc::ov4689_write_reg(0x0100, 1));
        namespace VC = dsp_wire::set_vin_config;
        command(VC::code, {{&VC::vin_width, W}, {&VC::vin_height, H}});
    }
    // Every capture for `t` of virtual time, encoded; the number of captures.
    size_t encode_for(soc::sim_time t, const std::string &file) {
        h264_settings s;
        s.width = W;
        s.height = H;
        s.bitrate = 1000000;
        h264_encoder e;
        EXPECT_EQ(e.open(s), "");
        std::vector<h264_picture> out;
        uint64_t seen = soc::dsp_vin_frames();
        size_t n = 0;
        const soc::sim_time end = soc::now() + t;
        while (soc::now() < end) {
            soc::advance(100 * soc::us);
            if (soc::dsp_vin_frames() == seen) continue;
            seen = soc::dsp_vin_frames();
            EXPECT_TRUE(e.encode(soc::dsp_vin_picture(seen - 1).data(), W, H, int64_t(n++) * 3000, out));
        }
        EXPECT_TRUE(e.flush(out));
        std::FILE *f = std::fopen(file.c_str(), "wb");
        EXPECT_TRUE(f);
        if (f) {
            for (const h264_picture &p : out) std::fwrite(p.bytes.data(), 1, p.bytes.size(), f);
            std::fclose(f);
        }
        return n;
    }
};

TEST_F(VinSensorEncode, ASecondOfEachTimingHasTheFramesItsPeriodGives) {
    hosttools::require({"ffprobe"});
    testsupport::temp_dir dir("vinsensor");
    struct row {
        uint16_t line_length, frame_length;
        bool hdr;
    };
    // Modes 1, 3, 9, 12 and 11 (HDR: the register holds half the frame) at a 24 MHz input.
    for (const row r : {row{5184, 1554, false}, row{10336, 1554, false}, row{3360, 797, false}, row{5184, 1863, false},
                        row{4168, 3840, true}}) {
        SCOPED_TRACE(r.line_length);
        start(r.line_length, r.frame_length, r.hdr);
        const double period = double(r.line_length) * r.frame_length / (24e6 * 20);
        EXPECT_NEAR(double(soc::ov4689_frame_period_ns()), period * 1e9, period * 1e9 * 0.001);
        const std::string f = dir.path() + "/m" + std::to_string(r.line_length) + ".h264";
        const size_t n = encode_for(soc::sec, f);
        EXPECT_NEAR(double(n), 1.0 / period, 1.0);
        EXPECT_EQ(hosttools::sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames,width,height -of csv=p=0 '" + f + "'"),
                  std::to_string(W) + "," + std::to_string(H) + "," + std::to_string(n) + "\n");
        TearDown();   // a fresh board for the next timing
        SetUp();
        ucode_placed_ = false;
    }
}

TEST_F(VinSensorEncode, ATurnedChartDecodesUpsideDown) {
    hosttools::require({"ffmpeg"});
    testsupport::temp_dir dir("vinturn");
    std::string out;
    ASSERT_EQ(soc::action_run("scene chart checker", out), "");
    start(10336, 1554, false, 900);   // just below full scale: the corner mark stands out
    // The middle half of the luma of the last decoded picture of a stream.
    auto decoded = [&](const std::string &name) {
        const std::string f = dir.path() + "/" + name + ".h264", raw = dir.path() + "/" + name + ".yuv";
        encode_for(200 * soc::ms, f);
        EXPECT_EQ(hosttools::sh("ffmpeg -v error -i '" + f + "' -f rawvideo -pix_fmt yuv420p -y '" + raw + "'"), "");
        std::vector<uint8_t> all;
        if (std::FILE *fp = std::fopen(raw.c_str(), "rb")) {
            uint8_t b[65536];
            size_t k;
            while ((k = std::fread(b, 1, sizeof b, fp)) > 0) all.insert(all.end(), b, b + k);
            std::fclose(fp);
        }
        const size_t frame = size_t(W) * H * 3 / 2;
        EXPECT_GE(all.size(), frame);
        return all.size() >= frame ? std::vector<uint8_t>(all.end() - frame, all.end() - frame + size_t(W) * H)
                                   : std::vector<uint8_t>(size_t(W) * H);
    };
    const std::vector<uint8_t> normal = decoded("normal");
    ASSERT_TRUE(soc::ov4689_write_reg(0x3820, 0x06));
    ASSERT_TRUE(soc::ov4689_write_reg(0x3821, 0x00));
    soc::advance(50 * soc::ms);
    const std::vector<uint8_t> turned = decoded("turned");
    // Inside the chart (the bars around it move), the turned picture is the normal one rotated
    // half a turn, within the coding error.
    double rotated = 0;
    size_t n = 0;
    for (uint32_t r = H / 4 + 4; r < H * 3 / 4 - 4; r++)
        for (uint32_t c = W / 4 + 4; c < W * 3 / 4 - 4; c++, n++)
            rotated += std::abs(turned[size_t(H - 1 - r) * W + (W - 1 - c)] - normal[size_t(r) * W + c]);
    EXPECT_LT(rotated / double(n), 4.0);
    // The checker is its own half turn but for its corner mark: the mark has left the top left.
    double mark = 0;
    size_t m = 0;
    for (uint32_t r = H / 4 + 1; r < H / 4 + 5; r++)
        for (uint32_t c = W / 4 + 1; c < W / 4 + 8; c++, m++)
            mark += std::abs(turned[size_t(r) * W + c] - normal[size_t(r) * W + c]);
    EXPECT_GT(mark / double(m), 8.0);
}

}  // namespace
