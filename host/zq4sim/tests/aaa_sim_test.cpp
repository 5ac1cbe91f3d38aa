// The image-algorithm manager and the 3A on the booted camera: the application's image set-up
// registers the manager and the 3A service, so that the image library's start-up commands find a
// manager; the preview frames reach the 3A frame handler; a recording started on charger power
// puts the algorithm into its video mode, whose mode-flag wait finds its bit. Pointed at the grey
// chart, the booted camera's exposure loop closes: the sensor model's exposure moves frame by
// frame until it settles, ten times the light settles at a tenth of it, and the white-balance
// gains the image stage applies settle.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_tools.h"
#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

using zq4sim_test::count;

TEST(SimAaa, TheBootedCameraServesTheImageAlgorithmCommandsAndRunsItsFrameHandler) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat"}));
    testsupport::temp_dir tmp("zq4sim-aaa-");
    const std::string dir = tmp.path();
    int st;
    const std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    ASSERT_EQ(st, 0) << o;
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n@sim wait 12s\n@sim power cut\n";
    st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/err.txt");
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    const size_t app = out.find("] Application inititialization starts");
    ASSERT_NE(app, std::string::npos) << out;
    // The image set-up comes before the image library's parameter and hook commands.
    const size_t setup = out.find("] Module RESET, latency of [A/S/I/D]=", app);
    ASSERT_NE(setup, std::string::npos) << out.substr(app);
    EXPECT_EQ(count(out.substr(setup), "No Image algo manager was registered."), 0u) << out.substr(setup);
    EXPECT_NE(out.find("IA.vin_valid", setup), std::string::npos) << out.substr(setup);
    // The frame handler runs on every preview frame; without the statistics the video pipeline
    // set-up has not asked for yet it passes them, saying so once.
    // (The tuning tables' hand-over to the 3A service still finds these four entries missing.)
    size_t handover = 0;
    for (const char *m : {"3A service not built (channel 0 parameters)", "3A service not built (3A set-up)",
                          "3A service not built (video adjustment count)", "3A service not built (adjustment re-initialisation)"})
        handover += count(out, m);
    EXPECT_EQ(count(out, "3A service not built"), handover) << out;
    EXPECT_EQ(count(out, "] AAA statistics is not ready!"), 1u) << out;   // the first preview frame only
    EXPECT_EQ(out.find("ae algorithm initial error"), std::string::npos) << out;
    // The recording's algorithm restarts (video mode 2 and its flag) are served.
    EXPECT_NE(out.find("cur_state = STM_MRECORD"), std::string::npos) << out;
    EXPECT_EQ(out.find("img_ia wait flag failed"), std::string::npos) << out;
}

// One frame of the sensor model's listing ("ov4689 frame N START_NS LINES EXPOSURE_S GAIN").
struct sensor_frame {
    unsigned long long n = 0, start_ns = 0;
    double exposure = 0;   // exposure time x gain
};

// The frames of each "ov4689 frames" listing, in the order the monitor printed them (a listing
// ends at the first line that is not a frame).
std::vector<std::vector<sensor_frame>> listings(const std::string &mon)
{
    std::vector<std::vector<sensor_frame>> all;
    std::istringstream in(mon);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        sensor_frame f;
        unsigned lines = 0;
        double s = 0, gain = 0;
        if (std::sscanf(line.c_str(), "ov4689 frame %llu %llu %u %lf %lf", &f.n, &f.start_ns, &lines, &s, &gain) == 5) {
            if (!inside) all.emplace_back();
            inside = true;
            f.exposure = s * gain;
            all.back().push_back(f);
        } else {
            inside = false;
        }
    }
    return all;
}

// The relative spread (max / min - 1) of the exposures of the last k frames.
double spread(const std::vector<sensor_frame> &f, size_t k)
{
    double lo = 1e9, hi = 0;
    for (size_t i = f.size() - k; i < f.size(); i++) lo = std::min(lo, f[i].exposure), hi = std::max(hi, f[i].exposure);
    return lo > 0 ? hi / lo - 1 : 1e9;
}

// The booted camera (charger power, the 8-bit OSD on a TV) with a fresh 4 GB card, given `input`
// on its console: what it printed (out) and what the board's monitor said (mon).
void booted(const char *name, const std::string &input, std::string *out, std::string *mon)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat"}));
    testsupport::temp_dir tmp(std::string("zq4sim-aaa-") + name + "-");
    const std::string dir = tmp.path();
    int st;
    const std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    ASSERT_EQ(st, 0) << o;
    std::ofstream(dir + "/in.txt") << input;
    // (The image set-up starts the sensor's video mode at boot by default; the time-out only guards a hang.)
    st = std::system(("cd '" + dir + "' && timeout 900 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " --cmdline 'osd=8bit osd=tv_full' < in.txt > out.txt 2> err.txt").c_str());
    *mon = zq4sim_test::read_file(dir + "/err.txt");
    *out = zq4sim_test::read_file(dir + "/out.txt");
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << *mon;
}

TEST(SimAaa, TheBootedCamerasExposureSettlesOnTheGreyChartAndFollowsTheLight) {
    std::string out, mon;
    ASSERT_NO_FATAL_FAILURE(booted("loop",
                                   "@sim usb plug charger\n@sim scene chart grey\n@sim wait 9s\n@sim ov4689 frames\n"
                                   "@sim idsp gains\n@sim wait 1s\n@sim idsp gains\n@sim scene light 4000\n"
                                   "@sim wait 2s\n@sim ov4689 frames 30\n@sim power cut\n",
                                   &out, &mon));
    // The preview's set-up reaches the DSP whole: the VIN window, the statistics and the zoom.
    for (const char *gone : {"VIN capture window refused", "statistics enable refused", "ZELV_DZOOM not built",
                             "Cannot get sensor preview info", "VIN - NULL function is called!!",
                             "ERROR!!!! sensor mode invalid!!!!"})
        EXPECT_EQ(out.find(gone), std::string::npos) << gone;
    // The default record resolution's mode: the OV4689's full 2688 x 1512 at 30 frames (mode 20)
    // for 1920 x 1080 at 30 frames.
    EXPECT_NE(out.find("Select Video Source: 0x14"), std::string::npos) << out;

    const auto l = listings(mon);
    ASSERT_EQ(l.size(), 2u) << mon;
    const std::vector<sensor_frame> &dim = l[0], &bright = l[1];
    ASSERT_GE(dim.size(), 100u);   // the frames since the preview restarted the stream
    ASSERT_EQ(bright.size(), 30u);
    // While it converges the exposure changes from one frame to the next: a run of at least five
    // frames each unlike the one before, and many values on the way.
    size_t run = 0, best = 0, changes = 0;
    for (size_t i = 1; i < dim.size(); i++) {
        const bool changed = std::fabs(dim[i].exposure - dim[i - 1].exposure) > 1e-9;
        changes += changed;
        run = changed ? run + 1 : 0;
        best = std::max(best, run);
    }
    EXPECT_GE(best, 5u);
    EXPECT_GE(changes, 10u);
    // Then it rests: the last 40 frames within 2 %, none of them dark or at the sensor's limit.
    EXPECT_LT(spread(dim, 40), 0.02);
    EXPECT_GT(dim.back().exposure, 1e-3);
    EXPECT_LT(dim.back().exposure, 1.0 / 30);
    // Ten times the light: the same luma target at a tenth of the exposure, and at rest.
    EXPECT_LT(spread(bright, 30), 0.02);
    EXPECT_NEAR(dim.back().exposure / bright.back().exposure, 10.0, 1.5);
    // The sensor streams 30000/1001 frames a second throughout (virtual time, to the nanosecond).
    for (size_t i = 1; i < bright.size(); i++)
        EXPECT_NEAR(double(bright[i].start_ns - bright[i - 1].start_ns), 1e9 * 1001 / 30000, 1.0) << i;
    // The white balance sent its gains and they rest: one second apart, within 1 %, and not unity.
    unsigned g[2][4] = {}, one = 0;
    size_t at = 0;
    for (auto &gi : g) {
        at = mon.find("idsp gains ", at);
        ASSERT_NE(at, std::string::npos) << mon;
        ASSERT_EQ(std::sscanf(mon.c_str() + at, "idsp gains %u %u %u %u (one %u)", &gi[0], &gi[1], &gi[2], &gi[3], &one), 5);
        at++;
    }
    for (int c = 0; c < 4; c++) EXPECT_NEAR(double(g[1][c]) / g[0][c], 1.0, 0.01) << c;
    EXPECT_TRUE(g[1][0] != one || g[1][3] != one) << "the white balance sent its gains";
}

// The "idsp gains" line of the monitor from `at` on: red, green even, green odd, blue; `at` moves past it.
bool gains_at(const std::string &mon, size_t &at, unsigned g[4])
{
    unsigned one = 0;
    at = mon.find("idsp gains ", at);
    if (at == std::string::npos) return false;
    const bool ok = std::sscanf(mon.c_str() + at, "idsp gains %u %u %u %u (one %u)", &g[0], &g[1], &g[2], &g[3], &one) == 5;
    at++;
    return ok;
}

// The white balance follows the light's colour: the booted camera on the grey chart under four
// lights, each given six seconds. Under the characterised lights (6500, 4000 and 2800 K) the
// gains the image stage applies come within the white regions' spread (8 %) of those that make
// the grey neutral, the inverse of the sensor's raw R/G and B/G under that light (the scene
// model's daylight locus: the lights' G/R and G/B x 4096), the red gain falling and the blue gain
// growing as the light warms; 5500 K (between two characterised lights) is told from 6500 K.
TEST(SimAaa, TheBootedCamerasWhiteBalanceFollowsTheColourOfTheLight) {
    struct light {
        unsigned kelvin;
        double g_r, g_b;   // the neutralising gains G/R and G/B
    };
    const double f = (1e6 / 5000 - 1e6 / 5500) / (1e6 / 5000 - 1e6 / 6500);
    const light lights[] = {{6500, 9677 / 4096.0, 5642 / 4096.0},
                            {5500, (8213 + f * (9677 - 8213)) / 4096.0, (6479 + f * (5642 - 6479)) / 4096.0},
                            {4000, 7744 / 4096.0, 8911 / 4096.0},
                            {2800, 5319 / 4096.0, 10534 / 4096.0}};
    std::ostringstream in;
    in << "@sim usb plug charger\n@sim scene chart grey\n";
    for (const light &l : lights) in << "@sim scene light 400 " << l.kelvin << "\n@sim wait 6s\n@sim idsp gains\n";
    in << "@sim power cut\n";
    std::string out, mon;
    ASSERT_NO_FATAL_FAILURE(booted("awb", in.str(), &out, &mon));
    size_t at = 0;
    double r[4] = {}, b[4] = {};
    for (size_t i = 0; i < 4; i++) {
        const light &l = lights[i];
        unsigned g[4] = {};
        ASSERT_TRUE(gains_at(mon, at, g)) << mon;
        const double green = (g[1] + g[2]) / 2.0;
        r[i] = g[0] / green, b[i] = g[3] / green;
        if (l.kelvin == 5500) continue;
        EXPECT_NEAR(r[i], l.g_r, 0.08 * l.g_r) << l.kelvin << " K";
        EXPECT_NEAR(b[i], l.g_b, 0.08 * l.g_b) << l.kelvin << " K";
    }
    EXPECT_GT(r[0], r[2] * 1.1);   // 6500 K, 4000 K, 2800 K
    EXPECT_GT(r[2], r[3] * 1.1);
    EXPECT_LT(b[0] * 1.1, b[2]);
    EXPECT_LT(b[2] * 1.1, b[3]);
    EXPECT_GT(r[0] / r[1], 1.05);   // 6500 K against 5500 K
    EXPECT_LT(b[0] / b[1], 1 / 1.05);
}

// In the dark the booted AE measures the scene's black and the sensor's own pedestal, and nothing
// of the black the default black level puts back into the samples the DSP measures (512 plus the
// gain-dependent offsets, which the 3A's statistics read takes off again): the unlit chart at the
// scene model's black (luma 16, 1024 on the statistics' 14-bit scale) with a pedestal of 64
// twelve-bit steps (256) gives the AE a luma of 1280. Read past the correction it would be 1792
// or more.
TEST(SimAaa, InTheDarkTheBootedAeSeesTheSensorsPedestalAndNotTheBlackTheDefaultLevelPutsBack) {
    std::string out, mon;
    ASSERT_NO_FATAL_FAILURE(booted("dark",
                                   "@sim usb plug charger\n@sim scene chart grey\n@sim scene light 0\n"
                                   "@sim sensor pedestal 64\n@sim wait 9s\nt ia2 -ae stat\n@sim wait 500ms\n@sim power cut\n",
                                   &out, &mon));
    // (The console's prompt may come inside the line, even inside its words: taken out first.)
    for (size_t p = out.find("a:\\> "); p != std::string::npos; p = out.find("a:\\> ", p)) out.erase(p, 5);
    const size_t at = out.find("ae_luma_stat = ");
    ASSERT_NE(at, std::string::npos) << out;
    const int luma = std::atoi(out.c_str() + at + 15);
    EXPECT_NEAR(luma, 1024 + 256, 8) << out.substr(at, 40);
}

}  // namespace
