// The asynchronous file back-end's records, shared by its operations (async.cpp) and by its I/O
// task with the data path (async_io.cpp). A stream owns up to eight buffers carved from one
// buffer area; entry i passes between the user and the stream's I/O task through two bits of
// the stream's event flag: 1 << 2i (filled: the task's turn) and 1 << (2i + 1) (free: the user's).
#pragma once

#include <stdint.h>

#include <itron.h>

#include "mw/stream.h"

namespace aio {

constexpr char path[] = "mw/stream/async";
constexpr int ENTRIES = 8;
constexpr int JOBS = 32;
constexpr UW UNIT = 0x20000;          // a buffer is a multiple of 128 KiB
constexpr TMO WAIT_MS = 25000;        // every wait for the other side
constexpr FLGPTN RUN = 0x02000000u;   // the task works while set
constexpr FLGPTN IDLE = 0x01000000u;  // the task stands between two buffers
constexpr FLGPTN ENTRY_BITS = 0xffffu;  // filled and free bits of the eight entries
constexpr UW IOS_MIN = 65536;
constexpr UB IOS_EVERY = 4;
constexpr UW STACK = 8192;

enum : UB { ST_OPEN = 1, ST_SEEK = 2, ST_WRITE = 4, ST_READ = 8, ST_SYNC = 16 };
constexpr UB ST_FAILED = ST_SEEK | ST_WRITE | ST_READ | ST_SYNC;
enum : UW { M_WRITE = 0x20000000u, M_READ = 0x10000000u, M_CLOSING = 0x40000000u, M_READ_FAILED = 0xdeafu };

struct job {
    UB *dst;
    const UB *src;
    UW len;
    int id;
};

struct entry {
    FLGPTN filled_bit, free_bit;
    UB close_after, seek_pending, eof, jobs;
    int seek_origin;
    int64_t seek_offset;
    job job_list[JOBS];
    UB *buf;
    UW cursor, fill;
    INT cfs;
};

struct context {
    ID task, flg;
    UB task_started;
    UB prod, cons;
    UB ios_en, number, in_use, handed, state;
    UB reserved, sync_en, card_err_posted, at_end;
    stream_handle *owner;   // the handle the context was opened or reserved for
    void *raw;
    UB *area;
    UW count, bufsize, area_size;
    entry e[ENTRIES];
    INT cfs;
    char name[64];
    UW mode;
    uint64_t pos, len;
    // The task's side of a writing stream: where the file stands, and the bytes the card has
    // taken (what tell and getlen give once a failure ended the stream).
    uint64_t file_pos, stored;
    UW counted, toward, since_sync;
    UW sync_size, sync_count, sync_min;
    UW ios_amount, ios_speed;
    UH threshold, slow;
    UB countdown, measuring;
    UW align;
    alignas(8) UB stack[STACK];
};

struct cache_rec {
    UW size;   // 0: a free record
    void *raw;
    UB *area;
    UW count;
};

struct backend {
    UB initialised, contexts;
    ID mtx;
    context *ctx;
    UW sync_size, sync_count, sync_min;
    UB allocated, ios_en;
    UW ios_amount, ios_speed;
    UB measuring, sync_en;
    UW param10, align;
    cache_rec *cache;
    UW info;
};
extern backend be;

#define AIO_FAIL(msg) strm::fail(aio::path, __LINE__, (msg))

// The flag helpers: true when the bits came within the time.
bool wait_bits(context &c, FLGPTN bits, TMO ms);
inline void set_bits(context &c, FLGPTN bits) { set_flg(c.flg, bits); }
inline void clear_bits(context &c, FLGPTN bits) { clr_flg(c.flg, ~bits); }
void set_all_free(context &c);

// The area back to the cache; `locked` when the caller already holds the back-end's mutex.
void release_area(context &c, bool locked);
// The report threshold of the IO-speed check: the amount over four buffers, rounded up.
UH ios_threshold(const context &c);
void restart_iostat(const context &c);
// The close of the CFS stream, once, by whoever gets there first.
void close_cfs(context &c);

// Copies through the 2-D copy engine (the caller's buffer is free again on return).
void copy(const void *src, void *dst, UW len, entry &e);
void make_coherent(entry &e);

void task_main(VP_INT exinf);

int str_aio_read(stream_handle *h, UW size, void *buf);
int str_aio_write(stream_handle *h, UW size, const void *buf);
int str_aio_seek(stream_handle *h, int64_t offset, int origin);
// A writing stream's length after its position moved: grown by whole alignments.
void grow_length(context &c);

}  // namespace aio
