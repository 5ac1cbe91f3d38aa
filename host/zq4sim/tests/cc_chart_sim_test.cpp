// Colour on the booted camera's recordings, judged on decoded frames. The ROM's colour
// correction on the colour chart, on a camera left alone (below) and here: the image
// library loads the sensor's 3-D colour tables from the ROMFS at start-up and hands the video pipe
// the middle table of colour index 0 (a saturation of 1.15 about the luma axis); the IDSP layer
// sends COLOR_CORRECTION once the path has a tone curve as well, here the console's linear one.
// Three clips of one run, judged on their last decoded frames: before the tone curve (no colour
// correction yet), with the ROM's table, and with an identity table loaded from the card. The
// 3A stays off, so the picture does not move between the clips. The white balance on the grey
// chart, through an identity table: under each of the scene model's four lights the recorded
// greys end neutral, and a change of light shows as a cast that the white balance takes away.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cc_tables.h"
#include "host_tools.h"
#include "sim_card_dir.h"
#include "testsupport/temp_dir.h"

namespace {

using zq4sim_test::count;
using zq4sim_test::read_file;
using zq4sim_test::sh;

struct yuv {
    double y, u, v;
};

// A fresh 4 GB card in `dir` with an identity 3-D colour file, ID3D.BIN, for the console to load
// in place of the ROM's table.
void card_with_identity_table(const std::string &dir)
{
    int st;
    std::string o = sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    ASSERT_EQ(st, 0) << o;
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<uint8_t> id3d = mkcctab::cc3d_file(identity);
    std::ofstream(dir + "/id3d.bin", std::ios::binary).write(reinterpret_cast<const char *>(id3d.data()), std::streamsize(id3d.size()));
    o = sh("cd '" + dir + "' && mcopy -i card.img id3d.bin ::ID3D.BIN 2>&1", &st);
    ASSERT_EQ(st, 0) << o;
}

// The six patches of the colour chart (the middle half of the picture, six columns) on the
// clip's last frame (or the frame `at` names): the mean of a 40 x 40 block of luma and 20 x 20 of chroma at each centre.
std::vector<yuv> patches(const std::string &dir, const std::string &clip, const char *at = "-sseof -0.5")
{
    int st;
    const std::string wh = sh("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + clip + "'", &st);
    int w = 0, h = 0;
    EXPECT_EQ(std::sscanf(wh.c_str(), "%d,%d", &w, &h), 2) << wh;
    const std::string raw = dir + "/last.yuv";
    const std::string o = sh("ffmpeg -v error -y " + std::string(at) + " -i '" + clip + "' -frames:v 1 -f rawvideo -pix_fmt yuv420p '" + raw + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << o;
    const std::string f = read_file(raw);
    std::vector<yuv> out;
    if (w < 160 || h < 120 || f.size() != size_t(w) * h * 3 / 2) {
        ADD_FAILURE() << clip << ": " << w << " x " << h << ", " << f.size() << " bytes";
        return out;
    }
    auto mean = [&](size_t base, int pitch, int cx, int cy, int r) {
        double s = 0;
        for (int y = cy - r; y < cy + r; y++)
            for (int x = cx - r; x < cx + r; x++) s += uint8_t(f[base + size_t(y) * pitch + x]);
        return s / (4.0 * r * r);
    };
    for (int p = 0; p < 6; p++) {
        const int cx = int(w / 4 + (p + 0.5) * w / 12), cy = h / 2;
        out.push_back({mean(0, w, cx, cy, 20), mean(size_t(w) * h, w / 2, cx / 2, cy / 2, 10),
                       mean(size_t(w) * h * 5 / 4, w / 2, cx / 2, cy / 2, 10)});
    }
    return out;
}

// What a 3-D table of the matrix makes of a colour, as the DSP's stage takes it: back to RGB
// (BT.601), the matrix with its results held to the table's range, and the stage's RGB-to-YUV
// matrix.
yuv through(const double m[3][3], const yuv &c)
{
    const double u = c.u - 128, v = c.v - 128;
    const double rgb[3] = {std::clamp(c.y + 1.402 * v, 0.0, 255.0), std::clamp(c.y - 0.344 * u - 0.714 * v, 0.0, 255.0),
                           std::clamp(c.y + 1.772 * u, 0.0, 255.0)};
    double o[3];
    for (int r = 0; r < 3; r++) o[r] = std::clamp(m[r][0] * rgb[0] + m[r][1] * rgb[1] + m[r][2] * rgb[2], 0.0, 1023.0 / 4);
    return {(306 * o[0] + 601 * o[1] + 117 * o[2]) / 1024, (-173 * o[0] - 339 * o[1] + 512 * o[2]) / 1024 + 128,
            (512 * o[0] - 429 * o[1] - 83 * o[2]) / 1024 + 128};
}

TEST(SimColourCorrection, TheRecordedChartCarriesTheRomsColourTable)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "ffmpeg", "ffprobe"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-ccchart-");
    const std::string dir = tmp.path();
    int st;
    std::string o;
    ASSERT_NO_FATAL_FAILURE(card_with_identity_table(dir));

    // On charger power the camera records from start-up: the first tap stops that clip.
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n@sim scene chart colour\n" << zq4sim_test::start_up_done
                                   << "@sim key rec tap\n@sim wait 1s\nt is2 -cc\n@sim wait 500ms\nt is2 -tone set_linear\n"
                                      "@sim wait 1s\n@sim key rec tap\n@sim wait 2s\n@sim key rec tap\n@sim wait 1s\n"
                                      "t is2 -cc load d:\\ID3D.BIN\n@sim wait 1s\n@sim key rec tap\n@sim wait 2s\n"
                                      "@sim key rec tap\n@sim wait 1s\n@sim power cut\n";
    st = std::system(("cd '" + dir + "' && timeout 60 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " --cmdline 'osd=8bit osd=tv_full aaa=off' < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir + "/err.txt");
    const std::string out = read_file(dir + "/out.txt");
    EXPECT_EQ(count(out, "_load_color_table ......... color_idx = 0 post = 0"), 1u) << out;
    for (const char *bad : {"load cc 3D from ROMFS error", "Color correction reg file", "color correction reg dual file",
                            "3D file version mismatch", "not cleaned since the processor wrote it"})
        EXPECT_EQ(out.find(bad), std::string::npos) << bad;
    // The video pipe's stored colour correction names a table.
    EXPECT_NE(out.find("current cc 3d table addr:0x"), std::string::npos) << out;
    EXPECT_EQ(out.find("current cc 3d table addr:0x       0"), std::string::npos) << out;

    std::vector<yuv> clip[3];
    for (int i = 0; i < 3; i++) {
        const std::string name = dir + "/c" + std::to_string(i + 1) + ".mov";
        o = sh("cd '" + dir + "' && mcopy -o -i card.img ::DCIM/100MEDIA/01010000_000" + std::to_string(i + 1) + ".MOV '" + name +
                   "' 2>&1",
               &st);
        ASSERT_EQ(st, 0) << o;
        clip[i] = patches(dir, name);
        ASSERT_EQ(clip[i].size(), 6u);
    }
    const std::vector<yuv> &plain = clip[0], &rom = clip[1], &ident = clip[2];
    double m[3][3];
    const double s = mkcctab::colour_saturation(0);
    mkcctab::saturation_matrix(s, m);
    for (int p = 0; p < 6; p++) {
        SCOPED_TRACE("patch " + std::to_string(p));
        // The colour correction itself is neutral with an identity table and the linear curve.
        EXPECT_NEAR(ident[p].y, plain[p].y, 1.5);
        EXPECT_NEAR(ident[p].u, plain[p].u, 1.5);
        EXPECT_NEAR(ident[p].v, plain[p].v, 1.5);
        // The ROM's table keeps the luma and moves the chroma away from grey by its saturation
        // (where a colour runs out of the table's range, as far as the range allows).
        const yuv want = through(m, plain[p]);
        EXPECT_NEAR(rom[p].y, plain[p].y, 1.5);
        EXPECT_NEAR(rom[p].u, want.u, 2.0);
        EXPECT_NEAR(rom[p].v, want.v, 2.0);
        const double before = std::hypot(plain[p].u - 128, plain[p].v - 128), after = std::hypot(rom[p].u - 128, rom[p].v - 128);
        EXPECT_GT(after, before * 1.08) << before << " -> " << after;
    }
    // Red, blue, cyan, magenta and yellow stay inside the table's range: their chroma grows by the
    // table's saturation itself.
    for (int p : {0, 2, 3, 4, 5}) {
        const double before = std::hypot(plain[p].u - 128, plain[p].v - 128), after = std::hypot(rom[p].u - 128, rom[p].v - 128);
        EXPECT_NEAR(after / before, s, 0.03) << "patch " << p;
    }
}

// A camera left alone: at VIN valid the image adjustment sends the pipe's tuned (linear) tone
// curve, held until the DSP encodes, and with it the IDSP layer's first COLOR_CORRECTION goes out,
// so the clip recorded from start-up carries the ROM's table. The 3A runs as on any boot until
// the start-up is done; then it stops, so that the exposure and the white balance stay as they
// are for the rest. Judged against a clip of the same run with an identity table loaded from the
// card: each patch is what the table makes of that clip's colour.
TEST(SimColourCorrection, TheClipRecordedFromStartUpCarriesTheRomsColourTable)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "ffmpeg", "ffprobe"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-ccboot-");
    const std::string dir = tmp.path();
    int st;
    std::string o;
    ASSERT_NO_FATAL_FAILURE(card_with_identity_table(dir));
    // On charger power the camera records from start-up: the first tap ends that clip.
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n@sim scene chart colour\n" << zq4sim_test::start_up_done
                                   << "t ia2 -aaa off\n@sim wait 1s\n@sim key rec tap\n@sim wait 1s\nt is2 -cc load d:\\ID3D.BIN\n"
                                      "@sim wait 1s\n"
                                      "@sim key rec tap\n@sim wait 2s\n@sim key rec tap\n@sim wait 1s\n@sim power cut\n";
    st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " --cmdline 'osd=8bit osd=tv_full' < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir + "/err.txt");
    const std::string out = read_file(dir + "/out.txt"), err = read_file(dir + "/err.txt");
    // The adjustment at VIN valid is served, and the DSP takes the closed mode-change group.
    EXPECT_EQ(out.find("adjustment control not built"), std::string::npos) << out;
    EXPECT_EQ(err.find("batch"), std::string::npos) << err;
    std::vector<yuv> boot_end, ident;
    for (int i = 0; i < 2; i++) {
        const std::string name = dir + "/c" + std::to_string(i + 1) + ".mov";
        o = sh("cd '" + dir + "' && mcopy -o -i card.img ::DCIM/100MEDIA/01010000_000" + std::to_string(i + 1) + ".MOV '" + name +
                   "' 2>&1",
               &st);
        ASSERT_EQ(st, 0) << o;
        if (i == 0) boot_end = patches(dir, name);
        else ident = patches(dir, name);
    }
    ASSERT_EQ(boot_end.size(), 6u);
    ASSERT_EQ(ident.size(), 6u);
    double m[3][3];
    mkcctab::saturation_matrix(mkcctab::colour_saturation(0), m);
    for (int p = 0; p < 6; p++) {
        SCOPED_TRACE("patch " + std::to_string(p));
        // What the table makes of the identity clip's colour (as far as the table's range allows;
        // the table's grid near black lifts the darkest patch's luma by up to 2 levels).
        const yuv want = through(m, ident[p]);
        EXPECT_NEAR(boot_end[p].y, want.y, 2.0);
        EXPECT_NEAR(boot_end[p].u, want.u, 2.0);
        EXPECT_NEAR(boot_end[p].v, want.v, 2.0);
        const double before = std::hypot(ident[p].u - 128, ident[p].v - 128), after = std::hypot(boot_end[p].u - 128, boot_end[p].v - 128);
        EXPECT_GT(after, before * 1.05) << before << " -> " << after;
    }
}

// The grey chart recorded under one light from start-up, then in a clip begun under it and lit
// after a second by the other (the sensor reads a grey along the scene model's daylight locus; the
// white balance's regions cover its four lights). The second clip's cast goes warmer (V up, U
// down) towards a lower colour temperature, cooler towards a higher one.
void lights_in_turn(unsigned first, unsigned second)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "ffmpeg", "ffprobe"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-awbchart-");
    const std::string dir = tmp.path();
    int st;
    std::string o;
    ASSERT_NO_FATAL_FAILURE(card_with_identity_table(dir));
    std::ostringstream in;
    // On charger power the camera records from start-up: the first tap ends the first clip. The
    // white balance is judged through an identity colour table: the ROM's table (a saturation of
    // 1.15) scales what cast the white balance leaves, which it measures in front of the table.
    in << "@sim usb plug charger\n@sim scene chart grey\n@sim scene light 400 " << first << "\n" << zq4sim_test::start_up_done
       << "t is2 -cc load d:\\ID3D.BIN\n@sim wait 1s\n@sim key rec tap\n@sim wait 1s\n@sim key rec tap\n@sim wait 1s\n@sim scene light 400 " << second
       << "\n@sim wait 4s\n@sim key rec tap\n@sim wait 1500ms\n@sim power cut\n";
    std::ofstream(dir + "/in.txt") << in.str();
    st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " --cmdline 'osd=8bit osd=tv_full' < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir + "/err.txt");
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE("clip " + std::to_string(i + 1));
        const std::string name = dir + "/g" + std::to_string(i + 1) + ".mov";
        o = sh("cd '" + dir + "' && mcopy -o -i card.img ::DCIM/100MEDIA/01010000_000" + std::to_string(i + 1) + ".MOV '" + name +
                   "' 2>&1",
               &st);
        ASSERT_EQ(st, 0) << o;
        // Its last frame: every grey step within 2 of neutral.
        const std::vector<yuv> end = patches(dir, name);
        ASSERT_EQ(end.size(), 6u);
        for (int p = 0; p < 6; p++) {
            EXPECT_NEAR(end[p].u, 128, 2.0) << "step " << p;
            EXPECT_NEAR(end[p].v, 128, 2.0) << "step " << p;
        }
        if (i == 0) continue;
        // It began neutral under the first light; a fifth of a second after the second light the
        // brightest grey shows the cast.
        const std::vector<yuv> begin = patches(dir, name, "-ss 0.2"), cast = patches(dir, name, "-ss 1.2");
        ASSERT_EQ(begin.size(), 6u);
        ASSERT_EQ(cast.size(), 6u);
        EXPECT_NEAR(begin[5].u, 128, 2.0);
        EXPECT_NEAR(begin[5].v, 128, 2.0);
        const double du = cast[5].u - 128, dv = cast[5].v - 128, sign = second < first ? 1 : -1;
        EXPECT_LT(sign * du, -3) << du << " " << dv;
        EXPECT_GT(sign * dv, 3) << du << " " << dv;
    }
}

}  // namespace

TEST(SimColourCorrection, TheRecordedGreysEndNeutralFrom6500KTo2800K) { lights_in_turn(6500, 2800); }
TEST(SimColourCorrection, TheRecordedGreysEndNeutralFrom4000KTo5000K) { lights_in_turn(4000, 5000); }

namespace {

std::string taps(const char *key, int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += std::string("@sim key ") + key + " tap\n@sim wait 400ms\n";
    return s;
}

// The chart patches of the card's clips _0002.MOV onwards (`count` of them), each copied out as
// <stem><i>.mov; a clip missing or not six patches fails the test.
std::vector<std::vector<yuv>> clips_patches(const std::string &dir, int count, const std::string &stem)
{
    int st;
    const std::string list = sh("mdir -b -i '" + dir + "/card.img' ::DCIM/100MEDIA 2>&1", &st);
    std::vector<std::vector<yuv>> clip(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        const std::string suffix = "_000" + std::to_string(i + 2) + ".MOV";
        const size_t at = list.find(suffix);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no clip " << suffix << ": " << list;
            return {};
        }
        const size_t from = list.rfind('\n', at) + 1;
        const std::string src = list.substr(from, at + suffix.size() - from), name = dir + "/" + stem + std::to_string(i) + ".mov";
        const std::string o = sh("mcopy -o -i '" + dir + "/card.img' '" + src + "' '" + name + "' 2>&1", &st);
        if (st != 0) {
            ADD_FAILURE() << o;
            return {};
        }
        clip[size_t(i)] = patches(dir, name);
        if (clip[size_t(i)].size() != 6u) {
            ADD_FAILURE() << name << ": " << clip[size_t(i)].size() << " patches";
            return {};
        }
    }
    return clip;
}

}  // namespace

// The user's contrast on the booted camera: CONTRAST (the nineteenth row of the settings screen)
// set to SOFT (32) and then to HARD (88) goes through the image settings to the adjustment, which
// sends the video pipe a matrix whose luma row is scaled by contrast / 64: between the clip
// recorded after each visit the colour chart's patches keep their chroma, and their luma above
// the matrix's offset of 16 grows by 88 / 32. The preference records show each setting; the 3A is
// stopped so that nothing else moves.
TEST(SimColourCorrection, TheUsersContrastScalesTheRecordedLuma)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "mdir", "ffmpeg", "ffprobe"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-contrast-");
    const std::string dir = tmp.path();
    int st;
    std::string o = sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    ASSERT_EQ(st, 0) << o;
    std::ostringstream in;
    in << "@sim usb plug charger\n@sim scene chart colour\n" << zq4sim_test::start_up_done
       << "t ia2 -aaa off\n@sim wait 1s\n@sim key rec tap\n@sim wait 1s\n";
    for (int pass = 0; pass < 2; pass++)
        in << "@sim key menu tap\n@sim wait 1s\n" << taps("key3", 18) << taps("rec", 1) << taps("key3", 2) << taps("rec", 1)
           << "@sim key menu tap\n@sim wait 1s\nnvd load pref 0 d:\\p" << pass << ".bin\n@sim wait 1s\n"
           << "@sim key rec tap\n@sim wait 2s\n@sim key rec tap\n@sim wait 2s\n";
    in << "@sim power cut\n";
    std::ofstream(dir + "/in.txt") << in.str();
    st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " --cmdline 'osd=8bit osd=tv_full' < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir + "/err.txt");
    const std::string out = read_file(dir + "/out.txt");
    EXPECT_EQ(out.find("adjustment control not built"), std::string::npos) << out;
    constexpr size_t PREF_CONTRAST = 0x1b;
    const int want_contrast[2] = {32, 88};
    for (int pass = 0; pass < 2; pass++) {
        const std::string name = "p" + std::to_string(pass) + ".bin";
        o = sh("cd '" + dir + "' && mcopy -o -i card.img ::" + name + " " + name + " 2>&1", &st);
        ASSERT_EQ(st, 0) << o;
        const std::string pref = read_file(dir + "/" + name);
        ASSERT_GT(pref.size(), PREF_CONTRAST);
        EXPECT_EQ(int(uint8_t(pref[PREF_CONTRAST])), want_contrast[pass]) << "after visit " << pass + 1;
    }
    // The clips after the visits: the second and the third of the card.
    const std::vector<std::vector<yuv>> clip = clips_patches(dir, 2, "k");
    ASSERT_EQ(clip.size(), 2u);
    for (int p = 0; p < 6; p++) {
        SCOPED_TRACE("patch " + std::to_string(p));
        const yuv &soft = clip[0][p], &hard = clip[1][p];
        EXPECT_GT(soft.y, 25.0);
        // (The soft clip's luma counts in whole levels: 2.75 times its rounding.)
        EXPECT_NEAR(hard.y, 16 + (soft.y - 16) * 88 / 32, 2.0);
        EXPECT_NEAR(hard.u, soft.u, 1.5);
        EXPECT_NEAR(hard.v, soft.v, 1.5);
    }
}

// A digital effect set from the console ("t cal -de") on the booted camera reaches the video
// pipe's matrix: sepia (2), black and white (4) and negative (3), each in a clip of its own, then
// no effect (0) for the reference. The sensor's tuning gives sepia chroma 112 / 148, black and
// white no chroma, both with the luma kept; negative turns every component about its middle
// (Y' = 255 - Y, U' = 256 - U, V' = 256 - V). The 3A is stopped so that nothing else moves.
TEST(SimColourCorrection, AConsoleDigitalEffectColoursTheRecordedChart)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "mdir", "ffmpeg", "ffprobe"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-effect-");
    const std::string dir = tmp.path();
    int st;
    std::string o = sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    ASSERT_EQ(st, 0) << o;
    const int effects[4] = {2, 4, 3, 0};
    std::ostringstream in;
    // The clip begun at start-up ends before the first effect.
    in << "@sim usb plug charger\n@sim scene chart colour\n" << zq4sim_test::start_up_done
       << "t ia2 -aaa off\n@sim wait 1s\n@sim key rec tap\n@sim wait 2s\n";
    for (int e : effects)
        in << "t cal -de " << e << "\n@sim wait 1s\n@sim key rec tap\n@sim wait 2s\n@sim key rec tap\n@sim wait 2s\n";
    in << "@sim power cut\n";
    std::ofstream(dir + "/in.txt") << in.str();
    st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                      " --cmdline 'osd=8bit osd=tv_full' < in.txt > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_file(dir + "/err.txt");
    const std::string out = read_file(dir + "/out.txt");
    EXPECT_EQ(out.find("no digital-effect tuning registered"), std::string::npos) << out;
    EXPECT_EQ(out.find("parameter tables not built"), std::string::npos) << out;
    const std::vector<std::vector<yuv>> clip = clips_patches(dir, 4, "e");
    ASSERT_EQ(clip.size(), 4u);
    const std::vector<yuv> &sepia = clip[0], &bw = clip[1], &neg = clip[2], &none = clip[3];
    constexpr double SEPIA_U = 112, SEPIA_V = 148;   // the sensor's tuning: chroma offsets -16 and +20
    for (int p = 0; p < 6; p++) {
        SCOPED_TRACE("patch " + std::to_string(p));
        EXPECT_GT(std::abs(none[p].u - 128) + std::abs(none[p].v - 128), 10.0) << "the chart's patches are coloured";
        EXPECT_NEAR(sepia[p].y, none[p].y, 1.5);
        EXPECT_NEAR(sepia[p].u, SEPIA_U, 1.0);
        EXPECT_NEAR(sepia[p].v, SEPIA_V, 1.0);
        EXPECT_NEAR(bw[p].y, none[p].y, 1.5);
        EXPECT_NEAR(bw[p].u, 128, 1.0);
        EXPECT_NEAR(bw[p].v, 128, 1.0);
        EXPECT_NEAR(neg[p].y, 255 - none[p].y, 1.5);
        EXPECT_NEAR(neg[p].u, 256 - none[p].u, 1.5);
        EXPECT_NEAR(neg[p].v, 256 - none[p].v, 1.5);
    }
}
