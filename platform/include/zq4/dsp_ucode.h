// What the ARM side and the DSP microcode exchange: the init data the DSP reads at boot, the VDSP
// info record, the per-frame command area, the message ring, the default command buffer, the
// engine registers and the time limits the driver allows the DSP.
//
// The driver (dsp/) writes these records and the DSP model (soc/dsp/) reads them, so both take
// every offset from here. All records are little-endian 32-bit words in DRAM; pointers inside
// them are DSP addresses (the ARM address with its top three bits cleared). Where the firmware
// leaves a choice open (a word order, a unit, a register address), it is decided here once and
// marked "Decided:".
#pragma once

#include <stdint.h>

// --- addresses -----------------------------------------------------------------------------

// The DSP sees DRAM without the ARM's 0xc0000000 alias.
inline constexpr uint32_t DSP_ADDR_MASK = 0x1fffffffu;
inline constexpr uint32_t DSP_ARM_ALIAS = 0xc0000000u;
inline constexpr uint32_t dsp_addr(uint32_t arm) { return arm & DSP_ADDR_MASK; }
inline constexpr uint32_t dsp_arm_addr(uint32_t dsp) { return dsp | DSP_ARM_ALIAS; }
// Decided: an ARM address the driver hands the DSP lies in the DRAM window 0xc0000000-0xcfffffff;
// a record pointer outside it is a driver fault ("not ready").
inline constexpr bool dsp_arm_addr_valid(uint32_t arm) { return arm >= 0xc0000000u && arm <= 0xcfffffffu; }

// Little-endian word access to the shared records, the same on both sides.
inline uint32_t dsp_rd32(const void *p)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline void dsp_wr32(void *p, uint32_t v)
{
    uint8_t *b = static_cast<uint8_t *>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

// --- init data (128 bytes at a fixed DRAM address, published before the engines start) -----

inline constexpr uint32_t DSP_INIT_DATA_ADDR = 0xc00f0000u;
inline constexpr uint32_t DSP_INIT_DATA_SIZE = 128;
// Byte offsets of the init-data words.
inline constexpr uint32_t DSP_INIT_DEFAULT_BINARY_DATA_PTR = 0;
inline constexpr uint32_t DSP_INIT_CMD_DATA_PTR = 4;
inline constexpr uint32_t DSP_INIT_CMD_DATA_SIZE = 8;
inline constexpr uint32_t DSP_INIT_RESULT_QUEUE_PTR = 12;
inline constexpr uint32_t DSP_INIT_RESULT_QUEUE_SIZE = 16;
inline constexpr uint32_t DSP_INIT_MESSAGE_MECHANISM = 20;
inline constexpr uint32_t DSP_INIT_SEAMLESS_LCD_MODE = 24;
inline constexpr uint32_t DSP_INIT_OPERATION_MODE = 32;
inline constexpr uint32_t DSP_INIT_DEFAULT_CONFIG_PTR = 36;
inline constexpr uint32_t DSP_INIT_DEFAULT_CONFIG_SIZE = 40;
inline constexpr uint32_t DSP_INIT_DSP_BUF_PTR = 44;
inline constexpr uint32_t DSP_INIT_DSP_BUF_SIZE = 48;
inline constexpr uint32_t DSP_INIT_VDSP_INFO_PTR = 52;
inline constexpr uint32_t DSP_INIT_PJPEG_BUF_PTR = 56;
inline constexpr uint32_t DSP_INIT_PJPEG_BUF_SIZE = 60;
inline constexpr uint32_t DSP_INIT_BOOT_MODE = 68;   // 1 while a first ENCODE boot runs
inline constexpr uint32_t DSP_INIT_VOUTA_FRM_BUF_NUM = 72;
inline constexpr uint32_t DSP_INIT_VOUTA_FRM_BUF_SIZE = 76;
// Bytes 28, 64 and 80-127 are reserved: the DSP ignores them.

// operation_mode of the init data (and word 0 of the DSP's messages); 3 is the state after a
// reset, before the DSP has reported a mode.
inline constexpr uint32_t DSP_OP_ENCODE = 0;
inline constexpr uint32_t DSP_OP_DECODE = 1;
inline constexpr uint32_t DSP_OP_VOUT_ONLY = 2;
inline constexpr uint32_t DSP_OP_RESET = 3;

// --- VDSP info record (32 bytes, written by the DSP before each VDSP interrupt) -------------

inline constexpr uint32_t DSP_VDSP_INFO_SIZE = 32;
// Decided: the word order is rx, tx, ht, seq, then four reserved words. rx is 1 when the DSP has
// taken the last batch (read outside ENCODE); tx is 0 when the DSP has no new status this frame;
// bit 0 of the ht word is the VIN capture-done event; seq (read in ENCODE) is the seq of the last
// batch the DSP took. The driver starts the record at rx 1, tx 1, seq 0.
inline constexpr uint32_t DSP_VDSP_INFO_RX = 0;
inline constexpr uint32_t DSP_VDSP_INFO_TX = 4;
inline constexpr uint32_t DSP_VDSP_INFO_HT = 8;
inline constexpr uint32_t DSP_VDSP_INFO_HT_VCAP = 1u << 0;
inline constexpr uint32_t DSP_VDSP_INFO_SEQ = 12;

// --- command records and the command area (4096 bytes, one batch per frame) -----------------

inline constexpr uint32_t DSP_CMD_SIZE = 128;
// Word 0 of a command: the code in bits 0-23, for per-stream commands the encoder channel in
// bits 24-29 and the stream id in bits 30-31.
inline constexpr uint32_t DSP_CMD_CODE_MASK = 0x00ffffffu;
inline constexpr uint32_t DSP_CMD_CHAN_SHIFT = 24;
inline constexpr uint32_t DSP_CMD_CHAN_MASK = 0x3fu;
inline constexpr uint32_t DSP_CMD_STREAM_SHIFT = 30;
inline constexpr uint32_t DSP_CMD_STREAM_MASK = 0x3u;
inline constexpr uint32_t dsp_cmd_word(uint32_t code, uint32_t chan, uint32_t stream)
{
    return (code & DSP_CMD_CODE_MASK) | (chan & DSP_CMD_CHAN_MASK) << DSP_CMD_CHAN_SHIFT |
           (stream & DSP_CMD_STREAM_MASK) << DSP_CMD_STREAM_SHIFT;
}

inline constexpr uint32_t DSP_CMD_AREA_SIZE = 4096;
inline constexpr uint32_t DSP_CMD_AREA_SEQ = 0;        // raised by the ARM to offer a batch
inline constexpr uint32_t DSP_CMD_AREA_NUM_CMDS = 4;   // commands that follow
inline constexpr uint32_t DSP_CMD_AREA_CMDS = 8;
inline constexpr uint32_t DSP_CMD_AREA_MAX = 31;       // 8 + 31 x 128 = 3976 fits in 4096
static_assert(DSP_CMD_AREA_CMDS + DSP_CMD_AREA_MAX * DSP_CMD_SIZE <= DSP_CMD_AREA_SIZE, "command area");

// The default command buffer (8192 bytes): the default list the DSP reads at boot through
// default_config_ptr/size (first 4096 bytes) and the extended list the ARM copies into the
// command area after the boot. Each list is {reserved, count, up to 31 commands}.
inline constexpr uint32_t DSP_DEF_CMD_BUF_SIZE = 8192;
inline constexpr uint32_t DSP_DEF_CMD_LIST_SIZE = 4096;
inline constexpr uint32_t DSP_DEF_CMD_EXT_LIST = 4096;
inline constexpr uint32_t DSP_DEF_CMD_LIST_COUNT = 4;
inline constexpr uint32_t DSP_DEF_CMD_LIST_CMDS = 8;

// --- message ring (8 slots of 256 bytes, written by the DSP) --------------------------------

inline constexpr uint32_t DSP_MSG_SLOT_SIZE = 256;
inline constexpr uint32_t DSP_MSG_RING_SIZE = 2048;
inline constexpr uint32_t DSP_MSG_SLOTS = DSP_MSG_RING_SIZE / DSP_MSG_SLOT_SIZE;
inline constexpr uint32_t DSP_MSG_OP_MODE = 0;    // the DSP's operation mode
inline constexpr uint32_t DSP_MSG_TIMECODE = 4;   // grows by 1 from message to message
inline constexpr uint32_t DSP_MSG_CMD_ECHO = 8;
inline constexpr uint32_t DSP_MSG_NUM_CMDS = 12;  // commands taken with this message
// Decided: the DSP writes its messages into the slots in ring order. After a boot or a mode
// switch its first message lands in slot 0 with time code 0, which the driver reads as the
// boot's error code "0, no error"; a boot or switch that fails leaves a nonzero error code in
// slot 0's word 1 and the mode word at its previous value (3 after the driver cleared the ring).
// Decided: cmd_echo is word 0 (code, channel, stream) of the last command the DSP took with
// this message, 0 when it took none.
// Decided: the message's pts_val counts audio-clock ticks (12,288,000 Hz), the frame
// descriptors' pts and latest_pts count 90 kHz ticks.
inline constexpr uint32_t DSP_PTS_VAL_HZ = 12288000u;
// Status fields of the DSP's messages the VDSP service reads: in ENCODE the encode op mode (word),
// the encode state (16 bits) and the word whose bits 29-31 are the still-capture mode; in DECODE
// the decode state (byte).
inline constexpr uint32_t DSP_MSG_ENC_OP_MODE = 116;
inline constexpr uint32_t DSP_MSG_ENC_STATE = 120;
inline constexpr uint32_t DSP_MSG_CAP_WORD = 224;
inline constexpr uint32_t DSP_MSG_CAP_SHIFT = 29;
inline constexpr uint32_t DSP_MSG_DEC_STATE = 44;
inline constexpr uint32_t DSP_PTS_90K_HZ = 90000u;

// --- IDSP batches, the colour stage and the 3A statistics entries ----------------------------

// Decided: RGB_GAIN_ADJUSTMENT gains count 65536 as 1.0 (the IDSP layer sends 16 times its
// 4096-based white-balance gains); the RGB_TO_YUV_SETUP coefficients
// (13-bit two's complement) count 1024 as 1.0, its offsets (11- and 9-bit two's complement) add
// to Y and to U and V around 128. Until an RGB_TO_YUV_SETUP arrives the DSP uses BT.601.
inline constexpr uint32_t DSP_RGB_GAIN_ONE = 65536;
inline constexpr int32_t DSP_RGB2YUV_ONE = 1024;
// The statistics entries the DSP writes into the two FIFOs of AAA_STATISTICS_SETUP (base and
// last byte, as the IAV objects keep them), one of each per captured frame, and names in its
// encode message (EM_AAA_FIFO_NEXT/SIZE: CFA, EM_RGB_FIFO_NEXT/SIZE: RGB, zq4/dsp_bits.h; DSP
// addresses and FIFO sizes).
inline constexpr uint32_t DSP_AAA_CFA_ENTRY = 12672;
inline constexpr uint32_t DSP_AAA_RGB_ENTRY = 2176;
// Decided: the DSP leaves the last byte of each entry (RGB 2175, CFA 12671) 0; the driver's
// gathering writes the still-capture-in-preview flag there. It carries no 3A delay: the
// statistics entry after a frame's lens command already shows the move.
// Decided: a tile covers the picture from its column/row start plus its index times the tile size,
// over the active size (the tile size where the grid has no active size). Values are 14-bit (an
// 8-bit sample counts 64 times) except in the RGB AE tiles (8-bit). CFA entries are taken from the
// sensor's linear frame (before the gains and the matrix), RGB entries after them. Pixels whose
// luma lies outside [pix_min, pix_max] of their grid are counted, not summed. Sums are stored
// shifted right by their table's sum shift (in the header, below), the smallest that fits a whole
// tile of full-scale values into 16 bits, so that (sum << shift) / pixels is the mean:
//  - CFA AWB tile (10 bytes): red, green and blue sums over the tile's 2 x 2 quads (one value of
//    each per quad), pixels below pix_min, pixels above pix_max;
//  - CFA AE tile (6 bytes): luma sum over the pixels, pixels below pix_min, pixels above pix_max;
//  - AF tile (6 bytes, CFA and RGB): luma sum (14-bit) over the pixels, then two focus values:
//    the mean squared horizontal luma difference (8-bit values, (right - left) / 2) and the mean of the squared
//    horizontal and vertical ones, each at most 0xffff;
//  - RGB AE tile (2 bytes): luma sum (8-bit values, no limits);
//  - histogram (1024 bytes): four banks of 64 32-bit counts, red, green, blue and luma, of the
//    sample >> 2.
// The tables follow the 130-byte head one after another (CFA: AWB, AE, AF, histogram; RGB: AF,
// AE, histogram). The header carries the windows at 0-47 (AWB at 0 with its active size, AE at 18,
// AF at 32 with its active size: start x, y, tile width, height, 16 bits each), the shifts, the
// tile counts at 48-59, one slice (60, 61 = 1; 62, 63 = 0) and, in CFA entries, the slice size at
// 64 and 66.
inline constexpr uint32_t DSP_AAA_TILES = 130;
// Header fields the 3A reads (16 bits each). Decided: the AWB window's tile width and height are
// its words at 4 and 6 (x, y at 0 and 2, the active size at 8 and 10); the sums of a table are
// stored shifted right by its sum shift so that they fit 16 bits (AWB at 12, AE at 28 in CFA
// entries and at 26 in RGB entries); the AE window starts at 18 (its tile size at 22 and 24).
inline constexpr uint32_t DSP_AAA_HDR_AWB_TILE_W = 4, DSP_AAA_HDR_AWB_TILE_H = 6, DSP_AAA_HDR_AWB_SHIFT = 12;
inline constexpr uint32_t DSP_AAA_HDR_AE_WINDOW = 18;
inline constexpr uint32_t DSP_AAA_HDR_AE_TILE_W = 22, DSP_AAA_HDR_AE_TILE_H = 24;
inline constexpr uint32_t DSP_AAA_HDR_RGB_AE_SHIFT = 26, DSP_AAA_HDR_CFA_AE_SHIFT = 28;
inline constexpr uint32_t DSP_AAA_HDR_AF_WINDOW = 32;
inline constexpr uint32_t DSP_AAA_HDR_AF_SHIFT = 46;   // the AF tiles' luma sum shift
inline constexpr uint32_t DSP_AAA_HDR_AWB_COLS = 48, DSP_AAA_HDR_AWB_ROWS = 50;
inline constexpr uint32_t DSP_AAA_HDR_AE_COLS = 52, DSP_AAA_HDR_AE_ROWS = 54;
// The four histogram banks, in this order.
enum : uint32_t { DSP_AAA_HIST_R = 0, DSP_AAA_HIST_G = 1, DSP_AAA_HIST_B = 2, DSP_AAA_HIST_Y = 3 };
inline constexpr uint32_t DSP_AAA_HIST_BANK = 256;   // 64 32-bit counts

// DUMP_IDSP_CONFIG: the section the DSP writes at dram_addr (at most dram_size bytes; a smaller
// buffer gets the section's first dram_size bytes). Decided: whatever section `mode` names, the
// section is the DSP's IDSP state as it holds it: a 16-byte head {section asked (the mode word),
// kinds held, slot size (DSP_CMD_SIZE), 0} then one slot per IDSP set-up command kind (codes
// 0x91000-0x95fff) it has run, the last command of that kind whole, in the order the kinds first
// arrived; slots not used are zero.
inline constexpr uint32_t DSP_IDSP_DUMP_HEAD = 16;
inline constexpr uint32_t DSP_IDSP_DUMP_SLOTS = 64;
inline constexpr uint32_t DSP_IDSP_DUMP_SIZE = DSP_IDSP_DUMP_HEAD + DSP_IDSP_DUMP_SLOTS * DSP_CMD_SIZE;
inline constexpr bool dsp_idsp_dump_kind(uint32_t code) { return code >= 0x91000u && code < 0x96000u; }

// --- default binary data and the code images --------------------------------------------------

inline constexpr uint32_t DSP_DEFBIN_ENCODE = 0;      // encode section
inline constexpr uint32_t DSP_DEFBIN_DECODE = 1024;   // decode section (its buffer fields may be patched)
inline constexpr uint32_t DSP_CODE_VERSION_BLOCK = 32;   // 7-word version block in the main image
inline constexpr uint32_t DSP_CODE_VERSION_WORDS = 7;

// The "dsp" flash partition: an 80-byte header {offset, size, 2 words} for the main code, the
// motion-estimation code and the default binary data (48 bytes used), the images after it. The
// offsets count from the start of the partition's data (after the flash image header).
inline constexpr uint32_t DSP_UCODE_HEADER_SIZE = 80;
inline constexpr uint32_t DSP_UCODE_HEADER_ENTRY = 16;   // {offset, size, 2 words not read}
inline constexpr uint32_t DSP_UCODE_MAIN_OFFSET = 0x800;   // the only main-code offset accepted
enum : uint32_t { DSP_UCODE_MAIN = 0, DSP_UCODE_ME = 1, DSP_UCODE_DEFBIN = 2, DSP_UCODE_IMAGES = 3 };
inline constexpr uint32_t DSP_UCODE_MAX_SIZE[DSP_UCODE_IMAGES] = {0x400000u, 0xa0000u, 0x60000u};
// Destinations from the microcode area's base on this chip; the area needs 0x500000 bytes.
inline constexpr uint32_t DSP_UCODE_DEST_OFFSET[DSP_UCODE_IMAGES] = {0, 0x400000u, 0x4a0000u};
inline constexpr uint32_t DSP_UCODE_AREA_MIN = 0x500000u;

// Inside the main code image: the build date (year << 16 | month << 8 | day, word 1 of the
// version block) and, at byte 44, the end offsets of the VOUT-only part (E1), the encode part (E2)
// and the photo-live-view part (E3), E1 <= E3 <= E2. The motion-estimation image carries its own
// three end offsets at byte 44 too.
inline constexpr uint32_t DSP_CODE_DATE = 36;
inline constexpr uint32_t DSP_CODE_ENDS = 44;
inline constexpr uint32_t DSP_CODE_END_VOUT = 0, DSP_CODE_END_ENCODE = 1, DSP_CODE_END_PLVIEW = 2;

// Decided: the microcode images here are synthetic (host/mkucode builds them). Each code image
// carries at byte 64 a check block: a magic word, the image size, and one check value per part,
// the parts being [0, E1), [E1, E3), [E3, E2) and [E2, size); the first part's value covers bytes
// DSP_CODE_CHECKED_FROM to E1, so that the block does not check itself. A DSP started in a mode
// whose parts are not all loaded (VOUT-only: part 0; ENCODE: parts 0-2; DECODE: all four) reports
// a boot error in slot 0 and does not run. The default binary data begin each section with a
// magic word, which ENCODE and DECODE need.
inline constexpr uint32_t DSP_CODE_CHECK = 64;
inline constexpr uint32_t DSP_CODE_CHECK_MAGIC = 0x5543515au;   // "ZQCU"
inline constexpr uint32_t DSP_CODE_CHECK_SIZE = 68;
inline constexpr uint32_t DSP_CODE_CHECK_PARTS = 72;            // 4 words
inline constexpr uint32_t DSP_CODE_PARTS = 4;
inline constexpr uint32_t DSP_CODE_CHECKED_FROM = 128;
inline constexpr uint32_t DSP_DEFBIN_ENC_MAGIC = 0x44454e43u;   // "CNED"
inline constexpr uint32_t DSP_DEFBIN_DEC_MAGIC = 0x44454443u;   // "CDED"
inline constexpr uint32_t DSP_DEFBIN_MIN_SIZE = 2048;
// Slot 0's error word of a DSP that found its code missing.
inline constexpr uint32_t DSP_BOOT_ERR_UCODE = 0xbad0c0deu;

// The check value of a part: CRC-32 (reflected 0xedb88320, as zlib's).
inline constexpr uint32_t dsp_ucode_crc_step(uint32_t c)
{
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    return c;
}
struct dsp_ucode_crc_table {
    uint32_t t[256];
    constexpr dsp_ucode_crc_table() : t{}
    {
        for (uint32_t i = 0; i < 256; i++) t[i] = dsp_ucode_crc_step(i);
    }
};
inline constexpr dsp_ucode_crc_table DSP_UCODE_CRC_TABLE{};
// The value of the bytes so far (`check`, 0 before the first) and `len` more.
inline uint32_t dsp_ucode_check_more(uint32_t check, const void *data, uint32_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    uint32_t c = ~check;
    for (uint32_t i = 0; i < len; i++) c = DSP_UCODE_CRC_TABLE.t[(c ^ p[i]) & 0xff] ^ (c >> 8);
    return ~c;
}
inline uint32_t dsp_ucode_check(const void *data, uint32_t len) { return dsp_ucode_check_more(0, data, len); }

// The part bounds of a code image from its end offsets and size: part i is [b[i], b[i + 1]).
// False when the offsets are out of order or past the size.
inline bool dsp_code_part_bounds(const void *image, uint32_t b[DSP_CODE_PARTS + 1])
{
    const uint8_t *p = static_cast<const uint8_t *>(image);
    b[0] = 0;
    b[1] = dsp_rd32(p + DSP_CODE_ENDS + 4 * DSP_CODE_END_VOUT);
    b[2] = dsp_rd32(p + DSP_CODE_ENDS + 4 * DSP_CODE_END_PLVIEW);
    b[3] = dsp_rd32(p + DSP_CODE_ENDS + 4 * DSP_CODE_END_ENCODE);
    b[4] = dsp_rd32(p + DSP_CODE_CHECK_SIZE);
    if (b[1] < DSP_CODE_CHECKED_FROM) return false;
    for (uint32_t i = 1; i <= DSP_CODE_PARTS; i++)
        if (b[i] < b[i - 1]) return false;
    return true;
}

// The check value part i of a loaded image should have, from its bounds.
inline uint32_t dsp_code_part_value(const void *image, uint32_t i, const uint32_t b[DSP_CODE_PARTS + 1])
{
    const uint8_t *p = static_cast<const uint8_t *>(image);
    const uint32_t from = i == 0 ? DSP_CODE_CHECKED_FROM : b[i];
    return dsp_ucode_check(p + from, b[i + 1] - from);
}

// --- engine registers -------------------------------------------------------------------------

inline constexpr uint32_t DSP_ENG_MAIN_CTRL = 0xf1160000u;
inline constexpr uint32_t DSP_ENG_ME_CTRL = 0xf1150000u;
inline constexpr uint32_t DSP_ENG_THIRD_CTRL = 0xf1158000u;   // chips whose 2nd version byte is not 1 or 2
inline constexpr uint32_t DSP_ENG_MAIN_CODE_ADDR = 0xf1160008u;
inline constexpr uint32_t DSP_ENG_ME_CODE_ADDR = 0xf1150008u;
// Words written to a control register.
inline constexpr uint32_t DSP_ENG_START = 0xfu;
inline constexpr uint32_t DSP_ENG_STOP = 0xf0u;
inline constexpr uint32_t DSP_ENG_RESUME = 0u;
// Decided: each engine's reset register is the word after its control register; writing 1
// resets the stopped engine.
inline constexpr uint32_t DSP_ENG_MAIN_RESET = 0xf1160004u;
inline constexpr uint32_t DSP_ENG_ME_RESET = 0xf1150004u;
// Decided: the DSP semaphores are two banks of 16 words, bank 1 right after bank 0; chips with a
// single bank have bank 0 only. A halt writes 0x108 and then 0 to each; 0x101 to the third
// register of bank 0 wakes a DSP stuck waiting on it. They lie in the DSP's own register space
// after the main engine (0xf1170000 is the clock block).
inline constexpr uint32_t DSP_SEM_BANK0 = 0xf1168000u;
inline constexpr uint32_t DSP_SEM_BANK1 = 0xf1168040u;
inline constexpr uint32_t DSP_SEM_PER_BANK = 16;
inline constexpr uint32_t DSP_SEM_HALT = 0x108u;
inline constexpr uint32_t DSP_SEM_WAKE = 0x101u;

// --- interrupts and time limits -------------------------------------------------------------------

// One VDSP interrupt per processed frame.
inline constexpr uint32_t DSP_VDSP_IRQ_LINE = 6;
// Frame lines: VIN frame start and end (architecture 3), the two VOUT channels at the display
// rate, and the single frame line of architectures 0 and 1.
inline constexpr uint32_t DSP_VIN_START_IRQ_LINE = 38;
inline constexpr uint32_t DSP_VIN_END_IRQ_LINE = 39;
inline constexpr uint32_t DSP_VOUT1_IRQ_LINE = 1;    // VOUT flag bit 0
inline constexpr uint32_t DSP_VOUT0_IRQ_LINE = 44;   // VOUT flag bit 1
inline constexpr uint32_t DSP_FRAME_IRQ_LINE = 2;

// --- video input and hardware preparation registers ------------------------------------------

// The video input is one register file (zq4/regs/vin.h): the DSP driver turns it on with
// S_Control (0x1000, then the enable bit), re-arms it through S_Status, and reads the lines of the
// frame being taken from the progress words. The hardware preparation of an ENCODE boot is the
// MIPI D-PHY's: its control word, and its reset word when MIPI_Config_0 says the MIPI logic is
// off (architecture 3), or the older section's preparation word (architecture 2).
#include "zq4/regs/vin.h"
inline constexpr uint32_t DSP_PREP_V3_STATUS = VIN_MIPI_CONFIG_0;   // VIN_MIPI_CONFIG_0_MIPI
inline constexpr uint32_t DSP_PREP_V3_A = VIN_PHY_CONTROL;
inline constexpr uint32_t DSP_PREP_V3_B = VIN_PHY_RESET;
inline constexpr uint32_t DSP_PREP_V2 = VIN_V2_PREP;
// The DSP reports the requested mode within these limits, then ENC_IDLE or DEC_IDLE.
inline constexpr uint32_t DSP_BOOT_TIMEOUT_MS = 3000;
inline constexpr uint32_t DSP_MODE_SWITCH_TIMEOUT_MS = 5000;

// The frame descriptor and the encode and decode messages.
#include "zq4/dsp_bits.h"
// The OSD planes over the encoded pictures.
#include "zq4/dsp_osd.h"
