// The continuous AF's frame on a lens with a focus motor: the motor's status into the AF's lens
// record, the search over the frame's statistics, and the move it asks for out to the lens driver
// (towards the near point or the far point, at the speed the search chose). The camera's fixed
// lens answers no focus status, so nothing moves there.
#include "aaa/af.h"
#include "aaa/lens.h"

extern "C" int af_lens_frame(const UB *cfa, const UB *second)
{
    lens_focus_status st{};
    if (!cfa || !second || lens_get_focus_status(&st) < 0) return -1;
    af_state &af = *af_state_ptr();
    af_lens_state &l = af.lens;
    l.focus_pos = W(st.position);
    l.focus_motor = st.motor;
    l.focus_target = l.focus_pos;
    af.s.cfa = cfa, af.s.second = second;
    af_caf_run(nullptr);
    const W d = l.focus_target - l.focus_pos;
    if (d == 0) return 0;
    const UW speed = l.move_speed ? l.move_speed : l.max_focus_speed;
    const int r = d > 0 ? lens_focus_near(speed, UW(d)) : lens_focus_far(speed, UW(-d));
    return r < 0 ? -1 : 1;
}
