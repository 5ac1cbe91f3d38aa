// Commands on files and directories: listing, changing directory, showing, copying, moving,
// deleting, creating, attributes and digests. Each works relative to the job's current
// directory, which it first makes the file API's.
#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/util.h>
#include <storage/mwfio.h>
#include <storage/scardmgr.h>
#include <storage/storage.h>

#include "fs_cmds.h"
#include "shell/md5.h"

namespace zqfs {

int enter_cwd(zelqsh_env *env)
{
    char dir[ZELQSH_CWD_LEN];
    snprintf(dir, sizeof dir, "%s", env->cwd);
    const size_t n = strlen(dir);
    // "d:\" stays as it is: without its backslash it would name the drive's current directory.
    if (n > 3 && dir[n - 1] == '\\')
        dir[n - 1] = '\0';
    if (ff_chdir(dir) < 0) {
        const char letter = dir[0] >= 'A' && dir[0] <= 'Z' ? char(dir[0] - 'A' + 'a') : dir[0];
        if (letter >= 'a' && letter <= 'z' && stk_drive_starting(letter - 'a'))
            zelqsh_printf(env, "cwd '%s' is offline! (the drive is still starting)\n", env->cwd);
        else
            zelqsh_printf(env, "cwd '%s' is offline!\n", env->cwd);
        return CWD_OFFLINE;
    }
    return 0;
}

bool fold_path(char *out, size_t cap, const char *cwd, const char *path)
{
    size_t n;
    if (path[0] != '\0' && path[1] == ':') {
        if (cap < 4)
            return false;
        out[0] = path[0];
        memcpy(out + 1, ":\\", 3);
        path += 2;
    } else if (path[0] == '\\' || path[0] == '/') {
        if (cap < 4 || strlen(cwd) < 3)
            return false;
        out[0] = cwd[0];
        memcpy(out + 1, ":\\", 3);
    } else {
        if (strlen(cwd) + 1 > cap)
            return false;
        snprintf(out, cap, "%s", cwd);
        n = strlen(out);
        if (n == 0 || out[n - 1] != '\\') {
            if (n + 2 > cap)
                return false;
            out[n] = '\\';
            out[n + 1] = '\0';
        }
    }
    n = strlen(out);
    while (*path != '\0') {
        while (*path == '\\' || *path == '/')
            path++;
        const char *end = path;
        while (*end != '\0' && *end != '\\' && *end != '/')
            end++;
        const size_t len = static_cast<size_t>(end - path);
        if (len == 2 && path[0] == '.' && path[1] == '.') {
            // Up one folder; the root stays the root.
            if (n > 3) {
                n--;
                while (n > 3 && out[n - 1] != '\\')
                    n--;
                out[n] = '\0';
            }
        } else if (len > 0 && !(len == 1 && path[0] == '.')) {
            if (n + len + 2 > cap)
                return false;
            memcpy(out + n, path, len);
            n += len;
            out[n++] = '\\';
            out[n] = '\0';
        }
        path = end;
    }
    return true;
}

const char *found_name(const ff_find &f)
{
    return f.long_name.s[0] != '\0' ? f.long_name.s : f.short_name.s;
}

bool is_dot(const char *name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

bool has_wildcard(const char *s) { return strchr(s, '*') != nullptr; }

bool join(char *out, int cap, const char *a, const char *b)
{
    const size_t la = strlen(a), lb = strlen(b);
    if (la + lb + 1 > static_cast<size_t>(cap)) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, a, la);
    memcpy(out + la, b, lb + 1);
    return true;
}

bool entry_path(char *out, int cap, const char *pattern, const char *name)
{
    const int dl = ff_path_dir_len(pattern);
    const size_t ln = strlen(name);
    if (dl < 0 || static_cast<size_t>(dl) + ln + 1 > static_cast<size_t>(cap)) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, pattern, static_cast<size_t>(dl));
    memcpy(out + dl, name, ln + 1);
    return true;
}

int slot_of(char letter)
{
    if (letter >= 'A' && letter <= 'Z')
        return letter - 'A';
    if (letter >= 'a' && letter <= 'z')
        return letter - 'a';
    return -1;
}

bool medium_present(int slot)
{
    scardmgr_status st;
    return slot >= 0 && scardmgr_get_status(slot, &st) >= 0 && st.present != 0;
}

void commit(const zelqsh_env *env, const char *path)
{
    const char d = (path != nullptr && path[0] != '\0' && path[1] == ':') ? path[0] : env->cwd[0];
    if (slot_of(d) < 0 || ff_get_fs_type(slot_of(d)) != FF_FS_PRFILE2)
        return;
    ff_sync(d, 1);
    // FAT32 keeps a free-cluster hint in its FS-info sector, which the card's driver may hold
    // back: a PC's check would find it stale.
    fsi_sync(slot_of(d));
}

}  // namespace zqfs

using namespace zqfs;

namespace {

constexpr UW MATCH_ALL = 0x7f;
constexpr UW COPY_CHUNK = 128 * 1024;

bool plain_file(const ff_find &f) { return (f.attr & (FF_ATTR_VOLUME | FF_ATTR_DIR)) == 0; }

// ---- ls ----

const char *const k_months[13] = {"Nul", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void print_entry(zelqsh_env *env, const ff_find &f)
{
    const UH d = f.date, t = f.time;
    unsigned mon = (d >> 5) & 0x0f;
    if (mon > 12)
        mon %= 12;
    const bool dir = (f.attr & FF_ATTR_DIR) != 0;
    zelqsh_printf(env, "%c%c%c%c%c %s %2d %4d %.2d:%.2d:%.2d %12lld ", dir ? 'd' : 'f',
                  (f.attr & FF_ATTR_RDONLY) ? 'r' : '-', (f.attr & FF_ATTR_ARCH) ? 'a' : '-',
                  (f.attr & FF_ATTR_SYSTEM) ? 's' : '-', (f.attr & FF_ATTR_HIDDEN) ? 'h' : '-',
                  k_months[mon], d & 0x1f, (d >> 9) + 1980, t >> 11, (t >> 5) & 0x3f,
                  (t & 0x1f) * 2, static_cast<long long>(f.size));
    if (dir)
        zelqsh_printf(env, "[%s]\n", found_name(f));
    else
        zelqsh_printf(env, "%s\n", found_name(f));
}

// Lists the entries matching pattern; the number of entries (volume labels left out).
int list_pattern(zelqsh_env *env, const char *pattern, ff_find *f, bool print)
{
    int n = 0;
    for (int r = ff_fsfirst(pattern, MATCH_ALL, f); r >= 0; r = ff_fsnext(f)) {
        if (f->attr & FF_ATTR_VOLUME)
            continue;
        n++;
        if (print)
            print_entry(env, *f);
    }
    return n;
}

// Depth-first: the folder's matching entries, then each of its sub-folders. Records come from
// pool 1, one per level, so a deep tree does not exhaust the job's stack.
int list_tree(zelqsh_env *env, const char *dir, const char *pattern)
{
    struct level {
        ff_find find;
        char path[PATH_MAX_LEN + 1];
        char sub[PATH_MAX_LEN + 1];
    };
    level *lv = static_cast<level *>(fw_malloc(sizeof(level)));
    if (lv == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        return -1;
    }
    zelqsh_printf(env, "\n%s:\n", dir);
    if (join(lv->path, sizeof lv->path, dir, pattern))
        list_pattern(env, lv->path, &lv->find, true);
    int r = 0;
    if (join(lv->path, sizeof lv->path, dir, "*")) {
        for (int s = ff_fsfirst(lv->path, MATCH_ALL, &lv->find); s >= 0 && r == 0;
             s = ff_fsnext(&lv->find)) {
            const char *name = found_name(lv->find);
            if (!(lv->find.attr & FF_ATTR_DIR) || is_dot(name))
                continue;
            if (join(lv->sub, sizeof lv->sub, dir, name) &&
                join(lv->sub, sizeof lv->sub, lv->sub, "\\"))
                r = list_tree(env, lv->sub, pattern);
        }
    }
    fw_free(lv);
    return r;
}

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return static_cast<UW>(t.ltime);
}

// ---- cp, mv ----

// The target of one found entry: see cmd_cp / cmd_mv.
bool target_path(char *out, int cap, const char *to, const char *name, bool wild)
{
    if (wild) {
        if (ff_path_dir_len(to) > 0)
            return entry_path(out, cap, to, name);
    } else if (!is_dot(to)) {
        return join(out, cap, to, "");
    }
    return join(out, cap, to, "\\") && join(out, cap, out, name);
}

struct copy_work {
    ff_find find;
    char src[PATH_MAX_LEN + 1];
    char dst[PATH_MAX_LEN + 1];
};

// A work record from pool 1; nullptr, with the failure shown, when the pool is exhausted.
copy_work *new_work(zelqsh_env *env)
{
    copy_work *w = static_cast<copy_work *>(fw_malloc(sizeof(copy_work)));
    if (w == nullptr)
        zelqsh_printf(env, "out of memory!\n");
    return w;
}

// The job's current directory made the file API's, then a work record: nullptr, with *err
// set to what the command returns, when either fails.
copy_work *start_work(zelqsh_env *env, int *err)
{
    *err = enter_cwd(env);
    if (*err < 0)
        return nullptr;
    copy_work *w = new_work(env);
    if (w == nullptr)
        *err = -1;
    return w;
}

// The next piece of an open file: the bytes read, 0 at its end, or -1 when the read failed short
// of the end (a card gone, a sector that cannot be read), which is not the end of the file.
INT read_piece(ff_file *f, void *buf, UW size)
{
    const UW got = ff_fread(buf, 1, size, f);
    if (static_cast<INT>(got) > 0)
        return static_cast<INT>(got);
    return static_cast<INT>(got) == 0 && ff_feof(f) == 1 ? 0 : -1;
}

// One file: 0, or -2 when a file cannot be opened, -3 when a read or a write fails.
int copy_file(zelqsh_env *env, const char *cmd, const char *src, const char *dst, UB *buf)
{
    ff_file *in = ff_fopen(src, "r");
    if (in == nullptr) {
        zelqsh_printf(env, "%s: '%s' %s!\n", cmd, src, zelqsh_fs_last_error_text());
        return -2;
    }
    ff_file *out = ff_fopen(dst, "w");
    if (out == nullptr) {
        zelqsh_printf(env, "%s: '%s' %s!\n", cmd, dst, zelqsh_fs_last_error_text());
        ff_fclose(in);
        return -2;
    }
    int r = 0;
    while (zelqsh_stopping(env) == 0) {
        const INT got = read_piece(in, buf, COPY_CHUNK);
        if (got <= 0) {
            if (got < 0)
                r = -3;
            break;
        }
        if (ff_fwrite(buf, 1, static_cast<UW>(got), out) != static_cast<UW>(got)) {
            r = -3;
            break;
        }
    }
    ff_fclose(in);
    if (ff_fclose(out) < 0 && r == 0)
        r = -3;
    if (r < 0)
        zelqsh_printf(env, "%s: I/O error\n", cmd);
    else if (zelqsh_stopping(env))
        r = ZELQSH_INTERRUPTED;
    // Cut short: a part of the source under the target's name would pass for a whole copy.
    if (r < 0)
        ff_remove(dst);
    return r;
}

bool drive_of(const zelqsh_env *env, const char *path, char *letter)
{
    const char c = (path[0] != '\0' && path[1] == ':') ? path[0] : env->cwd[0];
    *letter = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return true;
}

// ---- chmod ----

bool parse_flag(const char *w, UW *set, UW *clear)
{
    if ((w[0] != '+' && w[0] != '-') || w[1] == '\0' || w[2] != '\0')
        return false;
    UW bit;
    switch (w[1]) {
    case 'R': case 'r': bit = FF_ATTR_RDONLY; break;
    case 'A': case 'a': bit = FF_ATTR_ARCH; break;
    case 'S': case 's': bit = FF_ATTR_SYSTEM; break;
    case 'H': case 'h': bit = FF_ATTR_HIDDEN; break;
    default: return false;
    }
    if (w[0] == '+')
        *set |= bit;
    else
        *clear |= bit;
    return true;
}

void chmod_usage(zelqsh_env *env, const char *cmd)
{
    zelqsh_printf(env, "Usage1: %s [+-R|+-A|+-S|+-H] [file]\n", cmd);
    zelqsh_printf(env, "Usage2: %s -d [+-R|+-A|+-S|+-H] [dir] [file]\n", cmd);
}

// The flag words argv[first] to argv[end - 1]: false, with the usage shown, at one that is not
// a flag.
bool parse_flags(zelqsh_env *env, char **argv, int first, int end, UW *set, UW *clear)
{
    for (int i = first; i < end; i++) {
        if (!parse_flag(argv[i], set, clear)) {
            chmod_usage(env, argv[0]);
            return false;
        }
    }
    return true;
}

int chmod_dir(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 4) {
        chmod_usage(env, argv[0]);
        return -1;
    }
    UW set = 0, clear = 0;
    if (!parse_flags(env, argv, 2, argc - 2, &set, &clear))
        return -2;
    const int cw = enter_cwd(env);
    if (cw < 0)
        return cw;
    const char *dir = argv[argc - 2], *pattern = argv[argc - 1];
    UW count = 0, cleared = 0;
    int r = ff_chmod_matching(dir, pattern, 0x2007f, PF_CHMOD_SET | set, &count);
    if (r >= 0)
        r = ff_chmod_matching(dir, pattern, 0x2007f, PF_CHMOD_CLEAR | clear, &cleared);
    commit(env, dir);
    if (r < 0) {
        zelqsh_printf(env, "number of change: %d\n", static_cast<int>(count));
        zelqsh_printf(env, "do_chmoddir fail!\n");
        return r;
    }
    return 0;
}

}  // namespace

extern "C" {

int cmd_pwd(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "%s\n", env->cwd);
    return 0;
}

int cmd_ls(zelqsh_env *env, int argc, char **argv)
{
    const int cw = enter_cwd(env);
    if (cw < 0)
        return cw;
    const char *opt = (argc > 1 && argv[1][0] == '-') ? argv[1] : nullptr;
    const char *pattern = opt ? (argc > 2 ? argv[2] : "*.*") : (argc > 1 ? argv[1] : "*.*");
    ff_find *f = static_cast<ff_find *>(fw_malloc(sizeof(ff_find)));
    if (f == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        return -1;
    }
    int r = 0;
    if (opt != nullptr && strcmp(opt, "-R") == 0) {
        r = list_tree(env, env->cwd, pattern);
    } else if (opt != nullptr && strcmp(opt, "-p") == 0) {
        const UW t0 = now_ms();
        zelqsh_printf(env, "start time = %d ms\n", static_cast<int>(t0));
        const int n = list_pattern(env, pattern, f, false);
        const UW t1 = now_ms();
        zelqsh_printf(env, "end time = %d ms\n", static_cast<int>(t1));
        const double ms = static_cast<double>(t1 - t0);
        zelqsh_printf(env, "%d files, total takes %f sec, each takes %f ms\n", n, ms / 1000.0,
                      n > 0 ? ms / n : 0.0);
    } else {
        if (opt != nullptr && strcmp(opt, "-f") == 0) {
            char all[ZELQSH_CWD_LEN + 4];
            char cur[FF_CWD_LEN];
            if (ff_get_cwd(cur) >= 0 && join(all, sizeof all, cur, "*.*"))
                ff_search_cache_reserve(all);
        }
        list_pattern(env, pattern, f, true);
    }
    fw_free(f);
    return r;
}

int cmd_cd(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: %s [path]\n", argv[0]);
        return -1;
    }
    const char *path = argv[1];
    if (strcmp(path, ".") == 0 || (strcmp(path, "..") == 0 && strlen(env->cwd) <= 3))
        return 0;
    const bool drive = path[0] != '\0' && path[1] == ':';
    if (!drive) {
        const int cw = enter_cwd(env);
        if (cw < 0)
            return cw;
    }
    // The new folder with "." and ".." folded away, so that the prompt names the folder itself
    // and a ".." works even in a folder at the length limit.
    char next[ZELQSH_CWD_LEN];
    if (!fold_path(next, sizeof next, env->cwd, path)) {
        zelqsh_printf(env, "cd %s failed", path);
        return -1;
    }
    char dir[ZELQSH_CWD_LEN];
    snprintf(dir, sizeof dir, "%s", next);
    const size_t n = strlen(dir);
    if (n > 3)
        dir[n - 1] = '\0';   // "d:\a" for the file API; a root keeps its backslash
    if (ff_chdir(dir) < 0) {
        if (drive)
            zelqsh_printf(env, "%s: '%s': %s!\n", argv[0], path, zelqsh_fs_last_error_text());
        else
            zelqsh_printf(env, "%s '%s' %s\n", argv[0], dir, zelqsh_fs_last_error_text());
        return -2;
    }
    snprintf(env->cwd, sizeof env->cwd, "%s", next);
    if (env->parent != nullptr)
        snprintf(env->parent->cwd, sizeof env->parent->cwd, "%s", next);
    return 0;
}

int cmd_cat(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: %s [file]\n", argv[0]);
        return -1;
    }
    int err;
    copy_work *w = start_work(env, &err);
    if (w == nullptr)
        return err;
    int r = 0, found = 0;
    for (int s = ff_fsfirst(argv[1], MATCH_ALL, &w->find); s >= 0 && r == 0; s = ff_fsnext(&w->find)) {
        if (!plain_file(w->find))
            continue;
        found++;
        if (!entry_path(w->src, sizeof w->src, argv[1], found_name(w->find)))
            continue;
        ff_file *f = ff_fopen(w->src, "r");
        if (f == nullptr) {
            zelqsh_printf(env, "%s: '%s' %s!\n", argv[0], w->src, zelqsh_fs_last_error_text());
            r = -2;
            break;
        }
        char piece[255];
        for (UW got; zelqsh_stopping(env) == 0 && (got = ff_fread(piece, 1, sizeof piece, f)) > 0 &&
                     static_cast<INT>(got) > 0;)
            zelqsh_write(env, piece, static_cast<int>(got));
        ff_fclose(f);
    }
    if (r == 0 && found == 0) {
        zelqsh_printf(env, "%s: %s not found!\n", argv[0], argv[1]);
        r = -3;
    }
    fw_free(w);
    return r;
}

int cmd_cp(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 3) {
        zelqsh_printf(env, "Usage: %s [from] [to]\n", argv[0]);
        return 0;
    }
    UB *buf = static_cast<UB *>(fw_malloc(COPY_CHUNK));
    copy_work *w = static_cast<copy_work *>(fw_malloc(sizeof(copy_work)));
    int r = 0;
    if (buf == nullptr || w == nullptr) {
        zelqsh_printf(env, "%s: out of memory!\n", argv[0]);
        r = -1;
    }
    if (r == 0)
        r = enter_cwd(env);
    const char *from = argv[1], *to = argv[2];
    if (r == 0 && strlen(to) >= 521) {
        zelqsh_printf(env, "%s: string is too long\n", to);
        r = -1;
    }
    if (r == 0) {
        const bool wild = has_wildcard(from);
        int copied = 0;
        for (int s = ff_fsfirst(from, MATCH_ALL, &w->find); s >= 0; s = ff_fsnext(&w->find)) {
            if (!plain_file(w->find))
                continue;
            const char *name = found_name(w->find);
            if (!entry_path(w->src, sizeof w->src, from, name) ||
                !target_path(w->dst, sizeof w->dst, to, name, wild)) {
                zelqsh_printf(env, "%s: string is too long\n", name);
                r = -1;
                break;
            }
            r = copy_file(env, argv[0], w->src, w->dst, buf);
            copied++;
            if (r < 0 || !wild)
                break;
        }
        if (r == 0 && copied == 0) {
            zelqsh_printf(env, "%s: %s not found!\n", argv[0], from);
            r = -3;
        }
        if (copied > 0)
            commit(env, to);
    }
    fw_free(w);
    fw_free(buf);
    return r;
}

int cmd_mv(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 3) {
        zelqsh_printf(env, "Usage: %s [from] [to]\n", argv[0]);
        return 0;
    }
    const int cw = enter_cwd(env);
    if (cw < 0)
        return cw;
    const char *from = argv[1], *to = argv[2];
    if (strlen(to) > 520) {
        zelqsh_printf(env, "%s: string is too long\n", to);
        return -2;
    }
    char df, dt;
    drive_of(env, from, &df);
    drive_of(env, to, &dt);
    if (df != dt) {
        const int r = ff_move_wildcard(from, to);
        commit(env, from);
        commit(env, to);
        if (r < 0)
            zelqsh_printf(env, "%s: %s!\n", argv[0], zelqsh_fs_last_error_text());
        return r;
    }
    copy_work *w = new_work(env);
    if (w == nullptr)
        return -1;
    const bool wild = has_wildcard(from);
    int r = -3, found = 0;
    int s = ff_fsfirst(from, MATCH_ALL, &w->find);
    if (s < 0) {
        zelqsh_printf(env, "%s: %s not found!\n", argv[0], from);
        fw_free(w);
        return -3;
    }
    for (; s >= 0; s = ff_fsnext(&w->find)) {
        if (!plain_file(w->find))
            continue;
        found++;
        const char *name = found_name(w->find);
        if (!entry_path(w->src, sizeof w->src, from, name) ||
            !target_path(w->dst, sizeof w->dst, to, name, wild)) {
            zelqsh_printf(env, "%s: string is too long\n", name);
            r = -2;
            break;
        }
        if (ff_move(w->src, w->dst) < 0) {
            zelqsh_printf(env, "%s: %s!\n", argv[0], zelqsh_fs_last_error_text());
            r = -2;
            break;
        }
        r = 0;
        if (!wild)
            break;
    }
    if (found == 0) {
        zelqsh_printf(env, "%s: %s not found!\n", argv[0], from);
        r = -3;
    } else {
        commit(env, from);
    }
    fw_free(w);
    return r;
}

// rm and rmdir: every matching file (or directory), stopping at the first failure.
static int remove_matching(zelqsh_env *env, int argc, char **argv, bool dirs)
{
    if (argc != 2) {
        zelqsh_printf(env, dirs ? "Usage: %s [dir]\n" : "Usage: %s [file]\n", argv[0]);
        return -1;
    }
    int err;
    copy_work *w = start_work(env, &err);
    if (w == nullptr)
        return err;
    int removed = 0, r = 0;
    for (int s = ff_fsfirst(argv[1], MATCH_ALL, &w->find); s >= 0; s = ff_fsnext(&w->find)) {
        const char *name = found_name(w->find);
        if (w->find.attr & FF_ATTR_VOLUME)
            continue;
        if (dirs != ((w->find.attr & FF_ATTR_DIR) != 0) || (dirs && is_dot(name)))
            continue;
        if (!entry_path(w->src, sizeof w->src, argv[1], name)) {
            zelqsh_printf(env, "%s: string is too long\n", name);
            r = -2;
            break;
        }
        if ((dirs ? ff_rmdir(w->src) : ff_remove(w->src)) < 0) {
            zelqsh_printf(env, dirs ? "%s: '%s' %s!\n" : "%s: '%s': %s!\n", argv[0], w->src,
                          zelqsh_fs_last_error_text());
            r = -2;
            break;
        }
        removed++;
    }
    if (r == 0 && removed == 0) {
        zelqsh_printf(env, "%s: %s not found!\n", argv[0], argv[1]);
        r = -3;
    }
    if (removed > 0)
        commit(env, argv[1]);
    fw_free(w);
    return r;
}

int cmd_rm(zelqsh_env *env, int argc, char **argv) { return remove_matching(env, argc, argv, false); }
int cmd_rmdir(zelqsh_env *env, int argc, char **argv) { return remove_matching(env, argc, argv, true); }

// The path of mkdir and touch: a name with a drive as it is, else under the current directory.
static int name_path(zelqsh_env *env, const char *cmd, const char *name, char *out, int cap)
{
    if (name[0] != '\0' && name[1] == ':') {
        if (strlen(name) + 1 > static_cast<size_t>(cap)) {
            zelqsh_printf(env, "%s %s failed", cmd, name);
            return -1;
        }
        snprintf(out, static_cast<size_t>(cap), "%s", name);
        return 0;
    }
    const int cw = enter_cwd(env);
    if (cw < 0)
        return cw;
    if (strlen(env->cwd) + strlen(name) > 255) {
        zelqsh_printf(env, "%s %s failed", cmd, name);
        return -1;
    }
    join(out, cap, env->cwd, name);
    return 0;
}

int cmd_mkdir(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: %s [dir]\n", argv[0]);
        return -1;
    }
    char path[ZELQSH_CWD_LEN];
    const int r = name_path(env, "mkdir", argv[1], path, sizeof path);
    if (r < 0)
        return r;
    if (ff_mkdir(path) != 0) {
        zelqsh_printf(env, "%s: '%s': cannot create directory!\n", argv[0], path);
        return -2;
    }
    commit(env, path);
    return 0;
}

int cmd_touch(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: %s [file]\n", argv[0]);
        return -1;
    }
    char path[ZELQSH_CWD_LEN];
    const int r = name_path(env, "touch", argv[1], path, sizeof path);
    if (r < 0)
        return r;
    ff_file *f = ff_fopen(path, "a");
    if (f == nullptr) {
        zelqsh_printf(env, "%s: '%s' %s!\n", argv[0], path, zelqsh_fs_last_error_text());
        return -2;
    }
    ff_fclose(f);
    commit(env, path);
    return 0;
}

int cmd_chmod(zelqsh_env *env, int argc, char **argv)
{
    if (argc >= 2 && strncmp(argv[1], "-d", 2) == 0)
        return chmod_dir(env, argc, argv);
    if (argc < 3 || argc > 7) {
        chmod_usage(env, argv[0]);
        return -1;
    }
    UW set = 0, clear = 0;
    if (!parse_flags(env, argv, 1, argc - 1, &set, &clear))
        return -2;
    int err;
    copy_work *w = start_work(env, &err);
    if (w == nullptr)
        return err;
    const char *pattern = argv[argc - 1];
    int r = 0;
    for (int s = ff_fsfirst(pattern, MATCH_ALL, &w->find); s >= 0; s = ff_fsnext(&w->find)) {
        const char *name = found_name(w->find);
        if ((w->find.attr & FF_ATTR_VOLUME) || is_dot(name))
            continue;
        if (!entry_path(w->src, sizeof w->src, pattern, name))
            continue;
        ff_stat st;
        if (ff_fstat(w->src, &st) < 0) {
            zelqsh_printf(env, "%s: '%s' %s!\n", argv[0], w->src, zelqsh_fs_last_error_text());
            r = -3;
            break;
        }
        const UW attr = (set | (st.attr & ~clear)) &
                        (FF_ATTR_RDONLY | FF_ATTR_HIDDEN | FF_ATTR_SYSTEM | FF_ATTR_ARCH);
        const bool dir = (w->find.attr & FF_ATTR_DIR) != 0;
        if ((dir ? ff_chmod_dir(w->src, attr) : ff_chmod(w->src, attr)) < 0) {
            zelqsh_printf(env, "%s: '%s' %s!\n", argv[0], w->src, zelqsh_fs_last_error_text());
            r = -4;
            break;
        }
    }
    commit(env, pattern);
    fw_free(w);
    return r;
}

int cmd_md5(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: %s [file]\n", argv[0]);
        return -1;
    }
    int err;
    copy_work *w = start_work(env, &err);
    if (w == nullptr)
        return err;
    int r = 0, found = 0;
    for (int s = ff_fsfirst(argv[1], MATCH_ALL, &w->find); s >= 0 && zelqsh_stopping(env) == 0;
         s = ff_fsnext(&w->find)) {
        if (!plain_file(w->find) || !entry_path(w->src, sizeof w->src, argv[1], found_name(w->find)))
            continue;
        found++;
        ff_file *f = ff_fopen(w->src, "r");
        if (f == nullptr) {
            zelqsh_printf(env, "%s: '%s' %s!\n", argv[0], w->src, zelqsh_fs_last_error_text());
            r = -2;
            break;
        }
        md5_ctx ctx;
        md5_init(&ctx);
        UB piece[256];
        INT got = 0;
        while (zelqsh_stopping(env) == 0 && (got = read_piece(f, piece, sizeof piece)) > 0)
            md5_update(&ctx, piece, static_cast<UW>(got));
        ff_fclose(f);
        // A digest of part of the file would pass for the file's.
        if (got < 0) {
            zelqsh_printf(env, "%s: I/O error\n", argv[0]);
            r = -3;
            break;
        }
        if (zelqsh_stopping(env))
            break;
        md5_final(&ctx);
        UB d[16];
        md5_digest(&ctx, d);
        char hex[33];
        for (int i = 0; i < 16; i++)
            snprintf(hex + 2 * i, 3, "%.2x", d[i]);
        zelqsh_printf(env, "%s\t%s\n", hex, w->src);
    }
    // Nothing to digest is a failure a script can test for, as with cat.
    if (r == 0 && found == 0) {
        zelqsh_printf(env, "%s: %s not found!\n", argv[0], argv[1]);
        r = -3;
    }
    if (zelqsh_stopping(env))
        r = ZELQSH_INTERRUPTED;
    fw_free(w);
    return r;
}

int cmd_cleandir(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 3) {
        zelqsh_printf(env, "Usage: %s [path] [pattern]\n", argv[0]);
        return -1;
    }
    UW count = 0;
    const int r = ff_cleandir(argv[1], argv[2], 0x00020020u, &count);
    commit(env, argv[1]);
    return r;
}

int cmd_deletedir(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        zelqsh_printf(env, "Usage: %s [path]\n", argv[0]);
        return -1;
    }
    const int r = ff_deletedir(argv[1]);
    commit(env, argv[1]);
    return r;
}

}  // extern "C"
