// The animator: the animation record, its control commands, the 33 ms tick that asks for
// flushes, and the frame step a flush runs.
#include <string.h>

#include <core/os.h>
#include <core/print.h>

#include "g2/g2_draw.h"
#include "g2/g2_anim.h"
#include "g2/g2_gui.h"

namespace {

// Keeps one animation record, G_rec, and moves it along. g2_anim_cmd fills the record for the
// current GUI instance and an object and hands play commands to g2_anim_ctl, which starts or stops
// the cyclic handler. While the state is running, tick sends flush messages; the flush calls
// g2_anim_step, which advances the frame, lets the step function work out a position or size and
// applies it through the caller's callbacks. Timing must come before a play command, as a record
// without frames is refused.
constexpr const char *ANIM_PATH = "mw/graphics/g2/animator_manager/g2_animator_service";
constexpr UW FLUSH = G2_GUI_FLUSH;

g2_anim G_rec;
ID G_cyc;
bool G_cyc_running;

#define ANIM_ERR() g2_line_msg(__LINE__, ANIM_PATH)

// A zeroed record has divider 0, and g2_anim_cmd resets on that, so the first command sets the
// record up even for instance 0 and object 0. The frame count stays 0 here, which blocks playing
// until a timing command.
void reset(int inst, int obj)
{
    G_rec = g2_anim{};
    G_rec.inst = inst;
    G_rec.obj = obj;
    G_rec.state = G2_ANIM_STOPPED;
    G_rec.x = G_rec.y = G_rec.w = G_rec.h = G2_ANIM_UNCHANGED;
    G_rec.extra[0] = G_rec.extra[1] = G2_ANIM_UNCHANGED;
    G_rec.divider = 1;
}

void tick(VP_INT)
{
    if (G_rec.state != G2_ANIM_RUNNING) return;
    if (G_rec.tick == 0) g2_snd_msg(G2_CHAN_STMGR, FLUSH, UW(G_rec.inst) & 0xfu, 0);
    // The timing command sets tick to divider, so the first flush waits for a full period: with
    // divider 3 the calls see 3, 1, 2, 0, and the fourth one sends.
    G_rec.tick = (G_rec.tick + 1) % (G_rec.divider ? G_rec.divider : 1);
}

int ensure_cyc()
{
    if (G_cyc > 0) return 0;
    const T_CCYC c = {TA_HLNG, 0, reinterpret_cast<FP>(tick), G2_ANIM_TICK_MS, 0};
    const ER_ID id = acre_cyc(&c);
    if (id <= 0) return ANIM_ERR();
    G_cyc = ID(id);
    G_cyc_running = false;
    return 0;
}

void cyc_start()
{
    if (G_cyc <= 0) return;
    if (G_cyc_running) stp_cyc(G_cyc);
    sta_cyc(G_cyc);
    G_cyc_running = true;
}

void cyc_stop()
{
    if (G_cyc > 0 && G_cyc_running) stp_cyc(G_cyc);
    G_cyc_running = false;
}

// Turns a zero coordinate or size into the unchanged mark, so g2_anim_step keeps the object's
// current value instead of applying 0.
void plain_step(g2_anim *a)
{
    UW *v[4] = {&a->x, &a->y, &a->w, &a->h};
    for (UW *p : v)
        if (*p == 0) *p = G2_ANIM_UNCHANGED;
    a->extra[0] = a->extra[1] = G2_ANIM_UNCHANGED;
}

void linear_step(g2_anim *a)
{
    const double f = a->frames ? double(a->frames) : 1.0;
    const float n = float(a->frame);
    // Motion holds x and y of the start, then of the end. From x 0 to 100 over 10 frames the step
    // is 10, so frame 4 gives 40.
    const float sx = float((a->motion[2] - a->motion[0]) / f), sy = float((a->motion[3] - a->motion[1]) / f);
    a->x = UW(int(a->motion[0] + int(sx * n)));
    a->y = UW(int(a->motion[1] + int(sy * n)));
    a->w = a->h = G2_ANIM_UNCHANGED;
    a->extra[0] = a->extra[1] = G2_ANIM_UNCHANGED;
}

UW next(UW n, UW f) { return f ? (n + 1) % f : 0; }
// Adds f before subtracting because the values are unsigned: frame 0 of 10 goes to 9 and not to a
// huge number.
UW prev(UW n, UW f) { return f ? (n + f - 1) % f : 0; }

void frame_step()
{
    g2_anim &a = G_rec;
    const UW f = a.frames;
    switch (a.last_ctl) {
    case G2_ANIM_FORWARD: case G2_ANIM_FORWARD_AT:
    case G2_ANIM_BACKWARD: case G2_ANIM_BACKWARD_AT: {
        const bool fwd = a.last_ctl == G2_ANIM_FORWARD || a.last_ctl == G2_ANIM_FORWARD_AT;
        a.state = G2_ANIM_RUNNING;
        if (a.loops == G2_ANIM_ENDLESS) {
            a.frame = fwd ? next(a.frame, f) : prev(a.frame, f);
        } else if (a.loops < 1) {
            a.frame = 0;
            a.loops = a.reload;
            a.state = G2_ANIM_STOPPED;
        } else {
            a.frame = fwd ? next(a.frame, f) : prev(a.frame, f);
            // A loop ends when the frame comes back to 0, in either direction. With 3 frames and
            // loops 2, six forward steps give 1, 2, 0, 1, 2, 0; the seventh finds loops at 0,
            // stops and reloads the count.
            if (a.frame == 0) a.loops--;
        }
        break;
    }
    case G2_ANIM_FRAME_BACK: a.state = G2_ANIM_STOPPED, a.frame = prev(a.frame, f); break;
    case G2_ANIM_FRAME_ON: a.state = G2_ANIM_STOPPED, a.frame = next(a.frame, f); break;
    default: a.state = G2_ANIM_STOPPED; break;
    }
}

}  // namespace

extern "C" int g2_anim_cfg(const g2_cfg *) { return 0; }

extern "C" const g2_anim *g2_anim_record(void) { return &G_rec; }

extern "C" UW g2_anim_frame_of(int inst, UW obj)
{
    return G_rec.inst == inst && G_rec.obj == int(obj) ? G_rec.frame : 0;
}

extern "C" int g2_anim_ctl(UW cmd, UW value)
{
    cmd &= ~G2_CMD_IGNORED_BITS;
    g2_anim &a = G_rec;
    bool ok = true;
    if (a.kind == G2_ANIM_CALLBACK) ok = a.step != nullptr;
    if (a.kind == G2_ANIM_LINEAR) ok = a.step && (a.motion[0] || a.motion[1] || a.motion[2] || a.motion[3]);
    if (!ok || !a.frames) return ANIM_ERR();
    a.last_ctl = cmd;
    switch (cmd) {
    case G2_ANIM_FORWARD: case G2_ANIM_BACKWARD: case G2_ANIM_FRAME_BACK: case G2_ANIM_FRAME_ON:
        a.state = G2_ANIM_RUNNING;
        cyc_start();
        return 0;
    case G2_ANIM_FORWARD_AT: case G2_ANIM_BACKWARD_AT:
        // The frame count is not 0 here, as tested above, and the value wraps: 12 with 10 frames
        // starts at 2.
        a.frame = value % a.frames;
        a.state = G2_ANIM_RUNNING;
        cyc_start();
        return 0;
    case G2_ANIM_STOP: case G2_ANIM_STOP_AT:
        a.frame = value % a.frames;
        a.state = G2_ANIM_STOPPED;
        cyc_stop();
        return 0;
    default: return ANIM_ERR();
    }
}

extern "C" int g2_anim_cmd(UW cmd, UW p1, UW p2)
{
    const UW code = cmd & ~G2_CMD_IGNORED_BITS;
    const UW *w = reinterpret_cast<const UW *>(p2);
    const bool content = code == G2_ANIM_KIND || code == G2_ANIM_TIMING || (code >= G2_ANIM_FORWARD_AT && code <= G2_ANIM_STOP_AT);
    if (content && !w) return ANIM_ERR(), 0;
    const int inst = g2_gui_owner();
    // p2 is either the object itself or the address of content words, the first of which is the
    // object.
    const int obj = int(content ? w[0] : p2);
    if (ensure_cyc() != 0) return 0;
    if (inst < 0 || !g2_gui_obj(UW(obj))) return ANIM_ERR(), 0;
    // One record serves all objects, so a command for another one drops the animation in progress.
    if (G_rec.inst != inst || G_rec.obj != obj || !G_rec.divider) {
        cyc_stop();
        reset(inst, obj);
    }
    g2_gui_set_anim_mark(UW(obj), 1);
    switch (code) {
    case G2_ANIM_KIND:
        if (G_rec.state == G2_ANIM_RUNNING) return ANIM_ERR(), 0;
        G_rec.kind = w[1];
        if (w[1] == G2_ANIM_CALLBACK) {
            G_rec.step = reinterpret_cast<g2_anim_step_fn>(w[2]);
        } else if (w[1] == G2_ANIM_LINEAR) {
            if (!w[2]) return ANIM_ERR(), 0;
            memcpy(G_rec.motion, reinterpret_cast<const void *>(w[2]), sizeof G_rec.motion);
            G_rec.step = linear_step;
        } else {
            G_rec.step = plain_step;
        }
        return 0;
    case G2_ANIM_TIMING: {
        if (G_rec.state == G2_ANIM_RUNNING) return ANIM_ERR(), 0;
        if (!w[3]) return ANIM_ERR(), 0;   // no frames to step through
        G_rec.loops = G_rec.reload = w[1];
        G_rec.frames = w[3];
        // With the 33 ms tick, 100 ms gives divider 3; a period shorter than one tick is raised to
        // 1.
        G_rec.divider = w[2] / G2_ANIM_TICK_MS ? w[2] / G2_ANIM_TICK_MS : 1;
        G_rec.tick = G_rec.divider;
        G_rec.x = G_rec.y = G_rec.w = G_rec.h = G2_ANIM_UNCHANGED;
        G_rec.extra[0] = G_rec.extra[1] = G2_ANIM_UNCHANGED;
        return 0;
    }
    case G2_ANIM_FORWARD: case G2_ANIM_BACKWARD: case G2_ANIM_STOP: case G2_ANIM_FRAME_BACK: case G2_ANIM_FRAME_ON:
        g2_anim_ctl(code, 0);
        return 0;
    case G2_ANIM_FORWARD_AT: case G2_ANIM_BACKWARD_AT: case G2_ANIM_STOP_AT:
        g2_anim_ctl(code, w[1]);
        return 0;
    default:
        ANIM_ERR();
        return 0;
    }
}

extern "C" int g2_anim_step(int inst, const g2_anim_cbs *cbs)
{
    g2_anim &a = G_rec;
    if (a.inst != inst || a.state != G2_ANIM_RUNNING || !cbs) return 0;
    frame_step();
    const UW obj = UW(a.obj);
    if (a.state == G2_ANIM_STOPPED) {
        // The callback runs before the stop command, which sets the frame to 0 and halts the
        // cyclic handler.
        if (cbs->finish) cbs->finish(inst, obj);
        g2_anim_ctl(G2_ANIM_STOP, 0);
        return 0;
    }
    if (a.step) a.step(&a);
    UW cx = 0, cy = 0, cw = 0, ch = 0;
    if (cbs->get) cbs->get(obj, &cx, &cy, &cw, &ch);
    // Position is set as a pair, so a coordinate marked unchanged is filled from what the get
    // callback reported.
    if ((a.x != G2_ANIM_UNCHANGED || a.y != G2_ANIM_UNCHANGED) && cbs->set_pos)
        cbs->set_pos(obj, a.x != G2_ANIM_UNCHANGED ? a.x : cx, a.y != G2_ANIM_UNCHANGED ? a.y : cy);
    if ((a.w != G2_ANIM_UNCHANGED || a.h != G2_ANIM_UNCHANGED) && cbs->set_size)
        cbs->set_size(obj, a.w != G2_ANIM_UNCHANGED ? a.w : cw, a.h != G2_ANIM_UNCHANGED ? a.h : ch);
    return 1;
}
