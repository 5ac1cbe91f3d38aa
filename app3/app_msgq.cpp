// The application message queue: the host control manager's queue, fed by the Message Manager's
// version-2 listener from any context.
#include <string.h>

#include <app3/app.h>
#include <core/os.h>
#include <mqueue/mqueue.h>

extern "C" int app_msgq_send(mq_msg *msg)
{
    if (!msg)
        return -1;
    const bool isr = abs_sns_ctx() != 0;
    mq_msg *b = nullptr;
    int er = isr ? mq_msg_ipget_multi(&b, 1) : mq_msg_pget_multi(&b, 1);
    if (er != 0)
        return er;
    b->param_size = msg->param_size;
    b->blk_pri = msg->blk_pri;
    b->msg_id = msg->msg_id;
    memcpy(b->param, msg->param, sizeof b->param);
    er = isr ? mq_ipsnd(hcm.msgq, b) : mq_psnd(hcm.msgq, b);
    if (er < 0)
        mq_msg_rel(b);
    return er;
}

extern "C" int app_msgq_rcv(mq_msg **out)
{
    return mq_rcv(hcm.msgq, out);
}
