// Memory and register access at typed addresses, and the function that holds an address.
#include <string.h>

#include <core/util.h>
#include <zq4/io.h>
#include <zq4/probe.h>

#include "builtins.h"

namespace {

// An address typed on the console is checked before it is used, and the access itself is one that
// reports a hole: a bad address is reported and the shell goes on, where a plain access would
// abort the camera.
// DRAM takes an access at any byte; a device register only at a multiple of its width (the
// processor raises an alignment abort on any other access to device memory).
constexpr UW DRAM_BASE = 0xc0000000u, DRAM_END = 0xcfffffffu;

bool aligned(zelqsh_env *env, const char *cmd, UW addr, unsigned width)
{
    const bool dram = addr >= DRAM_BASE && addr <= DRAM_END;
    if (dram || addr % width == 0)
        return true;
    zelqsh_printf(env, "%s: abort: 0x%.8x is not %u-byte aligned (device registers take aligned accesses)\n",
                  cmd, static_cast<unsigned>(addr), width);
    return false;
}

// An address nothing answers at: no device there, or an offset of a block that holds no register
// (or takes no access of that width there).
bool answered(zelqsh_env *env, const char *cmd, UW addr, unsigned width, int rc)
{
    if (rc == 0)
        return true;
    zelqsh_printf(env, "%s: abort: nothing answers at 0x%.8x (%u-byte access)\n", cmd, static_cast<unsigned>(addr), width);
    return false;
}

int read_width(zelqsh_env *env, int argc, char **argv, unsigned width)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: %s <addr>\n", argv[0]);
        return -1;
    }
    UW addr = 0;
    if (str_to_u32(argv[1], &addr) < 0) {
        zelqsh_printf(env, "Usage: %s <addr>\n", argv[0]);
        return -2;
    }
    UW v = 0;
    if (!aligned(env, argv[0], addr, width) || !answered(env, argv[0], addr, width, zq4_io_try_read(addr, width, &v)))
        return -3;
    switch (width) {
    case 1: zelqsh_printf(env, "0x%.2x\n", static_cast<unsigned>(v)); return 0;
    case 2: zelqsh_printf(env, "0x%.4x\n", static_cast<unsigned>(v)); return 0;
    default: zelqsh_printf(env, "0x%.8x\n", static_cast<unsigned>(v)); return 0;
    }
}

int write_width(zelqsh_env *env, int argc, char **argv, unsigned width)
{
    if (argc != 3) {
        zelqsh_printf(env, "Usage: %s <addr> <val>\n", argv[0]);
        return -1;
    }
    UW addr = 0, val = 0;
    if (str_to_u32(argv[1], &addr) < 0) {
        zelqsh_printf(env, "Usage: %s <addr> <val>\n", argv[0]);
        return -2;
    }
    if (str_to_u32(argv[2], &val) < 0) {
        zelqsh_printf(env, "Usage: %s <addr> <val>\n", argv[0]);
        return -3;
    }
    if (!aligned(env, argv[0], addr, width) || !answered(env, argv[0], addr, width, zq4_io_try_write(addr, width, val)))
        return -4;
    return 0;
}

}  // namespace

extern "C" {

int cmd_readb(zelqsh_env *env, int argc, char **argv) { return read_width(env, argc, argv, 1); }
int cmd_readw(zelqsh_env *env, int argc, char **argv) { return read_width(env, argc, argv, 2); }
int cmd_readl(zelqsh_env *env, int argc, char **argv) { return read_width(env, argc, argv, 4); }
int cmd_writeb(zelqsh_env *env, int argc, char **argv) { return write_width(env, argc, argv, 1); }
int cmd_writew(zelqsh_env *env, int argc, char **argv) { return write_width(env, argc, argv, 2); }
int cmd_writel(zelqsh_env *env, int argc, char **argv) { return write_width(env, argc, argv, 4); }

int cmd_addr2func(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2) {
        zelqsh_printf(env, "Usage: %s [Address]\n", argv[0]);
        return -1;
    }
    UW addr = 0;
    str_to_u32(argv[1], &addr);
    char name[128];
    const char *shown = zq4_sym_lookup(addr, name, sizeof name) == 0 ? name : "unknown-function";
    zelqsh_printf(env, "Addr: 0x%.8x\n\rFunc: %s\n\r", static_cast<unsigned>(addr), shown);
    return 0;
}

int cmd_dll(zelqsh_env *, int argc, char **) { return argc == 1 ? 0 : -1; }

int cmd_mkboot(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "MKBOOT not supported on platform!\n");
    return -1;
}

}  // extern "C"
