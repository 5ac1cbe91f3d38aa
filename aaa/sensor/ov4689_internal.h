// The OV4689 driver's tables: the register tables, the two window dictionaries, the mode tables,
// the common register list and the gain and shutter tables.
#pragma once

#include <stdint.h>

#include "aaa/ov4689.h"

namespace ov4689 {

inline constexpr unsigned REG_ROWS = 54;
inline constexpr unsigned COLS_60 = 13;
inline constexpr unsigned COLS_50 = 12;
inline constexpr UH SKIP = 0xffff;
// The flip (0x3820) and mirror (0x3821) rows of both tables.
inline constexpr unsigned ROW_FLIP = 32;
inline constexpr unsigned ROW_MIRROR = 33;

// One register table: rows of {address, the value of each column from 1}; 0xffff skips.
struct reg_row {
    UH addr;
    UH val[COLS_60];
};
struct reg_table {
    reg_row rows[REG_ROWS];
    UW cols;
};

// A window-dictionary record (136 bytes).
struct window_rec {
    UW valid;
    UH downsample;
    UB io_class;                 // 1 420 MHz, 2 300 MHz, 3 120 MHz
    UB lanes;
    UB data_bits;
    UB bayer;
    UW readout;
    UH src_x, src_y;
    UH line_length_io;
    UH line_length_pck;
    UH frame_length_lines;
    UH extra_lines;
    UW master_clk;
    reg_table *table;
    UW column;
    sensor_frame_rate rate;
    UW aspect;
    UH max_src_width, max_src_height;
    UH cap_x, cap_y, cap_width, cap_height;
    UW five;
    UB hdr, hdr_variant;
    UH hdr_x[2], hdr_y[2];
    UH hdr_width, hdr_height;
    UW max_lines[2];
    UW spare[2];
    UW hdr_limits[4];
    UW array_clk, array_pix_rate, io_clk, io_pix_rate, row_time_ns;
};
static_assert(sizeof(window_rec) == 136);

struct mode_entry {
    signed char default_window;
    window_rec *windows[4];
};

inline constexpr unsigned MAIN_MODES = 32;
inline constexpr unsigned SECOND_MODES = 6;
inline constexpr unsigned DICT_60 = 20;
inline constexpr unsigned DICT_50 = 17;
inline constexpr unsigned COMMON_WRITES = 199;
inline constexpr unsigned HDR_FIXUP_WRITES = 30;
inline constexpr unsigned DUMP_REGS = 282;

struct reg_val {
    UH addr;
    UB val;
};

extern reg_table tbl_60, tbl_50;
extern window_rec G_window_dictionary[DICT_60];
extern window_rec G_window_dictionary_PAL[DICT_50];
extern window_rec empty_rec;
extern const mode_entry main_modes[MAIN_MODES];
extern const mode_entry second_modes[SECOND_MODES];
extern const reg_val common_list[COMMON_WRITES];

// The gain table (index 0 the highest gain): nominal x 256 and the register bytes.
struct gain_entry {
    UH nominal, again_hi, again_lo, dgain_hi, dgain_lo;
};
// The shutter table: time in 1/512 us and the time in seconds as a fraction.
struct shutter_entry {
    UW time;
    UH num, den;
};
static_assert(sizeof(gain_entry) == 10);
static_assert(sizeof(shutter_entry) == 8);
extern gain_entry gain_table[OV4689_GAIN_ENTRIES];
extern shutter_entry shutter_table[OV4689_SHUTTER_ENTRIES];
// Fills both from their formulas.
void build_gain_shutter_tables();

// The HDR fix-up writes of a record (HDR_FIXUP_WRITES for an HDR record, fewer otherwise), and
// the register-dump list.
unsigned hdr_fixups(const window_rec &r, reg_val *out);
void dump_list(UH *out);

}  // namespace ov4689
