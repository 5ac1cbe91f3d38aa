// The car recorder's recording screen on the booted camera's LCD: the GUI stack started at boot
// draws the screen's objects into DCHAN's 8-bit OSD, and `@sim screenshot` shows them over the
// picture. ImageMagick judges the screenshots against a reference drawn from the canvas table's
// places and the ROM's art (each icon a 24 x 24 frame whose colour is the board palette's entry
// for its id).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

// The default ROM's art: bitmap `id` is a frame in palette index 1 + id % 250; the board palette
// is 3-3-2 RGB.
std::string palette_rgb(unsigned id)
{
    const unsigned i = 1 + id % 250;
    return "rgb(" + std::to_string(((i >> 5) & 7) * 255 / 7) + "," + std::to_string(((i >> 2) & 7) * 255 / 7) + "," +
           std::to_string((i & 3) * 255 / 3) + ")";
}

// Places of the canvas table (x, y, w, h) and the ROM picture's size.
struct cell {
    int x, y, w, h;
    std::string rect() const
    {
        return "rectangle " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(x + w - 1) + "," +
               std::to_string(y + h - 1);
    }
};
constexpr cell REC_DOT = {896, 8, 48, 28}, REC_TIME = {660, 8, 228, 28}, GPS = {464, 8, 48, 28};
constexpr unsigned BMP_REC_DOT = 0x1a6;
constexpr int ICON = 24;

class SimCardvGui : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "convert", "compare"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("cardv-gui"));
        int st;
        const std::string o = sh("cd '" + dir_ + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
        ASSERT_EQ(st, 0) << o;
    }
    // ImageMagick's count of differing pixels (with a small fuzz for the palette's trip through
    // the display's colour conversion); -1 when it could not compare.
    int differ(const std::string &a, const std::string &b)
    {
        int st;
        const std::string o = sh("cd '" + dir_ + "' && compare -fuzz 2% -metric AE " + a + " " + b + " null: 2>&1", &st);
        try {
            return std::stoi(o);
        } catch (...) {
            ADD_FAILURE() << o;
            return -1;
        }
    }
public:
    int differ_files(const std::string &a, const std::string &b) { return differ(a, b); }
    std::string convert_args(const std::string &args) { return magick(args); }

protected:
    // The bounding box ("BOX w h +x") of the pixels of one colour in a box of a screenshot, the
    // colour an ImageMagick -fx test on r, g and b (the live picture behind the OSD stays below
    // the OSD's saturated colours); w is 1 when no pixel has it.
    std::string keyed_box(const std::string &png, const cell &c, const std::string &key)
    {
        return magick(png + " -crop " + std::to_string(c.w) + "x" + std::to_string(c.h) + "+" + std::to_string(c.x) +
                      "+" + std::to_string(c.y) + " +repage -fx '(" + key +
                      ") ? 1 : 0' -trim -format 'BOX %w %h %X' info:");
    }
    std::string magick(const std::string &args)
    {
        int st;
        const std::string o = sh("cd '" + dir_ + "' && convert " + args + " 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        return o;
    }
};

// A picture frame of the ROM's art drawn whole at (x, y) of a screenshot (defined below).
bool frame_at(SimCardvGui &t, const std::string &png, int x, int y, unsigned bmp, const std::string &name);

// Recording starts by itself with power on the cable: the recording dot and the recording time
// appear on the LCD over the sensor's live picture; the record key's stop takes the dot away.
// Outside the objects' places the OSD is clear (the picture shows through, not a background), and
// the OSD is the 960 x 240 8-bit layer.
TEST_F(SimCardvGui, TheRecordingScreenShowsItsIconsOnTheLcd)
{
    const std::string out = run_on("--state state --card card.img",
                                   "@sim scene chart grey\n@sim usb plug charger\n@sim wait 8s\n"
                                   "@sim screenshot rec.png raw\nt disp info 0\n"
                                   "@sim key rec tap\n@sim wait 3s\n@sim screenshot stop.png raw\n@sim power cut\n");
    const std::string err = read_file(dir_ + "/err.txt");
    ASSERT_NE(err.find("rec.png: 960 x 240 frame of vout 0"), std::string::npos) << err;
    ASSERT_NE(err.find("stop.png: 960 x 240 frame of vout 0"), std::string::npos) << err;
    EXPECT_NE(out.find("DISP: osd_w = 960\n"), std::string::npos) << out;
    EXPECT_NE(out.find("DISP: osd_h = 240\n"), std::string::npos) << out;
    for (const char *bad : {"G_IMPL_ERR", "[G2 check] Something wrong", "mw/graphics/g2/", "ERROR on line"})
        EXPECT_EQ(out.find(bad), std::string::npos) << bad << "\n" << out;

    // While recording: the dot's frame whole at its place (top-left aligned) over the picture.
    EXPECT_TRUE(frame_at(*this, "rec.png", REC_DOT.x, REC_DOT.y, BMP_REC_DOT, "dot"));
    // Outside the objects' boxes the frame is the live picture of the chart (its level and its
    // contrast; a black background gives 0 and 0), and the recording time and the GPS icon show
    // inside theirs.
    const std::string mask = "-fill black -draw '" + REC_TIME.rect() + "' -draw '" + GPS.rect() + "' -draw '" +
                             REC_DOT.rect() + "'";
    magick("rec.png " + mask + " rec_masked.png");
    double mean = 0, sd = 0;
    ASSERT_EQ(std::sscanf(magick("rec_masked.png -format '%[fx:mean] %[fx:standard_deviation]' info:").c_str(), "%lf %lf",
                          &mean, &sd),
              2);
    EXPECT_GT(mean, 0.1);
    EXPECT_GT(sd, 0.08);
    EXPECT_GT(differ("rec.png", "rec_masked.png"), 0);

    // The recording time: white text from the left edge of its box, as high as a 20-pixel font
    // (the picture behind it stays below the text's white).
    const std::string crop = "rec.png -crop " + std::to_string(REC_TIME.w) + "x" + std::to_string(REC_TIME.h) + "+" +
                             std::to_string(REC_TIME.x) + "+" + std::to_string(REC_TIME.y) + " +repage";
    double peak = 0;
    EXPECT_EQ(std::sscanf(magick(crop + " -format '%[fx:maxima]' info:").c_str(), "%lf", &peak), 1);
    EXPECT_GT(peak, 0.95);
    const std::string box = magick(crop + " -threshold 90% -trim -format '%w %h %X %Y' info:");
    int w = 0, h = 0, x = -1, y = -1;
    ASSERT_EQ(std::sscanf(box.c_str(), "%d %d +%d +%d", &w, &h, &x, &y), 4) << box;
    EXPECT_LE(x, 2) << box;   // the first glyph's own side bearing
    EXPECT_GE(w, 9 * 8) << box;   // "HHH:MM:SS"
    EXPECT_GE(h, 10) << box;
    EXPECT_LE(h, 20) << box;

    // After the stop the dot's place shows the picture, and outside the boxes the still scene is
    // the same picture as while recording.
    EXPECT_FALSE(frame_at(*this, "stop.png", REC_DOT.x, REC_DOT.y, BMP_REC_DOT, "stopdot"));
    magick("stop.png " + mask + " stop_masked.png");
    EXPECT_EQ(differ("stop_masked.png", "rec_masked.png"), 0);
}

// From recording to playback and back on the LCD: the camera records the chart, the mode key
// reaches the browser, the record key opens and plays the clip (the decoder's picture of the
// chart), the mode key leaves the player and the browser, and the recording application's preview
// shows the sensor's live picture again (the DSP back in encode mode), not a background.
TEST_F(SimCardvGui, TheLcdShowsTheClipInPlaybackAndTheLivePictureBackInTheRecordingApplication)
{
    const std::string out = run_on("--state state --card card.img",
                                   "@sim scene chart grey\n@sim usb plug charger\n@sim wait 6s\n"
                                   "@sim screenshot rec.png raw\n@sim key rec tap\n@sim wait 3s\n@sim key lock tap\n"
                                   "@sim wait 3s\n@sim key lock tap\n@sim wait 5s\n@sim key rec tap\n@sim wait 3s\n"
                                   "@sim key rec tap\n@sim wait 2s\n@sim screenshot play.png raw\n@sim key lock tap\n"
                                   "@sim wait 3s\n@sim key lock tap\n@sim wait 5s\n@sim screenshot back.png raw\n"
                                   "@sim power cut\n");
    const std::string err = read_file(dir_ + "/err.txt");
    for (const char *png : {"rec", "play", "back"})
        ASSERT_NE(err.find(std::string(png) + ".png: 960 x 240 frame of vout 0"), std::string::npos) << png << "\n" << err;
    const size_t play = out.find("[pb_multi]Video forward play: speed = 0x100");
    ASSERT_NE(play, std::string::npos) << out;
    ASSERT_NE(out.find("< car_video_start>", play), std::string::npos) << out.substr(play);
    // Every mode switch's video set-up hands the mode-change IDSP group over (none refused).
    EXPECT_EQ(out.find("IDSP batch refused"), std::string::npos) << out;
    // Each frame's level and contrast outside the objects' boxes (the recording screen's, or the
    // player's marks in the top row).
    const std::string mask = "-fill black -draw 'rectangle 0,0 959,39'";
    auto level = [&](const std::string &png, double *mean, double *sd) {
        return std::sscanf(magick(png + " " + mask + " -format '%[fx:mean] %[fx:standard_deviation]' info:").c_str(),
                           "%lf %lf", mean, sd) == 2;
    };
    double rec_mean = 0, rec_sd = 0, play_mean = 0, play_sd = 0, back_mean = 0, back_sd = 0;
    ASSERT_TRUE(level("rec.png", &rec_mean, &rec_sd));
    ASSERT_TRUE(level("play.png", &play_mean, &play_sd));
    ASSERT_TRUE(level("back.png", &back_mean, &back_sd));
    // (The exposed chart's contrast is about 0.1; a background's is 0.)
    EXPECT_GT(rec_sd, 0.08);
    EXPECT_GT(play_sd, 0.08);
    EXPECT_GT(back_sd, 0.08);
    EXPECT_NEAR(play_mean, rec_mean, 0.06);
    EXPECT_NEAR(back_mean, rec_mean, 0.06);
}

// The power-off screen: a flat battery takes the camera to the power-off application, which shows
// the ROM's closing picture "Z:\car_black_box.jpg" (dark grey, an amber band across the middle
// third; 16:9, so the photo player shows it between black bars) on the LCD for a second before
// the displays go off. Screenshots every 200 ms catch it: one shows the amber band under the
// message box, the grey above and below it and the black bar beside it; before the power-off the
// LCD showed the recording screen.
TEST_F(SimCardvGui, ThePowerOffScreenShowsTheClosingPicture)
{
    std::string in = "@sim scene chart grey\n@sim battery mv=2800\n@sim wait 10s\n";
    constexpr int shots = 40;
    for (int i = 0; i < shots; i++) in += "@sim screenshot off" + std::to_string(i) + ".png raw\n@sim wait 200ms\n";
    in += "@sim power cut\n";
    const std::string out = run_on("--state state --card card.img", in);
    ASSERT_NE(out.find("======= Power Off ======="), std::string::npos) << out;
    EXPECT_EQ(out.find("car_black_box.jpg"), std::string::npos) << out;   // no complaint about the file
    const std::string err = read_file(dir_ + "/err.txt");
    // The mean colour (0..1) of a box of a screenshot.
    const auto mean = [&](const std::string &png, const cell &c) {
        const std::string o = magick(png + " -crop " + std::to_string(c.w) + "x" + std::to_string(c.h) + "+" +
                                     std::to_string(c.x) + "+" + std::to_string(c.y) +
                                     " +repage -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info:");
        std::vector<double> v(3, -1);
        EXPECT_EQ(std::sscanf(o.c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]), 3) << o;
        return v;
    };
    constexpr cell BAND = {320, 140, 320, 16}, ABOVE = {320, 44, 320, 24}, BELOW = {320, 180, 320, 24},
                   BAR = {20, 100, 120, 40};
    int first = -1;
    for (int i = 0; i < shots && first < 0; i++) {
        const std::string f = "off" + std::to_string(i) + ".png";
        if (err.find(f + ": 960 x 240 frame of vout 0") == std::string::npos) continue;
        const std::vector<double> b = mean(f, BAND), a = mean(f, ABOVE), u = mean(f, BELOW), k = mean(f, BAR);
        const auto grey = [](const std::vector<double> &v) { return v[0] > 0.05 && v[0] < 0.25 && std::abs(v[0] - v[2]) < 0.05; };
        if (b[0] > 0.8 && b[1] > 0.6 && b[2] < 0.2 && grey(a) && grey(u) && k[0] < 0.02 && k[1] < 0.02) first = i;
    }
    ASSERT_GE(first, 0) << err;
    // Before it the LCD showed the recording screen over the grey chart, not the picture.
    EXPECT_GE(first, 1);
    const std::vector<double> before = mean("off0.png", BAND);
    EXPECT_FALSE(before[0] > 0.8 && before[2] < 0.2) << before[0] << " " << before[2];
}

// The power-on screen: at the countdown's fifth half second the power-on application shows the
// ROM's picture "Z:\car_black_box.jpg" through the photo player (the thumbnail pipe set up first,
// the photo pipe on the player's report); the player reports it on screen before the next tick,
// the count goes on to 0 (the hand-over five ticks after the picture), and the recording
// application then records from the sensor (the decoder left idle behind the picture).
TEST_F(SimCardvGui, ThePowerOnScreenShowsTheStartUpPicture)
{
    std::string in = "@sim scene chart grey\n@sim usb plug charger\n";
    constexpr int shots = 16;
    for (int i = 0; i < shots; i++) in += "@sim screenshot on" + std::to_string(i) + ".png raw\n@sim wait 200ms\n";
    in += "@sim wait 8s\n@sim power cut\n";
    const std::string out = run_on("--state state --card card.img", in);
    const std::string err = read_file(dir_ + "/err.txt");
    const size_t five = out.find("] Switch other APP after 5 seconds"), logo = out.find("] LOGO is showing", five);
    ASSERT_NE(logo, std::string::npos) << out;
    // The picture went to a photo pipe that exists.
    EXPECT_EQ(out.substr(five, logo - five).find("type is -1"), std::string::npos) << out.substr(five, logo - five);
    const auto stamp = [&](size_t at) { return std::stol(out.substr(out.rfind('[', at) + 1, 8)); };
    const size_t four = out.find("] Switch other APP after 4 seconds", logo),
                 zero = out.find("] Switch other APP after 0 seconds", logo), stop = out.find("] app_misc_poweron_stop", logo);
    ASSERT_NE(four, std::string::npos) << out;
    ASSERT_NE(zero, std::string::npos) << out;
    ASSERT_NE(stop, std::string::npos) << out;
    EXPECT_LT(stamp(logo) - stamp(five), 500) << out;
    EXPECT_EQ(stamp(zero) - stamp(five), 2500) << out;
    EXPECT_EQ(out.find("Cannot wait dsp idle"), std::string::npos) << out;
    EXPECT_NE(out.find("cur_state = STM_MRECORD", stop), std::string::npos) << out.substr(stop);
    // One screenshot shows the picture: the amber band, the grey above and below it, the black
    // bar beside it.
    const auto mean = [&](const std::string &png, const cell &c) {
        const std::string o = magick(png + " -crop " + std::to_string(c.w) + "x" + std::to_string(c.h) + "+" +
                                     std::to_string(c.x) + "+" + std::to_string(c.y) +
                                     " +repage -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info:");
        std::vector<double> v(3, -1);
        EXPECT_EQ(std::sscanf(o.c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]), 3) << o;
        return v;
    };
    constexpr cell BAND = {320, 140, 320, 16}, ABOVE = {320, 44, 320, 24}, BELOW = {320, 180, 320, 24},
                   BAR = {20, 100, 120, 40};
    const auto grey = [](const std::vector<double> &v) { return v[0] > 0.05 && v[0] < 0.25 && std::abs(v[0] - v[2]) < 0.05; };
    int shown = 0;
    for (int i = 0; i < shots; i++) {
        const std::string f = "on" + std::to_string(i) + ".png";
        if (err.find(f + ": 960 x 240 frame of vout 0") == std::string::npos) continue;
        const std::vector<double> b = mean(f, BAND), a = mean(f, ABOVE), u = mean(f, BELOW), k = mean(f, BAR);
        if (b[0] > 0.8 && b[1] > 0.6 && b[2] < 0.2 && grey(a) && grey(u) && k[0] < 0.02 && k[1] < 0.02) shown++;
    }
    EXPECT_GE(shown, 1) << err;
}

// A flat battery with no cable: from the tenth low reading on, the averaged battery is low; five
// checks show the red "NO POWER" warning in the message box (blinking), the sixth powers the
// camera off. A good battery before it shows nothing there.
TEST_F(SimCardvGui, AFlatBatteryShowsTheBlinkingWarningThenPowersOff)
{
    // The warning toggles on the half seconds of the script's clock: the screenshots fall half-way
    // between two toggles.
    std::string in = "@sim battery mv=12000\n@sim battery\n@sim battery mv=2800\n@sim wait 11000ms\n";
    for (int i = 0; i < 4; i++) in += "@sim screenshot w" + std::to_string(i) + ".png raw\n@sim wait 1s\n";
    in += "@sim wait 4s\n@sim power cut\n";
    const std::string out = run_on("--state state --card card.img", in);
    const std::string err = read_file(dir_ + "/err.txt");
    EXPECT_NE(err.find("usage: battery mv=N (0-9999) | battery"), std::string::npos) << err;
    EXPECT_NE(err.find("battery 4200 mV"), std::string::npos) << err;
    // Five warnings, a second apart, the first one only after nine seconds of low readings.
    std::vector<long> at;
    for (size_t p = out.find("NO POWER"); p != std::string::npos; p = out.find("NO POWER", p + 1)) {
        const size_t open = out.rfind('[', p);
        at.push_back(std::stol(out.substr(open + 1, 8)));
    }
    const size_t off = out.find("======= Power Off =======");
    ASSERT_NE(off, std::string::npos) << out;
    ASSERT_GE(at.size(), 5u) << out;
    EXPECT_GE(at[0], 9000);
    for (size_t i = 1; i < 5; i++) EXPECT_EQ(at[i] - at[i - 1], 1000) << i;
    const size_t fifth = out.find("NO POWER", out.find("NO POWER") + 1);
    EXPECT_LT(fifth, off);
    // The message box (640 x 40 at (160, 96)): red text (red above 0.9, green below 0.1) as
    // wide as eight glyphs in one screenshot of two in a row, none in the other.
    int shown = 0;
    for (int i = 0; i < 4; i++) {
        const std::string f = "w" + std::to_string(i) + ".png";
        ASSERT_NE(err.find(f + ": 960 x 240 frame of vout 0"), std::string::npos) << err;
        const std::string box = keyed_box(f, {160, 96, 640, 40}, "r>0.9 && g<0.1");
        const size_t b = box.find("BOX ");   // an empty box also draws ImageMagick's warning
        ASSERT_NE(b, std::string::npos) << box;
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(box.c_str() + b + 4, "%d %d", &w, &h), 2) << box;
        if (w > 1) {
            shown++;
            EXPECT_GE(w, 8 * 10) << box;
            EXPECT_GE(h, 10) << box;
        }
    }
    EXPECT_EQ(shown, 2);
}

// The menu key opens the settings screen: the recording screen's icons leave the LCD; the four
// rows show their titles and values as white text on their lines (the ROM's placeholder texts,
// "Setup item N" and "Option N"), and the first row's highlight (the ROM's frame for its bitmap)
// stands at the row's place; the rest of the OSD is clear (the live picture shows there as it did
// under the recording screen).
TEST_F(SimCardvGui, TheMenuKeyOpensTheSettingsScreenOnTheLcd)
{
    const std::string out = run_on("--state state --card card.img",
                                   "@sim wait 8s\n@sim screenshot rec.png raw\n@sim key menu tap\n@sim wait 2s\n"
                                   "@sim screenshot set.png raw\n@sim power cut\n");
    const std::string err = read_file(dir_ + "/err.txt");
    ASSERT_NE(err.find("rec.png: 960 x 240 frame of vout 0"), std::string::npos) << err;
    ASSERT_NE(err.find("set.png: 960 x 240 frame of vout 0"), std::string::npos) << err;
    EXPECT_NE(out.find("main_desktop_on_message"), std::string::npos) << out;
    for (const char *bad : {"G_IMPL_ERR", "mw/graphics/g2/", "ERROR on line"})
        EXPECT_EQ(out.find(bad), std::string::npos) << bad << "\n" << out;
    const std::string white = "r>0.9 && g>0.9 && b>0.9";
    std::string mask = "-fill black";
    for (int r = 0; r < 4; r++) {
        const cell title = {40, 40 + 48 * r, 420, 28}, value = {480, 40 + 48 * r, 400, 28};
        mask += " -draw '" + title.rect() + "' -draw '" + value.rect() + "'";
        for (const cell &c : {title, value}) {
            const std::string box = keyed_box("set.png", c, white);
            const size_t b = box.find("BOX ");
            ASSERT_NE(b, std::string::npos) << box;
            int w = 0, h = 0, x = -1;
            ASSERT_EQ(std::sscanf(box.c_str() + b + 4, "%d %d +%d", &w, &h, &x), 3) << box;
            EXPECT_GE(w, 8 * 10) << r << " " << box;   // "Option N" at the least
            EXPECT_GE(h, 10) << r << " " << box;
            EXPECT_LE(x, 2) << r << " " << box;
        }
    }
    constexpr unsigned BMP_ROW_HIGHLIGHT = 0x1fd;
    EXPECT_TRUE(frame_at(*this, "set.png", 16, 34, BMP_ROW_HIGHLIGHT, "highlight"));
    // The recording screen's dot and time are gone; elsewhere (the rows, the highlight and the
    // recording screen's boxes left out) the frame is the picture the recording screen showed.
    EXPECT_FALSE(frame_at(*this, "set.png", REC_DOT.x, REC_DOT.y, BMP_REC_DOT, "dot"));
    EXPECT_NE(keyed_box("set.png", REC_TIME, white).find("BOX 1 1 "), std::string::npos);
    mask += " -draw 'rectangle 16,34 39,57' -draw '" + REC_TIME.rect() + "' -draw '" + GPS.rect() + "' -draw '" +
            REC_DOT.rect() + "'";
    magick("set.png " + mask + " set_masked.png");
    magick("rec.png " + mask + " rec_masked.png");
    EXPECT_EQ(differ("set_masked.png", "rec_masked.png"), 0);
}

// The warning's blink keeps the countdown's phase on the LCD: after the first warning (countdown
// 5) the box is empty, after the second (4) it shows, and so on. Each screenshot sits between two
// echoes; the warnings printed before them say which count it shows (shots with a warning
// between their echoes are left out).
TEST_F(SimCardvGui, TheWarningShowsAtEvenCountdownsAndHidesAtOddOnes)
{
    constexpr int SHOTS = 24;
    std::string in = "@sim battery mv=2800\n@sim wait 9000ms\n";
    for (int i = 0; i < SHOTS; i++)
        in += "echo before " + std::to_string(i) + "\n@sim screenshot p" + std::to_string(i) + ".png raw\necho after " +
              std::to_string(i) + "\n@sim wait 200ms\n";
    in += "@sim power cut\n";
    const std::string out = run_on("--state state --card card.img", in);
    // The number of warnings printed before the echo's own line, -1 when the line is missing.
    auto warnings_before = [&](const std::string &line) -> int {
        const size_t at = out.find("\n" + line + "\n");
        if (at == std::string::npos) return -1;
        int n = 0;
        for (size_t p = out.find("NO POWER"); p != std::string::npos && p < at; p = out.find("NO POWER", p + 1)) n++;
        return n;
    };
    int judged[6] = {};
    for (int i = 0; i < SHOTS; i++) {
        const int a = warnings_before("before " + std::to_string(i)), b = warnings_before("after " + std::to_string(i));
        if (a < 1 || a > 5 || a != b) continue;
        // The warning's red text (the power-off screen's picture, after the last warning, is amber).
        const std::string box = keyed_box("p" + std::to_string(i) + ".png", {160, 96, 640, 40}, "r>0.9 && g<0.1");
        const size_t at = box.find("BOX ");
        ASSERT_NE(at, std::string::npos) << box;
        int w = 0;
        ASSERT_EQ(std::sscanf(box.c_str() + at + 4, "%d", &w), 1) << box;
        const bool shown = w > 1;
        const int countdown = 6 - a;
        EXPECT_EQ(shown, countdown % 2 == 0) << "shot " << i << " after " << a << " warnings: " << box;
        judged[a]++;
    }
    for (int a = 1; a <= 4; a++) EXPECT_GE(judged[a], 1) << "no shot judged after " << a << " warnings\n" << out;
}

// A TV set plugged into the composite jack (or an HDMI sink into its socket) while the camera
// records: the set shows the sensor's picture with the recording screen over it and the LCD goes
// dark; pulled out, the LCD shows the picture again with its recording screen (the recording time
// ticks in its box over a still scene). The recording goes on through both changes into one clip.
TEST_F(SimCardvGui, ATvOrHdmiSetPluggedWhileRecordingTakesThePictureAndGivesItBackToTheLcd)
{
    ASSERT_NO_FATAL_FAILURE(hosttools::require({"mdir", "mcopy", "ffprobe", "ffmpeg", "fsck.fat"}));
    struct row {
        const char *jack, *shot, *seen;   // the board action, the screenshot's output, what it reports
    };
    const row rows[] = {{"tv", "tv raw", "720 x 480 frame of vout 1"}, {"hdmi", "hdmi", "1920 x 1080 HDMI view of vout 1"}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.jack);
        int st;
        const std::string fresh = sh("cd '" + dir_ + "' && rm -rf state card.img && truncate -s 4G card.img && "
                                     "mkfs.fat -F 32 -s 64 card.img 2>&1", &st);
        ASSERT_EQ(st, 0) << fresh;
        const std::string j = r.jack, shot = r.shot;
        const std::string out = run_on("--state state --card card.img",
                                       "@sim scene chart grey\n@sim usb plug charger\n@sim wait 8s\n@sim " + j +
                                           " plug\n@sim wait 2s\n@sim screenshot set0.png " + shot +
                                           "\n@sim wait 1s\n@sim screenshot set1.png " + shot +
                                           "\n@sim screenshot dark.png lcd\n@sim " + j +
                                           " unplug\n@sim wait 2s\n@sim screenshot lcd0.png raw\n@sim wait 1s\n"
                                           "@sim screenshot lcd1.png raw\n@sim key rec tap\n@sim wait 2s\n"
                                           "@sim power cut\n");
        const std::string err = read_file(dir_ + "/err.txt");
        ASSERT_NE(err.find(std::string("set0.png: ") + r.seen), std::string::npos) << err;
        ASSERT_NE(err.find(std::string("set1.png: ") + r.seen), std::string::npos) << err;
        ASSERT_NE(err.find("lcd0.png: 960 x 240 frame of vout 0"), std::string::npos) << err;
        // While the set shows the picture the LCD is dark.
        EXPECT_EQ(magick("dark.png -format '%[fx:maxima]' info:"), "0");
        // Both outputs show the scene (its mean level and its contrast), not a background.
        double set_mean = 0, set_sd = 0, lcd_mean = 0, lcd_sd = 0;
        ASSERT_EQ(std::sscanf(magick("set0.png -format '%[fx:mean] %[fx:standard_deviation]' info:").c_str(), "%lf %lf",
                              &set_mean, &set_sd),
                  2);
        ASSERT_EQ(std::sscanf(magick("lcd0.png -format '%[fx:mean] %[fx:standard_deviation]' info:").c_str(), "%lf %lf",
                              &lcd_mean, &lcd_sd),
                  2);
        // (The exposed chart is dim and its contrast is about 0.1; an empty background's is 0.)
        EXPECT_GT(set_sd, 0.08);
        EXPECT_GT(lcd_sd, 0.08);
        EXPECT_NEAR(set_mean, lcd_mean, 0.06);
        // The recording screen on each: a second later only its recording time (and the dot and
        // the GPS icon) changed.
        EXPECT_GT(differ("set0.png", "set1.png"), 0);
        EXPECT_GT(differ("lcd0.png", "lcd1.png"), 0);
        const std::string mask = "-fill black -draw '" + REC_TIME.rect() + "' -draw '" + GPS.rect() + "' -draw '" +
                                 REC_DOT.rect() + "'";
        magick("lcd0.png " + mask + " m0.png");
        magick("lcd1.png " + mask + " m1.png");
        EXPECT_EQ(differ("m0.png", "m1.png"), 0);
        // One clip, recorded from the start to the key's stop without a break.
        const std::string dir = sh("mdir -b -i '" + dir_ + "/card.img' ::/DCIM/100MEDIA", &st);
        ASSERT_EQ(st, 0) << dir;
        ASSERT_EQ(std::count(dir.begin(), dir.end(), '\n'), 1) << dir;
        const std::string clip = dir.substr(0, dir.find('\n'));
        EXPECT_EQ(sh("mcopy -o -n -i '" + dir_ + "/card.img' '" + clip + "' '" + dir_ + "/clip.mov'", &st), "");
        const std::string probe = sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=codec_name,nb_read_frames -of csv=p=0 '" + dir_ + "/clip.mov'", &st);
        int frames = 0;
        ASSERT_EQ(std::sscanf(probe.c_str(), "h264,%d", &frames), 1) << probe;
        EXPECT_GE(frames, 300) << probe;   // at least the ten seconds from the plug to the stop
        EXPECT_EQ(sh("ffmpeg -v error -i '" + dir_ + "/clip.mov' -f null - 2>&1", &st), "");
        const std::string fsck = sh("fsck.fat -n '" + dir_ + "/card.img' 2>&1", &st);
        EXPECT_EQ(st, 0) << fsck;
        EXPECT_EQ(out.find("rec_car_video_func 0x28 not built"), std::string::npos);
    }
}

}  // namespace

namespace {

// A picture frame of the ROM's art (24 x 24, palette colour of bitmap `bmp`) drawn whole at
// (x, y) of the screenshot `png`, whatever shows through its inside: the frame's ring against a
// reference ring, the inside blacked out in both.
bool frame_at(SimCardvGui &t, const std::string &png, int x, int y, unsigned bmp, const std::string &name)
{
    const std::string inside = " -fill black -stroke none -draw 'rectangle 1,1 22,22' ";
    t.convert_args(png + " -crop 24x24+" + std::to_string(x) + "+" + std::to_string(y) + " +repage" + inside + name +
                   "_cell.png");
    t.convert_args("-size 24x24 xc:black +antialias -fill none -stroke '" + palette_rgb(bmp) +
                   "' -draw 'rectangle 0,0 23,23'" + inside + name + "_ring.png");
    return t.differ_files(name + "_cell.png", name + "_ring.png") == 0;
}

}  // namespace

// Single-file playback on the LCD: two clips recorded, the mode key to the browser, SET on the
// second clip and SET again to play it: the playing mark and the speed icon ("forward") stand
// whole in the top row of the 240-line screen, over the clip's picture.
TEST_F(SimCardvGui, SingleFilePlaybackShowsItsMarksWholeInTheTopRow)
{
    const std::string out = run_on("--state state --card card.img",
                                   "@sim usb plug charger\n@sim wait 10s\n@sim key rec tap\n@sim wait 3s\n"
                                   "@sim key rec tap\n@sim wait 5s\n@sim key rec tap\n@sim wait 3s\n@sim key lock tap\n"
                                   "@sim wait 3s\n@sim key lock tap\n@sim wait 5s\n@sim key rec tap\n@sim wait 2s\n"
                                   "@sim key rec tap\n@sim wait 1s\n@sim screenshot play.png raw\n@sim power cut\n");
    ASSERT_NE(out.find("[pb_multi]Video forward play: speed = 0x100"), std::string::npos) << out;
    ASSERT_NE(read_file(dir_ + "/err.txt").find("play.png: 960 x 240 frame of vout 0"), std::string::npos);
    EXPECT_TRUE(frame_at(*this, "play.png", 16, 8, 0x166, "playing"));
    EXPECT_TRUE(frame_at(*this, "play.png", 72, 8, 0x166, "speed"));
    // Both frames moved off their places would not match.
    EXPECT_FALSE(frame_at(*this, "play.png", 20, 12, 0x166, "off"));
    for (const char *bad : {"G_IMPL_ERR", "[G2 check] Something wrong", "mw/graphics/g2/", "Undefined GUI command"})
        EXPECT_EQ(out.find(bad), std::string::npos) << bad << "\n" << out;
}

// The USB screen: a PC on the cable (its mass-storage tool asking until the camera's class
// answers) takes the camera to the USB application, whose picture (bitmap 0x1e9) stands whole in
// the middle of the LCD.
TEST_F(SimCardvGui, ThePcsCableShowsTheUsbPictureInTheMiddle)
{
    const std::string sock = dir_ + "/usb.sock";
    FILE *in = popen(("cd '" + dir_ + "' && exec timeout 400 '" ZQ4SIM_PATH "' --boot direct --card card.img"
                      " > out.txt 2> err.txt").c_str(), "w");
    ASSERT_NE(in, nullptr);
    const auto type = [&](const std::string &s) {
        fputs(s.c_str(), in);
        fflush(in);
    };
    type(zq4sim_test::start_up_done + "@sim usb serve " + sock + "\n@sim usb plug\n@sim wait 1s\n");
    std::string info;
    int rc = -1;
    for (int i = 0; i < 300 && rc != 0; i++) {   // a hang guard: an instrumented build on a busy machine is slow
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (access(sock.c_str(), F_OK) != 0) continue;
        info = sh(std::string(ZQ_USBMSC_PATH) + " " + sock + " info", &rc);
    }
    type("@sim wait 2s\n@sim screenshot usb.png raw\n");
    for (int i = 0; i < 20 && read_file(dir_ + "/err.txt").find("usb.png: 960 x 240") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    type("@sim power cut\n");
    pclose(in);
    ASSERT_EQ(rc, 0) << info << read_file(dir_ + "/err.txt");
    ASSERT_NE(read_file(dir_ + "/err.txt").find("usb.png: 960 x 240 frame of vout 0"), std::string::npos)
        << read_file(dir_ + "/err.txt");
    EXPECT_TRUE(frame_at(*this, "usb.png", 456, 106, 0x1e9, "usb"));
    EXPECT_FALSE(frame_at(*this, "usb.png", 460, 110, 0x1e9, "usb_off"));
}
