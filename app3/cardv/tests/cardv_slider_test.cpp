// The slider widgets on virtual time: the adjusting menu's held key, clamping, SET and cancel;
// the lane-calibration lines within 0..100 and against each other, stored only through SET.
#include <zq4/byteorder.h>

#include "cardv_fixture.h"
#include "cardv/menu.h"
#include "cardv/menu_adj.h"

using namespace cardvtest;

namespace {

constexpr UW KEY = 0xd8010000u, RELEASE = 0xd8010800u;
constexpr UW ADJ_LABEL = 0xb5, ADJ_BAR = 0xae;

std::vector<std::pair<uint32_t, INT>> applied;   // (virtual ms, value)
int apply(INT v)
{
    applied.push_back({static_cast<uint32_t>(coretest::now_ms()), v});
    return 0;
}
UW label(INT v) { return 2000 + static_cast<UW>(v); }
menu_adj_range lcd = {.step = 5, .min = 0, .max = 255, .get = nullptr, .label = label, .apply = apply};
menu_sel sels[1];
menu_item item;
menu_item_def item_def = {.item = &item, .table = sels, .count = 1};
menu_item *visible[1];
menu_tab tab;
menu_tab_def tab_def = {.tab = &tab, .items = &item_def, .item_count = 1, .visible = visible};

// The adjusting menu in front over a brightness of `value`.
void open_slider(INT value)
{
    sels[0] = menu_sel{};
    sels[0].value = value;
    sels[0].string = 0x4d;
    sels[0].ext = &lcd;
    menu_catalogue[0] = &menu_tab_ops_of<tab_def>::ops;
    widget_mgr_set_ops(WIDGET_ADJ_MENU, menu_adj_get_widget_ops());
    widget_mgr_set_ops(WIDGET_LDWS_CALIB, ldws_cal_get_widget_ops());
    widget_mgr_init();
    ASSERT_EQ(menu_adj_set_item(0, 0, 0), 0);
    ASSERT_EQ(widget_mgr_show(WIDGET_ADJ_MENU), 0);
    applied.clear();
}

int key(UW msg) { return widget_mgr_on_message(msg, 0, 0); }
// A press and its release.
void tap(UW code)
{
    key(KEY + code);
    key(RELEASE + code);
}

std::vector<std::string> ws_calls;
struct lines_seen {
    INT sky, bottom;
} last_lines;

class CardvSlider : public Cardv {
protected:
    static void serve(uint32_t ms)
    {
        const uint32_t end = static_cast<uint32_t>(coretest::now_ms()) + ms;
        while (coretest::now_ms() < end) {
            dly_tsk(10);
            drain();
        }
    }
};

}  // namespace

// The ADAS front end as the lane calibration sees it.
extern "C" int app_cardvws_ldws_enable(int on)
{
    ws_calls.push_back("enable" + std::to_string(on));
    return 0;
}
extern "C" int app_cardvws_set_lines(INT sky, INT bottom)
{
    last_lines = {sky, bottom};
    return 0;
}
extern "C" int app_cardvws_show_guide_lines(void) { return 0; }

TEST_F(CardvSlider, AHeldKeyRepeatsAfterASecondThenEvery400ms)
{
    run([&] {
        install();
        open_slider(100);
        const uint32_t t0 = static_cast<uint32_t>(coretest::now_ms());
        EXPECT_EQ(key(KEY + 0x02), 0);
        serve(2300);
        // One step at once; the repeat arms at 1 s and steps from then on every 400 ms.
        ASSERT_EQ(applied.size(), 4u);
        EXPECT_EQ(applied[0], (std::pair<uint32_t, INT>{t0, 105}));
        for (size_t i = 1; i < 4; i++) {
            EXPECT_EQ(applied[i].first - t0, 1000 + 400 * i) << i;
            EXPECT_EQ(applied[i].second, 105 + 5 * static_cast<INT>(i));
        }
        EXPECT_EQ(ext_fake::get().string(1, ADJ_LABEL), label(120));
        // The release stops it.
        EXPECT_EQ(key(RELEASE + 0x02), WIDGET_NOT_HANDLED);
        serve(2000);
        EXPECT_EQ(applied.size(), 4u);
        // A second press starts over: the full second again.
        const uint32_t t1 = static_cast<uint32_t>(coretest::now_ms());
        key(KEY + 0x2e);
        serve(1500);
        ASSERT_EQ(applied.size(), 6u);
        EXPECT_EQ(applied[4].second, 115);
        EXPECT_EQ(applied[5].first - t1, 1400u);
        key(KEY + 0x11);
        serve(1000);
        EXPECT_EQ(applied.size(), 7u);   // SET applied once and stopped the repeat
        EXPECT_EQ(widget_mgr_get_current(), 0u);
    });
}

TEST_F(CardvSlider, TheValueClampsAtBothEndsAndCancelRestoresIt)
{
    struct row {
        INT from;
        UW key;
        INT to;
    };
    const row rows[] = {
        {253, 0x02, 255}, {255, 0x2f, 255}, {2, 0x03, 0},    {0, 0x03, 0},
        {240, 0x08, 255}, {100, 0x28, 125}, {20, 0x09, 0},   {100, 0x29, 75},
        {100, 0x00, 100}, {100, 0x2d, 100},
    };
    run([&] {
        install();
        app_pref_load();
        for (const row &r : rows) {
            SCOPED_TRACE(std::to_string(r.from) + " key " + std::to_string(r.key));
            open_slider(r.from);
            EXPECT_EQ(key(KEY + r.key), 0);
            EXPECT_EQ(sels[0].value, r.to);
            key(RELEASE + r.key);
            widget_mgr_close(WIDGET_ALL, -1);
        }
        // The bar: empty at min, 260 pixels at max.
        open_slider(0);
        EXPECT_EQ(ext_fake::get().obj_cmd(1, ADJ_BAR, 0x1332), (std::array<UW, 4>{0, 0, 0, 5}));
        tap(0x08);
        for (int i = 0; i < 10; i++) tap(0x08);
        EXPECT_EQ(sels[0].value, 255);
        EXPECT_EQ(ext_fake::get().obj_cmd(1, ADJ_BAR, 0x1332), (std::array<UW, 4>{0, 260, 0, 5}));
        // MENU after changes applies and keeps the value the slider opened with.
        widget_mgr_close(WIDGET_ALL, -1);
        open_slider(100);
        tap(0x02);
        tap(0x02);
        EXPECT_EQ(key(KEY + 0x10), 0);
        EXPECT_EQ(sels[0].value, 100);
        EXPECT_EQ(applied.back().second, 100);
        EXPECT_EQ(widget_mgr_get_current(), 0u);
        // SET keeps the new value and saves the preferences.
        open_slider(100);
        tap(0x03);
        EXPECT_EQ(key(KEY + 0x30), 0);
        EXPECT_EQ(sels[0].value, 95);
        EXPECT_EQ(applied.back().second, 95);
        EXPECT_TRUE(logged_has("App save preference (ID:0)"));
        // Other commands say so.
        EXPECT_EQ(menu_adj_cmd(7, 0), 0);
        EXPECT_TRUE(logged_has("The function is undefined"));
        // Without a selection to adjust nothing is shown.
        EXPECT_EQ(menu_adj_set_item(0, 0, 1), -1);
        ext_fake::get().calls.clear();
        EXPECT_EQ(menu_adj_get_widget_ops()->on(0), -1);
        EXPECT_TRUE(ext_fake::get().calls.empty());
    });
}

TEST_F(CardvSlider, LaneLinesStayWithin0To100AndApart)
{
    run([&] {
        install();
        EXPECT_EQ(rd_le16(app_pref_defaults() + PREF_LDWS_SKY_Y), 45u);
        EXPECT_EQ(rd_le16(app_pref_defaults() + PREF_LDWS_BOTTOM_Y), 82u);
        widget_mgr_set_ops(WIDGET_LDWS_CALIB, ldws_cal_get_widget_ops());
        widget_mgr_init();
        // Stored values outside 0..100 are clamped when the menu opens.
        wr_le16(app_pref + PREF_LDWS_SKY_Y, static_cast<UH>(-16));
        wr_le16(app_pref + PREF_LDWS_BOTTOM_Y, 130);
        app_pref[PREF_LDWS_ENABLE] = 1;
        ws_calls.clear();
        ASSERT_EQ(widget_mgr_show(WIDGET_LDWS_CALIB), 0);
        EXPECT_EQ(ws_calls, (std::vector<std::string>{"enable0"}));
        EXPECT_EQ(last_lines.sky, 0);
        EXPECT_EQ(last_lines.bottom, 100);
        EXPECT_EQ(app_status.lane_calib_active, 1);
        // The sky line stops at 0 going up; the bottom line at 100 going down.
        app_status.lane_calib_line = 0;
        tap(0x00);
        EXPECT_EQ(ldws_cal.sky_y, 0);
        key(KEY + 0x10);   // the bottom line
        tap(0x01);
        EXPECT_EQ(ldws_cal.bottom_y, 100);
        // The bottom line cannot pass above the sky line, nor the sky line below the bottom line.
        ldws_cal.sky_y = 40;
        ldws_cal.bottom_y = 41;
        tap(0x2c);
        tap(0x02);
        EXPECT_EQ(ldws_cal.bottom_y, 40);
        key(KEY + 0x10);   // the sky line
        tap(0x03);
        EXPECT_EQ(ldws_cal.sky_y, 40);
        tap(0x2e);
        EXPECT_EQ(ldws_cal.sky_y, 39);
        EXPECT_EQ(last_lines.sky, 39);
        // Leaving without SET keeps the stored lines and stops the calibration.
        widget_mgr_close(WIDGET_LDWS_CALIB, 0);
        EXPECT_EQ(rd_le16(app_pref + PREF_LDWS_BOTTOM_Y), 130u);
        EXPECT_EQ(app_status.lane_calib_active, 0);
        // SET stores both lines, says so and resumes the detection.
        ws_calls.clear();
        widget_mgr_show(WIDGET_LDWS_CALIB);
        app_status.lane_calib_line = 1;
        tap(0x00);
        EXPECT_EQ(key(KEY + 0x11), 0);
        EXPECT_EQ(widget_mgr_get_current(), 0u);
        EXPECT_EQ(rd_le16(app_pref + PREF_LDWS_SKY_Y), 0u);
        EXPECT_EQ(rd_le16(app_pref + PREF_LDWS_BOTTOM_Y), 99u);
        EXPECT_TRUE(logged_has("ldws_sky_y:0 ldws_bottom_y:99"));
        EXPECT_EQ(ws_calls, (std::vector<std::string>{"enable0", "enable1"}));
        // The cancel entry resumes the detection without storing.
        widget_mgr_show(WIDGET_LDWS_CALIB);
        ldws_cal.sky_y = 10;
        EXPECT_EQ(ldws_cal_get_keys()->cancel(), 0);
        EXPECT_EQ(rd_le16(app_pref + PREF_LDWS_SKY_Y), 0u);
        EXPECT_EQ(widget_mgr_get_current(), 0u);
    });
}
