// "t cal -gen_ca": the CA site image, its C header and the method choice against numpy, the
// pipeline's two hardware tables, the tuning rewrite, and the refusals with their messages.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/byteorder.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

// Builds a complete parameter file. The extra text goes last, so a keyword repeated there is read
// after the regular one; the refusal test relies on this to replace zoom_step 2 with 15. The red
// and blue lists need seven values each, to match the expect line.
std::string ca_spec(const std::string &red, const std::string &blue, const std::string &method, const std::string &extra = "")
{
    return "sensor 4608 3456 6.2\n"
           "expect 0 0.5 1 1.5 2 2.5 3\n"
           "redline " + red + "\nblueline " + blue + "\nmethod " + method + "\nCompensate_ratio 100\nr_ratio 100\n"
           "zoom_step 2\ndistance 5\naperture 28\n" + extra;
}
const std::string BLUE = "0 0.001 0.002 0.0028 0.0035 0.0041 0.0046";
// Each value is exactly half of its BLUE counterpart, which makes the expected scales simple: -128
// against -256.
const std::string HALF = "0 0.0005 0.001 0.0014 0.00175 0.00205 0.0023";

// The fake's CA report: two small hardware tables of the test.
UH g_hor[12 * 10], g_ver[11 * 9];
void answer_ca_report()
{
    // The two tables use separate value ranges, 1000 to 1119 and 3000 to 3294, so swapped tables
    // cannot compare equal.
    for (size_t i = 0; i < sizeof g_hor / 2; i++) g_hor[i] = UH(1000 + i);
    for (size_t i = 0; i < sizeof g_ver / 2; i++) g_ver[i] = UH(3000 + 3 * i);
    // The report gives each dimension as one less than the array's: 11 and 9 for the 12 x 10
    // table, 10 and 8 for the 11 x 9 one. Addresses travel as 32-bit words, so the tables and the
    // report buffer must lie where 32 bits reach them.
    sensor_img_fake::get().on(SIMG_CA_REPORT, [](UW sel, UW p2) {
        EXPECT_EQ(sel, 2u);
        UB *r = reinterpret_cast<UB *>(static_cast<uintptr_t>(p2));
        r[CA_REPORT_HOR_W] = 11, r[CA_REPORT_HOR_H] = 9, r[CA_REPORT_VER_W] = 10, r[CA_REPORT_VER_H] = 8;
        wr_le32(r + CA_REPORT_HOR_ADDR, UW(reinterpret_cast<uintptr_t>(g_hor)));
        wr_le32(r + CA_REPORT_VER_ADDR, UW(reinterpret_cast<uintptr_t>(g_ver)));
        return 0;
    });
}

class GenCa : public Tcal {
protected:
    // Copies the spec, the site image and the header to real files for the Python script, which
    // recomputes the tables. Returns an empty string on success and the script's output otherwise,
    // so a failed comparison prints the reason.
    std::string judge(const std::string &spec)
    {
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before the script starts.
        std::ofstream(dir + "/ca.txt") << spec;
        std::ofstream(dir + "/ca_calib.bin", std::ios::binary) << get("ca.txtca_calib.bin");
        std::ofstream(dir + "/ca_table.h", std::ios::binary) << get("ca_table.h");
        int st = 0;
        const std::string o = cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/tcal_judge.py ca " + dir + "/ca.txt " + dir +
                                               "/ca_calib.bin " + dir + "/ca_table.h 48 16 " + dir + " 2>&1",
                                           &st);
        return st == 0 ? "" : o;
    }
    // Read as signed, because the scales are negative.
    W word(const std::string &site, size_t at) { return W(rd_le32(reinterpret_cast<const UB *>(site.data()) + at)); }
};

TEST_F(GenCa, TablesAgreeWithNumpyForEveryMethod)
{
    // The colour with the larger offsets gets -256 and the other its share of that: red at half of
    // blue gives -128, and red at twice blue turns the pair round. A method that corrects a single
    // colour leaves the other at 0.
    struct c {
        const char *name;
        std::string spec;
        const char *chosen;   // logged, or nullptr
        W red, blue;          // scales in the site image
    } cases[] = {
        {"red half the blue", ca_spec(HALF, BLUE, "0"), "AUTO SELECT Method#: 3", -128, -256},
        {"identical offsets", ca_spec(BLUE, BLUE, "0"), "AUTO SELECT Method#: 3", -256, -256},
        {"red twice the blue, normalised", ca_spec("0 0.002 0.004 0.0056 0.007 0.0082 0.0092", BLUE, "3"), nullptr, -256, -128},
        {"blue alone", ca_spec(HALF, BLUE, "1"), nullptr, 0, -256},
        {"red alone", ca_spec(HALF, BLUE, "2"), nullptr, -256, 0},
        {"blue from red, normalised", ca_spec(HALF, BLUE, "4"), nullptr, -128, -256},
        {"mean", ca_spec(HALF, "0 -0.001 -0.002 -0.003 -0.004 -0.004 -0.004", "5"), nullptr, 1, 1},   // scales: numpy only
        {"saturated", ca_spec("0 0.05 0.1 0.15 0.2 0.25 0.3", "0 0.1 0.2 0.3 0.4 0.5 0.6", "1"), nullptr, 0, -256},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(k.name);
        put("ca.txt", k.spec);
        run(test_cal_gen_ca, "cal -gen_ca 0 d:\\ca.txt", [] {
            answer_still_geo(48, 16);
            answer_ca_report();
        });
        ASSERT_EQ(result, 0) << log_text();
        EXPECT_TRUE(logged("Gen CA succeed.")) << log_text();
        if (k.chosen) { EXPECT_TRUE(logged(k.chosen)) << log_text(); }
        const std::string site = get("ca.txtca_calib.bin");
        ASSERT_EQ(site.size(), 65536u);
        // A scale of 1 in the table is a marker that leaves the scales to the script alone.
        if (k.red != 1) {
            EXPECT_EQ(word(site, 40), k.red);
            EXPECT_EQ(word(site, 44), k.blue);
        }
        EXPECT_EQ(judge(k.spec), "");
        if (std::string(k.name) == "saturated") {   // vertical components beyond 64/16 px stored as 64
            int vmax = 0, hmax = 0;
            // The 37 x 29 nodes start at byte 108 as pairs of signed 16-bit values, horizontal
            // first, so the vertical one is 2 bytes further on. The offsets of this case are large
            // enough to reach both limits, hence the exact maxima below.
            for (int i = 0; i < 37 * 29; i++) {
                vmax = std::max(vmax, std::abs(int(int16_t(rd_le16(reinterpret_cast<const UB *>(site.data()) + 110 + 4 * i)))));
                hmax = std::max(hmax, std::abs(int(int16_t(rd_le16(reinterpret_cast<const UB *>(site.data()) + 108 + 4 * i)))));
            }
            EXPECT_EQ(vmax, 64);
            EXPECT_EQ(hmax, 256);
        }
    }
}

TEST_F(GenCa, PipelineTablesAndTheTuningRewrite)
{
    put("ca.txt", ca_spec(HALF, BLUE, "0"));
    // The input mixes a CRLF ending, a double space and keys to be replaced. It has no line for
    // the vertical table's path, and the expected output has none either: missing keys are not
    // added.
    put("in.txt", "aaa_function.ae_op 1\r\nfoo  bar 3\nchromatic_aberration_correction.red_scale_factor 0\n"
                  "chromatic_aberration_correction.blue_scale_factor 7\n"
                  "chromatic_aberration_correction.warp_horz_table_path x\naaa_function.adj_op 1\n");
    run(test_cal_gen_ca, "cal -gen_ca 1 d:\\ca.txt d:\\in.txt d:\\out.txt", [] { answer_ca_report(); });
    ASSERT_EQ(result, 0) << log_text();
    EXPECT_TRUE(logged("raw_encode_text succeed.")) << log_text();
    // The scales are written as unsigned 16-bit numbers: -128 becomes 65536 - 128 = 65408 and -256
    // becomes 65280. The ae_op and adj_op lines are both switched to 0.
    EXPECT_EQ(get("out.txt"), "aaa_function.ae_op 0\nfoo bar 3\nchromatic_aberration_correction.red_scale_factor 65408\n"
                              "chromatic_aberration_correction.blue_scale_factor 65280\n"
                              "chromatic_aberration_correction.warp_horz_table_path d:\\ca.txt_hor.bin\n"
                              "aaa_function.adj_op 0\n");
    // The table files are plain copies of the reported memory, 240 and 198 bytes, without a
    // header.
    EXPECT_EQ(get("ca.txt_hor.bin"), std::string(reinterpret_cast<const char *>(g_hor), sizeof g_hor));
    EXPECT_EQ(get("ca.txt_ver.bin"), std::string(reinterpret_cast<const char *>(g_ver), sizeof g_ver));
    // The record is loaded off, then on, and the still pipeline set to CA mode 2.
    const auto &calls = img_algo_fake::get().calls;
    std::vector<UW> seq;
    for (const auto &cl : calls) seq.push_back(cl.cmd);
    // The order matters here, so the commands are compared as a sequence; the parameter of the
    // second enable shows that this is the one that switches on.
    EXPECT_EQ(seq, (std::vector<UW>{IMG_CA_ENABLE, IMG_CA_LOAD, IMG_CA_ENABLE, IMG_CA_LOAD}));
    EXPECT_EQ(img_algo_fake::get().calls_of(IMG_CA_ENABLE)[1].p1, 1u);
    EXPECT_EQ(sensor_img_fake::get().calls_of(SIMG_STILL_MODE).at(0).p1, 2u);
}

TEST_F(GenCa, FlagZeroLeavesTheTuningFilesAlone)
{
    // in.txt is never put here, so success also shows that flag 0 does not need the tuning input.
    put("ca.txt", ca_spec(HALF, BLUE, "3"));
    run(test_cal_gen_ca, "cal -gen_ca 0 d:\\ca.txt d:\\in.txt d:\\out.txt", [] { answer_ca_report(); });
    EXPECT_EQ(result, 0) << log_text();
    EXPECT_FALSE(exists("out.txt"));
}

TEST_F(GenCa, RefusalsPrintTheirMessage)
{
    // An empty spec means ca.txt is not put for that row, since the command line alone is to be
    // refused. site_written tells early refusals from failures that come after the site image has
    // been stored.
    struct c {
        std::string line, spec;
        std::vector<std::string> msgs;
        bool site_written;
    } cases[] = {
        {"cal -gen_ca 0 d:\\ca.txt", ca_spec(HALF, BLUE, "6"), {"Illegal params of method or zoom_step", "Gen CA NOT succeed.", "Gen CA END."}, false},
        {"cal -gen_ca 0 d:\\ca.txt", ca_spec(HALF, BLUE, "-1"), {"Wrong value for method request."}, false},
        {"cal -gen_ca 0 d:\\ca.txt", ca_spec(HALF, "0 1 2", "1"), {"RED LINE index num (7) != BLUE LINE spec index num (3)"}, false},
        {"cal -gen_ca 0 d:\\ca.txt", ca_spec(HALF, BLUE, "1", "zoom_step 15\n"), {"Illegal params of method or zoom_step"}, false},
        {"cal -gen_ca 0 d:\\ca.txt", "sensor 4608 3456 6.2 1000 1000\nmethod 1\nCompensate_ratio 300\nr_ratio 0\n",
         {"Error : CA_CENTER_X out of the range", "Error : CA_CENTER_Y out of the range", "Compensate_ratio must have be 0~200.",
          "R_ratio must have be 1~200.", "Sensor parameter not found or some error", "Compensate_ratio parameter not found",
          "R_ratio parameter not found", "Expect parameter not found", "Redline_flag parameter not found", "Blueline parameter not found"},
         false},
        {"cal -gen_ca 0 d:\\ca.txt", ca_spec(HALF, BLUE, "1", "off_sensor_calibration 4608 3456 6.2 0 0\n"),
         {"Sensor parameter not found or some error"}, false},
        {"cal -gen_ca 2 d:\\ca.txt", "", {"[raw encode text flag] = 0 or 1 \n"}, false},
        {"cal -gen_ca 1 d:\\ca.txt", "", {"t cal -gen_ca: Generate CA calibration table\n"}, false},
        {"cal -gen_ca 0 d:\\ca.txt", ca_spec(HALF, BLUE, "1"), {"Gen CA: the pipeline reported no CA tables", "Gen CA NOT succeed."}, true},
        {"cal -gen_ca 1 d:\\ca.txt d:\\none.txt d:\\out.txt", ca_spec(HALF, BLUE, "1"),
         {"ff_fopen d:\\none.txt fail.", "Error: raw_encode_text NOT succeed.", "Gen CA NOT succeed."}, true},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(k.line + " / " + k.spec);
        if (!k.spec.empty()) put("ca.txt", k.spec);
        // Only the row with the missing tuning file gets a CA report, because it must get past the
        // pipeline tables to reach the file error. The row before it fails precisely because no
        // report is answered.
        const bool reports = k.line.find("none.txt") != std::string::npos;
        run(test_cal_gen_ca, k.line, [reports] {
            if (reports) answer_ca_report();
        });
        EXPECT_EQ(result, -1);
        expect_in_order(k.msgs);
        // Nothing in this loop removes the image, so the rows that expect none stand ahead of the
        // two that write it.
        EXPECT_EQ(exists("ca.txtca_calib.bin"), k.site_written);
    }
}

}  // namespace
