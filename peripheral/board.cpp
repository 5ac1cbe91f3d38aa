// Board-operation hooks. No board of this firmware installs a table, so by default every
// wrapper gives its absent result.
#include <string.h>

#include "peripheral/board.h"

static_assert(sizeof(board_ops) == 104, "board-operation table is 26 words");

namespace {
board_ops ops_table;
}

extern "C" void board_ops_reset(void) { memset(&ops_table, 0, sizeof ops_table); }

extern "C" int board_ops_set(const board_ops *ops)
{
    board_ops_reset();
    if (!ops)
        return -1;
    memcpy(&ops_table, ops, sizeof ops_table);
    return 0;
}

extern "C" int board_hook_20(UW a, UW b) { return ops_table.hook_20 ? ops_table.hook_20(a, b) : -1; }
extern "C" int board_yuv_init(UW a, UW b) { return ops_table.yuv_init ? ops_table.yuv_init(a, b) : -1; }

// The format hook fills the record; its own result is not passed on.
extern "C" int board_yuv_get_format(void *format)
{
    if (!ops_table.yuv_get_format)
        return -1;
    ops_table.yuv_get_format(format);
    return 0;
}

extern "C" int board_hook_query(UW *out) { return ops_table.query ? ops_table.query(out) : -1; }
extern "C" int board_hook_24(void) { return ops_table.hook_24 ? ops_table.hook_24() : -1; }
extern "C" int board_hook_check(void) { return ops_table.check ? ops_table.check() : 0x80; }
