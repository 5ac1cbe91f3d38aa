// The recording screen's canvas table against what the screen's GUI commands do with it: every
// object a command shows has a place on the canvas, every object given a bitmap is a bitmap
// object and every object given a text a string object (the GUI stack refuses a bitmap on a
// string object, and an object without a place draws nothing).
#include <cstdio>
#include <set>

#include "cardv_fixture.h"
#include "cardv/cardv_canvas.h"
#include "cardv/menu.h"
#include "cardv/setup_list.h"
#include "g2/g2_gui.h"

using namespace cardvtest;

TEST_F(Cardv, EveryObjectTheRecordingScreenUsesHasItsPlaceAndKind)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        cardv_gui_start();   // builds the table (the GUI library has no canvas here: -1)
        const g2_obj *t = cardv_canvas_table();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t[0].w, 960u);
        EXPECT_EQ(t[0].h, 240u);
        // Every command with the parameters its tables take (the zoom and snapshot commands
        // belong to their own widgets and are left out).
        for (UW cmd = 2; cmd < 127; cmd++) {
            if ((cmd >= 72 && cmd <= 80) || (cmd >= 88 && cmd <= 91)) continue;
            for (UW p1 : {0u, 1u, 2u, 3u})
                for (UW p2 : {0u, 1u, 5u}) rec_car_video_gui(cmd, p1, p2);
        }
        auto placed = [&](UW id) { return id < CARDV_CANVAS_OBJECTS && t[id].w && t[id].h; };
        std::set<UW> shown, bitmaps, strings;
        for (const gui_channel &g : f.gui) {
            for (const auto &[id, on] : g.shown)
                if (id != 0xffffffffu) shown.insert(id);
            for (const auto &[id, b] : g.bitmap) bitmaps.insert(id);
            for (const auto &[id, s] : g.string) strings.insert(id);
        }
        for (const std::string &c : f.calls) {   // "gui_text(OBJECT,STRING,LANGUAGE,TEXT)", object 0: none
            unsigned long id = 0;
            if (std::sscanf(c.c_str(), "gui_text(%lx,", &id) == 1 && id) strings.insert(UW(id));
        }
        EXPECT_GE(shown.size(), 20u);
        for (UW id : shown) EXPECT_TRUE(placed(id)) << std::hex << "object 0x" << id;
        for (UW id : bitmaps) EXPECT_EQ(G2_OBJ_TYPE(&t[id]), G2_OBJ_BITMAP) << std::hex << "object 0x" << id;
        for (UW id : strings) EXPECT_EQ(G2_OBJ_TYPE(&t[id]), G2_OBJ_STRING) << std::hex << "object 0x" << id;
        // The recording dot and the recording time, where the LCD test looks for them.
        EXPECT_EQ(t[0x24].content, CARDV_BMP_REC_DOT);
        EXPECT_EQ(t[0x25].content, CARDV_STR_REC_TIME);
        EXPECT_EQ(G2_OBJ_TYPE(&t[0x25]), G2_OBJ_STRING);
    });
}

// The menu page's canvas commands hide and show the GUI layers of both channels, as every other
// screen's commands 2 and 3 do.
TEST_F(Cardv, TheMenuPagesCanvasCommandsHideAndShowTheLayers)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        EXPECT_EQ(menu_page_gui(2, 0, 0), 0);
        EXPECT_EQ(menu_page_gui(3, 0, 0), 0);
        EXPECT_TRUE(f.has("gui_layer_hide(3,0)")) << ::testing::PrintToString(f.calls);
        EXPECT_TRUE(f.has("gui_layer_show(3,0)")) << ::testing::PrintToString(f.calls);
        EXPECT_FALSE(logged_has("not built"));
    });
}

// The settings screen's template against the canvas table: its background, title and page, and
// every row's objects have a place of the kind the list gives them (text or picture), and the
// rows stand one under the other inside the 240-line OSD.
TEST_F(Cardv, EveryObjectOfTheSettingsScreenHasItsPlaceAndKind)
{
    run([&] {
        install();
        cardv_gui_start();
        const g2_obj *t = cardv_canvas_table();
        auto check = [&](UW id, UW kind) {
            ASSERT_LT(id, CARDV_CANVAS_OBJECTS) << std::hex << "object 0x" << id;
            EXPECT_TRUE(t[id].w && t[id].h) << std::hex << "object 0x" << id;
            EXPECT_EQ(G2_OBJ_TYPE(&t[id]), kind) << std::hex << "object 0x" << id;
            EXPECT_LE(t[id].y + t[id].h, 240u) << std::hex << "object 0x" << id;
        };
        const setup_tpl &s = setup_tpl_lcd;
        check(s.bg_obj, G2_OBJ_BITMAP);
        check(s.title_obj, G2_OBJ_STRING);
        check(s.page_obj, G2_OBJ_BITMAP);
        for (UW r = 0; r < SETUP_ROWS; r++) {
            const setup_row_tpl &row = s.row[r];
            check(row.title_obj, G2_OBJ_STRING);
            check(row.value_obj, G2_OBJ_STRING);
            check(row.value_bmp_obj, G2_OBJ_BITMAP);
            check(row.hl_obj, G2_OBJ_BITMAP);
            for (UW f : row.field_obj) check(f, G2_OBJ_STRING);
            for (UW c : row.cell_obj) check(c, G2_OBJ_STRING);
            // The list moves each title to its row's line: inside the OSD, below the previous.
            EXPECT_LE(row.y + t[row.title_obj].h, 240) << r;
            if (r) {
                EXPECT_GE(row.y, s.row[r - 1].y + t[s.row[r - 1].title_obj].h) << r;
            }
        }
    });
}

// The dialog's commands against the canvas table: the frame, the message and the two buttons
// it shows have places, the buttons take bitmaps and the message a string.
TEST_F(Cardv, EveryObjectTheDialogUsesHasItsPlaceAndKind)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        cardv_gui_start();
        const g2_obj *t = cardv_canvas_table();
        for (UW cmd = 2; cmd < 15; cmd++)
            for (UW p1 : {0u, 1u})
                for (UW p2 : {0u, 1u}) cardv_dialog_gui(cmd, p1, p2);
        std::set<UW> shown, bitmaps, strings;
        for (const gui_channel &g : f.gui) {
            for (const auto &[id, on] : g.shown)
                if (id != 0xffffffffu) shown.insert(id);
            for (const auto &[id, b] : g.bitmap) bitmaps.insert(id);
            for (const auto &[id, s] : g.string) strings.insert(id);
        }
        EXPECT_EQ(shown, (std::set<UW>{0xa0, 0xa7, 0xa8, 0xab}));
        for (UW id : shown) {
            EXPECT_TRUE(t[id].w && t[id].h) << std::hex << "object 0x" << id;
            EXPECT_LE(t[id].x + t[id].w, 960u) << std::hex << "object 0x" << id;
            EXPECT_LE(t[id].y + t[id].h, 240u) << std::hex << "object 0x" << id;
        }
        for (UW id : bitmaps) EXPECT_EQ(G2_OBJ_TYPE(&t[id]), G2_OBJ_BITMAP) << std::hex << "object 0x" << id;
        for (UW id : strings) EXPECT_EQ(G2_OBJ_TYPE(&t[id]), G2_OBJ_STRING) << std::hex << "object 0x" << id;
        EXPECT_FALSE(bitmaps.empty());
        EXPECT_FALSE(strings.empty());
    });
}
