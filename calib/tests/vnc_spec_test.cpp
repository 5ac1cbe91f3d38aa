// "t cal -vnc_spec": the VIGNETTE site image against numpy's table, the gain arithmetic at its
// edges, the refusals with their messages, and the raw-encode tables the pipeline fills.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/byteorder.h"
#include "calib/calib_vignette.h"
#include "imgvig/vignette.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

// Brightness in percent per channel, at distances in mm from the centre. 6.2 is the sensor width
// in mm: 4608 x 3456 pixels then give a height of 4.65 mm and a half diagonal of 3.875 mm, so the
// list ending at 3.0 leaves the corners uncovered on purpose.
const std::string SPEC =
    "sensor 4608 3456 6.2\n"
    "distance 0 0.5 1.0 1.5 2.0 2.5 3.0\n"
    "r_value 100 98.5 95 90 83 75.5 66\n"
    "gr_value 100 99 96 91.5 85 78 70\n"
    "gb_value 100 99.2 96.1 91 84.4 77 69\n"
    "b_value 100 97 93 87 80 71 61\n"
    "Compensate_ratio 100\n"
    "zoom_step 3\n"
    "zoom_unm 7\n";

// Returns an empty string when the script exits 0, whatever it printed. Otherwise it returns the
// script's output, stderr included, and the exit code, so that comparing with "" shows the reason
// in the failure message.
std::string judge(const std::string &args)
{
    int st = 0;
    const std::string o = cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/tcal_judge.py " + args + " 2>&1", &st);
    return st == 0 ? "" : o + "(judge exit " + std::to_string(st) + ")";
}

// Gain k of plane c of the record at offset 4 of the site image.
int gain(const std::string &site, int c, int k)
{
    // The record has a 104 byte header, then four planes of 4000 bytes each, 16104 bytes in all.
    const UB *plane = reinterpret_cast<const UB *>(site.data()) + 4 + 104 + 4000 * c;
    // Eight 10-bit gains fill a group of 80 bits, low bits first, in little-endian 16-bit words.
    const int bit = k / 8 * 80 + k % 8 * 10;
    // A gain can straddle two words, so both are joined before the shift. Gain 1 starts at bit 10:
    // six bits come from word 0 and four from word 1.
    const UW lo = rd_le16(plane + bit / 16 * 2), hi = rd_le16(plane + bit / 16 * 2 + 2);
    return int(((lo | hi << 16) >> (bit % 16)) & 0x3ff);
}

class VncSpec : public Tcal {};

TEST_F(VncSpec, SiteImageMatchesNumpyWithExtrapolatedCorners)
{
    put("vig.txt", SPEC);
    run(test_cal_vnc_spec, "cal -vnc_spec 0 d:\\vig.txt", [] { answer_still_geo(16, 8); });
    EXPECT_EQ(result, 0) << log_text();
    EXPECT_TRUE(logged("vnc_by_spec succeed.")) << log_text();
    EXPECT_EQ(log.back().find("vnc_by_spec End.") != std::string::npos, true) << log_text();
    const std::string site = get("vig_cal.bin");
    ASSERT_EQ(site.size(), 0x28000u);
    // The script opens ordinary host paths, so it gets its own copies of the spec and the image.
    // The 16 8 passed to it must match the geometry answered in the run above.
    std::ofstream(dir + "/vig.txt") << SPEC;
    std::ofstream(dir + "/vig_cal.bin", std::ios::binary) << site;
    EXPECT_EQ(judge("vig " + dir + "/vig.txt " + dir + "/vig_cal.bin 16 8"), "");
    // The corners lie beyond 3.0 mm (the half diagonal is 3.875 mm): extrapolated, darker than
    // the last listed 66 % (gain 1.34 x 128).
    EXPECT_GT(gain(site, 0, 0), 172);
}

TEST_F(VncSpec, GainsFollowBrightnessShiftAndClip)
{
    // The expected gain is 128 * (2 - p / 100), shifted left and clipped to 0..1023. 50 % gives
    // 128 * 1.5 = 192; -800 % gives 1280, clipped to 1023; 300 % gives -128, clipped to 0.
    struct c {
        const char *p;
        const char *shift;
        int want;
    } cases[] = {
        {"100", "0", 128}, {"50", "0", 192}, {"0", "0", 256}, {"100", "2", 512}, {"-800", "0", 1023}, {"300", "0", 0},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(std::string(k.p) + " shift " + k.shift);
        // The same value at both distances makes the plane flat, and 4 mm lies past the 3.875 mm
        // corner, so no extrapolation enters. Compensate_ratio is 0 here and the gains still
        // follow the brightness: the ratio is not worked into the table.
        const std::string p = std::string(k.p) + " " + k.p;
        put("flat.txt", std::string("sensor 4608 3456 6.2\ndistance 0 4\nr_value ") + p + "\ngr_value 100 100\ngb_value " + p +
                            "\nb_value 100 100\ngain_shift " + k.shift + "\nCompensate_ratio 0\n");
        run(test_cal_vnc_spec, "cal -vnc_spec 0 d:\\flat.txt");
        ASSERT_EQ(result, 0) << log_text();
        const std::string site = get("vig_cal.bin");
        ASSERT_EQ(site.size(), 0x28000u);
        EXPECT_EQ(UB(site[5]), UB(atoi(k.shift)));
        const int unity = 128 << atoi(k.shift);
        // The picks cover gains that straddle words, both sides of the first group boundary (7 and
        // 8) and the last grid point, 65 * 49 - 1 = 3184.
        for (int i : {0, 1, 2, 7, 8, 3184}) {
            EXPECT_EQ(gain(site, 0, i), k.want) << i;
            EXPECT_EQ(gain(site, 1, i), unity) << i;   // a clipped neighbour spills nothing
            EXPECT_EQ(gain(site, 2, i), k.want) << i;
        }
        // 3184 is 398 * 8, so the last grid point opens a group of its own and the seven slots
        // after it are filler.
        EXPECT_EQ(gain(site, 0, 3185), 0);   // the padding of the last group
    }
}

TEST_F(VncSpec, RefusalsPrintTheirMessageAndWriteNothing)
{
    // The first four cases fail on the spec's contents, the others on a missing file or bad
    // arguments. In the fourth the distances start at 1 mm, so grid points nearer the centre have
    // no interval: only the far end is extrapolated. Its grid is 4608 / 72 + 1 = 65 by 3456 / 72 +
    // 1 = 49.
    struct c {
        const char *line;
        const char *spec;
        std::vector<std::string> msgs;   // in order, in the log or on the shell
    } cases[] = {
        {"cal -vnc_spec 0 d:\\v.txt",
         "sensor 4608 3456 6.2\ndistance 0 1 2 3 4 5 6 7 8 9\nr_value 100 99 98 97 96 95 94 93 92\n"
         "gr_value 100 99 98 97 96 95 94 93 92 91\ngb_value 100 99 98 97 96 95 94 93 92 91\n"
         "b_value 100 99 98 97 96 95 94 93 92 91\nCompensate_ratio 100\n",
         {"Index num (10) Error! R: 9, GR: 10, GB: 10, B: 10", "vnc_by_spec  NOT succeed!", "vnc_by_spec End."}},
        {"cal -vnc_spec 0 d:\\v.txt",
         "sensor 4608 3456 6.2\ndistance 0 4\nr_value 100 90\ngr_value 100 90\ngb_value 100 90\nb_value 100 90\n"
         "Compensate_ratio 250\n",
         {"Compensate_ratio must have be 0~200.", "Compensate_ratio parameter not found or some error"}},
        {"cal -vnc_spec 0 d:\\v.txt",
         "sensor 4608 3456 6.2 1000 1728\ndistance 0\nr_value 100 90\ngr_value 100 90\ngb_value 100 90\nb_value 100 90\n"
         "Compensate_ratio 20",   // the last line has no line end: not read
         {"Error : CENTER_X out of the range", "Sensor parameter not found or some error",
          "Distance vignette spec parameter not found or some error", "Compensate_ratio parameter not found or some error"}},
        {"cal -vnc_spec 0 d:\\v.txt",
         "sensor 4608 3456 6.2\ndistance 1 4\nr_value 100 90\ngr_value 100 90\ngb_value 100 90\nb_value 100 90\n"
         "Compensate_ratio 20\n",
         {"Not found interval for r", " GRID_H 49, GRID_W 65, TILE_W 72, TILE_H 72"}},
        {"cal -vnc_spec 0 d:\\none.txt", "", {"ff_fopen d:\\none.txt fail."}},
        {"cal -vnc_spec 0", "", {"t cal -vnc_spec: Generate Vignette calibration table\n"}},
        {"cal -vnc_spec 2 d:\\v.txt", "", {"[raw encode text flag] = 0 or 1\n"}},
        {"cal -vnc_spec 1 d:\\v.txt", "", {"t cal -vnc_spec: Generate Vignette calibration table\n"}},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(std::string(k.line) + " / " + k.spec);
        // An empty spec means no file is put for that case, which is how none.txt stays absent.
        if (*k.spec) put("v.txt", k.spec);
        run(test_cal_vnc_spec, k.line);
        EXPECT_EQ(result, -1);
        expect_in_order(k.msgs);
        EXPECT_FALSE(exists("vig_cal.bin"));
        EXPECT_FALSE(exists("vig_rawenc.bin"));
    }
}

TEST_F(VncSpec, RawEncodeTablesAreThePipelinesForTheNewTable)
{
    put("vig.txt", SPEC);
    // Static, so that the handlers below can fill them without capturing anything.
    static vig_storage_set seen_set;
    static std::vector<UB> seen_table;
    static UW seen_window[5];
    run(test_cal_vnc_spec, "cal -vnc_spec 1 d:\\vig.txt d:\\in.raw d:\\out.raw", [] {
        answer_still_geo(40, 24);
        img_algo_fake::get().on(IMG_VIG_CTRL, [](UW op, UW area) {
            EXPECT_EQ(op, VIG_OP_SET);
            seen_set = *reinterpret_cast<const vig_storage_set *>(static_cast<uintptr_t>(area));
            const UB *t = reinterpret_cast<const UB *>(static_cast<uintptr_t>(seen_set.storage[0]));
            // The table is copied during the call, since its memory belongs to the command and
            // need not outlive it.
            seen_table.assign(t, t + 16104);
            return 0;
        });
        sensor_img_fake::get().on(SIMG_VIG_TABLES, [](UW req, UW win) {
            const UB *r = reinterpret_cast<const UB *>(static_cast<uintptr_t>(req));
            EXPECT_EQ(r[0], 1);
            for (int c = 0; c < 4; c++) {
                UB *b = reinterpret_cast<UB *>(static_cast<uintptr_t>(rd_le32(r + 4 + 4 * c)));
                // Each plane gets its own value range (0..6, 50..56, 100..106, 150..156), so
                // swapped or overlapping tables would show in the output file.
                for (UW i = 0; i < VIG_RAWENC_TABLE; i++) b[i] = UB(c * 50 + i % 7);
            }
            memcpy(seen_window, reinterpret_cast<const void *>(static_cast<uintptr_t>(win)), sizeof seen_window);
            return 0;
        });
    });
    ASSERT_EQ(result, 0) << log_text();
    EXPECT_EQ(seen_set.count, 1);
    // Compensate_ratio 100 reaches the pipeline as 256.
    EXPECT_EQ(seen_set.ratio[0], 256u);
    EXPECT_EQ(seen_set.reduction, 0u);
    const std::string site = get("vig_cal.bin");
    ASSERT_EQ(site.size(), 0x28000u);
    EXPECT_EQ(std::string(seen_table.begin(), seen_table.end()), site.substr(4, 16104));   // the table handed over
    const UW want_window[5] = {40, 24, 4608, 3456, 1};
    EXPECT_EQ(std::memcmp(seen_window, want_window, sizeof want_window), 0);
    const std::string raw = get("vig_rawenc.bin");
    ASSERT_EQ(raw.size(), 4 * VIG_RAWENC_TABLE);
    // The four tables lie back to back in plane order. The stride of 97 is no multiple of 7, so
    // the samples run through all seven values of the pattern.
    for (int c = 0; c < 4; c++)
        for (UW i = 0; i < VIG_RAWENC_TABLE; i += 97) EXPECT_EQ(UB(raw[c * VIG_RAWENC_TABLE + i]), UB(c * 50 + i % 7));
}

TEST_F(VncSpec, APipelineThatFillsNoTablesFailsTheCommand)
{
    put("vig.txt", SPEC);
    // The tables are requested with flag 0 as well, so a refusal there fails the command even when
    // no raw files are named.
    run(test_cal_vnc_spec, "cal -vnc_spec 0 d:\\vig.txt", [] { sensor_img_fake::get().answer(SIMG_VIG_TABLES, -1); });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("vnc_by_spec  NOT succeed!")) << log_text();
    EXPECT_TRUE(exists("vig_cal.bin"));   // written before the pipeline was asked
}

}  // namespace
