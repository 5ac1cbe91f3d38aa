// The hidden diagnostic overlay: the key check's hold count and ladder windows on the board's
// GPIO 91 and ADC channel 4, the satellite line of a GSV sentence, the G-sensor screen's texts and
// the close.
#include "cardv_fixture.h"
#include "cardv/gps.h"
#include "cardv/gsensor.h"
#include "peripheral/adc.h"
#include "soc/gpio.h"
#include "soc/pwc.h"

using namespace cardvtest;

namespace {

class Diag : public Cardv {
protected:
    static bool registered(app_timer_cb cb)
    {
        for (app_timer_cb c : app_timer_groups[3].callbacks)
            if (c == cb) return true;
        return false;
    }
    static void ladder(UW value)
    {
        soc::adc_set_channel(4, value);
        dly_tsk(20);   // the converter's next acquisition
    }
};

TEST_F(Diag, SatelliteLineOfAGsvSentence)
{
    struct row {
        const char *gsv, *line;
    } const rows[] = {
        {"$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74", "P 03/00   04/00   06/00   13/00"},
        {"$GLGSV,3,2,11,14,25,170,42,16,57,208,39,18,67,296,40,19,40,246,*75", "L 14/42   16/39   18/40   19/00"},
        {"$GPGSV,3,3,11,22,42,067,42,24,14,311,43*7A", "P 22/42   24/43"},       // two satellites: the line ends
        {"$GPGSV,1,1,02,,,,,07,79,048,*7B", "P 00/00   07/00"},                   // empty fields: "00"
    };
    for (const row &r : rows) {
        char line[40];
        cardv_diag_satellite_line(r.gsv, line, sizeof line);
        EXPECT_STREQ(line, r.line) << r.gsv;
    }
}

// Nine low readings do nothing; the tenth and every later one read the ladder; 200 and 1700 lie
// outside the windows; the screens fill their strings and objects; the close takes it all down.
TEST_F(Diag, KeyHoldSwapsTheScreensAndTheCloseTakesThemDown)
{
    run([&] {
        install();
        ASSERT_EQ(app_timer_init(), 0);
        ASSERT_EQ(adc_init(), 0);
        ext_fake &f = ext_fake::get();
        soc::gpio_set_input(91, true);
        ladder(1500);
        for (int i = 0; i < 20; i++) diag_key_check(0);
        EXPECT_FALSE(registered(diag_screen_satellites));   // the key line is high
        soc::gpio_set_input(91, false);
        for (int i = 0; i < 9; i++) diag_key_check(0);
        EXPECT_FALSE(registered(diag_screen_satellites));
        diag_key_check(0);
        EXPECT_TRUE(registered(diag_screen_satellites));
        // Every further low reading selects again: now the sensor screen.
        ladder(150);
        diag_key_check(0);
        EXPECT_TRUE(registered(diag_screen_gsensor));
        EXPECT_FALSE(registered(diag_screen_satellites));
        for (UW outside : {200u, 1700u, 2700u, 0u}) {
            ladder(outside);
            diag_key_check(0);
            EXPECT_TRUE(registered(diag_screen_gsensor)) << outside;
            EXPECT_FALSE(registered(diag_screen_satellites)) << outside;
        }
        // The calibration window calibrates the DMARD07, then shows the sensor screen.
        app_timer_unregister(3, diag_screen_gsensor);
        ladder(2500);
        diag_key_check(0);
        EXPECT_TRUE(registered(diag_screen_gsensor));
        // A high reading restarts the count.
        soc::gpio_set_input(91, true);
        diag_key_check(0);
        soc::gpio_set_input(91, false);
        ladder(1500);
        for (int i = 0; i < 9; i++) diag_key_check(0);
        EXPECT_FALSE(registered(diag_screen_satellites));

        app_status.gsensor_type = GSENSOR_TYPE_DMARD07;
        gsensor_sample.x = 12, gsensor_sample.y = -40, gsensor_sample.z = 1003, gsensor_sample.temperature = 27;
        diag_screen_gsensor(0);
        EXPECT_EQ(f.texts[430], "X:  12  Y: -40  Z:1003  T:  27");
        EXPECT_EQ(f.texts[431], "DMARD07");
        EXPECT_TRUE(f.shown(2, 277) && f.shown(2, 278));
        EXPECT_EQ(f.string(2, 278), 430u);
        EXPECT_EQ(f.string(2, 277), 431u);
        app_status.gsensor_type = GSENSOR_TYPE_NONE;   // no sensor: the name keeps its text
        diag_screen_gsensor(0);
        EXPECT_EQ(f.texts[431], "DMARD07");

        snprintf(cardv_gps.gsv, sizeof cardv_gps.gsv, "$GPGSV,3,2,11,14,25,170,42,16,57,208,39,18,67,296,40,19,40,246,*75");
        diag_screen_satellites(0);
        EXPECT_EQ(f.texts[299], "P 14/42   16/39   18/40   19/00");
        EXPECT_EQ(f.string(2, 278), 299u);   // message 2: the second line
        EXPECT_TRUE(f.shown(2, 278));

        app_timer_register(3, diag_key_check);
        EXPECT_EQ(cardv_gsensor_screen_close(), 0);
        EXPECT_EQ(f.texts[299], " ");
        for (UW o : {277u, 278u, 279u}) {
            EXPECT_FALSE(f.shown(2, o)) << o;
            EXPECT_EQ(f.string(2, o), 299u) << o;
        }
        EXPECT_FALSE(registered(diag_key_check) || registered(diag_screen_gsensor) || registered(diag_screen_satellites));
    });
}

}  // namespace
