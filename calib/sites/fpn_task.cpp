// The FPN start-up task: loads and initialises the FPN site once, refreshes the correction and
// tells the application the maps are in place, then ends itself.
#include <stdint.h>

#include "app3/app_msg.h"
#include "app3/applib.h"
#include "calib/calib.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "core/heap.h"
#include "core/os.h"
#include "core/print.h"
#include "fpn_internal.h"
#include "imgvig/fpn.h"
#include "mwsys/registry.h"

namespace {

constexpr PRI FPN_TASK_PRIORITY = 75;
constexpr UW FPN_TASK_STACK = 4096;
constexpr int FPN_SITE = 7;
constexpr UW FPN_OP_REFRESH = 8;

// Filled by a successful start and held until stop; stack is the aligned address the kernel gets,
// stack_raw the one handed back to the heap.
struct fpn_task_state {
    ER_ID task, flag;
    void *stack, *stack_raw;
};
fpn_task_state T;

}  // namespace

extern "C" void calib_fpn_task(INT)
{
    calib_init_site(FPN_SITE, CAL_STEP_LOAD, CAL_SUB_ALL);
    calib_init_site(FPN_SITE, 1, CAL_SUB_ALL);
    VQP_sensor_img_cmd(SIMG_FPN_APPLY, 1, 0);
    UW block[32] = {};
    img_fpn_op(FPN_OP_REFRESH, UW(reinterpret_cast<uintptr_t>(block)));
    app_sys_snd_msg(HMSG_CALIB_FPN_DONE, 0, 0);
    // Leaves the task dormant, not deleted, so its ID and stack stay held until
    // calib_fpn_task_stop.
    ext_tsk();
}

// Takes flag, stack and task in that order; a failure releases what was already taken and leaves T
// untouched.
extern "C" int calib_fpn_task_start(void)
{
    // Still true after the task has ended itself, so a repeated start returns 0 without running it
    // again.
    if (T.task > 0) return 0;
    const T_CFLG cf = {TA_WMUL | TA_CLR, 0};
    const ER_ID flag = acre_flg(&cf);
    if (flag <= 0) return -1;
    void *stack = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&stack, &raw, FPN_TASK_STACK, 4, 1) != 0) {
        del_flg(flag);
        return -1;
    }
    // TA_ACT readies the task at creation, possibly before T is filled; its body never reads T.
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(calib_fpn_task), FPN_TASK_PRIORITY, FPN_TASK_STACK, stack};
    const ER_ID tsk = acre_tsk(&ct);
    if (tsk <= 0) {
        rel_mpl_align_buf_heap(raw, 1);
        del_flg(flag);
        return -1;
    }
    T = fpn_task_state{tsk, flag, stack, raw};
    task_name_set(tsk, "FPN task");
    return 0;
}

extern "C" void calib_fpn_task_stop(void)
{
    if (T.task <= 0) return;
    // del_tsk needs a dormant task, hence the terminate first.
    ter_tsk(T.task);
    del_tsk(T.task);
    del_flg(T.flag);
    rel_mpl_align_buf_heap(T.stack_raw, 1);
    T = fpn_task_state{};
}
