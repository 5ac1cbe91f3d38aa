// The GUI command handlers of the tab menu's page and the four small widgets: the quick menu, the
// adjusting menu, the lane-calibration menu and the dialog. Each turns a command into show, hide, bitmap, string and
// move operations on numbered objects of the GUI layout, on both display channels unless a
// command says otherwise; a command outside a handler's range, or one it leaves undefined,
// prints "Undefined GUI command" and fails.
//
// The layout's objects for the adjusting menu's two icon slots and the dialog's two buttons are
// ours to name (0xb0, 0xb1 and 0xa8, 0xa7: the dialog shares the quick menu's frame, message and
// arrow bitmaps, and so its first two arrow objects), and so are the menu page's objects: four
// tab icons 0x60..0x63, four item bars 0x64..0x67 and their texts 0x68..0x6b.
#include <core/print.h>

#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "cardv/menu.h"

namespace {

constexpr UW CH1 = 1, CH2 = 2, BOTH = 3;
constexpr UW ALL_OBJECTS = 0xffffffffu;
constexpr UW OBJ_CMD_SIZE = 0x1332, OBJ_CMD_MOVE = 0x1333;

int undefined()
{
    log_printf("Undefined GUI command");
    return -1;
}
// An index outside a handler's table of objects draws nothing.
int refuse() { return -1; }
int show(UW obj) { return cardv_ext->gui_show(BOTH, obj, 1); }
int hide(UW obj) { return cardv_ext->gui_show(BOTH, obj, 0); }
int visible(UW obj, bool on) { return on ? show(obj) : hide(obj); }
int bitmap(UW obj, UW bmp) { return cardv_ext->gui_set_bitmap(BOTH, obj, bmp); }
int string(UW obj, UW str) { return cardv_ext->gui_set_string(BOTH, obj, str); }
int flush() { return cardv_ext->gui_flush(BOTH); }
int hide_all() { return hide(ALL_OBJECTS); }

// Quick menu: the frame, four arrows, five selection slots and the cursor that moves over them.
constexpr UW QM_FRAME = 0xa0, QM_CURSOR = 0xa1, QM_MESSAGE = 0xab, QM_MESSAGE_B = 0x11f;
constexpr UW QM_DELETE_TEXT = 0x4a;
constexpr UW qm_arrows[] = {0xa8, 0xa7, 0xa9, 0xaa};
constexpr UW qm_arrow_bitmaps[][2] = {{0x134, 0x135}, {0x138, 0x139}, {0x136, 0x137}, {0x131, 0x132}};   // normal, lit
constexpr UW qm_slots[] = {0xa2, 0xa3, 0xa4, 0xa5, 0xa6};
// The slots' places on the 960 x 240 canvas (cardv_canvas.cpp): the cursor, a frame 4 px larger
// all round, moves to (x - 4, 100) over slot x.
constexpr UW qm_slot_x[] = {280, 345, 440, 520, 600};
constexpr UW QM_CURSOR_Y = 100, QM_CURSOR_SHIFT = 4;
constexpr UW QM_COMMANDS = 18, ADJ_COMMANDS = 14, LANE_COMMANDS = 9, DIALOG_COMMANDS = 15;

int qm_slot(UW p1, bool on) { return visible(p1 < 5 ? qm_slots[p1] : QM_CURSOR, on); }

int arrow(const UW (*bitmaps)[2], const UW *objects, UW count, UW p1, UW p2)
{
    if (p1 >= count) return refuse();
    return bitmap(objects[p1], bitmaps[p1][p2 ? 1 : 0]);
}

// Adjusting menu: frame, title, two icons, the bar with its knob and the value label. The bar
// starts at x 338 and grows to 260 px; the knob rides on it at line 112 (both channels show the
// one 960 x 240 canvas).
constexpr UW ADJ_FRAME = 0xad, ADJ_BAR = 0xae, ADJ_KNOB = 0xaf, ADJ_TITLE = 0xb4, ADJ_LABEL = 0xb5;
constexpr UW adj_icons[] = {0xb0, 0xb1};
constexpr int ADJ_BAR_LENGTH = 260, ADJ_BAR_HEIGHT = 5, ADJ_KNOB_X = 338, ADJ_KNOB_Y = 112;

int adj_bar(const cardv_adj_bar *b)
{
    if (!b || b->step <= 0 || b->max <= b->min) return refuse();
    const int steps = (b->max - b->min) / b->step;
    const int pos = steps > 0 ? ADJ_BAR_LENGTH * ((b->value - b->min) / b->step) / steps : 0;
    const UW p = static_cast<UW>(pos);
    cardv_ext->gui_obj_cmd(CH1, ADJ_BAR, OBJ_CMD_SIZE, 0, p, 0, ADJ_BAR_HEIGHT);
    cardv_ext->gui_obj_cmd(CH1, ADJ_KNOB, OBJ_CMD_MOVE, 0, p + ADJ_KNOB_X, 0, ADJ_KNOB_Y);
    cardv_ext->gui_obj_cmd(CH2, ADJ_BAR, OBJ_CMD_SIZE, p, 0, ADJ_BAR_HEIGHT, 0);
    return cardv_ext->gui_obj_cmd(CH2, ADJ_KNOB, OBJ_CMD_MOVE, p + ADJ_KNOB_X, 0, ADJ_KNOB_Y, 0);
}

// Menu page: the tab row and the four item lines.
constexpr UW MENU_TAB_ICON = 0x60, MENU_ITEM_BAR = 0x64, MENU_ITEM_TEXT = 0x68, MENU_COMMANDS = 13;
constexpr UW MENU_BAR_LIT = 0x1fe, MENU_BAR_NORMAL = 0x1fd;
constexpr UW MENU_TEXT_NORMAL[2] = {1, 0}, MENU_TEXT_LOCKED[2] = {8, 0};

constexpr UW LANE_SKY = 0xca, LANE_BOTTOM = 0xcb;
constexpr UW dialog_buttons[] = {0xa8, 0xa7};

}  // namespace

extern "C" int menu_page_gui(UW cmd, UW slot, UW param)
{
    if (cmd >= MENU_COMMANDS) return undefined();
    if (cmd >= 4 && slot >= MENU_PAGE) return refuse();
    switch (cmd) {
    case 0: return flush();
    case 1: return hide_all();
    case 2: return cardv_ext->gui_layer_hide(BOTH, 0);   // the canvas commands 0x1321 and 0x1322
    case 3: return cardv_ext->gui_layer_show(BOTH, 0);
    case 4: return show(MENU_TAB_ICON + slot);
    case 5: return hide(MENU_TAB_ICON + slot);
    case 6: return bitmap(MENU_TAB_ICON + slot, param);
    case 7:
        show(MENU_ITEM_BAR + slot);
        return show(MENU_ITEM_TEXT + slot);
    case 8:
        hide(MENU_ITEM_BAR + slot);
        return hide(MENU_ITEM_TEXT + slot);
    case 9: return string(MENU_ITEM_TEXT + slot, param);
    case 11: return bitmap(MENU_ITEM_BAR + slot, param ? MENU_BAR_LIT : MENU_BAR_NORMAL);
    case 12: {
        const UW *c = param ? MENU_TEXT_LOCKED : MENU_TEXT_NORMAL;
        return cardv_ext->gui_set_colors(BOTH, MENU_ITEM_TEXT + slot, c[0], c[1]);
    }
    default: return 0;   // 10
    }
}

extern "C" int cardv_quick_menu_gui(UW cmd, UW p1, UW p2)
{
    if (cmd >= QM_COMMANDS) return undefined();
    switch (cmd) {
    case 0: return flush();
    case 1: return hide_all();
    case 3: return show(QM_FRAME);
    case 4: return hide(QM_FRAME);
    case 6: return p1 < 4 ? hide(qm_arrows[p1]) : refuse();
    case 7: return arrow(qm_arrow_bitmaps, qm_arrows, 4, p1, p2);
    case 8: return qm_slot(p1, true);
    case 9: return qm_slot(p1, false);
    case 10: return p1 < 5 ? bitmap(qm_slots[p1], p2) : refuse();
    case 11: {
        if (p1 >= 5) return refuse();
        const UW x = qm_slot_x[p1] - QM_CURSOR_SHIFT;
        cardv_ext->gui_obj_cmd(CH1, QM_CURSOR, OBJ_CMD_MOVE, 0, x, 0, QM_CURSOR_Y);
        return cardv_ext->gui_obj_cmd(CH2, QM_CURSOR, OBJ_CMD_MOVE, x, 0, QM_CURSOR_Y, 0);
    }
    case 12:
        show(QM_MESSAGE);
        return show(QM_MESSAGE_B);
    case 13:
        hide(QM_MESSAGE);
        return hide(QM_MESSAGE_B);
    case 14: return string(QM_MESSAGE, QM_DELETE_TEXT);
    default: return 0;   // 2, 5, 15, 16, 17
    }
}

extern "C" int cardv_adj_menu_gui(UW cmd, UW p1, UW p2)
{
    if (cmd >= ADJ_COMMANDS || cmd == 2) return undefined();
    switch (cmd) {
    case 0: return flush();
    case 1: return hide_all();
    case 3:
        show(ADJ_FRAME);
        string(ADJ_TITLE, p1);
        return show(ADJ_TITLE);
    case 4:
        hide(ADJ_FRAME);
        return hide(ADJ_TITLE);
    case 5: return p1 < 2 ? show(adj_icons[p1]) : refuse();
    case 6: return p1 < 2 ? hide(adj_icons[p1]) : refuse();
    case 7: return p1 < 2 ? bitmap(adj_icons[p1], p2) : refuse();
    case 8:
        show(ADJ_BAR);
        return show(ADJ_KNOB);
    case 9:
        hide(ADJ_BAR);
        return hide(ADJ_KNOB);
    case 10: return adj_bar(reinterpret_cast<const cardv_adj_bar *>(static_cast<uintptr_t>(p1)));
    case 11: return show(ADJ_LABEL);
    case 12: return hide(ADJ_LABEL);
    default: return string(ADJ_LABEL, p1);   // 13
    }
}

extern "C" int cardv_lane_calib_gui(UW cmd, UW p1, UW p2)
{
    (void)p1;
    (void)p2;
    switch (cmd) {
    case 0: return flush();
    case 1: return hide_all();
    case 5: return show(LANE_SKY);
    case 6: return hide(LANE_SKY);
    case 7: return show(LANE_BOTTOM);
    case 8: return hide(LANE_BOTTOM);
    default: return undefined();   // 2, 3, 4 and beyond the range
    }
}

extern "C" int cardv_dialog_gui(UW cmd, UW p1, UW p2)
{
    if (cmd >= DIALOG_COMMANDS || (cmd >= 8 && cmd <= 11)) return undefined();
    switch (cmd) {
    case 0: return flush();
    case 1: return hide_all();
    case 3: return show(QM_FRAME);
    case 4: return hide(QM_FRAME);
    case 5: return p1 < 2 ? show(dialog_buttons[p1]) : refuse();
    case 6: return p1 < 2 ? hide(dialog_buttons[p1]) : refuse();
    case 7: return arrow(qm_arrow_bitmaps, dialog_buttons, 2, p1, p2);
    case 12: return show(QM_MESSAGE);
    case 13: return hide(QM_MESSAGE);
    case 14: return string(QM_MESSAGE, p1);
    default: return 0;   // 2
    }
}
