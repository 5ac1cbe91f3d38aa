// The HDMI output driver (see hdmi_drv.h).
#include "vout/hdmi_drv.h"

#include <string.h>

#include <arch/hal.h>

#include "core/print.h"
#include "display/display.h"
#include "vout/hdmi_tx.h"
#include "vout/vout.h"
#include "vout/vout_digital.h"
#include "vout/vout_hw.h"

namespace {

// Drives the HDMI output on channel 1, from reading the sink's EDID to programming clocks, timing,
// InfoFrames and audio. Initialisation fills an operation record and copies it into the device
// registry, through which callers reach the driver. A full mode change enters at
// hdmi_registry_set_mode: it sets the digital output, stores the audio class, runs the record's
// set_mode, programs the timing from the sink's entries and then starts audio on an HDMI cable.
// These steps share sink and sink_info, so their order matters. A cyclic handler separately
// reports plug changes to the registered listeners.
constexpr int HDMI_CH = 1;
// The width is in the high byte and the height in the low byte: 0x10 is 16 and 0x09 is 9.
constexpr UW ASPECT_16_9 = 0x1009;

// Mode rows. Mode 10 (1080p24 at 74.25 MHz) takes the 74.25 MHz audio class, so that CTS
// matches its clock; the 3840 x 2160 modes' line lengths are their totals.
struct mode_def {
    int mode;
    hdmi_mode_row row;
};
constexpr mode_def modes[] = {
    {0, {"1080p60", 11, 16, 16, 148351648, 2200, 1, 10}},   {1, {"720p60", 2, 4, 4, 74175824, 1650, 1, 8}},
    {2, {"480p", 1, 3, 2, 27000000, 858, 0, 2}},             {3, {"1080i60", 3, 5, 5, 74175824, 2200, 1, 8}},
    {4, {"576p", 12, 18, 17, 27000000, 864, 0, 2}},          {5, {"480i", 4, 7, 6, 27000000, 858, 0, 2}},
    {6, {"576i", 15, 22, 21, 27000000, 864, 0, 2}},          {7, {"720p50", 13, 19, 19, 74250000, 1980, 1, 9}},
    {8, {"1080i50", 14, 20, 20, 74250000, 2640, 1, 9}},      {9, {"1080p50", 24, 31, 31, 148500000, 2640, 1, 11}},
    {10, {"1080p24", 25, 32, 32, 74250000, 2750, 1, 9}},     {11, {"1080p25", 26, 33, 33, 74250000, 2640, 1, 9}},
    {12, {"1080p30", 27, 34, 34, 74250000, 2200, 1, 8}},     {23, {"720p24", 43, 60, 60, 59400000, 3300, 1, 6}},
    {24, {"720p25", 44, 61, 61, 74250000, 3960, 1, 9}},      {25, {"720p30", 45, 62, 62, 74250000, 3300, 1, 9}},
    {28, {"4K X 2K P30", 97, 0, 0, 296703000, 4400, 1, 12}}, {29, {"4K X 2K P25", 98, 0, 0, 297000000, 5280, 1, 13}},
    {30, {"4K X 2K P24", 99, 0, 0, 296703000, 5500, 1, 12}}, {31, {"4K X 2K P24 SMPTE", 100, 0, 0, 297000000, 5500, 1, 13}},
};

const hdmi_mode_row *row_of(int mode)
{
    // Mode numbers have gaps (12 is followed by 23), so a row is found by its number and not by
    // indexing.
    for (const mode_def &m : modes)
        if (m.mode == mode) return &m.row;
    return nullptr;
}

// Audio clock regeneration: N by class and rate column (32, 44.1, 48, 88.2, 96, 176.4, 192 kHz),
// and each class's clock in Hz as a fraction.
constexpr UW n_table[14][7] = {
    {4576, 7007, 6864, 14014, 13728, 28028, 27456}, {4096, 6272, 6144, 12544, 12288, 25088, 24576},
    {4096, 6272, 6144, 12544, 12288, 25088, 24576}, {4096, 6272, 6144, 12544, 12288, 25088, 24576},
    {4096, 6272, 6144, 12544, 12288, 25088, 24576}, {4096, 6272, 6144, 12544, 12288, 25088, 24576},
    {11648, 17836, 11648, 35672, 23296, 71344, 46592}, {4096, 6272, 6144, 12544, 12288, 25088, 24576},
    {11648, 17836, 11648, 35672, 23296, 71344, 46592}, {4096, 6272, 6144, 12544, 12288, 25088, 24576},
    {11648, 8918, 5824, 17836, 11648, 35672, 23296}, {4096, 6272, 6144, 12544, 12288, 25088, 24576},
    {5824, 4459, 5824, 8918, 11648, 17836, 23296},   {3072, 4704, 5120, 9408, 10240, 18816, 20480},
};
// Clocks that are a 1.001th of a round value stay exact as fractions: 74250000000 / 1001 is about
// 74175824 Hz, the clock of the 720p60 and 1080i60 rows.
struct clock_frac {
    unsigned long long num, den;
};
constexpr clock_frac class_clock[14] = {
    {25200000000ull, 1001}, {25200000, 1}, {27000000, 1}, {27027000, 1}, {54000000, 1}, {54054000, 1},
    {59400000000ull, 1001}, {59400000, 1}, {74250000000ull, 1001}, {74250000, 1}, {148500000000ull, 1001},
    {148500000, 1}, {297000000000ull, 1001}, {297000000, 1},
};

int column_of_rate(int rate)
{
    switch (rate) {
    case 32000: return 0;
    case 44100: return 1;
    case 48000: return 2;
    case 88200: return 3;
    case 96000: return 4;
    case 176400: return 5;
    case 192000: return 6;
    default: return 2;   // another rate takes the 48 kHz column
    }
}

// Indexed by the channel allocation code of the audio InfoFrame: 0 gives 2 channels, 11 gives 6
// and 31 gives 8.
constexpr UB channels_of_allocation[32] = {2, 3, 3, 4, 3, 4, 4, 5, 4, 5, 5, 6, 5, 6, 6, 7,
                                            4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7, 6, 7, 7, 8};

// --- driver state ---------------------------------------------------------------------------

edid_sink sink;
// Word 0 is the capability mask from hdmi_check, word 2 the audio class that hdmi_n_cts needs, and
// word 3 the pixel encoding (0 RGB, 1 YCbCr 4:4:4, 2 YCbCr 4:2:2). The registry hands the same
// memory out as bytes.
UW sink_info[HDMI_SINK_INFO_SIZE / 4];
// The source of the registry's copy. Listeners are kept in the registry's slot and do not appear
// here, while sink and sink_info are shared through pointers.
hdmi_dev record;
// Set once an EDID sequence in hdmi_check ends without a hot-plug failure. While it is false, each
// check starts from a cleared sink.
bool active;
ID mutex_id;
hdmi_oversampling_fn oversampling;
hdmi_packet_buf avi_pkt, vendor_pkt;

// Hot-plug monitor.
ID monitor_id;
// stable counts the successive ticks whose two levels equal those of the tick before.
int last_hp = -1, last_rx = -1, stable;
// reported is 2 after a plug event and 4 after an unplug event; starting at 4 means that no unplug
// is announced before a first plug. required is the number of equal ticks to wait for: 10 before a
// plug, 1 once plugged, so an unplug is noticed sooner.
int reported = 4, required = 10;

hdmi_dev *slot() { return hdmi_dev_get(HDMI_CH); }

// Takes the functions from the registry's slot, where hdmi_add_listener puts them, and passes 1
// for a plug or 0 for an unplug. They run inside the monitor's cyclic handler, so a listener must
// not block.
void call_listeners(int event)
{
    hdmi_dev *d = slot();
    if (!d) return;
    for (int i = 0; i < HDMI_DEV_LISTENERS; i++) {
        hdmi_listener_fn fn;
        memcpy(&fn, &d->listeners[i], sizeof fn);
        if (fn) fn(event);
    }
}

void monitor_tick(VP_INT)
{
    const int hp = hdmitx_hpd_level(), rx = hdmitx_rxsense_level();
    // A change of either level restarts the count, which filters out contact bounce.
    stable = hp == last_hp && rx == last_rx ? stable + 1 : 0;
    if (stable == required) {
        // A plug needs both hot-plug and receiver sense, but an unplug needs only hot-plug low: a
        // sink that holds hot-plug high with its receiver off causes no event. The hot-plug level
        // is read again for the unplug, so one that has risen since the start of the tick is not
        // reported as gone.
        if (hp && rx && reported != 2) {
            call_listeners(1);
            reported = 2;
            required = 1;
        } else if (!hdmitx_hpd_level() && reported != 4) {
            call_listeners(0);
            reported = 4;
            required = 10;
        }
        // Reset even when no event was sent; otherwise stable would run past required and the
        // equality test would not match again until a level changed.
        stable = 0;
    }
    last_hp = hp, last_rx = rx;
}

// Without a mutex (id 0) both helpers do nothing, and the driver carries on unlocked.
void lock() { if (mutex_id > 0) loc_mtx(mutex_id); }
void unlock() { if (mutex_id > 0) unl_mtx(mutex_id); }

void power_down()
{
    hdmitx_phy_off();
    hdmitx_output_disable();
    hdmitx_clock(0);
}

void print_cable(int cable)
{
    switch (cable) {
    case 1: log_printf("Cable plug-in_check EDID"); break;
    case 2: log_printf("Cable plug-in check"); break;
    case 3: log_printf("Cable plug-in HDMI output"); break;
    case 4: log_printf("Cable plug-in DVI output"); break;
    case 16: log_printf("Cable unplug"); break;
    case 17: log_printf("Cable plug-in check EDID corrupted"); break;
    case 18: log_printf("Cable plug-in HDMI out RX No Power"); break;
    case 19: log_printf("Cable plug-in DVI out RX No Power"); break;
    default: log_printf("Unknown Cable status"); break;
    }
}

void print_result(int code)
{
    switch (code) {
    case 0: log_printf("EDID no error"); break;
    case 8: log_printf("EDID bad header"); break;
    case 9: log_printf("EDID-861B ver not support"); break;
    case 10: log_printf("EDID CRC error 1st block"); break;
    case 11: log_printf("CRC error extension block"); break;
    case 12: log_printf("No 861B extension"); break;
    case 13: log_printf("No HDMI signature"); break;
    case 14: log_printf("Block map error"); break;
    case 15: log_printf("CRC CEA-861 extension error"); break;
    case 16: log_printf("EDID read corrupted"); break;
    case 17: log_printf("EDID Checksum error"); break;
    case 255: log_printf("EDID unknown"); break;
    default: log_printf("Unknown EDID error code"); break;
    }
}

// Picks the CEA video code by aspect: 480p gives 3 for 16:9 and 2 for anything else. The result is
// 0 for an unknown mode and for the 4K modes, whose rows hold 0 in both columns.
int vic_of(int mode, int aspect)
{
    const hdmi_mode_row *r = row_of(mode);
    if (!r) return 0;
    return aspect == int(ASPECT_16_9) ? r->vic_wide : r->vic_narrow;
}

bool bt709(int mode) { return mode <= 12 ? !(mode == 2 || mode == 4 || mode == 5 || mode == 6) : (mode >= 23 && mode <= 25); }

void build_avi(int mode, int aspect)
{
    // Cells 0 to 2 are the packet header, cell 4 is the checksum's place and payload byte n is in
    // cell 4 + n. The checksum covers the contents, so it has to be computed after the last cell
    // is set.
    memset(&avi_pkt, 0, sizeof avi_pkt);
    avi_pkt.cell[0] = 0x82, avi_pkt.cell[1] = 2, avi_pkt.cell[2] = 13;
    const UW enc = sink_info[3];
    // Bits 5 and 6 tell the sink the pixel format: 0x11 is RGB, 0x31 is 4:2:2 and 0x51 is 4:4:4.
    // hdmi_set_encoding must therefore have stored the encoding before this runs.
    avi_pkt.cell[5] = enc == 2 ? 0x31 : enc == 1 ? 0x51 : 0x11;
    const UB colorimetry = bt709(mode) ? 2 : 1;
    const UB picture = aspect == int(ASPECT_16_9) ? 2 : 1;
    // For 1080p60 at 16:9 this is 2 << 6 | 2 << 4 | 8 = 0xa8: BT.709, a 16:9 picture, and an
    // active area of the same shape as the frame.
    avi_pkt.cell[6] = UH(colorimetry << 6 | picture << 4 | 8);
    // The 4K modes send 0 here and are identified by the HDMI video code in the vendor packet.
    avi_pkt.cell[8] = UH(mode >= 28 ? 0 : vic_of(mode, aspect));
    // A repetition count of 1 tells the sink that 480i and 576i pixels arrive twice.
    avi_pkt.cell[9] = UH(mode == 5 || mode == 6 ? 1 : 0);
    hdmitx_packet_checksum(&avi_pkt, 13);
    hdmitx_store_packet(0x82, &avi_pkt);
}

void build_vendor()
{
    // Works from on_3d, ext_res and the cur_ fields of sink, so those must be settled first. 3D
    // wins over an extended resolution, and with neither the packet has just the identifier and a
    // zero format byte, length 4.
    memset(&vendor_pkt, 0, sizeof vendor_pkt);
    vendor_pkt.cell[0] = 0x81, vendor_pkt.cell[1] = 1;
    UH *pb = &vendor_pkt.cell[4];
    // The HDMI identifier 0x000c03, lowest byte first.
    pb[1] = 0x03, pb[2] = 0x0c, pb[3] = 0x00;
    int len = 4;
    if (sink.on_3d) {
        pb[4] = 0x40;
        pb[5] = UH(sink.cur_3d_structure << 4);
        len = 5;
        // Structure 8 (side-by-side, half) needs one more byte, with the detail in its high four
        // bits, so the length becomes 6.
        if (sink.cur_3d_structure == 8) pb[6] = UH(sink.cur_3d_detail << 4), len = 6;
    } else if (sink.ext_res) {
        pb[4] = 0x20;
        pb[5] = sink.cur_hdmi_vic;
        len = 5;
    }
    vendor_pkt.cell[2] = UH(len);
    hdmitx_packet_checksum(&vendor_pkt, len);
    hdmitx_store_packet(0x81, &vendor_pkt);
}

// The video path: the format word and the encoding's colour conversion.
void set_video_path(int format)
{
    // The encoding is applied again from sink_info[3], so a mode change keeps the one last chosen.
    sink.format = UH(format);
    hdmi_set_encoding(&record, int(sink_info[3]));
}

// --- output timing --------------------------------------------------------------------------

struct tx_setup {
    // format is the index given to edid_format_at and line is the total pixels per line. divider
    // is 2 just for 480i and 576i.
    int mode, format, line, divider;
    // True for the interlaced modes, whose EDID entries may count lines per frame or per field;
    // hdmi_find_interlaced_timing then does the lookup.
    bool interlaced_search;
};
constexpr tx_setup tx_setups[] = {
    {0, 11, 2200, 1, false}, {1, 2, 1650, 1, false}, {2, 1, 858, 1, false},    {3, 3, 2200, 1, true},
    {4, 12, 864, 1, false},  {5, 4, 858, 2, true},   {6, 15, 864, 2, true},    {7, 13, 1980, 1, false},
    {8, 14, 2640, 1, true},  {9, 24, 2640, 1, false}, {10, 25, 2750, 1, false}, {11, 26, 2640, 1, false},
    {12, 27, 2200, 1, false}, {23, 43, 3300, 1, false}, {24, 44, 3960, 1, false}, {25, 45, 3300, 1, false},
    {28, 97, 4400, 1, false}, {29, 98, 5280, 1, false}, {30, 99, 5500, 1, false}, {31, 100, 5500, 1, false},
};

struct multiplier {
    // Factors that turn a 2D timing into a 3D structure: cm scales the pixel clock, hm the
    // horizontal positions, im the line total and width, km the vertical blanking, and jm the
    // active lines.
    int structure, spare, cm, hm, im, km, jm;
};
// Structure 7 has no row, so hdmi_set_tx_timing leaves the 2D timing in place for it.
constexpr multiplier multipliers[] = {
    {0, 2, 2, 1, 1, 1, 2}, {1, 1, 2, 1, 1, 1, 2}, {2, 2, 2, 1, 1, 2, 2}, {3, 3, 2, 2, 2, 1, 1},
    {4, 2, 2, 1, 1, 1, 2}, {5, 2, 4, 1, 1, 1, 4}, {6, 3, 1, 1, 1, 1, 1}, {8, 3, 1, 1, 1, 1, 1},
};

void program_2d(int ch, int type, const edid_sink *s, int e, int format, int line, int divider)
{
    const edid_timing &t = s->timing[e];
    // Formats 4 and 15 are 480i and 576i, the two that are sent with doubled pixels.
    const bool sd_i = type == 2 && (format == 4 || format == 15);
    const UW hs_end = sd_i ? t.h_sync : t.h_sync / UW(divider);
    vout_hw_set_hsync(ch, VOUT_PATH_HDMI, 0, hs_end);
    vout_hw_set_vsync(ch, VOUT_PATH_HDMI, 0, 0, 0, 0, t.v_sync);
    // The second field's vertical sync starts half a line in: column 1100 of 2200 for 1080i60. For
    // 480i the counted line is doubled to 1716, so its half is the plain line length, 858.
    const UW col1 = sd_i ? UW(line) : UW(line / 2);
    vout_hw_set_vsync(ch, VOUT_PATH_HDMI, 1, col1, 0, col1, t.v_sync);
    // For 480i and 576i the doubling that follows undoes this division, except that an odd value
    // ends up rounded down to even: 238 becomes 119 and then 238 again, 239 also ends as 238.
    UW hstart = UW(t.h_blank - t.h_front) / UW(divider), width = UW(t.h_active) / UW(divider);
    if (sd_i) hstart *= 2, width *= 2;
    // 480i and 576i go out with each pixel sent twice: the line the window and the syncs above
    // count in is twice the line length (1716 or 1728 clocks at 27 MHz); the fields keep their lines.
    if (sd_i) {
        UW ht = 0, vt0 = 0, vt1 = 0;
        vout_hw_get_frame_size(ch, &ht, &vt0, &vt1);
        vout_hw_set_frame_size(ch, 2 * UW(line), vt0, vt1);
    }
    // The window is per field: an interlaced entry with 1080 active lines gives 540. An entry not
    // flagged interlaced is used as it stands.
    const UW lines = t.interlaced ? t.v_active / 2u : t.v_active;
    const UW vstart = UW(t.v_blank - t.v_front);
    vout_hw_set_active_win(ch, hstart, hstart + width - 1, vstart, vstart + lines - 1);
    // The interlaced formats need a window for the second field as well, equally high but one line
    // lower.
    if (format == 3 || format == 4 || format == 14 || format == 15)
        vout_hw_set_active_win_field1(ch, hstart, hstart + width - 1, vstart + 1, vstart + lines);
}

void program_3d(int ch, const edid_format &f, const multiplier &m, UW pclk)
{
    // Frame packing has cm 2, so 1080p24 goes from 74.25 MHz to 148.5 MHz.
    if (m.cm != 1) hal_set_vout_clock_freq(pclk * UW(m.cm));
    const UW ht = f.h_total, vt = f.v_total, hb = f.h_sync_bp, ha = f.h_active, va = f.v_active;
    UW vb = f.v_sync_bp;
    const bool il = f.flags & EDID_FMT_INTERLACED;
    UW F, e, G, C = 0;
    if (!il) {
        F = vt, e = vt, G = va + vb - 1;
    } else {
        // An odd total splits unevenly: 1125 lines give fields of 562 and 563.
        F = (vt - 1) / 2, e = F + 1, C = va / 2 + vb, G = C - 1;
    }
    // Scaled only now, because G above is the last active line of the 2D frame and needs the
    // unscaled blanking.
    vb *= UW(m.km);
    UW M;
    if (m.jm == 1) {
        // The rows with jm 1 also have km 1, so this is G itself.
        M = G * UW(m.km * m.km);
    } else {
        const UW N = (F - va) + va * UW(m.jm);
        if (m.structure == 0) {
            // Frame packing puts one blanking interval between the two views. With vt 1125, va
            // 1080 and vb 41, N is 45 + 2160 = 2205 and F becomes 2250, twice the 2D total; M is
            // 2245, so the window from 41 to 2245 holds 2205 lines, both views and the gap.
            F = N + (F - va);
            M = N + vb - 1;
        } else {
            F = N;
            M = vb + va * UW(m.jm) - 1;
        }
    }
    vout_hw_set_hsync(ch, VOUT_PATH_HDMI, 0, UW(f.h_sync) * UW(m.hm));
    vout_hw_set_vsync(ch, VOUT_PATH_HDMI, 0, 0, 0, 0, f.v_sync);
    const UW h1 = UW(f.half_line) * UW(m.km);
    vout_hw_set_vsync(ch, VOUT_PATH_HDMI, 1, h1, 0, h1, f.v_sync);
    vout_hw_set_frame_size(ch, ht * UW(m.im), F, e);
    vout_hw_set_active_win(ch, hb * UW(m.hm), (ha + hb - 1) * UW(m.hm), vb, M);
    if (il) vout_hw_set_active_win_field1(ch, hb, hb + ha - 1, C * UW(m.km), C * UW(m.km) + va / 2 - 1);
    // Structures 6 and 8 have factors of 1 throughout, as both views share an ordinary 2D frame;
    // the control word and the mode info then stay as they are.
    if (m.cm != 1 || m.hm != 1 || m.im != 1 || m.km != 1 || m.jm != 1) {
        UW *ctrl = vout_hw_control_shadow(ch);
        *ctrl &= ~0x1fu;
        // The changes are made on a copy and handed over together at the end.
        vout_mode_info info = *vout_hw_mode_info(ch);
        if (m.im != 1) info.width = UH(ha * UW(m.im));
        if (m.jm != 1) info.height = UH(il ? va * UW(m.jm) / 2 : va * UW(m.jm));
        if (m.cm != 1) info.frame_rate = UB(info.frame_rate * m.cm);
        strncpy(info.name, "Digital 3D", sizeof info.name - 1);
        vout_hw_set_mode_info(ch, &info);
    }
}

void program_3d_vunit(const edid_format &f, const multiplier &m)
{
    // These are the codes of 1080i, 480i and 576i, whose v_active counts both fields, while the
    // transmitter is given the lines of one.
    const bool halve = f.vic == 5 || f.vic == 6 || f.vic == 7 || f.vic == 20 || f.vic2 == 21 || f.vic2 == 22;
    const UW va = halve ? f.v_active / 2u : f.v_active;
    UW lines = UW(m.jm) * va;
    // Frame packing counts the gap between the views as active: 2 x 1080 + 45 = 2205 lines for
    // 1080p24, the same height as the window in program_3d.
    if (m.structure == 0) lines += UW(f.v_front + f.v_sync + f.v_back);
    // The format's index is recovered from its address, so f must refer to the element in the
    // table itself; a copy would give a meaningless index.
    hdmitx_set_vunit_timing(int(&f - edid_format_at(0)));   // the polarity and interlace bits
    hdmitx_set_vunit(UW(f.v_front * m.km), UW(f.v_sync * m.km), UW(f.v_back * m.km), UW(f.h_front * m.hm),
                     UW(f.h_sync * m.hm), UW(f.h_back * m.hm), lines, UW(f.h_active * m.im));
}

// --- operations of the record -----------------------------------------------------------------

int op_reserved(hdmi_dev *) { return 0; }
void op_audio(hdmi_dev *d, int format, int rate) { hdmi_set_audio(d, format, rate); }
void op_stop(hdmi_dev *d, void *) { hdmi_shutdown(d); }
void op_test_mode(hdmi_dev *, int) { hdmitx_test_pattern(1); }
void op_csc_value(hdmi_dev *, int value)
{
    vout_mode_info *info = vout_hw_mode_info(HDMI_CH);
    if (info) info->scan = UB(value);
}
int op_check(hdmi_dev *d, void *) { return hdmi_check(d); }
int op_read_edid(hdmi_dev *, int segment, int offset, UB *buf)
{
    // A successful read returns edid_block_sum of the block, not a fixed 0; -1 stands for a null
    // buffer or a failed transfer.
    if (!buf || hdmitx_read_edid(segment, offset, buf, EDID_BLOCK) != 0) return -1;
    return edid_block_sum(buf);
}
int op_status(hdmi_dev *, void *) { return hdmitx_hpd_level(); }

}  // namespace

extern "C" {

edid_sink *hdmi_drv_sink(void) { return &sink; }
void hdmi_set_oversampling_source(hdmi_oversampling_fn fn) { oversampling = fn; }

int hdmi_mode_row_of(int mode, hdmi_mode_row *out)
{
    const hdmi_mode_row *r = row_of(mode);
    if (!r) return -1;
    if (out) *out = *r;
    return 0;
}

void hdmi_n_cts(int audio_class, int rate, UW *n, UW *cts)
{
    // A class outside 0 to 13 falls back to class 0, which keeps both table lookups in range.
    const int c = audio_class >= 0 && audio_class < 14 ? audio_class : 0;
    const int col = column_of_rate(rate);
    // Makes the same 48 kHz fallback as column_of_rate, so that N and CTS belong to one rate.
    const int fs = rate == 32000 || rate == 44100 || rate == 48000 || rate == 88200 || rate == 96000 ||
                           rate == 176400 || rate == 192000 ? rate : 48000;
    const UW nv = n_table[c][col];
    if (n) *n = nv;
    // CTS is clock x N / (128 x rate), in 64 bits because the products exceed 32, with the
    // fraction dropped. Class 9 at 48 kHz has N 6144, so CTS is 74250000 x 6144 / 6144000 = 74250.
    if (cts) *cts = UW(class_clock[c].num * nv / (class_clock[c].den * 128ull * UW(fs)));
}

int hdmi_drv_init_zelq(void)
{
    // Operations not assigned below, op11 and op12 among them, stay null, and the registry answers
    // -1 for them.
    memset(&record, 0, sizeof record);
    strncpy(record.name, "ZELV", sizeof record.name - 1);
    record.id = HDMI_CH;
    record.output_type = 2;
    record.ops.reserved = op_reserved;
    record.ops.set_mode = hdmi_set_mode;
    record.ops.audio = op_audio;
    record.ops.stop = op_stop;
    record.ops.test_mode = op_test_mode;
    record.ops.csc_value = op_csc_value;
    record.ops.check = op_check;
    record.ops.read_edid = op_read_edid;
    record.ops.encoding = hdmi_set_encoding;
    record.ops.status = op_status;
    record.ops.caps_3d = hdmi_get_3d_caps;
    record.sink = &sink;
    record.sink_info = reinterpret_cast<const UB *>(sink_info);
    const T_CMTX m = {0, 0};
    const ER_ID id = acre_mtx(&m);
    if (id <= 0) log_printf("hdmi_drv_init_zelq : cannot create mutex");
    mutex_id = id > 0 ? id : 0;
    record.mutex = short(mutex_id);
    // Created once only: a second handler would count ticks in the same variables and shorten the
    // debounce.
    if (!monitor_id) {
        const T_CCYC c = {TA_STA, 0, reinterpret_cast<FP>(monitor_tick), 30, 0};
        log_printf("HDMI use cyclic timer mode(2) to detect HPD and RX Sense");
        const ER_ID cid = acre_cyc(&c);
        if (cid > 0) monitor_id = cid;
    }
    hdmitx_ddc_init();
    hdmitx_clock(0);
    hdmitx_phy_off();
    edid_sink_clear(&sink);
    memset(sink_info, 0, sizeof sink_info);
    active = false;
    // The registry takes a copy here, so the record has to be complete by this point, the mutex id
    // included.
    if (hdmi_dev_register(HDMI_CH, &record) != 0) return -1;
    sink.result = EDID_UNREAD;
    return 0;
}

// The registry's slot of the record keeps the listeners: a fifth is refused there.
int hdmi_add_listener(hdmi_dev *dev, hdmi_listener_fn fn)
{
    // Only the registry's own slot is accepted, since call_listeners looks nowhere else; a
    // listener stored in a copy of the record would not be called.
    if (!dev || !fn || hdmi_dev_get(dev->id) != dev) return -1;
    return hdmi_dev_add_listener(dev->id, fn);
}

int hdmi_remove_listener(hdmi_dev *dev, hdmi_listener_fn fn)
{
    if (!dev) return -1;
    for (int i = 0; i < HDMI_DEV_LISTENERS; i++) {
        hdmi_listener_fn cur;
        memcpy(&cur, &dev->listeners[i], sizeof cur);
        // The loop goes on after a match, so a function added twice is removed by one call. One
        // that is not found still gives 0.
        if (cur == fn) memset(&dev->listeners[i], 0, sizeof cur);
    }
    return 0;
}

UH hdmi_set_encoding(hdmi_dev *, int encoding)
{
    if (encoding == 1) log_printf("Use YCBCR444 pixel encoding and color space");
    else if (encoding == 2) log_printf("Use YCBCR422 pixel encoding and color space");
    else log_printf("Use RGB pixel encoding and color space");
    // Values other than 1 and 2 are treated as RGB.
    const int enc = encoding == 1 || encoding == 2 ? encoding : 0;
    // RGB: the BT.709 conversion to full-range RGB; YCbCr: passed through, limited range.
    if (enc == 0) vout_hw_set_csc(HDMI_CH, VOUT_PATH_HDMI, 0, 1);
    else vout_hw_set_csc(HDMI_CH, VOUT_PATH_HDMI, 4, 3);
    // build_avi reads this word, so the AVI InfoFrame and the colour conversion agree only if the
    // packet is built afterwards.
    sink_info[3] = UW(enc);
    // The returned code is not the stored encoding: RGB gives 1, 4:4:4 gives 0 and 4:2:2 gives 2.
    return UH(enc == 1 ? 0 : enc == 2 ? 2 : 1);
}

UW hdmi_get_3d_caps(hdmi_dev *, int mode, int aspect)
{
    const int vic = vic_of(mode, aspect);
    if (!vic) return 0;
    // The result has the preset's details in the upper 16 bits and one bit per 3D structure in the
    // lower 16: structures 0 and 6 give 0x0041. A mode without a video code or a matching preset
    // gives 0, no 3D.
    for (const edid_preset &p : sink.preset)
        if (p.vic == vic) return UW(p.details) << 16 | p.structures;
    return 0;
}

void hdmi_shutdown(hdmi_dev *)
{
    log_printf("Zelv HDMI shutdown");
    power_down();
    lock();
    // This state is what makes the next hdmi_check power up and read the EDID again.
    sink.result = EDID_UNREAD;
    active = false;
    unlock();
}

int hdmi_check(hdmi_dev *dev)
{
    if (!active) edid_sink_clear(&sink);
    sink.vout = UB(dev ? dev->id : HDMI_CH);
    // An earlier result is reused: a good EDID on an HDMI cable gives 0, anything else -1, unless
    // the read below replaces it.
    int rc = sink.result == EDID_OK && sink.cable == HDMI_CABLE_HDMI ? 0 : -1;
    if (sink.result == EDID_UNREAD) {
        rc = hdmitx_power_on();
        if (rc == 0) {
            rc = hdmitx_hotplug_edid_sequence(&sink, 0);
            if (sink.result == EDID_HOTPLUG_FAILED) {
                log_printf("EDID fail, shutdown HDMI");
                log_printf("Zelv HDMI shutdown");
                power_down();
                lock();
                active = false;
                // Going back to the unread state lets the next check try again. Other EDID errors
                // stay in sink with active set, so later checks report them without another read.
                sink.result = EDID_UNREAD;
                unlock();
            } else {
                active = true;
            }
        }
    }
    // Each check puts the encoding back to RGB.
    hdmi_set_encoding(dev, 0);
    UW mask = edid_build_capabilities(&sink, nullptr);
    if (rc != 0) {
        log_printf("HDMI EDID parsing failed!!");
        log_printf("hdmi cable Error code = 0x%x", unsigned(sink.cable));
        log_printf("dev info error code = 0x%x", unsigned(sink.result));
        log_printf("Warning message!");
        print_cable(sink.cable);
        print_result(sink.result);
        // The fallback adds SD modes to the mask, so sink_info can still offer a mode although the
        // check returns an error.
        mask = edid_add_sd_fallback(&sink, mask);
    }
    sink_info[0] = mask;
    return rc;
}

int hdmi_set_mode(hdmi_dev *dev, int word, int aspect)
{
    // The low 15 bits are the mode, bits 16 to 23 the 3D structure and bits 24 to 31 its detail;
    // the last two count only with HDMI_MODE_3D. Mode 10 in top-and-bottom is HDMI_MODE_3D |
    // 0x0006000a.
    const int m = word & 0x7fff;
    const hdmi_mode_row *r = m < 32 ? row_of(m) : nullptr;
    if (!r) {
        log_printf("HDMI mode = %s (0x%02x)", "Unknown format", unsigned(word));
        return -1;
    }
    hdmitx_power_on();
    // Stays muted until the packets are built at the end, so the sink does not present the output
    // while format and clock change.
    hdmitx_set_av_mute(1);
    dly_tsk(100);
    set_video_path(r->format);
    int rc = 0;
    // A failed sequence does not stop the output: the transmitter is started in DVI mode, without
    // an AVI InfoFrame, and the result is -2.
    if (hdmitx_hotplug_edid_sequence(&sink, UH(r->format)) != 0) {
        sink.format = UH(r->format);
        hal_set_hdmi_pixel_clock(r->pclk);
        hdmitx_restart(r->format);
        hdmitx_hdmi_mode(0);
        rc = -2;
    } else if (sink.cable == HDMI_CABLE_HDMI) {
        hal_set_hdmi_pixel_clock(r->pclk);
        hdmitx_restart(r->format);
        build_avi(m, aspect);
        if (m == 0 || m == 9) hdmitx_phy_start();
    }
    if (rc == -2) {
        // For HDMI the output is enabled at the end of hdmi_set_audio, which turns a non-HDMI
        // cable away, so the DVI path enables it here.
        hdmitx_output_enable();
        log_printf("DVI mode = %s (0x%02x)", r->name, unsigned(word));
    } else {
        log_printf("HDMI mode = %s (0x%02x)", r->name, unsigned(word));
    }
    sink.vout = UB(dev ? dev->id : HDMI_CH);
    // Cleared first, so a 2D mode does not inherit the previous mode's 3D signalling.
    sink.on_3d = 0;
    if (word & HDMI_MODE_3D) {
        const int structure = word >> 16 & 0xff, detail = word >> 24 & 0xff;
        const UW caps = hdmi_get_3d_caps(dev, m, aspect);
        // The limit of 15 matters because the bits of caps above it are details, not structures. A
        // refused structure leaves on_3d at 0, and the mode is still set with its result
        // unchanged.
        if (structure > 15 || !(caps >> structure & 1)) {
            log_printf("The 3D struct format is not support");
        } else if (structure == 8 && detail <= 7) {
            sink.cur_3d_structure = 8, sink.cur_3d_detail = UB(detail), sink.on_3d = 1;
        } else if (structure == 6 || structure == 0) {
            // Top-and-bottom, and frame packing (whose timing the mode set programs): the sink is
            // told the structure in the vendor-specific InfoFrame, or it takes the frame for 2D.
            sink.cur_3d_structure = UB(structure), sink.cur_3d_detail = 0, sink.on_3d = 1;
        }
    }
    if (m >= 28 && m <= 31) {
        sink.ext_res = 1;
        // Modes 28 to 31 become HDMI video codes 1 to 4.
        sink.cur_hdmi_vic = UB(m - 27);
    } else {
        sink.ext_res = 0;
    }
    build_vendor();
    hdmitx_set_av_mute(0);
    return rc;
}

int hdmi_set_audio(hdmi_dev *, int allocation, int rate)
{
    // Checked before muting, so this early return leaves the mute state alone.
    if (sink.cable != HDMI_CABLE_HDMI) return -1;
    hdmitx_set_av_mute(1);
    if (rate != 32000 && rate != 44100 && rate != 48000)
        log_printf("ZQ5 support 32kHz, 44.1kHz, 48kHz sample freq only !");
    UW n, cts;
    // The audio class must already match the video clock; hdmi_registry_set_mode stores it before
    // it calls this.
    hdmi_n_cts(int(sink_info[2]), rate, &n, &cts);
    // The clock regeneration packet is held back while N and CTS change, so the sink does not get
    // a mixed pair.
    hdmitx_acr_packet(0);
    hdmitx_set_n_cts(n, cts);
    hdmitx_acr_packet(1);
    // With no source set the ratio is 0, which matches no case: the I2S set-up is skipped, but the
    // InfoFrames are still written and the output enabled.
    const int ratio = oversampling ? oversampling(rate) : 0;
    if (!oversampling) log_printf("audio_get_oversampling: not built");
    int code = -1;
    switch (ratio) {
    case 128: code = 0; break;
    case 256: code = 1; break;
    case 384: code = 2; break;
    case 512: code = 3; break;
    case 768: code = 4; break;
    default: break;
    }
    // An allocation outside the table counts as 0 channels, which the InfoFrame code below turns
    // into 2.
    const int nch = allocation >= 0 && allocation < 32 ? channels_of_allocation[allocation] : 0;
    if (code < 0) {
        log_printf("Unknown audio sample rate = %d", ratio);
    } else {
        hdmitx_audio_clock_code(code);
        log_printf("audio over sample rate = %d", ratio);
        hdmitx_sample_layout(nch > 2);
        hdmitx_copy_i2s_format();
        hdmitx_audio_fifo_reset();
        // Each I2S input carries two channels: 2 channels use one input, 6 use three, and 7 or 8
        // use all four.
        const int inputs = nch >= 7 ? 4 : nch >= 5 ? 3 : nch >= 3 ? 2 : nch == 2 ? 1 : 0;
        if (inputs == 0) log_printf("No audio channel count, disable all I2S chans");
        for (int i = 0; i < 4; i++) hdmitx_i2s_input(i, i < inputs);
        hdmitx_audio_fifo_run(inputs > 0);
        const UW fs_code = rate == 48000 ? 2 : rate == 44100 ? 0 : rate == 32000 ? 3 : 0;
        hdmitx_set_channel_status(fs_code << 24, 0);
    }
    hdmi_packet_buf audio = {};
    audio.cell[0] = 0x84, audio.cell[1] = 1, audio.cell[2] = 10;
    if (nch < 2) {
        log_printf("Audio channels support 2, 4, 6, or(8) channels only!");
        log_printf("Set to 2 channels!");
        audio.cell[5] = 1;
        audio.cell[8] = 0;
    } else {
        // The field is the channel count minus one, after rounding up to 2, 4, 6 or 8: 5 channels
        // are announced as 6, value 5.
        audio.cell[5] = UH(nch == 2 ? 1 : nch <= 4 ? 3 : nch <= 6 ? 5 : 7);
        audio.cell[8] = UH(allocation);
    }
    hdmitx_packet_checksum(&audio, 10);
    hdmitx_store_packet(0x84, &audio);
    build_vendor();
    hdmitx_flush_packets();
    hdmitx_set_packet_send(0x83, HDMI_SEND_STOP);   // no SPD InfoFrame: its texts are empty
    hdmitx_mark_packets_written();
    hdmitx_output_enable();
    hdmitx_set_av_mute(0);
    return 0;
}

int hdmi_find_interlaced_timing(int, int format)
{
    const edid_format *f = edid_format_at(format);
    if (!f) return -2;
    // For 1080i the three searches look for 1080 lines flagged interlaced, 540 lines not flagged,
    // and 540 lines flagged.
    int i = edid_find_timing(&sink, f->h_active, f->v_active, f->h_front, 1);
    if (i >= 0) return i;
    i = edid_find_timing(&sink, f->h_active, f->v_active / 2, f->h_front, 0);
    if (i >= 0) return i;
    i = edid_find_timing(&sink, f->h_active, f->v_active / 2, f->h_front, 1);
    if (i >= 0) {
        // The entry is changed in sink to whole-frame lines, 540 to 1080, because program_2d
        // halves flagged entries. The next lookup then succeeds at the first search.
        if (sink.cable < 17) sink.timing[i].v_active = UH(sink.timing[i].v_active * 2);
        return i;
    }
    return -2;
}

int hdmi_set_tx_timing(int ch, int word)
{
    const int m = word & 0x7fff;
    const tx_setup *su = nullptr;
    for (const tx_setup &t : tx_setups)
        if (t.mode == m) su = &t;
    if (!su) return -1;
    const edid_format *f = edid_format_at(su->format);
    if (!f) return -1;
    const int e = su->interlaced_search ? hdmi_find_interlaced_timing(ch, su->format)
                                        : edid_find_timing(&sink, f->h_active, f->v_active, f->h_front, 0);
    // -2 means no matching timing or a cable code above 16, and nothing has been programmed yet;
    // -1 above means an unknown mode.
    if (e < 0 || sink.cable > 16) return -2;
    // The 2D timing goes in first even for 3D. The 3D part overwrites it, and where that part
    // gives up with a message, the 2D timing remains and the result is still 0.
    program_2d(ch, 2, &sink, e, su->format, su->line, su->divider);
    if (word & HDMI_MODE_3D) {
        log_printf("Set TX 3D timing.");
        log_printf("vout_mode = %x", unsigned(m));
        const int structure = word >> 16 & 0xff, detail = word >> 24 & 0xff;
        if (structure >= 9) {
            log_printf("Wrong video 3D struct values!");
            return 0;
        }
        if (detail >= 8) {
            log_printf("Wrong video 3D detail values!");
            return 0;
        }
        const multiplier *row = nullptr;
        for (const multiplier &x : multipliers)
            if (x.structure == structure) row = &x;
        if (!row) {
            log_printf("Get VOUT 2D to 3D multiple fail!");
            return 0;
        }
        const hdmi_mode_row *mr = row_of(m);
        program_3d(ch, *f, *row, mr ? mr->pclk : 0);
        program_3d_vunit(*f, *row);
    }
    return 0;
}

int hdmi_registry_set_mode(int ch, int word, int aspect)
{
    hdmi_dev *d = hdmi_dev_get(ch);
    if (!d || !d->ops.set_mode) return -1;
    const int m = word & 0x7fff;
    const int rc = vout_digital_set_mode(ch, m, 0, 0, d->output_type);
    if (rc != 0) return rc;
    const hdmi_mode_row *r = row_of(m);
    if (r) vout_hw_set_output_bit5(ch, r->polarity);
    // Stored ahead of the audio step, which takes N and CTS from this class.
    sink_info[2] = r ? r->audio_class : 0;
    // Must precede the timing step, which searches the sink this call passes to the EDID sequence.
    // Its result is not used, so a return of -2 for DVI does not end the mode change here.
    d->ops.set_mode(d, word, aspect);
    const int t = hdmi_set_tx_timing(ch, word);
    if (t != 0) return t;
    // Audio starts as allocation 0, two channels, at 48 kHz.
    if (sink.cable == HDMI_CABLE_HDMI && d->ops.audio) d->ops.audio(d, 0, 48000);
    // Copied after the timing step, so the size, rate and name that program_3d may have set are
    // kept.
    vout_mode_info info = *vout_hw_mode_info(ch);
    info.mode_id = UH(m);
    info.option = 0;
    info.zero = 0;
    info.aspect = UH(aspect);
    vout_hw_set_mode_info(ch, &info);
    return 0;
}

int vout_register_hdmi(void)
{
    hdmi_drv_init_zelq();
    return 0;
}

int hdmi_dev_ctrl(int ch, int value) { return hdmi_dev_test_mode(ch, value); }
const UW *vout_db_regs(void) { return dsp_vout_display_image(HDMI_CH); }

}  // extern "C"
