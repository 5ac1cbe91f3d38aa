// The recording-space watch: the free space of the active card against what the recorder says
// the current recording still needs. The warning is posted once until re-armed (by the caller
// or by the recorder's answer).
#include <stdint.h>

#include "mw/tbs.h"
#include "mwsys/syscmd.h"
#include "storage/scardmgr.h"

namespace {
bool warned;

// The free space of the active slot, 0 without a card that holds a memory medium.
uint32_t free_space()
{
    const int slot = VQP_system_cmd(MW_SYS_ACTIVE_SLOT_GET, 0, 0);
    scardmgr_status st{};
    if (scardmgr_get_status(slot, &st) != 0 || st.present != 1 || !(st.media_flags & 1)) return 0;
    scardmgr_slot_info info{};
    if (scardmgr_get_slot_info(slot, &info) != 0) return 0;
    const int kb = VQP_system_cmd(MW_SYS_FREE_KB, UW(UB(info.letter)), 0);
    return kb > 0 ? uint32_t(kb) : 0;
}

uint32_t ask(UW cmd) { return uint32_t(VQP_recorder_cmd(cmd, 0, 0)); }
}  // namespace

extern "C" void rec_space_check(void)
{
    const uint32_t space = free_space();
    if (space == 0) return;
    const uint64_t x = uint64_t(ask(REC_Q_SPACE_A)) + ask(REC_Q_SPACE_B);
    const uint64_t y = uint64_t(ask(REC_Q_SPACE_RESERVE)) + 20480;
    const uint64_t z = ask(REC_Q_SPACE_C);
    if (space >= (x + z) / 1024 + y) return;
    if (!warned) {
        warned = true;
        mw_post_msg3(REC_SPACE_MSG_LOW, 0, 0);
    }
    if (ask(REC_Q_SPACE_REARM) != 0) warned = false;
}

extern "C" int rec_space_rearm(void)
{
    warned = false;
    return 0;
}
