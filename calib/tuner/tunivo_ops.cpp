// The operation table through which the "t cal" tuner option and the calibration dump utilities
// drive the tuning engine: each operation takes one word (a path for load and save).
#include <stdint.h>

#include "calib/tcal_cmd.h"
#include "calib/tunivo.h"

extern "C" int tunivo_save_tables(UW path);
extern "C" int tunivo_apply(UW chan);
extern "C" int tunivo_read_back(UW chan);

namespace {
int ops_init(UW) { return tunivo_init(); }
int ops_load(UW path) { return tunivo_load(reinterpret_cast<const char *>(static_cast<uintptr_t>(path))); }
}  // namespace

const tunivo_op_table tunivo_ops = {
    .init = ops_init, .load = ops_load, .save = tunivo_save_tables, .apply = tunivo_apply, .read_back = tunivo_read_back,
};
