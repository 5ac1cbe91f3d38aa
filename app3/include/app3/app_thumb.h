// The playback thumbnail service and the thumbnail pages.
//
// The service ("[RiviZoz - Playback]") picks, for each file, the picture that stands for it (an
// image's embedded thumbnail, screennail or main picture, a movie's companion thumbnail file or
// the movie itself, a logo for sound files, the registered fail picture for files that cannot
// be read), works out which part of it to show in which proportions, and hands it to the
// thumbnail player pipe as a motion-file request.
//
// A thumbnail page is a scrolling grid of file thumbnails over a ring of 75 item slots: it
// builds the draw lists that tell the thumbnail player where and how to show each item (plain
// page, fill, line scrolls with interpolated keyframes, a moving focus, zoom to full screen and
// back, a large view, a transition to a second layout) and asks for decoding in batches. Two
// independent instances exist (app_pback_advthm_page_* and app_pback_advthm2_page_*).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Thumbnail player commands.
#define TH_CMD_AUX_FILE 0xc0001216u
#define TH_CMD_FAIL_FILE 0xc0001218u
#define TH_CMD_DRAW 0xc000122eu
#define TH_CMD_REMOVE 0xc000122fu
#define TH_CMD_ADD 0xc0001230u
#define TH_CMD_DRAW_ALT 0xc0001235u
#define TH_CMD_PARAM_123A 0xc000123au
#define TH_CMD_FRAME_BUFS 0xc000123fu
#define TH_CMD_1240 0xc0001240u
#define TH_CMD_DECODE_STATUS 0xc0001242u   // the player's picture-effect command: no decode status
#define TH_CMD_1244 0xc0001244u
#define TH_CMD_1246 0xc0001246u
#define TH_CMD_DECODE 0xc000143au
#define TH_CMD_1436 0xc0011436u
#define TH_CMD_1445 0xc0011445u
#define TH_CMD_1449 0xc0011449u

#define TH_DRAW_MARKER 0xfe7ffe80u
#define TH_HANDLE_NONE 255u
#define TH_NAME_BYTES 64u

// The fixed pictures of the playback views (ROMFS).
#define TH_LOGO_FILE "Z:\\logo.jpg"
#define TH_FAIL_FILE "Z:\\invalid.jpg"
#define TH_NO_THM_FILE "Z:\\no_thm.jpg"

// What a caller asks of one file (in and out).
typedef struct add_file_setting {
    W mode;       // 0 thumbnail, 1 main picture, 3 screennail; 1 when an image has no usable one
    W time;       // movie time of the picture (ms); 0 when beyond the movie's length
    W layout;     // 0 3-D page, 2 16:9 window, 3 4:3 window, other square
    W skip_cor;   // non-zero: no companion thumbnail file
    W view;       // 3-D pages: 1 left, 2 right, other whole
    W stereo;     // 3: a side-by-side stereo pair
    W unused;
    float shift;  // -1.0 .. 1.0; 1.0 means zoom
    W zoom;       // percent, when shift is 1.0
} add_file_setting;

// The motion-file request sent to the thumbnail pipe.
typedef struct th_motion_req {
    UB kind, slot;
    UH rotation;
    char name[TH_NAME_BYTES];
    UB mode, pad[3];
    W time;
    UW strio0, strio1, stream_id;
    UW demux, media;
    UW ratio;                      // display width x 1000 / height
    UH src_x, src_y, src_w, src_h;
    UB stereo_view, stereo_b, pad2[2];
    UH disp_x, disp_y, disp_w, disp_h;   // inside 960 x 720 (layouts 2 and 3)
} th_motion_req;

// The slot-add request of the thumbnail pipe made from a motion-file request (mpo: the
// stereo-file variant); the pipe's record layout is its own (player/plyr_thumb.h).
#define TH_SRC_MOVIE 1
#define TH_SRC_JPEG 2
struct plyr_thumb_add_req;
void app_pback_thumb_slot_req(const th_motion_req *rq, int mpo, struct plyr_thumb_add_req *out);

// The window fit record.
typedef struct th_fit_rec {
    UW width, height;     // the picture
    UW rotation;          // 0x1000 / 0x2000: turned by 90 / 270 degrees
    W x, y;               // out
    W w, h;               // in: the window; out: the fitted window
    UW target;            // the window's ratio x 1000
} th_fit_rec;

// The facts of a picture that the window choice reads.
typedef struct th_source {
    UB is_movie, is_image, mode, stereo;
    UW a, b;               // the picture shown (width, height)
    UW main_w, main_h;     // an image's main picture
    UW ar_x, ar_y;         // a movie's aspect fields
} th_source;

int app_pback_thumb_add_motion_file(const char *name, UB kind, UB slot, add_file_setting *set);
int app_pback_thumb_mpo_add_motion_file(const char *name, UB kind, UB slot, add_file_setting *set);
int app_pback_thumb_remove(UB kind, int handle);
int app_pback_thumb_decode(UW count, const UB *handles, const UB *flags, int variant);
int app_pback_thumb_draw(const void *list);
int app_pback_thumb_draw_alt(const void *list);
void app_pback_thumb_get_size(UH *w, UH *h);
UB app_pback_thumb_get_mode(void);
void app_pback_thumb_set_mode(UB mode);
void app_pback_thumb_set_skip_cor_file(UB flag);
int app_pback_thumb_set_fail_file(const char *name);
int app_pback_thumb_get_logo_name(char *buf);   // at least TH_NAME_BYTES
int app_pback_thumb_set_aux_file(const char *name);
int app_pback_thumb_set_name3(const char *name);
int app_pback_thumb_get_name3(char *buf);
UW app_pback_thumb_get_draw_marker(void);
int app_pback_thumb_fit_window(th_fit_rec *f);
UW app_pback_thumb_get_frame_addr(UW buffer, UW index);
void app_pback_fill_black(UB *buf, UW plane);
int app_pback_thumb_cmd_1436(UW v);
int app_pback_thumb_cmd_1240(UW v);
int app_pback_thumb_cmd_1217(UW v);
int app_pback_thumb_cmd_1246(UW v);
int app_pback_thumb_cmd_1449(void);
int app_pback_thumb_set_param_123a(UB b, UW w0, UW w1, UW w2);
int app_pback_thumb_cmd_1445(UW a, UW b, UW c, UW d, UW e, UW f, UW g, UW h, UW i, UW j, UW k, UW l);
int app_pback_thumb_capture(const UH win[6], const UW cap[6]);
// The thumbnail service's decode status (77 bytes, one per handle, non-zero when decoded, and 7 more
// bytes): the thumbnail player gives none (its 0xc0001242 is a picture effect), so this clears
// both arrays and fails with -1 and a line.
int app_pback_thumb_decode_status(UB *status, UB *status7);
// The 3-D page's mode copied into each 3-D request.
void app_pback_thumb_set_3d_mode(UW mode);
// Step 6 of an add: the request's windows and ratio for a layout (mpo: the stereo-file variant).
void app_pback_thumb_windows(const th_source *src, const add_file_setting *set, int mpo, th_motion_req *rq);
// The playback pictures the pipe set-up registers (fail, logo, no thumbnail).
void app_pback_set_pictures(const char *fail, const char *logo, const char *no_thumb);
void app_pback_thumb_reset(void);

// ---- thumbnail pages -------------------------------------------------------------------------
#define PBTHUMB_RING 75
#define PBTHUMB_DRAW_ITEMS 36
#define PBTHUMB_KEYFRAMES 5
#define PBTHUMB_DECODE_BATCH 32
#define PBTHUMB_STATUS_BYTES 77
#define PBTHUMB_SLOT_ZOOM 75
#define PBTHUMB_SLOT_PLACEHOLDER 76
#define PBTHUMB_SLOT_LARGE 5
#define PBTHUMB_FULL 10000

typedef struct pbthumb_item {
    UB handle, loaded, requested;
    W time;
    W file_index;
    char name[TH_NAME_BYTES];
} pbthumb_item;

typedef struct pbthumb_layout {
    UB layer, alpha;
    W x, y, w, h;
} pbthumb_layout;

typedef struct pbthumb_keyframe {
    W x, y, w, h;
    W x2, y2, w2, h2;
    UB alpha, zero, layer;
    UH crop[4];
} pbthumb_keyframe;

typedef struct pbthumb_draw_item {
    UB kind;
    UW handle;
    pbthumb_keyframe frames[PBTHUMB_KEYFRAMES];
    UW time;
} pbthumb_draw_item;

typedef struct pbthumb_draw_list {
    UB more, count, frames, vout_sync;
    pbthumb_draw_item *items;
} pbthumb_draw_list;

// The application-side record the pages read: the draw-command selection byte (bit 1: draw
// through app_pback_thumb_draw) and the picture-size pair of the large view. The first is the
// application manager's, the second used only by the second pages.
typedef struct pbthumb_view_rec {
    UB disp_sel;
    UH pic_w, pic_h;
    W slide_buffer;
    UW fade_steps;
} pbthumb_view_rec;
extern pbthumb_view_rec app_pbthumb_view, app_pbthumb_view2;

#define PBTHUMB_PAGE_OPS(P)                                                                        \
    int P##reset(void);                                                                            \
    int P##init(void);                                                                             \
    int P##set_root(W root);                                                                       \
    int P##set_start(W pos);                                                                       \
    int P##set_grid(W scroll, W rows, W cols);                                                     \
    int P##set_layout(W reserved, const pbthumb_layout *layout, W col_start, W row_start);         \
    int P##set_alt_layout(W reserved, const pbthumb_layout *alt);                                  \
    int P##item_release(W pos);                                                                    \
    int P##file_insert(const char *name, W file_index, W pos);                                     \
    int P##item_reload(W offset, W mode);                                                          \
    int P##decode_all(void);                                                                       \
    int P##decode_page(void);                                                                      \
    int P##decode_item(W pos);                                                                     \
    int P##set_items(void);                                                                        \
    int P##set_item(W k);                                                                          \
    int P##draw(void);                                                                             \
    int P##draw_cols(void);                                                                        \
    int P##show(void);                                                                             \
    int P##fill(W n);                                                                              \
    int P##prev_decoded(W n, W first);                                                             \
    int P##next_decoded(W n, W first);                                                             \
    int P##shift_row_prev(W steps, UB last_more, W no_sync);                                       \
    int P##shift_row_next(W steps, UB last_more, W no_sync);                                       \
    int P##focus(W item, W no_sync);                                                               \
    int P##focus_mark(W item);                                                                     \
    int P##zoom_in(W item, W no_sync);                                                             \
    int P##zoom_out(W item, W no_sync);                                                            \
    int P##large_view(W item);                                                                     \
    int P##transition(void);                                                                       \
    W P##get_start(void);                                                                          \
    W P##get_focus(void);                                                                          \
    pbthumb_item *P##slot(W pos);                                                                  \
    pbthumb_draw_list *P##draw_list(void);
// The thumbnail player's motion page of a draw list (every draw command sends one): the header
// and one entry per draw item. hdr and entries come from the caller (entries: room for the
// player's page). -1, with a line, for a list the player's page cannot hold.
struct plyr_thumb_page_hdr;
struct plyr_thumb_entry;
int app_pback_thumb_page_of(const pbthumb_draw_list *list, struct plyr_thumb_page_hdr *hdr, struct plyr_thumb_entry *entries);

PBTHUMB_PAGE_OPS(app_pback_advthm_page_)
PBTHUMB_PAGE_OPS(app_pback_advthm2_page_)
#undef PBTHUMB_PAGE_OPS

#ifdef __cplusplus
}
#endif
