// The firmware-load task "FWLD" (see fwld.h): ten stages in table order, the flag that start-up
// and the DSP boot wait on, and the task's clean-up by the first waiter that finds it all done.
#include "dsp/fwld.h"

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>

#include "dsp/cmd_edit.h"
#include "dsp/dsp.h"
#include "dsp_lock.h"

namespace {

struct fwld_stage {
    int id;
    int (*load)(void);   // null: the stage only marks progress for the start-up
    UW extra;
};

// The last stage loads the rest and then, in ENCODE, hands the DSP its fast-boot command.
int stage_rest_and_fast_boot()
{
    const int rc = ucld_stage_rest();
    if (rc < 0) return rc;
    if (get_dsp_operation_mode() == DSP_MODE_ENCODE) {
        dsp_system_fast_boot();
        log_printf("UCLD: dsp_fast_boot");
    }
    return 0;
}

constexpr UW LAST_EXTRA = FWLD_FAST_BOOT | FWLD_LAST_STAGE;

constexpr fwld_stage flash_table[FWLD_STAGES] = {
    {1, nullptr, 0}, {6, ucld_stage_partial0, 0}, {2, nullptr, 0}, {7, ucld_stage_plview, 0},
    {8, ucld_stage_encode, 0}, {3, nullptr, 0}, {9, nullptr, 0}, {4, nullptr, 0}, {5, nullptr, 0},
    {10, stage_rest_and_fast_boot, LAST_EXTRA}};
// From the card, stage 6 runs after stage 4: by then the file system is up.
constexpr fwld_stage card_table[FWLD_STAGES] = {
    {1, nullptr, 0}, {2, nullptr, 0}, {3, nullptr, 0}, {4, nullptr, 0}, {6, ucld_stage_partial0, 0},
    {7, ucld_stage_plview, 0}, {8, ucld_stage_encode, 0}, {9, nullptr, 0}, {5, nullptr, 0},
    {10, stage_rest_and_fast_boot, LAST_EXTRA}};

constexpr PRI FWLD_PRI = 10, FWLD_PRI_AFTER_ENCODE = 53;

struct fwld_rec {
    UW status;
    ID task, mutex, flag;
    const fwld_stage *table;
    fwld_done_rec done[FWLD_STAGES];
    int done_count;
};

fwld_rec g;
constexpr UW FWLD_STACK_SIZE = 2048;
void *stack_raw;   // the stack's block, given back once the ended task is deleted

void mark(UW bits)
{
    {
        dsp::cpu_guard lock;
        g.status |= bits;
    }
    set_flg(g.flag, bits);
}

void stage_done(int index)
{
    const fwld_stage &s = g.table[index];
    fwld_done_rec &r = g.done[g.done_count < FWLD_STAGES ? g.done_count++ : FWLD_STAGES - 1];
    r.stage = s.id;
    ucld_loaded(&r.main_loaded, &r.me_loaded);
    mark(s.extra | FWLD_STAGE_BIT(index));
}

void fwld_task(VP_INT)
{
    log_printf("**** FWLD START %d ****", int(dsp::now_ms()));
    mark(FWLD_LOAD_ALLOWED | FWLD_RUNNING);
    int i = 0;
    for (; i < FWLD_STAGES; i++) {
        FLGPTN got = 0;
        wai_flg(g.flag, FWLD_LOAD_ALLOWED, TWF_ORW, &got);
        const fwld_stage &s = g.table[i];
        if (s.load && s.load() < 0) {
            log_printf("fwld_task() : fwld_load_all() failed");
            break;
        }
        stage_done(i);
        if (s.id == 8 && chg_pri(TSK_SELF, FWLD_PRI_AFTER_ENCODE) != E_OK) log_printf("FWLD chgnge pri ERR");
    }
    if (i < FWLD_STAGES) {
        // Without its microcode the camera still starts (its shell, a firmware update from the
        // card): the stages that only mark the start-up's progress are raised all the same, the
        // microcode stages stay undone and the DSP boots wait for them in vain.
        for (int k = i + 1; k < FWLD_STAGES; k++)
            if (!g.table[k].load) mark(FWLD_STAGE_BIT(k));
        log_printf("FWLD: the DSP microcode is not loaded");
        ext_tsk();
    }
    log_printf("**** FWLD DONE %d ****", int(dsp::now_ms()));
    mark(FWLD_ALL_DONE);
    ext_tsk();
}

// The first waiter that finds every stage done deletes the ended task.
void clean_up()
{
    if (!(g.status & FWLD_ALL_DONE) || !g.mutex) return;
    loc_mtx(g.mutex);
    if (g.task) {
        T_RTSK r{};
        if (ref_tsk(g.task, &r) == E_OK && r.tskstat == TTS_DMT && del_tsk(g.task) == E_OK) {
            g.task = 0;
            rel_mpl_align_buf_heap(stack_raw, 1);
            stack_raw = nullptr;
        }
    }
    unl_mtx(g.mutex);
}

int wait_bits(UW bits, TMO tmout)
{
    if (!g.flag) return -1;
    FLGPTN got = 0;
    const int rc = twai_flg(g.flag, bits, TWF_ANDW, &got, tmout) == E_OK ? 0 : -1;
    clean_up();
    return rc;
}

int stage_index(int stage_id)
{
    const fwld_stage *t = g.table ? g.table : flash_table;
    for (int i = 0; i < FWLD_STAGES; i++)
        if (t[i].id == stage_id) return i;
    return -1;
}

}  // namespace

extern "C" int fwld_init(void)
{
    g = fwld_rec{};
    const T_CMTX cmtx = {TA_TFIFO, 0};
    const ER_ID mtx = acre_mtx(&cmtx);
    const T_CFLG cflg = {TA_WMUL, 0};
    const ER_ID flg = acre_flg(&cflg);
    if (flg <= 0 || mtx <= 0) {
        log_printf("fwld_init() : acre_flg(&pk_cflg) failed");
        return -1;
    }
    g.mutex = ID(mtx);
    g.flag = ID(flg);
    g.table = ucld_choose_source() == 1 ? card_table : flash_table;
    void *stack = nullptr;
    stack_raw = nullptr;
    if (get_mpl_align_buf_heap(&stack, &stack_raw, FWLD_STACK_SIZE, 32, 1) != 0 || !stack) {
        log_printf("fwld_cre_task() : get_align_buf() failed!");
        return -1;
    }
    const T_CTSK ctsk = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(fwld_task), FWLD_PRI, FWLD_STACK_SIZE, stack};
    const ER_ID tsk = acre_tsk(&ctsk);
    if (tsk <= 0) {
        log_printf("fwld_cre_task() : G_fwld.tskid <= 0");
        rel_mpl_align_buf_heap(stack_raw, 1);
        stack_raw = nullptr;
        return -1;
    }
    g.task = ID(tsk);
    task_name_set(g.task, "FWLD");
    return 0;
}

extern "C" int fwld_wait_stage(int stage_id, TMO tmout)
{
    const int i = stage_index(stage_id);
    return i < 0 ? -1 : wait_bits(FWLD_STAGE_BIT(i), tmout);
}

extern "C" int fwld_wait_mode_ucode(UW part)
{
    int stage;
    switch (part) {
    case UCODE_PART_ALL: case UCODE_PART_REST: stage = 10; break;
    case UCODE_PART_STAGE9: stage = 9; break;
    case UCODE_PART_VOUT_ONLY: stage = 6; break;
    case UCODE_PART_ENCODE: stage = 8; break;
    case UCODE_PART_PLVIEW: stage = 7; break;
    default: return 0;
    }
    fwld_wait_stage(stage, 5000);
    return 0;
}

extern "C" int fwld_fast_boot_done(void) { return g.status & FWLD_FAST_BOOT ? 1 : 0; }
extern "C" int fwld_wait_fast_boot(TMO tmout) { return wait_bits(FWLD_FAST_BOOT, tmout); }
extern "C" int fwld_all_done(void) { return g.status & FWLD_LAST_STAGE ? 1 : 0; }
extern "C" int fwld_wait_all_done(TMO tmout) { return wait_bits(FWLD_LAST_STAGE, tmout); }
extern "C" int fwld_wait_card_ucode(TMO tmout) { return wait_bits(FWLD_CARD_UCODE, tmout); }
extern "C" void fwld_set_card_ucode(void) { if (g.flag) mark(FWLD_CARD_UCODE); }
extern "C" UW fwld_status(void) { return g.status; }

extern "C" void fwld_pause(void)
{
    if (!g.flag) return;
    {
        dsp::cpu_guard lock;
        g.status &= ~FWLD_LOAD_ALLOWED;
    }
    clr_flg(g.flag, ~FLGPTN(FWLD_LOAD_ALLOWED));
}

extern "C" void fwld_resume(void) { if (g.flag) mark(FWLD_LOAD_ALLOWED); }

extern "C" int fwld_done_order(fwld_done_rec *out, int max)
{
    int n = 0;
    for (; n < g.done_count && n < max; n++) out[n] = g.done[n];
    return n;
}
