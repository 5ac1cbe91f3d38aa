// DCF names: file-type classes, companion, split and ancillary names, name parts, prefixes,
// index bounds and the conversions between object indexes and names. Nothing here touches the
// card.

#include <stdio.h>
#include <string.h>

#include "dcf_internal.h"
#include "dmf/dcf_util.h"
#include "peripheral/rtc.h"

using namespace dcf;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Both separators count, whichever one the root uses, and the last one wins:
// "A:\DCIM/100ABCDE\X.MP4" gives "X.MP4". A path without a separator comes back unchanged, so
// callers detect a missing directory by comparing the result with path itself.
const char *base_of(const char *path)
{
    const char *b = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/')
            b = p + 1;
    return b;
}

const char *last_dot(const char *name) { return strrchr(name, '.'); }

// Parent directory name of a path: its start and length, or false.
bool parent_dir(const char *path, const char **start, int *len)
{
    const char *base = base_of(path);
    if (base == path)
        return false;
    // For "A:\DCIM\100ABCDE\X.MP4" the walk back from this separator stops at the '1', giving a
    // length of 8. The start points into path and has no terminator of its own, so the length must
    // be used with it. Two separators in a row give length 0 and so false.
    const char *end = base - 1;   // the separator before the base name
    const char *s = end;
    while (s > path && s[-1] != '\\' && s[-1] != '/')
        s--;
    *start = s;
    *len = (int)(end - s);
    return *len > 0;
}

int digits_value(const char *s, int n)
{
    // Nine digits are the most that surely fit an int (999999999). A count of zero is refused too,
    // so an empty number is an error and not the value 0.
    if (n <= 0 || n > 9)
        return -1;
    int v = 0;
    for (int i = 0; i < n; i++) {
        // A string shorter than n is caught here as well: its terminator is not a digit, so
        // nothing past the end is read.
        if (!is_digit(s[i]))
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// The row number is what dcfu_get_ftype returns, and of_root_kind compares it directly with a root
// type, so the row order must not change. Rows are padded with null entries, which the search
// skips.
const char *k_ftype_tbl[3][8] = {
    {"JPG", "MPO"},
    {"AAC", "AC3", "WAV", "M4A"},
    {"MP4", "MOV", "AVI", "TS", "M2TS", "THM", "IFO", "3GP"},
};

// Classes are row number plus one and follow another order than the table above; dcfu_ftype2rtype
// turns them into root types. The two lists differ on purpose of use: THM and IFO are known only
// above, MP3 and PCM only here.
const char *k_class_tbl[3][6] = {
    {".MP4", ".AVI", ".TS", ".MOV", ".3GP"},          // class 1
    {".JPG", ".MPO"},                                 // class 2
    {".AAC", ".AC3", ".MP3", ".WAV", ".PCM", ".M4A"},  // class 3
};

const char *corr_ext() { return (G_dcf && G_dcf->corr_ext[0]) ? G_dcf->corr_ext : "thm"; }

}  // namespace

extern "C" {

int dcfu_get_ftype(const char *name)
{
    if (!name)
        return -1;
    // The first dot counts here, while dcfu_get_ext_class takes the last one. "A.B.MP4" is
    // compared as "B.MP4" and is unknown to this method, though its class is 1.
    const char *dot = strchr(base_of(name), '.');
    if (!dot)
        return -1;
    for (int t = 0; t < 3; t++)
        for (const char *e : k_ftype_tbl[t])
            if (e && ieq(dot + 1, e))
                return t;
    return -1;
}

int dcfu_get_ext_class(const char *name, int count_thm)
{
    if (!name)
        return 0;
    const char *dot = last_dot(base_of(name));
    if (!dot)
        return 0;
    for (int c = 0; c < 3; c++)
        for (const char *e : k_class_tbl[c])
            if (e && ieq(dot, e))
                return c + 1;
    // With count_thm set a .thm file belongs to the video class, which lets the root searches
    // place it beside its clip. dcfu_is_split_file passes 0, so a .thm is never taken for a split
    // part.
    if (count_thm && ieq(dot, ".thm"))
        return 1;
    return 0;
}

// Class 0, an unknown extension, ends in the default branch, so a result of dcfu_get_ext_class can
// be passed straight in and only the -1 needs checking.
int dcfu_ftype2rtype(int cls)
{
    switch (cls) {
    case 1: return DCF_RTYPE_VIDEO;
    case 2: return DCF_RTYPE_IMAGE;
    case 3: return DCF_RTYPE_AUDIO;
    default:
        DCF_MSG("dcfu_ftype2rtype: invalid type(%d)", cls);
        return -1;
    }
}

static int ext_is(const char *name, const char *ext)
{
    if (!name)
        return 0;
    const char *dot = last_dot(base_of(name));
    return dot && ieq(dot, ext) ? 1 : 0;
}

int dcfu_is_thm(const char *name) { return ext_is(name, ".THM"); }
int dcfu_is_ifo(const char *name) { return ext_is(name, ".IFO"); }

int dcfu_is_syno_file(const dcfr *r, const char *name)
{
    if (!name) {
        DCF_MSG("dcfu_is_syno_file: Empty file");
        return 0;
    }
    const char *dot = last_dot(base_of(name));
    if (!r || !dot)
        return 0;
    for (int i = 0; i < 2; i++) {
        // Five bytes are copied and the sixth closes the string, so a stored extension that uses
        // all five still ends properly.
        char ext[6];
        memcpy(ext, r->syno_ext[i], 5);
        ext[5] = 0;
        // The extension may be stored with or without its dot. An empty one is skipped below,
        // otherwise an unset entry would match a name that ends in a bare dot.
        const char *e = ext[0] == '.' ? ext + 1 : ext;
        if (*e && ieq(dot + 1, e))
            return 1;
    }
    return 0;
}

// Looks for the companion mark between the last underscore and the extension. The result is 0 for
// other names, else bit 0 plus a kind from bit 4 up: with the mark "thm", "ABCD0001_thm.MP4" gives
// 0x11, .MOV 0x21, .MTS 0x41 and another extension plain 1.
int dcfu_is_ancilla(const char *name)
{
    if (!name)
        return 0;
    const char *base = base_of(name);
    const char *us = strrchr(base, '_');
    if (!us)
        return 0;
    const char *ce = corr_ext();
    size_t n = slen(ce, 6);
    // The order matters: the character after the mark is read only once the mark itself has
    // matched, which proves that the string reaches that far.
    if (!ieqn(us + 1, ce, n) || us[1 + n] != '.')
        return 0;
    const char *ext = us + 1 + n;
    int kind = ieq(ext, ".MP4") ? 1 : ieq(ext, ".MOV") ? 2 : ieq(ext, ".MTS") ? 4 : 0;
    return 1 | (kind << 4);
}

int dcfu_get_ancilla_name(const char *name, char *out, int size)
{
    if (!name || !out || size <= 0)
        return -1;
    const char *dot = last_dot(base_of(name));
    if (!dot)
        return -1;
    // The stem is counted from the start of name, not of its base, so the directory is kept:
    // "A:\DCIM\100ABCDE\ABCD0001.MP4" becomes "A:\DCIM\100ABCDE\ABCD0001_thm.MP4" when the mark is
    // "thm".
    int stem = (int)(dot - name);
    int n = fmt(out, (size_t)size, "%.*s_%s%.4s", stem, name, corr_ext(), dot);
    return (n < 0 || n >= size) ? -1 : 0;
}

int dcfu_transform_ancilla_search_pat(const char *name, char *out, int size)
{
    if (!name || !out || size <= 0 || !last_dot(base_of(name))) {
        DCF_MSG("dcfu_transform_ancilla_search_pat: Can't get an ancilla filename.");
        return -1;
    }
    if (dcfu_get_ancilla_name(name, out, size) != 0) {
        DCF_MSG("dcfu_transform_ancilla_search_pat: An illegal ancilla filename.");
        return -1;
    }
    char *dot = strrchr(out, '.');
    // The three bytes are the dot, the star and the terminator. An extension of one or more
    // characters already takes that much room, so only a name ending in a bare dot can fail here.
    if (!dot || (dot - out) + 3 > size) {
        DCF_MSG("dcfu_transform_ancilla_search_pat: An illegal ancilla filename.");
        return -1;
    }
    strcpy(dot, ".*");
    return 0;
}

// A split part carries its number in the last characters of the prefix. With prefix "ABCD" and two
// split digits, "AB010001.MP4" is part 1 of object 0001: "01" is checked as a number and only "AB"
// is compared with the prefix.
int dcfu_check_split_file_prefix(const dcfr *r, const char *name)
{
    if (!r || !name)
        return 0;
    const int d = cfg()->split_digitals;
    const char *base = base_of(name);
    const int plen = (int)slen(r->file_prefix, DCF_PREFIX_LEN);
    if (d < 1 || d > 2 || plen < d || (int)strlen(base) < plen)
        return 0;
    const char *sp = base + plen - d;
    // Part numbers start at 1, so '0' or "00" in the digit positions does not mark a split part.
    if (d == 1) {
        if (sp[0] < '1' || sp[0] > '9')
            return 0;
    } else if (!is_digit(sp[0]) || !is_digit(sp[1]) || (sp[0] == '0' && sp[1] == '0')) {
        return 0;
    }
    const size_t keep = (size_t)(plen - d);
    if (ieqn(base, r->file_prefix, keep))
        return 1;
    if (G_dcf && r->root_type < 3)
        for (int i = 0; i < 5; i++) {
            const char *item = G_dcf->prefix_filter[r->root_type][i];
            // The filter entry must be at least as long as the compared part, or the comparison
            // would run past the end of the entry.
            if (item[0] && slen(item, 16) >= keep && ieqn(base, item, keep))
                return 1;
        }
    return 0;
}

int dcfu_is_split_file(const dcfr *r, const char *name)
{
    if (!name || dcfu_get_ext_class(name, 0) != 1)
        return 0;
    return dcfu_check_split_file_prefix(r, name);
}

int dmf_dcf_get_split_file(const dcfr *r, int n, char *name)
{
    // Writes part number n into name itself: with prefix length 4 and two split digits, part 3 of
    // "ABCD0001.MP4" becomes "AB030001.MP4". The length never changes, so the caller's buffer
    // needs no extra room.
    const int d = cfg()->split_digitals;
    if (!r || !name || d < 1 || d > 2 || n < 1 || n >= (int)pow10[d])
        return -1;
    char *base = const_cast<char *>(base_of(name));
    const int plen = (int)slen(r->file_prefix, DCF_PREFIX_LEN);
    const char *dot = last_dot(base);
    // The stem must hold the whole prefix and the file number. That keeps the overwritten digits
    // inside the prefix and away from the separator before the name.
    if (!dot || plen < d || (int)(dot - base) < plen + r->file_num_len) {
        DCF_MSG("dmf_dcf_get_split_file: an invalid main filename type");
        return -1;
    }
    char digits[12];
    fmt(digits, sizeof digits, "%0*d", d, n);
    memcpy(base + plen - d, digits, (size_t)d);
    return 0;
}

int dcfu_is_main_file(const dcfr *r, const char *name)
{
    if (!name || !last_dot(base_of(name)))
        return 0;
    int t = dcfu_get_ftype(name);
    if (t < 0 || dcfu_is_ancilla(name))
        return 0;
    // Thumbnails, IFO files and split parts share the number of a main clip and do not count as
    // objects of their own. Images and audio files have no such side files apart from the
    // companions excluded above.
    if (t == 2 && (dcfu_is_thm(name) || dcfu_is_ifo(name) || dcfu_is_split_file(r, name)))
        return 0;
    return 1;
}

// ---- names, paths and numbers ----------------------------------------------------------------

int dcfu_check_slash(char *path, char slash)
{
    if (slash != '\\' && slash != '/') {
        DCF_MSG("dcfu_check_slash: Invalid slash type");
        return -1;
    }
    if (!path) {
        DCF_MSG("dcfu_check_slash: Empty input buffer");
        return -1;
    }
    // One separator of the wanted kind is enough to leave the path as it stands; only a path that
    // has none is converted.
    if (strchr(path, slash))
        return 0;
    const char other = slash == '\\' ? '/' : '\\';
    for (char *p = path; *p; p++)
        if (*p == other)
            *p = slash;
    return 0;
}

// Shared by the strict and the loose check: exact demands the root's own postfix, otherwise
// letters, digits and underscores of the same length will do. With three digits and a
// five-character postfix, "100ABCDE" gives 100. dnum is written only on success and may be null.
static int check_dir_name(const dcfr *r, const char *name, int *dnum, bool exact)
{
    if (!r || !name)
        return -1;
    const int n = r->dir_num_len;
    if (n > 15) {
        DCF_MSG(exact ? "dcfu_check_dir_full:: dir_num large than 16" : "ERROR:: dir_num large than 16");
        return -1;
    }
    const int plen = (int)slen(r->dir_postfix, DCF_POSTFIX_LEN);
    if ((int)strlen(name) != n + plen)
        return -1;
    int v = digits_value(name, n);
    // The lower bound also catches the -1 that digits_value returns for characters that are not
    // digits.
    if (v < 1 || v > cfg()->max_dir_num)
        return -1;
    if (exact) {
        if (!ieqn(name + n, r->dir_postfix, (size_t)plen))
            return -1;
    } else {
        for (const char *p = name + n; *p; p++)
            if (!(is_digit(*p) || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_'))
                return -1;
    }
    if (dnum)
        *dnum = v;
    return 0;
}

int dcfu_check_dir_full(const dcfr *r, const char *name, int *dnum)
{
    return check_dir_name(r, name, dnum, true);
}

int dcfu_check_dir(const dcfr *r, const char *name, int *dnum)
{
    return check_dir_name(r, name, dnum, false);
}

int dcfu_get_upper_prefix(const dcfr *r, const char *path, char *out, int n)
{
    // A null root gives length 0 here so that the check below can refuse it together with the
    // other arguments.
    const int plen = r ? (int)slen(r->file_prefix, DCF_PREFIX_LEN) : 0;
    if (!r || !path || !out || n < 0 || n > plen || (int)strlen(base_of(path)) < plen) {
        DCF_MSG("dcfu_get_upper_prefix: Invalid input buffer");
        return -1;
    }
    // The characters come from the file name, not from the root's prefix. With a prefix of four
    // and n = 2, "ABCD0001.MP4" gives "AB" here and "CD" in dcfu_get_lower_prefix.
    memcpy(out, base_of(path), (size_t)(plen - n));
    out[plen - n] = 0;
    return 0;
}

int dcfu_get_lower_prefix(const dcfr *r, const char *path, char *out, int n)
{
    const int plen = r ? (int)slen(r->file_prefix, DCF_PREFIX_LEN) : 0;
    if (!r || !path || !out || n < 0 || n > plen || (int)strlen(base_of(path)) < plen) {
        DCF_MSG("dcfu_get_lower_prefix: Invalid input buffer");
        return -1;
    }
    memcpy(out, base_of(path) + plen - n, (size_t)n);
    out[n] = 0;
    return 0;
}

// Either output may be null. The limits set the buffer sizes a caller must provide: 200 bytes for
// dir, which gets no trailing separator, and 22 for base, which gets no extension. The codes tell
// no directory (-1), no extension (-2), directory too long (-3) and name too long (-4) apart.
int dcfu_split_path(const char *path, char *dir, char *base)
{
    if (!path)
        return -1;
    const char *b = base_of(path);
    if (b == path)
        return -1;
    const char *dot = last_dot(b);
    if (!dot)
        return -2;
    const int dlen = (int)(b - 1 - path);
    if (dlen > 199)
        return -3;
    const int blen = (int)(dot - b);
    if (blen > 21)
        return -4;
    if (dir) {
        memcpy(dir, path, (size_t)dlen);
        dir[dlen] = 0;
    }
    if (base) {
        memcpy(base, b, (size_t)blen);
        base[blen] = 0;
    }
    return 0;
}

int dcfu_get_dir_postfix(const dcfr *r, const char *path, char *out)
{
    const char *s;
    int len;
    if (!r || !path || !out || !parent_dir(path, &s, &len) || len < r->dir_num_len)
        return -1;
    const int plen = len - r->dir_num_len;
    // Eight characters at most, so out needs nine bytes with the terminator.
    if (plen > 8)
        return -2;
    memcpy(out, s + r->dir_num_len, (size_t)plen);
    out[plen] = 0;
    return 0;
}

int dcfu_get_dir_num(const dcfr *r, const char *path)
{
    const char *s;
    int len;
    if (!r || !path || !parent_dir(path, &s, &len) || len < r->dir_num_len)
        return 0;
    int v = digits_value(s, r->dir_num_len);
    // Failure and directory number 0 both read as 0 here, unlike the index conversions, which
    // report errors separately.
    return v < 0 ? 0 : v;
}

int dcfu_get_file_num(const char *name, int digits)
{
    if (!name || digits < 1 || digits > 9)
        return -1;
    const char *base = base_of(name);
    // In a companion the number stands before the last underscore, not before the dot:
    // "ABCD0012_thm.MP4" with four digits gives 12. Number 0 is reported as -1, like a name
    // without digits.
    const char *end = dcfu_is_ancilla(base) ? strrchr(base, '_') : last_dot(base);
    if (!end || end - base < digits)
        return -1;
    int v = digits_value(end - digits, digits);
    return v > 0 ? v : -1;
}

int dcfu_renum_dir(const dcfr *r, char *path, int dnum)
{
    if (!r || !path)
        return -1;
    if (r->dir_num_len > 16) {
        DCF_MSG("ERROR:: dir_num large than 16");
        return -1;
    }
    const char *s;
    int len;
    // The new number must fit the digits already there, as the name is rewritten in place: with
    // three digits, 1000 is refused.
    if (!parent_dir(path, &s, &len) || len < r->dir_num_len || dnum < 0 ||
        (uint32_t)dnum >= pow10[r->dir_num_len])
        return -1;
    if (digits_value(s, r->dir_num_len) == dnum)
        return 0;
    char digits[24];
    fmt(digits, sizeof digits, "%0*d", (int)r->dir_num_len, dnum);
    memcpy(const_cast<char *>(s), digits, r->dir_num_len);
    return 0;
}

int dcfu_copy_ext(const char *name, char *out)
{
    if (!name || !out)
        return -1;
    const char *dot = last_dot(base_of(name));
    if (!dot)
        return -1;
    // The dot is copied too, and no size is passed, so out must have room for the longest
    // extension the caller can meet.
    strcpy(out, dot);
    return 0;
}

int dcfu_get_postfix(const dcfr *r, int32_t index, char *out)
{
    if (!r || !out)
        return -1;
    const int d = dcf_index_dnum(index);
    dcf_root_group *g = dcfu_get_group(r);
    // A postfix recorded for this directory wins over the root's own, because a directory on the
    // card may carry another one. The range test comes first, as the array starts at DCF_MIN_DIR.
    if (g && d >= DCF_MIN_DIR && d <= DCF_MAX_DIR && g->dir_postfix[d - DCF_MIN_DIR][0]) {
        memcpy(out, g->dir_postfix[d - DCF_MIN_DIR], DCF_POSTFIX_LEN - 1);
        out[DCF_POSTFIX_LEN - 1] = 0;
        return 0;
    }
    memcpy(out, r->dir_postfix, DCF_POSTFIX_LEN - 1);
    out[DCF_POSTFIX_LEN - 1] = 0;
    return 0;
}

int dcfu_get_name_prefix(const dcfr *r, int dnum, char *out, int size)
{
    if (!r || !out || size <= 0)
        return -1;
    // DCF_CFG_DIR_PREFIX goes before the configured mode, and a mode outside 1 to 4 falls back to
    // the root's prefix.
    int mode = -1;   // -1: the root's own prefix
    if (flag(DCF_CFG_DIR_PREFIX))
        mode = 1;
    else if (flag(DCF_CFG_PFIX_MODE) && cfg()->file_pfix_mode >= 1 && cfg()->file_pfix_mode <= 4)
        mode = cfg()->file_pfix_mode;
    int n;
    if (mode == -1) {
        n = fmt(out, (size_t)size, "%.16s", r->file_prefix);
    } else if (mode == 1) {
        n = fmt(out, (size_t)size, "%0*d_", (int)r->dir_num_len, dnum);
    } else {
        // These modes read the clock on each call, so a name built later for the same index can
        // differ. On 5 March at 14:07 mode 2 gives "0305_", mode 3 "03051407_", and mode 4 puts
        // the year in front of "0305_".
        rtc_tm tm;
        if (rtc_get_tm(&tm) != 0) {
            out[0] = 0;
            return -1;
        }
        if (mode == 2)
            n = fmt(out, (size_t)size, "%02d%02d_", tm.mon + 1, tm.mday);
        else if (mode == 3)
            n = fmt(out, (size_t)size, "%02d%02d%02d%02d_", tm.mon + 1, tm.mday, tm.hour,
                         tm.min);
        else
            n = fmt(out, (size_t)size, "%04d%02d%02d_", tm.year, tm.mon + 1, tm.mday);
    }
    if (n < 0 || n >= size) {
        out[0] = 0;
        return -1;
    }
    return 0;
}

// Directory part of an object: root path, separator, number and postfix, separator.
static int obj_dir(const dcfr *r, int32_t index, char *out, int size)
{
    char postfix[DCF_POSTFIX_LEN];
    dcfu_get_postfix(r, index, postfix);
    int n = fmt(out, (size_t)size, "%s%c%0*d%s%c", r->root_path, r->slash[0],
                     (int)r->dir_num_len, dcf_index_dnum(index), postfix, r->slash[0]);
    return (n < 0 || n >= size) ? -1 : n;
}

int dcfu_get_search_pattern(const dcfr *r, int32_t index, char *pattern, char *dir)
{
    if (!r || !pattern)
        return -1;
    char d[DCF_ROOT_PATH_LEN];
    int n = obj_dir(r, index, d, sizeof d);
    if (n < 0)
        return -1;
    if (dir)
        strcpy(dir, d);
    char q[DCF_PREFIX_LEN];
    // One byte is held back for the terminator of q.
    int plen = (int)slen(r->file_prefix, DCF_PREFIX_LEN - 1);
    memset(q, '?', (size_t)plen);
    q[plen] = 0;
    int m = fmt(pattern, DCF_ROOT_PATH_LEN, "%s%s%0*d*", d, q, (int)r->file_num_len,
                     dcf_index_fnum(index));
    return (m < 0 || m >= DCF_ROOT_PATH_LEN) ? -1 : 0;
}

int dcfu_get_filename(const dcfr *r, int32_t index, const char *ext, char *buf, int size,
                      char *dir)
{
    if (!buf || size <= 0) {
        DCF_MSG("invalid filename buffer for output!!");
        return -1;
    }
    // Emptied before the other checks, so a failure after this point leaves an empty string and
    // not old contents.
    buf[0] = 0;
    if (!r)
        return -1;
    char d[DCF_ROOT_PATH_LEN];
    if (obj_dir(r, index, d, sizeof d) < 0)
        return -1;
    if (dir)
        strcpy(dir, d);
    char prefix[24];
    if (dcfu_get_name_prefix(r, dcf_index_dnum(index), prefix, sizeof prefix) != 0)
        return -1;
    // ext must bring its own dot. Null or "" leaves the name ending in its number, which the
    // creation of split parts relies on to find the digits.
    int n = fmt(buf, (size_t)size, "%s%s%0*d%s", d, prefix, (int)r->file_num_len,
                     dcf_index_fnum(index), ext ? ext : "");
    if (n < 0 || n >= size) {
        buf[0] = 0;
        return -1;
    }
    return 0;
}

int32_t dcfu_fn_to_index(const char *name, int dir_digits, int file_digits)
{
    if (!name || dir_digits < 1 || dir_digits > 4 || file_digits < 1 || file_digits > 5)
        return 0;
    const char *s;
    int len;
    if (!parent_dir(name, &s, &len) || len < dir_digits)
        return 0;
    int d = digits_value(s, dir_digits);
    int f = dcfu_get_file_num(name, file_digits);
    // File number 0 cannot occur in a valid result and directory 0 can. 0 is the failure value of
    // this method; dcfu_fn_to_index_chk turns it into -1 and also holds the directory to its
    // configured range.
    if (d < 0 || d > DCF_DNUM_MASK || f < 1 || f > DCF_FNUM_MASK)
        return 0;
    return dcf_make_index(d, f);
}

int32_t dcfu_fn_to_index_chk(const dcfr *r, const char *name)
{
    if (!r)
        return -1;
    int32_t idx = dcfu_fn_to_index(name, r->dir_num_len, r->file_num_len);
    if (idx == 0)
        return -1;
    int d = dcf_index_dnum(idx);
    if (d < DCF_MIN_DIR || d > cfg()->max_dir_num)
        return -1;
    return idx;
}

int dcfu_check_index_bound(const dcfr *r, int32_t index)
{
    // The top five bits must be exactly those of DCF_INDEX_BASE; the lower 27 carry the directory
    // and file numbers.
    if (!r || ((uint32_t)index & 0xf8000000u) != (uint32_t)DCF_INDEX_BASE || index > r->max_index)
        return -1;
    const int n = r->dir_num_len, m = r->file_num_len;
    if (n > 4 || m < 1 || m > 5)
        return -1;
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    // A root without directory digits accepts only directory 0. Otherwise the number must fill its
    // digits without a leading zero: with three digits, 100 to 999.
    if (n == 0) {
        if (d != 0)
            return -1;
    } else if (d < (int)pow10[n - 1] || d > (int)pow10[n] - 1) {
        return -1;
    }
    if (f == 0)
        return flag(DCF_CFG_FNUM0) ? 0 : -1;
    return f <= (int)pow10[m] - 1 ? 0 : -1;
}

int dcfu_check_root_config(const dcf_desc *desc)
{
    if (!desc)
        return -1;
    // Naming mode 0 demands the exact lengths, five characters for the directory postfix and four
    // for the file prefix. Other modes only have upper limits of 8 and 16.
    const bool dcf = desc->naming_mode == 0;
    if (slen(desc->root_path, sizeof desc->root_path) > 63) {
        DCF_MSG("The length of the root_path is too long");
        return -1;
    }
    size_t pl = slen(desc->dir_postfix, sizeof desc->dir_postfix);
    if (dcf ? pl != 5 : pl > 8) {
        DCF_MSG("The length of the dir_prefix is not right");
        return -1;
    }
    size_t fl = slen(desc->file_prefix, sizeof desc->file_prefix);
    if (dcf ? fl != 4 : fl > 16) {
        DCF_MSG("The length of the file_prefix is not right");
        return -1;
    }
    if (slen(desc->dir_name, sizeof desc->dir_name) > 8) {
        DCF_MSG("The length of customer DCIM is too long");
        return -1;
    }
    return 0;
}

int dcfu_root_slot_by_fn(const dcf_global *g, const char *name)
{
    if (!g || !name || !name[0] || name[1] != ':')
        return -1;
    const int rt = dcfu_ftype2rtype(dcfu_get_ext_class(name, 1));
    if (rt < 0)
        return -1;
    for (int s = 0; s < DCF_DRIVES; s++)
        if (g->drive_letter[s] && up(g->drive_letter[s]) == up(name[0])) {
            // Slots are laid out drive by drive, one entry per root type. The drive is refused
            // only when neither this type nor the all-types entry is configured.
            const int n = s * DCF_ROOT_TYPES + rt;
            if (g->configed_root && g->configed_root[n] < 0 &&
                g->configed_root[s * DCF_ROOT_TYPES + DCF_RTYPE_ALL] < 0)
                return -1;
            return n;
        }
    return -1;
}

int dcfu_check_proot_by_fn(const dcf_global *g, const char *path, int count)
{
    if (!g || !path || !g->phys_root_info)
        return -1;
    const int cls = dcfu_get_ext_class(path, 1);
    if (cls < 1 || cls > 3) {
        DCF_MSG("dcfu_check_proot_by_fn: invalid type (%d)", cls);
        return -1;
    }
    const int rt = dcfu_ftype2rtype(cls);
    const char *ds;
    int dlen;
    if (!parent_dir(path, &ds, &dlen))
        return -1;
    // In "A:\DCIM\100ABCDE\X.MP4" the directory starts at offset 8, so 7 characters remain,
    // "A:\DCIM". A relative path that begins with the directory gives -1, which equals no root's
    // length.
    const int above = (int)(ds - 1 - path);   // the root path: everything before the directory
    const char *base = base_of(path);
    const char *dot = last_dot(base);
    const int blen = dot ? (int)(dot - base) : (int)strlen(base);
    for (int i = 0; i < count && i < DCF_ROOTS; i++) {
        const dcfr *r = &g->phys_root_info[i];
        if (!r->root_path[0] || r->root_type != rt)
            continue;
        if ((int)strlen(r->root_path) != above || !ieqn(r->root_path, path, (size_t)above))
            continue;
        const int pl = (int)slen(r->dir_postfix, DCF_POSTFIX_LEN);
        // Postfix and prefix rule a root out only when the lengths agree. A companion such as
        // "ABCD0001_thm.MP4" is longer than prefix plus number and is placed by root path and type
        // alone.
        if (dlen == r->dir_num_len + pl && !ieqn(ds + r->dir_num_len, r->dir_postfix, (size_t)pl))
            continue;
        const int fl = (int)slen(r->file_prefix, DCF_PREFIX_LEN);
        if (blen == fl + r->file_num_len && !ieqn(base, r->file_prefix, (size_t)fl))
            continue;
        return i;
    }
    return -1;
}

int dcfu_find_root_by_config(const dcf_global *g, const dcf_desc *desc, int count)
{
    if (!g || !desc || !g->phys_root_info)
        return -1;
    // A root's path is the description's path with the directory name appended, or without its
    // trailing separator when there is no directory name.
    char want[DCF_ROOT_PATH_LEN];
    const int plen = (int)slen(desc->root_path, sizeof desc->root_path);
    // "A:\" with directory name "DCIM" gives "A:\DCIM", and "A:\" alone gives "A:". Stored root
    // paths have no trailing separator, since obj_dir adds it.
    if (desc->dir_name[0])
        fmt(want, sizeof want, "%.*s%.*s", plen, desc->root_path,
            (int)slen(desc->dir_name, sizeof desc->dir_name), desc->dir_name);
    else
        fmt(want, sizeof want, "%.*s", plen > 0 ? plen - 1 : 0, desc->root_path);
    for (int i = 0; i < count && i < DCF_ROOTS; i++) {
        const dcfr *r = &g->phys_root_info[i];
        if (!r->root_path[0] || r->dcf_type != desc->naming_mode ||
            r->dir_num_len != desc->dir_digits || r->file_num_len != desc->file_digits)
            continue;
        if (!ieq(r->root_path, want) ||
            !ieqn(r->dir_postfix, desc->dir_postfix, sizeof desc->dir_postfix) ||
            !ieqn(r->file_prefix, desc->file_prefix, sizeof desc->file_prefix))
            continue;
        return i;
    }
    return -1;
}

// 0x40 and 1 replace each other instead of being combined; other values just gain or lose bit 0,
// so 0x20 becomes 0x21 and back. Without the special case, clearing 1 would leave 0.
UW dcfu_ro_attr_set(UW attr) { return attr == 0x40 ? 1u : (attr | 1u); }
UW dcfu_ro_attr_clear(UW attr) { return attr == 1 ? 0x40u : (attr & ~1u); }

}  // extern "C"
