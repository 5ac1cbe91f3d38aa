// The LENSSHIFT site's init: the stored digital-zoom factor and the two sensors' window shifts
// to the sensor-image service, each checked against the limits stored with them.
#include <stdlib.h>
#include <string.h>

#include "calib/calib_codes.h"
#include "calib/calib_lensshift.h"
#include "calib/calib_sites.h"
#include "core/byteorder.h"
#include "core/print.h"
#include "mwsys/registry.h"

namespace {

UB g_rec[LS_REC_SIZE];

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
int s16(const UB *rec, UW at) { return int(static_cast<int16_t>(rd_le16(rec + at))); }

// One sensor's window shift; false when a value is beyond the limit.
bool shift(const UB *rec, const char *side, UW window, UW x_at, UW y_at)
{
    const long limit = long(rd_le32(rec + LS_R_MAX_SHIFT));
    const int x = s16(rec, x_at), y = s16(rec, y_at);
    if (labs(x) > limit) {
        log_printf("Error!!,%s x_shift_val==%d", side, x);
        return false;
    }
    if (labs(y) > limit) {
        log_printf("Error!!,%s y_shift_val==%d", side, y);
        return false;
    }
    const UW move[3] = {window, UW(x) << 16, UW(y) << 16};
    VQP_sensor_img_cmd(SIMG_WINDOW_SHIFT, addr(move), 0);
    VQP_sensor_img_cmd(SIMG_LENS_SHIFT_SET, window, 9);
    VQP_sensor_img_cmd(SIMG_LENS_SHIFT_PATH, window, 0);
    return true;
}

}  // namespace

extern "C" int lensshift_apply(const UB *rec)
{
    const UW factor = rd_le32(rec + LS_R_ZOOM);
    if (factor < LS_ZOOM_UNITY || factor > rd_le32(rec + LS_R_MAX_ZOOM)) {
        log_printf("Error!!,DZoom factor is too large or small!!,dz_factor==%d", int(factor));
        return 0;
    }
    const UW zoom[8] = {0, factor, factor, 0, 0, 0, 0, 0};
    VQP_sensor_img_cmd(SIMG_DZOOM_PAIR, addr(zoom), 0);
    if (shift(rec, "left", LS_WINDOW_LEFT, LS_R_LEFT_X, LS_R_LEFT_Y))
        shift(rec, "right", LS_WINDOW_RIGHT, LS_R_RIGHT_X, LS_R_RIGHT_Y);
    return 0;
}

extern "C" int calib_lensshift_init(cal_site *site)
{
    memcpy(g_rec, site->dram_shadow, sizeof g_rec);
    return lensshift_apply(g_rec);
}
