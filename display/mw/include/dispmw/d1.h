// The display middleware: the camera's two display channels (0 DCHAN, 1 FCHAN), the device and
// video mode each drives, its video, picture-in-picture and OSD windows, the OSD layer with its
// double buffer, banked parameters and colour table, rotation, 3D, the window and layout presets,
// the listeners told around every change, the 50/60 Hz mode switch, the colour conversion and the
// hardware-scaler step of the OSD. It is the display implementation behind VQP_display_cmd
// (registered with the system command of the display role); the records below are what callers
// pass and get back, so their layout is part of the interface.
#pragma once

#include <itron.h>

#include <mwsys/registry.h>

#ifdef __cplusplus
extern "C" {
#endif

// Display commands (VQP_display_cmd codes).
#define D1_CMD_STORE_WORD 0xb7001007u
#define D1_CMD_CHECK_VOUT_STATE 0xb7001008u
#define D1_CMD_NOP_09 0xb7001009u
#define D1_CMD_SET_DEVICE 0xb700100au
#define D1_CMD_LAYER_ON 0xb700100bu
#define D1_CMD_LAYER_OFF 0xb700100cu
#define D1_CMD_OSD_CLUT 0xb700100du
#define D1_CMD_OSD_FILL 0xb700100eu
#define D1_CMD_OSD_SWITCH_OLD 0xb700100fu
#define D1_CMD_OSD_ALLOC 0xb7001010u
#define D1_CMD_WIN_PRESET_ADD 0xb7001011u
#define D1_CMD_WIN_PRESET_DEL 0xb7001012u
#define D1_CMD_LAYOUT_PRESET_ADD 0xb7001013u
#define D1_CMD_LAYOUT_PRESET_DEL 0xb7001014u
#define D1_CMD_OBSOLETE_15 0xb7001015u
#define D1_CMD_DEVICE_OFF 0xb7001016u
#define D1_CMD_HDMI_CHECK 0xb7001017u
#define D1_CMD_OSD_ALPHA 0xb7001018u
#define D1_CMD_ROTATE 0xb7001019u
#define D1_CMD_LISTENER_ADD 0xb700101bu
#define D1_CMD_LISTENER_DEL 0xb700101cu
#define D1_CMD_CHAN_INFO 0xb700101du
#define D1_CMD_NOP_1E 0xb700101eu
#define D1_CMD_VIDEO_SRC 0xb700101fu
#define D1_CMD_APPLY_VIDEO_WIN 0xb7001020u
#define D1_CMD_SET_WIN 0xb7001021u
#define D1_CMD_NOP_22 0xb7001022u
#define D1_CMD_NOP_23 0xb7001023u
#define D1_CMD_OSD_WIN_SIZE 0xb7001024u
#define D1_CMD_VOUT_ACTIVE 0xb7001025u
#define D1_CMD_NOP_26 0xb7001026u
#define D1_CMD_OSD_RECORD 0xb7001027u
#define D1_CMD_OSD_ADDR 0xb7001028u
#define D1_CMD_STORED_WORD_SET 0xb7001029u
#define D1_CMD_CSC 0xb700102au
#define D1_CMD_MODE_SWITCH 0xb700102bu
#define D1_CMD_OSD_FMT 0xb700102cu
#define D1_CMD_WIN_LOOKUP 0xb700102du
#define D1_CMD_3D_MODE 0xb700102eu
#define D1_CMD_ZQ3_VOUT_SOURCE 0xb700102fu
#define D1_CMD_ZQ9_DUPLEX_SOURCE 0xb7001030u
#define D1_CMD_ZQ9_DUPLEX_PIP 0xb7001031u
#define D1_CMD_OSD_VIDEO_SRC 0xb7001032u
#define D1_CMD_GAMMA 0xb7001033u
#define D1_CMD_OSD_GEOMETRY 0xb7001040u   // DS_DISPLAY_SET_GDA_SIZE
#define D1_CMD_OSD_SWITCH 0xb7001041u     // DS_DISPLAY_SWITCH_BUFFER
#define D1_CMD_OSD_VIDEO_ADDR 0xb7001042u
#define D1_CMD_OSD_VIDEO_WIN 0xb7001043u
#define D1_CMD_OSD_VIDEO_MODE 0xb7001044u
#define D1_CMD_OSD_VIDEO_SETUP 0xb7001045u
#define D1_CMD_PREVIEW_SOURCE 0xb7001046u
#define D1_CMD_SYSTEM_TYPE_SET 0xb7001047u
#define D1_CMD_SYSTEM_TYPE_GET 0xb7001048u
#define D1_CMD_OSD_PLACE 0xb7001049u
#define D1_CMD_OSD_PRESET_ADD 0xb70010f0u
#define D1_CMD_OSD_PRESET_DEL 0xb70010f1u

// Global settings (component set and get).
#define D1_SET_OSD_DBUF 0xb7002001u
#define D1_SET_REPEAT_FIELD 0xb7002002u
#define D1_SET_SHOWN_HALF 0xb7002003u
#define D1_SET_HDMI_CHECKS 0xb7002004u
#define D1_SET_RESCALE_FCHAN 0xb7002005u
#define D1_SET_RESCALE_DCHAN 0xb7002006u

// Device types, options and the bank word's bits.
#define D1_DEV_LCD 0
#define D1_DEV_TV 1
#define D1_DEV_HDMI 2
#define D1_DEV_DIGITAL 3
#define D1_DEV_ANY 254
#define D1_DEV_NONE 255
#define D1_OPT_STOPPED 15
#define D1_OPT_ANY 254
#define D1_MODE_ID_MASK 0x7fff
#define D1_MODE_3D 0x8000
#define D1_BANK_BIT 0x20000000u
#define D1_BANK0_LIVE 0x40000000u
#define D1_BANK1_LIVE 0x80000000u
// Layers.
#define D1_LAYER_VIDEO 0x01
#define D1_LAYER_OSD 0x02
#define D1_LAYER_OUTPUT 0x10
// Window kinds of the presets.
#define D1_WIN_VIDEO 0
#define D1_WIN_PIP 1
#define D1_WIN_OSD 2
#define D1_WIN_KIND4 3
#define D1_WIN_KINDS 4
#define D1_WIN_CENTRE 10000
// Set-window word bits.
#define D1_WIN_PIP_BIT 0x40000000u
#define D1_WIN_FLAG_BIT 0x80000000u
// The OSD's default pixel format (8-bit through the colour table).
#define D1_OSD_FMT_CLUT 15
// Listener events.
#define D1_EV_VOUT_BEFORE 2
#define D1_EV_VOUT_AFTER 3
#define D1_EV_LAYER_ON_BEFORE 6
#define D1_EV_LAYER_ON_AFTER 7
#define D1_EV_LAYER_OFF_BEFORE 8
#define D1_EV_LAYER_OFF_AFTER 9

#define D1_CHANNELS 2
#define D1_LAYOUT_WINDOWS 32
#define D1_LISTENERS 10
#define D1_WIN_PRESETS 64
#define D1_LAYOUT_PRESETS 32
#define D1_CLUT_BYTES 3072

typedef struct d1_dev_cfg {
    W type;     // D1_DEV_*
    W mode;     // bits 0-14 mode id, bit 15 3D, bits 16-23 HDMI 3D structure, 24-31 3D detail
    W ar;       // x << 8 | y (0x1009 16:9)
    W option;   // 15: configured and left stopped
} d1_dev_cfg;

typedef struct d1_win {
    W x, y, w, h;
} d1_win;

typedef struct d1_chan {
    d1_dev_cfg dev;
    UH dev_w, dev_h;
    UH vout_w, vout_h, vout_offx, vout_offy;
    UB spare0[8];
    UB dev_fps;     // frame rate
    UB vout_fps;    // field rate
    UB vout_fmt;    // 1 interlaced, 2 progressive
    UB dsp_fmt;
    UH vout_enable;   // D1_LAYER_VIDEO | D1_LAYER_OSD
    UB vout_state;    // 1 while the output runs
    UB pixel_rep;
    UB spare1[4];
    d1_win scene[D1_WIN_KINDS];
    d1_win layout[D1_LAYOUT_WINDOWS];
    W layout_count;
    W out_class;
    W spare2;
    W rotation;   // bit 0 rotate by 90, bits 8-9 flip
    W osd_fmt;
    float pixel_ar;
    W in_3d, out_3d, mode_3d;
    W spare3;
    UB spare4[3];
    UB video_src;
} d1_chan;
#ifdef __cplusplus
static_assert(sizeof(d1_chan) == 668, "the channel record is 668 bytes");
#endif

typedef struct d1_osd {
    W osd_w, osd_h, osd_p;   // pixels
    W size;                  // bytes, both halves
    W shown;                 // 1 or 2 (0 before the first allocation)
    W fill;
    W clear_pending;
    W addr_offset;
    W zoom_x, zoom_y;
    W osd_off_x, osd_off_y;
    UW raw;                  // what goes back to the pool
    UW buf0;                 // first buffer, and the current OSD address
    UW buf1;
    W alpha;
    UW clut_rgb, clut_alpha; // the tables of the last colour-table command
    UW clut_buf;             // 3072 bytes, the converted table
} d1_osd;
#ifdef __cplusplus
static_assert(sizeof(d1_osd) == 76, "the OSD record is nineteen words");
#endif

// What a listener callback receives.
typedef struct d1_event {
    W ch;
    W reason;
    d1_chan info;
} d1_event;
typedef W (*d1_listener_fn)(const d1_event *ev);
typedef struct d1_listener {
    d1_listener_fn before_vout;   // events 2 and 4
    W en2, en4;
    d1_listener_fn after_vout;    // events 3 and 5
    W en3, en5;
    d1_listener_fn before_layer;  // events 6 and 8
    W en6, en8;
    d1_listener_fn after_layer;   // events 7 and 9
    W en7, en9;
    W filter;                     // events 3 and 5 must carry it
} d1_listener;
#ifdef __cplusplus
static_assert(sizeof(d1_listener) == 52, "a listener record is thirteen words");
#endif

// Command records.
typedef struct d1_clut_req {
    const UB *rgb;     // 256 x R, G, B
    const UB *alpha;   // 256 4-bit alphas
    UW index;          // below 256: that entry only
} d1_clut_req;
typedef struct d1_osd_geometry {
    W buf_w, buf_h, buf_p, osd_x, osd_y, osd_w, osd_h;
    UW addr;
} d1_osd_geometry;
typedef struct d1_osd_addr_req {
    UW addr;
    W offset;
} d1_osd_addr_req;
typedef struct d1_osd_entry {   // the old-style switch's bank entry
    W shown;
    UW buf0, buf1;
    W offset;
} d1_osd_entry;
typedef struct d1_win_preset_req {
    const d1_dev_cfg *key;
    W kind;
    const d1_win *win;
    W notify;
} d1_win_preset_req;
typedef struct d1_win_preset_del {
    const d1_dev_cfg *key;
    W kind;
    W notify;
} d1_win_preset_del;
typedef struct d1_layout_req {
    const d1_dev_cfg *key;
    W count;
    const d1_win *wins;
} d1_layout_req;
typedef struct d1_osd_preset_req {
    const d1_dev_cfg *key;
    W w, h;
} d1_osd_preset_req;
typedef struct d1_win_lookup {
    W kind;
    d1_win *out;
} d1_win_lookup;
typedef struct d1_3d_req {
    W in, out;
} d1_3d_req;
typedef struct d1_mode_switch_req {
    W result1, result0;
    W mode1, mode0;
} d1_mode_switch_req;
#define D1_SWITCH_TO_60 0x01u
#define D1_SWITCH_FROM_RECORD 0x10u
#define D1_CSC_USER 0xffffffu

// The component's operation table (the display role).
extern const mw_component_ops d1_component_ops;

int d1_init(void);
// Registers the module as the display implementation (VQP_display_cmd reaches it); 0 or -1.
int d1_register(void);
// Forgets the module as a board reset does, so that d1_init starts afresh.
void d1_reset(void);
int d1_cmd(UW cmd, UW p1, UW p2);
int d1_check_vout_state(int ch, int layer);
int d1_vout_is_active(int ch);
int d1_set_3d_mode(int ch, int in, int out);
// The module's channel and OSD records (inspection; the module mutex guards writes).
const d1_chan *d1_chan_record(int ch);
const d1_osd *d1_osd_record(int ch);
// The `disp` command of the shell's "t".
int d1_debug_cmd(void *env, int argc, char **argv);

#ifdef __cplusplus
}
#endif
