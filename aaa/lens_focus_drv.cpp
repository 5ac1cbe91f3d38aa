// The lens driver of a motorised-focus lens: the fixed lens's answers for zoom, iris and shutter,
// and the focus through the focus motor's registers (zq4/regs/focus.h). The lens set-up at boot
// registers it when the motor answers its identification.
#include <string.h>

#include <zq4/io.h>
#include <zq4/regs/focus.h>

#include "aaa/lens.h"

namespace {

// A lens identifier of the AF's built-in search set.
constexpr UB KIND_FOCUS_MOTOR = 0x7f;
// The focus unit the AF searches in (motor positions).
constexpr UH FOCUS_UNIT = 4;

void put16(UB *p, UW off, UH v) { memcpy(p + off, &v, 2); }
void put32(UB *p, UW off, UW v) { memcpy(p + off, &v, 4); }

bool fitted() { return readl(FOCUS_BASE + FOCUS_ID) == FOCUS_ID_MOTOR; }

int focus_info(UB *info)
{
    if (lens_default_ops()->get_info(info) != 0) return -1;
    if (!fitted()) return 0;   // the motor went: the fixed lens's answer
    info[LENS_INFO_CAPS] = UB(info[LENS_INFO_CAPS] | LENS_CAP_FOCUS);
    info[LENS_INFO_KIND] = KIND_FOCUS_MOTOR;
    // Focus words {far point, near point, macro point}, focus halves {unit, maximum speed}.
    put32(info, LENS_INFO_FOCUS_WORDS, 0);
    put32(info, LENS_INFO_FOCUS_WORDS + 4, readl(FOCUS_BASE + FOCUS_NEAR_END));
    put32(info, LENS_INFO_FOCUS_WORDS + 8, readl(FOCUS_BASE + FOCUS_NEAR_END));
    put16(info, LENS_INFO_FOCUS_HALVES, FOCUS_UNIT);
    const UW speed = readl(FOCUS_BASE + FOCUS_SPEED);
    put16(info, LENS_INFO_FOCUS_HALVES + 2, UH(speed > 0xffffu ? 0xffffu : speed));
    return 0;
}

int focus_status(lens_focus_status *out)
{
    if (!out || !fitted()) return -1;
    *out = lens_focus_status{};
    out->position = readl(FOCUS_BASE + FOCUS_POSITION);
    out->motor = (readl(FOCUS_BASE + FOCUS_STATUS) & FOCUS_STATUS_BUSY) ? 1 : 0;
    return 0;
}

// A move of `steps` positions towards the near end (dir 1) or infinity (-1), clamped to the range.
int move(int dir, UW steps)
{
    if (!fitted()) return -1;
    const W pos = W(readl(FOCUS_BASE + FOCUS_POSITION)), end = W(readl(FOCUS_BASE + FOCUS_NEAR_END));
    const W by = steps > UW(end) ? end : W(steps);
    W to = pos + dir * by;
    to = to < 0 ? 0 : to > end ? end : to;
    writel(FOCUS_BASE + FOCUS_TARGET, UW(to));
    return 0;
}
int focus_near(UW, UW steps) { return move(1, steps); }
int focus_far(UW, UW steps) { return move(-1, steps); }
int focus_halt()
{
    if (!fitted()) return -1;
    writel(FOCUS_BASE + FOCUS_HALT, 1);
    return 0;
}

}  // namespace

extern "C" int lens_focus_motor_present(void) { return fitted() ? 1 : 0; }

extern "C" int lens_register_focus_motor(void)
{
    if (!fitted()) return -1;
    lens_drv_ops ops = *lens_default_ops();
    ops.get_info = focus_info;
    ops.get_focus_status = focus_status;
    ops.focus_near = focus_near;
    ops.focus_far = focus_far;
    ops.focus_halt = focus_halt;
    return lens_register_driver(&ops);
}
