// The G2 command framework: the one entry for every G2 command (0xb500MMnn), the settings
// record, the pipelines and instances, the start-up order check and the command handler task.
#pragma once

#include <itron.h>

#include <mwsys/registry.h>

#ifdef __cplusplus
extern "C" {
#endif

// Code fields. Bits 23-16 are ignored in every comparison; bit 16 marks a waited command.
#define G2_CMD_PREFIX 0xb5000000u
#define G2_CMD_IGNORED_BITS 0x00ff0000u
#define G2_CMD_WAITED 0x00010000u
#define G2_CMD_TYPE(c) (((c) >> 8) & 0xfu)

enum g2_cmd_type {
    G2_TYPE_NONE = 0,
    G2_TYPE_G1 = 1,
    G2_TYPE_OPR = 2,
    G2_TYPE_GUI = 3,
    G2_TYPE_GDA = 4,
    G2_TYPE_RENDER = 5,
    G2_TYPE_RES = 6,
    G2_TYPE_ANIM = 7,
    G2_TYPE_DEMUX = 8,
};

// Framework operations (type 2).
#define G2_OPR_REG_PIPE 0xb5001201u      // p1 descriptor, p2 out: pipeline index
#define G2_OPR_CREATE_INST 0xb5001202u   // p1 pipeline index, p2 out: instance id
#define G2_OPR_RELEASE_INST 0xb5001203u  // p1 instance id

// GUI commands the framework itself names (the start-up sequences, the display notice).
#define G2_GUI_BIND_OUTPUT 0xb5001301u
#define G2_GUI_DBUF 0xb5001302u
#define G2_GUI_OSD_POLICY 0xb5001303u
#define G2_GUI_PIXEL_FMT 0xb5001304u
#define G2_GUI_OSD_SIZE 0xb5001306u
#define G2_GUI_UDF_VALUE 0xb5001307u
#define G2_GUI_START 0xb5001309u
#define G2_GUI_REG_CANVAS 0xb5001341u
#define G2_GUI_3D_NOTICE 0xb50013f1u
#define G2_RENDER_GLYPH_CB 0xb5001503u
// The other commands of the services.
#define G2_GUI_FILL 0xb5001305u
#define G2_GUI_UDF_ROWS 0xb5001308u
#define G2_GUI_LAYER_HIDE 0xb5001321u
#define G2_GUI_LAYER_SHOW 0xb5001322u
#define G2_GUI_LAYER_EMPTY 0xb5001323u
#define G2_GUI_SHOW 0xb5001324u
#define G2_GUI_HIDE 0xb5001325u
#define G2_GUI_HIDE_ALL 0xb5001326u
#define G2_GUI_OBJ_RECORD 0xb5001331u
#define G2_GUI_OBJ_SIZE 0xb5001332u
#define G2_GUI_OBJ_POS 0xb5001333u
#define G2_GUI_OBJ_STRING 0xb5001334u
#define G2_GUI_OBJ_BITMAP 0xb5001335u
#define G2_GUI_OBJ_ALIGN 0xb5001336u
#define G2_GUI_OBJ_SIZE_MODE 0xb5001337u
#define G2_GUI_OBJ_COLORS 0xb5001338u
#define G2_GUI_CANVAS 0xb5001342u
#define G2_GUI_OBJ_NEW 0xb5001344u
#define G2_GUI_BMP_GROUP 0xb5001345u
#define G2_GUI_FONT 0xb5001346u
#define G2_GUI_LANG 0xb5001347u
#define G2_GUI_HIT 0xb5001348u
#define G2_GUI_FLUSH 0xb5001351u
#define G2_GUI_ROTATE 0xb5001352u
#define G2_GUI_DUMP 0xb5001353u
#define G2_GUI_UDF_AREA 0xb5001355u
#define G2_GUI_OSD_EVENT6 0xb5001356u
#define G2_GDA_FLOW 0xb5001401u
#define G2_RENDER_STRING_CB 0xb5001501u
#define G2_RENDER_BITMAP_CB 0xb5001502u
#define G2_ANIM_KIND 0xb5001701u
#define G2_ANIM_TIMING 0xb5001702u
#define G2_ANIM_FORWARD 0xb5001703u
#define G2_ANIM_BACKWARD 0xb5001704u
#define G2_ANIM_STOP 0xb5001705u
#define G2_ANIM_FORWARD_AT 0xb5001706u
#define G2_ANIM_BACKWARD_AT 0xb5001707u
#define G2_ANIM_STOP_AT 0xb5001708u
#define G2_ANIM_FRAME_BACK 0xb5001709u
#define G2_ANIM_FRAME_ON 0xb500170au
#define G2_CFG_ID_IRQ_PER_SWITCH 0xb500200au
#define G2_CFG_ID_SWITCHING 0xb500200fu
#define G2_CFG_ID_BUFS_FCHAN 0xb5002010u
#define G2_CFG_ID_BUFS_OTHER 0xb5002011u

// p1 fields.
#define G2_P1_INST(p1) ((p1) & 0xfu)
#define G2_P1_MODE_MASK 0xf0u
#define G2_P1_SERIAL_SHIFT 11
#define G2_P1_SERIAL_MASK 0xf800u
#define G2_P1_TARGET_MASK 0x03000000u
#define G2_INSTANCES 4
#define G2_PIPELINES 2
#define G2_SERIAL_MASK 0x1fu
#define G2_DONE_BIT 32u   // completion pattern = G2_DONE_BIT + serial

// Settings ids and their words in the record.
#define G2_CFG_ID_FIRST 0xb5002001u
#define G2_CFG_ID_NOT_A_SETTING 0xb5002003u
#define G2_CFG_ID_DIRTY 0xb5002007u
#define G2_CFG_DIRTY_MAX 32u
#define G2_CFG_ID_TIMEOUT 0xb500200du
#define G2_CFG_ID_ALL_WAITED 0xb500200eu
#define G2_CFG_ID_DEMUX 0xb5002013u
#define G2_CFG_WORDS 19
enum g2_cfg_word {
    G2_CFG_GUI_EXTRA_OBJ = 0,
    G2_CFG_RES_EXTRA_BMP = 1,
    G2_CFG_TIMEOUT = 12,
    G2_CFG_ALL_WAITED = 13,
};
typedef struct g2_cfg {
    UW w[G2_CFG_WORDS];
} g2_cfg;

// The services a settings word belongs to.
enum g2_svc {
    G2_SVC_NONE,
    G2_SVC_GUI,
    G2_SVC_RES,
    G2_SVC_GDA,
    G2_SVC_RENDER,
    G2_SVC_ANIM,
    G2_SVC_DEMUX,
};

// A pipeline's operations, in this order. `clear` (may be null) drops the bits of a completion
// pattern from the instance's flag before a waited command is posted, so that the late signal
// of a command whose wait timed out cannot satisfy a later wait; the two null entries are kept
// for the layout.
typedef struct g2_pipe_desc {
    int (*init)(void);
    int (*create)(int inst, const g2_cfg *cfg);
    int (*release)(int handle);
    void (*clear)(int handle, UW pattern);
    void *unused4;
    void *unused5;
    int (*exec)(UW cmd, UW p1, UW p2);
    int (*wait)(int handle, UW pattern, UW timeout_ms);
    void (*signal)(int handle, UW pattern);
} g2_pipe_desc;

// The services behind the framework that are not in this library: the GUI object, GDA, render,
// animator and demux services. Each entry may stay null; a missing command handler fails its
// command with a message, a missing settings or context hook is skipped.
typedef struct g2_services {
    int (*gui_cfg)(const g2_cfg *cfg);
    int (*gda_cfg)(const g2_cfg *cfg);
    int (*render_cfg)(const g2_cfg *cfg);
    int (*anim_cfg)(const g2_cfg *cfg);
    int (*demux_cfg)(const g2_cfg *cfg);
    void (*gui_select)(int owner);   // -1: the null context
    void (*gda_select)(int owner);
    int (*gda_cmd)(UW cmd, UW p1, UW p2);
    int (*render_cmd)(UW cmd, UW p1, UW p2);
    int (*anim_cmd)(UW cmd, UW p1, UW p2);
    int (*demux_cmd)(UW cmd, UW p1, UW p2);
} g2_services;
void g2_impl_set_services(const g2_services *svc);

typedef struct g2_inst {
    const UW *check;        // current entry of the start-up sequence, null before the first
    UH used;
    UH handle;
    const g2_pipe_desc *pipe;
} g2_inst;

typedef struct g2_last_sync {
    UW cmd, p1, p2, pattern;
} g2_last_sync;
extern g2_last_sync G_g2_last_sync;

// Channels of the helpers: 0 "DCHAN", 1 "FCHAN", 2 "STMGR" (the command handler).
enum g2_chan { G2_CHAN_DCHAN, G2_CHAN_FCHAN, G2_CHAN_STMGR, G2_CHANS };
#define G2_FLG_SWC_DBUF_COMPLETE 0x80u
int g2_snd_msg(int chan, UW id, UW p1, UW p2);
int g2_set_flg(int chan, UW pattern);
int g2_clr_flg(int chan, UW pattern);
int g2_wait_flg(int chan, UW pattern, UW timeout_ms, int clear);
int g2_msg_buf_get(UW words, void **out);
int g2_msg_buf_rel(void *buf);
// The buffer pipes fill in their channels' flag and queue ids.
void g2_set_chan_ids(int chan, ID flag, ID queue);

int g2_impl_init(void);
// The live settings record.
const g2_cfg *g2_impl_cfg(void);
int g2_impl_set(UW id, UW value, UW unused);
int g2_impl_get(UW id, UW out, UW unused);
int g2_impl_cmd(UW cmd, UW p1, UW p2);
extern const mw_component_ops g2_impl_ops;

// The application library's entry: -1 when no graphics implementation is registered.
int VQP_graphics_cmd(UW cmd, UW p1, UW p2);

// The display listener's callback: 0x13f1 to every used instance when the reason is 2.
int g2_disp_notify(const void *notification);

#ifdef __cplusplus
}
#endif
