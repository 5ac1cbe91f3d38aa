// Card insert/eject debounce between the card-detect interrupts and the card task.
#pragma once

#include <itron.h>

#include "storage/scardmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

int debou_init(void);
int debou_send_insert(int drive);
int debou_send_eject(int drive);
void debou_set_enabled(int drive, UW on);
void debou_set_debug(int drive, UW on);
void debou_set_insert_time(int drive, UW ms);
void debou_set_eject_time(int drive, UW ms);

// Where the debounced requests go: the card task's senders (task and interrupt context).
typedef struct debou_sink {
    int (*insert)(int drive);
    int (*eject)(int drive);
    int (*iinsert)(int drive);
} debou_sink;
extern debou_sink debou_card_task;

#ifdef __cplusplus
}
#endif
