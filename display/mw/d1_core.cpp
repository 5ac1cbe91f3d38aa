// The display middleware's core: start-up, the component table, the settings, the command
// dispatcher, the listeners, the mode change with its refresh from the video-output hardware
// layer, the channel information and the HDMI check.
#include <string.h>

#include <arch/hal.h>

#include "core/heap.h"
#include "core/print.h"
#include "core/util.h"
#include "d1_internal.h"
#include "display/display.h"
#include "dsp/dsp.h"
#include "dsp/sync.h"
#include "mwsys/resource.h"
#include "vout/hdmi_dev.h"
#include "vout/hdmi_drv.h"
#include "vout/vout_dev.h"
#include "vout/vout_hw.h"
#include "vout/vout_set.h"
#include "vout/vout_tve.h"

namespace d1 {

// Shared by the command dispatcher, the mode change and the listeners. d1_init and d1_reset clear
// it as a whole, the mutex id included.
state s;

// Without a mutex, as before d1_init has created it, the guard does nothing and the code runs
// unlocked.
guard::guard()
{
    if (s.mutex > 0) loc_mtx(s.mutex);
}
// Reads s.mutex again, so the id must not change while a guard is alive; d1_init stores it before
// it creates its first guard.
guard::~guard()
{
    if (s.mutex > 0) unl_mtx(s.mutex);
}

// Callers cast a signed channel to UW, so -1 becomes 0xffffffff and one comparison refuses both
// ends.
bool valid_chan(UW ch) { return ch < D1_CHANNELS; }

int bytes_per_pixel(W fmt) { return fmt == 1 || fmt == 2 || fmt == 7 || fmt == 8 ? 2 : 1; }

// refresh_from_hw sets vout_fmt to 1 when a field has fewer lines than the full height, and to 2
// otherwise.
bool interlaced(const d1_chan &c) { return c.vout_fmt == 1; }

namespace {

// Set as the last part of a successful start-up and cleared by d1_reset; being outside s, it
// survives the clearing in d1_init.
UB initialised;   // outside the state: a second d1_init fails

constexpr UW RES_NO_WAIT = UW(-1);
constexpr int SD_MODES[] = {2, 4, 5, 6};

// The recorder's preview-source command that 0xb7001046 sends.
constexpr UW REC_CMD_PREVIEW_SOURCE = 0xba001127u;

// The 3D mode table [input][output]; negative entries mean 2D.
constexpr W table_3d[8][8] = {
    {0, 0, 0, 3, 4, 5, 6, 7},         {0, -1, -1, -1, -1, -1, -1, -1}, {0, -1, -1, -1, -1, -1, -1, -1},
    {0, 0, 0, 3, 4, 5, 6, 7},         {0, 0, 0, 3, 4, 5, 6, 7},         {0, -1, -1, -1, -1, -1, -1, -1},
    {0, -1, -1, -1, 4, -1, -1, -1}, {0, 0, 0, 3, 4, 5, 6, 7},
};

bool is_sd(int mode)
{
    // Expects a bare mode id, as output_class gets it, with the flag bits already masked off.
    for (int m : SD_MODES)
        if (m == mode) return true;
    return false;
}

// The callback and enable word of a listener for an event.
d1_listener_fn listener_for(const d1_listener &l, int event, W *enable)
{
    // Even events come before a change and odd ones after it; 2 to 5 concern the output and 6 to 9
    // a layer. Two events share each callback but have separate enable words, so a listener can
    // take one without the other.
    switch (event) {
    case 2: *enable = l.en2; return l.before_vout;
    case 4: *enable = l.en4; return l.before_vout;
    case 3: *enable = l.en3; return l.after_vout;
    case 5: *enable = l.en5; return l.after_vout;
    case 6: *enable = l.en6; return l.before_layer;
    case 8: *enable = l.en8; return l.before_layer;
    case 7: *enable = l.en7; return l.after_layer;
    case 9: *enable = l.en9; return l.after_layer;
    default: *enable = 0; return nullptr;
    }
}

// The copy that get-channel-information returns: a rotated LCD turned.
void chan_info(int ch, d1_chan *out)
{
    *out = s.chan[ch];
    // Only the caller's copy is turned; the stored record keeps the panel's own orientation. Both
    // callers hold the guard while the record is copied.
    if (out->dev.type != D1_DEV_LCD || (out->rotation & 0xff) != 1) return;
    d1_win &v = out->scene[D1_WIN_VIDEO];
    W t = v.x;
    v.x = v.y, v.y = t;
    t = v.w;
    v.w = v.h, v.h = t;
    UH u = out->vout_w;
    out->vout_w = out->vout_h, out->vout_h = u;
    u = out->vout_offx;
    out->vout_offx = out->vout_offy, out->vout_offy = u;
    // Swaps the two ratio bytes, so 0x1009 (16:9) becomes 0x0910 (9:16).
    out->dev.ar = ((out->dev.ar & 0xff) << 8) | ((out->dev.ar >> 8) & 0xff);
    // Zero means that the ratio could not be worked out, so it is kept and not divided by.
    if (out->pixel_ar != 0.0f) out->pixel_ar = 1.0f / out->pixel_ar;
}

// Step 1 of the mode change: the 3D adjustment of a new configuration's mode; true when the mode
// changed. The added bits go to *bits.
bool adjust_3d(int ch, d1_dev_cfg *n, W *bits)
{
    // Reads the channel's 3D mode from the shared state, so mode_change calls this with the guard
    // held.
    const W m3 = s.chan[ch].mode_3d;
    const W before = n->mode;
    *bits = 0;
    // Flags in the request are dropped and the 3D bits decided afresh. They come back separately,
    // so the caller can compare the bare id and the bits with the running mode.
    n->mode &= D1_MODE_ID_MASK;
    if (m3 != 0) {
        const W id = n->mode;
        if (n->type == D1_DEV_HDMI && m3 == 5) {
            // The tests run in order of preference: a sink that reports both 0x1 and 0x40 gets
            // 0x8000. With none of the three, the bits stay 0 and the mode stays 2D.
            const UW caps = hdmi_dev_get_3d_caps(ch, id, n->ar);
            if (caps & 0x100) *bits = 0x88000;
            else if (caps & 0x1) *bits = 0x8000;
            else if (caps & 0x40) *bits = 0x68000;
            else
                log_printf("WARN: HDMI TV doesn't support 3D modes(side by side/frame packing/top and bottom). Force to use 2D mode.");
        } else if (n->type == D1_DEV_HDMI) {
            log_printf("WARN: Currently, driver support 3D modes(side by side/frame packing/top and bottom) only. Force to use 2D mode.");
        } else if (n->type == D1_DEV_LCD) {
            if (m3 == 3) *bits = D1_MODE_3D;
            else log_printf("WARN: Currently, LCD support 3D row-interleaved mode only. Force to use 2D mode.");
        } else {
            log_printf("WARN: Device id %d doesn't support 3D mode. Force to use 2D mode.", int(n->type));
        }
    }
    return (n->mode | *bits) != before;
}

int output_class(int m)
{
    // The mode affects the class only while the DSP is in encode mode; otherwise the answer is 1.
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE) return 1;
    // Only the low four bits choose. The start value 0x80000001 gives 1 there, which falls to the
    // default, so the class is 1 until the selector changes.
    switch (s.class_selector & 0xf) {
    case 0:
    case 2: return is_sd(m) ? 1 : 2;
    case 3: return 3;
    default: return 1;
    }
}

// Step 14: the DSP's display set-up of the channel.
void display_setup(int ch)
{
    // Reads the sizes and rate that refresh_from_hw stored, so it must run after that call.
    const d1_chan &c = s.chan[ch];
    const bool il = interlaced(c);
    vout_mode_param m = {};
    m.frm_rate = c.dev_fps;
    m.act_width = c.dev_w;
    // An interlaced output is described by the lines of one field: 1080 lines become 540, for the
    // video height as well.
    m.act_height = UH(il ? c.dev_h / 2 : c.dev_h);
    m.video_width = c.vout_w;
    m.video_height = UH(il ? c.vout_h / 2 : c.vout_h);
    m.vout_id = UB(ch);
    m.video_x = 0, m.video_y = 0;
    m.bg_v = 128, m.bg_u = 128, m.bg_y = 0;
    m.hl_v = 0, m.hl_u = 0, m.hl_y = 255;
    m.hl_thresh = 1;
    m.video_src = c.video_src;
    m.interlaced = il ? 1 : 0;
    disp_vout_set_mode(&m);
}

int hdmi_check(W *out)
{
    W checks;
    {
        // The count is copied under the guard and the loop runs without it, so the slow HDMI
        // driver calls do not hold up other users of the state.
        guard g;
        checks = s.hdmi_checks;
    }
    int status = -1;
    UB info[HDMI_SINK_INFO_SIZE];
    // With a count of zero or less the loop does not run: the result is -1 and the caller's word
    // stays untouched.
    for (int i = 0; i < checks; i++) {
        log_printf("HDMI check %d times", i + 1);
        status = hdmi_dev_check(1);
        memset(info, 0, sizeof info);
        hdmi_dev_get_sink_info(1, info);
        UW first;
        memcpy(&first, info, sizeof first);
        if (out) *out = W(first);
        // A good check with sink data ends the loop with 0. A failed check that still found sink
        // data ends it with 1.
        if (status == 0 && first != 0) break;
        if (status == -1 && first != 0) {
            status = 1;
            break;
        }
        // A failed check without sink data stops the device before the next attempt.
        if (status == -1) hdmi_dev_stop(1);
    }
    return status;
}

int chan_cmd_preview_source(int ch, W n)
{
    const int other = ch ^ 1;
    // A running output on the other channel only causes a log line; the command is sent either
    // way.
    if (d1_check_vout_state(other, D1_LAYER_OUTPUT) == 1) log_printf("[DISPLAY] Please turn off chan %d ", other);
    // The channel goes into the low byte and n - 1 into bits 8 and 9: channel 1 with n = 2 gives
    // 0x101.
    UW rec[3] = {UW(ch & 0xff) | (UW((n - 1) & 3) << 8), 0, 0};
    VQP_recorder_cmd(REC_CMD_PREVIEW_SOURCE, UW(uintptr_t(rec)), 0);
    return 0;
}

int set_video_source(int ch, UW src)
{
    // Outside task context the code may not wait for a mutex, so there the state is read and
    // written without the lock.
    const bool task = !sns_ctx();
    bool go;
    if (task) loc_mtx(s.mutex);
    // The source changes only while the video layer is on and the output runs. Otherwise nothing
    // is stored or sent, and the result is still 0.
    go = (s.chan[ch].vout_enable & D1_LAYER_VIDEO) && s.chan[ch].vout_state;
    if (go) s.chan[ch].video_src = UB(src);
    if (task) unl_mtx(s.mutex);
    if (go) disp_vout_set_video_src(int(src), ch);
    return 0;
}

}  // namespace

int notify(int event, int ch, int reason, int filter)
{
    d1_event ev = {};
    ev.ch = ch;
    ev.reason = reason;
    const d1_listener *list[D1_LISTENERS];
    {
        // The channel information and the listener table are copied under the guard and the
        // callbacks run without it, so a callback can send display commands itself. Only pointers
        // are copied: a listener removed meanwhile may still be called once, so its record must
        // stay valid that long.
        guard g;
        chan_info(ch, &ev.info);
        memcpy(list, s.listeners, sizeof list);
    }
    int result = 0;
    for (const d1_listener *l : list) {
        if (!l) continue;
        if (event < 2 || event > 9) {
            result = -1;
            continue;
        }
        // For events 3 and 5 a listener hears only calls that carry its own filter value.
        // config_step passes 0 during the set-up, and mode_change passes 1 after the restart.
        if ((event == 3 || event == 5) && l->filter != filter) continue;
        W enable = 0;
        d1_listener_fn fn = listener_for(*l, event, &enable);
        if (!enable || !fn) continue;
        const W r = fn(&ev);
        // A failure does not stop the round: the remaining listeners are still called, and the
        // last negative result is returned.
        if (r < 0) result = r;
    }
    return result;
}

void flush_preview(void)
{
    // The image pipeline keeps no pending preview change yet: nothing to flush.
}

// Paired with resource_end around a mode change; mode_change has no return between the two, so the
// resource is given back on failure too.
void resource_begin(void) { VQP_resource_cmd(MW_RESOURCE_REQUEST, MW_RESOURCE_IDLE, RES_NO_WAIT); }
void resource_end(void) { VQP_resource_cmd(MW_RESOURCE_LIBERATE, MW_RESOURCE_IDLE, 0); }
void wait_frames(int n, TMO tmo) { iav_wait_vsync(n, tmo); }
int wait_vout(int ch, int n, TMO tmo) { return iav_wait_vout(ch, n, tmo); }

void stop_device(int ch, W type)
{
    // mode_change may pass D1_DEV_NONE when nothing was running; it falls to the default and stops
    // nothing.
    switch (type) {
    case D1_DEV_LCD:
        vout_dev_stop(ch);
        vout_hw_enable(ch, 0);
        break;
    case D1_DEV_TV: dve_dev_stop(ch); break;
    case D1_DEV_DIGITAL: digout_dev_stop(ch); break;
    case D1_DEV_HDMI: hdmi_dev_stop(ch); break;
    default: break;
    }
}

int configure_device(int ch, const d1_dev_cfg &c)
{
    // The other devices get the bare mode id. HDMI is given c.mode whole, because its 3D bits are
    // part of the mode to set.
    const int mode = int(c.mode & D1_MODE_ID_MASK);
    switch (c.type) {
    case D1_DEV_LCD: return vout_dev_config(ch, mode, c.ar);
    case D1_DEV_TV: return dve_dev_set_mode(ch, mode, c.ar, c.option);
    case D1_DEV_DIGITAL: return digout_dev_config(ch, mode, c.ar, c.option);
    // The whole HDMI mode set: the output path and its timing, the transmitter's mode and
    // InfoFrames, the audio clock and the channel's mode record.
    case D1_DEV_HDMI: return hdmi_registry_set_mode(ch, int(c.mode), c.ar & 0xffff);
    default: log_printf("Unsupported VOUT device"); return -1;
    }
}

void refresh_from_hw(int ch)
{
    // With no mode record the previous mode, sizes and rates stay; the pixel ratio and the presets
    // are still worked out again.
    const vout_mode_info *m = vout_hw_mode_info(ch);
    guard g;
    d1_chan &c = s.chan[ch];
    if (m) {
        c.dev.mode = m->mode_id;
        c.dev.option = m->option;
        c.dev_w = m->width;
        c.dev_h = m->height;
        // Must be set before vout_fps, which asks interlaced(). With height 1080 and 540 field
        // lines the format is 1, and a frame rate of 30 gives an output rate of 60.
        c.vout_fmt = m->height == m->field_lines ? 2 : 1;
        c.dev_fps = m->frame_rate;
        c.vout_fps = UB(m->frame_rate == 0 ? 1 : interlaced(c) ? 2 * m->frame_rate : m->frame_rate);
        c.pixel_rep = 1;
    }
    const W ax = (c.dev.ar >> 8) & 0xff, ay = c.dev.ar & 0xff;
    // Screen ratio times height over width: 16:9 at 1920 by 1080 gives 17280 / 17280 = 1.0, and at
    // 720 by 480 about 1.19. A missing ratio or width gives 0 and avoids a division by zero.
    c.pixel_ar = ay && c.dev_w ? float(double(ax) * c.dev_h / (double(ay) * c.dev_w)) : 0.0f;
    apply_presets(ch);
}

// Step 7: the configuration of N with the fallback to O; the result, with *failed set when N
// could not be configured.
int config_step(int ch, const d1_dev_cfg &n, const d1_dev_cfg &o, bool *failed)
{
    vout_hw_reset_shadow(ch);
    const int cls = output_class(int(n.mode & D1_MODE_ID_MASK));
    hal_set_vout_clock_source(0);
    int result = 0;
    *failed = false;
    // Tracks which configuration is in force. The type and ratio recorded below come from it, so
    // after a fallback the state describes the old device and not the refused one.
    const d1_dev_cfg *used = &n;
    if (configure_device(ch, n) != 0) {
        log_printf("Config new VOUT device fail.");
        *failed = true;
        result = -1;
        used = &o;
        // With no earlier device there is nothing to fall back to; the channel is then recorded as
        // D1_DEV_NONE.
        if (o.type == D1_DEV_NONE || configure_device(ch, o) != 0) log_printf("Fatal error: Config device fail");
    }
    bool active;
    {
        guard g;
        active = s.chan[ch].vout_w != 0;
        s.chan[ch].out_class = cls;
    }
    // The counterpart of the reset in mode_change: that one serves a channel which already had a
    // size, this one a channel without. The size was read before refresh_from_hw could fill it in.
    if (!active) {
        disp_vout_reset(ch);
        wait_vout(ch, 3, 100);
    }
    // Sent only on entering or leaving HDMI. After a fallback the used type equals the old one, so
    // neither command goes out.
    if (used->type == D1_DEV_HDMI && o.type != D1_DEV_HDMI) VQP_resource_cmd(MW_RESOURCE_SET_VOUTF, 1, 0);
    if (used->type != D1_DEV_HDMI && o.type == D1_DEV_HDMI) VQP_resource_cmd(MW_RESOURCE_SET_VOUTF, 0, 0);
    {
        guard g;
        s.chan[ch].dev.type = used->type;
        s.chan[ch].dev.ar = used->ar;
    }
    // Needs the type and ratio stored just above, and must precede the window, OSD and display
    // set-up calls, which work from the new sizes.
    refresh_from_hw(ch);
    disp_vout_set_bg_color(ch, 128, 128, 16);
    // The device is configured first and stopped afterwards, so its mode and sizes are known
    // although it is off. The option is stored again because refresh_from_hw may have replaced it
    // with the hardware record's.
    if (n.option == D1_OPT_STOPPED && !*failed) {
        {
            guard g;
            s.chan[ch].dev.option = D1_OPT_STOPPED;
        }
        stop_device(ch, n.type);
    }
    bool osd;
    {
        guard g;
        // The OSD is placed only if its layer is on and a size has been set.
        osd = (s.chan[ch].vout_enable & D1_LAYER_OSD) && s.osd[ch].size != 0;
    }
    if (osd) osd_place_live(ch);
    video_window_apply(ch);
    disp_vout_set_video_enable(1, ch);
    W rot;
    {
        guard g;
        rot = s.chan[ch].rotation;
    }
    if (rot) rotate_again(ch);
    display_setup(ch);
    static const UW mode_change_table[10] = {};
    csc_apply(ch, mode_change_table);
    {
        // Marked as running before the listeners are told, so the information they receive shows
        // it, and a video source they choose is accepted when the video layer is on.
        guard g;
        s.chan[ch].vout_state = 1;
    }
    notify(D1_EV_VOUT_AFTER, ch, 0, 0);
    wait_vout(ch, 1, 50);
    vout_hw_enable(ch, 1);
    return result;
}

void finish_lcd_mode(int ch, const d1_dev_cfg &n)
{
    // Other devices need no second step; the panel's own mode is set only after the output has
    // restarted.
    if (n.type != D1_DEV_LCD) return;
    if (vout_dev_set_mode(ch, int(n.mode & D1_MODE_ID_MASK), n.ar) == -1) log_printf("Fatal error: lcd_config_dev fail");
}

int mode_change(int ch, const d1_dev_cfg *req)
{
    d1_dev_cfg n = *req, o;
    W bits = 0;
    int reason;
    {
        guard g;
        reason = adjust_3d(ch, &n, &bits) ? 2 : 0;
        o = s.chan[ch].dev;
        // Nothing is stopped or reconfigured when type, mode with its 3D bits, and option already
        // match; the result is then 1, not 0.
        if (n.type == o.type && (n.mode | bits) == o.mode && n.option == o.option) return 1;
    }
    if (n.type == D1_DEV_NONE) {
        // The running device is stopped as device off does, or no later change would stop it.
        stop_device(ch, o.type);
        // This path never reaches config_step, so the switch away from HDMI is reported here.
        if (o.type == D1_DEV_HDMI) VQP_resource_cmd(MW_RESOURCE_SET_VOUTF, 0, 0);
        guard g;
        s.chan[ch].dev.type = D1_DEV_NONE;
        return 0;
    }
    // Another device type stops the old device, as does an LCD going to another mode id. Other
    // devices of the same type are reconfigured without a stop.
    if (n.type != o.type) stop_device(ch, o.type);
    else if (n.type == D1_DEV_LCD && (n.mode & D1_MODE_ID_MASK) != (o.mode & D1_MODE_ID_MASK)) stop_device(ch, o.type);
    resource_begin();
    bool video, active;
    {
        guard g;
        video = s.chan[ch].vout_enable & D1_LAYER_VIDEO;
        active = s.chan[ch].vout_w != 0;
    }
    // The video plane shows the background colour first, and the wait gives that a frame to take
    // effect before the mixer and video are switched off.
    if (video) disp_vout_set_video_src(DSP_VOUT_SRC_BG_COLOR, ch);
    wait_frames(1, 50);
    notify(D1_EV_VOUT_BEFORE, ch, reason, 0);
    flush_preview();
    disp_vout_mixer_ctrl(ch, 0);
    disp_vout_video_ctrl(ch, 0);
    // Only a channel that had a size is reset here; config_step resets one that had none.
    if (active) {
        disp_vout_reset(ch);
        wait_vout(ch, 3, 100);
    }
    bool failed = false;
    // The device is configured in the adjusted mode: an HDMI sink's 3D structure goes with it.
    d1_dev_cfg adjusted = n;
    adjusted.mode |= bits;
    const int result = config_step(ch, adjusted, o, &failed);
    disp_vout_mixer_ctrl(ch, 1);
    disp_vout_video_ctrl(ch, 1);
    disp_vout_restart(ch);
    const int waited = wait_vout(ch, 2, 100);
    flush_preview();
    notify(D1_EV_VOUT_AFTER, ch, reason, 1);
    flush_preview();
    // Skipped when the wait for the restarted output failed, or when the old device is back in use
    // and the new mode no longer applies.
    if (waited >= 0 && !failed) finish_lcd_mode(ch, n);
    resource_end();
    guard g;
    if (!failed) {
        // refresh_from_hw has replaced the mode with the hardware's mode id, so the 3D bits are
        // added again. Without them a repeat of the same request would not match the running mode.
        s.chan[ch].dev.mode |= bits;
        s.added_3d[ch] = bits;
    }
    return result;
}

}  // namespace d1

using namespace d1;

extern "C" int d1_check_vout_state(int ch, int layer)
{
    if (!valid_chan(UW(ch))) return -1;
    guard g;
    const d1_chan &c = s.chan[ch];
    switch (layer) {
    // A layer counts as on only if its own bit is set and the output runs; D1_LAYER_OUTPUT looks
    // at the output alone.
    case D1_LAYER_VIDEO: return (c.vout_enable & D1_LAYER_VIDEO) && c.vout_state ? 1 : 0;
    case D1_LAYER_OSD: return (c.vout_enable & D1_LAYER_OSD) && c.vout_state ? 1 : 0;
    case D1_LAYER_OUTPUT: return c.vout_state ? 1 : 0;
    default: log_printf("d1_check_vout_state: unsupport layer"); return -1;
    }
}

extern "C" int d1_vout_is_active(int ch)
{
    if (!valid_chan(UW(ch))) return 0;
    guard g;
    const d1_chan &c = s.chan[ch];
    // Asks whether the channel has a device and a size, not whether the output is running; that is
    // what d1_check_vout_state tells.
    return c.vout_w && c.vout_h && c.dev.type != D1_DEV_NONE ? 1 : 0;
}

extern "C" int d1_set_3d_mode(int ch, int in, int out)
{
    if (!valid_chan(UW(ch))) return -1;
    // Stays 0, meaning 2D, for values out of range, and negative table entries become 0 too: input
    // 6 with output 4 gives 4, input 1 with output 4 gives 0.
    W mode = 0;
    if (in < 0 || in > 7) log_printf("d1_set_3d_mode: illegal input mode %d", in);
    else if (out < 0 || out > 7) log_printf("d1_set_3d_mode: illegal output mode %d", out);
    else mode = table_3d[in][out] < 0 ? 0 : table_3d[in][out];
    bool again;
    d1_dev_cfg cfg;
    {
        guard g;
        d1_chan &c = s.chan[ch];
        const W old = c.mode_3d;
        c.in_3d = in, c.out_3d = out, c.mode_3d = mode;
        // The device is set again only if the channel is active, the mode differs, and the old and
        // new values have no bit in common. Going from 0 to 5 does so.
        again = c.vout_w && c.vout_h && c.dev.type != D1_DEV_NONE && mode != old && (mode & old) == 0;
        cfg = c.dev;
    }
    // Called with the guard released, because mode_change takes it itself; the configuration was
    // copied while it was held.
    if (again) mode_change(ch, &cfg);
    return mode;
}

// Hands out the live record, which can change under the reader. D1_CMD_CHAN_INFO gives a copy made
// under the guard instead.
extern "C" const d1_chan *d1_chan_record(int ch) { return valid_chan(UW(ch)) ? &s.chan[ch] : nullptr; }
extern "C" const d1_osd *d1_osd_record(int ch) { return valid_chan(UW(ch)) ? &s.osd[ch] : nullptr; }

extern "C" int d1_init(void)
{
    // A repeated call returns 0 and leaves the running state, mutex and buffers alone.
    if (initialised) {
        log_printf("Display d1_init: Already initialized");
        return 0;
    }
    memset(&s, 0, sizeof s);
    const T_CMTX m = {};
    const ER_ID id = acre_mtx(&m);
    if (id <= 0) {
        log_printf("Display d1_init: cannot create mutex");
        return -1;
    }
    // From here on a guard really locks; until this line s.mutex is zero after the clearing.
    s.mutex = ID(id);
    {
        guard g;
        for (int ch = 1; ch >= 0; ch--) {
            s.osd[ch].alpha = 255;
            void *aligned = nullptr, *raw = nullptr;
            // The colour table buffer is 32-byte aligned, comes from the non-cached pool and
            // starts zeroed; the state keeps its address as a word.
            if (get_mpl_align_buf(&aligned, &raw, D1_CLUT_BYTES, 32, MPL_ID_NCACHED) != 0 || !aligned) {
                log_printf("Display d1_init: allocate yuv table fail");
                return -1;
            }
            memset(aligned, 0, D1_CLUT_BYTES);
            s.osd[ch].clut_buf = UW(uintptr_t(aligned));
            d1_chan &c = s.chan[ch];
            c.dev.type = D1_DEV_NONE;
            c.vout_enable = 0;
            c.out_class = 1;
            c.osd_fmt = D1_OSD_FMT_CLUT;
            c.dsp_fmt = 0;
            c.layout_count = 0;
            // No video source chosen yet: the first DSP boot gives the video plane its mode's
            // own (the decoder's picture, or the background while there is none), not a default
            // image nobody has set.
            c.video_src = UB(DSP_VOUT_SRC_UNSET);
            csc_reset(ch);
        }
        s.class_selector = 0x80000001u;
        s.osd_dbuf = 1;
        s.hdmi_checks = 5;
        s.stored_word = 0;
        s.repeat_field = 1;
        s.rescale[1] = 3;
        s.rescale[0] = 0;
    }
    // Set only after both channels have their buffers, so d1_init does not report a failed
    // start-up as done.
    initialised = 1;
    test_cmd_register("disp", d1_debug_cmd);
    return 0;
}

extern "C" void d1_reset(void)
{
    // What a board reset leaves of the module: nothing (its mutex went with the kernel, its
    // buffers with the pools).
    memset(&s, 0, sizeof s);
    initialised = 0;
}

namespace {

// The application library's colour-table load: the display command on each channel of the mask
// (bit 0 FCHAN, bit 1 DCHAN), every entry.
int app_osd_clut(uint32_t mask, const uint8_t *clut, const uint8_t *blend)
{
    // Mask bits and channel numbers run opposite ways: bit 0 is channel 1 and bit 1 is channel 0.
    // A mask of 3 loads channel 1 first, then channel 0.
    constexpr struct {
        uint32_t bit;
        UW ch;
    } channels[] = {{1u << 0, 1}, {1u << 1, 0}};
    const d1_clut_req rec = {clut, blend, 0xffff};
    // One refusal makes the result -1, but the other channel is still loaded.
    int r = 0;
    for (const auto &c : channels)
        if ((mask & c.bit) && VQP_display_cmd(D1_CMD_OSD_CLUT, c.ch, UW(uintptr_t(&rec))) < 0) r = -1;
    return r;
}

}  // namespace

extern "C" int d1_register(void)
{
    int idx = -1;
    // The colour-table hook is set only when the role was registered, because app_osd_clut works
    // by sending display commands.
    if (mw_role_register(MW_ROLE_DISPLAY, &d1_component_ops, &idx) < 0) return -1;
    disp_set_osd_clut_hook(app_osd_clut);
    return 0;
}

namespace {

int d1_lock(void)
{
    // Just a flag in the state; it does not take the mutex that guard uses.
    s.locked = 1;
    return 0;
}
int d1_unlock(void)
{
    s.locked = 0;
    return 0;
}

int d1_set(UW id, UW value, UW)
{
    guard g;
    switch (id) {
    case D1_SET_OSD_DBUF: s.osd_dbuf = W(value); return 0;
    case D1_SET_REPEAT_FIELD: s.repeat_field = W(value); return 0;
    case D1_SET_HDMI_CHECKS: s.hdmi_checks = W(value); return 0;
    // The two rescale settings ignore the value passed in: setting either one clears it to 0.
    case D1_SET_RESCALE_FCHAN: s.rescale[1] = 0; return 0;
    case D1_SET_RESCALE_DCHAN: s.rescale[0] = 0; return 0;
    default: return -1;
    }
}

int d1_get(UW id, UW out, UW)
{
    W *o = reinterpret_cast<W *>(uintptr_t(out));
    // The second argument is the address of the result word; zero is refused before the lock is
    // taken.
    if (!o) return -1;
    guard g;
    switch (id) {
    case D1_SET_OSD_DBUF: *o = s.osd_dbuf; return 0;
    case D1_SET_REPEAT_FIELD: *o = s.repeat_field; return 0;
    // Can be read but not set through d1_set, and reports channel 0 only.
    case D1_SET_SHOWN_HALF: *o = s.osd[0].shown; return 0;
    case D1_SET_RESCALE_FCHAN: *o = s.rescale[1]; return 0;
    case D1_SET_RESCALE_DCHAN: *o = s.rescale[0]; return 0;
    default: return -1;
    }
}

int d1_status(UW) { return 0; }

template <typename T> T *ptr(UW p) { return reinterpret_cast<T *>(uintptr_t(p)); }

}  // namespace

const mw_component_ops d1_component_ops = {
    .init = d1_init,
    .lock = d1_lock,
    .unlock = d1_unlock,
    .set = d1_set,
    .get = d1_get,
    .command = d1_cmd,
    .status = d1_status,
};

extern "C" int d1_cmd(UW cmd, UW p1, UW p2)
{
    // Commands whose first argument is a channel refuse any other.
    switch (cmd) {
    // A new command that takes a channel belongs in this list. The dispatcher below keeps only the
    // lowest bit, so without the check channel 2 would be handled as channel 0.
    case D1_CMD_CHECK_VOUT_STATE: case D1_CMD_SET_DEVICE: case D1_CMD_LAYER_ON: case D1_CMD_LAYER_OFF:
    case D1_CMD_OSD_CLUT: case D1_CMD_OSD_FILL: case D1_CMD_DEVICE_OFF: case D1_CMD_OSD_ALPHA: case D1_CMD_ROTATE:
    case D1_CMD_CHAN_INFO: case D1_CMD_VIDEO_SRC: case D1_CMD_APPLY_VIDEO_WIN: case D1_CMD_OSD_WIN_SIZE:
    case D1_CMD_VOUT_ACTIVE: case D1_CMD_OSD_ADDR: case D1_CMD_CSC: case D1_CMD_OSD_FMT: case D1_CMD_WIN_LOOKUP:
    case D1_CMD_3D_MODE: case D1_CMD_OSD_VIDEO_ADDR: case D1_CMD_OSD_VIDEO_WIN: case D1_CMD_OSD_VIDEO_MODE:
    case D1_CMD_OSD_VIDEO_SETUP: case D1_CMD_PREVIEW_SOURCE: case D1_CMD_OSD_PLACE:
        if (!valid_chan(p1)) return -1;
        break;
    case D1_CMD_OSD_RECORD:
        // This command uses the top bit of the argument as a flag, so it is masked off for the
        // range check and left in for osd_cmd.
        if (!valid_chan(p1 & ~0x80000000u)) return -1;
        break;
    default: break;
    }
    // Meaningful only for commands whose first argument is a channel; the others read p1 itself.
    const int ch = int(p1 & 1);
    switch (cmd) {
    case D1_CMD_STORE_WORD: {
        guard g;
        s.stored_word = W(p1);
        return -1;
    }
    case D1_CMD_CHECK_VOUT_STATE: return d1_check_vout_state(ch, int(p2));
    case D1_CMD_NOP_09: case D1_CMD_NOP_1E: case D1_CMD_NOP_22: case D1_CMD_NOP_23: case D1_CMD_NOP_26: return 0;
    case D1_CMD_SET_DEVICE: {
        const d1_dev_cfg *n = ptr<const d1_dev_cfg>(p2);
        return n ? mode_change(ch, n) : -1;
    }
    case D1_CMD_LAYER_ON: return layer_on(ch, p2);
    case D1_CMD_LAYER_OFF: return layer_off(ch, p2);
    case D1_CMD_OBSOLETE_15: log_printf("[Display WARN]: This API is obsolete, not support any more."); return -1;
    case D1_CMD_DEVICE_OFF: return device_off(ch);
    case D1_CMD_HDMI_CHECK: return hdmi_check(ptr<W>(p1));
    case D1_CMD_ROTATE: return rotate(ch, W(p2));
    case D1_CMD_LISTENER_ADD: {
        const d1_listener *l = ptr<const d1_listener>(p1);
        if (!l) return -1;
        guard g;
        // The whole table is searched for a duplicate before a free slot is taken, since an equal
        // entry may sit behind an empty one. The pointer itself is stored, so the record must stay
        // valid until it is removed. A full table gives -1.
        for (const d1_listener *x : s.listeners)
            if (x == l) return -1;
        for (const d1_listener *&x : s.listeners)
            if (!x) {
                x = l;
                return 0;
            }
        return -1;
    }
    case D1_CMD_LISTENER_DEL: {
        guard g;
        // The test for a filled slot keeps a null argument from matching an empty one and
        // reporting a removal.
        for (const d1_listener *&x : s.listeners)
            if (x && x == ptr<const d1_listener>(p1)) {
                x = nullptr;
                return 0;
            }
        return -1;
    }
    case D1_CMD_CHAN_INFO: {
        d1_chan *out = ptr<d1_chan>(p2);
        if (!out) return -1;
        guard g;
        chan_info(ch, out);
        return 0;
    }
    case D1_CMD_VIDEO_SRC: return set_video_source(ch, p2);
    case D1_CMD_APPLY_VIDEO_WIN: video_window_apply(ch); return 0;
    case D1_CMD_SET_WIN: return set_win(p1, ptr<const d1_win>(p2));
    case D1_CMD_OSD_WIN_SIZE: {
        W *out = ptr<W>(p2);
        if (!out) return -1;
        d1_win w;
        win_lookup(ch, D1_WIN_OSD, &w);
        out[0] = w.w, out[1] = w.h;
        return 0;
    }
    case D1_CMD_VOUT_ACTIVE: return d1_vout_is_active(ch);
    case D1_CMD_STORED_WORD_SET: {
        guard g;
        return s.stored_word >= 1 ? 1 : 0;
    }
    case D1_CMD_CSC: return csc_apply(ch, ptr<const UW>(p2));
    case D1_CMD_MODE_SWITCH: return mode_switch(p1, ptr<d1_mode_switch_req>(p2));
    case D1_CMD_OSD_FMT: {
        guard g;
        s.chan[ch].osd_fmt = W(p2);
        return 0;
    }
    case D1_CMD_WIN_LOOKUP: {
        d1_win_lookup *q = ptr<d1_win_lookup>(p2);
        // The kind is checked here, along with both pointers, before it is passed on to
        // win_lookup.
        if (!q || !q->out || q->kind < 0 || q->kind >= D1_WIN_KINDS) return -1;
        return win_lookup(ch, q->kind, q->out);
    }
    case D1_CMD_3D_MODE: {
        const d1_3d_req *q = ptr<const d1_3d_req>(p2);
        return q ? d1_set_3d_mode(ch, q->in, q->out) : -1;
    }
    case D1_CMD_ZQ3_VOUT_SOURCE: log_printf("MW_DISPLAY_SET_VOUT_SOURCE is only supported for ZQ3!"); return 0;
    case D1_CMD_ZQ9_DUPLEX_SOURCE: log_printf("MW_DISPLAY_CONFIG_DUPLEX_MODE_SOURCE is only supported for ZQ9!"); return 0;
    case D1_CMD_ZQ9_DUPLEX_PIP: log_printf("MW_DISPLAY_ENABLE_DUPLEX_MODE_PIP is only supported for ZQ9!"); return 0;
    case D1_CMD_GAMMA: {
        // The caller gives only the table's address; output 0 and the enable byte are fixed here.
        struct {
            UB vout, enable, one, pad;
            UW table;
        } req = {0, 1, 1, 0, p2};
        return disp_vout_set_gamma(&req);
    }
    case D1_CMD_PREVIEW_SOURCE: return chan_cmd_preview_source(ch, W(p2));
    case D1_CMD_SYSTEM_TYPE_SET: {
        guard g;
        s.system_type = W(p1);
        return 0;
    }
    case D1_CMD_SYSTEM_TYPE_GET: {
        guard g;
        return s.system_type;
    }
    case D1_CMD_WIN_PRESET_ADD: case D1_CMD_WIN_PRESET_DEL: case D1_CMD_LAYOUT_PRESET_ADD:
    case D1_CMD_LAYOUT_PRESET_DEL: case D1_CMD_OSD_PRESET_ADD: case D1_CMD_OSD_PRESET_DEL:
        return preset_cmd(cmd, p1, p2);
    // These get p1 whole, not the reduced channel, because D1_CMD_OSD_RECORD carries its flag in
    // the top bit.
    case D1_CMD_OSD_CLUT: case D1_CMD_OSD_FILL: case D1_CMD_OSD_SWITCH_OLD: case D1_CMD_OSD_ALLOC:
    case D1_CMD_OSD_ALPHA: case D1_CMD_OSD_RECORD: case D1_CMD_OSD_ADDR: case D1_CMD_OSD_VIDEO_SRC:
    case D1_CMD_OSD_GEOMETRY: case D1_CMD_OSD_SWITCH: case D1_CMD_OSD_VIDEO_ADDR: case D1_CMD_OSD_VIDEO_WIN:
    case D1_CMD_OSD_VIDEO_MODE: case D1_CMD_OSD_VIDEO_SETUP: case D1_CMD_OSD_PLACE:
        return osd_cmd(cmd, p1, p2);
    default: return -1;
    }
}
