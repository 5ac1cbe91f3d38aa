// The display library (see app3/app_disp.h): the channel records, the device and mode choice,
// set-up, start and stop, the system switch, the first-frame and HDMI plug messages.
#include <string.h>

#include <core/print.h>
#include <dispmw/d1.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>
#include <mwsys/syscmd_codes.h>
#include <recorder/rec_preview_proc.h>
#include <peripheral/irq.h>
#include <vout/hdmi_dev.h>
#include <vout/lcd_panel.h>
#include <vout/vout_dev.h>
#include <zq4/dsp_ucode.h>

#include "app3/app.h"
#include "app3/app_disp.h"
#include "app3/applib.h"
#include "app3/standins.h"

namespace {

// Display commands the library sends with the meaning it gives them (the codes are the display
// service's).
constexpr UW CMD_OUTPUT_STATE = D1_CMD_CHECK_VOUT_STATE;
constexpr UW CMD_SETUP = D1_CMD_SET_DEVICE;
constexpr UW CMD_START = D1_CMD_LAYER_ON;
constexpr UW CMD_STOP = D1_CMD_LAYER_OFF;
constexpr UW CMD_OSD_CLUT = D1_CMD_OSD_CLUT;
constexpr UW CMD_OSD_MIXER = D1_CMD_CSC;
constexpr UW CMD_DUAL_SWITCH = D1_CMD_MODE_SWITCH;
constexpr UW CMD_ROTATE = D1_CMD_ROTATE;
constexpr UW CMD_FLIP = D1_CMD_3D_MODE;
constexpr UW CMD_CHAN_INFO = D1_CMD_CHAN_INFO;
constexpr UW CMD_PREVIEW_SOURCE = D1_CMD_PREVIEW_SOURCE;
constexpr UW CMD_OSD_VIDEO_SRC = D1_CMD_OSD_VIDEO_SRC;
constexpr UW LAYER_OUTPUT = D1_LAYER_OUTPUT;
// Sent to app_disp_start just before a set-up, so both layers are asked for together;
// app_disp_start_all asks for the video layer alone.
constexpr UW START_VIDEO_OSD = D1_LAYER_VIDEO | D1_LAYER_OSD;
constexpr UW DISP_MODULE = 7;
constexpr UW DISP_MSG_CHANGED = D1_SET_OSD_DBUF;
// The GUI's module index in the middleware table: its canvases exist only when it is there.
constexpr UW GUI_MODULE = 9;
// Panel numbers run opposite to channel numbers: DCHAN (channel 2) drives panel 0 and FCHAN
// (channel 1) drives panel 1.
constexpr int BUILTIN_PANEL = 0, SECOND_PANEL = 1;
constexpr int BACKLIGHT_GROUP = 5;

// State of one output channel. It outlives any single command: device choice and mode choice fill
// info, and app_disp_setup then hands info to the display service by address.
struct chan_rec {
    W id;
    // APP_DISP_ENABLED follows app_disp_enable and app_disp_disable; APP_DISP_HD is set and
    // cleared by mode_fchan alone.
    UB flags;
    // Frames still to come before the first-frame message; ff_arm sets it to 1 and 0 means the
    // message has already gone out.
    UB ff_count;    // LCD output
    UB ff_count2;   // TV or HDMI output (FCHAN)
    // The flip code that app_disp_set_flip_tv uses when it is asked for flip index 3.
    UB preset;
    UB rotation;
    UB flip;
    // -1 in either one leaves the choice to app_disp_osd_mixer, which picks a default when it
    // sends the value.
    W mixer_a, mixer_b;
    app_disp_chan_info info;
};
// An id of -1 makes has_id fail, so no display command goes to a channel until app_disp_init has
// given it its service id.
constexpr chan_rec CHAN_START = {-1, 0, 1, 1, 5, 0, 0, -1, -1, {APP_DISP_NONE, -1, 0, 0xfe}};
chan_rec chans[2] = {CHAN_START, CHAN_START};   // channel 1 (FCHAN), channel 2 (DCHAN)
// One bit per mode id, bit n for mode n. The EDID check in hdmi_ready receives its address, so it
// is renewed whenever HDMI is tried as a device.
UW hdmi_caps;
int rotation_locked;

// Whatever is not channel 1 maps to DCHAN, so a channel number from a caller must pass rec_of
// first.
constexpr UW mask_of(int channel) { return channel == 1 ? APP_FCHAN : APP_DCHAN; }
chan_rec *rec_of(int channel) { return channel == 1 || channel == 2 ? &chans[channel - 1] : nullptr; }
bool has_id(const chan_rec &c) { return c.id >= 0; }
bool has_device(const chan_rec &c) { return c.info.device != APP_DISP_NONE; }
bool enabled(const chan_rec &c) { return c.flags & APP_DISP_ENABLED; }
bool is_lcd(const chan_rec &c) { return c.info.device == APP_DISP_LCD; }

template <typename T> UW addr(T *p) { return UW(uintptr_t(p)); }
// The id is not tested here: callers check has_id first, since -1 turned into a UW would name no
// channel.
int disp(UW cmd, const chan_rec &c, UW arg) { return VQP_display_cmd(cmd, UW(c.id), arg); }

// The channels of a mask that have a service id, FCHAN first.
template <typename F> int each_with_id(UW mask, F f)
{
    // The result is that of the last channel visited: with both in the mask, DCHAN's replaces
    // FCHAN's. It stays 0 when no channel matches.
    int r = 0;
    for (int ch = 1; ch <= 2; ch++)
        if ((mask & mask_of(ch)) && has_id(chans[ch - 1])) r = f(chans[ch - 1], ch);
    return r;
}

// A panel counts as present only when its size can be read and neither side is zero.
bool panel_present(int n)
{
    UH w = 0, h = 0;
    return lcd_panel_get_size(n, &w, &h) == 0 && w && h;
}

int mode_at(int index) { return app_get_vout_mode_id(index); }

bool output_active(const chan_rec &c) { return has_id(c) && disp(CMD_OUTPUT_STATE, c, LAYER_OUTPUT) != 0; }
// Sends the stop itself instead of using app_disp_stop, which skips a channel with no device. The
// callers here have just set the device to APP_DISP_NONE, so that route would leave the output
// running.
void stop_output(const chan_rec &c)
{
    if (output_active(c)) disp(CMD_STOP, c, LAYER_OUTPUT);
}

// The jack is checked first, so the EDID is read only with a sink plugged in. That read is also
// what gives hdmi_shows its mode bits, so device choice has to come before mode choice.
bool hdmi_ready()
{
    if (!app_get_hdmi_jack()) return false;
    return app_check_hdmi_edid(addr(&hdmi_caps)) >= 0;
}

// The jack found is kept in second_jack because mode_fchan depends on it: without the second jack,
// TV output is held to mode_at(8).
bool tv_device(chan_rec &c)
{
    if (app_get_jack3_state()) {
        c.info.second_jack = 1;
    } else if (app_get_tv_out_state()) {
        c.info.second_jack = 0;
    } else {
        return false;
    }
    c.info.device = APP_DISP_TV;
    return true;
}

bool second_panel(chan_rec &c)
{
    if (!panel_present(SECOND_PANEL)) return false;
    c.info.device = APP_DISP_LCD;
    return true;
}

bool hdmi_device(chan_rec &c)
{
    if (!hdmi_ready()) return false;
    c.info.device = APP_DISP_HDMI;
    return true;
}

void choose_fchan(chan_rec &c, UW pref)
{
    // Cleared before the search, so a preference that finds nothing, or is unknown, leaves the
    // channel without a device.
    c.info.device = APP_DISP_NONE;
    c.info.second_jack = 0;
    // The HDMI option governs the whole channel: without it neither TV nor the second panel is
    // tried.
    if (!enabled(c) || !app_get_hdmi_option()) return;
    switch (pref) {
    case 0: second_panel(c); break;
    // The || chain stops at the first device that is there; the helper that succeeds has already
    // written it to the record.
    case 1: tv_device(c) || second_panel(c); break;
    case 2: hdmi_device(c); break;
    case APP_DISP_PREF_AUTO: hdmi_device(c) || tv_device(c) || second_panel(c); break;
    default: break;
    }
}

// The HDMI walk: the next mode down the chain of a mode the sink does not show, or -1 when the
// mode is not on the chain.
int hdmi_next(int mode)
{
    // Pairs of mode indices, from and to. Starting at index 0 the walk goes 0, 2, 4, 7, 8; index 1
    // joins it at 2. Each step moves to a higher index and 8 has no successor, so the walk ends.
    constexpr int chain[][2] = {{0, 2}, {1, 2}, {2, 4}, {4, 7}, {7, 8}};
    for (const auto &l : chain)
        if (mode == mode_at(l[0])) return mode_at(l[1]);
    return -1;
}
// The range test comes before the shift, which is undefined for a negative count or one of 32 and
// more.
bool hdmi_shows(int mode) { return mode >= 0 && mode < 32 && (hdmi_caps >> mode) & 1u; }

bool is_hd_mode(int mode)
{
    for (int i : {0, 1, 2, 4})
        if (mode == mode_at(i)) return true;
    return false;
}

// Settles mode and aspect for the device already chosen in c.info.device. Returns -1 only when an
// HDMI sink fails at the end of the walk, and the channel has then lost its device.
int mode_fchan(chan_rec &c, W m)
{
    W mode = m, aspect = 0;
    switch (c.info.device) {
    case APP_DISP_LCD:
        // A panel has its own fixed mode, so the requested one is ignored.
        mode = lcd_panel_call_hook1(SECOND_PANEL);
        aspect = lcd_panel_call_hook2(SECOND_PANEL);
        break;
    case APP_DISP_TV:
        // The order of these two lines matters: index 0 or 1 is first brought down to index 2,
        // then a missing second jack overrides whatever was chosen with index 8.
        if (mode == mode_at(0) || mode == mode_at(1)) mode = mode_at(2);
        if (!c.info.second_jack) mode = mode_at(8);
        aspect = mode == mode_at(8) ? 0x403 : 0x1009;
        break;
    // Walks down until the sink shows the mode. For a sink that shows only mode_at(7), a request
    // for mode_at(0) passes 2 and 4 and stops at 7. A mode that is not on the chain is kept as
    // requested.
    case APP_DISP_HDMI:
        while (!hdmi_shows(mode) && mode != mode_at(8) && hdmi_next(mode) >= 0) mode = hdmi_next(mode);
        if (mode == mode_at(8) && !hdmi_shows(mode)) {
            log_printf_color(1, "HDMI capability does not meet requirement, turn off disp_fchan");
            // The device is dropped before the stop, and app_disp_switch_system_type relies on the
            // -1 to carry on with DCHAN alone.
            c.info.device = APP_DISP_NONE;
            c.info.second_jack = 0;
            stop_output(c);
            return -1;
        }
        aspect = mode == mode_at(8) ? 0x403 : 0x1009;
        break;
    default: break;
    }
    c.info.mode_id = mode;
    c.info.aspect = aspect;
    // The HD flag describes TV and HDMI output only; choosing a panel clears a flag left from an
    // earlier device.
    const bool tv_or_hdmi = c.info.device == APP_DISP_TV || c.info.device == APP_DISP_HDMI;
    if (tv_or_hdmi && is_hd_mode(mode)) c.flags |= APP_DISP_HD;
    else c.flags &= UB(~APP_DISP_HD);
    return 0;
}

// Unlike mode_fchan this cannot fail: a panel supplies its own mode, and without one the requested
// mode is simply stored.
void mode_dchan(chan_rec &c, W m)
{
    if (is_lcd(c)) {
        c.info.mode_id = lcd_panel_call_hook1(BUILTIN_PANEL);
        c.info.aspect = lcd_panel_call_hook2(BUILTIN_PANEL);
    } else {
        c.info.mode_id = m;
        c.info.aspect = 0;
    }
}

// The LCD panel's part of a mode: its own start sequence for the channel's mode.
void lcd_post_setup(const chan_rec &c) { vout_dev_set_mode(c.id, c.info.mode_id, c.info.aspect); }

// Channel 1 passes without a look at the module table; only channel 2 depends on the GUI's entry.
bool gui_present(int ch) { return ch == 1 || mw_module_tbl[GUI_MODULE] != nullptr; }

// What follows a channel's successful set-up: the OSD mixer, the GUI's layout and a redraw. The
// LCD panel's own start sequence goes out when the output runs: the display service sends it
// once its wait for the output's frames succeeds, this library at the output's first frame.
void after_setup(chan_rec &c, int ch)
{
    // Reached only when the service answered 0 for this channel, from app_disp_setup or
    // app_disp_dual_switch. The stored mixer values are sent again here, so a mode change keeps
    // them.
    app_disp_osd_mixer(mask_of(ch), c.mixer_a, c.mixer_b);
    if (gui_present(ch)) {
        app_gui_set_layout(ch, -1);
        app_gui_flush(mask_of(ch), 0);
    }
}

// First-frame interrupts: the handler of each line counts its channel's frames down.
struct ff_line {
    // One record per interrupt line, passed to the handler as its argument. armed tells whether
    // the handler is registered, and lcd is decided anew at every arming.
    UW line;
    int channel;
    bool lcd;   // which count and message
    bool armed;
};
// Indexed by channel number minus one. The lines cross over just as the service ids do: channel 1
// has id 1 and the VOUT1 line, channel 2 has id 0 and the VOUT0 line.
ff_line ff_lines[2] = {{DSP_VOUT1_IRQ_LINE, 1, true, false}, {DSP_VOUT0_IRQ_LINE, 2, true, false}};

void ff_isr(void *arg)
{
    ff_line &l = *static_cast<ff_line *>(arg);
    chan_rec &c = chans[l.channel - 1];
    UB &count = l.lcd ? c.ff_count : c.ff_count2;
    // Frames go on arriving after the message. Stopping at 0 keeps it to one message per arming
    // and keeps the UB count from wrapping to 255.
    if (!count) return;
    if (--count == 0) app_sys_snd_msg(l.lcd ? HMSG_FIRST_FRAME_LCD : HMSG_FIRST_FRAME_TV, UW(l.channel), 0);
}

// Arms a line for one message. The count and the kind are set before the interrupt is enabled, so
// the first interrupt already finds them in place.
void ff_arm(ff_line &l, bool lcd)
{
    chan_rec &c = chans[l.channel - 1];
    l.lcd = lcd;
    (lcd ? c.ff_count : c.ff_count2) = 1;
    // A line already armed only gets its new count and kind; registering again would add the
    // handler twice to a shared line.
    if (l.armed) return;
    irq_config_type(l.line, IRQ_TYPE_RISING);
    irq_request(l.line, IRQ_FLAG_SHARED | IRQ_FLAG_MASK_RUN, ff_isr, &l);
    irq_enable(l.line, ff_isr);
    l.armed = true;
}

// Undoes ff_arm, and does nothing on a line that is not armed, so it can be called for any
// channel.
void ff_release(ff_line &l)
{
    if (!l.armed) return;
    irq_disable(l.line, ff_isr);
    irq_free(l.line, ff_isr);
    l.armed = false;
}

// Backlight power-on: ticks of timer group 5 left for LCD 0 (DCHAN) and LCD 1 (FCHAN).
int backlight_ticks[2];
// Runs once per timer tick, lights the panel when the count runs out and then takes itself off the
// timer, so the light is switched on once.
void backlight_tick(int panel, app_timer_cb self)
{
    if (--backlight_ticks[panel] > 0) return;
    lcd_set_backlight(panel, 1);
    app_timer_unregister(BACKLIGHT_GROUP, self);
}
// The timer knows a callback by its function, so each panel has its own; that way one can be
// unregistered while the other still counts.
void backlight_cb0(int) { backlight_tick(0, backlight_cb0); }
void backlight_cb1(int) { backlight_tick(1, backlight_cb1); }

// The LCD library reaches the channel state through these two functions, handed over in
// app_disp_init.
int lcd_chan_device(int channel) { return app_disp_get_chan_device(channel); }
int lcd_system_type() { return app_get_vout_system(); }
constexpr lcd_app_services lcd_services = {.chan_device = lcd_chan_device, .system_type = lcd_system_type};

}  // namespace

extern "C" int app_disp_init(void)
{
    chans[0] = CHAN_START;
    chans[1] = CHAN_START;
    // The service numbers the channels the other way round: channel 1 is its id 1 and channel 2
    // its id 0. From here on commands can reach them.
    chans[0].id = 1;
    chans[1].id = 0;
    hdmi_caps = 0;
    rotation_locked = 0;
    lcd_set_app_services(&lcd_services);
    hdmi_dev_add_listener(1, app_disp_hotplug_cb);
    return 0;
}

extern "C" int app_disp_lib_defaults(void)
{
    // Must come before the enable below: it resets the flags and assigns the ids, and
    // app_disp_enable passes over a channel without an id.
    app_disp_init();
    lcd_panel_select(BUILTIN_PANEL);
    lcd_panel_init(BUILTIN_PANEL);
    return app_disp_enable(APP_FCHAN | APP_DCHAN);
}

extern "C" int app_disp_enable(UW mask)
{
    // Only the flag changes; a device is looked for at the next app_disp_select_device.
    return each_with_id(mask, [](chan_rec &c, int) { c.flags |= APP_DISP_ENABLED; return 0; });
}
// Clears the flag without stopping the output. app_disp_stop skips a disabled channel, so call it
// before this; otherwise the output runs until the next app_disp_select_device drops the device
// and stops it.
extern "C" int app_disp_disable(UW mask)
{
    return each_with_id(mask, [](chan_rec &c, int) { c.flags &= UB(~APP_DISP_ENABLED); return 0; });
}

namespace {
int any_flag(UW mask, UB bit)
{
    for (int ch = 1; ch <= 2; ch++)
        if ((mask & mask_of(ch)) && (chans[ch - 1].flags & bit)) return 1;
    return 0;
}
// With both channels in the mask FCHAN answers; an empty mask gives null, which the getters turn
// into -1.
const chan_rec *first_of(UW mask)
{
    if (mask & APP_FCHAN) return &chans[0];
    if (mask & APP_DCHAN) return &chans[1];
    return nullptr;
}
}  // namespace

extern "C" int app_disp_is_enabled(UW mask) { return any_flag(mask, APP_DISP_ENABLED); }
extern "C" int app_disp_is_hd(UW mask) { return any_flag(mask, APP_DISP_HD); }
extern "C" int app_disp_get_chan_id(int channel) { return rec_of(channel) ? rec_of(channel)->id : -1; }
extern "C" int app_disp_get_chan_device(int channel)
{
    return rec_of(channel) ? rec_of(channel)->info.device : APP_DISP_NONE;
}
extern "C" int app_disp_get_mode_id(int channel) { return rec_of(channel) ? rec_of(channel)->info.mode_id : -1; }
extern "C" int app_disp_get_chan_info(int channel, app_disp_chan_info *out)
{
    const chan_rec *c = rec_of(channel);
    if (!c || !out) return -1;
    *out = c->info;
    return 0;
}
extern "C" int app_disp_get_mixer(int channel, W *a, W *b)
{
    const chan_rec *c = rec_of(channel);
    if (!c || !a || !b) return -1;
    *a = c->mixer_a;
    *b = c->mixer_b;
    return 0;
}
// Only stores the values; app_disp_osd_setup or the next successful set-up sends them.
extern "C" int app_disp_set_mixer(UW mask, W a, W b)
{
    for (int ch = 1; ch <= 2; ch++)
        if (mask & mask_of(ch)) chans[ch - 1].mixer_a = a, chans[ch - 1].mixer_b = b;
    return 0;
}
extern "C" int app_disp_get_preset(int channel) { return rec_of(channel) ? rec_of(channel)->preset : -1; }
extern "C" int app_disp_set_preset(int channel, UB value)
{
    chan_rec *c = rec_of(channel);
    if (!c) return -1;
    c->preset = value;
    return 0;
}
extern "C" int app_disp_get_rotation(UW mask) { return first_of(mask) ? first_of(mask)->rotation : -1; }
extern "C" int app_disp_get_flip(UW mask) { return first_of(mask) ? first_of(mask)->flip : -1; }
extern "C" UW app_disp_get_hdmi_caps(void) { return hdmi_caps; }

// Chooses devices and reports in bits what came of it, so a caller can skip work when nothing
// changed. The two bits of a channel can occur together: one that had no device and still has none
// gives both NONE and SAME.
extern "C" int app_disp_select_device(UW mask, UW preference)
{
    int bits = 0;
    if (mask & APP_FCHAN) {
        chan_rec &c = chans[0];
        const W old = c.info.device;
        choose_fchan(c, preference);
        if (!has_device(c)) bits |= APP_DISP_F_NONE, stop_output(c);
        if (c.info.device == old) bits |= APP_DISP_F_SAME;
    }
    if (mask & APP_DCHAN) {
        chan_rec &c = chans[1];
        const W old = c.info.device;
        // DCHAN drives nothing but the built-in panel, so the preference plays no part here.
        c.info.device = enabled(c) && panel_present(BUILTIN_PANEL) ? APP_DISP_LCD : APP_DISP_NONE;
        c.info.second_jack = 0;
        if (!has_device(c)) bits |= APP_DISP_D_NONE, stop_output(c);
        if (c.info.device == old) bits |= APP_DISP_D_SAME;
    }
    return bits;
}

extern "C" int app_disp_select_mode(UW mask, W mode_id)
{
    int r = 0;
    // Only FCHAN can fail, so r speaks for it alone even when DCHAN is in the mask too.
    if (mask & APP_FCHAN) r = mode_fchan(chans[0], mode_id);
    if (mask & APP_DCHAN) mode_dchan(chans[1], mode_id);
    return r;
}

extern "C" int app_disp_osd_mixer(UW mask, W a, W b)
{
    return each_with_id(mask, [a, b](chan_rec &c, int ch) {
        // Defaults for -1: with both values at -1, channel 1 on HDMI sends 0x10000 while channel
        // 2, or channel 1 on a panel, sends 0x10001.
        const UW wa = a == -1 ? 0x10000u : UW(a);
        const UW wb = b != -1 ? UW(b) : (ch == 2 || is_lcd(c)) ? 1u : 0u;
        // Only the first word carries the setting; the other nine are zero.
        UW rec[10] = {wa | wb};
        return disp(CMD_OSD_MIXER, c, addr(rec));
    });
}

extern "C" int app_disp_osd_setup(UW mask)
{
    int r = 0;
    // One call per channel, because each has its own stored mixer values and app_disp_osd_mixer
    // gives one pair to its whole mask.
    for (int ch = 1; ch <= 2; ch++)
        if (mask & mask_of(ch)) r = app_disp_osd_mixer(mask_of(ch), chans[ch - 1].mixer_a, chans[ch - 1].mixer_b);
    return r;
}

// Sends the stored device and mode, so app_disp_select_device and app_disp_select_mode come first.
// Channels without an id or device are skipped and add nothing to the sum.
extern "C" int app_disp_setup(UW mask)
{
    int sum = 0;
    for (int ch = 1; ch <= 2; ch++) {
        chan_rec &c = chans[ch - 1];
        if (!(mask & mask_of(ch)) || !has_id(c) || !has_device(c)) continue;
        const int r = disp(CMD_SETUP, c, addr(&c.info));
        if (r < 0)
            log_printf_color(1, ch == 1 ? "[Rivizoz - Display] disp_setup_fchan fail rval = %d"
                                        : "[Rivizoz - Display] disp_setup_dchan fail rval = %d",
                             r);
        else if (r == 0)
            after_setup(c, ch);
        // Results are added up: one channel failing with -1 while the other returns 0 gives -1.
        sum += r;
    }
    return sum;
}

extern "C" int app_disp_dual_switch(W *fchan_result, W *dchan_result)
{
    // Switches both channels with one command, using the modes already stored in their records.
    d1_mode_switch_req req = {0, 0, chans[0].info.mode_id, chans[1].info.mode_id};
    UB state[2];
    app_get_vout_state(state);
    const UW how = state[0] == 1 ? 0x10u : 0x11u;
    const int r = VQP_display_cmd(CMD_DUAL_SWITCH, how, addr(&req));
    // The results are numbered by service id, so result1 belongs to FCHAN and result0 to DCHAN.
    // They are copied out even when the command as a whole fails.
    if (fchan_result) *fchan_result = req.result1;
    if (dchan_result) *dchan_result = req.result0;
    if (r < 0) return r;
    if (req.result1 == 0) after_setup(chans[0], 1);
    if (req.result0 == 0) after_setup(chans[1], 2);
    return r;
}

namespace {
constexpr const char *SWITCH_FAIL = "[RiviZoz - Display] <app_disp_switch_system_type> Fail to switch system type!";

// Logs the reason and the common failure line, and returns -1 so that callers can return its
// result directly.
int fail_switch(const char *why)
{
    log_printf_color(1, "%s", why);
    log_printf_color(1, "%s", SWITCH_FAIL);
    return -1;
}
int dchan_alone(W m)
{
    app_disp_select_mode(APP_DCHAN, m);
    if (app_disp_setup(APP_DCHAN) < 0) return fail_switch("[RiviZoz - Display] Fail to switch display mode on Dchan!");
    return 0;
}
}  // namespace

extern "C" int app_disp_switch_system_type(W m)
{
    // Looks for FCHAN's device afresh, which also renews the HDMI mode bits for the mode choice
    // below. DCHAN keeps the device it already has.
    app_disp_select_device(APP_FCHAN, APP_DISP_PREF_AUTO);
    chan_rec &f = chans[0], &d = chans[1];
    if (!has_device(f)) return dchan_alone(m);
    // Negative only when the HDMI sink shows none of the modes tried; FCHAN is then already off,
    // and DCHAN takes the new mode if it has a device.
    if (app_disp_select_mode(APP_FCHAN, m) < 0) {
        if (!has_device(d))
            return fail_switch("[RiviZoz - Display] Fail to switch system type! Fchan doesn't support this mode and "
                               "Dchan doesn't have device!");
        return dchan_alone(m);
    }
    if (!has_device(d)) {
        app_disp_start(APP_FCHAN, START_VIDEO_OSD);
        if (app_disp_setup(APP_FCHAN) < 0)
            return fail_switch("[RiviZoz - Display] Fail to switch display mode on Fchan and Dchan doesn't have device!");
        return 0;
    }
    app_disp_select_mode(APP_DCHAN, m);
    W rf = 0, rd = 0;
    // A running FCHAN is switched together with DCHAN in one command. Otherwise DCHAN is set up
    // first, then FCHAN is started and set up.
    if (output_active(f)) {
        // A failed command counts as a failure of both channels, whatever the single results say.
        if (app_disp_dual_switch(&rf, &rd) < 0) rf = rd = -1;
    } else {
        rd = app_disp_setup(APP_DCHAN);
        app_disp_start(APP_FCHAN, START_VIDEO_OSD);
        rf = app_disp_setup(APP_FCHAN);
    }
    // The switch fails only when both channels do. If one succeeds, the other's output is turned
    // off and the result is still 0.
    if (rf < 0 && rd < 0) return fail_switch("[RiviZoz - Display] Fail to switch display mode on Dchan and Fchan!");
    if (rf < 0) {
        log_printf_color(1, "[RiviZoz - Display] Fail to switch display mode on Fchan!Turn off Fchan.");
        app_disp_stop(APP_FCHAN, LAYER_OUTPUT);
    } else if (rd < 0) {
        log_printf_color(1, "[RiviZoz - Display] Fail to switch display mode on Dchan!Turn off Dchan.");
        app_disp_stop(APP_DCHAN, LAYER_OUTPUT);
    }
    return 0;
}

extern "C" int app_disp_start(UW mask, UW value)
{
    return each_with_id(mask, [value](chan_rec &c, int) {
        return enabled(c) && has_device(c) ? disp(CMD_START, c, value) : 0;
    });
}

extern "C" int app_disp_stop(UW mask, UW value)
{
    return each_with_id(mask, [value](chan_rec &c, int ch) {
        if (!enabled(c) || !has_device(c)) return 0;
        // The layout is reset while the output still runs, before the layers go off.
        app_gui_reset_layout(ch);
        return disp(CMD_STOP, c, value);
    });
}

extern "C" int app_disp_start_all(void) { return app_disp_start(APP_FCHAN | APP_DCHAN, D1_LAYER_VIDEO); }

extern "C" int app_disp_ch_setup(int channel)
{
    const chan_rec *c = rec_of(channel);
    if (!c) return -1;
    const UW mask = mask_of(channel);
    // The preference matters for channel 1 only. With no device found the function ends with 0,
    // which is not treated as an error.
    app_disp_select_device(mask, APP_DISP_PREF_AUTO);
    if (!has_device(*c)) return 0;
    app_disp_start(mask, START_VIDEO_OSD);
    if (app_disp_select_mode(mask, mode_at(app_status.vout_mode_index)) < 0) return -1;
    return app_disp_setup(mask);
}

// Three answers: 1 with a device, 0 without, -1 for an unknown channel number.
extern "C" int app_disp_ch_has_device(int channel)
{
    const chan_rec *c = rec_of(channel);
    return c ? (has_device(*c) ? 1 : 0) : -1;
}

extern "C" int app_disp_lcd_irq_setup(void)
{
    chan_rec &f = chans[0], &d = chans[1];
    // The condition reads the stored device, so app_disp_select_device must have run before the
    // lines are armed.
    if (enabled(f) && is_lcd(f)) ff_arm(ff_lines[0], true);
    if (enabled(d) && is_lcd(d)) {
        ff_arm(ff_lines[1], true);
        return 0;
    }
    if (!has_id(d)) return 0;
    // DCHAN is not an enabled panel channel here, yet the built-in panel is brought up on it. The
    // set-up uses a local record, so the channel's stored device and mode stay as they were.
    disp(CMD_START, d, START_VIDEO_OSD);
    lcd_panel_select_variant(BUILTIN_PANEL, 0);
    app_disp_chan_info lcd = {APP_DISP_LCD, lcd_panel_call_hook1(BUILTIN_PANEL), lcd_panel_call_hook2(BUILTIN_PANEL), 0};
    const int r = disp(CMD_SETUP, d, addr(&lcd));
    // Armed whatever the set-up returned; the caller learns of a failure from r.
    ff_arm(ff_lines[1], true);
    return r;
}

extern "C" int app_disp_tv_irq_setup(void)
{
    const chan_rec &f = chans[0];
    // Uses the same line record as the panel case, with ff_count2 and the TV message instead.
    if (enabled(f) && has_device(f) && !is_lcd(f)) ff_arm(ff_lines[0], false);
    return 0;
}

extern "C" int app_disp_irq_release(UW mask)
{
    for (int ch = 1; ch <= 2; ch++) {
        if (!(mask & mask_of(ch))) continue;
        // The interrupt is taken down before the panel's start sequence goes out. The sequence is
        // sent to any channel whose stored device is a panel, armed or not.
        ff_release(ff_lines[ch - 1]);
        const chan_rec &c = chans[ch - 1];
        if (is_lcd(c) && has_id(c)) lcd_post_setup(c);
    }
    return 0;
}

// Only posts a message, leaving the choice of device to whoever handles it. Any state other than 1
// counts as unplugged.
extern "C" void app_disp_hotplug_cb(int state)
{
    app_sys_snd_msg(state == 1 ? HMSG_HDMI_IN : HMSG_HDMI_OUT, UW(state), 0);
}

extern "C" void app_disp_set_rotation_lock(int locked) { rotation_locked = locked; }
extern "C" int app_disp_get_rotation_lock(void) { return rotation_locked; }

extern "C" int app_disp_set_rotation(UW mask, UW rotation)
{
    if (rotation_locked) return -1;
    for (int ch = 1; ch <= 2; ch++) {
        const chan_rec &c = chans[ch - 1];
        // Only the first enabled panel channel is rotated, FCHAN before DCHAN; -1 means there is
        // none or rotation is locked.
        if ((mask & mask_of(ch)) && enabled(c) && is_lcd(c) && has_id(c)) return disp(CMD_ROTATE, c, rotation);
    }
    return -1;
}

namespace {
// Turns a caller's index into the code sent: 0, 1, 2 give 4, 3, 7, and anything above gives 0.
UB rotation_code(UB index)
{
    constexpr UB codes[3] = {4, 3, 7};
    return index < 3 ? codes[index] : 0;
}
// Indices 0, 1, 2 give 0, 2, 1; index 3 gives the caller's own last value, and anything above
// gives 0.
UB flip_code(UB index, UB last)
{
    constexpr UB codes[3] = {0, 2, 1};
    return index < 3 ? codes[index] : index == 3 ? last : 0;
}
int send_flip(chan_rec &c, UB rotation, UB flip)
{
    // The codes are stored, not the indices: after rotation index 0, app_disp_get_rotation returns
    // 4.
    c.rotation = rotation;
    c.flip = flip;
    UW rec[2] = {rotation, flip};
    return disp(CMD_FLIP, c, addr(rec));
}
}  // namespace

extern "C" int app_disp_set_flip_tv(UB rotation, UB flip)
{
    chan_rec &f = chans[0];
    if (!enabled(f) || is_lcd(f) || !has_id(f)) return 0;
    // Flip index 3 stands for the channel's preset, which is 5 until app_disp_set_preset changes
    // it.
    return send_flip(f, rotation_code(rotation), flip_code(flip, f.preset));
}

extern "C" int app_disp_set_flip_lcd(UB rotation, UB flip)
{
    for (chan_rec &c : chans) {
        if (!enabled(c) || !is_lcd(c) || !has_id(c)) continue;
        // The OSD layer is off while the flip changes and is started again afterwards.
        disp(CMD_STOP, c, D1_LAYER_OSD);
        send_flip(c, rotation_code(rotation), flip_code(flip, 3));
        disp(CMD_START, c, D1_LAYER_OSD);
    }
    // The result is a property of the built-in panel, not the outcome of the commands above.
    return lcd_panel_has_flag1(BUILTIN_PANEL);
}

extern "C" int app_disp_check_vout_state(int channel, UW value)
{
    const chan_rec *c = rec_of(channel);
    return c && has_id(*c) ? disp(CMD_OUTPUT_STATE, *c, value) : 0;
}

extern "C" int app_disp_get_vout_info(int channel, d1_chan *out)
{
    const chan_rec *c = rec_of(channel);
    if (!c || !has_id(*c) || !out) return -1;
    return disp(CMD_CHAN_INFO, *c, addr(out));
}

extern "C" int app_disp_get_vout_size(int channel, UW out[4])
{
    if (!out) return -1;
    // Cleared first, so a caller that ignores the result reads zeros after a failure.
    memset(out, 0, 4 * sizeof *out);
    // One static record serves all calls, so calls must not overlap.
    static d1_chan info;
    if (app_disp_get_vout_info(channel, &info) < 0) return -1;
    out[0] = info.dev_w, out[1] = info.dev_h, out[2] = info.vout_w, out[3] = info.vout_h;
    return 0;
}

extern "C" int app_disp_set_osd_clut3(UW mask, UW a, UW b, UW c)
{
    return each_with_id(mask, [a, b, c](chan_rec &ch, int) {
        const UW rec[3] = {a, b, c};
        return disp(CMD_OSD_CLUT, ch, addr(rec));
    });
}

// Sends the caller's record unchanged in place of the one app_disp_osd_mixer builds. The FCHAN bit
// is ignored, and 0 comes back when nothing is sent.
extern "C" int app_disp_set_mixer_cfg(UW mask, const void *config)
{
    const chan_rec &d = chans[1];
    if (!(mask & APP_DCHAN) || !has_id(d) || !has_device(d)) return 0;
    return disp(CMD_OSD_MIXER, d, addr(config));
}

extern "C" int app_disp_hdmi_to_encoder(UW value)
{
    const chan_rec &f = chans[0], &d = chans[1];
    // An active FCHAN output is what sets the encoder's HD flag; the mode itself is not looked at.
    // With neither output active the command goes to DCHAN.
    const int hd = output_active(f) ? 1 : 0;
    mw_set_enc_hd_flag(UB(hd));
    const UW v = value ? value : 3;
    // Both outputs active: channel 2 (DCHAN); else the one that is.
    const chan_rec &target = hd && !output_active(d) ? f : d;
    if (!has_id(target)) return -1;
    return disp(CMD_PREVIEW_SOURCE, target, v);
}

extern "C" int app_disp_lcd_panel_mode(void)
{
    return panel_present(BUILTIN_PANEL) ? lcd_panel_get_mode(BUILTIN_PANEL) : -1;
}

extern "C" int app_disp_lcd_panel_size(UW *width, UW *height)
{
    UH w = 0, h = 0;
    if (!width || !height || lcd_panel_get_size(BUILTIN_PANEL, &w, &h) != 0) return -1;
    *width = w;
    *height = h;
    return 0;
}

extern "C" int app_disp_set_backlight(UW mask, int on)
{
    constexpr struct {
        UW bit;
        int channel, panel;
        app_timer_cb cb;
    } lcds[] = {{APP_FCHAN, 1, 1, backlight_cb1}, {APP_DCHAN, 2, 0, backlight_cb0}};
    int r = 0;
    for (const auto &l : lcds) {
        if (!(mask & l.bit) || !is_lcd(chans[l.channel - 1])) continue;
        // Switching off takes effect at once and also cancels a switch-on still being counted,
        // which would otherwise light the panel later.
        if (!on) {
            lcd_set_backlight(l.panel, 0);
            app_timer_unregister(BACKLIGHT_GROUP, l.cb);
            continue;
        }
        const int delay = lcd_panel_get_on_delay(l.panel);
        const int period = int(app_timer_period(BACKLIGHT_GROUP));
        // The delay is rounded up to whole ticks: 120 with a period of 50 gives (120 + 49) / 50 =
        // 3. No delay still means one tick, so the timer always does the lighting. The count is
        // set before the callback is registered.
        backlight_ticks[l.panel] = delay > 0 ? (delay + period - 1) / period : 1;
        if (app_timer_register(BACKLIGHT_GROUP, l.cb) < 0) r = -1;
    }
    return r;
}

// --- one-command wrappers --------------------------------------------------------------------

extern "C" int app_disp_raw_setup(int channel, const app_disp_chan_info *rec)
{
    // Sends the caller's record without storing it and without the mixer and GUI steps that follow
    // app_disp_setup.
    const chan_rec *c = rec_of(channel);
    return c && has_id(*c) ? disp(CMD_SETUP, *c, addr(rec)) : -1;
}

namespace {
// With no matching channel this returns 0, whereas to_channel returns -1.
int to_mask(UW mask, UW cmd, UW value)
{
    return each_with_id(mask, [cmd, value](chan_rec &c, int) { return disp(cmd, c, value); });
}
int to_mask_pair(UW mask, UW cmd, UW a, UW b)
{
    return each_with_id(mask, [cmd, a, b](chan_rec &c, int) {
        const UW rec[2] = {a, b};
        return disp(cmd, c, addr(rec));
    });
}
int to_channel(int channel, UW cmd, UW value)
{
    const chan_rec *c = rec_of(channel);
    return c && has_id(*c) ? disp(cmd, *c, value) : -1;
}
}  // namespace

extern "C" int app_disp_raw_start(UW mask, UW value) { return to_mask(mask, CMD_START, value); }
extern "C" int app_disp_raw_stop(UW mask, UW value) { return to_mask(mask, CMD_STOP, value); }
extern "C" int app_disp_cmd_1015(int channel, UW value) { return to_channel(channel, D1_CMD_OBSOLETE_15, value); }
extern "C" int app_disp_cmd_1016(UW mask) { return to_mask(mask, D1_CMD_DEVICE_OFF, 0); }
extern "C" int app_disp_cmd_100e(UW mask, UW value) { return to_mask(mask, D1_CMD_OSD_FILL, value); }
extern "C" int app_disp_cmd_100f(UW mask) { return to_mask(mask, D1_CMD_OSD_SWITCH_OLD, 0); }
extern "C" int app_disp_cmd_1010(UW mask, UW a, UW b) { return to_mask_pair(mask, D1_CMD_OSD_ALLOC, a, b); }
extern "C" int app_disp_cmd_1028(int channel, UW value) { return to_channel(channel, D1_CMD_OSD_ADDR, value); }
extern "C" int app_disp_cmd_1033(UW value) { return to_channel(2, D1_CMD_GAMMA, value); }
extern "C" int app_disp_cmd_1040(UW mask, UW value) { return to_mask(mask, D1_CMD_OSD_GEOMETRY, value); }
extern "C" int app_disp_cmd_1041(UW mask, UW a, UW b) { return to_mask_pair(mask, D1_CMD_OSD_SWITCH, a, b); }
extern "C" int app_disp_cmd_1042(UW mask, UW value) { return to_mask(mask, D1_CMD_OSD_VIDEO_ADDR, value); }
extern "C" int app_disp_cmd_1043(UW mask, UW value) { return to_mask(mask, D1_CMD_OSD_VIDEO_WIN, value); }
extern "C" int app_disp_cmd_1044(UW mask, UW a, UW b) { return to_mask_pair(mask, D1_CMD_OSD_VIDEO_MODE, a, b); }
extern "C" int app_disp_cmd_1045(UW mask, UW value) { return to_mask(mask, D1_CMD_OSD_VIDEO_SETUP, value); }
extern "C" int app_disp_cmd_1040_1045(UW mask, UW a, UW b)
{
    const int r = app_disp_cmd_1040(mask, a);
    // The second command goes out only if the first did not fail.
    return r < 0 ? r : app_disp_cmd_1045(mask, b);
}
extern "C" int app_disp_cmd_1009(UW value) { return VQP_display_cmd(D1_CMD_NOP_09, value, 0); }
extern "C" int app_disp_cmd_1047(UW value)
{
    // The service's answer is dropped and the caller gets 0 in every case.
    VQP_display_cmd(D1_CMD_SYSTEM_TYPE_SET, value, 0);
    return 0;
}
extern "C" int app_disp_plane_set(UW value, UW plane, UW param)
{
    const UW rec[4] = {value, plane, param, 1};
    return VQP_display_cmd(D1_CMD_WIN_PRESET_ADD, addr(rec), 0);
}
extern "C" int app_disp_plane_cmd(UW value, UW plane)
{
    const UW rec[3] = {value, plane, 1};
    return VQP_display_cmd(D1_CMD_WIN_PRESET_DEL, addr(rec), 0);
}
extern "C" int app_disp_plane_raw(UW a, UW b, UW c)
{
    // With b equal to 1 the request becomes a window preset, the record {0, a, c, 1}; any other b
    // goes out unchanged as a layout preset.
    if (b == 1) return app_disp_plane_set(0, a, c);
    const UW rec[3] = {a, b, c};
    return VQP_display_cmd(D1_CMD_LAYOUT_PRESET_ADD, addr(rec), 0);
}
extern "C" int app_disp_cmd_1032_set(UW mask, UW value)
{
    // One channel only: with both in the mask DCHAN is used, as the later match replaces the
    // earlier.
    const chan_rec *last = nullptr;
    for (int ch = 1; ch <= 2; ch++)
        if ((mask & mask_of(ch)) && has_id(chans[ch - 1])) last = &chans[ch - 1];
    if (!last) return -1;
    const UW id = UW(last->id);
    const int r = VQP_display_cmd(CMD_OSD_VIDEO_SRC, id | 0xa0000000u, 0);
    // The value follows only when the first command returned exactly 0; any other answer, positive
    // ones included, goes back to the caller.
    if (r != 0) return r;
    const UW rec[2] = {1, value};
    return VQP_display_cmd(CMD_OSD_VIDEO_SRC, id | 0x20000000u, addr(rec));
}
extern "C" int app_disp_cmd_1032_clear(UW mask)
{
    // Unlike the set call, this one goes to both channels when both are in the mask.
    return each_with_id(mask, [](chan_rec &c, int) {
        return VQP_display_cmd(CMD_OSD_VIDEO_SRC, UW(c.id) | 0x60000000u, 0);
    });
}
extern "C" int app_disp_listen(void)
{
    const UW args[3] = {DISP_MSG_CHANGED, 1, 0};
    return VQP_system_cmd(MW_SYS_MODULE_SET, DISP_MODULE, addr(args));
}
