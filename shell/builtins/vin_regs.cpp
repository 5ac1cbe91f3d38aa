// The video-input register decoder (see vin_regs.h): every register of the image the decoder
// knows, printed field by field under fixed labels.
#include "vin_regs.h"

#include <stddef.h>

#include <arch/hal.h>

namespace {

unsigned field(unsigned w, unsigned lo, unsigned hi) { return (w >> lo) & ((1u << (hi - lo + 1)) - 1u); }
unsigned bit(unsigned w, unsigned n) { return (w >> n) & 1u; }

// One line per set bit (or per clear bit where the texts mark it), in bit order.
void bit_lines(zelqsh_env *env, unsigned w, const char *const *lines, unsigned n)
{
    for (unsigned i = 0; i < n; i++)
        if (bit(w, i)) zelqsh_printf(env, "%s", lines[i]);
}

// One field of a register: printed with its value (fmt holds one number, the field plus add), or,
// where `one` is given, fmt as a label followed by the text the one-bit field chooses.
struct fld {
    const char *fmt;
    unsigned lo, hi;
    const char *one = nullptr, *zero = nullptr;
    unsigned add = 0;
};

template <size_t N>
void fields(zelqsh_env *env, unsigned w, const fld (&rows)[N])
{
    for (const fld &f : rows) {
        const unsigned v = field(w, f.lo, f.hi);
        if (f.one) zelqsh_printf(env, "%s%s", f.fmt, v ? f.one : f.zero);
        else zelqsh_printf(env, f.fmt, v + f.add);
    }
}

void s_control(zelqsh_env *env, unsigned w)
{
    static const char *const modes[4] = {"Undefined\n", "Slave\n", "Master\n", "Both (Master and Slave)\n"};
    static const char *const locs[4] = {"lower pixel\n", "upper pixel\n", "both lower and upper pixels\n",
                                        "both lower and upper pixels\n"};
    static const fld low[] = {
        {" Enable video input:\t\t\t%d\n", 1, 1},
        {" Enable capture window:\t\t\t%d\n", 2, 2},
        {" Valid data clock edge:\t\t\t", 3, 3, "falling edge of sensor clock\n", "rising edge of sensor clock\n"},
    };
    static const fld mid[] = {
        {" Sync mode:\t\t\t\t", 6, 6, "BT.656 (embedded sync code)\n", "BT.601 (external sync)\n"},
        {" Embedded sync code mode:\t\t", 7, 7, "ITU-656 style (full-data range)\n", "ITU-656 style (8-bits)\n"},
    };
    static const fld high[] = {
        {" VSYNC polarity:\t\t\t", 10, 10, "Active-Low\n", "Active-High\n"},
        {" HSYNC polarity:\t\t\t", 11, 11, "Active-Low\n", "Active-High\n"},
        {" Field 0 polarity:\t\t\tID %d\n", 12, 12},
        {" Is Sony-specific field mode:\t\t", 13, 13, "Yes\n", "No\n"},
        {" Enable BT.656 error correction:\t%d\n", 14, 14},
        {" Toggle HSYNC during VBLANK:\t\t", 15, 15, "No\n", "Yes\n"},
    };
    zelqsh_printf(env, "S_Control:\t\t\t\t0x%x\n", w);
    fields(env, w, low);
    zelqsh_printf(env, " Operating mode:\t\t\t%s", modes[field(w, 4, 5)]);
    fields(env, w, mid);
    zelqsh_printf(env, " Embedded sync code location:\t\t%s", locs[field(w, 8, 9)]);
    fields(env, w, high);
}

void s_status(zelqsh_env *env, unsigned w)
{
    static const fld rows[] = {
        {" BeginOfFrame detected:\t\t\t%d\n", 0, 0},
        {" Trigger 0:\t\t\t\t", 1, 1, "triggered\n", "no trigger\n"},
        {" Trigger 1:\t\t\t\t", 2, 2, "triggered\n", "no trigger\n"},
        {" FIFO overflow:\t\t\t\t%d\n", 3, 3},
        {" Short Line:\t\t\t\t%d\n", 4, 4},
        {" Short Frame:\t\t\t\t%d\n", 5, 5},
        {" CurrentVideoField ID:\t\t\t%d\n", 6, 8},
        {" No HSYNC detected:\t\t\t%d\n", 9, 9},
        {" No VSYNC detected:\t\t\t%d\n", 10, 10},
        {" Frame End:\t\t\t\t%d\n", 11, 11},
        {" Master Mode Frame End:\t\t\t%d\n", 12, 12},
        {" Captured Window End:\t\t\t%d\n", 13, 13},
        {" UC BT.656 errors:\t\t\t%d\n", 14, 14},
        {" Illegal Programming:\t\t\t%d\n", 15, 15},
    };
    zelqsh_printf(env, "S_Status:\t\t\t\t0x%x\n", w);
    fields(env, w, rows);
}

void geometry(zelqsh_env *env, const UW *r)
{
    static const struct { const char *fmt; unsigned word; } rows[] = {
        {"S_Vwidth:\t\t\t\t%d\n", 0x03},      {"S_Hwidth:\t\t\t\t%d\n", 0x04},      {"S_V:\t\t\t\t\t%d\n", 0x07},
        {"S_H:\t\t\t\t\t%d\n", 0x08},         {"S_MinV:\t\t\t\t\t%d\n", 0x09},      {"S_MinH:\t\t\t\t\t%d\n", 0x0a},
        {"S_VoutStart0:\t\t\t\t0x%x\n", 0x0f}, {"S_VoutStart1:\t\t\t\t0x%x\n", 0x10}, {"S_CapStartV:\t\t\t\t%d\n", 0x11},
        {"S_CapStartH:\t\t\t\t%d\n", 0x12},   {"S_CapEndV:\t\t\t\t%d\n", 0x13},     {"S_CapEndH:\t\t\t\t%d\n", 0x14},
    };
    for (const auto &row : rows) zelqsh_printf(env, row.fmt, unsigned(r[row.word]));
    zelqsh_printf(env, "\n");
}

void slvs(zelqsh_env *env, const UW *r)
{
    static const fld rows[] = {
        {" SLVS mode enable:\t\t\t%d\n", 0, 0},
        {" Sony sensor mode:\t\t\t%d\n", 1, 1},
        {" Sync code repeated on all lanes:\t%d\n", 2, 2},
        {" Sync code repeated for every 2 lanes:\t%d\n", 3, 3},
        {" Enable sync code error correction:\t%d\n", 4, 4},
        {" Enable +/-N jitter support:\t\t%d\n", 5, 5},
        {" Stall VIN when SLVS loses lock:\t%d\n", 6, 6},
        {" Apply new param at\t\t\t", 7, 7, "posedge of VSYNC\n", "start of blanking\n"},
        {" Number of active lanes:\t\t%d\n", 8, 11, nullptr, nullptr, 1},
        {" Enable VSYNC MAX counter:\t\t%d\n", 12, 12},
        {" Allow variable length HBLANK:\t\t%d\n", 13, 13},
        {" Number of code checks:\t\t\t%d\n", 14, 15},
    };
    zelqsh_printf(env, "SLVS_Control:\t\t\t\t0x%x\n", unsigned(r[0x20]));
    fields(env, r[0x20], rows);

    zelqsh_printf(env, "SLVS_SAV-to-SAV (frame width):\t\t%d\n", unsigned(r[0x21]));
    zelqsh_printf(env, "SLVS_EAV column (active frame width):\t%d\n", unsigned(r[0x22]));
    zelqsh_printf(env, "SLVS_VSYNC_MAX:\t\t\t\t%d\n", unsigned(r[0x23]));
    for (unsigned n = 0; n < 8; n++)
        zelqsh_printf(env, "SLVS_Logical_Lane_%u mapped to:\t\tPIN/physical lane %d\n", n,
                      field(r[0x24 + n / 4], 4 * (n % 4), 4 * (n % 4) + 3));

    static const char *const status[16] = {
        " [0]  receiver had locked, at least once\n",
        " [1]  receiver entered active video region\n",
        " [2]  positive edge detected on VSYNC\n",
        " [3]  negative edge detected on VSYNC\n",
        " [4]  received has seem at least one full active line input\n",
        " [5]  active frame height reached MAX value\n",
        " [6]  received new programing from idsp controller\n",
        " [7]  output stall seen\n",
        " [8]  End-of-line reached on the input\n",
        " [9]  End-of-line reached on output\n",
        " [10] Sync code match detected\n",
        " [11] Pixel capture activated\n",
        " [12] Valid pixel has been sent to VIN\n",
        " [13] Start-of-line code has been sent to VIN\n",
        " [14] End-of line pixel has been sent to VIN\n",
        " [15] An error in sync code has been corrected\n",
    };
    zelqsh_printf(env, "SLVS_Status:\t\t\t\t0x%x\n", unsigned(r[0x28]));
    bit_lines(env, r[0x28], status, 16);
    zelqsh_printf(env, "SLVS_Line_Sync_Timeout value:\t\t%d (used in variable HBLANK mode)\n", unsigned(r[0x29]));
}

void slvs_debug(zelqsh_env *env, unsigned w)
{
    static const fld rows[] = {
        {" SLVS receiver state:\t\t\t0x%x\n", 0, 1},
        {" Current VSYNC state:\t\t\t0x%x\n", 2, 2},
        {" Serial sync code mode:\t\t\t0x%x\n", 3, 3},
        {" HBLANK:\t\t\t\t0x%x\n", 4, 4},
        {" VSYNC greater than MAX:\t\t0x%x\n", 5, 5},
        {" New programing is pending:\t\t0x%x\n", 6, 6},
        {" Output Stall:\t\t\t\t0x%x\n", 7, 7},
        {" Sync Code word count:\t\t\t0x%x\n", 8, 9},
        {" Pixel Depth:\t\t\t\t0x%x\n", 10, 11},
        {" Number of Active Lanes:\t\t%d\n", 12, 15, nullptr, nullptr, 1},
    };
    zelqsh_printf(env, "SLVS_Debug:\t\t\t\t0x%x\n", w);
    fields(env, w, rows);
    zelqsh_printf(env, "\n");
}

const char *data_type_name(unsigned t)
{
    switch (t) {
    case 0x1e: return "(YUV 422 8-bit mode)\n";
    case 0x2a: return "(RAW 8-bit mode)\n";
    case 0x2b: return "(RAW 10-bit mode)\n";
    case 0x2c: return "(RAW 12-bit mode)\n";
    case 0x2d: return "(RAW 14-bit mode)\n";
    case 0x10: return "(GENERIC 8-bit NULL mode)\n";
    case 0x11: return "(GENERIC 8-bit blanking mode)\n";
    case 0x12: return "(GENERIC 8-bit embedded mode)\n";
    }
    return "(Unsupported mode)\n";
}

void mipi(zelqsh_env *env, const UW *r)
{
    static const char *const predictors[4] = {"(10-8-10) simple predictor\n", "(10-8-10) advanced predictor\n",
                                              "(12-8-12) simple predictor\n", "(12-8-12) advanced predictor\n"};
    const unsigned c0 = r[0x1a], c1 = r[0x1b];
    zelqsh_printf(env, "MIPI_Config_0:\t\t\t\t0x%x\n", c0);
    zelqsh_printf(env, "MIPI_Config_1:\t\t\t\t0x%x\n", c1);
    static const fld config0[] = {
        {" VirtualChannelSelect:\t\t\t%d\n", 0, 1},
        {" VirtualChannelMask:\t\t\t%d\n", 2, 3},
        {" MIPI Logic Enable:\t\t\t%d\n", 4, 4},
        {" MIPI HS Settle Control:\t\t%d\n", 5, 10},
    };
    static const fld config1[] = {
        {" Data Type Mask:\t\t\t0x%x\n", 8, 13},
        {" Byte Swapping (Should be YUV422):\t%d\n", 14, 14},
    };
    fields(env, c0, config0);
    if (c1 >> 15) {
        const unsigned d = field(c0, 14, 15);
        zelqsh_printf(env, " Decompression is enabled with\t\t%d %s", d, predictors[d]);
    }
    const unsigned t = field(c1, 0, 5);
    zelqsh_printf(env, " Data Type Select:\t\t\t0x%x %s", t, data_type_name(t));
    fields(env, c1, config1);

    static const char *const errors[13] = {
        " [0]  Data Lane 0 SoT (HS) Error\n",
        " [1]  Data Lane 1 SoT (HS) Error\n",
        " [2]  Data Lane 2 SoT (HS) Error\n",
        " [3]  Data Lane 3 SoT (HS) Error\n",
        " [4]  2-bit of errors detected by ECC\n",
        " [5]  1-bit of eroor corrected by ECC\n",
        " [6]  CRC error detected\n",
        " [7]  Unknown packet ID recieved\n",
        " [8]  FrameEnd & FrameStart not paired\n",
        " [9]  Data Lane 0 SoT (HS) Sync Error\n",
        " [10] Data Lane 1 SoT (HS) Sync Error\n",
        " [11] Data Lane 2 SoT (HS) Sync Error\n",
        " [12] Data Lane 3 SoT (HS) Sync Error\n",
    };
    zelqsh_printf(env, "MIPI_Error:\t\t\t\t0x%x\n", unsigned(r[0x1e]));
    bit_lines(env, r[0x1e], errors, 13);
    zelqsh_printf(env, "MIPI_CRC_ErrorFrameCount:\t\t0x%x (%d)\n", unsigned(r[0x1f]), unsigned(r[0x1f]));
    const unsigned frame = r[VIN_IMAGE_LOW + 5];
    zelqsh_printf(env, "MIPI_FrameNumber:\t\t\t0x%x (%d)\n", frame, frame);
}

// The PHY status: stop-state and high-speed signals print when set, the ultra-low-power ones
// (active low) when clear.
void mipi_phy_status(zelqsh_env *env, unsigned w)
{
    static const struct { const char *text; bool when_set; } rows[12] = {
        {" [0]  RX High Speed Clock\n", true},
        {" [1]  RX Ultra Low-Power State Clock\n", false},
        {" [2]  Clock Lane Ultra Low-Power State\n", false},
        {" [3]  Clock Lane Stop State\n", true},
        {" [4]  Data Lane 0 Ultra Low-Power State\n", false},
        {" [5]  Data Lane 0 Stop State\n", true},
        {" [6]  Data Lane 1 Ultra Low-Power State\n", false},
        {" [7]  Data Lane 1 Stop State\n", true},
        {" [8]  Data Lane 2 Ultra Low-Power State\n", false},
        {" [9]  Data Lane 2 Stop State\n", true},
        {" [10] Data Lane 3 Ultra Low-Power State\n", false},
        {" [11] Data Lane 3 Stop State\n", true},
    };
    zelqsh_printf(env, "MIPI_PHY_Status:\t\t\t0x%x\n", w);
    for (unsigned i = 0; i < 12; i++)
        if ((bit(w, i) != 0) == rows[i].when_set) zelqsh_printf(env, "%s", rows[i].text);
}

}  // namespace

extern "C" void vin_parse_input_config_for(zelqsh_env *env, UW value, UW mipi_on, UW v, UW s)
{
    const unsigned w = value;
    static const char *const data_types[4] = {"YUV 422, RAW, generic 8bit\n", "RAW 10 bit\n", "RAW 12 bit\n",
                                              "RAW 14 bit\n"};
    static const char *const widths[4] = {"8-bit\n", "10-bit\n", "12-bit\n", "14-bit\n"};
    static const char *const order2[4] = {"{Cr Y0} {Cb Y1}\n", "{Cb Y0} {Cr Y1}\n", "{Y0 Cr} {Y1 Cb}\n",
                                          "{Y0 Cb} {Y1 Cr}\n"};
    static const char *const order1[4] = {"{Cr} {Y0} {Cb} {Y1}\n", "{Cb} {Y0} {Cr} {Y1}\n", "{Y0} {Cr} {Y1} {Cb}\n",
                                          "{Y0} {Cb} {Y1} {Cr}\n"};
    static const char *const lanes[4] = {"1\n", "2\n", "3\n", "4\n"};
    static const fld pads[] = {
        {" Pad type:\t\t\t\t", 0, 0, "LVDS\n", "LVCMOS\n"},
        {" Data rate:\t\t\t\t", 1, 1, "Dual\n", "Single\n"},
        {" Data width:\t\t\t\t", 2, 2, "2-pixel\n", "1-pixel\n"},
        {" Input source:\t\t\t\t", 3, 3, "GPIO\n", "LVDS\n"},
        {" Color space of input video data:\t", 4, 4, "YCbCr\n", "RGB\n"},
    };
    static const fld serial[] = {
        {" Sensor interface:\t\t\t", 11, 11, "serial\n", "parallel\n"},
        {" Serial interface type:\t\t\t", 12, 12, "Sony\n", "Micron\n"},
    };
    const bool mipi_types = mipi_on && ((v == 5 && s == 1) || (v == 7 && (s == 2 || s == 5)));

    zelqsh_printf(env, "S_InputConfig:\t\t\t\t0x%x\n", w);
    fields(env, w, pads);
    if (mipi_types) zelqsh_printf(env, " Data type:\t\t\t\t%s", data_types[field(w, 5, 6)]);
    else zelqsh_printf(env, " Src pixel data width:\t\t\t%s", widths[field(w, 5, 6)]);
    zelqsh_printf(env, " Input order of YUV data:\t\t%s", (bit(w, 2) ? order2 : order1)[field(w, 7, 8)]);
    if (v < 5) return;
    if (mipi_on) zelqsh_printf(env, " Number of MIPI lanes:\t\t\t%s", lanes[field(w, 9, 10)]);
    fields(env, w, serial);
    zelqsh_printf(env, " VIN clock select:\t\t\t%s",
                  bit(w, 13) ? "sensor bit clock\n" : (v == 5 && s == 1) ? "mipi clock\n" : "gclk_vin\n");
}

extern "C" void vin_parse_input_config(zelqsh_env *env, UW value, UW mipi_on)
{
    UW v = 0, s = 0, c = 0;
    soc_get_version(&v, &s, &c);
    vin_parse_input_config_for(env, value, mipi_on, v, s);
}

extern "C" void vin_parse_regs(zelqsh_env *env, const UW *r)
{
    zelqsh_printf(env, "\n");
    s_control(env, r[0x00]);
    vin_parse_input_config(env, r[0x01], bit(r[0x1a], 4));
    s_status(env, r[0x02]);
    geometry(env, r);
    slvs(env, r);
    slvs_debug(env, r[VIN_IMAGE_LOW + 0]);
    mipi(env, r);
    mipi_phy_status(env, r[VIN_IMAGE_LOW + 6]);
    zelqsh_printf(env, "\n");
}
