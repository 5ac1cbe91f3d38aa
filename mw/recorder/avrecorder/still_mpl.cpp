// Rings in DSP memory with separate host and DSP positions, buffer-slot masks and the histogram
// accumulation of the still pipeline. A position is the last byte written or read.
#include <string.h>

#include <core/print.h>

#include "recorder/still_mem.h"

namespace {

// The ring table; an entry with id 0 is free. The host side and the DSP side positions are
// updated by the same task (the photo pipeline, from DSP messages): no lock.
dsp_mpl mpl_table[DSP_MPL_ENTRIES];

dsp_mpl *find(UH id)
{
    if (!id)
        return nullptr;
    for (dsp_mpl &m : mpl_table)
        if (m.id == id)
            return &m;
    return nullptr;
}

UW next_of(const dsp_mpl &m, UW pos) { return pos >= m.limit ? m.base : pos + 1; }

// pos advanced by size bytes, wrapping past limit to the ring's start.
UW advance(const dsp_mpl &m, UW pos, UW size)
{
    if (size <= m.limit - pos)
        return pos + size;
    return m.base + (size - (m.limit - pos)) - 1;
}

UW step_size(const dsp_mpl &m, UW size) { return size ? size : m.item_a + m.item_b; }

void update(dsp_mpl &m, UW *host, UW *dsp, UW size, int which)
{
    size = step_size(m, size);
    if (which == DSP_MPL_BOTH || which == DSP_MPL_HOST)
        *host = advance(m, *host, size);
    if (which == DSP_MPL_BOTH || which == DSP_MPL_DSP)
        *dsp = advance(m, *dsp, size);
}

int first_bit(uint64_t mask, int n, bool set)
{
    for (int i = 0; i < n; i++)
        if (((mask >> i) & 1u) == (set ? 1u : 0u))
            return i;
    return -1;
}

unsigned U(UW v) { return static_cast<unsigned>(v); }

int bits_of(int n, int width) { return n < 0 ? 0 : n > width ? width : n; }

}  // namespace

void dsp_mpl_reset(void) { memset(mpl_table, 0, sizeof mpl_table); }

int dsp_mpl_create(dsp_mpl *req)
{
    dsp_mpl *slot = nullptr;
    if (req && req->id && req->len && !find(req->id)) {
        for (dsp_mpl &m : mpl_table)
            if (!m.id) {
                slot = &m;
                break;
            }
    }
    if (!slot) {
        log_printf("Create dsp_mpl fail");
        return -1;
    }
    const int index = static_cast<int>(slot - mpl_table);
    *slot = dsp_mpl{};
    slot->id = req->id;
    slot->len = req->len;
    slot->base = req->base;
    slot->limit = req->base + req->len - 1;
    slot->item_a = req->item_a;
    slot->item_b = req->item_b;
    slot->h_wp = slot->h_rp = slot->limit;
    slot->d_wp = slot->d_rp = req->item_a ? req->base + req->item_a - 1 : slot->limit;
    *req = *slot;
    log_printf("Create dsp_mpl Success (%d) mpl_id(%d)", index, req->id);
    return 0;
}

int dsp_mpl_delete(UH id)
{
    dsp_mpl *m = find(id);
    if (!m) {
        log_printf("Delete dsp_mpl fail");
        return -1;
    }
    *m = dsp_mpl{};
    return 0;
}

int dsp_mpl_ref(dsp_mpl *req)
{
    const dsp_mpl *m = req ? find(req->id) : nullptr;
    if (!m) {
        log_printf("Ref dsp_mpl fail");
        return -1;
    }
    *req = *m;
    return 0;
}

namespace {

// The next write (or read) positions of both sides.
int next_positions(UH id, bool read, UW *host_next, UW *dsp_next)
{
    const dsp_mpl *m = find(id);
    if (!m) {
        log_printf(read ? "Get dsp_mpl rp fail, mpl_id(%d)" : "Get dsp_mpl wp fail, mpl_id(%d)", id);
        return -1;
    }
    if (host_next)
        *host_next = next_of(*m, read ? m->h_rp : m->h_wp);
    if (dsp_next)
        *dsp_next = next_of(*m, read ? m->d_rp : m->d_wp);
    return 0;
}

}  // namespace

int dsp_mpl_get_wp(UH id, UW *host_next, UW *dsp_next) { return next_positions(id, false, host_next, dsp_next); }

int dsp_mpl_get_rp(UH id, UW *host_next, UW *dsp_next) { return next_positions(id, true, host_next, dsp_next); }

int dsp_mpl_update_wp(UH id, UW size, int which)
{
    dsp_mpl *m = find(id);
    if (!m) {
        log_printf("Update dsp_mpl wp fail, mpl_id(%d)", id);
        return -1;
    }
    update(*m, &m->h_wp, &m->d_wp, size, which);
    return 0;
}

int dsp_mpl_update_rp(UH id, UW size, int which)
{
    dsp_mpl *m = find(id);
    if (!m) {
        log_printf("Update dsp_mpl rp fail, mpl_id(%d)", id);
        return -1;
    }
    update(*m, &m->h_rp, &m->d_rp, size, which);
    return 0;
}

int dsp_mpl_release(UH id, UW size) { return dsp_mpl_update_rp(id, size, DSP_MPL_BOTH); }

int dsp_mpl_check_space(UH id, UW size)
{
    const dsp_mpl *m = find(id);
    if (!m) {
        // An unknown ring has no room: answering 0 here would let the caller write anywhere.
        log_printf("Wrong mpl_id(%d) in checking dsp_mpl space", id);
        return -1;
    }
    const UW room = m->h_wp < m->h_rp ? m->h_rp - m->h_wp : (m->limit - m->h_wp) + (m->h_rp - m->base);
    return size <= room ? 0 : -1;
}

int dsp_mpl_get_rp_info(UH id, UW *host_next, UW *dsp_next, UW *item_a, UW *item_b)
{
    if (dsp_mpl_get_rp(id, host_next, dsp_next) != 0)
        return -1;
    const dsp_mpl *m = find(id);
    if (item_a)
        *item_a = m->item_a;
    if (item_b)
        *item_b = m->item_b;
    return 0;
}

void dsp_mpl_dump(void)
{
    for (int i = 0; i < DSP_MPL_ENTRIES; i++) {
        const dsp_mpl &m = mpl_table[i];
        if (m.id)
            log_printf("[%d] id=%d, len=%u, base=0x%X, lim=0x%X, h_wp=0x%X, h_rp=0x%X, d_wp=0x%X, d_rp=0x%X", i, m.id,
                       U(m.len), U(m.base), U(m.limit), U(m.h_wp), U(m.h_rp), U(m.d_wp), U(m.d_rp));
    }
}

int rec_slot_take_give(int take, int n, UB *mask)
{
    if (!mask)
        return -1;
    uint64_t m = *mask;
    const int r = rec_slot64_take_give(take, bits_of(n, 8), &m);
    *mask = static_cast<UB>(m);
    return r;
}

int rec_slot_full(int n, UB mask) { return rec_slot64_full(bits_of(n, 8), mask); }

int rec_slot64_take_give(int take, int n, uint64_t *mask)
{
    if (!mask)
        return -1;
    const int i = first_bit(*mask, bits_of(n, 64), !take);
    if (i >= 0) {
        if (take)
            *mask |= uint64_t(1) << i;
        else
            *mask &= ~(uint64_t(1) << i);
    }
    return i;
}

int rec_slot64_full(int n, uint64_t mask) { return first_bit(mask, bits_of(n, 64), false) < 0 ? -1 : 0; }

int rec_slot64_count(int n, uint64_t mask)
{
    int c = 0;
    for (int i = 0; i < bits_of(n, 64); i++)
        c += static_cast<int>((mask >> i) & 1u);
    return c;
}

int rec_slot64_empty(int n, uint64_t mask) { return first_bit(mask, bits_of(n, 64), true) < 0 ? 1 : 0; }

void rec_hist_accumulate(const UW *src, UW *dst)
{
    if (!src || !dst)
        return;
    for (int i = 0; i < 1024; i++)
        dst[i] += src[i];
}
