// Shared between the print layer's files.
#pragma once

#include "core/print.h"

namespace print {

struct print_ctrl {
    ID daemon_tid;
    ID flag_id;
    ID uart_mtx;
    log_file_cb_fn file_error_cb;
    log_file_cb_fn file_rewind_cb;
    UW level;
    UW cluster;
    UW dump_freq;
    UW timestamp;
    UW module_prefix;
    UW rtos_uart;
    UW dsp_uart;
    UW dsp_info[3];
    UW dsp_code_base;
};

struct dsp_module {
    const char *name;
    UW enabled;
};

extern print_ctrl g_ctrl;
extern dsp_module g_dsp_module[3];

// Appends one whole line (or raw text) to the ring; wakes the daemon from task context.
void ring_write(const char *text, UW len, bool wake);

void files_reset();
bool dsp_file_write(const void *rec, UW len);

// DSP log state, kept by the daemon.
dsp_log_rec *dsp_ring();
void dsp_log_reset();
void dsp_log_drain();
int dsp_log_close_file(log_writer_fn final_writer, void *arg);

// Formatting with a bounded, %n-free conversion set over 32-bit words.
int fmt_words(char *out, UW size, const char *fmt, UW fmt_len, const UW *args, int nargs,
              bool (*str_arg)(UW word, const char **s, UW *max, void *ctx), void *ctx);

}  // namespace print

// The print daemon's task body (print_daemon.cpp), created by the print start-up.
extern "C" void print_daemon_task(VP_INT creator);
