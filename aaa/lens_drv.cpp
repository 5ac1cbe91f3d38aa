// The lens driver table, its entry points and the no-lens driver (see aaa/lens.h).
#include "aaa/lens.h"

#include <string.h>

#include "aaa/aaa.h"

namespace {

lens_drv_ops g_ops;   // zero until a table is registered

// Copies bytes instead of storing through a UH pointer, so the offset needs no alignment; the
// value lands in the CPU's own byte order.
void put16(UB *p, UW off, UH v) { memcpy(p + off, &v, 2); }

// ---- the fixed lens ----

int none() { return -1; }
// The slots are typed function pointers, so a refusal needs one stub for each parameter list.
int none_u(UW) { return -1; }
int none_uu(UW, UW) { return -1; }
int none_p(void *) { return -1; }

// Must fill the record and return 0 even with no motor: focus_info calls it first through
// lens_default_ops, then overwrites the kind and the focus fields. The caller's buffer must reach
// 98 bytes past LENS_INFO_TAIL.
int fixed_info(UB *info)
{
    static const UB driver_data[98] = {};
    info[0] = 0, info[1] = 0, info[2] = 1, info[LENS_INFO_KIND] = LENS_KIND_NONE;
    put16(info, LENS_INFO_FOCAL_WIDE, 686);
    put16(info, LENS_INFO_FOCAL_TELE, 686);
    memset(info + LENS_INFO_ZOOM_WORDS, 0, LENS_INFO_WORDS_END - LENS_INFO_ZOOM_WORDS);
    const UH halves[11] = {0, 0, 0, 0x80, 364, 397, 373, 0, 0, 1, 1};
    // Eleven 16-bit values, 22 bytes from LENS_INFO_WORDS_END: i = 3 puts 0x80 at +6, i = 4 puts
    // 364 at +8.
    for (UW i = 0; i < 11; i++) put16(info, LENS_INFO_WORDS_END + 2 * i, halves[i]);
    memcpy(info + LENS_INFO_TAIL, driver_data, sizeof driver_data);
    return 0;
}
// Status queries succeed with constant answers while the zoom moves return -1, so a caller can
// still read a focal value. The pointer must be valid.
int fixed_zoom_status(lens_zoom_status *z)
{
    *z = lens_zoom_status{};
    z->focal = 500;
    return 0;
}
int fixed_focus_status(lens_focus_status *f)
{
    *f = lens_focus_status{};
    return 0;
}
// The last two values, 360 and 373, are the ones fixed_iris_query gives; change them together.
int fixed_iris_status(lens_iris_status *s)
{
    *s = lens_iris_status{{0, 0, 0, 360, 373}};
    return 0;
}
// The index is ignored, and either output may be null when the caller wants just the other.
int fixed_iris_query(UW, UH *f_number, UH *aperture)
{
    if (f_number) *f_number = 360;
    if (aperture) *aperture = 373;
    return 0;
}
int fixed_init(const lens_init_param *) { return -1; }
int fixed_calib(UW, void *) { return -1; }
int fixed_iris_set(UH) { return -1; }
int fixed_msh_status(lens_msh_status *) { return -1; }
int fixed_lookup(UW, UW, void *) { return -1; }
int fixed_delay(UW, UW *, UW *) { return -1; }
int fixed_ioctl(UW, UW, void *) { return -1; }
void nothing() {}
void nothing_u(UW) {}

// Also the base for other drivers: lens_register_focus_motor copies it and replaces five slots, so
// whatever it leaves alone keeps the answers given here.
const lens_drv_ops no_lens = {
    .get_info = fixed_info,
    .set_calib_data = fixed_calib,
    .init = fixed_init,
    .park = none,
    .standby = none_u,
    .get_zoom_status = fixed_zoom_status,
    .zoom_in = none_uu,
    .zoom_out = none_uu,
    .zoom_halt = none,
    .get_focus_status = fixed_focus_status,
    .get_focus_distance = none_p,
    .focus_far = none_uu,
    .focus_near = none_uu,
    .focus_halt = none,
    .get_focus_table = none_p,
    .focus_lookup = fixed_lookup,
    .get_iris_status = fixed_iris_status,
    .iris_set_index = fixed_iris_set,
    .get_mshutter_status = fixed_msh_status,
    .iris_query = fixed_iris_query,
    .mshutter_move = none_u,
    .mshutter_set_param = none_u,
    .mshutter_get_delay = fixed_delay,
    .get_nd_status = none_p,
    .nd_set = none_u,
    .vdsp_hook = nothing,
    .set_frame_rate = nothing_u,
    .pi_reset = none_u,
    .ioctl = fixed_ioctl,
};

// An entry point: the registered slot with the caller's arguments, -1 for an empty slot.
template <auto Slot, typename... A>
int call(A... a)
{
    // Slot is a member pointer fixed at compile time, so each entry point reads its own field of
    // g_ops. A result of -1 can mean an empty slot or a driver that refused; lens_zoom_in gives -1
    // both after lens_clear and with no_lens.
    return g_ops.*Slot ? (g_ops.*Slot)(a...) : -1;
}

}  // namespace

extern "C" {

// Replaces the whole table without merging: a null slot in ops empties that entry point. A null
// ops leaves the current table in force.
int lens_register_driver(const lens_drv_ops *ops)
{
    if (!ops) return -1;
    // Held by value, so the caller's table may be a local, as in lens_register_focus_motor.
    g_ops = *ops;
    return 0;
}

int lens_register_default(void) { return lens_register_driver(&no_lens); }
// Independent of what is registered, so a driver can reach the fixed answers while its own table
// is active.
const lens_drv_ops *lens_default_ops(void) { return &no_lens; }

// Unlike lens_register_default, this makes the status queries fail too, until the next
// registration.
int lens_clear(void)
{
    g_ops = lens_drv_ops{};
    return 0;
}

int lens_get_info(UB *info) { return call<&lens_drv_ops::get_info>(info); }
int lens_set_calib_data(UW kind, void *data) { return call<&lens_drv_ops::set_calib_data>(kind, data); }
int lens_init(const lens_init_param *param) { return call<&lens_drv_ops::init>(param); }
int lens_park(void) { return call<&lens_drv_ops::park>(); }
int lens_standby(UW flag) { return call<&lens_drv_ops::standby>(flag); }
int lens_get_zoom_status(lens_zoom_status *out) { return call<&lens_drv_ops::get_zoom_status>(out); }
int lens_zoom_in(UW speed, UW steps) { return call<&lens_drv_ops::zoom_in>(speed, steps); }
int lens_zoom_out(UW speed, UW steps) { return call<&lens_drv_ops::zoom_out>(speed, steps); }
int lens_zoom_halt(void) { return call<&lens_drv_ops::zoom_halt>(); }
int lens_get_focus_status(lens_focus_status *out) { return call<&lens_drv_ops::get_focus_status>(out); }
int lens_get_focus_distance(void *out) { return call<&lens_drv_ops::get_focus_distance>(out); }
int lens_focus_far(UW speed, UW steps) { return call<&lens_drv_ops::focus_far>(speed, steps); }
int lens_focus_near(UW speed, UW steps) { return call<&lens_drv_ops::focus_near>(speed, steps); }
int lens_focus_halt(void) { return call<&lens_drv_ops::focus_halt>(); }
int lens_get_focus_table(void *out) { return call<&lens_drv_ops::get_focus_table>(out); }
int lens_focus_lookup(UW z, UW d, void *out) { return call<&lens_drv_ops::focus_lookup>(z, d, out); }
int lens_get_iris_status(lens_iris_status *out) { return call<&lens_drv_ops::get_iris_status>(out); }
int lens_iris_set_index(UH index) { return call<&lens_drv_ops::iris_set_index>(index); }
int lens_get_mshutter_status(lens_msh_status *out) { return call<&lens_drv_ops::get_mshutter_status>(out); }
int lens_iris_query(UW index, UH *f, UH *av) { return call<&lens_drv_ops::iris_query>(index, f, av); }
int lens_mshutter_move(UW state) { return call<&lens_drv_ops::mshutter_move>(state); }
int lens_mshutter_set_param(UW value) { return call<&lens_drv_ops::mshutter_set_param>(value); }
int lens_mshutter_get_delay(UW i, UW *d, UW *m) { return call<&lens_drv_ops::mshutter_get_delay>(i, d, m); }
int lens_get_nd_status(void *out) { return call<&lens_drv_ops::get_nd_status>(out); }
int lens_nd_set(UW position) { return call<&lens_drv_ops::nd_set>(position); }
// Returns nothing, so it can't use call, which yields an int; an empty slot is skipped silently.
void lens_vdsp_hook(void)
{
    if (g_ops.vdsp_hook) g_ops.vdsp_hook();
}
void lens_set_frame_rate(UW rate)
{
    if (g_ops.set_frame_rate) g_ops.set_frame_rate(rate);
}
int lens_pi_reset(UW motor) { return call<&lens_drv_ops::pi_reset>(motor); }
int lens_ioctl(UW cmd, UW arg, void *out) { return call<&lens_drv_ops::ioctl>(cmd, arg, out); }

}  // extern "C"
