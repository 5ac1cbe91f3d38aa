// The digital output device (see vout_digital.h): one table row per video mode.
#include "vout/vout_digital.h"

#include <string.h>

#include <arch/hal.h>

#include "core/print.h"
#include "vout/vout_hw.h"

namespace {

// Fields of the output-control record (vout_hw_get_output_ctrl) the device sets.
enum : unsigned {
    // These are positions in the record, not bit numbers: bit 19 sits at index 2, which pushes
    // bits 2 to 5 up to indices 3 to 6.
    OC_BIT0 = 0, OC_BIT1 = 1, OC_BIT19 = 2, OC_BIT2 = 3, OC_BIT3 = 4, OC_BIT4 = 5, OC_BIT5 = 6, OC_MODE = 16,
};
// Turns a register bit number into its record index, so bit 2 gives index 3. Loops over the low
// bits must go through it.
constexpr unsigned oc_low_bits[6] = {OC_BIT0, OC_BIT1, OC_BIT2, OC_BIT3, OC_BIT4, OC_BIT5};

constexpr UW CTRL_CODE = 0x1fu, CTRL_INTERLACED = 1u << 5;
// Cleared for the modes that run with code 0: control bits 25, 26, 5 and 6.
constexpr UW CTRL_CODE0_CLEAR = 0x06000060u;

// The four values of one vout_hw_set_vsync call: a and b share the first register word, c and d
// the second.
struct vsync {
    UW a, b, c, d;
};

struct mode_row {
    const char *name;
    int clock_id;
    UW code;
    bool interlaced;
    UW output_mode;
    UB low_bits;   // register 0x024 bits 0-5
    UW htotal, vtotal0, vtotal1;
    UW hsync_start, hsync_end;
    vsync vs0, vs1;   // vs1 only for interlaced modes
    UW col0, col1, line0, line1, f1_line0, f1_line1;
    UH width, height, field_lines, aspect;
    UB rate, format;
    UW csc_matrix, csc_clamp;
    bool code0;   // the control bits of CTRL_CODE0_CLEAR cleared
};

// The leftmost character is bit 0, the reverse of a written binary number: "001010" sets bits 2
// and 4 and gives 0x14. The string needs six characters.
constexpr UB bits(const char *s) { return UB((s[0] - '0') | (s[1] - '0') << 1 | (s[2] - '0') << 2 | (s[3] - '0') << 3 | (s[4] - '0') << 4 | (s[5] - '0') << 5); }

constexpr vsync V0 = {0, 0, 0, 1};
constexpr vsync V601 = {0, 0, 1, 0};
constexpr vsync NONE = {0, 0, 0, 0};
constexpr UH A169 = 0x1009, A43 = 0x0403;

// The 4K rows take the totals of the published 3840 x 2160 and 4096 x 2160 timings (4400, 5280,
// 5500, 5500), on which their active windows end on the last column and their rates come out.
constexpr mode_row modes[] = {
    [0] = {"Digital HDTV 1080P", 0, 10, false, 5, bits("001010"), 2200, 1125, 1125, 0, 1, V0, NONE, 280, 2199, 41, 1120, 0, 0, 1920, 1080, 1080, A169, 1, 1, 4, 2, false},
    [1] = {"Digital HDTV 720P", 1, 5, false, 5, bits("001010"), 1650, 750, 750, 0, 1, V0, NONE, 300, 1579, 25, 744, 0, 0, 1280, 720, 720, A169, 1, 1, 4, 2, false},
    [2] = {"Digital TV 480P", 2, 2, false, 5, bits("001010"), 858, 525, 525, 0, 1, V0, NONE, 122, 841, 36, 515, 0, 0, 720, 480, 480, 0, 1, 1, 4, 2, false},
    [3] = {"Digital HDTV 1080I", 3, 7, true, 5, bits("001010"), 2200, 562, 563, 0, 1, V0, V0, 234, 2153, 21, 560, 21, 560, 1920, 1080, 540, A169, 0, 1, 4, 2, false},
    [4] = {"Digital TV 576P", 4, 4, false, 5, bits("001010"), 864, 625, 625, 0, 1, V0, NONE, 132, 851, 44, 619, 0, 0, 720, 576, 576, 0, 50, 1, 4, 2, false},
    [5] = {"Digital TV 525I", 5, 1, true, 5, bits("001010"), 858, 262, 263, 16, 17, {16, 3, 20, 3}, {445, 3, 449, 3}, 138, 857, 21, 260, 22, 261, 720, 480, 240, A43, 0, 1, 1, 3, false},
    [6] = {"Digital TV 625I", 6, 3, true, 5, bits("001010"), 864, 312, 313, 12, 13, {12, 3, 16, 3}, {444, 3, 448, 3}, 144, 863, 21, 308, 22, 309, 720, 576, 288, A43, 25, 1, 1, 3, false},
    [7] = {"Digital HDTV 720P", 7, 6, false, 5, bits("001010"), 1980, 750, 750, 0, 1, V0, NONE, 300, 1579, 25, 744, 0, 0, 1280, 720, 720, A169, 50, 1, 4, 2, false},
    [8] = {"Digital HDTV 1080I", 8, 8, true, 5, bits("001010"), 2640, 562, 563, 0, 1, V0, {1320, 0, 1320, 1}, 234, 2153, 21, 560, 21, 560, 1920, 1080, 540, A169, 25, 1, 4, 2, false},
    [9] = {"Digital HDTV 1080P50", 9, 11, false, 5, bits("001010"), 2640, 1125, 1125, 0, 1, V0, NONE, 280, 2199, 41, 1120, 0, 0, 1920, 1080, 1080, A169, 50, 1, 4, 2, false},
    [10] = {"Digital HDTV 1080P24", 10, 12, false, 5, bits("001010"), 2750, 1125, 1125, 0, 1, V0, NONE, 830, 2749, 41, 1120, 0, 0, 1920, 1080, 1080, A169, 24, 1, 4, 2, false},
    [11] = {"Digital HDTV 1080P25", 11, 13, false, 5, bits("001010"), 2640, 1125, 1125, 0, 1, V0, NONE, 720, 2639, 41, 1120, 0, 0, 1920, 1080, 1080, A169, 25, 1, 4, 2, false},
    [12] = {"Digital HDTV 1080P30", 12, 14, false, 5, bits("001010"), 2200, 1125, 1125, 0, 1, V0, NONE, 280, 2199, 41, 1120, 0, 0, 1920, 1080, 1080, A169, 30, 1, 4, 2, false},
    [13] = {"Digital HDTV 1080I", 13, 7, true, 5, bits("001010"), 2200, 562, 563, 0, 1, {0, 0, 2199, 0}, {1320, 0, 1320, 1}, 234, 2153, 21, 560, 21, 560, 1920, 1080, 540, A169, 24, 1, 4, 2, false},
    [14] = {"Digital HDTV 1080I", 13, 7, true, 5, bits("001010"), 2200, 562, 563, 0, 1, {0, 0, 2199, 0}, {1320, 0, 1320, 1}, 234, 2153, 21, 560, 21, 560, 1920, 1080, 540, A169, 24, 1, 4, 2, false},
    [15] = {}, [16] = {}, [17] = {}, [18] = {}, [19] = {}, [20] = {},
    [21] = {"Digital TV 525I of 601 8 bits format", 5, 1, true, 7, bits("001010"), 1716, 262, 263, 0, 1, V601, V601, 276, 1715, 20, 259, 21, 260, 720, 480, 240, A43, 0, 2, 1, 3, false},
    [22] = {"Digital TV 625I of 601 8 bits format", 6, 3, true, 7, bits("001000"), 1728, 312, 313, 0, 1, V601, V601, 288, 1727, 22, 309, 23, 310, 720, 576, 288, A43, 25, 2, 1, 3, false},
    [23] = {"Digital HDTV 720P24", 23, 0, false, 5, bits("111010"), 3300, 750, 750, 0, 1, V0, NONE, 300, 1579, 25, 744, 0, 0, 1280, 720, 720, A169, 24, 1, 4, 2, true},
    [24] = {"Digital HDTV 720P25", 24, 0, false, 5, bits("111010"), 3960, 750, 750, 0, 1, V0, NONE, 300, 1579, 25, 744, 0, 0, 1280, 720, 720, A169, 25, 1, 4, 2, true},
    [25] = {"Digital HDTV 720P30", 25, 0, false, 5, bits("111010"), 3300, 750, 750, 0, 1, V0, NONE, 300, 1579, 25, 744, 0, 0, 1280, 720, 720, A169, 30, 1, 4, 2, true},
    [26] = {}, [27] = {},
    [28] = {"Digital HDMI EXT MODE 4KX2KP30", 28, 0, false, 5, bits("001010"), 4400, 2250, 2250, 0, 88, {0, 0, 0, 10}, NONE, 560, 4399, 90, 2249, 0, 0, 3840, 2160, 2160, A169, 30, 1, 4, 2, true},
    [29] = {"Digital HDMI EXT MODE 4KX2KP25", 29, 0, false, 5, bits("001010"), 5280, 2250, 2250, 0, 88, {0, 0, 0, 10}, NONE, 1440, 5279, 90, 2249, 0, 0, 3840, 2160, 2160, A169, 25, 1, 4, 2, true},
    [30] = {"Digital HDMI EXT MODE 4KX2KP24", 30, 0, false, 5, bits("001010"), 5500, 2250, 2250, 0, 88, {0, 0, 0, 10}, NONE, 1660, 5499, 90, 2249, 0, 0, 3840, 2160, 2160, A169, 24, 1, 4, 2, true},
    [31] = {"Digital HDMI EXT MODE 4KX2KP24 SMPTE", 31, 0, false, 5, bits("001010"), 5500, 2250, 2250, 0, 88, {0, 0, 0, 10}, NONE, 1404, 5499, 90, 2249, 0, 0, 4096, 2160, 2160, A169, 24, 1, 4, 2, true},
};
// Spans the empty rows as well. Those have a null name, and vout_digital_set_mode uses that to
// refuse them.
constexpr int mode_count = int(sizeof modes / sizeof modes[0]);

// The BT.656 variants of modes 5 and 6.
constexpr mode_row bt656_525 = {"Digital TV 525I of BT656 format", 5, 1, true, 4, bits("001000"), 1716, 262, 263, 0, 1, V601, V601, 276, 1715, 20, 259, 21, 260, 720, 480, 240, A43, 0, 2, 1, 3, false};
constexpr mode_row bt656_625 = {"Digital TV 625I", 6, 3, true, 4, bits("001000"), 1728, 312, 313, 0, 1, V601, V601, 288, 1727, 22, 309, 23, 310, 720, 576, 288, A43, 25, 2, 1, 3, false};

// Pixel clock in Hz. It has to fit the row's totals: id 24 gives 74250000 / (3960 x 750) = 25
// frames a second. The custom clock counts only for an id without a case of its own, and a custom
// clock of 0 falls back to 27 MHz.
UW clock_of(int id, UW custom)
{
    switch (id) {
    case 0: return 148351648;
    case 1: case 3: case 12: return 74175824;
    case 2: case 4: case 5: case 6: return 27000000;
    case 7: case 8: case 10: case 11: case 13: case 24: case 25: return 74250000;
    case 9: return 148500000;
    case 23: return 59340659;
    case 28: case 30: return 296703000;
    case 29: case 31: return 297000000;
    default: return custom ? custom : 27000000;
    }
}

// The flag byte of the mode information: the device's bit for the path, the others kept.
void mark_path(vout_mode_info &m, int path) { m.flags = UB(m.flags | (path == VOUT_PATH_HDMI ? 4u : 1u)); }

// Reads the whole record back and changes only the mode and the six low bits, so the remaining
// output-control and polarity fields keep their values when it is written.
void output_fields(int vout, UW mode, UB low)
{
    UW *oc = vout_hw_get_output_ctrl(vout);
    oc[OC_MODE] = mode;
    for (unsigned b = 0; b < 6; b++) oc[oc_low_bits[b]] = (low >> b) & 1u;
    vout_hw_set_output_ctrl(vout, oc);
}

// Loads one row into an output. vout must be a valid output number, because the shadow pointers
// fetched here are used without a test. mode_id only selects the extra steps for modes 5, 6 and
// 22; the BT.656 variants pass -1 to stay clear of them.
void program(int vout, int path, const mode_row &r, int mode_id)
{
    vout_digital_set_clock(vout, r.clock_id, 0);
    // Points into the register shadow, so edits through it do not reach the hardware by
    // themselves. The word goes out with the next control register write, such as the one in
    // vout_hw_enable.
    UW *ctrl = vout_hw_control_shadow(vout);
    // Works on a copy that starts from the current information, so flag bits set earlier survive,
    // and stores it in one go at the end.
    vout_mode_info info = *vout_hw_mode_info(vout);
    vout_hw_set_path_enable(vout, path, 1);
    *ctrl = (*ctrl & ~(CTRL_CODE | CTRL_INTERLACED)) | (r.interlaced ? CTRL_INTERLACED : 0) | (r.code & CTRL_CODE);
    // Bit 26 is the lock enable the software PLL tests in output 0's control word, so such a mode
    // on output 0 also idles the loop that steers the vout clock.
    if (r.code0) *ctrl &= ~CTRL_CODE0_CLEAR;
    output_fields(vout, r.output_mode, r.low_bits);
    mark_path(info, path);
    vout_hw_set_frame_size(vout, r.htotal, r.vtotal0, r.vtotal1);
    vout_hw_set_hsync(vout, path, r.hsync_start, r.hsync_end);
    vout_hw_set_vsync(vout, path, 0, r.vs0.a, r.vs0.b, r.vs0.c, r.vs0.d);
    if (r.interlaced) vout_hw_set_vsync(vout, path, 1, r.vs1.a, r.vs1.b, r.vs1.c, r.vs1.d);
    vout_hw_set_active_win(vout, r.col0, r.col1, r.line0, r.line1);
    if (r.interlaced) vout_hw_set_active_win_field1(vout, r.col0, r.col1, r.f1_line0, r.f1_line1);
    vout_hw_set_csc(vout, VOUT_PATH_DIGITAL, r.csc_matrix, r.csc_clamp);
    // Must come after output_fields: it rewrites the output mode with the same 5, and adds the
    // clock pattern of kind 1 and the two 3-bit fields, which the rows do not carry.
    if (mode_id == 5 || mode_id == 6) vout_hw_set_digital_mode(vout, 1, 5, 0, 3, 0);
    // This call clears the low five control bits, so the code 3 taken from the row does not remain
    // for mode 22.
    if (mode_id == 22) vout_hw_set_timing_extra(vout, 0x16, 0x135, 0x120);
    info.width = r.width;
    info.height = r.height;
    info.field_lines = r.field_lines;
    info.aspect = r.aspect;
    info.frame_rate = r.rate;
    info.scan = r.format;
    // strncpy leaves no terminator when the name fills the space, hence the explicit zero on the
    // next line.
    strncpy(info.name, r.name, sizeof info.name - 1);
    info.name[sizeof info.name - 1] = 0;
    vout_hw_set_mode_info(vout, &info);
}

}  // namespace

// Output 1 runs from the vout clock and any other number from the LCD clock. Id -1 has no case in
// clock_of, so it is the way to ask for custom_hz.
extern "C" int vout_digital_set_clock(int vout, int clock_id, UW custom_hz)
{
    const UW hz = clock_of(clock_id, custom_hz);
    if (vout == 1) hal_set_vout_clock_freq(hz);
    else hal_set_lcd_clock_freq(hz);
    return 0;
}

extern "C" int vout_digital_set_bt656_525i(int vout, int path)
{
    program(vout, path, bt656_525, -1);
    return 0;
}

extern "C" int vout_digital_set_bt656_625i(int vout, int path)
{
    program(vout, path, bt656_625, -1);
    return 0;
}

// The unnamed third argument is ignored. format matters for modes 5 and 6, where non-zero picks
// the BT.656 variant, and for the message of modes 18 and 20.
extern "C" int vout_digital_set_mode(int vout, int mode, int, int format, int path)
{
    // Tested before the table look-up because rows 18 and 20 are empty: these two modes report
    // success with nothing programmed, where any other empty row gives -1.
    if (mode == 18 || mode == 20) {
        if (format) log_printf(mode == 18 ? "Not available for 480p bt656 8bits mode" : "Not available for 576p bt656 8bits mode");
        return 0;
    }
    if (mode < 0 || mode >= mode_count || !modes[mode].name) {
        log_printf("Format %d is not supported", mode);
        return -1;
    }
    if (format && mode == 5) return vout_digital_set_bt656_525i(vout, path);
    if (format && mode == 6) return vout_digital_set_bt656_625i(vout, path);
    program(vout, path, modes[mode], mode);
    return 0;
}

namespace {

// The RGB and YCbCr LCD set-ups on the digital path at the panel's clock.
// bit19: 1 or 0, or -1 to keep it.
void lcd_setup(int vout, UW custom_hz, UW code, bool interlaced, UW output_mode, int bit19, UB low, bool csc)
{
    // The id -1 makes custom_hz count, with 27 MHz in its place when it is 0.
    vout_digital_set_clock(vout, -1, custom_hz);
    // The control bits are edited in the shadow before the path is enabled, so the register write
    // made by vout_hw_set_path_enable carries both changes.
    UW *ctrl = vout_hw_control_shadow(vout);
    *ctrl = (*ctrl & ~(CTRL_CODE | CTRL_INTERLACED)) | (interlaced ? CTRL_INTERLACED : 0) | code;
    vout_hw_set_path_enable(vout, VOUT_PATH_DIGITAL, 1);
    UW *oc = vout_hw_get_output_ctrl(vout);
    oc[OC_MODE] = output_mode;
    if (bit19 >= 0) oc[OC_BIT19] = UW(bit19);
    for (unsigned b = 0; b < 6; b++) oc[oc_low_bits[b]] = (low >> b) & 1u;
    vout_hw_set_output_ctrl(vout, oc);
    if (csc) vout_hw_set_csc(vout, VOUT_PATH_DIGITAL, 2, 3);
    // Changes the live record directly, and only its flags: size, rate and name stay those of the
    // mode set before. Frame size, syncs and windows are not set here either;
    // vout_lcd_apply_timing supplies them afterwards.
    mark_path(*vout_hw_mode_info(vout), VOUT_PATH_DIGITAL);
}

}  // namespace

// Scan 2 is progressive and any other value interlaced. The unnamed argument is ignored.
extern "C" int vout_digital_set_lcd_rgb(int vout, int scan, int, UW custom_hz)
{
    lcd_setup(vout, custom_hz, 0, scan != 2, 5, 1, bits("001000"), true);
    return 0;
}

// Differs from vout_digital_set_lcd_rgb only in output mode, 6 in place of 5.
extern "C" int vout_digital_set_lcd_rgb_alt(int vout, int scan, int, UW custom_hz)
{
    lcd_setup(vout, custom_hz, 0, scan != 2, 6, 1, bits("001000"), true);
    return 0;
}

// Interlaced for every scan value. Codes 1 and 3 and output mode 4 are those of the 525I and 625I
// BT.656 rows. Bit 19 and the colour conversion stay as they were.
extern "C" int vout_digital_set_lcd_ycc(int vout, int scan, UW custom_hz)
{
    lcd_setup(vout, custom_hz, scan == 0 ? 1 : 3, true, 4, -1, bits("001010"), false);
    return 0;
}
