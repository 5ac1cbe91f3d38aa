// The command language: a scanner that cuts the text into tokens and a shift-reduce parser that
// builds the tree of command nodes. The parser keeps its own stack of open constructs (groups,
// if, while, until, loop) instead of recursing, so that deep nesting ends in "parser stack
// overflow" rather than in an overrun of the job's stack.
#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>

#include "shell/zelqsh.h"
#include "storage/romfs.h"
#include "shell_internal.h"

namespace {

enum tok : int {
    T_END = 0,
    T_WORD,
    T_IF,
    T_THEN,
    T_ELSE,
    T_FI,
    T_WHILE,
    T_UNTIL,
    T_LOOP,
    T_DO,
    T_DONE,
    T_APPEND,
    T_PIPE,
    T_LPAREN,
    T_RPAREN,
    T_LT,
    T_GT,
    T_AMP,
    T_SEMI,
    T_NL,
    T_OTHER,
};

constexpr int PIECE = 8192;
constexpr int TOKEN_TEXT = 256;
constexpr int MESSAGE_LEN = 320;
constexpr int STACK_INITIAL = 200;

struct scanner {
    const char *text;
    int len;
    int pos;
    int line;
    int next_piece;          // where the next piece of the text begins
    char tt[TOKEN_TEXT];     // text of the last token
};

// Global parser state: one parse at a time (the shell's tasks run one at a time and a parse
// never blocks).
char g_message[MESSAGE_LEN] = "ok";
zelqsh_node *g_nodes[ZELQSH_MAX_NODES];
int g_node_count;
bool g_node_overflow;
scanner g_sc;

// Bytes of 0x80 and above are text (the UTF-8 of a name): they never end a word.
bool is_word_char(char c)
{
    if (static_cast<UB>(c) >= 0x80)
        return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return strchr("@!$%*+,-./:=?\\_~", c) != nullptr && c != '\0';
}

void set_text(scanner &s, int from, int to)
{
    int n = to - from;
    if (n > TOKEN_TEXT - 1)
        n = TOKEN_TEXT - 1;
    memcpy(s.tt, s.text + from, static_cast<size_t>(n));
    s.tt[n] = '\0';
}

void report(const char *what)
{
    snprintf(g_message, sizeof g_message, "line %d: %s '%s'", g_sc.line, what, g_sc.tt);
    zelqsh_task_printf("%s\n", g_message);
}

// The scanner reads its text in pieces; a text longer than one piece is announced as the
// original reader did before it goes on with the next piece.
void piece_check(scanner &s)
{
    while (s.pos >= s.next_piece - PIECE && s.next_piece <= s.len) {
        const int left = s.len - (s.next_piece - PIECE);
        if (left > PIECE)
            zelqsh_task_printf("%s: total input cmd size (%d) exceed max size (%d)\n", "my_yyinput",
                               left, PIECE);
        s.next_piece += PIECE;
    }
}

int keyword(const char *w)
{
    static const struct {
        const char *word;
        int token;
    } table[] = {{"if", T_IF},       {"then", T_THEN}, {"else", T_ELSE},   {"fi", T_FI},
                 {"while", T_WHILE}, {"until", T_UNTIL}, {"loop", T_LOOP}, {"do", T_DO},
                 {"done", T_DONE}};
    for (const auto &k : table)
        if (strcmp(w, k.word) == 0)
            return k.token;
    return T_WORD;
}

int scan(scanner &s)
{
    for (;;) {
        piece_check(s);
        if (s.pos >= s.len) {
            s.tt[0] = '\0';
            return T_END;
        }
        const char c = s.text[s.pos];
        const int start = s.pos;
        if (c == ' ' || c == '\t') {
            s.pos++;
            continue;
        }
        if (c == '#') {
            while (s.pos < s.len && s.text[s.pos] != '\n')
                s.pos++;
            continue;
        }
        if (c == '\n') {
            s.pos++;
            s.line++;
            set_text(s, start, s.pos);
            return T_NL;
        }
        if (c == '\'') {
            int p = s.pos;
            for (;;) {
                p++;
                while (p < s.len && s.text[p] != '\'' && s.text[p] != '\n')
                    p++;
                if (p >= s.len || s.text[p] == '\n') {
                    // No closing quote on this line: the rest of the line is dropped, the
                    // newline stays for the parser.
                    set_text(s, start, p);
                    s.pos = p;
                    report("unterminated string");
                    break;
                }
                p++;   // past the closing quote
                if (p < s.len && s.text[p] == '\'')
                    continue;   // 'ab''cd' goes on as one word
                s.pos = p;
                set_text(s, start, p);
                return T_WORD;
            }
            continue;
        }
        if (is_word_char(c)) {
            while (s.pos < s.len && is_word_char(s.text[s.pos]))
                s.pos++;
            set_text(s, start, s.pos);
            return keyword(s.tt);
        }
        s.pos++;
        if (c == '>' && s.pos < s.len && s.text[s.pos] == '>') {
            s.pos++;
            set_text(s, start, s.pos);
            return T_APPEND;
        }
        set_text(s, start, s.pos);
        switch (c) {
        case '|': return T_PIPE;
        case '(': return T_LPAREN;
        case ')': return T_RPAREN;
        case '<': return T_LT;
        case '>': return T_GT;
        case '&': return T_AMP;
        case ';': return T_SEMI;
        default: return T_OTHER;
        }
    }
}

zelqsh_node *node_new(int type)
{
    if (g_node_count >= ZELQSH_MAX_NODES) {
        snprintf(g_message, sizeof g_message, "%s: Input cmd number (%d) exceed max cmds (%d)",
                 "zelqsh_cmd_malloc", g_node_count + 1, ZELQSH_MAX_NODES);
        zelqsh_task_printf("%s\n", g_message);
        g_node_overflow = true;
        return nullptr;
    }
    zelqsh_node *n = static_cast<zelqsh_node *>(fw_malloc(sizeof(zelqsh_node)));
    if (n == nullptr) {
        snprintf(g_message, sizeof g_message, "%s", "cannot load text!");
        return nullptr;
    }
    memset(n, 0, sizeof *n);
    n->type = type;
    for (int i = 0; i < ZELQSH_ARGS; i++)
        n->argv[i] = n->words[i];
    g_nodes[g_node_count++] = n;
    zelqsh::counters().node_mallocs++;
    return n;
}

// A word as a command gets it: a quoted word without its quotes. A word longer than an argument
// holds is refused (false, reported): cut short, it would name another file.
bool copy_word(char *dst, const char *src)
{
    size_t n = 0;
    const bool quoted = src[0] == '\'';
    for (size_t i = 0; src[i] != '\0'; i++) {
        if (quoted && src[i] == '\'')
            continue;
        if (n == ZELQSH_ARG_LEN - 1) {
            dst[0] = '\0';
            report("word too long");
            return false;
        }
        dst[n++] = src[i];
    }
    dst[n] = '\0';
    return true;
}

enum frame_kind : UB { F_SCRIPT, F_GROUP, F_IF, F_LOOPS };
enum phase : UB { P_START, P_NEED_CMD, P_AFTER_CMD, P_AFTER_BG, P_AFTER_SEP };

// Terminators of a script: which keywords end it.
constexpr UW TERM_END = 1u << T_END;

struct frame {
    frame_kind kind;
    phase ph;
    UB sep_semi;            // the separator just read was ";"
    UB part;                // compound: which script is being read
    UW terms;               // script: the tokens that end it
    zelqsh_node *head;      // the list
    zelqsh_node *tail;
    zelqsh_node *pipe_head; // the pipeline being built
    zelqsh_node *pipe_tail;
    zelqsh_node *compound;  // F_IF / F_LOOPS: the node
};

struct parser {
    frame *stack;
    int cap;
    int depth;     // frames in use
    int symbols;   // the stack depth a table-driven parser would have
};

constexpr int weight(frame_kind k) { return k == F_GROUP ? 1 : 2; }

bool push(parser &p, frame_kind k, UW terms)
{
    if (p.symbols + weight(k) > ZELQSH_STACK_MAX) {
        report("parser stack overflow");
        return false;
    }
    if (p.depth == p.cap) {
        int cap = p.cap * 2;
        if (cap > ZELQSH_STACK_MAX)
            cap = ZELQSH_STACK_MAX;
        frame *s = static_cast<frame *>(fw_malloc(sizeof(frame) * static_cast<size_t>(cap)));
        if (s == nullptr) {
            report("parser stack overflow");
            return false;
        }
        memcpy(s, p.stack, sizeof(frame) * static_cast<size_t>(p.depth));
        fw_free(p.stack);
        p.stack = s;
        p.cap = cap;
    }
    frame &f = p.stack[p.depth++];
    memset(&f, 0, sizeof f);
    f.kind = k;
    f.terms = terms;
    f.ph = k == F_SCRIPT ? P_START : P_NEED_CMD;
    p.symbols += weight(k);
    return true;
}

void add_to_pipeline(frame &f, zelqsh_node *n)
{
    if (f.pipe_head == nullptr) {
        f.pipe_head = f.pipe_tail = n;
    } else {
        f.pipe_tail->pipe = n;
        f.pipe_tail = n;
    }
    f.ph = P_AFTER_CMD;
}

void end_pipeline(frame &f)
{
    if (f.pipe_head == nullptr)
        return;
    if (f.head == nullptr)
        f.head = f.tail = f.pipe_head;
    else {
        f.tail->next = f.pipe_head;
        f.tail = f.pipe_head;
    }
    f.pipe_head = f.pipe_tail = nullptr;
}

bool is_cmd_start(int t) { return t == T_WORD || t == T_LPAREN || t == T_IF || t == T_WHILE || t == T_UNTIL || t == T_LOOP; }

// Redirections after the words of a command or after a group's ")". The first of each kind
// counts. Returns the token after them, or -1 on a syntax error.
int redirections(zelqsh_node *n, int t)
{
    while (t == T_LT || t == T_GT || t == T_APPEND) {
        const int kind = t;
        t = scan(g_sc);
        if (t != T_WORD) {
            report("syntax error");
            return -1;
        }
        char *dst = kind == T_LT ? n->in_name : kind == T_GT ? n->out_name : n->app_name;
        if (dst[0] == '\0' && !copy_word(dst, g_sc.tt))
            return -1;
        t = scan(g_sc);
    }
    return t;
}

zelqsh_node *parse_text(const char *text, int len)
{
    g_sc.text = text;
    g_sc.len = len;
    g_sc.pos = 0;
    g_sc.line = 1;
    g_sc.next_piece = PIECE;
    g_sc.tt[0] = '\0';
    g_node_count = 0;
    g_node_overflow = false;
    snprintf(g_message, sizeof g_message, "%s", "ok");

    parser p{};
    p.cap = STACK_INITIAL;
    p.stack = static_cast<frame *>(fw_malloc(sizeof(frame) * STACK_INITIAL));
    zelqsh_node *result = nullptr;
    bool failed = p.stack == nullptr;
    if (failed)
        snprintf(g_message, sizeof g_message, "%s", "cannot load text!");
    else
        failed = !push(p, F_SCRIPT, TERM_END);

    int t = failed ? T_END : scan(g_sc);
    while (!failed) {
        frame &f = p.stack[p.depth - 1];
        const bool listy = f.kind == F_SCRIPT || f.kind == F_GROUP;
        if (!listy) {
            // Compound frames only receive finished scripts (below); a token here is a bug.
            report("syntax error");
            failed = true;
            break;
        }
        switch (f.ph) {
        case P_START:
            if (t == T_NL) {
                t = scan(g_sc);
                continue;
            }
            f.ph = P_NEED_CMD;
            continue;
        case P_AFTER_SEP:
            if (t == T_NL && !f.sep_semi && f.kind == F_SCRIPT) {
                t = scan(g_sc);
                continue;
            }
            if (t == T_NL && !f.sep_semi && f.kind == F_GROUP) {
                t = scan(g_sc);
                continue;
            }
            if (f.kind == F_SCRIPT && (f.terms & (1u << t))) {
                // The script is complete: hand it to the construct that opened it.
                zelqsh_node *list = f.head;
                const int term = t;
                p.depth--;
                p.symbols -= weight(F_SCRIPT);
                if (p.depth == 0) {
                    result = list;
                    goto done;
                }
                frame &c = p.stack[p.depth - 1];
                c.compound->branch[c.part] = list;
                bool finished = false;
                if (c.kind == F_IF) {
                    if (c.part == 0) {
                        c.part = 1;
                        failed = !push(p, F_SCRIPT, (1u << T_ELSE) | (1u << T_FI));
                    } else if (c.part == 1 && term == T_ELSE) {
                        c.part = 2;
                        failed = !push(p, F_SCRIPT, 1u << T_FI);
                    } else {
                        finished = true;
                    }
                } else {
                    if (c.part == 0) {
                        c.part = 1;
                        failed = !push(p, F_SCRIPT, 1u << T_DONE);
                    } else {
                        finished = true;
                    }
                }
                if (failed)
                    break;
                t = scan(g_sc);
                if (finished) {
                    zelqsh_node *n = c.compound;
                    p.depth--;
                    p.symbols -= weight(c.kind);
                    add_to_pipeline(p.stack[p.depth - 1], n);
                }
                continue;
            }
            [[fallthrough]];
        case P_NEED_CMD:
            if (t == T_WORD) {
                zelqsh_node *n = node_new(ZELQSH_NODE_CMD);
                if (n == nullptr) {
                    failed = true;
                    break;
                }
                // A word past the last a command keeps refuses the line: dropped, it would
                // leave a command that does less than was typed, and reports success.
                while (t == T_WORD && !failed) {
                    if (n->argc == ZELQSH_MAX_WORDS) {
                        char what[48];
                        snprintf(what, sizeof what, "too many words (a command takes %d)", ZELQSH_MAX_WORDS);
                        report(what);
                        failed = true;
                    } else if (!copy_word(n->words[n->argc++], g_sc.tt)) {
                        failed = true;
                    } else {
                        t = scan(g_sc);
                    }
                }
                if (failed)
                    break;
                t = redirections(n, t);
                if (t < 0) {
                    failed = true;
                    break;
                }
                add_to_pipeline(f, n);
                continue;
            }
            if (t == T_LPAREN) {
                failed = !push(p, F_GROUP, 0);
                if (!failed)
                    t = scan(g_sc);
                continue;
            }
            if (t == T_IF || t == T_WHILE || t == T_UNTIL || t == T_LOOP) {
                const int type = t == T_IF ? ZELQSH_NODE_IF
                                 : t == T_WHILE ? ZELQSH_NODE_WHILE
                                 : t == T_UNTIL ? ZELQSH_NODE_UNTIL
                                                : ZELQSH_NODE_LOOP;
                if (!push(p, t == T_IF ? F_IF : F_LOOPS, 0)) {
                    failed = true;
                    break;
                }
                zelqsh_node *n = node_new(type);
                if (n == nullptr) {
                    failed = true;
                    break;
                }
                p.stack[p.depth - 1].compound = n;
                failed = !push(p, F_SCRIPT, type == ZELQSH_NODE_IF ? 1u << T_THEN : 1u << T_DO);
                if (!failed)
                    t = scan(g_sc);
                continue;
            }
            report("syntax error");
            failed = true;
            break;
        case P_AFTER_CMD:
            if (t == T_PIPE) {
                f.ph = P_NEED_CMD;
                t = scan(g_sc);
                continue;
            }
            if (t == T_AMP) {
                f.pipe_head->background = 1;
                f.ph = P_AFTER_BG;
                t = scan(g_sc);
                continue;
            }
            [[fallthrough]];
        case P_AFTER_BG:
            if (t == T_SEMI || t == T_NL) {
                end_pipeline(f);
                f.sep_semi = t == T_SEMI;
                f.ph = P_AFTER_SEP;
                t = scan(g_sc);
                if (f.kind == F_GROUP && !is_cmd_start(t) && !(t == T_NL && !f.sep_semi)) {
                    report("syntax error");
                    failed = true;
                }
                continue;
            }
            if (t == T_RPAREN && f.kind == F_GROUP) {
                end_pipeline(f);
                zelqsh_node *list = f.head;
                p.depth--;
                p.symbols -= weight(F_GROUP);
                zelqsh_node *n = node_new(ZELQSH_NODE_CMD);
                if (n == nullptr) {
                    failed = true;
                    break;
                }
                n->group = list;
                t = redirections(n, scan(g_sc));
                if (t < 0) {
                    failed = true;
                    break;
                }
                add_to_pipeline(p.stack[p.depth - 1], n);
                continue;
            }
            report("syntax error");
            failed = true;
            break;
        }
    }
done:
    fw_free(p.stack);
    if (failed) {
        // Every node of this parse goes, whatever it was linked to.
        for (int i = 0; i < g_node_count; i++) {
            fw_free(g_nodes[i]);
            zelqsh::counters().node_frees++;
        }
        g_node_count = 0;
        return nullptr;
    }
    if (result != nullptr)
        result->refs = 1;
    // An unterminated string was reported but did not fail the parse.
    snprintf(g_message, sizeof g_message, "%s", "ok");
    g_node_count = 0;
    return result;
}

void free_chain(zelqsh_node *n)
{
    while (n != nullptr) {
        zelqsh_node *next = n->next;
        if (n->type == ZELQSH_NODE_CMD) {
            free_chain(n->group);
            zelqsh_node *st = n->pipe;
            while (st != nullptr) {
                zelqsh_node *after = st->pipe;
                st->pipe = nullptr;
                st->next = nullptr;
                free_chain(st);
                st = after;
            }
        } else {
            for (zelqsh_node *b : n->branch)
                free_chain(b);
        }
        fw_free(n);
        zelqsh::counters().node_frees++;
        n = next;
    }
}

}  // namespace

extern "C" {

zelqsh_node *zelqsh_parse_line(const char *text, int len)
{
    if (text == nullptr || len < 0) {
        snprintf(g_message, sizeof g_message, "%s", "cannot load text!");
        return nullptr;
    }
    char *copy = static_cast<char *>(fw_malloc(static_cast<size_t>(len) + 1));
    if (copy == nullptr) {
        snprintf(g_message, sizeof g_message, "%s", "cannot load text!");
        return nullptr;
    }
    memcpy(copy, text, static_cast<size_t>(len));
    copy[len] = '\0';
    zelqsh_node *t = parse_text(copy, len);
    fw_free(copy);
    return t;
}

zelqsh_node *zelqsh_parse_file(const char *path)
{
    char *text = nullptr;
    int len = 0;
    if (path == nullptr || zelqsh::read_whole_file(path, &text, &len) != 0) {
        snprintf(g_message, sizeof g_message, "cannot load file '%s'!", path ? path : "");
        return nullptr;
    }
    zelqsh_node *t = parse_text(text, len);
    fw_free(text);
    return t;
}

zelqsh_node *zelqsh_parse_romfs(const char *path)
{
    // Only an image the start-up found: asking an absent one would try to set it up.
    const bool there = path != nullptr && romfs_is_initialized() > 0 && romfs_file_exists(path) > 0;
    const int size = there ? romfs_get_file_size(path) : -1;
    char *text = size > 0 ? static_cast<char *>(fw_malloc(static_cast<size_t>(size) + 1)) : nullptr;
    if (text == nullptr || romfs_read_file(path, text, static_cast<UW>(size), 0) != size) {
        fw_free(text);
        snprintf(g_message, sizeof g_message, "cannot load file '%s'!", path ? path : "");
        return nullptr;
    }
    text[size] = '\0';
    zelqsh_node *t = parse_text(text, size);
    fw_free(text);
    return t;
}

const char *zelqsh_parse_message(void) { return g_message; }

int zelqsh_tree_free(zelqsh_node *tree)
{
    if (tree == nullptr)
        return -1;
    free_chain(tree);
    return 0;
}

void zelqsh_parser_reset(void)
{
    memset(&g_sc, 0, sizeof g_sc);
    g_node_count = 0;
    snprintf(g_message, sizeof g_message, "%s", "ok");
}

void zelqsh_tree_hold(zelqsh_node *tree)
{
    if (tree == nullptr)
        return;
    loc_cpu();
    tree->refs++;
    unl_cpu();
}

void zelqsh_tree_release(zelqsh_node *tree)
{
    if (tree == nullptr)
        return;
    loc_cpu();
    const int left = --tree->refs;
    unl_cpu();
    if (left == 0)
        zelqsh_tree_free(tree);
}

}  // extern "C"
