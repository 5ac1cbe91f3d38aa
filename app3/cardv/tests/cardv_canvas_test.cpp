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

namespace {

struct box {
    long x, y, w, h;
};

// The object commands the fake saw: {channel, object, command, the two pairs}.
struct obj_call {
    unsigned long ch, obj, cmd, a, b, c, d;
};
std::vector<obj_call> obj_calls(const std::vector<std::string> &calls)
{
    std::vector<obj_call> v;
    for (const std::string &c : calls) {
        obj_call o{};
        if (std::sscanf(c.c_str(), "gui_cmd(%lx,%lx,%lx,%lu,%lu,%lu,%lu)", &o.ch, &o.obj, &o.cmd, &o.a, &o.b, &o.c, &o.d) == 7)
            v.push_back(o);
    }
    return v;
}

}  // namespace

// The quick menu, the adjusting menu, single-file playback, the USB screen and the firmware
// update's progress (its warning, percentage and stage texts) against the canvas
// table: every object they show has a place of the kind they give it inside the 960 x 240 OSD,
// and where their commands move or size an object (the cursor over each slot, the bar and its
// knob from the least to the greatest value) it stays inside too, the cursor round its slot and
// the knob on the bar.
TEST_F(Cardv, TheWidgetsPlaybackAndUsbScreensStayOnThe240LineScreen)
{
    run([&] {
        install();
        ext_fake &f = ext_fake::get();
        cardv_gui_start();
        const g2_obj *t = cardv_canvas_table();
        f.calls.clear();
        for (UW cmd = 2; cmd < 18; cmd++)
            for (UW p1 = 0; p1 < 6; p1++)
                for (UW p2 : {0u, 1u, 0x131u}) cardv_quick_menu_gui(cmd, p1, p2);
        for (UW cmd = 3; cmd < 14; cmd++) {
            if (cmd == 10) continue;
            for (UW p1 : {0u, 1u}) cardv_adj_menu_gui(cmd, p1, 0x131);
        }
        for (INT v : {0, 5, 128, 250, 255}) {
            cardv_adj_bar b{v, 5, 255, 0};
            cardv_adj_menu_gui(10, static_cast<UW>(reinterpret_cast<uintptr_t>(&b)), 0);
        }
        for (UW obj : {92u, 93u, 209u}) pb_multi_gui(8, obj, 0);
        for (UW icon = 1; icon <= 10; icon++) pb_multi_gui(0x11, icon, 0);
        usb_msc_gui(5, 0, 0);
        // the firmware update's warning, percentage and stage (the recovery and format share the warning)
        for (UW cmd = 5; cmd < 14; cmd++)
            for (UW p1 : {0u, 7u, 100u}) fwupdate_gui(cmd, p1, 0);
        for (UW cmd = 5; cmd < 8; cmd++) mvrecover_gui(cmd, 2, 0), cardfmt_gui(cmd, 0, 0);
        std::set<UW> shown, bitmaps, strings;
        for (const gui_channel &g : f.gui) {
            for (const auto &[id, on] : g.shown)
                if (id != 0xffffffffu) shown.insert(id);
            for (const auto &[id, b] : g.bitmap) bitmaps.insert(id);
            for (const auto &[id, s] : g.string) strings.insert(id);
        }
        const std::set<UW> want = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xab, 0x11f, 0xad, 0xae, 0xaf, 0xb0,
                                   0xb1,  0xb4, 0xb5, 0x5c, 0x5d, 0x5e, 0xd1, 0x0f, 0x0c, 0x0d, 0x0e};
        for (UW id : {0x0cu, 0x0du, 0x0eu}) EXPECT_TRUE(strings.count(id)) << std::hex << "object 0x" << id;
        for (UW id : want) EXPECT_TRUE(shown.count(id)) << std::hex << "object 0x" << id;
        for (UW id : shown) {
            ASSERT_LT(id, CARDV_CANVAS_OBJECTS) << std::hex << "object 0x" << id;
            EXPECT_TRUE(t[id].w && t[id].h) << std::hex << "object 0x" << id;
            EXPECT_LE(t[id].x + t[id].w, 960u) << std::hex << "object 0x" << id;
            EXPECT_LE(t[id].y + t[id].h, 240u) << std::hex << "object 0x" << id;
        }
        for (UW id : bitmaps) EXPECT_EQ(G2_OBJ_TYPE(&t[id]), G2_OBJ_BITMAP) << std::hex << "object 0x" << id;
        for (UW id : strings) EXPECT_EQ(G2_OBJ_TYPE(&t[id]), G2_OBJ_STRING) << std::hex << "object 0x" << id;
        // The moves and sizes, per channel: channel 1 takes the second and fourth number, channel
        // 2 the first and third (the handlers' pair order).
        const std::vector<obj_call> moves = obj_calls(f.calls);
        ASSERT_FALSE(moves.empty());
        std::vector<box> cursor, knob, bar;
        for (const obj_call &m : moves) {
            const long u = static_cast<long>(m.ch == 1 ? m.b : m.a), w = static_cast<long>(m.ch == 1 ? m.d : m.c);
            const g2_obj &o = t[m.obj];
            const box at = m.cmd == 0x1333 ? box{u, w, o.w, o.h} : box{o.x, o.y, u, w};
            EXPECT_LE(at.x + at.w, 960) << std::hex << "object 0x" << m.obj << " on channel " << m.ch;
            EXPECT_LE(at.y + at.h, 240) << std::hex << "object 0x" << m.obj << " on channel " << m.ch;
            if (m.obj == 0xa1) cursor.push_back(at);
            if (m.obj == 0xaf) knob.push_back(at);
            if (m.obj == 0xae) bar.push_back(at);
        }
        ASSERT_EQ(cursor.size(), 30u);   // five slots, three calls each, two channels
        for (size_t i = 0; i < cursor.size(); i++) {
            const g2_obj &s = t[0xa2 + i / 6];
            EXPECT_LE(cursor[i].x, s.x) << i;
            EXPECT_LE(cursor[i].y, s.y) << i;
            EXPECT_GE(cursor[i].x + cursor[i].w, s.x + s.w) << i;
            EXPECT_GE(cursor[i].y + cursor[i].h, s.y + s.h) << i;
        }
        ASSERT_EQ(knob.size(), bar.size());
        for (size_t i = 0; i < knob.size(); i++) {
            EXPECT_EQ(knob[i].x, bar[i].x + bar[i].w) << i;   // at the bar's end
            EXPECT_LE(knob[i].y, bar[i].y) << i;
            EXPECT_GE(knob[i].y + knob[i].h, bar[i].y + bar[i].h) << i;
        }
        EXPECT_EQ(bar.back().w, 260);
    });
}
