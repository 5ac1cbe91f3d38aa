// The battery and the composite TV jack on the booted camera: the board's `battery` and `tv`
// actions drive ADC channel 6 and GPIO 90, and the firmware's monitors read them. The TV jack's
// debounce is judged on the outputs themselves: a cable that bounces out within half a second
// never takes the picture from the LCD; one that stays in does, and gives it back when pulled.
#include <cstdio>
#include <string>

#include "sim_card_dir.h"

namespace {

using zq4sim_test::read_file;
using zq4sim_test::sh;

class SimPowerJacks : public zq4sim_test::SimCardDir {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat", "convert"}));
        ASSERT_NO_FATAL_FAILURE(make_dir("power-jacks"));
        int st;
        const std::string o = sh("cd '" + dir_ + "' && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
        ASSERT_EQ(st, 0) << o;
    }
    // The largest channel value of a screenshot (0: all black).
    std::string maxima(const std::string &png)
    {
        int st;
        return sh("cd '" + dir_ + "' && convert " + png + " -format '%[fx:maxima]' info: 2>&1", &st);
    }
};

}  // namespace

TEST_F(SimPowerJacks, ATvCableThatBouncesOutIsNeverReportedOneThatStaysTakesThePicture)
{
    const std::string out = run_on("--state state --card card.img",
                                   "@sim scene chart grey\n@sim usb plug charger\n@sim wait 8s\n"
                                   // In for 300 ms, then out: under the five 100 ms polls.
                                   "@sim tv in\n@sim wait 290ms\n@sim screenshot bounce-lcd0.png lcd\n@sim tv out\n"
                                   "@sim wait 2s\n@sim screenshot bounce-tv.png tv raw\n"
                                   "@sim screenshot bounce-lcd1.png lcd\n"
                                   // In to stay.
                                   "@sim tv in\n@sim wait 2s\n@sim screenshot in-tv.png tv raw\n"
                                   "@sim screenshot in-lcd.png lcd\n"
                                   // Out again: reported at once.
                                   "@sim tv out\n@sim wait 2s\n@sim screenshot out-lcd.png lcd\n"
                                   "@sim tv sideways\n@sim power cut\n");
    const std::string err = read_file(dir_ + "/err.txt");
    // The bounce left the picture on the LCD, while the cable was in and after, and the TV
    // output unused.
    EXPECT_EQ(err.find("bounce-tv.png: 720 x 480 frame of vout 1"), std::string::npos) << err;
    for (const char *png : {"bounce-lcd0.png", "bounce-lcd1.png"}) {
        ASSERT_NE(err.find(std::string(png) + ": "), std::string::npos) << err;
        EXPECT_NE(maxima(png), "0") << png;
    }
    // The cable that stayed in: the set shows the picture, the LCD is dark.
    EXPECT_NE(err.find("in-tv.png: 720 x 480 frame of vout 1"), std::string::npos) << err;
    EXPECT_EQ(maxima("in-lcd.png"), "0");
    // Pulled out: the LCD shows the picture again.
    ASSERT_NE(err.find("out-lcd.png: "), std::string::npos) << err;
    EXPECT_NE(maxima("out-lcd.png"), "0");
    EXPECT_NE(err.find("usage: tv plug|unplug (or in|out)"), std::string::npos) << err;
    (void)out;
}

// The battery's forms: a voltage in mV (with or without "mv="), a charge in per cent of a cell
// from 2800 to 4200 mV; what is out of range is refused and changes nothing. A battery at 3100 mV
// is not low: no warning; 5 % (2870 mV) is, and takes the warning road to the power-off.
TEST_F(SimPowerJacks, TheBatteryTakesMillivoltsOrPerCentAndALowOneEndsInThePowerOff)
{
    const std::string out =
        run_on("--state state --card card.img",
               "@sim battery 3100\n@sim battery\n@sim battery 50%\n@sim battery\n@sim battery 101%\n"
               "@sim battery 3x\n@sim battery\n@sim battery mv=3100\n@sim wait 15s\n@sim battery 5%\n@sim battery\n"
               "@sim wait 20s\n@sim power cut\n");
    const std::string err = read_file(dir_ + "/err.txt");
    const size_t a = err.find("battery 3100 mV"), b = err.find("battery 3500 mV"), c = err.find("battery 3500 mV", b + 1),
                 d = err.find("battery 2870 mV");
    ASSERT_NE(a, std::string::npos) << err;
    ASSERT_NE(b, std::string::npos) << err;
    ASSERT_NE(c, std::string::npos) << err;   // the refused forms kept 3500
    ASSERT_NE(d, std::string::npos) << err;
    EXPECT_TRUE(a < b && b < c && c < d) << err;
    EXPECT_EQ(zq4sim_test::count(err, "usage: battery mv=N (0-9999) | battery N (mV) | battery P%"), 2u) << err;
    // 3100 mV for fifteen seconds: no warning; then 2870 mV: warnings, then the power-off.
    const size_t warn = out.find("NO POWER"), off = out.find("======= Power Off =======");
    ASSERT_NE(warn, std::string::npos) << out;
    ASSERT_NE(off, std::string::npos) << out;
    EXPECT_LT(warn, off);
    const size_t open = out.rfind('[', warn);
    ASSERT_NE(open, std::string::npos);
    // Not before the 15 s at 3100 mV and the nine low readings after them.
    EXPECT_GE(std::stol(out.substr(open + 1, 8)), 15000 + 9000) << out.substr(open, 40);
}
