// The player core: the registry of pipe types, pipe creation and release, transitions between a
// pipe's idle and play states, routing of pipe functions, and the two manager tasks that run the
// queued playback operations and the demux work of all pipes.
#pragma once

#include "itron.h"
#include "mwsys/registry.h"

// Player command codes (first argument of VQP_player_cmd).
enum : UW {
    PLYR_CMD_CREATE = 0xc0001001u,          // p1 type index, p2 int* out
    PLYR_CMD_RELEASE = 0xc0001002u,         // p1 pipe id
    PLYR_CMD_REGISTER_TYPE = 0xc0001006u,   // p1 plyr_pipe_ops*, p2 int* out
    PLYR_CMD_POOL_BLOCK = 0xc0001007u,      // p1 size, p2 void** out
    PLYR_CMD_RESET_DEF_IMG = 0xc0001238u,   // p1 0
    PLYR_CMD_CREATE_AUDIO_DEC = 0xc0001250u,
    PLYR_TRANSIT_IDLE = 0xc0001100u,
    PLYR_TRANSIT_2 = 0xc0001101u,
    PLYR_TRANSIT_PLAY = 0xc0001102u,
    PLYR_TRANSIT_PLAY_3 = 0xc0001103u,
    PLYR_TRANSIT_PLAY_4 = 0xc0001104u,
    PLYR_FUNC_COLLECT = 0xc0001201u,        // a held result has been read: lets the manager go on
    PLYR_FUNC_PIPE_STATE = 0xc0001208u,     // the pipe state
    PLYR_FUNC_SHOW_BG = 0xc0001447u,        // show the background colour
    PLYR_FUNC_VOUT_BEFORE = 0xc000121eu,    // an output change begins (channel | reason << 16)
    PLYR_FUNC_VOUT_AFTER = 0xc0001247u,     // an output change has ended
    PLYR_FUNC_LAYER_BEFORE = 0xc000121du,   // a layer change begins
    PLYR_FUNC_LAYER_AFTER = 0xc0001249u,    // a layer change has ended
    PLYR_DMX_ALL_PIPES = 0xc0001806u,       // DeMux queue: given to every pipe
    PLYR_DMX_QUIT = 0xc0001434u,            // DeMux queue: ends the task
};
constexpr UW PLYR_CODE_TRANSIT = 0x100;     // bit 8: a transit code
constexpr UW PLYR_CODE_FUNC = 0x200;        // bit 9: a pipe function
constexpr UW PLYR_CODE_WAIT = 0x10000;      // bit 16: the caller waits for the operation
constexpr UW PLYR_CODE_HOLD = 0x20000;      // bit 17: the manager holds until the result is collected

// A pipe type's operations.
struct plyr_pipe_ops {
    int (*create)(int pipe_id);
    int (*enable)(int handle);
    int (*disable)(int handle);
    int (*set)(UW id, UW value, int handle);
    int (*get)(UW id, UW value, int handle);
    int (*func)(UW cmd, UW param, int handle);
    int (*status)(void);
    void (*fctl)(UW msg_id, UW param, int handle);
    void (*demux)(UW msg_id, UW param, int handle);
};

// The operation record: the operation mutex and the turnstile that serves waiting callers of
// flow-control operations in ticket order.
struct plyr_op_record {
    UH mpl_id;
    UH op_mutex_id;
    UH turnstile_id;
    W ticket;
    W serving;
};
extern plyr_op_record G_plyr_op;

// A manager task's record.
struct plyr_task_record {
    UW ready;
    UH task_id;
    UH queue_id;
};
extern plyr_task_record G_plyr_stmgr, G_plyr_dmgr;
// The DeMux manager's queue, handed to the audio decoder.
extern ID G_plyr_dmgr_queue_id;

constexpr PRI PLYR_STMGR_PRI_CREATED = 60, PLYR_STMGR_PRI = 42;
constexpr PRI PLYR_DMGR_PRI_CREATED = 60, PLYR_DMGR_PRI = 82;

int mw_player_init(void);
// The display listener, registered with the display middleware by the player's init.
struct d1_event;
struct d1_listener;
W plyr_disp_pre_vout_change(const d1_event *ev);
W plyr_disp_post_vout_change(const d1_event *ev);
W plyr_disp_pre_layer_change(const d1_event *ev);
W plyr_disp_post_layer_change(const d1_event *ev);
extern const d1_listener plyr_disp_listener;
int mw_plyr_func(UW code, UW p1, UW p2);
int mw_plyr_create(int type, int *out);
int mw_plyr_release(int pipe_id);
int mw_plyr_transit(UW code, int pipe_id, int param);
// The audio decode channel the players play sound through: made once (by 0xc0001250 or at the
// first movie with sound) and kept, since the IAV layer deletes no channel; -1 when none can be
// made (the audio jobs are not up).
int plyr_audio_dec_channel(void);
// The player component's operations, as registered for the player role.
extern const mw_component_ops mw_player_ops;
