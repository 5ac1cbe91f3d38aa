// The mux manager's index store: the pool of fixed-size index buffers handed to mux streams, and
// the budget table that divides each index group's memory among the movies recording into it and
// turns each share into a frame budget, so that every movie splits before its index is full.
#include <string.h>

#include <core/heap.h>
#include <mw/index.h>

#include "mmgr_internal.h"

namespace {

struct pool {
    UW count;
    UB *base;
    void *raw;
    UB used[MMGR_IDX_MAX_BUFFERS];
} idx;

mmgr_idx_entry table[MMGR_IDX_GROUPS][MMGR_IDX_GROUP_ENTRIES];

constexpr int IDX_POOL = 2;   // the system pool the buffers come from

// Entries in use: those in front of the first free one.
UW entries_in_use(UW g)
{
    UW n = 0;
    while (n < MMGR_IDX_GROUP_ENTRIES && table[g][n].client)
        n++;
    return n;
}

uint64_t gcd64(uint64_t a, uint64_t b)
{
    // Stein's binary greatest common divisor.
    if (a == 0) return b;
    if (b == 0) return a;
    unsigned shift = 0;
    while (((a | b) & 1) == 0) {
        a >>= 1;
        b >>= 1;
        shift++;
    }
    while ((a & 1) == 0) a >>= 1;
    do {
        while ((b & 1) == 0) b >>= 1;
        if (a > b) {
            const uint64_t t = a;
            a = b;
            b = t;
        }
        b -= a;
    } while (b != 0);
    return a << shift;
}

int group_param(UW g, UW id, UW *out)
{
    UW a[3] = {0, id, static_cast<UW>(reinterpret_cast<uintptr_t>(out))};
    return VQP_index_cmd(MW_INDEX_GET_PARAM, g, static_cast<UW>(reinterpret_cast<uintptr_t>(a)));
}

}  // namespace

uint64_t rec_lcm64(const uint64_t *v, UW n)
{
    uint64_t l = n ? v[0] : 0;
    for (UW i = 1; i < n && l; i++)
        l = v[i] ? l / gcd64(l, v[i]) * v[i] : 0;
    return l;
}

mmgr_idx_entry *mmgr_idx_entry_at(UW g, UW i)
{
    return g < MMGR_IDX_GROUPS && i < MMGR_IDX_GROUP_ENTRIES ? &table[g][i] : nullptr;
}

UW mmgr_idx_count(void) { return idx.count; }

int mmgr_idx_init(UW n)
{
    memset(table, 0, sizeof table);
    memset(idx.used, 0, sizeof idx.used);
    if (n > MMGR_IDX_MAX_BUFFERS) {
        MMGR_FAIL();
        return -1;
    }
    if (n <= idx.count)
        return 0;
    const ID mpl = mpl_get_id(IDX_POOL);
    if (idx.raw && mpl > 0)
        rel_mpl_align_buf(idx.raw, mpl);
    idx.count = 0;
    idx.base = nullptr;
    idx.raw = nullptr;
    void *base = nullptr, *raw = nullptr;
    if (mpl <= 0 || get_mpl_align_buf(&base, &raw, n * MMGR_IDX_BUFFER_BYTES, 32, mpl) != 0 || !base) {
        MMGR_FAIL();
        return -1;
    }
    idx.base = static_cast<UB *>(base);
    idx.raw = raw;
    idx.count = n;
    return 0;
}

void *mmgr_idx_alloc(void)
{
    for (UW i = 0; i < idx.count; i++)
        if (!idx.used[i]) {
            idx.used[i] = 1;
            return idx.base + i * MMGR_IDX_BUFFER_BYTES;
        }
    return nullptr;
}

int mmgr_idx_free(void *buf)
{
    const UB *p = static_cast<const UB *>(buf);
    const UW off = static_cast<UW>(p - idx.base);
    if (!idx.base || p < idx.base || off % MMGR_IDX_BUFFER_BYTES || off / MMGR_IDX_BUFFER_BYTES >= idx.count) {
        MMGR_FAIL();
        return -1;
    }
    idx.used[off / MMGR_IDX_BUFFER_BYTES] = 0;
    return 0;
}

int mmgr_idx_register(mmgr_idx_client *c, UB reserve)
{
    if (!c || c->idx_group >= MMGR_IDX_GROUPS) {
        MMGR_FAIL();
        return -1;
    }
    mmgr_idx_entry *row = table[c->idx_group];
    UW i = 0;
    const UW limit = idx.count < MMGR_IDX_GROUP_ENTRIES ? idx.count : MMGR_IDX_GROUP_ENTRIES;
    while (i < limit && row[i].client)
        i++;
    if (i == limit) {
        MMGR_FAIL();
        return -1;
    }
    const fmt_module_ops *ops = nullptr;
    if (VQP_format_cmd(MW_FORMAT_CREATE, c->fmt_id, static_cast<UW>(reinterpret_cast<uintptr_t>(&ops))) != 0 || !ops) {
        MMGR_FAIL();
        return -1;
    }
    const idx_module_ops *iops = nullptr;
    VQP_index_cmd(MW_INDEX_CREATE, c->idx_group, static_cast<UW>(reinterpret_cast<uintptr_t>(&iops)));
    mmgr_idx_entry &e = row[i];
    e = mmgr_idx_entry{};
    e.client = c;
    e.reserve = reserve;
    e.need.movie = c->movie;
    int r = ops->func ? ops->func(nullptr, ISOMUX_CMD_INDEX_SIZE, static_cast<UW>(reinterpret_cast<uintptr_t>(&e.need))) : -1;
    if (r < 0) {
        // The movie would record as if it had a budget: the registration fails instead.
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s: no index size for format %u", "mmgr_idx_register",
                          static_cast<unsigned>(c->fmt_id));
        e = mmgr_idx_entry{};
        r = -1;
    } else {
        r = 0;
    }
    VQP_index_cmd(MW_INDEX_DELETE, static_cast<UW>(reinterpret_cast<uintptr_t>(&iops)), 0);
    VQP_format_cmd(MW_FORMAT_DELETE, static_cast<UW>(reinterpret_cast<uintptr_t>(&ops)), 0);
    return r;
}

int mmgr_idx_compute(void)
{
    int result = 0;
    for (UW g = 0; g < MMGR_IDX_GROUPS; g++) {
        const UW n = entries_in_use(g);
        if (n == 0)
            continue;
        UW total = 0, overhead = 0;
        if (group_param(g, MW_INDEX_CAPACITY, &total) != 0 || group_param(g, MW_INDEX_HEADER_SIZE, &overhead) != 0) {
            MMGR_FAIL();
            result = -1;
            continue;
        }
        mmgr_idx_entry *e = table[g];
        uint64_t v[MMGR_IDX_GROUP_ENTRIES], b[MMGR_IDX_GROUP_ENTRIES], c[MMGR_IDX_GROUP_ENTRIES];
        bool bad = false;
        for (UW i = 0; i < n; i++) {
            v[i] = e[i].need.time_scale;
            bad |= e[i].need.time_scale == 0 || e[i].need.period_ticks == 0 || e[i].need.index_bytes == 0;
        }
        if (bad) {
            MMGR_FAIL();
            result = -1;
            continue;
        }
        const uint64_t l1 = rec_lcm64(v, n);
        for (UW i = 0; i < n; i++)
            b[i] = l1 / e[i].need.time_scale * e[i].need.period_ticks;
        const uint64_t l2 = rec_lcm64(b, n);
        uint64_t s = 0;
        for (UW i = 0; i < n; i++) {
            c[i] = l2 / b[i] * e[i].need.index_bytes;
            s += c[i];
        }
        // What is left for the shares, in 64 bits: reserves beyond the total leave nothing, and
        // every movie of the group then gets budget 0 (the muxer splits at each IDR period)
        // rather than a wrapped-around, unbounded one.
        int64_t t = total;
        for (UW i = 0; i < n; i++) {
            t -= e[i].need.header_bytes;
            if (e[i].reserve == MMGR_IDX_RESERVE)
                t -= 2 * static_cast<int64_t>(e[i].need.index_bytes);
        }
        t -= static_cast<int64_t>(n - 1) * overhead;
        if (t < 0) {
            log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s: group %u reserves exceed its %u index bytes",
                              "mmgr_idx_compute", static_cast<unsigned>(g), static_cast<unsigned>(total));
            t = 0;
        }
        for (UW i = 0; i < n; i++) {
            const uint64_t q = s ? c[i] * static_cast<uint64_t>(t) / s / e[i].need.index_bytes : 0;
            const uint64_t units = e[i].reserve == MMGR_IDX_RESERVE ? q + 2 : q;
            const uint64_t frames = units * e[i].need.period_frames;
            e[i].max_frames = frames > 0xfffffffeu ? 0xfffffffeu : static_cast<UW>(frames);
            log_printf("0x%08x : max_vcfno = %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(e[i].client)),
                       static_cast<unsigned>(e[i].max_frames));
        }
    }
    return result;
}

int mmgr_idx_refresh(mmgr_idx_client *c)
{
    const mmgr_idx_entry *found = nullptr;
    for (UW g = 0; g < MMGR_IDX_GROUPS && !found; g++)
        for (UW i = 0; i < MMGR_IDX_GROUP_ENTRIES; i++)
            if (table[g][i].client == c) {
                found = &table[g][i];
                break;
            }
    c->split_budget = found ? found->max_frames : MMGR_NO_BUDGET;
    if (c->split_ms && c->frame_tick) {
        const uint64_t by_time = static_cast<uint64_t>(c->split_ms) * c->time_scale / c->frame_tick / 1000;
        if (by_time < c->split_budget)
            c->split_budget = static_cast<UW>(by_time);
    }
    return found ? 0 : -1;
}

int mmgr_idx_replace(mmgr_idx_client *now, mmgr_idx_client *old)
{
    for (UW g = 0; g < MMGR_IDX_GROUPS; g++)
        for (UW i = 0; i < MMGR_IDX_GROUP_ENTRIES; i++)
            if (table[g][i].client == old) {
                table[g][i].client = now;
                now->split_budget = table[g][i].max_frames;
                return 0;
            }
    return 0;
}

int mmgr_idx_clear(void)
{
    memset(table, 0, sizeof table);
    return 0;
}

int mmgr_idx_unregister(mmgr_idx_client *c)
{
    for (UW g = 0; g < MMGR_IDX_GROUPS; g++)
        for (UW i = 0; i < MMGR_IDX_GROUP_ENTRIES; i++)
            if (table[g][i].client == c) {
                // The later entries move up: a group's entries in use stay in front.
                for (UW k = i; k + 1 < MMGR_IDX_GROUP_ENTRIES; k++)
                    table[g][k] = table[g][k + 1];
                table[g][MMGR_IDX_GROUP_ENTRIES - 1] = mmgr_idx_entry{};
                mmgr_idx_compute();
                return 0;
            }
    return -1;
}
