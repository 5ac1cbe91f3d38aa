// The asynchronous back-end's data path: the copy into and out of the buffers through the 2-D
// copy engine, the user's write, read and seek, and the stream's I/O task, which writes handed
// buffers to the card (or reads ahead into free ones) in the background.
#include <string.h>

#include "arch/cache.h"
#include "core/os.h"
#include "core/print.h"
#include "peripheral/dma.h"
#include "storage/scardmgr.h"
#include "storage/cfs.h"
#include "storage/ff.h"
#include "str_common.h"
#include "async_int.h"

namespace aio {

namespace {

// Copy-engine jobs are counted in 32-byte lines. At 4096 lines one job moves at most 131072 bytes,
// so a longer copy is split over several jobs.
constexpr UW LINE = 32;
constexpr UW MAX_LINES = 4096;
constexpr int TRIES = 100;

// The jobs of an entry done: each destination range invalidated so that the processor reads
// what the engine wrote. A job the engine dropped (a buffer it cannot reach) is copied by the
// processor instead, so that no byte is lost.
void finish_jobs(entry &e)
{
    // An id below 0 means start_job() gave up, so nothing was queued and there is nothing to wait
    // for. The jobs' destinations start on a LINE boundary and span whole lines, because copy()
    // moves the odd bytes at both ends itself. The invalidation therefore covers no neighbouring
    // bytes.
    for (int i = 0; i < e.jobs; i++) {
        job &j = e.job_list[i];
        if (j.id < 0 || hwjob_wait(j.id) < 0) {
            memcpy(j.dst, j.src, j.len);
            continue;
        }
        cache_inv_d_range(j.dst, j.len);
    }
    e.jobs = 0;
}

// Returns the engine's job id, or -1 once TRIES starts have been refused with a delay after each.
// The -1 is kept in the job so that finish_jobs() copies that range with the processor.
int start_job(const UB *src, UB *dst, UW lines)
{
    hwjob j{};
    j.type = 1;
    j.src = static_cast<UW>(reinterpret_cast<uintptr_t>(src));
    j.dst = static_cast<UW>(reinterpret_cast<uintptr_t>(dst));
    j.width = LINE;
    j.height = lines;
    // The engine reads memory, not the data cache, so what the processor wrote to the source must
    // be written back before the job starts.
    cache_clean_d_range(src, lines * LINE);
    for (int t = 0; t < TRIES; t++) {
        const int id = hwjob_start(&j);
        if (id >= 0) return id;
        dly_tsk(1);
    }
    log_printf_module(strm::print_module, 1, COLOR_NONE, "str_aio_copy: copy engine busy, copied by the CPU");
    return -1;
}

}  // namespace

void make_coherent(entry &e) { finish_jobs(e); }

// The entry only lends its job list; both the filling of a buffer and the reading out of one come
// through here. Only the destination is brought to a line boundary. For 100 bytes to an address 12
// past a boundary, head is 20, one job takes 2 lines (64 bytes) and the last memcpy takes 16.
void copy(const void *src, void *dst, UW len, entry &e)
{
    const UB *s = static_cast<const UB *>(src);
    UB *d = static_cast<UB *>(dst);
    const UW head = (LINE - static_cast<UW>(reinterpret_cast<uintptr_t>(d) % LINE)) % LINE;
    // A copy shorter than the head ends here: len becomes 0, no job starts and the closing memcpy
    // moves nothing.
    const UW first = head < len ? head : len;
    memcpy(d, s, first);
    s += first;
    d += first;
    len -= first;
    while (len >= LINE) {
        UW lines = len / LINE;
        if (lines > MAX_LINES) lines = MAX_LINES;
        // A full job list is drained first, which keeps the index below within job_list.
        if (e.jobs == JOBS) finish_jobs(e);
        job &j = e.job_list[e.jobs++];
        j = job{d, s, lines * LINE, start_job(s, d, lines)};
        s += j.len;
        d += j.len;
        len -= j.len;
    }
    memcpy(d, s, len);
    // The caller may reuse its buffer as soon as the call returns: its jobs end here.
    finish_jobs(e);
}

// TWF_ORW lets any one of the bits end the wait. The callers clear the bit they waited for
// themselves, and that is how they take the entry.
bool wait_bits(context &c, FLGPTN bits, TMO ms)
{
    FLGPTN p = 0;
    return twai_flg(c.flg, bits, TWF_ORW, &p, ms) == E_OK;
}

// Covers all eight entries, not just the c.count in use, so a user waiting for any free bit wakes
// up. It then has to look at state and in_use, since the bit alone no longer means that a buffer
// is available.
void set_all_free(context &c)
{
    for (int i = 0; i < ENTRIES; i++) set_bits(c, c.e[i].free_bit);
}

void grow_length(context &c)
{
    if (c.pos <= c.len) return;
    if (c.align <= 1) {
        c.len = c.pos;
        return;
    }
    // Whole alignments covering the new end, as the CFS stream pre-allocates them.
    const uint64_t a = c.align;
    // With align 131072, len 0 and pos 200000 this adds two alignments, so len becomes 262144. A
    // position inside the present length leaves it unchanged.
    c.len += (c.pos - c.len + a - 1) / a * a;
}

void close_cfs(context &c)
{
    const INT s = c.cfs;
    // Taken out of the context before the close, so that a later call finds -1 and does not close
    // the same stream twice.
    c.cfs = -1;
    if (s >= 0 && cfs_fclose(s) < 0) {
        strm::fail_line(path, __LINE__);
        log_printf("str_aio: ff_get_errnum() = %d", ff_get_errnum());
    }
}

namespace {

// The end of a stream whose user-side wait ran out (or whose task failed meanwhile): the task
// is let go of every entry, so that it parks for the context's next stream.
int abandon(context &c, UB bit, UW msg)
{
    c.state |= bit;
    // Must precede the filled bits below: a task waiting in write_turn() wakes on its bit, finds
    // in_use at 0, clears RUN and goes back to its wait in task_main().
    c.in_use = 0;
    release_area(c, false);
    clear_bits(c, RUN);
    for (int i = 0; i < ENTRIES; i++) {
        c.e[i].fill = 0;
        set_bits(c, c.e[i].filled_bit);
    }
    close_cfs(c);
    return AIO_FAIL(msg);
}
int abandon_write(context &c) { return abandon(c, ST_WRITE, MW_STREAM_ERR_WRITE); }
int abandon_seek(context &c) { return abandon(c, ST_SEEK, MW_STREAM_ERR_SEEK); }

// Passes the user's current entry to the task. The caller has already cleared the free bit. The
// filled bit is set last because the entry belongs to the task from then on; prod already names
// the next entry, whose free bit the user must wait for.
void hand_over(context &c, entry &e)
{
    make_coherent(e);
    c.prod = static_cast<UB>((c.prod + 1) % c.count);
    c.handed++;
    set_bits(c, e.filled_bit);
}

// Reports a missing handle or context itself, so callers only have to return.
context *user_ctx(stream_handle *h)
{
    if (!h) {
        AIO_FAIL(MW_STREAM_ERR_NULL_HANDLE);
        return nullptr;
    }
    context *c = static_cast<context *>(h->ctx);
    if (!c) AIO_FAIL(MW_STREAM_ERR_NULL_CONTEXT);
    return c;
}

// ---- the IO-speed check of the task --------------------------------------------------------
void ios_check(context &c, bool reading)
{
    if (c.countdown != 0) {
        c.countdown--;
        return;
    }
    c.countdown = IOS_EVERY;
    const int slot = strm::slot_of(c.name);
    scardmgr_iostat st{};
    // The figures are read and the slot is then switched to 0 and back to 1. If any of the three
    // calls fails, this check is dropped and the slow count stays as it was.
    if (scardmgr_iostat_2nd_get(slot, &st) < 0 || scardmgr_iostat_2nd_set(slot, 0) < 0 ||
        scardmgr_iostat_2nd_set(slot, 1) < 0) {
        strm::fail_line(path, __LINE__);
        return;
    }
    const UW bytes = reading ? st.bytes_read : st.bytes_written, ms = reading ? st.read_ms : st.write_ms;
    // 1048576 bytes in 500 ms give 2097152 bytes per second. The product is formed in double
    // because bytes * 1000 would overflow 32 bits above about 4.29 million bytes. A time of 0 ms
    // counts as the highest speed.
    const UW speed = ms ? static_cast<UW>(static_cast<double>(bytes) * 1000.0 / ms) : 0xffffffffu;
    if (speed >= c.ios_speed) {
        c.slow = 0;
        return;
    }
    // Counts slow checks in a row, since one fast check resets it. With a threshold of 3 the
    // fourth slow check posts the message, and counting starts again.
    if (++c.slow > c.threshold) {
        log_printf_module(strm::print_module, 1, COLOR_NONE,
                          "ZELV asyncIO: IO speed %d lower than %d (in byte/sec), count %d", static_cast<int>(speed),
                          static_cast<int>(c.ios_speed), static_cast<int>(c.slow));
        strm::post(MW_MSG_IO_SPEED_LOW);
        c.slow = 0;
    }
}

void maybe_time(context &c, UW bytes, bool reading)
{
    // Transfers of 65536 bytes or fewer are not timed and do not advance the countdown either.
    if (c.ios_en && c.measuring && bytes > IOS_MIN) ios_check(c, reading);
}

// ---- the task's turns ------------------------------------------------------------------------

// A failed transfer or sync ends the stream from the task's side: the user's waits all return.
void task_fail(context &c, UB bit, UW msg)
{
    set_all_free(c);
    c.state |= bit;
    c.in_use = 0;
    release_area(c, false);
    clear_bits(c, RUN);
    if (bit == ST_WRITE) {
        log_printf("str_async_io_task_write: ff_get_errnum() = %d", ff_get_errnum());
        close_cfs(c);
        // The flag keeps one context from posting the card error again while it stays set.
        if (!c.card_err_posted) {
            c.card_err_posted = 1;
            strm::post(MW_MSG_CARD_WRITE_ERROR);
        }
    }
    AIO_FAIL(msg);
}

// Returns false when the stream has been ended by task_fail(); the caller then only sets IDLE and
// leaves. An empty entry counts as written.
bool write_fill(context &c, entry &e)
{
    if (!e.fill) return true;
    const UW n = cfs_fwrite(e.buf, 1, e.fill, e.cfs);
    c.file_pos += n;
    // A high-water mark: after a seek back, rewriting earlier bytes moves file_pos but does not
    // lower stored.
    if (c.file_pos > c.stored) c.stored = c.file_pos;
    if (n < e.fill) {
        task_fail(c, ST_WRITE, MW_STREAM_ERR_WRITE);
        return false;
    }
    maybe_time(c, n, false);
    return true;
}

// Handles one entry, in the order seek, data, close. The user records a seek in an empty entry and
// may then fill that same entry, so the seek has to be carried out before the data is written.
void write_turn(context &c)
{
    if (!c.in_use) {
        clear_bits(c, RUN);
        return;
    }
    entry &e = c.e[c.cons];
    while (!wait_bits(c, e.filled_bit, TMO_FEVR)) {
    }
    clear_bits(c, e.filled_bit);
    // Checked again because abandon() sets the filled bits merely to wake the task; such an entry
    // holds no work.
    if (!c.in_use) {
        clear_bits(c, RUN);
        return;
    }
    clear_bits(c, IDLE);
    if (e.seek_pending) {
        // A seek from the end is refused when the length grows by whole alignments. record_seek()
        // passes origin 2 through only in that case.
        bool ok = !(e.seek_origin == 2 && c.align > 1);
        if (!ok) log_printf("%s: Don't support this command.", "str_async_io_task_write");
        if (ok) ok = cfs_fseek(e.cfs, e.seek_offset, e.seek_origin) >= 0;
        if (!ok) {
            set_all_free(c);
            log_printf("str_async_io_task_write: ff_get_errnum() = %d", ff_get_errnum());
            c.state |= ST_SEEK;
            c.in_use = 0;
            clear_bits(c, RUN);
            strm::fail(path, __LINE__, MW_STREAM_ERR_SEEK);
            release_area(c, false);
            set_bits(c, IDLE);
            return;
        }
        c.file_pos = static_cast<uint64_t>(e.seek_offset);   // origin 0: an end seek was refused above
        e.seek_pending = 0;
        e.seek_origin = 0;
        e.seek_offset = 0;
    }
    if (e.close_after) {
        if (!write_fill(c, e)) {
            set_bits(c, IDLE);
            return;
        }
        e.fill = 0;
        e.close_after = 0;
        close_cfs(c);
        // Held while the area is released and the context is marked unused; release_area() is told
        // so through g.held. The closed message is posted only after the mutex has been let go.
        strm::guard g(be.mtx);
        c.cons = static_cast<UB>((c.cons + 1) % c.count);
        set_bits(c, e.free_bit);
        c.handed--;
        clear_bits(c, RUN);
        release_area(c, g.held);
        c.in_use = 0;
        c.state = 0;
        g.release();
        strm::post(MW_STREAM_MSG_CLOSED);
    } else if (e.fill) {
        if (!write_fill(c, e)) {
            set_bits(c, IDLE);
            return;
        }
        c.since_sync += e.fill;
        if (!c.sync_en) {
            c.counted = c.toward = c.since_sync = 0;
        } else if (c.since_sync >= c.sync_size || c.counted >= c.sync_count) {
            if (cfs_fsync(e.cfs) < 0) {
                task_fail(c, ST_SYNC, MW_STREAM_ERR_SYNC);
                set_bits(c, IDLE);
                return;
            }
            c.counted = c.toward = c.since_sync = 0;
        }
        e.fill = 0;
        // The entry is emptied and cons moved on before the free bit is set, because the user may
        // start filling the entry at once.
        c.cons = static_cast<UB>((c.cons + 1) % c.count);
        c.handed--;
        set_bits(c, e.free_bit);
    } else {
        set_bits(c, e.free_bit);   // it carried only a seek
    }
    set_bits(c, IDLE);
}

// Reads one buffer ahead. The roles are the reverse of a writing stream: here the task moves prod
// and the user moves cons.
void read_turn(context &c)
{
    T_RFLG r{};
    ref_flg(c.flg, &r);
    entry &e = c.e[c.prod];
    // Polls instead of waiting on the free bit, so the task returns to task_main() regularly and
    // notices when seek_read() clears RUN.
    if (!(r.flgptn & e.free_bit)) {
        dly_tsk(10);
        return;
    }
    clear_bits(c, e.free_bit | IDLE);
    if (c.mode != M_READ) {
        set_bits(c, e.free_bit);
        return;
    }
    const UW n = cfs_fread(e.buf, 1, c.bufsize, c.cfs);
    maybe_time(c, n, true);
    const bool eof = cfs_eof(c.cfs) == 1;
    // A short read stops the read-ahead, at the end of the file as well as on an error; a later
    // seek sets RUN again. At the end of the file the bytes that did arrive are still handed over
    // below, whereas on an error they are dropped.
    if (n < c.bufsize) {
        clear_bits(c, RUN);
        if (!eof) {
            c.state |= ST_READ;
            strm::fail(path, __LINE__, MW_STREAM_ERR_READ);
            c.mode = M_READ_FAILED;
            set_bits(c, e.free_bit);
            return;
        }
    }
    // The entry's fields change together, with no kernel call between them and its filled bit.
    e.cursor = 0;
    e.eof = eof;
    e.fill = n;
    c.prod = static_cast<UB>((c.prod + 1) % c.count);
    set_bits(c, e.filled_bit);
}

}  // namespace

void task_main(VP_INT exinf)
{
    context &c = *reinterpret_cast<context *>(exinf);
    chg_pri(TSK_SELF, 54);
    // IDLE starts out set because seek_read() waits for it, even before a first buffer has been
    // read.
    if (set_flg(c.flg, IDLE) != E_OK) {
        strm::fail_line(path, __LINE__);
        release_area(c, false);
        c.in_use = 0;
        strm::post(MW_STREAM_ERR_OPEN);
        ext_tsk();
        return;
    }
    c.task_started = 1;
    for (;;) {
        FLGPTN p = 0;
        wai_flg(c.flg, RUN, TWF_ORW, &p);
        if (c.mode == M_WRITE) {
            write_turn(c);
        } else {
            read_turn(c);
            // Set here for every way out of read_turn(); write_turn() sets IDLE itself.
            set_bits(c, IDLE);
        }
    }
}

// ---- the user's side -------------------------------------------------------------------------

int str_aio_write(stream_handle *h, UW size, const void *buf)
{
    context *cp = user_ctx(h);
    if (!cp) return -1;
    context &c = *cp;
    const UB *src = static_cast<const UB *>(buf);
    UW left = size;
    while (left) {
        // Looked at for each buffer, since the task can fail in the background while a long write
        // is still being split up.
        if (c.state & ~ST_OPEN) {
            c.in_use = 0;
            return AIO_FAIL(MW_STREAM_ERR_WRITE);
        }
        if (!c.in_use) return AIO_FAIL(MW_STREAM_ERR_NULL_CONTEXT);
        entry &e = c.e[c.prod];
        if (!wait_bits(c, e.free_bit, WAIT_MS) || (c.state & ~ST_OPEN) || !c.in_use) return abandon_write(c);
        clear_bits(c, e.free_bit);
        // Buffers end at file positions that are multiples of bufsize. With bufsize 131072, pos
        // 100000 and an empty entry, a write of 200000 bytes is split into 31072, 131072 and
        // 37856; the first two are handed over, the last stays with the user for the next call.
        const UW to_boundary = c.bufsize - static_cast<UW>(c.pos % c.bufsize);
        UW n = c.bufsize - e.fill;
        if (left < n) n = left;
        if (to_boundary < n) n = to_boundary;
        copy(src, e.buf + e.fill, n, e);
        e.fill += n;
        e.cfs = c.cfs;
        c.pos += n;
        src += n;
        left -= n;
        grow_length(c);
        if (e.fill == c.bufsize || c.pos % c.bufsize == 0) {
            if (e.fill != c.bufsize)
                log_printf_module(strm::print_module, 1, COLOR_NONE, "%s(%d) : flush!! pos=%llu, len=%d",
                                  "str_aio_write", static_cast<int>(size), static_cast<unsigned long long>(c.pos),
                                  static_cast<int>(to_boundary));
            hand_over(c, e);
        } else {
            set_bits(c, e.free_bit);
        }
    }
    // Small writes add up until they reach sync_min and then count as one. With sync_min 4096,
    // four writes of 1024 bytes make one count, and so does a single large write.
    c.toward += size;
    if (c.counted < c.sync_count && c.toward >= c.sync_min) {
        c.toward = 0;
        c.counted++;
    }
    return static_cast<int>(size);
}

int str_aio_read(stream_handle *h, UW size, void *buf)
{
    context *cp = user_ctx(h);
    if (!cp) return -1;
    context &c = *cp;
    if (c.state > ST_OPEN) {
        release_area(c, false);
        c.in_use = 0;
        return AIO_FAIL(MW_STREAM_ERR_READ);
    }
    if (!c.in_use) return AIO_FAIL(MW_STREAM_ERR_NULL_CONTEXT);
    if (size < 1 || c.at_end) return 0;
    UB *dst = static_cast<UB *>(buf);
    UW done = 0;
    while (done < size) {
        entry &e = c.e[c.cons];
        bool waited = false;
        // An entry with bytes left from an earlier read is still the user's and needs no wait. An
        // entry with eof set and no bytes is not waited for either: it only carries the end of the
        // file.
        if (e.fill == 0 && !e.eof) {
            // The task reads ahead; a card that stops answering ends the read.
            if (!wait_bits(c, e.filled_bit, WAIT_MS)) {
                log_printf("str_aio_read: no data from the card in %d ms", static_cast<int>(WAIT_MS));
                c.in_use = 0;
                return AIO_FAIL(MW_STREAM_ERR_READ);
            }
            clear_bits(c, e.filled_bit);
            waited = true;
        }
        if (c.state > ST_OPEN) {
            c.in_use = 0;
            return AIO_FAIL(MW_STREAM_ERR_READ);
        }
        const UW left = size - done;
        // With 131072 bytes buffered, a read of 100000 leaves cursor at 100000 and fill at 31072.
        // A following read of exactly 31072 takes the other path, which gives the emptied entry
        // back to the task.
        if (left < e.fill) {
            copy(e.buf + e.cursor, dst + done, left, e);
            e.cursor += left;
            e.fill -= left;
            c.pos += left;
            // The entry stays with the user and looks as it did before the wait, so the next read
            // finds its filled bit set.
            if (waited) set_bits(c, e.filled_bit);
            return static_cast<int>(size);
        }
        copy(e.buf + e.cursor, dst + done, e.fill, e);
        done += e.fill;
        c.pos += e.fill;
        e.fill = 0;
        e.cursor = 0;
        if (!waited) clear_bits(c, e.filled_bit);
        c.cons = static_cast<UB>((c.cons + 1) % c.count);
        // Picked up before the free bit is set, after which the task may refill the entry.
        const bool end = e.eof;
        e.eof = 0;
        set_bits(c, e.free_bit);
        if (end) {
            c.at_end = 1;
            break;
        }
    }
    return static_cast<int>(done);
}

namespace {

// Used once the task is idle: drops everything read ahead and lets prod and cons meet, so that the
// next buffer read is also the next one consumed.
void empty_entries(context &c)
{
    for (UW i = 0; i < c.count; i++) {
        entry &e = c.e[i];
        e.fill = e.cursor = 0;
        e.eof = 0;
        clear_bits(c, e.filled_bit);
        set_bits(c, e.free_bit);
    }
    c.prod = c.cons;
}

int seek_read(context &c, int64_t offset, int origin)
{
    // Stops the read-ahead and waits for the task to stand between two buffers, since the entries
    // and the file position are changed below.
    clear_bits(c, RUN);
    if (!wait_bits(c, IDLE, WAIT_MS)) return AIO_FAIL(MW_STREAM_ERR_SEEK);
    int64_t base = 0;
    if (origin == 1) base = static_cast<int64_t>(c.pos);
    if (origin == 2) base = cfs_getlen(c.cfs);
    const int64_t target = base + offset;
    if (target < 0) {
        set_bits(c, RUN);
        return AIO_FAIL(MW_STREAM_ERR_SEEK);
    }
    uint64_t buffered = 0;
    for (UW i = 0; i < c.count; i++) buffered += c.e[i].fill;
    const uint64_t t = static_cast<uint64_t>(target);
    entry &cur = c.e[c.cons];
    if (t >= c.pos && t < c.pos + buffered) {
        uint64_t skip = t - c.pos;
        // With pos 1000, fills of 500 and 131072 and a target of 2000, skip is 1000: the first
        // entry is given back, and the remaining 500 advance the cursor of the second. The loop
        // ends because the target lies below pos + buffered.
        while (skip >= c.e[c.cons].fill) {
            entry &e = c.e[c.cons];
            skip -= e.fill;
            e.fill = e.cursor = 0;
            e.eof = 0;
            clear_bits(c, e.filled_bit);
            set_bits(c, e.free_bit);
            c.cons = static_cast<UB>((c.cons + 1) % c.count);
        }
        c.e[c.cons].cursor += static_cast<UW>(skip);
        c.e[c.cons].fill -= static_cast<UW>(skip);
        c.pos = t;
    } else if (t < c.pos && c.pos - t <= cur.cursor && cur.fill) {
        const UW back = static_cast<UW>(c.pos - t);
        cur.cursor -= back;
        cur.fill += back;
        c.pos = t;
    } else {
        // Whatever the task read ahead lies elsewhere: the file is positioned afresh.
        if (cfs_fseek(c.cfs, target, 0) < 0) {
            set_bits(c, RUN);
            return AIO_FAIL(MW_STREAM_ERR_SEEK);
        }
        c.pos = static_cast<uint64_t>(cfs_ftell(c.cfs));
        empty_entries(c);
    }
    c.at_end = 0;
    if (set_flg(c.flg, RUN) != E_OK) return AIO_FAIL(MW_STREAM_ERR_SEEK);
    return 0;
}

// Stores the seek in an entry the user holds. A second seek before any data overwrites the first,
// so only the last position counts.
void record_seek(context &c, entry &e, int64_t target, int origin, int64_t offset)
{
    e.seek_pending = 1;
    // Kept as asked when the task must refuse it; else as the position it names.
    if (origin == 2 && c.align > 1) {
        e.seek_origin = 2;
        e.seek_offset = offset;
    } else {
        e.seek_origin = 0;
        e.seek_offset = target;
    }
}

// The task is not stopped for a seek of a writing stream: it goes on writing the buffers it
// was handed while the seek waits for its own (a stopped task would leave a burst of queued
// buffers, and the seek behind them, waiting for ever). Only the producer entry, which the
// user owns, takes the seek.
int seek_write(context &c, int64_t offset, int origin)
{
    entry *e = &c.e[c.prod];
    if (!wait_bits(c, e->free_bit, WAIT_MS) || (c.state & ~ST_OPEN) || !c.in_use) return abandon_seek(c);
    clear_bits(c, e->free_bit);
    // From the end: the end as this stream knows it (buffers not yet on the card included).
    const int64_t base = origin == 1 ? static_cast<int64_t>(c.pos) : origin == 2 ? static_cast<int64_t>(c.len) : 0;
    const int64_t target = base + offset;
    if (target < 0) {
        set_bits(c, e->free_bit);
        return AIO_FAIL(MW_STREAM_ERR_SEEK);
    }
    // Bytes already in the entry belong to the old position, so they go to the task first and the
    // seek travels in the next entry. That can mean a second wait of up to WAIT_MS.
    if (e->fill) {
        hand_over(c, *e);
        e = &c.e[c.prod];
        if (!wait_bits(c, e->free_bit, WAIT_MS) || (c.state & ~ST_OPEN) || !c.in_use) return abandon_seek(c);
        clear_bits(c, e->free_bit);
    }
    record_seek(c, *e, target, origin, offset);
    set_bits(c, e->free_bit);
    // The user's position moves at once, before the task has moved the file. A target past the end
    // also lengthens the stream.
    c.pos = static_cast<uint64_t>(target);
    grow_length(c);
    if (set_flg(c.flg, RUN) != E_OK) return AIO_FAIL(MW_STREAM_ERR_SEEK);
    return 0;
}

}  // namespace

int str_aio_seek(stream_handle *h, int64_t offset, int origin)
{
    context *cp = user_ctx(h);
    if (!cp) return -1;
    context &c = *cp;
    if (c.state & ~ST_OPEN) {
        c.in_use = 0;
        // For a writing stream the area was already released on the path that set the failure bit;
        // a failed read-ahead leaves it to the user's side.
        if (c.mode != M_WRITE) release_area(c, false);
        return AIO_FAIL(MW_STREAM_ERR_SEEK);
    }
    if (!c.in_use) return AIO_FAIL(MW_STREAM_ERR_NULL_CONTEXT);
    if (origin < 0 || origin > 2) return AIO_FAIL(MW_STREAM_ERR_SEEK);
    return c.mode == M_WRITE ? seek_write(c, offset, origin) : seek_read(c, offset, origin);
}

}  // namespace aio
