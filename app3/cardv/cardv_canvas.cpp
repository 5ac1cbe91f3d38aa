// The car recorder's screens on the GUI stack (see cardv/cardv_canvas.h): the canvas table of the
// recording screen (where each numbered object of the screen stands, what it shows by default),
// and the start-up sequence that brings the GUI library's on-screen canvases up on their display
// outputs with the board's palette.
#include <string.h>

#include <initializer_list>

#include <core/print.h>
#include <display/display.h>
#include <ftfont/ft_font.h>
#include <g2/g2_gui.h>
#include <g2/g2_res.h>

#include "app3/app_disp.h"
#include "app3/app_gui.h"
#include "app3/applib.h"

#include "cardv/cardv_canvas.h"
#include "cardv/stamp.h"

namespace {

constexpr UH CANVAS_W = 960, CANVAS_H = 240;   // the LCD's OSD in the panel's mode
constexpr UW OBJECTS = CARDV_CANVAS_OBJECTS;   // ids 1 .. OBJECTS - 1, the header at 0
constexpr UW FONT_PX = 20;                     // the text size (the canvas header's font)
constexpr UW WHITE = 0xff, KEY = 0;            // board palette: index 0 is transparent
constexpr UW PREF_LANG = 0x88u;                // the GUI language's preference byte

struct place {
    UW id, type;
    UH x, y, w, h;
    UW content;
};

// Icons sit in a 48 x 28 cell (24 x 24 pictures, the LCD's pixels are narrow); the top row holds
// the mode, resolution, card and audio icons and the recording dot with its time, the bottom row
// the event, loop and lock icons, the message box the middle.
constexpr UW BMP = G2_OBJ_BITMAP, STR = G2_OBJ_STRING;
constexpr place places[] = {
    {0x01, BMP, 16, 8, 48, 28, 0x19},      // record / photo mode
    {0x02, BMP, 72, 8, 48, 28, 0},         // resolution
    {0x03, BMP, 128, 8, 48, 28, 0x12b},    // resolution extra
    {0x05, BMP, 184, 8, 48, 28, 0x1a},     // card / free space
    {0x07, BMP, 240, 8, 48, 28, 0},
    {0x0b, BMP, 296, 8, 48, 28, 0x243},
    {0x16, BMP, 352, 8, 48, 28, 0},
    {0x17, BMP, 408, 8, 48, 28, 0x12c},
    {0x24, BMP, 896, 8, 48, 28, CARDV_BMP_REC_DOT},   // the recording dot
    {0x25, STR, 660, 8, 228, 28, CARDV_STR_REC_TIME},  // recording or remaining time
    {0x0c, STR, 160, 96, 640, 40, CARDV_STR_MESSAGE},   // the message box (warnings)
    {0x0d, STR, 400, 140, 160, 28, 0},                  // the firmware update's percentage
    {0x0e, STR, 400, 172, 160, 28, 0},                  // and its stage under it
    {0x09, BMP, 16, 200, 48, 28, 0},
    {0x0a, BMP, 72, 200, 48, 28, 0},
    {0x1a, BMP, 128, 200, 48, 28, 0},
    {0x1c, BMP, 184, 200, 48, 28, 0},
    {0x1d, BMP, 240, 200, 48, 28, 0x13c},
    {0x1e, BMP, 296, 200, 48, 28, 0},
    {0x1f, BMP, 352, 200, 48, 28, 0},
    {0x20, BMP, 408, 200, 48, 28, 0},
    {0x21, BMP, 464, 200, 48, 28, 0x13c},
    {0x26, BMP, 520, 200, 48, 28, 0},
    {0x118, BMP, 576, 200, 48, 28, 0},
    {0x119, BMP, 632, 200, 48, 28, 0},
    {0x11a, BMP, 688, 200, 48, 28, 0x241},
    {0x11b, BMP, 744, 200, 48, 28, 0},
    {0x11c, BMP, 800, 200, 48, 28, 0x41},
    {0x114, BMP, 464, 8, 48, 28, 68},                   // the GPS icon
    // The dialog: its frame, the message line and the two buttons under it.
    {0xa0, BMP, 200, 56, 560, 128, 0},
    {0xab, STR, 240, 72, 480, 28, 0},
    {0xa8, BMP, 400, 140, 48, 28, 0x134},
    {0xa7, BMP, 512, 140, 48, 28, 0x138},
    // The menu page: four tab icons in the top row, four item lines (bar and text) below.
    {0x60, BMP, 16, 8, 48, 28, 0},
    {0x61, BMP, 72, 8, 48, 28, 0},
    {0x62, BMP, 128, 8, 48, 28, 0},
    {0x63, BMP, 184, 8, 48, 28, 0},
    {0x64, BMP, 16, 44, 928, 44, 0},
    {0x65, BMP, 16, 92, 928, 44, 0},
    {0x66, BMP, 16, 140, 928, 44, 0},
    {0x67, BMP, 16, 188, 928, 44, 0},
    {0x68, STR, 72, 52, 860, 28, 0},
    {0x69, STR, 72, 100, 860, 28, 0},
    {0x6a, STR, 72, 148, 860, 28, 0},
    {0x6b, STR, 72, 196, 860, 28, 0},
    {0x115, STR, 160, 150, 320, 24, 0},                 // the focus values
    {0x116, STR, 480, 150, 320, 24, 0},
    // The quick menu, in the dialog's frame: the message line (with its backdrop 0x11f), five
    // selection slots in a row under it with the cursor (a frame 4 px round a slot) that moves
    // over them, the left and right arrows beside the row; arrows 0 and 1 are the dialog's
    // buttons under the row.
    {0x11f, BMP, 232, 68, 496, 36, 0},
    {0xa2, BMP, 280, 104, 48, 28, 0},
    {0xa3, BMP, 345, 104, 48, 28, 0},
    {0xa4, BMP, 440, 104, 48, 28, 0},
    {0xa5, BMP, 520, 104, 48, 28, 0},
    {0xa6, BMP, 600, 104, 48, 28, 0},
    {0xa1, BMP, 276, 100, 56, 36, CARDV_BMP_CURSOR},
    {0xa9, BMP, 216, 104, 48, 28, 0x136},
    {0xaa, BMP, 696, 104, 48, 28, 0x131},
    // The adjusting menu: frame, title, the bar (260 px at most) with its knob between the two
    // icons, the value under it.
    {0xad, BMP, 160, 40, 640, 160, 0},
    {0xb4, STR, 200, 52, 560, 28, 0},
    {0xb0, BMP, 280, 110, 48, 28, 0},
    {0xae, BMP, 338, 122, 260, 5, CARDV_BMP_BAR},
    {0xaf, BMP, 338, 112, 24, 24, CARDV_BMP_KNOB},
    {0xb1, BMP, 632, 110, 48, 28, 0},
    {0xb5, STR, 400, 152, 160, 28, 0},
    // Single-file playback: the playing and stopped marks and the speed icon in the top row;
    // the backdrop of its questions (copy) behind the dialog.
    {0x5c, BMP, 16, 8, 48, 28, CARDV_BMP_PLAYING},
    {0x5d, BMP, 16, 8, 48, 28, CARDV_BMP_STOPPED},
    {0x5e, BMP, 72, 8, 48, 28, 0},
    {0xd1, BMP, 184, 48, 592, 144, 0},
    // The USB screen's picture, in the middle.
    {0x0f, BMP, 456, 106, 48, 28, CARDV_BMP_USB},
};

g2_obj table[OBJECTS + 1];   // the header, the objects, the zero record

// The settings screen: its background, title and page icon, then four rows of 0x20 objects
// each (title, value, value icon, highlight, five date fields, ten number cells) at the rows'
// lines; the list moves each row's title to its line itself.
struct row_part {
    UW offset, type;
    UH x, w;
};
constexpr row_part row_parts[] = {
    {0, STR, 40, 420}, {1, STR, 480, 400}, {2, BMP, 888, 48}, {3, BMP, 16, 928},
};
constexpr UW SETUP_FIRST_ROW = 0x140, SETUP_ROW_STEP = 0x20;
constexpr UH SETUP_ROW_Y = 40, SETUP_ROW_H = 48;

void place_setup_screen()
{
    const place head[] = {
        {0x13c, BMP, 0, 0, 960, 240, 0x1f0},   // background
        {0x13d, STR, 40, 6, 700, 28, 0},       // title
        {0x13e, BMP, 888, 6, 48, 28, 0},       // page
    };
    auto put = [](const place &p) {
        g2_obj &o = table[p.id];
        o.attr = p.type | 0x100u;
        o.x = p.x, o.y = p.y, o.w = p.w, o.h = p.h;
        o.content = p.content;
        if (p.type == STR) o.color1 = WHITE, o.color2 = KEY;
    };
    for (const place &p : head) put(p);
    for (UW r = 0; r < 4; r++) {
        const UH y = static_cast<UH>(SETUP_ROW_Y + r * SETUP_ROW_H);
        const UW first = SETUP_FIRST_ROW + r * SETUP_ROW_STEP;
        for (const row_part &rp : row_parts)
            put({first + rp.offset, rp.type, rp.x, static_cast<UH>(rp.offset == 3 ? y - 6 : y), rp.w,
                 static_cast<UH>(rp.offset == 3 ? 40 : 28), 0});
        for (UW f = 0; f < 5; f++)   // the date and time fields
            put({first + 4 + f, STR, static_cast<UH>(480 + f * 80), y, 72, 28, 0});
        for (UW c = 0; c < 10; c++)   // the number cells
            put({first + 9 + c, STR, static_cast<UH>(480 + c * 40), y, 36, 28, 0});
    }
}

// The table: the header, then one record per id (ids the screen does not place are empty boxes
// on layer 1 that draw nothing), then the zero record that ends it.
const UW tables[2] = {UW(uintptr_t(table)), UW(uintptr_t(table))};   // layouts 0 and 1
const UW valid[2] = {1, 1};

void build_table()
{
    memset(table, 0, sizeof table);
    table[0].attr = 0;   // bitmap group 0, 8-bit pixels
    table[0].color1 = FONT_PX;
    table[0].w = CANVAS_W, table[0].h = CANVAS_H;
    for (UW i = 1; i < OBJECTS; i++) table[i].attr = 0x100u;   // layer 1, size 0
    for (const place &p : places) {
        g2_obj &o = table[p.id];
        o.attr = p.type | 0x100u;
        o.x = p.x, o.y = p.y, o.w = p.w, o.h = p.h;
        o.content = p.content;
        if (p.type == STR) o.color1 = WHITE, o.color2 = KEY;
    }
    place_setup_screen();
}

}  // namespace

UB cardv_gui_res_loaded;

extern "C" const g2_obj *cardv_canvas_table(void) { return table; }

extern "C" int cardv_gui_start(void)
{
    build_table();
    // The resources: TrueType text through the font glue ("Z:\\cour.ttf", sized by the canvas
    // header's font), the ROM's bitmaps and strings.
    ft_font_register();
    const int fonts = app_gui_res_load(G2_RES_OPEN_FONTS | G2_RES_SRC_CALLBACK);
    const int rest = app_gui_res_load(G2_RES_OPEN_BITMAPS | G2_RES_OPEN_STRINGS | G2_RES_SRC_ROMFS);
    cardv_gui_res_loaded = fonts >= 0 && rest >= 0 ? 1 : 0;
    // The board's palette on both outputs (index 0 transparent, 3-3-2 colours).
    app_disp_set_osd_clut(APP_FCHAN | APP_DCHAN, osd_res_table.clut, osd_res_table.blend);
    // The stamp canvas first (the GUI library's memory canvas), so that the canvas table the GUI
    // library keeps for its layouts stays the on-screen canvases'.
    stamp_canvas_start();
    int started = 0;
    for (UW ch : {APP_FCHAN, APP_DCHAN}) {
        const app_gui_canvas_rec *c = app_gui_canvas_of(ch);
        if (!c || c->handle < 0) continue;
        // The rest of each on-screen canvas's start-up sequence: its canvas table, 8-bit pixels,
        // the OSD as large as the canvas (the pipe scales it to the output's window), the plain
        // route, start. During the sequence G2
        // answers each step with -1 (it runs them at once), so the results say nothing.
        app_gui_set_layout_table(ch, 2, tables, UW(uintptr_t(valid)));
        app_gui_set_canvas_mode(ch, 0);
        app_gui_g2_cmd_1306(ch, CANVAS_W, CANVAS_H);
        app_gui_g2_cmd_1303(ch, 0);
        app_gui_g2_cmd_1309(ch);
        // Texts in the language the settings keep.
        app_gui_g2_cmd_1347(ch, app_pref ? app_pref[PREF_LANG] : 0);
        started++;
    }
    if (!started) log_printf("cardv: no display channel for the GUI");
    return started ? 0 : -1;
}
