// ZELV_EIS: the operation table, the commands, the per-VIN initialisation, enabling, disabling,
// suspend and resume, and the margin and crop factors of the cut-out.
#include <core/heap.h>
#include <core/print.h>

#include "dsp/iav_msg.h"
#include "eis_internal.h"
#include "imgalgo/img_algo.h"
#include "imgalgo/img_dzoom.h"
#include "imgalgo/img_svc.h"
#include "imgalgo/img_vpipe.h"
#include "aaa/is2.h"
#include "peripheral/gpio.h"
#include "peripheral/peripheral.h"

namespace eis {

namespace {

// The single state instance behind G(). It has no lock of its own; only the mv table inside it is
// guarded, by mv_mtx.
all g_all;

int simg(UW cmd, UW p1, UW p2) { return VQP_sensor_img_cmd(cmd, p1, p2); }

// The frame rate of the VIN status record (0 when it says none).
UW status_fps(const img_vin_status &s) { return s.rate_units ? s.rate_scale / s.rate_units : 0; }

// Whether the preview allows gyro stabilisation: a known frame rate of at most 60 outside camera
// mode 1.
bool preview_allows(img_vin_status *out)
{
    img_vin_status s{};
    if (simg(SIMG_VIN_STATUS, 0, addr(&s)) < 0) return false;
    // Copied out before the rate and mode checks, so img_eis_mode_init gets the picture size and
    // frame rate even when the answer is false.
    if (out) *out = s;
    const UW fps = status_fps(s);
    return fps != 0 && fps <= 60 && img_get_curr_mode() != 1;
}

// Each switch is kept twice: in c, which the control code tests, and in st, the block EIS_STATUS
// copies to the caller. Changing one without the other would make the reported status disagree
// with the behaviour, so these setters write both.
void set_h(UB v) { G().c.h_on = v; G().st.h_on = v; }
void set_v(UB v) { G().c.v_on = v; G().st.v_on = v; }
void set_enabled(UB v) { G().c.enabled = v; G().st.enabled = v; }

// Claims the first free slot of the motion table with a zeroed account and returns its number for
// mv_read, or -1 when all EIS_MV_SLOTS are taken.
int mv_open()
{
    all &a = G();
    // The mutex exists only once comp_init has run to its end; with GYRO_ID_NONE it returns
    // earlier and mv_mtx is not set, hence the test before each lock and unlock.
    if (a.s.mv_mtx > 0) loc_mtx(a.s.mv_mtx);
    int slot = -1;
    for (UW i = 0; i < EIS_MV_SLOTS; i++)
        if (!a.mv[i].used) {
            a.mv[i] = {1, 0, 0};
            slot = int(i);
            break;
        }
    if (a.s.mv_mtx > 0) unl_mtx(a.s.mv_mtx);
    if (slot < 0) log_printf_color(1, "ERROR: can't register eis mv report!!!");
    return slot;
}

// Reading is one-shot: it hands over the accumulated x and y and frees the slot, so the caller
// needs a new mv_open for the next measurement. A slot that is not in use reads as 0, 0 and still
// returns 0.
int mv_read(UW slot, eis_mv *out)
{
    if (!out) return -1;
    out->x = out->y = 0;
    // Another slot's account is never read (or freed) for a number outside the table.
    if (slot >= EIS_MV_SLOTS) return -1;
    all &a = G();
    if (a.s.mv_mtx > 0) loc_mtx(a.s.mv_mtx);
    if (a.mv[slot].used) {
        out->x = a.mv[slot].x;
        out->y = a.mv[slot].y;
        a.mv[slot] = {0, 0, 0};
    }
    if (a.s.mv_mtx > 0) unl_mtx(a.s.mv_mtx);
    return 0;
}

// Zoom and warp each hold their own suspend flag and paused is the OR of both. The reason is
// recorded even while stabilisation is off; the rest concerns an enabled stabiliser.
void suspend(UW reason)
{
    all &a = G();
    if (reason == EIS_SUSP_ZOOM) a.s.susp_zoom = 1;
    if (reason == EIS_SUSP_WARP) a.s.susp_warp = 1;
    a.c.paused = a.s.susp_zoom | a.s.susp_warp;
    if (!a.c.enabled) return;
    a.v.countdown = 0;
    a.s.count = 0;
    a.c.restart = 0;
    // An axis that is on is switched off and remembered in its resume flag. An axis that is
    // already off keeps the flag it had, so a second suspend for the other reason doesn't lose
    // what the first one stored.
    if (a.c.h_on) {
        set_h(0);
        a.c.h_resume = 1;
        a.dis[2] &= 0x7f;
    }
    if (a.c.v_on) {
        set_v(0);
        a.c.v_resume = 1;
        a.dis[3] &= 0x7f;
    }
    // The stop reaches the hardware by mode: DIS posts its record with the cleared switch bits,
    // while gyro mode zeroes the first word of the output record.
    if (a.c.mode == EIS_MODE_DIS)
        img_eis_dis_post();
    else if (a.out)
        a.out[32] = 0;
}

// Lifts one reason. If both zoom and warp were set, resuming zoom leaves paused at 1 through
// susp_warp and nothing else happens until warp is resumed too.
void resume(UW reason)
{
    all &a = G();
    if (reason == EIS_SUSP_ZOOM) a.s.susp_zoom = 0;
    if (reason == EIS_SUSP_WARP) a.s.susp_warp = 0;
    const bool was = a.c.paused;
    a.c.paused = a.s.susp_zoom | a.s.susp_warp;
    // Only the change from paused to running goes on; a resume without an earlier suspend must not
    // arm a restart.
    if (a.c.paused || !was) return;
    if (a.info.id != 0 && a.info.id != GYRO_ID_NONE && (a.c.enabled || a.c.gyro_on)) geometry();
    if (a.c.enabled) {
        // The axes stay off here. The restart is merely armed with a countdown of 2, and h_resume
        // and v_resume still tell which axes were on.
        a.c.restart = 1;
        a.v.countdown = 2;
        a.s.count = 0;
    }
}

// Switches one axis while enabled. DIS mode only flips the switch bit in its record and leaves the
// posting to the settings_changed flag; gyro mode also has to choose new crop shares.
void hv_switch(bool horizontal, UB v)
{
    all &a = G();
    if (horizontal) set_h(v); else set_v(v);
    if (a.c.mode == EIS_MODE_DIS) {
        dis_bits(horizontal ? 2 : 3, v);
        a.s.settings_changed = 1;
        return;
    }
    // With the vertical axis off the share is 2 %, whichever switch caused it. With only the
    // vertical axis left on it is 100 %. In both cases the second argument 0 makes crop_factors
    // use one factor for both directions.
    if (horizontal && !a.c.v_on) {
        a.v.margin_pct = 2;
        crop_factors(2, 0);
    } else if (v == 0) {
        a.v.margin_pct = horizontal ? 100 : 2;
        crop_factors(horizontal ? 100 : 2, 0);
    } else {
        // Both axes are on: the vertical share is the room relative to picture plus room. A
        // picture height of 1080 with margin_v 135 gives 13500 / 1215 = 11. The sum is tested
        // first to avoid dividing by zero.
        a.v.margin_pct = a.v.pic_h + a.v.margin_v ? a.v.margin_v * 100 / (a.v.pic_h + a.v.margin_v) : 0;
        crop_factors(100, a.v.margin_pct);
    }
    a.st.margin_factor += 1;
    dzoom_rejump();
}

// Copies a 32-byte parameter record: 1 selects the DIS one, 2 the gyro one. Any other selector
// yields zeros and still returns 0; only a null destination fails.
int param_rec(UW sel, UW dst)
{
    UB *d = ptr<UB>(dst);
    if (!d) return -1;
    if (sel == 1) memcpy(d, &G().dis_rec, 32);
    else if (sel == 2) memcpy(d, &G().gyro_rec, 32);
    else memset(d, 0, 32);
    return 0;
}

int set_offsets(const img_eis_pair *off, const img_eis_pair *vel)
{
    if (!off || !vel) return -1;
    all &a = G();
    img_eis_pair o = *off, v = *vel;
    // A negative polarity mirrors both the offset and the velocity of that axis. The mirrored
    // values are what is stored below, so EIS_GET_OFFSETS returns them with the sign already
    // turned.
    if (a.info.pol_x < 0) { o.x = -o.x; v.x = -v.x; }
    if (a.info.pol_y < 0) { o.y = -o.y; v.y = -v.y; }
    const UW rec[8] = {0, a.v.scale_h, a.v.scale_v, UW(o.x), UW(o.y), UW(v.x), UW(v.y), 1};
    simg(SIMG_ZOOM_PAN, addr(rec), 0);
    a.off[0] = o.x; a.off[1] = o.y;
    a.vel[0] = v.x; a.vel[1] = v.y;
    return 0;
}

// Takes the commands comp_command did not recognise. In DIS mode they all go to dis_command; the
// cases below belong to gyro mode.
int mode_command(UW code, UW p1, UW p2)
{
    all &a = G();
    if (a.c.mode == EIS_MODE_DIS) return dis_command(code, p1, p2);
    switch (code) {
    case EIS_SET_OFFSETS: return set_offsets(ptr<const img_eis_pair>(p1), ptr<const img_eis_pair>(p2));
    case EIS_GET_OFFSETS: {
        img_eis_pair *o = ptr<img_eis_pair>(p1), *v = ptr<img_eis_pair>(p2);
        if (o) *o = {a.off[0], a.off[1]};
        if (v) *v = {a.vel[0], a.vel[1]};
        return 0;
    }
    case EIS_NOP14: return 0;
    case EIS_LINE_CORR: a.c.line_corr = UB(p1 != 0); return 0;
    case EIS_OUT_CLEAR: if (a.out) a.out[32] = 0; return 0;
    case EIS_ZOOM_CHECK: {
        if (!a.v.has_zoom || a.c.paused) return 0;
        // A variable margin is recomputed only while stabilisation is enabled. A fixed margin
        // applies whether enabled or not, so there it is enough that stabilisation isn't blocked.
        if ((!a.v.fixed_margin && a.c.enabled) || (a.v.fixed_margin && !a.v.eis_blocked)) update_margin(true);
        return 0;
    }
    default: return -1;
    }
}

// Runs once; a second call returns -1 without touching anything. It reads the gyro and lens
// descriptions, derives the values that depend on them and creates the mutex of the motion table
// last.
int comp_init()
{
    all &a = G();
    if (a.s.init_done) return -1;
    a.s.init_done = 1;
    a.st.margin_factor = ONE;
    gyro_get_info(&a.info);
    // Having no gyro is not an error. EIS_MODE_SET still accepts DIS mode, which needs none.
    if (a.info.id == GYRO_ID_NONE) return 0;
    // The lens: whether it zooms, and its position as the zoom ratio (x 256 / 100).
    a.v.zoom_ratio = 256;
    const img_aaa_service *svc = img_aaa_service_get();
    img_lens_info li{};
    if (svc && svc->lens_get_info && svc->lens_get_info(&li) == 0) {
        a.v.has_zoom = li.capability & 1;
        // A lens position of 250 becomes 250 * 256 / 100 = 640. A position of 0 keeps the neutral
        // 256, because the ratio is later used as a divisor in derive_record.
        if (a.v.has_zoom && li.words[2]) a.v.zoom_ratio = li.words[2] * 256 / 100;
    }
    if (a.info.id != 0) {
        eis_filter_set_sense_mean(W((a.info.sense_min + a.info.sense_max) / 2));
        const UW s = (a.info.sense_min + a.info.sense_max) / 2;
        const UW sc = eis_gyro_axis_scale(a.info.iface == GYRO_IFACE_ANALOG, s, a.info.fs_exp);
        a.gyro_rec.w[6] = W(sc);
        a.gyro_rec.w[7] = W(sc);
        if (a.info.power_pin) gpio_config_pin(a.info.power_pin, GPIO_FUNC_OUT);
        if (a.info.ctrl_pin) gpio_config_pin(a.info.ctrl_pin, GPIO_FUNC_OUT);
        if (a.info.irq_pin) gpio_config_pin(a.info.irq_pin, GPIO_FUNC_IN);
        memset(a.rings, 0, sizeof a.rings);
        // The configured start mode takes effect only when it is gyro mode and a gyro was found;
        // otherwise the mode waits for EIS_MODE_SET.
        if (a.start_mode == EIS_MODE_GYRO) a.c.mode = a.st.req_mode = EIS_MODE_GYRO;
    }
    const T_CMTX cm{TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("ERROR: can't create mutex for eis mv report");
        return -1;
    }
    a.s.mv_mtx = m;
    return 0;
}

// Lock and unlock of the component mean enabling and disabling. With the mode off both succeed
// without doing anything.
int comp_lock() { return G().c.mode ? enable() : 0; }
int comp_unlock() { return G().c.mode ? disable() : 0; }
// The set, get and status entries of the table refuse each call; control goes through
// comp_command.
int comp_fail3(UW, UW, UW) { return -1; }
int comp_status(UW) { return -1; }

// Dispatches in three stages: commands that work with the mode off, commands that need a mode and
// get -1 without one, and the rest, which goes to mode_command.
int comp_command(UW code, UW p1, UW p2)
{
    all &a = G();
    switch (code) {
    case EIS_STATUS:
        if (p1) memcpy(ptr<void>(p1), &a.st, sizeof a.st);
        return 0;
    case EIS_MODE_SET: {
        const bool gyro = a.info.id != 0 && a.info.id != GYRO_ID_NONE;
        // The pair (1, 0) asks for gyro mode and needs a gyro, (0, 1) asks for DIS. Anything else,
        // including (1, 1) or gyro mode without a gyro, ends in EIS_MODE_OFF and still returns 0,
        // so a caller must read the mode back to know.
        a.c.mode = (p1 == 1 && p2 == 0 && gyro) ? EIS_MODE_GYRO : (p1 == 0 && p2 == 1) ? EIS_MODE_DIS : EIS_MODE_OFF;
        a.st.req_mode = a.c.mode;
        return 0;
    }
    case EIS_MODE_GET:
        if (p1) *ptr<UB>(p1) = a.c.mode;
        return 0;
    // Gyro output, timing, sync and crop factor are put back to neutral before the mode is
    // initialised again for the new input. With the mode off the result is 1, not 0.
    case EIS_VIN_RESTART: {
        simg(SIMG_GYRO_OUT, 0, 0);
        simg(SIMG_GYRO_TIMING, 0, 0);
        a.st.margin_factor = ONE;
        simg(SIMG_CROP_FACTOR, ONE, ONE);
        simg(SIMG_GYRO_SYNC, 0, 0);
        return a.c.mode ? img_eis_mode_init() : 1;
    }
    case EIS_NOP20: return 0;
    case EIS_VERSION:
        if (p1) *ptr<UW>(p1) = 8;
        return 0;
    case EIS_PARAM_REC: return param_rec(p1, p2);
    default: break;
    }
    if (a.c.mode == EIS_MODE_OFF) return -1;
    switch (code) {
    case EIS_ENABLE: return p1 ? enable() : disable();
    case EIS_H_SWITCH:
    case EIS_V_SWITCH:
        // Single axes can be switched only on an enabled stabiliser; enable() itself turns both
        // on.
        if (!a.c.enabled) return -1;
        hv_switch(code == EIS_H_SWITCH, UB(p1 != 0));
        return 0;
    case EIS_RESUME_SET: a.c.h_resume = UB(p1 != 0); a.c.v_resume = UB(p2 != 0); return 0;
    case EIS_RESUME_GET:
        if (p1) *ptr<UB>(p1) = a.c.h_resume;
        if (p2) *ptr<UB>(p2) = a.c.v_resume;
        return 0;
    case EIS_GYRO_LOG: return img_eis_start_gyro_log(ptr<const eis_log_req>(p1));
    case EIS_GEOMETRY: geometry(); return 0;
    // The meaning of p1 depends on the mode: in gyro mode it is the address of three words, in DIS
    // mode it is the horizontal gain itself and p2 the vertical one. The DIS bytes keep bit 7,
    // their on switch, and take seven bits of gain.
    case EIS_GAINS:
        if (a.c.mode == EIS_MODE_GYRO) {
            const UW *w = ptr<const UW>(p1);
            if (w) eis_filter_set_gains(UB(w[0]), UB(w[1]), UB(w[2]));
        } else {
            a.dis[2] = UB((a.dis[2] & 0x80) | (p1 & 0x7f));
            a.dis[3] = UB((a.dis[3] & 0x80) | (p2 & 0x7f));
            a.s.settings_changed = 1;
        }
        return 0;
    // Unlike the gains, the ratios are passed by value in both modes.
    case EIS_RATIOS:
        if (a.c.mode == EIS_MODE_GYRO) {
            eis_filter_set_ratios(UB(p1), UB(p2));
        } else {
            a.dis[4] = UB((a.dis[4] & 0x80) | (p1 & 0x7f));
            a.dis[5] = UB((a.dis[5] & 0x80) | (p2 & 0x7f));
            a.s.settings_changed = 1;
        }
        return 0;
    case EIS_RATE_GET:
        if (p1) *ptr<UB>(p1) = a.c.rate_code;
        return 0;
    case EIS_GYRO_SWITCH: gyro_switch(p1); return 0;
    case EIS_PAUSE: a.c.paused = UB(p1 != 0); return 0;
    case EIS_RATE_SET:
        // A rate is accepted only while the gyro runs or stabilisation is on, and eis_rate_period
        // must know it before set_rate is called, so a refused rate leaves the running one
        // unchanged.
        if (!(a.g.started || a.c.enabled) || p1 == 0) return -1;
        if (eis_rate_period(p1, nullptr, nullptr) < 0) return -1;
        set_rate(p1);
        if (!a.info.irq_pin) rearm_cyclic();
        return 0;
    case EIS_SUSPEND: suspend(p1); return 0;
    case EIS_RESUME: resume(p1); return 0;
    case EIS_LOG_CB: a.s.log_cb = reinterpret_cast<eis_log_done_fn>(uintptr_t(p1)); return 0;
    case EIS_MV_OPEN: return mv_open();
    case EIS_MV_READ: return mv_read(p1, ptr<eis_mv>(p2));
    case EIS_TRACE: a.s.trace = p1 != 0; return 0;
    default: break;
    }
    // dly_tsk may be called from task context only, so commands that fall through to mode_command
    // can't be issued from an interrupt handler.
    dly_tsk(0);
    return mode_command(code, p1, p2);
}

}  // namespace

all &G() { return g_all; }

// Makes the digital zoom jump to the step it is already at. Callers use it after changing
// margin_factor; the step itself does not change. Without a digital zoom, or when its status can't
// be read, nothing happens.
void dzoom_rejump()
{
    if (!img_algo_has_dzoom()) return;
    const mw_component_ops *dz = img_algo_dzoom();
    img_dzoom_status st{};
    if (dz->command(DZ_CMD_STATUS, addr(&st), 0) != 0) return;
    const img_dzoom_jump_req jr{st.step, 0, 0};
    dz->command(DZ_CMD_JUMP, addr(&jr), 0);
}

// Turns shares of the margin, in percent, into crop factors. With a margin of 20 %, pa = 100 gives
// 81920 (1.25 in 16.16) and pa = 2 gives 65799. A pb of 0 does not mean "no share" but "same
// factor as pa".
void crop_factors(UW pa, UW pb)
{
    all &a = G();
    if (a.c.mode != EIS_MODE_GYRO) return;
    // With a rotation allowance the margins are sent in pixels, half of each per side, and both
    // shares are ignored. margin_h and margin_v must therefore be current from geometry().
    if (a.v.rot_deg) {
        const UW rec[5] = {0, a.v.margin_h / 2, a.v.margin_h / 2, a.v.margin_v / 2, a.v.margin_v / 2};
        simg(SIMG_ROT_MARGIN, addr(rec), 0);
        return;
    }
    const UW fa = eis_crop_factor(a.v.margin, pa);
    if (pb == 0)
        simg(SIMG_CROP_FACTOR, fa, fa);
    else
        simg(SIMG_CROP_FACTOR, fa, eis_crop_factor(a.v.margin, pb));
}

// Recomputes the margin from the lens position and the rotation allowance, then the factor and
// crop shares that follow from it. The margin is a percentage in 16.16. rejump is false during
// mode initialisation and true when the zoom has to follow at once.
void update_margin(bool rejump)
{
    all &a = G();
    // The tele margin is raised to at least the wide one, so the margin can't shrink towards tele.
    const UW tele = a.tune.tele_pct > a.tune.wide_pct ? a.tune.tele_pct : a.tune.wide_pct;
    int span_ok = 1;
    W pos = 0, wide_pos = 0, tele_pos = 0;
    const img_aaa_service *svc = img_aaa_service_get();
    if (a.v.has_zoom && svc && svc->lens_get_info) {
        img_lens_info li{};
        svc->lens_get_info(&li);
        wide_pos = W(li.words[0]);
        tele_pos = W(li.words[1]);
        pos = W(li.words[2]);
    }
    UW m = eis_margin_for_zoom(a.v.has_zoom, a.tune.wide_pct, tele, pos, wide_pos, tele_pos, &span_ok);
    if (!span_ok) {
        log_printf("EIS: the lens reports no zoom span, margin 0");
        // eis_margin_for_zoom has returned the wide margin in this case; it is replaced by none at
        // all.
        m = 0;
    }
    UW extra = 0;
    if (a.v.rot_deg && a.v.win_w && a.v.win_h) {
        const int e = eis_rotation_extra(m, a.v.win_w, a.v.win_h, a.v.rot_deg);
        if (e < 0) {
            // No cut-out below 100 % fits the turned picture: the previous margin stays.
            if (!a.v.rot_reported) log_printf("EIS: rotation allowance does not fit, margin kept");
            a.v.rot_reported = 1;
            return;
        }
        extra = UW(e) << 16;
    }
    a.v.margin = m;
    // A factor of 0 says that margin and allowance together reach 100 %; the previous factor then
    // stays in force.
    const UW f = eis_margin_factor(m + extra);
    if (!f) return;
    a.st.margin_factor = f;
    // The vertical room is scaled back by the factor before its share is taken: margin_v 135 with
    // a factor of 81920 gives 108, and with a picture height of 1080 the share is 10800 / 1188 =
    // 9.
    const UW mv = UW((uint64_t(a.v.margin_v) << 16) / f);
    a.v.margin_pct = a.v.pic_h + mv ? mv * 100 / (a.v.pic_h + mv) : 0;
    crop_factors(100, a.v.margin_pct);
    if (rejump) dzoom_rejump();
}

// Derives window, margins and filter limits from the picture size and margin_factor, so it has to
// run after a factor change for the filter to see it.
void geometry()
{
    all &a = G();
    UW mz[3] = {1, 0, 0};
    simg(SIMG_MIN_ZOOM, addr(mz), 0);
    // The picture size is read again only when the minimum zoom words have changed; otherwise the
    // stored size is used.
    if (mz[1] != a.v.min_zoom[0] || mz[2] != a.v.min_zoom[1]) {
        a.v.min_zoom[0] = mz[1];
        a.v.min_zoom[1] = mz[2];
        is2_geo_result geo{};
        is2_geo_req req{IS2_GEO_CURRENT, -1, &geo};
        if (simg(SIMG_GEOMETRY, 0, addr(&req)) >= 0) {
            a.v.pic_w = geo.width;
            a.v.pic_h = geo.height;
        }
    }
    // The cut-out's room: the window beyond the picture, halved, per side.
    const UW f = a.st.margin_factor ? a.st.margin_factor : ONE;
    // A picture of 1920 x 1080 with a factor of 81920 has a window of 2400 x 1350, which leaves
    // 240 pixels on the left and right and 135 above and below. The product needs 64 bits.
    a.v.win_w = UW((uint64_t(a.v.pic_w) * f) >> 16);
    a.v.win_h = UW((uint64_t(a.v.pic_h) * f) >> 16);
    a.v.margin_h = a.v.win_w > a.v.pic_w ? (a.v.win_w - a.v.pic_w) / 2 : 0;
    a.v.margin_v = a.v.win_h > a.v.pic_h ? (a.v.win_h - a.v.pic_h) / 2 : 0;
    // The shares follow the axes marked for resuming, with the same 2 and 100 as in hv_switch.
    if (!a.c.v_resume) a.v.margin_pct = 2;
    else if (!a.c.h_resume) a.v.margin_pct = 100;
    else a.v.margin_pct = a.v.pic_h + a.v.margin_v ? a.v.margin_v * 100 / (a.v.pic_h + a.v.margin_v) : 0;
    // Filter limits (x 256): the whole room on each side, the vertical pair swapped for an
    // inverted Y axis. (The share margin_pct of the room leaves the cut-out a few pixels, less
    // than a slight shake moves the picture: it sets the crop factors only.)
    W mx[2] = {W(a.v.margin_h * 256), W(a.v.margin_v * 256)};
    // The lower limits are stored as positive distances; the filter negates them when it clamps.
    W mn[2] = {mx[0], mx[1]};
    W vmx[2] = {W(a.v.margin_h * 256), W(a.v.margin_v * 256)};
    W vmn[2] = {vmx[0], vmx[1]};
    if (a.info.pol_y < 0) { const W t = mx[1]; mx[1] = mn[1]; mn[1] = t; }
    eis_filter_set_limits(mx, mn, vmx, vmn);
    // The rotation limit goes to the filter in radians x 256: 2 degrees become 8.
    eis_filter_set_lim3(W(a.v.rot_deg * 3.1416 / 180.0 * 256));
    for (int ax = 0; ax < 2; ax++) {
        // Stored offsets have eight more fraction bits than the limits, since eis_frame_step
        // multiplies the position by 256. An offset left from a larger margin is pulled back into
        // the new room here.
        const W hi = mx[ax] * 256, lo = -mn[ax] * 256;
        if (a.off[ax] > hi) a.off[ax] = hi;
        if (a.off[ax] < lo) a.off[ax] = lo;
    }
}

// In gyro mode enabling may take two calls. The first checks the conditions, starts the gyro and
// sets starting; while countdown is not 0 it returns 0 with the axes still off. A later call skips
// the checks and completes the work once countdown is 0.
int enable()
{
    all &a = G();
    if (a.c.enabled) return -1;
    // Gyro mode enabled before any VIN change has initialised it for the running input.
    if (a.c.mode == EIS_MODE_GYRO && !a.s.out_done && img_eis_mode_init() < 0) return -1;
    if (!a.c.starting) {
        if (a.c.mode == EIS_MODE_GYRO && !preview_allows(nullptr)) a.v.eis_blocked = 1;
        if (a.v.eis_blocked) {
            // A refused enable still marks both axes for resuming, unless one is marked already,
            // so the request is not forgotten.
            if (!a.c.h_resume && !a.c.v_resume) a.c.h_resume = a.c.v_resume = 1;
            return -1;
        }
        if (!a.v.fixed_margin) update_margin(true);
    }
    if (a.c.mode == EIS_MODE_DIS) {
        a.dis[2] |= 0x80; a.dis[3] |= 0x80; a.dis[4] |= 0x80;
        a.s.settings_changed = 1;
        set_enabled(1); set_h(1); set_v(1);
        return 0;
    }
    if (!a.c.starting) {
        a.c.starting = 1;
        a.v.bias_shift = 5;
        a.s.count = 0;
        // A gyro already running for another use is not started again, only moved to the
        // stabilisation rate. Without an interrupt pin the cyclic sampling has to be re-armed for
        // the new rate.
        if (!a.g.started) {
            img_eis_gyro_start(a.tune.rate_stab);
        } else {
            set_rate(a.tune.rate_stab);
            if (!a.info.irq_pin) rearm_cyclic();
        }
    }
    if (a.v.countdown == 0) {
        a.v.bias_shift = 9;
        set_enabled(1);
        geometry();
        set_h(1); set_v(1);
        a.c.line_corr = 1;
        a.c.starting = 0;
    } else if (!a.c.h_resume && !a.c.v_resume) {
        a.c.h_resume = a.c.v_resume = 1;
    }
    return 0;
}

// Also cancels an enable that is still starting and a restart that resume() has armed. The resume
// flags are cleared before the state check, so even a call that returns -1 drops a pending wish to
// resume.
int disable()
{
    all &a = G();
    a.c.h_resume = a.c.v_resume = 0;
    if (!a.c.enabled && !a.c.restart && !a.c.starting) return -1;
    set_enabled(0); set_h(0); set_v(0);
    a.c.restart = 0;
    a.c.starting = 0;
    a.off[0] = a.off[1] = a.vel[0] = a.vel[1] = 0;
    if (a.c.mode == EIS_MODE_DIS) {
        a.dis[2] &= 0x7f; a.dis[3] &= 0x7f; a.dis[4] &= 0x7f;
        img_eis_dis_post();
    } else {
        if (a.out) a.out[32] = 0;
        // gyro_on means that the gyro is wanted apart from stabilisation. It then keeps running at
        // the idle rate; otherwise it is stopped and the rate rings are cleared.
        if (!a.c.gyro_on) {
            img_eis_gyro_stop();
            rings_clear_rates();
        } else if (a.c.rate_code != a.tune.rate_idle) {
            set_rate(a.tune.rate_idle);
        }
        // eis_step builds each position on the previous one, so old positions left in the rings
        // would pull the first frames after the next enable off centre.
        for (UW r = EIS_RING_POS_X; r <= EIS_RING_POS_Y; r++)
            if (a.rings[r].data) memset(a.rings[r].data, 0, a.rings[r].len * sizeof(W));
    }
    if (!a.v.fixed_margin) {
        // A variable margin shrinks to 2 % if a minimum is required, giving a factor of 66873, or
        // else to 0. The zoom then has to jump again to use the released room.
        const UW keep = a.v.min_margin ? 2 : 0;
        a.v.margin = keep << 16;
        const UW f = eis_margin_factor(a.v.margin);
        if (f) a.st.margin_factor = f;
        dzoom_rejump();
    } else if (a.c.mode == EIS_MODE_GYRO) {
        // The offsets were zeroed above, so this sends the centred position to the sensor side,
        // while the fixed margin itself remains.
        const img_eis_pair o{a.off[0], a.off[1]}, v{a.vel[0], a.vel[1]};
        set_offsets(&o, &v);
    }
    return 0;
}

}  // namespace eis

using namespace eis;

extern "C" const mw_component_ops img_eis_ops = {
    .init = comp_init, .lock = comp_lock, .unlock = comp_unlock, .set = comp_fail3, .get = comp_fail3,
    .command = comp_command, .status = comp_status,
};

extern "C" void img_eis_register(void) { img_algo_set_eis(&img_eis_ops); }
extern "C" void img_eis_set_tuning(const eis_tuning *t) { if (t) G().tune = *t; }
extern "C" void img_eis_get_tuning(eis_tuning *t) { if (t) *t = G().tune; }
extern "C" void img_eis_set_gyro_cal(const eis_gyro_cal *c) { if (c) G().cal = *c; }
extern "C" void img_eis_set_log_writer(eis_log_writer_fn fn) { G().writer = fn; }
extern "C" eis_log_writer_fn img_eis_log_writer(void) { return G().writer; }
extern "C" void img_eis_set_start_mode(UB mode) { G().start_mode = mode; }
// Takes effect at the next img_eis_mode_init, where a word of 0 leaves the current scale as it is.
extern "C" void img_eis_set_scale_words(UW h, UW v) { G().lens_scale[0] = h; G().lens_scale[1] = v; }
// Wakes the DIS task. It returns -1 as long as dis_init has not created the event flag.
extern "C" int img_eis_dis_event(void)
{
    const ID f = G().s.dis_flag;
    return f > 0 && set_flg(f, IAV_DIS_EVENT) == E_OK ? 0 : -1;
}

// Returns the state to its defaults but carries over the tuning, the start mode and the lens scale
// words, which are set from outside. Since init_done is cleared too, comp_init can run again.
extern "C" void img_eis_reset(void)
{
    const eis_tuning t = G().tune;
    const UB m = G().start_mode;
    const UW ls[2] = {G().lens_scale[0], G().lens_scale[1]};
    g_all = all{};
    g_all.tune = t;
    g_all.start_mode = m;
    g_all.lens_scale[0] = ls[0];
    g_all.lens_scale[1] = ls[1];
    eis_filter_reset();
}

extern "C" void img_eis_view(eis_view *o)
{
    if (!o) return;
    const all &a = G();
    *o = eis_view{a.c.enabled, a.c.h_on, a.c.v_on, a.c.line_corr, a.c.gyro_on, a.c.mode, a.c.paused, a.c.starting,
                  a.c.restart, a.c.rate_code, a.c.h_resume, a.c.v_resume, a.v.eis_blocked, a.v.bias_shift,
                  a.v.countdown, a.s.count, a.st.margin_factor, a.v.margin_pct, a.g.ticks, a.g.samples,
                  a.log.len, a.log.index, a.s.log_mode, a.s.posts, {a.off[0], a.off[1]}, {a.vel[0], a.vel[1]}};
}

// Prepares the chosen mode for the running video input: frame time, picture geometry, gyro
// resources and filter constants, then the output record or the DIS record. It may be called
// repeatedly; the output buffer is allocated only the first time.
extern "C" int img_eis_mode_init(void)
{
    all &a = G();
    a.v.frame_ms = 34;
    img_vin_status vs{};
    const bool allows = preview_allows(&vs);
    const UW fps = status_fps(vs);
    // Rounded up past the whole milliseconds: 30 frames per second give 34, 60 give 17. Without a
    // known rate the 34 set above stays.
    if (fps) a.v.frame_ms = 1000 / fps + 1;
    a.cap_w = vs.width;
    a.cap_h = vs.height;
    for (int i = 0; i < 2; i++)
        if (a.lens_scale[i]) a.v.scale_word[i] = a.lens_scale[i];
    a.v.fixed_margin = a.tune.fixed_margin;
    is2_geo_result geo{};
    is2_geo_req req{IS2_GEO_CURRENT, -1, &geo};
    if (simg(SIMG_GEOMETRY, 0, addr(&req)) >= 0) {
        a.v.pic_w = geo.width;
        a.v.pic_h = geo.height;
        const UW sw = geo.sampling;
        // If the upper half of the sampling word is set, the horizontal factor is in bits 8 to 15
        // and the vertical one in the low byte: 0x10201 means 2 and 1. Otherwise the low byte
        // serves both.
        a.v.scale_h = (sw >> 16) ? (sw >> 8) & 0xff : sw & 0xff;
        a.v.scale_v = sw & 0xff;
        a.v.shift_h = eis_shift_of(a.v.scale_h);
        a.v.shift_v = eis_shift_of(a.v.scale_v);
    }
    const bool gyro = a.info.id != 0 && a.info.id != GYRO_ID_NONE;
    if (gyro) {
        if (rings_take() < 0) return -1;
        gyro_task_create();
        eis_filter_set_thresholds(a.cal.std_x, a.cal.std_y, a.cal.std_z);
        eis_filter_scales(a.info.iface == GYRO_IFACE_ANALOG, a.info.adc_conv[0], a.info.adc_conv[1],
                          a.v.scale_word[0] ? a.v.scale_word[0] : 256, a.v.scale_word[1] ? a.v.scale_word[1] : 256,
                          UW(a.cal.sense_x), UW(a.cal.sense_y), UW(a.cal.sense_z));
        // A frame offset set explicitly survives a new initialisation; only without one does the
        // default of -2 apply.
        if (!a.v.offset_set) a.v.frame_offset = -2;
        a.v.countdown = 0;
        a.s.count = 0;
    }
    if (a.c.mode == EIS_MODE_GYRO) {
        if (!a.s.out_done) {
            void *al = nullptr, *raw = nullptr;
            if (get_mpl_align_buf_heap(&al, &raw, 192, 8, 1) != 0 || !al) {
                log_printf_color(1, "ERROR: ZELV_EIS can't create memory (img_eis_mode_init)!!!");
                a.v.eis_blocked = 1;
                return -1;
            }
            a.out = static_cast<UW *>(al);
            memset(a.out, 0, 192);
            a.s.out_done = 1;
        }
        gyro_irq_attach();
        if (allows) {
            // The record handed out is the last 16 words of the 192-byte buffer, starting at word
            // 32. That is also the word suspend() and disable() zero.
            a.out[32 + 8] = 0;
            a.out[32 + 9] = OUT_MARK;
            simg(SIMG_GYRO_OUT, addr(a.out + 32), 0);
            // The next video pipeline set-up names the output record to the DSP.
            img_pipe_set_eis_addr(addr(a.out + 32));
            const W o = a.v.frame_offset;
            // The offset travels as magnitude plus sign bit, not as two's complement: -2 becomes 2
            // * 1000000 / 81 = 24691 with bit 31 set.
            simg(SIMG_GYRO_TIMING, o < 0 ? (UW(-o) * 1000000u / 81u) | 0x80000000u : UW(o) * 1000000u / 81u, 0);
            if (a.v.fixed_margin || a.c.h_resume) update_margin(false);
            eis_filter_set_gains(a.tune.gain_h, a.tune.gain_v, 100);
            eis_filter_set_ratios(a.tune.dis_a, a.tune.dis_b);
            a.v.eis_blocked = 0;
        } else {
            // The input does not allow stabilisation. The initialisation still returns 0, and
            // eis_blocked makes a fresh enable() fail.
            simg(SIMG_GYRO_OFF, 0, 0);
            a.v.eis_blocked = 1;
        }
    } else if (a.c.mode == EIS_MODE_DIS) {
        dis_init();
        a.v.eis_blocked = 1;
    }
    return 0;
}
