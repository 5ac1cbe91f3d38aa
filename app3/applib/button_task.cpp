// The button task: the key drivers' reports (from the GPIO key interrupts and the ladder scan's
// cyclic handler) go into its data queue as key << 16 | event; the task checks each word and
// hands it to the registered callbacks in slot order.
#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <peripheral/keys.h>

#include "app3/app.h"
#include "app3/buttons.h"

app_button_task button_task_rec;

namespace {

constexpr UW KEY_SHIFT = 16;
constexpr UW EVENT_MASK = 0xfffu;

void dispatch(int key, int event)
{
    for (button_cb cb : button_task_rec.cbs)
        if (cb)
            cb(key, event);
}

void button_task_main(VP_INT)
{
    UW word = 0;
    bool have = false;
    while (button_task_rec.running) {
        VP_INT w = 0;
        ER er;
        if (button_task_rec.timeout_mode)
            er = trcv_dtq(button_task_rec.queue, &w, BUTTON_TASK_TIMEOUT_MS);
        else
            er = rcv_dtq(button_task_rec.queue, &w);
        if (er == E_OK) {
            word = static_cast<UW>(w);
            have = true;
        } else if (er != E_TMOUT || !have) {
            continue;   // a time-out repeats the last word, when there is one
        }
        const UW key = word >> KEY_SHIFT, event = word & EVENT_MASK;
        if (key >= BUTTON_KEYS || event >= BUTTON_EVENTS) {
            have = false;
            continue;
        }
        // A release is not repeated by a time-out.
        if (button_task_rec.timeout_mode && event == BUTTON_EV_RELEASED)
            have = false;
        dispatch(static_cast<int>(key), static_cast<int>(event));
    }
    ext_tsk();
}

}  // namespace

extern "C" void button_task_create(void)
{
    memset(&button_task_rec, 0, sizeof button_task_rec);
    button_task_rec.running = 1;
    const T_CDTQ cdtq = {TA_TFIFO, BUTTON_TASK_QUEUE, button_task_rec.queue_area};
    const ER_ID q = acre_dtq(&cdtq);
    if (q <= 0) {
        log_printf("button_task: cannot create the data queue (%d)", static_cast<int>(q));
        return;
    }
    button_task_rec.queue = static_cast<ID>(q);
    const T_CTSK ctsk = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(button_task_main), BUTTON_TASK_PRI,
                         BUTTON_TASK_STACK, button_task_rec.stack};
    const ER_ID t = acre_tsk(&ctsk);
    if (t <= 0) {
        log_printf("button_task: cannot create the task (%d)", static_cast<int>(t));
        return;
    }
    button_task_rec.task = static_cast<ID>(t);
    task_name_set(button_task_rec.task, "button_task");
    board_key_report_set(app_button_report);
}

// The key drivers' entry: from a task, a cyclic handler or an interrupt. A full queue drops the
// report, as a key nobody takes.
extern "C" void app_button_report(UW code, UW state)
{
    if (!button_task_rec.queue)
        return;
    const VP_INT w = static_cast<VP_INT>(code << KEY_SHIFT | (state & EVENT_MASK));
    if (abs_sns_ctx())
        ipsnd_dtq(button_task_rec.queue, w);
    else
        psnd_dtq(button_task_rec.queue, w);
}

extern "C" int button_task_register_cb(button_cb cb)
{
    if (!cb)
        return -1;
    for (button_cb &slot : button_task_rec.cbs) {
        if (!slot) {
            slot = cb;
            return 0;
        }
    }
    return -1;
}

extern "C" int button_task_unregister_cb(button_cb cb)
{
    for (button_cb &slot : button_task_rec.cbs)
        if (slot == cb)
            slot = nullptr;
    return 0;
}

extern "C" void button_task_dispatch(int key, int event) { dispatch(key, event); }
extern "C" void button_task_dispatch2(int key, int event) { dispatch(key, event); }
extern "C" void button_task_set_timeout_mode(UW value) { button_task_rec.timeout_mode = value; }
