// Jobs: every simple command and group runs in a kernel task of its own whose stack lies in its
// record. The record carries the command's words, its input and output routing and its status;
// whoever waits for a job frees its record, so a record outlives its task until the waiter has
// read the status.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <storage/ff.h>
#include <core/heap.h>
#include <core/os.h>

#include "../builtins/builtins.h"
#include "shell/zelqsh.h"
#include "shell_internal.h"

namespace {

zelqsh_env *g_jobs;          // the global job list, in creation order
zelqsh_counters g_counters;
UW g_running;                // jobs running a command, a script or a group (not a prompt)

void count_running(int step)
{
    loc_cpu();
    g_running += static_cast<UW>(step);
    unl_cpu();
}

constexpr int PIPE_SEND_POLL_MS = 10;

void list_append(zelqsh_env *job)
{
    loc_cpu();
    job->next = nullptr;
    if (g_jobs == nullptr) {
        g_jobs = job;
    } else {
        zelqsh_env *e = g_jobs;
        while (e->next != nullptr)
            e = e->next;
        e->next = job;
    }
    unl_cpu();
}

void list_unlink(zelqsh_env *job)
{
    loc_cpu();
    for (zelqsh_env **pp = &g_jobs; *pp != nullptr; pp = &(*pp)->next) {
        if (*pp == job) {
            *pp = job->next;
            break;
        }
    }
    job->next = nullptr;
    unl_cpu();
}

ff_file *open_counted(const char *name, const char *mode)
{
    ff_file *f = ff_fopen(name, mode);
    if (f != nullptr)
        g_counters.file_opens++;
    return f;
}

void close_counted(ff_file *f)
{
    if (f == nullptr)
        return;
    ff_fclose(f);
    g_counters.file_closes++;
}

bool is_null_device(const char *name)
{
    return strcmp(name, "/dev/null") == 0 || strcmp(name, "\\dev\\null") == 0;
}

zelqsh_pipe *pipe_create()
{
    zelqsh_pipe *p = static_cast<zelqsh_pipe *>(fw_malloc(sizeof(zelqsh_pipe)));
    if (p == nullptr)
        return nullptr;
    memset(p, 0, sizeof *p);
    const T_CDTQ c = {0, ZELQSH_PIPE_DEPTH, p->queue};
    const ER_ID id = acre_dtq(&c);
    if (id <= 0) {
        fw_free(p);
        return nullptr;
    }
    p->dtqid = static_cast<ID>(id);
    g_counters.pipe_mallocs++;
    return p;
}

// The pipe's writer is gone: its reader (if any still holds it) reads end-of-file from now on.
void pipe_destroy(zelqsh_pipe *p)
{
    loc_cpu();
    for (zelqsh_env *e = g_jobs; e != nullptr; e = e->next)
        if (e->io.in_pipe == p)
            e->io.in_pipe = nullptr;
    unl_cpu();
    del_dtq(p->dtqid);
    fw_free(p);
    g_counters.pipe_frees++;
}

// Blocks while the queue is full and the reader is alive; gives up once the reader has gone or
// the writer was asked to stop.
int pipe_put(const zelqsh_env *env, zelqsh_pipe *p, UB c)
{
    while (p->reader_gone == 0 && zelqsh_stopping(env) == 0) {
        const ER er = tsnd_dtq(p->dtqid, static_cast<VP_INT>(c), PIPE_SEND_POLL_MS);
        if (er == E_OK)
            return 1;
        if (er != E_TMOUT)
            return 0;
    }
    return 0;
}

bool task_dormant(ID tid)
{
    T_RTSK r;
    return ref_tsk(tid, &r) != E_OK || r.tskstat == TTS_DMT;
}

// How long a stopped job may go on before a plain delay it sits in is cut short for it (virtual
// milliseconds): commands that poll the stop request end well before.
constexpr int STOP_GRACE_MS = 2000;
constexpr ID MAX_MUTEX_ID = 160;

// Commands waiting in zelqsh_delay in a job that was asked to stop are woken to wind down.
void wake_delays()
{
    for (zelqsh_env *e = g_jobs; e != nullptr; e = e->next)
        if (e->in_delay != 0 && zelqsh_stopping(e))
            rel_wai(static_cast<ID>(e->task_id));
}

void request_stop(zelqsh_env *job)
{
    job->stop = 1;
    wake_delays();
}

// A task that waits in a plain delay or sleep and owns no mutex is inside no service: ending it
// there leaves nothing half done but what the command itself holds.
bool may_end_now(ID tid)
{
    T_RTSK r;
    if (ref_tsk(tid, &r) != E_OK || (r.tskstat != TTS_WAI && r.tskstat != TTS_WAS))
        return false;
    if (r.tskwait != TTW_DLY && r.tskwait != TTW_SLP)
        return false;
    for (ID m = 1; m <= MAX_MUTEX_ID; m++) {
        T_RMTX x;
        if (ref_mtx(m, &x) == E_OK && x.htskid == tid)
            return false;
    }
    return true;
}

// Waits until a job asked to stop has ended. Its task is ended from outside only where that is
// sound (see may_end_now) once it has ignored the request for the grace time.
void wait_stopped(zelqsh_env *job)
{
    const ID tid = static_cast<ID>(job->task_id);
    for (int waited = 0; !task_dormant(tid); waited++) {
        if (waited >= STOP_GRACE_MS && may_end_now(tid)) {
            ter_tsk(tid);
            break;
        }
        dly_tsk(1);
    }
}

// Stops and frees the job's background descendants that are still running: nobody waits for
// them, and they inherit files and pipes from the job that ends now. Foreground children are
// left to their waiters.
void end_children(zelqsh_env *job, bool all)
{
    for (;;) {
        zelqsh_env *child = nullptr;
        loc_cpu();
        for (zelqsh_env *e = g_jobs; e != nullptr; e = e->next)
            if (e->parent == job && (all || e->background)) {
                child = e;
                break;
            }
        unl_cpu();
        if (child == nullptr)
            return;
        request_stop(child);
        end_children(child, true);
        wait_stopped(child);
        zelqsh_job_free(child);
    }
}

bool descendants_running(const zelqsh_env *job)
{
    for (zelqsh_env *e = g_jobs; e != nullptr; e = e->next)
        if (e->parent == job && (!task_dormant(static_cast<ID>(e->task_id)) || descendants_running(e)))
            return true;
    return false;
}

// The job's output file is closed by the job itself, so that what the kit could not write (a
// short write, a close that fails to flush, on a write-protected card) fails the command: the
// status turns negative and the parent is told. An inherited file is the parent's to close; a
// short write into it is passed up.
void finish_output(zelqsh_env *job)
{
    bool lost = (job->io.out_flags & ZELQSH_IO_LOST) != 0;
    if (job->io.out_flags & ZELQSH_IO_FILE) {
        ff_file *files[2] = {job->io.out_file, job->io.append_file};
        job->io.out_file = job->io.append_file = nullptr;
        job->io.out_flags &= ~ZELQSH_IO_FILE;
        for (ff_file *f : files) {
            if (f == nullptr)
                continue;
            lost = ff_fclose(f) != 0 || lost;
            g_counters.file_closes++;
        }
    } else if (lost && job->parent != nullptr) {
        job->parent->io.out_flags |= ZELQSH_IO_LOST;
    }
    if (!lost)
        return;
    const char *name = "";
    if (job->node != nullptr)
        name = job->node->out_name[0] != '\0' ? job->node->out_name : job->node->app_name;
    if (name[0] != '\0')
        zelqsh_printf(job->parent, "cannot write '%s'!\n", name);
    if (job->status >= 0)
        job->status = -1;
}

void job_task(VP_INT exinf)
{
    zelqsh_env *job = reinterpret_cast<zelqsh_env *>(exinf);
    char title[64];
    zelqsh_job_title(job, title, sizeof title);
    task_name_set(static_cast<ID>(job->task_id), title);

    const bool prompt = job->subtree == nullptr && job->argc == 0;
    if (!prompt)
        count_running(1);
    if (job->subtree != nullptr) {
        zelqsh_exec(job, job->subtree);
    } else if (prompt) {
        zelqsh::console_loop(job);
    } else {
        bool ran = false;
        const size_t n = strlen(job->argv[0]);
        if (n > 4 && strcmp(job->argv[0] + n - 4, ".ash") == 0) {
            zelqsh_node *script = zelqsh_parse_file(job->argv[0]);
            if (script == nullptr)
                script = zelqsh_parse_romfs(job->argv[0]);   // scripts built into the image
            if (script != nullptr) {
                zelqsh_exec(job, script);
                zelqsh_tree_release(script);
                ran = true;
            } else {
                job->status = -1;
            }
        }
        if (!ran) {
            zelqsh_cmd_fn fn = zelqsh_find_cmd(job->argv[0]);
            if (fn != nullptr) {
                job->status = fn(job, job->argc, job->argv);
            } else {
                zelqsh_printf(job, "-zelqsh: %s: command not found!\n", job->argv[0]);
                job->status = -1;
            }
        }
    }
    zelqsh_flush(job);
    end_children(job, false);
    finish_output(job);
    if (!prompt)
        count_running(-1);
    // The pipe's reader sees the end of what this job wrote.
    // (Only the stage that owns the pipe: commands inside a piped group share it.)
    const bool own_pipes = job->node != nullptr && job->node->pipe != nullptr;
    if (own_pipes && job->io.out_pipe != nullptr && job->io.out_pipe->reader_gone == 0)
        snd_dtq(job->io.out_pipe->dtqid, ZELQSH_PIPE_EOF);
    if (job->io.in_pipe != nullptr && (job->io.in_flags & ZELQSH_IO_INHERIT) == 0)
        job->io.in_pipe->reader_gone = 1;
    job->done = 1;
    ext_tsk();
}

// Routes console output: a carriage return before every line feed.
int console_out(zelqsh_env *env, const char *buf, int len)
{
    if (env->io.putc == nullptr)
        return 0;
    for (int i = 0; i < len; i++) {
        if (buf[i] == '\n')
            env->io.putc(env->io.user, '\r', 0);
        env->io.putc(env->io.user, buf[i], 0);
    }
    return len;
}

}  // namespace

namespace zelqsh {

zelqsh_counters &counters() { return g_counters; }

int read_whole_file(const char *path, char **text, int *len)
{
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr)
        return -1;
    int cap = 4096, n = 0;
    char *buf = static_cast<char *>(fw_malloc(static_cast<size_t>(cap) + 1));
    while (buf != nullptr) {
        const UW got = ff_fread(buf + n, 1, static_cast<UW>(cap - n), f);
        n += static_cast<int>(got);
        if (got == 0)
            break;
        if (n == cap) {
            cap *= 2;
            buf = static_cast<char *>(fw_realloc(buf, static_cast<size_t>(cap) + 1));
        }
    }
    ff_fclose(f);
    if (buf == nullptr)
        return -1;
    buf[n] = '\0';
    *text = buf;
    *len = n;
    return 0;
}

bool file_exists(const char *path)
{
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr)
        return false;
    ff_fclose(f);
    return true;
}

}  // namespace zelqsh

extern "C" {

int zelqsh_commands_running(void)
{
    return static_cast<int>(g_running);
}

void zelqsh_get_counters(zelqsh_counters *out)
{
    if (out != nullptr)
        *out = g_counters;
}

void zelqsh_job_title(const zelqsh_env *job, char *out, int size)
{
    if (size <= 0)
        return;
    out[0] = '\0';
    if (job->argc == 0) {
        snprintf(out, static_cast<size_t>(size), "%s", "zelqsh");
        return;
    }
    const int max = size - 1 < 63 ? size - 1 : 63;
    int n = 0;
    for (int i = 0; i < job->argc && n < max; i++) {
        if (i > 0)
            out[n++] = ' ';
        for (const char *c = job->argv[i]; *c != '\0' && n < max; c++)
            out[n++] = *c;
    }
    out[n] = '\0';
}

zelqsh_env *zelqsh_current_env(void)
{
    ID me = 0;
    if (get_tid(&me) != E_OK)
        return nullptr;
    zelqsh_env *found = nullptr;
    loc_cpu();
    for (zelqsh_env *e = g_jobs; e != nullptr; e = e->next)
        if (e->task_id == static_cast<UW>(me)) {
            found = e;
            break;
        }
    unl_cpu();
    return found;
}

zelqsh_env *zelqsh_job_create(zelqsh_env *parent, zelqsh_node *node)
{
    ff_file *in = nullptr, *out = nullptr, *app = nullptr;
    bool null_io = false;
    if (node != nullptr) {
        const char *names[3] = {node->in_name, node->out_name, node->app_name};
        ff_file **files[3] = {&in, &out, &app};
        static const char *const modes[3] = {"r", "w", "a"};
        for (int i = 0; i < 3 && !null_io; i++) {
            if (names[i][0] == '\0')
                continue;
            if (is_null_device(names[i])) {
                null_io = true;
                break;
            }
            *files[i] = open_counted(names[i], modes[i]);
            if (*files[i] == nullptr) {
                zelqsh_printf(parent, "cannot open '%s'!\n", names[i]);
                close_counted(in);
                close_counted(out);
                close_counted(app);
                return nullptr;
            }
        }
    }
    zelqsh_pipe *pipe = nullptr;
    if (node != nullptr && node->pipe != nullptr) {
        pipe = pipe_create();
        if (pipe == nullptr) {
            zelqsh_printf(parent, "cannot create pipe!\n");
            close_counted(in);
            close_counted(out);
            close_counted(app);
            return nullptr;
        }
    }
    zelqsh_env *job = static_cast<zelqsh_env *>(fw_malloc(sizeof(zelqsh_env)));
    if (job == nullptr) {
        zelqsh_printf(parent, "out of memory!\n");
        close_counted(in);
        close_counted(out);
        close_counted(app);
        if (pipe != nullptr)
            pipe_destroy(pipe);
        return nullptr;
    }
    g_counters.env_mallocs++;
    // The record starts as the parent's (history, callbacks, directory); the stack is not
    // copied.
    memset(job->stack, 0, sizeof job->stack);
    if (parent != nullptr)
        memcpy(reinterpret_cast<UB *>(job) + ZELQSH_STACK, reinterpret_cast<const UB *>(parent) + ZELQSH_STACK,
               sizeof(zelqsh_env) - ZELQSH_STACK);
    else
        memset(reinterpret_cast<UB *>(job) + ZELQSH_STACK, 0, sizeof(zelqsh_env) - ZELQSH_STACK);
    job->parent = parent;
    job->next = nullptr;
    job->node = node;
    job->subtree = node != nullptr ? node->group : nullptr;
    job->tree = nullptr;
    job->done = 0;
    job->interrupted = 0;
    job->stop = 0;
    job->in_delay = 0;
    job->null_io = null_io ? 1 : 0;
    for (int i = 0; i < ZELQSH_ARGS; i++)
        job->argv[i] = job->args[i];
    job->argc = 0;
    if (node != nullptr) {
        job->argc = node->argc;
        for (int i = 0; i < node->argc; i++)
            memcpy(job->args[i], node->words[i], ZELQSH_ARG_LEN);
    }
    if (parent == nullptr)
        snprintf(job->cwd, sizeof job->cwd, "%s", "a:\\");
    job->status = 0;
    job->background = node != nullptr ? node->background : 0;

    zelqsh_io io{};
    io.user = parent != nullptr ? parent->io.user : nullptr;
    io.getc = parent != nullptr ? parent->io.getc : zelqsh_uart_getc;
    io.putc = parent != nullptr ? parent->io.putc : zelqsh_uart_putc;
    io.flush = parent != nullptr ? parent->io.flush : zelqsh_uart_flush;
    if (in != nullptr) {
        io.in_file = in;
        io.in_flags |= ZELQSH_IO_FILE;
    }
    if (parent != nullptr && parent->io.out_pipe != nullptr && node != nullptr &&
        parent->node != nullptr && parent->node->pipe == node) {
        io.in_pipe = parent->io.out_pipe;
        io.in_flags |= ZELQSH_IO_PIPE;
    }
    if (out != nullptr || app != nullptr) {
        io.out_file = out;
        io.append_file = app;
        io.out_flags |= ZELQSH_IO_FILE;
    }
    if (pipe != nullptr) {
        io.out_pipe = pipe;
        io.out_flags |= ZELQSH_IO_PIPE;
    }
    if (parent == nullptr) {
        io.in_flags |= ZELQSH_IO_CONSOLE;
        io.out_flags |= ZELQSH_IO_CONSOLE;
    } else {
        if (in == nullptr && (io.in_flags & ZELQSH_IO_PIPE) == 0 &&
            (parent->io.in_flags & (ZELQSH_IO_FILE | ZELQSH_IO_INHERIT))) {
            io.in_file = parent->io.in_file;
            io.in_flags |= ZELQSH_IO_INHERIT;
        } else if ((parent->io.in_flags & ZELQSH_IO_CONSOLE) && !null_io) {
            io.in_flags |= ZELQSH_IO_CONSOLE;
        }
        if (out == nullptr && app == nullptr &&
            (parent->io.out_flags & (ZELQSH_IO_FILE | ZELQSH_IO_INHERIT))) {
            io.out_file = parent->io.out_file;
            io.append_file = parent->io.append_file;
            io.out_flags |= ZELQSH_IO_INHERIT;
        } else if ((parent->io.out_flags & ZELQSH_IO_CONSOLE) && !null_io) {
            io.out_flags |= ZELQSH_IO_CONSOLE;
        }
        // Commands inside a group that reads a pipe read that pipe.
        if (in == nullptr && (io.in_flags & ZELQSH_IO_PIPE) == 0 && parent->io.in_pipe != nullptr) {
            io.in_pipe = parent->io.in_pipe;
            io.in_flags = ZELQSH_IO_PIPE | ZELQSH_IO_INHERIT;
        }
        // A pipe stage whose parent writes into a pipe that is not this stage's: the output of
        // a command inside a piped group goes down that group's pipe.
        if (pipe == nullptr && (io.out_flags & ZELQSH_IO_FILE) == 0 && parent->io.out_pipe != nullptr &&
            !(parent->node != nullptr && parent->node->pipe == node)) {
            io.out_pipe = parent->io.out_pipe;
            io.out_flags |= ZELQSH_IO_PIPE | ZELQSH_IO_INHERIT;
        }
    }
    job->io = io;

    const T_CTSK c = {TA_HLNG, reinterpret_cast<VP_INT>(job), reinterpret_cast<FP>(job_task),
                      ZELQSH_JOB_PRI, ZELQSH_STACK, job->stack};
    const ER_ID tid = acre_tsk(&c);
    if (tid <= 0) {
        zelqsh_printf(parent, "out of memory!\n");
        close_counted(in);
        close_counted(out);
        close_counted(app);
        if (pipe != nullptr)
            pipe_destroy(pipe);
        fw_free(job);
        g_counters.env_frees++;
        return nullptr;
    }
    job->task_id = static_cast<UW>(tid);
    list_append(job);
    return job;
}

int zelqsh_stopping(const zelqsh_env *env)
{
    for (const zelqsh_env *e = env; e != nullptr; e = e->parent)
        if (e->stop != 0)
            return 1;
    return 0;
}

int zelqsh_delay(zelqsh_env *env, UW ms)
{
    if (zelqsh_stopping(env))
        return -1;
    if (env != nullptr)
        env->in_delay = 1;
    if (ms > 0)
        dly_tsk(static_cast<RELTIM>(ms));
    if (env != nullptr)
        env->in_delay = 0;
    return zelqsh_stopping(env) ? -1 : 0;
}

int cmd_jobs(zelqsh_env *env, int, char **)
{
    if (env == nullptr)
        return -1;
    if (env->parent == nullptr)
        return -2;
    int n = 0;
    for (zelqsh_env *e = env->parent->next; e != nullptr; e = e->next) {
        char title[64];
        zelqsh_job_title(e, title, sizeof title);
        zelqsh_printf(env, "[%d] %s\n", ++n, title);
    }
    return 0;
}

// A shell job is stopped as Ctrl-C stops it (ended in the middle of a file-system call, it
// would leave the kit working for a task that is gone); any other task is terminated.
int cmd_kill(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: %s [tid]\n", argv[0]);
        return -1;
    }
    char *end = nullptr;
    const long v = strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || v <= 0 || v > 0x7fff) {
        zelqsh_printf(env, "%s: illegal ID!\n", argv[0]);
        return E_ID;
    }
    const ID tid = static_cast<ID>(v);
    zelqsh_env *job = nullptr;
    for (zelqsh_env *e = g_jobs; e != nullptr; e = e->next)
        if (e->task_id == static_cast<UW>(tid))
            job = e;
    ER er;
    if (job == env || (job != nullptr && job->argc == 0)) {
        er = E_ILUSE;   // itself, or an interactive shell
    } else if (job != nullptr) {
        er = task_dormant(tid) ? E_OBJ : E_OK;
        if (er == E_OK) {
            request_stop(job);
            wait_stopped(job);
        }
    } else {
        er = ter_tsk(tid);
    }
    switch (er) {
    case E_OK: zelqsh_printf(env, "%s: %d killed\n", argv[0], static_cast<int>(tid)); break;
    case E_ID: zelqsh_printf(env, "%s: illegal ID!\n", argv[0]); break;
    case E_ILUSE: zelqsh_printf(env, "%s: illegal use!\n", argv[0]); break;
    case E_OBJ: zelqsh_printf(env, "%s: object state error!\n", argv[0]); break;
    case E_NOEXS: zelqsh_printf(env, "%s: does not exist!\n", argv[0]); break;
    default: break;
    }
    return er;
}

int zelqsh_job_start(zelqsh_env *job)
{
    if (job == nullptr)
        return -1;
    return act_tsk(static_cast<ID>(job->task_id));
}

void zelqsh_job_free(zelqsh_env *job)
{
    if (job == nullptr)
        return;
    if (job->io.in_flags & ZELQSH_IO_FILE)
        close_counted(job->io.in_file);
    if (job->io.out_flags & ZELQSH_IO_FILE) {
        close_counted(job->io.out_file);
        close_counted(job->io.append_file);
    }
    if (job->io.in_pipe != nullptr && (job->io.in_flags & ZELQSH_IO_INHERIT) == 0)
        job->io.in_pipe->reader_gone = 1;
    job->io.in_pipe = nullptr;
    if (job->io.out_pipe != nullptr && (job->io.out_flags & ZELQSH_IO_INHERIT) == 0)
        pipe_destroy(job->io.out_pipe);
    job->io.out_pipe = nullptr;
    list_unlink(job);
    if (job->tree != nullptr)
        zelqsh_tree_release(job->tree);
    ID me = 0;
    get_tid(&me);
    const ID tid = static_cast<ID>(job->task_id);
    if (tid != me) {
        if (!task_dormant(tid)) {
            request_stop(job);
            wait_stopped(job);
        }
        del_tsk(tid);
    }
    fw_free(job);
    g_counters.env_frees++;
}

// A command that reads the console port's bytes itself (a loop-back test) holds the console:
// the waiting shell then leaves the port alone, so that neither takes the other's bytes.
namespace {
volatile int g_console_held;
}  // namespace

void zelqsh_console_hold(int on) { g_console_held = on; }

int zelqsh_job_wait(zelqsh_env *env, zelqsh_env *job)
{
    // The interactive shell that waits watches its console for Ctrl-C; the characters it reads
    // meanwhile are dropped (a foreground command owns the terminal).
    zelqsh_env *shell = env;
    while (shell->parent != nullptr)
        shell = shell->parent;
    ID me = 0;
    get_tid(&me);
    const bool watch = shell->argc == 0 && shell->task_id == static_cast<UW>(me) &&
                       (shell->io.in_flags & ZELQSH_IO_CONSOLE) && shell->io.getc != nullptr;
    bool stopped = shell->interrupted != 0 && watch;
    if (stopped)
        request_stop(job);
    // Once stopped, the job winds down by itself (see zelqsh_stopping); keys typed meanwhile
    // are still dropped.
    for (int since_stop = 0; !task_dormant(static_cast<ID>(job->task_id));) {
        if (watch && g_console_held == 0) {
            char c = 0;
            if (shell->io.getc(shell->io.user, &c, 1) >= 0 && c == 3 && !stopped) {
                stopped = true;
                shell->interrupted = 1;
                shell->ctrlc_count++;
                request_stop(job);
                continue;
            }
        }
        if (stopped && ++since_stop > STOP_GRACE_MS && may_end_now(static_cast<ID>(job->task_id))) {
            ter_tsk(static_cast<ID>(job->task_id));
            break;
        }
        dly_tsk(1);
    }
    // A command that read the Ctrl-C from the console itself stopped too.
    stopped = stopped || job->stop != 0;
    // A stopped job's children have lost their parent: they end with it.
    if (stopped)
        end_children(job, true);
    const int status = stopped ? ZELQSH_INTERRUPTED : job->status;
    zelqsh_job_free(job);
    return status;
}

int zelqsh_write(zelqsh_env *env, const char *buf, int len)
{
    if (env == nullptr)
        return -1;
    if (buf == nullptr || len <= 0)
        return 0;
    // A job that was asked to stop has nobody left to write for.
    if (zelqsh_stopping(env))
        return -1;
    if (buf[len - 1] == '\0')
        len--;
    int taken = 0;
    bool any = false;
    ff_file *files[2] = {env->io.out_file, env->io.append_file};
    if (env->io.out_flags & (ZELQSH_IO_FILE | ZELQSH_IO_INHERIT)) {
        for (ff_file *f : files) {
            if (f == nullptr)
                continue;
            taken = static_cast<int>(ff_fwrite(buf, 1, static_cast<UW>(len), f));
            any = any || taken > 0;
            // Remembered for the end of the job: what it printed did not all reach the file.
            if (taken < len)
                env->io.out_flags |= ZELQSH_IO_LOST;
        }
    }
    if (env->io.out_pipe != nullptr) {
        taken = 0;
        for (int i = 0; i < len; i++)
            taken += pipe_put(env, env->io.out_pipe, static_cast<UB>(buf[i]));
        any = true;
    }
    if (!any && (env->io.out_flags & ZELQSH_IO_CONSOLE))
        taken = console_out(env, buf, len);
    return taken;
}

int zelqsh_vprintf(zelqsh_env *env, const char *fmt, va_list ap)
{
    if (env == nullptr)
        return -1;
    char buf[ZELQSH_PRINT_BUF];
    va_list again;
    va_copy(again, ap);
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    int written;
    if (n < 0) {
        written = -1;
    } else if (n < static_cast<int>(sizeof buf)) {
        written = zelqsh_write(env, buf, n);
    } else {
        // Longer than the buffer: formatted once more into a block of its size; without one,
        // the text is cut at the buffer's end rather than written past it.
        char *big = static_cast<char *>(fw_malloc(static_cast<size_t>(n) + 1));
        if (big != nullptr) {
            vsnprintf(big, static_cast<size_t>(n) + 1, fmt, again);
            written = zelqsh_write(env, big, n);
            fw_free(big);
        } else {
            written = zelqsh_write(env, buf, static_cast<int>(sizeof buf) - 1);
        }
    }
    va_end(again);
    return written;
}

int zelqsh_printf(zelqsh_env *env, const char *fmt, ...)
{
    if (env == nullptr)
        return -1;
    va_list ap;
    va_start(ap, fmt);
    const int n = zelqsh_vprintf(env, fmt, ap);
    va_end(ap);
    return n;
}

int zelqsh_task_printf(const char *fmt, ...)
{
    zelqsh_env *env = zelqsh_current_env();
    if (env == nullptr)
        return -1;
    va_list ap;
    va_start(ap, fmt);
    const int n = zelqsh_vprintf(env, fmt, ap);
    va_end(ap);
    return n;
}

int zelqsh_flush(zelqsh_env *env)
{
    if (env == nullptr)
        return -1;
    if ((env->io.out_flags & ZELQSH_IO_CONSOLE) && env->io.flush != nullptr)
        env->io.flush(env->io.user);
    return 0;
}

int zelqsh_read(zelqsh_env *env, char *buf, int len, int timeout)
{
    if (env == nullptr)
        return -1;
    if (buf == nullptr || len <= 0)
        return 0;
    if (env->io.in_flags & (ZELQSH_IO_FILE | ZELQSH_IO_INHERIT)) {
        if (env->io.in_file != nullptr)
            return static_cast<int>(ff_fread(buf, 1, static_cast<UW>(len), env->io.in_file));
    }
    if (env->io.in_flags & ZELQSH_IO_PIPE) {
        int n = 0;
        while (n < len) {
            zelqsh_pipe *p = env->io.in_pipe;
            if (p == nullptr || p->eof_seen)
                break;   // the writer has gone: end of file
            VP_INT v = 0;
            const ER er = trcv_dtq(p->dtqid, &v, PIPE_SEND_POLL_MS);
            if (er == E_TMOUT) {
                if (zelqsh_stopping(env))
                    return n > 0 ? n : -1;
                continue;
            }
            if (er != E_OK)
                break;   // the queue was deleted under the wait: the writer has gone
            if (v == ZELQSH_PIPE_EOF) {
                p->eof_seen = 1;
                break;
            }
            buf[n++] = static_cast<char>(v);
            if (v == '\n')
                break;
        }
        return n;
    }
    if (env->io.in_flags & ZELQSH_IO_CONSOLE) {
        char c = 0;
        const int r = env->io.getc(env->io.user, &c, timeout);
        if (r < 0)
            return r;
        // A command that reads the console takes the Ctrl-C meant to stop it.
        if (c == 3 && env->parent != nullptr) {
            request_stop(env);
            return -1;
        }
        buf[0] = c;
        return 1;
    }
    return 0;
}

int zelqsh_read_nowait(zelqsh_env *env, char *buf, int len) { return zelqsh_read(env, buf, len, 0); }

int zelqsh_gets(zelqsh_env *env, char *buf, int size, int echo, char mask)
{
    if (env == nullptr || buf == nullptr || size < 0)
        return -1;
    if (env->io.in_flags != ZELQSH_IO_CONSOLE || env->io.out_flags != ZELQSH_IO_CONSOLE)
        return -2;
    // The parent polls the console for Ctrl-C while it waits: it must not take these keys.
    if (env->parent != nullptr)
        sus_tsk(static_cast<ID>(env->parent->task_id));
    int n = 0;
    while (n < size - 1) {
        char c = 0;
        if (env->io.getc(env->io.user, &c, 0) < 0)
            break;
        if (echo) {
            const char shown = mask != 0 ? mask : c;
            console_out(env, &shown, 1);
            zelqsh_flush(env);
        }
        if (c == '\r' || c == '\n') {
            buf[n] = c;
            buf[n + 1] = '\0';
            break;
        }
        buf[n++] = c;
    }
    if (n == size - 1 && size > 0)
        buf[n] = '\0';
    if (env->parent != nullptr)
        rsm_tsk(static_cast<ID>(env->parent->task_id));
    return n;
}

int zelqsh_reap_jobs(zelqsh_env *shell)
{
    // Jobs keep their numbers while any of them runs: a finished one is reported once and
    // stays in the list, so the next to finish is not renumbered.
    // No lock around the walk: ref_tsk is refused with the CPU locked, and the list changes
    // only in the shell's own tasks, which do not run while this one does not block.
    int running = 0, number = 0;
    for (zelqsh_env *e = g_jobs; e != nullptr; e = e->next) {
        if (e->parent != shell)
            continue;
        number++;
        if (!task_dormant(static_cast<ID>(e->task_id)) || descendants_running(e)) {
            running++;
        } else if (e->background) {
            char title[64];
            zelqsh_job_title(e, title, sizeof title);
            zelqsh_printf(shell, "[%d] Done\t%s\n", number, title);
            e->background = 0;
        }
    }
    if (running > 0)
        return running;
    for (;;) {
        zelqsh_env *done = nullptr;
        for (zelqsh_env *e = g_jobs; e != nullptr && done == nullptr; e = e->next)
            if (e->parent == shell)
                done = e;
        if (done == nullptr)
            break;
        end_children(done, true);
        zelqsh_job_free(done);
    }
    return 0;
}

}  // extern "C"

namespace zelqsh {

// Runs a simple command or group as a job of env. A pipeline's later stages are jobs of the
// stage before them, reading its pipe.
int run_simple(zelqsh_env *env, zelqsh_node *node, zelqsh_node *tree, int from_pipe)
{
    // A Ctrl-C stops the pipeline it was typed in; the next command of the line runs.
    if (from_pipe == 0 && env->parent == nullptr && env->argc == 0)
        env->interrupted = 0;
    zelqsh_env *job = zelqsh_job_create(env, node);
    if (job == nullptr) {
        env->status = -1;
        return -1;
    }
    // A group keeps the tree it runs alive: a background one outlives the line's own run.
    if (job->subtree != nullptr && tree != nullptr) {
        job->tree = tree;
        zelqsh_tree_hold(tree);
    }
    // Only the first stage of a pipeline is the background job that is reported.
    if (from_pipe != 0)
        job->background = 0;
    zelqsh_job_start(job);
    int status = 0;
    const bool background = node->background != 0 || from_pipe == 2;
    if (node->pipe != nullptr)
        status = run_simple(job, node->pipe, tree, background ? 2 : 1);
    if (background) {
        status = 0;
    } else {
        const int own = zelqsh_job_wait(env, job);
        if (node->pipe == nullptr || own == ZELQSH_INTERRUPTED)
            status = own;
    }
    env->status = status;
    return status;
}

}  // namespace zelqsh
