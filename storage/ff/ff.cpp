// The file API: drive records, handle slots, path resolution and the dispatch of every call to
// the FAT kit or the ROMFS reader.
//
// Every path handed to the kit is absolute ("d:\..."): the kit keeps a current directory per
// task, the file API one for the whole system, so relative paths are completed here from the
// current drive's directory before the kit sees them.

#include <string.h>

#include "core/byteorder.h"
#include "ff_local.h"
#include "storage/fsutil.h"
#include "storage/storage.h"
#include <core/hooks.h>
#include <core/print.h>


namespace ffi {

// Indexed by drive number, 0 for "a". Bit 0 of flags marks the current drive, and cwd and wcwd
// hold the same directory as bytes and as UTF-16.
ff_drive g_drives[FF_DRIVES];
// A slot is free exactly when its fs_type is 0; clearing the record is what releases it.
ff_file g_files[FF_MAX_FILES];
// Path mode by task id: 0 for byte strings, 1 for UTF-16, other values to detect it from each
// path. The table goes by id, so a new task that takes over an id starts with the mode left there.
UB g_code_mode[FF_TASKS];
INT g_last_kind, g_last_code;
// Type of the drive ff_get_fs_type looked at last. ff_get_errnum picks its source by it.
UW g_cur_type;
ID g_handle_mtx;
const ff_romfs_ops *g_romfs;
int g_active_slot_plus1;   // 0: not set (reads as -1)

// Falls back to byte strings outside task context and for ids beyond the table.
int caller_mode()
{
    if (sns_ctx()) return 0;
    ID id = 0;
    if (get_tid(&id) != E_OK || id < 0 || id >= FF_TASKS) return 0;
    return g_code_mode[id] & 3;
}

// Gives 0 to 25, so "C" and "c" are both 2. The result may still exceed the number of drives;
// ff_get_fs_type makes that check for paths that go through served_type.
int letter_index(int c)
{
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c < 'a' || c > 'z') return -1;
    return c - 'a';
}

// Answers drive 0 when no drive is marked, which is the state before ff_init.
int cur_drive()
{
    for (int i = 0; i < FF_DRIVES; i++)
        if (g_drives[i].flags & 1u) return i;
    return 0;
}

// Units above 0xFF become "_", so the byte copy can lose characters but keeps every position:
// index i means the same place in both strings. cap counts the terminator and must be at least 1.
void narrow(char *dst, const UH *src, UW cap)
{
    UW i = 0;
    for (; src[i] && i + 1 < cap; i++) dst[i] = src[i] > 0xFF ? '_' : char(src[i]);
    dst[i] = 0;
}

namespace {

// Completes a path in either character width. With the directory "a:\DCIM\", the path "x.jpg"
// becomes "a:\DCIM\x.jpg" and "\x.jpg" becomes "a:\x.jpg"; one that has a drive letter is copied
// as it stands. The result must fit cap with its terminator, and drive is set only on success.
template <class C> int build(const C *path, const C *cwd, C *out, UW cap, int *drive)
{
    UW n = slen(path);
    int d;
    if (n >= 2 && path[1] == C(':')) {
        d = letter_index(path[0]);
        if (d < 0) return FF_ERR_INTERNAL;
        if (n + 1 > cap) return FF_ERR_INTERNAL;
        scopy(out, path);
    } else {
        d = letter_index(cwd[0]);
        if (d < 0) return FF_ERR_INTERNAL;
        if (path[0] == C('\\') || path[0] == C('/')) {
            // Three more units than the path: the drive letter, the colon and the terminator.
            if (n + 3 > cap) return FF_ERR_INTERNAL;
            out[0] = cwd[0];
            out[1] = C(':');
            scopy(out + 2, path);
        } else {
            // No separator is put between the two parts, so every stored directory has to end with
            // a backslash; ff_init, ff_set_cwd and normalise_dir see to that.
            UW c = slen(cwd);
            if (c + n + 1 > cap) return FF_ERR_INTERNAL;
            scopy(out, cwd);
            scopy(out + c, path);
        }
    }
    *drive = d;
    return 0;
}

}  // namespace

// Null and empty paths are parameter errors. A UTF-16 path fills both p->w and p->n, a byte path
// only p->n, so p->w may be read only when p->wide is set.
int resolve(const char *path, fpath *p)
{
    if (!path) return FF_ERR_PARAM;
    p->wide = ff_path_is_wide(path);
    const ff_drive &cd = g_drives[cur_drive()];
    if (p->wide) {
        const UH *w = reinterpret_cast<const UH *>(path);
        if (!w[0]) return FF_ERR_PARAM;
        int r = build(w, cd.wcwd, p->w, FF_PATH_LEN, &p->drive);
        if (r < 0) return r;
        // The ROMFS reader and the search-cache lookup take byte paths, so a wide path needs this
        // copy as well.
        narrow(p->n, p->w, FF_PATH_LEN);
    } else {
        if (!path[0]) return FF_ERR_PARAM;
        int r = build(path, cd.cwd, p->n, FF_PATH_LEN, &p->drive);
        if (r < 0) return r;
    }
    return 0;
}

// Returns the type for drives the kit or the ROMFS reader handles. UDF, remote and unrecognised
// drives end as FF_ERR_FSTYPE, and card manager errors pass through.
int served_type(int drive)
{
    int t = ff_get_fs_type(drive);
    if (t < 0) return t;
    if (t != FF_FS_PRFILE2 && t != FF_FS_ROMFS) return FF_ERR_FSTYPE;
    return t;
}

// The usual entry for calls that take a path: a negative result is an error to return, anything
// else is the file system type to dispatch on.
int resolve_served(const char *path, fpath *p)
{
    int r = resolve(path, p);
    if (r < 0) return r;
    return served_type(p->drive);
}

// The two paths of a move, divide or combine, the first on a FAT drive: 0, -1 when the first
// is on a drive of another kind, or the failure to resolve either.
static int resolve_fat_pair(const char *a, const char *b, fpath *p, fpath *q)
{
    const int t = resolve_served(a, p);
    if (t < 0) return t;
    if (t != FF_FS_PRFILE2) return -1;
    return resolve(b, q);
}

// Checks a caller's handle before it is used: the address must lie inside g_files, fall exactly on
// a slot's start and name a slot in use. The test is done on integers because ordering pointers to
// unrelated objects is not defined in C++. A null or closed handle gives null.
ff_file *slot_of(ff_file *f)
{
    if (!f) return nullptr;
    uintptr_t a = reinterpret_cast<uintptr_t>(f), b = reinterpret_cast<uintptr_t>(g_files);
    if (a < b || a >= b + sizeof g_files || (a - b) % sizeof(ff_file)) return nullptr;
    return f->fs_type ? f : nullptr;
}

// Stores the directory with a lower-case drive letter and rebuilds the UTF-16 copy from the bytes.
// Text too long is cut without an error, so callers check the length first.
void set_cwd(int drive, const char *n)
{
    ff_drive &d = g_drives[drive];
    UW len = UW(strlen(n));
    if (len > FF_CWD_LEN - 1) len = FF_CWD_LEN - 1;
    memcpy(d.cwd, n, len);
    d.cwd[len] = 0;
    if (d.cwd[0] >= 'A' && d.cwd[0] <= 'Z') d.cwd[0] = char(d.cwd[0] + 'a' - 'A');
    ff_widen(d.wcwd, d.cwd);
}

}  // namespace ffi

using namespace ffi;

// ---- start-up, drives, types ------------------------------------------------------------------

extern "C" const char ff_fs_name[] = "Zelvarine_file_system";

namespace {
// The file API as the layers below it reach it (core/hooks.h).
const core_file_ops g_core_files = {
    .open = ff_fopen,
    .close = ff_fclose,
    .read = ff_fread,
    .write = ff_fwrite,
    .seek = ff_fseek,
};
}  // namespace

// Puts every drive at its root, makes drive 0 current and empties all slots without closing what
// they held. It may run again: the handle mutex is created once and kept.
extern "C" int ff_init(void)
{
    core_set_file_ops(&g_core_files);
    // Has to come before the loop, which fills in the directories this would wipe.
    memset(g_drives, 0, sizeof g_drives);
    memset(g_files, 0, sizeof g_files);
    for (int i = 0; i < FF_DRIVES; i++) {
        char root[4] = {char('a' + i), ':', '\\', 0};
        set_cwd(i, root);
    }
    g_drives[0].flags = 1;
    g_last_kind = g_last_code = 0;
    pf_set_config(nullptr, ff_fs_name, 0, 0);
    // If creation fails the id stays 0, and ff_fopen then searches the slots without a lock.
    if (!g_handle_mtx) {
        T_CMTX c{};
        c.mtxatr = TA_TFIFO;
        ER_ID id = acre_mtx(&c);
        if (id > 0) g_handle_mtx = id;
    }
    return 0;
}

// Asks the card manager on each call, so a changed card is seen at the next path call. A drive
// flagged remote is reported as such whatever its partition type says.
extern "C" int ff_get_fs_type(int drive)
{
    if (drive < 0 || drive >= FF_DRIVES) return FF_ERR_INTERNAL;
    scardmgr_status st;
    int r = scardmgr_get_status(drive, &st);
    if (r < 0) return r;
    int t;
    if (st.remote == 1) {
        t = FF_FS_REMOTE;
    } else {
        switch (st.fs_type) {
        case 0x01: case 0x04: case 0x05: case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E:
        case 0x0F:
            t = FF_FS_PRFILE2;
            break;
        case 0x8B: t = FF_FS_UDF; break;
        case 0x8C: t = FF_FS_ROMFS; break;
        case 0x8D: t = FF_FS_REMOTE; break;
        default: t = FF_FS_NONE; break;
        }
    }
    // The lookup leaves two traces, on the drive and in g_cur_type. Calls that work on an open
    // handle do not come through here, so ff_get_errnum follows the last drive looked up, not the
    // last file used.
    g_drives[drive].fs_type = UW(t);
    g_cur_type = UW(t);
    return t;
}

extern "C" int ff_get_cur_drive(void) { return cur_drive(); }

extern "C" int ff_set_cur_drive(int drive)
{
    if (drive < 0 || drive >= FF_DRIVES) return FF_ERR_PARAM;
    // Clearing every mark first keeps exactly one drive current, which cur_drive relies on as it
    // returns the first it finds.
    for (int i = 0; i < FF_DRIVES; i++) g_drives[i].flags &= ~1u;
    g_drives[drive].flags |= 1u;
    return 0;
}

// Copies the whole stored array, not just the string, so the buffer must have room for all of it
// in the width of the caller's mode. Only mode 1 gets UTF-16; the detecting mode gets bytes.
extern "C" int ff_get_cwd(void *buf)
{
    if (!buf) return FF_ERR_PARAM;
    const ff_drive &d = g_drives[cur_drive()];
    if (caller_mode() == 1)
        memcpy(buf, d.wcwd, sizeof d.wcwd);
    else
        memcpy(buf, d.cwd, sizeof d.cwd);
    return 0;
}

// Changes only the current drive's record. Unlike ff_chdir it neither asks the file system whether
// the directory exists nor removes "." and ".." parts.
extern "C" int ff_set_cwd(const void *cwd)
{
    if (!cwd) return FF_ERR_PARAM;
    char n[FF_CWD_LEN + 1];
    if (caller_mode() == 1) {
        const UH *w = static_cast<const UH *>(cwd);
        if (ff_wstrlen(w) > FF_CWD_LEN - 1) return FF_ERR_INTERNAL;
        narrow(n, w, sizeof n);
    } else {
        const char *s = static_cast<const char *>(cwd);
        if (strlen(s) > FF_CWD_LEN - 1) return FF_ERR_INTERNAL;
        strcpy(n, s);
    }
    UW len = UW(strlen(n));
    if (len < 2 || n[1] != ':' || letter_index(n[0]) < 0) return FF_ERR_INTERNAL;
    // Adds the closing backslash that path completion depends on: "a:\DCIM" is stored as
    // "a:\DCIM\". A name that would no longer fit with it is refused rather than cut.
    if (n[len - 1] != '\\') {
        if (len + 1 > FF_CWD_LEN - 1) return FF_ERR_INTERNAL;
        n[len] = '\\';
        n[len + 1] = 0;
    }
    set_cwd(cur_drive(), n);
    return 0;
}

extern "C" int ff_drive_has_open_files(int drive)
{
    for (const ff_file &f : g_files)
        if (f.fs_type && f.drive == drive) return 1;
    return 0;
}

// Only forgets the slots: nothing is closed or flushed in the kit, and pointers the callers still
// hold stop passing slot_of.
extern "C" int ff_drop_drive_handles(int drive)
{
    for (ff_file &f : g_files)
        if (f.fs_type && f.drive == drive) memset(&f, 0, sizeof f);
    return 0;
}

extern "C" int mw_get_active_slot(void) { return g_active_slot_plus1 - 1; }
extern "C" void mw_set_active_slot(int slot) { g_active_slot_plus1 = slot + 1; }

// Keeps the pointer, not a copy, so the table must stay valid while registered. Null takes the
// reader away again; each use in this file tests for it.
extern "C" int ff_romfs_register(const ff_romfs_ops *ops)
{
    g_romfs = ops;
    return 0;
}

// ---- files ------------------------------------------------------------------------------------

extern "C" ff_file *ff_fopen(const char *path, const char *mode)
{
    // Opening has two stages: a slot is claimed under the mutex, then the file is opened without
    // it. Any failure, from a bad path to a full table, gives null.
    if (!path || !mode || !mode[0]) return nullptr;
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return nullptr;
    // the slot search is the only shared step; the open itself may take long
    bool lock = g_handle_mtx && !sns_ctx();
    // Outside task context a wait for the mutex is not possible, so the lock is left out there.
    if (lock) loc_mtx(g_handle_mtx);
    ff_file *f = nullptr;
    for (ff_file &s : g_files)
        if (!s.fs_type) {
            f = &s;
            // Setting fs_type inside the lock is what reserves the slot: another task's search
            // passes over it even though the file is not open yet.
            memset(f, 0, sizeof *f);
            f->drive = p.drive;
            f->fs_type = t;
            break;
        }
    if (lock) unl_mtx(g_handle_mtx);
    if (!f) return nullptr;
    bool ok;
    if (t == FF_FS_PRFILE2) {
        f->u.kit = p.wide ? pf_wfopen(p.w, mode) : pf_fopen(p.n, mode);
        ok = f->u.kit != nullptr;
    } else {
        // The reader keeps its state for the file inside the slot itself, and gets the byte form
        // of the path.
        ok = g_romfs && g_romfs->open(f->u.bytes, p.n, mode) == 0;
    }
    if (!ok) {
        // Gives back the slot claimed above; otherwise each failed open would use one up for good.
        memset(f, 0, sizeof *f);
        return nullptr;
    }
    return f;
}

extern "C" int ff_fclose(ff_file *f)
{
    // The slot is released whether or not the close succeeds, so a failed close cannot be tried
    // again with the same handle.
    f = slot_of(f);
    if (!f) return FF_ERR_PARAM;
    int r;
    if (f->fs_type == FF_FS_PRFILE2) {
        // the handle's record belongs to the kit once it is closed: read its mode first
        UW mode = f->u.kit->open_mode;
        r = pf_fclose(f->u.kit);
        // In this mode the drive is synced after each file that was open for writing or appending;
        // closing a file opened only for reading skips it.
        if (g_drives[f->drive].write_mode == FF_WRITE_MODE_SYNC_ON_CLOSE &&
            (mode & (PF_OPEN_WRITE | PF_OPEN_APPEND)))
            pf_sync(char('a' + f->drive), 1);
    } else if (f->fs_type == FF_FS_ROMFS) {
        r = g_romfs ? g_romfs->close(f->u.bytes) : FF_ERR_ROMFS;
    } else {
        r = FF_ERR_FSTYPE;
    }
    memset(f, 0, sizeof *f);
    return r;
}

extern "C" UW ff_fread(void *buf, UW size, UW count, ff_file *f)
{
    // A bad handle, a null buffer and a missing reader all give 0, the same as nothing read.
    f = slot_of(f);
    if (!buf || !f) return 0;
    if (f->fs_type == FF_FS_PRFILE2) return pf_fread(buf, size, count, f->u.kit);
    if (f->fs_type == FF_FS_ROMFS && g_romfs) return g_romfs->read(f->u.bytes, buf, size, count);
    return 0;
}

extern "C" UW ff_fwrite(const void *buf, UW size, UW count, ff_file *f)
{
    f = slot_of(f);
    if (!buf || !f) return 0;
    io_adj_defer_fwrite(f->drive);
    if (f->fs_type == FF_FS_PRFILE2) return pf_fwrite(buf, size, count, f->u.kit);
    return 0;
}

// On exFAT, partition type 7, the kit takes the 64-bit offset in one call. Other FAT volumes are
// reached in 32-bit steps, and ROMFS files use the reader's own seek.
extern "C" int ff_fseek(ff_file *f, int64_t offset, int origin)
{
    f = slot_of(f);
    if (!f) return FF_ERR_PARAM;
    if (f->fs_type == FF_FS_ROMFS)
        return g_romfs ? g_romfs->seek(f->u.bytes, INT(offset), origin) : FF_ERR_ROMFS;
    if (f->fs_type != FF_FS_PRFILE2) return FF_ERR_FSTYPE;
    scardmgr_status st;
    if (scardmgr_get_status(f->drive, &st) < 0) {
        log_printf("ff_seek failed");
        return FF_ERR_INTERNAL;
    }
    if (st.fs_type == 7) return pf_fseek64(f->u.kit, offset, origin);
    // the FAT kit's seek takes 32-bit offsets: walk in steps of at most 0x7FFFFFFF
    const int64_t step = 0x7FFFFFFF;
    int64_t rest = offset;
    int o = origin;
    // For 5000000000 from the start, two steps of 2147483647 leave 705032706 for the call after
    // the loop. A failed step returns at once, and the steps before it are not undone.
    while (rest > step || rest < -step) {
        int32_t s = rest > 0 ? int32_t(step) : -int32_t(step);
        int r = pf_fseek(f->u.kit, s, o);
        if (r < 0) {
            log_printf("ff_seek failed");
            return r;
        }
        rest -= s;
        // Later steps count from the current position; with the caller's origin they would start
        // over and lose the distance already covered.
        o = 1;
    }
    int r = pf_fseek(f->u.kit, int32_t(rest), o);
    if (r < 0) log_printf("ff_seek failed");
    return r;
}

// The kit keeps the position in two 32-bit halves. The upper one is widened before the shift: high
// 1 and low 0x10 give 0x100000010. Errors come back as negative numbers in the same result.
extern "C" int64_t ff_ftell(ff_file *f)
{
    f = slot_of(f);
    if (!f) return FF_ERR_PARAM;
    if (f->fs_type == FF_FS_PRFILE2)
        return int64_t((uint64_t(f->u.kit->position_high) << 32) | f->u.kit->position);
    if (f->fs_type == FF_FS_ROMFS && g_romfs) return g_romfs->tell(f->u.bytes);
    return FF_ERR_FSTYPE;
}

// Three kinds of answer: 0 before the end, non-zero at it, negative for a bad handle. Callers that
// need to tell the last two apart must test the sign.
extern "C" int ff_feof(ff_file *f)
{
    f = slot_of(f);
    if (!f) return FF_ERR_PARAM;
    if (f->fs_type == FF_FS_PRFILE2) return pf_feof(f->u.kit);
    if (f->fs_type == FF_FS_ROMFS && g_romfs) return g_romfs->eof(f->u.bytes);
    return FF_ERR_FSTYPE;
}

// Returns 0 to 255 for a byte, so 0xFF is never mistaken for an error; -1 stands for the end or a
// bad handle and -2 for a failed read.
extern "C" int ff_fgetc(ff_file *f)
{
    if (ff_feof(f) != 0) return -1;
    UB c;
    if (ff_fread(&c, 1, 1, f) != 1) return -2;
    return c;
}

extern "C" int ff_fputc(int c, ff_file *f)
{
    // the end test catches a dead handle (writing at the end of a file is the normal case)
    if (ff_feof(f) < 0) return -1;
    UB b = UB(c);
    if (ff_fwrite(&b, 1, 1, f) != 1) return -2;
    return c & 0xFF;
}

extern "C" int ff_fputs(const char *s, ff_file *f)
{
    if (!s) return -1;
    UW n = UW(strlen(s));
    // A string of one character returns that character's code, "A" giving 65, where longer ones
    // return 0. Success is therefore any result that is not negative.
    if (n == 1) return ff_fputc(UB(s[0]), f);
    return ff_fwrite(s, 1, n, f) == n ? 0 : -1;
}

// Reads up to size - 1 bytes and keeps the newline: with size 4, "abcdef" gives "abc" and the rest
// stays for the next call. Bytes read before an error are still returned; null means none were
// read.
extern "C" char *ff_fgets(char *buf, int size, ff_file *f)
{
    if (!buf || size < 1) return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = ff_fgetc(f);
        if (c < 0) break;
        buf[n++] = char(c);
        if (c == '\n') break;
    }
    buf[n] = 0;
    return n ? buf : nullptr;
}

extern "C" int ff_fsync(ff_file *f)
{
    f = slot_of(f);
    if (!f) return FF_ERR_PARAM;
    if (f->fs_type == FF_FS_PRFILE2) return pf_fflush(f->u.kit);
    return -1;
}

// Derives the common fields from st->kit, so the kit's record must be filled first.
static void fill_stat(ff_stat *st)
{
    st->fs_type = FF_FS_PRFILE2;
    st->size = (uint64_t(st->kit.size_high) << 32) | st->kit.size;
    st->date = st->kit.mdate;
    st->time = st->kit.mtime;
    st->attr = st->kit.attr;
}

extern "C" int ff_fstat_by_handle(ff_file *f, ff_stat *st)
{
    f = slot_of(f);
    if (!f || !st) return FF_ERR_PARAM;
    if (f->fs_type != FF_FS_PRFILE2) return FF_ERR_PARAM;
    memset(st, 0, sizeof *st);
    int r = pf_fstat_handle(f->u.kit, &st->kit);
    if (r == 0) fill_stat(st);
    return r;
}

// Returns the bytes granted in total, which may be fewer than asked. An error code comes back only
// when nothing was granted, so a caller has to compare the result with its request.
extern "C" int64_t ff_fappend(ff_file *f, uint64_t size)
{
    f = slot_of(f);
    if (!f) return FF_ERR_PARAM;
    if (f->fs_type != FF_FS_PRFILE2) return -1;
    PRI saved;
    // The raised priority and the hook set next are undone at the end, so the loop leaves by break
    // and never by return.
    int raised = fs_fappend_prio_raise(&saved);
    // the kit's own free-cluster count scans the FAT through its cache: the direct scan is faster
    pf_set_free_cluster_hook(fs_fast_ecn, nullptr);
    int64_t granted = 0;
    int r = 0;
    // the kit grants at most a 32-bit amount per call
    while (size) {
        // Requests of at most 1 GiB keep each grant within the kit's signed 32-bit result. 2.5 GiB
        // is asked for as 1, 1 and 0.5 GiB, and a grant smaller than its request ends the loop.
        UW ask = size > 0x40000000u ? 0x40000000u : UW(size);
        PF_S32 g = pf_fappend(f->u.kit, ask);
        if (g < 0) {
            r = g;
            break;
        }
        granted += g;
        if (UW(g) < ask) break;
        size -= ask;
    }
    // The hook stays in place when the fast scan is switched on generally; it is removed only if
    // it was set just for this call.
    if (!fs_get_fast_ecn()) pf_set_free_cluster_hook(nullptr, nullptr);
    if (raised == 0) fs_fappend_prio_restore(saved);
    return r < 0 && !granted ? r : granted;
}

extern "C" int ff_fsetclstlink(ff_file *f, UW mode, PF_CLUSTER_LINK *link)
{
    f = slot_of(f);
    if (!f) return FF_ERR_PARAM;
    if (f->fs_type != FF_FS_PRFILE2) return -1;
    return pf_fsetclstlink(f->u.kit, mode, link);
}

// ---- names and directories ------------------------------------------------------------------

#define KIT(p, fn, ...) ((p).wide ? pf_w##fn((p).w, ##__VA_ARGS__) : pf_##fn((p).n, ##__VA_ARGS__))

// KIT calls the kit's UTF-16 or byte function according to how the path was resolved. Here and in
// the calls built the same way, a ROMFS drive gives -1.
extern "C" int ff_remove(const char *path)
{
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return t;
    return t == FF_FS_PRFILE2 ? KIT(p, remove) : -1;
}

extern "C" int ff_mkdir(const char *path)
{
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return t;
    return t == FF_FS_PRFILE2 ? KIT(p, mkdir) : -1;
}

extern "C" int ff_rmdir(const char *path)
{
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return t;
    return t == FF_FS_PRFILE2 ? KIT(p, rmdir) : -1;
}

// In UTF-16 one whole unit must be zero. A test of the first byte alone would take a name starting
// with 0x0100 for empty on a little-endian machine.
static bool empty_path(const char *s)
{
    if (!s) return true;
    if (ff_path_is_wide(s)) return reinterpret_cast<const UH *>(s)[0] == 0;
    return s[0] == 0;
}

// Reads the string in the width found for the old path. A colon counts as well, since "b:x" names
// another drive.
static bool has_sep(const fpath &p, const char *s)
{
    if (p.wide) {
        for (const UH *w = reinterpret_cast<const UH *>(s); *w; w++)
            if (*w == '\\' || *w == '/' || *w == ':') return true;
        return false;
    }
    return strpbrk(s, "\\/:") != nullptr;
}

// Given "a:\x\1.txt", the new name "2.txt" is a rename inside "a:\x", while "\y\2.txt" is resolved
// and becomes a move. The bare name must not be resolved: it would be completed from the current
// directory and the file would leave its folder.
extern "C" int ff_rename(const char *path, const char *new_path)
{
    if (empty_path(path) || empty_path(new_path)) return FF_ERR_PARAM;
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return t;
    if (t != FF_FS_PRFILE2) return -1;
    // a bare new name stays in the same directory; a path may name another one
    if (!has_sep(p, new_path))
        return p.wide ? pf_wrename(p.w, reinterpret_cast<const UH *>(new_path)) : pf_rename(p.n, new_path);
    fpath q;
    int r = resolve(new_path, &q);
    if (r < 0) return r;
    return p.wide ? pf_wmove(p.w, q.w) : pf_move(p.n, q.n);
}

// Differs from ff_rename for a bare new name: here it is completed from the current directory, so
// the file lands there and not beside the old one.
extern "C" int ff_move(const char *path, const char *new_path)
{
    if (empty_path(path) || empty_path(new_path)) return FF_ERR_PARAM;
    fpath p, q;
    const int r = resolve_fat_pair(path, new_path, &p, &q);
    if (r < 0) return r;
    return p.wide ? pf_wmove(p.w, q.w) : pf_move(p.n, q.n);
}

// Cuts "." and ".." components out of an absolute directory path "d:\a\..\b" in place and
// ends it with a backslash.
template <class C> static void normalise_dir(C *s)
{
    // With one kind of separator left, the scan below only has to look for backslashes.
    for (C *c = s; *c; c++)
        if (*c == C('/')) *c = C('\\');
    C out[FF_PATH_LEN + 1];
    // The output never shrinks below the three units of "d:\", so ".." at the root removes
    // nothing. The caller makes sure the input has at least those three.
    UW o = 3;
    memcpy(out, s, 3 * sizeof(C));   // "d:\"
    const C *c = s + 3;
    // Each kept part is written with a backslash after it, and empty parts from doubled separators
    // drop out. "a:\x\.\..\y" grows to "a:\x\", ignores ".", falls back to "a:\" at ".." and ends
    // as "a:\y\".
    while (*c) {
        UW n = 0;
        while (c[n] && c[n] != C('\\')) n++;
        bool sep = c[n] != 0;
        if (n == 0 || (n == 1 && c[0] == C('.'))) {
        } else if (n == 2 && c[0] == C('.') && c[1] == C('.')) {
            if (o > 3) {
                // Steps over the backslash that ends the last part, then back to the one before
                // it.
                o--;
                while (o > 3 && out[o - 1] != C('\\')) o--;
            }
        } else {
            memcpy(out + o, c, n * sizeof(C));
            o += n;
            out[o++] = C('\\');
        }
        c += n + (sep ? 1 : 0);
    }
    out[o] = 0;
    memcpy(s, out, (o + 1) * sizeof(C));
}

// Nothing is stored until the file system has accepted the directory, so a failure leaves drive
// and directory as they were. Success also makes the path's drive the current one.
extern "C" int ff_chdir(const char *path)
{
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return t;
    if (p.n[1] != ':') return FF_ERR_INTERNAL;
    if (p.n[2] == 0) {   // "d:" alone is the drive's root
        p.n[2] = '\\';
        p.n[3] = 0;
        p.w[2] = '\\';
        p.w[3] = 0;
    }
    if (p.n[2] != '\\' && p.n[2] != '/') return FF_ERR_INTERNAL;
    normalise_dir(p.n);
    if (p.wide) normalise_dir(p.w);
    // A stored directory has a limit of its own; without this test set_cwd would cut the name and
    // later paths would resolve to a wrong place.
    if (strlen(p.n) > FF_CWD_LEN - 1) return FF_ERR_INTERNAL;
    int r;
    if (t == FF_FS_ROMFS)
        r = g_romfs && g_romfs->chdir ? g_romfs->chdir(p.n) : FF_ERR_ROMFS;
    else   // the kit checks that the directory exists
        r = p.wide ? pf_wchdir(p.w) : pf_chdir(p.n);
    if (r < 0) return r;
    ff_set_cur_drive(p.drive);
    set_cwd(p.drive, p.n);
    // Must follow set_cwd, which rebuilds the UTF-16 copy from bytes in which characters above
    // 0xFF are already "_". This puts the real name back.
    if (p.wide) ff_wstrncpy(g_drives[p.drive].wcwd, p.w, FF_CWD_LEN);
    return 0;
}

extern "C" int ff_fstat(const char *path, ff_stat *st)
{
    if (!st) return FF_ERR_PARAM;
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return t;
    // Fields a file system does not supply stay 0; for ROMFS that includes date and time.
    memset(st, 0, sizeof *st);
    if (t == FF_FS_ROMFS) {
        if (!g_romfs) return FF_ERR_ROMFS;
        UW size = 0;
        UB attr = 0;
        int r = g_romfs->stat(p.n, &size, &attr);
        if (r < 0) return r;
        st->fs_type = FF_FS_ROMFS;
        st->size = size;
        st->attr = attr;
        return 0;
    }
    int r = KIT(p, fstat, &st->kit);
    if (r == 0) fill_stat(st);
    return r;
}

// Copies the kit's entry into the record's normalised part, names in the caller's mode.
static void fill_find(ff_find *f)
{
    f->fs_type = FF_FS_PRFILE2;
    f->time = f->kit.mtime;
    f->date = f->kit.mdate;
    f->size = (uint64_t(f->kit.size_high) << 32) | f->kit.size;
    f->attr = f->kit.attr;
    if (caller_mode() == 1) {
        // 13 units hold an 8.3 name: eight, the dot, three and the terminator.
        ff_wstrncpy(f->short_name.w, f->kit.short_name_w, 13);
        ff_wstrncpy(f->long_name.w, f->kit.long_name_w, PF_MAX_NAME + 1);
    } else {
        memset(&f->short_name, 0, sizeof f->short_name);
        memset(&f->long_name, 0, sizeof f->long_name);
        strcpy(f->short_name.s, f->kit.short_name);
        strcpy(f->long_name.s, f->kit.long_name);
    }
}

extern "C" int ff_fsfirst(const char *pattern, UW mask, ff_find *find)
{
    if (!find) return FF_ERR_PARAM;
    memset(find, 0, sizeof *find);
    fpath p;
    int t = resolve_served(pattern, &p);
    if (t < 0) return t;
    // The lookup answers -2 when it has nothing to say, and only then is the file system searched.
    // Any other value is the final result.
    int c = fs_sc_lookup_first(p.n, mask, find);
    if (c != -2) return c;
    if (t == FF_FS_ROMFS) {
        if (!g_romfs) return FF_ERR_ROMFS;
        int r = g_romfs->fsfirst(p.n, mask, find);
        // ff_fsnext gets no path, so it relies on this mark in the record to know who continues
        // the search.
        if (r == 0) find->fs_type = FF_FS_ROMFS;
        return r;
    }
    int r = KIT(p, fsfirst, mask, &find->kit);
    if (r == 0) fill_find(find);
    return r;
}

extern "C" int ff_fsnext(ff_find *find)
{
    if (!find) return FF_ERR_PARAM;
    int c = fs_sc_lookup_next(find);
    if (c != -2) return c;
    if (find->fs_type == FF_FS_ROMFS) return g_romfs ? g_romfs->fsnext(find) : FF_ERR_ROMFS;
    if (find->fs_type != FF_FS_PRFILE2) return FF_ERR_FSTYPE;
    int r = pf_fsnext(&find->kit);
    if (r == 0) fill_find(find);
    return r;
}

extern "C" int ff_chmod(const char *path, UW attr)
{
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return t;
    return t == FF_FS_PRFILE2 ? KIT(p, chmod, attr) : -1;
}

extern "C" int ff_chmod_dir(const char *path, UW attr)
{
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return t;
    return t == FF_FS_PRFILE2 ? KIT(p, chdmod, attr) : -1;
}

// Works from the search record, without resolving a path, and refreshes the common attribute so
// that it agrees with the kit's part.
extern "C" int ff_chmod_found(ff_find *find, UW op, UW value)
{
    if (!find) return FF_ERR_PARAM;
    if (find->fs_type != FF_FS_PRFILE2) return -1;
    int r = pf_fchmod_found(&find->kit, op, value);
    if (r == 0) find->attr = find->kit.attr;
    return r;
}

extern "C" int ff_chmod_matching(const char *dir, const char *pattern, UW mask, UW op, UW *count)
{
    // Zeroed before the checks, so an early refusal leaves a defined count. After the kit has run,
    // its number is passed on even if it reports an error.
    if (count) *count = 0;
    if (empty_path(pattern)) return FF_ERR_PARAM;
    fpath p;
    int t = resolve_served(dir, &p);
    if (t < 0) return t;
    if (t != FF_FS_PRFILE2) return FF_ERR_PARAM;
    PF_U32 n = 0;
    // The width found for the directory also decides how the pattern is read, so both must come in
    // the same form.
    int r = p.wide ? pf_wchmod_matching(p.w, reinterpret_cast<const UH *>(pattern), mask, op, &n)
                   : pf_chmod_matching(p.n, pattern, mask, op, &n);
    if (count) *count = n;
    return r;
}

extern "C" int ff_chmod_pattern(const char *dir, const char *pattern, UW mask, UW op, UW *count)
{
    return ff_chmod_matching(dir, pattern, mask, op, count);
}

extern "C" int ff_cleandir(const char *dir, const char *pattern, UW mode, UW *count)
{
    if (count) *count = 0;
    if (empty_path(pattern)) return FF_ERR_PARAM;
    fpath p;
    int t = resolve_served(dir, &p);
    if (t < 0) return t;
    if (t != FF_FS_PRFILE2) return -1;
    PF_U32 n = 0;
    int r = p.wide ? pf_wcleandir(p.w, reinterpret_cast<const UH *>(pattern), mode, &n)
                   : pf_cleandir(p.n, pattern, mode, &n);
    if (count) *count = n;
    return r;
}

extern "C" int ff_deletedir(const char *path)
{
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return t;
    return t == FF_FS_PRFILE2 ? KIT(p, deletedir) : -1;
}

extern "C" int ff_cinsert(const char *path, UW offset, UW count)
{
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return t;
    return t == FF_FS_PRFILE2 ? KIT(p, cinsert, offset, count) : -1;
}

extern "C" int ff_cdelete(const char *path, UW start, UW count)
{
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return t;
    return t == FF_FS_PRFILE2 ? KIT(p, cdelete, start, count) : -1;
}

extern "C" int ff_divide(const char *path, const char *new_path, UW offset)
{
    fpath p, q;
    const int r = resolve_fat_pair(path, new_path, &p, &q);
    if (r < 0) return r;
    return p.wide ? pf_wdivide(p.w, q.w, offset) : pf_divide(p.n, q.n, offset);
}

extern "C" int ff_combine(const char *path1, const char *path2)
{
    fpath p, q;
    const int r = resolve_fat_pair(path1, path2, &p, &q);
    if (r < 0) return r;
    return p.wide ? pf_wcombine(p.w, q.w) : pf_combine(p.n, q.n);
}

// Makes a directory and adds clusters for the expected entries, returning how many were added. If
// a later step fails, the directory itself remains.
extern "C" int ff_mkdir_prealloc(const char *path, UW entries, UW name_len)
{
    fpath p;
    int t = resolve_served(path, &p);
    if (t < 0) return t;
    if (t != FF_FS_PRFILE2) return FF_ERR_PARAM;
    int r = KIT(p, mkdir);
    if (r < 0) return r;
    PF_DEVINFO dev;
    r = pf_getdev(p.n[0], &dev);
    if (r < 0) return r;
    UW per_entry = 32;
    // A long name takes 2 bytes per character, rounded up to 16. For 20 characters that is 48, or
    // 80 bytes per entry; 100 entries make 8000 bytes, 15 sectors, and with 8 sectors per cluster
    // 2 clusters.
    if (p.wide) per_entry += (2 * name_len + 15) / 16 * 16;
    // The product is taken in 64 bits so that large counts do not wrap. Division rounds down, so
    // less than 512 bytes of entries adds no cluster.
    UW sectors = UW(uint64_t(per_entry) * entries / 512);
    UW clusters = dev.spc ? (sectors + dev.spc - 1) / dev.spc : 0;
    if (!clusters) return 0;
    // the first cluster holds "." and "..": the new ones follow it
    r = KIT(p, cinsert, 1, clusters);
    return r < 0 ? r : INT(clusters);
}

// ---- drives -------------------------------------------------------------------------------------

int ffi::drive_served(char drive)
{
    int d = letter_index(drive);
    if (d < 0) return FF_ERR_INTERNAL;
    return served_type(d);
}

extern "C" int ff_getdev(char drive, ff_devinfo *info)
{
    if (!info) return FF_ERR_PARAM;
    int t = drive_served(drive);
    if (t < 0) return t;
    memset(info, 0, sizeof *info);
    if (t == FF_FS_ROMFS) {
        if (!g_romfs || !g_romfs->getdev) return FF_ERR_ROMFS;
        int r = g_romfs->getdev(info);
        // Set after the call because the reader is handed the whole record to fill.
        info->fs_type = FF_FS_ROMFS;
        return r;
    }
    int r = pf_getdev(drive, &info->kit);
    if (r < 0) return r;
    info->fs_type = FF_FS_PRFILE2;
    info->total_clusters = info->kit.cls;
    info->free_clusters = info->kit.ecl;
    info->bps = info->kit.bps;
    info->spc = info->kit.spc;
    info->cpg = info->kit.cpg;
    info->ecpg = info->kit.ecpg;
    return 0;
}

extern "C" int ff_getvol(char drive, ff_volinfo *vol)
{
    if (!vol) return FF_ERR_PARAM;
    int t = drive_served(drive);
    if (t < 0) return t;
    memset(vol, 0, sizeof *vol);
    vol->fs_type = UW(t);
    if (t == FF_FS_ROMFS) return 0;   // a ROMFS image has no label
    return pf_getvol(drive, vol->label);
}

// The kit writes the label first; on FAT32 the boot sector is then read back and copied over its
// backup. A failure in that second part returns -1 although the label has already been changed.
extern "C" int ff_setvol(char drive, const char *label)
{
    if (!label) return FF_ERR_PARAM;
    int d = letter_index(drive);
    int t = drive_served(drive);
    if (t < 0) return t;
    if (t != FF_FS_PRFILE2) return -1;
    int r = pf_setvol(drive, label);
    if (r < 0) return r;
    scardmgr_status st;
    if (scardmgr_get_status(d, &st) < 0) {
        log_printf("ff_setvol_get_status fail");
        return -1;
    }
    // 11 and 12 are the FAT32 partition types 0x0B and 0x0C; other types are finished here.
    if (st.fs_type != 11 && st.fs_type != 12) return 0;
    // FAT32 keeps a backup of the boot sector (with the label in it): bring it up to date
    pf_sync(drive, 0);
    UB bs[512];
    int start = fs_read_boot_sector(d, bs);
    if (start < 0) {
        log_printf("ff_setvol_update_bs fail");
        return -1;
    }
    // Offset 50 of a FAT32 boot sector gives the backup's place counted from the volume's start, 0
    // meaning none. With a volume at 8192 and a value of 6, the copy goes to sector 8198.
    UW backup = rd_le16(bs + 50);
    if (backup && scardmgr_write_sectors(d, bs, UW(start) + backup, 1) < 0) {
        log_printf("ff_setvol_update_bs fail");
        return -1;
    }
    return 0;
}

extern "C" int ff_get_volcfg(char drive, PF_VOLCFG *cfg)
{
    int t = drive_served(drive);
    if (t < 0) return t;
    return t == FF_FS_PRFILE2 ? pf_getvolcfg(drive, cfg) : FF_ERR_PARAM;
}

extern "C" int ff_set_volcfg(char drive, const PF_VOLCFG *cfg)
{
    int t = drive_served(drive);
    if (t < 0) return t;
    return t == FF_FS_PRFILE2 ? pf_setvolcfg(drive, cfg) : FF_ERR_PARAM;
}

extern "C" int ff_set_write_mode(char drive, UW mode)
{
    int t = drive_served(drive);
    if (t < 0) return t;
    if (t != FF_FS_PRFILE2) return -1;
    // Remembered here because ff_fclose acts on it and ff_get_write_mode returns it; the kit is
    // told 0 for this layer's own mode and could not give it back.
    g_drives[letter_index(drive)].write_mode = mode;
    // 128 is this layer's own mode (sync after closing a written file): the kit writes normally
    return pf_setwritemode(drive, mode == FF_WRITE_MODE_SYNC_ON_CLOSE ? 0 : mode);
}

extern "C" int ff_get_write_mode(char drive, UW *mode)
{
    if (!mode) return FF_ERR_PARAM;
    int t = drive_served(drive);
    if (t < 0) return t;
    if (t != FF_FS_PRFILE2) return -1;
    *mode = g_drives[letter_index(drive)].write_mode;
    return 0;
}

extern "C" int ff_sync(char drive, UW mode)
{
    int t = drive_served(drive);
    if (t < 0) return t;
    return t == FF_FS_PRFILE2 ? pf_sync(drive, mode) : -1;
}

extern "C" int ff_improve_chk_frgmt(char drive) { return prf2_improve_chk_frgmt(drive); }

// ---- errors and modes ---------------------------------------------------------------------------

extern "C" int ff_get_errnum(void)
{
    // Only the kit has an error number to ask for; the other results are fixed by the type looked
    // up last.
    if (g_cur_type == FF_FS_PRFILE2) return pf_errnum();
    if (g_cur_type == FF_FS_ROMFS) return -2;
    return FF_ERR_FSTYPE;
}

extern "C" const char *ff_strerror(int code)
{
    switch (code) {
    case -1: return "internal ff_fs error";
    case -2: return "parameter error";
    case -3: return "udfif internal error";
    case -4: return "unknown ff_fs error";
    case -5: return "unknown file system type";
    case -6: return "romfs internal error";
    case -7: return "only prfile2 support unicode";
    case -8: return "lkvfs internal error";
    default: return "unknown fatal error";
    }
}

// Reading clears the record, so a second call gives 0 and 0. A null pointer skips that value,
// which is then lost.
extern "C" int ff_get_last_error(INT *kind, INT *code)
{
    if (kind) *kind = g_last_kind;
    if (code) *code = g_last_code;
    g_last_kind = g_last_code = 0;
    return 0;
}

extern "C" int ff_last_error(INT *kind, INT *code) { return ff_get_last_error(kind, code); }

extern "C" void ff_set_last_error(INT kind, INT code)
{
    g_last_kind = kind;
    g_last_code = code;
}

// Locks the CPU so that the range changes in one step as other tasks see it, with the i-prefixed
// calls that non-task context requires. Only the low two bits of mode are kept.
static void set_mode_locked(int first, int last, int mode)
{
    bool ctx = sns_ctx();
    if (ctx) iloc_cpu(); else loc_cpu();
    for (int i = first; i <= last; i++) g_code_mode[i] = UB(mode & 3);
    if (ctx) iunl_cpu(); else unl_cpu();
}

// Needs task context, as it applies to the calling task's own id; ff_set_task_code_mode has no
// such limit.
extern "C" int ff_set_code_mode(int mode)
{
    ID id = 0;
    if (sns_ctx() || get_tid(&id) != E_OK || id < 0 || id >= FF_TASKS) return -1;
    set_mode_locked(id, id, mode);
    return 0;
}

extern "C" int ff_get_code_mode(void) { return caller_mode(); }

extern "C" int ff_set_task_code_mode(ID tskid, int mode)
{
    if (tskid < 0 || tskid >= FF_TASKS) return -1;
    set_mode_locked(tskid, tskid, mode);
    return 0;
}

extern "C" int ff_get_task_code_mode(ID tskid)
{
    if (tskid < 0 || tskid >= FF_TASKS) return 0;
    return g_code_mode[tskid] & 3;
}

extern "C" int ff_set_all_code_modes(int mode)
{
    set_mode_locked(0, FF_TASKS - 1, mode);
    return 0;
}

extern "C" int ff_path_is_wide(const void *path)
{
    int m = caller_mode();
    if (m == 0) return 0;
    if (m == 1) return 1;
    // detect: only a UTF-16 drive root ("d:\") is told apart from a byte string
    const UH *w = static_cast<const UH *>(path);
    if (!w) return 0;
    // Read as little-endian 16-bit units, the byte string "a:\x" starts with 0x3A61, which is no
    // letter, while UTF-16 starts with 0x0061. A relative UTF-16 path therefore counts as bytes in
    // this mode. The tests stop at the first mismatch, so a short string is not read further.
    return letter_index(w[0]) >= 0 && w[1] == ':' && (w[2] == '\\' || w[2] == '/');
}

// Unpacks FAT's packed date and time. Seconds are stored in steps of two: 0x7BCF gives 15:30:30.
// The month comes out counted from 0 but the day from 1, and the year is the full number, not an
// offset from 1900.
extern "C" void ff_date_to_tm(UH date, UH time, ff_tm *tm)
{
    if (!tm) return;
    tm->sec = (time & 0x1F) * 2;
    tm->min = (time >> 5) & 0x3F;
    tm->hour = time >> 11;
    tm->mday = date & 0x1F;
    tm->mon = ((date >> 5) & 0x0F) - 1;
    tm->year = 1980 + (date >> 9);
}

// ---- search-cache hooks: no cache in this system ---------------------------------------------------

extern "C" int ff_set_search_cache(int on) { return on; }
// Hands its argument back and stores nothing, so a mode given earlier cannot be read out later.
extern "C" int ff_search_cache_mode(int mode) { return mode; }
extern "C" int ff_search_cache_reserve(const char *) { return 0; }
extern "C" int ff_search_cache_apply(int value) { return value; }
