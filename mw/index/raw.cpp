// The raw index store: each index is a run of whole units (erase blocks) on a raw partition; the
// first unit holds the directory, whose sector 0 names every stored index with its start and
// length. The directory, not the indexes open in memory, says which sectors are taken, so an
// index left behind by an interrupted recording keeps its sectors until it is reopened and closed,
// or until a new index finds no room beside it and takes it over.
#include <string.h>

#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"
#include "mw/index.h"
#include "mwsys/msgmgr.h"

namespace {

// Keeps byte-addressed indexes on a sector device, with raw_init as the step that the opens,
// transfers and closes depend on. Init reads the geometry, loads or writes the directory and takes
// the slot buffers. raw_open then ties a context to a slot, transfer() turns byte offsets into
// sectors of that slot's run, and raw_close frees both slot and directory entry. The mutex guards
// the slots and the shared sector buffer st.dir, which is reloaded before an open or a named clean
// searches it.
constexpr char path[] = "mw/index/raw";
constexpr UINT print_module = 9;
// Stored as an entry's start sector to mark the entry free; such an entry must also have a count
// of 0.
constexpr UW free_mark = 0xdeadbeefu;
constexpr UW max_sector = 4096;

// An index open in memory. num is the slot's fixed position and selects its sector buffer; entry
// is its place in the directory, which can differ from num. start and count are in sectors.
struct slot {
    UB used, num, entry;
    UW start, count;
    char name[IDX_NAME_LEN];
};

// free_start and free_len describe the largest gap found by the last free_run, not all the free
// space. total is in sectors, cut down to whole units.
struct store {
    UB initialised, max_num;
    UW free_start, free_len, total;
    slot *slots;
    UB *bufs;   // one sector per slot
    UB *dir;    // the directory sector
    ID mtx;
    UW param6;
    UW sector_size, spb, bpu;
};
store st = {0, 4, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0};
// Geometry is read from this device at init only, while each later operation goes through this
// pointer, so the choice has to be made before init.
const idx_raw_dev *bound;

int line_fail(unsigned line)
{
    log_printf_module(print_module, 1, COLOR_NONE, "%s:%u", path, line);
    return -1;
}
int post_fail(unsigned line, UW msg)
{
    line_fail(line);
    mw_msgmgr_post(msg, 0, 0);
    return -1;
}
// These are macros so that __LINE__ is the line of the failing check; both yield -1, which lets
// callers return them directly.
#define FAIL() line_fail(__LINE__)
#define FAIL_MSG(m) post_fail(__LINE__, (m))


// The length of a name kept within n bytes (the target's C library has no strnlen).
size_t bounded_len(const char *s, size_t n)
{
    const void *z = memchr(s, 0, n);
    return z ? size_t(static_cast<const char *>(z) - s) : n;
}
// Sectors in one erase unit, for example 64 sectors per block x 2 blocks = 128. It is 0 until init
// has read the geometry, so nothing may divide by it earlier.
UW unit() { return st.spb * st.bpu; }
// The directory of N entries must fit in its one sector.
bool fits(UW n) { return n > 0 && n <= 255 && n * (8 + IDX_NAME_LEN) <= st.sector_size; }

// Rounds up to a multiple of 32: 0x1004 becomes 0x1020, and an aligned address stays as it is. At
// most 31 bytes are skipped, which the 32 extra bytes of each request cover.
UB *align32(void *p) { return reinterpret_cast<UB *>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31)); }

// ---- the directory sector ----
struct entry {
    UW start, count;
    const UB *name;
};
// All start/count pairs come first, then all names. With 4 entries, entry 2 has its pair at byte
// 16 and its name at 32 + 128 = 160. The name points into d, so it lasts only until that buffer is
// changed.
entry dir_entry(const UB *d, UW i) { return {rd_le32(d + 8 * i), rd_le32(d + 8 * i + 4), d + 8 * st.max_num + IDX_NAME_LEN * i}; }
bool entry_free(const entry &e) { return e.start == free_mark; }
void dir_set(UB *d, UW i, UW start, UW count, const char *name)
{
    wr_le32(d + 8 * i, start);
    wr_le32(d + 8 * i + 4, count);
    UB *n = d + 8 * st.max_num + IDX_NAME_LEN * i;
    // Clearing all 64 bytes and copying at most 63 keeps each stored name terminated, which
    // dir_valid demands.
    memset(n, 0, IDX_NAME_LEN);
    if (name) memcpy(n, name, bounded_len(name, IDX_NAME_LEN - 1));
}
// Zeros alone would not do: a start of 0 lies inside the directory unit and counts as a bad run,
// so each entry needs the free mark.
void dir_blank(UB *d)
{
    memset(d, 0, st.sector_size);
    for (UW i = 0; i < st.max_num; i++) dir_set(d, i, free_mark, 0, nullptr);
}
int dir_read(UB *d) { return bound->read(bound->handle, d, 0, 1) < 0 ? FAIL_MSG(MW_INDEX_ERR_READ) : 0; }
int dir_write(const UB *d) { return bound->write(bound->handle, d, 0, 1) < 0 ? FAIL_MSG(MW_INDEX_ERR_WRITE) : 0; }

// A directory is sound when every entry is free or names a run inside the partition, after the
// directory unit, that overlaps no other run. A blank or foreign sector fails this.
bool dir_valid(const UB *d)
{
    for (UW i = 0; i < st.max_num; i++) {
        const entry e = dir_entry(d, i);
        if (entry_free(e)) {
            if (e.count != 0) return false;
            continue;
        }
        // The start is compared with the total before the subtraction, so total - start cannot
        // wrap for a start beyond the end.
        if (e.start < unit() || e.count == 0 || e.start > st.total || e.count > st.total - e.start) return false;
        // Names are later printed as strings, so one without a terminator makes the whole
        // directory unsound.
        if (memchr(e.name, 0, IDX_NAME_LEN) == nullptr) return false;
        for (UW j = 0; j < i; j++) {
            const entry o = dir_entry(d, j);
            // Runs are half-open: 128..256 and 256..384 touch without overlapping, because 256 <
            // 256 is false.
            if (!entry_free(o) && e.start < o.start + o.count && o.start < e.start + e.count) return false;
        }
    }
    return true;
}

// The largest gap between the runs the directory names, from the end of the directory unit to
// the end of the partition (the first of equal gaps).
void free_run(const UB *d)
{
    UW pos = unit(), best_start = unit(), best_len = 0;
    // Each round measures the gap from pos to the next run, then jumps past that run. With a unit
    // of 64, a total of 640 and runs 64..128 and 256..384, the gaps are 0, 128 at sector 128 and
    // 256 at sector 384, so the last wins. Runs have a non-zero count, so pos always advances and
    // the loop ends.
    for (;;) {
        UW next = st.total, next_end = st.total;   // the run starting soonest at or after pos
        for (UW i = 0; i < st.max_num; i++) {
            const entry e = dir_entry(d, i);
            if (entry_free(e) || e.start < pos || e.start >= next) continue;
            next = e.start;
            next_end = e.start + e.count;
        }
        if (next - pos > best_len) {
            best_len = next - pos;
            best_start = pos;
        }
        if (next >= st.total) break;
        pos = next_end;
    }
    st.free_start = best_start;
    st.free_len = best_len;
}

// The pool blocks are taken 32 bytes larger so that the buffers can be 32-byte aligned; the
// blocks themselves are kept for their release.
void *raw_slots, *raw_bufs;

// Taken by the outer operations; reopen, create, clean and set_max_num rely on their caller for it
// and do not lock themselves.
int locked_begin() { return loc_mtx(st.mtx) == E_OK ? 0 : FAIL(); }
void locked_end() { unl_mtx(st.mtx); }

// Accepts a context only if its private pointer is one of the present slots and that slot is in
// use, so a context whose slot was closed, cleaned or forgotten gets null.
slot *slot_of(idx_ctx *c)
{
    if (!c || !st.initialised) return nullptr;
    for (UW i = 0; i < st.max_num; i++)
        if (c->priv == &st.slots[i] && st.slots[i].used) return &st.slots[i];
    return nullptr;
}
slot *free_slot()
{
    for (UW i = 0; i < st.max_num; i++)
        if (!st.slots[i].used) return &st.slots[i];
    return nullptr;
}
slot *open_named(const char *name)
{
    for (UW i = 0; i < st.max_num; i++)
        if (st.slots[i].used && strncmp(st.slots[i].name, name, IDX_NAME_LEN) == 0) return &st.slots[i];
    return nullptr;
}
void fill_slot(slot *s, UW entry_no, UW start, UW count, const char *name)
{
    // num has to survive the wipe: it is set once in take_buffers and selects the slot's sector
    // buffer.
    const UB num = s->num;
    memset(s, 0, sizeof *s);
    s->used = 1;
    s->num = num;
    s->entry = UB(entry_no);
    s->start = start;
    s->count = count;
    memcpy(s->name, name, bounded_len(name, IDX_NAME_LEN - 1));
}
void clear_slot(slot *s)
{
    const UB num = s->num;
    memset(s, 0, sizeof *s);
    s->num = num;
}

// Takes both blocks or neither, and does not wait for memory. Only the slots are zeroed, since a
// sector buffer is filled from the device before its bytes are used.
int take_buffers()
{
    void *s = nullptr, *b = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), st.max_num * sizeof(slot) + 32, &s) != E_OK || !s) return -1;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), st.max_num * st.sector_size + 32, &b) != E_OK || !b) {
        rel_mpl(mpl_get_id(MPL_IDX_CACHED), s);
        return -1;
    }
    memset(s, 0, st.max_num * sizeof(slot) + 32);
    raw_slots = s;
    raw_bufs = b;
    st.slots = static_cast<slot *>(static_cast<void *>(align32(s)));
    st.bufs = align32(b);
    for (UW i = 0; i < st.max_num; i++) st.slots[i].num = UB(i);
    return 0;
}
// Contexts point into the slot array, so this may run only while no slot is in use.
void drop_buffers()
{
    rel_mpl(mpl_get_id(MPL_IDX_CACHED), raw_slots);
    rel_mpl(mpl_get_id(MPL_IDX_CACHED), raw_bufs);
    raw_slots = raw_bufs = nullptr;
    st.slots = nullptr;
    st.bufs = nullptr;
}

// ---- operations ----
int raw_init()
{
    if (st.initialised) return FAIL_MSG(MW_INDEX_ERR_INIT);
    const T_CMTX m = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&m);
    if (id <= 0) return FAIL_MSG(MW_INDEX_ERR_MUTEX);
    st.mtx = static_cast<ID>(id);
    // A device chosen beforehand with idx_raw_set_device is kept; the default is only the
    // fallback.
    if (!bound) bound = idx_raw_default_device();
    if (!bound->is_initialised(bound->handle) && bound->initialise(bound->handle, bound->mode) < 0)
        return FAIL_MSG(MW_INDEX_ERR_INIT);
    if (bound->geometry(bound->handle, &st.sector_size, &st.spb, &st.bpu) < 0 || st.sector_size < 512 ||
        st.sector_size > max_sector || st.spb == 0 || st.bpu == 0)
        return FAIL_MSG(MW_INDEX_ERR_INIT);
    // Checked here because the sector size is unknown until the geometry is read. An entry takes
    // 72 bytes, so a 512-byte sector holds at most 7 (504 bytes).
    if (!fits(st.max_num)) return FAIL_MSG(MW_INDEX_ERR_PARAM);
    const UW total = bound->total_sectors(bound->handle);
    // A trailing partial unit is left unused: 1000 sectors with a unit of 64 give 960. At least
    // one unit has to remain after the directory's own.
    st.total = total / unit() * unit();
    if (st.total <= unit()) return FAIL_MSG(MW_INDEX_ERR_INIT);
    void *d = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), st.sector_size + 32, &d) != E_OK || !d)
        return FAIL_MSG(MW_INDEX_ERR_MEMORY);
    st.dir = align32(d);
    // An unreadable directory is not formatted: it may still name indexes worth repairing.
    if (dir_read(st.dir) < 0) return -1;
    if (!dir_valid(st.dir)) {
        log_printf_module(print_module, 1, COLOR_NONE, "idx_raw_init: no directory, formatting");
        if (bound->format && bound->format(bound->handle, bound->mode) < 0) return FAIL_MSG(MW_INDEX_ERR_WRITE);
        dir_blank(st.dir);
        if (dir_write(st.dir) < 0) return -1;
    }
    if (take_buffers() < 0) return FAIL_MSG(MW_INDEX_ERR_MEMORY);
    free_run(st.dir);
    // Set last, because the other operations take this flag to mean that the geometry, directory,
    // buffers and mutex are all ready.
    st.initialised = 1;
    return 0;
}

// Before init only the byte range can be checked, and the number simply waits for init. Afterwards
// the directory and the buffers, both sized by it, have to be rebuilt together.
int set_max_num(UW n)
{
    if (n == st.max_num) return 0;
    if (!st.initialised) {
        if (n == 0 || n > 255) return FAIL_MSG(MW_INDEX_ERR_PARAM);
        st.max_num = UB(n);   // checked against the sector size at init
        return 0;
    }
    if (!fits(n)) return FAIL_MSG(MW_INDEX_ERR_PARAM);
    // The directory's layout depends on N: it may change only while nothing is stored.
    if (dir_read(st.dir) < 0) return -1;
    // Both places are checked because an index left by an interrupted recording has an entry but
    // no slot.
    for (UW i = 0; i < st.max_num; i++)
        if (st.slots[i].used || !entry_free(dir_entry(st.dir, i))) return FAIL_MSG(MW_INDEX_ERR_PARAM);
    drop_buffers();
    st.max_num = UB(n);
    if (take_buffers() < 0) return FAIL_MSG(MW_INDEX_ERR_PARAM);
    // Has to follow the change of max_num, since the position of the names is computed from it.
    dir_blank(st.dir);
    if (dir_write(st.dir) < 0) return -1;
    free_run(st.dir);
    return 0;
}

int raw_set(idx_ctx *c, UW id, UW v)
{
    // The store has no parameters per index, so a context is refused here and in raw_get.
    if (c) return FAIL_MSG(MW_INDEX_ERR_PARAM);
    switch (id) {
    case MW_INDEX_MAX_NUM: {
        // Before init there is no mutex to take, yet the number of indexes may already be set.
        if (st.initialised && locked_begin() < 0) return -1;
        const int r = set_max_num(v);
        if (st.initialised) locked_end();
        return r;
    }
    case MW_INDEX_PARAM_6:
        st.param6 = v;
        return 0;
    default:
        return FAIL_MSG(MW_INDEX_ERR_UNSUPPORTED);
    }
}

int raw_get(idx_ctx *c, UW id, UW *out)
{
    if (c) return FAIL_MSG(MW_INDEX_ERR_PARAM);
    if (!out) return FAIL_MSG(MW_INDEX_ERR_PARAM);
    switch (id) {
    // Room for all indexes together, not what is free now: the partition less the directory unit.
    // Before init total and unit are both 0, which gives 0.
    case MW_INDEX_CAPACITY: *out = st.total > unit() ? (st.total - unit()) * st.sector_size : 0; return 0;
    case MW_INDEX_SECTOR_SIZE: *out = st.sector_size; return 0;
    case MW_INDEX_BLOCK_SIZE: *out = st.sector_size * st.spb; return 0;
    case MW_INDEX_HEADER_SIZE: *out = unit() * st.sector_size; return 0;
    default: return FAIL_MSG(MW_INDEX_ERR_UNSUPPORTED);
    }
}

// Finds an existing index by name and returns its capacity in bytes. It neither allocates sectors
// nor writes the directory.
int reopen(idx_ctx *c, const char *name)
{
    // An index that is already open is shared: both contexts point to one slot, so closing it
    // through either ends it for both.
    if (slot *s = open_named(name)) {
        c->priv = s;
        return int(s->count * st.sector_size);
    }
    slot *s = free_slot();
    if (!s) return FAIL_MSG(MW_INDEX_ERR_NO_CONTEXT);
    if (dir_read(st.dir) < 0) return -1;
    for (UW i = 0; i < st.max_num; i++) {
        const entry e = dir_entry(st.dir, i);
        if (entry_free(e) || strncmp(reinterpret_cast<const char *>(e.name), name, IDX_NAME_LEN) != 0) continue;
        fill_slot(s, i, e.start, e.count, name);
        c->priv = s;
        log_printf_module(print_module, 1, COLOR_NONE, "%s(%d): ctxid[%u %u], start_sector=%u, sector_count=%u",
                          "idx_raw_open", -1, unsigned(s->num), unsigned(s->entry), unsigned(s->start),
                          unsigned(s->count));
        return int(s->count * st.sector_size);
    }
    return FAIL();
}

// Whether an index open now keeps directory entry i.
bool entry_held(UW i)
{
    // Compares directory entry numbers, not slot numbers: an index reopened after a restart may
    // sit in another slot than its entry number.
    for (UW j = 0; j < st.max_num; j++)
        if (st.slots[j].used && st.slots[j].entry == i) return true;
    return false;
}

int create(idx_ctx *c, const char *name, UW size)
{
    slot *s = free_slot();
    if (!s) return FAIL_MSG(MW_INDEX_ERR_NO_CONTEXT);
    const UW unit_bytes = unit() * st.sector_size;
    // Rounds up to whole units, with at least one even for size 0. With units of 32768 bytes,
    // 40000 bytes take 2 units and 65536 bytes take exactly 2.
    const UW units = size / unit_bytes + (size % unit_bytes || size == 0 ? 1 : 0);
    const UW need = units * unit();
    if (dir_read(st.dir) < 0) return FAIL_MSG(MW_INDEX_ERR_OPEN);
    if (units > st.total / unit()) return FAIL_MSG(MW_INDEX_ERR_OPEN);
    // Indexes left by interrupted recordings keep their entries and sectors while there is room
    // beside them; when there is not, the new index takes them over, the one of the slot's own
    // entry number first, then the others in directory order. Indexes open now are never taken.
    UW e = st.max_num;
    // Each round looks again for a free entry and a large enough gap, and drops at most one
    // leftover. For slot 2 of 4 the candidates are 2, 0, 1, 2, 3; the second visit to 2 finds it
    // free or held and passes on, and after 3 the open fails. Entries are dropped only in st.dir,
    // so a failure in this loop leaves the directory on the device as it was.
    for (UW k = 0;; k++) {
        free_run(st.dir);
        e = st.max_num;
        for (UW i = 0; i < st.max_num && e == st.max_num; i++)
            if (entry_free(dir_entry(st.dir, i))) e = i;
        // Both are needed: a free entry to hold the name and one gap that takes the whole run, as
        // an index is never split.
        if (e < st.max_num && st.free_len >= need) break;
        const UW victim = k == 0 ? s->num : k - 1;
        if (victim >= st.max_num) return FAIL_MSG(MW_INDEX_ERR_OPEN);
        const entry v = dir_entry(st.dir, victim);
        if (entry_free(v) || entry_held(victim)) continue;
        // Logged before dir_set, which wipes the name that v.name points to.
        log_printf_module(print_module, 1, COLOR_NONE, "%s: %s left by an interrupted recording taken over",
                          "idx_raw_open", reinterpret_cast<const char *>(v.name));
        dir_set(st.dir, victim, free_mark, 0, nullptr);
    }
    // Erasing works on whole units. Runs made here start on a unit boundary, but dir_valid does
    // not demand that of runs read from the device, so the start is checked.
    if (bound->erase_units && st.free_start % unit() == 0) {
        log_printf_module(print_module, 1, COLOR_NONE, "%s, start_sector = %u, need_sectors = %u", "idx_raw_cleanup",
                          unsigned(st.free_start), unsigned(need));
        if (bound->erase_units(bound->handle, st.free_start / unit(), units) < 0) return FAIL_MSG(MW_INDEX_ERR_OPEN);
    }
    dir_set(st.dir, e, st.free_start, need, name);
    if (dir_write(st.dir) < 0) return FAIL_MSG(MW_INDEX_ERR_OPEN);
    // The slot copies free_start before free_run below moves it on to the next gap.
    fill_slot(s, e, st.free_start, need, name);
    free_run(st.dir);
    log_printf_module(print_module, 1, COLOR_NONE, "%s(%d): ctxid[%u %u], start_sector=%u, sector_count=%u",
                      "idx_raw_open", int(size), unsigned(s->num), unsigned(s->entry), unsigned(s->start),
                      unsigned(s->count));
    c->priv = s;
    return int(need * st.sector_size);
}

// A negative size reopens an existing index by name; zero or more creates a new one. The result is
// the capacity in bytes, which for a new index may exceed the size asked for.
int raw_open(idx_ctx *c, const char *name, INT size)
{
    // The terminator has to lie within 64 bytes, so the longest name has 63 characters and is
    // stored uncut.
    if (!st.initialised || !c || !name || memchr(name, 0, IDX_NAME_LEN) == nullptr) return FAIL_MSG(MW_INDEX_ERR_PARAM);
    if (locked_begin() < 0) return -1;
    const int r = size < 0 ? reopen(c, name) : create(c, name, UW(size));
    locked_end();
    return r;
}

// Closing gives the index up rather than saving it: its directory entry is marked free, so its
// sectors can go to a new index. To keep an index for a later reopen, its slot is dropped with
// MW_INDEX_FORGET instead.
int raw_close(idx_ctx *c)
{
    if (!st.initialised || locked_begin() < 0) return -1;
    slot *s = slot_of(c);
    if (!s) {
        locked_end();
        return FAIL_MSG(MW_INDEX_ERR_PARAM);
    }
    UB *b = st.bufs + s->num * st.sector_size;
    // The sector is read afresh, into the slot's own buffer, because other opens and closes may
    // have changed other entries since this index was opened.
    if (dir_read(b) == 0) {
        dir_set(b, s->entry, free_mark, 0, nullptr);
        dir_write(b);
    }
    log_printf_module(print_module, 1, COLOR_NONE, "%s: ctxid[%u %u], start_sector=%u, sector_count=%u",
                      "idx_raw_close", unsigned(s->num), unsigned(s->entry), unsigned(s->start), unsigned(s->count));
    clear_slot(s);
    free_run(b);
    c->priv = nullptr;
    locked_end();
    return 0;
}

// Byte transfers within an index: partial sectors at either end go through the slot's sector
// buffer, whole sectors straight between the caller and the device. Nothing outside the index's
// own sectors is touched.
int transfer(idx_ctx *c, UW off, UW count, UB *rd, const UB *wr)
{
    if (!st.initialised || locked_begin() < 0) return -1;
    const UW err = rd ? MW_INDEX_ERR_READ : MW_INDEX_ERR_WRITE;
    slot *s = slot_of(c);
    // Computed in 64 bits so that an offset near the top of the 32-bit range plus a count cannot
    // wrap and pass the limit. Without a slot the capacity is 0.
    const uint64_t cap = uint64_t(s ? s->count : 0) * st.sector_size;
    int r = 0;
    if (!s || (!rd && !wr) || uint64_t(off) + count > cap) r = FAIL_MSG(err);
    UB *buf = s ? st.bufs + s->num * st.sector_size : nullptr;
    const UW ss = st.sector_size;
    while (r == 0 && count > 0) {
        const UW sec = s->start + off / ss, in = off % ss;
        // With 512-byte sectors, offset 700 and count 1500: first 324 bytes from position 188 of a
        // sector, then 2 whole sectors (1024 bytes), then the last 152 bytes through the buffer.
        if (in != 0 || count < ss) {
            const UW n = count < ss - in ? count : ss - in;
            // Needed for writes too: the sector goes back whole, so its bytes outside the range
            // have to be loaded first.
            if (bound->read(bound->handle, buf, sec, 1) < 0) { r = FAIL_MSG(err); break; }
            if (rd) memcpy(rd, buf + in, n);
            else {
                memcpy(buf + in, wr, n);
                if (bound->write(bound->handle, buf, sec, 1) < 0) { r = FAIL_MSG(err); break; }
            }
            off += n, count -= n;
            if (rd) rd += n; else wr += n;
            continue;
        }
        // At least 1 here, since the offset is on a sector boundary and a full sector or more
        // remains.
        const UW whole = count / ss;
        const int x = rd ? bound->read(bound->handle, rd, sec, whole) : bound->write(bound->handle, wr, sec, whole);
        if (x < 0) { r = FAIL_MSG(err); break; }
        off += whole * ss, count -= whole * ss;
        if (rd) rd += whole * ss; else wr += whole * ss;
    }
    locked_end();
    return r;
}
// The direction is given by which pointer is set, so a null buffer leaves both null and transfer
// refuses it.
int raw_read(idx_ctx *c, UW off, UW count, void *dst) { return transfer(c, off, count, static_cast<UB *>(dst), nullptr); }
int raw_write(idx_ctx *c, UW off, UW count, const void *src)
{
    return transfer(c, off, count, nullptr, static_cast<const UB *>(src));
}
int raw_reserved() { return 0; }

// With a name, frees the matching entries and drops the open slot of that name; contexts still
// pointing to that slot are then refused by slot_of. Without one, the directory is written blank
// without being read first, so an unreadable sector does not stop it.
int clean(const char *name)
{
    if (!name) {
        dir_blank(st.dir);
        for (UW i = 0; i < st.max_num; i++) clear_slot(&st.slots[i]);
        log_printf_module(print_module, 1, COLOR_BLUE, "%s: clean all", "idx_raw_clean");
    } else {
        if (dir_read(st.dir) < 0) return -1;
        for (UW i = 0; i < st.max_num; i++) {
            const entry e = dir_entry(st.dir, i);
            if (entry_free(e) || strncmp(reinterpret_cast<const char *>(e.name), name, IDX_NAME_LEN) != 0) continue;
            log_printf_module(print_module, 1, COLOR_NONE, "%s: %s", "idx_raw_clean", name);
            dir_set(st.dir, i, free_mark, 0, nullptr);
        }
        if (slot *s = open_named(name)) {
            log_printf_module(print_module, 1, COLOR_NONE, "%s[%u %u]", "idx_raw_clean", unsigned(s->num),
                              unsigned(s->entry));
            clear_slot(s);
        }
    }
    if (dir_write(st.dir) < 0) return -1;
    free_run(st.dir);
    return 0;
}

// Receives the commands the manager does not handle itself, so an unknown one ends in the
// parameter error.
int raw_func(UW cmd, UW p1, UW)
{
    if (!st.initialised || locked_begin() < 0) return -1;
    int r;
    if (cmd == MW_INDEX_CLEAN) {
        const char *n = reinterpret_cast<const char *>(static_cast<uintptr_t>(p1));
        r = n && memchr(n, 0, IDX_NAME_LEN) == nullptr ? FAIL_MSG(MW_INDEX_ERR_PARAM) : clean(n);
    } else if (cmd == MW_INDEX_FORGET && (p1 == 0xffffffffu || p1 < st.max_num)) {
        for (UW i = 0; i < st.max_num; i++)
            if (p1 == 0xffffffffu || p1 == i) clear_slot(&st.slots[i]);
        r = 0;
    } else {
        r = FAIL_MSG(MW_INDEX_ERR_PARAM);
    }
    locked_end();
    return r;
}

// Lists names from the directory, so indexes that are not open appear too. The scan stops at max
// names, so found tells how many were copied, not how many match.
int raw_list(const char *prefix, UW max, char *names, UW *found)
{
    if (!st.initialised || !prefix || (!names && max) || locked_begin() < 0) return -1;
    UW n = 0;
    const size_t plen = bounded_len(prefix, IDX_NAME_LEN);
    if (dir_read(st.dir) == 0) {
        for (UW i = 0; i < st.max_num && n < max; i++) {
            const entry e = dir_entry(st.dir, i);
            if (entry_free(e) || memcmp(e.name, prefix, plen) != 0) continue;
            memcpy(names + IDX_NAME_LEN * n++, e.name, IDX_NAME_LEN);
        }
    }
    if (found) *found = n;
    locked_end();
    return n ? 0 : -1;
}

const idx_module_ops ops = {
    .init = raw_init,
    .set = raw_set,
    .get = raw_get,
    .open = raw_open,
    .close = raw_close,
    .read = raw_read,
    .write = raw_write,
    .reserved = raw_reserved,
    .func = raw_func,
    .list = raw_list,
};

}  // namespace

extern "C" const idx_module_ops *idx_raw_ops(void) { return &ops; }
// Only the pointer is kept, so the structure has to stay in place for as long as the store uses
// it.
extern "C" void idx_raw_set_device(const idx_raw_dev *dev) { bound = dev; }
