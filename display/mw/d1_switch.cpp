// The display middleware's 50/60 Hz mode switch of both channels, the per-channel colour-space
// conversion of the DSP mixer and the output path, and the hardware-scaler step that turns an
// OSD placement into the DSP's OSD set-up.
#include <string.h>

#include "core/print.h"
#include "d1_internal.h"
#include "vout/hdmi_dev.h"
#include "vout/vout_hw.h"
#include "vout/vout_set.h"

namespace d1 {

namespace {

// {60 Hz mode, 50 Hz mode}.
constexpr W mode_pairs[][2] = {{2, 4}, {5, 6}, {1, 7}, {0, 9}, {12, 11}, {3, 8}, {38, 39}, {36, 37}, {34, 41}, {42, 43}};

// Finds the same picture in the other frame-rate family: with to60 false, mode 2 gives 4; with
// to60 true, 4 gives 2. A mode already in the wanted family gives -2 as well, because only the
// opposite column is searched. -2 is kept apart from the -1 with which a request record leaves a
// channel alone.
W paired_mode(W mode, bool to60)
{
    for (const auto &p : mode_pairs) {
        if (to60 && p[1] == mode) return p[0];
        if (!to60 && p[0] == mode) return p[1];
    }
    return -2;
}

// Row order is tied to select_index: rows 0 to 5 serve YCC input, chosen by the selector's form
// and SD or HD, row 6 serves equal input and output spaces, row 7 RGB input. The last three words
// of a row travel to the hardware as a separate argument, see csc_apply.
constexpr UW csc_hdmi[8][9] = {
    {0x1e6e04a7, 0x04a71cbf, 0x00000811, 0x000004a7, 0x00870662, 0x7f217eeb, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x1f2504a7, 0x04a71dde, 0x00000872, 0x000004a7, 0x004c072c, 0x7f077edf, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x1ea70400, 0x04001d35, 0x000006ed, 0x00000400, 0x0084057b, 0x7f507f22, 0x00eb0010, 0x00f00010, 0x00f00010},
    {0x1f450400, 0x04001e2a, 0x00000743, 0x00000400, 0x00520629, 0x7f3b7f1b, 0x00eb0010, 0x00f00010, 0x00f00010},
    {0x1eca0383, 0x03831d7d, 0x00000639, 0x0000036f, 0x008604d0, 0x7f757f48, 0x00eb0010, 0x00f00010, 0x00f00010},
    {0x1f4703ae, 0x03ae1e28, 0x00000747, 0x000003ae, 0x00510628, 0x7f3a7f17, 0x00eb0010, 0x00f00010, 0x00f00010},
    {0x00000400, 0x00000000, 0x00000400, 0x00000000, 0x00000400, 0x00000000, 0x00eb0010, 0x00f00010, 0x00f00010},
    {0x00740259, 0x1ead0132, 0x1f520200, 0x1fad1e52, 0x00000200, 0x00800080, 0x00ff0000, 0x00ff0000, 0x00ff0000},
};
// Same nine-word rows as for HDMI but other positions: select_index takes 11 for equal spaces and
// 12 for RGB input, so a row inserted before them shifts both.
constexpr UW csc_lcd[13][9] = {
    {0x1e6e04a7, 0x04a71cbf, 0x00000811, 0x000004a7, 0x00870662, 0x7f217eeb, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x1f2504a7, 0x04a71dde, 0x00000872, 0x000004a7, 0x004c072c, 0x7f077edf, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x1ea70400, 0x04001d35, 0x000006ed, 0x00000400, 0x0084057b, 0x7f507f22, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x1f450400, 0x04001e2a, 0x00000743, 0x00000400, 0x00520629, 0x7f3b7f1b, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x1eca0383, 0x03831d7d, 0x00000639, 0x0000036f, 0x008604d0, 0x7f757f48, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x1f5a0383, 0x03831e63, 0x00000661, 0x0000036f, 0x0058054b, 0x7f667f43, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x1a6705bb, 0x05bb17c7, 0x1efa0fb9, 0x1dde05bb, 0x01850d14, 0x7e6a7df3, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x1d2805bb, 0x05bb1af2, 0x1fbf0b5f, 0x1f7805bb, 0x00ad0925, 0x7e9c7e4d, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x1da804b9, 0x04b91bd6, 0x1fca095f, 0x1f9004b9, 0x00af0789, 0x7efb7eb9, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x1e6f04a8, 0x04a81cbf, 0x1fff0812, 0x1ffe04a8, 0x00880662, 0x7f217eeb, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x1a6705bb, 0x05bb17c7, 0x1efa0fb9, 0x1dde05bb, 0x01850d14, 0x7e6a7df3, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x00000400, 0x00000000, 0x00000400, 0x00000000, 0x00000400, 0x00000000, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x00740259, 0x1ead0132, 0x1f520200, 0x1fad1e52, 0x00000200, 0x00800080, 0x00ff0000, 0x00ff0000, 0x00ff0000},
};
// Rows here have six words, without the three extra ones; load_matrix zeroes the rest of the
// record's matrix and csc_apply passes a null pointer in their place.
constexpr UW csc_tv[6][6] = {
    {0x04000400, 0x00000400, 0x00000000, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x027102e9, 0x00c80271, 0x00c700c7, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x04000400, 0x00000400, 0x00000000, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x02710280, 0x00d40271, 0x00c700c7, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x04000370, 0x000e0400, 0x00000000, 0x00ff0000, 0x00ff0000, 0x00ff0000},
    {0x02710226, 0x00de0271, 0x00c700c7, 0x00ff0000, 0x00ff0000, 0x00ff0000},
};
// Tells decide to keep the index already in the record, so the row used last is loaded again.
constexpr W NO_INDEX = -1;
// The HDMI sink's pixel encoding word (sink information word 3): 0 is RGB.
constexpr UW SINK_ENCODING_RGB = 0;

// The remaining formats, the default D1_OSD_FMT_CLUT (15) among them, count as YCC and make
// csc_apply skip the mixer conversion.
bool rgb_osd(W fmt) { return fmt == 1 || (fmt >= 3 && fmt <= 6) || (fmt >= 9 && fmt <= 12); }

// Classes a mode id for the row choice. An LCD mode is SD or unknown, never HD, which is why
// select_index doesn't look at hd for the LCD.
W sd_or_hd(W dev, int mode)
{
    const bool sd4 = mode == 2 || mode == 4 || mode == 5 || mode == 6;
    switch (dev) {
    case CSC_DEV_LCD:
        if ((mode >= 32 && mode <= 48) || mode == 96 || mode == 97) return CSC_SD;
        log_printf("lcd unknown mode");
        return CSC_UNKNOWN;
    case CSC_DEV_HDMI:
    case CSC_DEV_TV:
        if (sd4) return CSC_SD;
        // Modes 23 to 25 fall between the two excluded ranges and count as HD.
        if ((mode >= 15 && mode <= 22) || mode > 25) {
            log_printf(dev == CSC_DEV_HDMI ? "hdmi unknown mode" : "tve unknown mode");
            return CSC_UNKNOWN;
        }
        return CSC_HD;
    default: return CSC_UNKNOWN;
    }
}

W decide_out(int ch, W dev, int mode)
{
    switch (dev) {
    case CSC_DEV_HDMI: {
        // Zeroed first, so an encoding word that the call leaves unwritten reads as 0, which is
        // RGB.
        UB info[HDMI_SINK_INFO_SIZE] = {};
        hdmi_dev_get_sink_info(ch, info);
        UW enc;
        // Word 3 starts at byte 12; memcpy reads it without assuming that the byte buffer is
        // aligned for a word.
        memcpy(&enc, info + 12, sizeof enc);
        return enc == SINK_ENCODING_RGB ? CSC_SPACE_RGB : CSC_SPACE_YCC;
    }
    case CSC_DEV_LCD: return mode == 96 || mode == 97 ? CSC_SPACE_YCC : CSC_SPACE_RGB;
    default: return CSC_SPACE_YCC;
    }
}

// Maps spaces, selector and definition to a table row. The selector is judged by its two 16-bit
// halves: 0x00010001 and 0 have equal halves, 0x00020001 is high, 0x00000001 is neither. On an HD
// HDMI output with YCC on the input and RGB on the output these give rows 3, 3, 5 and 1.
W select_index(const csc_rec &c, UW sel)
{
    const bool halves = (sel >> 16) == (sel & 0xffff), high = sel > 0xffff, hd = c.sdhd == CSC_HD;
    switch (c.dev) {
    case CSC_DEV_HDMI:
        if (c.in == c.out) return 6;
        if (c.in == CSC_SPACE_RGB) return 7;
        // The equal-halves test has to come first, since a value such as 0x00010001 is also above
        // 0xffff.
        return halves ? (hd ? 3 : 2) : high ? (hd ? 5 : 4) : (hd ? 1 : 0);
    case CSC_DEV_LCD:
        if (c.in == c.out) return 11;
        if (c.in == CSC_SPACE_RGB) return 12;
        return halves ? 2 : high ? NO_INDEX : 0;
    default:
        // The input space plays no part for the TV encoder, so both passes of csc_apply pick the
        // same row for it.
        return halves ? (hd ? 3 : 2) : high ? (hd ? 5 : 4) : NO_INDEX;
    }
}

void load_matrix(csc_rec &c)
{
    if (c.idx < 0) return;
    switch (c.dev) {
    case CSC_DEV_HDMI: if (c.idx < 8) memcpy(c.matrix, csc_hdmi[c.idx], sizeof c.matrix); break;
    case CSC_DEV_LCD: if (c.idx < 13) memcpy(c.matrix, csc_lcd[c.idx], sizeof c.matrix); break;
    default:
        if (c.idx < 6) {
            // The size is that of the six-word table row; using the nine-word matrix size here
            // would read past the row.
            memcpy(c.matrix, csc_tv[c.idx], sizeof csc_tv[0]);
            c.matrix[6] = c.matrix[7] = c.matrix[8] = 0;
        }
        break;
    }
}

// Decide, select and load for the record's input space.
void decide(int ch, csc_rec &c, int mode, UW sel)
{
    c.sdhd = sd_or_hd(c.dev, mode);
    c.out = decide_out(ch, c.dev, mode);
    // With an unknown mode the stored index stands, and load_matrix below still refreshes the
    // matrix from it. That reload also replaces a user matrix copied in by an earlier pass.
    if (c.sdhd != CSC_UNKNOWN) {
        const W idx = select_index(c, sel);
        if (idx != NO_INDEX) c.idx = idx;
    }
    load_matrix(c);
}

// A bank-word geometry's last two words (the scaler record's tail).
int path_of(W type)
{
    switch (type) {
    case D1_DEV_TV: return VOUT_PATH_ANALOG;
    case D1_DEV_HDMI: return VOUT_PATH_HDMI;
    // The LCD and D1_DEV_DIGITAL share the digital path, although csc_apply treats the latter as a
    // TV device when it picks the matrix.
    default: return VOUT_PATH_DIGITAL;
    }
}

// Switches both channels as one sequence, so that they share the reset, the frame wait and the
// restart instead of going through mode_change one after the other. The return value is always 0;
// the outcome of each channel is in result.
int dual_switch(const W *mode, W *result)
{
    d1_dev_cfg old[D1_CHANNELS], cfg[D1_CHANNELS];
    {
        // Both configurations are copied under one guard, and the guard's scope ends before the
        // notifications and frame waits that follow.
        guard g;
        for (int ch = 0; ch < D1_CHANNELS; ch++) {
            old[ch] = s.chan[ch].dev;
            cfg[ch] = old[ch];
            cfg[ch].mode = mode[ch];
        }
    }
    resource_begin();
    // LCD panels are stopped while their output still runs, ahead of the reset of both channels.
    for (int ch = 0; ch < D1_CHANNELS; ch++)
        if (cfg[ch].type == D1_DEV_LCD) stop_device(ch, D1_DEV_LCD);
    for (int ch = 0; ch < D1_CHANNELS; ch++) notify(D1_EV_VOUT_BEFORE, ch, 0, 0);
    for (int ch = 0; ch < D1_CHANNELS; ch++) disp_vout_reset(ch);
    wait_frames(2, 100);
    bool failed[D1_CHANNELS] = {};
    // The old configuration goes along with the new one, and a failure is noted per channel, so
    // one channel's failure doesn't keep the other from being configured.
    for (int ch = 0; ch < D1_CHANNELS; ch++) result[ch] = config_step(ch, cfg[ch], old[ch], &failed[ch]);
    // Both outputs are restarted even if a configuration step failed; only the LCD finishing step
    // further down depends on failed.
    for (int ch = 0; ch < D1_CHANNELS; ch++) disp_vout_restart(ch);
    for (int ch = 0; ch < D1_CHANNELS; ch++) notify(D1_EV_VOUT_AFTER, ch, 0, 1);
    int waited[D1_CHANNELS];
    // Both waits are done before either panel is finished, and a panel whose wait returned a
    // negative value is left out.
    for (int ch = 0; ch < D1_CHANNELS; ch++) waited[ch] = wait_vout(ch, 2, 100);
    for (int ch = 0; ch < D1_CHANNELS; ch++)
        if (waited[ch] >= 0 && !failed[ch]) finish_lcd_mode(ch, cfg[ch]);
    resource_end();
    return 0;
}

}  // namespace

// The index becomes 0 with the rest, so if the first csc_apply can't choose a row, it loads row 0
// of the device's table.
void csc_reset(int ch)
{
    csc_rec &c = s.csc[ch];
    memset(&c, 0, sizeof c);
    c.sdhd = CSC_UNKNOWN;
}

// Sets up to two conversions. A YCC OSD needs only the output path's; with an RGB OSD the YCC
// matrix goes to the mixer, and a second decision with RGB as input yields the output path's
// matrix. t[0] is the selector; if it is D1_CSC_USER, nine matrix words must follow it.
int csc_apply(int ch, const UW *t)
{
    if (!t) return -1;
    W type, fmt;
    int mode;
    csc_rec c;
    {
        guard g;
        type = s.chan[ch].dev.type;
        fmt = s.chan[ch].osd_fmt;
        mode = int(s.chan[ch].dev.mode & D1_MODE_ID_MASK);
        // The work is done on a copy, so the guard isn't held across the sink query and the
        // hardware calls; the finished record is stored in one piece at the end.
        c = s.csc[ch];
    }
    switch (type) {
    case D1_DEV_LCD: c.dev = CSC_DEV_LCD; break;
    case D1_DEV_TV:
    case D1_DEV_DIGITAL: c.dev = CSC_DEV_TV; break;
    case D1_DEV_HDMI: c.dev = CSC_DEV_HDMI; break;
    default: log_printf("UNKNOWN DEVICE"); break;
    }
    const bool rgb = rgb_osd(fmt);
    // The background follows the OSD's colour space: zeros for RGB, 128 as the neutral chroma
    // value for YCC.
    if (rgb) disp_vout_set_bg_color(ch, 0, 0, 0);
    else disp_vout_set_bg_color(ch, 128, 128, 0);
    c.in = CSC_SPACE_YCC;
    decide(ch, c, mode, t[0]);
    // Must follow decide, whose load_matrix would overwrite it. With an RGB OSD the user matrix
    // therefore reaches only the mixer, as the second decide loads a table row again.
    if (t[0] == D1_CSC_USER) memcpy(c.matrix, t + 1, sizeof c.matrix);
    if (rgb) {
        disp_vout_set_mixer_csc(ch, 1, c.matrix);
        c.in = CSC_SPACE_RGB;
        decide(ch, c, mode, t[0]);
    }
    {
        guard g;
        s.csc[ch] = c;
    }
    const int path = path_of(type);
    if (c.dev == CSC_DEV_TV) return vout_hw_set_csc_custom(ch, path, c.matrix, nullptr) < 0 ? -1 : 0;
    return vout_hw_set_csc_custom(ch, path, c.matrix, c.matrix + 6) < 0 ? -1 : 0;
}

// Chooses between showing the buffer as it is and scaling it, and settles the repeat-field flag on
// the way. Example, interlaced with w equal to ow, h 240 and oh 480: h becomes 480, the first pass
// finds 480 above the field height 240 and clears the flag, the second finds 480 equal to 480 and
// leaves the scaler off.
int hw_scaler(int ch, W w, W h, W p, W x, W y, W ow, W oh, W vs, UW addr)
{
    bool il;
    W mode, rescale, alpha, fmt;
    UW tail[2];
    {
        guard g;
        const d1_chan &c = s.chan[ch];
        il = interlaced(c);
        mode = c.dev.mode & D1_MODE_ID_MASK;
        rescale = s.rescale[ch];
        alpha = s.osd[ch].alpha;
        fmt = c.osd_fmt;
        const W live = s.live[KIND_GEOMETRY][ch];
        tail[0] = s.bank[KIND_GEOMETRY][ch][live][6], tail[1] = s.bank[KIND_GEOMETRY][ch][live][7];
    }
    (void)tail;
    if (il) h *= 2;
    if (mode == 3) log_printf("[Display] Open the repeat_field");
    W r = 1, in_w, in_h, out_w, out_h;
    bool on;
    // Runs at most twice: the only continue needs r to be 1 and sets it to 0. The second pass is
    // needed because the size comparison and the scaler's input height depend on r.
    for (;;) {
        {
            guard g;
            s.repeat_field = r;
        }
        // For interlaced output a repeated field counts double: h 240 after doubling, shifted by r
        // = 1, matches oh 480 without scaling.
        const bool same = il ? (w == ow && (h << r) == oh) : (w == ow && h == oh);
        on = rescale != 0 && vs <= 1 && !same;
        if (on) {
            log_printf("[Display] Would do hw_scaler");
            // Without field repetition an interlaced source gives half its lines to each field, so
            // 480 lines become 240; with it, all lines are used.
            in_w = w, in_h = il ? h >> (1 - r) : h;
        } else {
            log_printf("[Display] Would not do hw_scaler");
            in_w = 0, in_h = 0;
        }
        out_w = ow, out_h = il ? oh / 2 : oh;
        if (r == 1 && h > out_h) {
            log_printf("[Display] Turn off the repeat_field");
            r = 0;
            continue;
        }
        break;
    }
    if (on) {
        const bool wide = in_w > 960, down = in_w > out_w || in_h > out_h;
        if (wide) log_printf("[Display] The OSD Rescale width need be smaller than 960");
        if (down) log_printf("[Display] For ZQ4, Hw_scaler can't do scaler down.");
        if (wide || down) {
            log_printf("[Display] Would not do hw_scaler");
            log_printf("[Display] Display the osd same as the buffur size");
            // The output takes the input's size before the input is cleared. A progressive
            // 1280x720 buffer meant for 1920x1080 is over the 960 limit and is shown unscaled at
            // 1280x720.
            out_w = in_w, out_h = in_h;
            on = false;
            in_w = in_h = 0;
        }
    }
    vout_osd_param o = {};
    o.vout_id = UB(ch);
    o.osd_addr = addr;
    o.width = UH(out_w), o.height = UH(out_h);
    o.x = UH(x), o.y = UH(y);
    o.global_blend = UB(alpha);
    o.rescaler_en = on ? 1 : 0;
    o.rescaler_width = UH(in_w), o.rescaler_height = UH(in_h);
    o.repeat_field = UB(r);
    if (bytes_per_pixel(fmt) == 2) {
        o.src = DSP_OSD_SRC_DIRECT;
        o.direct_mode = UB(fmt);
        // The pitch p counts pixels; a direct format has two bytes each, so 720 becomes 1440,
        // while the colour-table case takes p unchanged.
        o.pitch = UH(p * 2);
    } else {
        o.src = DSP_OSD_SRC_CLUT;
        o.pitch = UH(p);
    }
    disp_vout_set_osd_setup(0, &o);
    disp_vout_set_osd_param(1, ch);
    return 0;
}

// The HDMI sink, checked again, lists the mode in its capability mask (also a DVI sink, whose
// check fails but whose mask comes from its timings).
static bool hdmi_sink_shows(int ch, W mode)
{
    hdmi_dev_check(ch);
    UB info[HDMI_SINK_INFO_SIZE] = {};
    hdmi_dev_get_sink_info(ch, info);
    UW mask;
    memcpy(&mask, info, sizeof mask);
    // The range test guards the shift, which is undefined for 32 or more on a 32-bit word; ids
    // outside the mask count as not shown. Mode 4 tests bit 4, 0x10.
    return mode >= 0 && mode < 32 && (mask >> mode & 1u) != 0;
}

// Picks a target mode per channel, drops the channels that can't or needn't switch, and switches
// the rest together or singly. It returns 0 whenever rec is given, so callers must read result1
// and result0; a channel that was dropped keeps -1 there.
int mode_switch(UW flags, d1_mode_switch_req *rec)
{
    if (!rec) return -1;
    const bool to60 = flags & D1_SWITCH_TO_60;
    W mode[D1_CHANNELS], result[D1_CHANNELS] = {-1, -1};
    bool take[D1_CHANNELS] = {};
    for (int ch = 0; ch < D1_CHANNELS; ch++) {
        W type, cur;
        {
            guard g;
            type = s.chan[ch].dev.type;
            cur = s.chan[ch].dev.mode & D1_MODE_ID_MASK;
        }
        mode[ch] = flags & D1_SWITCH_FROM_RECORD ? (ch == 1 ? rec->mode1 : rec->mode0) : paired_mode(cur, to60);
        // Not an error: a channel with mode -1 in the record, or whose output isn't running, is
        // passed over without a message.
        if (mode[ch] == -1 || d1_check_vout_state(ch, D1_LAYER_OUTPUT) != 1 || !d1_vout_is_active(ch)) continue;
        if (mode[ch] == -2) {
            // A mode without a partner: the running output is left as it is.
            log_printf("[Display WARN]: chan %d mode %d has no partner in the other frame-rate family", ch, int(cur));
            continue;
        }
        if (type == D1_DEV_HDMI && !hdmi_sink_shows(ch, cur)) {
            log_printf("[Display WARN]: HDMI does not has capability to display current format");
            continue;
        }
        take[ch] = true;
    }
    // The joint sequence is used only if both channels take part; with one, mode_change leaves the
    // other output out of it.
    if (take[0] && take[1]) {
        dual_switch(mode, result);
    } else {
        for (int ch = 0; ch < D1_CHANNELS; ch++) {
            if (!take[ch]) continue;
            d1_dev_cfg cfg;
            {
                guard g;
                cfg = s.chan[ch].dev;
            }
            // Replaces the whole mode word, so 3D bits of the old configuration don't carry over
            // to a paired mode.
            cfg.mode = mode[ch];
            result[ch] = mode_change(ch, &cfg);
        }
    }
    for (int ch = 0; ch < D1_CHANNELS; ch++) {
        // Reached by channels that report success; an LCD is then checked against the frame rate
        // its output really has, and may still be turned into a failure.
        if (!take[ch] || result[ch] != 0) continue;
        W type;
        {
            guard g;
            type = s.chan[ch].dev.type;
        }
        if (type == D1_DEV_LCD) {
            const vout_mode_info *m = vout_hw_mode_info(ch);
            // Without mode information the rate becomes 255, which is in neither accepted set, so
            // the channel is reported as failed.
            const UB fr = m ? m->frame_rate : 255;
            const bool ok = to60 ? (fr == 0 || fr == 1 || fr == 30 || fr == 60) : (fr == 25 || fr == 50);
            if (!ok) {
                log_printf("[Display WARN]: LCD device framerate is incorrect to display current format");
                result[ch] = -1;
            }
        }
        if (result[ch] == 0) log_printf("[Display]: Switch chan %d to mode %d successfully!", ch, int(mode[ch]));
    }
    rec->result1 = result[1];
    rec->result0 = result[0];
    return 0;
}

}  // namespace d1
