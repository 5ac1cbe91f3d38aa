// The CA calibration on the booted camera: in photo mode, the board's lens with lateral colour in
// front of the edge chart, the calibration script's CA line takes a still whose raw (the sensor's
// Bayer frame of the scene through the lens) the chart analysis measures. The table's red and blue
// follow the lens: the stored channel's vectors reach what its magnification puts at the picture's
// edges and the other channel's ratio is the two magnifications' ratio. Saved, the site loads
// after a power cycle and its table corrects the video: the clip the camera then records of the
// grid through the same lens shows the lines without colour fringes.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "host_tools.h"
#include "lens_clip.h"
#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

// The still's raw: the sensor's whole 2688 x 1512 window (a photo is taken in the sensor's still
// mode; the default record resolution's video mode 20 has the same window).
constexpr double PIC_W = 2688, PIC_H = 1512;

struct lens {
    double red, blue;   // the magnifications of the red and blue images
};

struct cal_run {
    std::string out, out2;
    int status = -1, status2 = -1;
};

// Boots the camera on a fresh card holding the calibration script `script`, with the board's
// lens set by `optics` in front of `chart`, switches to photo mode and runs the script; then
// boots it again on the same NAND: with `record`, on a new card, recording the grid through the
// same lens (the clip is dir/c.mov), else briefly.
cal_run calibrate(const std::string &dir, const std::string &optics, const std::string &chart, const std::string &script,
                  bool record = false)
{
    cal_run r;
    int st;
    zq4sim_test::sh("cd '" + dir + "' && mkfs.fat -C -n ZELVCARD card.img 65536 >/dev/null", &st);
    if (st != 0) return r;
    std::ofstream(dir + "/cascr.txt") << script;
    zq4sim_test::sh("MTOOLS_SKIP_CHECK=1 mcopy -i '" + dir + "/card.img' '" + dir + "/cascr.txt' ::", &st);
    if (st != 0) return r;
    std::ofstream(dir + "/in.txt") << "@sim lens " << optics << "\n@sim scene chart " << chart
                                   << "\n@sim usb plug charger\n@sim wait 20s\n@sim key rec tap\n"
                                      "@sim wait 3s\n@sim key lock tap\n@sim wait 5s\nt cal -mgr path d:\\cascr.txt\n"
                                      "@sim wait 8s\n@sim power cut\n";
    std::ofstream(dir + "/in2.txt") << "@sim wait 3s\n@sim power cut\n";
    const std::string sim = "cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img";
    r.status = std::system((sim + " < in.txt > out.txt 2> err.txt").c_str());
    r.out = zq4sim_test::read_file(dir + "/out.txt");
    if (record) {
        const zq4sim_test::run_result rec = zq4sim_test::record_grid(dir, optics, "", "", "");
        r.status2 = rec.status, r.out2 = rec.out;
        return r;
    }
    r.status2 = std::system((sim + " < in2.txt > out2.txt 2> err2.txt").c_str());
    r.out2 = zq4sim_test::read_file(dir + "/out2.txt");
    return r;
}

// What the stored channel's vectors reach at the picture's edges, in 1/16 pixel.
double edge_vector(double scale, double half) { return 16 * std::fabs(scale - 1) * half; }

}  // namespace

TEST(SimCaCal, TheBootedCaCalibrationMeasuresTheLensAndAfterAPowerCycleItsTableClosesTheClipsFringes) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mdir", "mcopy", "ffmpeg", "ffprobe", "/usr/bin/python3"}));
    // Red magnified and blue shrunk, and the other way round with other amounts: the ratio and
    // the vectors follow each lens.
    const lens lenses[2] = {{1.006, 0.997}, {0.995, 1.004}};
    testsupport::temp_dir dirs[2] = {testsupport::temp_dir("zq4sim-cacal-a-"), testsupport::temp_dir("zq4sim-cacal-b-")};
    cal_run runs[2];
    const std::string script = "CA 1 0 1 0 1 1 0 0 0 60 100 200 0 0 1 0 0 0 0 0\n_calib_save 16\n";
    auto optics = [](const lens &l) { return "ca " + std::to_string(l.red) + " " + std::to_string(l.blue); };
    std::thread t([&] { runs[1] = calibrate(dirs[1].path(), optics(lenses[1]), "edges", script, true); });
    runs[0] = calibrate(dirs[0].path(), optics(lenses[0]), "edges", script, true);
    t.join();
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const cal_run &r = runs[i];
        const lens &l = lenses[i];
        ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.out;
        EXPECT_EQ(r.out.find("cannot detect calibration marks"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("CA calibration NG"), std::string::npos) << r.out;
        // The stored channel is the one the lens moves most; the other's ratio is theirs.
        std::smatch m;
        const std::regex stored(R"(CA calibration: (red|blue) stored, ratio (-?\d+)/1000, pitch (\d+)/256)");
        ASSERT_TRUE(std::regex_search(r.out, m, stored)) << r.out;
        const bool red = std::fabs(l.red - 1) >= std::fabs(l.blue - 1);
        EXPECT_EQ(m[1].str(), red ? "red" : "blue");
        const double want_ratio = red ? (l.blue - 1) / (l.red - 1) : (l.red - 1) / (l.blue - 1);
        EXPECT_NEAR(std::stoi(m[2].str()) / 1000.0, want_ratio, 0.06) << m[0];
        // The edge chart's fields are a 48th of the width wide.
        EXPECT_NEAR(std::stoi(m[3].str()) / 256.0, std::floor(PIC_W / 48), 1.5) << m[0];
        const double pitch = std::stoi(m[3].str()) / 256.0;
        const std::regex ok(R"(\[CALMGR CLI\]\[OK\] CA calibration OK: Max CA vector\((\d+),(\d+)\))");
        ASSERT_TRUE(std::regex_search(r.out, m, ok)) << r.out;
        // The outermost grid points take the vectors of the outermost fields measured, which lie
        // two chart pitches (the scan's margin) inside the picture's edges: 85 to 110 % of what
        // the lens moves a point there by.
        const double s = red ? l.red : l.blue, ex = edge_vector(s, PIC_W / 2 - 2 * pitch),
                     ey = edge_vector(s, PIC_H / 2 - 2 * pitch);
        EXPECT_GE(std::stoi(m[1].str()), 0.85 * ex) << m[0];
        EXPECT_LE(std::stoi(m[1].str()), 1.1 * ex) << m[0];
        EXPECT_GE(std::stoi(m[2].str()), 0.85 * ey) << m[0];
        EXPECT_LE(std::stoi(m[2].str()), 1.1 * ey) << m[0];
        EXPECT_NE(r.out.find("[CALMGR CLI][OK] Save calib 16 to NAND"), std::string::npos) << r.out;
        // After the power cycle the site loads from the NAND, the CA state is on and its table
        // reaches the video's CA source.
        ASSERT_TRUE(WIFEXITED(r.status2) && WEXITSTATUS(r.status2) == 0) << r.out2;
        EXPECT_NE(r.out2.find("[CAL] Site CA 16 load success"), std::string::npos) << r.out2;
        EXPECT_NE(r.out2.find("cal_init_ca.enable 1"), std::string::npos) << r.out2;
        EXPECT_NE(r.out2.find("cur_state = STM_MRECORD"), std::string::npos) << r.out2;
        for (const char *refusal : {"CH 0 empty CA source tables", "CA check fail", "CA config fail",
                                    "No Image algo manager was registered."})
            EXPECT_EQ(r.out2.find(refusal), std::string::npos) << refusal;
        // The recorded lines: uncorrected this lens fringes them by 6 to 7 pixels (red) and 3 to
        // 5 (blue); the calibrated table closes them to within a pixel.
        const zq4sim_test::fringes f = zq4sim_test::measure_fringes(dirs[i].path());
        EXPECT_GE(f.lines, 12);
        EXPECT_LT(f.red, 1.0) << f.red;
        EXPECT_LT(f.blue, 1.0) << f.blue;
    }
}

// The WARP calibration through the same script: on the dot chart its table reaches what the
// barrel lens moves the dots by and is saved; on a chart without dots
// it fails with the reason, and the camera goes on.
TEST(SimCaCal, TheBootedWarpCalibrationMeasuresTheBarrelOnTheDotChartAndRefusesAChartWithoutDots) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy"}));
    constexpr double K1 = -0.05;
    const std::string script = "WARP 1 0 1 0 1 1 0 0 0 60 100 200 0 0 1 0 0 0 0 0\n_calib_save 6\n";
    testsupport::temp_dir dots_dir("zq4sim-warpcal-dots-"), grid_dir("zq4sim-warpcal-grid-");
    cal_run dots, grid;
    const std::string optics = "distortion " + std::to_string(K1) + " 0";
    std::thread t([&] { grid = calibrate(grid_dir.path(), optics, "grid", script); });
    dots = calibrate(dots_dir.path(), optics, "dots", script);
    t.join();
    ASSERT_TRUE(WIFEXITED(dots.status) && WEXITSTATUS(dots.status) == 0) << dots.out;
    std::smatch m;
    const std::regex ok(R"(\[CALMGR CLI\]\[OK\] WARP calibration OK: Max WARP vector\((\d+),(\d+)\))");
    ASSERT_TRUE(std::regex_search(dots.out, m, ok)) << dots.out;
    // A point at the corner (radius 1) moves in by |K1| of the half-diagonal: |K1| x 1344 across
    // and |K1| x 756 down; the dots nearest the corners lie a little inside.
    const double ex = std::fabs(K1) * PIC_W / 2, ey = std::fabs(K1) * PIC_H / 2;
    EXPECT_GE(std::stoi(m[1].str()), 0.6 * ex) << m[0];
    EXPECT_LE(std::stoi(m[1].str()), 1.05 * ex) << m[0];
    EXPECT_GE(std::stoi(m[2].str()), 0.5 * ey) << m[0];
    EXPECT_LE(std::stoi(m[2].str()), 1.05 * ey) << m[0];
    EXPECT_NE(dots.out.find("[CALMGR CLI][OK] Save calib 6 to NAND"), std::string::npos) << dots.out;
    ASSERT_TRUE(WIFEXITED(dots.status2) && WEXITSTATUS(dots.status2) == 0) << dots.out2;
    EXPECT_NE(dots.out2.find("[CAL] Init site WARP 6 success"), std::string::npos) << dots.out2;
    // The grid's lines give no dots: the calibration says so and fails; the camera runs on.
    ASSERT_TRUE(WIFEXITED(grid.status) && WEXITSTATUS(grid.status) == 0) << grid.out;
    EXPECT_NE(grid.out.find("pont map size 0 too small"), std::string::npos) << grid.out;
    EXPECT_NE(grid.out.find("[CALMGR CLI][NG] WARP calibration NG"), std::string::npos) << grid.out;
}
