// Benchmark of the DSP model's warp: a 1920x1080 picture of the barrel lens warped straight by
// SET_WARP_CONTROL (the per-pixel map made once, then one bilinear remap of the three planes per
// picture), beside OpenCV's cv2.remap of the same luma map (bilinear, one 8-bit plane), as a ratio
// in one run; the faster of five of each.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../warp_internal.h"
#include "dsp_model_fixture.h"
#include "soc/dsp_model.h"
#include "testsupport/temp_dir.h"
#include "zq4/regs/vin.h"

using namespace soc::dspm;
using namespace dsp_model_fixture;

namespace {

// Loads a lens-shaped warp grid into the model's DRAM, sends the command that selects it, then
// times the resulting remap against OpenCV on the same data. The grid must be in memory before the
// command goes out, and virtual time must pass before the map is asked for. The model's own float
// maps and luma plane then go through temporary files to a Python script, which prints its best
// time back over a pipe.
constexpr uint32_t W = 1920, H = 1080, HOR = 0xc5000000u, VER = 0xc5004000u, EXP = 2, STEP = 1u << (EXP + 4);
// One more grid point than intervals, rounded up so the grid covers the edges: STEP is 1 << 6 =
// 64, so COLS is 1983 / 64 + 1 = 31 and ROWS is 1143 / 64 + 1 = 18. COLS must stay within the 32
// entries of a table row.
constexpr uint32_t COLS = (W + STEP - 1) / STEP + 1, ROWS = (H + STEP - 1) / STEP + 1;

class WarpBench : public DspModel {};

// Finds a command field by exact name; an unknown name gives nullptr.
const dsp_field *field(const char *name)
{
    namespace SW = dsp_wire::set_warp_control;
    for (const dsp_field &f : SW::fields)
        if (std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

TEST_F(WarpBench, ModelWarpAgainstCvRemap)
{
    soc::dsp_vin_set_format({W, H, 30});
    boot(DSP_OP_ENCODE);
    // Set before the grid is sampled, since the lens point call below is given no coefficients.
    soc::dsp_vin_set_lens_distortion(-0.15, 0.02);
    // The lens's displacements on the 64-pixel grid, in 1/16 pixel, rows of 32 entries.
    int16_t *hor = reinterpret_cast<int16_t *>(at(HOR)), *ver = reinterpret_cast<int16_t *>(at(VER));
    for (uint32_t j = 0; j < ROWS; j++)
        for (uint32_t i = 0; i < COLS; i++) {
            double qx, qy;
            soc::dsp_vin_lens_image_point(i * STEP, j * STEP, W, H, &qx, &qy);
            // Rounded to the nearest sixteenth: a shift of 2.5 pixels is stored as 40. Entry 31 of
            // each row stays unwritten.
            hor[j * 32 + i] = int16_t(std::lround((qx - i * STEP) * 16));
            ver[j * 32 + i] = int16_t(std::lround((qy - j * STEP) * 16));
        }
    namespace SW = dsp_wire::set_warp_control;
    // Grid sizes are sent as intervals, 30 by 17, not as points. The corner and zoom values carry
    // their whole part in the upper 16 bits, so 0x10000 is a zoom of 1.
    command(SW::code, {{field("warp_control"), 1}, {field("warp_horizontal_table_address"), dsp_addr(HOR)},
                       {field("warp_vertical_table_address"), dsp_addr(VER)}, {field("actual_right_bot_x"), W << 16},
                       {field("actual_right_bot_y"), H << 16}, {field("zoom_x"), 0x10000}, {field("zoom_y"), 0x10000},
                       {field("grid_array_width"), COLS - 1}, {field("grid_array_height"), ROWS - 1},
                       {field("horz_grid_spacing_exponent"), EXP}, {field("vert_grid_spacing_exponent"), EXP},
                       {field("vert_warp_enable"), 1}, {field("vert_warp_grid_array_width"), COLS - 1},
                       {field("vert_warp_grid_array_height"), ROWS - 1}, {field("vert_warp_horz_grid_spacing_exponent"), EXP},
                       {field("vert_warp_vert_grid_spacing_exponent"), EXP}, {field("dummy_window_width"), W},
                       {field("dummy_window_height"), H}, {field("cfa_output_width"), W}, {field("cfa_output_height"), H}});
    soc::advance(100 * soc::ms);   // the command is taken at a frame
    std::vector<uint8_t> pic(W * H * 3 / 2);
    // The pattern repeats every 251 bytes, which does not divide the 1920-byte row, so
    // neighbouring rows differ.
    for (size_t i = 0; i < pic.size(); i++) pic[i] = uint8_t(i * 7 % 251);
    auto t0 = std::chrono::steady_clock::now();
    std::vector<float> mx, my;
    warp_dsp_map(W, H, mx, my);
    const double map_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(mx.size(), size_t(W) * H);
    double ours = 1e9;
    for (int r = 0; r < 5; r++) {
        // The warp overwrites its picture, so each round starts from a fresh copy, made before the
        // clock starts.
        std::vector<uint8_t> p = pic;
        t0 = std::chrono::steady_clock::now();
        warp_dsp(p, W, H);
        ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    EXPECT_TRUE(soc::dsp_model_errors().empty());
    // The same luma map through cv2.remap.
    testsupport::temp_dir tmp("warp_bench_");
    const std::string dir = tmp.path();
    // Only the first W * H bytes, the luma plane, are written. Each temporary stream closes at the
    // end of its statement, so the data is on disk before the script runs.
    std::ofstream(dir + "/y.raw", std::ios::binary).write(reinterpret_cast<const char *>(pic.data()), W * H);
    std::ofstream(dir + "/mx.raw", std::ios::binary).write(reinterpret_cast<const char *>(mx.data()), std::streamsize(mx.size() * 4));
    std::ofstream(dir + "/my.raw", std::ios::binary).write(reinterpret_cast<const char *>(my.data()), std::streamsize(my.size() * 4));
    std::ofstream(dir + "/remap.py") << "import cv2, numpy as np, sys, time\n"
                                        "d = sys.argv[1]\n"
                                        "y = np.fromfile(d + '/y.raw', np.uint8).reshape(" << H << ", " << W << ")\n"
                                        "mx = np.fromfile(d + '/mx.raw', np.float32).reshape(" << H << ", " << W << ")\n"
                                        "my = np.fromfile(d + '/my.raw', np.float32).reshape(" << H << ", " << W << ")\n"
                                        "best = 1e9\n"
                                        "for i in range(5):\n"
                                        "    t = time.perf_counter()\n"
                                        "    cv2.remap(y, mx, my, cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)\n"
                                        "    best = min(best, time.perf_counter() - t)\n"
                                        "print('%.6f' % best)\n";
    const std::string cmd = "/usr/bin/python3 " + dir + "/remap.py " + dir;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    double theirs = 0;
    // If the script fails before printing, no number is read and the assertion after pclose stops
    // the test.
    const int got = std::fscanf(p, "%lf", &theirs);
    pclose(p);
    ASSERT_EQ(got, 1);
    // The model's time covers 1.5 times as many samples as OpenCV's single plane, so equal speed
    // per sample would show as a ratio of 1.5.
    std::printf("warp of a 1920x1080 picture: the model's map %.1f ms once, its remap of the three planes %.2f ms a "
                "picture; cv2.remap of the luma plane %.2f ms; ratio %.1f (model / OpenCV)\n",
                map_s * 1e3, ours * 1e3, theirs * 1e3, theirs > 0 ? ours / theirs : 0.0);
    // The lens setting is global to the model and would otherwise carry over into later tests.
    soc::dsp_vin_set_lens_distortion(0, 0);
}

}  // namespace
