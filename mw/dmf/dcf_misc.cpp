// The active drive and its roots, the platform memory test, the refresh wait, the DCF notices
// and the mutex wrappers of the root and database locks.

#include "arch/mmu.h"
#include "dcf_internal.h"
#include "dmf/dcf_util.h"
#include "mwsys/msgmgr.h"

using namespace dcf;

extern "C" {

dcfr *get_active_dcfr(int drive, int root_type)
{
    if (!G_dcf || !G_dcf->ctbl || drive < 0 || drive >= DCF_DRIVES || root_type < 0 ||
        root_type >= DCF_ROOT_TYPES) {
        DCF_MSG("get_active_dcfr: data is invalid. root_type=%d act_drive=%d", root_type, drive);
        return nullptr;
    }
    dcfr *r = G_dcf->ctbl[drive].root[root_type];
    if (!r)
        DCF_MSG("This DCF root_type(%d) is not supported in the active drive", root_type);
    return r;
}

dcf_ctx *dcfu_get_active_ctx(void)
{
    if (!G_dcf || !G_dcf->ctbl || G_dcf->act_slot < 0 || G_dcf->act_slot >= DCF_DRIVES)
        return nullptr;
    return &G_dcf->ctbl[G_dcf->act_slot];
}

dcf_root_group *dcfu_get_group(const dcfr *r)
{
    dcf_ctx *c = ctx_of(r);
    if (!c || !c->groups || r->root_gidx >= DCF_GROUPS)
        return nullptr;
    return &c->groups[r->root_gidx];
}

// The platform's memory size is the total of the memory map the reset code fills before the
// kernel starts (256 MiB on this board); nothing else has to hand it to the engine.
int dcfu_is_large_mem(void) { return mem_map_virtual.total >= 0x8000000u ? 1 : 0; }

void dcfu_wait_refresh(int ms)
{
    if (!G_dcf || ms <= 0)
        return;
    while (G_dcf->refresh_busy == 1)
        dly_tsk((RELTIM)ms);
}

int dcfu_snd_message(int root_type, UW msg_type)
{
    switch (root_type) {
    case DCF_RTYPE_IMAGE:
        if (msg_type == DCF_MSG_FULL)
            return mw_msgmgr_post(DCF_NOTICE_IMAGE_FULL, 0, 0);
        if (msg_type == DCF_MSG_TYPE_4)
            return mw_msgmgr_post(DCF_NOTICE_TYPE_4, 0, 0);
        DCF_MSG("dcfu_snd_message-1: invalid msg_type (0x%x)", (unsigned)msg_type);
        return -1;
    case DCF_RTYPE_AUDIO:
        if (msg_type == DCF_MSG_FULL)
            return mw_msgmgr_post(DCF_NOTICE_AUDIO_FULL, 0, 0);
        if (msg_type == DCF_MSG_TYPE_4)
            return mw_msgmgr_post(DCF_NOTICE_TYPE_4, 0, 0);
        DCF_MSG("dcfu_snd_message-2: invalid msg_type (0x%x)", (unsigned)msg_type);
        return -1;
    case DCF_RTYPE_VIDEO:
        if (msg_type == DCF_MSG_FULL)
            return mw_msgmgr_post(DCF_NOTICE_VIDEO_FULL, 0, 0);
        if (msg_type == DCF_MSG_TYPE_4)
            return mw_msgmgr_post(DCF_NOTICE_TYPE_4, 0, 0);
        DCF_MSG("dcfu_snd_message-3: invalid msg_type (0x%x)", (unsigned)msg_type);
        return -1;
    case DCF_MSG_ROOT_ANY: {
        UW drive = 0;
        if (G_dcf && G_dcf->act_slot >= 0 && G_dcf->act_slot < DCF_DRIVES)
            drive = (UB)G_dcf->drive_letter[G_dcf->act_slot];
        return mw_msgmgr_post(msg_type, drive, 0);
    }
    default:
        DCF_MSG("dcfu_snd_message: invalid root_type(0x%x)", (unsigned)root_type);
        return -1;
    }
}

int dcfu_mutex_create(void)
{
    T_CMTX c{};
    c.mtxatr = TA_INHERIT;   // waiters queue by priority
    ER_ID id = acre_mtx(&c);
    return id > 0 ? (int)id : -1;
}

int dcfu_mutex_delete(int id) { return del_mtx((ID)id) == E_OK ? 0 : -1; }
int dcfu_mutex_lock(int id) { return loc_mtx((ID)id) == E_OK ? 0 : -1; }
int dcfu_mutex_unlock(int id) { return unl_mtx((ID)id) == E_OK ? 0 : -1; }

}  // extern "C"
