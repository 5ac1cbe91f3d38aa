// The DSP's DIS set-up record, its strength presets and test setters, and the "Digital Image
// Stabilizer" task that runs the motion-histogram analysis on each DIS event of the DSP.
#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>

#include "dsp/iav_imgproc.h"
#include "dsp/iav_msg.h"
#include "eis_internal.h"
#include "imgalgo/img_algo.h"
#include "imgstill/mf_search.h"

namespace eis {

namespace {

constexpr UW HIST_SIZE = 8192u;
constexpr FLGPTN DIS_EVENT = IAV_DIS_EVENT;
UB dis_stack[6144];

// Little-endian fields of the record.
UW rd16(UW off) { const UB *d = G().dis; return UW(d[off] | d[off + 1] << 8); }
void wr16(UW off, UW v) { UB *d = G().dis; d[off] = UB(v); d[off + 1] = UB(v >> 8); }
UW rd32(UW off) { return rd16(off) | rd16(off + 2) << 16; }
void wr32(UW off, UW v) { wr16(off, v & 0xffff); wr16(off + 2, v >> 16); }

// Fields of the record.
constexpr UW F_ZOOM = 6, F_CONV_H = 8, F_CONV_V = 10, F_HIST = 12, F_HIST_SIZE = 16, F_POS1 = 20, F_POS2 = 22,
             F_SIZE1 = 24, F_SIZE2 = 26, F_ME = 28, F_MODE = 40, F_A = 44, F_B = 48, F_C = 52, F_D = 56, F_PCT = 60;

// Reads the top four bits of a field as a signed number from -8 to 7: 0xE000 gives -2.
W nibble(UW v) { const W n = W((v >> 12) & 0xf); return n >= 8 ? n - 16 : n; }

// Computes 2 to the power of (length + shift - 1). Length 7 with shift 0 gives 64; a negative
// exponent gives 0.
W range_of(UW len_nibble, W shift)
{
    const W e = W(len_nibble) + shift - 1;
    return e >= 0 ? (W(1) << e) : (1 >> (-e));
}

// Derives the search ranges and their conversion values for EIS_PARAM_REC. With a range of 64, a
// conversion of 1000, a zoom ratio of 256 and 34 ms per frame, w[6] is 64000 / 34 = 1882. When not
// allowed, the record stays all zero.
void derive_record(UB allowed)
{
    all &a = G();
    memset(&a.dis_rec, 0, sizeof a.dis_rec);
    if (!allowed) return;
    const UW zr = a.v.zoom_ratio ? a.v.zoom_ratio : 256, fm = a.v.frame_ms ? a.v.frame_ms : 1;
    W rh = range_of((rd16(F_SIZE1) >> 12) & 0xf, nibble(rd16(F_POS1)));
    W rv = range_of((rd16(F_SIZE2) >> 12) & 0xf, nibble(rd16(F_POS2)));
    if (rv > 56) rv = 56;
    a.dis_rec.w[2] = rh;
    a.dis_rec.w[3] = rv;
    a.dis_rec.w[6] = W(int64_t(rd16(F_CONV_H) & 0xfff) * rh * 256 / zr / fm);
    a.dis_rec.w[7] = W(int64_t(rd16(F_CONV_V) & 0xfff) * rv * 256 / zr / fm);
}

// The new buffer is obtained before the old one is released, so a failed allocation leaves the
// present buffer in use. The raw pointer is kept because the release needs it, not the aligned
// one.
void set_hist_buf()
{
    all &a = G();
    void *al = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&al, &raw, HIST_SIZE, 32, 1) != 0 || !al) {
        log_printf_color(1, "ERROR: ZELV_EIS can't create memory (img_eis_set_dis_hist_buf)!!!");
        return;
    }
    if (a.s.hist_raw) rel_mpl_align_buf_heap(a.s.hist_raw, 1);
    a.s.hist_buf = static_cast<UB *>(al);
    a.s.hist_raw = raw;
    memset(a.s.hist_buf, 0, HIST_SIZE);
    // The DSP fills the buffer with its motion records one after another: the analysis's ring.
    img_dis_set_ring(addr(a.s.hist_buf), addr(a.s.hist_buf) + HIST_SIZE);
}

// Waits for the DSP's event, analyses the histogram and then posts the settings if a setter has
// marked them changed. Setters that don't post themselves rely on this loop. Events arriving
// during an analysis merge into one wake-up.
void dis_task(VP_INT)
{
    chg_pri(TSK_SELF, 21);
    for (;;) {
        FLGPTN got = 0;
        if (wai_flg(G().s.dis_flag, DIS_EVENT, TWF_ORW, &got) != E_OK) continue;
        img_dis_analyse_hist();
        if (img_eis_dis_take_changed()) img_eis_dis_post();
    }
}

}  // namespace

// Bit 7 of a settings byte is the on switch; the lower seven bits hold a value that must survive
// switching.
void dis_bits(UB which, UB on)
{
    UB &b = G().dis[which];
    b = on ? UB(b | 0x80) : UB(b & 0x7f);
}

void dis_reset() { memset(G().dis, 0, sizeof G().dis); }

// Creates buffer, flag and task on the first call, and rebuilds the settings record from the
// tuning and the current switches on each call. It does not post the record; that is left to
// img_eis_dis_post.
int dis_init()
{
    all &a = G();
    if (!a.s.dis_done) {
        set_hist_buf();
        dis_reset();
        const T_CFLG cf{TA_WMUL | TA_CLR, 0};
        const ER_ID f = acre_flg(&cf);
        if (f > 0) {
            // The flag id is stored before the task is created, because TA_ACT starts the task at
            // once and it waits on this id.
            a.s.dis_flag = f;
            // The DSP driver sets it for each motion record the DSP writes.
            iav_set_dis_flag(f);
            const T_CTSK ct{TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(dis_task), 100, sizeof dis_stack, dis_stack};
            const ER_ID t = acre_tsk(&ct);
            if (t > 0) {
                a.s.dis_task = t;
                task_name_set(t, "Digital Image Stabilizer");
            }
        }
        a.s.dis_done = 1;
    }
    UB *d = a.dis;
    // Bit 7 of byte 5 is the switch of img_eis_set_blk. It has no counterpart in the control
    // state, so it is saved across the memset.
    const UB keep5 = d[5] & 0x80;
    memset(d, 0, EIS_DIS_SETTINGS_SIZE);
    d[2] = UB((a.c.h_on ? 0x80 : 0) | (a.tune.gain_h & 0x7f));
    d[3] = UB((a.c.v_on ? 0x80 : 0) | (a.tune.gain_v & 0x7f));
    d[4] = UB((a.c.enabled ? 0x80 : 0) | (a.tune.dis_a & 0x7f));
    d[5] = UB(keep5 | (a.tune.dis_b & 0x7f));
    wr16(F_ZOOM, a.v.zoom_ratio);
    wr16(F_CONV_H, a.v.conv[0] & 0xfff);
    wr16(F_CONV_V, a.v.conv[1] & 0xfff);
    wr32(F_HIST, a.s.hist_buf ? addr(a.s.hist_buf) : 0);
    wr32(F_HIST_SIZE, HIST_SIZE);
    wr16(F_POS1, 0);
    wr16(F_POS2, 50);
    // The low 12 bits are the block size and the top four the histogram length as a power of two:
    // 7 and 6 stand for 128 and 64 bins, as img_eis_get_dis_hist_size reports them.
    wr16(F_SIZE1, 25 | 7 << 12);
    wr16(F_SIZE2, 25 | 6 << 12);
    wr32(F_ME, 2);
    wr32(F_MODE, 2);
    wr32(F_A, 10); wr32(F_B, 6); wr32(F_C, 1000); wr32(F_D, 500);
    d[F_PCT] = 4;
    img_vin_status vs{};
    const bool allowed = VQP_sensor_img_cmd(SIMG_VIN_STATUS, 0, addr(&vs)) >= 0 && vs.rate_units != 0;
    derive_record(allowed);
    return 0;
}

// Handles the commands specific to DIS mode; each accepted one posts the record at once instead of
// waiting for the task.
int dis_command(UW code, UW p1, UW p2)
{
    all &a = G();
    switch (code) {
    case EIS_DIS_POST: img_eis_dis_post(); return 0;
    case EIS_DIS_STRENGTH: {
        struct preset { UW a, b, c, d; };
        static constexpr preset presets[] = {{12, 8, 1500, 1000}, {10, 6, 1000, 500}, {8, 4, 800, 400},
                                             {6, 4, 600, 300}, {5, 4, 500, 250}};
        log_printf_color(4, "mode = %d, level =%d", int(p1), int(p2));
        // Level 0 writes mode 0 and keeps the four strength fields. Levels 1 to 5 pick a row, so
        // level 3 writes 8, 4, 800 and 400, and level 2 equals the values of dis_init. A higher
        // level changes the mode alone.
        if (p2 == 0) {
            wr32(F_MODE, 0);
        } else {
            wr32(F_MODE, p1);
            if (p2 >= 1 && p2 <= 5) {
                const preset &p = presets[p2 - 1];
                wr32(F_A, p.a); wr32(F_B, p.b); wr32(F_C, p.c); wr32(F_D, p.d);
            }
        }
        img_eis_dis_post();
        return 0;
    }
    case EIS_DIS_PERCENT:
        if (p1 > 4) {
            log_printf_color(1, "2nd_perct = %d out off range(0~4),it set to be four.", int(p1));
            p1 = 4;
        }
        a.dis[F_PCT] = UB(p1);
        img_eis_dis_post();
        return 0;
    default: return -1;
    }
}

}  // namespace eis

using namespace eis;

extern "C" const UB *img_eis_dis_settings(void) { return G().dis; }

extern "C" int img_eis_dis_post(void)
{
    // Cleared before the record is sent, so a setter that runs during the sending marks it again
    // and its change goes out with a later post.
    G().s.settings_changed = 0;
    G().s.posts++;
    return set_dis_algo_info(G().dis) < 0 ? -1 : 0;
}

// Reads and clears the flag, so one change leads to one post by the task.
extern "C" int img_eis_dis_take_changed(void)
{
    const int c = G().s.settings_changed;
    G().s.settings_changed = 0;
    return c;
}

// The four print switches form two pairs, and turning one on turns its partner off: first = 1 sets
// p[1] and clears p[0]. An index of 2 or more leaves that pair alone.
extern "C" void img_eis_set_dis_hist_print(UB first, UB second, UB on, UB bins)
{
    UB *p = G().s.hist_print;
    if (first < 2) { p[first] = on; if (on) p[first ^ 1] = 0; }
    if (second < 2) { p[2 + second] = on; if (on) p[2 + (second ^ 1)] = 0; }
    G().s.hist_bins = bins;
}

extern "C" void img_eis_get_dis_hist_size(UH *h, UH *v)
{
    if (h) *h = UH(1u << ((rd16(F_SIZE1) >> 12) & 0xf));
    if (v) *v = UH(1u << ((rd16(F_SIZE2) >> 12) & 0xf));
}

extern "C" void img_eis_set_dis_hist_null(void) { wr32(F_HIST, 0); G().s.settings_changed = 1; }
extern "C" void img_eis_set_me_lambda(UB v) { G().dis[F_ME] = v; G().s.settings_changed = 1; }
// Shares a 32-bit field with the lambda byte: beta takes bits 25 to 31 and the rest is kept. A
// value of 3 adds 0x06000000.
extern "C" void img_eis_set_mc_beta(UB v)
{
    wr32(F_ME, (rd32(F_ME) & 0x01ffffffu) | UW(v & 0x7f) << 25);
    G().s.settings_changed = 1;
}
extern "C" void img_eis_set_blk(UB v) { dis_bits(5, v); G().s.settings_changed = 1; }

// Position and size replace the low 12 bits only; the top four hold the search shift and the
// histogram length. A size of 0 is ignored.
extern "C" void img_eis_set_blk_pos(UW which, UW position, UW size)
{
    if (size == 0) return;
    const UW po = which == 0 ? F_POS1 : F_POS2, so = which == 0 ? F_SIZE1 : F_SIZE2;
    wr16(po, (rd16(po) & 0xf000) | (position & 0xfff));
    wr16(so, (rd16(so) & 0xf000) | (size & 0xfff));
    G().s.settings_changed = 1;
}

// Sets the search shifts, four-bit signed values, and brings the derived record into line with
// them.
extern "C" void img_eis_set_me_res(W sx, W sy)
{
    all &a = G();
    const W old_sx = nibble(rd16(F_POS1));
    const W rh = range_of((rd16(F_SIZE1) >> 12) & 0xf, sx);
    W rv = range_of((rd16(F_SIZE2) >> 12) & 0xf, sy);
    if (rv > 56) rv = 56;   // the sensor's limit of the vertical search
    a.dis_rec.w[2] = rh;
    a.dis_rec.w[3] = rv;
    // The horizontal conversion is scaled by the change of shift, so the old shift must be read
    // before the field is overwritten. The vertical one is computed afresh, since the cap at 56
    // breaks the power-of-two relation.
    const W d = sx - old_sx;
    a.dis_rec.w[6] = d >= 0 ? a.dis_rec.w[6] << d : a.dis_rec.w[6] >> -d;
    const UW zr = a.v.zoom_ratio ? a.v.zoom_ratio : 256, fm = a.v.frame_ms ? a.v.frame_ms : 1;
    a.dis_rec.w[7] = W(int64_t(rd16(F_CONV_V) & 0xfff) * rv * 256 / zr / fm);
    wr16(F_POS1, (rd16(F_POS1) & 0x0fff) | UW(sx & 0xf) << 12);
    wr16(F_POS2, (rd16(F_POS2) & 0x0fff) | UW(sy & 0xf) << 12);
    a.s.settings_changed = 1;
}

extern "C" void img_eis_set_dis_algo(UW) {}
extern "C" void img_eis_set_print_dbg(UW) {}
