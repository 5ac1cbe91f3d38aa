// Entry points of the system core's services (OS layer, memory, print, exceptions, MMU, the
// hardware-abstraction gate, version registry and utilities, the device framework, the host
// agent, message queues and the Message Manager) as the start-up and the other subsystems call
// them. Those not built yet are stand-ins in placeholder.cpp: each notes its call in the
// start-up log and does only what its callers rely on.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- OS layer, task names, statistics, system events ----
int task_name_set(ID tskid, const char *name);
const char *task_name_get(ID tskid);
void task_name_clear_all(void);
void task_stat_init(void);
void abs_fine_time_init(void);
int sys_event_init(void);
int key_filter_set_repeat(uint32_t ms);
ER_ID abs_cre_tsk(int start, void (*entry)(VP_INT), PRI pri, SIZE stksz);
int abs_act_tsk(ID tskid);

// ---- memory ----
typedef struct mem_region {
    uint32_t start, end, size;
} mem_region;

// The DRAM map: fifteen regions, the second with the start of the image's writable data.
typedef struct mem_map_t {
    mem_region fios_dma;
    uint32_t rtos_start, rtos_writable, rtos_end, rtos_size;
    mem_region cached_heap, noncached_heap, ramdisk, audio, iq, osd, bits_fifo, ucode, dsp_bat,
        dsp, cached_heap2, noncached_heap2, linux_area;
    uint32_t total;
} mem_map_t;

extern mem_map_t mem_map;

int mpl_create_system_pools(const mem_map_t *map);
ID mpl_get_id(int index);
int abs_heap_init(void);

// ---- print and log ----
int log_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int log_printf_color(int colour, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int log_vprintf(const char *fmt, va_list ap);
void log_flush(void);

// ---- exceptions ----
void fp_trap_init(void);
void exc_reset_handler(EXCNO exc);
void exc_undef_handler(EXCNO exc);
void exc_swi_handler(EXCNO exc);
void exc_pabort_handler(EXCNO exc);
void exc_dabort_handler(EXCNO exc);
void exc_reserved_handler(EXCNO exc);

// ---- MMU, caches, processor state ----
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
uint32_t clk_get_core_freq(void);
uint32_t clk_get_apb_freq(void);
int hal_set_usb_port1_state2(void);

// ---- version registry, software watchdog, utilities ----
void ver_fill(void);
const char *ver_get_branch(const char *name);
const char *ver_get_revision(const char *name);
const char *ver_get_build(const char *name);
void swdog_init(void);
void test_cmd_link_static(void);
void util_startup_done_set(void);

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

// ---- message queues and the Message Manager ----
struct mq_msg;
ID mq_cre(uint32_t capacity);

typedef struct mw_msgmgr_listener {
    UB version;        // 1 or 2
    UB group;          // 0xFF any
    UH sub_mask;       // 0xFFFF any
    void (*callback1)(uint32_t id, uint32_t p1, uint32_t p2);
    int (*callback2)(struct mq_msg *blk);
} mw_msgmgr_listener;

int mw_msgmgr_init(void);
int mw_msgmgr_add_listener(mw_msgmgr_listener *listener);
// The listeners added so far, for listings and tests.
uint32_t mw_msgmgr_listener_count(void);
const mw_msgmgr_listener *mw_msgmgr_listener_get(uint32_t i);

#ifdef __cplusplus
}
#endif
