// Board-operation hooks: a 26-word table a board may install; words 20-25 are the hooks of an
// external YUV video input, called through the wrappers (each gives its absent result when the
// hook is not set).
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*board_hook2_fn)(UW a, UW b);
typedef int (*board_hook_ptr_fn)(void *p);
typedef int (*board_hook_out_fn)(UW *out);
typedef int (*board_hook0_fn)(void);

typedef struct board_ops {
    UW word[20];                      // board words this firmware does not call
    board_hook2_fn hook_20;
    board_hook2_fn yuv_init;
    board_hook_ptr_fn yuv_get_format;
    board_hook_out_fn query;
    board_hook0_fn hook_24;
    board_hook0_fn check;
} board_ops;

void board_ops_reset(void);
// Replaces the table with a copy of *ops; -1 for null ops (the table is then all zero).
int board_ops_set(const board_ops *ops);

int board_hook_20(UW a, UW b);
int board_yuv_init(UW a, UW b);
int board_yuv_get_format(void *format);
int board_hook_query(UW *out);
int board_hook_24(void);
int board_hook_check(void);

#ifdef __cplusplus
}
#endif
