// The software timers of raw capture: eight {start count, length} entries on hardware timer 3,
// which is loaded with 0xffffffff and counts down freely at the APB clock; its count register is
// the time base of the exposure, shutter and strobe timing.
#pragma once

#include <itron.h>

enum raw_cap_tmr_idx {
    FLASH_TIMER_IDX,
    M_SHUTTER_TIMER_IDX,
    M_SHUTTER_EXP_TIMER_IDX,
    SENSOR_START_TIMER_IDX,
    SENSOR_SPARE_INTERVAL_IDX,
    SENSOR_SSG_EXEC_DELAY_IDX,
    RAW_CAP_TMR_ENTRIES = 8,
};

struct raw_cap_tmr {
    UW start;   // count register value when the timer started
    UW ticks;   // length in ticks
    UW us;      // length in us
};

constexpr UW RAW_CAP_TMR_SPIN_US = 5000;    // timers up to this long are spun entirely
constexpr UW RAW_CAP_TMR_SLEEP_US = 2500;   // a longer one sleeps first when more than this remains
constexpr UW RAW_CAP_FLASH_DFLT_US = 30;

// Loads timer 3 with 0xffffffff and starts it; the first call clears the table, computes the
// ticks per us and sets FLASH_TIMER_IDX to 30 us.
void raw_cap_tmr_begin(void);
UW raw_cap_tmr_ticks_per_us(void);
UW raw_cap_tmr_now(void);
int raw_cap_tmr_setup(int index, UW us);
int raw_cap_tmr_start(int index);
int raw_cap_tmr_wait(int index);
int raw_cap_tmr_chain(int dst, int src);
int raw_cap_tmr_consume(int index, UW ticks);
const raw_cap_tmr *raw_cap_tmr_get(int index);
// Spins until timer 3's count has passed `target` (through a wrap of the count register).
void raw_cap_tmr_spin_until(UW target);
// Forgets the table and the tick rate (a new firmware run).
void raw_cap_tmr_reset(void);

// The shutter's and the strobe's one-shot hardware timers: type 1 the mechanical shutter on
// hardware timer 6, type 2 the strobe on hardware timer 7. Open keeps the period (us, at least 1)
// and the handler; each enable arms the timer afresh, so that the handler runs once, in interrupt
// context, `us` after it; close stops the timer and gives it back. 0, or -1 (with a log) for an
// unknown type, a period of 0, no handler, or a type not open.
constexpr UW MSH_HWTMR_SHUTTER = 1, MSH_HWTMR_STROBE = 2;
constexpr UW MSH_HWTMR_SHUTTER_TIMER = 6, MSH_HWTMR_STROBE_TIMER = 7;
typedef void (*msh_hwtmr_fn)(void);
int msh_hwtmr_open(UW type, UW us, msh_hwtmr_fn handler);
int msh_hwtmr_enable(UW type);
int msh_hwtmr_close(UW type);
// The shutter controller's calls: start arms the shutter's timer (and the strobe's when it is
// open), unless bit 1 of the second word is set; stop gives the shutter's timer back when frame
// pacing (bit 0) and either no picture remains or a force stop (bit 2).
constexpr UB MSH_STOP_PACING = 1u << 0, MSH_STOP_FORCE = 1u << 2;
constexpr UW MSH_START_SKIP = 1u << 1;
void msh_hwtmr_start(const UW param[2]);
void msh_hwtmr_stop(UW remaining, UB flags);

// Raw capture's 1 ms polls of the mechanical shutter and the iris: ready() is asked, and while it
// answers false `message` (with *arg as ready() left it) is logged and the task sleeps 1 ms, at most
// RAW_CAP_READY_POLLS times. 0 once ready, -1 (with "<what> never ready, shot aborted") when the
// bound is reached: a shutter or iris that never reports ready does not hold the capture task.
constexpr UW RAW_CAP_READY_POLLS = 2000;
int raw_cap_wait_ready(bool (*ready)(void *ctx), void *ctx, const char *message, const int *arg, const char *what);
