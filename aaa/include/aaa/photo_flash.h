// The photo flash and the snapshot timers: the flash configuration, the strength and time
// computations of the pre-flash and the main flash (a pin-pattern waveform or a timed pulse),
// the hook table of the VDSP frame monitor, the busy waits on hardware timer 3, the mechanical
// shutter (hardware timer 6) and strobe (hardware timer 7) timers, and the still-capture flow's
// messages to the recorder. This camera has no flash pin: the fire functions print so and
// answer -1, while the computations run for their callers.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The recorder's commands the still-capture flow sends (VQP_recorder_cmd).
#define REC_STILL_STAGE_CMD 0xba00112fu    // {stage, argument}: the capture's stage marks
#define REC_STILL_RAWCAP_CMD 0xba001131u   // {descriptor, stage}: a raw-capture buffer assigned

#define FLASH_STRENGTH_MAX 96u
#define FLASH_WIDTH_ENTRIES 256u
#define FLASH_DIVISORS 13u
#define FLASH_WAVE_CHANNEL 2u   // the pin-pattern unit of the flash
#define FLASH_WAVE_SLOT 4u
#define FLASH_BASE_CLOCK 24000000u
#define FLASH_TIMER_IRQ 14u     // hardware timer 3's line
#define FLASH_HOOKS 4u

enum { MSH_TIMER_SHUTTER = 1, MSH_TIMER_STROBE = 2 };
#define MSH_HWTIMER_SHUTTER 6u
#define MSH_HWTIMER_STROBE 7u

// The flash configuration (22 bytes).
typedef struct flash_cfg {
    UH main_index, pre_index, mode;
    UH more[6];
    UH pre_wave, main_wave;   // 1: driven by the pin-pattern channel, else by a timed pulse
} flash_cfg;

// What the flash channel was last programmed with.
typedef struct flash_wave_rec {
    UW channel, slot;
    UW pattern_lo, pattern_hi;
    UW length;    // pattern bits
    UW divider;   // 24 MHz / the clock
    UW count;     // times programmed
} flash_wave_rec;

typedef struct flash_hook {
    void (*event1)(void);
    UW enable1;
    void (*event2)(void);
    UW enable2;
} flash_hook;

void flash_init(void);
int flash_strobe_control(UW on);
int flash_fire(UW on);
int flash_fire_pre(UW on);
int flash_set_led_flash(void);
UW flash_get_pulse_width(UW strength);
int flash_setup_main_pulse(UW strength);
int flash_setup_pre_pulse(UW strength);
int flash_setup_main_time(UW ms);
int flash_setup_pre_time(UW ms);
void flash_get_cfg(flash_cfg *out);
void flash_set_cfg(const flash_cfg *in);
void flash_set_mode(UH mode);
void flash_pulse_ticks(UW us);
UW flash_get_pulse_ticks(void);   // the stored pulse length in timer ticks
UW flash_get_pulse_us(void);      // the stored pulse width in microseconds
void flash_delay_us(UW us);
void flash_wait_timer(void);
void flash_get_wave(flash_wave_rec *out);
// The flash's ready status (1 charged); with no flash pin 0 unless the board gives one.
UW flash_get_ready(void);
void flash_set_ready_source(UW (*fn)(void));
// A strobe the board gives in place of the missing pin (the simulator's fake flash); null: none.
void flash_set_strobe_sink(void (*fn)(UW on));
int flash_hook_register(const flash_hook *h);
int flash_hook_unregister(const flash_hook *h);
int flash_hook_run(UW event);

int msh_hwtmr_open(UW type, UW period_us, void (*handler)(void));
int msh_hwtmr_close(UW type);
int msh_hwtmr_enable(UW type);
int msh_hwtmr_disable(UW type);
// The handlers the still capture opens the two timers with.
void msh_shutter_timer_handler(void);
void msh_strobe_timer_handler(void);
// The shutter controller: flag bit 1 keeps the timers stopped; the strobe timer starts too when
// armed. Stop: with flag bit 0 and (a == 0 or flag bit 2) timer 6 is given back.
void msh_ctrl_arm_strobe(UW armed);
void msh_ctrl_start(UW flags);
void msh_ctrl_stop(UW a, UW flags);

int rec_msg_post(UW cmd, UW p1, UW p2);
int rec_still_notify(UW stage, UW arg);
int rec_still_assign_rawcap(UW descriptor, UW stage);
void msh_dbg_printf(UW level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

void flash_forget(void);   // everything back to power-on (tests)

#ifdef __cplusplus
}
#endif
