// Digital-effect set-up and IDSP API jobs: stand-alone image jobs (RAW to YUV, YUV to YUV, blend)
// built as 256-byte IDSP API commands and appended to the IDSP API buffer of a slot, started by
// one DE_SETUP that names each slot's buffer and job count; and the IAV entries around them.
//
// A job request is the 252-byte body (command bytes 4-255) with the slot, path and stage at the
// kind's offset: RAW2YUV 252, YUV2YUV 148, blend 128. Slots 1-6 have a buffer each, slot 7 is the
// alternate buffer (the only one while the single-buffer selection is on).
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IDSP_API_CMD_SIZE 256
#define IDSP_API_R2Y_SLOT 252
#define IDSP_API_Y2Y_SLOT 148
#define IDSP_API_BLEND_SLOT 128
#define DE_SETUP_MAX_SLOTS 6

// word: slot_nbr in bits 0-2 (at most 6), main_enc_mask 3-8, sec_enc_mask 9-14.
int dsp_de_setup(const UW *word);
int idsp_api_r2y(const void *req);
int idsp_api_y2y(const void *req);
int idsp_api_blend(const void *req);

int flush_idsp_api(int slot);
int process_idsp_batch(const void *rec);   // the PROCESS_IDSP_BATCH_CMD record, theme at 16
int setup_de(UW word);
int iav_idsp_api_r2y(const void *req);
int iav_idsp_api_y2y(const void *req);
int iav_idsp_api_blend(const void *req);
// The 80-byte extended auto-focus filter record.
int set_af_statistics_ex(const void *rec);
int set_dsp_special_config(const void *req);
int set_vout_switch_in_eis(UW flag);
// Entries of another member of the chip family: refused here.
int enable_no_delay_proc(const void *req);
int disable_no_delay_proc(const void *req);
int set_turbo_bayerpattern(const void *req);
int set_turbo_eis_bad_crop(const void *req);
int set_static_bad_pixel_correct(const void *req);

#ifdef __cplusplus
}
#endif
