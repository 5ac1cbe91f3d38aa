// The VIN sequences of the image-algorithm component: invalid, changed (in the caller, or split
// with the "Image Algo Task" in parallel mode) and valid; the capture geometry update; the frame
// rate handed to the lens; the statistics test countdown.
#include <string.h>

#include <core/print.h>

#include "aaa/sensor.h"
#include "img_internal.h"

namespace imgalgo {

namespace {

// No gyro driver is installed in this build: its information carries id 0xff.
constexpr UB GYRO_ID_NONE = 0xff;

// Calls left until the next analysis. Zero means idle, which is the state until
// stat_test_restart() first runs.
UW stat_countdown;
UW stat_history_index;
UW stat_on;
constexpr UW STAT_TILES = 96;
constexpr UW STAT_SLOTS = 16;
// A ring of the last 16 samples per tile. img_stat_test() fills one slot per served call.
UW stat_history[STAT_SLOTS][STAT_TILES];
UW stat_changes[STAT_TILES];
UW stat_result[STAT_TILES];

UW rd16(const UB *p) { return UW(p[0]) | UW(p[1]) << 8; }

// Counts, per tile, how many neighbouring slot pairs differ noticeably. The caller must have
// checked that tiles is at most STAT_TILES. Results are cleared for the whole array first, so
// tiles beyond the current count read 0.
void stat_analyse(UW tiles, UW shift, UW area)
{
    for (UW t = 0; t < STAT_TILES; t++) stat_changes[t] = stat_result[t] = 0;
    for (UW t = 0; t < tiles; t++) {
        for (UW i = 0; i + 1 < STAT_SLOTS; i++) {
            const UW a = stat_history[i][t], b = stat_history[i + 1][t];
            // The smaller value is taken from the larger because the words are unsigned, and area
            // + 1 keeps the divisor from being zero. With 1000 and 900, shift 2 and area 39 the
            // result is 400 / 40 = 10, which does not yet count as a change.
            const UW diff = ((a > b ? a - b : b - a) << shift) / (area + 1);
            if (diff > 10) stat_changes[t]++;
        }
        // Sixteen slots give 15 pairs, so the result runs from 0 to 128: one changed pair gives 8,
        // all 15 give 128.
        stat_result[t] = stat_changes[t] * 128 / 15;
    }
}

const mw_component_ops *dz() { return G_ia.dzoom; }
const mw_component_ops *eis() { return G_ia.eis; }

void sensor_info_to_3a()
{
    // Both records start zeroed, so a query that fills nothing leads to zeros being sent on, not
    // stack contents.
    sensor_reflection_timing rt{};
    sensor_status st{};
    sensor_dev_get(0, SENSOR_CMD_GET_REFLECTION_TIMING, nullptr, &rt);
    sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st);
    aaa_vin_info info{};
    info.timing = rt.shutter_latency;
    info.one = 1;
    info.cfg[0] = UB(st.data_bits);
    info.cfg[1] = UB(st.bayer);
    info.word = st.readout;
    sensor_cmd(SIMG_AAA_VIN_INFO, addr(&info), 0);
}

struct geo_request {
    UW kind;
    UW mode;
    UW window[6];
};

// One capture-geometry update: video (still 0) or still (1).
int update_cap_geo(UW still)
{
    geo_request g{};
    g.kind = 1;
    g.mode = still;
    // The window sent by the next command is whatever this one left in g, so a failure here has to
    // end the update.
    int r = sensor_cmd(SIMG_GEOMETRY, addr(&g), 0);
    if (r < 0) {
        log_printf(still ? "Cannot get still geo. r %d" : "Cannot get video geo. r %d", r);
        return r;
    }
    r = sensor_cmd(SIMG_CAP_WINDOW, still, addr(g.window));
    if (r < 0) {
        log_printf(still ? "Cannot set still cap geo. r %d" : "Cannot set video cap geo. r %d", r);
        return r;
    }
    UW ch_geo = 0;
    if (sensor_cmd(SIMG_CHANNEL_GEO, addr(&ch_geo), 0) < 0) ch_geo = 0;
    geo_request s3d{};
    s3d.kind = still ? 17 : 16;
    s3d.mode = still;
    // When the second geometry request is refused, the plain capture window stands in for it, so
    // the S3D command still gets a usable window.
    if (sensor_cmd(SIMG_GEOMETRY, addr(&s3d), 0) < 0) memcpy(s3d.window, g.window, sizeof g.window);
    struct { UW marker; UW window[6]; } rec{0x6a009500u, {}};
    memcpy(rec.window, s3d.window, sizeof rec.window);
    r = sensor_cmd(SIMG_S3D_WINDOW, still, addr(&rec));
    if (r < 0)
        log_printf(still ? "Cannot set still s3d cap geo. r %d" : "Cannot set video s3d cap geo. r %d", r);
    return r;
}

// Steps 1-5 of a VIN change; the result is the frame-rate control step's failure, or 0.
int changed_head(UW p1, bool in_task)
{
    int result = 0;
    int r = sensor_cmd(SIMG_VIN_STATUS, 0, addr(&G_ia.vin_status));
    if (r < 0) log_printf_color(1, "#get_vin_status(): Cannot get sensor preview info, return %d", r);
    // Keeps just the low 16 bits of the rate units. The lens rate below divides by this value.
    G_ia.frame_den = UH(G_ia.vin_status.rate_units);
    r = G_ia.frc->command(FRC_CMD_VIN_CHANGED, G_ia.vin_status.channel, 0);
    if (r < 0) {
        log_printf("Cannot MW_IA_FRC_VIN_CHANGED. r %d", r);
        // In the task the failure is only logged, as vin_changed_parallel() does not use the
        // result.
        if (!in_task) result = r;
    }
    // A p1 of 1 skips this step, and in both callers it skips the adjustment re-application as
    // well.
    if (p1 != 1) sensor_info_to_3a();
    const UB fps = img_algo_lens_fps(G_ia.vin_status.rate_scale, G_ia.frame_den, p1);
    if (aaa()->lens_set_frame_rate) aaa()->lens_set_frame_rate(fps);
    img_algo_func(IMG_CMD_LENS_RATE_DONE, 0, 0);
    run_hook2(G_ia.vin_change_hook, 0, p1);
    // The samples gathered so far belong to the old VIN mode, so the statistics test starts over.
    stat_test_restart();
    // Failures from here on are logged and the sequence goes on; they do not reach the returned
    // result.
    r = update_cap_geo(0);
    if (r < 0) log_printf("Cannot update video geo info. r %d", r);
    r = update_cap_geo(1);
    if (r < 0) log_printf("Cannot update still geo info. r %d", r);
    UW timing[4] = {};
    r = sensor_cmd(SIMG_FRAME_TIMING, addr(timing), 0);
    // The timing is set only if it could be read. r carries the failure of either step to the
    // single message below.
    if (r >= 0) r = sensor_cmd(SIMG_FRAME_TIMING_SET, addr(timing), 0);
    if (r < 0) log_printf("Cannot set_ssr_frm_timing. r %d", r);
    return result;
}

// Step 9: FPN and vignette VIN-change operations.
void fpn_and_vignette()
{
    // The arguments travel by address, and static storage keeps them valid after this function has
    // returned.
    static const UW fpn_arg[2] = {0, 1};
    static const UW vig_arg[2] = {0, 0};
    img_algo_func(IMG_CMD_FPN, 6, addr(fpn_arg));
    img_algo_func(IMG_CMD_VIGNETTE, 0xfd, addr(vig_arg));
}

// Step 10's adjustment re-application and step 11.
void tail_geometry()
{
    UW geo[3] = {1, 1, 1};
    // With multi_ae equal to 1 the three words go from 1 to 0; otherwise they stay 1.
    if (G_IA.multi_ae == 1)
        for (UW &g : geo) g >>= 1;
    sensor_cmd(SIMG_3A_GEO_A, addr(geo), 0);
    sensor_cmd(SIMG_3A_GEO_D, 0, 0);
    sensor_cmd(SIMG_3A_GEO_B, 0, 0);
    static const UW ones[3] = {1, 1, 1};
    sensor_cmd(SIMG_3A_GEO_C, addr(ones), 0);
}

// Step 10: warp, then zoom; the result is -1 when either fails.
int warp_and_zoom(bool in_task)
{
    // The zoom step is not tried when the warp was refused.
    if (send_warp(in_task) < 0) return -1;
    const int r = dz()->command(DZ_CMD_APPLY, 0, 0);
    if (r < 0) {
        log_printf("Cannot set zf. r %d", r);
        return -1;
    }
    return 0;
}

void reapply_adjustment()
{
    if (aaa()->adj_reapply) aaa()->adj_reapply(1);
}

}  // namespace

// Command arguments are words, so pointers are passed as UW. This works where an address fits in
// one.
UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

void stat_test_restart()
{
    // 64 served calls go round the 16 slots often enough to overwrite each old sample before the
    // first analysis, so the history itself needs no clearing.
    stat_countdown = 64;
    stat_history_index = 0;
}

int send_warp(bool in_task)
{
    const bool two = G_IA.multi_ae || G_IA.swa;
    warp_record rec[2]{};
    // Without multi_ae and swa just the first record is filled and sent. Both records take their
    // control values from warp_ctl[0]; only the tables and the channel number differ.
    for (UW ch = 0; ch < (two ? 2u : 1u); ch++)
        rec[ch] = {addr(&G_ia.warp1[ch][0]), addr(&G_ia.warp2[ch][0]), G_ia.warp_ctl[0].a, G_ia.warp_ctl[0].b,
                   G_ia.warp_ctl[0].size1, G_ia.warp_ctl[0].size2, ch};
    int r;
    if (!two) {
        r = sensor_cmd(SIMG_WARP_INFO, addr(&rec[0]), 0);
        if (r < 0) log_printf("Cannot set warp info. r %d", r);
        return r;
    }
    // With vhdr each channel has its own command, and the second goes out only if the first was
    // accepted. Otherwise one command carries both records.
    if (G_IA.vhdr) {
        r = sensor_cmd(SIMG_WARP_INFO, addr(&rec[0]), 0);
        if (r >= 0) r = sensor_cmd(SIMG_WARP_INFO, addr(&rec[1]), 0);
    } else {
        r = sensor_cmd(SIMG_WARP_INFO_2CH, addr(&rec[0]), addr(&rec[1]));
    }
    // The prefix tells which path failed: exclamation marks for the parallel task, tildes for the
    // serial sequence.
    if (r < 0) log_printf(in_task ? "!!!Cannot set 2ch warp info. r %d" : "~~~Cannot set 2ch warp info. r %d", r);
    return r;
}

void eis_switch_off()
{
    // The state is read before EIS is disabled, so the h_on and v_on saved through
    // EIS_CMD_RESUME_SET are those from before. eis_start() reads them back once the VIN is valid.
    img_eis_state st{};
    eis()->command(EIS_CMD_STATE, addr(&st), 0);
    if (!st.enabled) return;
    eis()->command(EIS_CMD_ENABLE, 0, 0);
    eis()->command(EIS_CMD_RESUME_SET, st.h_on, st.v_on);
    if (st.req_mode == 1) eis()->command(EIS_CMD_MODE1_OFF, 0, 0);
}

int eis_start()
{
    img_eis_state st{};
    eis()->command(EIS_CMD_STATE, addr(&st), 0);
    // With no mode requested there is nothing to resume.
    if (st.req_mode == 0) return 0;
    img_eis_resume rs{};
    eis()->command(EIS_CMD_RESUME_GET, addr(&rs), 0);
    // EIS is enabled again if either saved flag is set. A result of -1 falls through to the
    // geometry step below; any other result ends the start with 0.
    if ((rs.h || rs.v) && eis()->command(EIS_CMD_ENABLE, 1, 0) != -1) return 0;
    if (st.gyro_on && GYRO_ID_NONE) return eis()->command(EIS_CMD_GEOMETRY, 0, 0);
    return 0;
}

int exposure_reset_and_send(UW)
{
    const img_aaa_service *s = aaa();
    // The reset comes first, so the exposure sent below is the one that holds afterwards.
    if (s->exp_reset) s->exp_reset();
    int r = img_algo_func(IMG_CMD_EXPOSURE_SET, addr(work_a), 1);
    // With multi_ae a second block, 64 elements further into work_a, is sent too, and its result
    // replaces the first one.
    if (G_IA.multi_ae) r = img_algo_func(IMG_CMD_EXPOSURE_SET, addr(work_a + 64), 0x10001u);
    return r;
}

int vin_invalid(UW p1, UW p2)
{
    log_printf_color(1, "IA.vin_invalid");
    // Stays set until vin_changed() has sent the exposure again, in serial and parallel mode
    // alike.
    G_mode.vin_changing = 1;
    eis_switch_off();
    if (aaa()->vin_invalid) aaa()->vin_invalid();
    // With these two flags down the VIN task ignores VDSP and VIN events: it neither counts them
    // nor posts frames until vin_valid() raises the flags again.
    G_ia.aaa_valid = 0;
    G_ia.vin_valid = 0;
    run_hook1(G_ia.app_hooks[8], p1);
    int r = dz()->command(DZ_CMD_VIN_CHANGED, p1, p2);
    if (r < 0) log_printf("Cannot MW_IA_DZ_VIN_CHANGED. r %d", r);
    r = dz()->command(DZ_CMD_GET_HRZOOM_IDX, 0, 0);
    if (r < 0) log_printf("Cannot MW_IA_DZ_GET_HRZOOM_IDX. r %d", r);
    img_sof_vin_invalid();
    UW geo[6] = {};
    sensor_cmd(SIMG_NEW_VIN_GEO, addr(geo), 0);
    // Starts at zero, so if the command reports nothing the single-input branch is taken.
    UW inputs = 0;
    sensor_cmd(SIMG_MULTI_INPUT, addr(&inputs), 0);
    sensor_cmd(SIMG_MULTI_REQ, G_IA.multi_ae, 0);
    img_algo_func(IMG_ALGO_CMD(0x053), 0, 0);
    if (inputs > 1) {
        log_printf("[IA] This is a multi-input sensor");
        log_printf("[IA] Set awb_tile_num to 24 x 16");
        img_algo_func(IMG_ALGO_CMD(0x052), 24, 16);
        // The total follows the number of inputs reported, for example 2 for two inputs;
        // vin_valid() replaces it with 4 when multi_ae is on.
        G_IA.vin_total = inputs;
        log_printf("[S3D] Set vin total = %d", int(G_IA.vin_total));
    } else {
        G_IA.vin_total = 1;
        log_printf("[S3D] Single input mode, set vin total = %d", int(G_IA.vin_total));
    }
    log_printf_color(1, "G_IA_Multi_AE_enable %d, G_IA_SWA_enable %d, 3A vin_total %d, G_IA_vHDR_enable %d",
                     G_IA.multi_ae, G_IA.swa, int(G_IA.vin_total), G_IA.vhdr);
    sensor_cmd(SIMG_CH_SETUP_A, 0, 0);
    sensor_cmd(SIMG_CH_SETUP_B, 0, 0);
    for (UW ch = 0; ch < 2; ch++)
        if (aaa()->channel_setup) aaa()->channel_setup(ch);
    // The callback is handed over as a word, like the data pointers, so the function has to be
    // reachable through a UW address.
    VQP_recorder_cmd(REC_CMD_VIN_CHANGE_CB, addr(reinterpret_cast<const void *>(img_algo_post_vin_changed)), 0);
    return 0;
}

int vin_valid()
{
    log_printf_color(1, "IA.vin_valid");
    if (aaa()->vin_valid_prep) aaa()->vin_valid_prep();
    img_algo_func(IMG_CMD_ADJUST_SET, 0, 0);
    sensor_info_to_3a();
    img_algo_func(IMG_CMD_VIGNETTE, 7, 0);
    run_hook0(G_ia.app_hooks[9]);
    // Set ahead of the service's vin_valid call, so the final total is in place when that runs.
    if (G_IA.multi_ae) G_IA.vin_total = 4;
    if (aaa()->vin_valid) aaa()->vin_valid();
    // Raised after the preparation above, because the VIN task starts to act on events as soon as
    // it sees these flags.
    G_ia.aaa_valid = 1;
    G_ia.vin_valid = 1;
    G_ia.vin_count = 0;
    // Comes last, and its result is not passed on: an EIS that cannot resume does not make the VIN
    // invalid.
    eis_start();
    return 0;
}

int vin_changed(UW p1)
{
    log_printf_color(1, "IA.vin_changed");
    // In parallel mode vin_changed_parallel() does the work and sets the flag waited for here.
    // This side just waits, sends the exposure and ends the change.
    if (G_IA.parallel) {
        FLGPTN got = 0;
        const ER e = twai_flg(G_task.mode_flag, IMG_MODE_VIN_CHANGED, TWF_ANDW, &got, 30);
        int result = 0;
        if (e != E_OK) {
            log_printf("img_ia wait flag failed ErrorCode: %d %x", int(e), 0x80u);
            result = -1;
        } else {
            // clr_flg() keeps the bits given in its pattern, so the complement clears this one bit
            // and leaves the others alone.
            clr_flg(G_task.mode_flag, ~FLGPTN(IMG_MODE_VIN_CHANGED));
            log_printf("~IA_VIN_CHANGED_PARALLEL_FINISH");
        }
        // Done after a timeout too, so vin_changing does not stay set; the caller sees the timeout
        // as -1.
        exposure_reset_and_send(0);
        G_mode.vin_changing = 0;
        return result;
    }
    int result = changed_head(p1, false);
    eis()->command(EIS_CMD_VIN_CHANGED, 0, 0);
    exposure_reset_and_send(0);
    G_mode.vin_changing = 0;
    // The adjustment goes in here, ahead of the warp, or after warp and zoom when deferred_adj is
    // set. A p1 of 1 leaves out both.
    if (p1 != 1 && G_mode.deferred_adj == 0) reapply_adjustment();
    run_hook1(G_ia.app_hooks[7], G_ia.vin_status.channel);
    fpn_and_vignette();
    // A warp or zoom failure overrides the frame-rate result, but the steps after it still run.
    if (warp_and_zoom(false) < 0) result = -1;
    if (p1 != 1 && G_mode.deferred_adj) {
        reapply_adjustment();
        G_mode.deferred_adj = 0;
    }
    tail_geometry();
    return result;
}

int vin_changed_parallel(UW p1)
{
    // In serial mode vin_changed() does the work, so this only reports completion and sets the
    // flag.
    if (!G_IA.parallel) {
        sensor_cmd(SIMG_VIN_DONE, 0, 0);
        set_flg(G_task.mode_flag, IMG_MODE_VIN_CHANGED);
        return 0;
    }
    log_printf_color(1, "IA.vin_changed_parallel");
    changed_head(p1, true);
    run_hook1(G_ia.app_hooks[7], G_ia.vin_status.channel);
    eis()->command(EIS_CMD_VIN_CHANGED, 0, 0);
    fpn_and_vignette();
    warp_and_zoom(true);
    if (p1 != 1) {
        reapply_adjustment();
        // The adjustment has just been applied after warp and zoom, whether or not it was
        // deferred, so nothing is left pending.
        G_mode.deferred_adj = 0;
    }
    tail_geometry();
    sensor_cmd(SIMG_VIN_DONE, 0, 0);
    // Must stay last: it releases vin_changed(), which would otherwise go on before the geometry
    // had been sent.
    set_flg(G_task.mode_flag, IMG_MODE_VIN_CHANGED);
    return 0;
}

}  // namespace imgalgo

using namespace imgalgo;

const UB *img_param_area(int i);   // img_svc.cpp

namespace {

// Offsets of the sections the channel parameters send, in the first and the second area.
constexpr UW AREA1_SECTION = 60, AREA1_BYTE = 148;
constexpr UW AREA2_SECTIONS[3] = {52, 4960, 7580};

// The sections go by address and the single byte by value. Both areas must be non-null, which
// img_algo_send_ch_params() checks.
void send_ch_params_with(UW path, const UB *a1, const UB *a2)
{
    imgalgo::sensor_cmd(SIMG_CH_PARAM_A, path, addr(a1 + AREA1_SECTION));
    imgalgo::sensor_cmd(SIMG_CH_PARAM_BYTE, path, a1[AREA1_BYTE]);
    imgalgo::sensor_cmd(SIMG_CH_PARAM_B, path, addr(a2 + AREA2_SECTIONS[0]));
    imgalgo::sensor_cmd(SIMG_CH_PARAM_C, path, addr(a2 + AREA2_SECTIONS[1]));
    imgalgo::sensor_cmd(SIMG_CH_PARAM_D, path, addr(a2 + AREA2_SECTIONS[2]));
}

}  // namespace

extern "C" int img_algo_send_ch_params(void)
{
    const UB *a1 = img_param_area(0), *a2 = img_param_area(1);
    // Checked before the first command, so a missing table does not leave a channel half set.
    if (!a1 || !a2) {
        log_printf("image parameter tables not registered");
        return -1;
    }
    const UW mode = G_IA.multi_ae || G_IA.swa ? 1 : 0;
    // The bound includes multi_ae itself: 0 gives channel 0 alone, 1 gives channels 0 and 1.
    for (UW ch = 0; ch <= G_IA.multi_ae; ch++) {
        // Without a service function the path is built from channel and mode: channel 1 in mode 1
        // gives 0x10100.
        const UW path = aaa()->get_path_id ? aaa()->get_path_id(ch, mode) : (ch << 16 | mode << 8);
        send_ch_params_with(path, a1, a2);
    }
    // The loop served channel 0 alone in this case, so the second path is sent separately with its
    // fixed identifier.
    if (G_IA.swa && !G_IA.multi_ae) send_ch_params_with(0x01010a00u, a1, a2);
    return 0;
}

extern "C" void img_stat_test_enable(UW on) { stat_on = on; }

extern "C" void img_stat_test(void)
{
    if (!stat_on || G_mode.mode != 2) return;
    const UB *first = nullptr, *second = nullptr;
    // A non-zero result or a missing buffer skips this call, leaving both the countdown and the
    // history as they were.
    if (!aaa()->get_stat_bufs || aaa()->get_stat_bufs(&first, &second) != 0 || !first || !second) return;
    const UW cols = rd16(second + 52), rows = rd16(second + 54), tiles = cols * rows;
    // Keeps the tile index inside the history arrays: 12 x 8 = 96 tiles still fit, 16 x 12 = 192
    // do not.
    if (tiles > STAT_TILES) {
        log_printf("[IA] stat test: %u x %u AE tiles, more than %u: not served", unsigned(cols), unsigned(rows),
                   unsigned(STAT_TILES));
        return;
    }
    // Setting the countdown back to 1 makes the analysis run on the 64th served call after a
    // restart and on each one after it, not once in 64.
    if (stat_countdown && --stat_countdown == 0) {
        stat_countdown = 1;
        // Runs before the current sample is stored, so it judges the 16 samples already held.
        stat_analyse(tiles, rd16(second + 26), rd16(first + 22) * rd16(first + 24));
    }
    for (UW t = 0; t < tiles; t++) stat_history[stat_history_index][t] = rd16(second + 706 + 2 * t);
    stat_history_index = (stat_history_index + 1) % STAT_SLOTS;
}

extern "C" UW img_stat_test_result(UW tile) { return tile < STAT_TILES ? stat_result[tile] : 0; }

// Turns the rate ratio into whole frames per second for the lens and remembers it for a later call
// with a zero denominator.
extern "C" UB img_algo_lens_fps(UW num, UW den, UW p1)
{
    static UB last = 0;
    if (den == 0) {
        log_printf("[IA] frame-time denominator 0, fps kept at %d", last);
        // Before the first successful call the kept rate is 0.
        return last;
    }
    UB fps = UB(num / den);
    // Integer division cuts NTSC-style rates down: 60000 / 1001 gives 59, which becomes 60, and
    // likewise 29 becomes 30 and 119 becomes 120.
    if (fps == 59) fps = 60;
    else if (fps == 29) fps = 30;
    else if (fps == 119) fps = 120;
    // With p1 equal to 0, high rates are brought down to 50 or 60 according to their family: 100
    // and 200 give 50, 120 and 240 give 60.
    if (p1 == 0 && fps >= 100) fps = fps % 50 == 0 ? 50 : 60;
    last = fps;
    return fps;
}
