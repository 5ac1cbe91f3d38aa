// Stand-ins for the parts of the DSP layer and the firmware loader not built yet. The loader task
// raises its stages one by one without loading any microcode: the code areas keep whatever DRAM
// holds, and the boots into ENCODE and DECODE are not there yet (they answer -1).
#include <core/os.h>

#include "dsp/dsp.h"

namespace {

// Stage ids in the loader's table order; the stage at index i is bit i + 1 of the loader flag.
constexpr int fwld_stage_ids[FWLD_STAGES] = {1, 6, 2, 7, 8, 3, 9, 4, 5, 10};

ID fwld_flag;
UW fwld_stack[2048 / sizeof(UW)];

void fwld_task(VP_INT)
{
    for (int i = 0; i < FWLD_STAGES; i++)
        set_flg(fwld_flag, FLGPTN(1u) << (i + 1));
    ext_tsk();
}

}  // namespace

extern "C" void fwld_init(void)
{
    const T_CFLG cflg = {TA_WMUL, 0};
    const ER_ID flg = acre_flg(&cflg);
    if (flg <= 0)
        return;
    fwld_flag = static_cast<ID>(flg);
    const T_CTSK ctsk = {TA_ACT, 0, reinterpret_cast<FP>(fwld_task), 10, sizeof fwld_stack, fwld_stack};
    const ER_ID tsk = acre_tsk(&ctsk);
    if (tsk > 0)
        task_name_set(static_cast<ID>(tsk), "FWLD");
}

extern "C" int fwld_wait_stage(int stage_id, TMO tmout)
{
    for (int i = 0; i < FWLD_STAGES; i++) {
        if (fwld_stage_ids[i] != stage_id)
            continue;
        FLGPTN got = 0;
        return twai_flg(fwld_flag, FLGPTN(1u) << (i + 1), TWF_ANDW, &got, tmout) == E_OK ? 0 : -1;
    }
    return -1;
}

// The stage that completes each microcode part.
extern "C" int fwld_wait_mode_ucode(UW part)
{
    int stage;
    switch (part) {
    case 1: case 0x10: stage = 10; break;
    case 2: stage = 9; break;
    case 4: stage = 6; break;
    case 8: stage = 8; break;
    case 0x20: stage = 7; break;
    default: return 0;
    }
    fwld_wait_stage(stage, 5000);
    return 0;
}

// The microcode area of the memory map: main code, motion estimation, default binary data.
extern "C" void ucld_get_dest(UW *main_code, UW *me_code, UW *def_bin)
{
    constexpr UW base = 0xc7e00000u;
    *main_code = base;
    *me_code = base + 0x400000u;
    *def_bin = base + 0x4a0000u;
}

extern "C" int iav_init(void)
{
    return -1;
}

extern "C" void rawcap_mon_init(void) {}

// The loader flag and the fast-boot part: no loader yet.
extern "C" void ucld_flag_set(UW) {}
extern "C" int fwld_fast_boot_done(void) { return 0; }

// Timer mode of the video path belongs to the encode API, not built yet: nothing to send.
extern "C" void set_video_timer_mode(const void *) {}
// No microcode loader has recorded a chip.
extern "C" int dsp_get_chip_id(void) { return -1; }
extern "C" int ds_set_operating_playback_mode(const void *) { return -1; }
