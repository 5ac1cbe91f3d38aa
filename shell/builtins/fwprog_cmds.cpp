// "sm" (the sector-media partitions: status, sector reads and writes with test patterns,
// erase) and "firmfl" (firmware programming from a file on the card).
#include <string.h>

#include <core/heap.h>
#include <core/util.h>

#include "fs_cmds.h"
#include "shell/zelqsh.h"
#include "storage/fwprog.h"
#include "storage/smedia.h"
#include "sub_table.h"
#include "core/heap_buf.h"

namespace {

constexpr const char *NAMES = "bst|ptb|bld|pba|pri|bak|rmd|rom|dsp|raw|stg|prf|cal";
constexpr const char *const MEDIA[12] = {"NA", "NA", "CF", "SD", "SD2", "NA", "NA", "NA", "MS", "CFMS", "CFMS2", "SDIO"};

int part_usage(zelqsh_env *env, const char *sub)
{
    zelqsh_printf(env, "Usage: %s [%s|all]\n", sub, NAMES);
    return -1;
}

void print_part(zelqsh_env *env, int id)
{
    const sm_part_entry *e = sm_get_part_entry(id);
    zelqsh_printf(env, "--- SM %s partition ---\n", g_part_str[id]);
    zelqsh_printf(env, "ssec:\t\t%d\n", int(e->ssec));
    zelqsh_printf(env, "nsec:\t\t%d\n", int(e->nsec));
    zelqsh_printf(env, "\n");
}

int sm_status(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) return part_usage(env, argv[0]);
    if (!sm_is_initialized()) zelqsh_printf(env, "sm device is not initialized\n");
    const int id = part_id_of(argv[1]);
    if (id < 0) return part_usage(env, argv[0]);
    if (id != PART_ALL) {
        print_part(env, id);
        return 0;
    }
    for (int i = 0; i < PART_MAX; i++) print_part(env, i);
    const UW type = sm_get_part_table()->type;
    zelqsh_printf(env, "---- SM %s devie ----\n", type < 12 ? MEDIA[type] : "NA");
    zelqsh_printf(env, "totoal_sectors:\t%d\n", int(sm_get_total_sectors(int(type))));
    return 0;
}

UB pattern(const char *p, UW i, UW &seed)
{
    if (!strcmp(p, "inc")) return UB(i);
    if (!strcmp(p, "dec")) return UB(0xff - (i & 0xff));
    if (!strcmp(p, "rand")) {
        seed = seed * 1103515245u + 12345u;
        return UB(seed >> 16);
    }
    return 0;
}

int sm_rw(zelqsh_env *env, int argc, char **argv, bool write)
{
    const char *pat = argc == 5 ? argv[1] : "";
    const bool ok = !strcmp(pat, "rand") || !strcmp(pat, "inc") || !strcmp(pat, "dec") ||
                    !strcmp(pat, write ? "zero" : "dump");
    if (!ok) {
        zelqsh_printf(env, "Usage: %s [rand|inc|dec|dump] [sector] [sectors] [%s]\n", argv[0], NAMES);
        return -1;
    }
    UW sector = 0, count = 0;
    if (str_to_u32(argv[2], &sector) != 0 || str_to_u32(argv[3], &count) != 0) {
        zelqsh_printf(env, "Usage: %s [rand|inc|dec|dump] [sector] [sectors] [%s]\n", argv[0], NAMES);
        return -1;
    }
    const int id = part_id_of(argv[4]);
    if (id < 0 || id == PART_ALL) return part_usage(env, argv[0]);
    if (count == 0) {
        zelqsh_printf(env, "invalid argument!\n");
        return -1;
    }
    const UW ss = SM_SECTOR_SIZE;
    heap_buf b;
    if (count > 0xffffffffu / ss || !b.get(count * ss)) {
        zelqsh_printf(env, "out of memory!\n");
        return -2;
    }
    const UW n = count * ss;
    UW seed = 1;
    if (write) {
        for (UW i = 0; i < n; i++) b.p[i] = pattern(pat, i, seed);
        zelqsh_printf(env, "write sector %d with %d sectors... \n", int(sector), int(count));
        const int r = sm_part_write(id, b.p, sector, count);
        zelqsh_printf(env, r == 0 ? "success\n" : "failed!\n");
        return r;
    }
    zelqsh_printf(env, "read sector %d with %d sectors... \n", int(sector), int(count));
    const int r = sm_part_read(id, b.p, sector, count);
    if (r != 0) {
        zelqsh_printf(env, "read error!\n");
        return -3;
    }
    if (!strcmp(pat, "inc") || !strcmp(pat, "dec")) {
        for (UW i = 0; i < n; i++) {
            const UB want = pattern(pat, i, seed);
            if (b.p[i] != want) {
                zelqsh_printf(env, "sector %d byte %d is 0x%x but should be 0x%x\n", int(sector + i / ss), int(i % ss),
                              unsigned(b.p[i]), unsigned(want));
                zelqsh_printf(env, "failed!\n");
                return -1;
            }
        }
    } else if (!strcmp(pat, "dump")) {
        for (UW i = 0; i < n; i += 16) {
            if (i % ss == 0) {
                const UW s = sector + i / ss;
                zelqsh_printf(env, "\n\tsector %d (0x%x)\n", int(s), unsigned(s));
                zelqsh_printf(env, "\t");
                for (int c = 0; c < 16; c++) zelqsh_printf(env, "%02X ", c);
                zelqsh_printf(env, "\n\t");
                for (int c = 0; c < 16; c++) zelqsh_printf(env, "---");
                zelqsh_printf(env, "\n");
            }
            zelqsh_printf(env, "%4X\t", unsigned(i));
            for (UW c = 0; c < 16; c++) zelqsh_printf(env, "%02X ", unsigned(b.p[i + c]));
            zelqsh_printf(env, "\n");
        }
    }
    zelqsh_printf(env, "success\n");
    return r;
}

int sm_erase_cmd(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: %s [%s]\n", argv[0], NAMES);
        return -1;
    }
    const int id = part_id_of(argv[1]);
    if (id < 0 || id == PART_ALL) return part_usage(env, argv[0]);
    if (sm_part_erase(id, 0) != 0) {
        zelqsh_printf(env, "erase partition failed\n");
        return -1;
    }
    return 0;
}

zelqsh_env *g_progress_env;
void progress(UW percent, void *) { zelqsh_printf(g_progress_env, "progress: %.2d%%\r", int(percent)); }

int firmfl_run(zelqsh_env *env, int argc, char **argv)
{
    const char *sub = argv[0];
    const bool only = !strcmp(sub, "prog_only");
    if (argc != 2 && !(only && argc == 3)) {
        if (only) zelqsh_printf(env, "Usage: %s [file]\nUsage: %s [file] [nand | sdmmc]\n", sub, sub);
        else zelqsh_printf(env, "Usage: %s [file]\n", sub);
        return 0;
    }
    const int cw = zqfs::enter_cwd(env);
    if (cw != 0) return cw;
    UW medium = 0;
    if (only && argc == 3) {
        if (!strcmp(argv[2], "nand")) medium = FLPROG_MODE_NAND;
        else if (!strcmp(argv[2], "sdmmc")) medium = FLPROG_MODE_SDMMC;
        else {
            zelqsh_printf(env, "Usage: %s [file]\nUsage: %s [file] [nand | sdmmc]\n", sub, sub);
            return 0;
        }
    }
    g_progress_env = env;
    zelqsh_write(env, "\x1b[4l", 4);
    int rc;
    if (!strcmp(sub, "prog")) rc = flprog_program_file(argv[1], 0, progress, nullptr);
    else if (only) rc = flprog_program_only(argv[1], medium, progress, nullptr);
    else if (!strcmp(sub, "prepro")) rc = flprog_preprocess(argv[1]);
    else rc = flprog_postprocess(argv[1]);
    zelqsh_write(env, "\x1b[4h", 4);
    return rc < 0 ? -1 : 0;
}

int firmfl_gen(zelqsh_env *env, int argc, char **argv)
{
    UW count = 0;
    if (argc < 4 || str_to_u32(argv[1], &count) != 0 || count != UW(argc - 3)) {
        zelqsh_printf(env, "Usage: %s [number of partition] [bst] [bld] [hal] [pba] [pri] [sec] [bak] [rmd] [rom] [dsp] "
                           "[lnx] [swp] [add] [adc] [filename]\r\n", argv[0]);
        zelqsh_printf(env, "Ex: %s 3 bld pri dsp d:\\zelqboot_kernel_dsp.bin\r\n", argv[0]);
        return -1;
    }
    g_progress_env = env;
    zelqsh_write(env, "\x1b[4l", 4);
    const int rc = flprog_gen_file(argv[argc - 1], int(count), argv + 2, progress, nullptr);
    zelqsh_write(env, "\x1b[4h", 4);
    return rc;
}

int firmfl_fail_safe(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "Not support!\n");
    return 0;
}

int sm_rs(zelqsh_env *env, int argc, char **argv) { return sm_rw(env, argc, argv, false); }
int sm_ws(zelqsh_env *env, int argc, char **argv) { return sm_rw(env, argc, argv, true); }

constexpr zqsub::entry SM_SUBS[] = {{"status", sm_status}, {"rs", sm_rs}, {"ws", sm_ws}, {"erase", sm_erase_cmd}};
constexpr zqsub::entry FIRMFL_SUBS[] = {{"prog", firmfl_run}, {"prog_only", firmfl_run}, {"prepro", firmfl_run},
                                        {"postpro", firmfl_run}, {"gen", firmfl_gen}, {"fail_safe", firmfl_fail_safe}};

}  // namespace

extern "C" int cmd_sm(zelqsh_env *env, int argc, char **argv)
{
    return zqsub::dispatch(env, argc, argv, "valid command for sm are:\n", SM_SUBS);
}
extern "C" int cmd_firmfl(zelqsh_env *env, int argc, char **argv)
{
    return zqsub::dispatch(env, argc, argv, "valid targets for firmfl are:\n", FIRMFL_SUBS);
}
