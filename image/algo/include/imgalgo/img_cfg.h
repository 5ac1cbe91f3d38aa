// The image pipeline's configuration store: small records shared by the warp control posting, the
// still-capture configuration, the video pipeline set-up, the fixed-pattern-noise core and the
// recorder, each with a setter that copies the caller's record in and a getter that copies it out
// (both return 0 and check nothing); and three thin wrappers of the IAV layer's sensor-input and
// statistics settings.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IMG_CFG_REC0_SIZE 24
#define IMG_CFG_REC4_SIZE 56
#define IMG_CFG_REC6_SIZE 52
#define IMG_CFG_REC7_SIZE 20

// Clears the store on its first call, then sets cfg_flag_a to 1; later calls change nothing.
int img_cfg_init(void);

int img_cfg_set_rec0(const void *rec);
int img_cfg_get_rec0(void *rec);
int img_cfg_set_rec1(const void *rec);
int img_cfg_get_rec1(void *rec);
int img_cfg_set_rec2(const void *rec);
int img_cfg_get_rec2(void *rec);
int img_cfg_set_rec3(const void *rec);
int img_cfg_get_rec3(void *rec);
int img_cfg_set_rec4(const void *rec);
int img_cfg_get_rec4(void *rec);
int img_cfg_set_rec5(const void *rec);
int img_cfg_get_rec5(void *rec);
int img_cfg_set_rec6(const void *rec);
int img_cfg_get_rec6(void *rec);
int img_cfg_set_rec7(const void *rec);
int img_cfg_get_rec7(void *rec);
int img_cfg_set_pair(UW a, UW b);
int img_cfg_get_pair(UW *a, UW *b);
int img_cfg_set_flag_a(UB v);
UW img_cfg_get_flag_a(void);
int img_cfg_set_flag_b(UB v);
UW img_cfg_get_flag_b(void);
int img_cfg_set_flag_c(UB v);   // the fixed-pattern-noise core compares it with 1
UW img_cfg_get_flag_c(void);
int img_cfg_set_flag_d(UB v);
UW img_cfg_get_flag_d(void);
int img_cfg_set_flag_e(UB v);
UW img_cfg_get_flag_e(void);
int img_cfg_set_word(UW v);
UW img_cfg_get_word(void);
// The 3A statistics dump switch the calibration and "ia2" commands set around their tile dumps.
int img_set_aaa_stat_dump(UB on);
UW img_get_aaa_stat_dump(void);

// Forwards to the IAV layer's statistics enable.
int img_enable_aaa_statistics(int on);
// Copies the 16-byte sensor-input record into the IAV's record of channel 0, sends the sensor-
// input set-up with it unless the DSP's mode is UNKNOWN, then into channels 0-2 of both IAV
// per-channel tables; the command's result (0 when not sent).
int img_set_vin_sensor_info(const void *rec16);
// Copies the 80-byte AF statistics record and the byte into both IAV statistics records and sends
// the extended AF statistics set-up with the first copy.
int img_set_af_statistics(const void *rec80, UB byte);

#ifdef __cplusplus
}
#endif
