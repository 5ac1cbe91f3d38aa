// The recording screen's GUI command handler (rec_car_video_gui): each command shows, hides or
// updates numbered GUI objects of the layout on both display channels (mask 3) unless it says
// channel 2, through the GUI object operations of the outside-services table; and the texts it
// writes: the recording time "HHH:MM:SS", the resolution and photo-size labels and the warnings.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include <core/print.h>

#include "app3/applib.h"
#include "cardv/cardv.h"
#include "cardv/cardv_canvas.h"
#include "cardv/cardv_ext.h"
#include "cardv/cardv_gui_fx.h"
#include "cardv/stamp.h"

namespace {

constexpr UW BOTH = 3, CH2 = 2;
// Exclusive upper bound on command numbers: 126 is the highest one accepted, so a command numbered
// 127 or above is rejected before the switch until this is raised.
constexpr UW COMMANDS = 127;
constexpr UW ALL_OBJECTS = 0xffffffffu;
// Resolution labels (command 27) and photo-size labels (command 50) are both written to STR_LABEL,
// so the later write replaces the earlier one.
constexpr UW STR_REC_TIME = 0x16d, STR_LABEL = 0x17e;
constexpr UW OBJ_REC_TIME = 0x25, OBJ_MESSAGE = 0xc;
constexpr UW PREF_LANG = 0x88u;
// Preference 0x89 is also the one rec_car_video_lock_key tests before it accepts a lock while
// recording.
constexpr UW PREF_TIME_LAPSE = 0x0au, PREF_LOOP = 0x89u;

// The 14 visibility bytes of the icon groups.
UB vis[14];

struct warning_text {
    UB index;
    const char *text;
};
// Looked up by the index field, not by position, so the order of rows is free; if an index were
// repeated, the first row would win.
constexpr warning_text warnings[] = {
    {0, "Processing..."},
    {1, "Loading..."},
    {2, "Recovering..."},
    {3, "No Files"},
    {4, "low speed card!"},
    {5, "Card Protected"},
    {6, "Card Full"},
    {7, "Card Volume Limit"},
    {8, "CARD FRAGMENT FAIL"},
    {9, "CARD SIZE LIMIT FOR VIDEO RECORDING"},
    {10, "EMERGENCY PROCESSING"},
    {11, "Max filesize is reached!"},
    {12, "Max idx filesize is reached!"},
    {13, "Max file index is reached!"},
    {14, "Max file amount is reached!"},
    {15, "DMF PHOTO FILE AMOUNT LIMIT"},
    {16, "Storage IO error!"},
    {17, "No space for pre-recording."},
    {18, "Can't get wifi AP"},
    {19, "create album..."},
    {20, "PIV busy!"},
    {21, "PIV disallowed!"},
    {22, "PIV error!"},
    {23, "PIV busy!"},
    {24, "CONNECT CHARGE"},
    {25, "Please insert card"},
};
// The position in this list is p1 of command 27, so entries must not be reordered. The bound there
// comes from the array size: 12 labels accept 0 to 11. Positions 8 and 10 carry the same text.
constexpr const char *res_labels[] = {"2560X1440",    "2560X1080P30", "2304X1296P30", "1920X1080P60",
                                      "1920X1080P45", "1920X1080P30", "1080 HDR",     "1280X720P60",
                                      "1280X720P30",  "2560X720",     "1280X720P30",  "960540"};
constexpr const char *photo_labels[] = {"4M", "8M", "12M", "16M"};

int show(UW obj, UW ch = BOTH) { return cardv_ext->gui_show(ch, obj, 1); }
int hide(UW obj, UW ch = BOTH) { return cardv_ext->gui_show(ch, obj, 0); }
int bitmap(UW obj, UW bmp) { return cardv_ext->gui_set_bitmap(BOTH, obj, bmp); }

// Text into a GUI string of the current language (string 0: the object's own text), shown on
// `obj` when one is given.
int put_text(UW string, const char *text, UW obj)
{
    UH wide[64];
    // One unit is kept for the terminator, so 63 characters fit and 64 are refused before anything
    // is written.
    if (strlen(text) >= sizeof wide / sizeof wide[0]) return -1;
    gui_ascii_to_wide(text, wide);
    const int r = cardv_ext->gui_set_text(obj, string, app_pref ? app_pref[PREF_LANG] : 0, wide);
    // With obj 0 only the string changes and no object is made visible. The result returned is
    // that of setting the text, not of showing the object.
    if (obj) show(obj);
    return r;
}

int undefined()
{
    log_printf("Undefined GUI command");
    return -1;
}

// A group's flag in bit 0 of its visibility byte.
int group_on(int g, UW obj = 0)
{
    // Only bit 0 is touched, because command 8 and its neighbours keep a second flag in bit 1 of
    // vis[0]. With obj 0 nothing appears yet; the next blink call with a nonzero p1 shows the
    // icon.
    vis[g] |= 1u;
    return obj ? show(obj) : 0;
}
int group_off(int g, UW obj = 0)
{
    vis[g] &= ~1u;
    return obj ? hide(obj) : 0;
}
// p1 is the blink phase. A group whose flag is off is hidden in either phase, so a blink call that
// arrives after the group was switched off cannot bring the icon back.
int group_blink(int g, UW obj, UW p1, UW ch = BOTH)
{
    return (vis[g] & 1u) && p1 ? show(obj, ch) : hide(obj, ch);
}

// Chooses a bitmap by position. A 0 entry hides the object, and a p1 past the end leaves it as it
// was. In command 10, p2 = 0 hides object 2, p2 = 5 gives it 0x87 and p2 = 6 changes nothing.
int pick(UW obj, UW p1, std::initializer_list<UW> bmps)
{
    if (p1 >= bmps.size()) return 0;
    const UW b = bmps.begin()[p1];
    return b ? bitmap(obj, b) : hide(obj);
}

}  // namespace

// No size is passed, so the caller must provide strlen(text) + 1 units; put_text checks this
// first.
extern "C" void gui_ascii_to_wide(const char *text, UH *out)
{
    size_t i = 0;
    // The cast through UB stops bytes above 0x7f from being sign-extended where char is signed.
    // Each byte becomes one unit, so multi-byte encodings are not decoded.
    for (; text[i]; i++) out[i] = static_cast<UB>(text[i]);
    out[i] = 0;
}

extern "C" int rec_car_video_time_text(UW seconds, char *out, UW size)
{
    const UW h = seconds / 3600u, m = seconds / 60u % 60u, s = seconds % 60u;
    // Nine characters plus the terminator need 10 bytes; a smaller buffer is left untouched. For
    // example, 3661 seconds gives "001:01:01".
    if (size < 10) return -1;
    // Three hour digits: a count past 999 hours keeps its last three.
    snprintf(out, size, "%03u:%02u:%02u", static_cast<unsigned>(h % 1000u), static_cast<unsigned>(m),
             static_cast<unsigned>(s));
    return 0;
}

extern "C" const char *rec_car_video_warning_text(UW index)
{
    for (const warning_text &w : warnings)
        if (w.index == index) return w.text;
    return nullptr;
}

extern "C" int rec_car_video_gui(UW cmd, UW p1, UW p2)
{
    if (cmd >= COMMANDS) return undefined();
    switch (cmd) {
    case 0:
        if (p1 == 1) return stamp_flush();
        return cardv_ext->gui_flush(BOTH);
    case 1:
        // The flags are cleared along with the objects; otherwise the next blink call would show
        // an icon of a group that was on before the screen was cleared.
        memset(vis, 0, sizeof vis);
        return cardv_ext->gui_show(BOTH, ALL_OBJECTS, 0);
    case 2:   // both GUI layers of both channels hidden, then shown again
        cardv_ext->gui_layer_hide(BOTH, 0);
        return cardv_ext->gui_layer_hide(BOTH, 1);
    case 3:
        cardv_ext->gui_layer_show(BOTH, 0);
        return cardv_ext->gui_layer_show(BOTH, 1);
    case 4:   // channel 1 keeps its layout (drawn again), channel 2 takes layout 1 or 0
        cardv_ext->gui_layout(1, -1);
        return cardv_ext->gui_layout(2, p1 ? 1 : 0);
    case 72: return cardv_zoom_show();
    case 73: return cardv_zoom_hide();
    case 74: return cardv_zoom_update();
    case 75: case 76: case 77: case 78: case 79: case 80: return stamp_gui_op(cmd, p1, p2);
    case 88: return cardv_snapshot_start();
    case 89: return cardv_snapshot_stop();
    case 90: return cardv_snapshot_capture();
    case 91: return cardv_snapshot_reset();
    case 92:   // the two canvas commands, once there are resources to draw with
        return cardv_gui_res_loaded ? cardv_ext->gui_layer_hide(BOTH, 0) : 0;
    case 93: return cardv_gui_res_loaded ? cardv_ext->gui_layer_show(BOTH, 0) : 0;
    case 5: return bitmap(1, 0x19);
    case 6: return bitmap(1, 0x14);
    case 7: return hide(1);
    case 8:
        // Bit 1 of vis[0] records that object 3 belongs on screen. p1 = 1 sets it and shows object
        // 3 alone; any other p1 shows object 2, and object 3 as well if the bit was set earlier.
        if (p1 == 1) vis[0] |= 2u;
        else {
            vis[0] &= ~1u;
            show(2);
        }
        return (vis[0] & 2u) ? show(3) : 0;
    case 9:
        // Here p1 is a mask of what to keep: bit 0 keeps object 2, bit 1 keeps object 3 and its
        // flag. So 0 hides both and 3 leaves both as they are.
        if (!(p1 & 1u)) hide(2);
        if (!(p1 & 2u)) {
            hide(3);
            vis[0] &= ~2u;
        }
        vis[0] &= ~1u;
        return 0;
    case 10:
        pick(2, p2, {0, 0x86, 0x88, 0x89, 0x8a, 0x87});
        // p1 = 1 or 2 changes whether object 3 is wanted without showing or hiding it; the next
        // command 8 acts on the flag.
        if (p1 == 1) {
            vis[0] |= 2u;
            return bitmap(3, 0x12b);
        }
        if (p1 == 2) vis[0] &= ~2u;
        return 0;
    case 11: return show(5);
    case 12: return hide(5);
    case 13: return p1 == 1 ? hide(5) : bitmap(5, p1 == 2 ? 0x1d : 0x1a);
    case 14: return show(0x11c);
    case 15: return hide(0x11c);
    case 17: return bitmap(0x11c, p1 == 1 ? 0x40 : p1 == 2 ? 0x3f : 0x41);
    case 18: return show(7, CH2);
    case 19: return hide(7, CH2);
    case 24: return group_on(2, 0x118);
    case 26: return group_blink(2, 0x1a, p1);
    case 27:
        log_printf("GUI_VIDEO_SENSOR_RES_UPDATE:param1=%d", static_cast<int>(p1));
        if (p1 >= sizeof res_labels / sizeof res_labels[0]) return -1;
        return put_text(STR_LABEL, res_labels[p1], 0);
    // These five on commands and the five off commands below share one flag, not a count: a single
    // off ends the group however many ons came before.
    case 28: case 31: case 34: case 37: case 40: return group_on(2);
    case 29: case 32: case 35: case 38: case 41: return group_off(2);
    case 43: return group_on(3);
    case 44: return group_off(3, 0x1d);
    case 45: return group_blink(3, 0x1c, p1);
    case 46: return pick(0x1d, p1, {0x13c, 0x13a, 0x13b});
    case 47: return group_on(5, 0x118);
    case 48: return group_off(5, 0x1f);
    // The blink drives channel 2 only, while the still icon 0x1f is hidden on both channels by
    // command 48.
    case 49: return group_blink(5, 0x1e, p1, CH2);
    case 50:
        if (p1 >= sizeof photo_labels / sizeof photo_labels[0]) return -1;
        return put_text(STR_LABEL, photo_labels[p1], 0);
    case 51: return group_on(6);
    case 52: return group_off(6, 0x21);
    case 53: return group_blink(6, 0x20, p1, CH2);
    case 54: return pick(0x21, p1, {0x13c, 0x13a, 0x13b});
    case 58: return show(0x24);
    case 59: return hide(0x24);
    case 60: return p1 <= 1 ? bitmap(0x24, p1 ? 0x1a8 : 0x1a6) : hide(0x24);
    case 61: return show(OBJ_REC_TIME);
    case 62: return hide(OBJ_REC_TIME);
    case 63:
    case 126: {
        char t[12];
        rec_car_video_time_text(p1, t, sizeof t);
        // Writing the time also shows its object, so a time update after command 62 makes the
        // hidden time visible again.
        return put_text(STR_REC_TIME, t, OBJ_REC_TIME);
    }
    case 68: return group_on(7, 0x17);
    case 69: return group_off(7, 0x17);
    case 70: return group_blink(7, 0x16, p1, CH2);
    case 71:
        if (p1 >= 10) return 0;
        // Values 1, 2 and 9 share 0x12d, and 6 to 8 fall through to 0xa0. Values of 10 and above
        // have already returned with the bitmap unchanged.
        return bitmap(0x17, p1 == 0 ? 0x12c : p1 <= 2 || p1 == 9 ? 0x12d : p1 == 3 ? 0xe8 : p1 == 4 ? 0x7c : p1 == 5 ? 0x9f : 0xa0);
    case 82: return hide(9, CH2);
    case 83: return show(OBJ_MESSAGE);
    case 84: return hide(OBJ_MESSAGE);
    case 85: {
        // The index comes from the callers' warning numbers; one outside the table draws nothing.
        const char *text = rec_car_video_warning_text(p1);
        if (!text) return -1;
        // Into the message box's own string (string 0 holds the language's name, too short for
        // most warnings).
        put_text(CARDV_STR_MESSAGE, text, OBJ_MESSAGE);
        return 0;
    }
    case 87: return hide(0xa, CH2);
    case 114: return show(0xb);
    case 115: return hide(0xb);
    case 116: return bitmap(0xb, p1 ? 0x20d : 0x243);
    case 117: return show(0x26);
    case 118: return hide(0x26);
    case 119: return show(0x119);
    case 120: return hide(0x119);
    case 121: return show(0x11a);
    case 122: return hide(0x11a);
    case 123:
        // Time lapse is tested first, so it wins when both preferences are set. With neither set,
        // or no preference table, the object keeps its current bitmap.
        if (app_pref && app_pref[PREF_TIME_LAPSE]) return bitmap(0x11a, 0x1e6);
        if (app_pref && app_pref[PREF_LOOP]) return bitmap(0x11a, 0x241);
        return 0;
    case 124: return show(0x11b);
    case 125: return hide(0x11b);
    // Numbers below COMMANDS that have no case, such as 16 or 20, are accepted silently; only
    // those at or above the bound are logged and return -1.
    default: return 0;
    }
}
