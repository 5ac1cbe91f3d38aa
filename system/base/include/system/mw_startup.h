// Middleware start-up tables and the middleware start-up flag: the module and monitor handles
// that the application's start-up fills and the middleware reads, and the flag the middleware's
// tasks use to wait for each other during start-up.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MW_MODULE_WORDS 17u
#define MW_MONITOR_WORDS 10u
// Result of the handle getters for an index they do not offer.
#define MW_NO_HANDLE 0xffffffffu

// Word 0 the index manager, word 1 the format manager, words 2-16 the format modules.
extern uint32_t mw_module_table[MW_MODULE_WORDS];
extern uint32_t mw_monitor_table[MW_MONITOR_WORDS];

// Handle of format module n (0-13), or MW_NO_HANDLE after "No such module!".
uint32_t get_mw_module(int n);
// Copies words 0 and 1; returns 0.
int get_mw_module_base(uint32_t *index_mgr, uint32_t *format_mgr);
// Handle of monitor n, or MW_NO_HANDLE after "No such monitor!".
uint32_t get_mw_monitor(int n);
// Stores the handle of monitor 1, 2, 10 or 11 (0); another number: "No such monitor!" and -1.
int set_mw_monitor(int n, uint32_t handle);

// The middleware start-up record: cleared, then its event flag created ("mw" group).
typedef struct mw_startup_rec {
    ID flag;
    UB reserved[458];
} mw_startup_rec;

int mw_startup_init(void);
// Waits for bit n (n below 32) and clears it; sets bit n. Both return 0.
int mw_sync_wait(int n);
int mw_sync_set(int n);

#ifdef __cplusplus
}
#endif
