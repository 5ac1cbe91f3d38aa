// "t cal -api_vig", "-api_warp" and "-api_ca": the table generators from lens specifications run
// on a built-in lens, three tables each, every table put into its slot of the site's table set
// and selected alone.
#include <stdint.h>

#include "calib/calib_ca.h"
#include "calib/calib_vignette.h"
#include "calib/calib_warp.h"
#include "calib/tcal_cmd.h"
#include "core/heap.h"

namespace {

constexpr int API_TABLES = 3;
constexpr double PIXEL_SIZE = 0.001348;

// The built-in lens.
const double VIG_DIST[11] = {0.0, 0.3882, 0.7764, 1.1646, 1.5528, 1.941, 2.3292, 2.7174, 3.1056, 3.4938, 3.89};
const double VIG_GAIN[11] = {99.3, 96.6, 99.3, 30.0, 97.9, 97.3, 97.3, 94.6, 91.2, 90.5, 69.4};
const double WARP_REAL[11] = {0.0, 0.39, 0.77, 1.14, 1.5, 1.84, 2.16, 2.47, 2.76, 3.04, 3.3};
const double WARP_EXPECT[11] = {0.0, 0.3882, 0.7764, 1.1646, 1.5528, 1.941, 2.3292, 2.7174, 3.1056, 3.4938, 3.89};
const double CA_EXPECT[10] = {0.0, 0.3882, 0.7764, 1.1646, 1.5528, 1.941, 2.3292, 2.7174, 3.1056, 3.4938};
const double CA_RED[10] = {0.0, 0.0006, 0.0012, 0.0017, 0.002, 0.0022, 0.0021, 0.002, 0.0023, 0.0032};
const double CA_BLUE[10] = {0.0, 0.0, 0.0, 0.0001, 0.0003, 0.0005, 0.001, 0.0015, 0.0022, 0.00268};

// The tables stay where the table sets point: taken once, reused by later runs.
void *table_buffer(void **slot, UW size)
{
    if (!*slot) *slot = fw_malloc(size);
    return *slot;
}

}  // namespace

extern "C" int test_cal_api_vig(void *, int, char **)
{
    static void *tables[API_TABLES];
    for (int i = 0; i < API_TABLES; i++) {
        UB *t = static_cast<UB *>(table_buffer(&tables[i], CAL_VIG_TABLE_SIZE));
        if (!t) return -1;
        vnc_by_spec(1, i, 0, 0, 0, 0, PIXEL_SIZE, VIG_DIST, VIG_GAIN, VIG_GAIN, VIG_GAIN, VIG_GAIN, 5000, 90, 0, 11, 0, t);
        calib_vig_use_table(i, t, API_TABLES);
        calib_vig_blend_cmd(1, i, i, 0, 0);
    }
    return 0;
}

extern "C" int test_cal_api_warp(void *, int, char **)
{
    static void *tables[API_TABLES];
    for (int i = 0; i < API_TABLES; i++) {
        warp_table *t = static_cast<warp_table *>(table_buffer(&tables[i], sizeof(warp_table)));
        if (!t) return -1;
        calib_warp_by_spec(1, UW(i), 0, 0, PIXEL_SIZE, 0, 0, WARP_REAL, WARP_EXPECT, 100, 11, 0, 0, t);
        calib_warp_use_table(UW(i), t, API_TABLES);
        calib_warp_apply(1, UW(i), UW(i), 0, 0);
    }
    return 0;
}

extern "C" int test_cal_api_ca(void *, int, char **)
{
    static void *tables[API_TABLES];
    for (int i = 0; i < API_TABLES; i++) {
        ca_table *t = static_cast<ca_table *>(table_buffer(&tables[i], sizeof(ca_table)));
        if (!t) return -1;
        calib_ca_by_spec(1, UW(i), 0, 0, PIXEL_SIZE, 0, 0, CA_RED, CA_BLUE, CA_EXPECT, 100, 1, 10, 0, 0, t);
        calib_ca_use_table(UW(i), t, API_TABLES);
        calib_ca_apply(1, UW(i), UW(i), 0, 0);
    }
    return 0;
}
