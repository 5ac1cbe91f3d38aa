// Critical-section file streams. Every public call but the cluster-link pair takes the one
// mutex, so streams of different tasks are serialised, file API calls included. A writing
// stream keeps its end position (the file's size as far as the stream knows it) and, when it
// has an alignment, grows the file ahead of the data in whole multiples of it: the kit appends
// one run of clusters; when the card has no run that long, the clusters are inserted instead.
#include "storage/cfs.h"

#include <string.h>

#include "core/print.h"
#include "core/heap.h"
#include "mwsys/msgmgr.h"
#include "mwsys/syscmd.h"
#include "storage/ff.h"
#include "storage/fsutil.h"
#include "storage/mwfio.h"

namespace {

constexpr uint64_t END_UNKNOWN = ~0ull;

struct stream {
    ff_file *f;         // NULL: free
    uint64_t pos;       // after the last seek, advanced by each write
    uint64_t end;       // END_UNKNOWN until first needed
    UW mode;
    UW align;
    char path[CFS_PATH_SIZE];
    UB clink;
    PF_CLUSTER_LINK link;   // the cluster-link buffer while attached
    void *link_raw;
};

struct table {
    ID mtx;
    stream s[CFS_STREAMS];
};
table cfs;

// The critical section of one public call.
struct critsec {
    bool held;
    explicit critsec(const char *fn) : held(cfs.mtx && loc_mtx(cfs.mtx) == E_OK)
    {
        if (!held) log_printf("%s: Can't enter CRITSEC.", fn);
    }
    ~critsec()
    {
        if (held) unl_mtx(cfs.mtx);
    }
};

stream *get(int i, const char *fn)
{
    if (i < 0 || i >= CFS_STREAMS) {
        log_printf("%s: input is invalid", fn);
        return nullptr;
    }
    if (!cfs.s[i].f) {
        log_printf("%s: file handler is invalid", fn);
        return nullptr;
    }
    return &cfs.s[i];
}

// The end position, found once by a seek to the end and back. Back means where the stream was:
// right after the open that is 0, but a reading stream may ask for its length midway.
int length(stream *s, const char *fn, uint64_t *out)
{
    if (s->end == END_UNKNOWN) {
        const int64_t was = ff_ftell(s->f);
        if (was < 0 || ff_fseek(s->f, 0, 2) < 0) {
            log_printf("%s: Failed to ff_fseek(FF_SEEK_END)", fn);
            return -1;
        }
        const int64_t e = ff_ftell(s->f);
        if (ff_fseek(s->f, was, 0) < 0) {
            log_printf("%s: Failed to ff_fseek(FF_SEEK_SET)", fn);
            return -1;
        }
        if (e < 0) return -1;
        s->end = static_cast<uint64_t>(e);
    }
    *out = s->end;
    return 0;
}

// The file grown by `amount` bytes beyond its end L, the position P kept.
int pre_alloc(int i, stream *s, int64_t amount, uint64_t P, uint64_t L)
{
    static const char fn[] = "str_pre_alloc";
    if (amount <= 0) {
        log_printf("%s(%d, %lld): input is invalid", fn, i, static_cast<long long>(amount));
        return -1;
    }
    const int64_t got = amount > 0xffffffffll ? -1 : ff_fappend(s->f, static_cast<uint64_t>(amount));
    if (got >= amount) {
        s->end = L + static_cast<uint64_t>(amount);
        // the one byte at the new end makes the file's size cover the space on every kit
        const int64_t last = static_cast<int64_t>(s->end) - 1;
        if (ff_fseek(s->f, last, 0) < 0) {
            log_printf("%s(%d, %lld): ff_fseek(%p, %lld) fails", fn, i, static_cast<long long>(amount),
                       static_cast<void *>(s->f), static_cast<long long>(last));
            return -1;
        }
        const UB zero = 0;
        if (ff_fwrite(&zero, 1, 1, s->f) != 1) {
            log_printf("%s(%d, %lld): ff_fwrite(%p) fails", fn, i, static_cast<long long>(amount),
                       static_cast<void *>(s->f));
            return -1;
        }
        if (ff_fseek(s->f, static_cast<int64_t>(P), 0) < 0) {
            log_printf("%s(%d, %lld): ff_fseek(%p, %lld) fails", fn, i, static_cast<long long>(amount),
                       static_cast<void *>(s->f), static_cast<long long>(P));
            return -1;
        }
        return 0;
    }

    log_printf("%s(%d, %lld): ff_fappend(%p, %lld) fails, r=%d", fn, i, static_cast<long long>(amount),
               static_cast<void *>(s->f), static_cast<long long>(amount), static_cast<int>(got));
    log_printf_color(COLOR_RED, "Not enough consecutive free clusters, try ff_cinsert()");
    mw_msgmgr_post(CFS_MSG_NO_CONSECUTIVE, 0, 0);
    const int C = fs_get_cluster_size(s->path[0]);
    if (C < 1) {
        log_printf("%s(%d, %lld): cluster size %d is invalid.", fn, i, static_cast<long long>(amount), C);
        return -1;
    }
    const UW clusters = static_cast<UW>(static_cast<uint64_t>(amount) / static_cast<UW>(C));
    const UW first = static_cast<UW>((L + static_cast<UW>(C) - 1) / static_cast<UW>(C));
    if (ff_fclose(s->f) < 0) {
        log_printf("%s(%d, %lld): ff_fclose(%p) failed.", fn, i, static_cast<long long>(amount),
                   static_cast<void *>(s->f));
        return -1;
    }
    s->f = nullptr;
    const int n = ff_cinsert(s->path, first, clusters);
    // The stream reopens its file whatever the insertion did, so that it stays usable.
    s->f = ff_fopen(s->path, "r+");
    if (n < 0 || static_cast<UW>(n) != clusters) {
        log_printf("%s(%d, %lld): ff_cinsert(%u %u) fails", fn, i, static_cast<long long>(amount),
                   static_cast<unsigned>(first), static_cast<unsigned>(clusters));
        if (s->f) s->end = END_UNKNOWN;
        return -1;
    }
    if (!s->f) {
        log_printf("%s(%d, %lld): File can't open.", fn, i, static_cast<long long>(amount));
        return -1;
    }
    if (s->clink) ff_fsetclstlink(s->f, 1, &s->link);   // the new handle keeps the stream's link
    if (ff_fseek(s->f, static_cast<int64_t>(P), 0) < 0) {
        log_printf("%s(%d, %lld): ff_fseek(%p, %lld) fails", fn, i, static_cast<long long>(amount),
                   static_cast<void *>(s->f), static_cast<long long>(P));
        return -1;
    }
    s->end = L + static_cast<uint64_t>(C) * clusters;
    return 0;
}

// Whole multiples of the alignment covering `need` bytes.
int64_t aligned_amount(uint64_t need, UW align)
{
    return static_cast<int64_t>((need + align - 1) / align * align);
}

}  // namespace

extern "C" {

int cfs_init(void)
{
    memset(&cfs, 0, sizeof cfs);
    T_CMTX m = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&m);
    if (id < 0) {
        log_printf("%s: Can't create mutex", "cfs_init");
        return -1;
    }
    cfs.mtx = static_cast<ID>(id);
    return 0;
}

int cfs_fopen(const char *path, const char *mode)
{
    static const char fn[] = "cfs_fopen";
    critsec cs(fn);
    if (!cs.held) return -1;
    // The mode is checked before the file is touched: "a" or "w+" must not truncate or create
    // a file that the stream then refuses.
    UW word;
    if (mode && (strcmp(mode, "r") == 0)) {
        word = CFS_MODE_READ;
    } else if (mode && (strcmp(mode, "w") == 0 || strcmp(mode, "r+") == 0)) {
        word = CFS_MODE_WRITE;
    } else {
        log_printf_color(COLOR_RED, "%s: This mode doesn't support", fn);
        return -1;
    }
    // The path is kept for the fallback that reopens the file; a cut one would name another.
    if (!path || strlen(path) >= CFS_PATH_SIZE) {
        log_printf("%s: File can't open.", fn);
        return -1;
    }
    int i = 0;
    while (i < CFS_STREAMS && cfs.s[i].f) ++i;
    if (i == CFS_STREAMS) {
        log_printf("%s: Cna't get a free stream index", fn);
        return -1;
    }
    ff_file *f = ff_fopen(path, mode);
    if (!f) {
        log_printf("%s: File can't open.", fn);
        return -1;
    }
    stream &s = cfs.s[i];
    memset(&s, 0, sizeof s);
    s.f = f;
    s.end = END_UNKNOWN;
    s.mode = word;
    strcpy(s.path, path);
    return i;
}

int cfs_fclose(int i)
{
    static const char fn[] = "cfs_fclose";
    critsec cs(fn);
    if (!cs.held) return -1;
    stream *s = get(i, fn);
    if (!s) return -1;
    int r = 0;
    if (s->clink && cfs_disable_clink(i) < 0) {
        log_printf("%s:%u", fn, static_cast<unsigned>(__LINE__));
        r = -1;
    }
    if (ff_fclose(s->f) < 0) {
        log_printf("%s:%u", fn, static_cast<unsigned>(__LINE__));
        r = -1;
    }
    memset(s, 0, sizeof *s);
    return r;
}

UW cfs_fread(void *buf, UW size, UW count, int i)
{
    static const char fn[] = "cfs_fread";
    critsec cs(fn);
    if (!cs.held) return 0;
    stream *s = get(i, fn);
    if (!s || !buf) return 0;
    return mw_fio_read(buf, size, count, s->f);
}

UW cfs_fwrite(const void *buf, UW size, UW count, int i)
{
    static const char fn[] = "cfs_fwrite";
    critsec cs(fn);
    if (!cs.held) return 0;
    stream *s = get(i, fn);
    if (!s || !buf || s->mode != CFS_MODE_WRITE) return 0;
    uint64_t L;
    if (length(s, fn, &L) < 0) return 0;
    const int64_t t = ff_ftell(s->f);
    if (t < 0) return 0;
    const uint64_t P = static_cast<uint64_t>(t), bytes = static_cast<uint64_t>(size) * count;
    if (P > L) {
        log_printf("%s: cur_pos(%lld) is larger than end_pos(%lld)", fn, static_cast<long long>(P),
                   static_cast<long long>(L));
        return 0;
    }
    if (L - P < bytes) {
        if (s->align) {
            const int64_t amount = aligned_amount(bytes - (L - P), s->align);
            if (pre_alloc(i, s, amount, P, L) < 0) {
                log_printf("%s: str_pre_alloc fails", fn);
                return 0;
            }
            s->end = L + static_cast<uint64_t>(amount);
        } else {
            s->end = P + bytes;
        }
    }
    const UW n = ff_fwrite(buf, size, count, s->f);
    s->pos += static_cast<uint64_t>(n) * size;
    return n;
}

int cfs_fseek(int i, int64_t X, int origin)
{
    static const char fn[] = "cfs_fseek";
    critsec cs(fn);
    if (!cs.held) return -1;
    stream *s = get(i, fn);
    if (!s) return -1;
    if (s->mode == CFS_MODE_WRITE) {
        uint64_t L;
        if (length(s, fn, &L) < 0) return -1;
        const int64_t t = ff_ftell(s->f);
        if (t < 0) return -1;
        const uint64_t P = static_cast<uint64_t>(t);
        if (P > L) {
            log_printf("%s: cur_pos(%lld) is larger than end_pos(%lld)", fn, static_cast<long long>(P),
                       static_cast<long long>(L));
            return -1;
        }
        int64_t need = 0;   // bytes the seek goes past the end
        if (origin == 0) {
            if (X > 0 && static_cast<uint64_t>(X) > L) need = X - static_cast<int64_t>(L);
        } else if (origin == 1) {
            if (X > 0 && L - P < static_cast<uint64_t>(X)) need = X - static_cast<int64_t>(L - P);
        } else if (origin == 2) {
            if (X > 0 && s->align) {
                log_printf_color(COLOR_RED, "%s: This is ambiguous. Don't support it.", fn);
                return -1;
            }
            if (X > 0) s->end = L + static_cast<uint64_t>(X);
        } else {
            return -1;
        }
        if (need > 0) {
            if (s->align) {
                const int64_t amount = aligned_amount(static_cast<uint64_t>(need), s->align);
                if (pre_alloc(i, s, amount, P, L) < 0) {
                    log_printf("%s(origin=0x%x): str_pre_alloc fails", fn, static_cast<unsigned>(origin));
                    return -1;
                }
                s->end = L + static_cast<uint64_t>(amount);
            } else {
                s->end = L + static_cast<uint64_t>(need);
            }
        }
    }
    const int r = ff_fseek(s->f, X, origin);
    const int64_t t = ff_ftell(s->f);
    if (t >= 0) s->pos = static_cast<uint64_t>(t);
    return r;
}

int64_t cfs_ftell(int i)
{
    static const char fn[] = "cfs_ftell";
    critsec cs(fn);
    if (!cs.held) return -1;
    stream *s = get(i, fn);
    return s ? ff_ftell(s->f) : -1;
}

int64_t cfs_getlen(int i)
{
    static const char fn[] = "cfs_getlen";
    critsec cs(fn);
    if (!cs.held) return -1;
    stream *s = get(i, fn);
    uint64_t L;
    if (!s || length(s, fn, &L) < 0) return -1;
    return static_cast<int64_t>(L);
}

int cfs_eof(int i)
{
    static const char fn[] = "cfs_eof";
    critsec cs(fn);
    if (!cs.held) return -1;
    stream *s = get(i, fn);
    return s ? ff_feof(s->f) : -1;
}

int cfs_fsync(int i)
{
    static const char fn[] = "cfs_fsync";
    critsec cs(fn);
    if (!cs.held) return -1;
    stream *s = get(i, fn);
    return s ? ff_fsync(s->f) : -1;
}

int cfs_set_alignment(int i, UW alignment)
{
    static const char fn[] = "cfs_set_alignment";
    critsec cs(fn);
    if (!cs.held) return -1;
    stream *s = get(i, fn);
    if (!s) return -1;
    const int C = fs_get_cluster_size(s->path[0]);
    if (C < 1 || alignment % static_cast<UW>(C) != 0) {
        log_printf("%s: alignment is invalid.(alignment=%d, cluster_size=%d)", fn, static_cast<int>(alignment), C);
        return -1;
    }
    s->align = alignment;
    return 0;
}

// The cluster-link buffer lets the kit keep the file's cluster chain in memory for a writer that
// streams into it: sized from the volume (one entry per cluster, shared by `users` + 1 users).
// These two do not take the critical section: the close calls the release while it holds it.
int cfs_enable_clink(int i, UW users)
{
    static const char fn[] = "cfs_enable_clink";
    stream *s = get(i, fn);
    if (!s) return -1;
    if (s->clink) return 0;
    ff_devinfo dev;
    const int C = fs_get_cluster_size(s->path[0]);
    if (ff_getdev(s->path[0], &dev) < 0 || C < 1) {
        log_printf("%s:%u", fn, static_cast<unsigned>(__LINE__));
        return -1;
    }
    const UW entries = mw_clink_entries(static_cast<UW>(dev.total_clusters), dev.bps, dev.spc,
                                        static_cast<UW>(C), users);
    void *aligned = nullptr, *raw = nullptr;
    if (entries == 0 || get_mpl_align_buf_heap(&aligned, &raw, entries * 4, 32, 1) < 0 || !aligned) {
        log_printf("%s:%u", fn, static_cast<unsigned>(__LINE__));
        return -1;
    }
    s->link.buffer = static_cast<PF_U32 *>(aligned);
    s->link.max_count = entries;
    s->link.interval = users;
    ff_fsetclstlink(s->f, 0, &s->link);
    if (ff_fsetclstlink(s->f, 1, &s->link) < 0) {
        log_printf("%s:%u", fn, static_cast<unsigned>(__LINE__));
        rel_mpl_align_buf_heap(raw, 1);
        memset(&s->link, 0, sizeof s->link);
        return -1;
    }
    s->link_raw = raw;
    s->clink = 1;
    return 0;
}

int cfs_disable_clink(int i)
{
    static const char fn[] = "cfs_disable_clink";
    stream *s = get(i, fn);
    if (!s) return -1;
    if (!s->clink) return 0;
    const int r = ff_fsetclstlink(s->f, 0, &s->link);
    rel_mpl_align_buf_heap(s->link_raw, 1);
    s->link_raw = nullptr;
    memset(&s->link, 0, sizeof s->link);
    s->clink = 0;
    if (r < 0) {
        log_printf("%s:%u", fn, static_cast<unsigned>(__LINE__));
        return -1;
    }
    return 0;
}

int cfs_dmup(int i)
{
    static const char fn[] = "cfs_dmup";
    critsec cs(fn);
    if (!cs.held) return -1;
    stream *s = get(i, fn);
    if (!s) return -1;
    log_printf("%s: ftell=%lld pos=%lld length=%lld", fn, static_cast<long long>(ff_ftell(s->f)),
               static_cast<long long>(s->pos), static_cast<long long>(s->end));
    log_printf("%s: align=%d", fn, static_cast<int>(s->align));
    return 0;
}

}  // extern "C"
