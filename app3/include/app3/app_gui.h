// The GUI library: the canvases of the two display channels and of the off-screen memory canvas
// on the G2 graphics service, the layout, rotation, animation, redraw and object wrappers for
// the canvases a mask selects (bit 0 FCHAN, bit 1 DCHAN, bit 2 the memory canvas), and the PIV
// preview bitmap made from the recorder's YUV picture.
#pragma once

#include <stddef.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_GUI_MEM 0x4u   // mask bit of the memory canvas (FCHAN and DCHAN: APP_FCHAN, APP_DCHAN)

typedef struct app_gui_mgr_rec {
    W onscreen, memory;   // pipeline indexes of the on-screen and memory GUI managers
    W res_a, res_a_slot;
    W res_b, res_b_slot;
    W pv_handler;
    void *pv_fn16, *pv_fn32;
} app_gui_mgr_rec;

typedef struct app_gui_canvas_rec {
    W handle;   // -1: none
    W param;
    W layout;   // -1: none
} app_gui_canvas_rec;

typedef struct app_gui_bitmap_desc {
    void *data;
    UW size;
    UW bpp;
    UW width, height;
    UW format;   // 5 the 16-bit bitmap, 12 the 32-bit one
    void *data2;
} app_gui_bitmap_desc;

// The recorder's picture as the preview-bitmap functions receive it (NV16: a UV byte pair per
// pixel pair, planes pitch x height each).
typedef struct app_gui_piv_pic {
    UW y, uv;
    UH pitch, width, height;
    UH pad;
} app_gui_piv_pic;

#define APP_GUI_MSG_PIV_PREVIEW 0xe8050001u
#define APP_GUI_FMT_16 5u
#define APP_GUI_FMT_32 12u

int app_gui_init(void);
int app_gui_lib_init(void);   // the core's name for it
const app_gui_mgr_rec *app_gui_mgr(void);
const app_gui_canvas_rec *app_gui_canvas_of(UW kind);   // 1 FCHAN, 2 DCHAN, 4 memory
void app_gui_reset(void);

int app_gui_set_layout(int channel, int mode);
int app_gui_reset_layout(int channel);
int app_gui_set_layout_table(UW kind, UW a, const UW *table, UW b);
UW app_gui_get_canvas(UW mask);
int app_gui_rotate(UW mask, UW rotation);
int app_gui_set_canvas_mode(UW mask, UW value);
int app_gui_set_canvas_color(UW mask, UW value);
int app_gui_mem_set_canvas_mode(UW a, UW value, UW b);
int app_gui_mem_set_canvas_color(UW a, UW value, UW b);
int app_gui_anim(UW op, UW mask, UW a, UW b);
int app_gui_flush(UW mask, UW record);

int app_gui_res_load(UW flags);
int app_gui_res_load_table(UW kind, const UW words[3]);
int app_gui_update_string(UW language, UW id, const void *text);
int app_gui_res_query(UW a, UW b, UW c);
int app_gui_cmd_1401(UW v);
int app_gui_get_res_a(void);
int app_gui_get_res_b(void);
int app_gui_string_bitmap(UW type, UW group, UW id, const void *record);

int app_gui_g2_cmd_1303(UW mask, UW value);
int app_gui_g2_cmd_1306(UW mask, UW a, UW b);
int app_gui_mem_cmd_1307(UW mask, UW value);
int app_gui_mem_cmd_1308(UW mask, UW a, UW b);
int app_gui_g2_cmd_1309(UW mask);
int app_gui_g2_cmd_1321(UW mask, UW value);
int app_gui_g2_cmd_1322(UW mask);
int app_gui_obj_show(UW mask, UW obj);
int app_gui_obj_hide(UW mask, UW obj);
int app_gui_obj_hide_all(UW mask, UW value);
int app_gui_obj_cmd_1331(UW mask, UW a, UW b);
int app_gui_obj_cmd_1332(UW mask, UW a, UW b, UW c);
int app_gui_obj_cmd_1333(UW mask, UW a, UW b, UW c);
int app_gui_obj_set_string(UW mask, UW obj, UW string_id);
int app_gui_obj_set_bitmap(UW mask, UW obj, UW bitmap_id);
int app_gui_obj_cmd_1337(UW mask, UW a, UW b, UW c);
int app_gui_obj_set_string_color(UW mask, UW obj, UW color1, UW color2);
int app_gui_g2_cmd_1346(UW mask, UW value);
int app_gui_g2_cmd_1347(UW mask, UW value);
int app_gui_g2_cmd_1348(UW mask, UW value);
int app_gui_g2_cmd_1353(UW mask, UW value);
int app_gui_mem_cmd_1355(UW mask, UW a, UW b, UW result[6]);
int app_gui_g2_cmd_1356(UW mask);
int app_gui_anim_cmd_1701(UW mask, UW a, UW b);
int app_gui_anim_cmd_1701_ex(UW mask, UW a, UW b, UW c, UW d, UW e, const void *ptr);
int app_gui_anim_cmd_1702(UW mask, UW a, UW b, UW c, UW d);
int app_gui_anim_cmd_1703(UW mask, UW value);
int app_gui_anim_cmd_1704(UW mask, UW value);
int app_gui_anim_cmd_1705(UW mask, UW value);
int app_gui_anim_cmd_1706(UW mask, UW a, UW b);
int app_gui_anim_cmd_1707(UW mask, UW a, UW b);
int app_gui_anim_cmd_1708(UW mask, UW a, UW b);
int app_gui_anim_cmd_1709(UW mask, UW value);
int app_gui_anim_cmd_170a(UW mask, UW value);

// The PIV preview bitmap.
int app_gui_preview_bitmap_switch(UW on);
int app_gui_preview_bitmap_request(void);
int app_gui_preview_bitmap16(const app_gui_piv_pic *pic);
int app_gui_preview_bitmap32(const app_gui_piv_pic *pic);
const app_gui_bitmap_desc *app_gui_preview_bitmap(void);

// The record library's preview service the two functions register with (a stand-in until it
// exists): the handler id, or -1; and its switch.
typedef int (*app_gui_pv_fn)(const app_gui_piv_pic *pic);
int app_rec_preview_bitmap_register(app_gui_pv_fn fn16, app_gui_pv_fn fn32);
int app_rec_preview_bitmap_enable(int handler, UW on);

#ifdef __cplusplus
}
static_assert(sizeof(app_gui_piv_pic) == 16, "the picture record: two addresses and three 16-bit values");
#endif
