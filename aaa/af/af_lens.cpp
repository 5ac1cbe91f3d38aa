// The AF's lens: the motors' status into the AF's lens record at the start of a frame, and the
// moves the searches asked for out to the lens at its end (the focus to its target at the
// search's speed, the zoom at the next speed the tracking chose). The camera's fixed lens answers
// no focus status, so nothing moves there.
#include "aaa/af.h"
#include "aaa/lens.h"

extern "C" {

int af_lens_status_in(void)
{
    lens_focus_status st{};
    if (lens_get_focus_status(&st) < 0) return -1;
    af_state &af = *af_state_ptr();
    af_lens_state &l = af.lens;
    l.focus_pos = W(st.position);
    l.focus_motor = st.motor;
    l.focus_target = l.focus_pos;
    lens_zoom_status zs{};
    if (lens_get_zoom_status(&zs) == 0) {
        l.zoom_pos = W(zs.point);
        l.zoom_motor = zs.motor;
        af.s.zoom_speed_reported = zs.speed;
        af.s.zoom_speed = af.s.zoom_speed_next = zs.speed;
    }
    return 0;
}

int af_lens_moves_out(void)
{
    af_state &af = *af_state_ptr();
    const af_lens_state &l = af.lens;
    int r = 0;
    if (l.focus_target != l.focus_pos) {
        const aaa_focus_move m = {AAA_FOCUS_ABS, l.move_speed ? l.move_speed : l.max_focus_speed, l.focus_target};
        r = lens_focus_move(&m) < 0 ? -1 : 1;
    }
    if (af.s.zoom_speed_next != af.s.zoom_speed) {
        const aaa_zoom_move z = {af.s.zoom_dir ? 1u : 0u, af.s.zoom_speed_next, 0};
        if (lens_zoom_move(&z) < 0) r = -1;
    }
    return r;
}

int af_lens_frame(const UB *cfa, const UB *second)
{
    if (!cfa || !second || af_lens_status_in() < 0) return -1;
    af_state &af = *af_state_ptr();
    af.s.cfa = cfa, af.s.second = second;
    af_caf_run(nullptr);
    return af_lens_moves_out();
}

}  // extern "C"
