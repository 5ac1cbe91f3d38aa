// Memory to files and files to memory: savebin writes a range of the address space into a file,
// morph loads an image file and starts it in place of the running firmware.
#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <core/util.h>
#include <storage/fwprog.h>
#include <zq4/probe.h>

#include "fs_cmds.h"

using namespace zqfs;

extern "C" {

int cmd_savebin(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 5) {
        zelqsh_printf(env, "Usage: %s [filename] [from] to/l [to/len]\n", argv[0]);
        return -1;
    }
    const char *file = argv[1];
    if (file[0] == '\0' || file[1] != ':') {
        zelqsh_printf(env, "no drive assigned\n");
        return -2;
    }
    if (!medium_present(slot_of(file[0]))) {
        zelqsh_printf(env, "media unavailable!\n");
        return -3;
    }
    char name[257];
    snprintf(name, sizeof name, "%s", file);
    UW from = 0, last = 0, len = 0;
    str_to_u32(argv[2], &from);
    if (strcmp(argv[3], "to") == 0) {
        str_to_u32(argv[4], &last);
        len = last - from + 1;
    } else if (strcmp(argv[3], "l") == 0) {
        str_to_u32(argv[4], &len);
    } else {
        zelqsh_printf(env, "unknown syntax!\n");
        return -4;
    }
    // A range typed on the console is checked before it is read: an unmapped address would
    // abort the camera instead of failing the command.
    if (len == 0 || from + len - 1 < from || !zq4_addr_probe(from, 1) ||
        !zq4_addr_probe(from + len - 1, 1)) {
        zelqsh_printf(env, "%s: 0x%.8x-0x%.8x is not readable memory\n", argv[0],
                      static_cast<unsigned>(from), static_cast<unsigned>(from + len - 1));
        return -4;
    }
    ff_file *f = ff_fopen(name, "w");
    bool ok = f != nullptr;
    if (ok)
        ok = ff_fwrite(reinterpret_cast<const void *>(static_cast<uintptr_t>(from)), 1, len, f) == len;
    if (f != nullptr && ff_fclose(f) < 0)
        ok = false;
    if (!ok) {
        zelqsh_printf(env, "%s: '%s' %s!\n", argv[0], name, zelqsh_fs_last_error_text());
        return -5;
    }
    commit(env, name);
    return 0;
}

int cmd_morph(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 3) {
        zelqsh_printf(env, "Usage: %s [file] [address]\n", argv[0]);
        return -1;
    }
    char path[ZELQSH_CWD_LEN];
    if (argv[1][0] != '\0' && argv[1][1] == ':') {
        if (strlen(argv[1]) > 255) {
            zelqsh_printf(env, "%s: string is too long\n", argv[1]);
            return -1;
        }
        snprintf(path, sizeof path, "%s", argv[1]);
    } else {
        if (strlen(env->cwd) + strlen(argv[1]) > 255) {
            zelqsh_printf(env, "%s: string is too long\n", argv[1]);
            return -1;
        }
        join(path, sizeof path, env->cwd, argv[1]);
    }
    UW addr = 0;
    if (str_to_u32(argv[2], &addr) < 0)
        zelqsh_printf(env, "Usage: %s [file] [address]\n", argv[0]);
    // The programmer's image loader reads and checks the file; this board then refuses the
    // hand-over with a log line (it cannot leave the running firmware for a loaded image).
    fw_morph(path, addr);
    return -2;
}

}  // extern "C"
