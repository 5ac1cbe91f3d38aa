// The kit: disks and partitions, the drive table A:-M:, mount and media notifications, the
// per-task context, handles, and the server task "prfile2" that runs every call. The file, name
// and directory calls are in kit_files.cpp.
#include <cstring>
#include <functional>
#include <map>

#include "fatkit/engine.h"
#include "fatkit/kit.h"
#include "itron.h"
#include "itron_ext.h"
#include "kit_int.h"

using namespace fatkit_kit;

namespace fatkit_kit {

// Runs kit calls as requests in one server task. A public call wraps its work in a lambda and
// gives it to call, which posts it to server_main or runs it in place. use_drive and path_drive
// then lead to the drive and mount it when needed. Inner functions return negative codes; fail and
// wrap turn these into -1 and an error number stored for the calling task, which pf_errnum reads.
// When the outermost request ends, volumes with refused writes are dropped.
constexpr PRI server_priority = 12;

// Drives, disks, partitions, handles and task contexts all hang on this one object. kit_reset
// replaces it, so pointers into it do not outlive a reset.
kit_state *g = new kit_state;

uint32_t server_stack[1024];

// 0 stands for code that is not in a task; call then runs the work in place, since there is
// nothing that could wait.
ID current_task() {
    ID tid = 0;
    if (get_tid(&tid) != E_OK) return 0;
    return tid;
}

// Goes by g->caller and not by the running task, because the work is often done by the server for
// another task. A context is created at its first use.
task_ctx &ctx() { return g->ctx[g->caller]; }

// Takes the negative code and stores the positive one: fail(-PF_ERR_INVAL) leaves PF_ERR_INVAL for
// pf_errnum.
int fail(int negerr) {
    ctx().errnum = -negerr;
    return -1;
}

void set_mounted(drive &d, bool on);

void drop_handles(int di);

// A write the medium refused leaves a volume's memory ahead of the medium (a write-protected or
// failing card): it is forgotten at the end of the call, so that what the next call sees (it
// mounts again on demand) is what the medium holds, and its handles are closed.
void drop_failed_volumes() {
    // No write refused since a look that left no failed volume mounted: nothing to forget (the
    // look runs at the end of every call, one per 256-byte read of a reader).
    const uint32_t failures = fatkit::volume::write_failures();
    if (failures == g->failures_clean) return;
    for (int i = 0; i < PF_MAX_DRIVES; i++) {
        drive &d = g->drives[i];
        if (d.attached && d.vol.mounted() && d.vol.write_failed()) {
            d.vol.unmount(true);
            drop_handles(i);
            set_mounted(d, false);
        }
    }
    // Stores the count taken before the loop, so a write refused while the loop ran makes the next
    // call look again.
    g->failures_clean = failures;
}

// A change of names or attributes reaches the medium before the call returns: a write the medium
// refuses (a protected card) fails the call, and a power cut afterwards cannot lose it.
int committed(drive &d, int r) {
    if (r < 0) return r;
    int s = d.vol.sync(true);
    return s < 0 ? s : r;
}

// Serves one request at a time, without end. After a failed receive it sleeps briefly, or the loop
// would keep lower-priority tasks from running.
void server_main(VP_INT) {
    for (;;) {
        T_MSG *m = nullptr;
        if (rcv_mbx(g->mbx, &m) != E_OK) {
            dly_tsk(1);
            continue;
        }
        // call posted the address of the request's msg, so this cast needs msg to stay the first
        // member of request.
        auto *r = reinterpret_cast<request *>(m);
        g->caller = r->caller;
        g->depth++;
        r->result = (*r->fn)();
        // depth also counts calls that a driver makes from inside this request. At 0 nobody is in
        // the middle of using a volume, so failed ones can go.
        if (--g->depth == 0) drop_failed_volumes();
        // This must come last: the request lives on the caller's stack, and once signalled the
        // caller may return, so r must not be used afterwards.
        sig_sem(r->sem);
    }
}

// Runs fn as the caller's request: in the server task when it runs and the caller is another
// task, else right here (before pf_init_prfile2, outside tasks, and for the driver's own calls
// back into the kit from inside a request).
int call(call_fn fn) {
    ID me = current_task();
    if (g->server == 0 || me == 0 || me == g->server) {
        ID saved = g->caller;
        // A call made by the server itself is part of a request that is running, and its errors
        // belong to that request's caller, so caller is left alone.
        if (me != g->server) g->caller = me;
        g->depth++;
        int r = fn();
        g->caller = saved;
        // the driver's own calls back into the kit run inside a request that still uses the volume
        if (--g->depth == 0) drop_failed_volumes();
        return r;
    }
    // A task that cannot wait (dispatching disabled, the CPU locked) is refused before anything is
    // posted: its request lives on its stack and must not stay in the server's mailbox.
    if (sns_dsp() || sns_loc()) return -1;
    // One semaphore a task, made at its first request and kept. It starts at 0 and holds one
    // signal, so it does not matter whether the server finishes before or after the task begins to
    // wait.
    ID &sem = g->sems[me];
    if (sem == 0) {
        T_CSEM cs{TA_TFIFO, 0, 1};
        ER_ID s = acre_sem(&cs);
        if (s <= 0) return -1;
        sem = static_cast<ID>(s);
    }
    request r{};
    r.fn = &fn;
    r.caller = me;
    r.sem = sem;
    if (snd_mbx(g->mbx, &r.msg) != E_OK) return -1;
    wai_sem(sem);
    return r.result;
}

// Packs date and time as FAT does, the date in the high half and seconds in steps of two. Without
// a hook, 90061 seconds of kernel time are day 1 and 3661 seconds: 2 January 2024, 01:01:00, with
// the odd second lost.
uint32_t clock_now() {
    if (g->clock) return g->clock();
    SYSTIM t{};
    get_tim(&t);
    uint64_t ms = (static_cast<uint64_t>(t.utime) << 32) | t.ltime;
    uint64_t s = ms / 1000;
    // 2024-01-01 plus the kernel's time, without month arithmetic beyond the first 28 days
    uint32_t day = static_cast<uint32_t>(s / 86400) % 28;
    uint32_t sec = static_cast<uint32_t>(s % 86400);
    uint32_t date = (44u << 9) | (1u << 5) | (1u + day);
    uint32_t time = ((sec / 3600) << 11) | (((sec / 60) % 60) << 5) | ((sec % 60) / 2);
    return date << 16 | time;
}

// ---- drives and mounting ----------------------------------------------------------------------

int drive_index(char letter) {
    // Lower case is accepted, so 'c' and 'C' both give 2. Letters past the last drive give -1,
    // which use_drive turns into -PF_ERR_NOENT.
    char c = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter);
    if (c < 'A' || c >= 'A' + PF_MAX_DRIVES) return -1;
    return c - 'A';
}

// The slots stay in use, so op_fopen cannot give one to somebody else while its owner still holds
// the PF_FILE. Clearing the volume id is what cuts the handle off, by way of the comparison in
// get_handle.
void drop_handles(int di) {
    for (int i = 0; i < PF_MAX_FILES; i++)
        if (g->handles[i].used && g->handles[i].drive == di) g->handles[i].vol_id = 0;
}

// Mirrors the mount state in the table that the caller of pf_attach supplied; a detached drive has
// none.
void set_mounted(drive &d, bool on) {
    if (!d.tbl) return;
    if (on) d.tbl->stat |= PF_DRV_STAT_MOUNTED;
    else d.tbl->stat &= static_cast<PF_U8>(~PF_DRV_STAT_MOUNTED);
}

// Works inwards: the gate, the open partition and disk, the driver's init and mount, the medium's
// geometry, and the volume last. The first refusal ends it, and a drive that is mounted already is
// a success. d.dev must be filled before vol.mount, which is given it as its device.
int do_mount(int di) {
    drive &d = g->drives[di];
    if (!d.attached) return -PF_ERR_NOTMOUNT;
    if (d.vol.mounted()) return 0;
    if (g->mount_gate && !g->mount_gate(static_cast<char>('A' + di))) return -PF_ERR_NOTMOUNT;
    pdm_disk *disk = d.part && d.part->open ? d.part->disk : nullptr;
    if (!disk || !disk->open || !disk->tbl.p_func) return -PF_ERR_NOTMOUNT;
    const PDM_FUNCTBL *f = disk->tbl.p_func;
    if (f->init && f->init(disk) < 0) return -PF_ERR_NOTMOUNT;
    // Checked a second time because init may call back into the kit and report the medium gone or
    // close the disk. init may equally report a medium as present, so this check does not come
    // earlier.
    if (!disk->open || !d.part->open || !disk->medium) return -PF_ERR_NOTMOUNT;
    if (f->mount && f->mount(disk) < 0) return -PF_ERR_NOTMOUNT;
    PDM_DISK_INFO info{};
    if (!f->get_disk_info || f->get_disk_info(disk, &info) < 0 || info.total_sectors == 0)
        return -PF_ERR_NOTMOUNT;
    if (info.bytes_per_sector != 0 && info.bytes_per_sector != fatkit::sector_size) return -PF_ERR_FORMAT;
    d.dev.d = disk;
    d.dev.sectors = info.total_sectors;
    d.dev.wp = info.media_attr & PDM_MEDIA_WRITE_PROTECT;
    d.vol.clock = clock_now;
    d.vol.trust_fsinfo = d.trust_fsinfo;
    d.vol.write_through = d.write_mode & PF_WRITE_MODE_THROUGH;
    // Looks at g->hook when it is called, so a hook set after the mount takes effect too. Without
    // a hook it answers -1.
    d.vol.free_count_hook = [di]() -> int32_t {
        return g->hook ? g->hook(di, g->hook_arg) : -1;
    };
    int r = d.vol.mount(&d.dev, d.part->part_no);
    if (r < 0) return r == -PF_ERR_NOENT ? -PF_ERR_FORMAT : r;
    set_mounted(d, true);
    return 0;
}

// Without force, a handle open on this very mount gives -PF_ERR_BUSY; handles of an earlier mount
// carry another id and do not count. Past that point the drive ends up unmounted even if the
// volume reports an error, which is returned after the clean-up.
int do_unmount(int di, bool force) {
    drive &d = g->drives[di];
    if (!d.attached || !d.vol.mounted()) return -PF_ERR_NOTMOUNT;
    bool open_files = false;
    for (auto &h : g->handles)
        if (h.used && h.drive == di && h.vol_id == d.vol.id()) open_files = true;
    if (open_files && !force) return -PF_ERR_BUSY;
    pdm_disk *disk = d.dev.d;
    const PDM_FUNCTBL *f = disk && disk->open ? disk->tbl.p_func : nullptr;
    if (f && f->unmount) f->unmount(disk);
    int r = d.vol.unmount(false);
    drop_handles(di);
    set_mounted(d, false);
    if (f && f->finalize) f->finalize(disk);
    return r;
}

// The drive of a call, mounted on demand when its medium is there.
int use_drive(int di, drive **out) {
    if (di < 0 || di >= PF_MAX_DRIVES) return -PF_ERR_NOENT;
    drive &d = g->drives[di];
    if (!d.attached) return -PF_ERR_NOTMOUNT;
    if (!d.vol.mounted()) {
        pdm_disk *disk = d.part && d.part->open ? d.part->disk : nullptr;
        // An empty drive is turned away before do_mount, so the driver's init is not run for each
        // call that names it. pf_mount goes to do_mount directly and does run it.
        if (!disk || !disk->open || !disk->medium) return -PF_ERR_NOTMOUNT;
        if (int r = do_mount(di); r < 0) return r;
    }
    *out = &d;
    return 0;
}

// ---- paths ------------------------------------------------------------------------------------

// Splits "d:\a\..\b" into the drive and the path below the root, "." and ".." resolved.
int resolve(const std::u16string &in, int *di, std::u16string *out) {
    if (in.empty()) return -PF_ERR_INVAL;
    if (in.size() > PF_MAX_PATH) return -PF_ERR_NAMETOOLONG;
    task_ctx &c = ctx();
    std::u16string rest = in;
    int d = c.drive;
    if (in.size() >= 2 && in[1] == u':') {
        // A character above 0x7f must not simply be cut to eight bits: U+0141 would become 0x41
        // and pass for drive A.
        d = drive_index(static_cast<char>(in[0] < 0x80 ? in[0] : 0));
        if (d < 0) return -PF_ERR_NOENT;
        rest = in.substr(2);
    }
    std::vector<std::u16string> parts;
    // The current directory counts for a relative path on the current drive. On A: in "x\y",
    // "..\z" gives "x\z", while "b:z" starts at the root of B:.
    if (!(rest.size() && (rest[0] == u'\\' || rest[0] == u'/')) && d == c.drive) {
        std::u16string cur;
        for (char16_t ch : c.cwd + u"\\") {
            if (ch == u'\\') {
                if (!cur.empty()) parts.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(ch);
            }
        }
    }
    std::u16string cur;
    // The added separator sends the last component through the same branch as the others. Doubled
    // separators leave empty parts, which are dropped, and ".." at the root stays there. The
    // result has no leading separator; an empty string is the root.
    for (char16_t ch : rest + u"\\") {
        if (ch == u'\\' || ch == u'/') {
            if (cur == u"..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!cur.empty() && cur != u".") {
                parts.push_back(cur);
            }
            cur.clear();
        } else {
            cur.push_back(ch);
        }
    }
    out->clear();
    for (auto &p : parts) *out += (out->empty() ? u"" : u"\\") + p;
    *di = d;
    return 0;
}

// Resolves a path and readies its drive.
int path_drive(const std::u16string &path, drive **d, std::u16string *rel, int *di_out) {
    int di;
    if (int r = resolve(path, &di, rel); r < 0) return r;
    if (di_out) *di_out = di;
    return use_drive(di, d);
}

std::u16string wide(const PF_WCHAR *s) {
    std::u16string r;
    for (; s && *s; s++) r.push_back(*s);
    return r;
}

// ---- handles ----------------------------------------------------------------------------------

handle *get_handle(PF_FILE *f, drive **d) {
    if (!f) return nullptr;
    // The public PF_FILE and the inner handle share an index in two parallel arrays. Null comes
    // back for a pointer outside the array, a closed slot, and a handle whose volume has been
    // unmounted or mounted anew since.
    ptrdiff_t i = f - g->files;
    if (i < 0 || i >= PF_MAX_FILES) return nullptr;
    handle &h = g->handles[i];
    if (!h.used) return nullptr;
    drive &dr = g->drives[h.drive];
    if (!dr.vol.mounted() || dr.vol.id() != h.vol_id) return nullptr;
    *d = &dr;
    return &h;
}

void sync_public(PF_FILE *f, handle &h) {
    f->position = static_cast<PF_U32>(h.f.pos);
    f->position_high = static_cast<PF_U32>(h.f.pos >> 32);
    f->open_mode = h.f.mode;
}

// First the kind: a label needs the volume bit in the mask, a directory the directory bit without
// PF_ATTR_NOT_DIR, a file the archive or normal bit. Then the mask must include whichever of
// read-only, hidden and system the entry has. A hidden file fails with PF_ATTR_ARCH alone and
// passes with PF_ATTR_ARCH | PF_ATTR_HIDDEN.
bool attr_match(uint8_t a, uint32_t m) {
    bool ok;
    if ((a & PF_ATTR_VOLUME) && !(a & PF_ATTR_DIR)) ok = m & PF_ATTR_VOLUME;
    else if (a & PF_ATTR_DIR) ok = (m & PF_ATTR_DIR) && !(m & PF_ATTR_NOT_DIR);
    else ok = m & (PF_ATTR_ARCH | PF_ATTR_NORMAL);
    return ok && (a & (PF_ATTR_RDONLY | PF_ATTR_HIDDEN | PF_ATTR_SYSTEM) & ~m) == 0;
}

bool entry_match(const fatkit::entry &e, const std::u16string &pat, uint32_t mask) {
    if (!attr_match(e.attr, mask)) return false;
    return fatkit::pattern_match(pat, e.short_name) ||
           (!e.long_name.empty() && fatkit::pattern_match(pat, e.long_name));
}

// max counts the terminator and must be at least 1; a longer name is cut to max - 1 characters.
void copy_w(PF_WCHAR *to, const std::u16string &s, size_t max) {
    size_t n = std::min(s.size(), max - 1);
    for (size_t i = 0; i < n; i++) to[i] = s[i];
    to[n] = 0;
}

void fill_dta(PF_DTA *t, const fatkit::entry &e) {
    t->size = static_cast<PF_U32>(e.size);
    t->size_high = static_cast<PF_U32>(e.size >> 32);
    t->mdate = e.mdate;
    t->mtime = e.mtime;
    t->attr = e.attr;
    fatkit::narrow_into(t->short_name, sizeof t->short_name, e.short_name);
    fatkit::narrow_into(t->long_name, sizeof t->long_name, e.long_name);
    copy_w(t->short_name_w, e.short_name, 13);
    copy_w(t->long_name_w, e.long_name, PF_MAX_NAME + 1);
    t->st_found_index = e.index;
    t->st_index = e.index + 1;
}

// Carries on from what the DTA holds, so the kit keeps no list of open searches. The volume id
// stops a search begun on an earlier mount, whose directory cluster and index may mean something
// else now. The index moves on before the match test, so no entry is met twice.
int search_next(PF_DTA *t) {
    if (t->st_drive >= PF_MAX_DRIVES) return -PF_ERR_INVAL;
    drive &d = g->drives[t->st_drive];
    if (!d.vol.mounted() || d.vol.id() != t->st_volume_id) return -PF_ERR_NOTMOUNT;
    std::u16string pat = wide(t->st_pattern);
    for (;;) {
        fatkit::entry e;
        int r = d.vol.next_entry(t->st_dir_cluster, t->st_index, &e);
        if (r < 0) return r;
        if (r == 0) return -PF_ERR_NOENT;
        t->st_index = e.index + 1;
        if (entry_match(e, pat, t->st_mask)) {
            fill_dta(t, e);
            return 0;
        }
    }
}

// Splits "a:\dir\*.txt" into "a:\dir\" and "*.txt". The separator stays with the directory, so
// "\*" searches the root and not the current directory. "a:*.txt" has no separator and is cut
// after the colon, and a bare pattern searches ".". The DTA is not touched until the directory has
// been found.
int search_first(const std::u16string &pattern, PF_U32 mask, PF_DTA *t) {
    if (!t) return -PF_ERR_INVAL;
    size_t cut = pattern.find_last_of(u"\\/");
    std::u16string dir = cut == std::u16string::npos ? u"" : pattern.substr(0, cut + 1);
    std::u16string pat = cut == std::u16string::npos ? pattern : pattern.substr(cut + 1);
    if (pattern.size() >= 2 && pattern[1] == u':' && cut == std::u16string::npos) {
        dir = pattern.substr(0, 2);
        pat = pattern.substr(2);
    }
    if (pat.empty()) return -PF_ERR_INVAL;
    if (pat.size() > PF_MAX_NAME) return -PF_ERR_NAMETOOLONG;
    drive *d;
    std::u16string rel;
    int di;
    if (int r = path_drive(dir.empty() ? u"." : dir, &d, &rel, &di); r < 0) return r;
    uint32_t cl;
    if (int r = d->vol.dir_of(rel, &cl); r < 0) return r;
    std::memset(t, 0, sizeof *t);
    t->st_drive = static_cast<PF_U32>(di);
    t->st_dir_cluster = cl;
    t->st_index = 0;
    t->st_mask = mask;
    t->st_volume_id = d->vol.id();
    copy_w(t->st_pattern, pat, PF_MAX_NAME + 1);
    return search_next(t);
}

// Entries of a directory matching a pattern and a mask ("." and ".." never).
int matching(const std::u16string &dirpath, const std::u16string &pat, PF_U32 mask, drive **dout,
             std::vector<fatkit::entry> *out) {
    drive *d;
    std::u16string rel;
    if (int r = path_drive(dirpath, &d, &rel); r < 0) return r;
    uint32_t cl;
    if (int r = d->vol.dir_of(rel, &cl); r < 0) return r;
    int r = d->vol.list(cl, [&](const fatkit::entry &e) {
        if (e.short_name != u"." && e.short_name != u".." && entry_match(e, pat, mask)) out->push_back(e);
        return true;
    });
    *dout = d;
    return r;
}

// With neither flag the given bits replace the old ones, and set wins over clear. From 0x21 with
// attr 0x01, set gives 0x21, clear 0x20 and replace 0x01.
uint8_t apply_op(uint8_t cur, PF_U32 op, PF_U32 attr) {
    uint8_t bits = attr & 0xff;
    if (op & PF_CHMOD_SET) return cur | bits;
    if (op & PF_CHMOD_CLEAR) return static_cast<uint8_t>(cur & ~bits);
    return bits;
}

// ---- the operations, as run in the server ------------------------------------------------------

int op_fopen(const std::u16string &path, const char *mode, PF_FILE **out) {
    if (!mode) return -PF_ERR_INVAL;
    // 'b' is dropped wherever it stands, so "rb+" and "r+b" both become "r+". What remains must be
    // one of the six modes exactly.
    std::string m;
    for (const char *p = mode; *p; p++)
        if (*p != 'b') m.push_back(*p);
    uint32_t bits;
    bool create = false, trunc = false;
    if (m == "r") bits = PF_OPEN_READ;
    else if (m == "r+") bits = PF_OPEN_READ | PF_OPEN_WRITE;
    else if (m == "w") bits = PF_OPEN_WRITE, create = trunc = true;
    else if (m == "w+") bits = PF_OPEN_READ | PF_OPEN_WRITE, create = trunc = true;
    else if (m == "a") bits = PF_OPEN_WRITE | PF_OPEN_APPEND, create = true;
    else if (m == "a+") bits = PF_OPEN_READ | PF_OPEN_WRITE | PF_OPEN_APPEND, create = true;
    else return -PF_ERR_INVAL;
    drive *d;
    std::u16string rel;
    int di;
    if (int r = path_drive(path, &d, &rel, &di); r < 0) return r;
    // A slot is looked for before the file is opened; otherwise a full table could leave a file
    // created or emptied without a handle for it. The slot is marked used further down, after the
    // last step that can fail.
    int slot = -1;
    for (int i = 0; i < PF_MAX_FILES && slot < 0; i++)
        if (!g->handles[i].used) slot = i;
    if (slot < 0) return -PF_ERR_MFILE;
    handle &h = g->handles[slot];
    fatkit::file f;
    if (int r = d->vol.open(rel, bits, create, trunc, &f); r < 0) return r;
    // A new or emptied file is on the medium when the open returns.
    if (create) {
        int r = d->vol.flush(*f.n);
        if (r == 0) r = committed(*d, 0);
        if (r < 0) {
            d->vol.close(f);
            return r;
        }
    }
    h.used = true;
    h.drive = di;
    h.vol_id = d->vol.id();
    h.f = f;
    PF_FILE *pf = &g->files[slot];
    std::memset(pf, 0, sizeof *pf);
    sync_public(pf, h);
    *out = pf;
    return 0;
}

int op_fstat_entry(const fatkit::entry &e, fatkit::volume &v, PF_STAT *st) {
    std::memset(st, 0, sizeof *st);
    st->size = static_cast<PF_U32>(e.size);
    st->size_high = static_cast<PF_U32>(e.size >> 32);
    st->mdate = e.mdate;
    st->mtime = e.mtime;
    st->cdate = e.cdate;
    st->ctime = e.ctime;
    st->adate = e.adate;
    st->attr = e.attr;
    st->ctime_ms = e.ctime_ms;
    st->first_cluster = e.first_cluster;
    (void)v;
    return 0;
}

int wrap(int r) { return r < 0 ? fail(r) : r; }

}  // namespace fatkit_kit

extern "C" {

// ---------------------------------------------------------------------------------------------
// Disk manager
// ---------------------------------------------------------------------------------------------

int pdm_init_diskmanager(void) {
    return call([] {
        g->dm_ready = true;
        return 0;
    });
}

// Takes the first closed slot, wipes it and has init fill its table. open is set after init has
// succeeded, so a failure leaves the slot free. The medium counts as present until an eject is
// reported.
int pdm_open_disk(PDM_INIT_DISK_FN init, PF_U32 ui_ext, PDM_DISK **p_disk) {
    return call([=] {
        if (!init || !p_disk) return fail(-PF_ERR_INVAL);
        for (auto &d : g->disks) {
            if (d.open) continue;
            d = pdm_disk{};
            if (init(&d.tbl, ui_ext) != 0 || !d.tbl.p_func) return fail(-PF_ERR_INVAL);
            d.open = true;
            d.medium = true;
            *p_disk = &d;
            return 0;
        }
        return fail(-PF_ERR_MFILE);
    });
}

// Cuts off volumes and handles on the disk, then marks its partitions closed. The drives stay
// attached, but do_mount refuses them because their partition is no longer open.
int pdm_close_disk(PDM_DISK *disk) {
    return call([=] {
        if (!disk || !disk->open) return fail(-PF_ERR_INVAL);
        for (int i = 0; i < PF_MAX_DRIVES; i++) {
            drive &d = g->drives[i];
            if (d.attached && d.part && d.part->disk == disk && d.vol.mounted()) {
                d.vol.unmount(true);
                drop_handles(i);
                set_mounted(d, false);
            }
        }
        for (auto &p : g->parts)
            if (p.disk == disk) p.open = false;
        disk->open = false;
        return 0;
    });
}

int pdm_open_partition(PDM_DISK *disk, PF_U16 part_no, PDM_PARTITION **p_part) {
    return call([=] {
        if (!disk || !disk->open || !p_part || part_no > 3) return fail(-PF_ERR_INVAL);
        for (auto &p : g->parts) {
            if (p.open) continue;
            p.open = true;
            p.disk = disk;
            p.part_no = part_no;
            *p_part = &p;
            return 0;
        }
        return fail(-PF_ERR_MFILE);
    });
}

int pdm_close_partition(PDM_PARTITION *part) {
    return call([=] {
        if (!part || !part->open) return fail(-PF_ERR_INVAL);
        part->open = false;
        return 0;
    });
}

// Mounts nothing itself; the next call that needs the drive does so through use_drive.
int pdm_disk_notify_media_insert(PDM_DISK *disk) {
    return call([=] {
        if (!disk || !disk->open) return fail(-PF_ERR_INVAL);
        disk->medium = true;
        return 0;
    });
}

// The drives stay attached, so after an insert they can mount again on demand. Handles from before
// the eject do not come back to life.
int pdm_disk_notify_media_eject(PDM_DISK *disk) {
    return call([=] {
        if (!disk || !disk->open) return fail(-PF_ERR_INVAL);
        disk->medium = false;
        // The medium is gone: nothing more can be written to it.
        for (int i = 0; i < PF_MAX_DRIVES; i++) {
            drive &d = g->drives[i];
            if (d.attached && d.part && d.part->disk == disk && d.vol.mounted()) {
                d.vol.unmount(true);
                drop_handles(i);
                set_mounted(d, false);
            }
        }
        return 0;
    });
}

PF_U32 pdm_disk_get_ext(PDM_DISK *disk) { return disk ? disk->tbl.ui_ext : 0; }

// ---------------------------------------------------------------------------------------------
// Kit and drives
// ---------------------------------------------------------------------------------------------

int pf_init_prfile2(void) {
    if (g->server) {
        ID me = current_task();
        g->caller = me;
        return fail(-PF_ERR_INVAL);
    }
    T_CMBX cm{TA_TFIFO | TA_MFIFO, 0, nullptr};
    ER_ID m = acre_mbx(&cm);
    if (m <= 0) return -1;
    g->mbx = static_cast<ID>(m);   // before the task: it may run at once
    T_CTSK ct{TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(server_main), server_priority, sizeof server_stack,
              server_stack};
    ER_ID t = acre_tsk(&ct);
    if (t <= 0) {
        del_mbx(static_cast<ID>(m));
        g->mbx = 0;
        return -1;
    }
    kernel_set_task_name(static_cast<ID>(t), "prfile2");
    // From here on call posts to the mailbox; until now it found 0 and ran the work in the
    // caller's own task.
    g->server = static_cast<ID>(t);
    return 0;
}

// Attaches the whole list or nothing: the first loop checks and picks letters, the second changes
// the drives. An entry without a letter takes the first free one at its turn, so with no drives
// attached such an entry followed by one asking for A fails with -PF_ERR_EXIST. The tables stay
// the caller's and must last until pf_detach, since the kit writes letter and mount state into
// them.
int pf_attach(PF_DRV_TBL **list) {
    return call([=] {
        if (!list) return fail(-PF_ERR_INVAL);
        bool taken[PF_MAX_DRIVES];
        for (int i = 0; i < PF_MAX_DRIVES; i++) taken[i] = g->drives[i].attached;
        std::vector<std::pair<PF_DRV_TBL *, int>> plan;
        for (PF_DRV_TBL **p = list; *p; p++) {
            PF_DRV_TBL *t = *p;
            if (!t->p_part || !t->p_part->open) return fail(-PF_ERR_INVAL);
            for (auto &d : g->drives)
                if (d.attached && d.part == t->p_part) return fail(-PF_ERR_EXIST);
            for (auto &q : plan)
                if (q.first->p_part == t->p_part) return fail(-PF_ERR_EXIST);
            int di = -1;
            if (t->drive) {
                di = drive_index(t->drive);
                if (di < 0) return fail(-PF_ERR_INVAL);
                if (taken[di]) return fail(-PF_ERR_EXIST);
            } else {
                for (int i = 0; i < PF_MAX_DRIVES && di < 0; i++)
                    if (!taken[i]) di = i;
                if (di < 0) return fail(-PF_ERR_MFILE);
            }
            taken[di] = true;
            plan.push_back({t, di});
        }
        for (auto &[t, di] : plan) {
            drive &d = g->drives[di];
            d.attached = true;
            d.tbl = t;
            d.part = t->p_part;
            d.write_mode = 0;
            d.cfg = PF_VOLCFG{};
            d.trust_fsinfo = true;
            t->drive = static_cast<char>('A' + di);
            t->stat = 0;
        }
        return 0;
    });
}

int pf_detach(char letter) {
    return call([=] {
        int di = drive_index(letter);
        if (di < 0 || !g->drives[di].attached) return fail(-PF_ERR_NOENT);
        drive &d = g->drives[di];
        // Unmounting comes first, while tbl is still set, so the mounted bit in the caller's table
        // is cleared as well. Open handles do not stop it.
        if (d.vol.mounted()) do_unmount(di, true);
        d.attached = false;
        d.tbl = nullptr;
        d.part = nullptr;
        return 0;
    });
}

int pf_mount(char letter) {
    return call([=] {
        int di = drive_index(letter);
        if (di < 0) return fail(-PF_ERR_NOENT);
        return wrap(do_mount(di));
    });
}

// Bit 0 of mode is the force flag: when set, open handles are cut off instead of stopping the
// unmount.
int pf_unmount(char letter, PF_U32 mode) {
    return call([=] {
        int di = drive_index(letter);
        if (di < 0) return fail(-PF_ERR_NOENT);
        return wrap(do_unmount(di, mode & 1));
    });
}

// The driver does the formatting. A mounted drive is refused, since its volume would go on working
// from tables in memory that no longer match the medium.
int pf_format(char letter, const char *param) {
    return call([=] {
        int di = drive_index(letter);
        if (di < 0 || !g->drives[di].attached) return fail(-PF_ERR_NOENT);
        drive &d = g->drives[di];
        if (d.vol.mounted()) return fail(-PF_ERR_BUSY);
        pdm_disk *disk = d.part && d.part->open ? d.part->disk : nullptr;
        if (!disk || !disk->open) return fail(-PF_ERR_NOTMOUNT);
        if (!disk->tbl.p_func->format) return fail(-PF_ERR_INVAL);
        if (disk->tbl.p_func->format(disk, param ? param : "") < 0) return fail(-PF_ERR_IO);
        return 0;
    });
}

int pf_getdev(char letter, PF_DEVINFO *info) {
    return call([=] {
        if (!info) return fail(-PF_ERR_INVAL);
        drive *d;
        if (int r = use_drive(drive_index(letter), &d); r < 0) return fail(r);
        std::memset(info, 0, sizeof *info);
        info->cls = d->vol.cluster_count();
        info->ecl = d->vol.free_clusters();
        info->bps = fatkit::sector_size;
        info->spc = d->vol.sectors_per_cluster();
        d->vol.group_info(&info->cpg, &info->ecpg);
        info->fat_type = static_cast<PF_U32>(d->vol.type());
        return 0;
    });
}

int pf_sync(char letter, PF_U32 mode) {
    return call([=] {
        if (mode > 1) return fail(-PF_ERR_INVAL);
        drive *d;
        if (int r = use_drive(drive_index(letter), &d); r < 0) return fail(r);
        return wrap(d->vol.sync(d->cfg.volume_config & PF_VOLCFG_FSI_SYNC));
    });
}

int pf_setvol(char letter, const char *label) {
    return call([=] {
        if (!label) return fail(-PF_ERR_INVAL);
        drive *d;
        if (int r = use_drive(drive_index(letter), &d); r < 0) return fail(r);
        return wrap(committed(*d, d->vol.set_label(label)));
    });
}

int pf_getvol(char letter, char *label) {
    return call([=] {
        if (!label) return fail(-PF_ERR_INVAL);
        drive *d;
        if (int r = use_drive(drive_index(letter), &d); r < 0) return fail(r);
        std::string s;
        if (int r = d->vol.get_label(&s); r < 0) return fail(r);
        // label must have room for 12 bytes, 11 characters and the terminator; a longer label is
        // cut.
        std::snprintf(label, 12, "%s", s.c_str());
        return 0;
    });
}

int pf_setvolcfg(char letter, const PF_VOLCFG *cfg) {
    return call([=] {
        int di = drive_index(letter);
        if (!cfg || di < 0 || !g->drives[di].attached) return fail(cfg ? -PF_ERR_NOENT : -PF_ERR_INVAL);
        g->drives[di].cfg = *cfg;
        return 0;
    });
}

int pf_getvolcfg(char letter, PF_VOLCFG *cfg) {
    return call([=] {
        int di = drive_index(letter);
        if (!cfg || di < 0 || !g->drives[di].attached) return fail(cfg ? -PF_ERR_NOENT : -PF_ERR_INVAL);
        *cfg = g->drives[di].cfg;
        return 0;
    });
}

int pf_setwritemode(char letter, PF_U32 mode) {
    return call([=] {
        int di = drive_index(letter);
        if (di < 0 || !g->drives[di].attached) return fail(-PF_ERR_NOENT);
        // Kept in the drive for do_mount to apply at later mounts, and set in the volume for the
        // one mounted now.
        g->drives[di].write_mode = mode;
        g->drives[di].vol.write_through = mode & PF_WRITE_MODE_THROUGH;
        return 0;
    });
}

int pf_getwritemode(char letter, PF_U32 *mode) {
    return call([=] {
        int di = drive_index(letter);
        if (!mode) return fail(-PF_ERR_INVAL);
        if (di < 0 || !g->drives[di].attached) return fail(-PF_ERR_NOENT);
        *mode = g->drives[di].write_mode;
        return 0;
    });
}

// PF_FSI_NORMAL just sets the flag, in the drive for later mounts and in the volume for this one,
// and needs no medium. The other two modes mount the drive if necessary: PF_FSI_RECOUNT counts the
// free clusters anew, and PF_FSI_WRITE syncs the volume before it writes the FSInfo data.
int pf_setupfsi(char letter, PF_U32 mode) {
    return call([=] {
        int di = drive_index(letter);
        if (di < 0 || !g->drives[di].attached) return fail(-PF_ERR_NOENT);
        if (mode == PF_FSI_NORMAL) {
            g->drives[di].trust_fsinfo = true;
            g->drives[di].vol.trust_fsinfo = true;
            return 0;
        }
        if (mode != PF_FSI_WRITE && mode != PF_FSI_RECOUNT) return fail(-PF_ERR_INVAL);
        drive *d;
        if (int r = use_drive(di, &d); r < 0) return fail(r);
        if (mode == PF_FSI_RECOUNT) return wrap(d->vol.recount_free());
        if (int r = d->vol.sync(false); r < 0) return fail(r);
        return wrap(d->vol.write_fsinfo());
    });
}

int pf_set_free_cluster_hook(PF_FREE_CLUSTER_HOOK hook, void *arg) {
    return call([=] {
        g->hook = hook;
        g->hook_arg = arg;
        return 0;
    });
}

int pf_set_mount_gate(PF_MOUNT_GATE gate) {
    return call([=] {
        g->mount_gate = gate;
        return 0;
    });
}

int pf_set_config(const PF_U8 *, const char *, PF_U32, PF_U32) { return 0; }

int pf_set_clock_hook(PF_CLOCK_HOOK hook) {
    g->clock = hook;
    return 0;
}

// Looks up the running task itself and does not go through call, so asking for an error cannot
// fail and replace it. find creates no context, and a task that has none reads 0.
PF_S32 pf_errnum(void) {
    ID me = current_task();
    auto it = g->ctx.find(me);
    return it == g->ctx.end() ? 0 : it->second.errnum;
}

}  // extern "C"

namespace fatkit {

// Volumes are unmounted while the drives that hold them still exist, then the state starts afresh.
// PDM_DISK, PDM_PARTITION and PF_FILE pointers handed out earlier point into the deleted object
// and must not be used again.
void kit_reset() {
    for (int i = 0; i < PF_MAX_DRIVES; i++)
        if (g->drives[i].vol.mounted()) g->drives[i].vol.unmount(true);
    delete g;
    g = new kit_state;
}

}  // namespace fatkit
