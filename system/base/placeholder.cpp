// Stand-ins for the system core's services that are not built yet. Each notes its call in the
// start-up log and does only what its callers rely on; none reports a success it did not have.
// The issues that build these services replace this file.
#include <stdio.h>
#include <string.h>

#include <itron.h>
#include <zq4/io.h>
#include <zq4/regs/clock.h>
#include <zq4/regs/uart.h>

#include "system/services.h"
#include "system/startlog.h"

extern "C" {
extern char __zq4_fw_data_start[];
extern char __zq4_fw_bss_end[];
}

namespace {

// Critical section usable from a task and from a handler.
struct cpu_lock_guard {
    bool task, was_locked;
    cpu_lock_guard() : task(!sns_ctx()), was_locked(sns_loc())
    {
        if (!was_locked)
            task ? loc_cpu() : iloc_cpu();
    }
    ~cpu_lock_guard()
    {
        if (!was_locked)
            task ? unl_cpu() : iunl_cpu();
    }
};

uint32_t addr_of(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Print: until the log ring and its daemon exist, a line goes straight to UART 0, polled.

namespace {

char log_line[1024];

// The transmitter is given a generous bound so that a dead UART cannot hang the caller.
constexpr uint32_t UART_POLL_LIMIT = 1000000;

void uart0_put(char c)
{
    for (uint32_t n = 0; n < UART_POLL_LIMIT; n++)
        if (readl(UART0_BASE + UART_LSR) & UART_LSR_TEMT)
            break;
    writel(UART0_BASE + UART_THR, static_cast<uint8_t>(c));
}

int log_emit(const char *prefix, const char *fmt, va_list ap)
{
    cpu_lock_guard lock;
    int n = vsnprintf(log_line, sizeof log_line, fmt, ap);
    if (n < 0)
        n = 0;
    if (n > static_cast<int>(sizeof log_line) - 1)
        n = sizeof log_line - 1;
    for (const char *p = prefix; *p != '\0'; p++)
        uart0_put(*p);
    for (int i = 0; i < n; i++)
        uart0_put(log_line[i]);
    if (prefix[0] != '\0')
        for (const char *p = "\x1b[0m"; *p != '\0'; p++)
            uart0_put(*p);
    uart0_put('\r');
    uart0_put('\n');
    return n;
}

}  // namespace

extern "C" int log_vprintf(const char *fmt, va_list ap) { return log_emit("", fmt, ap); }

extern "C" int log_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = log_emit("", fmt, ap);
    va_end(ap);
    return n;
}

extern "C" int log_printf_color(int colour, const char *fmt, ...)
{
    static const char *const esc[6] = {"", "\x1b[0;31m", "\x1b[0;32m", "\x1b[0;33m", "\x1b[0;34m",
                                       "\x1b[0;35m"};
    va_list ap;
    va_start(ap, fmt);
    const int n = log_emit(colour >= 1 && colour <= 5 ? esc[colour] : "", fmt, ap);
    va_end(ap);
    return n;
}

// Every line is on the wire when log_printf returns: nothing is pending.
extern "C" void log_flush(void) {}

// ---------------------------------------------------------------------------------------------
// OS layer and system events.

extern "C" int task_name_set(ID tskid, const char *name)
{
    startlog_add("task_name_set");
    if (name == nullptr)
        return 0;
    if (tskid == TSK_SELF && get_tid(&tskid) != E_OK)
        return -1;
    kernel_set_task_name(tskid, name);   // the trace and the kernel listings show it
    return 0;
}

// The name table is not kept yet: every task reads as unnamed.
extern "C" const char *task_name_get(ID) { return "?"; }

extern "C" void task_name_clear_all(void) { startlog_add("task_name_clear_all"); }
extern "C" void task_stat_init(void) { startlog_add("task_stat_init"); }
extern "C" void abs_fine_time_init(void) { startlog_add("abs_fine_time_init"); }

extern "C" int sys_event_init(void)
{
    startlog_add("sys_event_init");
    return -1;
}

extern "C" int key_filter_set_repeat(uint32_t)
{
    startlog_add("key_filter_set_repeat");
    return -1;
}

// The OS-layer heap has no room for a stack (see abs_heap_init), so no task can be created.
extern "C" ER_ID abs_cre_tsk(int, void (*)(VP_INT), PRI, SIZE)
{
    startlog_add("abs_cre_tsk");
    return -1;
}

extern "C" int abs_act_tsk(ID tskid)
{
    startlog_add("abs_act_tsk");
    return act_tsk(tskid) == E_OK ? 0 : -100;
}

// ---------------------------------------------------------------------------------------------
// Memory.

mem_map_t mem_map;

namespace {

ID system_pool_ids[11];

void region_set(mem_region *r, uint32_t start, uint32_t end)
{
    r->start = start;
    r->end = end;
    r->size = end - start + 1;
}

}  // namespace

// Pools 1 and 2 over the cached and non-cached heaps of the memory map; the per-purpose pools
// come with the real memory layer.
extern "C" int mpl_create_system_pools(const mem_map_t *map)
{
    startlog_add("mpl_create_system_pools");
    if (map->cached_heap.size == 0 || map->noncached_heap.size == 0)
        return -1;
    const T_CMPL cached = {TA_NULL, map->cached_heap.size,
                           reinterpret_cast<VP>(static_cast<uintptr_t>(map->cached_heap.start))};
    const T_CMPL noncached = {TA_NULL, map->noncached_heap.size,
                              reinterpret_cast<VP>(static_cast<uintptr_t>(map->noncached_heap.start))};
    if (cre_mpl(1, &cached) != E_OK || cre_mpl(2, &noncached) != E_OK)
        return -1;
    system_pool_ids[2] = 1;
    system_pool_ids[3] = 2;
    return 0;
}

extern "C" ID mpl_get_id(int index)
{
    return index >= 0 && index < 11 ? system_pool_ids[index] : 0;
}

// The OS-layer heap's configured regions are too small for any request; its queues get no
// storage, and the heap reports that.
extern "C" int abs_heap_init(void)
{
    startlog_add("abs_heap_init");
    return -100;
}

// ---------------------------------------------------------------------------------------------
// Exceptions: a CPU exception ends the system.

extern "C" void fp_trap_init(void) { startlog_add("fp_trap_init"); }

namespace {

[[noreturn]] void exc_stop(const char *what)
{
    log_printf("%s exception", what);
    kernel_panic(what);
    for (;;) {
    }
}

}  // namespace

extern "C" void exc_reset_handler(EXCNO) { exc_stop("reset"); }
extern "C" void exc_undef_handler(EXCNO) { exc_stop("undefined instruction"); }
extern "C" void exc_swi_handler(EXCNO) { exc_stop("software interrupt"); }
extern "C" void exc_pabort_handler(EXCNO) { exc_stop("prefetch abort"); }
extern "C" void exc_dabort_handler(EXCNO) { exc_stop("data abort"); }
extern "C" void exc_reserved_handler(EXCNO) { exc_stop("reserved"); }

// ---------------------------------------------------------------------------------------------
// MMU and caches: the page tables come later; the memory map is filled now, since the memory
// pools are carved from it.

extern "C" void mmu_init(void)
{
    startlog_add("mmu_init");
    mem_map_t &m = mem_map;
    memset(&m, 0, sizeof m);
    region_set(&m.fios_dma, 0xc0000000u, 0xc007ffffu);
    m.rtos_start = 0xc0100000u;
    m.rtos_writable = addr_of(__zq4_fw_data_start);
    m.rtos_end = addr_of(__zq4_fw_bss_end) - 1;
    m.rtos_size = m.rtos_end - m.rtos_start + 1;
    region_set(&m.cached_heap, (m.rtos_end + 1 + 4096) & ~0xfffu, 0xc30f7fffu);
    region_set(&m.noncached_heap, 0xc30f8000u, 0xc3147fffu);
    region_set(&m.ramdisk, 0xc3148000u, 0xc3147fffu);
    region_set(&m.audio, 0xc3148000u, 0xc326ffffu);
    region_set(&m.iq, 0xc3270000u, 0xc326ffffu);
    region_set(&m.osd, 0xc3270000u, 0xc397ffffu);
    region_set(&m.bits_fifo, 0xc3980000u, 0xc7dfffffu);
    region_set(&m.ucode, 0xc7e00000u, 0xc82fffffu);
    region_set(&m.dsp_bat, 0xc8300000u, 0xc82fffffu);
    region_set(&m.dsp, 0xc8300000u, 0xcfffffffu);
    region_set(&m.cached_heap2, 0xd0000000u, 0xcfffffffu);
    m.noncached_heap2 = {0xd0000000u, 0xd0000000u, 0};
    m.linux_area = {0, 0xffffffffu, 0};
    m.total = 0x10000000u;
}

extern "C" void cpu_cache_info_read(void) { startlog_add("cpu_cache_info_read"); }
extern "C" void cpu_cache_info_print(void) { startlog_add("cpu_cache_info_print"); }
extern "C" void mem_map_print(const mem_map_t *) { startlog_add("mem_map_print"); }

// The host build keeps no per-task processor state to mask: nothing changes.
extern "C" uint32_t arm_irqonly_mask(void)
{
    startlog_add("arm_irqonly_mask");
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Hardware-abstraction gate: the simulated board carries no abstraction image, so the image
// stays unattached and the clock queries fall back to the board's clocks.

extern "C" void hal_attach(void) { startlog_add("hal_attach"); }
extern "C" int hal_attached(void) { return 0; }

// Does nothing while the image is not attached.
extern "C" void hal_set_dram_priority(void) { startlog_add("hal_set_dram_priority"); }

extern "C" void clk_init(void) { startlog_add("clk_init"); }

// Without the image the core clock comes from the PLL registers, which the board does not model
// yet: its fixed APB clock is half the core clock.
extern "C" uint32_t clk_get_core_freq(void) { return 2 * ZQ4_APB_CLOCK_HZ; }
extern "C" uint32_t clk_get_apb_freq(void) { return clk_get_core_freq() / 2; }

extern "C" int hal_set_usb_port1_state2(void)
{
    startlog_add("hal_set_usb_port1_state2");
    return -1;   // the service needs the image
}

// ---------------------------------------------------------------------------------------------
// Version registry, software watchdog, test commands, utilities.

extern "C" void ver_fill(void) { startlog_add("ver_fill"); }
extern "C" const char *ver_get_branch(const char *) { return "unknown"; }
extern "C" const char *ver_get_revision(const char *) { return "unknown"; }
extern "C" const char *ver_get_build(const char *) { return "unknown"; }
extern "C" void swdog_init(void) { startlog_add("swdog_init"); }
extern "C" void test_cmd_link_static(void) { startlog_add("test_cmd_link_static"); }
extern "C" void util_startup_done_set(void) { startlog_add("util_startup_done_set"); }

// ---------------------------------------------------------------------------------------------
// Device framework and host agent.

uint32_t msg_console_block[4];

extern "C" int msg_service_init(void)
{
    startlog_add("msg_service_init");
    return -1;   // no host link
}

// The agent's service tasks: never created (see abs_cre_tsk), so never run.
extern "C" void msg_receiver_task(VP_INT) { ext_tsk(); }
extern "C" void dbg_service_task(VP_INT) { ext_tsk(); }
extern "C" void dbg_worker_task(VP_INT) { ext_tsk(); }
extern "C" void brs_service_task(VP_INT) { ext_tsk(); }
extern "C" void vtty_agent_task(VP_INT) { ext_tsk(); }

extern "C" int vtty_console_init(void)
{
    startlog_add("vtty_console_init");
    return -1;
}

extern "C" int dev_vtty_register(void)
{
    startlog_add("dev_vtty_register");
    return -1;
}

extern "C" int dev_syscall_init(void)
{
    startlog_add("dev_syscall_init");
    return -1;
}

extern "C" int dev_stdio_open(void)
{
    startlog_add("dev_stdio_open");
    return -1;
}

extern "C" int dev_serial_register(void)
{
    startlog_add("dev_serial_register");
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Message queues and the Message Manager.

// No queue records yet: every creation fails with identifier 0.
extern "C" ID mq_cre(uint32_t)
{
    startlog_add("mq_cre");
    return 0;
}

static_assert(sizeof(mw_msgmgr_listener) == 12, "listener record is 12 bytes");

namespace {

mw_msgmgr_listener *msgmgr_listeners[8];
uint32_t msgmgr_listener_n;

}  // namespace

extern "C" int mw_msgmgr_init(void)
{
    startlog_add("mw_msgmgr_init");
    msgmgr_listener_n = 0;
    return -1;   // no task delivers messages yet
}

extern "C" int mw_msgmgr_add_listener(mw_msgmgr_listener *listener)
{
    startlog_add("mw_msgmgr_add_listener");
    if (msgmgr_listener_n >= 8) {
        log_printf("Message Manager already have too many listeners");
        return -1;
    }
    msgmgr_listeners[msgmgr_listener_n] = listener;
    return static_cast<int>(msgmgr_listener_n++);
}

extern "C" uint32_t mw_msgmgr_listener_count(void) { return msgmgr_listener_n; }

extern "C" const mw_msgmgr_listener *mw_msgmgr_listener_get(uint32_t i)
{
    return i < msgmgr_listener_n ? msgmgr_listeners[i] : nullptr;
}
