// The partition table as the boot loader edits it: the flash programmer's records module reads
// and writes the ptb partition's bytes (the same code in both images), the boot loader works
// on the parsed table.
#include "bld_internal.h"
#include "boot/fwprog.h"

namespace bld {

namespace {
uint8_t g_raw[PTB_SIZE];
}

int ptb_read(ptb_table *t) {
    const int r = flprog_get_part_table(g_raw);
    if (r < 0) return r;
    ptb_parse(g_raw, t);
    return 0;
}

int ptb_write(const ptb_table *t) {
    ptb_pack(t, g_raw);
    return flprog_set_part_table(g_raw);
}

}  // namespace bld
