// Buffer units, ports, links and linear buffers.
#include <string.h>

#include <core/print.h>

#include "audio/au_buf.h"
#include "audio/au_init.h"
#include "audio/au_os.h"

namespace {

// Passes audio between nodes in fixed-size blocks. A writer takes a descriptor and a data block
// from a unit's two memory pools, fills the block and sends the descriptor through the unit's data
// queue; the reader receives it, copies it out and gives both back. Writing works on the unit's
// wr_ fields and reading on its rd_ fields, so a partly used block carries over to the next call.
// Ports hold the enabled state and a link's port lists, guarded by the link's mutexes. The linear
// buffers at the end are separate plain byte stores.
constexpr UW POOL_HDR = 8;
// Rounds up to a multiple of 8: 100 gives 107 & ~7 = 104, and 104 stays 104.
UW round8(UW v) { return (v + 7) & ~7u; }
// Stands for a failed descriptor allocation and, in rd_desc, for a failed receive. It is not null,
// so pointers have to be tested with have().
au_buf_desc *const NO_DESC = reinterpret_cast<au_buf_desc *>(-1);
au_buf_desc *const NO_BLOCK = reinterpret_cast<au_buf_desc *>(-2);

// A failed query counts as an empty queue. abu_chk_free queries the count itself because there an
// error must not look like free room.
int queued(const au_buf_unit *u)
{
    const int q = audio_ref_dtq_count(u->dtq_id);
    return q < 0 ? 0 : q;
}

bool have(const au_buf_desc *d) { return d != nullptr && d != NO_DESC && d != NO_BLOCK; }

}  // namespace

extern "C" UW abu_desc_area_bytes(UW count) { return count * (round8(sizeof(au_buf_desc)) + POOL_HDR) + 32; }
// Each block costs its rounded size plus 8 bytes: 4 blocks of 100 bytes need (104 + 8) * 4 + 32 =
// 480.
extern "C" UW abu_data_area_bytes(UW unit_bytes, UW count) { return (round8(unit_bytes) + POOL_HDR) * count + 32; }

// Builds the queue and both pools in memory the caller supplies, sized by the two area functions
// and count * 4 bytes for the queue. It leaves u->samples alone; that must be set before blocks
// are written, read or counted, and samples * bytes per sample * planes must fit in unit_bytes.
extern "C" int abu_create_at(au_buf_unit *u, void *dtq_area, void *desc_area, void *data_area, UW unit_bytes,
                             UW count)
{
    // The queue is as deep as the descriptor pool is sized for, so each descriptor handed out has
    // a slot to be sent to.
    const ID q = audio_cre_dtq(dtq_area, count);
    const ID dp = audio_cre_mpl(desc_area, abu_desc_area_bytes(count));
    const ID bp = audio_cre_mpl(data_area, abu_data_area_bytes(unit_bytes, count));
    u->dtq_id = H(q);
    u->desc_mpl_id = H(dp);
    u->data_mpl_id = H(bp);
    u->unit_bytes = unit_bytes;
    u->count = count;
    u->rd_desc = nullptr;
    u->rd_pos = nullptr;
    u->wr_desc = nullptr;
    u->wr_pos = nullptr;
    u->dtq_area = dtq_area;
    u->desc_area = desc_area;
    u->data_area = data_area;
    return q > 0 && dp > 0 && bp > 0 ? 0 : -1;
}

extern "C" au_buf_unit *abu_create(UW count, UW unit_bytes)
{
    const ID heap = audio_heaps.cached_heap_id;
    au_buf_unit *u = static_cast<au_buf_unit *>(audio_malloc(heap, sizeof(au_buf_unit)));
    if (!audio_mem_ok(u))
        return nullptr;
    // Leaves samples at 0, which the caller has to replace before the first copy.
    memset(u, 0, sizeof *u);
    void *q = audio_malloc(heap, count * 4);
    void *d = audio_malloc(heap, abu_desc_area_bytes(count));
    void *b = audio_malloc(heap, abu_data_area_bytes(unit_bytes, count));
    if (!audio_mem_ok(q) || !audio_mem_ok(d) || !audio_mem_ok(b) || abu_create_at(u, q, d, b, unit_bytes, count) != 0) {
        audio_free(heap, q);
        audio_free(heap, d);
        audio_free(heap, b);
        audio_free(heap, u);
        return nullptr;
    }
    return u;
}

namespace {

// Removes only the kernel objects. It has to run before the areas are freed, since the queue and
// pools live inside them.
void unit_objects_delete(au_buf_unit *u)
{
    audio_del_mpl(u->desc_mpl_id);
    audio_del_mpl(u->data_mpl_id);
    audio_del_dtq(u->dtq_id);
}

}  // namespace

extern "C" void abu_delete(au_buf_unit *u)
{
    const ID heap = audio_heaps.cached_heap_id;
    u->count = 0;
    unit_objects_delete(u);
    audio_free(heap, u->dtq_area);
    audio_free(heap, u->desc_area);
    audio_free(heap, u->data_area);
    audio_free(heap, u);
}

// Drops whatever was queued or half used and builds new areas. `heap` must be the heap the old
// areas came from, and the cached heap if abu_delete is to free the unit later. samples keeps its
// old value, so set it again when the block layout changes.
extern "C" int abu_resize(au_buf_unit *u, UW count, UW unit_bytes, ID heap)
{
    unit_objects_delete(u);
    audio_free(heap, u->dtq_area);
    audio_free(heap, u->desc_area);
    audio_free(heap, u->data_area);
    void *q = audio_malloc(heap, count * 4);
    void *d = audio_malloc(heap, abu_desc_area_bytes(count));
    void *b = audio_malloc(heap, abu_data_area_bytes(unit_bytes, count));
    if (!audio_mem_ok(q) || !audio_mem_ok(d) || !audio_mem_ok(b))
        return -1;
    return abu_create_at(u, q, d, b, unit_bytes, count);
}

// Takes over the next queued block and starts at its first byte. It overwrites rd_desc without
// releasing it, so any block held before must already have been given back.
extern "C" int abu_rcv(au_buf_unit *u)
{
    VP_INT v = 0;
    if (audio_rcv_dtq(u->dtq_id, &v) != 0) {
        u->rd_desc = NO_DESC;
        return -1;
    }
    u->rd_desc = reinterpret_cast<au_buf_desc *>(v);
    u->rd_pos = u->rd_desc->data;
    return 0;
}

// Waits in get_mpl while a pool is exhausted. A new block becomes the current write block; on
// failure wr_desc is unchanged and the result tells which pool failed.
extern "C" au_buf_desc *abu_get_free(au_buf_unit *u)
{
    VP d = nullptr, b = nullptr;
    if (get_mpl(u->desc_mpl_id, sizeof(au_buf_desc), &d) != E_OK || d == nullptr)
        return NO_DESC;
    if (get_mpl(u->data_mpl_id, u->unit_bytes, &b) != E_OK || b == nullptr) {
        // Without its data block the descriptor is useless, so it goes back to its pool.
        rel_mpl(u->desc_mpl_id, d);
        return NO_BLOCK;
    }
    au_buf_desc *desc = static_cast<au_buf_desc *>(d);
    memset(desc, 0, sizeof *desc);
    desc->data = static_cast<UB *>(b);
    u->wr_desc = desc;
    u->wr_pos = desc->data;
    return desc;
}

// Forgets the read position even when d is no real descriptor, which clears the mark left by a
// failed receive.
extern "C" void abu_release(au_buf_unit *u, au_buf_desc *d)
{
    u->rd_desc = nullptr;
    u->rd_pos = nullptr;
    if (!have(d))
        return;
    // The data block goes first because its address is read from the descriptor.
    rel_mpl(u->data_mpl_id, d->data);
    rel_mpl(u->desc_mpl_id, d);
}

// Hands the block to the reader, so the writer must not touch d afterwards. Clearing wr_desc makes
// the next write fetch a fresh block.
extern "C" void abu_send(au_buf_unit *u, au_buf_desc *d, UW bytes)
{
    u->wr_desc = nullptr;
    u->wr_pos = nullptr;
    d->bytes = bytes;
    audio_snd_dtq(u->dtq_id, reinterpret_cast<VP_INT>(d));
}

extern "C" UW abu_samples_readable(const au_buf_unit *u)
{
    UW in_block = 0;
    // Positions are in bytes and samples are 4 bytes wide. With 1024 samples a block, 400 of them
    // read and 2 blocks queued, the result is 624 + 2048 = 2672.
    if (have(u->rd_desc))
        in_block = u->samples - UW(u->rd_pos - u->rd_desc->data) / 4;
    return in_block + UW(queued(u)) * u->samples;
}

extern "C" UW abu_samples_writable(const au_buf_unit *u)
{
    const UW q = UW(queued(u));
    const UW used = have(u->wr_desc) ? UW(u->wr_pos - u->wr_desc->data) / 4 : 0;
    // The block being filled is not queued yet, so it is within this total and its used part comes
    // off below: 4 blocks of 1024, 1 queued and 256 samples written give 3072 - 256 = 2816. Both
    // subtractions are clamped at 0, as unsigned values would wrap.
    const UW total = (u->count > q ? u->count - q : 0) * u->samples;
    return total > used ? total - used : 0;
}

extern "C" UW abu_desc_queued(const au_buf_unit *u) { return UW(queued(u)); }
extern "C" UW abu_desc_free(const au_buf_unit *u) { return u->count - UW(queued(u)); }
extern "C" int abu_chk_readable(const au_buf_unit *u, UW n) { return abu_samples_readable(u) >= n ? 0 : -1; }
extern "C" int abu_chk_writable(const au_buf_unit *u, UW n) { return abu_samples_writable(u) >= n ? 0 : -1; }

extern "C" int abu_chk_free(const au_buf_unit *u, UW n)
{
    const int q = audio_ref_dtq_count(u->dtq_id);
    if (q < 0)
        return -1;
    return u->count - UW(q) >= n ? 0 : -1;
}

// ---- block copies ----

extern "C" UW abu_write(au_node *n, const W *src, UW bps, UW src_plane, UW samples, UW planes, UW last)
{
    au_port *p = n->in_port;
    au_buf_unit *u = n->unit;
    if (!p || !u)
        return 0;
    audio_loc_mtx(p->mutex_id);
    if (p->state != AU_PORT_ENABLED) {
        audio_unl_mtx(p->mutex_id);
        return 0;
    }
    // Planes lie one after another in a block, each block_plane bytes long, and wr_pos runs
    // through plane 0 only. With 1024 samples of 4 bytes, plane 1 starts at byte 4096.
    const UW block_plane = u->samples * bps;
    UW done = 0;
    while (done < samples) {
        if (!have(u->wr_desc) && !have(abu_get_free(u)))
            break;
        au_buf_desc *d = u->wr_desc;
        const UW used = UW(u->wr_pos - d->data);
        const UW room = (block_plane - used) / bps;
        // Writing 1500 samples into empty blocks of 1024 sends one full block and leaves 476 in
        // the next, so the following call finds room for 548.
        const UW take = samples - done < room ? samples - done : room;
        for (UW k = 0; k < planes; k++)
            memcpy(d->data + k * block_plane + used, reinterpret_cast<const UB *>(src + k * src_plane) + done * bps,
                   take * bps);
        u->wr_pos += take * bps;
        d->planes = planes;
        done += take;
        if (UW(u->wr_pos - d->data) == block_plane) {
            // Data that end exactly at a block's end: that block carries the mark.
            if (last == 1 && done == samples)
                d->lof = 1;
            abu_send(u, d, u->samples * bps * planes);
        }
    }
    // Only a partly filled block gets here, as a full one was sent in the loop and cleared
    // wr_desc. The rest of each plane is zeroed because readers take whole blocks: after 476 of
    // 1024 samples, 2192 bytes per plane. A call with samples 0 and last 1 flushes a block left by
    // earlier calls.
    if (last == 1 && have(u->wr_desc)) {
        au_buf_desc *d = u->wr_desc;
        const UW used = UW(u->wr_pos - d->data);
        for (UW k = 0; k < planes; k++)
            memset(d->data + k * block_plane + used, 0, block_plane - used);
        d->lof = 1;
        abu_send(u, d, u->samples * bps * planes);
    }
    audio_unl_mtx(p->mutex_id);
    return done;
}

namespace {

// Copies from the read block; `wait` lets it wait for descriptors.
UW read_blocks(au_buf_unit *u, W *dst, UW dst_plane, UW max_planes, UW *lof, UW samples, bool wait)
{
    UW done = 0;
    if (lof)
        *lof = 0;
    const UW block_plane = u->samples * 4;
    while (done < samples) {
        // A block left over from the last call is finished before another is received.
        if (!have(u->rd_desc)) {
            if (!wait && queued(u) == 0)
                break;
            if (abu_rcv(u) != 0)
                break;
        }
        au_buf_desc *d = u->rd_desc;
        const UW used = UW(u->rd_pos - d->data);
        const UW left = (block_plane - used) / 4;
        const UW take = samples - done < left ? samples - done : left;
        const UW planes = d->planes < max_planes ? d->planes : max_planes;
        for (UW k = 0; k < planes; k++)
            memcpy(dst + k * dst_plane + done, d->data + k * block_plane + used, take * 4);
        u->rd_pos += take * 4;
        done += take;
        if (UW(u->rd_pos - d->data) == block_plane) {
            // The mark is read before the release, since the descriptor then belongs to the pool
            // again. Reading stops here even if more was asked for or is queued, so data after the
            // end never join data before it; *lof is set only once the marked block, padding
            // included, is used up.
            const bool end = d->lof != 0;
            abu_release(u, d);
            if (end) {
                if (lof)
                    *lof = 1;
                break;
            }
        }
    }
    return done;
}

}  // namespace

// The third argument is ignored.
extern "C" UW abu_read(au_node *n, W *dst, UW, UW dst_plane, UW max_planes, UW *lof, UW samples)
{
    return read_blocks(n->unit, dst, dst_plane, max_planes, lof, samples, true);
}

extern "C" UW abu_read_avail(au_node *n, W *dst, UW dst_plane, UW max_planes, UW *lof, UW samples)
{
    return read_blocks(n->unit, dst, dst_plane, max_planes, lof, samples, false);
}

// Moves one whole block, so dst needs u->samples per plane. Call it only when no block is partly
// read, because abu_rcv would replace that block and it would never return to the pools. Unlike
// the other reads it does not clear *lof, so the caller sets it to 0 first.
extern "C" int abu_mvto_pcm_one_desc(au_node *n, W *dst, UW dst_plane, UW max_planes, UW *lof)
{
    au_buf_unit *u = n->unit;
    if (abu_rcv(u) != 0)
        return -1;
    au_buf_desc *d = u->rd_desc;
    if (d->lof) {
        log_printf("[au_desc_buffer_mvto_pcm_one_desc] got lof");
        if (lof)
            *lof = 1;
        d->lof = 0;
    }
    const UW planes = d->planes < max_planes ? d->planes : max_planes;
    for (UW k = 0; k < planes; k++)
        memcpy(dst + k * dst_plane, d->data + k * u->samples * 4, u->samples * 4);
    abu_release(u, d);
    return 0;
}

// ---- ports, nodes and links ----

extern "C" au_port *au_port_alloc(void)
{
    au_port *p = static_cast<au_port *>(audio_malloc(audio_heaps.cached_heap_id, sizeof(au_port)));
    if (!audio_mem_ok(p))
        return nullptr;
    memset(p, 0, sizeof *p);
    p->no_data = 0xff;
    return p;
}

extern "C" void au_port_free(au_port *p)
{
    if (!p)
        return;
    audio_free(audio_heaps.cached_heap_id, p);
}

// Ports come out disabled, so abu_write takes nothing until au_port_set_state enables the input
// port. Parameter names run one ahead of the fields: b2 is stored in b1 and b3 in b2.
extern "C" void au_node_init(au_node *n, UB kind, au_buf_unit *u, au_port *in, au_port *out, UB b2, UB b3,
                             UW channels, UW word)
{
    memset(n, 0, sizeof *n);
    n->kind = kind;
    n->b1 = b2;
    n->b2 = b3;
    n->channels = channels;
    n->w1 = word;
    n->unit = u;
    n->in_port = in;
    n->out_port = out;
    n->room = 0xff;
    au_port *ports[2] = {in, out};
    for (au_port *p : ports)
        if (p) {
            p->owner = n;
            p->state = AU_PORT_DISABLED;
        }
}

extern "C" int au_link_init(au_link *l, au_port *writers, au_port *readers, au_lbuf_pair *pair)
{
    l->writers = writers;
    l->readers = readers;
    l->pair = pair;
    const ID w = audio_cre_mtx(), r = audio_cre_mtx();
    l->writers_mtx = H(w);
    l->readers_mtx = H(r);
    return w > 0 && r > 0 ? 0 : -1;
}

// The caller holds the list's mutex. The port keeps that mutex's id, which is how abu_write and
// au_port_set_state lock the right link later. A port has one pair of list pointers, so it must
// not be in a list already.
extern "C" void au_list_append(au_port **head, au_port *p, H mutex_id)
{
    p->mutex_id = mutex_id;
    p->next = nullptr;
    if (!*head) {
        p->prev = nullptr;
        *head = p;
        return;
    }
    au_port *t = *head;
    while (t->next)
        t = t->next;
    t->next = p;
    p->prev = t;
}

// Needs the list's mutex too. A port that is in no list leaves the head as it is. mutex_id is
// kept, so state changes on a removed port still lock the old link's mutex.
extern "C" void au_list_remove(au_port **head, au_port *p)
{
    if (p->prev)
        p->prev->next = p->next;
    else if (*head == p)
        *head = p->next;
    if (p->next)
        p->next->prev = p->prev;
    p->prev = p->next = nullptr;
}

extern "C" void au_link_attach_reader(au_link *l, au_node *n)
{
    audio_loc_mtx(l->readers_mtx);
    au_list_append(&l->readers, n->in_port, l->readers_mtx);
    audio_unl_mtx(l->readers_mtx);
}

extern "C" void au_link_attach_writer(au_link *l, au_node *n)
{
    audio_loc_mtx(l->writers_mtx);
    au_list_append(&l->writers, n->out_port, l->writers_mtx);
    audio_unl_mtx(l->writers_mtx);
}

extern "C" void au_link_detach_writer(au_link *l, au_node *n)
{
    audio_loc_mtx(l->writers_mtx);
    au_list_remove(&l->writers, n->out_port);
    audio_unl_mtx(l->writers_mtx);
}

// Puts the node between two links: it reads from one and writes to the other. The two mutexes are
// taken one after the other, never together, so no lock order is needed.
extern "C" void au_link_node(au_link *reader_link, au_link *writer_link, au_node *n)
{
    au_link_attach_reader(reader_link, n);
    au_link_attach_writer(writer_link, n);
}

// Shares the mutex with abu_write, so for an input port in a link the state changes between writes
// and not in the middle of one.
extern "C" void au_port_set_state(au_port *p, UB state)
{
    // A port that was never attached still has id 0 from au_port_alloc and is changed without a
    // lock.
    if (p->mutex_id > 0)
        audio_loc_mtx(p->mutex_id);
    p->state = state;
    p->joined = 0;
    if (p->mutex_id > 0)
        audio_unl_mtx(p->mutex_id);
}

// ---- linear buffers ----

extern "C" au_lbuf *lbuf_create(UW size)
{
    const ID heap = audio_heaps.cached_heap_id;
    au_lbuf *b = static_cast<au_lbuf *>(audio_malloc(heap, sizeof(au_lbuf)));
    UB *data = static_cast<UB *>(audio_malloc(heap, size));
    if (!audio_mem_ok(b) || !audio_mem_ok(data)) {
        audio_free(heap, b);
        audio_free(heap, data);
        return reinterpret_cast<au_lbuf *>(-1);
    }
    *b = au_lbuf{data, size, data, data, 0, 0, 0};
    return b;
}

extern "C" au_lbuf_pair *lbuf_pair_create(UW size_a, UW size_b)
{
    au_lbuf_pair *p = static_cast<au_lbuf_pair *>(audio_malloc(audio_heaps.cached_heap_id, sizeof(au_lbuf_pair)));
    if (!audio_mem_ok(p))
        return nullptr;
    p->first = lbuf_create(size_a);
    p->second = lbuf_create(size_b);
    return p;
}

// Moves as many bytes as fit. With 300 in the first and 800 of 1000 filled in the second, 200 move
// and 100 stay. The free space is taken to lie right after wp, which holds only while nothing has
// been read from the second buffer since its last reset.
extern "C" void lbuf_move(au_lbuf_pair *pair)
{
    au_lbuf *a = pair->first, *b = pair->second;
    const UW room = b->size - b->filled;
    const UW n = a->filled < room ? a->filled : room;
    memcpy(b->wp, a->rp, n);
    b->wp += n;
    b->filled += n;
    a->rp += n;
    a->filled -= n;
    // Nothing wraps round in these buffers, so only going back to the base once empty makes the
    // full size usable again.
    if (a->filled == 0)
        a->rp = a->wp = a->base;
}

// Fills the rest with zeros and counts it as data, so the buffer then reads as full. As in
// lbuf_move, the free space must lie right after wp.
extern "C" void lbuf_pad(au_lbuf *b)
{
    memset(b->wp, 0, b->size - b->filled);
    b->wp = b->base + b->size;
    b->filled = b->size;
}

// Only the positions and counts are reset; the old bytes stay in memory.
extern "C" void lbuf_reset(au_lbuf *b)
{
    b->rp = b->wp = b->base;
    b->filled = 0;
    b->pos = 0;
}
