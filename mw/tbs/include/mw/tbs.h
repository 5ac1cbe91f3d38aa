// TBS, the pipeline manager: up to five pipeline implementations (tables of operations) are
// registered with it, up to five instances are created from them, and pipeline commands go to
// the instance they name. Callers reach it through mw_tbs_cmd once zelv_tbs_ops is registered as
// the middleware's TBS implementation. Beside it: the three-word message post and the
// recording-space watch, which warns once when the card runs short for the current recording.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "mwsys/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TBS_MAX_IMPLS 5
#define TBS_MAX_INSTANCES 5

// Command types (bits 8-11 of a command).
#define TBS_TYPE_PIPE_OPR 0x100u
#define TBS_TYPE_PIPE_FUN 0x200u
// Pipeline operations (compared with bits 16-23 of the command cleared).
#define TBS_PIPE_REGISTER 0xc7001101u   // p1 tbs_pipe_ops *, p2 int * number (out)
#define TBS_PIPE_CREATE 0xc7001102u     // p1 implementation number, p2 int * instance (out)
#define TBS_PIPE_RELEASE 0xc7001103u    // p1 instance number
// Pipeline commands carry the instance number in the low byte of p1.

// Messages posted (the second word says which operation: 1 init, 4 pipeline command,
// 5 register, 6 create, 7 release).
#define TBS_ERR_MISSING 0xc7003002u
#define TBS_ERR_MUTEX 0xc7003012u
#define TBS_ERR_MEMORY 0xc7003013u
#define TBS_ERR_INIT_TWICE 0xc7003014u
#define TBS_ERR_INSTANCE 0xc7003015u
#define TBS_ERR_TOO_MANY 0xc7003016u
#define TBS_ERR_REFUSED 0xc7003017u

// A pipeline implementation as the manager uses it.
typedef struct tbs_pipe_ops {
    int (*init)(void);                   // 0 or more on success
    int (*create)(UW instance, UW zero);   // a handle, negative on failure
    int (*release)(UW handle);
    int (*reserved3)(void);
    int (*reserved4)(void);
    int (*func)(UW cmd, UW p1, UW p2);
} tbs_pipe_ops;

extern const mw_component_ops zelv_tbs_ops;
int zelv_tbs_init(void);
int zelv_tbs_func(UW cmd, UW p1, UW p2);
int mw_tbs_cmd(UW cmd, UW p1, UW p2);

// Posts {id, w1, w2} to the Message Manager (from a task or an interrupt); 0 or the error.
int mw_post_msg3(UW id, UW w1, UW w2);

// The recording-space watch, called periodically by the application.
#define REC_SPACE_MSG_LOW 0xba00001au
#define REC_Q_SPACE_A 0xba0010e6u
#define REC_Q_SPACE_B 0xba001112u
#define REC_Q_SPACE_RESERVE 0xba0010f6u
#define REC_Q_SPACE_C 0xba0010fau
#define REC_Q_SPACE_REARM 0xba001122u
void rec_space_check(void);
int rec_space_rearm(void);

#ifdef __cplusplus
}
#endif
