// The kit's calls on files, names and directories, each run in the server task through the
// drive table and handles of kit.cpp.
#include <cstring>
#include <functional>
#include <map>

#include "fatkit/engine.h"
#include "fatkit/kit.h"
#include "itron.h"
#include "itron_ext.h"
#include "kit_int.h"

using namespace fatkit_kit;

extern "C" {

// ---------------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------------

PF_FILE *pf_wfopen(const PF_WCHAR *path, const char *mode) {
    // Stays null unless op_fopen stores a handle. The status from call is dropped, so a null
    // return is the caller's sign that the open failed.
    PF_FILE *out = nullptr;
    std::u16string p = wide(path);
    // The lambda captures by reference, which holds because call finishes the work before it
    // returns: out is read on the very next line, and p must outlive the use in the server task.
    call([&] { return wrap(op_fopen(p, mode, &out)); });
    return out;
}

PF_FILE *pf_fopen(const char *path, const char *mode) {
    PF_FILE *out = nullptr;
    std::u16string p = fatkit::widen(path);
    call([&] { return wrap(op_fopen(p, mode, &out)); });
    return out;
}

// Closes a handle and frees its slot even when the close cannot succeed. The pointer must lie
// inside g->files and its slot must be in use, so null, a foreign pointer or a second close gives
// PF_ERR_BADF before any handle is touched.
int pf_fclose(PF_FILE *f) {
    return call([=] {
        if (!f || f < g->files || f >= g->files + PF_MAX_FILES || !g->handles[f - g->files].used)
            return fail(-PF_ERR_BADF);
        handle &h = g->handles[f - g->files];
        drive *d;
        // A slot can be in use while get_handle refuses it. Then d must not be used, so the flush
        // and close are skipped, the slot is still freed below, and the caller gets PF_ERR_BADF.
        bool live = get_handle(f, &d) != nullptr;
        int r = 0;
        if (live) {
            // A written file is committed whole: chain, entry and, on FAT32, the free count in
            // FSInfo (a PC's check finds a stale count wrong after a cut or a pull).
            if (h.f.mode & (PF_OPEN_WRITE | PF_OPEN_APPEND)) {
                // Flush comes before close because it works on the node h.f.n that the open file
                // holds. The volume sync follows only a flush that returned 0, and the first error
                // is kept in r for the caller.
                r = d->vol.flush(*h.f.n);
                if (r == 0) r = d->vol.sync(true);
            }
            d->vol.close(h.f);
        }
        // Runs after a failed flush too. Otherwise each failed close would use up one of the
        // PF_MAX_FILES slots for good.
        h.used = false;
        h.f = fatkit::file{};
        if (!live) return fail(-PF_ERR_BADF);
        return wrap(r);
    });
}

// Returns whole items, not bytes. An error and the end of the file both come back as 0, so the
// caller needs the recorded error or pf_feof to tell them apart.
PF_U32 pf_fread(void *buf, PF_U32 size, PF_U32 count, PF_FILE *f) {
    int items = call([=] {
        drive *d;
        handle *h = get_handle(f, &d);
        if (!h) return fail(-PF_ERR_BADF);
        if (!buf) return fail(-PF_ERR_INVAL);
        if (!(h->f.mode & PF_OPEN_READ)) return fail(-PF_ERR_ACCES);
        if (size == 0 || count == 0) return 0;
        uint64_t want = static_cast<uint64_t>(size) * count;
        // The product is taken in 64 bits so it cannot wrap, then cut to the largest multiple of
        // size that fits a signed 32-bit result. With size 3 and count 0x40000000, want is
        // 3221225472, so bytes becomes 715827882 * 3 = 2147483646 and no item is split by the cut.
        uint32_t bytes = want > 0x7fffffff ? 0x7fffffffu / size * size : static_cast<uint32_t>(want);
        int r = d->vol.read(h->f, static_cast<uint8_t *>(buf), bytes);
        // Comes before the error check, so the public PF_FILE is brought in step with the handle
        // after a failed read as well.
        sync_public(f, *h);
        if (r < 0) {
            fail(r);
            return 0;
        }
        // The division drops an incomplete last item: 10 bytes read with size 4 are reported as 2
        // items.
        return static_cast<int>(static_cast<uint32_t>(r) / size);
    });
    // The refusals above return a negative value, which would turn into a huge count in the
    // unsigned result.
    return items < 0 ? 0 : static_cast<PF_U32>(items);
}

// Mirrors pf_fread, including the 0x7fffffff limit per call, but needs a handle opened for write
// or append.
PF_U32 pf_fwrite(const void *buf, PF_U32 size, PF_U32 count, PF_FILE *f) {
    int items = call([=] {
        drive *d;
        handle *h = get_handle(f, &d);
        if (!h) return fail(-PF_ERR_BADF);
        if (!buf) return fail(-PF_ERR_INVAL);
        if (!(h->f.mode & (PF_OPEN_WRITE | PF_OPEN_APPEND))) return fail(-PF_ERR_ACCES);
        if (size == 0 || count == 0) return 0;
        uint64_t want = static_cast<uint64_t>(size) * count;
        uint32_t bytes = want > 0x7fffffff ? 0x7fffffffu / size * size : static_cast<uint32_t>(want);
        int r = d->vol.write(h->f, static_cast<const uint8_t *>(buf), bytes);
        sync_public(f, *h);
        if (r < 0) {
            fail(r);
            return 0;
        }
        // A short write is not a failure of the call: the items that fitted are still returned and
        // PF_ERR_NOSPC is recorded beside them. With size 4 and count 5, 14 bytes written give 3
        // items and the error.
        if (static_cast<uint32_t>(r) < bytes) fail(-PF_ERR_NOSPC);
        return static_cast<int>(static_cast<uint32_t>(r) / size);
    });
    return items < 0 ? 0 : static_cast<PF_U32>(items);
}

int pf_fseek(PF_FILE *f, PF_S32 offset, int origin) { return pf_fseek64(f, offset, origin); }

// Moves the position without touching the disk. A position past the end of the file is accepted up
// to the volume's size limit, and a refused seek leaves the old position as it was.
int pf_fseek64(PF_FILE *f, PF_S64 offset, int origin) {
    return call([=] {
        drive *d;
        handle *h = get_handle(f, &d);
        if (!h) return fail(-PF_ERR_BADF);
        if (origin != PF_SEEK_SET && origin != PF_SEEK_CUR && origin != PF_SEEK_END) return fail(-PF_ERR_INVAL);
        uint64_t base = origin == PF_SEEK_SET ? 0 : origin == PF_SEEK_CUR ? h->f.pos : h->f.n->size;
        // positions stay within what the volume's format can record as a size
        uint64_t limit = d->vol.max_file_size();
        // Adding 1 before negating keeps the most negative 64-bit offset from overflowing; for -5
        // it gives 4 + 1 = 5, refused when base is 3. Going forward, offset is compared with limit
        // first so that limit - offset cannot wrap. With limit 100 and base 60, an offset of 40 is
        // accepted and 50 is refused because 60 > 50.
        if (offset < 0 ? static_cast<uint64_t>(-(offset + 1)) + 1 > base
                       : static_cast<uint64_t>(offset) > limit || base > limit - static_cast<uint64_t>(offset))
            return fail(-PF_ERR_INVAL);
        h->f.pos = offset < 0 ? base - (static_cast<uint64_t>(-(offset + 1)) + 1) : base + static_cast<uint64_t>(offset);
        sync_public(f, *h);
        return 0;
    });
}

PF_S32 pf_ftell(PF_FILE *f) {
    return call([=] {
        drive *d;
        handle *h = get_handle(f, &d);
        if (!h) return fail(-PF_ERR_BADF);
        return static_cast<int>(h->f.pos);
    });
}

int pf_feof(PF_FILE *f) {
    return call([=] {
        drive *d;
        handle *h = get_handle(f, &d);
        if (!h) return fail(-PF_ERR_BADF);
        // Compares positions instead of remembering a read that hit the end, unlike feof in
        // standard C. An empty file therefore reports its end right after opening, and a seek back
        // clears the condition.
        return h->f.pos >= h->f.n->size ? 1 : 0;
    });
}

int pf_fflush(PF_FILE *f) {
    return call([=] {
        drive *d;
        handle *h = get_handle(f, &d);
        if (!h) return fail(-PF_ERR_BADF);
        // A handle opened for reading alone has nothing to write back, so this counts as success.
        if (!(h->f.mode & (PF_OPEN_WRITE | PF_OPEN_APPEND))) return 0;
        // The file goes first and the volume second, the same order as in pf_fclose. If the file's
        // flush fails, the volume sync is not tried.
        if (int r = d->vol.flush(*h->f.n); r < 0) return fail(r);
        return wrap(d->vol.sync(true));
    });
}

int pf_fstat(const char *path, PF_STAT *st) {
    // Held in a named string because pf_wfstat receives a bare pointer into it.
    std::u16string p = fatkit::widen(path);
    return pf_wfstat(reinterpret_cast<const PF_WCHAR *>(p.c_str()), st);
}

int pf_wfstat(const PF_WCHAR *path, PF_STAT *st) {
    std::u16string p = wide(path);
    return call([&] {
        if (!st) return fail(-PF_ERR_INVAL);
        drive *d;
        std::u16string rel;
        if (int r = path_drive(p, &d, &rel); r < 0) return fail(r);
        fatkit::entry e;
        if (int r = d->vol.lookup(rel, &e); r < 0) return fail(r);
        // an open file's size and chain are newer than its entry
        for (auto &h : g->handles)
            if (h.used && h.f.n && h.vol_id == d->vol.id() && h.f.n->dir_cluster == e.dir_cluster &&
                h.f.n->index == e.index) {
                e.size = h.f.n->size;
                e.first_cluster = h.f.n->first_cluster;
            }
        return op_fstat_entry(e, d->vol, st);
    });
}

int pf_fstat_handle(PF_FILE *f, PF_STAT *st) {
    return call([=] {
        drive *d;
        handle *h = get_handle(f, &d);
        if (!h) return fail(-PF_ERR_BADF);
        if (!st) return fail(-PF_ERR_INVAL);
        fatkit::entry e;
        // The handle keeps the place of its directory entry, not its name, so the entry is read
        // again from there. Size and first cluster are then replaced from the open node, as in
        // pf_wfstat.
        int r = d->vol.next_entry(h->f.n->dir_cluster, h->f.n->index, &e);
        if (r < 0) return fail(r);
        // An open file must have an entry, so finding none here is reported as a damaged directory
        // and not as a missing file.
        if (r == 0) return fail(-PF_ERR_FORMAT);
        e.size = h->f.n->size;
        e.first_cluster = h->f.n->first_cluster;
        return op_fstat_entry(e, d->vol, st);
    });
}

PF_S32 pf_fappend(PF_FILE *f, PF_U32 size) {
    return call([=] {
        drive *d;
        handle *h = get_handle(f, &d);
        if (!h) return fail(-PF_ERR_BADF);
        if (!(h->f.mode & (PF_OPEN_WRITE | PF_OPEN_APPEND))) return fail(-PF_ERR_ACCES);
        int64_t r = d->vol.append(h->f, static_cast<uint64_t>(size));
        if (r < 0) return fail(static_cast<int>(r));
        // Getting nothing for a nonzero request still returns 0, not an error code, so errnum is
        // set directly to tell it from a request for 0.
        if (r == 0 && size) ctx().errnum = PF_ERR_NOSPC;
        // The 64-bit result is capped to fit the signed return value: 0x90000000 would come out
        // negative, so 0x7fffffff is returned.
        return static_cast<int>(std::min<int64_t>(r, 0x7fffffff));
    });
}

int pf_fsetclstlink(PF_FILE *f, PF_U32 mode, PF_CLUSTER_LINK *) {
    return call([=] {
        drive *d;
        if (!get_handle(f, &d)) return fail(-PF_ERR_BADF);
        if (mode > 1) return fail(-PF_ERR_INVAL);
        return 0;
    });
}

}  // extern "C"

namespace {

// ---------------------------------------------------------------------------------------------
// Names and directories
// ---------------------------------------------------------------------------------------------

int path_op(const std::u16string &p, const std::function<int(drive &, const std::u16string &)> &fn) {
    return call([&] {
        drive *d;
        std::u16string rel;
        if (int r = path_drive(p, &d, &rel); r < 0) return fail(r);
        if (rel.empty()) return fail(-PF_ERR_ACCES);   // the root itself
        return wrap(committed(*d, fn(*d, rel)));
    });
}

// Serves both rename and move, which differ only in how a bare second name is read. With name_only
// set, a name without a slash, backslash or colon is placed in the old file's directory; otherwise
// path_drive resolves it like any other path.
int two_path_op(const std::u16string &a, const std::u16string &b, bool name_only) {
    return call([&] {
        drive *d, *d2;
        std::u16string ra, rb;
        int da, db;
        if (int r = path_drive(a, &d, &ra, &da); r < 0) return fail(r);
        if (ra.empty()) return fail(-PF_ERR_ACCES);
        std::u16string target = b;
        if (name_only && b.find_first_of(u"\\/:") == std::u16string::npos) {
            // a bare new name stays in the old directory
            size_t cut = ra.rfind(u'\\');
            std::u16string dir = cut == std::u16string::npos ? u"" : ra.substr(0, cut);
            // Builds a full path so that the caller's current directory plays no part. For drive
            // index 1, ra "docs\old.txt" and b "new.txt", cut is 4, dir is "docs" and target is
            // "b:\docs\new.txt".
            target = std::u16string(1, static_cast<char16_t>(u'a' + da)) + u":\\" + dir + u"\\" + b;
        }
        if (int r = path_drive(target, &d2, &rb, &db); r < 0) return fail(r);
        // The rename runs inside a single volume and copies no data, so a target on another drive
        // is refused.
        if (db != da) return fail(-PF_ERR_INVAL);
        // The root is always there, so it can't be the new name of anything.
        if (rb.empty()) return fail(-PF_ERR_EXIST);
        return wrap(committed(*d, d->vol.rename(ra, rb)));
    });
}

// The root is a valid target here, so an empty rel is not refused as it is in path_op.
int chdir_op(const std::u16string &p) {
    return call([&] {
        int di;
        std::u16string rel;
        if (int r = resolve(p, &di, &rel); r < 0) return fail(r);
        drive *d;
        if (int r = use_drive(di, &d); r < 0) return fail(r);
        uint32_t cl;
        // The cluster itself is not used; the call proves that the path leads to a directory. The
        // context changes only after this check, so a failed call leaves the current drive and
        // directory as they were.
        if (int r = d->vol.dir_of(rel, &cl); r < 0) return fail(r);
        ctx().drive = di;
        ctx().cwd = rel;
        return 0;
    });
}

// Deletes the matching files and carries on past those that fail. The count tells how many went,
// while the result is the first error met. With five matches of which the second is open, four are
// deleted, count is 4 and the result is PF_ERR_BUSY.
int cleandir_op(const std::u16string &dir, const std::u16string &pat, PF_U32 mask, PF_U32 *count) {
    return call([&] {
        if (count) *count = 0;
        drive *d;
        std::vector<fatkit::entry> list;
        // The matches are gathered into a list before the first deletion, so the scan does not run
        // over a directory that is changing. PF_ATTR_NOT_DIR is added to whatever mask the caller
        // gave.
        if (int r = matching(dir, pat, mask | PF_ATTR_NOT_DIR, &d, &list); r < 0) return fail(r);
        int first = 0;
        PF_U32 n = 0;
        for (auto &e : list) {
            if (e.attr & PF_ATTR_VOLUME) continue;
            bool busy = false;
            for (auto &h : g->handles)
                if (h.used && h.f.n && h.vol_id == d->vol.id() && h.f.n->dir_cluster == e.dir_cluster &&
                    h.f.n->index == e.index)
                    busy = true;
            // An open file's node still refers to its entry and clusters, so deleting it would
            // leave that handle pointing at freed space.
            int r = busy ? -PF_ERR_BUSY : d->vol.delete_entry(e);
            if (r < 0) {
                if (!first) first = r;
            } else {
                n++;
            }
        }
        if (count) *count = n;
        // One sync covers the whole batch and runs even when some deletions failed, since the
        // others have changed the volume. Its own error is reported only if no earlier one is
        // waiting.
        if (int r = d->vol.sync(true); r < 0 && !first) first = r;
        return first ? fail(first) : 0;
    });
}

int chmod_matching_op(const std::u16string &dir, const std::u16string &pat, PF_U32 mask, PF_U32 op,
                      PF_U32 *count) {
    return call([&] {
        if (count) *count = 0;
        drive *d;
        std::vector<fatkit::entry> list;
        if (int r = matching(dir, pat, mask, &d, &list); r < 0) return fail(r);
        PF_U32 n = 0;
        for (auto &e : list) {
            if (int r = d->vol.set_attr_at(e.dir_cluster, e.index, apply_op(e.attr, op, op), nullptr); r < 0)
                return fail(committed(*d, 0) < 0 ? -PF_ERR_IO : r);
            n++;
        }
        if (count) *count = n;
        return wrap(committed(*d, 0));
    });
}

}  // namespace

extern "C" {

// The temporary string from widen lives until the end of the full expression, so the pointer stays
// valid for the whole inner call. The other narrow versions written this way rely on the same
// rule.
int pf_remove(const char *path) { return pf_wremove(reinterpret_cast<const PF_WCHAR *>(fatkit::widen(path).c_str())); }

int pf_wremove(const PF_WCHAR *path) {
    return path_op(wide(path), [](drive &d, const std::u16string &r) { return d.vol.remove(r); });
}

int pf_mkdir(const char *path) { return pf_wmkdir(reinterpret_cast<const PF_WCHAR *>(fatkit::widen(path).c_str())); }

int pf_wmkdir(const PF_WCHAR *path) {
    return path_op(wide(path), [](drive &d, const std::u16string &r) { return d.vol.mkdir(r); });
}

int pf_rmdir(const char *path) { return pf_wrmdir(reinterpret_cast<const PF_WCHAR *>(fatkit::widen(path).c_str())); }

int pf_wrmdir(const PF_WCHAR *path) {
    return path_op(wide(path), [](drive &d, const std::u16string &r) {
        // a task's current directory may be removed; its later relative paths then fail
        return d.vol.rmdir(r);
    });
}

int pf_deletedir(const char *path) {
    return pf_wdeletedir(reinterpret_cast<const PF_WCHAR *>(fatkit::widen(path).c_str()));
}

int pf_wdeletedir(const PF_WCHAR *path) {
    return path_op(wide(path), [](drive &d, const std::u16string &r) {
        return d.vol.delete_tree(r);
    });
}

int pf_chmod(const char *path, PF_U32 attr) {
    return pf_wchmod(reinterpret_cast<const PF_WCHAR *>(fatkit::widen(path).c_str()), attr);
}

int pf_wchmod(const PF_WCHAR *path, PF_U32 attr) {
    // A FAT entry holds its attributes in one byte, so higher bits are dropped. The last argument
    // is the one thing that differs between this call and pf_wchdmod.
    return path_op(wide(path), [=](drive &d, const std::u16string &r) { return d.vol.set_attr(r, attr & 0xff, false); });
}

int pf_chdmod(const char *path, PF_U32 attr) {
    return pf_wchdmod(reinterpret_cast<const PF_WCHAR *>(fatkit::widen(path).c_str()), attr);
}

int pf_wchdmod(const PF_WCHAR *path, PF_U32 attr) {
    return path_op(wide(path), [=](drive &d, const std::u16string &r) { return d.vol.set_attr(r, attr & 0xff, true); });
}

int pf_rename(const char *a, const char *b) { return two_path_op(fatkit::widen(a), fatkit::widen(b), true); }

int pf_wrename(const PF_WCHAR *a, const PF_WCHAR *b) { return two_path_op(wide(a), wide(b), true); }

int pf_move(const char *a, const char *b) { return two_path_op(fatkit::widen(a), fatkit::widen(b), false); }

int pf_wmove(const PF_WCHAR *a, const PF_WCHAR *b) { return two_path_op(wide(a), wide(b), false); }

int pf_chdir(const char *path) { return chdir_op(fatkit::widen(path)); }

int pf_wchdir(const PF_WCHAR *path) { return chdir_op(wide(path)); }

int pf_fsfirst(const char *pattern, PF_U32 mask, PF_DTA *dta) {
    std::u16string p = fatkit::widen(pattern);
    // The search state goes into the caller's dta, which must be kept for pf_fsnext and
    // pf_fchmod_found.
    return call([&] { return wrap(search_first(p, mask, dta)); });
}

int pf_wfsfirst(const PF_WCHAR *pattern, PF_U32 mask, PF_DTA *dta) {
    std::u16string p = wide(pattern);
    return call([&] { return wrap(search_first(p, mask, dta)); });
}

int pf_fsnext(PF_DTA *dta) {
    return call([=] { return dta ? wrap(search_next(dta)) : fail(-PF_ERR_INVAL); });
}

int pf_fchmod_found(PF_DTA *t, PF_U32 op, PF_U32 attr) {
    return call([=] {
        // st_drive comes from the caller's memory and is used as an index into g->drives, so it is
        // checked first.
        if (!t || t->st_drive >= PF_MAX_DRIVES) return fail(-PF_ERR_INVAL);
        drive &d = g->drives[t->st_drive];
        // The volume may have been changed since the search. The stored cluster and index would
        // then point at an unrelated entry, so the id must still match.
        if (!d.vol.mounted() || d.vol.id() != t->st_volume_id) return fail(-PF_ERR_NOTMOUNT);
        fatkit::entry e;
        // The new attributes are worked out from those stored in the dta by the search, not from a
        // fresh read of the entry.
        if (int r = committed(d, d.vol.set_attr_at(t->st_dir_cluster, t->st_found_index, apply_op(t->attr, op, attr), &e));
            r < 0)
            return fail(r);
        // Keeps the dta in step with the disk, so a second call on the same found file builds on
        // the new attributes.
        t->attr = e.attr;
        return 0;
    });
}

int pf_chmod_matching(const char *dir, const char *pattern, PF_U32 mask, PF_U32 op, PF_U32 *count) {
    return chmod_matching_op(fatkit::widen(dir), fatkit::widen(pattern), mask, op, count);
}

int pf_wchmod_matching(const PF_WCHAR *dir, const PF_WCHAR *pattern, PF_U32 mask, PF_U32 op, PF_U32 *count) {
    return chmod_matching_op(wide(dir), wide(pattern), mask, op, count);
}

int pf_cleandir(const char *dir, const char *pattern, PF_U32 mask, PF_U32 *count) {
    return cleandir_op(fatkit::widen(dir), fatkit::widen(pattern), mask, count);
}

int pf_wcleandir(const PF_WCHAR *dir, const PF_WCHAR *pattern, PF_U32 mask, PF_U32 *count) {
    return cleandir_op(wide(dir), wide(pattern), mask, count);
}

}  // extern "C"

namespace {

// Two paths on one drive, for divide and combine.
int two_paths(const std::u16string &a, const std::u16string &b,
              const std::function<int(drive &, const std::u16string &, const std::u16string &)> &fn) {
    return call([&] {
        drive *d, *d2;
        std::u16string ra, rb;
        int da, db;
        if (int r = path_drive(a, &d, &ra, &da); r < 0) return fail(r);
        if (int r = path_drive(b, &d2, &rb, &db); r < 0) return fail(r);
        // fn receives one drive for both paths, so they must lie on the same one. The root is
        // refused for either path, as it is not a file.
        if (da != db) return fail(-PF_ERR_INVAL);
        if (ra.empty() || rb.empty()) return fail(-PF_ERR_ACCES);
        return wrap(committed(*d, fn(*d, ra, rb)));
    });
}

}  // namespace

extern "C" {

PF_S32 pf_cinsert(const char *path, PF_U32 offset, PF_U32 count) {
    return pf_wcinsert(reinterpret_cast<const PF_WCHAR *>(fatkit::widen(path).c_str()), offset, count);
}

PF_S32 pf_wcinsert(const PF_WCHAR *path, PF_U32 offset, PF_U32 count) {
    // path_op checks only the path; offset and count reach the volume as given.
    return path_op(wide(path), [=](drive &d, const std::u16string &r) { return d.vol.cinsert(r, offset, count); });
}

PF_S32 pf_cdelete(const char *path, PF_U32 start, PF_U32 count) {
    return pf_wcdelete(reinterpret_cast<const PF_WCHAR *>(fatkit::widen(path).c_str()), start, count);
}

PF_S32 pf_wcdelete(const PF_WCHAR *path, PF_U32 start, PF_U32 count) {
    return path_op(wide(path), [=](drive &d, const std::u16string &r) { return d.vol.cdelete(r, start, count); });
}

int pf_divide(const char *path, const char *new_path, PF_U32 offset) {
    return two_paths(fatkit::widen(path), fatkit::widen(new_path), [=](drive &d, const std::u16string &a,
                                                                      const std::u16string &b) {
        // The first path is the existing file and the second the new one, so the order of a and b
        // matters.
        return d.vol.divide(a, b, offset);
    });
}

int pf_wdivide(const PF_WCHAR *path, const PF_WCHAR *new_path, PF_U32 offset) {
    return two_paths(wide(path), wide(new_path), [=](drive &d, const std::u16string &a, const std::u16string &b) {
        return d.vol.divide(a, b, offset);
    });
}

int pf_combine(const char *path1, const char *path2) {
    return two_paths(fatkit::widen(path1), fatkit::widen(path2),
                     [](drive &d, const std::u16string &a, const std::u16string &b) { return d.vol.combine(a, b); });
}

int pf_wcombine(const PF_WCHAR *path1, const PF_WCHAR *path2) {
    return two_paths(wide(path1), wide(path2),
                     [](drive &d, const std::u16string &a, const std::u16string &b) { return d.vol.combine(a, b); });
}

}  // extern "C"
