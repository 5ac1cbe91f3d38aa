/*
 * Stands in for the car recorder's outside services: a table of stub functions appends a text
 * entry for most calls to one shared record and answers from values the test scripts there.
 * Drawing stubs also keep the last state per display channel, so a test can check either the
 * sequence of calls or the resulting screen. install() must come first, since it empties the
 * record and registers the table and the applications; use_rec_ops() and rec_ready() build on that
 * state.
 */
#include "cardv_fixture.h"

#include <stdio.h>
#include <string.h>


namespace cardvtest {

namespace {

// Both arguments are printed in hex without a prefix, even when the stub passes none: a class stop
// reads "usb_class_stop(0,0)". Exact matches in tests depend on this form.
void rec(const char *name, long a = 0, long b = 0)
{
    char t[96];
    snprintf(t, sizeof t, "%s(%lx,%lx)", name, static_cast<unsigned long>(a), static_cast<unsigned long>(b));
    ext_fake::get().calls.push_back(t);
}
int vbus() { return ext_fake::get().vbus; }
int usb_class() { return ext_fake::get().usb_class; }
int class_stop() { rec("usb_class_stop"); return 0; }
int usb_cmd(UW c)
{
    rec("usb_cmd", static_cast<long>(c));
    const ext_fake &f = ext_fake::get();
    // A negative host_at_ms means the host never connects; otherwise the answer turns to 1 once
    // virtual time reaches it, so a test can let a wait run for a while first.
    if (c == 0xc300100fu) return f.host_at_ms >= 0 && coretest::now_ms() >= f.host_at_ms ? 1 : 0;
    return 0;
}
int power_off() { rec("sys_power_off"); return 0; }
int reboot() { rec("sys_reboot_magic"); return 0; }
int photo(const char *path)
{
    // The virtual time is appended in decimal after "@", so an exact match on this entry must
    // include the moment of the call.
    ext_fake::get().calls.push_back(std::string("photo_open(") + path + ")@" + std::to_string(coretest::now_ms()));
    return 0;
}
// Runs `f` on the state of every channel of the mask.
template <typename F>
void each_channel(UW mask, F f)
{
    // Only bits 0 and 1 select a state: mask 3 runs f on both channels, mask 2 on gui[1] alone,
    // and higher bits are ignored.
    for (int c = 0; c < 2; c++)
        if (mask & (1u << c)) f(ext_fake::get().gui[c]);
}
constexpr UW EVERY_OBJECT = 0xffffffffu;
int gui_show(UW ch, UW obj, int show)
{
    // Channel and object share one number: channel 3 with object 0xb6 shown gives
    // "gui_show(300b6,1)". For EVERY_OBJECT the object's bits cover the channel's, so the entry
    // reads ffffffff and only the gui state tells which channels were meant.
    rec("gui_show", static_cast<long>(ch << 16 | obj), show);
    each_channel(ch, [&](gui_channel &g) {
        if (obj != EVERY_OBJECT) {
            g.shown[obj] = show != 0;
            return;
        }
        // Changes just the objects already shown or hidden once by number; others get no entry and
        // still read as not shown.
        for (auto &o : g.shown) o.second = show != 0;
    });
    return 0;
}
int gui_flush(UW ch) { rec("gui_flush", static_cast<long>(ch)); return 0; }
int gui_bitmap(UW ch, UW obj, UW bmp)
{
    rec("gui_bitmap", static_cast<long>(ch << 16 | obj), static_cast<long>(bmp));
    each_channel(ch, [&](gui_channel &g) { g.bitmap[obj] = bmp; });
    return 0;
}
// The text is stored under the string's id, narrowed to 8 bits a character. The object is recorded
// but not bound here; shown_text() finds the text only after gui_string has bound the string to
// the object.
int gui_text(UW obj, UW str, UW lang, const UH *text)
{
    std::string t;
    for (; *text; text++) t += static_cast<char>(*text);
    char head[64];
    snprintf(head, sizeof head, "gui_text(%lx,%lx,%lx,", static_cast<unsigned long>(obj), static_cast<unsigned long>(str),
             static_cast<unsigned long>(lang));
    ext_fake::get().calls.push_back(head + t + ")");
    ext_fake::get().texts[str] = t;
    return 0;
}
int gui_string(UW ch, UW obj, UW str)
{
    rec("gui_string", static_cast<long>(ch << 16 | obj), static_cast<long>(str));
    each_channel(ch, [&](gui_channel &g) { g.string[obj] = str; });
    return 0;
}
int gui_obj_cmd(UW ch, UW obj, UW cmd, UW x0, UW y0, UW x1, UW y1)
{
    char t[96];
    // Ids are in hex but the four coordinates in decimal, unlike the entries made by rec.
    snprintf(t, sizeof t, "gui_cmd(%lx,%lx,%lx,%lu,%lu,%lu,%lu)", static_cast<unsigned long>(ch), static_cast<unsigned long>(obj),
             static_cast<unsigned long>(cmd), static_cast<unsigned long>(x0), static_cast<unsigned long>(y0),
             static_cast<unsigned long>(x1), static_cast<unsigned long>(y1));
    ext_fake::get().calls.push_back(t);
    each_channel(ch, [&](gui_channel &g) { g.obj_cmd[{obj, cmd}] = {x0, y0, x1, y1}; });
    return 0;
}
int gui_colors(UW ch, UW obj, UW a, UW b)
{
    rec("gui_colors", static_cast<long>(ch << 16 | obj), static_cast<long>(a << 16 | b));
    each_channel(ch, [&](gui_channel &g) { g.colors[obj] = {a, b}; });
    return 0;
}
int lens_zoom(UW *a, UW *b, UW *c)
{
    // The outputs are written whatever the scripted result, so a caller that ignores -1 gets the
    // scripted numbers, zero by default.
    const ext_fake &f = ext_fake::get();
    *a = f.lens_start, *b = f.lens_end, *c = f.lens_cur;
    return f.lens;
}
int dzoom_steps(UW *n, UW *d)
{
    const ext_fake &f = ext_fake::get();
    *n = f.dzoom_count, *d = f.dzoom_cur;
    return f.dzoom;
}
// The words of the record p2 points at (0: p2 is a value or an out pointer).
int g2_record_words(UW cmd)
{
    // Only the low 16 bits choose the record's size. No count may exceed 4, the size of g2_call's
    // word array.
    switch (cmd & 0xffffu) {
    case 0x1605: return 1;
    case 0x1331: case 0x1706: return 2;
    case 0x1606: case 0x1701: return 3;
    case 0x1702: return 4;
    default: return 0;
    }
}
// Not part of ext_fake, so install() does not restart it: ids keep rising from one test to the
// next, and a test should compare with the id it was handed.
UW next_g2_id = 0x800;
int gui_g2(UW cmd, UW p1, UW p2)
{
    // The first word starts as p2 itself and is overwritten when the command has a record; words
    // past the record's length stay 0.
    ext_fake::g2_call c{cmd, p1, {p2, 0, 0, 0}};
    if (const int n = g2_record_words(cmd); n > 0 && p2) {
        const UW *w = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
        for (int i = 0; i < n; i++) c.w[i] = w[i];
    }
    if ((cmd & 0xffffu) == 0x1344 && p2) *reinterpret_cast<UW *>(static_cast<uintptr_t>(p2)) = next_g2_id++;
    // Here p2 points at a record whose first word is the address to receive the id, hence two
    // dereferences; for 0x1344 just above, p2 is that address itself.
    if ((cmd & 0xffffu) == 0x1605 && p2) **reinterpret_cast<UW **>(static_cast<uintptr_t>(p2)) = next_g2_id++;
    ext_fake::get().g2.push_back(c);
    return 0;
}
int screen_size(UW, UW *w, UW *h)
{
    *w = ext_fake::get().screen_w;
    *h = ext_fake::get().screen_h;
    return 0;
}
int canvas_copy(UH *buf, UW w, UW h)
{
    // Each pixel holds its index modulo 4096, so pixel 4097 holds 1. The buffer is filled even
    // when the scripted result is a failure.
    for (UW i = 0; i < w * h; i++) buf[i] = static_cast<UH>(i & 0x0fff);
    rec("canvas_copy", static_cast<long>(w), static_cast<long>(h));
    return ext_fake::get().canvas_copy;
}
int disp_stop(UW ch, UW mode) { rec("disp_stop", static_cast<long>(ch), static_cast<long>(mode)); return 0; }
int disp_start(UW ch, UW mode) { rec("disp_start", static_cast<long>(ch), static_cast<long>(mode)); return 0; }
// Half the height a character, as a monospaced font would draw the string's last text.
int string_width(UW str, UW h)
{
    const auto it = ext_fake::get().texts.find(str);
    // Multiplying before halving keeps odd heights accurate: 3 characters at height 15 give 45 / 2
    // = 22. A string with no text written yet has width 0.
    return it == ext_fake::get().texts.end() ? 0 : static_cast<int>(it->second.size() * h / 2);
}
int rec_func(UW op, UW p1, UW p2)
{
    char t[64];
    snprintf(t, sizeof t, "op%02x(%lx,%lx)", static_cast<unsigned>(op), static_cast<long>(p1), static_cast<long>(p2));
    ext_fake::get().calls.push_back(t);
    return 0;
}
int rec_gui(UW op, UW p1, UW) { rec("gui_op", static_cast<long>(op), static_cast<long>(p1)); return 0; }
int recovery() { return ext_fake::get().recovery; }
int card_active() { return ext_fake::get().card_active; }
int card_letter(int) { return ext_fake::get().card_letter; }
int card_blocked(int) { return ext_fake::get().blocked; }

int usb_mw_register() { rec("usb_mw_register"); return 0; }
// The mass-storage commands: recorded with their first argument; the exported mask answers from
// the fake, the class start with its scripted result.
int usb_msc_cmd(UW c, UW p1, UW)
{
    ext_fake &f = ext_fake::get();
    if (c == 0xc3001012u) {
        if (p1) *reinterpret_cast<UW *>(static_cast<uintptr_t>(p1)) = f.msc_mask;
        rec("usb_msc", static_cast<long>(c));
        return 0;
    }
    // For these three commands p1 is a plain value and worth recording; the others record 0 in its
    // place, so their entries do not vary with what p1 held.
    const bool by_value = c == 0xc3001013u || c == 0xc300101du || c == 0xc300101eu;
    rec("usb_msc", static_cast<long>(c), by_value ? static_cast<long>(p1) : 0);
    return c == 0xc3001000u ? f.msc_start : 0;
}

int editor_io_speed(UW channel, UW speed)
{
    rec("editor_io_speed", static_cast<long>(channel), static_cast<long>(speed));
    return 0;
}

int gui_layout(UW channel, int mode)
{
    rec("gui_layout", static_cast<long>(channel), mode);
    return 0;
}
int gui_layer_hide(UW channels, UW layer)
{
    rec("gui_layer_hide", static_cast<long>(channels), static_cast<long>(layer));
    return 0;
}
int gui_layer_show(UW channels, UW layer)
{
    rec("gui_layer_show", static_cast<long>(channels), static_cast<long>(layer));
    return 0;
}

constexpr cardv_ext_ops fake_ops = {
    .usb_get_vbus = vbus,
    .usb_get_running_class = usb_class,
    .usb_class_stop = class_stop,
    .usb_cmd = usb_cmd,
    .sys_power_off = power_off,
    .sys_reboot_magic = reboot,
    .pback_photo_open = photo,
    .gui_show = gui_show,
    .gui_flush = gui_flush,
    .gui_set_bitmap = gui_bitmap,
    .gui_set_text = gui_text,
    .gui_set_string = gui_string,
    .gui_obj_cmd = gui_obj_cmd,
    .disp_stop = disp_stop,
    .rec_func = rec_func,
    .rec_gui = rec_gui,
    .editor_recovery_check = recovery,
    .card_active_index = card_active,
    .card_drive_letter = card_letter,
    .card_blocked_from = card_blocked,
    .gui_set_colors = gui_colors,
    .lens_zoom = lens_zoom,
    .dzoom_steps = dzoom_steps,
    .gui_g2_cmd = gui_g2,
    .gui_screen_size = screen_size,
    .gui_canvas_copy = canvas_copy,
    .usb_mw_register = usb_mw_register,
    .usb_msc_cmd = usb_msc_cmd,
    .editor_io_speed = editor_io_speed,
    .gui_layout = gui_layout,
    .gui_layer_hide = gui_layer_hide,
    .gui_layer_show = gui_layer_show,
    .disp_start = disp_start,
    .gui_string_width = string_width,
};

app_descriptor *table[APP_MGR_CAPACITY];
app_descriptor root;
int root_start() { return 0; }
int root_msg(UW, UW, UW) { return 0; }

}  // namespace

std::vector<UW> ext_fake::ops() const
{
    // Reads the id back from the entries of rec_func: "op1a(0,0)" gives 0x1a, as strtoul stops at
    // the bracket. A new stub whose name begins with "op" would be picked up here too.
    std::vector<UW> v;
    for (const std::string &s : calls)
        if (s.rfind("op", 0) == 0) v.push_back(static_cast<UW>(strtoul(s.c_str() + 2, nullptr, 16)));
    return v;
}

void install()
{
    ext_fake::get().reset();
    cardv_ext_register(&fake_ops);
    memset(&app_status, 0, sizeof app_status);
    // Zero is not the idle value of these fields, so they are set after the memset.
    app_status.busy_slot = APP_BUSY_SLOT_NONE;
    app_status.pending_app = -1;
    memset(&rec_car_video, 0, sizeof rec_car_video);
    cardv_ids = cardv_ids_rec{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    app_mgr_init(table, APP_MGR_CAPACITY);
    memset(&root, 0, sizeof root);
    root.gflags = APP_GF_INIT | APP_GF_ON | APP_GF_READY;
    root.start = root_start;
    root.stop = root_start;
    root.on_message = root_msg;
    app_mgr_register(&root);
    // These descriptors are globals that outlive a test; flags and links left by the previous one
    // are cleared before they are registered again.
    for (app_descriptor *d : {&rec_car_video_app, &misc_poweron, &misc_poweroff, &misc_mvrecover}) {
        d->gflags = 0;
        d->flags = 0;
        d->child = d->parent = 0;
    }
    widget_mgr_init();
    cardv_register_apps();
}

void use_rec_ops()
{
    // Static so that the table outlives this call. It must be registered after install(), which
    // puts the fake's table back; from then on the fake's rec_func adds no "op" entries, so ops()
    // finds no new ones.
    static cardv_ext_ops ops = fake_ops;
    ops.rec_func = rec_car_video_func;
    cardv_ext_register(&ops);
}

std::vector<std::string> ext_fake::gui_ops() const
{
    // Cuts the 7 characters of "gui_op(" and the closing bracket: "gui_op(2,1)" has 11, leaving 3,
    // "2,1".
    std::vector<std::string> v;
    for (const std::string &s : calls)
        if (s.rfind("gui_op(", 0) == 0) v.push_back(s.substr(7, s.size() - 8));
    return v;
}

std::vector<UW> queued()
{
    // Reading empties the queue, so a second call returns only what was posted in between. The id
    // is copied before the message is released.
    std::vector<UW> ids;
    mq_msg *m = nullptr;
    while (mq_prcv(hcm.msgq, &m) == 0 && m) {
        ids.push_back(m->msg_id);
        mq_msg_rel(m);
    }
    return ids;
}

void rec_ready()
{
    app_util_switch_app(cardv_ids.rec);
    // The preview message goes straight to the handler, not through the queue. Clearing the calls
    // last hides the start-up entries from the test, while the gui state, texts and G2 commands
    // from start-up remain.
    rec_car_video_on_message(HMSG_NEW_MW_STATE_PREVIEW, 0, 0);
    ext_fake::get().calls.clear();
}

}  // namespace cardvtest
