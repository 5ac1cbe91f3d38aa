// The framework's state, shared by its three files.
#pragma once

#include "g2/g2_draw.h"
#include "g2/g2_impl.h"

#define G2_MSG_POOL_SIZE 4096u
#define G2_STMGR_PRI_CREATED 60
#define G2_STMGR_PRI 78
#define G2_STMGR_QUEUE 256u
#define G2_STMGR_STACK 0x8000u

typedef struct g2_impl_state {
    ID mutex;
    UB initialised;
    UB running;
    UW serial;
    ID pool;
    g2_buf pool_buf;
    g2_buf inst_buf;
    UW pipes;
    const g2_pipe_desc *pipe[G2_PIPELINES];
    g2_inst *inst;
    g2_cfg cfg;
    int spare[2];
    ID flag[G2_CHANS];
    ID queue[G2_CHANS];
    ID task;
    g2_services svc;
    // the start-up order check
    const UW *res_check;
    UB res_mismatch;
} g2_impl_state;
extern g2_impl_state G_g2;

struct g2_cmd_info;
const g2_cmd_info *g2_cmd_lookup(UW cmd);
UW g2_cmd_words(const g2_cmd_info *i);
bool g2_cmd_is_waited(const g2_cmd_info *i);
int g2_cmd_check(UW cmd, UW p1, UW p2);
// Runs a GUI (or animator) command in an instance's contexts.
int g2_exec_in_ctx(int inst, int (*fn)(UW, UW, UW), UW cmd, UW p1, UW p2);
int g2_stmgr_start(void);
void g2_disp_listen(void);
int g2_not_built(const char *what, UW cmd);
