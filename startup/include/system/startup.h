// The firmware's start-up: the reset entry, the kernel's static configuration, the two initial
// tasks and the system tick.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The reset entry: the boot loader passes the machine number and the address of the boot tag
// list in its second and third argument registers. On the host it returns once the kernel is
// configured; the harness then runs the board.
void zq4_reset_entry(uint32_t machine, uint32_t tag_list);

#define INIT_TASK_ID 1
#define MAIN_TASK_ID 2
// The value of the image-end marker that keeps the zero-initialised area over a reset.
#define ZQ4_MARKER_KEEP 0xcafecafeu

extern const T_KCFG zq4_kernel_config;

// Gives the system core the hardware watchdog and the processor's clock and cache helpers
// (core/hooks.h); the first step of the kernel's early hook. The file API follows at ff_init.
void core_services_install(void);

void init_task(VP_INT exinf);
void main_task(VP_INT exinf);
// The video-output layer in place of the DSP driver's own output set-up.
void startup_vout_init(void);

// System tick: timer 1 every millisecond, timer 2 every second.
void systick_init(void);
float systick_seconds(void);
uint32_t systick_seconds_count(void);

// The application test command "t app" brought into the firmware before the application starts
// (the application's main function registers it with app_shell_app_register).
void app_test_cmd_attach(void);
// "t rec", registered by the start-up (the recorder's shutter controller does not start at boot).
void rec_test_cmd_register(void);

// 1 once main_task has run every step (just before it ends itself).
int main_task_finished(void);

#ifdef __cplusplus
}
#endif
