// The asynchronous file back-end: its record and parameters, the open and close of a stream
// with its buffer area (reused across streams through a cache of areas) and its I/O task,
// and the general commands. The data path and the task are in async_io.cpp.
#include <string.h>

#include "core/heap.h"
#include "core/os.h"
#include "core/print.h"
#include "storage/cfs.h"
#include "storage/ff.h"
#include "storage/fsutil.h"
#include "storage/scardmgr.h"
#include "str_common.h"
#include "async_int.h"

namespace aio {

backend be = {0, 3, 0, nullptr, 0x01000000u, 7680, 128, 0, 0, 0x01000000u, 0x00280000u, 0, 1, 4096, 0, nullptr,
              0x00030b01u};

UH ios_threshold(const context &c)
{
    const uint64_t four = 4ull * c.bufsize;
    if (!four) return 0;
    const uint64_t t = (c.ios_amount + four - 1) / four;
    return static_cast<UH>(t > 0xffff ? 0xffff : t);
}

void restart_iostat(const context &c)
{
    const int slot = strm::slot_of(c.name);
    if (scardmgr_iostat_2nd_set(slot, 0) < 0 || scardmgr_iostat_2nd_set(slot, 1) < 0)
        strm::fail_line(path, __LINE__);
}

namespace {

void release_locked(context &c)
{
    if (!c.area) return;
    for (int i = 0; i < be.contexts; i++) {
        if (be.cache[i].size && be.cache[i].area == c.area) {
            strm::fail_line(path, __LINE__);
            c.area = nullptr;
            c.raw = nullptr;
            return;
        }
    }
    for (int i = 0; i < be.contexts; i++) {
        if (be.cache[i].size) continue;
        be.cache[i] = cache_rec{c.area_size, c.raw, c.area, c.count};
        c.area = nullptr;
        c.raw = nullptr;
        return;
    }
    // No record free: the area goes back to the pool rather than being lost.
    strm::fail_line(path, __LINE__);
    rel_mpl_align_buf(c.raw, mpl_get_id(MPL_IDX_CACHED));
    c.area = nullptr;
    c.raw = nullptr;
}

}  // namespace

void release_area(context &c, bool locked)
{
    if (locked) {
        release_locked(c);
        return;
    }
    strm::guard g(be.mtx);
    release_locked(c);
}

namespace {

context *ctx_of(stream_handle *h) { return h ? static_cast<context *>(h->ctx) : nullptr; }

// The buffer area of a first open: a cached area of the size, a larger cached one, or a new one.
int choose_area(context &c)
{
    if (!c.area_size || c.area_size % UNIT) {
        strm::fail_line_param(path, __LINE__, c.area_size);
        return -1;
    }
    cache_rec *largest = nullptr;
    for (int i = 0; i < be.contexts; i++) {
        cache_rec &r = be.cache[i];
        if (!r.size) continue;
        if (r.size == c.area_size) {
            c.raw = r.raw;
            c.area = r.area;
            r = cache_rec{};
            return 0;
        }
        if (!largest || r.size > largest->size) largest = &r;
    }
    T_RMPL st{};
    const ID pool = mpl_get_id(MPL_IDX_CACHED);
    const bool have_state = ref_mpl(pool, &st) == E_OK;
    const UW room = have_state && st.fmplsz > 2048 ? static_cast<UW>(st.fmplsz - 2048) : 0;
    bool prefer_new = false;
    if (be.allocated < be.contexts && largest) prefer_new = room > 2ull * largest->size;
    if (largest && !prefer_new) {
        c.area_size = largest->size;
        c.count = largest->count;
        c.raw = largest->raw;
        c.area = largest->area;
        *largest = cache_rec{};
        return 0;
    }
    void *aligned = nullptr, *raw = nullptr;
    if (c.area_size > room || get_mpl_align_buf(&aligned, &raw, c.area_size, 32, pool) != 0 || !aligned) {
        strm::fail_line_param(path, __LINE__, c.area_size);
        return -1;
    }
    c.raw = raw;
    c.area = static_cast<UB *>(aligned);
    be.allocated++;
    return 0;
}

int start_task(context &c)
{
    const T_CFLG f = {TA_WMUL, 0};
    const ER_ID fid = acre_flg(&f);
    if (fid <= 0) return -1;
    c.flg = static_cast<ID>(fid);
    T_CTSK t{};
    t.tskatr = TA_HLNG | TA_ACT;
    t.exinf = reinterpret_cast<VP_INT>(&c);
    t.task = reinterpret_cast<FP>(task_main);
    t.itskpri = 60;
    t.stksz = STACK;
    t.stk = c.stack;
    const ER_ID tid = acre_tsk(&t);
    if (tid <= 0) {
        del_flg(c.flg);
        c.flg = 0;
        return -1;
    }
    c.task = static_cast<ID>(tid);
    task_name_set(c.task, "Async File IO Manager");
    return 0;
}

// Waits, with the mutex given up meanwhile, until the context's task has ended its stream.
int wait_unused(context &c, strm::guard &g)
{
    for (int ms = 0; c.in_use; ms++) {
        if (ms >= 60000) {
            log_printf("str_aio: stream %d still busy after %d ms", c.number, ms);
            return -1;
        }
        g.release();
        dly_tsk(1);
        if (!g.retake()) {
            strm::fail_line(path, __LINE__);
            return -1;
        }
    }
    return 0;
}

int open_fail(context &c, UW msg)
{
    c.in_use = 0;
    release_area(c, true);
    return AIO_FAIL(msg);
}

int open_locked(stream_handle *h, const char *name, const char *mode, strm::guard &g)
{
    if (!h) return AIO_FAIL(MW_STREAM_ERR_NULL_HANDLE);
    context *c = ctx_of(h);
    if (c && c->owner != h) c = nullptr;   // a word left from a stream of another handle
    if (c && c->in_use) {
        // The stream's last close is still being written: its file is finished first, so
        // that the new open takes over none of its buffers.
        if (c->pos != 0) return AIO_FAIL(MW_STREAM_ERR_OPEN);
        if (wait_unused(*c, g) < 0) return AIO_FAIL(MW_STREAM_ERR_OPEN);
    }
    if (!c) {
        for (int i = 0; i < be.contexts && !c; i++)
            if (!be.ctx[i].in_use && !be.ctx[i].reserved) c = &be.ctx[i];
        if (!c) return AIO_FAIL(MW_STREAM_ERR_NO_CONTEXT);
        c->number = static_cast<UB>(c - be.ctx);
    }
    c->in_use = 1;
    c->owner = h;
    if (c->count > ENTRIES || c->count == 0) return open_fail(*c, MW_STREAM_ERR_OPEN);
    if (choose_area(*c) < 0) return open_fail(*c, MW_STREAM_ERR_OPEN);
    c->bufsize = c->area_size / c->count;
    while (c->bufsize % UNIT) {
        c->count /= 2;
        c->bufsize = c->area_size / c->count;
    }
    if (!c->task && start_task(*c) < 0) return open_fail(*c, MW_STREAM_ERR_OPEN);
    // Only the entry bits start afresh: the task's idle bit tells where the task stands, and
    // a task parked between two streams is idle (a seek before the first buffer waits for it).
    clear_bits(*c, ENTRY_BITS);
    for (int i = 0; i < ENTRIES; i++) {
        entry &e = c->e[i];
        e = entry{};
        e.filled_bit = 1u << (2 * i);
        e.free_bit = 1u << (2 * i + 1);
        e.buf = c->area + static_cast<UW>(i % c->count) * c->bufsize;
        e.cfs = -1;
        set_bits(*c, e.free_bit);
    }
    c->cfs = -1;
    c->handed = 0;
    c->pos = c->len = 0;
    c->file_pos = c->stored = 0;
    c->prod = c->cons = 0;
    c->at_end = 0;
    if (!c->sync_size) c->sync_size = be.sync_size;
    if (!c->sync_count) c->sync_count = be.sync_count;
    c->sync_min = be.sync_min;
    c->counted = c->toward = c->since_sync = 0;
    c->ios_en = be.ios_en;
    c->ios_amount = be.ios_amount;
    c->ios_speed = be.ios_speed;
    c->threshold = ios_threshold(*c);
    c->measuring = be.measuring;
    c->sync_en = be.sync_en;
    c->countdown = IOS_EVERY;
    c->slow = 0;
    c->card_err_posted = 0;
    c->align = be.align;
    h->ctx = c;
    c->state = ST_OPEN;
    strm::copy_name(c->name, name, sizeof c->name);
    if (mode && (strcmp(mode, "w") == 0 || strcmp(mode, "a+") == 0 || strcmp(mode, "r+") == 0)) {
        c->mode = M_WRITE;
        set_bits(*c, RUN);
        if (mode[0] == 'a') {
            // The critical-section streams take no append mode: the file is opened for writing
            // and the stream starts at its end (an empty or missing file is started afresh).
            c->len = mw_get_file_size(name);
            c->cfs = cfs_fopen(name, c->len ? "r+" : "w");
            c->pos = c->len;
            entry &e = c->e[c->prod];
            e.seek_pending = 1;
            e.seek_offset = static_cast<int64_t>(c->len);
        } else {
            c->cfs = cfs_fopen(name, mode);
            c->len = mode[0] == 'w' || c->cfs < 0 ? 0 : mw_get_file_size(name);
        }
    } else {
        c->mode = M_READ;
        entry &e = c->e[c->prod];
        if (!wait_bits(*c, e.free_bit, WAIT_MS)) return open_fail(*c, MW_STREAM_ERR_OPEN);
        clear_bits(*c, e.free_bit);
        set_bits(*c, RUN);
        c->cfs = cfs_fopen(name, "r");
        c->len = c->cfs < 0 ? 0 : mw_get_file_size(name);
        set_bits(*c, e.free_bit);
    }
    c->stored = c->len;
    if (c->cfs < 0) {
        log_printf("str_aio_open: ff_get_errnum() = %d", ff_get_errnum());
        clear_bits(*c, RUN);
        c->state = 0;
        return open_fail(*c, MW_STREAM_ERR_OPEN);
    }
    if (c->ios_en) restart_iostat(*c);
    return 0;
}

int close_locked(stream_handle *h)
{
    if (!h) return AIO_FAIL(MW_STREAM_ERR_NULL_HANDLE);
    context *cp = ctx_of(h);
    if (!cp) return AIO_FAIL(MW_STREAM_ERR_NULL_CONTEXT);
    context &c = *cp;
    if (!c.in_use) {
        // A failure already ended the stream (its data did not all reach the card).
        return AIO_FAIL(MW_STREAM_ERR_CLOSE);
    }
    if (c.mode == M_WRITE) {
        entry &e = c.e[c.prod];
        if (!wait_bits(c, e.free_bit, WAIT_MS)) {
            c.in_use = 0;
            clear_bits(c, RUN);
            return AIO_FAIL(MW_STREAM_ERR_CLOSE);
        }
        clear_bits(c, e.free_bit);
        e.close_after = 1;
        e.cfs = c.cfs;
        c.pos = 0;
        make_coherent(e);
        c.prod = static_cast<UB>((c.prod + 1) % c.count);
        c.handed++;
        set_bits(c, e.filled_bit);
        return 0;
    }
    if (c.mode == M_READ) c.mode = M_CLOSING;
    clear_bits(c, RUN);
    wait_bits(c, IDLE, WAIT_MS);
    const INT s = c.cfs;
    c.cfs = -1;
    const int r = cfs_fclose(s);
    for (UW i = 0; i < c.count; i++) {
        clear_bits(c, c.e[i].filled_bit);
        set_bits(c, c.e[i].free_bit);
        c.e[i].fill = 0;
    }
    c.prod = c.cons;
    release_area(c, true);
    c.in_use = 0;
    c.state = 0;
    if (r < 0) return AIO_FAIL(MW_STREAM_ERR_CLOSE);
    strm::post(MW_STREAM_MSG_CLOSED);
    return 0;
}

// -1 also when a stream waited for, or the last stream of the named file, ended in a failure:
// then not all its data reached the card (its close had returned before).
int flush(const char *name, strm::guard &g)
{
    int r = 0;
    for (int i = 0; i < be.contexts; i++) {
        context &c = be.ctx[i];
        if (name && strcmp(c.name, name) != 0) continue;
        const bool waited = c.in_use;
        if (waited && wait_unused(c, g) < 0) return -1;
        if ((waited || name) && c.mode == M_WRITE && (c.state & ST_FAILED)) r = -1;
    }
    return r;
}

int insert_clusters(stream_handle *h, const UW *arg, strm::guard &g)
{
    context *c = ctx_of(h);
    if (!c || !c->in_use || !arg) return AIO_FAIL(MW_STREAM_ERR_NULL_CONTEXT);
    const context saved_settings = *c;
    char name[64];
    strm::copy_name(name, c->name, sizeof name);
    if (close_locked(h) < 0 || flush(name, g) < 0) return AIO_FAIL(MW_STREAM_ERR_CLOSE);
    const int n = ff_cinsert(name, arg[0], arg[1]);
    if (n < 0 || static_cast<UW>(n) != arg[1]) {
        strm::fail_line_param(path, __LINE__, static_cast<UW>(n));
        return -1;
    }
    if (open_locked(h, name, "r+", g) < 0) return -1;
    c = ctx_of(h);
    c->sync_en = saved_settings.sync_en;
    c->sync_min = saved_settings.sync_min;
    c->sync_count = saved_settings.sync_count;
    c->sync_size = saved_settings.sync_size;
    c->ios_en = saved_settings.ios_en;
    c->ios_amount = saved_settings.ios_amount;
    c->ios_speed = saved_settings.ios_speed;
    c->countdown = saved_settings.countdown;
    c->threshold = ios_threshold(*c);
    if (saved_settings.align && cfs_set_alignment(c->cfs, saved_settings.align) >= 0) c->align = saved_settings.align;
    if (arg[0] != 0) {
        const int cluster = fs_get_cluster_size(name[0]);
        if (cluster <= 0) return AIO_FAIL(MW_STREAM_ERR_SEEK);
        g.release();
        const int r = str_aio_seek(h, static_cast<int64_t>(arg[0]) * cluster, 0);
        g.retake();
        if (r < 0) return -1;
    }
    return static_cast<int>(arg[1]);
}

int alignment_refused(UW value)
{
    log_printf("%s(MW_STREAM_WR_ALIGNMENT): This is not cluster_size alignment.(size=%d)", "str_aio_set",
               static_cast<int>(value));
    return -1;
}

int set_max_num(UW n)
{
    if (n == 0 || n > 255) return AIO_FAIL(MW_STREAM_ERR_PARAM);
    for (int i = 0; i < be.contexts; i++)
        if (be.ctx[i].task || be.ctx[i].in_use || be.cache[i].size) {
            // Tasks, their stacks and cached areas live in the old blocks.
            log_printf("str_aio_set: MW_STREAM_MAX_NUM after streams were opened");
            return AIO_FAIL(MW_STREAM_ERR_PARAM);
        }
    context *ctx = static_cast<context *>(strm::pool_zalloc(sizeof(context) * n));
    cache_rec *cache = static_cast<cache_rec *>(strm::pool_zalloc(sizeof(cache_rec) * n));
    if (!ctx || !cache) {
        strm::pool_free(ctx);
        strm::pool_free(cache);
        return AIO_FAIL(MW_STREAM_ERR_MEMORY);
    }
    // What the old contexts were given for their first open carries over.
    for (UW i = 0; i < n; i++) {
        ctx[i].count = be.ctx[0].count;
        ctx[i].area_size = be.ctx[0].area_size;
    }
    strm::pool_free(be.ctx);
    strm::pool_free(be.cache);
    be.ctx = ctx;
    be.cache = cache;
    be.contexts = static_cast<UB>(n);
    return 0;
}

int set_global(UW id, UW v)
{
    switch (id) {
    case MW_STREAM_SYNC_EN: be.sync_en = static_cast<UB>(v); return 0;
    case MW_STREAM_SYNC_MIN_SIZE: be.sync_min = v; return 0;
    case MW_STREAM_SYNC_COUNT: be.sync_count = v; return 0;
    case MW_STREAM_SYNC_SIZE: be.sync_size = v; return 0;
    case MW_STREAM_IOS_EN: be.ios_en = static_cast<UB>(v); return 0;
    case MW_STREAM_IOS_SPEED: be.ios_speed = v; return 0;
    case MW_STREAM_IOS_AMOUNT: be.ios_amount = v; return 0;
    case MW_STREAM_WR_ALIGNMENT: {
        const int fits = strm::alignment_fits(strm::active_drive(), v);
        if (fits < 0) return AIO_FAIL(MW_STREAM_ERR_PARAM);
        if (!fits) return alignment_refused(v);
        be.align = v;
        return 0;
    }
    case MW_STREAM_BUF_NUM:
    case MW_STREAM_BUF_SIZE:
        for (int i = 0; i < be.contexts; i++) {
            context &c = be.ctx[i];
            if (c.area) continue;
            (id == MW_STREAM_BUF_NUM ? c.count : c.area_size) = v;
        }
        return 0;
    case MW_STREAM_MAX_NUM: return set_max_num(v);
    case MW_STREAM_PARAM_10: be.param10 = v; return 0;
    case MW_STREAM_SET_INFO: be.info = v; return 0;
    case MW_STREAM_IOS_MIN:
    case MW_STREAM_DEPRECATED_F:
    case MW_STREAM_DEPRECATED_11:
    case MW_STREAM_DEPRECATED_12:
    case MW_STREAM_DEPRECATED_13:
        log_printf("%x has been deprecated", static_cast<unsigned>(id));
        return 0;
    default:
        return AIO_FAIL(MW_STREAM_ERR_PARAM);
    }
}

int set_stream(context &c, UW id, UW v)
{
    switch (id) {
    case MW_STREAM_SYNC_EN: c.sync_en = static_cast<UB>(v); return 0;
    case MW_STREAM_SYNC_MIN_SIZE: c.sync_min = v; return 0;
    case MW_STREAM_SYNC_COUNT: c.sync_count = v; return 0;
    case MW_STREAM_SYNC_SIZE: c.sync_size = v; return 0;
    case MW_STREAM_IOS_EN:
        c.ios_en = static_cast<UB>(v);
        if (v) restart_iostat(c);
        return 0;
    case MW_STREAM_IOS_SPEED: c.ios_speed = v; return 0;
    case MW_STREAM_IOS_AMOUNT:
        c.ios_amount = v;
        c.threshold = ios_threshold(c);
        return 0;
    case MW_STREAM_WR_ALIGNMENT: {
        const int fits = strm::alignment_fits(c.name[0], v);
        if (fits < 0) return AIO_FAIL(MW_STREAM_ERR_PARAM);
        if (!fits) return alignment_refused(v);
        const int r = c.cfs >= 0 ? cfs_set_alignment(c.cfs, v) : 0;
        if (r >= 0) c.align = v;
        return r;
    }
    case MW_STREAM_BUF_NUM:
    case MW_STREAM_BUF_SIZE:
        // The buffers of an open stream are carved already; a reserved one takes it.
        if (c.in_use) return AIO_FAIL(MW_STREAM_ERR_PARAM);
        (id == MW_STREAM_BUF_NUM ? c.count : c.area_size) = v;
        return 0;
    case MW_STREAM_IOS_MIN:
    case MW_STREAM_DEPRECATED_F:
        log_printf("%x has been deprecated", static_cast<unsigned>(id));
        return 0;
    default:
        return AIO_FAIL(MW_STREAM_ERR_PARAM);
    }
}

int get_param(context *c, UW id, UW *out)
{
    switch (id) {
    case MW_STREAM_SYNC_MIN_SIZE: *out = c ? c->sync_min : be.sync_min; return 0;
    case MW_STREAM_SYNC_COUNT: *out = c ? c->sync_count : be.sync_count; return 0;
    case MW_STREAM_SYNC_SIZE: *out = c ? c->sync_size : be.sync_size; return 0;
    case MW_STREAM_IOS_EN: *out = c ? c->ios_en : be.ios_en; return 0;
    case MW_STREAM_IOS_SPEED: *out = c ? c->ios_speed : be.ios_speed; return 0;
    case MW_STREAM_WR_ALIGNMENT: *out = c ? c->align : be.align; return 0;
    case MW_STREAM_IOS_MIN:
        log_printf("MW_STREAM_IOS_MIN has been deprecated");
        *out = IOS_MIN;
        return 0;
    default:
        break;
    }
    if (!c) {
        switch (id) {
        case MW_STREAM_MAX_NUM: *out = be.contexts; return 0;
        case MW_STREAM_PARAM_10: *out = be.param10; return 0;
        case MW_STREAM_GET_INFO: *out = be.info; return 0;
        default: return AIO_FAIL(MW_STREAM_ERR_PARAM);
        }
    }
    switch (id) {
    case MW_STREAM_BUF_TOTAL: *out = c->area_size; return 0;
    case MW_STREAM_BUF_ADDR: *out = static_cast<UW>(reinterpret_cast<uintptr_t>(c->area)); return 0;
    case MW_STREAM_BUF_COUNT: *out = c->count; return 0;
    case MW_STREAM_OBSOLETE_3:
        log_printf("%s: This command is obsolete.", "str_aio_get");
        return -1;
    default:
        return AIO_FAIL(MW_STREAM_ERR_PARAM);
    }
}

UW pending_of(const context &c)
{
    UW n = 0;
    for (UW i = 0; i < c.count && i < ENTRIES; i++) n += c.e[i].fill;
    return n;
}

// ---- the operations ------------------------------------------------------------------------

int str_aio_init(void)
{
    UB done = be.initialised;
    if (strm::init_backend(path, &done, &be.mtx, reinterpret_cast<void **>(&be.ctx), sizeof(context) * be.contexts) < 0)
        return -1;
    be.cache = static_cast<cache_rec *>(strm::pool_zalloc(sizeof(cache_rec) * be.contexts));
    if (!be.cache) return AIO_FAIL(MW_STREAM_ERR_MEMORY);
    be.initialised = 1;
    return 0;
}

int str_aio_nop(void) { return 0; }

int str_aio_set(stream_handle *h, UW id, UW v)
{
    strm::guard g(be.mtx);
    if (!g.held) return AIO_FAIL(MW_STREAM_ERR_INIT);
    if (!h) return set_global(id, v);
    context *c = ctx_of(h);
    return c ? set_stream(*c, id, v) : AIO_FAIL(MW_STREAM_ERR_NULL_CONTEXT);
}

int str_aio_get(stream_handle *h, UW id, UW *out)
{
    strm::guard g(be.mtx);
    if (!g.held) return AIO_FAIL(MW_STREAM_ERR_INIT);
    if (!out) return AIO_FAIL(MW_STREAM_ERR_PARAM);
    context *c = ctx_of(h);
    if (h && !c) return AIO_FAIL(MW_STREAM_ERR_NULL_CONTEXT);
    return get_param(c, id, out);
}

int str_aio_func(UW cmd, UW p1, UW p2)
{
    if (!be.initialised) return AIO_FAIL(MW_STREAM_ERR_INIT);
    strm::guard g(be.mtx);
    if (!g.held) return AIO_FAIL(MW_STREAM_ERR_INIT);
    stream_handle *h = reinterpret_cast<stream_handle *>(static_cast<uintptr_t>(p1));
    switch (cmd) {
    case MW_STREAM_IOS_START:
    case MW_STREAM_IOS_STOP: {
        const UB on = cmd == MW_STREAM_IOS_START;
        if (!h) {
            be.measuring = on;
            return 0;
        }
        context *c = ctx_of(h);
        if (!c) return AIO_FAIL(MW_STREAM_ERR_NULL_CONTEXT);
        c->measuring = on;
        c->slow = 0;
        return 0;
    }
    case MW_STREAM_FLUSH:
        return flush(reinterpret_cast<const char *>(static_cast<uintptr_t>(p1)), g);
    case MW_STREAM_FREE_BUFFERS:
        for (int i = 0; i < be.contexts; i++) {
            cache_rec &r = be.cache[i];
            if (!r.size) continue;
            if (rel_mpl_align_buf(r.raw, mpl_get_id(MPL_IDX_CACHED)) != 0)
                strm::fail(path, __LINE__, MW_STREAM_ERR_UNSUPPORTED);
            r = cache_rec{};
        }
        return 0;
    case MW_STREAM_GET_PENDING: {
        if (h) {
            context *c = ctx_of(h);
            return c ? static_cast<int>(pending_of(*c)) : AIO_FAIL(MW_STREAM_ERR_NULL_CONTEXT);
        }
        UW n = 0;
        for (int i = 0; i < be.contexts; i++)
            if (be.ctx[i].in_use) n += pending_of(be.ctx[i]);
        return static_cast<int>(n);
    }
    case MW_STREAM_RESERVE:
        if (!h) return AIO_FAIL(MW_STREAM_ERR_NULL_HANDLE);
        for (int i = 0; i < be.contexts; i++) {
            context &c = be.ctx[i];
            if (c.in_use || c.reserved) continue;
            c.reserved = 1;
            c.owner = h;
            c.number = static_cast<UB>(i);
            h->ctx = &c;
            return 0;
        }
        return AIO_FAIL(MW_STREAM_ERR_NO_CONTEXT);
    case MW_STREAM_UNRESERVE: {
        context *c = ctx_of(h);
        if (!c) return AIO_FAIL(MW_STREAM_ERR_NULL_CONTEXT);
        c->reserved = 0;
        return 0;
    }
    case MW_STREAM_FRAME_INFO:
    case MW_STREAM_NOP_12:
    case MW_STREAM_NOP_13:
        return 0;
    case MW_STREAM_INSERT_CLUSTERS:
        return insert_clusters(h, reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2)), g);
    default:
        strm::fail_line_param(path, __LINE__, cmd);
        strm::post(MW_STREAM_ERR_UNSUPPORTED);
        return -1;
    }
}

int str_aio_info(stream_handle *h)
{
    context *c = ctx_of(h);
    return h && c ? c->state : -1;
}

int str_aio_open(stream_handle *h, const char *name, const char *mode)
{
    strm::guard g(be.mtx);
    if (!g.held) return AIO_FAIL(MW_STREAM_ERR_INIT);
    return open_locked(h, name, mode, g);
}

int str_aio_close(stream_handle *h)
{
    strm::guard g(be.mtx);
    if (!g.held) return AIO_FAIL(MW_STREAM_ERR_INIT);
    return close_locked(h);
}

// The context behind tell, getlen and eos, or NULL after the failure report.
context *query_ctx(stream_handle *h, bool need_use)
{
    if (!h) {
        AIO_FAIL(MW_STREAM_ERR_NULL_HANDLE);
        return nullptr;
    }
    context *c = ctx_of(h);
    if (!c || (need_use && !c->in_use)) {
        AIO_FAIL(MW_STREAM_ERR_NULL_CONTEXT);
        return nullptr;
    }
    if (c->cfs < 0) {
        AIO_FAIL(MW_STREAM_ERR_OPEN);
        return nullptr;
    }
    return c;
}

int str_aio_eos(stream_handle *h)
{
    context *c = query_ctx(h, true);
    if (!c) return -1;
    // A reading stream's file is read ahead of the user: the end is where the user stands.
    if (c->mode == M_READ) return c->at_end || c->pos >= c->len ? 1 : 0;
    return cfs_eof(c->cfs);
}

// A writing stream that a failure ended: the bytes that reached the card, as the file
// back-end's short count tells them.
context *failed_writer(stream_handle *h)
{
    context *c = ctx_of(h);
    return c && c->owner == h && !c->in_use && c->mode == M_WRITE && (c->state & ST_FAILED) ? c : nullptr;
}

int64_t str_aio_tell(stream_handle *h)
{
    if (const context *f = failed_writer(h)) return static_cast<int64_t>(f->stored);
    context *c = query_ctx(h, false);
    return c ? static_cast<int64_t>(c->pos) : -1;
}

int64_t str_aio_getlen(stream_handle *h)
{
    if (const context *f = failed_writer(h)) return static_cast<int64_t>(f->stored);
    context *c = query_ctx(h, true);
    return c ? static_cast<int64_t>(c->len) : -1;
}

}  // namespace

}  // namespace aio

extern "C" const stream_io_ops str_aio_ops = {
    .init = aio::str_aio_init,
    .lock = aio::str_aio_nop,
    .unlock = aio::str_aio_nop,
    .set = aio::str_aio_set,
    .get = aio::str_aio_get,
    .func = aio::str_aio_func,
    .info = aio::str_aio_info,
    .open = aio::str_aio_open,
    .close = aio::str_aio_close,
    .read = aio::str_aio_read,
    .write = aio::str_aio_write,
    .seek = aio::str_aio_seek,
    .eos = aio::str_aio_eos,
    .tell = aio::str_aio_tell,
    .getlen = aio::str_aio_getlen,
};
