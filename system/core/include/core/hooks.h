// Entries of the layers above the system core that the core calls: the hardware watchdog, the processor's clock and cache helpers and the file API. The core sits
// below all of them, so each owner registers its entries at start-up; a missing entry makes the
// core do without the service, as each setter says.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "itron.h"

#ifdef __cplusplus
extern "C" {
#endif

// The hardware watchdog that the software watchdog drives. Until one is set, turning the
// software watchdog on fails with a message.
typedef struct core_wdt_ops {
    void (*start)(UW period_ms);
    void (*reload)(UW period_ms);
    void (*stop)(void);
} core_wdt_ops;
void swdog_set_wdt_ops(const core_wdt_ops *ops);

// The processor's helpers: the APB clock in Hz (the task statistics' timer), and the cache
// invalidation before the processor reads what a device (the DSP) wrote. Until they are set,
// the statistics count no timer time and the DSP log is read without invalidating.
typedef struct core_cpu_ops {
    UW (*apb_freq)(void);
    void (*cache_inv_d_range)(const void *addr, UW size);
} core_cpu_ops;
void core_set_cpu_ops(const core_cpu_ops *ops);

// The file API (storage/ff.h), which the file system hands over at its start-up (ff_init), for
// the log files, crc32_file and the layers below the file system that write a file (the DSP
// driver's message dump, the middleware's memory dump). Until it is set, an open fails as the
// open of a missing file does, and crc32_file fails.
struct ff_file;
typedef struct core_file_ops {
    struct ff_file *(*open)(const char *path, const char *mode);
    int (*close)(struct ff_file *f);
    UW (*read)(void *buf, UW size, UW count, struct ff_file *f);
    UW (*write)(const void *buf, UW size, UW count, struct ff_file *f);
    int (*seek)(struct ff_file *f, int64_t offset, int origin);
} core_file_ops;
void core_set_file_ops(const core_file_ops *ops);
// The file API as set, or null.
const core_file_ops *core_file_api(void);

#ifdef __cplusplus
}
#endif
