// The animator: one animation record that moves or steps one GUI object of one instance. A 33 ms
// cyclic handler asks the command handler for a flush of the instance every `interval / 33`
// ticks; the flush steps the frame and applies it through the pipe's object setters.
#pragma once

#include <itron.h>

#include "g2/g2_impl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define G2_ANIM_STOPPED 2
#define G2_ANIM_RUNNING 3
#define G2_ANIM_UNCHANGED 0xffffu
#define G2_ANIM_ENDLESS 255u
#define G2_ANIM_TICK_MS 33u

enum { G2_ANIM_PLAIN = 0, G2_ANIM_CALLBACK = 1, G2_ANIM_LINEAR = 2 };

struct g2_anim;
typedef void (*g2_anim_step_fn)(struct g2_anim *a);

typedef struct g2_anim {
    int inst;
    int obj;
    UW loops;
    UW timing2;
    UW frames;
    UW frame;
    UW divider;
    UW tick;
    UW x, y, w, h;      // produced by the step (G2_ANIM_UNCHANGED = unchanged)
    UW extra[2];
    UW kind;
    UW last_ctl;
    UW reload;
    UB state;
    int motion[4];      // x0, y0, x1, y1 (linear motion)
    g2_anim_step_fn step;
} g2_anim;

// The pipe's object setters, given to the step by a flush.
typedef struct g2_anim_cbs {
    int (*set_pos)(UW obj, UW x, UW y);
    int (*set_size)(UW obj, UW w, UW h);
    int (*set_mode)(UW obj, UW a, UW b);
    int (*set_align)(UW obj, UW v);
    int (*finish)(int inst, UW obj);
    // the object's current position and size (for a coordinate left unchanged)
    int (*get)(UW obj, UW *x, UW *y, UW *w, UW *h);
} g2_anim_cbs;

int g2_anim_cfg(const g2_cfg *cfg);
// Command handler, run with the instance's contexts selected (the GUI owner is the instance).
int g2_anim_cmd(UW cmd, UW p1, UW p2);
int g2_anim_ctl(UW cmd, UW value);
// The flush's step for instance `inst`.
int g2_anim_step(int inst, const g2_anim_cbs *cbs);
const g2_anim *g2_anim_record(void);
// The animation frame of an object shown by `inst` (0 when it is not the animated one).
UW g2_anim_frame_of(int inst, UW obj);

// The built services as the framework calls them.
const g2_services *g2_services_builtin(void);

#ifdef __cplusplus
}
#endif
