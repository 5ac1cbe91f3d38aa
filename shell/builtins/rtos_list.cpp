// Kernel object listings for debugging. They go to the log, not to the shell job.
#include <string.h>

#include <core/print.h>
#include <itron_ext.h>

#include "shell/rtos_list.h"

namespace {

// The kernel's configured maxima, in the order of kernel_max_id's kinds.
constexpr UINT MAX_IDS[10] = {96, 96, 112, 32, 32, 160, 32, 32, 32, 32};

const char *wait_text(STAT w)
{
    static const char *const names[15] = {"sleeping", "delayed", "semaphore", "eventflag", "senddtq",
                                          "recvdtq",  "mailbox", "mutex",     "sendmbuf",  "recvmbuf",
                                          "call",     "accept",  "terminate", "fixedmem",  "varmem"};
    for (int b = 0; b < 15; b++)
        if (w & (1u << b))
            return names[b];
    return "ready";
}

void list(ER (*print)(ID), UINT kind)
{
    for (UINT id = 1; id <= MAX_IDS[kind]; id++)
        print(static_cast<ID>(id));
}

void section(const char *title, void (*fn)(void))
{
    char rule[40];
    const size_t n = strlen(title) < sizeof rule - 1 ? strlen(title) : sizeof rule - 1;
    memset(rule, '-', n);
    rule[n] = '\0';
    log_printf("%s", title);
    log_printf("%s", rule);
    fn();
}

struct map_state {
    UW start, end, pos, sum, count;
    bool used;
};

int map_block(VP blk, SIZE size, VP arg)
{
    map_state &m = *static_cast<map_state *>(arg);
    const UW b = static_cast<UW>(reinterpret_cast<uintptr_t>(blk));
    if (m.used) {
        if (b > m.pos) {
            log_printf("\t\t0x%.8x\t0x%.8x\t0x%.8x", static_cast<unsigned>(m.pos), static_cast<unsigned>(b - m.pos),
                       static_cast<unsigned>(b));
            m.sum += b - m.pos;
            m.count++;
        }
        m.pos = b + size;
        return 0;
    }
    log_printf("\t\t0x%.8x\t0x%.8x\t0x%.8x", static_cast<unsigned>(b), static_cast<unsigned>(size),
               static_cast<unsigned>(b + size));
    m.sum += size;
    m.count++;
    return 0;
}

// The region of a pool: from its lowest free block (or used block) as the kernel created it.
// The kernel stand-in reports a pool's region through its first block walk; a pool whose whole
// region is in use shows no block.
void pool_map(bool used)
{
    static const char *const rule = "====================================================";
    log_printf("Allocted memory pools and %s memory blocks", used ? "used" : "free");
    log_printf("%s", rule);
    log_printf(" ID\t\tSTART\t\tSIZE\t\tEND");
    log_printf("%s", rule);
    for (UINT id = 1; id <= MAX_IDS[7]; id++) {
        T_RMPL r;
        if (ref_mpl(static_cast<ID>(id), &r) != E_OK)
            continue;
        map_state m{};
        m.used = used;
        log_printf("\n%.8d", static_cast<int>(id));
        kernel_walk_mpl(static_cast<ID>(id), map_block, &m);
        log_printf("SUM\t\t\t\t0x%.8x", static_cast<unsigned>(m.sum));
        log_printf("MEMBLKS\t\t\t\t%.8d", static_cast<int>(m.count));
        log_printf("%s", rule);
    }
}

}  // namespace

extern "C" {

UINT rtos_max_id(UINT kind) { return kind < 10 ? MAX_IDS[kind] : 0; }

const char *rtos_task_state_text(STAT s)
{
    if ((s & TTS_WAS) == TTS_WAS)
        return "WAITING-SUSPENDED";
    if (s & TTS_RUN)
        return "RUNNING";
    if (s & TTS_RDY)
        return "READY";
    if (s & TTS_WAI)
        return "WAITING";
    if (s & TTS_SUS)
        return "SUSPENDED";
    if (s & TTS_DMT)
        return "DORMANT";
    return "UNKNOWN";
}

ER rtos_print_task(ID id)
{
    T_RTSK r;
    const ER er = ref_tsk(id, &r);
    if (er != E_OK)
        return er;
    log_printf("tsk (%d):", id);
    log_printf("%s pri:%d bpri:%d", rtos_task_state_text(r.tskstat), r.tskpri, r.tskbpri);
    log_printf("%s wai:%d tmo:%d", wait_text(r.tskwait), r.wobjid, static_cast<int>(r.lefttmo));
    log_printf("act:%d wup:%d sus%d", r.actcnt, r.wupcnt, r.suscnt);
    T_RTSK_STK s{};
    ref_tsk_stk(id, &s);
    log_printf("stack size:0x%x ussp:0x%x init:0x%x", static_cast<unsigned>(s.stksz),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(s.sp)),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(s.stk)));
    return E_OK;
}

#define ZQ_PRINT_OBJ(fn, ref, T, fmt, ...)                                                         \
    ER fn(ID id)                                                                                   \
    {                                                                                              \
        T r;                                                                                       \
        const ER er = ref(id, &r);                                                                 \
        if (er != E_OK)                                                                            \
            return er;                                                                             \
        log_printf(fmt, id, __VA_ARGS__);                                                          \
        return E_OK;                                                                               \
    }

ZQ_PRINT_OBJ(rtos_print_sem, ref_sem, T_RSEM, "sem (%d): %d %d", r.wtskid, r.semcnt)
ZQ_PRINT_OBJ(rtos_print_flg, ref_flg, T_RFLG, "flg (%d): %d 0x%x", r.wtskid, static_cast<unsigned>(r.flgptn))
ZQ_PRINT_OBJ(rtos_print_dtq, ref_dtq, T_RDTQ, "dtq (%d): %d %d %d", r.stskid, r.rtskid, r.sdtqcnt)
ZQ_PRINT_OBJ(rtos_print_mbx, ref_mbx, T_RMBX, "mbx (%d): %d 0x%x", r.wtskid,
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(r.pk_msg)))
ZQ_PRINT_OBJ(rtos_print_mtx, ref_mtx, T_RMTX, "mtx (%d): %d %d", r.htskid, r.wtskid)
ZQ_PRINT_OBJ(rtos_print_mpf, ref_mpf, T_RMPF, "mpf (%d): %d 0x%x", r.wtskid, r.fblkcnt)
ZQ_PRINT_OBJ(rtos_print_mpl, ref_mpl, T_RMPL, "mpl (%d): %d 0x%x 0x%x", r.wtskid,
             static_cast<unsigned>(r.fmplsz), r.fblksz)
ZQ_PRINT_OBJ(rtos_print_cyc, ref_cyc, T_RCYC, "cyc (%d): %d %d", r.cycstat, static_cast<int>(r.lefttim))
ZQ_PRINT_OBJ(rtos_print_alm, ref_alm, T_RALM, "alm (%d): %d %d", r.almstat, static_cast<int>(r.lefttim))

void rtos_list_tasks(void) { list(rtos_print_task, 0); }
void rtos_list_sems(void) { list(rtos_print_sem, 1); }
void rtos_list_flgs(void) { list(rtos_print_flg, 2); }
void rtos_list_dtqs(void) { list(rtos_print_dtq, 3); }
void rtos_list_mbxs(void) { list(rtos_print_mbx, 4); }
void rtos_list_mtxs(void) { list(rtos_print_mtx, 5); }
void rtos_list_mpfs(void) { list(rtos_print_mpf, 6); }
void rtos_list_mpls(void) { list(rtos_print_mpl, 7); }
void rtos_list_cycs(void) { list(rtos_print_cyc, 8); }
void rtos_list_alms(void) { list(rtos_print_alm, 9); }

void rtos_list_all(void)
{
    section("Tasks:", rtos_list_tasks);
    section("Semaphores:", rtos_list_sems);
    section("Event Flags:", rtos_list_flgs);
    section("Data Queues:", rtos_list_dtqs);
    section("Mail Boxes:", rtos_list_mbxs);
    section("Mutexes:", rtos_list_mtxs);
    section("Fixed-size Memory Pools:", rtos_list_mpfs);
    section("Variable-size Memory Pools:", rtos_list_mpls);
    section("Cyclic Handlers:", rtos_list_cycs);
    section("Alarm Handlers:", rtos_list_alms);
}

void rtos_mpl_free_map(void) { pool_map(false); }
void rtos_mpl_used_map(void) { pool_map(true); }

}  // extern "C"
