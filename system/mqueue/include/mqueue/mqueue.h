// Message queues: messages of one to four contiguous 64-byte blocks from one 256-block pool,
// queues 1-32 holding block pointers, with waiting, polling, forced, interrupt-context and
// merging sends and waiting, polling and peeking receives.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MQ_MSG_VERSION 0xAB01u
#define MQ_BLK_SIZE 64u
#define MQ_POOL_BLOCKS 256u
#define MQ_POOL_SIZE (MQ_BLK_SIZE * MQ_POOL_BLOCKS)
#define MQ_QUEUES 32u
#define MQ_MAX_BLOCKS 4u
#define MQ_MAX_PARAM_SIZE 244u
#define MQ_ONE_BLOCK_PARAM_SIZE 52u       // 64 - 8 header bytes - 4 trailer bytes
#define MQ_POOL_RELEASED 0x100u           // pool flag: blocks were released
#define MQ_FLG_ARRIVED 0x1u               // queue flag: a message arrived
#define MQ_FLG_SPACE 0x100u               // queue flag: space was freed
#define MQ_ERR_NO_ROOM (-42)
#define MQ_ERR_BAD_ADDR (-17)

// The message block. A message of n blocks occupies n contiguous pool blocks; its parameters run
// on across them from offset 8, followed by the trailer DE AD BE EF.
typedef struct mq_msg {
    UH version;      // MQ_MSG_VERSION
    UB param_size;   // parameter bytes from offset 8
    UB blk_pri;      // high nibble: blocks (1-4), low nibble: priority (only 0)
    UW msg_id;
    UW param[14];    // param[0] = param1, param[1] = param2 of the three-word messages
} mq_msg;
#ifdef __cplusplus
static_assert(sizeof(mq_msg) == 64, "mq_msg is one 64-byte block");
#endif

// Block pool.
typedef struct mq_mem_rec {
    UH next;          // next-fit cursor
    UH count;         // blocks in use
    UH waiters;       // tasks waiting for blocks
    ID flag;
    mq_msg *base;     // block 0
    mq_msg *last;     // block 255
    UB used[MQ_POOL_BLOCKS];
    UB run[MQ_POOL_BLOCKS];   // n, n-1, ..., 1 over the blocks of one allocation
} mq_mem_rec;
extern mq_mem_rec G_mq_mem;

int mq_mem_init(void);       // zeroes the pool and the queue table, takes the area, creates the flag
void mq_mem_shutdown(void);
UW mq_cal_paramsize_to_blknum(UW param_size);
int mq_msg_get_multi(mq_msg **out, UW n);
int mq_msg_pget_multi(mq_msg **out, UW n);
int mq_msg_ipget_multi(mq_msg **out, UW n);
// The block count (1-4) on success, 0 for an invalid size, the get's error when it failed.
int mq_msg_get_by_paramsize(mq_msg **out, UW size);
int mq_msg_pget_by_paramsize(mq_msg **out, UW size);
int mq_msg_ipget_by_paramsize(mq_msg **out, UW size);
int mq_msg_rel(mq_msg *blk);
int mq_msg_irel(mq_msg *blk);
int mq_mem_rel(mq_msg *blk);
// Blocks found corrupted (version or trailer) by receivers since the pool was set up.
UW mq_corrupt_count(void);

// Queues.
typedef struct mq_level {
    UW count;
    UW peak;
    UW total;
    mq_msg **ring_start;
    mq_msg **ring_end;    // ring_start + capacity
    mq_msg **rd;
    mq_msg **wr;
    UW snd_waiting;
} mq_level;

typedef struct mq_queue {
    H id;                 // 0 = free
    H flag;
    UW capacity;
    UW count;
    UW rcv_waiting;
    UW run_state;         // 1 accepts messages
    mq_level lvl;
} mq_queue;
extern mq_queue G_mq_queue[MQ_QUEUES];

ID mq_cre(UW capacity);
int mq_del(ID id);
int mq_run(ID id, UW state);
int mq_irun(ID id, UW state);
int mq_eraseall_reset(ID id);
int mq_ieraseall_reset(ID id);
int mq_erase_search(ID id, UW msg_id);
int mq_ierase_search(ID id, UW msg_id);
void mq_status_dump(void);

int mq_snd(ID id, mq_msg *blk);
int mq_psnd(ID id, mq_msg *blk);
int mq_ipsnd(ID id, mq_msg *blk);
int mq_fsnd(ID id, mq_msg *blk);
int mq_ifsnd(ID id, mq_msg *blk);

int mq_snd_msg(ID id, UW msg_id, UW p1, UW p2);
int mq_psnd_msg(ID id, UW msg_id, UW p1, UW p2);
int mq_fsnd_msg(ID id, UW msg_id, UW p1, UW p2);
int mq_ipsnd_msg(ID id, UW msg_id, UW p1, UW p2);
int mq_ipsnd_msg2(ID id, UW msg_id, UW p1, UW p2);
int mq_ifsnd_msg(ID id, UW msg_id, UW p1, UW p2);

typedef int (*mq_merge_fn)(mq_msg *last, mq_msg *blk);
typedef int (*mq_snd_fn)(ID id, mq_msg *blk);
// 0 sent, 1 merged or dropped (the caller releases blk), -1 failure.
int mq_merge(ID id, mq_msg *blk, mq_merge_fn merge, mq_snd_fn send);
int mq_merge_overwrite(ID id, mq_msg *blk, mq_merge_fn merge, mq_snd_fn send);
int mq_imerge(ID id, mq_msg *blk, mq_merge_fn merge, mq_snd_fn send);

int mq_rcv(ID id, mq_msg **out);
int mq_prcv(ID id, mq_msg **out);
int mq_peek(ID id, mq_msg **out);
int mq_peek_last(ID id, mq_msg **out);
int mq_ipeek_last(ID id, mq_msg **out);
int mq_rcv_msg(ID id, UW *msg_id, UW *p1, UW *p2);
int mq_prcv_msg(ID id, UW *msg_id, UW *p1, UW *p2);
int mq_peek_msg(ID id, UW *msg_id, UW *p1, UW *p2);
int mq_rcv_chk(const mq_msg *blk);

#ifdef __cplusplus
}
#endif
