// Middleware file helpers: reads into unaligned buffers through one aligned bounce buffer (the
// card's DMA writes only whole 32-byte lines), and the per-slot FS-info cache control.

#include <string.h>

#include "storage/mwfio.h"
#include "storage/scardmgr.h"
#include "storage/storage.h"
#include <core/heap.h>
#include <core/print.h>

namespace {

// Every failure in this file logs through MWLOG with this fixed path and the current line, so the
// line number alone tells which step failed.
const char SRC[] = "../../../src/mw/storage/mw_fio.c";
#define MWLOG() log_printf_module(5, 0, COLOR_NONE, "%s:%u", SRC, unsigned(__LINE__))

// g_mtx guards g_bounce, the one buffer that all callers share, so bounced reads run one at a time
// while direct reads take no lock. Both stay zero until mw_fio_init has succeeded, and bounce_read
// refuses to work without them.
ID g_mtx;
UB *g_bounce;
void *g_bounce_raw;

constexpr UW FSI_DRIVES = 14;

// Where the items come from: the file API (f), or a caller's reader at a running byte offset.
struct source {
    ff_file *f;
    mw_fio_reader reader;
    void *user;
    UW offset;
};

// Returns whole items from either origin. A reader's zero or negative result counts as no items; a
// positive one is in bytes and moves the running offset, so the next chunk continues where this
// one ended.
UW read_items(source &s, void *dst, UW size, UW n)
{
    if (s.f) return ff_fread(dst, size, n, s.f);
    int got = s.reader(s.user, dst, s.offset, size * n);
    if (got <= 0) return 0;
    s.offset += UW(got);
    return UW(got) / size;
}

// count items through the bounce buffer, chunk by chunk; the items delivered, or -1 when the
// buffer could not be locked.
int bounce_read(source &s, UB *dst, UW size, UW count)
{
    if (!g_bounce || !g_mtx || loc_mtx(g_mtx) != E_OK) return -1;
    // fio_read sends only items that fit the buffer, so per is at least 1 here; with 0 the loop
    // would never advance.
    UW per = MW_FIO_BOUNCE_SIZE / size, done = 0;
    while (done < count) {
        UW n = count - done < per ? count - done : per;
        UW got = read_items(s, g_bounce, size, n);
        memcpy(dst + done * size, g_bounce, got * size);
        done += got;
        // A short chunk ends the loop, but the items already copied still count, and the mutex is
        // released on this path too.
        if (got < n) {
            MWLOG();
            break;
        }
    }
    unl_mtx(g_mtx);
    return int(done);
}

// Picks the path by address, length and item size. An empty request gives 0, and -1 comes back
// only when the bounce buffer was needed and nothing had been read before it.
int fio_read(source &s, void *buf, UW size, UW count)
{
    if (!buf || !size || !count) return 0;
    UB *dst = static_cast<UB *>(buf);
    UW per = MW_FIO_BOUNCE_SIZE / size;
    // items larger than the bounce buffer, or an aligned transfer of whole lines: straight in
    if (!per || (reinterpret_cast<uintptr_t>(dst) % 32 == 0 && uint64_t(size) * count % 32 == 0))
        return int(read_items(s, dst, size, count));
    if (reinterpret_cast<uintptr_t>(dst) % 32) return bounce_read(s, dst, size, count);
    // aligned buffer, ragged length: whole bounce-sized runs directly, the tail bounced
    UW direct = count / per * per;
    // With single bytes and a 131072-byte buffer, a count of 307205 gives 262144 direct and 45061
    // bounced. A short direct read returns at once, because the tail would otherwise land behind a
    // gap.
    if (direct) {
        UW got = read_items(s, dst, size, direct);
        if (got < direct) return int(got);
    }
    int rest = bounce_read(s, dst + direct * size, size, count - direct);
    return rest < 0 ? (direct ? int(direct) : -1) : int(direct) + rest;
}

scardmgr_drv *drv_of(int slot) { return slot >= 0 && slot < SCARDMGR_SLOTS ? scardmgr_get_drv(slot) : nullptr; }
char letter(int slot) { return char('a' + slot); }
// Partition types 0x0b and 0x0c; the FS-info sector exists only on FAT32.
bool fat32(const scardmgr_status &st) { return st.fs_type == 11 || st.fs_type == 12; }

}  // namespace

// Publishes the mutex and the buffer only after both exist, so a failed start leaves neither
// behind and unaligned reads report failure.
extern "C" int mw_fio_init(void)
{
    T_CMTX c{};
    c.mtxatr = TA_TFIFO;
    ER_ID id = acre_mtx(&c);
    if (id <= 0) {
        MWLOG();
        return -1;
    }
    void *a = nullptr;
    if (get_mpl_align_buf_heap(&a, &g_bounce_raw, MW_FIO_BOUNCE_SIZE, 32, 1) != 0 || !a) {
        MWLOG();
        del_mtx(id);
        return -1;
    }
    g_mtx = id;
    g_bounce = static_cast<UB *>(a);
    return 0;
}

// The item count cannot carry an error, so a failed bounce lock looks the same as end of file: 0.
extern "C" UW mw_fio_read(void *buf, UW size, UW count, ff_file *f)
{
    if (!f) return 0;
    source s{f, nullptr, nullptr, 0};
    int r = fio_read(s, buf, size, count);
    return r < 0 ? 0 : UW(r);
}

// All or nothing: 0 only if every item arrived, -1 for a short read, whose items may already be in
// buf.
extern "C" int mw_fio_read_cb(mw_fio_reader reader, void *user, void *buf, UW offset, UW count, UW size)
{
    if (!reader || !buf || !size) return -1;
    source s{nullptr, reader, user, offset};
    int r = fio_read(s, buf, size, count);
    return r == int(count) ? 0 : -1;
}

// ---- FS-info cache --------------------------------------------------------------------------------

extern "C" int fsi_cache_set(int slot, int mode)
{
    scardmgr_drv *d = drv_of(slot);
    scardmgr_status st;
    if (!d || scardmgr_get_status(slot, &st) < 0 || !st.present) return -1;
    if (mode != 0) {
        if (!fat32(st)) return -3;
        if (mode == 1 && !(st.media_flags & 4u)) return -2;
    }
    fsi_switch_fn sw = reinterpret_cast<fsi_switch_fn>(d->fsi_switch);
    if (!sw || sw(mode ? 1 : 0) < 0) return -4;
    if (slot < int(FSI_DRIVES)) fs_set_fsi_cache_mode(slot, mode ? 1 : 0);
    return 0;
}

extern "C" int fs_get_fsi_cache_enabled(int drive)
{
    return drive >= 0 && drive < int(FSI_DRIVES) ? fs_get_fsi_cache_mode(drive) : 0;
}

extern "C" int fsi_cache_status(int slot)
{
    scardmgr_drv *d = drv_of(slot);
    fsi_mode_fn f = d ? reinterpret_cast<fsi_mode_fn>(d->fsi_mode) : nullptr;
    return f ? f() : -1;
}

extern "C" int fsi_flush(int slot)
{
    scardmgr_drv *d = drv_of(slot);
    fsi_flush_fn f = d ? reinterpret_cast<fsi_flush_fn>(d->fsi_flush) : nullptr;
    return f ? f(0) : -1;
}

extern "C" int fsi_iostat(int slot, void *out)
{
    scardmgr_drv *d = drv_of(slot);
    fsi_iostat_fn f = d ? reinterpret_cast<fsi_iostat_fn>(d->iostat_get) : nullptr;
    return f ? f(out) : -1;
}

extern "C" int fs_fsi_enable(int, int) { return -1; }

// Switches a running cache off, has pf_setupfsi write the FS-info sector, then restores the buffer
// setting and the cache. Needs a FAT32 medium.
extern "C" int fsi_sync(int slot)
{
    scardmgr_status st;
    if (!drv_of(slot) || scardmgr_get_status(slot, &st) < 0) return -1;
    // pending updates in the driver's cache go to the medium first
    int was_on = 0;
    if (fsi_cache_status(slot) > 0 && fsi_cache_set(slot, 0) == 0) was_on = 1;
    if (!fat32(st)) return -1;
    char l = letter(slot);
    PF_VOLCFG cfg{};
    if (pf_getvolcfg(l, &cfg) < 0) return -1;
    cfg.volume_config |= PF_VOLCFG_FSI_SYNC;
    cfg.fat_buff_size *= 8;
    pf_setvolcfg(l, &cfg);
    int r = 0;
    if (pf_setupfsi(l, PF_FSI_WRITE) < 0 || pf_setupfsi(l, PF_FSI_NORMAL) < 0) {
        log_printf("pf_setupfsi failed");
        // Failure is noted instead of returned, so that the buffer size and the cache are still
        // put back below.
        r = -1;
    }
    cfg.fat_buff_size /= 8;
    pf_setvolcfg(l, &cfg);
    // Mode 2 passes fsi_cache_set without the media flag test that mode 1 makes.
    if (was_on && fsi_cache_set(slot, 2) < 0) log_printf("fsi_cache_set failed");
    return r;
}

// Asks the driver first; -1 from it means no answer, and the file system's own count is used
// instead. An absent medium gives 0, not an error.
extern "C" int fsi_free_clusters(int slot)
{
    scardmgr_drv *d = drv_of(slot);
    if (!d) return -1;
    fsi_free_fn f = reinterpret_cast<fsi_free_fn>(d->fsi_free);
    if (f) {
        int n = f();
        if (n != -1) return n;
    }
    scardmgr_status st;
    if (scardmgr_get_status(slot, &st) < 0 || !st.present) return 0;
    PF_DEVINFO dev;
    if (pf_getdev(letter(slot), &dev) < 0) return -1;
    return int(dev.ecl);
}

// The count is read between the recount and the return to normal mode, so it is the fresh one.
extern "C" int fsi_setup_count(int slot)
{
    char l = letter(slot);
    if (pf_setupfsi(l, PF_FSI_RECOUNT) < 0) {
        log_printf("pf_setupfsi failed");
        return -1;
    }
    PF_DEVINFO dev;
    if (pf_getdev(l, &dev) < 0) {
        log_printf("pf_getdev failed");
        return -1;
    }
    if (pf_setupfsi(l, PF_FSI_NORMAL) < 0) {
        log_printf("pf_setupfsi failed");
        return -1;
    }
    return int(dev.ecl);
}
