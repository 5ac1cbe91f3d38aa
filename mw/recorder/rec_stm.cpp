// The "Recorder State Transition Manager" task: receives state changes (SMSG_CONFIG), recorder
// notifications and DSP messages as {id, param, pipe} and hands each to the state-message
// operation of the pipe it names, or of every pipe out of STM_IDLE when it names pipe 0.
#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <mqueue/mqueue.h>

// The recorder's names first: the IAV header defines some of the same as macros.
#include "rec_internal.h"
#include "recorder/rec_movie.h"
#include "dsp/iav_msg.h"

namespace {

constexpr PRI STM_PRI_CREATED = 60;
constexpr PRI STM_PRI_RUNNING = 41;
constexpr UW STM_STACK_SIZE = 12288;
constexpr UW STM_QUEUE_CAPACITY = 128;

UW stm_stack[STM_STACK_SIZE / sizeof(UW)];

int sensor_mode_none(UW, UW) { return rec_not_built("rec_sensor_mode_change"); }
rec_sensor_mode_fn sensor_mode = sensor_mode_none;

// The manager's control record: set running once the task is ready.
struct stm_control {
    UW running;
    UH task_id, queue_id;
};
stm_control stm;

void deliver(UW id, UW param, unsigned pipe)
{
    const RECORDER_CONTEXT &c = G_recorder.contexts[pipe];
    if (c.ops->state_message)
        c.ops->state_message(id, param, c.handle);
}

void stm_task(VP_INT)
{
    chg_pri(TSK_SELF, STM_PRI_RUNNING);
    log_printf("State transition manager ready, mbx_id = %d", static_cast<int>(G_recorder.stm_queue));
    stm.running = 1;
    for (;;) {
        UW id = 0, param = 0, pipe = 0;
        if (mq_rcv_msg(G_recorder.stm_queue, &id, &param, &pipe) != 0) {
            log_printf("Recorder State Transition Manager: receive failed");
            dly_tsk(1);
            continue;
        }
        if (pipe != 0) {
            // A pipe that is not in use has no operations to call: the message goes.
            if (pipe < REC_CONTEXTS && rec_ctx_used(pipe))
                deliver(id, param, pipe);
            else
                log_printf("Recorder State Transition Manager: message %x for pipe %u not in use dropped",
                           static_cast<unsigned>(id), static_cast<unsigned>(pipe));
            continue;
        }
        for (unsigned i = 1; i < REC_CONTEXTS; i++)
            if (rec_ctx_used(i) && rec_ctx_state(i) != STM_IDLE)
                deliver(id, param, i);
    }
}

}  // namespace

extern "C" int rec_stm_task_create(void)
{
    G_recorder_t &g = G_recorder;
    memset(stm_stack, 0, sizeof stm_stack);
    stm = stm_control{};
    const ID q = mq_cre(STM_QUEUE_CAPACITY);
    if (q <= 0) {
        log_printf("rec_stm_task_create: can't create message queue");
        rec_error(REC_ERR_STM_TASK);
        return -1;
    }
    g.stm_queue = q;
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(stm_task), STM_PRI_CREATED, sizeof stm_stack,
                       stm_stack};
    const ER_ID t = acre_tsk(&ct);
    if (t <= 0) {
        log_printf("recorder state machine create task fail");
        rec_error(REC_ERR_STM_TASK);
        mq_del(q);
        g.stm_queue = 0;
        return -1;
    }
    g.stm_task = static_cast<ID>(t);
    stm.task_id = static_cast<UH>(t);
    stm.queue_id = static_cast<UH>(q);
    task_name_set(g.stm_task, "Recorder State Transition Manager");
    // The notification queue: the IAV layer posts the illegal-video-signal notice into it.
    iav_register_illegal_signal_mbx(static_cast<H>(q));
    return 0;
}

extern "C" int rec_stm_post(UW id, UW param, UW pipe)
{
    if (G_recorder.stm_queue <= 0) {
        log_printf("rec_stm_post: no state transition manager");
        return -1;
    }
    return mq_snd_msg(G_recorder.stm_queue, id, param, pipe) == 0 ? 0 : -1;
}

void rec_sensor_mode_register(rec_sensor_mode_fn fn) { sensor_mode = fn ? fn : sensor_mode_none; }

// In the manager's task: the reconfiguration must not be preempted by the recording's own tasks.
int rec_stm_sensor_mode_change(UW pipe, UW request)
{
    PRI was = STM_PRI_RUNNING;
    if (get_pri(TSK_SELF, &was) != E_OK)
        was = STM_PRI_RUNNING;
    chg_pri(TSK_SELF, REC_STM_PRI_SENSOR_MODE);
    const int r = sensor_mode(pipe, request);
    chg_pri(TSK_SELF, was);
    return r;
}
