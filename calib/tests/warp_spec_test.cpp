// "t cal -warp_spec": the header, the WARP site image and the `.warp` file against numpy's table
// (ideal and keep-view-angle modes), the scaling and saturation of the vectors, the pipeline load
// and the table-file step, the tuning rewrite, and the refusals with their messages.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/byteorder.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

// The table-file step of the warp tables, recorded.
struct apply_call {
    std::string path;
    // The ten words behind the caller's pointer are copied, so they can be checked after the
    // command has returned.
    std::vector<UW> block;
    int raw_encode;
};
// Global because the C function that fills it has no access to the fixture; SetUp empties it for
// each test.
std::vector<apply_call> g_applied;

}  // namespace

// Takes the place of the table-file step at link time, so it needs C linkage and must stay outside
// the unnamed namespace. It records the call and returns 0, which keeps this step from failing the
// command and keeps its own pipeline loads out of the recorded calls.
extern "C" int calib_warp_apply_file(const char *path, const UW *geometry, int raw_encode, int)
{
    g_applied.push_back({path, std::vector<UW>(geometry, geometry + 10), raw_encode});
    return 0;
}

namespace {

// The tests edit this text by length: "sensor 4608 3456 6.2" and "Compensate_ratio 100" are 20
// characters each, and the replace calls rely on that. `extra` comes last, so it can add keys or
// repeat one given above it.
std::string warp_spec(const std::string &real, const std::string &expect, const std::string &extra = "")
{
    return "sensor 4608 3456 6.2\nreal " + real + "\nexpect " + expect + "\nCompensate_ratio 100\nr_ratio 100\nzoom_step 4\n" +
           extra;
}
const std::string EXPECT = "0 0.5 1 1.5 2 2.5 3 3.5 4";
// Pairs entry by entry with EXPECT: both lists need nine values, and the real radius falls further
// behind the expected one outwards, 3.62 against 4 at the end.
const std::string BARREL = "0 0.499 0.992 1.473 1.94 2.39 2.82 3.23 3.62";

class WarpSpec : public Tcal {
protected:
    void SetUp() override
    {
        Tcal::SetUp();
        g_applied.clear();
    }
    // Copies the command's outputs from the card to the host and has the Python script compare
    // them with its own table. Returns an empty string on agreement, else what the script printed.
    // The 32 and 8 must match the geometry that run_mode answers.
    std::string judge(const std::string &spec, int mode)
    {
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before the script starts.
        std::ofstream(dir + "/w.txt") << spec;
        std::ofstream(dir + "/warp_cal.bin", std::ios::binary) << get("warp_cal.bin");
        std::ofstream(dir + "/w.warp", std::ios::binary) << get("warp_by_spec.warp");
        std::ofstream(dir + "/w.h", std::ios::binary) << get("warp_by_spec.h");
        int st = 0;
        const std::string o = cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/tcal_judge.py warp " + dir + "/w.txt " +
                                               std::to_string(mode) + " " + dir + "/warp_cal.bin " + dir + "/w.warp " + dir +
                                               "/w.h 32 8 " + dir + " 2>&1",
                                           &st);
        return st == 0 ? "" : o;
    }
    // The table of the site image: (h, v) pairs.
    std::vector<int> table(const std::string &site, int points)
    {
        std::vector<int> v;
        // The cast to int16_t restores the sign: bytes FF FF read as 65535 and become -1. There is
        // no bounds check, so the image must hold 108 + 4 x points bytes; 73 x 55 points need
        // 16168 of the 65536.
        for (int i = 0; i < 2 * points; i++) v.push_back(int(int16_t(rd_le16(reinterpret_cast<const UB *>(site.data()) + 108 + 2 * i))));
        return v;
    }
    // Puts the specification on the card, runs the command with the still geometry answered as 32
    // and 8, and returns the command's result.
    int run_mode(const std::string &spec, const std::string &args)
    {
        put("w.txt", spec);
        run(test_cal_warp_spec, "cal -warp_spec " + args, [] { answer_still_geo(32, 8); });
        return result;
    }
};

TEST_F(WarpSpec, OutputsAgreeWithNumpyInEveryMode)
{
    // The grid has one more point than tiles, with 64-pixel tiles and a partial tile rounded up:
    // 4608 / 64 = 72 gives 73 columns and 3456 / 64 = 54 gives 55 rows. The off-sensor grid
    // follows the calibration size, not the raw image: 1920 / 64 = 30 gives 31, and 1080 / 64 =
    // 16.9 gives 17 + 1 = 18.
    struct c {
        const char *name;
        std::string spec;
        int mode;
        int gw, gh;
    } cases[] = {
        {"ideal, barrel", warp_spec(BARREL, EXPECT), 0, 73, 55},
        {"keep view angle, barrel", warp_spec(BARREL, EXPECT, "Compensate_ratio_swa_x 90\nCompensate_ratio_swa_y 110\n"), 20, 73, 55},
        {"ideal, pincushion, off-centre", warp_spec("0 0.502 1.01 1.53 2.07 2.62 3.2 3.8 4.43", EXPECT).replace(0, 20, "sensor 4608 3456 6.2 2100 1600"), 0, 73, 55},
        {"ideal, saturating", warp_spec("0 -2", "0 4"), 0, 73, 55},
        {"off-sensor calibration", "off_sensor_calibration 1920 1080 2.6 40 20\noff_sensor_raw_image 2304 1296 0 8\nreal " + BARREL +
                                       "\nexpect " + EXPECT + "\nCompensate_ratio 80\nr_ratio 120\n", 0, 31, 18},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(run_mode(k.spec, std::to_string(k.mode) + " d:\\w.txt"), 0) << log_text();
        EXPECT_TRUE(logged("Warp_by_spec succeed.")) << log_text();
        const std::string site = get("warp_cal.bin");
        ASSERT_EQ(site.size(), 65536u);
        EXPECT_EQ(int(UB(site[15])), k.gw);
        EXPECT_EQ(int(UB(site[16])), k.gh);
        EXPECT_EQ(get("warp_by_spec.warp").size(), 65492u);
        EXPECT_EQ(judge(k.spec, k.mode), "");
        // Agreement with the script alone would not show that clipping took place, so both 16-bit
        // limits must appear in the table. A value that wrapped round would change sign instead.
        if (std::string(k.name) == "ideal, saturating") {
            const std::vector<int> t = table(site, k.gw * k.gh);
            EXPECT_EQ(*std::max_element(t.begin(), t.end()), 32767);
            EXPECT_EQ(*std::min_element(t.begin(), t.end()), -32768);
        }
    }
}

TEST_F(WarpSpec, CompensationScalesTheVectors)
{
    ASSERT_EQ(run_mode(warp_spec(EXPECT, EXPECT), "0 d:\\w.txt"), 0) << log_text();
    std::vector<int> t = table(get("warp_cal.bin"), 73 * 55);
    EXPECT_EQ(std::count(t.begin(), t.end(), 0), long(t.size()));   // no distortion, no correction
    std::string none = warp_spec(BARREL, EXPECT);
    // The search text includes the value, so it cannot match the Compensate_ratio_swa keys.
    none.replace(none.find("Compensate_ratio 100"), 20, "Compensate_ratio 0");
    ASSERT_EQ(run_mode(none, "0 d:\\w.txt"), 0) << log_text();
    t = table(get("warp_cal.bin"), 73 * 55);
    EXPECT_EQ(std::count(t.begin(), t.end(), 0), long(t.size()));
    ASSERT_EQ(run_mode(warp_spec(BARREL, EXPECT), "0 d:\\w.txt"), 0);
    const std::vector<int> full = table(get("warp_cal.bin"), 73 * 55);
    std::string twice = warp_spec(BARREL, EXPECT);
    twice.replace(twice.find("Compensate_ratio 100"), 20, "Compensate_ratio 200");
    ASSERT_EQ(run_mode(twice, "0 d:\\w.txt"), 0);
    const std::vector<int> doubled = table(get("warp_cal.bin"), 73 * 55);
    // The vertical components are the radial vectors: twice, up to truncation. The horizontal ones
    // are re-sampled at the rows' mapped positions, which move with the ratio too; on the centre
    // row, which does not move, they are whole pixels (16 x the truncated pixel vector).
    int worst_v = 0, worst_h = 0;
    // i steps over (h, v) pairs, so i / 2 is the grid point and i / 2 / 73 its row; row 27 is the
    // middle of rows 0 to 54.
    for (size_t i = 0; i < full.size(); i += 2) {
        worst_v = std::max(worst_v, std::abs(doubled[i + 1] - 2 * full[i + 1]));
        if (i / 2 / 73 == 27) worst_h = std::max(worst_h, std::abs(doubled[i] - 2 * full[i]));
    }
    // Truncation explains the bound: 10.7 is stored as 10 and its double 21.4 as 21, one more than
    // 2 x 10.
    EXPECT_LE(worst_v, 1);
    // Here truncation is to whole pixels: 3.7 pixels give 3 x 16 = 48 and 7.4 give 7 x 16 = 112,
    // which is 16 more than 2 x 48.
    EXPECT_LE(worst_h, 16);
    // Without real vectors the two bounds above would hold for tables of zeros.
    EXPECT_GT(*std::max_element(full.begin(), full.end()), 100);
}

TEST_F(WarpSpec, LoadsTheTableAndHandsTheFileOn)
{
    // Holds the five keys the command rewrites and one it must pass through; the double space in
    // the last line shows that values are written back with single spaces.
    put("in.txt", "aaa_function.ae_op 1\naaa_function.awb_op 1\nwarp_compensation.enable 0\n"
                  "warp_compensation.warp_horizontal_table_path x.bin\nwarp_compensation.warp_vertical_table_path y.bin\n"
                  "other.key  5 6\n");
    // In 21 the units digit asks for the tuning rewrite, which needs the input and output paths,
    // and reaches the table-file step as raw_encode 1.
    ASSERT_EQ(run_mode(warp_spec(BARREL, EXPECT), "21 d:\\w.txt d:\\in.txt d:\\out.txt"), 0) << log_text();
    EXPECT_EQ(get("out.txt"), "aaa_function.ae_op 0\naaa_function.awb_op 0\nwarp_compensation.enable 1\n"
                              "warp_compensation.warp_horizontal_table_path D:\\warp_by_spec_hor.bin\n"
                              "warp_compensation.warp_vertical_table_path D:\\warp_by_spec_ver.bin\nother.key 5 6\n");
    EXPECT_TRUE(logged("raw_encode_text succeed.")) << log_text();
    std::vector<UW> seq, args;
    // Commands and arguments are kept in step, so args[0] and args[2] belong to the two enable
    // calls, 0 first and then 1, each followed by a load.
    for (const auto &cl : img_algo_fake::get().calls) seq.push_back(cl.cmd), args.push_back(cl.p1);
    EXPECT_EQ(seq, (std::vector<UW>{IMG_WARP_ENABLE, IMG_WARP_LOAD, IMG_WARP_ENABLE, IMG_WARP_LOAD}));
    EXPECT_EQ(args[0], 0u);
    EXPECT_EQ(args[2], 1u);
    ASSERT_EQ(g_applied.size(), 1u);
    EXPECT_EQ(g_applied[0].path, "D:\\warp_by_spec.warp");
    EXPECT_EQ(g_applied[0].raw_encode, 1);
    // The first word is left out of the comparison. The rest are the grid, the tile, the image
    // size and the still geometry 32 and 8 answered by run_mode.
    EXPECT_EQ(std::vector<UW>(g_applied[0].block.begin() + 1, g_applied[0].block.end()),
              (std::vector<UW>{73, 55, 64, 64, 4608, 3456, 32, 8, 0}));

    // A refused load is the command's result.
    put("w.txt", warp_spec(BARREL, EXPECT));
    // Run directly because the setup function must make the load fail, which run_mode cannot do.
    run(test_cal_warp_spec, "cal -warp_spec 0 d:\\w.txt", [] { img_algo_fake::get().answer(IMG_WARP_LOAD, -1); });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("Warp_by_spec  NOT succeed!")) << log_text();
    // The last entry now has raw_encode 0 where the first run left 1, so the file is handed on
    // even when the load is refused.
    EXPECT_EQ(g_applied.back().raw_encode, 0);
}

TEST_F(WarpSpec, RefusalsPrintTheirMessage)
{
    // Messages are listed in the order they must be printed. Several in one case show that reading
    // goes on after a bad value: a ratio of 201, one above the limit, is reported along with the
    // swa ratio of 300 and the absent sensor line.
    struct c {
        std::string args, spec;
        std::vector<std::string> msgs;
    } cases[] = {
        {"21 d:\\w.txt", "", {"t cal -warp_spec: Generate WARP calibration table\n"}},
        {"5 d:\\w.txt", "", {"[raw encode text flag] = \nidea WARP ==>  0: raw encode disable"}},
        {"0", "", {"t cal -warp_spec: Generate WARP calibration table\n"}},
        {"0 d:\\w.txt", warp_spec(BARREL, EXPECT, "r_ratio 0\n"), {"R_ratio must have be 1~200.", "R_ratio parameter not found or some error",
                                                                   "Warp_by_spec  NOT succeed!", "Warp_by_spec End."}},
        {"0 d:\\w.txt", "real 0 1\nexpect 0 1 2\nCompensate_ratio 201\nr_ratio 100\nCompensate_ratio_swa_x 300\n",
         {"Compensate_ratio must have be 0~200.", "Compensate_ratio_swa_x 300", "Compensate_ratio_swa_x must have be 0~200.",
          " (off) Sensor parameter not found or some error", "Compensate_ratio parameter not found or some error"}},
        {"0 d:\\w.txt", warp_spec(BARREL, "0 1 2"), {"Real spec index num (9) != Expect spec index num (3)"}},
        {"0 d:\\w.txt", warp_spec("0 0.9", "0.1 1"), {"Not found interval for r"}},
        {"0 d:\\w.txt", warp_spec(BARREL, EXPECT, "off_sensor_raw_image 100 100 0 0\n"), {" (off) Sensor parameter not found"}},
        {"0 d:\\w.txt", "sensor 40000 3456 50\nreal 0 1\nexpect 0 1\nCompensate_ratio 1\nr_ratio 1\n", {"grid does not fit the warp table"}},
        {"1 d:\\w.txt d:\\none.txt d:\\o.txt", warp_spec(BARREL, EXPECT), {"ff_fopen d:\\none.txt fail.", "Warp_by_spec  NOT succeed!"}},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(k.args + " / " + k.spec);
        // Cases with an empty specification are refused on their arguments alone, so no file is
        // needed.
        if (!k.spec.empty()) put("w.txt", k.spec);
        run(test_cal_warp_spec, "cal -warp_spec " + k.args);
        EXPECT_EQ(result, -1);
        expect_in_order(k.msgs);
        // Holds for the unreadable tuning file too, although its specification is good: a refusal
        // leaves no site image behind.
        EXPECT_FALSE(exists("warp_cal.bin"));
        EXPECT_TRUE(g_applied.empty());
    }
    // Flag 20 with only the specification is accepted.
    EXPECT_EQ(run_mode(warp_spec(BARREL, EXPECT), "20 d:\\w.txt"), 0) << log_text();
}

}  // namespace
