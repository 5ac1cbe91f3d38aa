// The AF restart and the frame step the 3A loop runs: the lens read at the restart chooses the
// algorithm set; each frame the mode follows the image mode and, on a lens with a focus motor,
// the continuous AF runs over the frame's statistics and moves the lens (see aaa/af.h).
#include "aaa/af.h"

#include <stdint.h>

#include <imgalgo/img_algo.h>
#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/is2.h"
#include "aaa/lens.h"

namespace {

struct control_state {
    bool started = false;      // the restart has read the lens
    bool focus_lens = false;   // the lens reports a focus motor (else only the bookkeeping runs)
    af_plugin_ops plugins{};
    af_algo_ops algos{};
};
control_state C;

constexpr UB AF_CAF_WAIT = 6;   // the continuous AF's state once it found the peak and waits

W info32(const UB *info, UW off) { return W(rd_le32(info + off)); }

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
}

int af_control(aaa_algo_state *ctx, aaa_algo_state *result)
{
    (void)ctx, (void)result;
    // The enable alone restarts no AF: the first frame step after it reads the lens.
    if (!C.started) af_init();
    // The mode follows the image mode; on the fixed lens no lens is asked or moved, the data log
    // still runs.
    // The frame-rate record: the DSP gathers statistics every frame, with no divider.
    const UB *cfa = nullptr, *second = nullptr;
    aaa_get_stat_ptrs(&cfa, &second);
    af_fps_update(af_state_ptr()->s.fps, 1, 1, second ? second[AF_SECOND_DELAY] : 0);
    const UW img_mode = img_get_curr_mode(), sub_mode = img_get_curr_sub_mode();
    af_mode_update(img_mode, sub_mode, 0, C.focus_lens ? 1u : 0u);
    int r = 0;
    if (C.focus_lens && af_state_ptr()->s.mode == AF_MODE_CAF) r = af_lens_frame(cfa, second);
    SYSTIM now{};
    get_tim(&now);
    af_log_step(img_mode, sub_mode, UW(now.ltime));
    if (!C.focus_lens || af_state_ptr()->s.mode != AF_MODE_CAF) return 0;
    // The convergence the still pre-capture waits on: 0 once the search waits on a still motor.
    const af_state &a = *af_state_ptr();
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
