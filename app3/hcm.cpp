// The host control manager: the task that runs the application's main function, once the DSP
// microcode is there when it has to come from storage, and after it whatever function is
// installed for it.
#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <dsp/fwld.h>
#include <mwsys/msgmgr.h>
#include <usb/usb_class.h>

#include "app3/app.h"

static_assert(sizeof(hcm_record) == 12 + HCM_STACK_SIZE, "hcm record: header, stack and pending function");

hcm_record hcm;

namespace {

constexpr FLGPTN HCM_RUN = 1;
constexpr PRI HCM_PRI = 51;

mw_msgmgr_listener hcm_listener;

void hcm_task(VP_INT)
{
    log_printf("Host control manager ready");
    if (fwld_ucode_from_storage()) {
        log_printf("[HCMGR] Waiting ucode loading from storage");
        fwld_wait_mode_ucode(UCODE_PART_ALL);
        log_printf("[HCMGR] Passed ucode loading from storage");
    }
    if (!hcm.pending) {
        hcm.pending = app_main;
        set_flg(hcm.flag, HCM_RUN);
    }
    for (;;) {
        FLGPTN got = 0;
        if (wai_flg(hcm.flag, HCM_RUN, TWF_ORW, &got) != E_OK) {
            slp_tsk();
            continue;
        }
        if (hcm.pending) hcm.pending();
        clr_flg(hcm.flag, ~HCM_RUN);
        hcm.pending = nullptr;
    }
}

}  // namespace

extern "C" int host_ctrl_mgr_init(void)
{
    memset(&hcm, 0, sizeof hcm);
    hcm.msgq = mq_cre(HCM_QUEUE_CAPACITY);
    const T_CMTX cmtx = {TA_TFIFO, 0};
    const ER_ID mtx = acre_mtx(&cmtx);
    hcm.mutex = mtx > 0 ? static_cast<ID>(mtx) : 0;
    const T_CFLG cflg = {TA_WMUL, 0};
    const ER_ID flg = acre_flg(&cflg);
    hcm.flag = flg > 0 ? static_cast<ID>(flg) : 0;
    const T_CTSK ctsk = {TA_ACT, 0, reinterpret_cast<FP>(hcm_task), HCM_PRI, sizeof hcm.stack, hcm.stack};
    const ER_ID tsk = hcm.flag ? acre_tsk(&ctsk) : -1;
    if (tsk <= 0) {
        log_printf("host_ctrl_mgr_init: cannot create the Host Control Manager");
        return -1;
    }
    hcm.task = static_cast<ID>(tsk);
    task_name_set(hcm.task, "Host Control Manager");

    // Every sub-range: with only sub-range 0 the recorder's state messages (0xba000000 + state)
    // and the DCF refresh notices (0xc100000d/0e) would never reach the application, whose
    // handlers wait for them.
    hcm_listener.version = 2;
    hcm_listener.group = MSGMGR_GROUP_ANY;
    hcm_listener.sub_mask = MSGMGR_SUB_ANY;
    hcm_listener.callback1 = nullptr;
    hcm_listener.callback2 = app_msgq_send;
    mw_msgmgr_add_listener(&hcm_listener);
    // The USB layer posts to the application queue through the same sender.
    usb_set_app_msg_sender(app_msgq_send);
    return 0;
}
