// The "Image Adjust" task: it applies the adjustments that 3A leaves behind, outside the 3A task,
// and calls up to four periodic hooks every thirtieth pass.
#include <core/os.h>
#include <core/print.h>

#include "img_internal.h"

namespace imgalgo {
namespace {

// Applies pending video and still adjustments in a low-priority task that sleeps until
// img_adj_wake sets its event flag. The wake does so once the 3A service reports that a frame ran,
// no pass is marked as running and a request has pending equal to 1. A pass applies the requests
// and clears their pending marks, then counts towards the hooks. The task fetches both request
// pointers at its start, so until then ctrl holds nulls and nothing is woken.
struct adj_task_objs {
    volatile UB running;
    H task;
    H flag;
    int init_result = -1;
};
// Constant-initialised: the start-up clear of the zero-initialised area runs after any dynamic
// initialiser, and a failed start must still read -1.
constinit adj_task_objs adj_objs{};

struct adj_ctrl {
    UB pass_count;
    UW hook_mask;
    img_adj_request *video;
    img_adj_request *still;
};
adj_ctrl ctrl;
hook0_fn hooks[4];
UW adj_stack[8192 / 4];

constexpr UB PASSES_PER_HOOK_RUN = 30;

// The still adjustment's parameter record of command 0xc5001e0a.
struct still_adj_args {
    UB mode;
    UB pad;
    UH idx[3];
    UB block[12];
    UH value;
    UB byte;
    UB pad2;
};

void adj_pass()
{
    const img_aaa_service *s = aaa();
    if (s->adj_prestep) {
        s->adj_prestep(0, ctrl.video ? &ctrl.video->param : nullptr, s->adj_context ? s->adj_context(0) : nullptr);
        s->adj_prestep(1, ctrl.still, s->adj_context ? s->adj_context(1) : nullptr);
    }
    if (ctrl.still && ctrl.still->pending == 1) {
        still_adj_args a{};
        a.mode = ctrl.still->mode;
        for (int i = 0; i < 3; i++) a.idx[i] = ctrl.still->idx[i];
        for (int i = 0; i < 12; i++) a.block[i] = ctrl.still->block[i];
        a.value = ctrl.still->value;
        a.byte = ctrl.still->byte;
        img_algo_func(IMG_CMD_STILL_ADJUST, addr(&a), 0);
        // Cleared after the command whatever its result, so a still is applied once and
        // img_adj_wake stops asking for it.
        ctrl.still->pending = 0;
    }
    // The video request is not tested for pending: its handlers also run in a pass that only the
    // still asked for.
    if (ctrl.video) {
        if (s->adj_video_control) s->adj_video_control(ctrl.video);
        if (s->adj_filter_table) s->adj_filter_table(ctrl.video);
        ctrl.video->pending = 0;
    }
    // Cleared before the hooks run, so a wake during them is kept in the flag and starts the next
    // pass.
    adj_objs.running = 0;
    if (++ctrl.pass_count >= PASSES_PER_HOOK_RUN) {
        ctrl.pass_count = 0;
        for (UW n = 0; n < 4; n++)
            if (hooks[n] && (ctrl.hook_mask & (1u << n))) hooks[n]();
    }
}

void img_adj_task(VP_INT)
{
    const img_aaa_service *s = aaa();
    ctrl.video = s->adj_request ? s->adj_request(0) : nullptr;
    ctrl.still = s->adj_request ? s->adj_request(1) : nullptr;
    adj_objs.running = 0;
    // Created at priority 60, the task drops to 63, well behind the Image Algo Task at 22: a
    // smaller number runs first.
    chg_pri(TSK_SELF, 63);
    for (;;) {
        FLGPTN got = 0;
        if (wai_flg(adj_objs.flag, 0x01, TWF_ORW, &got) != E_OK) {
            dly_tsk(1);
            continue;
        }
        adj_objs.running = 1;
        adj_pass();
    }
}

}  // namespace
}  // namespace imgalgo

using namespace imgalgo;

extern "C" int img_adj_task_init(void)
{
    // TA_CLR empties the flag when the wait ends, so several wakes before a pass count as one.
    const T_CFLG cf{TA_WMUL | TA_CLR, 0};
    const ER_ID f = acre_flg(&cf);
    if (f > 0) {
        adj_objs.flag = H(f);
        const T_CTSK ct{TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(img_adj_task), 60, sizeof adj_stack, adj_stack};
        const ER_ID t = acre_tsk(&ct);
        if (t > 0) {
            adj_objs.task = H(t);
            task_name_set(t, "Image Adjust");
            log_printf(" ==========  image adjust control Init OK!!");
            adj_objs.init_result = 0;
        }
    }
    if (adj_objs.task == 0 && adj_objs.init_result == -1) log_printf(" image adjust control Init Fail!!");
    return adj_objs.init_result;
}

extern "C" void img_adj_wake(void)
{
    const img_aaa_service *s = aaa();
    if (!s->frame_3a_ran || !s->frame_3a_ran() || adj_objs.running) return;
    if ((ctrl.video && ctrl.video->pending == 1) || (ctrl.still && ctrl.still->pending == 1))
        set_flg(adj_objs.flag, 0x01);
}

// Kind 2 returns -1 after doing its work, as callers of this command expect.
extern "C" int img_adj_set_hooks(UW kind, UW arg)
{
    if (kind == 1) {
        const UW *t = reinterpret_cast<const UW *>(static_cast<uintptr_t>(arg));
        if (t)
            for (int i = 0; i < 4; i++)
                if (t[i]) hooks[i] = reinterpret_cast<hook0_fn>(static_cast<uintptr_t>(t[i]));
        return 0;
    }
    // Mask bits are only added: arg 0x5 enables hooks 0 and 2 and leaves the others as they were.
    if (kind == 2) ctrl.hook_mask |= arg;
    return -1;
}
