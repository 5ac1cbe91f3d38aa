// Stand-ins for the system services that are not built yet (exceptions, MMU and memory map,
// hardware-abstraction gate, device framework and host agent). Each does only what its callers
// rely on; none reports a success it did not have. The issues that build these services replace this file.
#include <string.h>

#include <core/print.h>
#include <itron.h>
#include <zq4/regs/clock.h>

#include "system/services.h"
#include <core/ext.h>

extern "C" {
extern char __zq4_fw_data_start[];
extern char __zq4_fw_bss_end[];
}

namespace {

uint32_t addr_of(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Exceptions: a CPU exception ends the system.

extern "C" void fp_trap_init(void) {}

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

mem_map_t mem_map_virtual;

namespace {

void region_set(mem_region *r, uint32_t start, uint32_t end)
{
    r->start = start;
    r->end = end;
    r->size = end - start + 1;
}

}  // namespace

extern "C" void mmu_init(void)
{
    mem_map_t &m = mem_map_virtual;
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

extern "C" void cpu_cache_info_read(void) {}
extern "C" void cpu_cache_info_print(void) {}
extern "C" void mem_map_print(const mem_map_t *) {}

// The host build keeps no per-task processor state to mask: nothing changes.
extern "C" uint32_t arm_irqonly_mask(void)
{
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Hardware-abstraction gate: the simulated board carries no abstraction image, so the image
// stays unattached and the clock queries fall back to the board's clocks.

extern "C" void hal_attach(void) {}
extern "C" int hal_attached(void) { return 0; }

// Does nothing while the image is not attached.
extern "C" void hal_set_dram_priority(void) {}

extern "C" void clk_init(void) {}

// Without the image the core clock comes from the PLL registers, which the board does not model
// yet: its fixed APB clock is half the core clock.
extern "C" UW clk_get_core_freq(void) { return 2 * ZQ4_APB_CLOCK_HZ; }
extern "C" UW clk_get_apb_freq(void) { return clk_get_core_freq() / 2; }

extern "C" int hal_set_usb_port1_state2(void)
{
    return -1;   // the service needs the image
}

// ---------------------------------------------------------------------------------------------
// Device framework and host agent.

uint32_t msg_console_block[4];

extern "C" int msg_service_init(void)
{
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
    return -1;
}

extern "C" int dev_vtty_register(void)
{
    return -1;
}

extern "C" int dev_syscall_init(void)
{
    return -1;
}

extern "C" int dev_stdio_open(void)
{
    return -1;
}

extern "C" int dev_serial_register(void)
{
    return -1;
}

// Caches: the host's memory is coherent with the simulated devices; nothing to invalidate.
extern "C" void cache_inv_d_range(const void *, UW) {}
