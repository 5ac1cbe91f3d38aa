// The video input paced by the OV4689 model, encoded: the pictures of a second of streaming in
// each of a set of sensor timings, written as an H.264 stream that ffprobe counts, a turned
// chart that ffmpeg decodes upside down, and the window scene through the HDR mixer.
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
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
    // The luma of the last picture of `t` of streaming, encoded into base.h264 and decoded by
    // ffmpeg into base.yuv.
    std::vector<uint8_t> decoded_luma(const std::string &base, soc::sim_time t = 200 * soc::ms) {
        const std::string f = base + ".h264", raw = base + ".yuv";
        encode_for(t, f);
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
    auto decoded = [&](const std::string &name) { return decoded_luma(dir.path() + "/" + name); };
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

namespace {

namespace HM = dsp_wire::hdr_mixer;
namespace VH = dsp_wire::video_hdr_proc_control;

// Mode 11's timing (HDR): line length 4168, frame length 3840.
constexpr uint16_t HDR_LINE = 4168, HDR_FRAME = 3840;

class VideoHdr : public VinSensorEncode {
protected:
    // The window scene at 1000 lux, still.
    static void window_scene() {
        std::string out;
        ASSERT_EQ(soc::action_run("scene chart window", out), "");
        ASSERT_EQ(soc::action_run("scene light 1000", out), "");
        ASSERT_EQ(soc::action_run("scene motion off", out), "");
    }
    // Video HDR on (a raw stack of `slices`) and the mixer's record.
    struct weights {
        uint32_t r, g, b;
    };
    void mix(uint32_t slices, uint32_t threshold, uint32_t delta, uint32_t shift = 0, weights w = {16, 16, 16}) {
        command(VH::code, {{&dsp_wire::dsp_field_named(VH::fields, "raw_slice_number"), slices}});
        command(HM::code, {{&dsp_wire::dsp_field_named(HM::fields, "mixer_mode"), 2},
                           {&dsp_wire::dsp_field_named(HM::fields, "radius"), 5},
                           {&dsp_wire::dsp_field_named(HM::fields, "luma_weight_red"), w.r},
                           {&dsp_wire::dsp_field_named(HM::fields, "luma_weight_green"), w.g},
                           {&dsp_wire::dsp_field_named(HM::fields, "luma_weight_blue"), w.b},
                           {&dsp_wire::dsp_field_named(HM::fields, "threshold"), threshold},
                           {&dsp_wire::dsp_field_named(HM::fields, "thresh_delta"), delta},
                           {&dsp_wire::dsp_field_named(HM::fields, "long_exposure_shift"), shift}});
        soc::advance(100 * soc::ms);
    }
    static std::vector<uint8_t> luma() {
        const std::vector<uint8_t> &p = soc::dsp_vin_picture(soc::dsp_vin_frames() - 1);
        return std::vector<uint8_t>(p.begin(), p.begin() + size_t(W) * H);
    }
    // The fractions of clipped pixels (Y >= 235) inside the window and of crushed ones (Y <= 20)
    // in the room left and right of it (a margin off the edges).
    static std::pair<double, double> clipped_crushed(const std::vector<uint8_t> &y) {
        size_t clip = 0, nw = 0, crush = 0, nr = 0;
        for (uint32_t r = 0; r < H; r++)
            for (uint32_t c = 0; c < W; c++) {
                const uint8_t v = y[size_t(r) * W + c];
                if (r >= H / 4 + 4 && r < H * 3 / 4 - 4 && c >= W / 4 + 4 && c < W * 3 / 4 - 4) clip += v >= 235, nw++;
                else if (c < W / 4 - 4 || c >= W * 3 / 4 + 4) crush += v <= 20, nr++;
            }
        return {double(clip) / double(nw), double(crush) / double(nr)};
    }
};

// About 9.6 ms and 1/200 of it in mode 11 (a line 17.4 us), the same in mode 3 (21.5 us).
constexpr uint16_t LONG11 = 553, SHORT11 = 2, LONG3 = 446, SHORT3 = 2;

TEST_F(VideoHdr, TheMixedStreamKeepsBothTheWindowAndTheRoom) {
    hosttools::require({"ffmpeg"});
    testsupport::temp_dir dir("vhdr");
    struct run {
        const char *name;
        bool hdr;
        uint16_t lines;
        double clipped = 0, crushed = 0;
    } runs[] = {{"hdr", true, LONG11}, {"long", false, LONG3}, {"short", false, SHORT3}};
    for (run &r : runs) {
        SCOPED_TRACE(r.name);
        window_scene();
        if (r.hdr) {
            start(HDR_LINE, HDR_FRAME, true, r.lines);
            wr16(0x350b, SHORT11 * 16);
            mix(2, 14000, 10);   // the short exposure where the long one nears full scale
        } else {
            start(10336, 1554, false, r.lines);
        }
        std::tie(r.clipped, r.crushed) = clipped_crushed(decoded_luma(dir.path() + "/" + r.name));
        ASSERT_FALSE(soc::ov4689_frames().empty());
        EXPECT_EQ(soc::ov4689_frames().back().short_lines, r.hdr ? SHORT11 : 0u);   // one exposure outside HDR
        TearDown();
        SetUp();
        ucode_placed_ = false;
    }
    std::printf("%-28s %10s %10s %10s\n", "", "HDR (11)", "long (3)", "short (3)");
    std::printf("%-28s %9.2f%% %9.2f%% %9.2f%%\n", "window clipped (Y >= 235)", 100 * runs[0].clipped, 100 * runs[1].clipped,
                100 * runs[2].clipped);
    std::printf("%-28s %9.2f%% %9.2f%% %9.2f%%\n", "room crushed (Y <= 20)", 100 * runs[0].crushed, 100 * runs[1].crushed,
                100 * runs[2].crushed);
    EXPECT_LT(runs[0].clipped, 0.02);
    EXPECT_LT(runs[0].crushed, 0.02);
    // Each single exposure loses one of them nearly whole.
    EXPECT_GT(runs[1].clipped, 0.9);
    EXPECT_LT(runs[1].crushed, 0.02);
    EXPECT_GT(runs[2].crushed, 0.9);
    EXPECT_LT(runs[2].clipped, 0.02);
}

TEST_F(VideoHdr, TheMixerFollowsItsRecord) {
    window_scene();
    start(HDR_LINE, HDR_FRAME, true, LONG11);
    wr16(0x350b, SHORT11 * 16);
    soc::advance(100 * soc::ms);
    // The sensor's frames carry both exposures, each with its gain.
    ASSERT_FALSE(soc::ov4689_frames().empty());
    EXPECT_EQ(soc::ov4689_frames().back().exposure_lines, LONG11);
    EXPECT_EQ(soc::ov4689_frames().back().short_lines, SHORT11);
    EXPECT_EQ(soc::ov4689_frames().back().short_gain, 1.0);
    const std::vector<uint8_t> lo = luma();   // no mixer yet: the long exposure alone
    wr16(0x3501, SHORT11 * 16);
    soc::advance(100 * soc::ms);
    const std::vector<uint8_t> sh = luma();   // the long exposure made as short
    wr16(0x3501, LONG11 * 16);
    soc::advance(100 * soc::ms);
    ASSERT_EQ(luma(), lo);
    // The long luma on the threshold's 14-bit scale.
    auto l14 = [](uint8_t y) { return (y - 16) * 16383.0 / 219; };
    enum class expect { long_alone, long_shifted, switched, band };
    struct row {
        const char *what;
        uint32_t slices, threshold, delta, shift;
        weights w;
        expect e;
    };
    // BT.601's weights give the colours' luma as the picture has it (the scene's light has a
    // colour cast: equal weights would not).
    const weights bt601{77, 150, 29};
    const row rows[] = {
        {"threshold 0: the frame is not mixed", 2, 0, 10, 0, bt601, expect::long_alone},
        {"one raw slice: video HDR off", 1, 14000, 10, 0, bt601, expect::long_alone},
        {"threshold above full scale: the long one shifted", 2, 16500, 0, 1, bt601, expect::long_shifted},
        {"delta 0: a hard switch inside the room", 2, 9000, 0, 0, bt601, expect::switched},
        {"no luma weights: the luma as it is", 2, 9000, 0, 0, {0, 0, 0}, expect::switched},
        {"delta 12: a band 4096 wide", 2, 8000, 12, 0, bt601, expect::band},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        mix(r.slices, r.threshold, r.delta, r.shift, r.w);
        const std::vector<uint8_t> y = luma();
        size_t wrong = 0, in_band = 0;
        for (size_t i = 0; i < y.size(); i++) {
            int want = -1;
            switch (r.e) {
            case expect::long_alone: want = lo[i]; break;
            case expect::long_shifted: want = 16 + ((lo[i] - 16) >> r.shift); break;
            case expect::switched: want = l14(lo[i]) > r.threshold + 8 ? sh[i] : l14(lo[i]) < r.threshold - 8 ? lo[i] : -1; break;
            case expect::band:
                // Inside the band the two mix in proportion to the way through it.
                if (const double a = (l14(lo[i]) - r.threshold) / (1 << r.delta); a > 0.05 && a < 0.95) {
                    want = int(std::lround(lo[i] + a * (sh[i] - lo[i])));
                    in_band++;
                } else if (a <= 0) want = lo[i];
                else if (a >= 1) want = sh[i];
                break;
            }
            if (want >= 0 && std::abs(y[i] - want) > (r.e == expect::band ? 2 : 1)) wrong++;
        }
        EXPECT_EQ(wrong, 0u);
        if (r.e == expect::band) {
            EXPECT_GT(in_band, 100u);
        }
    }
}

}  // namespace
