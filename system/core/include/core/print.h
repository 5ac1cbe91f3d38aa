// Print and log: every message of the firmware. Printers build a line and append it to the log
// ring; the print daemon empties the ring to UART 0 and to an open log file.
#pragma once

#include <stdarg.h>

#include "itron.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PRINT_MODULES 31
#define LOG_RING_SIZE 131072u
#define LOG_LINE_SLOTS 1024
#define LOG_LINE_MAX 1024
#define LOG_TYPE_ARM 1
#define LOG_TYPE_DSP 2

#define COLOR_NONE 0
#define COLOR_RED 1
#define COLOR_GREEN 2
#define COLOR_YELLOW 3
#define COLOR_BLUE 4
#define COLOR_MAGENTA 5

#define PRINT_DAEMON_PRI 120
#define PRINT_DAEMON_STACK 512

int log_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int log_printf_nonl(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int log_printf_notime(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int log_printf_notime_nonl(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int log_printf_color(int color, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int log_printf_module(UINT module, UINT level, int color, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
int log_printf_module_nonl(UINT module, UINT level, int color, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
// A plain line (module 0) from a va_list.
int log_vprintf(const char *fmt, va_list ap);
int log_vprint(UINT module, UINT level, int color, int newline, int timestamp, const char *fmt,
               va_list ap);

int log_set_module(int type, UW mask);
int log_set_level(int type, UINT level);
int log_uart_on(int type);
int log_uart_off(int type);
int log_set_cluster_size(int type, UW bytes);
int log_set_dump2file_freq(int type, UW wakeups);
int log_set_filelen(int type, UW bytes);
void log_set_timestamp(int on);
void log_set_module_prefix(int on);
void log_rtos_mesg_on(void);
void log_rtos_mesg_off(void);
void log_dsp_mesg_on(void);
void log_dsp_mesg_off(void);
void log_get_mesg_state(int *rtos_on, int *dsp_on);
void log_set_dsp_log_info(UW w0, UW w1, UW w2);
void log_get_dsp_log_info(UW *w0, UW *w1, UW *w2);
void log_get_dsp_log_area(UW *base, UW *size);
void log_set_dsp_code_base(UW base);

// A writer returns the bytes it took (0: the file failed).
typedef UW (*log_writer_fn)(const void *buf, UW len, void *arg);
typedef void (*log_file_cb_fn)(int type);
int log_open_file(int type, const char *path);
int log_set_file(int type, log_writer_fn writer, void *arg);
int log_close_file(int type, log_writer_fn final_writer, void **out_arg);
void log_set_file_error_cb(log_file_cb_fn cb);
void log_set_file_rewind_cb(log_file_cb_fn cb);

// Readers.
typedef struct log_lines {
    UW ring_start;
    UW write_pos;      // address of the write cursor
    UW ring_start2;
    UW ring_end;       // last byte of the ring
    UW line[1];        // up to n line starts, newest first (caller sizes the record)
} log_lines;
int log_get_last_lines(int n, UW *out);        // out: 4 words + n addresses
int log_get_last_dsp_records(int n, UW *out);  // out: 6 words + n addresses
int log_write_raw(const void *buf, UW len, int wake);
void log_flush(void);

// DSP log records, written by the DSP at DSP_LOG_BASE.
#define DSP_LOG_BASE 0xc0080000u
#define DSP_LOG_RECORDS 4096
typedef struct dsp_log_rec {
    UW seq;
    UB module;
    UB thread;        // thread number + 1, 0 = none
    UB pad[2];
    UW fmt;           // DSP address of the format string
    UW arg[5];
} dsp_log_rec;
#ifdef __cplusplus
static_assert(sizeof(dsp_log_rec) == 32, "DSP log record is 32 bytes");
#endif
#define DSP_CODE_BASE_DEFAULT 0x900000u
int log_format_dsp_entry(char *block, UW size, const dsp_log_rec *rec);

// Formatting without a lock or the ring: shared with the DSP formatter.
int print_init(void);
int print_ready(void);

#ifdef __cplusplus
}
#endif
