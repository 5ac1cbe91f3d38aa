// The file-system driver of drive Z: that the file API calls: path normalisation over the
// directory tree, wildcard search, read-only open, read and seek, status and drive information;
// and the ROMFS slot of the card manager.
#include "storage/romfs.h"
#include "romfs_internal.h"

#include <stdint.h>
#include <string.h>

#include "core/print.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"

namespace {

constexpr UW PATH_MAX_LEN = 255;
constexpr UW MODE_READ = 2;

// The open-file state kept in the file API's handle slot.
struct fstate {
    UW mode;
    INT index;
    uint64_t pos;
};
static_assert(sizeof(fstate) == 16, "fstate is 16 bytes");

enum : UW { FIND_EXACT = 0, FIND_ALL = 1, FIND_RE = 2 };

scardmgr_drv slot_drv;

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool has_drive(const char *p) { return p[0] && p[1] == ':'; }

// Skips the drive prefix ("z:" and one separator).
const char *skip_drive(const char *p)
{
    p += 2;
    if (is_sep(*p)) ++p;
    return p;
}

// The file name of a path: components split at '\' and '/', "." skipped, ".." dropping the last
// one, joined by '/' as the entry names are. -1 when the path is too long.
int normalise(const char *path, char *out)
{
    if (strlen(path) > PATH_MAX_LEN) return -1;
    const char *p = has_drive(path) ? skip_drive(path) : path;
    UW len = 0;
    out[0] = 0;
    while (*p) {
        while (is_sep(*p)) ++p;
        const char *s = p;
        while (*p && !is_sep(*p)) ++p;
        const UW n = static_cast<UW>(p - s);
        if (n == 0 || (n == 1 && s[0] == '.')) continue;
        if (n == 2 && s[0] == '.' && s[1] == '.') {
            while (len && out[len - 1] != '/') --len;
            if (len) --len;
            out[len] = 0;
            continue;
        }
        if (len) out[len++] = '/';
        memcpy(out + len, s, n);
        len += n;
        out[len] = 0;
    }
    return 0;
}

romfs_node *child_named(romfs_node *dir, const char *name, UW len)
{
    for (romfs_node *c = dir->child; c; c = c->sibling)
        if (strlen(c->name) == len && memcmp(c->name, name, len) == 0) return c;
    return nullptr;
}

// Walks a directory path from the root (with a drive prefix) or from the current directory;
// the node reached, or nullptr when a component is unknown or a file.
romfs_node *walk(const char *path, UW len)
{
    romfs_node *root = romfs_impl::root();
    if (!root) return nullptr;
    romfs_node *n = romfs_impl::cwd() ? romfs_impl::cwd() : root;
    const char *p = path, *end = path + len;
    if (len >= 2 && has_drive(path)) {
        n = root;
        p += 2;
    }
    while (p < end) {
        while (p < end && is_sep(*p)) ++p;
        const char *s = p;
        while (p < end && !is_sep(*p)) ++p;
        const UW k = static_cast<UW>(p - s);
        if (k == 0 || (k == 1 && s[0] == '.')) continue;
        if (k == 2 && s[0] == '.' && s[1] == '.') {
            n = n->parent;
            continue;
        }
        n = child_named(n, s, k);
        if (!n || n->type != ROMFS_NODE_DIR) return nullptr;
    }
    return n;
}

fstate *st(void *state) { return static_cast<fstate *>(state); }

int fs_open(void *state, const char *path, const char *mode)
{
    // The image is read-only: a mode that would create, truncate or write is refused here
    // rather than reported as an open file that every write then fails.
    if (!state || !path || !mode || strpbrk(mode, "wa+")) return -1;
    char name[PATH_MAX_LEN + 1];
    if (normalise(path, name) < 0) return -1;
    const int index = romfs_lookup(name);
    if (index < 0) return -1;
    memset(state, 0, sizeof(fstate));
    st(state)->mode = MODE_READ;
    st(state)->index = index;
    st(state)->pos = 0;
    return 0;
}

int fs_close(void *state)
{
    if (state) memset(state, 0, sizeof(fstate));
    return 0;
}

UW fs_read(void *state, void *buf, UW size, UW count)
{
    if (!state || !buf || size == 0 || count == 0) return 0;
    fstate *f = st(state);
    const int fsize = romfs_get_size_by_index(f->index);
    if (fsize < 0 || f->pos >= static_cast<uint64_t>(fsize)) return 0;
    uint64_t want = static_cast<uint64_t>(size) * count;
    const uint64_t left = static_cast<uint64_t>(fsize) - f->pos;
    if (want > left) want = left;
    const int got = romfs_read_by_index(f->index, buf, static_cast<UW>(want), static_cast<UW>(f->pos));
    if (got <= 0) return 0;
    f->pos += static_cast<UW>(got);
    return static_cast<UW>(got) / size;
}

int fs_seek(void *state, INT offset, int origin)
{
    if (!state) return -1;
    fstate *f = st(state);
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = static_cast<int64_t>(f->pos); break;
    case 2: base = romfs_get_size_by_index(f->index); break;
    default:
        ff_set_last_error(3, -3);
        return -1;
    }
    const int64_t to = base + offset;
    if (base < 0 || to < 0) {
        ff_set_last_error(3, -6);
        return -1;
    }
    f->pos = static_cast<uint64_t>(to);
    return 0;
}

UW fs_tell(void *state) { return state ? static_cast<UW>(st(state)->pos) : 0; }

int fs_eof(void *state)
{
    if (!state) return 1;
    const int size = romfs_get_size_by_index(st(state)->index);
    return size < 0 || st(state)->pos >= static_cast<uint64_t>(size) ? 1 : 0;
}

int fs_stat(const char *path, UW *size, UB *attr)
{
    if (!path) return -1;
    char name[PATH_MAX_LEN + 1];
    if (normalise(path, name) < 0) return -1;
    const int index = romfs_lookup(name);
    if (index >= 0) {
        if (size) *size = static_cast<UW>(romfs_get_size_by_index(index));
        if (attr) *attr = FF_ATTR_RDONLY;
        return 0;
    }
    // A directory of the image: reported so that listings and "cd" can tell it exists.
    const UW len = static_cast<UW>(strlen(path));
    if (!walk(path, len)) return -1;
    if (size) *size = 0;
    if (attr) *attr = FF_ATTR_RDONLY | FF_ATTR_DIR;
    return 0;
}

// The search's name pattern is kept in the kit's search state, which a ROMFS search never uses.
char *saved_pattern(ff_find *find) { return reinterpret_cast<char *>(find->kit.st_pattern); }
constexpr UW SAVED_PATTERN_SIZE = sizeof(PF_DTA::st_pattern);

bool name_matches(ff_find *find, const char *name)
{
    const char *pat = saved_pattern(find);
    if (find->romfs_mode == FIND_ALL) return true;
    if (find->romfs_mode == FIND_EXACT) return strcmp(pat, name) == 0;
    return romfs_impl::ere_match(pat, name) == 1;
}

// Visits the children from the saved node on; fills the record from the first match.
int find_from(ff_find *find)
{
    for (romfs_node *n = reinterpret_cast<romfs_node *>(static_cast<uintptr_t>(find->romfs_next)); n;
         n = n->sibling) {
        if (!name_matches(find, n->name)) continue;
        find->romfs_next = static_cast<UW>(reinterpret_cast<uintptr_t>(n->sibling));
        find->fs_type = FF_FS_ROMFS;
        find->time = 0;
        find->date = 0x21;   // 1 January 1980
        const bool file = n->type == ROMFS_NODE_FILE;
        find->size = file ? static_cast<uint64_t>(romfs_get_size_by_index(n->index)) : 0;
        find->attr = file ? FF_ATTR_RDONLY : FF_ATTR_RDONLY | FF_ATTR_DIR;
        strncpy(find->short_name.s, n->name, sizeof find->short_name.s - 1);
        find->short_name.s[sizeof find->short_name.s - 1] = 0;
        strncpy(find->long_name.s, n->name, sizeof find->long_name.s - 1);
        find->long_name.s[sizeof find->long_name.s - 1] = 0;
        return 0;
    }
    find->romfs_next = 0;
    ff_set_last_error(2, -1);
    return -1;
}

int fs_fsfirst(const char *pattern, UW, ff_find *find)
{
    if (!pattern || !find) return -1;
    const UW len = static_cast<UW>(strlen(pattern));
    UW cut = len;
    while (cut && !is_sep(pattern[cut - 1])) --cut;
    const char *name = pattern + cut;
    // "z:*.bin" has its directory part in the drive prefix
    if (cut == 0 && has_drive(pattern)) {
        cut = 2;
        name = pattern + 2;
    }
    if (strlen(name) > PATH_MAX_LEN) return -1;
    romfs_node *dir = walk(pattern, cut);
    if (!dir) {
        ff_set_last_error(2, -1);
        return -1;
    }
    char *re = saved_pattern(find);
    if (!strpbrk(name, "*?")) {
        find->romfs_mode = FIND_EXACT;
        strcpy(re, name);
    } else if (strcmp(name, "*") == 0 || strcmp(name, "*.*") == 0) {
        find->romfs_mode = FIND_ALL;
        re[0] = 0;
    } else {
        // "." "\.", "*" ".*", "?" ".", anchored at both ends
        UW k = 0;
        re[k++] = '^';
        for (const char *p = name; *p; ++p) {
            if (k + 4 > SAVED_PATTERN_SIZE) return -1;
            if (*p == '.') { re[k++] = '\\'; re[k++] = '.'; }
            else if (*p == '*') { re[k++] = '.'; re[k++] = '*'; }
            else if (*p == '?') re[k++] = '.';
            else re[k++] = *p;
        }
        re[k++] = '$';
        re[k] = 0;
        if (romfs_impl::ere_match(re, "") < 0) {
            ff_set_last_error(2, -1);
            return -1;
        }
        find->romfs_mode = FIND_RE;
    }
    find->romfs_next = static_cast<UW>(reinterpret_cast<uintptr_t>(dir->child));
    return find_from(find);
}

int fs_fsnext(ff_find *find)
{
    if (!find || !find->romfs_next) {
        if (find) ff_set_last_error(2, -1);
        return -1;
    }
    return find_from(find);
}

int fs_chdir(const char *path)
{
    if (!path || strlen(path) > PATH_MAX_LEN) return -1;
    romfs_node *n = walk(path, static_cast<UW>(strlen(path)));
    if (!n) return -1;
    romfs_impl::set_cwd(n);
    return 0;
}

int fs_getdev(ff_devinfo *info)
{
    if (!info || romfs_init() < 0) return -1;
    info->total_clusters = romfs_impl::total_blocks();
    info->free_clusters = 0;
    info->bps = romfs_impl::block_size();
    info->spc = 1;
    return 0;
}

constexpr ff_romfs_ops ops = {
    .open = fs_open,
    .close = fs_close,
    .read = fs_read,
    .seek = fs_seek,
    .tell = fs_tell,
    .eof = fs_eof,
    .stat = fs_stat,
    .fsfirst = fs_fsfirst,
    .fsnext = fs_fsnext,
    .chdir = fs_chdir,
    .getdev = fs_getdev,
};

int slot_status(scardmgr_status *s)
{
    if (!s) return -1;
    memset(s, 0, sizeof *s);
    // Asking loads the image when nothing has yet, so that Z: is reported present as soon as
    // its medium can be read.
    romfs_init();
    s->present = static_cast<UB>(romfs_is_initialized());
    s->media_flags = 1;
    strcpy(s->product, "ROMFS");
    s->write_protected = 1;
    s->fs_type = ROMFS_PART_TYPE;
    strcpy(s->clock, "N/A");   // no bus clock or serial number to report
    return 0;
}

}  // namespace

extern "C" {

int romfs_pre_init(void)
{
    T_CMTX m = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&m);
    if (id < 0) {
        log_printf("%s failed!!", "romfs_pre_init");
        return -1;
    }
    romfs_impl::set_mutex(static_cast<ID>(id));
    ff_romfs_register(&ops);
    return 1;
}

int romfs_register_slot(void)
{
    memset(&slot_drv, 0, sizeof slot_drv);
    strcpy(slot_drv.name, "ROMFS");
    slot_drv.status = slot_status;
    const int r = scardmgr_register_slot(ROMFS_SLOT, &slot_drv);
    // The image is loaded now when its medium is there, so that the card task finds Z: ready;
    // otherwise the first use tries again.
    romfs_init();
    return r;
}

}  // extern "C"
