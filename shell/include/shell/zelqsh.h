// zelqsh, the serial console's command shell: command records, the job record every command
// runs in, its input and output routing, the print and read operations handlers use, the parser
// and the executor of the command language.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZELQSH_CMD_MAGIC 0x2315679fu
#define ZELQSH_INTERRUPTED ((int)0xfac6804fu)
#define ZELQSH_JOB_PRI 110
#define ZELQSH_STACK 32768u
#define ZELQSH_ARGS 24
#define ZELQSH_ARG_LEN 128
#define ZELQSH_MAX_WORDS 23          // words a command takes; a line with more is refused
#define ZELQSH_LINE 256
#define ZELQSH_LINE_MAX 253          // characters the prompt takes before it ends the line
#define ZELQSH_PRINT_BUF 1024
#define ZELQSH_HIST_SLOTS 256
#define ZELQSH_HIST_LEN 256
#define ZELQSH_PIPE_DEPTH 256
#define ZELQSH_MAX_NODES 1024
#define ZELQSH_STACK_MAX 10000       // parser stack depth
#define ZELQSH_CWD_LEN 256

// Input routing bits.
#define ZELQSH_IO_CONSOLE 0x001u
#define ZELQSH_IO_PIPE 0x010u
#define ZELQSH_IO_FILE 0x100u        // opened by this job
#define ZELQSH_IO_INHERIT 0x200u     // inherited from the parent
#define ZELQSH_IO_LOST 0x400u        // a write to the output file fell short

struct zelqsh_env;
typedef int (*zelqsh_cmd_fn)(struct zelqsh_env *env, int argc, char **argv);

typedef struct zelqsh_cmd {
    UW magic;
    const char *name;
    zelqsh_cmd_fn handler;
    struct zelqsh_cmd *next;
} zelqsh_cmd;

typedef int (*zelqsh_getc_fn)(void *user, char *c, int timeout);
typedef int (*zelqsh_putc_fn)(void *user, char c, int zero);
typedef int (*zelqsh_flush_fn)(void *user);

// One pipe: a data queue of one-character entries. The writer blocks while the queue is full
// and the reader lives; the writer's end queues ZELQSH_PIPE_EOF, the reader's end sets
// reader_gone so that a blocked writer gives up.
#define ZELQSH_PIPE_EOF (-1)
typedef struct zelqsh_pipe {
    VP_INT queue[ZELQSH_PIPE_DEPTH];
    ID dtqid;
    UB reader_gone;
    UB eof_seen;
    UB pad[1];
} zelqsh_pipe;

struct ff_file;

typedef struct zelqsh_io {
    void *user;
    UW in_flags;
    zelqsh_getc_fn getc;
    struct ff_file *in_file;
    zelqsh_pipe *in_pipe;
    UW out_flags;
    zelqsh_putc_fn putc;
    zelqsh_flush_fn flush;
    struct ff_file *out_file;
    struct ff_file *append_file;
    zelqsh_pipe *out_pipe;
} zelqsh_io;

typedef struct zelqsh_history {
    char slot[ZELQSH_HIST_SLOTS][ZELQSH_HIST_LEN];
    UW enabled;
    UW oldest;
    UW write;
    UW browse;
} zelqsh_history;

struct zelqsh_node;

// A job, and an interactive shell (a job without parent and without words).
typedef struct zelqsh_env {
    UB stack[ZELQSH_STACK];
    UW task_id;
    UB saved_code_mode;
    UB null_io;             // "/dev/null" redirection: no console inherited
    UB done;                // the task body finished (the waiter may free the record)
    UB interrupted;         // interactive shell: Ctrl-C seen while waiting in this command line
    UB stop;                // asked to stop (Ctrl-C, or the end of the job it belongs to)
    UB in_delay;            // waits in zelqsh_delay: a stop request cuts the wait short
    UW ctrlc_count;         // interactive shell: Ctrl-C typed while a command ran
    struct zelqsh_env *parent;
    struct zelqsh_env *next;
    struct zelqsh_node *node;
    struct zelqsh_node *subtree;
    struct zelqsh_node *tree;   // parse tree this job keeps alive (background groups), or NULL
    char args[ZELQSH_ARGS][ZELQSH_ARG_LEN];
    int argc;
    char *argv[ZELQSH_ARGS];
    int background;
    zelqsh_history *history;
    int status;
    char cwd[ZELQSH_CWD_LEN];
    zelqsh_io io;
} zelqsh_env;

// Parse nodes.
#define ZELQSH_NODE_CMD 0
#define ZELQSH_NODE_IF 1
#define ZELQSH_NODE_WHILE 2
#define ZELQSH_NODE_UNTIL 3
#define ZELQSH_NODE_LOOP 4

typedef struct zelqsh_node {
    int type;
    char words[ZELQSH_ARGS][ZELQSH_ARG_LEN];
    struct zelqsh_node *branch[3];   // condition (or count), then-list or body, else-list
    int argc;
    char *argv[ZELQSH_ARGS];
    int background;
    char in_name[ZELQSH_ARG_LEN];
    char out_name[ZELQSH_ARG_LEN];
    char app_name[ZELQSH_ARG_LEN];
    struct zelqsh_node *group;
    struct zelqsh_node *pipe;
    struct zelqsh_node *next;
    int refs;                        // root node only: holders of the tree (shell, jobs)
} zelqsh_node;

// Print and read.
int zelqsh_printf(zelqsh_env *env, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int zelqsh_vprintf(zelqsh_env *env, const char *fmt, va_list ap);
int zelqsh_task_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int zelqsh_write(zelqsh_env *env, const char *buf, int len);
int zelqsh_flush(zelqsh_env *env);
int zelqsh_read(zelqsh_env *env, char *buf, int len, int timeout);
int zelqsh_read_nowait(zelqsh_env *env, char *buf, int len);
int zelqsh_gets(zelqsh_env *env, char *buf, int size, int echo, char mask);
zelqsh_env *zelqsh_current_env(void);
const char *zelqsh_fs_error_text(int err);

// Commands.
void zelqsh_cmd_list_init(void);
zelqsh_cmd *zelqsh_cmd_list(void);
zelqsh_cmd_fn zelqsh_find_cmd(const char *name);

// Jobs.
int zelqsh_start(int run_script);
zelqsh_env *zelqsh_job_create(zelqsh_env *parent, zelqsh_node *node);
int zelqsh_job_start(zelqsh_env *job);
int zelqsh_job_wait(zelqsh_env *env, zelqsh_env *job);
// Whether the job (or a job it runs in) was asked to stop. A command that works for long polls it
// between its steps and winds down (closing what it opened): a job's task is never ended in the
// middle of a file-system call, whose server would go on working for a task that is gone.
int zelqsh_stopping(const zelqsh_env *env);
// 1 while a command reads the console port's bytes itself: a waiting shell does not read them.
void zelqsh_console_hold(int on);
// Waits ms milliseconds in the job's task; a stop request ends the wait early. 0, or -1 when the
// job was asked to stop.
int zelqsh_delay(zelqsh_env *env, UW ms);
void zelqsh_job_free(zelqsh_env *job);
int zelqsh_reap_jobs(zelqsh_env *shell);
zelqsh_env *zelqsh_console_open(void *user, zelqsh_getc_fn getc, zelqsh_putc_fn putc,
                                zelqsh_flush_fn flush);
int zelqsh_console_close(zelqsh_env *env);
int zelqsh_uart_getc(void *user, char *c, int timeout);
int zelqsh_uart_putc(void *user, char c, int zero);
int zelqsh_uart_flush(void *user);
int zelqsh_readline(zelqsh_env *env, char *buf, int size, int echo);
// Commands (and scripts and groups) running in jobs at this moment, besides shells waiting at
// their prompts: a camera left alone at its console is not idle while one runs.
int zelqsh_commands_running(void);
// The command line of a job: its words joined by blanks, at most 63 characters.
void zelqsh_job_title(const zelqsh_env *job, char *out, int size);

// Counters of the shell core and the parser (the yyinfo command).
typedef struct zelqsh_counters {
    UW node_mallocs, node_frees, env_mallocs, env_frees, pipe_mallocs, pipe_frees, file_opens,
        file_closes;
} zelqsh_counters;
void zelqsh_get_counters(zelqsh_counters *out);

// Parser and executor.
zelqsh_node *zelqsh_parse_line(const char *text, int len);
zelqsh_node *zelqsh_parse_file(const char *path);
// The same for a file of the ROMFS image (it must exist and hold at least one byte).
zelqsh_node *zelqsh_parse_romfs(const char *path);
const char *zelqsh_parse_message(void);
int zelqsh_tree_free(zelqsh_node *tree);
void zelqsh_parser_reset(void);
int zelqsh_exec(zelqsh_env *env, zelqsh_node *tree);
// Holders of a parse tree: the shell that parsed it and every job that runs part of it later.
void zelqsh_tree_hold(zelqsh_node *tree);
void zelqsh_tree_release(zelqsh_node *tree);

#ifdef __cplusplus
}
static_assert(sizeof(zelqsh_cmd) == 16, "command record is four words");
static_assert(sizeof(zelqsh_pipe) == 1028 + 4, "pipe: 256 entries, the queue id, two flags");
static_assert(sizeof(zelqsh_history) == 65536 + 16, "history: 256 x 256 bytes and four words");
#endif
