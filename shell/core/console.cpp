// The interactive shell: start-up and autoexec scripts, the console loop with its banner and
// prompt, the line editor with its keys, the command history and the UART console callbacks.
//
// The console has no login, and an autoexec script found on a drive (the removable card among
// them) runs at start with every right the console has: this is a development and factory
// console, and whoever holds the serial port or the card holds the camera.
#include <stdio.h>
#include <string.h>

#include <arch/hal.h>
#include <storage/ff.h>
#include <storage/storage.h>
#include <core/heap.h>
#include <core/print.h>
#include <peripheral/uart.h>

#include "../builtins/builtins.h"
#include "shell/zelqsh.h"
#include "shell_internal.h"

namespace {

constexpr UB CTRL_C = 3;
constexpr UB BACKSPACE = 8;
constexpr UB ESC = 27;
constexpr UB DEL = 0x7f;
constexpr const char *HISTORY_FILE = "a:\\.history";
constexpr int START_WAIT_MS = 5000;   // longest wait for a:'s first bring-up before the prompt

bool g_history_loaded;
bool g_started;

struct key {
    const char *seq;
    int code;
};
constexpr key KEYS[] = {{"\x1b[A", 1},  {"\x1b[B", 2},  {"\x1b[C", 3},  {"\x1b[D", 4},
                        {"\x1b[1~", 5}, {"\x1b[2~", 6}, {"\x1b[3~", 7}, {"\x1b[4~", 8},
                        {"\x1b[5~", 9}, {"\x1b[6~", 10}};
constexpr int KEY_MAX = 4;

// The cursor moves over whole UTF-8 characters: a lead byte and its continuation bytes.
bool continuation(char c) { return (static_cast<UB>(c) & 0xc0) == 0x80; }

int char_len_before(const char *buf, int cur)
{
    int n = 1;
    while (n < cur && continuation(buf[cur - n]))
        n++;
    return n;
}

int char_len_at(const char *buf, int cur, int len)
{
    int n = 1;
    while (cur + n < len && continuation(buf[cur + n]))
        n++;
    return n;
}

void out(zelqsh_env *env, const char *s) { zelqsh_write(env, s, static_cast<int>(strlen(s))); }

void out_flush(zelqsh_env *env, const char *s)
{
    out(env, s);
    zelqsh_flush(env);
}

void history_store(zelqsh_history *h, const char *line)
{
    snprintf(h->slot[h->write], ZELQSH_HIST_LEN, "%s", line);
    h->write = (h->write + 1) % ZELQSH_HIST_SLOTS;
    h->slot[h->write][0] = '\0';
    if (h->oldest == h->write)
        h->oldest = (h->oldest + 1) % ZELQSH_HIST_SLOTS;
    h->browse = h->write;
}

// Loads "a:\.history" into the ring: 0 also when it does not exist (or no drive A: is there).
int history_load(zelqsh_history *h)
{
    char *text = nullptr;
    int len = 0;
    if (zelqsh::read_whole_file(HISTORY_FILE, &text, &len) != 0)
        return 0;
    char line[ZELQSH_HIST_LEN];
    int n = 0;
    for (int i = 0; i < len; i++) {
        if (text[i] == '\n') {
            line[n] = '\n';
            line[n + 1] = '\0';
            history_store(h, line);
            n = 0;
        } else if (n < ZELQSH_HIST_LEN - 2) {
            line[n++] = text[i];
        }
    }
    fw_free(text);
    return 0;
}

void history_save(zelqsh_history *h)
{
    ff_file *f = ff_fopen(HISTORY_FILE, g_history_loaded ? "w" : "a");
    if (f != nullptr) {
        for (UW i = h->oldest; i != h->write; i = (i + 1) % ZELQSH_HIST_SLOTS) {
            const UW n = static_cast<UW>(strlen(h->slot[i]));
            if (ff_fwrite(h->slot[i], 1, n, f) != n)
                break;
        }
        ff_fclose(f);
    }
    if (!g_history_loaded) {
        history_load(h);
        g_history_loaded = true;
    }
    h->browse = h->write;
}

void history_key(zelqsh_env *env, char *buf, int size, int *len, int *cur, int code, int echo)
{
    zelqsh_history *h = env->history;
    if (h == nullptr || !h->enabled)
        return;
    if (!g_history_loaded && code == 1) {
        history_load(h);
        g_history_loaded = true;
        h->browse = h->write;
    }
    char tmp[24];
    if (echo && *len > *cur) {
        snprintf(tmp, sizeof tmp, "\x1b[%dC", *len - *cur);
        out_flush(env, tmp);
    }
    *cur = *len;
    if (code == 1) {
        if (h->browse == h->oldest)
            return;
        h->browse = (h->browse + ZELQSH_HIST_SLOTS - 1) % ZELQSH_HIST_SLOTS;
    } else {
        if (h->browse == h->write)
            return;
        h->browse = (h->browse + 1) % ZELQSH_HIST_SLOTS;
    }
    for (; *len > 0; (*len)--)
        if (echo)
            out(env, "\x1b[D\x1b[P");
    const char *s = h->slot[h->browse];
    int n = 0;
    while (s[n] != '\0' && s[n] != '\n' && s[n] != '\r' && n < size - 1)
        n++;
    memcpy(buf, s, static_cast<size_t>(n));
    if (echo) {
        zelqsh_write(env, buf, n);
        zelqsh_flush(env);
    }
    *len = *cur = n;
}

void banner(zelqsh_env *env)
{
    if (env->io.putc == zelqsh_uart_putc)
        out(env, "\x1b[4h");
    static const char *const frame[5] = {
        "*****************************************************************\n",
        "*                                                               *\n",
        "*                           zelqsh ;)                           *\n",
        "*                                                               *\n",
        "*****************************************************************\n",
    };
    for (const char *l : frame)
        out(env, l);
    zelqsh_printf(env, "BST (%d), ", static_cast<int>(hal_get_bst_version()));
    zelqsh_printf(env, "HAL (%d), ", static_cast<int>(hal_get_version()));
    if (const char *chip = hal_get_chip_name())
        zelqsh_printf(env, "CHIP (%s)", chip);
    out(env, "\n");
    int rtos = 0, dsp = 0;
    log_get_mesg_state(&rtos, &dsp);
    zelqsh_printf(env, "rtos mesg %s\n", rtos ? "enabled" : "disabled");
    zelqsh_printf(env, "dsp mesg %s\n", dsp ? "enabled" : "disabled");
    out(env, "type 'help' for help\n\n");
    zelqsh_flush(env);
}

}  // namespace

extern "C" {

int zelqsh_uart_getc(void *, char *c, int timeout)
{
    const int r = timeout > 0 ? uart_read_char_tmo(0, timeout) : uart_read_char(0);
    if (r < 0)
        return -1;
    *c = static_cast<char>(r);
    return 0;
}

int zelqsh_uart_putc(void *, char c, int)
{
    return uart_write_char(0, static_cast<UB>(c));
}

int zelqsh_uart_flush(void *) { return 0; }

int cmd_history(zelqsh_env *env, int argc, char **argv)
{
    if (argc > 2) {
        zelqsh_printf(env, "Usage:\t%s [on|off]\n", argv[0]);
        return 0;
    }
    zelqsh_history *h = env->parent != nullptr ? env->parent->history : nullptr;
    if (h == nullptr) {
        zelqsh_printf(env, "no history\n");
        return 0;
    }
    if (argc == 2) {
        if (strcmp(argv[1], "on") == 0)
            h->enabled = 1;
        else if (strcmp(argv[1], "off") == 0)
            h->enabled = 0;
        return 0;
    }
    int n = 0;
    for (UW i = h->oldest; i != h->write; i = (i + 1) % ZELQSH_HIST_SLOTS)
        zelqsh_printf(env, "%3d %.*s", n++, ZELQSH_HIST_LEN, h->slot[i]);
    return 0;
}

int zelqsh_readline(zelqsh_env *env, char *buf, int size, int echo)
{
    if (env == nullptr || buf == nullptr || size < 2)
        return -1;
    int len = 0, cur = 0;
    char seq[KEY_MAX + 1];
    int seq_len = 0;
    bool too_long = false;   // keys came after the line was full: the whole line is refused
    for (;;) {
        char ch = 0;
        if (zelqsh_read(env, &ch, 1, 0) != 1)
            return -1;
        const UB c = static_cast<UB>(ch);
        if (seq_len > 0 || c == ESC) {
            seq[seq_len++] = static_cast<char>(c);
            seq[seq_len] = '\0';
            int code = 0;
            bool longer = false;
            for (const key &k : KEYS) {
                if (strcmp(k.seq, seq) == 0)
                    code = k.code;
                else if (strncmp(k.seq, seq, static_cast<size_t>(seq_len)) == 0)
                    longer = true;
            }
            if (code == 0) {
                if (longer && seq_len < KEY_MAX)
                    continue;
                return -3;
            }
            seq_len = 0;
            char tmp[24];
            switch (code) {
            case 1:
            case 2: history_key(env, buf, size, &len, &cur, code, echo); break;
            case 3:
                if (cur < len) {
                    cur += char_len_at(buf, cur, len);
                    if (echo)
                        out_flush(env, "\x1b[C");
                }
                break;
            case 4:
                if (cur > 0) {
                    cur -= char_len_before(buf, cur);
                    if (echo)
                        out_flush(env, "\x1b[D");
                }
                break;
            case 5:
                if (echo)
                    out_flush(env, "\x1b[4h");
                break;
            case 6:
                if (echo && cur > 0) {
                    snprintf(tmp, sizeof tmp, "\x1b[%dD", cur);
                    out_flush(env, tmp);
                }
                cur = 0;
                break;
            case 9:
                if (echo && len > cur) {
                    snprintf(tmp, sizeof tmp, "\x1b[%dC", len - cur);
                    out_flush(env, tmp);
                }
                cur = len;
                break;
            default: return -3;
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (echo)
                out_flush(env, "\r\n");
            break;
        }
        if (c == CTRL_C) {
            if (echo)
                out_flush(env, "\r\n");
            len = 0;
            break;
        }
        // Backspace and DEL both erase the character before the cursor, as terminals send
        // either for the same key.
        if (c == BACKSPACE || c == DEL) {
            if (len > 0 && cur > 0) {
                if (echo)
                    out_flush(env, "\x1b[D\x1b[P");
                const int n = char_len_before(buf, cur);
                memmove(buf + cur - n, buf + cur, static_cast<size_t>(len - cur));
                cur -= n;
                len -= n;
            }
            continue;
        }
        // Printable, and bytes of 0x80 and above (UTF-8 text such as a file name).
        if (c >= 0x20) {
            if (len >= size - 1) {
                too_long = true;
                continue;
            }
            memmove(buf + cur + 1, buf + cur, static_cast<size_t>(len - cur));
            buf[cur] = static_cast<char>(c);
            if (echo) {
                zelqsh_write(env, buf + cur, 1);
                zelqsh_flush(env);
            }
            cur++;
            len++;
        }
    }
    if (too_long) {
        // Cut short, its tail would be lost or run as a command of its own.
        zelqsh_printf(env, "line too long (more than %d characters): not run\n", size - 1);
        buf[0] = '\0';
        return 0;
    }
    if (len == 0) {
        buf[0] = '\0';
        return 0;
    }
    // The caller's buffer holds size + 1 bytes: the line, its line feed and the NUL.
    buf[len++] = '\n';
    buf[len] = '\0';
    if (env->history != nullptr && env->history->enabled) {
        if (!g_history_loaded) {
            history_load(env->history);
            g_history_loaded = true;
        }
        history_store(env->history, buf);
    }
    return len;
}

zelqsh_env *zelqsh_console_open(void *user, zelqsh_getc_fn getc, zelqsh_putc_fn putc,
                                zelqsh_flush_fn flush)
{
    zelqsh_env *sh = zelqsh_job_create(nullptr, nullptr);
    if (sh == nullptr)
        return nullptr;
    sh->io.user = user;
    sh->io.getc = getc;
    sh->io.putc = putc;
    sh->io.flush = flush;
    zelqsh_job_start(sh);
    return sh;
}

int zelqsh_console_close(zelqsh_env *env)
{
    if (env == nullptr)
        return -1;
    zelqsh_reap_jobs(env);
    sus_tsk(static_cast<ID>(env->task_id));
    ter_tsk(static_cast<ID>(env->task_id));
    if (env->history != nullptr)
        fw_free(env->history);
    zelqsh_job_free(env);
    return 0;
}

int zelqsh_start(int run_script)
{
    if (g_started)
        return 0;
    g_started = true;
    dly_tsk(1000);
    if (run_script) {
        static const char *const scripts[] = {"a:\\autoexec.ash", "a:\\autoexec.tcl", "b:\\autoexec.ash",
                                              "b:\\autoexec.tcl", "c:\\autoexec.ash", "c:\\autoexec.tcl",
                                              "d:\\autoexec.ash", "d:\\autoexec.tcl"};
        for (const char *name : scripts) {
            if (!zelqsh::file_exists(name))
                continue;
            log_printf("execute script: %s ...", name);
            zelqsh_node node;
            memset(&node, 0, sizeof node);
            node.argc = 1;
            snprintf(node.words[0], ZELQSH_ARG_LEN, "%s", name);
            zelqsh_env *job = zelqsh_job_create(nullptr, &node);
            if (job == nullptr)
                break;
            job->node = nullptr;
            memcpy(job->cwd, name, 3);
            job->cwd[3] = '\0';
            zelqsh_job_start(job);
            while (!job->done) {
                T_RTSK r;
                if (ref_tsk(static_cast<ID>(job->task_id), &r) != E_OK || r.tskstat == TTS_DMT)
                    break;
                dly_tsk(100);
            }
            zelqsh_job_free(job);
            break;
        }
    }
    zelqsh_env *sh = zelqsh_job_create(nullptr, nullptr);
    if (sh == nullptr)
        return -1;
    zelqsh_job_start(sh);
    return 0;
}

}  // extern "C"

namespace zelqsh {

void console_loop(zelqsh_env *sh)
{
    // The prompt works in a:\, whose first bring-up (after the card's, and its mount delay) may
    // not be done yet: the shell waits for it, a few seconds at most, before it greets. (Here in
    // the shell's own job: the start-up task that started it goes on.)
    for (int waited = 0; stk_drive_starting(0) && waited < START_WAIT_MS; waited += 10)
        dly_tsk(10);
    // What the start-up logged goes out whole before the greeting, not cut by it.
    log_flush();
    banner(sh);
    if (sh->history == nullptr) {
        sh->history = static_cast<zelqsh_history *>(fw_malloc(sizeof(zelqsh_history)));
        if (sh->history != nullptr) {
            memset(sh->history, 0, sizeof(zelqsh_history));
            sh->history->enabled = 1;
        }
    }
    char line[ZELQSH_LINE];
    for (;;) {
        zelqsh_reap_jobs(sh);
        zelqsh_printf(sh, "%s> ", sh->cwd);
        zelqsh_flush(sh);
        const int n = zelqsh_readline(sh, line, ZELQSH_LINE_MAX + 1, 1);
        if (n <= 0)
            continue;
        if (sh->history != nullptr && sh->history->enabled)
            history_save(sh->history);
        zelqsh_node *tree = zelqsh_parse_line(line, n);
        if (tree == nullptr) {
            zelqsh_printf(sh, "%s\n", zelqsh_parse_message());
            continue;
        }
        zelqsh_exec(sh, tree);
        zelqsh_tree_release(tree);
    }
}

}  // namespace zelqsh
