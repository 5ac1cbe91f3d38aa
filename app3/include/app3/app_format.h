// The application's layer over the format manager ("[RiviZoz - Format]"): the table of the
// muxer, demuxer and editor modules the system registers, which module serves a record format or
// a file, the media contexts (the parsed description of a movie, image or sound file) that
// playback, thumbnails and the car recorder read, setters of muxer parameters and getters of
// EXIF fields.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_FMT_MUX_SLOTS 22
#define APP_FMT_DEMUX_SLOTS 15
#define APP_FMT_EDIT_SLOTS 3

// Muxer slots filled in this system.
#define APP_FMT_MUX_DUMMY 0
#define APP_FMT_MUX_MP4 8
#define APP_FMT_MUX_MOV 9
#define APP_FMT_MUX_3GP 10
#define APP_FMT_MUX_CUSTOM 11
#define APP_FMT_MUX_EXIF 12
#define APP_FMT_MUX_SOUND 16   // sound-only files: AAC (ADTS), WAV
#define APP_FMT_MUX_AVI 17
#define APP_FMT_MUX_PREREC 21
#define APP_FMT_DEMUX_ISO 0
#define APP_FMT_DEMUX_EXIF 4
#define APP_FMT_DEMUX_AVI 11
#define APP_FMT_EDIT_ISO 0
#define APP_FMT_EDIT_EXIF 1

// Record format codes with a named container.
#define APP_REC_FMT_MOV 2
#define APP_REC_FMT_MP4 3
#define APP_REC_FMT_3GP 4
#define APP_REC_FMT_JPEG 5
#define APP_REC_FMT_AVI 25

// File media types (format command 0xb300110b's answer).
#define APP_FILE_MOVIE 1
#define APP_FILE_IMAGE 2
#define APP_FILE_SOUND 3
#define APP_FILE_PLAYLIST 4

// Media context types.
#define APP_CTX_MOVIE 0x20001u
#define APP_CTX_SOUND 0x20002u
#define APP_CTX_IMAGE 0x20003u

#define APP_MEDIA_INFO_BYTES 152u

extern INT app_format_mux_ids[APP_FMT_MUX_SLOTS];
extern INT app_format_demux_ids[APP_FMT_DEMUX_SLOTS];
extern INT app_format_edit_ids[APP_FMT_EDIT_SLOTS];

struct fmt_media_ctx;

// --- registration and lookup ----------------------------------------------------------------
// The format manager's media cache at its default sizes (the movie, image and sound contexts the
// muxers and demuxers parse into); once, at start-up.
int app_format_cache_init(void);
int app_format_register_record_muxers(void);
int app_format_register_exif_muxer(void);
int app_format_register_demuxers(void);
int app_format_register_editors(void);
int app_format_get_mux_id(UW slot);
int app_format_get_mw_mux_id(UW record_format);
int app_format_get_demux_id(UW slot);
int app_format_get_edit_id(UW slot);
int app_format_get_demux_info(const char *name, UW *module, UW *media_type);
int app_format_get_media_type(const char *name);
void app_format_set_still_format(UW fmt);
UW app_format_get_still_format(void);
// The application core's calls: JPEG as the still format; the start-up's module set-up.
int app_format_lib_set_jpeg(void);
int app_format_lib_setup(int value);
// Forgets every registered id (a fresh application; tests).
void app_format_reset(void);

// --- media information and contexts -----------------------------------------------------------
int app_format_get_media_info2(const char *name, UB info[APP_MEDIA_INFO_BYTES]);
int app_format_open_media_context(UW type, const char *name, struct fmt_media_ctx **out, UW arg);
int app_format_open_movie_context(const char *name, struct fmt_media_ctx **out, UW arg);
int app_format_open_image_context(const char *name, struct fmt_media_ctx **out, UW arg);
int app_format_open_sound_context(const char *name, struct fmt_media_ctx **out, UW arg);
int app_format_close_media_context(struct fmt_media_ctx *ctx);   // always -1
int app_format_get_movie_context(const char *name, struct fmt_media_ctx **out);
// The two-file movie: both cached contexts (each parsed when it is not yet), the second linked
// to the first as its sub-entry (reached through the first, released with it).
int app_format_get_movie_context2(const char *name, const char *name2, struct fmt_media_ctx **out);
int app_format_get_image_context(const char *name, struct fmt_media_ctx **out);
int app_format_get_sound_context(const char *name, struct fmt_media_ctx **out);

// --- maker notes and EXIF fields ----------------------------------------------------------------
int app_video_set_makernote_info(UW a, UW b, const void *p, UW record_format);
int app_format_disable_makernote_info(UW arg, UW record_format);
int app_format_get_makernote_info(const char *name, UW index, const UB **p, UW *size, UW record_format);
int app_format_get_exif_makernote_info(const char *name, const UB **p, UW *size);
int app_format_get_exif_dvcsetdesc_info(const char *name, const UB **p, UW *size);
int app_format_get_exif_make(const char *name, const char **p, UW *len);
int app_format_get_exif_model(const char *name, const char **p, UW *len);
// DateTime (0x132) as the EXIF demuxer keeps it (the file's FAT date when the entry is missing).
int app_format_get_exif_datetime(const char *name, const char **p, UW *len);
int app_format_get_exif_datetime_original_digitized(const char *name, const char **orig, UW *orig_size,
                                                    const char **digit, UW *digit_size);

// --- muxer and demuxer parameters -------------------------------------------------------------
int app_format_set_cluster_insert(UW mux_id, UW value);
int app_format_set_preallocated_file_sz(UW mux_id, UW size);
int app_format_set_interleaving(UW mux_id, UW status);
int app_format_set_iso_mux_param_2017(UW value);
int app_format_set_iso_mux_param_2010(UW value);
int app_format_set_iso_mux_cmd_1212(UW value);
int app_format_set_iso_mux_itlc_mode(UW value);
int app_format_set_mov_param_2071(UW value, UW value2);
int app_format_set_iso_mux_cmd_1217(const void *p, UW value, UW record_format);
int app_format_set_avi_param_2042(UW value);
int app_format_set_mux3_param_2030(UW value);
int app_format_set_mux6_param_2014(UW value);
int app_format_set_mux13_param_2063(UW value);
int app_format_set_dummy_mux_param_2062(UW value);
int app_format_set_param_2073(UW module, UW value);
int app_format_set_iso_demux_param_2020(UW value);
int app_format_set_iso_demux_param_2021(UW value);
int app_format_set_exif_demux_params(UW first, UW second);
int app_format_iso_demux_cmd_121b(UW value);
int app_format_exif_mux_cmd_1221(UW a, UW b, UW c, UW d);
int app_format_exif_mux_cmd_1222(const void *p, UW a, UW b, UW c);
int app_format_exif_mux_cmd_1223(const void *p);
int app_format_exif_mux_cmd_1224(const void *p);
int app_format_exif_mux_cmd_122a(const void *p, UW value);
int app_format_cmd_1216(UW a, UW b);
int app_format_cmd_1205(UW a, UW b);
int app_format_cmd_110c(UW value);

// --- thumbnails ---------------------------------------------------------------------------------
// 1 for a movie, 2 for an image, -1 on failure.
int app_format_get_thumbnail(const char *name, UW a, UW b);

#ifdef __cplusplus
}
#endif
