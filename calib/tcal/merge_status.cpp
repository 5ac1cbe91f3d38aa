// "t cal -merge_bin" and "t cal -gen_status": the table files (several warp or CA records in one
// file) and the STATUS site image from which calibration sites load instead of from the
// calibration partition.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "calib/tcal_cmd.h"
#include "core/byteorder.h"
#include "core/heap_buf.h"
#include "core/print.h"
#include "shell/zelqsh.h"
#include "tcal_internal.h"

namespace {

using namespace tcal;

constexpr UW RECORD = 12388, SOURCE_HEAD = 8, TABLE_FILE = 65536;
constexpr int MAX_RECORDS = int((TABLE_FILE - 8) / RECORD);   // five
constexpr UW STATUS_RECORD = 128, STATUS_SITES = 32, STATUS_MARKED = 17;
constexpr UW CALIBRATED = 0x55ff55ffu;

int merge_usage(void *env)
{
    zelqsh_printf(static_cast<zelqsh_env *>(env),
                  "t cal -merge_bin [ca/warp] [filename] [filename] [filename] ....  : combine ca/warp binary for zelv "
                  "calibration\nt cal -merge_bin [ca/warp] merge [filename] [num]: the file name is warp0.bin warp1.bin .... "
                  "warp7.bin [filename]= driver:warp [num]= 8. \n");
    return -1;
}

UW site_version(UW id)
{
    switch (id) {
    case 0: return 0;
    case 5: return 0x20091011u;
    case 6: return 0x20100209u;
    case 7: return 0x20110216u;
    case 15: return 0x20101013u;
    case 16: return 0x20101015u;
    default: return id < 17 ? 0x20091005u : 0;
    }
}

void status_head(UB *head, UW id, bool marked)
{
    memset(head, 0, 12);
    if (!marked) return;
    wr_le32(head, site_version(id));
    wr_le32(head + 4, CALIBRATED);
    wr_le32(head + 8, CALIBRATED);
}

}  // namespace

extern "C" int test_cal_merge_bin(void *env, int argc, char **argv)
{
    heap_buf rec(RECORD);
    if (rec.p == nullptr) return -1;
    const char *name = argc >= 3 && strcmp(argv[2], "warp") == 0 ? "e:\\calib6.bin"
                       : argc >= 3 && strcmp(argv[2], "ca") == 0 ? "e:\\calib16.bin"
                                                                 : nullptr;
    if (name == nullptr) {
        log_printf_color(COLOR_RED, "unknow format");
        return -1;
    }
    // The forms and the record count are checked before the output is opened, so that a mistyped
    // command does not empty an earlier table file.
    enum { LIST, MERGE, REPEAT } form = LIST;
    int n = argc - 3;
    if (argc >= 4 && strcmp(argv[3], "merge") == 0) {
        if (argc < 6) return merge_usage(env);
        form = MERGE, n = atoi(argv[5]);
    } else if (argc >= 4 && strcmp(argv[3], "repeat") == 0) {
        if (argc < 6) return merge_usage(env);
        form = REPEAT, n = atoi(argv[4]);
    }
    if (argc < 4) return merge_usage(env);
    if (n < 1 || n > MAX_RECORDS) {
        log_printf_color(COLOR_RED, "merge_bin: %d records refused, a table file holds 1 to %d", n, MAX_RECORDS);
        return -1;
    }
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, name);
    out_file out;
    if (!out.open(path, "Can't open the file %s\n", argv[2])) return -1;
    UB head[8];
    wr_le32(head, 1);
    wr_le32(head + 4, UW(n));
    out.put(head, sizeof head);
    for (int i = 0; i < n; i++) {
        char src[CAL_SPEC_LINE];
        if (form == MERGE)
            snprintf(src, sizeof src, "%s%d.bin", argv[4], i);
        else
            snprintf(src, sizeof src, "%s", form == REPEAT ? argv[5] : argv[3 + i]);
        ff_file *f = ff_fopen(src, "r");
        if (f == nullptr) {
            log_printf_color(COLOR_RED, "Can't open the file %s\n", src);
            out.close();
            return -1;
        }
        memset(rec.p, 0, RECORD);
        const bool got = ff_fseek(f, SOURCE_HEAD, 0) == 0 && ff_fread(rec.p, 1, RECORD, f) == RECORD;
        ff_fclose(f);
        if (!got) {
            log_printf_color(COLOR_RED, "Can't read a table record from %s\n", src);
            out.close();
            return -1;
        }
        out.put(rec.p, RECORD);
    }
    out.zeros(TABLE_FILE - 8 - UW(n) * RECORD);
    return out.close();
}

extern "C" int test_cal_gen_status(void *env, int argc, char **argv)
{
    UB head[12];
    if (argc >= 3 && strcmp(argv[2], "site") == 0) {
        const int id = argc >= 6 ? UB(atoi(argv[3])) : -1;
        if (id < 0 || UW(id) >= STATUS_SITES) {
            zelqsh_printf(static_cast<zelqsh_env *>(env), "t cal -gen_status site [id 0~31] [filename] [0|1]\n");
            return -1;
        }
        ff_file *f = ff_fopen(argv[4], "r+");
        if (f == nullptr) {
            log_printf_color(COLOR_RED, "Can't open the file %s\n", argv[4]);
            return -1;
        }
        status_head(head, UW(id), atoi(argv[5]) == 1);
        const bool ok = ff_fseek(f, int64_t(id) * STATUS_RECORD, 0) == 0 && ff_fwrite(head, 1, 12, f) == 12;
        if (ff_fclose(f) != 0 || !ok) {
            log_printf_color(COLOR_RED, "ff_fwrite fail.");
            return -1;
        }
        return 0;
    }
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, "e:\\calib0.bin");
    out_file out;
    if (!out.open(path, "Can't open the file %s\n", path)) return -1;
    for (UW i = 0; i < STATUS_MARKED; i++) {
        status_head(head, i, 2 + int(i) < argc && atoi(argv[2 + i]) == 1);
        out.put(head, sizeof head);
        out.zeros(STATUS_RECORD - 12);
    }
    out.zeros((STATUS_SITES - STATUS_MARKED) * STATUS_RECORD);
    return out.close();
}
