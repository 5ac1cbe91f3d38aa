// The "Image VIN Task": it reads the DSP synchronisation messages, stamps and counts the VDSP and
// VIN events, runs the start-of-frame and white-balance steps on VIN events and posts one frame
// message per frame to the "Image Algo Task".
#include <core/os.h>
#include <core/print.h>

#include "dsp/dsp.h"
#include "dsp/sync.h"
#include "img_internal.h"
#include "mqueue/mqueue.h"

namespace imgalgo {
namespace {

// The synchronisation client type whose mailbox receives the VDSP and VIN messages.
constexpr int SYNC_TYPE_VDSP = 0;
constexpr int SYNC_TYPE_VIN = 1;

struct vin_task_objs {
    H task;
    H flag;
};
vin_task_objs vin_objs;
ID sync_queue;
UW vin_stack[8192 / 4];

bool vin_drives()
{
    const UW *w = aaa()->vin_drive_word ? aaa()->vin_drive_word() : nullptr;
    return w && *w;
}

void post_frame()
{
    aaa_vdsp_seq++;
    if (mq_psnd_msg(G_task.queue, IMG_MSG_VDSP, aaa_vdsp_seq, 0) != 0) log_printf("Warning: more than 128 messages!");
}

void on_vdsp()
{
    if (!G_ia.aaa_valid) return;
    G_ia.vdsp_time = now_ms();
    G_ia.vdsp_count++;
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE) return;
    if (!vin_drives()) post_frame();
    img_adj_wake();
}

void on_vin()
{
    if (!G_ia.vin_valid) return;
    G_ia.vin_time = now_ms();
    G_ia.vin_count++;
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE) return;
    img_sof_clear();
    if (aaa()->awb_vin_step) aaa()->awb_vin_step();
    img_sof_update();
    if (vin_drives()) post_frame();
}

void img_vin_task(VP_INT)
{
    chg_pri(TSK_SELF, 17);
    const ID q = register_dsp_sync_mbxid(SYNC_TYPE_VDSP, 0);
    if (q > 0) register_dsp_sync_mbxid(SYNC_TYPE_VIN, int(q));
    sync_queue = q;
    for (;;) {
        UW id = 0, p1 = 0, p2 = 0;
        if (q <= 0 || mq_rcv_msg(q, &id, &p1, &p2) != 0) {
            dly_tsk(1);
            continue;
        }
        if (id == DSP_SYNC_MSG_VCAP)
            on_vdsp();
        else if (id == DSP_SYNC_MSG_VIN_START || id == DSP_SYNC_MSG_VIN_END)
            on_vin();
    }
}

}  // namespace
}  // namespace imgalgo

using namespace imgalgo;

extern "C" UW img_vdsp_seq(void) { return aaa_vdsp_seq; }
extern "C" ID img_vin_queue(void) { return sync_queue; }

extern "C" int img_vin_task_init(void)
{
    const T_CFLG cf{TA_WMUL | TA_CLR, 0};
    const ER_ID f = acre_flg(&cf);
    bool ok = f > 0;
    if (ok) vin_objs.flag = H(f);
    if (ok && img_sof_init() < 0) ok = false;
    if (ok) {
        const T_CTSK ct{TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(img_vin_task), 60, sizeof vin_stack, vin_stack};
        const ER_ID t = acre_tsk(&ct);
        ok = t > 0;
        if (ok) {
            vin_objs.task = H(t);
            task_name_set(t, "Image VIN Task");
        }
    }
    if (!ok) {
        log_printf_color(1, "CRITICAL ERROR: VIN_TASK initialization error");
        return -1;
    }
    return 0;
}
