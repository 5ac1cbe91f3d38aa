// Services the start-up, the shell and the application share: the version registry, the
// software watchdog, the test sub-command list, the player monitor slot, CRC-32 and number and
// string helpers.
#pragma once

#include <stddef.h>

#include "itron.h"

#ifdef __cplusplus
extern "C" {
#endif

// Version registry.
typedef struct ver_entry {
    const char *name;
    const char *build;
    UW date;          // yyyymmdd
    UW time;          // seconds since 1970-01-01
    const char *revision;
    const char *branch;
} ver_entry;
#define VER_ENTRIES 11
void ver_fill(void);
const char *ver_get_build(const char *name);
UW ver_get_date(const char *name);
UW ver_get_time(const char *name);
const char *ver_get_revision(const char *name);
const char *ver_get_branch(const char *name);
int ver_count(void);
const char *ver_get_name(int index);

// Software watchdog.
#define SWDOG_DOGS 10
#define SWDOG_MIN_PERIOD 10
typedef void (*swdog_cb_fn)(VP_INT arg);
typedef struct swdog_dog {
    UW used;
    UW active;
    UW feeds;
    UW timeout;
    UW elapsed;
    swdog_cb_fn cb;
    VP_INT arg;
} swdog_dog;
typedef struct swdog_state {
    UW running;
    UW period;
    UW ticks;
    swdog_dog dog[SWDOG_DOGS];
} swdog_state;
typedef struct swdog_rec {
    ID cycid;
    UH pad;
    swdog_state st;
} swdog_rec;
#ifdef __cplusplus
static_assert(sizeof(swdog_dog) == 28, "dog record is 7 words");
static_assert(sizeof(swdog_rec) == 4 + 12 + 10 * 28, "watchdog record layout");
#endif
void swdog_init(void);
int swdog_switch(int on);
int swdog_set_period(UW ms);
int swdog_register(UW timeout_ms);
int swdog_enable(int dog, int active);
int swdog_unregister(int dog);
int swdog_set_callback(int dog, swdog_cb_fn cb, VP_INT arg);
int swdog_clear_callback(int dog);
int swdog_feed(int dog);
int swdog_get_state(swdog_state *out);

// Test sub-commands of the shell's "t" command.
#define TEST_CMD_MAGIC 0x9385671au
typedef int (*test_cmd_fn)(void *env, int argc, char **argv);
typedef struct test_cmd {
    UW magic;
    const char *name;
    test_cmd_fn handler;
    struct test_cmd *next;
} test_cmd;
void test_cmd_link_static(void);
int test_cmd_register(const char *name, test_cmd_fn handler);
test_cmd *test_cmd_list(void);

// Player monitor slot.
#define PLYR_MON_ATTACH 0xbd001001u
#define PLYR_MON_OP1 0xbd001002u   // the object's operations 1-4 (op[0]-op[3])
#define PLYR_MON_OP2 0xbd001003u
#define PLYR_MON_OP3 0xbd001004u
#define PLYR_MON_OP4 0xbd001005u
// A monitor object starts with its six operations.
typedef struct plyr_monitor {
    int (*attach)(void *obj);
    int (*op[4])(void *arg);
    int (*other)(UW type, void *obj, void *arg);
} plyr_monitor;
int mw_plyr_monitor_register(UW type, void *obj, void *arg);
int mw_plyr_monitor_attach(void *obj);
int mw_plyr_monitor_op1(void *arg);
int mw_plyr_monitor_op2(void *arg);
int mw_plyr_monitor_op3(void *arg);
int mw_plyr_monitor_op4(void *arg);
int mw_plyr_monitor_op5(UW type, void *obj, void *arg);

// CRC-32 (reflected 0xedb88320, as zlib's crc32).
UW crc32_update(const void *data, UW len, UW crc);
UW crc32_invert(UW crc);
UW crc32_calc(const void *data, UW len);
struct ff_file;
// 0xffffffff (-1) when the buffer, the seek or a read fails.
UW crc32_file(struct ff_file *f, UW offset, UW len);

// Numbers and strings.
// Start-up sets this when init_task has done its work; str_to_u32 converts only afterwards.
void util_startup_done_set(void);
int str_to_u32(const char *text, UW *out);
int str_append_num(char *text, int number, int width);
int str_copy(const char *src, char *dst);
int str_copy_2(const char *src, char *dst);
int str_casecmp(const char *a, const char *b);
int str_ncasecmp(const char *a, const char *b, size_t n);
int u16_strcmp(const UH *a, const UH *b);
UH *wstr_copy(UH *dst, const UH *src);
UW wstr_len(const UH *text);
UW time_ms_in_minute(UW ms);

#ifdef __cplusplus
}
#endif
