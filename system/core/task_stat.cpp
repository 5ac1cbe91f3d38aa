// Per-task and per-interrupt-line run-time statistics, fed by the kernel's dispatcher and
// interrupt hooks. The hooks run without a lock (the dispatcher and the interrupt path do not
// interleave); printing works on a snapshot.
#include <string.h>

#include "core/os.h"
#include "core/print.h"
#include "hooks_internal.h"
#include "zq4/io.h"

namespace {

// Charges elapsed milliseconds to the running task and timer ticks to interrupt lines. A task
// switch closes the old task's slice and opens the next one. A counted interrupt closes the slice
// on entry and opens a new one on leaving, so its time is not charged to the task; last_switch_ms
// at 0 means no slice is open. task_stat_init has to come first, since it sets the tick scale and
// installs the hooks. Printing reads the copy in g_snap.
task_stat g_live;
task_stat g_snap;

// Hardware timer 2: a down-counter that reloads every second at the APB clock.
constexpr UW timer2_count_reg = 0xf100b010u;
UW g_timer2_reload;

UW now_ms() {
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

void add64(UW pair[2], UW v) {
    // An unsigned wrap signals the carry: 0xfffffff0 + 0x20 gives 0x10, less than the old low
    // word, so the high word in pair[0] goes up by one.
    UW lo = pair[1] + v;
    if (lo < pair[1])
        pair[0]++;
    pair[1] = lo;
}

void charge_running(UW now) {
    if (g_live.last_switch_ms != 0 && g_live.cur_tid < TASK_STAT_TASKS)
        add64(g_live.task_time[g_live.cur_tid], now - g_live.last_switch_ms);
}

void set_timer_factors() {
    const core_cpu_ops *cpu = core::cpu_ops();
    UW apb = cpu && cpu->apb_freq ? cpu->apb_freq() : 0;
    UW mhz = apb / 1000000u;
    g_timer2_reload = apb;
    // At 150 MHz a tick lasts 6.667 ns, cut to 6 here, and factor becomes 6.667 / 6 x 1.024, about
    // 1.138. With no clock rate, or one below 1 MHz, both stay 0 and line times print as 0.
    g_live.ns_per_tick = mhz ? 1000u / mhz : 0;
    // Corrects both the whole-nanosecond cut of ns_per_tick and the division by 1024 of the
    // interrupt sums, so that sum x factor / 1000 is milliseconds.
    float exact = mhz ? 1000.0f / (static_cast<float>(apb) / 1000000.0f) : 0.0f;
    g_live.factor = g_live.ns_per_tick ? exact / static_cast<float>(g_live.ns_per_tick) * 1.024f : 0.0f;
}

void start_counting() {
    SYSTIM t{};
    get_tim(&t);
    g_live.start_hi = t.utime;
    g_live.start_lo = t.ltime;
}

bool listed_state(STAT s) {
    return s == TTS_RUN || s == TTS_RDY || s == TTS_WAI || s == TTS_SUS || s == TTS_WAS;
}

}  // namespace

extern "C" {

void task_stat_switch_hook(ID tskid) {
    UW now = now_ms();
    charge_running(now);
    g_live.cur_tid = static_cast<UW>(tskid);
    g_live.last_switch_ms = now;
}

void task_stat_int_enter(INHNO line) {
    if (line >= TASK_STAT_LINES || (line >= 12 && line <= 14))
        return;
    task_stat_line &l = g_live.line[line];
    l.calls++;
    charge_running(now_ms());
    g_live.last_switch_ms = 0;
    l.entry_count = readl(timer2_count_reg);
}

void task_stat_int_leave(INHNO line) {
    // Has to skip the same lines as the entry hook, or ticks would be measured from an entry_count
    // that was not taken.
    if (line >= TASK_STAT_LINES || (line >= 12 && line <= 14))
        return;
    task_stat_line &l = g_live.line[line];
    UW cur = readl(timer2_count_reg);
    // The counter runs down, so a reading above the entry value means it reloaded. With reload
    // 1000, entry 5 and now 998, that is 1000 - 998 + 5 + 1 = 8 ticks. The sum covers one reload
    // at most.
    UW ticks = l.entry_count >= cur ? l.entry_count - cur : g_timer2_reload - cur + l.entry_count + 1;
    UW add = static_cast<UW>(static_cast<uint64_t>(ticks) * g_live.ns_per_tick / 1024u);
    UW pair[2] = {l.time_hi, l.time_lo};
    add64(pair, add);
    l.time_hi = pair[0];
    l.time_lo = pair[1];
    g_live.last_switch_ms = now_ms();
}

void task_stat_init(void) {
    memset(&g_live, 0, sizeof g_live);
    start_counting();
    set_timer_factors();
    ID self = 0;
    if (get_tid(&self) == E_OK) {
        g_live.cur_tid = static_cast<UW>(self);
        g_live.last_switch_ms = now_ms();
    }
    // Installed last, so that the first hook call finds the table cleared, the scale set and the
    // current task known.
    kernel_set_switch_hook(task_stat_switch_hook);
    kernel_set_int_hooks(task_stat_int_enter, task_stat_int_leave);
}

void task_stat_reset(void) {
    memset(g_live.task_time, 0, sizeof g_live.task_time);
    for (task_stat_line &l : g_live.line) {
        l.time_hi = l.time_lo = 0;
        l.calls = 0;
    }
    set_timer_factors();
    start_counting();
}

void task_stat_snapshot(void) {
    // Locks only from a task that does not hold the CPU lock yet, and unlocks only what it locked,
    // so a caller's own lock survives.
    bool lock = !sns_ctx() && !sns_loc() && loc_cpu() == E_OK;
    memcpy(&g_snap, &g_live, sizeof g_snap);
    if (lock)
        unl_cpu();
}

UW task_stat_task_ms(ID tskid, int snapshot) {
    if (tskid < 0 || tskid >= TASK_STAT_TASKS)
        return 0;
    // Low word only, in milliseconds. A live reading leaves out the slice still open, which is
    // added at the next switch or counted interrupt.
    return (snapshot ? g_snap : g_live).task_time[tskid][1];
}

UW task_stat_line_time(INHNO line, int snapshot) {
    return line < TASK_STAT_LINES ? (snapshot ? g_snap : g_live).line[line].time_lo : 0;
}

UW task_stat_line_count(INHNO line, int snapshot) {
    return line < TASK_STAT_LINES ? (snapshot ? g_snap : g_live).line[line].calls : 0;
}

UW task_stat_elapsed_ms(void) { return now_ms() - g_live.start_lo; }

int task_stat_print(void) {
    task_stat_snapshot();
    log_printf("----- Task Statistics -----");
    log_printf(" ID      TIME    NAME");
    UW total = 0;
    for (ID id = 1; id <= 96; id++) {
        T_RTSK r{};
        if (ref_tsk(id, &r) != E_OK || !listed_state(r.tskstat))
            continue;
        UW ms = g_snap.task_time[id][1];
        total += ms;
        log_printf("%3d%10d    %s", id, static_cast<int>(ms), task_name_get(id));
    }
    log_printf("\nAll tasks totally take %3d msecs\n", static_cast<int>(total));
    log_printf("----- ISR Statistics -----");
    log_printf(" ID      TIME     COUNT");
    for (INHNO line = 1; line <= 127; line++) {
        const task_stat_line &l = g_snap.line[line];
        if (l.calls == 0)
            continue;
        int ms = static_cast<int>(static_cast<float>(l.time_lo) * g_snap.factor / 1000.0f);
        log_printf("%3d%10d%10d", static_cast<int>(line), ms, static_cast<int>(l.calls));
    }
    return 0;
}

}  // extern "C"
