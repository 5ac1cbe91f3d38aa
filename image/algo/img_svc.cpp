// Registrations of the image-algorithm core's neighbours and the stand-ins used until each
// owner registers.
#include "imgalgo/img_svc.h"

#include <core/print.h>

namespace {

const img_aaa_service *aaa_svc;
const mw_component_ops *dzoom_ops;
const mw_component_ops *eis_ops;
// An empty slot marks a target nobody has registered; img_target_call() then logs its name and
// returns -1.
img_target_fn targets[IMG_TGT_COUNT];
img_dzoom_applied_fn dzoom_applied;
img_stat_windows_fn stat_windows;
img_vhdr_cycle_fn vhdr_cycle;
// These hold the caller's pointers, not copies, so a registered area has to stay in place for as
// long as it can be read here.
const UB *param_areas[2];
const UB *de_areas[2];

// Indexed by img_target, so the order must follow that enumeration.
constexpr const char *target_names[IMG_TGT_COUNT] = {
    "parameter tables", "FPN", "vignette", "calibration", "ia2 shell", "HDR", "exposure",
    "adjustment control", "adjustment tables", "AEB/EXIF", "scene mode", "still adjustment",
    "3A control",
};

// A component that is not built: every operation says so and fails.
template <const char *Name>
struct missing_component {
    // The operations receive no context argument, so the name comes in as a template argument and
    // each instance logs its own.
    static int fail() { log_printf("%s not built", Name); return -1; }
    static int fail3(UW, UW, UW) { return fail(); }
    static int fail1(UW) { return fail(); }
    static constexpr mw_component_ops ops = {
        .init = fail, .lock = fail, .unlock = fail, .set = fail3, .get = fail3, .command = fail3, .status = fail1,
    };
};
// Named arrays, because a string literal cannot be a template argument.
constexpr char dzoom_name[] = "ZELV_DZOOM";
constexpr char eis_name[] = "ZELV_EIS";

}  // namespace

extern "C" void img_aaa_service_register(const img_aaa_service *svc) { aaa_svc = svc; }
extern "C" const img_aaa_service *img_aaa_service_get(void) { return aaa_svc; }

extern "C" void img_algo_set_dzoom(const mw_component_ops *ops) { dzoom_ops = ops; }
extern "C" void img_algo_set_eis(const mw_component_ops *ops) { eis_ops = ops; }
extern "C" const mw_component_ops *img_algo_dzoom(void)
{
    return dzoom_ops ? dzoom_ops : &missing_component<dzoom_name>::ops;
}
extern "C" const mw_component_ops *img_algo_eis(void)
{
    return eis_ops ? eis_ops : &missing_component<eis_name>::ops;
}

extern "C" int img_algo_has_dzoom(void) { return dzoom_ops ? 1 : 0; }
extern "C" int img_algo_has_eis(void) { return eis_ops ? 1 : 0; }

extern "C" void img_algo_set_param_areas(const UB *first, const UB *second)
{
    param_areas[0] = first;
    param_areas[1] = second;
}
const UB *img_param_area(int i) { return param_areas[i]; }
extern "C" void img_algo_set_de_areas(const UB *video, const UB *still) { de_areas[0] = video, de_areas[1] = still; }
extern "C" const UB *img_algo_de_area(UW still) { return de_areas[still ? 1 : 0]; }

extern "C" void img_algo_set_dzoom_applied(img_dzoom_applied_fn fn) { dzoom_applied = fn; }
extern "C" void img_algo_set_stat_windows(img_stat_windows_fn fn) { stat_windows = fn; }
extern "C" img_stat_windows_fn img_algo_stat_windows(void) { return stat_windows; }
extern "C" void img_algo_set_vhdr_cycle(img_vhdr_cycle_fn fn) { vhdr_cycle = fn; }
extern "C" img_vhdr_cycle_fn img_algo_vhdr_cycle(void) { return vhdr_cycle; }
extern "C" int img_dzoom_get_applied(UW *factor, W *pan_x, W *pan_y)
{
    if (!dzoom_applied) {
        log_printf("img_dzoom_get_applied not built");
        return -1;
    }
    return dzoom_applied(factor, pan_x, pan_y);
}

extern "C" void img_target_register(img_target t, img_target_fn fn)
{
    // The unsigned cast turns a negative value into a huge one, so one comparison guards both ends
    // of the table. An out-of-range registration is dropped silently.
    if (unsigned(t) < IMG_TGT_COUNT) targets[t] = fn;
}
extern "C" const char *img_target_name(img_target t)
{
    return unsigned(t) < IMG_TGT_COUNT ? target_names[t] : "?";
}
extern "C" int img_target_call(img_target t, UW code, UW p1, UW p2)
{
    if (unsigned(t) >= IMG_TGT_COUNT) return -1;
    // Both failures return -1, but an index outside the table is not logged, since it has no name
    // to print.
    if (!targets[t]) {
        log_printf("%s not built (cmd 0x%x)", target_names[t], unsigned(code));
        return -1;
    }
    return targets[t](code, p1, p2);
}

extern "C" void img_svc_reset(void)
{
    aaa_svc = nullptr;
    dzoom_ops = nullptr;
    eis_ops = nullptr;
    dzoom_applied = nullptr;
    stat_windows = nullptr;
    vhdr_cycle = nullptr;
    param_areas[0] = param_areas[1] = nullptr;
    de_areas[0] = de_areas[1] = nullptr;
    for (img_target_fn &f : targets) f = nullptr;
}
