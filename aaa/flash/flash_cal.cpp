// The flash luma calibration (see aaa/flash_cal.h).
#include "aaa/flash_cal.h"

#include <string.h>

#include <core/print.h>

#include "aaa/aaa3a.h"
#include "aaa/aaa_store.h"
#include "aaa/ae.h"
#include "aaa/ae_ev.h"
#include "aaa/photo_flash.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"

namespace {

// Measures the light of the flash by firing it and averaging flagged auto-exposure tiles a few
// frames later. flash_cal_start loads the working record, sets state 0 and sleeps in short polls
// while two frame steps do the work. The VIN step moves the state machine and strobes; the VDSP
// step reads the luma on the frame the strobe picked and hands it back. Mode 1 averages several
// pre-flashes against a reference, and another nonzero mode sweeps the main-flash index. The steps
// must run in a different task from the waiting one.
constexpr UH DEFAULT_TIMEOUT = 100, DEFAULT_DLY_TIM = 16, DEFAULT_DLY_VSYNC = 2;
constexpr UW SWEEP_STEPS = 256;
constexpr UW POLL_MS = 5;
constexpr UW FRAME_MS_MAX = 100;   // the slowest frame the bound of the wait allows for

struct proc {
    // state: 0 start requested, 1 charging, 2 pre-flash strobe, 3 waiting for its luma, 4 gap, 5
    // main strobe, 6 waiting for the main luma, 7 ended well, 8 failed. Mode 1 skips 4 to 6.
    UB print_level = 0, state = 0, seen_state = 0;
    UB pre_pending = 0, main_pending = 0, sweep_started = 0;
    UH timeout = DEFAULT_TIMEOUT, agc = 0, shutter = 0;
    UH frame_ctr = 0, wait_ctr = 0, fire_ctr = 0;
    UH ratio_up = 1331, ratio_lo = 716;
    UW vin = 0, vdsp = 0, strobe_frame = 0, measure_frame = 0, measured = 0, ready = 0;
    UW luma_up = 0, luma_lo = 0, luma_base = 0, c = 0;
    UH between = 2, dly_tim = DEFAULT_DLY_TIM, dly_vsync = DEFAULT_DLY_VSYNC;
    aaa_enable_rec saved{};
    bool have_saved = false;
};

// start copies the caller's record in here and back out at the end. A nonzero mode is what lets
// the frame steps act.
flash_cal_params WK;
flash_cal_params KEPT;   // the calibration kept for the flash (command 1), zero until one is
proc S;
flash_cal_config CFG{};

// Does nothing unless start_run has saved the enables, so a wait that expires before the first
// frame cannot write an empty record over them.
void restore_3a()
{
    if (S.have_saved) aaa_set_enable(&S.saved);
    S.have_saved = false;
}

void end_state(UB st)
{
    S.state = st;
    WK.mode = 0;
    if (st == 7) {
        WK.result = 1;
        log_printf(" Luma = %4d, com_ratio = %4d", int(WK.preflash_luma), int(WK.com_ratio));
        log_printf(" Compensation ratio limit, ratio_upper : %4d, ratio_lower : %4d, ", int(S.ratio_up), int(S.ratio_lo));
        log_printf(" Compensation luma limit, luma_upper : %4d, luma_lower : %4d, ", int(S.luma_up), int(S.luma_lo));
        S.fire_ctr = 0;
    } else {
        WK.result = -1;
    }
    restore_3a();
}

void start_run()
{
    S.frame_ctr = S.wait_ctr = S.fire_ctr = 0;
    S.pre_pending = S.main_pending = S.sweep_started = 0;
    // Saved before the cleared record goes out, or restore_3a would have nothing but zeros to put
    // back.
    aaa_get_enable(&S.saved);
    S.have_saved = true;
    aaa_enable_rec off{};
    aaa_set_enable(&off);
    // The direct exposure command takes the channel's pair of records first and the request
    // kind (1, a direct set on channel 0) second; the second record stays clear.
    ae_exp_record pair[2]{};
    ae_exp_record &e = pair[0];
    img_aaa_get_video_exposure(0, &e, nullptr);
    e.agc = H(S.agc), e.shutter = H(S.shutter), e.dgain = 4096;
    if (S.print_level) {
        log_printf("--- flash_exp_info.agc_index = %4d, shutter_index = %4d ---", int(S.agc), int(S.shutter));
        log_printf("--- dly_tim = %4d, dly_vsync = %4d ---", int(S.dly_tim), int(S.dly_vsync));
    }
    VQP_img_algo_cmd(IMG_FLASH_CAL_EXPOSURE, UW(uintptr_t(pair)), 1);
    S.state = 1;
    flash_fire(1);
}

// A ready flash is accepted only from the fourth frame on; after timeout frames the fire goes
// ahead without it.
void charge()
{
    S.ready = flash_get_ready();
    S.frame_ctr++;
    if ((S.ready == 1 && S.frame_ctr > 3) || S.frame_ctr >= S.timeout) {
        flash_fire(0);
        S.pre_pending = 1;
        S.frame_ctr = 0;
        S.state = 2;
    }
    // Drops the luma of the previous fire, which state 3 would otherwise take for the new one.
    S.measured = 0;
}

void strobe_pre(bool locked)
{
    // The delay stands before loc_cpu because a task may not sleep with the CPU locked.
    dly_tsk(S.dly_tim);
    flash_fire(0);
    if (locked) loc_cpu();
    flash_setup_pre_pulse(WK.pre_flash_index);
    flash_strobe_control(0);
    if (locked) unl_cpu();
    S.strobe_frame = S.vin;
    // With vin at 5 and dly_vsync at 2, the VDSP step measures when its own count reaches 7.
    S.measure_frame = S.vin + S.dly_vsync;
    S.pre_pending = 0;
    S.wait_ctr = 0;
    S.state = 3;
}

// preflash_luma arrives as the sum of the fires and leaves as their mean: 100, 102, 98 and 100
// give 100.
void finish_preflash()
{
    flash_cfg fc{};
    flash_get_cfg(&fc);
    const UW mean = WK.preflash_luma / WK.fire_count;
    WK.preflash_luma = mean;
    WK.com_ratio = 1024;
    if (mean == 0) {
        log_printf(" Luma Stat. Error !!");
        end_state(8);
        return;
    }
    // With S.c at 100, a mean of 150 gives 150 x 1024 / 100 = 1536, about 1.5 times the reference.
    // A ratio left at 1024 lies within any limits start can set.
    if (WK.pre_flash_index == fc.pre_index && S.c) WK.com_ratio = UH(uint64_t(mean) * 1024 / S.c);
    if (S.print_level >= 1) log_printf("\n\n Header_luma = %4d \n\n", int(uint64_t(CFG.luma_scale) * mean / 1024));
    if (WK.com_ratio >= S.ratio_lo && WK.com_ratio <= S.ratio_up) {
        end_state(7);
        return;
    }
    log_printf(" Compensation ratio out of limit, Luma = %4d, com_ratio = %4d, ratio_upper : %4d, ratio_lower : %4d, ",
               int(mean), int(WK.com_ratio), int(S.ratio_up), int(S.ratio_lo));
    log_printf(" Compensation luma limit, luma_upper : %4d, luma_lower : %4d, ", int(S.luma_up), int(S.luma_lo));
    WK.com_ratio = 1024;
    end_state(8);
}

void preflash_step()
{
    switch (S.state) {
    case 1: charge(); break;
    case 2:
        if (S.fire_ctr < WK.fire_count && S.pre_pending) strobe_pre(true);
        break;
    case 3:
        // 0 means no luma yet, so a fully dark measurement ends in the time-out.
        if (S.measured) {
            WK.preflash_luma += S.measured;
            if (S.print_level)
                log_printf("--- fire_counter = %d, preflash_luma = %4d, G_flash_cal_params.preflash_luma = %4d", int(S.fire_ctr),
                           int(S.measured), int(WK.preflash_luma));
            S.fire_ctr++;
            if (S.fire_ctr >= WK.fire_count)
                finish_preflash();
            else
                S.state = 1;
        } else if (++S.wait_ctr > S.timeout) {
            log_printf_color(COLOR_RED, "Can not get correct luma stat. !!!");
            end_state(8);
        }
        break;
    default: dly_tsk(0); break;
    }
}

// Each index takes two strobes, a pre-flash and then the main flash, so 256 indexes make 512.
// fire_ctr stays 0 here, so fire_count only has to be nonzero.
void sweep_step()
{
    switch (S.state) {
    case 1: charge(); break;
    case 2:
        // Done once per run; on later rounds the index advanced in state 6 must survive.
        if (!S.sweep_started) WK.flash_index = 0, S.sweep_started = 1;
        if (S.fire_ctr < WK.fire_count && S.pre_pending) strobe_pre(false);
        break;
    case 3:
        if (WK.preflash_luma) {
            S.frame_ctr = 0;
            S.state = 4;
        } else if (++S.wait_ctr > S.timeout) {
            log_printf("--- Can not get preflash luma, timeout ----");
            end_state(8);
        }
        break;
    case 4:
        if (++S.frame_ctr >= S.between) {
            S.main_pending = 1;
            S.frame_ctr = 0;
            S.state = 5;
        }
        break;
    case 5:
        if (S.main_pending) {
            dly_tsk(S.dly_tim);
            flash_setup_main_pulse(WK.flash_index);
            flash_strobe_control(1);
            S.measure_frame = S.vin + S.dly_vsync;
            S.main_pending = 0;
            S.wait_ctr = 0;
            S.state = 6;
        }
        break;
    case 6:
        if (WK.flash_luma) {
            log_printf(" flash_index = %3d, pre_flash_index = %3d, preflash_luma = %5d, flash_luma = %5d ", int(WK.flash_index),
                       int(WK.pre_flash_index), int(WK.preflash_luma), int(WK.flash_luma));
            WK.flash_index++;
            // Both lumas double as the arrival flags of states 3 and 6, so they must be 0 again
            // before the next index charges.
            WK.preflash_luma = WK.flash_luma = 0;
            S.frame_ctr = 0;
            if (WK.flash_index < SWEEP_STEPS) {
                flash_fire(1);
                S.state = 1;
            } else {
                WK.flash_index = SWEEP_STEPS - 1;
                end_state(7);
            }
        } else if (++S.wait_ctr > S.timeout) {
            log_printf("--- Can not get flash luma, timeout ----");
            end_state(8);
        }
        break;
    default: dly_tsk(0); break;
    }
}

bool mask_empty()
{
    bool row = false, col = false;
    for (UH f : CFG.row_flag) row = row || f;
    for (UH f : CFG.col_flag) col = col || f;
    return !row || !col;
}

// The frames the procedure may take by its own time-outs, with a margin.
UW bound_frames()
{
    // Mode 1 has two phases per fire that can time out, the sweep three per index. Four fires with
    // timeout 100 and dly_vsync 2 give 4 x 210 + 16 = 856 frames.
    const UW t = S.timeout, fires = WK.fire_count ? WK.fire_count : 1;
    if (WK.mode == 1) return fires * (2 * t + S.dly_vsync + 8) + 16;
    return SWEEP_STEPS * (3 * t + S.between + 2 * S.dly_vsync + 12) + 16;
}

}  // namespace

extern "C" {

// Null puts the defaults back. The tile flags are read at each measurement, so a change during a
// run would mix two masks.
void flash_cal_set_config(const flash_cal_config *c) { CFG = c ? *c : flash_cal_config{}; }

// Blocks until the run ends. Returns 0 for mode 0, which only works out the limits, 1 for a good
// run, and -1 for a refusal, a failure or an expired wait.
int flash_cal_start(flash_cal_params *p)
{
    if (!p) return -1;
    WK = *p;
    flash_init();
    S.timeout = WK.timeout == FLASH_CAL_DEFAULT ? DEFAULT_TIMEOUT : WK.timeout;
    ae_shutter_info si{};
    VQP_img_algo_cmd(IMG_Q_SHUTTER_INFO, UW(uintptr_t(&si)), 0);
    ae_step_info st{};
    VQP_img_algo_cmd(IMG_Q_STEP_INFO, UW(uintptr_t(&st)), 0);
    S.agc = WK.agc_index == FLASH_CAL_DEFAULT ? si.agc_index : WK.agc_index;
    const W sv = WK.shutter == FLASH_CAL_DEFAULT ? W(CFG.shutter) : W(WK.shutter);
    // With flash_b 1500, flash_a 60 and a shutter of 12 this is 1500 - 12 x 60 / 6 = 1380.
    S.shutter = UH(W(st.flash_b) - sv * W(st.flash_a) / 6);
    S.dly_tim = WK.dly_tim == FLASH_CAL_DEFAULT ? DEFAULT_DLY_TIM : WK.dly_tim;
    S.dly_vsync = WK.dly_vsync == FLASH_CAL_DEFAULT ? DEFAULT_DLY_VSYNC : WK.dly_vsync;
    flash_cfg fc{};
    flash_get_cfg(&fc);
    if (WK.pre_flash_index == FLASH_CAL_DEFAULT) WK.pre_flash_index = fc.pre_index;
    // A percentage: 10 gives 1126 and 921 after truncation. From 100 up, the limits are those that
    // 30 would give.
    if (WK.tolerance < 100) {
        S.ratio_up = UH((100u + WK.tolerance) * 1024 / 100);
        S.ratio_lo = UH((100u - WK.tolerance) * 1024 / 100);
    } else {
        S.ratio_up = 1331, S.ratio_lo = 716;
    }
    S.luma_base = CFG.luma_base;
    if (S.print_level) log_printf("--- luma_base = %d", int(S.luma_base));
    S.c = CFG.luma_scale ? UW(uint64_t(S.luma_base) * 1024 / CFG.luma_scale) : 0;
    S.luma_up = UW(uint64_t(S.c) * S.ratio_up / 1024);
    S.luma_lo = UW(uint64_t(S.c) * S.ratio_lo / 1024);
    S.state = 0;
    // Both frame counts restart together, since the VDSP step compares its count with a frame
    // number taken from vin.
    S.vin = S.vdsp = S.strobe_frame = S.measure_frame = 0;
    WK.result = 0;
    WK.flash_luma = WK.preflash_luma = 0;
    if (WK.mode == 0) {
        *p = WK;
        return 0;
    }
    // A fire count of 0 would divide the sum by 0, an empty mask would average no tile, and a
    // luma scale of 0 has no base: refused before anything changes.
    const char *bad = WK.fire_count == 0 ? "fire count 0" : mask_empty() ? "no flagged tile" : !CFG.luma_scale ? "luma scale 0" : nullptr;
    if (bad) {
        log_printf_color(COLOR_RED, "flash_cal_start: %s", bad);
        S.state = 8;
        WK.mode = 0, WK.result = -1;
        *p = WK;
        return -1;
    }
    const UW limit_ms = bound_frames() * FRAME_MS_MAX;
    UW waited = 0;
    // end_state writes the state before the result, so both are tested.
    while (!((S.state == 7 || S.state == 8) && (WK.result == 1 || WK.result == -1))) {
        if (waited >= limit_ms) {
            log_printf_color(COLOR_RED, "flash_cal_start: no end within %u ms", unsigned(limit_ms));
            WK.mode = 0;
            S.state = 8, WK.result = -1;
            restore_3a();
            break;
        }
        dly_tsk(POLL_MS);
        waited += POLL_MS;
    }
    *p = WK;
    return WK.result;
}

void flash_cal_vin_step(void)
{
    if (WK.mode == 0) return;
    S.vin++;
    if (S.state == 0) {
        start_run();
        return;
    }
    if (WK.mode == 1)
        preflash_step();
    else
        sweep_step();
}

void flash_cal_vdsp_step(void)
{
    if (WK.mode == 0) return;
    S.vdsp++;
    S.seen_state = S.state;
    const bool measuring = (WK.mode == 1 && S.state == 3) || (WK.mode != 1 && (S.state == 3 || S.state == 6));
    // An exact match: a strobe is measured on one frame only, so the two steps must be called
    // equally often.
    if (measuring && S.vdsp == S.measure_frame) {
        dly_tsk(3);
        const UW l = flash_cal_tile_luma();
        if (WK.mode == 1)
            S.measured = l;
        else if (S.state == 3)
            WK.preflash_luma = l;
        else
            WK.flash_luma = l;
        return;
    }
    dly_tsk(0);
}

// Returns the truncated mean of the flagged tiles, or 0 when the tiles cannot be read or none is
// flagged. Tiles beyond the flag arrays are left out.
UW flash_cal_tile_luma(void)
{
    aaa_ae_tiles_rec t;
    if (aaa_get_ae_tiles_rec(0, &t) != 0) return 0;
    uint64_t sum = 0;
    UW n = 0;
    for (UW r = 0; r < t.rows && r < FLASH_CAL_ROWS; r++)
        for (UW c = 0; c < t.cols && c < FLASH_CAL_COLS; c++)
            if (CFG.row_flag[r] && CFG.col_flag[c]) sum += t.tiles[r * t.cols + c], n++;
    if (S.print_level >= 1) {
        for (UW r = 0; r < t.rows; r++) {
            const UH *v = &t.tiles[r * t.cols];
            log_printf(" %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                       v[8], v[9], v[10], v[11]);
        }
        log_printf("%s", "");
    }
    return n ? UW(sum / n) : 0;
}

UB flash_cal_state(void) { return S.state; }

void flash_cal_limits(UH *ru, UH *rl, UW *lu, UW *ll)
{
    if (ru) *ru = S.ratio_up;
    if (rl) *rl = S.ratio_lo;
    if (lu) *lu = S.luma_up;
    if (ll) *ll = S.luma_lo;
}

// The read hands back the whole kept record, command included, so the caller must set command
// again before reusing it.
int img_aaa_flash_luma(flash_cal_params *p)
{
    if (!p) return -1;
    if (p->command == FLASH_CAL_CMD_RUN) return flash_cal_start(p);
    if (p->command == FLASH_CAL_CMD_STORE)
        KEPT = *p;
    else
        *p = KEPT;
    return 0;
}

void flash_cal_get_kept(flash_cal_params *out) { *out = KEPT; }

// Drops the saved 3A enables without writing them back, so it belongs between runs, not inside
// one.
void flash_cal_forget(void)
{
    KEPT = flash_cal_params{};
    WK = flash_cal_params{};
    S = proc{};
    CFG = flash_cal_config{};
}

}  // extern "C"
