// The bitmap object: bitmaps.bin from a file source (index read at open, records loaded on their
// first get), a caller's table, or callbacks.
#include <string.h>

#include <core/byteorder.h>
#include <core/print.h>
#include <storage/ff.h>

#include "res_internal.h"

namespace {

// Serves bitmaps from one source at a time, and the src value recorded by a successful open
// decides how get, set and release work. A file open reads just the index, and load brings in a
// record when it is first needed. Get hands its result over through the current caller context, so
// the return value must be checked before that pointer is used. Ids from n to n + n_extra - 1 lie
// behind the source's own bitmaps and are filled by set.
g2_res_bmp_obj &bo() { return G_g2_res.bmp; }

// The stand-in of an empty table slot: 3 × 3 pixels of 0xff.
constexpr UB placeholder_px[6] = {2, 0xff, 2, 0xff, 2, 0xff};
const g2_bmp placeholder = {0x11, 8, 3, 3, 0, 0, 255, placeholder_px, sizeof placeholder_px};

// The shared object is written only after the reads and allocations have succeeded, so a failure
// here leaves its fields as they were.
int open_file(const char *path)
{
    ff_file *f = ff_fopen(path, "r");
    if (!f) return -1;
    const UW fsz = g2_res_file_size(f);
    UB h[G2_BMP_FILE_HDR];
    if (!g2_res_read_at(f, 0, h, sizeof h)) return ff_fclose(f), -1;
    const UW version = rd_le16(h + 2), groups = rd_le16(h + 8), n = rd_le16(h + 10), fmt = rd_le16(h + 12);
    if (version != G2_BMP_V2 && version != G2_BMP_V3)
        log_printf_color(COLOR_RED, "ERR: Unsupport BMP resource version in G2, please use new generation tool");
    // the index must lie in the file
    const uint64_t idx_bytes = uint64_t(groups) * n * G2_BMP_ENTRY;
    // Both counts can reach 65535, and 65535 * 65535 * 16 does not fit 32 bits, hence the 64-bit
    // product. Once it is known to lie within the file size, the casts to UW below lose nothing.
    if (idx_bytes + G2_BMP_FILE_HDR > fsz) return ff_fclose(f), -1;
    const UW e = bo().n_extra;
    void *traw = nullptr, *araw = nullptr;
    // An index without entries still asks for one byte, so a null result can be read as a failed
    // allocation.
    UB *tmp = static_cast<UB *>(g2_res_alloc(UW(idx_bytes) ? UW(idx_bytes) : 1, &traw));
    g2_bmp_entry **idx = static_cast<g2_bmp_entry **>(g2_res_alloc(groups ? groups * 4 : 4, &araw));
    if (!tmp || !idx || !g2_res_read_at(f, G2_BMP_FILE_HDR, tmp, UW(idx_bytes))) {
        if (traw) g2_res_release_buf(traw);
        if (araw) g2_res_release_buf(araw);
        return ff_fclose(f), -1;
    }
    ff_fclose(f);
    for (UW g = 0; g < groups; g++) {
        void *raw;
        g2_bmp_entry *ent = static_cast<g2_bmp_entry *>(g2_res_alloc((n + e) * sizeof(g2_bmp_entry) + 4, &raw));
        if (!ent) return g2_res_release_buf(traw), -1;
        for (UW i = 0; i < n; i++) {
            const UB *p = tmp + (g * n + i) * G2_BMP_ENTRY;
            ent[i] = {rd_le32(p), rd_le32(p + 4), 0, 0, nullptr};
        }
        for (UW i = n; i < n + e; i++) ent[i].loaded = 1;   // created ids never load from the file
        idx[g] = ent;
    }
    g2_res_release_buf(traw);
    bo().version = version;
    bo().groups = groups;
    bo().n = n;
    bo().next_id = n;
    bo().fmt = fmt;
    bo().idx = idx;
    bo().file_size = fsz;
    return 0;
}

// Loads the record of an entry; false when it cannot be had or is no sound record.
bool load(g2_bmp_entry &ent)
{
    const UW size = ent.size;
    // Subtracting avoids a sum that could wrap: offset 0xfffffff0 plus size 0x20 would come out as
    // 0x10 and pass. The offset test must come first so that the subtraction itself cannot wrap.
    if (size < G2_BMP_HDR || ent.offset > bo().file_size || size > bo().file_size - ent.offset) return false;
    ff_file *f = ff_fopen(bo().path, "r");
    if (!f) return false;
    void *raw;
    // One block holds the g2_bmp followed by the record's bytes from the file, so data points into
    // the same allocation and lives as long as the record.
    UB *buf = static_cast<UB *>(g2_res_alloc(sizeof(g2_bmp) + size, &raw));
    if (!buf) {
        ff_fclose(f);
        g2_res_line_err(__LINE__);
        return false;
    }
    UB *bytes = buf + sizeof(g2_bmp);
    const bool ok = g2_res_read_at(f, ent.offset, bytes, size);
    ff_fclose(f);
    const UW bpp = bytes[1];
    // Nothing has been stored in the entry yet, so after a failure it still counts as not loaded
    // and the next get tries again.
    if (!ok || (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
        g2_res_release_buf(raw);
        return false;
    }
    g2_bmp *rec = reinterpret_cast<g2_bmp *>(buf);
    rec->flags = bytes[0];
    rec->bpp = UB(bpp);
    rec->w = UH(rd_le16(bytes + 2));
    rec->h = UH(rd_le16(bytes + 4));
    rec->fmt = bytes[6];
    rec->zero = 0;
    rec->key = rd_le32(bytes + 8);
    rec->data = bytes + G2_BMP_HDR;
    // Cannot wrap, as sizes below the header were refused at the top.
    rec->size = size - G2_BMP_HDR;
    ent.rec = rec;
    ent.loads++;
    ent.loaded = 1;
    return true;
}

// Covers the extra ids too: with n = 100 and n_extra = 16, ids 100 to 115 are valid.
bool in_range(UW group, UW id)
{
    return group < bo().groups && id < bo().n + bo().n_extra;
}

// Table source: the record at (group, id) or its extra slot; null for an empty slot.
g2_bmp **table_slot(UW group, UW id)
{
    const g2_bmp_table *t = bo().table;
    // The extra slots of all groups share one flat array: with n = 100 and n_extra = 16, group 2
    // and id 103 give slot 2 * 16 + 3 = 35.
    if (id >= bo().n) return &bo().extra[group * bo().n_extra + (id - bo().n)];
    g2_bmp *const *arr = t->table[group];
    // n was counted in group 0, and another group may be shorter, so the array is walked up to id
    // rather than indexed blindly.
    for (UW i = 0; i < id; i++)
        if (!arr[i]) return nullptr;   // the group's array ended before id
    return const_cast<g2_bmp **>(&arr[id]);
}

}  // namespace

int g2_bmp_obj_open(UW src, const void *arg)
{
    int r = -1;
    switch (src) {
    case G2_RES_SRC_TABLE: {
        const g2_bmp_table *t = static_cast<const g2_bmp_table *>(arg);
        if (!t || !t->table || !t->groups || !t->table[0]) return -1;
        // Group 0 sets the id count for the whole table; the limit stops the scan when no null end
        // turns up.
        UW n = 0;
        while (n < G2_MAX_TABLE_BMPS && t->table[0][n]) n++;
        void *raw;
        g2_bmp **extra = static_cast<g2_bmp **>(g2_res_alloc(t->groups * bo().n_extra * 4 + 4, &raw));
        if (!extra) return -1;
        bo().table = t;
        bo().extra = extra;
        bo().groups = t->groups;
        bo().n = n;
        bo().next_id = n;
        bo().fmt = t->fmt;
        bo().version = G2_BMP_V2;
        r = 0;
        break;
    }
    case G2_RES_SRC_CARD:
    case G2_RES_SRC_ROMFS: {
        r = g2_res_open_path(bo().path, static_cast<const char *>(arg), open_file);
        break;
    }
    case G2_RES_SRC_CALLBACK: {
        UW rec[8] = {};
        // The callback answers in the record: format in word 1, groups in word 2, bitmaps per
        // group in word 3. Any result of 0 or more counts as success and becomes 0.
        r = g2_res_call(G_g2_res.bmp_cb.open, rec, __LINE__);
        if (r >= 0) {
            bo().fmt = rec[1];
            bo().groups = rec[2];
            bo().n = rec[3];
            bo().next_id = rec[3];
            r = 0;
        }
        break;
    }
    default: return -1;
    }
    // Set last and only on success, because the other operations choose their path by it.
    if (r == 0) bo().src = src;
    return r;
}

int g2_bmp_obj_get(UW group, UW id)
{
    g2_res_ctx &c = g2_res_cur();
    switch (bo().src) {
    case G2_RES_SRC_TABLE: {
        if (!in_range(group, id)) return -1;
        g2_bmp **slot = table_slot(group, id);
        c.bmp = slot && *slot ? *slot : &placeholder;
        return 0;
    }
    case G2_RES_SRC_CARD:
    case G2_RES_SRC_ROMFS: {
        if (!in_range(group, id)) return -1;
        g2_bmp_entry &ent = bo().idx[group][id];
        // Later gets find loaded at 1 and return the kept record without touching the file.
        if (ent.loaded != 1 && !load(ent)) {
            c.bmp = nullptr;
            return -1;
        }
        c.bmp = ent.rec;
        return ent.rec ? 0 : -1;
    }
    case G2_RES_SRC_CALLBACK: {
        UW rec[8] = {0, group, id};
        const int r = g2_res_call(G_g2_res.bmp_cb.get, rec, __LINE__);
        c.bmp = reinterpret_cast<const g2_bmp *>(rec[3]);
        return r;
    }
    default: return -1;
    }
}

// Table and file sources keep the pointer itself, not a copy, so the record must stay alive as
// long as it can be fetched.
int g2_bmp_obj_set(UW group, UW id, g2_bmp *rec)
{
    switch (bo().src) {
    case G2_RES_SRC_TABLE: {
        if (!in_range(group, id)) return -1;
        g2_bmp **slot = table_slot(group, id);
        if (!slot) return -1;
        *slot = rec;
        return 0;
    }
    case G2_RES_SRC_CARD:
    case G2_RES_SRC_ROMFS: {
        if (!in_range(group, id)) return -1;
        g2_bmp_entry &ent = bo().idx[group][id];
        // Loading first leaves loaded at 1. If it were still 0, the next get would read the file
        // and overwrite the replacement.
        if (ent.loaded != 1 && !load(ent)) return -1;
        ent.rec = rec;
        return 0;
    }
    case G2_RES_SRC_CALLBACK: {
        UW r[8] = {0, group, id, reinterpret_cast<UW>(rec)};
        return g2_res_call(G_g2_res.bmp_cb.set, r, __LINE__);
    }
    default: return -1;
    }
}

int g2_bmp_obj_release(void)
{
    // Only a callback source is told about the release; the others just report whether a source is
    // open.
    if (bo().src != G2_RES_SRC_CALLBACK) return bo().src ? 0 : -1;
    UW rec[8] = {};
    return g2_res_call(G_g2_res.bmp_cb.release, rec, __LINE__);
}

extern "C" int g2_res_bmp_format(const g2_bmp *rec)
{
    if (!rec) return -1;
    // Version 3 files carry a format per record; otherwise the one format of the source applies,
    // which includes tables, as they open as version 2.
    return bo().version == G2_BMP_V3 ? rec->fmt : int(bo().fmt);
}

extern "C" int g2_res_bmp_loads(UW group, UW id)
{
    // The index exists only after a file open, so without one the answer is -1 as well.
    if (!bo().idx || !in_range(group, id)) return -1;
    return bo().idx[group][id].loads;
}
