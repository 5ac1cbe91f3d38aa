// The Message Manager: three-word messages posted from any context, handed in arrival order by
// the task "Message Manager" to every listener whose group and sub mask accept them.
#pragma once

#include <stdint.h>

#include <itron.h>
#include <mqueue/mqueue.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MSGMGR_LISTENERS 8
#define MSGMGR_QUEUE_CAPACITY 128
#define MSGMGR_TASK_PRI 45
#define MSGMGR_STACK_SIZE 4096
#define MSGMGR_GROUP_ANY 0xff
#define MSGMGR_SUB_ANY 0xffff

typedef struct mw_msgmgr_listener {
    UB version;        // 1: callback1 and group in bits 31-24; 2: callback2 and group in bits 31-27
    UB group;          // 0xFF any
    UH sub_mask;       // 0xFFFF any
    void (*callback1)(UW id, UW p1, UW p2);
    int (*callback2)(mq_msg *blk);
} mw_msgmgr_listener;
#ifdef __cplusplus
static_assert(sizeof(mw_msgmgr_listener) == 12, "listener record is 12 bytes");
#endif

// The descriptor of a listener registered through the system command (always version 1).
typedef struct mw_msgmgr_listener_desc {
    UB group;
    UB unused;
    UH sub_mask;
    void (*callback)(UW id, UW p1, UW p2);
} mw_msgmgr_listener_desc;
#ifdef __cplusplus
static_assert(sizeof(mw_msgmgr_listener_desc) == 8, "listener descriptor is two words");
#endif

typedef struct mw_msgmgr_rec {
    UW running;
    H mutex;
    H queue;
    H task;
    H pad;
    mw_msgmgr_listener *listeners[MSGMGR_LISTENERS];
    UW count;
} mw_msgmgr_rec;


int mw_msgmgr_init(void);
int mw_msgmgr_add_listener(mw_msgmgr_listener *listener);
int mw_msgmgr_register_listener(const mw_msgmgr_listener_desc *desc);
int mw_msgmgr_post(UW id, UW p1, UW p2);
// Whether a listener's filter takes a message identifier (a bad version never does).
int mw_msgmgr_accepts(const mw_msgmgr_listener *l, UW id);
uint32_t mw_msgmgr_listener_count(void);
const mw_msgmgr_listener *mw_msgmgr_listener_get(uint32_t i);

#ifdef __cplusplus
}
#endif
