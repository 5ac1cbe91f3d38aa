// The EXIF 3A data: for each shot of a capture the exposure and lens values that produced it
// (exposure time, F-number, focal length, shutter speed and aperture values, exposure bias,
// flash, ISO ...) computed into one of six records that the EXIF writer reads, with an optional
// debug text of 3A statistics. Three kinds of picture: still (0), PIV (1) and playback (2), each
// with a compute function (the built-in ones unless another is registered).
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IMG_EXIF_SLOTS 6
#define IMG_EXIF_KINDS 3
#define IMG_EXIF_TEXT_SIZE 65536u
#define IMG_EXIF_AF_TEXT_SIZE 16000u
#define IMG_EXIF_STAT_SIZE 31304u

enum { IMG_EXIF_STILL = 0, IMG_EXIF_PIV = 1, IMG_EXIF_PLAYBACK = 2 };

// EXIF Flash bits.
#define IMG_EXIF_FLASH_FIRED 0x01u
#define IMG_EXIF_FLASH_FORCED_ON 0x08u
#define IMG_EXIF_FLASH_FORCED_OFF 0x10u
#define IMG_EXIF_FLASH_AUTO 0x18u
#define IMG_EXIF_FLASH_NONE 0x20u

// The image-algorithm query of the bracketing offsets: a flag byte and one signed byte per slot
// in 1/32 EV.
#define IMG_Q_AEB_OFFSETS 0xc500104bu

// One shot's EXIF 3A record; rationals as numerator and denominator, in the EXIF writer's order.
typedef struct img_exif_data {
    UW exposure_time[2];
    UW f_number[2];
    UW exposure_program;
    UW focal_length[2];
    UW subject_distance[2];
    UH reserved0[2];
    UH white_balance;          // 0 automatic, 1 manual
    H focal_length_35mm;
    UH reserved1[4];
    UH reserved2;
    W shutter_speed[2];        // APEX Tv
    UW aperture[2];            // APEX Av
    H exposure_bias[2];        // numerator, denominator (s16, u16)
    UW max_aperture[2];
    UW digital_zoom[2];
    UH metering_mode;
    UH light_source;
    char flashpix_version[4];  // "0100", no terminator
    UH colour_space;
    UH sensing_method;
    UB unwritten[8];
    UH file_source;
    UH scene_type;
    UH flash;
    UH iso;
    const char *text;          // the debug text (null: none)
    UW text_len;               // with its terminating zero
    UB last;
} img_exif_data;

typedef int (*img_exif_compute_fn)(UW slot, img_exif_data *rec);

// The AE user settings the records read: metering (0 centre, 1 average, 2 spot), EV bias in
// 1/32 EV, the flash mode of a PIV and of a still (0 off, 1 automatic, 2 forced).
typedef struct img_exif_ae_user {
    UB metering;
    H ev_bias;
    UB flash_piv, flash_still;
} img_exif_ae_user;
void img_exif_set_ae_user(const img_exif_ae_user *u);   // null: the defaults
void img_exif_set_wb_mode(UB mode);                      // the white-balance mode (0 automatic)

void img_exif_reset(void);   // the built-in functions, default records, debug mode 0
UW img_exif_slot_of_shot(UW shot);
int img_exif_compute(UW kind, UW shot);
int img_exif_register_compute_func(UW kind, img_exif_compute_fn fn);
int img_exif_get_record(UW shot, img_exif_data *out);
typedef struct img_exif_text {
    const char *text;
    UW len;
} img_exif_text;
int img_exif_set_debug_text(UW shot, const img_exif_text *t);
int img_exif_set_debug_mode(const UB *mode);
int img_exif_get_debug_mode(UB *out);
void img_exif_set_print(UW on);
void img_exif_print(const char *fmt, ...);

int img_exif_compute_func_still(UW slot, img_exif_data *rec);
int img_exif_compute_func_piv(UW slot, img_exif_data *rec);
int img_exif_compute_func_pb(UW slot, img_exif_data *rec);
int img_exif_my_compute_func_still(UW slot, img_exif_data *rec);
int img_exif_my_compute_func_piv(UW slot, img_exif_data *rec);
int img_exif_my_compute_func_pb(UW slot, img_exif_data *rec);
void img_exif_fill_default(UW slot, img_exif_data *rec);
int img_exif_compute_3a(UW mode, UW slot);
// The 35 mm focal length of a window width, cell width (1/100 um), sampling factor, aspect code,
// focal length (1/100 mm) and zoom factor in 1/1024.
H img_exif_focal_35mm(UW width, UW cell, UW sampling, UW aspect, UW focal, UW zoom);
// The AF text buffer of debug mode 3 (null without one), for the AF to write into.
char *img_exif_af_text(void);
void ae_exif_stat_fill(UB *stat);

#ifdef __cplusplus
}
#endif
