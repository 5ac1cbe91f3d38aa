// Commands on volumes and drives: label and sizes, the kit's volume configuration, formatting,
// the registered drives and their I/O error logs; and the texts of file-system errors.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <storage/scardmgr.h>

#include "fs_cmds.h"

using namespace zqfs;

extern "C" {

// The kit's error numbers, in the words the console has always used for them.
const char *zelqsh_fs_error_text(int err)
{
    switch (err) {
    case -1: return "system error(general error)";
    case PF_ERR_NOENT: return "No such file or directory";
    case PF_ERR_EXIST: return "File already exists";
    case PF_ERR_ACCES: return "Permission denied";
    case PF_ERR_NOSPC: return "Device out of space";
    case PF_ERR_NOTEMPTY: return "Directory is not empty";
    case PF_ERR_BADF: return "Bad file descriptor";
    case PF_ERR_INVAL: return "Invalid argument";
    case PF_ERR_IO: return "I/O Error(Driver Error)";
    case PF_ERR_NOTMOUNT: return "Operation is not possible";
    case PF_ERR_MFILE: return "Too many open files(system)";
    case PF_ERR_NAMETOOLONG: return "Invalid argument";
    case PF_ERR_FORMAT: return "Not Executable by internal";
    case PF_ERR_BUSY: return "Can not lock the file";
    default: return "unkonwn prfile error";
    }
}

const char *zelqsh_fs_last_error_text(void)
{
    INT kind = 0, code = 0;
    ff_get_last_error(&kind, &code);
    if ((kind == 2 || kind == 3) && code < 0)
        return ff_strerror(code);
    return zelqsh_fs_error_text(ff_get_errnum());
}

int cmd_vol(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2 || argc > 3 || slot_of(argv[1][0]) < 0 || argv[1][1] != '\0') {
        zelqsh_printf(env, "Usage: %s [drive] [name]\n", argv[0]);
        return -1;
    }
    const char drive = argv[1][0];
    if (argc == 3) {
        char label[13] = {};
        strncpy(label, argv[2], 12);
        if (ff_setvol(drive, label) < 0) {
            zelqsh_printf(env, "set volume on %c drive failed: %s!\n", drive, zelqsh_fs_last_error_text());
            return -3;
        }
        const char dpath[3] = {drive, ':', '\0'};
        commit(env, dpath);
        zelqsh_printf(env, "volume on %c drive changed\n", drive);
        return 0;
    }
    ff_volinfo vol{};
    if (ff_getvol(drive, &vol) < 0)
        vol.label[0] = '\0';
    ff_devinfo dev{};
    if (ff_getdev(drive, &dev) < 0) {
        zelqsh_printf(env, "drive %c volume is not ready!\n", drive);
        return -2;
    }
    const long long unit = static_cast<long long>(dev.spc) * dev.bps;
    const long long total = static_cast<long long>(dev.total_clusters);
    const long long empty = static_cast<long long>(dev.free_clusters);
    zelqsh_printf(env, "volume: %.11s\n", vol.label);
    zelqsh_printf(env, "total clusters: %lld\n", total);
    zelqsh_printf(env, "empty clusters: %lld\n", empty);
    zelqsh_printf(env, "bytes per sector: %d\n", static_cast<int>(dev.bps));
    zelqsh_printf(env, "sectors per cluster: %d\n", static_cast<int>(dev.spc));
    zelqsh_printf(env, "clusters per group: %d\n", static_cast<int>(dev.cpg));
    zelqsh_printf(env, "empty cluster groups: %d\n", static_cast<int>(dev.ecpg));
    zelqsh_printf(env, "total space: %lld KB\n", total * unit / 1024);
    zelqsh_printf(env, "used space: %lld KB\n", (total - empty) * unit / 1024);
    zelqsh_printf(env, "free space: %lld KB\n", empty * unit / 1024);
    return 0;
}

static void volcfg_usage(zelqsh_env *env, const char *cmd)
{
    zelqsh_printf(env, "Usage: %s set [drive] -fat value \n                      -data value \n\t\t get [drive]\n", cmd);
}

int cmd_volcfg(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 3) {
        volcfg_usage(env, argv[0]);
        return -1;
    }
    const char drive = argv[2][0];
    PF_VOLCFG cfg{};
    if (strcmp(argv[1], "set") == 0 && argc >= 5) {
        int r = ff_get_volcfg(drive, &cfg);
        if (r < 0) {
            zelqsh_printf(env, "get volume configuration failed!\n");
            return r;
        }
        if (strcmp(argv[3], "-fat") == 0) {
            cfg.fat_buff_size = static_cast<PF_U32>(atoi(argv[4]));
        } else if (strcmp(argv[3], "-data") == 0) {
            cfg.data_buff_size = static_cast<PF_U32>(atoi(argv[4]));
        } else {
            volcfg_usage(env, argv[0]);
            return -1;
        }
        r = ff_set_volcfg(drive, &cfg);
        if (r < 0) {
            zelqsh_printf(env, "set volume configuration failed!\n");
            return r;
        }
        return 0;
    }
    if (strcmp(argv[1], "get") == 0) {
        const int r = ff_get_volcfg(drive, &cfg);
        if (r < 0) {
            zelqsh_printf(env, "get volume configuration failed!\n");
            return r;
        }
        zelqsh_printf(env, "FAT cache size : %d\n", static_cast<int>(cfg.fat_buff_size));
        zelqsh_printf(env, "data cache size : %d\n", static_cast<int>(cfg.data_buff_size));
        return 0;
    }
    volcfg_usage(env, argv[0]);
    return -1;
}

// The drive of format and ioerr: the last argument of a single letter.
static int drive_arg(int argc, char **argv, char *drive)
{
    for (int i = argc - 1; i >= 1; i--) {
        if (argv[i][1] == '\0' && slot_of(argv[i][0]) >= 0) {
            *drive = argv[i][0];
            return slot_of(argv[i][0]);
        }
    }
    return -1;
}

int cmd_format(zelqsh_env *env, int argc, char **argv)
{
    char drive = 0;
    const int slot = drive_arg(argc, argv, &drive);
    if (slot < 0) {
        zelqsh_printf(env, "usage: %s [drive] [param]\n", argv[0]);
        zelqsh_printf(env, "\t[param]: FAT12|FAT16|FAT32|UDF|udf|MS_FULL|MS_QUICK|ll1|ll2|ll3|DVD-RAM|DVD-SINGLE|DVD-MULTI,SPC=<num>,BS=<num>\n");
        return -1;
    }
    if (!medium_present(slot)) {
        zelqsh_printf(env, "media unavailable!\n");
        return -2;
    }
    const char *param = argc == 3 ? argv[2] : "";
    if (param == argv[2] && param[1] == '\0' && slot_of(param[0]) == slot)
        param = argv[1][1] == '\0' ? "" : argv[1];
    if (ff_format(drive, param) < 0) {
        zelqsh_printf(env, "%s: %s!\n", argv[0], zelqsh_fs_last_error_text());
        return -3;
    }
    zelqsh_printf(env, "format successful!\n");
    return 0;
}

int cmd_drives(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "%d drives present in system\n", scardmgr_count_slots());
    for (int slot = 0; slot < SCARDMGR_SLOTS; slot++) {
        scardmgr_drv *drv = scardmgr_get_drv(slot);
        if (drv != nullptr)
            zelqsh_printf(env, "drive '%c' - %s\n", 'a' + slot, drv->name);
    }
    return 0;
}

int cmd_ioerr(zelqsh_env *env, int argc, char **argv)
{
    char drive = 0;
    const int slot = drive_arg(argc, argv, &drive);
    if (slot < 0) {
        zelqsh_printf(env, "usage: %s [drive]\n", argv[0]);
        return -1;
    }
    if (!medium_present(slot))
        zelqsh_printf(env, "media unavailable!\n");
    scardmgr_err list[SCARDMGR_ERRORS] = {};
    if (scardmgr_read_errors(slot, list, SCARDMGR_ERRORS) < 0)
        zelqsh_printf(env, "error list unavailable!\n");
    zelqsh_printf(env, "time\terror code\tmessage\n");
    zelqsh_printf(env, "==============================================\n");
    for (const scardmgr_err &e : list)
        zelqsh_printf(env, "%d%d\t%d(0x%08x)\t%s\n", static_cast<int>(e.time_hi),
                      static_cast<int>(e.time_lo), static_cast<int>(e.code),
                      static_cast<unsigned>(e.code), e.text);
    return 0;
}

}  // extern "C"
