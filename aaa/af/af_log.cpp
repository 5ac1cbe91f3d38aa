// The AF data log: the entries a logged search appends and the line each becomes in the file
// (see aaa/af.h).
#include <stdio.h>
#include <string.h>

#include "aaa/af.h"

extern "C" {

int af_log_append(af_log *log, const W values[AF_LOG_VALUES])
{
    if (!log || !log->entry || log->count >= AF_LOG_ENTRIES) return -1;
    memcpy(log->entry[log->count], values, sizeof(W) * AF_LOG_VALUES);
    log->count++;
    return 0;
}

UW af_log_format(const W v[AF_LOG_VALUES], char *buf, UW size)
{
    if (!buf || size == 0) return 0;
    const int n = snprintf(buf, size, "%5d %8d %5d %8d %8d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d\n",
                           int(v[0]), int(v[1]), int(v[2]), int(v[3]), int(v[4]), int(v[5]), int(v[6]), int(v[7]),
                           int(v[8]), int(v[9]), int(v[10]), int(v[11]), int(v[12]), int(v[13]), int(v[14]),
                           int(v[15]));
    if (n < 0) return 0;
    return UW(n) < size ? UW(n) : size - 1;   // a short buffer keeps what fits, never more
}

}  // extern "C"
