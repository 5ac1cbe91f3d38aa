// IDSP themes: for each batch address the latest request of the image commands that change more
// often than their batch groups close, with a pending mark, posted when the group is about to be
// closed (batch_command_update) or, for the settings of no theme, at each frame
// (theme_global_update).
//
// Setters take the command's request (as its builder does) and return 0, or -1 when the
// request's batch address is refused. Themes 1-8 keep a record per stage, the channel themes 10
// and 11 one per channel, theme 0 the global record; theme 9 has no record and is refused.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Clears every record; at the first call takes the mutexes. Registers the theme update and the
// PROCESS_IDSP_BATCH_CMD builder with the batch groups.
int idsp_theme_init(void);
int idsp_theme_addr_check(UB theme, UB path, UB stage);
// 16 bytes: theme at 12, channel at 13; a channel theme writes the channel's group index into
// byte 8. -1 for a channel above 1.
int theme_set_mctf_mv_stab(void *req);
int theme_set_black_level_global_offset(const void *req);
int theme_set_digital_gain_sat_level(const void *req);
int theme_set_local_exposure(const void *req);
int theme_set_color_correction(const void *req);
int theme_set_bad_pixel_correct(const void *req);
int theme_set_luma_sharpening(const void *req);
int theme_set_luma_sharp_fir(const void *req);
int theme_set_luma_sharp_lnl(const void *req);
int theme_set_luma_sharp_tone(const void *req);
int theme_set_luma_sharpen_blend(const void *req);
int theme_set_aaa_statistics(const void *req, const UB *on);   // 88-byte request, 3 on flags
void batch_command_update(UB theme, UB path, UB stage);
void theme_global_update(int flag);
void theme_global_clear_plview(void);
void theme_global_clear(void);
// The pending bits of the global record, of a theme's (theme 1-8) or a channel's (10, 11) record.
UW idsp_theme_pending(UB theme, UB path, UB stage);

#ifdef __cplusplus
}
#endif
