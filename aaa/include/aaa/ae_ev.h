// Exposure arithmetic in logarithmic units: the power-of-two table, a value times 2 to the power
// of an EV difference, the EV difference of two values, and the APEX conversions (aperture,
// time, sensitivity and brightness values, all x 1024). Pure computation, callable from any task.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EV_POW2_STEPS 256          // power-table entries per stop
#define APEX_ROWS 1920             // 1/128 stop per row
#define APEX_SEARCH_START 960

// Image-algorithm query for the sensor's shutter information (out: ae_shutter_info).
#define IMG_Q_SHUTTER_INFO 0xc5001e2bu

// The sensor's shutter and gain scales as the image-algorithm task hands them (query
// 0xc5001e2b). The eighth half-word is the current AGC index.
typedef struct ae_shutter_info {
    UH shutter_entries;    // number of shutter indexes
    UH shutter_steps;      // shutter steps per stop
    UH shutter_ref;        // the index of Tv 4 (1/16 s)
    UH shutter_1_30;       // the index of 1/30 s
    UH shutter_1_25;       // the index of 1/25 s
    UH gain_steps;         // sensor gain steps per doubling
    UH gain_unity;         // the sensor gain index of x1 (0 is the highest gain)
    UH agc_index;          // the current AGC index
} ae_shutter_info;

// Entry i (0 .. 256) of the power table: 1024 x 2^(-i/256), rounded.
UH ev_pow2_table_get(UW i);
// value x 2^(delta / unit), at most 65535; unit 16, 32, 64 or 128 steps per stop, else 256.
UW ev_apply_delta(UW value, INT delta, UW unit);
// log2(b / a) in 1/unit stop, rounded down in magnitude.
INT ev_calc_delta(UW a, UW b, UW unit);

// The lower bound of the APEX search (0 unless set).
void apex_set_search_floor(UH row);
// APEX x 1024 of a value of column 1 (f-number x 100), 2 (ISO x 1024) or 3; -1 for column 0 or
// a column past 3.
INT apex_from_column(UW column, UW value);
INT apex_av_of_fno(UW fno_x100);
INT apex_sv_of_iso(UW iso_x1024);
INT apex_from_col3(UW value);
// Column 1, 2 or 3 of the row of an APEX value (APEX mod 2^19, rows past the table the last).
UW apex_fno_of_av(UW apex);
UW apex_iso_of_sv(UW apex);
UW apex_col3_of_apex(UW apex);
// One cell of the APEX table (row clamped to the last, column 0 .. 3).
UW apex_table_cell(UW row, UW column);

// Tv x 1024 of a shutter index, and the shutter index of a Tv x 1024, from the sensor's shutter
// information (image-algorithm query 0xc5001e2b).
INT img_get_tv_value(UW shutter_index);
INT img_get_sht_index(INT tv_x1024);

typedef struct apex_exposure {
    UW fno_x100;           // aperture as f-number x 100
    UW sv;                 // sensitivity value (column 3)
    UH shutter_index;
    H offset;
    UH scale;              // 1024 = x1
} apex_exposure;
// Brightness value: Av + Tv - (column-3 APEX of the sensitivity + 2253) - 5120, scaled, plus
// the offset (16-bit).
H apex_bv_of_exposure(const apex_exposure *e);

#ifdef __cplusplus
}
#endif
