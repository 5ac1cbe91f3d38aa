// The 2-D copy engine: copies or fills a rectangle of width x height bytes, rows `pitch` bytes
// apart, in DRAM. The job registers are loaded first; a write to HWJOB_SUBMIT queues the job as
// programmed then (the engine keeps its own copy, so the next job may be loaded at once). Jobs
// run one after the other, in submission order, only while HWJOB_CTL_ENABLE is set; each one
// finished adds 1 to HWJOB_DONE. A job with an address outside DRAM, a zero size, a bad type or
// a pitch below its width is dropped as finished with HWJOB_CTL_ERROR set.
#pragma once

#include <stdint.h>

inline constexpr uint32_t HWJOB_BASE = 0xf0015000u;
inline constexpr uint32_t HWJOB_WINDOW = 0x1000u;

inline constexpr uint32_t HWJOB_TYPE = 0x00;
inline constexpr uint32_t HWJOB_SRC = 0x04;
inline constexpr uint32_t HWJOB_SRC_PITCH = 0x08;   // 0: rows are contiguous (pitch = width)
inline constexpr uint32_t HWJOB_DST = 0x0c;
inline constexpr uint32_t HWJOB_DST_PITCH = 0x10;   // 0: rows are contiguous
inline constexpr uint32_t HWJOB_WIDTH = 0x14;       // width - 1, bytes
inline constexpr uint32_t HWJOB_HEIGHT = 0x18;      // height - 1, rows
inline constexpr uint32_t HWJOB_FILL = 0x1c;        // fill pattern of the fill types
inline constexpr uint32_t HWJOB_SUBMIT = 0x24;      // write: queue the job (value kept as its tag)
inline constexpr uint32_t HWJOB_DONE = 0x28;        // read: jobs finished since reset
inline constexpr uint32_t HWJOB_CONTROL = 0x2c;
inline constexpr uint32_t HWJOB_LAST_REG = 0x2c;

inline constexpr uint32_t HWJOB_CTL_ENABLE = 0x800;   // bit 11: the engine runs
inline constexpr uint32_t HWJOB_CTL_ERROR = 0x1;      // a job was dropped (write 0 to clear)

// Job types.
inline constexpr uint32_t HWJOB_T_COPY = 1;        // source rectangle to destination
inline constexpr uint32_t HWJOB_T_FILL8 = 2;       // low byte of the fill pattern
inline constexpr uint32_t HWJOB_T_FILL16 = 3;      // low half-word, little-endian, per row start
inline constexpr uint32_t HWJOB_T_FILL32 = 4;      // whole word, little-endian, per row start
inline constexpr uint32_t HWJOB_T_COPY_FLIP = 5;   // copy with the rows in reverse order

inline constexpr uint32_t HWJOB_MAX_WIDTH = 8192;
inline constexpr uint32_t HWJOB_MAX_HEIGHT = 4096;
// The engine reads and writes this many bytes per nanosecond, after a set-up time per job.
inline constexpr uint32_t HWJOB_BYTES_PER_NS = 2;
inline constexpr uint32_t HWJOB_SETUP_NS = 200;
