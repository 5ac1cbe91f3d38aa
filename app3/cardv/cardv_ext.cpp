// The outside services of the car recorder, behind one table (see cardv/cardv_ext.h).
#include <initializer_list>

#include <core/print.h>
#include <peripheral/peripheral.h>
#include <usb/usb.h>
#include <usb/usb_mw.h>
#include "mwsys/syscmd.h"

#include "aaa/lens.h"
#include "g2/g2_gda.h"
#include "g2/g2_gui.h"
#include "g2/g2_impl.h"
#include "g2/g2_pipe.h"

#include "app3/app_disp.h"
#include "app3/app_dzoom.h"
#include "app3/app_editor.h"
#include "app3/app_gui.h"
#include "app3/app_lens.h"
#include "app3/app_playback.h"
#include "app3/card.h"

#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"

extern "C" int cardv_not_built(const char *name)
{
    log_printf("%s not built", name);
    return -1;
}

namespace {

// The USB middleware's commands (they fail with the registry's message while no USB middleware is
// registered).
int usb_class() { return mw_usb_get_running_class(); }
int usb_class_stop() { return mw_usb_class_stop(); }
// ZELV_USB behind the middleware's USB role.
int usb_mw_register() { return VQP_system_cmd(USB_MW_REGISTER_CMD, UW(uintptr_t(zelv_usb_ops())), 0) < 0 ? -1 : 0; }
int usb_cmd(UW cmd) { return cmd == USB_CMD_IS_CONFIGURED ? mw_usb_host_connected() : VQP_usb_cmd(cmd, 0, 0); }
// The power-off, the reboot marker and reset are the peripheral layer's own.
int power_off() { return sys_power_off(); }
int reboot_marker() { return sys_reboot_marker(); }
// A picture on the photo pipe (0 while no photo pipe plays).
int photo_open(const char *path) { return app_pback_photo_open(path, 0); }
// The GUI objects are the GUI library's. Object 0xffffffff hidden: every object of the channels.
constexpr UW ALL_OBJECTS = 0xffffffffu;
constexpr UW OBJ_CMD_SIZE = 0x1332, OBJ_CMD_MOVE = 0x1333, OBJ_CMD_TEXT_SIZE = 0x1337;
int gui_show(UW channels, UW object, int show)
{
    if (show) return app_gui_obj_show(channels, object);
    return object == ALL_OBJECTS ? app_gui_obj_hide_all(channels, 0) : app_gui_obj_hide(channels, object);
}
int gui_flush(UW channels) { return app_gui_flush(channels, 0); }
// The text goes into the string of the language; an object given shows that string on both
// channels.
int gui_text(UW object, UW string, UW language, const UH *text)
{
    const int r = app_gui_update_string(language, string, text);
    if (r < 0 || !object || !string) return r;
    return app_gui_obj_set_string(APP_FCHAN | APP_DCHAN, object, string);
}
// The size and position commands take one coordinate pair per channel: the first channel its
// (y0, y1), the second its (x0, x1).
int gui_obj_cmd(UW channels, UW object, UW cmd, UW x0, UW y0, UW x1, UW y1)
{
    int (*fn)(UW, UW, UW, UW) = cmd == OBJ_CMD_SIZE        ? app_gui_obj_cmd_1332
                                : cmd == OBJ_CMD_MOVE      ? app_gui_obj_cmd_1333
                                : cmd == OBJ_CMD_TEXT_SIZE ? app_gui_obj_cmd_1337
                                                           : nullptr;
    if (!fn) {
        log_printf("app_gui object command 0x%x not built", static_cast<unsigned>(cmd));
        return -1;
    }
    int r = 0;
    if ((channels & APP_FCHAN) && fn(APP_FCHAN, object, y0, y1) < 0) r = -1;
    if ((channels & APP_DCHAN) && fn(APP_DCHAN, object, x0, x1) < 0) r = -1;
    if ((channels & APP_GUI_MEM) && fn(APP_GUI_MEM, object, x0, x1) < 0) r = -1;   // the memory canvas as the second
    return r;
}
// The string-width query of the GUI's resources, at the text height h.
int gui_string_width(UW string, UW h)
{
    const int w = app_gui_res_query(0, string, h);
    return w < 0 ? 0 : w;
}
// The zoom indicator asks every second while it is shown. The lens: its zoom range (the lens
// information's first two zoom values) and the current zoom point; -1 without a zoom lens.
int lens_zoom(UW *start, UW *end, UW *current)
{
    app_lens_zoom_info info{};
    lens_zoom_status st{};
    if (app_lens_get_zoom_info(&info) != 0 || !(info.zoom & 1u) || app_lens_get_zoom_status(&st) != 0) return -1;
    *start = info.value[0];
    *end = info.value[1];
    *current = st.point;
    return 0;
}
// The digital zoom: its number of steps and the current step; -1 while the zoom mode has no
// table (digital zoom off) or the zoom component does not answer.
int dzoom_steps(UW *steps, UW *current)
{
    const UW n = app_dzoom_get_steps();
    if (n == 0 || !app_dzoom_table_of(app_dzoom_get_mode())) return -1;
    dzoom_status st{};
    if (app_dzoom_status(&st) < 0) return -1;
    *steps = n;
    *current = st.curr_step < 0 ? 0u : static_cast<UW>(st.curr_step);
    return 0;
}
// The screen of a channel (mask 1 the first display, else 2 the second): the size its canvas
// table's header gives for the current layout; -1 while that channel has no canvas or layout.
int screen_size(UW channel, UW *w, UW *h)
{
    const UW table = app_gui_get_canvas(channel);
    if (!table) return -1;
    const g2_obj *header = reinterpret_cast<const g2_obj *>(static_cast<uintptr_t>(table));
    *w = header->w;
    *h = header->h;
    return 0;
}
// A G2 command through the graphics entry, as the GUI library sends its own: a resource command
// (0xb50016nn) once, with the first canvas of the mask; any other to each on-screen canvas of the
// mask, with its handle. The last result; -1 when the mask names no canvas that exists.
constexpr UW G2_RES_KIND = 0x1600u;
int g2_cmd(UW cmd, UW channels, UW p2)
{
    int r = -1;
    for (UW ch : {APP_FCHAN, APP_DCHAN}) {
        const app_gui_canvas_rec *c = app_gui_canvas_of(ch);
        if (!(channels & ch) || !c || c->handle < 0) continue;
        r = VQP_graphics_cmd(cmd, UW(c->handle), p2);
        if ((cmd & 0xff00u) == G2_RES_KIND) break;
    }
    return r;
}
// The picture on the first display canvas: the OSD buffer its output shows, each pixel widened
// to 16 bits (a palette index as it is), into w x h pixels; what lies outside the OSD is 0.
int canvas_copy(UH *buffer, UW w, UW h)
{
    const int id = app_disp_get_chan_id(1);
    const int slot = id < 0 ? -1 : g2_voutbuf_slot_of_output(UW(id) & 1u);
    g2_vout_view v{};
    g2_gda_area a{};
    g2_canvas cv{};
    if (!buffer || slot < 0 || g2_voutbuf_view(slot, &v) != 0 || g2_gda_info(v.osd, &a) != 0 ||
        g2_gda_canvas(v.osd, a.dbuf ? int(1 - a.cur) : 0, &cv) != 0 || !cv.rows)
        return -1;
    const UW px = cv.px_bytes ? cv.px_bytes : 1;
    for (UW y = 0; y < h; y++)
        for (UW x = 0; x < w; x++) {
            UH p = 0;
            if (y < cv.h && x < cv.w && cv.rows[y]) {
                const UB *s = cv.rows[y] + x * px;
                p = px >= 2 ? UH(s[0] | s[1] << 8) : s[0];
            }
            buffer[y * w + x] = p;
        }
    return 0;
}
// The editor's I/O pacing, set at every stop and while a cut runs beside a recording.
int editor_io_speed(UW channel, UW speed) { return app_editor_set_io_speed(0, channel, speed); }
int gui_layout(UW channel, int mode) { return app_gui_set_layout(static_cast<int>(channel), mode); }
// The GUI library shows layer 0 only; the others are shown with the layer given.
int gui_layer_show(UW channels, UW layer) { return g2_cmd(G2_GUI_LAYER_SHOW, channels, layer); }
// The card manager's own answers.
int card_drive(int index)
{
    const int slot = app_card_get_slot(index);
    return slot < 0 ? -1 : 'A' + slot;
}
int card_blocked(int from)
{
    for (int i = from < 0 ? 0 : from; i < static_cast<int>(APP_CARD_COUNT); i++)
        if (app_card_is_blocked(i) == 0) return i;
    return -1;
}

constexpr cardv_ext_ops none = {
    .usb_get_vbus = mw_usb_get_vbus,
    .usb_get_running_class = usb_class,
    .usb_class_stop = usb_class_stop,
    .usb_cmd = usb_cmd,
    .sys_power_off = power_off,
    .sys_reboot_magic = reboot_marker,
    .pback_photo_open = photo_open,
    .gui_show = gui_show,
    .gui_flush = gui_flush,
    .gui_set_bitmap = app_gui_obj_set_bitmap,
    .gui_set_text = gui_text,
    .gui_set_string = app_gui_obj_set_string,
    .gui_obj_cmd = gui_obj_cmd,
    .disp_stop = app_disp_stop,
    .rec_func = rec_car_video_func,
    .rec_gui = rec_car_video_gui,
    .editor_recovery_check = app_editor_recovery_check,
    .card_active_index = app_card_get_active,
    .card_drive_letter = card_drive,
    .card_blocked_from = card_blocked,
    .gui_set_colors = app_gui_obj_set_string_color,
    .lens_zoom = lens_zoom,
    .dzoom_steps = dzoom_steps,
    .gui_g2_cmd = g2_cmd,
    .gui_screen_size = screen_size,
    .gui_canvas_copy = canvas_copy,
    .usb_mw_register = usb_mw_register,
    .usb_msc_cmd = VQP_usb_cmd,
    .editor_io_speed = editor_io_speed,
    .gui_layout = gui_layout,
    .gui_layer_hide = app_gui_g2_cmd_1321,
    .gui_layer_show = gui_layer_show,
    .disp_start = app_disp_start,
    .gui_string_width = gui_string_width,
};

cardv_ext_ops merged;

template <typename F>
void take(F &dst, F src, F dflt)
{
    dst = src ? src : dflt;
}

}  // namespace

const cardv_ext_ops *cardv_ext = &none;

extern "C" void cardv_ext_register(const cardv_ext_ops *ops)
{
    if (!ops) {
        cardv_ext = &none;
        return;
    }
    take(merged.usb_get_vbus, ops->usb_get_vbus, none.usb_get_vbus);
    take(merged.usb_get_running_class, ops->usb_get_running_class, none.usb_get_running_class);
    take(merged.usb_class_stop, ops->usb_class_stop, none.usb_class_stop);
    take(merged.usb_cmd, ops->usb_cmd, none.usb_cmd);
    take(merged.sys_power_off, ops->sys_power_off, none.sys_power_off);
    take(merged.sys_reboot_magic, ops->sys_reboot_magic, none.sys_reboot_magic);
    take(merged.pback_photo_open, ops->pback_photo_open, none.pback_photo_open);
    take(merged.gui_show, ops->gui_show, none.gui_show);
    take(merged.gui_flush, ops->gui_flush, none.gui_flush);
    take(merged.gui_set_bitmap, ops->gui_set_bitmap, none.gui_set_bitmap);
    take(merged.gui_set_text, ops->gui_set_text, none.gui_set_text);
    take(merged.gui_set_string, ops->gui_set_string, none.gui_set_string);
    take(merged.gui_obj_cmd, ops->gui_obj_cmd, none.gui_obj_cmd);
    take(merged.disp_stop, ops->disp_stop, none.disp_stop);
    take(merged.rec_func, ops->rec_func, none.rec_func);
    take(merged.rec_gui, ops->rec_gui, none.rec_gui);
    take(merged.editor_recovery_check, ops->editor_recovery_check, none.editor_recovery_check);
    take(merged.card_active_index, ops->card_active_index, none.card_active_index);
    take(merged.card_drive_letter, ops->card_drive_letter, none.card_drive_letter);
    take(merged.card_blocked_from, ops->card_blocked_from, none.card_blocked_from);
    take(merged.gui_set_colors, ops->gui_set_colors, none.gui_set_colors);
    take(merged.lens_zoom, ops->lens_zoom, none.lens_zoom);
    take(merged.dzoom_steps, ops->dzoom_steps, none.dzoom_steps);
    take(merged.gui_g2_cmd, ops->gui_g2_cmd, none.gui_g2_cmd);
    take(merged.gui_screen_size, ops->gui_screen_size, none.gui_screen_size);
    take(merged.gui_canvas_copy, ops->gui_canvas_copy, none.gui_canvas_copy);
    take(merged.usb_mw_register, ops->usb_mw_register, none.usb_mw_register);
    take(merged.usb_msc_cmd, ops->usb_msc_cmd, none.usb_msc_cmd);
    take(merged.editor_io_speed, ops->editor_io_speed, none.editor_io_speed);
    take(merged.gui_layout, ops->gui_layout, none.gui_layout);
    take(merged.gui_layer_hide, ops->gui_layer_hide, none.gui_layer_hide);
    take(merged.gui_layer_show, ops->gui_layer_show, none.gui_layer_show);
    take(merged.disp_start, ops->disp_start, none.disp_start);
    take(merged.gui_string_width, ops->gui_string_width, none.gui_string_width);
    cardv_ext = &merged;
}
