// The playback pages beside the thumbnail pages, all drawing through the thumbnail service in the
// thumbnail pages' draw-list format:
// - the single-picture page (app_pback_advpb_page_*, second instance app_pback_advpb2_page_*):
//   one file full screen over a ring of five slots, slides to the neighbours, a 5-step zoom, and
//   the photo slide show that fades between two decoded photos with blend jobs on the player;
// - the 3-D thumbnail page (app_pback_3Dthm_*): a fixed grid of stereo thumbnails, each drawn
//   once, as a pair on the screen halves or split inside its cell;
// - the editor thumbnail page (app_pback_advedtr_page_*): a playlist's sections over a ring of
//   15 slots, each with a marker of its transition effect;
// - the archive page (app_pback_arcthm_page_*): a strip of up to seven thumbnails scrolling by one;
// - the thumbnail screen's GUI commands and the vignette calibration helpers.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "app3/app_thumb.h"

#ifdef __cplusplus
extern "C" {
#endif

// Application message: a slide-show fade step is done, or an archive item is empty.
#define PBPAGE_MSG_STEP_DONE 0xc0000013u
// Thumbnail player: the blend jobs of a fade step; the ratio of one photo surface.
#define TH_CMD_BLEND 0xc0001245u
#define TH_CMD_SURFACE_RATIO 0xc0001246u

// ---- single-picture page -----------------------------------------------------------------
#define PBPAGE_SLOTS 5
#define PBPAGE_SURFACE_W 960u
#define PBPAGE_SURFACE_H 720u
#define PBPAGE_PLANE_BYTES (PBPAGE_SURFACE_W * PBPAGE_SURFACE_H)
#define PBPAGE_SURFACES 7
#define PBPAGE_BLEND_BYTES 384u
#define PBPAGE_BLEND_JOB 0xc0000003u
// The filter-kind byte of a blend job (0..3 known to the player).
#define PBPAGE_BLEND_FILTER_AT 108u

int app_pback_advpb_page_reset(void);
int app_pback_advpb_page_init(void);
int app_pback_advpb_page_set_root(W root);
int app_pback_advpb_page_set_layout(W entry_count, const pbthumb_layout *layout);
int app_pback_advpb_page_item_release(W slot);
int app_pback_advpb_page_file_insert(const char *name, W file_index, W slot);
int app_pback_advpb_page_item_reload(void);
int app_pback_advpb_page_decode_all(void);
int app_pback_advpb_page_decode_item(W slot);
int app_pback_advpb_page_set_current_item(void);
int app_pback_advpb_page_draw_full(W no_sync);
int app_pback_advpb_page_draw_large(void);
int app_pback_advpb_page_prev_decoded(W f);
int app_pback_advpb_page_next_decoded(W f);
int app_pback_advpb_page_shift_prev(W steps, UB last_more, W style, W no_sync);
int app_pback_advpb_page_shift_next(W steps, UB last_more, W style, W no_sync);
int app_pback_advpb_page_zoom(W direction, UB last_more, W no_sync);
W app_pback_advpb_page_get_current(void);
int app_pback_advpb_page_set_current(W slot);
pbthumb_item *app_pback_advpb_page_slot(W slot);

int app_pback_advpb2_page_reset(void);
int app_pback_advpb2_page_init(void);
int app_pback_advpb2_page_set_root(W root);
int app_pback_advpb2_page_set_layout(W entry_count, const pbthumb_layout *layout);
int app_pback_advpb2_page_item_release(W slot);
int app_pback_advpb2_page_file_insert(const char *name, W file_index, W slot);
int app_pback_advpb2_page_item_reload(void);
int app_pback_advpb2_page_decode_all(void);
int app_pback_advpb2_page_decode_item(W slot);
int app_pback_advpb2_page_current_decoded(W f);
int app_pback_advpb2_page_draw_full(W no_sync);
int app_pback_advpb2_page_draw_large(void);
int app_pback_advpb2_page_prev_decoded(W f);
int app_pback_advpb2_page_next_decoded(W f);
int app_pback_advpb2_page_shift_prev(W steps, UB last_more, W style, W no_sync);
int app_pback_advpb2_page_shift_next(W steps, UB last_more, W style, W no_sync);
int app_pback_advpb2_page_zoom(W direction, UB last_more, W no_sync);
W app_pback_advpb2_page_get_current(void);
int app_pback_advpb2_page_set_current(W slot);
pbthumb_item *app_pback_advpb2_page_slot(W slot);

int app_pback_advpb_photo_show(const char *name, W remove_first);
int app_pback_advpb_slide_reset(void);
int app_pback_advpb_slide_init(UW fade_steps);
int app_pback_advpb_slide_load(const char *name);
int app_pback_advpb_slide_fade_step(UW k, W quiet);
// The blend argument: sources and destination of the first job, of the second, and the alpha.
int app_pback_advpb_photo_slide_show_fading_blend(const UW arg[7]);
int app_pback_advpb_slide_push(W no_animation);
int app_pback_advpb_slide_show_photo(void);
int app_pback_advpb_slide_show_blend(void);
int app_pback_advpb_preview_load(const char *name);
int app_pback_advpb_set_surface_ratio(UW surface, UW ratio);
int app_pback_advpb_aspect_code(UW aspect);
int app_pback_advpb_aspect_ratio(int code);
int app_pback_fit_aspect(UW aspect, UW pic_w, UW pic_h, W first, W *second, W ignored, W *pos);
// The slide show's alpha for step k of fade_steps.
UW app_pback_advpb_slide_alpha(UW k, UW fade_steps);
// The blend's filter check and completion callbacks (the player calls them per job).
int app_pback_advpb_blend_filter_check(const void *job);
int app_pback_advpb_blend_done(const void *job);
// The photo surface of index i (kind 1): luma, chroma right after it.
UB *app_pback_advpb_surface(UW i);
pbthumb_draw_list *app_pback_advpb_slide_list(void);

// ---- 3-D thumbnail page ------------------------------------------------------------------
#define PB3D_ITEMS 12
#define PB3D_SLOT_PLACEHOLDER 13

typedef struct pb3d_item {
    UB handle, loaded, requested, offset_code;
    W time;
    char name[TH_NAME_BYTES];
} pb3d_item;

int app_pback_3Dthm_page_reset(void);
int app_pback_3Dthm_page_init(void);
int app_pback_3Dthm_page_set_grid(W rows, W cols);
int app_pback_3Dthm_page_set_layout(W reserved, const pbthumb_layout *layout, W reserved2, W set);
int app_pback_3Dthm_set_mode(W mode);
W app_pback_3Dthm_get_mode(void);
int app_pback_3Dthm_page_file_insert(const char *name, W u);
int app_pback_3Dthm_page_file_insert_plain(const char *name, W u);
int app_pback_3Dthm_page_large_reload(W u);
int app_pback_3Dthm_page_large_reload_plain(W u);
int app_pback_3Dthm_page_decode(void);
int app_pback_3Dthm_page_decode_plain(void);
int app_pback_3Dthm_page_set_items(void);
int app_pback_3Dthm_page_set_items_plain(void);
int app_pback_3Dthm_page_draw(W focus);
int app_pback_3Dthm_page_draw_plain(W focus, W selector);
int app_pback_3Dthm_page_draw_large(W focus, W decorate);
int app_pback_3Dthm_page_draw_large_plain(W focus, W decorate);
// Clears the large-view pair (the first thumbnail page's reset does it too).
void app_pback_3Dthm_clear_large(void);
pb3d_item *app_pback_3Dthm_page_item(W i);
pb3d_item *app_pback_3Dthm_page_large(W i);

// ---- editor thumbnail page ---------------------------------------------------------------
#define PBEDTR_RING 15
#define PBEDTR_SLOT_BASE 77
#define PBEDTR_SLOT_ZOOM 92
#define PBEDTR_SLOT_EFFECT 96
#define PBEDTR_SLOT_PLACEHOLDER 99
#define PBEDTR_EFFECTS 3
#define PBEDTR_EFFECT_CUT "Z:\\plist_effect_cut.jpg"
#define PBEDTR_EFFECT_FADE_BLACK "Z:\\plist_effect_fade_black.jpg"
#define PBEDTR_EFFECT_FADE_GRAY "Z:\\plist_effect_fade_gray.jpg"

// The playlist's section record (app_tbs_plist_get_section_info_at_pos): the fields the page reads.
#define PBEDTR_SEC_TYPE 0          // int32: 1, 2 or 3 name a file
#define PBEDTR_SEC_NAME 4          // char[64]
#define PBEDTR_SEC_START 68        // int32 ms
#define PBEDTR_SEC_END 72          // int32 ms
#define PBEDTR_SEC_EFFECT 76       // uint8: the transition effect 0..2

typedef struct pbedtr_item {
    UB handle, loaded, requested, spare;
    W time;
    char name[TH_NAME_BYTES];
    W section;
} pbedtr_item;

typedef struct pbedtr_marker {
    UB handle, loaded, requested, spare;
    W time;
    UB effect;
} pbedtr_marker;

int app_pback_advedtr_page_reset(void);
int app_pback_advedtr_page_init(void);
int app_pback_advedtr_page_set_start(W pos);
int app_pback_advedtr_page_set_grid(W scroll, W rows, W cols);
int app_pback_advedtr_page_set_layout(W reserved, const pbthumb_layout *layout, W col_start, W row_start);
int app_pback_advedtr_page_set_tran_layout(W reserved, const pbthumb_layout *tran_layout);
int app_pback_advedtr_page_item_release(W pos);
int app_pback_advedtr_page_file_insert(W section, W pos);
int app_pback_advedtr_page_item_reload(W offset, W mode);
int app_pback_advedtr_page_reload_tran(W offset);
int app_pback_advedtr_page_set_items(void);
int app_pback_advedtr_page_decode_all(void);
int app_pback_advedtr_page_decode_page(void);
int app_pback_advedtr_page_draw(void);
int app_pback_advedtr_page_show(void);
int app_pback_advedtr_page_shift_row_prev(W steps, UB last_more, W no_sync);
int app_pback_advedtr_page_shift_row_next(W steps, UB last_more, W no_sync);
int app_pback_advedtr_page_focus(W item, W no_sync);
int app_pback_advedtr_page_focus_mark(W item);
int app_pback_advedtr_page_zoom_in(W item, W no_sync);
int app_pback_advedtr_page_zoom_out(W item, W no_sync);
int app_pback_advedtr_page_large_view(void);
W app_pback_advedtr_page_get_start(void);
pbedtr_item *app_pback_advedtr_page_item(W pos);
pbedtr_marker *app_pback_advedtr_page_marker(W pos);

// ---- archive page ------------------------------------------------------------------------
#define PBARC_ITEMS 7
#define PBARC_SLOT_PLACEHOLDER 13

int app_pback_arcthm_page_reset(void);
int app_pback_arcthm_page_init(void);
int app_pback_arcthm_page_set_count(W count);
int app_pback_arcthm_page_set_start(W start);
int app_pback_arcthm_page_set_layout(W reserved, const pbthumb_layout *layout);
int app_pback_arcthm_page_item_release(W item);
int app_pback_arcthm_page_file_insert(const char *name, W pos);
void app_pback_arcthm_page_item_reload(W pos, W mode);
int app_pback_arcthm_page_decode_all(void);
int app_pback_arcthm_page_set_items(W mode);
int app_pback_arcthm_page_show_item(W offset);
int app_pback_arcthm_page_draw(W mode);
int app_pback_arcthm_page_draw_mark(W offset);
int app_pback_arcthm_page_shift_prev(W steps, UB last_more);
int app_pback_arcthm_page_shift_prev_load(W steps, W offset);
int app_pback_arcthm_page_shift_next(W steps, UB last_more);
pb3d_item *app_pback_arcthm_page_item(W pos);

// ---- thumbnail screen GUI commands, vignette helpers ---------------------------------------
#define PBTHUMB_GUI_PICTURE 148u
#define PBTHUMB_GUI_BADGE 152u
#define PBTHUMB_GUI_CAPTION 156u
#define PBTHUMB_GUI_BMP_BADGE_OFF 509u
#define PBTHUMB_GUI_BMP_BADGE_ON 510u

int pbthumb_gui_cmd(W command, UW base, UW value);
// The thumbnail screen's three colour words (the application's GUI settings fill them).
void pbthumb_gui_set_colors(UW c1, UW c2, UW c3);

#define VIG_INFO_TABLES 10
typedef struct vig_info {
    B enable;
    UB gain_table_count;
    UB s3d_enable;
    UB spare;
    UW table[VIG_INFO_TABLES];   // addresses of the per-storage vignette records
} vig_info;

// The calibration layer registers its vignette data's header here.
void vig_info_register(const vig_info *info);
int vig_info_get(vig_info *out);
int vig_enable_get(void);
int vig_s3d_enable_get(void);
void vig_gain_pack10(const UH in[8], UH out[5]);
void vig_gain_unpack10(const UH in[5], UH out[8]);

#ifdef __cplusplus
}
#endif
