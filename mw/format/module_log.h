// The log lines and failure reports of the AVI demuxer and the container-less muxers: a
// printf-style line through print module 8 (format framework), and with it a message posted.
#pragma once

#include <itron.h>

namespace fmtlog {

void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The line (when fmt is not NULL), the message posted (when not 0); -1.
int fail(UW msg, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace fmtlog
