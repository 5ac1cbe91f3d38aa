// The booted camera's colour-correction tables and its preview A picture. The default ROMFS holds
// the sensor's 3-D colour tables and the playback pair, so the image library and the player load
// them at start-up. With the lane-departure warning on and the scene a road, the ADAS front end
// gets the DSP's preview A pictures at their size, and the pictures are the road.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host_tools.h"
#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

using zq4sim_test::count;
using zq4sim_test::read_file;

std::string boot(const std::string &dir, const std::string &opts, const std::string &input)
{
    std::ofstream(dir + "/in.txt") << input;
    const int st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct " + opts +
                                " < in.txt > out.txt 2> err.txt").c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir + "/err.txt");
    std::string out = read_file(dir + "/out.txt");
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

void make_card(const std::string &dir)
{
    int st;
    const std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    ASSERT_EQ(st, 0) << o;
}

// The card in `dir` with a preference record whose lane-departure warning is on, saved by a
// first boot (which also runs `more` at the console) for the next boot to load; that first
// boot's log.
std::string pref_with_ldws_on(const std::string &dir, const std::string &more)
{
    const std::string out =
        boot(dir, "--state state --card card.img", "@sim wait 5s\nnvd load pref 0 d:\\pref.bin\n" + more + "@sim wait 1s\n");
    int st;
    const std::string img = "'" + dir + "/card.img'", bin = "'" + dir + "/pref.bin'";
    EXPECT_EQ(zq4sim_test::sh("mcopy -n -i " + img + " ::pref.bin " + bin, &st), "");
    zq4sim_test::sh("printf '\\001' | dd of=" + bin + " bs=1 seek=121 conv=notrunc 2>/dev/null", &st);   // LDWS on
    EXPECT_EQ(st, 0);
    EXPECT_EQ(zq4sim_test::sh("mcopy -o -i " + img + " " + bin + " ::pref.bin", &st), "");
    return out;
}

}  // namespace

TEST(SimColourTables, TheBootLoadsTheColourTablesOfTheRom)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat"}));
    testsupport::temp_dir tmp("zq4sim-cc-");
    const std::string dir = tmp.path();
    ASSERT_NO_FATAL_FAILURE(make_card(dir));
    const std::string out = boot(dir, "--card card.img",
                                 zq4sim_test::start_up_done + "ls z:\\*.bin\n@sim wait 1s\nls z:\\dec_cc_*\n@sim wait 1s\n@sim power cut\n");
    EXPECT_EQ(count(out, "load cc 3D from ROMFS error"), 0u) << out;
    EXPECT_EQ(count(out, "_load_color_table ......... color_idx = 0 post = 0"), 1u) << out;
    EXPECT_EQ(count(out, "_load_still_color_table ......... color_idx = 0 post = 0"), 1u) << out;
    EXPECT_NE(out.find("plyr_init_cc_table: load cc3d table @ 0x"), std::string::npos) << out;
    EXPECT_NE(out.find("plyr_init_cc_table: load lut @ 0x"), std::string::npos) << out;
    EXPECT_EQ(out.find("plyr_init_cc_table: cannot load"), std::string::npos) << out;
    // Z: lists them with their sizes.
    const std::string list = out.substr(std::min(out.size(), out.find("ls z:")));
    size_t tables = 0;
    for (const char *c : {"0", "1"})
        for (const char *kind : {"video", "still"})
            for (int i = 0; i < 5; i++)
                tables += count(list, std::string(" 17536 ZQ2_CC_3d_color_") + c + "_" + kind + "_" + std::to_string(i) + ".bin\n");
    EXPECT_EQ(tables, 20u) << list;
    for (const char *line : {" 18752 ZQ4_CC_reg_1_1.bin\n", " 16384 dec_cc_3D\n", " 2304 dec_cc_in\n"})
        EXPECT_EQ(count(list, line), 1u) << line << list;
}

// The preference run prints the DSP's buffer (the preview pictures are its last 2 x 2 x pitch x
// height bytes); the camera then restarts with LDWS on, looks at the road, records and stops,
// and back in preview the front end takes the pictures. Both preview buffers are saved to the
// card: a 320 x 240 road, the sky above 45 % of the height, the lane lines at a fifth and four
// fifths of the width at the bottom.
TEST(SimAdasPreview, TheFrontEndGetsTheRoadAtThePreviewASize)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-adas-");
    const std::string dir = tmp.path();
    ASSERT_NO_FATAL_FAILURE(make_card(dir));
    std::string out = pref_with_ldws_on(dir, "t dspinfo dsp_info\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("dsp_buf_ptr += 0x([0-9a-f]+)"))) << out;
    const unsigned long ptr = std::stoul(m[1], nullptr, 16);
    ASSERT_TRUE(std::regex_search(out, m, std::regex("dsp_buf_size += 0x([0-9a-f]+)"))) << out;
    const unsigned long end = 0xc0000000ul + ptr + std::stoul(m[1], nullptr, 16);
    ASSERT_FALSE(::testing::Test::HasFailure());
    int st;
    const std::string img = "'" + dir + "/card.img'";

    constexpr unsigned W = 320, H = 240, ROOM = 2 * W * H;
    char save[160];
    std::snprintf(save, sizeof save, "savebin d:\\pa0.y 0x%lx l %u\nsavebin d:\\pa1.y 0x%lx l %u\n", end - 2 * ROOM, W * H,
                  end - ROOM, W * H);
    out = boot(dir, "--state state --card card.img",
               "nvd save pref 0 d:\\pref.bin\n@sim wait 1s\n@sim reset\n@sim scene chart road\n@sim usb plug charger\n"
               "@sim wait 8s\n@sim key rec tap\n@sim wait 6s\n" + std::string(save) + "@sim wait 1s\n@sim power cut\n");
    EXPECT_NE(out.find("LDWS enabled"), std::string::npos) << out;
    EXPECT_EQ(count(out, "zelv_adas_init(320, 240, 1) OK"), 1u) << out;
    EXPECT_EQ(out.find("Not support ADAS"), std::string::npos) << out;
    EXPECT_EQ(out.find("get_mpl failed"), std::string::npos) << out;
    for (const char *name : {"pa0.y", "pa1.y"}) {
        ASSERT_EQ(zq4sim_test::sh("mcopy -n -i " + img + " ::" + name + " '" + dir + "/" + name + "'", &st), "") << name;
        const std::string y = read_file(dir + "/" + name);
        ASSERT_EQ(y.size(), size_t(W * H)) << name;
        auto at = [&](unsigned r, unsigned c) { return unsigned(uint8_t(y[size_t(r) * W + c])); };
        auto row_mean = [&](unsigned r, unsigned c0, unsigned c1) {
            unsigned s = 0;
            for (unsigned c = c0; c < c1; c++) s += at(r, c);
            return double(s) / (c1 - c0);
        };
        const double sky = row_mean(40, 0, W), road = row_mean(200, 140, 180);
        EXPECT_GT(sky, road + 30) << name;
        // Just above and below the horizon (row 108).
        EXPECT_GT(row_mean(104, 0, W), road + 30) << name;
        EXPECT_LT(row_mean(112, 0, 40), road + 5) << name;
        // The bottom row: bright at the lanes, asphalt elsewhere.
        for (const unsigned c : {64u, 256u}) EXPECT_GT(at(H - 1, c), road + 30) << name << " " << c;
        for (const unsigned c : {20u, 110u, 160u, 210u, 300u}) EXPECT_LT(at(H - 1, c), road + 5) << name << " " << c;
    }
    // The library, given that picture as a sequence with the scene the front end sets by hand
    // (no auto-calibration), finds both lanes where the road has them: at height fraction y the
    // left line is at 0.5 - 0.3 (y - 0.45) / 0.55 of the width, the right one mirrored.
    {
        const std::string one = read_file(dir + "/pa0.y");
        std::ofstream seq(dir + "/seq.y", std::ios::binary);
        for (int i = 0; i < 20; i++) seq << one;
    }
    const std::string csv = zq4sim_test::sh("'" ZQ_ADAS_PATH "' --size 320x240 --interval 100 --hfov 112 --vfov 65 --scene 95,45,50 '" +
                                                dir + "/seq.y' 2>&1", &st);
    ASSERT_EQ(st, 0) << csv;
    const std::string last = csv.substr(csv.rfind('\n', csv.size() - 2) + 1);
    std::vector<double> v;
    for (size_t at = 0; at <= last.size();) {
        const size_t comma = std::min(last.find(',', at), last.size());
        v.push_back(std::atof(last.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    ASSERT_GE(v.size(), 18u) << last;
    EXPECT_EQ(v[5], 1) << last;   // the scene is valid
    auto lane_x = [](double y_percent, int side) { return 50 + side * 30 * (y_percent / 100 - 0.45) / 0.55; };
    for (const int side : {-1, 1}) {
        const size_t base = side < 0 ? 10 : 14;   // x0 y0 x1 y1 of the left, then the right lane
        ASSERT_NE(v[base + 1], 0) << last;
        for (const size_t p : {base, base + 2}) EXPECT_NEAR(v[p], lane_x(v[p + 1], side), 1.5) << last;
        EXPECT_GT(std::fabs(v[base + 3] - v[base + 1]), 10) << last;   // a line, not a point
    }
}

// With the lane-departure warning on, the front end takes the preview pictures through the
// recorder's preview client while the camera records by itself on the road: the recording loses
// no picture to it. The first two clips are whole minutes (1800 pictures each), and decoded
// joined they give the pictures of each clip decoded alone, one after the other (framemd5).
TEST(SimAdasPreview, RecordingWithTheFrontEndOnLosesNoPicture)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "mdir", "ffprobe", "ffmpeg"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-adasrec-");
    const std::string dir = tmp.path();
    ASSERT_NO_FATAL_FAILURE(make_card(dir));
    std::string out = pref_with_ldws_on(dir, "");
    ASSERT_FALSE(::testing::Test::HasFailure());
    int st;
    const std::string img = "'" + dir + "/card.img'";
    out = boot(dir, "--state state --card card.img",
               "nvd save pref 0 d:\\pref.bin\n@sim wait 1s\n@sim reset\n@sim scene chart road\n@sim usb plug charger\n"
               "@sim wait 140s\n@sim power cut\n");
    EXPECT_NE(out.find("LDWS enabled"), std::string::npos) << out;
    EXPECT_EQ(count(out, "zelv_adas_init(320, 240, 1) OK"), 1u) << out;
    const std::string list = zq4sim_test::sh("mdir -b -i " + img + " ::DCIM/100MEDIA", &st);
    ASSERT_EQ(st, 0) << list;
    std::string each;
    const std::string joined = dir + "/joined.h264", f = "'" + dir + "/clip.mov'";
    for (const char *n : {"_0001\\.MOV", "_0002\\.MOV"}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(list, m, std::regex(std::string("[^\n]*") + n))) << list;
        EXPECT_EQ(zq4sim_test::sh("mcopy -o -n -i " + img + " '" + m.str(0) + "' " + f, &st), "");
        EXPECT_EQ(zq4sim_test::sh("ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets "
                                  "-of csv=p=0 " + f, &st), "1800\n") << m.str(0);
        each += zq4sim_test::sh("ffmpeg -v error -i " + f + " -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6", &st);
        EXPECT_EQ(zq4sim_test::sh("ffmpeg -v error -i " + f + " -map 0:v -c copy -bsf:v h264_mp4toannexb -f h264 - >> '" + joined + "'",
                                  &st), "");
    }
    EXPECT_EQ(count(each, "\n"), 3600u);
    EXPECT_EQ(zq4sim_test::sh("ffmpeg -v error -f h264 -i '" + joined + "' -f framemd5 - | grep -v '^#' | cut -d, -f6", &st), each);
}
