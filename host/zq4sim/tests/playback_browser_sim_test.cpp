// The booted camera's thumbnail browser shows its pages on the LCD: a clip the car recorder
// recorded (with its thumbnail in its header), copied to seven clips on the card, and an eighth
// recorded at the next start, are browsed with the mode key twice; the browser opens on the newest
// clip (the second page of a 3 x 2 grid: two windows) and the next key moves to the first clip (the
// first page: six). Each window holds the clip's thumbnail picture, which the thumbnail player
// decodes into it; the cells of the grid without a clip show the background. Both pages are
// compared loosely with reviewed screenshots.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim_card_dir.h"

namespace {

// The 3 x 2 box means (RGB) of a screenshot: one cell of the browser's grid each.
std::vector<int> cell_means(const std::string &png) {
    int st;
    const std::string o = zq4sim_test::sh("convert '" + png + "' -filter box -resize 3x2! -depth 8 rgb:- | od -An -tu1 -v", &st);
    std::vector<int> v;
    std::istringstream in(o);
    for (int n; in >> n;) v.push_back(n);
    EXPECT_EQ(v.size(), 18u) << o;
    return v;
}

// The cells whose mean is off the browser's background (a grey of 16) by more than 8 levels.
std::vector<bool> filled(const std::vector<int> &m) {
    std::vector<bool> f;
    for (size_t c = 0; c + 3 <= m.size(); c += 3) {
        int off = 0;
        for (size_t i = c; i < c + 3; i++) off = std::max(off, std::abs(m[i] - 16));
        f.push_back(off > 8);
    }
    return f;
}

// The page's PSNR against a reviewed golden screenshot of it (golden/), in dB (1e9 when equal),
// both reduced 4 x 4 first: a loose comparison that the fine pattern of a scaled picture does not
// decide.
double psnr_to_golden(const std::string &dir, const std::string &png, const char *golden) {
    const char *src = getenv("ZQ4_SOURCE_DIR");
    EXPECT_NE(src, nullptr) << "run under ctest (ZQ4_SOURCE_DIR names the sources)";
    if (!src) return 0;
    int st;
    const std::string ref = std::string(src) + "/host/zq4sim/tests/golden/" + golden;
    const std::string a = dir + "/small_shot.png", b = dir + "/small_ref.png";
    const std::string o = zq4sim_test::sh("convert '" + png + "' -filter box -resize 25% '" + a + "' && convert '" + ref +
                                          "' -filter box -resize 25% '" + b + "' && compare -metric PSNR '" + a + "' '" + b +
                                          "' null: 2>&1", &st);
    if (o.rfind("inf", 0) == 0) return 1e9;
    return std::atof(o.c_str());
}

void run(const std::string &dir, const std::string &script, const std::string &out) {
    std::ofstream(dir + "/in.txt") << script;
    const int st = std::system(("cd '" + dir + "' && timeout 400 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                                " --cmdline 'rec_thm=header' < in.txt > " + out + " 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << zq4sim_test::read_file(dir + "/err.txt");
}

TEST(SimCardvBrowser, ThePagesOfTheCardsClipsReachTheLcd) {
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "mcopy", "mdir", "convert"}));
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    testsupport::temp_dir tmp("zq4sim-browser-");
    const std::string dir = tmp.path();
    int st;
    std::string o = zq4sim_test::sh("cd '" + dir + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img 2>&1", &st);
    ASSERT_EQ(st, 0) << o;
    // The recorder's clip: the record key stops the recording the start-up began.
    ASSERT_NO_FATAL_FAILURE(run(dir, "@sim usb plug charger\n@sim wait 5s\n@sim key rec tap\n@sim wait 3s\n@sim power cut\n", "rec.txt"));
    const std::string list = zq4sim_test::sh("mdir -b -i '" + dir + "/card.img' ::DCIM/100MEDIA", &st);
    ASSERT_EQ(st, 0) << list;
    const std::string clip = list.substr(0, list.find('\n'));
    ASSERT_NE(clip.find("_0001.MOV"), std::string::npos) << list;
    o = zq4sim_test::sh("mcopy -o -i '" + dir + "/card.img' '" + clip + "' '" + dir + "/clip.mov' 2>&1", &st);
    ASSERT_EQ(st, 0) << o;
    const std::string stem = clip.substr(0, clip.size() - std::string("0001.MOV").size());
    for (int i = 2; i <= 7; i++) {
        o = zq4sim_test::sh("mcopy -o -i '" + dir + "/card.img' '" + dir + "/clip.mov' '" + stem + "000" + std::to_string(i) +
                            ".MOV' 2>&1", &st);
        ASSERT_EQ(st, 0) << o;
    }
    ASSERT_NO_FATAL_FAILURE(run(dir,
                                "@sim usb plug charger\n@sim wait 5s\n@sim key rec tap\n@sim wait 3s\n@sim key lock tap\n"
                                "@sim wait 3s\n@sim key lock tap\n@sim wait 5s\n@sim screenshot last.png\n@sim key key3 tap\n"
                                "@sim wait 2s\n@sim screenshot first.png\n@sim power cut\n",
                                "out.txt"));
    const std::string out = zq4sim_test::read_file(dir + "/out.txt");
    // The second run's recording is the eighth clip: the browser opens on it.
    ASSERT_NE(out.find("[thumb_motion] tab 0 page 1 file 8 of 8"), std::string::npos) << out;
    ASSERT_NE(out.find("[thumb_motion] tab 0 page 0 file 1 of 8"), std::string::npos) << out;
    const std::vector<bool> last = filled(cell_means(dir + "/last.png"));
    const std::vector<bool> first = filled(cell_means(dir + "/first.png"));
    ASSERT_EQ(last.size(), 6u);
    ASSERT_EQ(first.size(), 6u);
    // The second page holds clips 7 and 8: the first two cells.
    EXPECT_EQ(last, (std::vector<bool>{true, true, false, false, false, false}));
    EXPECT_EQ(first, std::vector<bool>(6, true));
    // Against the reviewed pages: six thumbnails of the clip's own picture with the first enlarged
    // (the cursor), and the second page's two with the newest enlarged.
    EXPECT_GE(psnr_to_golden(dir, dir + "/first.png", "browser_first_page.png"), 30.0);
    EXPECT_GE(psnr_to_golden(dir, dir + "/last.png", "browser_last_page.png"), 30.0);
}

}  // namespace
