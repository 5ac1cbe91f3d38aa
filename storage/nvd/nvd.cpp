// The NVD object stores. Each store keeps, at the start of its partition, meta-data: a header
// with the object table and an allocation table (OAT) of one word per sector chaining each
// object's sectors. The meta-data is kept twice, the mirror right after the first copy, and a
// save writes the mirror before the first copy: a power cut leaves one whole copy, the old or
// the new. A changed object goes to free sectors before the meta-data points at it, so the old
// contents stay whole until the new ones are. Nothing here erases a partition on its own: an
// unreadable store stays as it is (and the next call tries again), damaged meta-data leaves the
// objects absent and the store refusing writes until it is reset (nvd_erase_entire).
#include "storage/nvd.h"

#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "core/util.h"
#include "storage/fwrec.h"
#include "storage/nftl.h"
#include "storage/smedia.h"

namespace {

constexpr UW SECTOR = 512;
constexpr UW HDR_LEN = 1052;
constexpr UW OAT_FREE = 0, OAT_META = 0xfffffffeu, OAT_LAST = 0xfffffff8u;
constexpr UW MAX_OBJ[NVD_STORES] = {5, 64};
constexpr const char *NAMES[NVD_STORES] = {"nvd-pref", "nvd-calib"};

struct backend {
    int (*is_init)(int p);
    int (*init)(int p, UW mode);
    UW (*total)(int p);
    int (*read)(int p, void *buf, UW sector, UW count);
    int (*write)(int p, const void *buf, UW sector, UW count);
    int (*erase)(int p, int kind);
};

int sm_is_init(int) { return sm_is_initialized(); }
int sm_init(int, UW) { return 0; }
UW sm_total(int p) { return sm_get_part_sectors(p); }

constexpr backend SM_OPS = {sm_is_init, sm_init, sm_total, sm_part_read, sm_part_write, sm_part_erase};
constexpr backend NFTL_OPS = {nftl_api_is_initialized, nftl_api_init, nftl_api_get_total_sectors,
                              nftl_api_read, nftl_api_write, nftl_api_erase_partition};

struct meta_hdr {
    UW magic, zero, length;
    nvd_obj_entry obj[NVD_MAX_ENTRIES];
    UW first_meta, meta_sectors, free_sectors, crc;
};

struct store {
    UW initialised;
    UW id;
    UW max_objects;
    meta_hdr meta;
    UW part;
    UW erase_kind;
    UW total_sectors, sector_size;
    backend ops;
    UW *oat;
    void *oat_raw;
    UB *io;   // meta-data image, meta_sectors sectors
    void *io_raw;
    UW damaged;   // meta-data present but not valid
    ID lock;
};

store stores[NVD_STORES];
UB bounce[SECTOR] __attribute__((aligned(32)));

const char *name(const store &s) { return NAMES[s.id]; }
UW magic_of(UW id) { return 0x3044564eu + id * 0x1000000u; }
UW meta_len(UW total) { return HDR_LEN + 4 * total; }
UW meta_secs(UW total) { return (meta_len(total) + SECTOR - 1) / SECTOR; }

int back_read(store &s, void *buf, UW sector, UW count) { return s.ops.read(int(s.part), buf, sector, count); }
int back_write(store &s, const void *buf, UW sector, UW count) { return s.ops.write(int(s.part), buf, sector, count); }

void default_meta(store &s)
{
    memset(&s.meta, 0, sizeof s.meta);
    s.meta.magic = magic_of(s.id);
    s.meta.length = meta_len(s.total_sectors);
    s.meta.meta_sectors = meta_secs(s.total_sectors);
    s.meta.free_sectors = s.total_sectors - 2 * s.meta.meta_sectors;
    memset(s.oat, 0, 4 * s.total_sectors);
    for (UW i = 0; i < 2 * s.meta.meta_sectors; i++) s.oat[i] = OAT_META;
}

void pack_meta(store &s)
{
    UB *b = s.io;
    memset(b, 0, s.meta.meta_sectors * SECTOR);
    fwrec_put_u32(b + 0, s.meta.magic);
    fwrec_put_u32(b + 4, 0);
    fwrec_put_u32(b + 8, s.meta.length);
    for (UW i = 0; i < NVD_MAX_ENTRIES; i++) {
        const nvd_obj_entry &e = s.meta.obj[i];
        UB *p = b + 12 + 16 * i;
        fwrec_put_u32(p, e.size);
        fwrec_put_u32(p + 4, e.first);
        fwrec_put_u32(p + 8, e.count);
        fwrec_put_u32(p + 12, e.crc);
    }
    fwrec_put_u32(b + 1036, 0);
    fwrec_put_u32(b + 1040, s.meta.meta_sectors);
    fwrec_put_u32(b + 1044, s.meta.free_sectors);
    for (UW i = 0; i < s.total_sectors; i++) fwrec_put_u32(b + HDR_LEN + 4 * i, s.oat[i]);
    s.meta.crc = crc32_calc(b, s.meta.length);
    fwrec_put_u32(b + 1048, s.meta.crc);
}

// Whether a chain is whole: count sectors, each allocated, the last one ending it.
bool chain_ok(const store &s, const UW *oat, UW first, UW count)
{
    UW sec = first;
    for (UW k = 0; k < count; k++) {
        if (sec >= s.total_sectors) return false;
        const UW next = oat[sec];
        if (next == OAT_FREE || next == OAT_META) return false;
        if (k + 1 == count) return next == OAT_LAST;
        sec = next;
    }
    return false;
}

// The copy in s.io: 1 valid (and taken into s.meta / s.oat), 0 not, -1 no magic at all.
int take_copy(store &s, UW *oat_scratch)
{
    const UB *b = s.io;
    const UW ms = meta_secs(s.total_sectors), len = meta_len(s.total_sectors);
    if (fwrec_get_u32(b) != magic_of(s.id)) return -1;
    if (fwrec_get_u32(b + 4) != 0 || fwrec_get_u32(b + 8) != len || fwrec_get_u32(b + 1036) != 0 ||
        fwrec_get_u32(b + 1040) != ms)
        return 0;
    UB saved[4];
    memcpy(saved, b + 1048, 4);
    UB *w = s.io;
    memset(w + 1048, 0, 4);
    const UW crc = crc32_calc(w, len);
    memcpy(w + 1048, saved, 4);
    if (crc != fwrec_get_u32(b + 1048)) return 0;
    for (UW i = 0; i < s.total_sectors; i++) oat_scratch[i] = fwrec_get_u32(b + HDR_LEN + 4 * i);
    for (UW i = 0; i < 2 * ms; i++)
        if (oat_scratch[i] != OAT_META) return 0;
    meta_hdr m{};
    UW used = 0;
    for (UW i = 0; i < NVD_MAX_ENTRIES; i++) {
        const UB *p = b + 12 + 16 * i;
        nvd_obj_entry &e = m.obj[i];
        e = {fwrec_get_u32(p), fwrec_get_u32(p + 4), fwrec_get_u32(p + 8), fwrec_get_u32(p + 12)};
        if (e.size == 0) continue;
        if (i >= s.max_objects || e.count != (e.size + SECTOR - 1) / SECTOR || !chain_ok(s, oat_scratch, e.first, e.count))
            return 0;
        used += e.count;
    }
    m.free_sectors = fwrec_get_u32(b + 1044);
    if (used + 2 * ms + m.free_sectors != s.total_sectors) return 0;
    m.magic = magic_of(s.id);
    m.length = len;
    m.meta_sectors = ms;
    m.crc = crc;
    s.meta = m;
    memcpy(s.oat, oat_scratch, 4 * s.total_sectors);
    return 1;
}

int save_meta(store &s)
{
    pack_meta(s);
    const UW ms = s.meta.meta_sectors;
    if (back_write(s, s.io, ms, ms) != 0 || back_write(s, s.io, 0, ms) != 0) return NVD_ERR_META_WRITE;
    return 0;
}

// Reads the meta-data from the partition: the first copy when it is whole, else the mirror.
int load_meta(store &s)
{
    void *scratch_raw = nullptr, *scratch = nullptr;
    if (get_mpl_align_buf_heap(&scratch, &scratch_raw, 4 * s.total_sectors, 32, 1) != 0) return NVD_ERR_ALLOC;
    UW *oat = static_cast<UW *>(scratch);
    const UW ms = meta_secs(s.total_sectors);
    int found = 0, magic_seen = 0, unreadable = 0;
    for (UW copy = 0; copy < 2 && found != 1; copy++) {
        if (back_read(s, s.io, copy * ms, ms) != 0) {
            unreadable = 1;
            continue;
        }
        found = take_copy(s, oat);
        if (found == 0) magic_seen = 1;
    }
    rel_mpl_align_buf_heap(scratch_raw, 1);
    s.damaged = 0;
    if (found == 1) return 0;
    if (unreadable) {
        log_printf("%s: can't read meta-data: %s!", name(s), "keep nvd partition");
        return NVD_ERR_READ;
    }
    if (magic_seen) {
        log_printf("%s: nvd meta-data is invalid: %s!", name(s), "keep nvd partition");
        default_meta(s);
        s.damaged = 1;
        return NVD_ERR_META_INVALID;
    }
    // a partition that never held a store
    log_printf("%s: %s!", name(s), "reset meta-data");
    default_meta(s);
    return save_meta(s);
}

void release(store &s)
{
    if (s.oat_raw) rel_mpl_align_buf_heap(s.oat_raw, 1);
    if (s.io_raw) rel_mpl_align_buf_heap(s.io_raw, 1);
    const ID lock = s.lock;
    memset(&s, 0, sizeof s);
    s.lock = lock;
}

int init(store &s, UW id)
{
    const ID lock = s.lock;
    memset(&s, 0, sizeof s);
    s.lock = lock;
    s.id = id;
    s.max_objects = MAX_OBJ[id];
    s.sector_size = SECTOR;
    const sm_part_table *sm = sm_get_part_table();
    if (g_part_dev[PART_PRF] == PART_DEV_SM && sm_is_initialized() && sm->type != SM_DEV_NFTL_STG) {
        s.ops = SM_OPS;
        s.part = id == 0 ? PART_PRF : PART_CAL;
        s.erase_kind = 0;
    } else {
        s.ops = NFTL_OPS;
        s.part = id == 0 ? 3 : 4;
        s.erase_kind = 1;
    }
    int rc = 0;
    if (!s.ops.is_init(int(s.part)) && s.ops.init(int(s.part), 0) != 0) rc = NVD_ERR_BACKEND;
    if (rc == 0) {
        s.total_sectors = s.ops.total(int(s.part));
        if (s.total_sectors <= 2 * meta_secs(s.total_sectors)) rc = NVD_ERR_META_SIZE;
    }
    void *p = nullptr;
    if (rc == 0 && (get_mpl_align_buf_heap(&p, &s.oat_raw, 4 * s.total_sectors, 32, 1) != 0 ||
                    (s.oat = static_cast<UW *>(p), get_mpl_align_buf_heap(&p, &s.io_raw, meta_secs(s.total_sectors) * SECTOR, 32, 1) != 0))) {
        log_printf("pget_mpl failed!");
        rc = NVD_ERR_ALLOC;
    }
    if (rc == 0) {
        s.io = static_cast<UB *>(p);
        rc = load_meta(s);
        if (rc == NVD_ERR_META_INVALID) rc = 0;   // up, with its objects absent
    }
    if (rc != 0) {
        log_printf("%s: nvd_init failed", name(s));
        release(s);
        return rc;
    }
    s.initialised = 1;
    return 0;
}

int ensure(store &s, UW id) { return s.initialised ? 0 : init(s, id); }

int check_obj(store &s, int obj)
{
    if (obj < 0 || UW(obj) >= s.max_objects) {
        log_printf("%s: %s 0~%d!", name(s), "the ID number shall be", int(s.max_objects) - 1);
        return NVD_ERR_OBJECT;
    }
    return 0;
}

// A failed operation leaves the in-memory tables as they were on the partition.
void error_handler(store &s, int rc)
{
    log_printf("%s error(%d): %s!", name(s), rc, "reload meta-data");
    const int r = load_meta(s);
    if (r != 0 && r != NVD_ERR_META_INVALID) {
        // the tables in memory may no longer match the partition: bring the store up afresh
        // at the next call
        log_printf("%s: fatal error!", name(s));
        release(s);
    }
}

// Runs of consecutive sectors of a chain: calls fn(first sector, sectors, byte offset).
template <typename F>
int for_runs(store &s, UW first, UW count, F fn)
{
    UW sec = first, done = 0;
    while (done < count) {
        UW run = 1;
        while (done + run < count && s.oat[sec + run - 1] == sec + run) run++;
        const int r = fn(sec, run, done * SECTOR);
        if (r != 0) return r;
        const UW last = sec + run - 1;
        done += run;
        if (done < count) sec = s.oat[last];
    }
    return 0;
}

int write_runs(store &s, UW first, UW count, const UB *data, UW size)
{
    return for_runs(s, first, count, [&](UW sec, UW run, UW off) {
        UW whole = run;
        if (off + run * SECTOR > size) whole = run - 1;   // the partial last sector
        if (whole > 0 && back_write(s, data + off, sec, whole) != 0) return NVD_ERR_WRITE;
        if (whole < run) {
            memset(bounce, 0, SECTOR);
            memcpy(bounce, data + off + whole * SECTOR, size - off - whole * SECTOR);
            if (back_write(s, bounce, sec + whole, 1) != 0) return NVD_ERR_WRITE;
        }
        return 0;
    });
}

void free_chain(store &s, UW first, UW count)
{
    UW sec = first;
    for (UW k = 0; k < count && sec < s.total_sectors; k++) {
        const UW next = s.oat[sec];
        s.oat[sec] = OAT_FREE;
        s.meta.free_sectors++;
        sec = next;
    }
}

int do_save(store &s, UW obj, const UB *data, UW size)
{
    if (s.damaged) return NVD_ERR_META_INVALID;
    nvd_obj_entry &e = s.meta.obj[obj];
    const nvd_obj_entry old = e;
    const UW n = (size + SECTOR - 1) / SECTOR;
    if (n > s.meta.free_sectors) {
        log_printf("%s: nvd_add_object: %s", name(s), "out of flash memory!");
        return NVD_ERR_NO_SPACE;
    }
    // the new chain on the lowest free sectors; the old one stays until the meta-data moves on
    UW first = 0, prev = 0, got = 0;
    for (UW sec = 0; sec < s.total_sectors && got < n; sec++) {
        if (s.oat[sec] != OAT_FREE) continue;
        if (got == 0) first = sec;
        else s.oat[prev] = sec;
        s.oat[sec] = OAT_LAST;
        prev = sec;
        got++;
    }
    s.meta.free_sectors -= n;
    int rc = n ? write_runs(s, first, n, data, size) : 0;
    if (rc != 0) return rc;
    if (old.size != 0) free_chain(s, old.first, old.count);
    e = {size, n ? first : 0, n, crc32_calc(data, size)};
    if (size == 0) e = {};
    return save_meta(s);
}

int do_load(store &s, UW obj, UB *buf, UW size)
{
    const nvd_obj_entry &e = s.meta.obj[obj];
    if (e.size == 0 || e.size != size) {
        log_printf("%s: nvd_load: %s", name(s), "object is not exist!");
        return NVD_ERR_ABSENT;
    }
    const int rc = for_runs(s, e.first, e.count, [&](UW sec, UW run, UW off) {
        UW whole = run;
        if (off + run * SECTOR > size) whole = run - 1;
        if (whole > 0 && back_read(s, buf + off, sec, whole) != 0) return NVD_ERR_READ;
        if (whole < run) {
            if (back_read(s, bounce, sec + whole, 1) != 0) return NVD_ERR_READ;
            memcpy(buf + off + whole * SECTOR, bounce, size - off - whole * SECTOR);
        }
        return 0;
    });
    if (rc != 0) return rc;
    if (crc32_calc(buf, size) != e.crc) {
        log_printf("%s: object %d crc error!", name(s), int(obj));
        return NVD_ERR_CRC;
    }
    return 0;
}

int do_erase(store &s, UW obj)
{
    if (s.damaged) return NVD_ERR_META_INVALID;
    nvd_obj_entry &e = s.meta.obj[obj];
    if (e.size == 0) return 0;
    free_chain(s, e.first, e.count);
    e = {};
    return save_meta(s);
}

bool valid_id(int id)
{
    if (id == 0 || id == 1) return true;
    log_printf("nvd can't get object");
    return false;
}

int lock(int id)
{
    store &s = stores[id];
    if (s.lock <= 0) {
        T_CMTX cm = {TA_TFIFO, 0};
        const ER_ID m = acre_mtx(&cm);
        if (m < 0) return -1;
        s.lock = m;
    }
    if (loc_mtx(s.lock) != E_OK) {
        log_printf("nvd_lock failure");
        return -1;
    }
    return 0;
}

void unlock(int id)
{
    if (unl_mtx(stores[id].lock) != E_OK) log_printf("nvd_unlock failure");
}

// The public entries' frame: the store lock, the store brought up, the object number checked.
template <typename F>
int with_store(int id, int obj, F fn)
{
    if (!valid_id(id)) return NVD_ERR_STORE;
    if (lock(id) != 0) return NVD_ERR_STORE;
    store &s = stores[id];
    int rc = ensure(s, UW(id));
    if (rc == 0 && obj >= 0) rc = check_obj(s, obj);
    if (rc == 0) rc = fn(s);
    unlock(id);
    return rc;
}

}  // namespace

extern "C" {

const char *nvd_name(int id) { return id == 0 || id == 1 ? NAMES[id] : ""; }
int nvd_max_objects(int id) { return id == 0 || id == 1 ? int(MAX_OBJ[id]) : 0; }

int nvd_init_lock(int id)
{
    if (!valid_id(id)) return NVD_ERR_STORE;
    if (stores[id].lock > 0) return 0;
    T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m < 0) return -1;
    stores[id].lock = m;
    return 0;
}

int nvd_deinit_lock(int id)
{
    if (!valid_id(id)) return NVD_ERR_STORE;
    if (stores[id].lock > 0 && del_mtx(stores[id].lock) != E_OK) return -1;
    stores[id].lock = 0;
    return 0;
}

int nvd_init(int id) { return with_store(id, -1, [](store &) { return 0; }); }

int nvd_deinit(int id)
{
    if (!valid_id(id) || lock(id) != 0) return NVD_ERR_STORE;
    release(stores[id]);
    unlock(id);
    return 0;
}

int nvd_reinit(int id)
{
    if (!valid_id(id) || lock(id) != 0) return NVD_ERR_STORE;
    store &s = stores[id];
    release(s);
    const int rc = init(s, UW(id));
    unlock(id);
    return rc;
}

int nvd_save(int id, int obj, const void *data, UW size)
{
    if (data == nullptr && size != 0) return NVD_ERR_WRITE;
    return with_store(id, obj, [&](store &s) {
        const int rc = do_save(s, UW(obj), static_cast<const UB *>(data), size);
        if (rc != 0) {
            if (rc != NVD_ERR_META_INVALID && rc != NVD_ERR_NO_SPACE) error_handler(s, rc);
            log_printf("%s: nvd_save failed", name(s));
        }
        return rc;
    });
}

int nvd_load(int id, int obj, void *buf, UW size)
{
    if (buf == nullptr) return NVD_ERR_READ;
    return with_store(id, obj, [&](store &s) {
        const int rc = do_load(s, UW(obj), static_cast<UB *>(buf), size);
        if (rc == NVD_ERR_READ) error_handler(s, rc);
        if (rc != 0) log_printf("%s: nvd_load failed", name(s));
        return rc;
    });
}

int nvd_erase(int id, int obj)
{
    return with_store(id, obj, [&](store &s) {
        const int rc = do_erase(s, UW(obj));
        if (rc != 0) {
            if (rc != NVD_ERR_META_INVALID) error_handler(s, rc);
            log_printf("%s: nvd_erase failed", name(s));
        }
        return rc;
    });
}

int nvd_erase_entire(int id)
{
    if (!valid_id(id) || lock(id) != 0) return NVD_ERR_STORE;
    store &s = stores[id];
    int rc = ensure(s, UW(id));
    if (rc == 0) {
        // the mirror goes first: a cut before the first copy is rewritten leaves the old store
        default_meta(s);
        s.damaged = 0;
        rc = save_meta(s);
        if (rc == 0) {
            const UW ms = s.meta.meta_sectors;
            memset(bounce, 0, SECTOR);
            for (UW sec = 2 * ms; sec < s.total_sectors && rc == 0; sec++)
                if (back_write(s, bounce, sec, 1) != 0) rc = NVD_ERR_WRITE;
        }
        if (rc != 0) error_handler(s, rc);
    }
    unlock(id);
    return rc;
}

int nvd_get_obj_size(int id, int obj)
{
    return with_store(id, obj, [&](store &s) { return int(s.meta.obj[obj].size); });
}

int nvd_get_info(int id, nvd_info *info)
{
    if (info == nullptr) return NVD_ERR_STORE;
    return with_store(id, -1, [&](store &s) {
        memset(info, 0, sizeof *info);
        info->meta_sectors = s.meta.meta_sectors;
        info->max_objects = s.max_objects;
        for (UW i = 0; i < s.max_objects; i++) {
            info->obj[i] = s.meta.obj[i];
            if (s.meta.obj[i].size) info->objects++;
        }
        info->free_sectors = s.meta.free_sectors;
        return 0;
    });
}

int nvd_export_to(int id, int obj, UW size, nvd_sink_fn sink, void *ctx)
{
    return with_store(id, obj, [&](store &s) {
        const nvd_obj_entry &e = s.meta.obj[obj];
        if (e.size == 0 || e.size != size) {
            log_printf("%s: nvd_load: %s", name(s), "object is not exist!");
            return NVD_ERR_ABSENT;
        }
        UW crc = 0xffffffffu;
        const int rc = for_runs(s, e.first, e.count, [&](UW sec, UW run, UW off) {
            for (UW k = 0; k < run; k++) {
                if (back_read(s, bounce, sec + k, 1) != 0) return NVD_ERR_READ;
                const UW left = size - off - k * SECTOR, n = left < SECTOR ? left : SECTOR;
                crc = crc32_update(bounce, n, crc);
                if (sink(bounce, n, ctx) != 0) return NVD_ERR_META_WRITE;
            }
            return 0;
        });
        if (rc == NVD_ERR_READ) error_handler(s, rc);
        if (rc == 0 && crc32_invert(crc) != e.crc) {
            log_printf("%s: object %d crc error!", name(s), obj);
            return NVD_ERR_CRC;
        }
        if (rc != 0) log_printf("%s: nvd_load failed", name(s));
        return rc;
    });
}

}  // extern "C"
