// IDSP batch groups: the image commands of a frame are collected in 8192-byte groups in DRAM (up
// to 64 records each) that the DSP runs at once when a PROCESS_IDSP_BATCH_CMD hands it a group.
//
// A group is named by a batch address: theme << 24 | path << 16 | stage << 8 | type. Themes 1-6
// have one group per stage, 7 and 8 one group each, 9 the photo live-view ring of four groups, 10
// the two channel rings (groups 2c and 2c + 1 of channel c) and 11 the same groups reached as the
// vHDR ring. Theme 0 names no group: its commands take the ordinary road.
//
// The batch area also keeps the IDSP table buffers the image builders copy their tables into,
// the IDSP API buffers the API jobs are appended to, and the JPEG quantisation-matrix slots.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "dsp/dsp_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IDSP_GRP_SIZE 8192
#define IDSP_GRP_CMDS (IDSP_GRP_SIZE / DSP_CMD_SIZE)   // 64
#define IDSP_THEMES 6                                  // themes 1-6 with a group per stage
#define IDSP_STAGES 11
#define IDSP_API_SLOTS 7                               // slots 1-6, then the alternate buffer
#define IDSP_API_BUF_SIZE 8192
#define IDSP_RING_GRPS 4
#define IDSP_QMATRIX_SLOTS 3
#define IDSP_QMATRIX_SIZE 128

#define IDSP_THEME_DEFAULT 0
#define IDSP_THEME_SINGLE 7
#define IDSP_THEME_PLVIEW_MCHG 8
#define IDSP_THEME_PLVIEW 9
#define IDSP_THEME_CH 10
#define IDSP_THEME_VHDR 11

// The batch address word.
#define IDSP_BATCH_ADDR(theme, path, stage) \
    ((UW(theme) & 0xffu) << 24 | (UW(path) & 0xffu) << 16 | (UW(stage) & 0xffu) << 8)

// The IDSP table buffers, in the order of the area (sizes in IDSP_TBL_SIZES).
enum {
    IDSP_TBL_2178_0 = 0,                 // eight of 2178 bytes: 0-7
    IDSP_TBL_22656 = 8,                  // the amplifier linearisation table
    IDSP_TBL_64_0 = 9, IDSP_TBL_64_1,    // its two 64-byte companions
    IDSP_TBL_1024_0, IDSP_TBL_1024_1,
    IDSP_TBL_512_0, IDSP_TBL_512_1, IDSP_TBL_512_2,
    IDSP_TBL_2304,                       // colour correction
    IDSP_TBL_16384,                      // colour correction
    IDSP_TBL_1024_2, IDSP_TBL_256, IDSP_TBL_512_3,
    IDSP_TBL_COUNT
};
#define IDSP_TBL_SIZES                                                                                     \
    {2178, 2178, 2178, 2178, 2178, 2178, 2178, 2178, 22656, 64, 64, 1024, 1024, 512, 512, 512, 2304, 16384, \
     1024, 256, 512}

typedef struct idsp_batch_grp {
    UW buf;         // ARM address of the 8192-byte buffer; command i at bytes 128 i to 128 i + 127
    UB count;       // commands written since the last flush
    UB finalized;   // 1 once a PROCESS_IDSP_BATCH_CMD was written into it
} idsp_batch_grp;

typedef struct idsp_api_buf {
    UW base;   // ARM address of the 8192-byte buffer
    UB count;  // jobs written
    UW wr;     // ARM address of the next free byte
    UH used;   // bytes written
} idsp_api_buf;

typedef struct idsp_qmatrix_slot {
    UW buf;    // ARM address of a 128-byte matrix
    UB valid;
} idsp_qmatrix_slot;

typedef struct idsp_plview_ring {
    UB num;    // 4
    UB r;      // group last handed to the DSP
    UB w;      // group being written
    UB p;      // group to be finalised next
    idsp_batch_grp grp[IDSP_RING_GRPS];
} idsp_plview_ring;

typedef struct idsp_chan_ring {
    UB R[2];       // group each channel handed over last
    UB W[2];       // group each channel writes
    UB turbo[2];   // per-channel turbo flag (RGB_GAIN_ADJUSTMENT sets it)
    idsp_batch_grp grp[IDSP_RING_GRPS];
} idsp_chan_ring;

typedef struct idsp_batch_area {
    idsp_qmatrix_slot jpeg_qmatrix[IDSP_QMATRIX_SLOTS];   // slot 0 required by JPEG_ENCODING_SETUP
    UW table_buf[IDSP_TBL_COUNT];
    idsp_batch_grp theme_grp[IDSP_THEMES][IDSP_STAGES];
    idsp_batch_grp single_grp;
    idsp_batch_grp mchg_grp;
    idsp_api_buf api_buf[IDSP_API_SLOTS];
    idsp_plview_ring plview;
    idsp_chan_ring chan;
    idsp_chan_ring *vhdr_ring;   // theme 11 reaches the channel ring through this
} idsp_batch_area;

// The area (its buffers are 0 before idsp_batch_init).
idsp_batch_area *idsp_batch_area_get(void);
UW idsp_table_buf(int index);

int idsp_batch_addr_check(UW theme, UW path, UW stage);
int idsp_batch_init(void);
void dsp_set_batch_cfg_blocks(const UB *const matrices[IDSP_QMATRIX_SLOTS]);
UW wr_idsp_batch_grp(UW theme, UW path, UW stage);
int dsp_post_idsp_batch_cmd(UW batch_addr, const dsp_cmd *c);
int idsp_batch_grp_write(UW theme, UW path, UW stage, const dsp_cmd *c);
int dsp_flush_idsp_batch(UW theme, UW path, UW stage);
int dsp_finalize_plview_idsp_grp(void);
int dsp_finalize_vhdr_idsp_grp(int mode);
// The plview finaliser's work without its mode check (the VDSP service has checked the mode):
// -1 for an empty group p, else the hand-over's result.
int idsp_plview_finalize(void);
// The mode-change group (theme 8) to the DSP with a mode switch's video set-up: a group handed
// over at an earlier switch is reopened first (the DSP has read it since), an open group is
// closed (the theme's pending settings enter it, then the close marker), and its buffer is handed
// over (`size` bytes) on the ordinary road. The group then stays finalised until the next switch
// or a flush (a writer that fills it between switches flushes it first). The hand-over's result,
// or -1 when the close failed.
int dsp_finalize_mchg_idsp_grp(UW size);
// The channel groups' twin of the vHDR finaliser: mode 0 per frame, 1 turbo, 2 initialisation
// (also outside ENCODE). 0 when nothing was handed over, else the last hand-over result; -1 when
// a close failed or at the wrong time.
int dsp_finalize_channel_idsp_grp(int mode);
void idsp_chan_grp_release_read(void);
void idsp_vhdr_grp_release_read(void);
int chk_idsp_batch_grp_state(UW theme, UW path, UW stage);
int dsp_set_idsp_slot_state(UB flag);
int dsp_flush_idsp_api_buf(int slot);
int idsp_api_buf_write(int slot, const void *data, UW size);

// The parameter record of PROCESS_IDSP_BATCH_CMD: the command's 16-byte body (group index, DSP
// address of the batch, its size, the turbo word) and the batch address bytes theme, path and
// stage at byte 16.
#define IDSP_PROC_REC_SIZE 20
void idsp_proc_rec_fill(UB rec[IDSP_PROC_REC_SIZE], UW group_index, UW buf, UW size, UW turbo, UW batch_addr);

// What the finalisers need of the layers above the groups: the PROCESS_IDSP_BATCH_CMD builder
// (it takes the record above and answers the post result) and the theme layer's re-post of a
// theme's pending commands before its group is closed. Registered by those layers at their
// start; without a builder a finaliser fails with a message, without the theme layer nothing is
// pending.
typedef struct idsp_batch_hooks {
    int (*process_batch)(const void *rec);
    void (*theme_update)(UW theme, UW path, UW stage);
} idsp_batch_hooks;
void idsp_batch_set_hooks(const idsp_batch_hooks *hooks);

#ifdef __cplusplus
}
#endif
