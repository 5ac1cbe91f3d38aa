// The operating point (see op_point.h): the point by mode, size, frame-rate code and sub-mode,
// the level by point or by the rate value, the board's re-selection, and the application.
#include "dsp/op_point.h"

#include <string.h>

#include <arch/hal.h>
#include <core/print.h>

#include "dsp/mem_budget.h"
#include "dsp_lock.h"
#include "peripheral/peripheral.h"

namespace {

struct level_step {
    UH below;   // rate values below this (and from the step before) get v
    UH v;
};

constexpr level_step level_f0[] = {
    {81, 140}, {82, 137}, {84, 133}, {88, 126}, {91, 120}, {92, 119}, {96, 112}, {100, 105}, {104, 100},
    {105, 99}, {110, 93}, {112, 91}, {115, 88}, {117, 85}, {122, 80}, {126, 77}, {132, 72}, {138, 67},
    {144, 62}, {150, 58}, {157, 54}, {164, 50}, {168, 48}, {176, 44}, {184, 41}, {192, 38}, {201, 34},
    {211, 31}, {220, 28}, {230, 25}};
constexpr UW level_f0_top = 20;
constexpr level_step level_f1[] = {{81, 143}, {86, 131}, {93, 118}, {101, 107}, {111, 94}, {121, 83},
                                   {134, 71}, {151, 59}, {172, 47}, {201, 35}, {241, 23}, {301, 11}};
constexpr UW level_f1_top = 1;

struct applied_state {
    ds_op_point rec;
    UB applied;
    UB ddr_mode;
};
applied_state st;

struct pick {
    UW p, v, f, d;
};

// The level of a playback point.
UW level_of_point(UW p)
{
    switch (p) {
    case 0: return 143;
    case 1: return 113;
    case 3: case 4: case 5: case 7: return 63;
    default: return 20;
    }
}

bool rate_0_or_30(UW r) { return r == 0 || r == 30; }
bool rate_1_or_60(UW r) { return r == 1 || r == 60; }

// A 1080-line request whose frame-rate code byte is not 1 and whose rate value is 1 or above 30.
bool full_hd_fast(const ds_op_request &r)
{
    return r.height == 1080 && (r.fr_code & 0xffu) != 1 && (r.rate == 1 || r.rate > 30);
}

void pick_sensor(const ds_op_request &r, pick *k)
{
    const UW W = r.width, H = r.height, fr = r.fr_code, ddr = st.ddr_mode;
    k->f = r.flags1 >> 1 & 1u;
    if (fr < 61) {
        if (W < 849 && H < 481 && (fr == 1 || fr < 31)) {
            k->p = 0;
        } else if (W < 1281 && H < 721) {
            k->p = (fr == 3 || (fr != 1 && fr > 30)) ? 3 : ddr == 0 ? 1 : 2;
        } else if (W == 2304 && H == 1296) {
            k->p = 8;
            k->f = 1;
        } else {
            if ((r.flags0 & 0xfu) == 0)
                k->p = fr == 3 ? 8 : (fr == 1 || fr < 31) ? (ddr == 0 ? 5 : 6) : fr < 41 ? 10 : fr <= 45 ? 12 : 8;
            else
                k->p = 4;
            if (W > 1920) k->p = 8;
            if (k->p == 8 || k->p == 9) k->f = 1;
        }
    } else if (W < 848) {
        k->p = ddr == 0 ? 5 : 6;
    } else {
        k->p = 8;
        k->f = 1;
    }
    k->v = ds_level_of_rate(r.rate, k->f);
    if (r.reselect) k->v = 1, k->p = 8, k->f = 1;
}

void pick_playback(const ds_op_request &r, pick *k)
{
    const UW sub = r.flags0 & 0xfu, ddr = st.ddr_mode;
    k->f = ddr == 1 ? 0 : 1;
    switch (sub) {
    case 0:
        if (ddr == 1) {
            k->p = 6;
            k->f = 0;
            break;
        }
        switch (r.pb_height) {
        case 240: case 480: k->p = rate_0_or_30(r.pb_rate) ? 0 : 8; break;
        case 720: k->p = rate_0_or_30(r.pb_rate) ? 1 : rate_1_or_60(r.pb_rate) ? 3 : 8; break;
        case 1080: k->p = rate_0_or_30(r.pb_rate) ? 5 : rate_1_or_60(r.pb_rate) ? (r.pb_flag ? 4 : 8) : 8; break;
        default: k->p = 8; break;
        }
        if (full_hd_fast(r)) k->p = 8;
        if ((r.height == 480 || r.height == 576) && k->p == 5) k->p = 8;
        if (r.height > 720 && (k->p == 0 || k->p == 1)) k->p = 3;
        k->f = 1;
        break;
    case 1: k->p = 8; break;
    case 2: k->p = 6; break;
    case 3: k->p = full_hd_fast(r) ? 8 : 0; break;
    case 4: k->p = 0; break;
    default:
        log_printf("ds_set_operating_playback_mode: playback op mode not support");
        k->p = 0;
        k->f = 0;
        break;
    }
    k->v = level_of_point(k->p);
}

// The board re-selects the point from its answer q.
void board_reselect(const ds_op_request &r, pick *k)
{
    const ds_board_query *q = reinterpret_cast<const ds_board_query *>(uintptr_t(r.query));
    if (!addr_is_dram(r.query) || !addr_is_dram(UW(uintptr_t(q->fn)))) return;
    UH rate = r.rate;
    const UW a = q->fn(k->p == 8 || k->p == 9 ? 240 : 180, &rate);
    if (k->f == 0) {
        if (a > 181) k->p = 8;
        else if (a > 145) k->p = 10;
        else k->p = 5, k->d = a >= 121 ? 1 : 0;
    } else {
        if (a >= 182) k->p = 8;
        else if (a >= 158) k->p = 10;
        else if (a >= 146) k->p = 5;
        else k->p = 5, k->f = 0, k->d = a > 120 ? 1 : 0;
    }
    k->v = ds_level_of_rate(rate, k->f);
}

// The record the HAL is handed: it outlives the call.
ds_op_point hal_rec;

int apply(const ds_op_point &rec)
{
    hal_rec = rec;
    clk_notify(0x100, 0);
    int rc;
    {
        dsp::cpu_guard lock;
        clk_notify(1, 0);
        clk_notify(2, 0);
        clk_notify(4, 0);
        rc = hal_set_operating_mode(UW(uintptr_t(&hal_rec)));
        clk_notify(0x10, clk_get_core_freq());
        clk_notify(0x20, UW(hal_get_ddr_clock_freq()));
        clk_notify(0x40, UW(hal_get_idsp_clock_freq()));
    }
    clk_notify(0x1000, 0);
    log_printf("CORE %9d Hz", int(clk_get_core_freq()));
    log_printf("IDSP %9d Hz", hal_get_idsp_clock_freq());
    log_printf("DRAM %9d Hz", hal_get_ddr_clock_freq());
    log_printf("ARM  %9d Hz", hal_get_arm_clock_freq());
    return rc == -1 ? -1 : 0;
}

}  // namespace

extern "C" UW ds_level_of_rate(UW x, UW f)
{
    const level_step *t = f ? level_f1 : level_f0;
    const size_t n = f ? sizeof level_f1 / sizeof *level_f1 : sizeof level_f0 / sizeof *level_f0;
    for (size_t i = 0; i < n; i++)
        if (x < t[i].below) return t[i].v;
    return f ? level_f1_top : level_f0_top;
}

extern "C" int ds_set_operating_playback_mode(const void *request)
{
    if (!request) return -1;
    const ds_op_request &r = *static_cast<const ds_op_request *>(request);
    pick k{};
    switch (r.mode) {
    case 2: pick_sensor(r, &k); break;
    case 7:
        k.f = 1;
        k.p = ((r.flags0 >> 4 & 7u) == 0 && r.fr_code < 50 && r.fr_code != 3) ? 0 : 3;
        k.v = ds_level_of_rate(r.rate, k.f);
        if (r.reselect) k.v = 1, k.p = 8;
        break;
    case 8: k.v = 143, k.p = 0; break;
    case 3: pick_playback(r, &k); break;
    default: k.p = 8, k.v = 1, k.f = 1; break;
    }
    k.d = k.p == 4 ? 1 : r.d;
    if (r.flags1 & 4u) k.p = 8;
    board_reselect(r, &k);
    ds_op_point rec{};
    rec.v = k.v, rec.p = k.p, rec.m = r.mode, rec.u = r.u, rec.h = r.h, rec.d = k.d, rec.f = k.f;
    rec.ddr_ch = st.applied;
    log_printf("MW_RES: m: %d p: %d h: %d d: %d u: %d v: %d f: %d,ddr_ch=%d", int(rec.m), int(rec.p), int(rec.h),
               int(rec.d), int(rec.u), int(rec.v), int(rec.f), int(rec.ddr_ch));
    // ddr_ch only says whether a point was applied before: it does not make a point new.
    ds_op_point cmp = rec;
    cmp.ddr_ch = st.rec.ddr_ch;
    if (st.applied && memcmp(&cmp, &st.rec, sizeof cmp) == 0) return 0;
    // A point the HAL refused is not the applied one: the same request later tries again.
    if (apply(rec) < 0) return -1;
    st.rec = rec;
    st.applied = 1;
    return 0;
}

extern "C" void ds_set_ddr_mode(UB mode) { st.ddr_mode = mode; }

extern "C" int ds_get_operating_point(ds_op_point *out)
{
    if (out) *out = st.rec;
    return st.applied;
}
