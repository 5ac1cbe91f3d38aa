// The per-unit white-balance calibration (see aaa/wb_cal.h): the store and the calibration
// setting, the fixed-window measurement, the factory command, the region of interest, the K
// table and the three-dimensional step.
#include "aaa/wb_cal.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <new>

#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/ae.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"

namespace {

// Keeps a unit's and a reference's averages under two lights in one global record and turns them
// into the gains the AWB takes at initialisation. A measuring command puts the AWB on its window
// method, waits, and averages the slots awb_window_measure filled; the caller then sends the
// result back in a store command, from which wb_cal_setting_build derives the setting. Averages
// are responses (R/G, B/G) and gains their reciprocals, both with 4096 as 1.0. The K table, the
// three-dimensional block and the region of interest share the record but not the store.
constexpr UW ONE = WB_CAL_ONE;
constexpr UW SETTLE_MS = 2000;   // the AWB's window method runs this long before the average

struct k_entry {
    UH index;
    aaa_wb_gain gain;
};

struct module {
    // Starting at 1.0 throughout makes an uncalibrated unit yield the identity setting without the
    // error print.
    wb_cal_store store{{ONE, ONE, ONE}, {ONE, ONE, ONE}, {ONE, ONE, ONE}, {ONE, ONE, ONE}};
    aaa_wb_gain slot[WB_CAL_SLOTS]{};
    // The slot written next; it moves on only after a successful measurement.
    UW slot_n = 0;
    UH k_count = 0;
    k_entry k[WB_K_MAX]{};
    UB block3d[WB_3D_SIZE]{};
    aaa_awb_tiles_rec roi_tiles{};   // zero until the first refresh
    void (*wait)(UW ms) = nullptr;
};
module M;

aaa_awb_tiles_rec TL;

bool zero_in(const aaa_wb_gain &g) { return !g.r || !g.g || !g.b; }

// Needs nonzero avg.r and avg.b, which the caller checks with zero_in. A stored {5000, 4096, 6000}
// becomes {3355, 4096, 2796}.
aaa_wb_gain gains_of(const aaa_wb_gain &avg)
{
    return {UW(uint64_t(avg.g) * ONE / avg.r), ONE, UW(uint64_t(avg.g) * ONE / avg.b)};
}

H delta(UW target, UW set)
{
    const W d = W(target) - W(set);
    // Saturates instead of wrapping: a target 40000 against a set gain 4096 gives 35904, held at
    // 32767.
    return H(d > 32767 ? 32767 : d < -32768 ? -32768 : d);
}

aaa_wb_gain triple_of(const UH v[3]) { return {v[0], v[1], v[2]}; }
void put_triple(UH v[3], const aaa_wb_gain &g) { v[0] = UH(g.r), v[1] = UH(g.g), v[2] = UH(g.b); }

void print_light(const char *light, const wb_cal_cmd &r)
{
    log_printf("%s Tgt Ravg : %d", light, int(r.tgt[0]));
    log_printf("%s Tgt Gavg : %d", light, int(r.tgt[1]));
    log_printf("%s Tgt Bavg : %d", light, int(r.tgt[2]));
    log_printf("%s Std Ravg : %d", light, int(r.std[0]));
    log_printf("%s Std Gavg : %d", light, int(r.std[1]));
    log_printf("%s Std Bavg : %d", light, int(r.std[2]));
}

void wait_ms(UW ms)
{
    if (M.wait)
        M.wait(ms);
    else
        dly_tsk(RELTIM(ms));
}

// The window average after the AWB ran its window method for the settle time.
aaa_wb_gain window_run()
{
    // The restart is issued only when awb_set_method returns nonzero; asking for the method
    // already in force returns 0.
    if (awb_set_method(AWB_METHOD_WINDOW)) adj_aaa_algo_restart(2, 0);
    wait_ms(SETTLE_MS);
    aaa_wb_gain avg{};
    wb_window_average(&avg);
    // The AWB goes back to method 0 whatever ran before, and only after the average has been read.
    if (awb_set_method(0)) adj_aaa_algo_restart(2, 0);
    return avg;
}

// 1024 x 2^(i/128), rounded.
UW octave_entry(UW i)
{
    static UW table[129];
    // Entry 0 becomes 1024, so a zero there means the table is not yet built.
    if (!table[0]) {
        for (UW k = 0; k <= 128; k++) table[k] = UW(lround(1024.0 * pow(2.0, double(k) / 128)));
    }
    return table[i];
}

H step_of(UW ratio, UW spo)
{
    // ratio has 1024 as 1.0; k is its whole octave, 0 to 2. A ratio of 8 (8192) or more matches
    // none and gives -1.
    int k = -1;
    for (int j = 0; j < 3; j++)
        if (ratio >= (1024u << j) && ratio < (1024u << (j + 1))) k = j;
    if (k < 0) {
        log_printf("--- _get_step error ---");
        return -1;
    }
    const UW q = ratio >> k;
    // Finds the first entry above q. As q is below 2048, entry 128 stops the search at the latest.
    // Equal inputs give 1, not 0, since entry 0 is not above 1024. Ratio 4096 at 128 steps per
    // octave: k = 2, q = 1024, i = 1, result 1 + 256 = 257.
    UW i = 0;
    while (i < 128 && !(q < octave_entry(i))) i++;
    return H(W(spo) * W(i) / 128 + k * W(spo));
}

aaa_wb_gain read_triple(const UB *p) { return {rd_le32(p), rd_le32(p + 4), rd_le32(p + 8)}; }

}  // namespace

extern "C" {

void wb_cal_setting_build(UW, awb_cal_setting *out)
{
    const wb_cal_store &s = M.store;
    // The order matters: raw[k] is the unit and raw[2 + k] the reference under light k, with 0 for
    // LCT and 1 for HCT.
    const aaa_wb_gain raw[4] = {s.lct_tgt, s.hct_tgt, s.lct_std, s.hct_std};
    awb_cal_setting c{};
    bool bad = false;
    for (const aaa_wb_gain &g : raw) bad = bad || zero_in(g);
    // One zero in either light puts both on the identity, as the gains below divide by these
    // values; cal_delta stays zero from the initialisation.
    if (bad) {
        for (UW k = 0; k < 2; k++) c.set_gain[k] = c.target_gain[k] = c.comp_gain[k] = {ONE, ONE, ONE};
        log_printf("----*****---- WB calibration value error ----*****----");
        *out = c;
        return;
    }
    for (UW k = 0; k < 2; k++) {
        c.set_gain[k] = gains_of(raw[k]);
        c.target_gain[k] = gains_of(raw[2 + k]);
        const aaa_wb_gain &t = c.target_gain[k], &u = c.set_gain[k];
        // The factor from the unit's gain to the reference's. Red averages 5000 and 4800 give set
        // 3355 and target 3495, so comp is 4266 and the delta 140.
        c.comp_gain[k] = {UW(uint64_t(t.r) * ONE / u.r), ONE, UW(uint64_t(t.b) * ONE / u.b)};
        c.cal_delta[k][0] = delta(t.r, u.r), c.cal_delta[k][1] = 0, c.cal_delta[k][2] = delta(t.b, u.b);
    }
    *out = c;
}

int awb_window_measure(UB mode, aaa_wb_gain *out)
{
    aaa_wb_gain &slot = M.slot[M.slot_n % WB_CAL_SLOTS];
    if (aaa_get_awb_tiles_rec(0, &TL) != 0 || !TL.rows || !TL.cols) {
        log_printf("----------- AWB Tiles value Error ! ----------- ");
        // The slot is zeroed but slot_n stays, so the next success overwrites it; until then the
        // zero counts in the average.
        slot = {0, 0, 0};
        return -1;
    }
    const UW cols = TL.cols, rows = TL.rows;
    UW x0, x1;
    // Mode 0 spans 1/8 to 3/8 of the width, mode 1 5/8 to 7/8, any other the middle half, with
    // rounded, inclusive edges. For 24 columns that is 3 to 8, 15 to 20 and 6 to 17.
    if (mode == 0)
        x0 = (cols + 4) / 8, x1 = (3 * cols + 4) / 8 - 1;
    else if (mode == 1)
        x0 = (5 * cols + 4) / 8, x1 = (7 * cols + 4) / 8 - 1;
    else
        x0 = (cols + 2) / 4, x1 = (3 * cols + 2) / 4 - 1;
    const UW y0 = (rows + 2) / 4, y1 = (3 * rows + 2) / 4 - 1;
    log_printf("---- mode : %d ----", int(mode));
    log_printf("---- window_start_x : %2d ----", int(x0));
    log_printf("---- window_end_x   : %2d ----", int(x1));
    log_printf("---- window_start_y : %2d ----", int(y0));
    log_printf("---- window_end_y   : %2d ----", int(y1));
    uint64_t sr = 0, sb = 0;
    UW n = 0;
    // The bounds on rows and cols matter on tiny grids: with one column, mode 0 computes x1 as 0 -
    // 1, which wraps, and only x < cols ends the row.
    for (UW y = y0; y <= y1 && y < rows; y++)
        for (UW x = x0; x <= x1 && x < cols; x++) {
            const aaa_awb_tile &t = TL.tiles[y * cols + x];
            // A zero component would divide by zero below, so such a tile is left out of both the
            // sums and the count.
            if (!t.r || !t.g || !t.b) continue;
            // Tiles hold gains, and 2^24 is 4096 x 4096, so this sums responses: a red gain of
            // 7744 adds 2166.
            sr += (uint64_t(1) << 24) / t.r, sb += (uint64_t(1) << 24) / t.b, n++;
        }
    if (!n) {
        slot = {0, 0, 0};
        return -1;
    }
    slot = {UW(sr / n), ONE, UW(sb / n)};
    // Converts the mean response back to a gain, 2166 to 7745. If a mean is 0, the caller's values
    // stay although the call returns 0.
    if (slot.r && slot.b) *out = {UW(uint64_t(ONE) * ONE / slot.r), ONE, UW(uint64_t(ONE) * ONE / slot.b)};
    M.slot_n = (M.slot_n + 1) % WB_CAL_SLOTS;
    return 0;
}

void wb_window_average(aaa_wb_gain *out)
{
    uint64_t r = 0, g = 0, b = 0;
    // Empty and zeroed slots count too: with three of five filled, green averages 3 x 4096 / 5 =
    // 2457.
    for (const aaa_wb_gain &s : M.slot) r += s.r, g += s.g, b += s.b;
    *out = {UW(r / WB_CAL_SLOTS), UW(g / WB_CAL_SLOTS), UW(b / WB_CAL_SLOTS)};
}

int img_aaa_wb_calib(wb_cal_cmd *r)
{
    if (!r) return -1;
    // This range test needs the measuring commands to keep the lowest codes; one numbered above
    // would run without the forced enables.
    const bool measuring = r->cmd <= WB_CAL_HCT_MEASURE_2;
    aaa_enable_rec saved{};
    if (measuring) {
        aaa_get_enable(&saved);
        aaa_enable_rec on = saved;
        // AE and AWB must run during the wait for the window method to fill the slots; the
        // caller's enables return at the end.
        on.ae = 1, on.awb = 1;
        aaa_set_enable(&on);
        if (r->cmd != WB_CAL_MEASURE && r->std[1] != ONE && r->std[1] != 0) {
            // Scales the reference to green 4096: {3200, 8192, 6400} becomes {1600, 4096, 3200}.
            // std[1] is the divisor, so it must change last.
            r->std[0] = UH(uint64_t(r->std[0]) * ONE / r->std[1]);
            r->std[2] = UH(uint64_t(r->std[2]) * ONE / r->std[1]);
            r->std[1] = UH(ONE);
        }
    }
    // Applies to every command, not just the measuring ones, and must precede window_run.
    awb_set_window_mode(r->window_mode);
    int rc = 0;
    wb_cal_store &s = M.store;
    switch (r->cmd) {
    case WB_CAL_MEASURE:
    case WB_CAL_LCT_MEASURE:
    case WB_CAL_HCT_MEASURE:
    case WB_CAL_LCT_MEASURE_2:
    case WB_CAL_HCT_MEASURE_2: {
        const aaa_wb_gain avg = window_run();
        // Slots hold ratios to green, so only red and blue carry a measurement. Nothing enters the
        // store here.
        put_triple(r->tgt, {avg.r, ONE, avg.b});
        if (r->cmd == WB_CAL_MEASURE) {
            log_printf("%s", "");
            log_printf("\tRavg : %d", int(r->tgt[0]));
            log_printf("\tGavg : %d", int(r->tgt[1]));
            log_printf("\tBavg : %d", int(r->tgt[2]));
            log_printf("%s", "");
        } else {
            print_light(r->cmd == WB_CAL_LCT_MEASURE || r->cmd == WB_CAL_LCT_MEASURE_2 ? "LCT" : "HCT", *r);
        }
        break;
    }
    case WB_CAL_LCT_STORE: s.lct_tgt = triple_of(r->tgt), s.lct_std = triple_of(r->std); break;
    case WB_CAL_HCT_STORE: s.hct_tgt = triple_of(r->tgt), s.hct_std = triple_of(r->std); break;
    case WB_CAL_LCT_READ:
    case WB_CAL_LCT_READ_2:
        put_triple(r->tgt, s.lct_tgt), put_triple(r->std, s.lct_std);
        print_light("LCT", *r);
        break;
    case WB_CAL_HCT_READ:
    case WB_CAL_HCT_READ_2:
        put_triple(r->tgt, s.hct_tgt), put_triple(r->std, s.hct_std);
        print_light("HCT", *r);
        break;
    case WB_CAL_RESET: {
        const aaa_wb_gain one{ONE, ONE, ONE};
        s = {one, one, one, one};
        put_triple(r->tgt, one), put_triple(r->std, one);
        // The reset also fills the caller's arr, which the store does not hold.
        for (auto &a : r->arr)
            for (UH &v : a) v = UH(ONE);
        print_light("LCT", *r);
        print_light("HCT", *r);
        break;
    }
    default:
        // An unknown command is a failure to the calibration manager, which takes 0 as done.
        log_printf_color(COLOR_RED, "WB_CAL Not supported index!");
        rc = -1;
        break;
    }
    if (measuring) aaa_set_enable(&saved);
    return rc;
}

int img_aaa_wb_calib_request(UB *req)
{
    if (!req) return -1;
    wb_cal_cmd r{};
    r.cmd = req[WB_CAL_RQ_CMD];
    // The manager's own store types are mapped onto the two the command switch knows; the
    // request's command byte keeps its value.
    if (r.cmd == WB_CAL_SITE_LCT_STORE) r.cmd = WB_CAL_LCT_STORE;
    if (r.cmd == WB_CAL_SITE_HCT_STORE) r.cmd = WB_CAL_HCT_STORE;
    for (UW c = 0; c < 3; c++) {
        r.tgt[c] = rd_le16(req + WB_CAL_RQ_TGT + 2 * c);
        r.std[c] = rd_le16(req + WB_CAL_RQ_STD + 2 * c);
        for (UW k = 0; k < 4; k++) r.arr[c][k] = rd_le16(req + WB_CAL_RQ_ARR + 8 * c + 2 * k);
    }
    r.window_mode = req[WB_CAL_RQ_WINDOW];
    const int rc = img_aaa_wb_calib(&r);
    // Written back even when the command failed; the command and window bytes are left alone.
    for (UW c = 0; c < 3; c++) {
        wr_le16(req + WB_CAL_RQ_TGT + 2 * c, r.tgt[c]);
        wr_le16(req + WB_CAL_RQ_STD + 2 * c, r.std[c]);
        for (UW k = 0; k < 4; k++) wr_le16(req + WB_CAL_RQ_ARR + 8 * c + 2 * k, r.arr[c][k]);
    }
    return rc;
}

int img_aaa_set_wb_3d_cal(const UB block[WB_3D_SIZE])
{
    if (!block) return -1;
    // Copied unchecked; img_aaa_wb_3d_step tests the flags and zeros when it uses the block.
    memcpy(M.block3d, block, WB_3D_SIZE);
    return 0;
}

int img_aaa_get_wb_3d_cal(UB out[WB_3D_SIZE])
{
    if (!out) return -1;
    memcpy(out, M.block3d, WB_3D_SIZE);
    return 0;
}

int img_aaa_wb_3d_step(wb_3d_step *r)
{
    if (!r) return -1;
    log_printf_color(COLOR_BLUE, " defined(WB_3D_CALIB) ");
    const bool hct = r->light == 0;
    const UW flags = M.block3d[WB_3D_FLAGS];
    if (!(flags & (hct ? WB_3D_FLAG_HCT : WB_3D_FLAG_LCT))) {
        log_printf(hct ? "--- HCT WB caliration is not yet ready for 3D. ---"
                       : "--- LCT WB caliration is not yet ready for 3D. ---");
        return -1;
    }
    const UB *p = M.block3d + (hct ? WB_3D_HCT_AT : WB_3D_LCT_AT);
    aaa_wb_gain a = read_triple(p), b = read_triple(p + 12);
    if (zero_in(a) || zero_in(b)) {
        log_printf("--- WB caliration is not yet ready for 3D. ---");
        return -1;
    }
    // Scales a triple to green 4096, so only colour differences count: {8192, 8192, 4096} becomes
    // {4096, 4096, 2048}. Needs a nonzero green, hence the check before it.
    auto norm = [](aaa_wb_gain &t) {
        t = {UW(uint64_t(t.r) * ONE / t.g), ONE, UW(uint64_t(t.b) * ONE / t.g)};
    };
    norm(a), norm(b);
    ae_step_info si{};
    VQP_img_algo_cmd(IMG_Q_STEP_INFO, UW(uintptr_t(&si)), 0);
    auto ratio = [](UW x, UW y, UB *dir) {
        const UW hi = x > y ? x : y, lo = x > y ? y : x;
        *dir = y < x ? 1 : 0;
        // Scaling can round a small value down to 0; the largest ratio then makes step_of report
        // an error.
        return lo ? UW(uint64_t(hi) * 1024 / lo) : 0xffffffffu;
    };
    // Larger over smaller, with dir 1 when the second triple is the smaller. Blue 8192 against
    // 2048 gives dir 1 and ratio 4096.
    const UW rr = ratio(a.r, b.r, &r->dir_r), rb = ratio(a.b, b.b, &r->dir_b);
    // A ratio out of range leaves -1 in its step field while the call still returns 0, so callers
    // must check both steps.
    r->step_r = step_of(rr, si.steps_per_octave);
    r->step_b = step_of(rb, si.steps_per_octave);
    return 0;
}

int img_aaa_push_wb_roi(aaa_wb_gain *out, const wb_cal_roi *roi)
{
    if (!out || !roi) return -1;
    aaa_awb_tiles_rec fresh;
    // If the fetch fails, the tiles of the last good one are used.
    if (aaa_get_awb_tiles_rec(0, &fresh) == 0) M.roi_tiles = fresh;
    const aaa_awb_tiles_rec &t = M.roi_tiles;
    const UW n = UW(t.rows) * t.cols;
    if (roi->count != n || !roi->mask) {
        log_printf("push_wb_roi num Error!");
        log_printf("push_wb_roi num should be %d!", int(n));
        return -1;
    }
    // Averages the gains directly, unlike awb_window_measure: 4096 and 8192 give 6144 here, but
    // 5461 by way of responses.
    uint64_t sr = 0, sb = 0;
    UW k = 0;
    for (UW i = 0; i < n; i++)
        if (roi->mask[i]) sr += t.tiles[i].r, sb += t.tiles[i].b, k++;
    if (!k) {
        log_printf("push_wb_roi: no tile selected!");
        return -1;
    }
    *out = {UW(sr / k), ONE, UW(sb / k)};
    return 0;
}

int img_aaa_cfg_wb_by_k(aaa_wb_gain *out, const wb_k_cfg *cfg)
{
    if (!cfg) return -1;
    switch (cfg->mode) {
    case WB_K_CONFIGURE: {
        if (cfg->count < 1 || cfg->count > WB_K_MAX || !cfg->index || !cfg->gain) {
            log_printf_color(COLOR_RED, "cfg_wb_by_k->num Error!");
            return -1;
        }
        // The query divides by the step between neighbours: the indexes must ascend.
        for (UW i = 1; i < cfg->count; i++)
            if (cfg->index[i] <= cfg->index[i - 1]) {
                log_printf_color(COLOR_RED, "cfg_wb_by_k->idx Error! (not ascending at %d)", int(i));
                return -1;
            }
        // All checks come before the first write, so a refused configuration leaves the old table
        // in use.
        M.k_count = cfg->count;
        for (UW i = 0; i < cfg->count; i++) M.k[i] = {cfg->index[i], cfg->gain[i]};
        return 0;
    }
    case WB_K_RESET:
        // Clearing the count is enough, as print and query refuse an empty table.
        M.k_count = 0;
        log_printf_color(COLOR_RED, "img_aaa_cfg_wb_by_k: Resets!");
        return 0;
    case WB_K_PRINT:
    case WB_K_QUERY: break;
    default: log_printf_color(COLOR_RED, "cfg_wb_by_k->mode Error!"); return -1;
    }
    if (!M.k_count) {
        log_printf_color(COLOR_RED, "cfg_wb_by_k: Need Init Firstly!");
        return -1;
    }
    if (cfg->mode == WB_K_PRINT) {
        log_printf("K_WB_GAIN_NUM: %d", int(M.k_count));
        for (UW i = 0; i < M.k_count; i++)
            log_printf("K_WB_GAIN_IDX[%d]: %d, K_WB_GAIN[%d]: %d, %d, %d", int(i), int(M.k[i].index), int(i),
                       int(M.k[i].gain.r), int(M.k[i].gain.g), int(M.k[i].gain.b));
        return 0;
    }
    if (!out) return -1;
    const UH q = cfg->query;
    // Queries at or beyond either end take the end entry. This also guarantees that the search
    // below finds a larger index before the table ends.
    if (q <= M.k[0].index) {
        *out = M.k[0].gain;
        return 0;
    }
    if (q >= M.k[M.k_count - 1].index) {
        *out = M.k[M.k_count - 1].gain;
        return 0;
    }
    UW i = 1;
    while (M.k[i].index <= q) i++;
    const k_entry &lo = M.k[i - 1], &hi = M.k[i];
    // Each neighbour is weighted by the distance to the other one. Query 250 between 200 (red
    // 6000) and 400 (red 4000): (6000 x 150 + 4000 x 50) / 200 = 5500.
    const uint64_t wl = hi.index - q, wh = q - lo.index, span = hi.index - lo.index;
    *out = {UW((lo.gain.r * wl + hi.gain.r * wh) / span), UW((lo.gain.g * wl + hi.gain.g * wh) / span),
            UW((lo.gain.b * wl + hi.gain.b * wh) / span)};
    return 0;
}

void wb_cal_get_store(wb_cal_store *out) { *out = M.store; }
// A null fn brings back the plain task delay.
void wb_cal_set_wait(void (*fn)(UW ms)) { M.wait = fn; }

void wb_cal_forget(void)
{
    // Rebuilding in place restores every initial value, including the null wait hook, so
    // wb_cal_set_wait must come after this call.
    M.~module();
    new (&M) module();
}

}  // extern "C"
