// The power and jack monitors (app3/applib/app_power_mon.cpp): the battery check and its timer
// callbacks, the power jack's debounce, the jack polls and the composite TV jack on GPIO 90.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_TV_JACK_PIN 90u   // the composite TV jack's level (1 plugged)

typedef struct app_power_mon_rec {
    UB low_countdown;       // low-battery checks left before the power-off (6 at start)
    UB monitor_countdown;   // battery-monitor ticks between power reports (6)
    UB jack_debounce;       // power-jack debounce ticks (2)
    UB night_count;         // resume-callback ticks left (10)
    UB restart_count;       // restart-callback ticks left (12)
    UB warning_shown;
    UB module_paused;
    UB sample_count;        // the running average's samples (at most 9)
    UW sample_sum;
} app_power_mon_rec;
extern app_power_mon_rec app_power_mon;

typedef struct app_tv_jack_rec {
    H cyc_id;
    UB debounce;   // polls left before a plug is reported; 0 reported plugged, 0xff idle
} app_tv_jack_rec;
extern app_tv_jack_rec app_tv_jack;

void app_power_mon_init(void);
void app_batt_check(void);
void app_batt_monitor_cb(int arg);
void app_power_jack_cb(int arg);
int app_jack_pollers_create(int type);
void app_tv_jack_irq(void *arg);   // GPIO 90, both edges
void app_tv_jack_poll(VP_INT arg);  // the 100 ms cyclic handler
int app_jack_poll_init(void);
void app_jack_poll_display(void);   // the outputs plugged at power-on
void app_jack_poll_audio(void);     // the audio jacks at power-on

// Night mode (app3/applib/app_night_mon.cpp): the day/night switch by the RTC's hour, run once a
// second by the car recorder; its restart (timer group 3: the recording restarted after 12
// ticks) and resume callbacks (10 ticks: the processing module resumed); the flicker modes.
#define APP_FLICKER_NIGHT_SCENE 3   // the image settings' night flag and scene mode 8 on both pipes
#define APP_FLICKER_NIGHT_AE 6      // the exposure record's night value 64
#define APP_FLICKER_DAY_AE 7        // and 0
int app_flicker_set(int mode);
void app_night_check(void);
void app_night_restart_cb(int arg);
void app_night_resume_cb(int arg);

#ifdef __cplusplus
}
#endif
