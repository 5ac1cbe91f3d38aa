// Task and system control: task listings, suspend and resume, sleep, time, traps, the software
// watchdog, console message switches, clocks, versions, the shell's counters, the terminal and
// reboot.
#include <stdlib.h>
#include <string.h>

#include <arch/hal.h>
#include <arch/mmu.h>
#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <core/util.h>
#include <itron_ext.h>
#include <peripheral/irq.h>
#include <zq4/cp15.h>

#include "builtins.h"
#include "shell/rtos_list.h"
#include "shell/services.h"

namespace {

constexpr UW STACK_FILL = 0xdeadbeefu;

const char *state_text(const T_RTSK &r)
{
    if (r.tskstat & TTS_RUN)
        return "RUNNING";
    if (r.tskstat & TTS_RDY)
        return "READY";
    if (r.tskstat & TTS_WAI) {
        static const char *const w[15] = {"SLEEP",     "DELAYED",   "WAIT_SEM",  "WAIT_FLG", "WAIT_SDTQ",
                                          "WAIT_RDTQ", "WAIT_MBX",  "WAIT_MTX",  "WAIT_SMBF", "WAIT_RMBF",
                                          "WAIT_CAL",  "WAIT_ACP",  "WAIT_RDV",  "WAIT_MPF", "WAIT_MPL"};
        for (int b = 0; b < 15; b++)
            if (r.tskwait & (1u << b))
                return w[b];
    }
    if (r.tskstat & TTS_SUS)
        return "SUSPEND";
    if (r.tskstat & TTS_DMT)
        return "DORMANT";
    return nullptr;
}

// Tenths of the stack ever used: slices from the lowest address that still hold the fill
// pattern in their first word were never reached.
int stack_level(const T_RTSK_STK &s)
{
    if (s.stk == nullptr || s.stksz < 40)
        return 0;
    const UW slice = s.stksz / 10;
    int untouched = 0;
    for (int i = 0; i < 10; i++) {
        UW w;
        memcpy(&w, static_cast<const UB *>(s.stk) + i * slice, sizeof w);
        if (w != STACK_FILL)
            break;
        untouched++;
    }
    return 10 - untouched;
}

void list_tasks(zelqsh_env *env, bool stacks)
{
    zelqsh_printf(env, " ID  PRI      STAT ACT WUP SUS  %s\n",
                  stacks ? "  STKSIZE  STKUSED    STKPTR    STKADR  STKLVL" : "NAME");
    // Every id from 1 to the configured count, the last one included.
    for (UINT id = 1; id <= rtos_max_id(0); id++) {
        T_RTSK r;
        if (ref_tsk(static_cast<ID>(id), &r) != E_OK)
            continue;
        const char *st = state_text(r);
        if (st == nullptr)
            continue;
        if (!stacks) {
            const char *name = task_name_get(static_cast<ID>(id));
            zelqsh_printf(env, "%3d%5d%10s%4d%4d%4d  %s\n", static_cast<int>(id), r.tskpri, st, r.actcnt,
                          r.wupcnt, r.suscnt, name != nullptr ? name : "");
            continue;
        }
        T_RTSK_STK s{};
        ref_tsk_stk(static_cast<ID>(id), &s);
        const UW base = static_cast<UW>(reinterpret_cast<uintptr_t>(s.stk));
        const UW top = base + s.stksz;
        const UW sp = static_cast<UW>(reinterpret_cast<uintptr_t>(s.sp));
        const UW used = sp >= base && sp <= top ? top - sp : 0;
        zelqsh_printf(env, "%3d%5d%10s%4d%4d%4d   %8d %8d  %.8x  %.8x   %d/%d\n", static_cast<int>(id),
                      r.tskpri, st, r.actcnt, r.wupcnt, r.suscnt, static_cast<int>(s.stksz),
                      static_cast<int>(used), static_cast<unsigned>(sp), static_cast<unsigned>(top), stack_level(s), 10);
    }
}

void ps_usage(zelqsh_env *env, const char *name)
{
    zelqsh_printf(env, "Usage: %s [tsk|sem|flg|dtq|mbx|mtx|mpf|mpl|cyc|alm|os|map|mem_attrib]\n", name);
    zelqsh_printf(env, "       %s tskstk - Task stack info\n", name);
    zelqsh_printf(env, "       %s irq - IRQ info\n", name);
    zelqsh_printf(env, "       %s irq_reset - Reset IRQ statistics\n", name);
    zelqsh_printf(env, "       %s profile - profler result\n", name);
    zelqsh_printf(env, "       %s profile_reset - Reset profiler stats\n", name);
}

constexpr UW PS_IRQ_LINES = 127;   // lines 0-126 are listed
constexpr int IRQ_WORDS = 6;       // per line: line, installed, flags, enabled handlers, count

void list_irqs(zelqsh_env *env)
{
    UW *items = static_cast<UW *>(fw_malloc(sizeof(UW) * IRQ_WORDS * PS_IRQ_LINES));
    if (items == nullptr || irq_get_stats(0, PS_IRQ_LINES, items, static_cast<int>(PS_IRQ_LINES)) < 0) {
        zelqsh_printf(env, "irq statistics unavailable!\n");
        fw_free(items);
        return;
    }
    zelqsh_printf(env, " IRQ  FLAG  ACTIVE     COUNT\n");
    for (UW i = 0; i < PS_IRQ_LINES; i++) {
        const UW *l = items + IRQ_WORDS * i;
        if (l[1] != 0)
            zelqsh_printf(env, "%4d  0x%.2x%8d%10d\n", static_cast<int>(l[0]), static_cast<unsigned>(l[2]),
                          static_cast<int>(l[3]), static_cast<int>(l[5]));
    }
    fw_free(items);
}

// A task id typed on the console: a decimal number that fits a kernel id.
bool parse_tid(const char *s, ID *out)
{
    char *end = nullptr;
    const long v = strtol(s, &end, 10);
    if (end == s || v < -32768 || v > 32767)
        return false;
    *out = static_cast<ID>(v);
    return true;
}

int task_op(zelqsh_env *env, int argc, char **argv, bool suspend)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: %s [tid]\n", argv[0]);
        return -1;
    }
    ID tid = 0;
    if (!parse_tid(argv[1], &tid)) {
        zelqsh_printf(env, "%s: illegal ID!\n", argv[0]);
        return E_ID;
    }
    const ER er = suspend ? sus_tsk(tid) : rsm_tsk(tid);
    switch (er) {
    case E_OK: zelqsh_printf(env, suspend ? "%s: %d suspended\n" : "%s: %d resumed\n", argv[0], tid); break;
    case E_ID: zelqsh_printf(env, "%s: illegal ID!\n", argv[0]); break;
    case E_CTX:
        if (suspend)
            zelqsh_printf(env, "%s: context error!\n", argv[0]);
        break;
    case E_OBJ: zelqsh_printf(env, "%s: object state error!\n", argv[0]); break;
    case E_NOEXS: zelqsh_printf(env, "%s: does not exist!\n", argv[0]); break;
    case E_QOVR:
        if (suspend)
            zelqsh_printf(env, "%s: queue overflow!\n", argv[0]);
        break;
    default: break;
    }
    return er;
}

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

void print_duration(zelqsh_env *env, const char *label, UW ms)
{
    zelqsh_printf(env, "%s%8dm%2d.%.3ds\n", label, static_cast<int>(ms / 60000), static_cast<int>(ms % 60000 / 1000),
                  static_cast<int>(ms % 1000));
}

}  // namespace

extern "C" {

int cmd_nice(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "not implemented!\n");
    return -1;
}

int cmd_test(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "not implemented!\n");
    return -1;
}

int cmd_pref(zelqsh_env *, int, char **) { return 0; }

int cmd_sleep(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: %s [sec]\n", argv[0]);
        return -1;
    }
    const long s = atol(argv[1]);
    // Beyond the kernel's time-out range (a negative wait would never end).
    if (s < 0 || s > 0x7fffffffL / 1000) {
        zelqsh_printf(env, "%s: %s is out of range\n", argv[0], argv[1]);
        return -1;
    }
    zelqsh_delay(env, static_cast<UW>(s * 1000));
    return 0;
}

int cmd_suspend(zelqsh_env *env, int argc, char **argv) { return task_op(env, argc, argv, true); }
int cmd_resume(zelqsh_env *env, int argc, char **argv) { return task_op(env, argc, argv, false); }

int cmd_ps(zelqsh_env *env, int argc, char **argv)
{
    if (argc > 2) {
        ps_usage(env, argv[0]);
        return -1;
    }
    const char *what = argc == 2 ? argv[1] : "tsk";
    static const struct {
        const char *word;
        void (*fn)(void);
    } lists[] = {{"mpl", rtos_mpl_free_map}, {"umpl", rtos_mpl_used_map}, {"sem", rtos_list_sems},
                 {"flg", rtos_list_flgs},    {"dtq", rtos_list_dtqs},     {"mbx", rtos_list_mbxs},
                 {"mtx", rtos_list_mtxs},    {"mpf", rtos_list_mpfs},     {"cyc", rtos_list_cycs},
                 {"alm", rtos_list_alms},    {"os", rtos_list_all}};
    if (strcmp(what, "tsk") == 0 || strcmp(what, "tskstk") == 0) {
        list_tasks(env, strcmp(what, "tskstk") == 0);
        return 0;
    }
    for (const auto &l : lists)
        if (strcmp(what, l.word) == 0) {
            l.fn();
            return 0;
        }
    if (strcmp(what, "irq") == 0) {
        list_irqs(env);
        return 0;
    }
    if (strcmp(what, "irq_reset") == 0) {
        irq_reset_stats();
        return 0;
    }
    if (strcmp(what, "map") == 0) {
        mem_map_print(&mem_map_virtual);
        mem_map_print(&mem_map_physical);
        return 0;
    }
    if (strcmp(what, "mem_attrib") == 0) {
        mem_attrib_print(&mem_map_virtual);
        check_mem_attrib(&mem_map_virtual);
        return 0;
    }
    if (strcmp(what, "profile") == 0 || strcmp(what, "profile_reset") == 0) {
        // The kernel of this system keeps no CPU profile.
        zelqsh_printf(env, "%s %s: no CPU profiler on this system\n", argv[0], what);
        return -1;
    }
    ps_usage(env, argv[0]);
    return -2;
}

int cmd_time(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2) {
        zelqsh_printf(env, "Usage: %s [commands]\n", argv[0]);
        return -1;
    }
    zelqsh_env *job = zelqsh_job_create(env, nullptr);
    if (job == nullptr) {
        zelqsh_printf(env, "zelqsh: out of memory\n");
        return -2;
    }
    memcpy(job->cwd, env->cwd, sizeof job->cwd);
    job->argc = argc - 1 < ZELQSH_MAX_WORDS ? argc - 1 : ZELQSH_MAX_WORDS;
    for (int i = 0; i < job->argc; i++) {
        strncpy(job->args[i], argv[i + 1], ZELQSH_ARG_LEN - 1);
        job->args[i][ZELQSH_ARG_LEN - 1] = '\0';
    }
    const ID tid = static_cast<ID>(job->task_id);
    const UW t0 = now_ms();
    const UW c0 = task_stat_task_ms(tid, 0);
    zelqsh_job_start(job);
    for (;;) {
        T_RTSK r;
        if (ref_tsk(tid, &r) != E_OK || r.tskstat == TTS_DMT)
            break;
        dly_tsk(100);
    }
    const UW c1 = task_stat_task_ms(tid, 0);
    zelqsh_job_free(job);
    const UW t1 = now_ms();
    zelqsh_printf(env, "\n");
    print_duration(env, "real", t1 - t0);
    print_duration(env, "user", c1 - c0);
    return 0;
}

int cmd_trap(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: %s [res|pre|dat|und|swi|div0|fdiv0]\n", argv[0]);
        return -1;
    }
    const char *w = argv[1];
    if (str_casecmp(w, "res") == 0) {
        reinterpret_cast<void (*)(void)>(static_cast<uintptr_t>(0))();
    } else if (str_casecmp(w, "pre") == 0) {
        reinterpret_cast<void (*)(void)>(static_cast<uintptr_t>(0x20000000u))();
    } else if (str_casecmp(w, "dat") == 0) {
        *reinterpret_cast<volatile UB *>(static_cast<uintptr_t>(0x20000000u)) = 0;
    } else if (str_casecmp(w, "und") == 0) {
        __builtin_trap();
    } else if (str_casecmp(w, "swi") == 0) {
        cpu_swi();
    } else if (str_casecmp(w, "div0") != 0 && str_casecmp(w, "fdiv0") != 0) {
        zelqsh_printf(env, "Usage: %s [res|pre|dat|und|swi|div0|fdiv0]\n", argv[0]);
        return -2;
    }
    return 0;
}


int cmd_sysmon(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 2 && (strcmp(argv[1], "enable") == 0 || strcmp(argv[1], "disable") == 0)) {
        swdog_switch(strcmp(argv[1], "enable") == 0);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "stat") == 0) {
        swdog_state st{};
        swdog_get_state(&st);
        zelqsh_printf(env, "SYSMON:\n");
        zelqsh_printf(env, "enabled: %d\n", static_cast<int>(st.running));
        zelqsh_printf(env, "ms: %d\n", static_cast<int>(st.period));
        zelqsh_printf(env, "wdtsets: %d\n", static_cast<int>(st.ticks));
        zelqsh_printf(env, "dogs: # active enabled   barks       ms   ticks\n");
        for (int i = 0; i < SWDOG_DOGS; i++) {
            const swdog_dog &d = st.dog[i];
            zelqsh_printf(env, "     %2d", i);
            zelqsh_printf(env, "%6d %7d %7d %9d %7d\n", static_cast<int>(d.used), static_cast<int>(d.active),
                          static_cast<int>(d.feeds), static_cast<int>(d.timeout), static_cast<int>(d.elapsed));
        }
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "reboot_from") == 0) {
        // The board has no watchdog block whose reset-cause bit could be read: nothing to report
        // rather than a guess.
        zelqsh_printf(env, "%s: reboot_from: no watchdog reset cause on this board\n", argv[0]);
        return -1;
    }
    zelqsh_printf(env, "usage: %s [enable|disable|stat|reboot_from]\n", argv[0]);
    return -1;
}

int cmd_mesg(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 3) {
        const bool on = strcmp(argv[2], "on") == 0;
        if (!on && strcmp(argv[2], "off") != 0) {
            zelqsh_printf(env, "usage: %s [rtos|dsp] [on|off]\n", argv[0]);
            return -3;
        }
        if (strcmp(argv[1], "rtos") == 0) {
            on ? log_rtos_mesg_on() : log_rtos_mesg_off();
        } else if (strcmp(argv[1], "dsp") == 0) {
            on ? log_dsp_mesg_on() : log_dsp_mesg_off();
        } else {
            zelqsh_printf(env, "usage: %s [rtos|dsp] [on|off]\n", argv[0]);
            return -2;
        }
    } else if (argc != 1) {
        zelqsh_printf(env, "usage: %s [rtos|dsp] [on|off]\n", argv[0]);
        return -1;
    }
    int rtos = 0, dsp = 0;
    log_get_mesg_state(&rtos, &dsp);
    zelqsh_printf(env, "rtos mesg %s\n", rtos ? "enabled" : "disabled");
    zelqsh_printf(env, "dsp mesg %s\n", dsp ? "enabled" : "disabled");
    return 0;
}

int cmd_corefreq(zelqsh_env *env, int argc, char **argv)
{
    if (argc > 2) {
        zelqsh_printf(env, "Usage: %s [freq]!\n", argv[0]);
        return -1;
    }
    if (argc == 2) {
        UW hz = 0;
        const int rval = str_to_u32(argv[1], &hz);
        if (rval < 0)
            return rval;
        clk_set_core_freq(hz);   // a request: the core clock stays what the boot chain set
    }
    const UW core = clk_get_core_freq();
    zelqsh_printf(env, "core freq: %d\n", static_cast<int>(core));
    if (argc == 2)
        return 0;
    zelqsh_printf(env, "ahb freq:  %d\n", static_cast<int>(core));
    zelqsh_printf(env, "apb freq:  %d\n", static_cast<int>(clk_get_apb_freq()));
    zelqsh_printf(env, "arm  freq: %d\n", hal_get_arm_clock_freq());
    return 0;
}

int cmd_ver(zelqsh_env *env, int, char **)
{
    for (int i = 0; i < ver_count(); i++) {
        const char *name = ver_get_name(i);
        const char *build = name != nullptr ? ver_get_build(name) : nullptr;
        if (build == nullptr)
            continue;
        const char *rev = ver_get_revision(name), *br = ver_get_branch(name);
        zelqsh_printf(env, "%16s: %s\n", name, build);
        zelqsh_printf(env, "%16s  %s %16s\n", "", rev != nullptr ? rev : "", br != nullptr ? br : "");
    }
    return 0;
}

int cmd_yyinfo(zelqsh_env *env, int, char **)
{
    zelqsh_counters c{};
    zelqsh_get_counters(&c);
    zelqsh_printf(env, "cmd mallocs:\t%d\n", static_cast<int>(c.node_mallocs));
    zelqsh_printf(env, "cmd frees:\t%d\n", static_cast<int>(c.node_frees));
    zelqsh_printf(env, "env mallocs:\t%d\n", static_cast<int>(c.env_mallocs));
    zelqsh_printf(env, "env frees:\t%d\n", static_cast<int>(c.env_frees));
    zelqsh_printf(env, "pipe mallocs:\t%d\n", static_cast<int>(c.pipe_mallocs));
    zelqsh_printf(env, "pipe frees:\t%d\n", static_cast<int>(c.pipe_frees));
    zelqsh_printf(env, "file opens:\t%d\n", static_cast<int>(c.file_opens));
    zelqsh_printf(env, "file closes:\t%d\n", static_cast<int>(c.file_closes));
    return 0;
}

int cmd_reset(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 1) {
        zelqsh_printf(env, "usage: %s\n", argv[0]);
        return -1;
    }
    // Raw bytes to the terminal, past the line-feed translation.
    if ((env->io.out_flags & ZELQSH_IO_CONSOLE) && env->io.putc != nullptr) {
        auto raw = [env](const char *s, int n) {
            for (int i = 0; i < n; i++)
                env->io.putc(env->io.user, s[i], 0);
        };
        raw("          \x1b" "c", 12);
        for (int i = 0; i < 100; i++)
            raw("\r\n", 2);
        raw("\x1b" "c", 2);
    }
    return 0;
}

int cmd_reboot(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: reboot [yes]\n");
        return -1;
    }
    if (strcmp(argv[1], "yes") == 0) {
        zelqsh_printf(env, "rebooting...\r\n\r\n\r\n");
        zelqsh_flush(env);
        hal_reset_chip();
        // A chip reset does not come back: the reset service is missing or refused.
        zelqsh_printf(env, "reboot: the chip did not reset\n");
        return -1;
    }
    return 0;
}

int cmd_poweroff(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        zelqsh_printf(env, "Usage: poweroff [yes]\n");
        zelqsh_printf(env, "       poweroff test [arm_only/arm_3d]\n");
        zelqsh_printf(env, "       poweroff test pll [vout0/vout1/sdxc/sensor/audio/hdmi]\n");
        return -1;
    }
    if (strcmp(argv[1], "yes") == 0) {
        // The power-control block is not on this board yet: say so rather than pretend.
        zelqsh_printf(env, "%s: no power control on this board\n", argv[0]);
        return -1;
    }
    return 0;
}

}  // extern "C"
