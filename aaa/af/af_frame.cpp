// The AF restart and the frame step the 3A loop runs: the lens read at the restart chooses the
// algorithm set; each frame the AF configuration comes from the 3A store, the mode follows the
// image mode and the zoom motor, the patches and the debug word are served and, on a lens with a
// focus motor, the mode's algorithm slot runs over the frame's statistics and its moves go out
// through the 3A's lens moves; the result block goes back to the store (see aaa/af.h).
#include "aaa/af.h"

#include <stdint.h>

#include <string.h>

#include <dsp/idsp_api.h>
#include <imgalgo/img_algo.h>
#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/is2.h"
#include "aaa/lens.h"

namespace {

struct control_state {
    bool started = false;      // the restart has read the lens
    bool focus_lens = false;   // the lens reports a focus motor (else only the bookkeeping runs)
    bool setup_pending = false;   // the statistics set-up is posted by the next frame
    af_plugin_ops plugins{};
    af_algo_ops algos{};
    UB setup_base[AF_STAT_SETUP_BYTES]{}, setup_work[AF_STAT_SETUP_BYTES]{};
};
control_state C;

constexpr UB AF_CAF_WAIT = 6;   // the continuous AF's state once it found the peak and waits

W info32(const UB *info, UW off) { return W(rd_le32(info + off)); }

constexpr UW SHIFT_AT[4] = {AF_STAT_FV1_SHIFT, AF_STAT_FV1_SHIFT + 2, AF_STAT_FV2_SHIFT, AF_STAT_FV2_SHIFT + 2};

// The statistics set-up of the restart: the default record (its tile shifts 8) with the shift
// setting of the speed class, posted and kept as the base and the working copy.
void post_setup()
{
    af_search &s = af_state_ptr()->s;
    UB rec[AF_STAT_SETUP_BYTES] = {};
    const UH shift = s.speed_class == 3 ? 4 : 8;
    for (int i = 0; i < 4; i++) {
        wr_le16(rec + SHIFT_AT[i], shift);
        s.stat_shift_base[i] = s.stat_shift_work[i] = shift;
    }
    s.stat_fv2_shift = UB(shift);
    set_af_statistics_ex(rec);
    memcpy(C.setup_base, rec, sizeof rec);
    memcpy(C.setup_work, rec, sizeof rec);
}

// A new gain index changed the working shifts: the working copy with them, posted.
void post_work_shifts()
{
    const af_search &s = af_state_ptr()->s;
    bool changed = false;
    for (int i = 0; i < 4; i++) {
        if (rd_le16(C.setup_work + SHIFT_AT[i]) != s.stat_shift_work[i]) changed = true;
        wr_le16(C.setup_work + SHIFT_AT[i], s.stat_shift_work[i]);
    }
    af_state_ptr()->s.stat_fv2_shift = UB(s.stat_shift_work[2]);
    if (changed) set_af_statistics_ex(C.setup_work);
}

// The AF configuration of the store for this frame (its debug word seen once).
aaa_af_cfg frame_cfg()
{
    aaa_af_cfg cfg{};
    img_aaa_take_af_cfg(&cfg);
    af_search &s = af_state_ptr()->s;
    s.caf_range = UB(cfg.caf_range), s.caf_area = UB(cfg.caf_area);
    s.saf_range = UB(cfg.saf_range), s.saf_area = cfg.saf_area, s.saf_time_out = cfg.saf_time_out;
    return cfg;
}

}  // namespace

extern "C" {

void af_init(void)
{
    af_state_reset();
    C = control_state{};
    C.started = true;
    // The built-in searches (slot 3 has none); the lens identifier then chooses the set.
    const af_algo_ops builtin = {{af_caf_run, af_saf_run, af_zt_run, nullptr, af_sweep_run}};
    af_set_builtin_slots(&builtin);
    UB info[LENS_INFO_BYTES] = {};
    const bool got = lens_get_info(info) == 0;
    const UB kind = got ? info[LENS_INFO_KIND] : UB(LENS_KIND_NONE);
    af_state &a = *af_state_ptr();
    a.lens.id = kind;
    // The speed class and frame rate from the VIN status (a manager that cannot answer: 0 fps,
    // kept as 30).
    img_vin_status vs{};
    const bool vin = VQP_sensor_img_cmd(IS2_CMD_VIN_STATUS, UW(uintptr_t(&vs)), 0) == 0 && vs.rate_units;
    af_speed_class(0, vin ? (vs.rate_scale + vs.rate_units / 2) / vs.rate_units : 0, vs.width, vs.height);
    af_select_algo(&C.plugins, &C.algos, kind);
    img_aaa_set_af_cap_word(a.s.capability);
    img_aaa_get_af_result(&a.result);
    C.setup_pending = true;
    // A lens with a focus motor (its focus bit) gives the focus bounds and step: the focus words
    // {far point, near point, macro point} and the halves {focus unit, maximum focus speed}.
    C.focus_lens = got && (info[LENS_INFO_CAPS] & LENS_CAP_FOCUS) && !af_algo_is_empty(&C.algos);
    if (!C.focus_lens) {
        af_set_plugins(nullptr);
        return;
    }
    af_set_plugins(&C.plugins);
    a.lens.far_point = info32(info, LENS_INFO_FOCUS_WORDS);
    a.lens.near_point = info32(info, LENS_INFO_FOCUS_WORDS + 4);
    a.lens.macro_point = info32(info, LENS_INFO_FOCUS_WORDS + 8);
    a.lens.unit = rd_le16(info + LENS_INFO_FOCUS_HALVES);
    a.lens.max_focus_speed = rd_le16(info + LENS_INFO_FOCUS_HALVES + 2);
    a.s.focus_lower = a.lens.far_point, a.s.focus_upper = a.lens.near_point;
    // A zoom motor (its zoom bit) gives the zoom bounds {wide end, tele end} and the zoom-focus
    // map that zoom tracking follows; without a map no curve has a value and the focus stays.
    if (info[LENS_INFO_CAPS] & LENS_CAP_ZOOM) {
        a.s.zoom_lower = info32(info, LENS_INFO_ZOOM_WORDS);
        a.s.zoom_upper = info32(info, LENS_INFO_ZOOM_WORDS + 4);
    }
    lens_focus_table map{};
    if (lens_get_focus_table(&map) == 0)
        a.s.curves = map.curves < LENS_FOCUS_CURVES_MAX ? map.curves : UB(LENS_FOCUS_CURVES_MAX);
}

int af_control(aaa_algo_state *ctx, aaa_algo_state *result)
{
    // The enable alone restarts no AF: the first frame step after it reads the lens.
    if (!C.started) af_init();
    af_state &a = *af_state_ptr();
    const UB *cfa = nullptr, *second = nullptr;
    aaa_get_stat_ptrs(&cfa, &second);
    if (C.setup_pending) {
        C.setup_pending = false;
        post_setup();
    }
    const aaa_af_cfg cfg = frame_cfg();
    // The frame-rate record: the DSP gathers statistics every frame, with no divider.
    a.s.delay = AF_STAT_DELAY;
    af_fps_update(a.s.fps, 1, 1, a.s.delay);
    // The motors' status (a lens with a focus motor only: the fixed lens is never asked).
    const bool lens = C.focus_lens && cfa && second && af_lens_status_in() == 0;
    const UW img_mode = img_get_curr_mode(), sub_mode = img_get_curr_sub_mode();
    af_mode_update(img_mode, sub_mode, lens ? a.lens.zoom_motor : 0, UB(cfg.enable & 0xffu));
    af_apply_patches(img_aaa_af_patches());
    af_debug_control(cfg.debug, cfg.saf_time_out);
    int r = 0;
    if (lens) {
        a.s.cfa = cfa, a.s.second = second;
        UW answer = 0;
        a.s.lens_answer = lens_ioctl(AF_LENS_CTL_PRINT, AF_LENS_CTL_PRINT_ARG, &answer) == 0 ? UH(answer) : 0;
        af_print_lens_answer(a.s.lens_answer);
        af_dispatch(&C.algos, ctx ? &ctx->af : nullptr);
        af_print_call(AF_PRINT_SEARCH);
        post_work_shifts();
    }
    SYSTIM now{};
    get_tim(&now);
    af_log_step(img_mode, sub_mode, UW(now.ltime));
    // (The single AF holds the result block while it marks its windows.)
    if (!ctx || ctx->af == 0) img_aaa_set_af_result(&a.result);
    if (lens) r = af_lens_moves_out();
    if (!lens || a.s.mode != AF_MODE_CAF) return 0;
    // The convergence the still pre-capture waits on: 0 once the search waits on a still motor.
    if (result) result->af = a.s.state == AF_CAF_WAIT && !a.lens.focus_motor ? 0 : 1;
    return r < 0 ? -1 : 0;
}

void af_register_entries(void)
{
    aaa_algo_entries e{};
    aaa_get_algo_entries(&e);
    e.af_init = af_init;
    e.af_frame = [](UW a, UW b) {
        return af_control(reinterpret_cast<aaa_algo_state *>(uintptr_t(a)), reinterpret_cast<aaa_algo_state *>(uintptr_t(b)));
    };
    aaa_set_algo_entries(&e);
}

}  // extern "C"
