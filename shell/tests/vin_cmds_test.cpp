// The VIN register decoder over a table of register images, and the `vin` command on the board's
// video-input register file, clock block and interrupt lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aaa/vin_if.h"
#include "core/util.h"
#include "periph_fixture.h"
#include "shell_capture.h"
#include "soc/vic.h"
#include "vin_regs.h"
#include "zq4/dsp_ucode.h"
#include "zq4/regs/clk.h"
#include "zq4/regs/rct.h"
#include "zq4/regs/vin.h"

// Checks the text that the VIN register decoder and the `vin` shell command print, by capturing
// their output in g_out and comparing it with literal lines. The decoder tests fill an image in
// memory, or pass single field values, and search the returned text. The command tests write
// registers or install a driver view, run a command line through vin(), then read g_out, which
// holds the output of the latest call alone. Captured text, the driver's register operations and
// the pulse generator's stop flag are shared state, so tests set them before use and put back or
// stop what could outlast them.
extern "C" int cmd_vin(zelqsh_env *env, int argc, char **argv);

namespace {

using shelltest::g_out;

// A plain substring search, not a whole-line match. The expected strings carry their own leading
// space, tabs and closing newline, and these are what pin a line: without the newline, a lane
// count of "1" would also match "16".
bool has(const std::string &text, const std::string &line) { return text.find(line) != std::string::npos; }

// The decoder's output for an image (the shell's printer captured).
std::string decode(const std::vector<std::pair<unsigned, UW>> &words)
{
    // The image is static and reused, so it is zeroed on each call; otherwise words set for one
    // table row would still be there for the next. Only the listed words are then non-zero.
    static UW image[VIN_IMAGE_WORDS];
    std::memset(image, 0, sizeof image);
    // The first of each pair is an image index and has to be below VIN_IMAGE_WORDS, as nothing
    // checks it here. If an index is listed twice, the later value wins.
    for (const auto &w : words) image[w.first] = w.second;
    static zelqsh_env env;
    std::memset(&env, 0, sizeof env);
    // The flags and the character sink are set after the memset, which would wipe them. All
    // printing then goes through capture_putc into g_out.
    env.io.out_flags = ZELQSH_IO_CONSOLE;
    env.io.putc = shelltest::capture_putc;
    // Clearing just before the call means the returned text belongs to this image alone, so checks
    // for absent lines are meaningful.
    g_out.clear();
    vin_parse_regs(&env, image);
    return g_out;
}

// Passes the MIPI flag and the version pair v and s straight to the decoder. decode() cannot vary
// the pair, so this is the way to reach the output of block versions other than the board's.
std::string input_config(UW value, UW mipi, UW v, UW s)
{
    static zelqsh_env env;
    std::memset(&env, 0, sizeof env);
    env.io.out_flags = ZELQSH_IO_CONSOLE;
    env.io.putc = shelltest::capture_putc;
    g_out.clear();
    // The first argument after the environment is the raw S_InputConfig value; mipi takes the
    // place of the flag that the full decoder derives from MIPI_Config_0.
    vin_parse_input_config_for(&env, value, mipi, v, s);
    return g_out;
}

// Returns the command's status and leaves its text in g_out. Tests compare the whole of g_out
// after each call, so check it before running another command.
int vin(const std::string &line) { return shelltest::run_captured(cmd_vin, line); }

// Second-block registers are addressed in an image as HI plus an offset: HI + 6 stands for
// register word 0x206. The image packs the two blocks together, so 0x206 itself must not be used
// as an index.
constexpr unsigned HI = VIN_IMAGE_LOW;   // image index of register word 0x200

// Needs no set-up: these tests work on memory images and argument values, not on the board's
// registers.
class VinDecoder : public ::testing::Test {};

// Zero is not a silent image. Lane counts are stored less one and so print 1, the HSYNC toggle bit
// is inverted and prints Yes, and the ultra low-power lines of MIPI_PHY_Status appear when their
// bits are clear.
TEST_F(VinDecoder, AllZeroImage) {
    const std::string t = decode({});
    // Strings that run into the following register's name, such as SLVS_Status followed directly
    // by SLVS_Line_Sync_Timeout, prove that no flag line is printed between the two.
    for (const char *line : {" Operating mode:\t\t\tUndefined\n", " Sync mode:\t\t\t\tBT.601 (external sync)\n",
                             " VSYNC polarity:\t\t\tActive-High\n", " HSYNC polarity:\t\t\tActive-High\n",
                             " Toggle HSYNC during VBLANK:\t\tYes\n", " Apply new param at\t\t\tstart of blanking\n",
                             " Number of active lanes:\t\t1\n", " Number of Active Lanes:\t\t1\n",
                             " Data Type Select:\t\t\t0x0 (Unsupported mode)\n", " Src pixel data width:\t\t\t8-bit\n",
                             " [1]  RX Ultra Low-Power State Clock\n", " [2]  Clock Lane Ultra Low-Power State\n",
                             " [4]  Data Lane 0 Ultra Low-Power State\n", " [6]  Data Lane 1 Ultra Low-Power State\n",
                             " [8]  Data Lane 2 Ultra Low-Power State\n", " [10] Data Lane 3 Ultra Low-Power State\n",
                             "SLVS_Status:\t\t\t\t0x0\nSLVS_Line_Sync_Timeout", "MIPI_Error:\t\t\t\t0x0\nMIPI_CRC",
                             "MIPI_PHY_Status:\t\t\t0x0\n [1]"})
        EXPECT_TRUE(has(t, line)) << line;
    // These lines depend on a set bit: decompression on bit 15 of MIPI_Config_1, the MIPI lane
    // count on the MIPI flag, and the high-speed and stop states on their own status bits.
    for (const char *absent : {"Decompression", "Number of MIPI lanes", " [0]  RX High Speed", "Stop State"})
        EXPECT_FALSE(has(t, absent)) << absent;
    // The output opens with a blank line and closes with one. Both checks count on non-empty text:
    // substr throws if fewer than two characters came back.
    EXPECT_EQ(t.front(), '\n');
    EXPECT_EQ(t.substr(t.size() - 2), "\n\n");
}

// Each row: the image words, a line the decoding must hold.
TEST_F(VinDecoder, EveryFieldOfEveryRegister) {
    // Fields are tested by setting their bits alone, mostly with the largest value to show mask
    // and shift: 0x1c0 in S_Status gives 0x1c0 >> 6 = 7, and 0xf00 in SLVS_Control gives 15,
    // printed as 16 lanes. Some lines need two fields or words: 0x184 in S_InputConfig joins
    // 2-pixel width (0x4) with order 3 (0x180), and "RAW 10 bit" needs bit 4 of word 0x1a as well
    // as 0x20. Lane maps take a nibble per lane, lowest first, so 0x4567 sends lane 4 to pin 7.
    // Strings of several lines also fix their order and adjacency.
    const struct { std::vector<std::pair<unsigned, UW>> words; const char *line; } rows[] = {
        // S_Control
        {{{0x00, 0x2}}, "S_Control:\t\t\t\t0x2\n Enable video input:\t\t\t1\n"},
        {{{0x00, 0x4}}, " Enable capture window:\t\t\t1\n"},
        {{{0x00, 0x8}}, " Valid data clock edge:\t\t\tfalling edge of sensor clock\n"},
        {{{0x00, 0x0}}, " Valid data clock edge:\t\t\trising edge of sensor clock\n"},
        {{{0x00, 0x10}}, " Operating mode:\t\t\tSlave\n"},
        {{{0x00, 0x20}}, " Operating mode:\t\t\tMaster\n"},
        {{{0x00, 0x30}}, " Operating mode:\t\t\tBoth (Master and Slave)\n"},
        {{{0x00, 0x40}}, " Sync mode:\t\t\t\tBT.656 (embedded sync code)\n"},
        {{{0x00, 0x80}}, " Embedded sync code mode:\t\tITU-656 style (full-data range)\n"},
        {{{0x00, 0x0}}, " Embedded sync code mode:\t\tITU-656 style (8-bits)\n"},
        {{{0x00, 0x0}}, " Embedded sync code location:\t\tlower pixel\n"},
        {{{0x00, 0x100}}, " Embedded sync code location:\t\tupper pixel\n"},
        {{{0x00, 0x200}}, " Embedded sync code location:\t\tboth lower and upper pixels\n"},
        {{{0x00, 0x300}}, " Embedded sync code location:\t\tboth lower and upper pixels\n"},
        {{{0x00, 0x400}}, " VSYNC polarity:\t\t\tActive-Low\n"},
        {{{0x00, 0x800}}, " HSYNC polarity:\t\t\tActive-Low\n"},
        {{{0x00, 0x1000}}, " Field 0 polarity:\t\t\tID 1\n"},
        {{{0x00, 0x2000}}, " Is Sony-specific field mode:\t\tYes\n"},
        {{{0x00, 0x0}}, " Is Sony-specific field mode:\t\tNo\n"},
        {{{0x00, 0x4000}}, " Enable BT.656 error correction:\t1\n"},
        {{{0x00, 0x8000}}, " Toggle HSYNC during VBLANK:\t\tNo\n"},
        // S_InputConfig (this SoC: v = 7, s = 5; the MIPI flag from MIPI_Config_0 bit 4)
        {{{0x01, 0x1}}, "S_InputConfig:\t\t\t\t0x1\n Pad type:\t\t\t\tLVDS\n"},
        {{{0x01, 0x0}}, " Pad type:\t\t\t\tLVCMOS\n Data rate:\t\t\t\tSingle\n Data width:\t\t\t\t1-pixel\n"},
        {{{0x01, 0x2}}, " Data rate:\t\t\t\tDual\n"},
        {{{0x01, 0x4}}, " Data width:\t\t\t\t2-pixel\n"},
        {{{0x01, 0x8}}, " Input source:\t\t\t\tGPIO\n"},
        {{{0x01, 0x0}}, " Input source:\t\t\t\tLVDS\n Color space of input video data:\tRGB\n"},
        {{{0x01, 0x10}}, " Color space of input video data:\tYCbCr\n"},
        {{{0x01, 0x20}}, " Src pixel data width:\t\t\t10-bit\n"},
        {{{0x01, 0x40}}, " Src pixel data width:\t\t\t12-bit\n"},
        {{{0x01, 0x60}}, " Src pixel data width:\t\t\t14-bit\n"},
        {{{0x01, 0x20}, {0x1a, 0x10}}, " Data type:\t\t\t\tRAW 10 bit\n"},
        {{{0x01, 0x0}, {0x1a, 0x10}}, " Data type:\t\t\t\tYUV 422, RAW, generic 8bit\n"},
        {{{0x01, 0x40}, {0x1a, 0x10}}, " Data type:\t\t\t\tRAW 12 bit\n"},
        {{{0x01, 0x60}, {0x1a, 0x10}}, " Data type:\t\t\t\tRAW 14 bit\n"},
        {{{0x01, 0x0}}, " Input order of YUV data:\t\t{Cr} {Y0} {Cb} {Y1}\n"},
        {{{0x01, 0x80}}, " Input order of YUV data:\t\t{Cb} {Y0} {Cr} {Y1}\n"},
        {{{0x01, 0x100}}, " Input order of YUV data:\t\t{Y0} {Cr} {Y1} {Cb}\n"},
        {{{0x01, 0x180}}, " Input order of YUV data:\t\t{Y0} {Cb} {Y1} {Cr}\n"},
        {{{0x01, 0x4}}, " Input order of YUV data:\t\t{Cr Y0} {Cb Y1}\n"},
        {{{0x01, 0x84}}, " Input order of YUV data:\t\t{Cb Y0} {Cr Y1}\n"},
        {{{0x01, 0x104}}, " Input order of YUV data:\t\t{Y0 Cr} {Y1 Cb}\n"},
        {{{0x01, 0x184}}, " Input order of YUV data:\t\t{Y0 Cb} {Y1 Cr}\n"},
        {{{0x01, 0x0}, {0x1a, 0x10}}, "{Cr} {Y0} {Cb} {Y1}\n Number of MIPI lanes:\t\t\t1\n"},
        {{{0x01, 0x200}, {0x1a, 0x10}}, " Number of MIPI lanes:\t\t\t2\n"},
        {{{0x01, 0x400}, {0x1a, 0x10}}, " Number of MIPI lanes:\t\t\t3\n"},
        {{{0x01, 0x600}, {0x1a, 0x10}}, " Number of MIPI lanes:\t\t\t4\n"},
        {{{0x01, 0x800}}, " Sensor interface:\t\t\tserial\n"},
        {{{0x01, 0x0}}, " Sensor interface:\t\t\tparallel\n Serial interface type:\t\t\tMicron\n"},
        {{{0x01, 0x1000}}, " Serial interface type:\t\t\tSony\n"},
        {{{0x01, 0x2000}}, " VIN clock select:\t\t\tsensor bit clock\n"},
        {{{0x01, 0x0}}, " VIN clock select:\t\t\tgclk_vin\n"},
        // S_Status
        {{{0x02, 0x1}}, "S_Status:\t\t\t\t0x1\n BeginOfFrame detected:\t\t\t1\n"},
        {{{0x02, 0x2}}, " Trigger 0:\t\t\t\ttriggered\n Trigger 1:\t\t\t\tno trigger\n"},
        {{{0x02, 0x4}}, " Trigger 0:\t\t\t\tno trigger\n Trigger 1:\t\t\t\ttriggered\n"},
        {{{0x02, 0x8}}, " FIFO overflow:\t\t\t\t1\n"},
        {{{0x02, 0x10}}, " Short Line:\t\t\t\t1\n"},
        {{{0x02, 0x20}}, " Short Frame:\t\t\t\t1\n"},
        {{{0x02, 0x1c0}}, " CurrentVideoField ID:\t\t\t7\n"},
        {{{0x02, 0x200}}, " No HSYNC detected:\t\t\t1\n"},
        {{{0x02, 0x400}}, " No VSYNC detected:\t\t\t1\n"},
        {{{0x02, 0x800}}, " Frame End:\t\t\t\t1\n"},
        {{{0x02, 0x1000}}, " Master Mode Frame End:\t\t\t1\n"},
        {{{0x02, 0x2000}}, " Captured Window End:\t\t\t1\n"},
        {{{0x02, 0x4000}}, " UC BT.656 errors:\t\t\t1\n"},
        {{{0x02, 0x8000}}, " Illegal Programming:\t\t\t1\n"},
        // Geometry
        {{{0x03, 1080}, {0x04, 1920}, {0x07, 1125}, {0x08, 2200}, {0x09, 16}, {0x0a, 32}},
         "S_Vwidth:\t\t\t\t1080\nS_Hwidth:\t\t\t\t1920\nS_V:\t\t\t\t\t1125\nS_H:\t\t\t\t\t2200\n"
         "S_MinV:\t\t\t\t\t16\nS_MinH:\t\t\t\t\t32\n"},
        {{{0x0f, 0xab}, {0x10, 0xcd}, {0x11, 4}, {0x12, 8}, {0x13, 1083}, {0x14, 1927}},
         "S_VoutStart0:\t\t\t\t0xab\nS_VoutStart1:\t\t\t\t0xcd\nS_CapStartV:\t\t\t\t4\nS_CapStartH:\t\t\t\t8\n"
         "S_CapEndV:\t\t\t\t1083\nS_CapEndH:\t\t\t\t1927\n\nSLVS_Control"},
        // SLVS_Control and its words
        {{{0x20, 0x1}}, "SLVS_Control:\t\t\t\t0x1\n SLVS mode enable:\t\t\t1\n"},
        {{{0x20, 0x2}}, " Sony sensor mode:\t\t\t1\n"},
        {{{0x20, 0x4}}, " Sync code repeated on all lanes:\t1\n"},
        {{{0x20, 0x8}}, " Sync code repeated for every 2 lanes:\t1\n"},
        {{{0x20, 0x10}}, " Enable sync code error correction:\t1\n"},
        {{{0x20, 0x20}}, " Enable +/-N jitter support:\t\t1\n"},
        {{{0x20, 0x40}}, " Stall VIN when SLVS loses lock:\t1\n"},
        {{{0x20, 0x80}}, " Apply new param at\t\t\tposedge of VSYNC\n"},
        {{{0x20, 0xf00}}, " Number of active lanes:\t\t16\n"},
        {{{0x20, 0x1000}}, " Enable VSYNC MAX counter:\t\t1\n"},
        {{{0x20, 0x2000}}, " Allow variable length HBLANK:\t\t1\n"},
        {{{0x20, 0xc000}}, " Number of code checks:\t\t\t3\n"},
        {{{0x21, 2200}, {0x22, 1920}, {0x23, 4000}},
         "SLVS_SAV-to-SAV (frame width):\t\t2200\nSLVS_EAV column (active frame width):\t1920\n"
         "SLVS_VSYNC_MAX:\t\t\t\t4000\n"},
        {{{0x24, 0x3210}, {0x25, 0x4567}},
         "SLVS_Logical_Lane_0 mapped to:\t\tPIN/physical lane 0\nSLVS_Logical_Lane_1 mapped to:\t\tPIN/physical lane 1\n"
         "SLVS_Logical_Lane_2 mapped to:\t\tPIN/physical lane 2\nSLVS_Logical_Lane_3 mapped to:\t\tPIN/physical lane 3\n"
         "SLVS_Logical_Lane_4 mapped to:\t\tPIN/physical lane 7\nSLVS_Logical_Lane_5 mapped to:\t\tPIN/physical lane 6\n"
         "SLVS_Logical_Lane_6 mapped to:\t\tPIN/physical lane 5\nSLVS_Logical_Lane_7 mapped to:\t\tPIN/physical lane 4\n"},
        {{{0x28, 0x8001}},
         "SLVS_Status:\t\t\t\t0x8001\n [0]  receiver had locked, at least once\n"
         " [15] An error in sync code has been corrected\nSLVS_Line_Sync_Timeout"},
        {{{0x28, 0x7ffe}},
         " [1]  receiver entered active video region\n [2]  positive edge detected on VSYNC\n"
         " [3]  negative edge detected on VSYNC\n [4]  received has seem at least one full active line input\n"
         " [5]  active frame height reached MAX value\n [6]  received new programing from idsp controller\n"
         " [7]  output stall seen\n [8]  End-of-line reached on the input\n [9]  End-of-line reached on output\n"
         " [10] Sync code match detected\n [11] Pixel capture activated\n [12] Valid pixel has been sent to VIN\n"
         " [13] Start-of-line code has been sent to VIN\n [14] End-of line pixel has been sent to VIN\n"},
        {{{0x29, 77}}, "SLVS_Line_Sync_Timeout value:\t\t77 (used in variable HBLANK mode)\n"},
        // SLVS_Debug
        {{{HI + 0, 0x3}}, "SLVS_Debug:\t\t\t\t0x3\n SLVS receiver state:\t\t\t0x3\n"},
        {{{HI + 0, 0x4}}, " Current VSYNC state:\t\t\t0x1\n"},
        {{{HI + 0, 0x8}}, " Serial sync code mode:\t\t\t0x1\n"},
        {{{HI + 0, 0x10}}, " HBLANK:\t\t\t\t0x1\n"},
        {{{HI + 0, 0x20}}, " VSYNC greater than MAX:\t\t0x1\n"},
        {{{HI + 0, 0x40}}, " New programing is pending:\t\t0x1\n"},
        {{{HI + 0, 0x80}}, " Output Stall:\t\t\t\t0x1\n"},
        {{{HI + 0, 0x300}}, " Sync Code word count:\t\t\t0x3\n"},
        {{{HI + 0, 0xc00}}, " Pixel Depth:\t\t\t\t0x3\n"},
        {{{HI + 0, 0x3000}}, " Number of Active Lanes:\t\t4\n\nMIPI_Config_0"},
        // MIPI_Config_0 and _1
        {{{0x1a, 0x3}, {0x1b, 0x4000}},
         "MIPI_Config_0:\t\t\t\t0x3\nMIPI_Config_1:\t\t\t\t0x4000\n VirtualChannelSelect:\t\t\t3\n"},
        {{{0x1a, 0xc}}, " VirtualChannelMask:\t\t\t3\n"},
        {{{0x1a, 0x10}}, " MIPI Logic Enable:\t\t\t1\n"},
        {{{0x1a, 0x7e0}}, " MIPI HS Settle Control:\t\t63\n"},
        {{{0x1a, 0x0000}, {0x1b, 0x8000}}, " Decompression is enabled with\t\t0 (10-8-10) simple predictor\n"},
        {{{0x1a, 0x4000}, {0x1b, 0x8000}}, " Decompression is enabled with\t\t1 (10-8-10) advanced predictor\n"},
        {{{0x1a, 0x8000}, {0x1b, 0x8000}}, " Decompression is enabled with\t\t2 (12-8-12) simple predictor\n"},
        {{{0x1a, 0xc000}, {0x1b, 0x8000}}, " Decompression is enabled with\t\t3 (12-8-12) advanced predictor\n"},
        {{{0x1b, 0x1e}}, " Data Type Select:\t\t\t0x1e (YUV 422 8-bit mode)\n"},
        {{{0x1b, 0x2a}}, " Data Type Select:\t\t\t0x2a (RAW 8-bit mode)\n"},
        {{{0x1b, 0x2b}}, " Data Type Select:\t\t\t0x2b (RAW 10-bit mode)\n"},
        {{{0x1b, 0x2c}}, " Data Type Select:\t\t\t0x2c (RAW 12-bit mode)\n"},
        {{{0x1b, 0x2d}}, " Data Type Select:\t\t\t0x2d (RAW 14-bit mode)\n"},
        {{{0x1b, 0x10}}, " Data Type Select:\t\t\t0x10 (GENERIC 8-bit NULL mode)\n"},
        {{{0x1b, 0x11}}, " Data Type Select:\t\t\t0x11 (GENERIC 8-bit blanking mode)\n"},
        {{{0x1b, 0x12}}, " Data Type Select:\t\t\t0x12 (GENERIC 8-bit embedded mode)\n"},
        {{{0x1b, 0x3f00}}, " Data Type Mask:\t\t\t0x3f\n"},
        {{{0x1b, 0x4000}}, " Byte Swapping (Should be YUV422):\t1\n"},
        // MIPI_Error, the counters, MIPI_PHY_Status
        {{{0x1e, 0x1fff}},
         "MIPI_Error:\t\t\t\t0x1fff\n [0]  Data Lane 0 SoT (HS) Error\n [1]  Data Lane 1 SoT (HS) Error\n"
         " [2]  Data Lane 2 SoT (HS) Error\n [3]  Data Lane 3 SoT (HS) Error\n [4]  2-bit of errors detected by ECC\n"
         " [5]  1-bit of eroor corrected by ECC\n [6]  CRC error detected\n [7]  Unknown packet ID recieved\n"
         " [8]  FrameEnd & FrameStart not paired\n [9]  Data Lane 0 SoT (HS) Sync Error\n"
         " [10] Data Lane 1 SoT (HS) Sync Error\n [11] Data Lane 2 SoT (HS) Sync Error\n"
         " [12] Data Lane 3 SoT (HS) Sync Error\nMIPI_CRC"},
        {{{0x1f, 0x1a}, {HI + 5, 300}},
         "MIPI_CRC_ErrorFrameCount:\t\t0x1a (26)\nMIPI_FrameNumber:\t\t\t0x12c (300)\n"},
        {{{HI + 6, 0xfff}},
         "MIPI_PHY_Status:\t\t\t0xfff\n [0]  RX High Speed Clock\n [3]  Clock Lane Stop State\n"
         " [5]  Data Lane 0 Stop State\n [7]  Data Lane 1 Stop State\n [9]  Data Lane 2 Stop State\n"
         " [11] Data Lane 3 Stop State\n\n"},
        {{{HI + 6, 0xaaa}},
         "MIPI_PHY_Status:\t\t\t0xaaa\n [2]  Clock Lane Ultra Low-Power State\n [3]  Clock Lane Stop State\n"
         " [4]  Data Lane 0 Ultra Low-Power State\n [5]  Data Lane 0 Stop State\n"
         " [6]  Data Lane 1 Ultra Low-Power State\n [7]  Data Lane 1 Stop State\n"
         " [8]  Data Lane 2 Ultra Low-Power State\n [9]  Data Lane 2 Stop State\n"
         " [10] Data Lane 3 Ultra Low-Power State\n [11] Data Lane 3 Stop State\n\n"},
    };
    for (const auto &r : rows) {
        // Every row is decoded from a fresh zero image, so rows are independent and can be
        // reordered or added freely.
        const std::string t = decode(r.words);
        // On failure the message names just the row's first word, then the wanted line and the
        // full text. front() requires at least one word per row, so a row for a zero register
        // still lists it with the value 0.
        EXPECT_TRUE(has(t, r.line)) << "word 0x" << std::hex << r.words.front().first << " = 0x"
                                    << r.words.front().second << ": " << r.line << "\n--- got:\n" << t;
    }
}

// The input-configuration fields that the block version selects.
TEST_F(VinDecoder, InputConfigByBlockVersion) {
    // The same value decodes differently by version: 0x20 with the MIPI flag is a data type for
    // 5,1 but a pixel width for 5,5 and 6,0. With bit 13 clear the clock is the MIPI clock for 5,1
    // and gclk_vin for 5,2. The version 3 rows set 0x1800, the serial and Sony bits, so that the
    // missing lines follow from the version and not from an empty field. The last row has lane
    // bits but no MIPI flag, which suppresses the lane count.
    const struct { UW value, mipi, v, s; const char *line; bool present; } rows[] = {
        {0x20, 1, 5, 1, " Data type:\t\t\t\tRAW 10 bit\n", true},
        {0x20, 1, 7, 2, " Data type:\t\t\t\tRAW 10 bit\n", true},
        {0x20, 1, 5, 5, " Src pixel data width:\t\t\t10-bit\n", true},
        {0x20, 1, 6, 0, " Src pixel data width:\t\t\t10-bit\n", true},
        {0x0, 0, 5, 1, " VIN clock select:\t\t\tmipi clock\n", true},
        {0x0, 0, 5, 2, " VIN clock select:\t\t\tgclk_vin\n", true},
        {0x2000, 0, 5, 1, " VIN clock select:\t\t\tsensor bit clock\n", true},
        // Below version 5 the block ends with the input order.
        {0x1800, 1, 3, 0, " Input order of YUV data:\t\t{Cr} {Y0} {Cb} {Y1}\n", true},
        {0x1800, 1, 3, 0, "MIPI lanes", false},
        {0x1800, 1, 3, 0, "Sensor interface", false},
        {0x1800, 1, 3, 0, "VIN clock select", false},
        {0x200, 0, 7, 5, "MIPI lanes", false},
    };
    for (const auto &r : rows) {
        const std::string t = input_config(r.value, r.mipi, r.v, r.s);
        // Comparing the search result with `present` lets one table hold both lines that must
        // appear and lines that must not.
        EXPECT_EQ(has(t, r.line), r.present) << r.v << "," << r.s << " 0x" << std::hex << r.value << ": " << r.line
                                             << "\n--- got:\n" << t;
    }
    // The last line of a version-3 block is the input order.
    const std::string t = input_config(0, 0, 3, 0);
    // Taking everything from the last " Input order" to the end makes any later line a mismatch.
    // If the line is missing, rfind returns npos and substr throws, which also fails the test.
    EXPECT_EQ(t.substr(t.rfind(" Input order")), " Input order of YUV data:\t\t{Cr} {Y0} {Cb} {Y1}\n");
}

// The command on the board: words planted in the register file, the driver's view through a
// register-read operation the test installs.
class VinCommand : public periphtest::Periph {};

// Backing store for the driver's view. It has to be at namespace scope because the operations
// below are plain functions with no context argument.
UW view_words[VIN_IMAGE_WORDS];
// The read operation returns a UH, so values are narrowed to that type on the way out; keep the
// words that the tests place here within its range.
UH view_read(UW index) { return UH(view_words[index]); }
// Installed together with view_read as a pair. It returns 0 for success and stores the value where
// view_read will find it.
int view_write(UW index, UH value) { view_words[index] = value; return 0; }

// Words that read back as written (S_Control's and the status words' own bits aside).
const struct { UW word; UW value; } planted[] = {
    {0x01, 0x0231}, {0x03, 1520}, {0x04, 2688}, {0x07, 1554}, {0x08, 2720}, {0x11, 4}, {0x12, 8},
    {0x13, 1523}, {0x14, 2695}, {0x15, 0x40}, {0x1a, 0x0110}, {0x1b, 0x002b}, {0x20, 0x0300}, {0x21, 2720},
    {0x24, 0x3210}, {0x29, 55}, {0x3f, 0xbeef},
};

// Builds the expected dump by reading the registers at the time of the call, so it must run while
// they still hold what the command saw. `first` picks the register word and `at` the printed
// label; they differ for the second block. Use an n divisible by 4, since the newline is added
// only after a fourth word.
std::string hw_dump_expected(unsigned first, unsigned n, unsigned at)
{
    std::string s;
    char buf[32];
    for (unsigned i = 0; i < n; i++) {
        // The comma keeps the append under the if, so a label is added only at the start of a row:
        // i = 0, 4, 8 and so on. Splitting this into two statements needs braces.
        if (i % 4 == 0) snprintf(buf, sizeof buf, "%.8x: ", at + i), s += buf;
        // Each word is followed by a space, including the last of a row, so expected lines end in
        // a space before the newline.
        snprintf(buf, sizeof buf, "%.8x ", readl(VIN_WORD(first + i)));
        s += buf;
        if (i % 4 == 3) s += "\n";
    }
    return s;
}

TEST_F(VinCommand, InfoDumpAndParseFollowThePlantedWords) {
    run([] {
        util_startup_done_set();
        for (const auto &p : planted) writel(VIN_WORD(p.word), p.value);
        ASSERT_EQ(vin("vin info dump"), 0);
        // The low block is 64 words labelled from 0, the high block 16 words labelled from 0x200.
        const std::string want = hw_dump_expected(0, 64, 0) + hw_dump_expected(VIN_WORDS_HIGH_FIRST, 16, 0x200);
        EXPECT_EQ(g_out, want);
        // Four words to a line: 64 / 4 + 16 / 4 = 20 lines, with no header or blank line between
        // the blocks.
        EXPECT_EQ(std::count(g_out.begin(), g_out.end(), '\n'), 20);
        // The helper reads the same registers as the command, so a plant that failed would go
        // unnoticed by it. These literals tie the dump to the planted values: word 1 is 0x231, and
        // word 0x3f ends the low block just before the label jumps to 0x200.
        EXPECT_TRUE(has(g_out, "00000000: 00000000 00000231 ")) << g_out;
        EXPECT_TRUE(has(g_out, "0000003c: 00000000 00000000 00000000 0000beef \n00000200: ")) << g_out;
        EXPECT_EQ(readl(VIN_PHY_CONTROL), 0x1000u);   // the bank select written first

        ASSERT_EQ(vin("vin info parse"), 0);
        // The planted words combine here: 0x231 has bit 9 set, so its lane field is 1 and prints
        // 2, and bit 5 selects 10 bits. 0x0110 in word 0x1a has bit 4 set, which turns on the MIPI
        // lines. 0x0300 in word 0x20 is 3, printed as 4 lanes.
        for (const char *line : {"S_InputConfig:\t\t\t\t0x231\n", " Number of MIPI lanes:\t\t\t2\n",
                                 " Data type:\t\t\t\tRAW 10 bit\n", "S_Vwidth:\t\t\t\t1520\n", "S_CapEndH:\t\t\t\t2695\n",
                                 " Data Type Select:\t\t\t0x2b (RAW 10-bit mode)\n", " Number of active lanes:\t\t4\n",
                                 "SLVS_Line_Sync_Timeout value:\t\t55 "})
            EXPECT_TRUE(has(g_out, line)) << line << "\n--- got:\n" << g_out;
    });
}

TEST_F(VinCommand, DriverViewDumpParseAndDiff) {
    run([] {
        util_startup_done_set();
        const vin_reg_ops none = {nullptr, nullptr};
        // Starts from a known state with neither operation present, whatever ran earlier.
        vin_set_reg_ops(&none);
        // The missing operation is reported in the text while the status stays 0, and the dump
        // still follows.
        EXPECT_EQ(vin("vin dsp dump"), 0);
        EXPECT_EQ(g_out.substr(0, 12), "Unsupported\n");
        // One message line and 64 / 4 = 16 dump lines make 17.
        EXPECT_EQ(std::count(g_out.begin(), g_out.end(), '\n'), 17);   // the line and a dump of zeros
        EXPECT_TRUE(has(g_out, "00000000: 00000000 00000000 00000000 00000000 \n")) << g_out;

        for (const auto &p : planted) writel(VIN_WORD(p.word), p.value);
        std::memset(view_words, 0, sizeof view_words);
        // Copies what the registers read back, not the planted values, so bits the hardware alters
        // cause no differences. Only words 0 to 0x2f are copied; the rest of the view stays zero.
        for (UW i = 0; i < 48; i++) view_words[i] = readl(VIN_WORD(i));
        ASSERT_EQ(vin_set_reg_pair(view_write, view_read), 0);
        const std::string header = "\nVIN Register Name\t\tHW Value SW Value\n-------------------------------------------------\n";
        ASSERT_EQ(vin("vin dsp diff"), 0);
        // The header alone means no listed register differs. Word 0x3f is 0xbeef in hardware and 0
        // in the view, yet prints nothing, so it is outside the comparison.
        EXPECT_EQ(g_out, header);
        // One listed register changed: exactly its line; an unlisted one: nothing.
        const struct { UW word; UW value; const char *line; } changes[] = {
            {0x03, 1080, "S_Vwidth:\t\t\t000005f0 00000438\n"},
            {0x15, 0x41, "S_BlankLengthH:\t\t\t00000040 00000041\n"},
            {0x29, 1, "SLVS_Line_Sync_Timeout:\t\t00000037 00000001\n"},
            {0x25, 0x7654, "SLVS Lane_7_4_Mux_Select:\t00000000 00007654\n"},
            {0x1d, 0x1, "MIPI S_DPHY_CTRL:\t\t00000000 00000001\n"},
            {0x02, 0x1, ""},
            {0x2f, 0x1, ""},
        };
        // The hardware value is printed first, then the view's, both in hex: S_Vwidth stays 1520 =
        // 0x5f0 in the register while the view is changed to 1080 = 0x438. Rows with an empty line
        // expect the bare header.
        for (const auto &c : changes) {
            const UW kept = view_words[c.word];
            view_words[c.word] = c.value;
            EXPECT_EQ(vin("vin dsp diff"), 0);
            EXPECT_EQ(g_out, header + c.line) << std::hex << c.word;
            // Restored after each row, so that the next diff shows one change and not a growing
            // list.
            view_words[c.word] = kept;
        }

        ASSERT_EQ(vin("vin dsp dump"), 0);
        // The first 48 words equal the registers because they were copied from them. From 0x30 on,
        // zeros are expected although register 0x3f holds 0xbeef, which shows that this dump comes
        // from the view and not from the hardware.
        EXPECT_EQ(g_out, hw_dump_expected(0, 48, 0) +
                             "00000030: 00000000 00000000 00000000 00000000 \n"
                             "00000034: 00000000 00000000 00000000 00000000 \n"
                             "00000038: 00000000 00000000 00000000 00000000 \n"
                             "0000003c: 00000000 00000000 00000000 00000000 \n");
        ASSERT_EQ(vin("vin dsp parse"), 0);
        EXPECT_TRUE(has(g_out, "S_Hwidth:\t\t\t\t2688\n")) << g_out;
        EXPECT_TRUE(has(g_out, "SLVS_Debug:\t\t\t\t0x0\n")) << g_out;   // the view's second block is zeros
        EXPECT_TRUE(has(g_out, "MIPI_FrameNumber:\t\t\t0x0 (0)\n")) << g_out;
        // The operations are shared state, so the pair is dropped here and later commands no
        // longer read view_words.
        vin_set_reg_ops(&none);
    });
}

TEST_F(VinCommand, PadConfiguration) {
    run([] {
        util_startup_done_set();
        // The first word takes precedence: a bit in either half, 0x1 or 0x10000, gives LVCMOS,
        // even with 0x0f000000 in the second word. When it is zero the second word decides: bit 24
        // set gives LVDS, while 0x00ffffff, with all the lower bits set, still gives SLVS.
        const struct { UW lvcmos, async; const char *mode; } rows[] = {
            {0x1, 0x0f000000, "LVCMOS mode\n"}, {0x10000, 0, "LVCMOS mode\n"},
            {0x0, 0x01000000, "LVDS mode\n"},   {0x0, 0x00ffffff, "SLVS mode\n"},
        };
        for (const auto &r : rows) {
            writel(ZQ4_CLK_BASE + RCT_LVDS_PAD, r.lvcmos);
            writel(ZQ4_CLK_BASE + RCT_LVDS_PAD + 4, r.async);
            ASSERT_EQ(vin("vin rct parse"), 0);
            EXPECT_EQ(g_out, std::string("PAD Configuration: ") + r.mode);
            ASSERT_EQ(vin("vin rct dump"), 0);
            char want[128];
            // The expected text uses values read back from the two adjacent registers, so the
            // check holds even if a register does not keep every written bit.
            snprintf(want, sizeof want, "RCT_00f8(LVDS_LVCMOS):\t0x%.8x\nRCT_00fc(LVDS_ASYNC):\t0x%.8x\n",
                     readl(ZQ4_CLK_BASE + RCT_LVDS_PAD), readl(ZQ4_CLK_BASE + RCT_LVDS_PAD + 4));
            EXPECT_EQ(g_out, want);
        }
    });
}

// Interrupt counts: the VIN line at 30 frames per second, the TV line at 60, the LCD line at 50.
void ack_isr(void *line) { irq_ack(UW(reinterpret_cast<uintptr_t>(line))); }

// A repeating interrupt source on simulated time: each firing pulses the line and posts the next
// one. The event queue holds a pointer to the object, so it must outlive its last pending event.
struct pulser {
    unsigned line;
    soc::sim_time period;
    // One flag shared by all pulsers, so a single assignment ends every chain. It keeps its value
    // between tests and must be cleared before starting.
    static inline bool stop = false;
    static void fire(void *arg) {
        auto *p = static_cast<pulser *>(arg);
        // Tested before both the pulse and the new post: an event already queued when the flag is
        // set does nothing and its chain ends there.
        if (stop) return;
        soc::vic_pulse(p->line);
        soc::post_at(soc::now() + p->period, fire, arg);
    }
};

TEST_F(VinCommand, FrameRatesOnVirtualTime) {
    run([] {
        util_startup_done_set();
        periphtest::irq_board_init();
        // Static because queued events keep pointers to these entries, and one may still be
        // pending when the lambda returns.
        static pulser lines[] = {{DSP_VIN_END_IRQ_LINE, soc::sec / 30}, {DSP_VOUT1_IRQ_LINE, soc::sec / 60},
                                 {DSP_VOUT0_IRQ_LINE, soc::sec / 50}};
        pulser::stop = false;
        for (auto &p : lines) {
            irq_config_type(p.line, IRQ_TYPE_RISING);
            // The line number itself is passed as the handler's argument, cast to a pointer, so
            // the one ack_isr can acknowledge whichever line called it.
            ASSERT_EQ(irq_request(p.line, IRQ_FLAG_SHARED, ack_isr, reinterpret_cast<void *>(uintptr_t(p.line))), 0);
            irq_enable(p.line, ack_isr);
            // The first pulse comes half a period in, which keeps pulses away from the edges of
            // the measured second. At 30 per second they fall at 1/60, 3/60 and so on up to 59/60
            // s, exactly 30 of them.
            soc::post_at(soc::now() + p.period / 2, pulser::fire, &p);
        }
        ASSERT_EQ(vin("vin irq 1"), 0);
        // 30 frames over a difference of 1000 give 30.000; the last two lines show the figures
        // behind the first rate.
        EXPECT_EQ(g_out,
                  "Vin frame rate:\t\t30.000\nVout(TV)  frame rate:\t60.000\nVout(LCD) frame rate:\t50.000\n"
                  "Time diff :\t\t1000\nFrame diff :\t\t30\n");
        // Zero, a non-number, a missing argument and an extra one are all refused with the same
        // usage text and status -1.
        for (const char *bad : {"vin irq 0", "vin irq x", "vin irq", "vin irq 1 2"}) {
            EXPECT_EQ(vin(bad), -1) << bad;
            EXPECT_EQ(g_out, "Usage: irq [time_sec]\n") << bad;
        }
        // Without this the pulsers would go on re-posting themselves after the test body ends.
        pulser::stop = true;
    });
}

TEST_F(VinCommand, TableUsageAndWrongWordCounts) {
    run([] {
        util_startup_done_set();
        // With no subcommand the table's entries are listed and the status is -1. sbrg is among
        // them, but running it only reports that its driver is not available and fails as well.
        EXPECT_EQ(vin("vin"), -1);
        EXPECT_EQ(g_out, "valid command for vin are:\n\tinfo\n\tsbrg\n\tirq\n\trct\n\tdsp\n");
        EXPECT_EQ(vin("vin sbrg"), -1);
        EXPECT_EQ(g_out, "S bridge driver is not available\n");
        // Each subcommand gets one line with too few words and one with too many, and both must
        // print that subcommand's own usage. "diff" is offered by dsp alone.
        const struct { const char *line; const char *usage; } rows[] = {
            {"vin info", "Usage: info [dump|parse]\n"},    {"vin info dump x", "Usage: info [dump|parse]\n"},
            {"vin rct", "Usage: rct [dump|parse]\n"},      {"vin rct a b", "Usage: rct [dump|parse]\n"},
            {"vin dsp", "Usage: dsp [dump|parse|diff]\n"}, {"vin dsp diff x", "Usage: dsp [dump|parse|diff]\n"},
        };
        for (const auto &r : rows) {
            EXPECT_EQ(vin(r.line), -1) << r.line;
            EXPECT_EQ(g_out, r.usage) << r.line;
        }
    });
}

}  // namespace
