// The gyro log file: eight sample channels written as text lines of nine " %5d" fields (the row
// number, then each channel's value at that row as an unsigned 16-bit number), to the given path or
// to the next free "cal_gyro_N.txt" (N 1 to 100) on the card of storage slot 3.
#include <stdio.h>
#include <string.h>

#include "calib/calib_gyro.h"
#include "core/print.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"

namespace {

constexpr UW GLOG_FIELDS = 9, GLOG_FIELD = 6;
constexpr UW GLOG_LINE = GLOG_FIELDS * GLOG_FIELD + 1;   // 55 bytes with the newline
constexpr UW GLOG_LINE_MAX = 256;
constexpr int GLOG_FILES = 100;
constexpr int GLOG_SLOT = 3;

// The first of cal_gyro_1.txt ... cal_gyro_100.txt that is empty or cannot be examined; the last
// one, overwritten, when all are taken.
void next_name(char *out, size_t n)
{
    char drive = 'D';
    scardmgr_slot_info info{};
    if (scardmgr_get_slot_info(GLOG_SLOT, &info) == 0 && info.letter != '\0') drive = info.letter;
    for (int i = 1; i <= GLOG_FILES; i++) {
        snprintf(out, n, "%c:\\cal_gyro_%d.txt", drive, i);
        ff_stat st{};
        if (ff_fstat(out, &st) != 0 || st.size == 0) return;
    }
    log_printf_color(1, "ERROR: File number exceeds threshold, overwrite latest file!!!\n");
}

}  // namespace

extern "C" int gyro_cal_save_log(const gyro_channel *channels, UW rows, const char *path)
{
    static_assert(GLOG_LINE <= GLOG_LINE_MAX, "a log line fits its buffer");
    if (!channels) return -1;
    char name[64];
    if (path && path[0]) snprintf(name, sizeof name, "%s", path);
    else next_name(name, sizeof name);
    ff_file *f = ff_fopen(name, "w");
    if (!f) {
        log_printf("unable to open '%s'!\n", name);
        return -1;
    }
    int r = 0;
    char line[GLOG_LINE_MAX];
    for (UW row = 0; row < rows && r == 0; row++) {
        int k = snprintf(line, sizeof line, " %5d", int(row));
        for (UW c = 0; c < GYRO_CHANNELS; c++) {
            const gyro_channel &ch = channels[c];
            const UH v = ch.samples && row < ch.capacity ? UH(ch.samples[row]) : 0;
            k += snprintf(line + k, sizeof line - size_t(k), " %5d", int(v));
        }
        line[k++] = '\n';
        if (ff_fwrite(line, 1, UW(k), f) != UW(k)) r = -1;
    }
    if (ff_fclose(f) != 0) r = -1;
    return r;
}
