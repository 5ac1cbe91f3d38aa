// Benchmarks of the video outputs (not tests): the virtual seconds per wall second of a camera
// whose outputs pace by the board's rate (as before they ran by their register images) and of
// one with both outputs at 60 Hz by their images with the software PLL's interrupts attached,
// and the screenshot's wall time beside ImageMagick's convert of the same RGB frame to PNG (in
// the bench's process; then the screenshot's PNG writing as a whole process, alternately with
// convert); the virtual time from an HDMI plug to the sink's first frame with its InfoFrames.
#include <gtest/gtest.h>

#include <peripheral/gpio.h>
#include <peripheral/idc.h>
#include <peripheral/irq.h>
#include <peripheral/peripheral.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/bench_proc.h"
#include "testsupport/tool_judge.h"
#include "soc/actions.h"
#include "soc/hdmi_tx.h"
#include "vout/hdmi_drv.h"
#include "vout_model_fixture.h"

using namespace dsptest;

namespace {

double wall_now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

constexpr int span_s = 600;
double board_rate_vps;

// Virtual seconds per wall second over span_s of virtual time from now.
double measure()
{
    const double w0 = wall_now();
    const soc::sim_time v0 = soc::now();
    for (int i = 0; i < span_s; i++) dly_tsk(1000);
    return double(soc::now() - v0) / 1e9 / (wall_now() - w0);
}

TEST_F(VoutPicture, BoardRateOutputs)
{
    static double vps;
    go_long([this] {
        up();
        layer_up();
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        dly_tsk(100);
        vps = measure();
    }, span_s + 60);
    board_rate_vps = vps;
    std::printf("vout: VOUT-only camera, outputs at the board's rate: %.0f virtual s per wall s\n", vps);
}

// The PNG-writing process of the comparison: VOUT_BENCH_PNG="RAW W H OUT", the screenshot's writer
// turning the RGB frame in RAW into OUT.
TEST(VoutPng, DISABLED_WriteOnly)
{
    const char *arg = std::getenv("VOUT_BENCH_PNG");
    ASSERT_NE(arg, nullptr);
    char raw[4096], out[4096];
    uint32_t w = 0, h = 0;
    ASSERT_EQ(std::sscanf(arg, "%4095s %u %u %4095s", raw, &w, &h, out), 4);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    std::ifstream f(raw, std::ios::binary);
    ASSERT_TRUE(f.read(reinterpret_cast<char *>(rgb.data()), std::streamsize(rgb.size())));
    ASSERT_EQ(soc::dsp_model_write_png(rgb, w, h, out), "");
}

TEST_F(VoutPicture, BothOutputsByTheirImagesWithThePllAndScreenshots)
{
    static double vps;
    static std::vector<double> shot_s, convert_s, ratio;
    static std::vector<uint8_t> rgb;
    static uint32_t w, h;
    static std::string why, shot_path, raw_path, convert_path;
    static constexpr int rounds = 7;
    shot_path = tmp / "shot.png", raw_path = tmp / "frame.rgb", convert_path = tmp / "convert.png";
    go_long([this] {
        both_outputs_at_60();
        vout_hw_enable(0, 1);
        vout_hw_enable(1, 1);
        ASSERT_EQ(dsp_set_vout_restart(0), 0);
        ASSERT_EQ(dsp_set_vout_restart(1), 0);
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        dly_tsk(100);
        vps = measure();
        why = soc::dsp_model_vout_grab(1, rgb, &w, &h);
        if (!why.empty()) return;
        {
            std::ofstream f(raw_path, std::ios::binary);
            f.write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
        }
        // A warm-up of each, then screenshot and convert alternately.
        const std::string cmd = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgb:" + raw_path +
                                " " + convert_path + " 2>&1";
        for (int i = 0; i <= rounds && why.empty(); i++) {
            const double w0 = wall_now();
            why = soc::dsp_model_vout_screenshot(1, shot_path);
            const double w1 = wall_now();
            if (testsupport::tool_output(cmd).first != 0) why = "convert failed";
            const double w2 = wall_now();
            if (i) shot_s.push_back(w1 - w0), convert_s.push_back(w2 - w1), ratio.push_back((w1 - w0) / (w2 - w1));
        }
    }, span_s + 60);
    ASSERT_EQ(why, "");
    const testsupport::bench::figures s = testsupport::bench::of(shot_s), c = testsupport::bench::of(convert_s),
                                      r = testsupport::bench::of(ratio);
    std::printf("vout: both outputs at 60 Hz by their images, PLL interrupts attached: %.0f virtual s per wall s "
                "(%.2f of the board-rate figure)\n",
                vps, board_rate_vps ? vps / board_rate_vps : 0.0);
    std::printf("vout: screenshot of %ux%u in the bench's process %.1f ms (%.1f-%.1f), ImageMagick convert of the "
                "same RGB frame %.1f ms (%.1f-%.1f): ratio %.2f (%.2f-%.2f) pair by pair, %d alternating rounds, load %.1f\n",
                w, h, s.median * 1e3, s.min * 1e3, s.max * 1e3, c.median * 1e3, c.min * 1e3, c.max * 1e3, r.median, r.min,
                r.max, rounds, testsupport::bench::load_now());
    // The screenshot's PNG writing as a whole process beside convert, alternately.
    namespace bp = testsupport::bench;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string ours = "VOUT_BENCH_PNG='" + raw_path + " " + std::to_string(w) + " " + std::to_string(h) + " " +
                             shot_path + "' '" + self +
                             "' --gtest_also_run_disabled_tests --gtest_filter=VoutPng.DISABLED_WriteOnly >/dev/null 2>&1";
    const std::string theirs = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgb:" +
                               raw_path + " " + convert_path + " >/dev/null 2>&1";
    const double load0 = bp::load_now();
    const bp::pair_result p = bp::alternate(ours, theirs, rounds);
    EXPECT_TRUE(p.a.all_ok() && p.b.all_ok());
    std::printf("vout: the screenshot's PNG of the same %ux%u RGB frame as a whole process %s, ImageMagick convert %s: "
                "%.2fx convert's time (pair by pair %.2f-%.2f), medians of %d alternating runs (load average %.1f, "
                "%.1f at the end)%s\n",
                w, h, bp::seconds_text(p.a.wall()).c_str(), bp::seconds_text(p.b.wall()).c_str(), p.ratio.median,
                p.ratio.min, p.ratio.max, rounds, load0, bp::load_now(), p.a.all_ok() && p.b.all_ok() ? "" : " -- FAILED");
}

// `hdmi plug` to the sink's first frame with its InfoFrames: the hot-plug debounce (eleven equal
// samples 30 ms apart), then the check and the 1080p60 mode set with their waits, as a listener
// that starts them at once would see it.
volatile bool plugged;
void on_plug(int e) { plugged = e == 1; }

TEST_F(VoutPicture, HdmiPlugToTheFirstFrameWithItsInfoFrames)
{
    static double heard_ms, ready_ms;
    static int rc;
    go_long([] {
        irq_table_reset();
        gpio_init();
        ASSERT_EQ(idc_init(), 0);
        up();
        ASSERT_EQ(vout_register_hdmi(), 0);
        ASSERT_EQ(hdmi_dev_add_listener(1, on_plug), 0);
        dly_tsk(100);
        std::string out;
        const soc::sim_time t0 = soc::now();
        ASSERT_EQ(soc::action_run("hdmi plug", out), "");
        while (!plugged) dly_tsk(1);
        heard_ms = double(soc::now() - t0) / 1e6;
        rc = hdmi_dev_check(1);
        if (rc == 0) rc = hdmi_registry_set_mode(1, 0, 0x1009);
        while (!(soc::hdmi_sink_packet(0x82).every_frame && soc::hdmi_sink_view_now().output &&
                 !soc::hdmi_sink_view_now().av_mute))
            dly_tsk(1);
        ready_ms = double(soc::now() - t0) / 1e6;
    }, 10);
    ASSERT_EQ(rc, 0);
    std::printf("hdmi: plug to the first 1080p60 frame with its InfoFrames %.0f virtual ms (the plug heard at %.0f ms, "
                "then the check and the mode set)\n", ready_ms, heard_ms);
}

}  // namespace
