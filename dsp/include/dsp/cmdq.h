// The DSP command queues: every command travels from its builder to the DSP through these.
//
//  - the default and extended default lists, filled while a boot or mode switch builds the DSP's
//    start-up configuration;
//  - the command-together group, in which one task collects commands for the same frame;
//  - the temporary buffer, for commands that cannot go into the command area now;
//  - the command area {seq, num_cmds, 31 commands}, from which the DSP takes one batch per frame.
//
// The group, the temporary buffer, the area and each default list hold at most 31 commands. The
// VDSP interrupt service moves the closed group and the temporary buffer into the area and hands
// the batch over by raising seq (finalising). The same module reads the DSP's message ring.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "dsp/dsp_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DSP_CMD_TYPES 1           // one command stream (type 0) on this chip
#define DSP_CMDQ_MAX 31
#define DSP_CMDQ_RING_SIZE (DSP_CMDQ_MAX * DSP_CMD_SIZE)   // 3968
#define DSP_CMD_TG_OWNER_NONE (-18)

// dsp_post_cmd results beside 0 (in the area) and -1 (refused).
#define DSP_POST_TMP 1
#define DSP_POST_GROUP 2

// Group states.
#define DSP_TG_UNUSED 0
#define DSP_TG_OPEN 1
#define DSP_TG_COPIED 2
#define DSP_TG_CLOSED 3

// Actions a group carries out once it has been copied into the area.
#define DSP_TG_ACT_PREPROC 1
#define DSP_TG_ACT_SENSOR_FRAMERATE 2
#define DSP_TG_ACT_STILL_CAPTURE 3
#define DSP_TG_ACT_PHOTO_LIVE_VIEW 4
#define DSP_TG_ACT_PHOTO_CAPTURE 5

// What the queues need of the VDSP interrupt service, registered by it at its start. Without a
// registration there is no command timer (the period is 0, the timer stopped) and the actions
// that need the service are reported and dropped.
typedef struct dsp_vdsp_hooks {
    UW (*ms_since_vdsp)(void);       // ARM milliseconds since the last VDSP interrupt
    UW (*hw_ms_since_vdsp)(void);    // the same by the hardware timer
    UW (*cmd_period)(void);          // the current command period in milliseconds
    int (*timer_running)(void);      // 1 while the command-protection timer runs
    // Carries out a group's pending action (DSP_TG_ACT_*); in_isr 1 inside the VDSP interrupt.
    void (*group_action)(int action, int in_isr);
    void (*batch_states_advance)(void);   // channel / vHDR batch-group state 1 -> 2
    void (*timer_mode)(UW period);        // an H264_ENC_USE_TIMER reached the area
    void (*frame_finalised)(void);        // the current frame's batch was handed over
    UW (*isr_count)(void);                // VDSP interrupts so far
} dsp_vdsp_hooks;
void dsp_cmdq_set_vdsp_hooks(const dsp_vdsp_hooks *hooks);
// The registered hooks, or null.
const dsp_vdsp_hooks *dsp_cmdq_vdsp_hooks(void);

typedef void (*dsp_cmd_hook_fn)(int type, const dsp_cmd *cmds, UW count, void *arg);
#define DSP_CMD_HOOKS 5

int dsp_cmd_buf_alloc(void);
int init_dsp_cmd_msg_param(UW area, UW msg_slot_size, UW msg_ring_size, UW msg_ring);
int dsp_post_cmd(int type, const dsp_cmd *cmd, int mode_switch);
int dsp_post_def_cmd(const dsp_cmd *cmd);
int dsp_cmd_tg_begin(void);
int dsp_cmd_tg_end(void);
void dsp_cmd_tg_type_sel_set(UW on);
UW dsp_cmd_tg_type_sel_get(void);
int dsp_def_cmd_list_setup(UW buf, UW slots);
int copy_cmd_tg_to_cmd_area(int type, int from_vdsp);
int copy_tmp_to_cmd_area(int type);
int copy_ext_def_cmds_to_cmd_area(int type);
int dsp_cmd_area_finalize(int type);
int dsp_cmd_type_disable(int type);
int dsp_cmd_type_enable(int type);
void dsp_cmd_disable_and_finalize(void);
int dsp_cmd_type_disabled(int type);
int dsp_cmd_area_pending(int type);
void clr_dsp_cmd_num(int type);
UW dsp_cmd_area_seq(void);
// Raises the type-0 area's seq by one, which offers its batch to the DSP.
void dsp_cmd_area_seq_raise(void);
UB dsp_cmd_state_get(void);
void dsp_cmd_state_set(UB state);
void dsp_set_timer_period(UW period);
UW dsp_get_timer_period(void);
void dsp_cmd_set_timer_final(int type, UB value);
UW dsp_ext_def_cmd_count(void);
int dsp_cmd_area_dump(int type);
int dsp_def_cmd_list_dump(void);
int dsp_ext_def_cmd_list_dump(void);
int dsp_cmd_hook_register(dsp_cmd_hook_fn fn, void *arg);
int dsp_cmd_hook_unregister(dsp_cmd_hook_fn fn);
void dsp_cmd_hook_reset(void);
// Where a ring stands (which 0 the temporary buffer, 1 the group): the offsets of the last
// byte written and read and the commands held; -1 before the queues are ready.
int dsp_cmd_ring_get(int type, int which, UW *wr, UW *rd, UW *count);
// The mode-change state (0 normal, 1 switch posted, 2 switch handed over, 3 area reset).
UB dsp_mode_change_state(void);

// The DSP message ring (queue index 0 only).
void reset_dsp_msg_queue(int q);
void clr_dsp_msg_queue(int q);
void locate_dsp_msg_latest(int q);
void dsp_msg_queue_advance(int q);
UW dsp_msg_queue_get_rd(int q);
UW dsp_msg_queue_get_base(int q);

#ifdef __cplusplus
}
#endif
