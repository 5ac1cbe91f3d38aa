// The user preference record in NVD store 0, object 0: a missing object, a wrong size or another
// version loads and saves the defaults; hours out of range are put right; the record survives
// a power cycle of the board.
#include "app_fixture.h"

#include "storage/nvd.h"

using namespace apptest;

namespace {

class AppPref : public App {};

std::vector<UB> stored()
{
    std::vector<UB> b(APP_PREF_SIZE);
    if (nvd_get_obj_size(0, 0) != static_cast<int>(APP_PREF_SIZE) || nvd_load(0, 0, b.data(), APP_PREF_SIZE) != 0)
        b.clear();
    return b;
}

}  // namespace

TEST_F(AppPref, BadRecordsLoadTheDefaults)
{
    struct c {
        const char *what;
        int size;     // 0: no object
        UW version;
        const char *line;
    };
    const c cases[] = {
        {"missing", 0, 0, "User preference doesn't exist"},
        {"500 bytes", 500, APP_PREF_VERSION, "User preference sizes don't match"},
        {"version 1.0.1", 512, 0x1001, "Old preference version: 1.0.1"},
    };
    for (const c &k : cases) {
        run([&] {
            if (k.size) {
                std::vector<UB> b(static_cast<size_t>(k.size), 0x77);
                b[0] = k.version & 0xff;
                b[1] = static_cast<UB>(k.version >> 8);
                ASSERT_EQ(nvd_save(0, 0, b.data(), static_cast<UW>(b.size())), 0);
            }
            EXPECT_EQ(app_pref_load_patched(), 1) << k.what;
            EXPECT_TRUE(logged_has(k.line)) << k.what;
            EXPECT_TRUE(logged_has("Save default preference")) << k.what;
            const std::vector<UB> img = stored();
            ASSERT_EQ(img.size(), APP_PREF_SIZE) << k.what;
            EXPECT_EQ(img[0] | img[1] << 8, static_cast<int>(APP_PREF_VERSION)) << k.what;
            // the start-up's own values of a fresh record, saved
            EXPECT_EQ(img[PREF_REC_RES], 3) << k.what;
            EXPECT_EQ(img[PREF_HOUR_A], 0x12) << k.what;
            EXPECT_EQ(img[PREF_HOUR_B], 7) << k.what;
            EXPECT_EQ(img[PREF_SERIAL_TEXT], '0') << k.what;
            EXPECT_EQ(img[PREF_HDMI_ENABLE], 1) << k.what;
            EXPECT_EQ(img[PREF_LCD_COLOUR], 125) << k.what;
            EXPECT_EQ(std::vector<UB>(app_pref, app_pref + APP_PREF_SIZE), img) << k.what;
        });
        ASSERT_FALSE(HasFailure()) << k.what;
        power_cycle();
    }
}

TEST_F(AppPref, HoursOutOfRangeAndPowerCycle)
{
    run([&] {
        std::vector<UB> b(app_pref_defaults(), app_pref_defaults() + APP_PREF_SIZE);
        b[PREF_HOUR_A] = 30;
        b[PREF_HOUR_B] = 24;
        b[PREF_LANGUAGE] = 5;
        ASSERT_EQ(nvd_save(0, 0, b.data(), APP_PREF_SIZE), 0);
        EXPECT_EQ(app_pref_load_patched(), 0);
        EXPECT_EQ(app_pref[PREF_HOUR_A], 0x12);
        EXPECT_EQ(app_pref[PREF_HOUR_B], 7);
        EXPECT_EQ(app_pref[PREF_LANGUAGE], 5);
        app_pref[PREF_LANGUAGE] = 9;
        EXPECT_GE(app_pref_save(0), 0);
        EXPECT_EQ(app_pref_save(1), -1);
        EXPECT_TRUE(logged_has("ID 1 preference doesn't exist"));
    });
    // the board loses its power; the store keeps what it committed
    power_cycle();
    start([this] {
        ASSERT_EQ(smtest::attach(), 0);
        app_pref_attach();
        EXPECT_EQ(app_pref_load(), 0);
        EXPECT_EQ(app_pref[PREF_LANGUAGE], 9);
        EXPECT_EQ(app_pref[PREF_HOUR_A], 0x12);
    });
    run_ms(1000);
}
