// The file API's string helpers (following the caller's code mode), its multi-file operations
// (copy, wildcard delete, move) and the drive format entry.

#include <string.h>
#include <strings.h>

#include "ff_local.h"
#include "storage/fatfmt.h"
#include <core/heap.h>
#include <core/print.h>

using namespace ffi;

// ---- string helpers -------------------------------------------------------------------------------

extern "C" int ff_str_find_wildcard(const void *path)
{
    if (!path) return -1;
    if (ff_path_is_wide(path)) return find_star(static_cast<const UH *>(path));
    return find_star(static_cast<const char *>(path));
}

extern "C" int ff_path_dir_len(const void *path)
{
    if (!path) return 0;
    if (ff_path_is_wide(path)) return dir_len(static_cast<const UH *>(path));
    return dir_len(static_cast<const char *>(path));
}

extern "C" int ff_str_to_wstr(const char *s, void *buf)
{
    if (!s || !buf) return FF_ERR_PARAM;
    if (caller_mode() == 1)
        ff_widen(static_cast<UH *>(buf), s);
    else
        strcpy(static_cast<char *>(buf), s);
    return 0;
}

extern "C" UW ff_wstrlen(const UH *s) { return s ? slen(s) : 0; }

extern "C" int ff_wstrcmp(const UH *a, const UH *b)
{
    while (*a && *a == *b) a++, b++;
    return int(*a) - int(*b);
}

extern "C" UH *ff_wstrncpy(UH *dst, const UH *src, UW n)
{
    UW i = 0;
    for (; i < n && src[i]; i++) dst[i] = src[i];
    for (; i < n; i++) dst[i] = 0;
    return dst;
}

extern "C" UH *ff_wstrcat(UH *dst, const UH *src)
{
    scopy(dst + slen(dst), src);
    return dst;
}

extern "C" UH *ff_widen(UH *dst, const char *src)
{
    UW i = 0;
    for (; src[i]; i++) dst[i] = UB(src[i]);
    dst[i] = 0;
    return dst;
}

// ---- multi-file operations -------------------------------------------------------------------

namespace {

constexpr UW COPY_BUF = 128 * 1024;
constexpr ID POOL1 = 1;

template <class C> const C *entry_name(const ff_find &f);
template <> const char *entry_name<char>(const ff_find &f)
{
    return f.long_name.s[0] ? f.long_name.s : f.short_name.s;
}
template <> const UH *entry_name<UH>(const ff_find &f)
{
    return f.long_name.w[0] ? f.long_name.w : f.short_name.w;
}

// out = first n characters of a, then b, then c; false when it does not fit in cap.
template <class C> bool join(C *out, UW cap, const C *a, UW n, const C *b, const C *c)
{
    UW lb = b ? slen(b) : 0, lc = c ? slen(c) : 0;
    if (n + lb + lc + 1 > cap) return false;
    memcpy(out, a, n * sizeof(C));
    if (b) memcpy(out + n, b, lb * sizeof(C));
    if (c) memcpy(out + n + lb, c, lc * sizeof(C));
    out[n + lb + lc] = 0;
    return true;
}

template <class C> bool is_dots(const C *s)
{
    return (s[0] == C('.') && !s[1]) || (s[0] == C('.') && s[1] == C('.') && !s[2]);
}

const char *cs(const void *p) { return static_cast<const char *>(p); }

// Whether two paths name one file: copying a file onto itself would truncate it first.
bool same_file(const char *a, const char *b)
{
    ff_stat sa, sb;
    if (ff_fstat(a, &sa) < 0 || ff_fstat(b, &sb) < 0) return false;
    fpath *p = static_cast<fpath *>(fw_malloc(2 * sizeof(fpath)));
    if (!p) return true;   // cannot tell: do not risk it
    bool same = resolve(a, &p[0]) == 0 && resolve(b, &p[1]) == 0 && p[0].drive == p[1].drive &&
                (sa.kit.first_cluster ? sa.kit.first_cluster == sb.kit.first_cluster
                                      : !strcasecmp(p[0].n, p[1].n));
    fw_free(p);
    return same;
}

template <class C> int copy_one(const C *from, const C *to, UB *buf)
{
    if (same_file(cs(from), cs(to))) return -1;
    ff_file *in = ff_fopen(cs(from), "r");
    if (!in) return -1;
    ff_file *out = ff_fopen(cs(to), "w");
    if (!out) {
        ff_fclose(in);
        return -1;
    }
    int r = 0;
    for (;;) {
        UW n = ff_fread(buf, 1, COPY_BUF, in);
        if (!n) {
            // nothing read short of the source's end: a failed read, not the end of the file
            if (ff_feof(in) != 1) r = -1;
            break;
        }
        if (ff_fwrite(buf, 1, n, out) != n) {
            r = -1;
            break;
        }
    }
    if (ff_fclose(out) < 0) r = -1;
    if (ff_fclose(in) < 0) r = -1;
    // a cut copy under the target's name would pass for a whole one (and a move would then
    // delete its source)
    if (r < 0) ff_remove(cs(to));
    return r;
}

template <class C> int copy_impl(const C *src, const C *dst, UB *buf, C *from, C *to, ff_find &f)
{
    const C bs[2] = {C('\\'), 0};
    bool star = find_star(src) >= 0;
    int sdir = dir_len(src), ddir = dir_len(dst);
    // without a '*' a target that is a directory receives the file under its own name
    bool dst_is_dir = false;
    UW dn = slen(dst);
    if (dn && (dst[dn - 1] == C('\\') || dst[dn - 1] == C('/'))) {
        dst_is_dir = true;   // "d:\dir\" names a folder, even the root
    } else if (!star && !is_dots(dst)) {
        ff_stat st;
        dst_is_dir = ff_fstat(cs(dst), &st) == 0 && (st.attr & FF_ATTR_DIR);
    }
    int r = ff_fsfirst(cs(src), 0x7F, &f);
    if (r < 0) return -1;
    int copied = 0;
    for (; r == 0; r = ff_fsnext(&f)) {
        if (f.attr & (FF_ATTR_DIR | FF_ATTR_VOLUME)) continue;
        const C *name = entry_name<C>(f);
        if (!join(from, FF_PATH_LEN, src, UW(sdir), name, static_cast<const C *>(nullptr))) return -1;
        bool ok;
        if (!star && !is_dots(dst) && !dst_is_dir)
            ok = join(to, FF_PATH_LEN, dst, slen(dst), static_cast<const C *>(nullptr),
                      static_cast<const C *>(nullptr));
        else if (star && ddir > 0)
            ok = join(to, FF_PATH_LEN, dst, UW(ddir), name, static_cast<const C *>(nullptr));
        else if (UW n = slen(dst); n && (dst[n - 1] == C('\\') || dst[n - 1] == C('/')))
            ok = join(to, FF_PATH_LEN, dst, n, name, static_cast<const C *>(nullptr));
        else
            ok = join(to, FF_PATH_LEN, dst, slen(dst), bs, name);
        if (!ok) return -1;
        if (copy_one(from, to, buf) < 0) return -1;
        copied++;
        if (!star) break;
    }
    return copied ? 0 : -1;
}

template <class C> int delete_impl(const C *pattern, C *path, ff_find &f)
{
    int r = ff_fsfirst(cs(pattern), 0x7F, &f);
    if (r < 0) return 0;   // nothing matches: nothing to delete
    int n = dir_len(pattern), res = 0;
    for (; r == 0; r = ff_fsnext(&f)) {
        if (f.attr & (FF_ATTR_DIR | FF_ATTR_VOLUME)) continue;
        if (!join(path, FF_PATH_LEN, pattern, UW(n), entry_name<C>(f), static_cast<const C *>(nullptr)) ||
            ff_remove(cs(path)) < 0)
            res = -1;
    }
    return res;
}

}  // namespace

extern "C" int ff_copy(const char *src, const char *dst)
{
    if (!src || !dst) return FF_ERR_PARAM;
    void *blk = nullptr;
    // the copy buffer, the two paths and the search record (kept off the caller's stack)
    UW size = COPY_BUF + 2 * FF_PATH_LEN * sizeof(UH) + sizeof(ff_find);
    if (pget_mpl(POOL1, size, &blk) != E_OK || !blk) {
        ff_set_last_error(3, -1);
        return -1;
    }
    UB *buf = static_cast<UB *>(blk);
    UH *p1 = reinterpret_cast<UH *>(buf + COPY_BUF), *p2 = p1 + FF_PATH_LEN;
    ff_find *f = reinterpret_cast<ff_find *>(p2 + FF_PATH_LEN);
    int r;
    if (ff_path_is_wide(src))
        r = copy_impl(reinterpret_cast<const UH *>(src), reinterpret_cast<const UH *>(dst), buf, p1, p2, *f);
    else
        r = copy_impl(src, dst, buf, reinterpret_cast<char *>(p1), reinterpret_cast<char *>(p2), *f);
    rel_mpl(POOL1, blk);
    if (r < 0) ff_set_last_error(3, r);
    return r;
}

extern "C" int ff_delete_matching(const char *pattern)
{
    if (!pattern) return FF_ERR_PARAM;
    void *blk = nullptr;
    if (pget_mpl(POOL1, sizeof(ff_find) + FF_PATH_LEN * sizeof(UH), &blk) != E_OK || !blk) return -1;
    ff_find *f = static_cast<ff_find *>(blk);
    UH *path = reinterpret_cast<UH *>(f + 1);
    int r = ff_path_is_wide(pattern) ? delete_impl(reinterpret_cast<const UH *>(pattern), path, *f)
                                     : delete_impl(pattern, reinterpret_cast<char *>(path), *f);
    rel_mpl(POOL1, blk);
    return r;
}

extern "C" int ff_move_wildcard(const char *src, const char *dst)
{
    if (!src || !dst) return FF_ERR_PARAM;
    int r;
    bool wide = ff_path_is_wide(src);
    bool dot = wide ? reinterpret_cast<const UH *>(dst)[0] == '.' : dst[0] == '.';
    if (ff_str_find_wildcard(dst) >= 0) {
        r = -1;
    } else if (ff_str_find_wildcard(src) >= 0 || ff_path_dir_len(dst) > 0 || dot) {
        // possibly another drive: copy, then delete the sources
        r = ff_copy(src, dst);
        if (r == 0) r = ff_delete_matching(src);
    } else {
        fpath p;
        int t = resolve_served(src, &p);
        if (t < 0)
            r = t;
        else if (t == FF_FS_PRFILE2)
            r = ff_rename(src, dst);
        else
            r = -1;
    }
    if (r < 0) {
        ff_set_last_error(3, -1);
        return -1;
    }
    return 0;
}

// ---- format ---------------------------------------------------------------------------------------

namespace {

UW g_seed;

UW next_random()
{
    SYSTIM t{};
    if (!g_seed) {
        get_tim(&t);
        g_seed = t.ltime * 2654435761u + 1;
    }
    g_seed = g_seed * 1103515245u + 12345u;
    return g_seed >> 8;
}

// Writes a pattern into sector 1 of the slot and reads it back; the sector's contents are put
// back afterwards (it may hold the backup of a partition table or boot data).
int write_test(int slot)
{
    static UB saved[512], pat[512], back[512];
    if (scardmgr_read_sectors(slot, saved, 1, 1) < 0) return -1;
    for (UB &b : pat) b = UB(next_random());
    int r = scardmgr_write_sectors(slot, pat, 1, 1);
    if (r >= 0) r = scardmgr_read_sectors(slot, back, 1, 1);
    if (r >= 0 && memcmp(pat, back, sizeof pat)) r = -1;
    if (scardmgr_write_sectors(slot, saved, 1, 1) < 0) r = -1;
    return r < 0 ? -1 : 0;
}

}  // namespace

extern "C" int ff_format(char drive, const char *options)
{
    if (!options) options = "";
    if (strlen(options) > 127) return FF_ERR_PARAM;
    int d = letter_index(drive);
    if (d < 0) return FF_ERR_INTERNAL;
    char tok[128];
    bool udf = false;
    for (const char *c = options; *c;) {
        const char *e = strchr(c, ',');
        UW n = e ? UW(e - c) : UW(strlen(c));
        memcpy(tok, c, n);
        tok[n] = 0;
        if (!strcmp(tok, "udf") || !strcmp(tok, "UDF")) udf = true;
        c += n + (e ? 1 : 0);
    }
    // everything that can be refused is refused before the medium is touched
    if (udf) {
        log_printf("UDF is not suppport, do nothing");
        return -1;
    }
    scardmgr_status st;
    int r = scardmgr_get_status(d, &st);
    if (r < 0) return r;
    if (!st.present || st.write_protected) return -1;
    if (fatfmt_validate(options, st.total_sectors / 2048) < 0) return -1;
    if (write_test(d) < 0) return -1;
    return fat_format_drive(drive, options);
}
