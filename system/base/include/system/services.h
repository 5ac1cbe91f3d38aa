// Entry points of the system services that are not built yet (exceptions, MMU and caches, the
// hardware-abstraction gate, the device framework and host agent), as the start-up and the
// other subsystems call them. Stand-ins in placeholder.cpp: each does only what its callers rely on. The OS layer, memory, print,
// version and utility services are in the system core (core/*.h).
#pragma once

#include <stdint.h>

#include <core/mem_map.h>
#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- exceptions ----
void fp_trap_init(void);
void exc_reset_handler(EXCNO exc);
void exc_undef_handler(EXCNO exc);
void exc_swi_handler(EXCNO exc);
void exc_pabort_handler(EXCNO exc);
void exc_dabort_handler(EXCNO exc);
void exc_reserved_handler(EXCNO exc);

// ---- MMU, caches, processor state ----
// The virtual memory map, filled by mmu_init; every reader uses it.
extern mem_map_t mem_map_virtual;
void mmu_init(void);
void cpu_cache_info_read(void);
void cpu_cache_info_print(void);
void mem_map_print(const mem_map_t *map);
uint32_t arm_irqonly_mask(void);

// ---- hardware-abstraction gate and clocks ----
void hal_attach(void);
int hal_attached(void);
void hal_set_dram_priority(void);
void clk_init(void);
UW clk_get_core_freq(void);
UW clk_get_apb_freq(void);
int hal_set_usb_port1_state2(void);

// ---- device framework, host agent ----
// The console service block: its first word is cleared at start.
extern uint32_t msg_console_block[4];
int msg_service_init(void);
void msg_receiver_task(VP_INT arg);
void dbg_service_task(VP_INT arg);
void dbg_worker_task(VP_INT arg);
void brs_service_task(VP_INT arg);
void vtty_agent_task(VP_INT arg);
int vtty_console_init(void);
int dev_vtty_register(void);
int dev_syscall_init(void);
int dev_stdio_open(void);
int dev_serial_register(void);

#ifdef __cplusplus
}
#endif
