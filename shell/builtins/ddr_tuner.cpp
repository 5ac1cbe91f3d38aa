// `t ddr`: the DRAM controller's settings (dump) and the DRAM tuning diagnostic (tuner). The
// tuner writes one set of pad, mode-register and DLL settings (a "sequence") into the controller
// and then stresses the memory with the camera's own work, a recording and its playback, under a
// watchdog on the video DSP's interrupt and one on its own progress. Each loop leaves a "pass" or
// "fail" line in a result file on the card, whose head also carries the position of a sweep from
// one start of the camera to the next: the card's autoexec.ash gives the command again at every
// start (that script runs with the shell's full rights; the sweep relies on it).
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <arch/hal.h>
#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <core/util.h>
#include <itron.h>
#include <mwsys/msgmgr.h>
#include <zq4/dsp_ucode.h>
#include <zq4/io.h>
#include <zq4/regs/clk.h>
#include <zq4/regs/ddrc.h>

#include "drv_tests.h"
#include "fs_cmds.h"
#include "peripheral/irq.h"
#include "peripheral/uart.h"
#include "shell/ddr_tuner.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"
#include "sub_table.h"

namespace {

// Messages of the camera's applications that the loop sends or watches.
constexpr UW KEY_LEFT = 0xd8010002u, KEY_RIGHT = 0xd8010003u, KEY_RECORD = 0xd801000cu, KEY_MODE = 0xd801000fu,
             KEY_SET = 0xd8010011u, MSG_SET_RESOLUTION = 0xf0010304u;
constexpr UW EV_ENC_MEM_RUNOUT = 0xba00001bu, EV_DECODE_DONE = 0xc0000003u, EV_DECODE_ERROR = 0xc000000fu;

constexpr UW ST_DECODE_DONE = 1u << 0, ST_DECODE_ERROR = 1u << 1, ST_ENC_RUNOUT = 1u << 2;

constexpr int PATH_LEN = 64;
constexpr int DLL_SLOTS = 4;
constexpr int LINE_LEN = 1024;
constexpr UW FLG_BARK = 0x1, FLG_STOP = 0x4;
constexpr PRI VDSP_DOG_PRI = 99;
constexpr SIZE VDSP_DOG_STACK = 1024;

const char k_usage[] =
    "Usage: %s [options]\n-a [0~7]: tune on pad_term[4:2], dds\n-b [0~7]: tune on pad_term[7:5], termination\n"
    "-c [on|off]: tune on pad_term[0], termination on|off\n-d [100|60]: tune on dram_odt[1], dds 100|60%%\n"
    "-e [dis|150|75|50]: tune on dram_odt[6][2], odt\n-f [0x00|0x10|0x20|0x30|0x40]: tune on DDL0\\1 [7:0]\n"
    "-g [0x00 ~ 0xA0]: tune on DDL0\\1 [15:8]\n-h [0x00|0x10|0x20|0x30|0x40]: tune on DDL0\\1 [23:16]\n"
    "-r [a|b|c|d|e|f|g|h]: full range tune on item a|b|c|d|e|f|g|h\n-l [cnt]: counts of diags run with reboot\n"
    "-L [cnt]: counts of diags run without reboot\n-t [time_sec]: encode/decode time of every test\n"
    "-i [file]: input parameters file\n-o [file]: output result file\n"
    "-m [delete|format|keep]: delete|format|keep video clips\n-s [val] set bistream resolution\n"
    "-p :dump tuning range for \"-r\" flag\n-z: use current settings to run diag\n"
    "Ex1: t ddr tuner -a 4 -b 2 -l 2 -t 20 -m format -o l:\\result.txt\nEx2: t ddr tuner -r ae -m delete\n"
    "Ex3: t ddr tuner -r fgh -l 2 -m delete\nEx4: t ddr tuner -i l:\\import.txt\n"
    "Paths: at most 63 characters. A sweep across reboots is given again by the card's autoexec.ash,\n"
    "which runs with the shell's full rights at every start.\n";

struct tddr_state {
    // Option flags and the arguments of those that take one.
    int a, b, c, d, e, f, g, h, r, p, i, l, L, m, s, o, t, z;
    const char *r_arg, *m_arg, *s_arg;
    UW a_val, b_val, c_val, d_val, e_val, f_val, g_val, h_val;
    UW l_cnt, L_cnt, s_val, t_val;
    // What the parameter file gave.
    int imp_dll[DLL_SLOTS], imp_sel[DLL_SLOTS], imp_pad_term, imp_mode1;
    // The sequence's register values.
    UW dll[DLL_SLOTS], dll_addr[DLL_SLOTS], sel[DLL_SLOTS], sel_addr[DLL_SLOTS];
    int dll_cnt, sel_cnt;
    UW pad_term, mode1;
    UW enc_time_sec, loop_cnt, bits_res;
    zelqsh_env *job;
    UW seq_no_cur, seq_no_max, cur_loop;
    char out_path[PATH_LEN], in_path[PATH_LEN];
    char video_clip[16];
    // Run status.
    UW pass_cnt;
    int64_t line_off;
    int prog_dog;
    ID flag, task;
    int vdsp_dog;
    int last_seq;
    UW elapsed;
    int phase;   // 1 encode, 2 decode, 0 none
    void *dog_stack;
    bool irq_held;
};

const tddr_app_ops *g_ops = nullptr;
volatile UW g_status = 0;   // changed only under the CPU lock
volatile UINT g_key = 0;
volatile int g_key_ready = 0;

void status_set(UW bits) {
    loc_cpu();
    g_status = g_status | bits;
    unl_cpu();
}
void status_clear(UW bits) {
    loc_cpu();
    g_status = g_status & ~bits;
    unl_cpu();
}

UW rd(UW addr) { return readl(addr); }

int tddr_printf(zelqsh_env *job, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int tddr_printf(zelqsh_env *job, const char *fmt, ...) {
    if (job == nullptr) return -1;
    va_list ap;
    va_start(ap, fmt);
    zelqsh_printf(job, "\033[0;34m");
    const int n = zelqsh_vprintf(job, fmt, ap);
    zelqsh_printf(job, "\033[0m");
    va_end(ap);
    return n;
}

const char *dqs_text(UW v) {
    switch (v & 0x1f) {
    case 0: return "auto";
    case 1: return "4 bytes falling";
    case 3: return "1 byte falling, 1 byte rising";
    case 7: return "2 bytes rising";
    case 31: return "4 bytes rising";
    default: return "???";
    }
}
const char *odt_text(UW mode1) {
    static const char *const t[] = {"disable", "RZQ/4", "RZQ/2", "RZQ/6"};
    return t[((mode1 >> 6) & 1) << 1 | ((mode1 >> 2) & 1)];
}
const char *mode1_dds(UW mode1) { return (mode1 & 2) ? "60%" : "100%"; }
const char *term_text(UW pad) { return (pad & 1) ? "off" : "on"; }

// A path with its drive: one without "X:" gets the current drive in front. False when it does
// not fit the 63 characters of a path field.
bool drive_path(char (&out)[PATH_LEN], const char *path) {
    int n;
    if (strlen(path) >= 2 && path[1] == ':') n = snprintf(out, sizeof out, "%s", path);
    else n = snprintf(out, sizeof out, "%c:\\%s", 'a' + ff_get_cur_drive(), path);
    return n >= 0 && n < PATH_LEN;
}

// ---- options ----

int word_index(const char *w, const char *const *list, int n) {
    for (int k = 0; k < n; k++)
        if (strcmp(w, list[k]) == 0) return k;
    return -1;
}

int tddr_parse_options(tddr_state *st, int argc, char **argv) {
    static const char *const c_words[] = {"on", "off"};
    static const char *const d_words[] = {"100", "60"};
    static const char *const e_words[] = {"dis", "75", "150", "50"};
    int fail = 0, ch;
    opterr = 0;
    while (!fail && (ch = getopt(argc, argv, "a:b:c:d:e:f:g:h:r:i:l:L:m:s:o:t:pz")) != -1) {
        UW v = 0;
        int k;
        switch (ch) {
        case 'a':
        case 'b':
            if (str_to_u32(optarg, &v) != 0 || v > 7) fail = 1;
            else if (ch == 'a') st->a = 1, st->a_val = v;
            else st->b = 1, st->b_val = v;
            break;
        case 'c':
            if ((k = word_index(optarg, c_words, 2)) < 0) fail = 1;
            else st->c = 1, st->c_val = UW(k);
            break;
        case 'd':
            if ((k = word_index(optarg, d_words, 2)) < 0) fail = 1;
            else st->d = 1, st->d_val = UW(k);
            break;
        case 'e':
            if ((k = word_index(optarg, e_words, 4)) < 0) fail = 1;
            else st->e = 1, st->e_val = UW(k);
            break;
        case 'f': st->f = 1, fail = str_to_u32(optarg, &st->f_val) != 0; break;
        case 'g': st->g = 1, fail = str_to_u32(optarg, &st->g_val) != 0; break;
        case 'h': st->h = 1, fail = str_to_u32(optarg, &st->h_val) != 0; break;
        case 'r': st->r = 1, st->r_arg = optarg; break;
        case 'i':
            st->i = 1;
            fail = !drive_path(st->in_path, optarg);
            break;
        case 'o':
            st->o = 1;
            fail = !drive_path(st->out_path, optarg);
            break;
        case 'l': st->l = 1, fail = str_to_u32(optarg, &st->l_cnt) != 0; break;
        case 'L': st->L = 1, fail = str_to_u32(optarg, &st->L_cnt) != 0; break;
        case 'm':
            st->m = 1, st->m_arg = optarg;
            snprintf(st->video_clip, sizeof st->video_clip, "%s", optarg);
            break;
        case 's': st->s = 1, st->s_arg = optarg, fail = str_to_u32(optarg, &st->s_val) != 0; break;
        case 't': st->t = 1, fail = str_to_u32(optarg, &st->t_val) != 0; break;
        case 'p': st->p = 1; break;
        case 'z': st->z = 1; break;
        default:
            if (optopt == 'i' || optopt == 'o' || optopt == 't')
                tddr_printf(st->job, "Option -%c requires an argument.\n", optopt);
            else if (optopt > 0x20 && optopt < 0x7f) tddr_printf(st->job, "Unknown option -%c.\n", optopt);
            else tddr_printf(st->job, "Unknown option character %d.\n", optopt);
            fail = 1;
            break;
        }
    }
    if (!fail)
        for (int k = optind; k < argc; k++) {
            zelqsh_printf(st->job, "Non-option argument %s\n", argv[k]);
            fail = 1;
        }
    const int individual = st->a | st->b | st->c | st->d | st->e | st->f | st->g | st->h;
    if (!fail && st->i && (individual || st->r || st->z)) {
        tddr_printf(st->job, "Do not use individual setting andimport file at the same time\n");
        fail = 1;
    }
    // The next command parses from its start.
    optind = 1;
    opterr = 1;
    optarg = nullptr;
    return fail ? -1 : 0;
}

// ---- sequences ----

struct range_item {
    char letter;
    int count;
};
constexpr range_item k_ranges[8] = {{'a', 6}, {'b', 8}, {'c', 2}, {'d', 2}, {'e', 4}, {'f', 7}, {'g', 11}, {'h', 7}};

int tddr_process_range(tddr_state *st, bool print = true) {
    int given[8] = {};
    for (const char *p = st->r_arg; p && *p; p++)
        if (*p >= 'a' && *p <= 'h') given[*p - 'a'] = 1;
    UW n[8];
    for (int k = 0; k < 8; k++) n[k] = given[k] ? UW(k_ranges[k].count) : 1;
    const UW A = n[0], B = n[1], D = n[3], E = n[4], F = n[5], G = n[6], H = n[7];
    const UW P = A * B * D * E * F * G * H, s = st->seq_no_cur;
    int *flag[8] = {&st->a, &st->b, &st->c, &st->d, &st->e, &st->f, &st->g, &st->h};
    UW *val[8] = {&st->a_val, &st->b_val, &st->c_val, &st->d_val, &st->e_val, &st->f_val, &st->g_val, &st->h_val};
    if (given[7]) st->h_val = (s % H) * 16;
    if (given[6]) st->g_val = ((s / H) % G) * 16;
    if (given[5]) st->f_val = ((s / (G * H)) % F) * 16;
    if (given[4]) st->e_val = (s / (F * G * H)) % E;
    if (given[3]) st->d_val = (s / (E * F * G * H)) % D;
    if (given[1] && given[2]) {
        st->b_val = s < P ? (s / (D * E * F * G * H)) % B : 0;
        st->c_val = s < P ? 0 : 1;
    } else if (given[1]) {
        st->b_val = (s / (D * E * F * G * H)) % B;
    } else if (given[2]) {
        st->c_val = s >= P ? 1 : 0;
    }
    if (given[0]) st->a_val = (s < P ? (s / (B * D * E * F * G * H)) % A : ((s - P) / (D * E * F * G * H)) % A) + 2;
    UW max = 1;
    for (int k = 0; k < 8; k++)
        if (given[k] && !(k == 2 && given[1])) max *= (k == 1 && given[2]) ? B + 1 : n[k];
    st->seq_no_max = max;
    for (int k = 0; k < 8; k++)
        if (given[k]) *flag[k] = 1;
    if (!print) return 0;
    zelqsh_printf(st->job, "%.80s\n", "################################################################################");
    zelqsh_printf(st->job, "#seq_no_max = %u, seq_no_cur = %u\n", unsigned(st->seq_no_max), unsigned(st->seq_no_cur));
    for (int k = 0; k < 8; k++)
        zelqsh_printf(st->job, "#%c_flag = %d, %c_max = %d, %c_val = %u\n", k_ranges[k].letter, *flag[k],
                      k_ranges[k].letter, int(n[k]), k_ranges[k].letter, unsigned(*val[k]));
    return 0;
}

const char k_hashes[] = "################################################################################";

int tddr_process_params(tddr_state *st) {
    zelqsh_env *j = st->job;
    if (st->seq_no_cur >= st->seq_no_max) {
        tddr_printf(j, "tddr: wrong seq_no = %u/%u\n", unsigned(st->seq_no_cur), unsigned(st->seq_no_max));
        tddr_printf(j, "tddr_process_params() failed\n");
        return -1;
    }
    for (int k = 0; k < st->dll_cnt; k++)
        if (!st->i || !st->imp_dll[k]) st->dll[k] = rd(st->dll_addr[k]);
    for (int k = 0; k < st->sel_cnt; k++)
        if (!st->i || !st->imp_sel[k]) st->sel[k] = rd(st->sel_addr[k]);
    if (!st->i || !st->imp_pad_term) st->pad_term = rd(DDRC_BASE + DDRC_PAD_TERM);
    if (!st->i || !st->imp_mode1) st->mode1 = rd(DDRC_BASE + DDRC_MODE1);
    st->enc_time_sec = st->t ? st->t_val : 10;
    st->loop_cnt = st->l ? st->l_cnt : st->L ? st->L_cnt : 1;
    if (st->s) st->bits_res = st->s_val;
    if (!st->z && !st->i) {
        bool bad = false;
        if (st->a) {
            if (st->a_val > 7) bad = true;
            st->pad_term = (st->pad_term & ~0x1cu) | (st->a_val & 7) << 2;
        }
        if (st->b) {
            if (st->b_val > 7) bad = true;
            st->pad_term = (st->pad_term & ~0xe1u) | (st->b_val & 7) << 5;
        }
        if (st->c) {
            if (st->c_val > 1) bad = true;
            st->pad_term = (st->pad_term & ~1u) | (st->c_val & 1);
        }
        if (st->d) {
            if (st->d_val > 1) bad = true;
            st->mode1 = (st->mode1 & ~2u) | (st->d_val & 1) << 1;
        }
        if (st->e) {
            static const UW odt[4] = {0, 0x04, 0x40, 0x44};
            if (st->e_val > 3) bad = true;
            else st->mode1 = (st->mode1 & ~0x44u) | odt[st->e_val];
        }
        struct {
            int on;
            UW v, limit;
            int shift;
        } const dl[] = {{st->f, st->f_val, 0x60, 0}, {st->g, st->g_val, 0xa0, 8}, {st->h, st->h_val, 0x60, 16}};
        for (const auto &x : dl) {
            if (!x.on) continue;
            if (x.v > x.limit) bad = true;
            for (int k = 0; k < st->dll_cnt; k++) st->dll[k] = (st->dll[k] & ~(0xffu << x.shift)) | (x.v & 0xff) << x.shift;
        }
        if (bad) {
            tddr_printf(j, "tddr_process_params() failed\n");
            return -1;
        }
    }
    st->last_seq = st->seq_no_cur == st->seq_no_max - 1 && (st->cur_loop == st->loop_cnt - 1 || st->L);
    zelqsh_printf(j, "%s\n", k_hashes);
    zelqsh_printf(j, "[Param start]\n");
    if (st->last_seq) zelqsh_printf(j, "#tddr: the last seq_no\n");
    zelqsh_printf(j, "#seq_no_cur =\t\t%u\n", unsigned(st->seq_no_cur));
    zelqsh_printf(j, "#seq_no_max =\t\t%u\n", unsigned(st->seq_no_max));
    zelqsh_printf(j, "enc_time_sec =\t\t%u\n", unsigned(st->enc_time_sec));
    zelqsh_printf(j, "loop_cnt =\t\t%u\n", unsigned(st->loop_cnt));
    if (st->s) zelqsh_printf(j, "bits_res =\t\t%s\n", st->s_arg ? st->s_arg : "default");
    if (st->m) zelqsh_printf(j, "video_clip =\t\t%s\n", st->video_clip);
    for (int k = 0; k < st->dll_cnt; k++) zelqsh_printf(j, "dll%d =\t\t\t0x%.8x\n", k, unsigned(st->dll[k]));
    for (int k = 0; k < st->sel_cnt; k++) zelqsh_printf(j, "dll_ctrl_sel%d =\t\t0x%.8x\n", k, unsigned(st->sel[k]));
    zelqsh_printf(j, "dram_pad_term =\t\t0x%.8x\t#(dds = %u, term = %s, term_val = %u)\n", unsigned(st->pad_term),
                  unsigned((st->pad_term >> 2) & 7), term_text(st->pad_term), unsigned((st->pad_term >> 5) & 7));
    zelqsh_printf(j, "dram_mode1 =\t\t0x%.8x\t#(dds = %s, odt = %s)\n", unsigned(st->mode1), mode1_dds(st->mode1),
                  odt_text(st->mode1));
    const UW dqs = rd(DDRC_BASE + DDRC_DQS_SYNC);
    zelqsh_printf(j, "#dram_dqs_sync =\t0x%.8x\t(%s)\n", unsigned(dqs), dqs_text(dqs));
    zelqsh_printf(j, "%s\n", k_hashes);
    return 0;
}

// ---- the parameter file ----

char *trim(char *p) {
    while (*p == ' ' || *p == '\t') p++;
    char *e = p + strlen(p);
    while (e > p && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n')) *--e = '\0';
    return p;
}

// One key of the current block; false for a key the file may not hold.
bool apply_key(tddr_state *st, const char *key, const char *val) {
    UW v = 0;
    const bool num = str_to_u32(val, &v) == 0;
    if (strcmp(key, "loop_cnt") == 0) return num && (st->L = 1, st->L_cnt = v, true);
    if (strcmp(key, "enc_time_sec") == 0) return num && (st->t = 1, st->t_val = v, true);
    if (strcmp(key, "bits_res") == 0) {
        st->s = 1;
        st->s_arg = nullptr;
        st->s_val = strcmp(val, "default") == 0 ? 0 : v;
        return strcmp(val, "default") == 0 || num;
    }
    if (strcmp(key, "video_clip") == 0) {
        st->m = 1;
        snprintf(st->video_clip, sizeof st->video_clip, "%s", val);
        st->m_arg = st->video_clip;
        return true;
    }
    if (strcmp(key, "dram_pad_term") == 0) return num && (st->pad_term = v, st->imp_pad_term = 1, true);
    if (strcmp(key, "dram_mode1") == 0) return num && (st->mode1 = v, st->imp_mode1 = 1, true);
    if (strcmp(key, "dll_ctrl_sel") == 0) key = "dll_ctrl_sel0";
    for (int k = 0; k < DLL_SLOTS; k++) {
        char name[16];
        snprintf(name, sizeof name, "dll%d", k);
        if (strcmp(key, name) == 0) return num && (st->dll[k] = v, st->imp_dll[k] = 1, true);
        snprintf(name, sizeof name, "dll_ctrl_sel%d", k);
        if (strcmp(key, name) == 0) return num && (st->sel[k] = v, st->imp_sel[k] = 1, true);
    }
    return false;
}

int tddr_import_params(tddr_state *st) {
    ff_file *f = ff_fopen(st->in_path, "r");
    if (f == nullptr) return -1;
    VP blk = nullptr;
    if (pget_mpl(MPL_ID_CACHED, LINE_LEN, &blk) != E_OK) {
        ff_fclose(f);
        return -1;
    }
    char *line = static_cast<char *>(blk);
    int rc = 0, blocks = 0, no = -1;
    while (ff_fgets(line, LINE_LEN, f) != nullptr) {
        no++;
        if (char *hash = strchr(line, '#')) *hash = '\0';
        char *p = trim(line);
        if (*p == '\0') continue;
        char *eq = strchr(p, '=');
        if (eq == nullptr) {
            if (strchr(p, ']') == nullptr) {
                tddr_printf(st->job, "syntax error: line:%d\n", no);
                rc = -1;
                break;
            }
            if (strcmp(p, "[Param start]") == 0) blocks++;
            continue;
        }
        if (blocks != int(st->seq_no_cur) + 1) continue;
        // The key ends at white space before the "=": one written against it matches no key.
        char *key_end = eq;
        const bool spaced = key_end > p && (key_end[-1] == ' ' || key_end[-1] == '\t');
        *eq = '\0';
        char *key = trim(p), *val = trim(eq + 1);
        if (!spaced || !apply_key(st, key, val)) {
            tddr_printf(st->job, "syntax error: line:%d\n", no);
            rc = -1;
            break;
        }
    }
    st->seq_no_max = UW(blocks);
    rel_mpl(MPL_ID_CACHED, blk);
    if (ff_fclose(f) != 0) rc = -1;
    return rc;
}

// ---- the result file ----

bool write_all(ff_file *f, const char *s) {
    const UW n = UW(strlen(s));
    return ff_fwrite(s, 1, n, f) == n;
}

bool writef(ff_file *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
bool writef(ff_file *f, const char *fmt, ...) {
    char b[160];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    return n >= 0 && n < int(sizeof b) && write_all(f, b);
}

int tddr_process_seq_no(tddr_state *st) {
    ff_stat sb;
    const bool loops = st->l || st->L;
    if (ff_fstat(st->out_path, &sb) != 0) {
        ff_file *f = ff_fopen(st->out_path, "w");
        if (f == nullptr) return -1;
        bool ok = write_all(f, "seq_no = 0x00000000\n") && (!loops || write_all(f, "cur_loop = 0x00000000\n"));
        if (ff_fclose(f) != 0) ok = false;
        st->seq_no_cur = st->cur_loop = 0;
        return ok ? 0 : -1;
    }
    ff_file *f = ff_fopen(st->out_path, "r");
    if (f == nullptr) return -1;
    char b[24] = {};
    bool ok = ff_fread(b, 1, 20, f) == 20;
    st->seq_no_cur = UW(strtoul(b + 9, nullptr, 16));
    if (ok && st->l) {
        memset(b, 0, sizeof b);
        ok = ff_fread(b, 1, 22, f) == 22;
        st->cur_loop = UW(strtoul(b + 11, nullptr, 16)) + 1;
        if (st->cur_loop >= st->l_cnt) {
            st->cur_loop = 0;
            st->seq_no_cur++;
        }
    } else {
        st->seq_no_cur++;
    }
    if (ff_fclose(f) != 0) ok = false;
    return ok ? 0 : -1;
}

int tddr_output_result_1st(tddr_state *st) {
    ff_file *f = ff_fopen(st->out_path, (st->r || st->i || st->l || st->L) ? "r+" : "w+");
    bool ok = f != nullptr;
    if (ok) ok = ff_fseek(f, 0, 0) == 0 && writef(f, "seq_no = 0x%.8x\n", unsigned(st->seq_no_cur));
    if (ok && (st->l || st->L)) ok = writef(f, "cur_loop = 0x%.8x\n", unsigned(st->cur_loop));
    if (ok) ok = ff_fseek(f, 0, 2) == 0;
    if (ok && st->cur_loop == 0) {
        ok = writef(f, "%s\n", "================================================================================") &&
             writef(f, "seq_no_cur =\t%u\n", unsigned(st->seq_no_cur)) &&
             writef(f, "seq_no_max =\t%u\n", unsigned(st->seq_no_max)) &&
             writef(f, "enc_time_sec =\t%u\n", unsigned(st->enc_time_sec)) &&
             writef(f, "loop_cnt =\t%u\n", unsigned(st->loop_cnt));
        for (int k = 0; ok && k < st->dll_cnt; k++) ok = writef(f, "dll%d =\t\t0x%.8x\n", k, unsigned(st->dll[k]));
        for (int k = 0; ok && k < st->sel_cnt; k++) ok = writef(f, "dll_ctrl_sel%d =\t0x%.8x\n", k, unsigned(st->sel[k]));
        const UW dqs = rd(DDRC_BASE + DDRC_DQS_SYNC);
        ok = ok &&
             writef(f, "dram_pad_term =\t0x%.8x\t(dds = %u, term = %s, term_val = %u)\n", unsigned(st->pad_term),
                    unsigned((st->pad_term >> 2) & 7), term_text(st->pad_term), unsigned((st->pad_term >> 5) & 7)) &&
             writef(f, "dram_mode1 =\t0x%.8x\t(dds = %s, odt = %s)\n", unsigned(st->mode1), mode1_dds(st->mode1),
                    odt_text(st->mode1)) &&
             writef(f, "dram_dqs_sync =\t0x%.8x\t(%s)\n", unsigned(dqs), dqs_text(dqs)) && write_all(f, "results =\n");
    }
    if (ok) {
        st->line_off = ff_ftell(f);
        ok = st->line_off >= 0 && writef(f, "\tloop no.%u: %s\n", unsigned(st->cur_loop), "fail");
    }
    if (f != nullptr && ff_fclose(f) != 0) ok = false;
    if (!ok) {
        tddr_printf(st->job, "tddr_output_result_1st() failed\n");
        return -1;
    }
    return 0;
}

void tddr_output_result_2nd(tddr_state *st) {
    ff_file *f = ff_fopen(st->out_path, "r+");
    bool ok = f != nullptr && ff_fseek(f, st->line_off, 0) == 0 &&
              writef(f, "\tloop no.%u: %s\n", unsigned(st->cur_loop), st->pass_cnt > 0 ? "pass" : "fail");
    if (f != nullptr && ff_fclose(f) != 0) ok = false;
    if (!ok) tddr_printf(st->job, "tddr_output_result_2nd() failed\n");
}

// Appends one line to the result file and logs it. A line longer than the buffer is formatted
// again into memory of its size, so it is written whole.
int tddr_output_result(tddr_state *st, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int tddr_output_result(tddr_state *st, const char *fmt, ...) {
    char b[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    char *line = b;
    if (n >= int(sizeof b)) {
        line = static_cast<char *>(fw_malloc(size_t(n) + 1));
        if (line != nullptr) {
            va_start(ap, fmt);
            vsnprintf(line, size_t(n) + 1, fmt, ap);
            va_end(ap);
        } else {
            line = b;   // no memory: the line as far as it fits
        }
    }
    log_printf_color(COLOR_BLUE, "%s", line);
    ff_file *f = ff_fopen(st->out_path, "r+");
    bool ok = f != nullptr && ff_fseek(f, 0, 2) == 0 && write_all(f, line);
    if (f != nullptr && ff_fclose(f) != 0) ok = false;
    if (line != b) fw_free(line);
    if (!ok) tddr_printf(st->job, "tddr_output_result() failed\n");
    return 0;
}

void tddr_dump_result(tddr_state *st) {
    ff_file *f = ff_fopen(st->out_path, "r");
    if (f == nullptr) {
        zelqsh_printf(st->job, "'%s' %s!\n", st->out_path, zelqsh_fs_last_error_text());
        return;
    }
    char b[255];
    for (UW n; (n = ff_fread(b, 1, sizeof b, f)) > 0;) zelqsh_write(st->job, b, int(n));
    ff_fclose(f);
}

// ---- the run of a loop ----

UW now_ms() {
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

int tddr_msg_listener(mq_msg *m) {
    tddr_note_app_msg(m->msg_id);
    return 0;
}

void tddr_uart_rx(UINT c) {
    g_key = c;
    g_key_ready = 1;
}

struct wait_arg {
    int app_id;
    UW msg, interval_ms, timeout_ms;
};

int send(UW msg) { return g_ops->send_msg(msg, 0, 0); }

// Waits until the application is active; -1 (and the dog gone) when it never becomes so.
int wait_for_app_mode(tddr_state *st, const wait_arg &w) {
    const int dog = swdog_register(w.interval_ms * 2);
    if (dog >= 0) swdog_enable(dog, 1);
    const UW start = now_ms();
    int rc = 0;
    while (g_ops->active_app_id() != w.app_id) {
        if (w.msg != 0) {
            send(w.msg);
            log_printf_color(COLOR_BLUE, "tddr: app_sys_snd_msg: 0x%x", unsigned(w.msg));
        }
        log_printf_color(COLOR_BLUE, "tddr: wait_for_app_mode: %d", w.app_id);
        dly_tsk(w.interval_ms);
        if (g_ops->active_app_id() == w.app_id) break;
        if (now_ms() - start > w.timeout_ms) {
            tddr_output_result(st, "\t\ttddr(%u): wait_for_app_mode() timeout error\n", unsigned(st->cur_loop));
            rc = -1;
            break;
        }
        if (dog >= 0) swdog_feed(dog);
    }
    if (dog >= 0) swdog_unregister(dog);
    return rc;
}

struct moved {
    char from[PATH_LEN + 8], to[PATH_LEN + 8];
};

bool move_logged(const moved &m) {
    const bool ok = ff_move_wildcard(m.from, m.to) == 0;
    log_printf_color(COLOR_BLUE, "move %s to %s %s", m.from, m.to, ok ? "ok" : "failed");
    return ok;
}

// Formats the card, the result file, the start-up script and the parameter file kept aside on
// A: meanwhile. When one of them cannot be moved aside, the card is not formatted.
int format_card(tddr_state *st) {
    scardmgr_status cs{};
    if (scardmgr_get_status(0, &cs) == 0 && cs.total_sectors == 0) ff_format('a', "");
    moved files[3];
    int n = 0;
    snprintf(files[n].from, sizeof files[n].from, "%s", st->out_path);
    snprintf(files[n++].to, sizeof files[0].to, "a:\\%s", st->out_path + 3);
    snprintf(files[n].from, sizeof files[n].from, "%.3sautoexec.ash", st->out_path);
    snprintf(files[n++].to, sizeof files[0].to, "a:\\autoexec.ash");
    if (st->i) {
        snprintf(files[n].from, sizeof files[n].from, "%s", st->in_path);
        snprintf(files[n++].to, sizeof files[0].to, "a:\\%s", st->in_path + 3);
    }
    int done = 0;
    while (done < n && move_logged(files[done])) done++;
    const bool aside = done == n;
    if (aside) {
        if (g_ops->switch_to_format_app() < 0) {
            log_printf_color(COLOR_BLUE, "tddr: no card-format application");
        } else {
            const UW keys[] = {KEY_LEFT, KEY_SET, KEY_LEFT, KEY_SET};
            for (UW k : keys) send(k);
            log_printf_color(COLOR_BLUE, "tddr: format card...");
            dly_tsk(5000);
            log_printf_color(COLOR_BLUE, "tddr: format card done");
            send(KEY_SET);
        }
    } else {
        log_printf_color(COLOR_BLUE, "tddr: card not formatted: %s could not be kept aside", files[done].from);
    }
    for (int k = 0; k < done; k++) {
        moved back{};
        memcpy(back.from, files[k].to, sizeof back.from);
        memcpy(back.to, files[k].from, sizeof back.to);
        move_logged(back);
    }
    return aside ? 0 : -1;
}

int delete_all_videos() {
    const int n = g_ops->video_file_amount();
    if (n <= 0) {
        log_printf_color(COLOR_BLUE, "tddr: no video files");
        return 0;
    }
    log_printf_color(COLOR_BLUE, "tddr: delete all videos (%d) ... ", n);
    const int old = ff_get_code_mode();
    ff_set_code_mode(1);
    const int rc = g_ops->delete_all_videos();
    ff_set_code_mode(old);
    if (rc < 0) log_printf_color(COLOR_BLUE, "tddr: delete all videos failed: %d", rc);
    else log_printf_color(COLOR_BLUE, "tddr: delete all videos done");
    return 0;
}

bool ops_ready(tddr_state *st) {
    if (g_ops != nullptr) return true;
    tddr_output_result(st, "\t\ttddr: video application not built\n");
    return false;
}

int tddr_app_ctl(tddr_state *st, int mode, const wait_arg *w) {
    if (mode < 0 || mode > 2) {
        log_printf_color(COLOR_BLUE, "The function is not defined");
        return 0;
    }
    if (!ops_ready(st)) return -1;
    if (mode == 0) return format_card(st);
    if (mode == 1) return delete_all_videos();
    return wait_for_app_mode(st, *w);
}

int tddr_handle_clips(tddr_state *st) {
    if (!st->m || strcmp(st->m_arg, "delete") == 0) return tddr_app_ctl(st, 1, nullptr);
    if (strcmp(st->m_arg, "format") == 0) return tddr_app_ctl(st, 0, nullptr);
    if (strcmp(st->m_arg, "keep") == 0) log_printf_color(COLOR_BLUE, "tddr: keep video clips...");
    return 0;
}

// The console key, taken: 'q' or 0.
int take_key(tddr_state *st, UW elapsed) {
    if (!g_key_ready) return 0;
    g_key_ready = 0;
    const char c = char(g_key);
    switch (c) {
    case 'T':
    case 't': log_printf_color(COLOR_BLUE, "running time %u", unsigned(elapsed)); break;
    case 'P':
    case 'p': tddr_dump_result(st); break;
    case 'H':
    case 'h':
        log_printf_color(COLOR_BLUE, "p: dump output resut");
        log_printf_color(COLOR_BLUE, "t: display time");
        log_printf_color(COLOR_BLUE, "q: quit enocde/decode loop");
        break;
    default: log_printf_color(COLOR_BLUE, "uart key: %c", c); break;
    }
    return c == 'q' ? 'q' : 0;
}

mw_msgmgr_listener g_listener;

int tddr_run_diag(tddr_state *st) {
    if (g_listener.callback2 == nullptr) {
        g_listener = mw_msgmgr_listener{2, 0xff, 1, nullptr, tddr_msg_listener};
        mw_msgmgr_add_listener(&g_listener);
    }
    if (!ops_ready(st)) return -1;
    g_key_ready = 0;
    uart_add_rx_callback(0, tddr_uart_rx);
    st->prog_dog = swdog_register(10000);
    const int video = g_ops->video_app_id;
    int rc = 0;
    do {
        if (wait_for_app_mode(st, {video, KEY_MODE, 1000, 20000}) < 0) {
            rc = -1;
            break;
        }
        if (st->bits_res != 0) {
            st->bits_res = g_ops->check_video_res(st->bits_res);
            g_ops->send_msg(MSG_SET_RESOLUTION, st->bits_res, 0);
            dly_tsk(1000);
        }
        log_printf_color(COLOR_BLUE, "tddr: record start");
        send(KEY_RECORD);
        dly_tsk(100);
        swdog_enable(st->prog_dog, 1);
        UW start = now_ms(), el = 0;
        bool runout = false;
        for (;;) {
            if (g_status & ST_ENC_RUNOUT) {
                tddr_output_result(st, "\t\ttddr: encoder memory runout error at time %u\n", unsigned(el));
                runout = true;
                break;
            }
            dly_tsk(1000);
            el = (now_ms() - start) / 1000;
            if (take_key(st, el) == 'q') {
                tddr_output_result(st, "\t\ttddr: user stop encoding at time %u \n", unsigned(el));
                break;
            }
            st->phase = 1;
            st->elapsed = el;
            if (el > st->enc_time_sec) break;
            swdog_feed(st->prog_dog);
        }
        if (runout) break;
        swdog_enable(st->prog_dog, 0);
        st->elapsed = 0;
        st->phase = 0;
        log_printf_color(COLOR_BLUE, "tddr: record end");
        send(KEY_RECORD);
        status_clear(ST_ENC_RUNOUT);
        if (wait_for_app_mode(st, {video, 0, 1000, 20000}) < 0) {
            rc = -1;
            break;
        }
        dly_tsk(3000);
        log_printf_color(COLOR_BLUE, "tddr: select clip");
        send(KEY_RIGHT);
        dly_tsk(3000);
        log_printf_color(COLOR_BLUE, "tddr: decode clip");
        send(KEY_SET);
        swdog_enable(st->prog_dog, 1);
        start = now_ms();
        el = 0;
        for (;;) {
            const UW s = g_status;
            if ((s & ST_DECODE_DONE) && !(s & ST_DECODE_ERROR)) {
                st->pass_cnt++;
                log_printf_color(COLOR_BLUE, "tddr: decode done");
                break;
            }
            if (s & ST_DECODE_ERROR) {
                tddr_output_result(st, "\t\ttddr: decode run time error at time %u\n", unsigned(el));
                break;
            }
            dly_tsk(1000);
            el = (now_ms() - start) / 1000;
            if (take_key(st, el) == 'q') {
                tddr_output_result(st, "\t\ttddr: user stop decoding at time %u \n", unsigned(el));
                send(KEY_SET);
                break;
            }
            st->phase = 2;
            st->elapsed = el;
            if (el > st->enc_time_sec + 10) {
                tddr_output_result(st, "\t\ttddr(%u): decode timeout error: %u\n", unsigned(st->cur_loop), unsigned(el));
                break;
            }
            swdog_feed(st->prog_dog);
        }
    } while (false);
    if (st->prog_dog >= 0) {
        swdog_enable(st->prog_dog, 0);
        swdog_unregister(st->prog_dog);
    }
    st->prog_dog = -1;
    st->elapsed = 0;
    st->phase = 0;
    uart_del_rx_callback(0, tddr_uart_rx);
    status_clear(ST_DECODE_DONE | ST_DECODE_ERROR);
    if (st->cur_loop < st->loop_cnt) dly_tsk(2000);
    return rc;
}

// ---- the VDSP watchdog ----

tddr_state *g_dog_state = nullptr;
UW g_vdsp_irqs = 0;

void tddr_vdsp_isr(void *arg) {
    tddr_state *st = static_cast<tddr_state *>(arg);
    if (++g_vdsp_irqs % 30 == 0 && st->vdsp_dog >= 0) swdog_feed(st->vdsp_dog);
}

void tddr_dog_bark(VP_INT arg) { iset_flg(reinterpret_cast<tddr_state *>(arg)->flag, FLG_BARK); }

void vdsp_dog_cb(VP_INT arg) {
    tddr_state *st = reinterpret_cast<tddr_state *>(arg);
    for (;;) {
        FLGPTN p = 0;
        if (wai_flg(st->flag, 0x7, TWF_ORW, &p) != E_OK || p != FLG_BARK) break;
        const char *mode = st->phase == 1 ? "encode" : st->phase == 2 ? "decode" : "???";
        tddr_output_result(st, "\t\ttddr: %s lost at %u sec in %s mode\n", "vdsp", unsigned(st->elapsed), mode);
    }
    ext_tsk();
}

int vdsp_watchdog_start(tddr_state *st) {
    const T_CFLG cflg = {TA_CLR, 0};
    const ER_ID flg = acre_flg(&cflg);
    if (flg <= 0) return -1;
    st->flag = ID(flg);
    st->dog_stack = fw_malloc(VDSP_DOG_STACK);
    const T_CTSK ctsk = {TA_HLNG | TA_ACT, reinterpret_cast<VP_INT>(st), reinterpret_cast<FP>(vdsp_dog_cb),
                         VDSP_DOG_PRI, VDSP_DOG_STACK, st->dog_stack};
    const ER_ID t = st->dog_stack ? acre_tsk(&ctsk) : E_NOMEM;
    if (t <= 0) {
        del_flg(st->flag);
        fw_free(st->dog_stack);
        st->dog_stack = nullptr;
        return -1;
    }
    st->task = ID(t);
    task_name_set(st->task, "vdsp_dog_cb");
    ff_set_task_code_mode(st->task, 0);
    g_vdsp_irqs = 0;
    st->irq_held = irq_request(DSP_VDSP_IRQ_LINE, IRQ_FLAG_MASK_RUN | IRQ_FLAG_SHARED, tddr_vdsp_isr, st) == 0;
    swdog_set_period(1000);
    swdog_switch(1);
    if (!st->irq_held) {
        // Without the interrupt the dog could only bark: the run goes on under the progress dog.
        tddr_printf(st->job, "tddr: VDSP interrupt %u not shared: no VDSP watchdog\n", unsigned(DSP_VDSP_IRQ_LINE));
        g_dog_state = st;
        return 0;
    }
    irq_enable(DSP_VDSP_IRQ_LINE, tddr_vdsp_isr);
    st->vdsp_dog = swdog_register(2000);
    swdog_set_callback(st->vdsp_dog, tddr_dog_bark, reinterpret_cast<VP_INT>(st));
    swdog_enable(st->vdsp_dog, 1);
    g_dog_state = st;
    return 0;
}

void vdsp_watchdog_stop(tddr_state *st) {
    if (g_dog_state != st) return;
    set_flg(st->flag, FLG_STOP);
    for (T_RTSK r{}; ref_tsk(st->task, &r) == E_OK && r.tskstat != TTS_DMT;) dly_tsk(100);
    del_flg(st->flag);
    del_tsk(st->task);
    fw_free(st->dog_stack);
    st->dog_stack = nullptr;
    if (st->vdsp_dog >= 0) {
        swdog_unregister(st->vdsp_dog);
        swdog_clear_callback(st->vdsp_dog);
    }
    st->vdsp_dog = -1;
    swdog_switch(0);
    if (st->irq_held) {
        irq_disable(DSP_VDSP_IRQ_LINE, tddr_vdsp_isr);
        irq_free(DSP_VDSP_IRQ_LINE, tddr_vdsp_isr);
    }
    g_dog_state = nullptr;
}

// ---- the commands ----

void write_registers(tddr_state *st) {
    for (int k = 0; k < st->dll_cnt; k++) writel(st->dll_addr[k], st->dll[k]);
    for (int k = 0; k < st->sel_cnt; k++) writel(st->sel_addr[k], st->sel[k]);
    writel(DDRC_BASE + DDRC_PAD_TERM, st->pad_term);
    writel(DDRC_BASE + DDRC_MODE1, st->mode1);
}

int seq_failed(tddr_state *st) {
    tddr_printf(st->job, "tddr_process_seq_no() failed\n");
    return -1;
}

int ddr_tuner(zelqsh_env *env, int argc, char **argv) {
    if (argc < 2) {
        tddr_printf(env, k_usage, argv[0]);
        return -1;
    }
    static tddr_state zero;
    tddr_state state = zero, *st = &state;
    st->dll_cnt = st->sel_cnt = 2;
    st->dll_addr[0] = ZQ4_CLK_BASE + CLK_DLL0;
    st->dll_addr[1] = ZQ4_CLK_BASE + CLK_DLL1;
    st->sel_addr[0] = ZQ4_CLK_BASE + CLK_DLL_CTRL_SEL0;
    st->sel_addr[1] = ZQ4_CLK_BASE + CLK_DLL_CTRL_SEL1;
    st->job = env;
    st->prog_dog = st->vdsp_dog = -1;
    if (tddr_parse_options(st, argc, argv) != 0) {
        tddr_printf(env, k_usage, argv[0]);
        return -1;
    }
    if (st->p && st->r) {
        tddr_process_range(st, false);
        for (st->seq_no_cur = 0; st->seq_no_cur < st->seq_no_max; st->seq_no_cur++) {
            tddr_process_range(st);
            tddr_process_params(st);
        }
        return 0;
    }
    if (!st->o && !drive_path(st->out_path, "ddr.txt")) return seq_failed(st);
    if (!st->p && (st->r || st->i || st->l || st->L)) {
        if (tddr_process_seq_no(st) != 0) return seq_failed(st);
    } else {
        st->seq_no_cur = st->cur_loop = 0;
    }
    if (st->a || st->b || st->c || st->d || st->e || st->f || st->g || st->h) st->seq_no_max = 1;
    if (st->r) tddr_process_range(st);
    if (st->i) {
        if (tddr_import_params(st) != 0) return seq_failed(st);
        if (st->seq_no_max == 0) {
            tddr_printf(env, "No param start detected!!\n");
            return seq_failed(st);
        }
    }
    if (st->z) st->seq_no_max = 1;
    const int rc = tddr_process_params(st);
    if (st->p) return 0;
    if (rc != 0) return -1;
    for (bool first = true;; first = false) {
        if (tddr_output_result_1st(st) != 0) return -1;
        if (first && vdsp_watchdog_start(st) != 0) tddr_printf(env, "tddr: no VDSP watchdog\n");
        tddr_printf(env, "tddr_run_diag() with loop_cnt = %u\n", unsigned(st->cur_loop));
        const bool clips_ok = tddr_handle_clips(st) == 0;
        if (first) write_registers(st);
        if (clips_ok) tddr_run_diag(st);
        tddr_output_result_2nd(st);
        if (!st->L) break;
        st->pass_cnt = 0;
        if (++st->cur_loop >= st->loop_cnt) break;
    }
    tddr_printf(env, "tddr: end of ddr tuner...\n");
    if (st->last_seq) {
        vdsp_watchdog_stop(st);
        return 0;
    }
    zelqsh_flush(env);
    hal_reset_chip();
    // A chip reset does not come back: the reset service is missing or refused.
    vdsp_watchdog_stop(st);
    tddr_printf(env, "tddr: the chip did not reset\n");
    return -1;
}

int ddr_dump(zelqsh_env *env, int argc, char **argv) {
    if (argc != 1) {
        zelqsh_printf(env, "Usage: %s\n", argv[0]);
        return -1;
    }
    static const char *const types[] = {"DDR2", "DDR3", "LPDDR", "LPDDR2"};
    static const char *const sizes[] = {"256Mb", "512Mb", "1Gb", "2Gb", "4Gb", "8Gb"};
    const UW cfg = rd(DDRC_BASE + DDRC_CONFIG), pad = rd(DDRC_BASE + DDRC_PAD_TERM),
             mode1 = rd(DDRC_BASE + DDRC_MODE1), dqs = rd(DDRC_BASE + DDRC_DQS_SYNC);
    const char dashes[] = "--------------------------------------------------------------------------------";
    zelqsh_printf(env, "%s\n", dashes);
    zelqsh_printf(env, "dramfreq  = %d\n", hal_get_ddr_clock_freq());
    zelqsh_printf(env, "dram type = %s\n", types[cfg & 3]);
    if (((cfg >> 5) & 7) < 6) zelqsh_printf(env, "dram size = %s\n", sizes[(cfg >> 5) & 7]);
    zelqsh_printf(env, "dll%d =\t\t0x%.8x\n", 0, unsigned(rd(ZQ4_CLK_BASE + CLK_DLL0)));
    zelqsh_printf(env, "dll%d =\t\t0x%.8x\n", 1, unsigned(rd(ZQ4_CLK_BASE + CLK_DLL1)));
    zelqsh_printf(env, "dll_ctrl_sel%d =\t0x%.8x\n", 0, unsigned(rd(ZQ4_CLK_BASE + CLK_DLL_CTRL_SEL0)));
    zelqsh_printf(env, "dll_ctrl_sel%d =\t0x%.8x\n", 1, unsigned(rd(ZQ4_CLK_BASE + CLK_DLL_CTRL_SEL1)));
    zelqsh_printf(env, "dram_pad_term =\t0x%.8x\t(dds = %u, term = %s, term_val = %u)\n", unsigned(pad),
                  unsigned((pad >> 2) & 7), term_text(pad), unsigned((pad >> 5) & 7));
    zelqsh_printf(env, "dram_mode1 =\t0x%.8x\t(dds = %s, odt = %s)\n", unsigned(mode1), mode1_dds(mode1), odt_text(mode1));
    zelqsh_printf(env, "dram_dqs_sync =\t0x%.8x\t(%s)\n", unsigned(dqs), dqs_text(dqs));
    if (rd(ZQ4_CLK_BASE + CLK_CTRL_050) & 0x300)
        zelqsh_printf(env, "dram signal type : Digital,\tval = %u\n", unsigned(rd(ZQ4_CLK_BASE + CLK_DRAM_SIGNAL) & 0xff));
    else
        zelqsh_printf(env, "dram signal type : Analog,\n");
    zelqsh_printf(env, "%s\n", dashes);
    return 0;
}

}  // namespace

extern "C" void tddr_set_app_ops(const tddr_app_ops *ops) { g_ops = ops; }

extern "C" void tddr_note_app_msg(UW msg) {
    switch (msg) {
    case EV_ENC_MEM_RUNOUT: status_set(ST_ENC_RUNOUT); break;
    case EV_DECODE_DONE: status_set(ST_DECODE_DONE); break;
    case EV_DECODE_ERROR: status_set(ST_DECODE_ERROR); break;
    default: break;
    }
}

int test_ddr(zelqsh_env *env, int argc, char **argv) {
    static const zqsub::entry table[] = {{"tuner", ddr_tuner}, {"dump", ddr_dump}};
    return zqsub::dispatch_targets(env, argc, argv, "valid test targets for ddr are:\n", table);
}
