// The event trace and monitor service "brs" (port 2): a ring of 32-byte records of kernel events
// under host control (start and stop triggers, an exclusion filter, stop-when-full), listeners
// told when recording starts and stops, and monitor items (snapshots of system state).
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRS_PORT 2

// Host commands (the first word of a message): the trace (group 0x10000) ...
#define BRS_GROUP_TRACE 0x10000u
#define BRS_GROUP_ITEMS 0x20000u
enum {
    BRS_TRACE_CLEAR = 0x10001,        // only while recording
    BRS_TRACE_RESUME = 0x10002,
    BRS_TRACE_RESET = 0x10003,
    BRS_TRACE_COUNT = 0x10004,
    BRS_TRACE_CAPACITY = 0x10005,
    BRS_TRACE_RATE = 0x10006,
    BRS_TRACE_CONFIGURE = 0x10007,    // area, size, stop-when-full, double buffer
    BRS_TRACE_NOP = 0x10008,
    BRS_TRACE_SET_AREA = 0x10009,
    BRS_TRACE_CONTROL_A = 0x1000a,    // these three answer the control record's address
    BRS_TRACE_DOUBLE = 0x1000b,
    BRS_TRACE_CONTROL_C = 0x1000c,
    BRS_TRACE_CONTROL_D = 0x1000d,
    BRS_TRACE_START = 0x1000e,
    BRS_TRACE_STOP = 0x1000f,
    BRS_TRACE_STOP_WHEN_FULL = 0x10010,
    BRS_TRACE_SUSPEND = 0x10011,      // and answer where the records lie
    BRS_TRACE_LOAD_TABLE = 0x10012,   // 0 exclusion, 1 start triggers, 2 stop triggers
};
// ... and the monitor items (group 0x20000, the second word the item 1-4).
enum {
    BRS_ITEM_VALUE = 0x20000,
    BRS_ITEM_START = 0x20001,
    BRS_ITEM_STOP = 0x20002,
    BRS_ITEM_QUERY = 0x20003,
    BRS_ITEM_DUMP = 0x20004,
    BRS_ITEM_DUMP_FREE = 0x20005,
};

// Control word bits.
#define TRACE_CONFIGURED 1u
#define TRACE_SUSPENDED 2u
#define TRACE_RECORDING 4u
#define TRACE_STOP_FULL 8u

// Internal result codes of the trace operations.
enum {
    TRACE_OK = 0,
    TRACE_NOBUF = 1,
    TRACE_BADVAL = 2,
    TRACE_CONFIGURED_ALREADY = 3,
    TRACE_NOT_CONFIGURED = 4,
    TRACE_RECORDING_ALREADY = 5,
    TRACE_NOT_RECORDING = 6,
    TRACE_IS_SUSPENDED = 10,
    TRACE_NOT_SUSPENDED = 11,
    TRACE_LISTENERS = 12,
};

// Listener events.
enum {
    TRACE_EV_START = 1,          // started by command
    TRACE_EV_START_TRIGGER = 2,  // a start trigger matched
    TRACE_EV_STARTED_BY_TRIGGER = 3,
    TRACE_EV_STOP = 4,           // stopped by command
    TRACE_EV_STOP_TRIGGER = 5,   // a stop trigger matched
    TRACE_EV_STOPPED_BY_TRIGGER = 6,
    TRACE_EV_FULL = 7,           // stopped because the ring became full
};

typedef struct trace_rec {
    UB kind;
    UB data;
    UH ctx_type;   // 1 interrupt, 2 handler, 3 task
    UW ctx;
    UW ev[5];
    UW stamp;
} trace_rec;
static_assert(sizeof(trace_rec) == 32, "trace record is 32 bytes");

// A filter entry as loaded (16 bytes); 0 in a byte or the 16-bit field, all ones in a word, match
// anything. Fires when pass_limit matches have been counted.
typedef struct trace_filter {
    UB kind;
    UB data;
    UB spare[2];
    UW ctx;        // the record's context value
    UW ev0;        // the record's first event word
    UH ctx_type;
    UB passes;
    UB pass_limit;
} trace_filter;
static_assert(sizeof(trace_filter) == 16, "loaded filter entry is 16 bytes");

#define TRACE_TABLE_EXCLUDE 0
#define TRACE_TABLE_START 1
#define TRACE_TABLE_STOP 2
#define TRACE_TABLE_MAX 8

typedef void (*trace_listener)(UW event);

// Event data: `words` points to the words of the kind (up to five).
void trace_hook(UW kind, UW data, const UW *words);
int trace_listen(trace_listener fn);
int trace_unlisten(trace_listener fn);
int trace_configure(UW area, UW size, int stop_when_full, int double_buffer);
int trace_set_area(UW area, UW size);
int trace_start(void);
int trace_stop(void);
int trace_suspend(void);
int trace_resume(void);
int trace_set_stop_when_full(int on);
int trace_load_table(UW table, UW count, const trace_filter *entries);
int trace_reset(void);
// Getters of the trace state.
UW trace_control(void);
UW trace_capacity(void);
UW trace_count(void);
// The i-th oldest record (0 = oldest); -1 when there is none.
int trace_record(UW i, trace_rec *out);
// Answer code of an internal result.
int trace_answer(int code);

// Pending notices for the host (the debug service reports them).
UW brs_notice_pending(void);
int brs_notice_take(UW *event);
// Serves one request of the service's port (group 0x10000 trace commands, 0x20000 monitor items);
// the answer is written to `answer` and its length returned.
UW brs_serve(const UW *request, UW length, UW *answer);
void brs_service_task(VP_INT arg);

#ifdef __cplusplus
}
#endif
