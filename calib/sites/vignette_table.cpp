// The VIGNETTE site's tables in RAM and the requests that make them active: the site init, the
// 2D blend of up to ten tables, the 3D pair of one table per sensor side, and the blend command
// of "t cal". The tables themselves are never changed here; a table is the vignette control's
// calibration storage as it stands in the site buffer, handed over by address.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "calib/calib_vignette.h"
#include "calib/tcal.h"
#include "calib/tcal_codes.h"
#include "core/byteorder.h"
#include "core/print.h"
#include "imgvig/vignette.h"
#include "mwsys/registry.h"

namespace {

constexpr W DECAY_MAX = 65536;

// A table of the site is the vignette control's calibration storage.
static_assert(offsetof(vig_cal_storage, valid) == VIG_T_ENABLE && offsetof(vig_cal_storage, gain_shift) == VIG_T_SHIFT);
static_assert(offsetof(vig_cal_storage, window) == VIG_T_X && offsetof(vig_cal_storage, s3d_enable) == VIG_T_3D);
static_assert(offsetof(vig_cal_storage, packed) == VIG_T_PLANE(0));

struct vig_state {
    bool ready;
    UB enable, count, is_3d;
    UB *tables[CAL_VIG_TABLES];
    W last_2d, last_3d;
} vs;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The table pointers of the site buffer, bound once the site is known.
void bind_tables()
{
    if (vs.tables[0] != nullptr) return;
    cal_site *s = calib_get_site(CAL_SITE_VIGNETTE);
    if (s == nullptr || s->dram_shadow == nullptr) return;
    for (int i = 0; i < CAL_VIG_TABLES; i++) vs.tables[i] = s->dram_shadow + VIG_TABLE_AT(i);
}

int send_mode(UW mode) { return VQP_img_algo_cmd(IMG_VIG_CTRL, VIG_OP_MODE, mode); }

bool decay_in_range(W d) { return d >= 0 && d <= DECAY_MAX; }

void decay_warning()
{
    log_printf_color(COLOR_BLUE, "decay_ratio should be smaller than 65536, system will use previous decay ratio");
}

UB side_of(const UB *t) { return t != nullptr ? t[VIG_T_SIDE] : 0; }
bool usable_3d(const UB *t) { return t != nullptr && t[VIG_T_ENABLE] != 0 && t[VIG_T_3D] != 0; }

// The tables of non-zero weight as one storage set: the blend the control makes of them, the
// decay ratio as its reduction.
int send_set(const UB *const *tables, const W *weights, int n, W decay)
{
    vig_storage_set set{};
    set.count = UB(n);
    set.reduction = UW(decay);
    for (int i = 0; i < n; i++) {
        set.ratio[i] = UH(weights[i]);
        set.storage[i] = addr(tables[i]);
    }
    return VQP_img_algo_cmd(IMG_VIG_CTRL, VIG_OP_SET, addr(&set));
}

// The 3D pair: the ten tables with their sensor sides and weights (the control takes each side's
// tables of non-zero weight). The decay ratio has no place in the control's stereo load.
int send_3d(const W *weights)
{
    vig_multi_desc d{};
    d.count = CAL_VIG_TABLES;
    d.selector = 0;
    for (int i = 0; i < CAL_VIG_TABLES; i++) {
        d.e[i].side = side_of(vs.tables[i]);
        d.e[i].ratio = UH(weights[i]);
        d.e[i].storage = weights[i] != 0 ? addr(vs.tables[i]) : 0;
    }
    return VQP_img_algo_cmd(IMG_VIG_CTRL, VIG_OP_3D, addr(&d));
}

}  // namespace

extern "C" UW vig_grid_pos(int index, int last, UW side)
{
    const UW p = index >= last ? (side > 0 ? side - 1 : 0) : (UW(index) * side + UW(last / 2)) / UW(last);
    return p & ~1u;
}

extern "C" void vig_pack_plane(const UH *gains, UB *plane)
{
    UW words = 0;
    for (int at = 0; at < VIG_GRID_N; at += 8) {
        UH g[8] = {};
        for (int k = 0; k < 8 && at + k < VIG_GRID_N; k++) g[k] = gains[at + k];
        UH w[5];
        vig_gain_pack10(g, w);
        for (int k = 0; k < 5; k++) wr_le16(plane + 2 * (words + UW(k)), w[k]);
        words += 5;
    }
    memset(plane + 2 * words, 0, VIG_PLANE_BYTES - 2 * words);
}

extern "C" void calib_vig_state_reset(void) { vs = vig_state{}; }

extern "C" int calib_vig_use_table(int id, UB *table, int count)
{
    if (id < 0 || id >= CAL_VIG_TABLES) return -1;
    bind_tables();
    vs.enable = 1;
    vs.count = UB(count);
    vs.tables[id] = table;
    return 0;
}

extern "C" int calib_vig_site_init(cal_site *site)
{
    if (!vs.ready) {
        vs = vig_state{};
        vs.ready = true;
    }
    UB *img = site->dram_shadow;
    vs.enable = img[VIG_SITE_ENABLE];
    if (vs.enable != 0) send_mode(VIG_MODE_ON);
    vs.count = img[VIG_SITE_COUNT];
    for (int i = 0; i < CAL_VIG_TABLES; i++) vs.tables[i] = img + VIG_TABLE_AT(i);
    if (vs.tables[0][VIG_T_ENABLE] != 0) {
        if (vs.tables[0][VIG_T_3D] != 0) {
            vs.is_3d = 1;
            calib_vig_apply_3d(0);
        } else {
            const W w[CAL_VIG_TABLES] = {256};
            calib_vig_apply_blend(w, 0);
        }
    }
    return 0;
}

extern "C" int calib_vig_apply_blend(const W *weights, W decay_ratio)
{
    bind_tables();
    W decay = decay_ratio;
    if (decay_in_range(decay_ratio)) {
        vs.last_2d = decay_ratio;
    } else if (decay_ratio != -1) {
        decay = vs.last_2d;
        decay_warning();
    }
    W sum = 0;
    for (int i = 0; i < CAL_VIG_TABLES; i++) sum += weights[i];
    if (sum != 256) {
        log_printf_color(COLOR_RED, "Error! App vignette blend ratio not sum to 256");
        return -1;
    }
    return send_set(vs.tables, weights, CAL_VIG_TABLES, decay);
}

extern "C" int calib_vig_apply_3d(W decay_ratio)
{
    bind_tables();
    W decay = vs.last_3d;
    if (decay_in_range(decay_ratio)) {
        decay = vs.last_3d = decay_ratio;
    } else if (decay_ratio != -1) {
        decay_warning();
    }
    W w[CAL_VIG_TABLES] = {};
    bool right = false, left = false;
    for (int i = 0; i < CAL_VIG_TABLES; i++) {
        const UB *t = vs.tables[i];
        if (!usable_3d(t)) continue;
        if (t[VIG_T_SIDE] == 0 && !right) w[i] = 256, right = true;
        else if (t[VIG_T_SIDE] == 1 && !left) w[i] = 256, left = true;
    }
    if (!right || !left) {
        log_printf_color(COLOR_RED, "Error! App 3D vignette tables are not feasible!");
        return -1;
    }
    (void)decay;
    return send_3d(w);
}

extern "C" int calib_vig_blend_cmd(int enable, int id_1, int id2, int blend, W decay_ratio)
{
    log_printf("enable = %d id_1 = %d, id2 = %d blend = %d decay_ratio = %d", enable, id_1, id2, blend, int(decay_ratio));
    if (id_1 < 0 || id_1 >= CAL_VIG_TABLES || id2 < 0 || id2 >= CAL_VIG_TABLES) {
        log_printf_color(COLOR_RED, "Error! vignette table id out of 0~%d", CAL_VIG_TABLES - 1);
        return -1;
    }
    W w[CAL_VIG_TABLES] = {};
    if (enable != 0) {
        if (id_1 == id2) {
            w[id_1] = 256;
        } else {
            w[id_1] = static_cast<H>(blend >> 8);
            w[id2] = 256 - w[id_1];
        }
    }
    send_mode(enable == 0 ? VIG_MODE_OFF : enable == 4 ? VIG_MODE_ALT : VIG_MODE_ON);
    for (int i = 0; i < CAL_VIG_TABLES; i++) log_printf_color(COLOR_RED, "%d", int(w[i]));
    calib_vig_apply_blend(w, decay_ratio);
    return 0;
}

extern "C" int app_select_3d_vignette_table(const UB *sides, const W *weights)
{
    bind_tables();
    for (int i = 0; i < CAL_VIG_TABLES; i++) {
        if (side_of(vs.tables[i]) != sides[i]) {
            log_printf_color(COLOR_RED, "Error! 3D Vignette table VIN mismatch!");
            return -1;
        }
    }
    W w[CAL_VIG_TABLES] = {};
    W sum[2] = {0, 0};
    bool found[2] = {false, false};
    for (int i = 0; i < CAL_VIG_TABLES; i++) {
        const UB *t = vs.tables[i];
        if (!usable_3d(t) || t[VIG_T_SIDE] > 1) continue;
        w[i] = weights[i];
        sum[t[VIG_T_SIDE]] += weights[i];
        found[t[VIG_T_SIDE]] = true;
    }
    if (!found[0] || !found[1] || sum[0] != 256 || sum[1] != 256) {
        log_printf_color(COLOR_RED, "Error! app_select_3d_vignette_table fail! %d %d %d %d", int(found[1]), int(found[0]),
                         int(sum[1]), int(sum[0]));
        return -1;
    }
    return send_3d(w);
}

extern "C" int calib_vig_apply_single(const UB *table, W decay_ratio)
{
    const W weight = 256;
    return send_set(&table, &weight, 1, decay_ratio);
}
