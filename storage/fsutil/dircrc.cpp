// The directory CRC: a CRC-32 over the raw clusters of a folder and its subfolders, read from
// the medium, so that a change made elsewhere (a PC adding a file) shows without reading the
// entries one by one. The stored form keeps the CRCs of up to five folder lists in sector 3 of
// a FAT32 volume, a reserved sector its boot area leaves unused.

#include <stdio.h>
#include <string.h>

#include "core/byteorder.h"
#include "fsutil_local.h"
#include "storage/ff.h"
#include "storage/fsutil.h"
#include "storage/scardmgr.h"
#include <core/heap.h>
#include <core/util.h>

using namespace fsu;

namespace {

constexpr int MAX_LISTS = 5;
constexpr int MAX_DIRS = 64;
constexpr UW STORE_SECTOR = 3;

struct monitor {
    UW flags;
    char lists[MAX_LISTS][128];
    int nlists;
    int cur;
    int depth;
    int slot;
    UW start;
    UW *chain;             // FS_CHAIN_LIST_MAX cluster numbers
    void *chain_raw;
    UB *buf;
    void *buf_raw;
    UW buf_sectors;
    UW dirs[MAX_DIRS];
    int ndirs;
};

monitor g_mon[2];

int take_buffers(monitor &m)
{
    if (!m.chain) {
        void *a = nullptr;
        if (get_mpl_align_buf_heap(&a, &m.chain_raw, FS_CHAIN_LIST_MAX * 4, 32, 1) != 0 || !a) return -6;
        m.chain = static_cast<UW *>(a);
    }
    if (!m.buf) {
        m.buf = get_mpl_sector_buf(64, &m.buf_sectors, &m.buf_raw);
        if (!m.buf) return -6;
    }
    return 0;
}

void drop_buffers(monitor &m)
{
    if (m.chain_raw) rel_mpl_align_buf_heap(m.chain_raw, 1);
    if (m.buf_raw) rel_mpl_align_buf_heap(m.buf_raw, 1);
    memset(&m, 0, sizeof m);
}

int slot_type(int slot)
{
    scardmgr_status st;
    if (scardmgr_get_status(slot, &st) < 0) return -9;
    if (st.fs_type == 0 || st.fs_type == 1 || st.fs_type == 7) return -9;
    return 0;
}

// The folders under dir (down to depth levels) by first cluster, after dir's own.
void collect(monitor &m, const char *dir, int depth)
{
    if (depth <= 0 || m.ndirs >= MAX_DIRS) return;
    char pat[FF_PATH_LEN];
    if (snprintf(pat, sizeof pat, "%s\\*", dir) >= int(sizeof pat)) return;
    ff_find *f = static_cast<ff_find *>(fw_malloc(sizeof(ff_find)));
    if (!f) return;
    char sub[FF_PATH_LEN];
    for (int r = ff_fsfirst(pat, 0x17, f); r == 0 && m.ndirs < MAX_DIRS; r = ff_fsnext(f)) {
        if (!(f->attr & FF_ATTR_DIR)) continue;
        const char *name = f->long_name.s[0] ? f->long_name.s : f->short_name.s;
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        if (snprintf(sub, sizeof sub, "%s\\%s", dir, name) >= int(sizeof sub)) continue;
        ff_stat st;
        if (ff_fstat(sub, &st) < 0) continue;
        m.dirs[m.ndirs++] = st.kit.first_cluster;
        collect(m, sub, depth - 1);
    }
    fw_free(f);
}

int crc_of(monitor &m, const char *path_in, int depth, UW *out)
{
    char path[FF_PATH_LEN];
    if (ff_path_is_wide(path_in)) {
        const UH *w = reinterpret_cast<const UH *>(path_in);
        UW i = 0;
        for (; w[i] && i + 1 < sizeof path; i++) path[i] = w[i] > 0xFF ? '_' : char(w[i]);
        path[i] = 0;
    } else {
        if (strlen(path_in) >= sizeof path) return -1;
        strcpy(path, path_in);
    }
    if (path[1] != ':') return -8;
    int slot = path[0] | 0x20;
    slot -= 'a';
    if (slot < 0 || slot >= 26) return -8;
    if (slot_type(slot) < 0) return -9;
    UW n = UW(strlen(path));
    if (n == 3 && (path[2] == '\\' || path[2] == '/')) path[2] = 0;   // "x:\" is searched as "x:"
    while (n > 3 && (path[n - 1] == '\\' || path[n - 1] == '/')) path[--n] = 0;
    fat_geo g;
    int r = geometry(slot, &g);
    if (r == -3) return -5;
    if (r < 0 || g.width == 12) return -9;
    if (int b = take_buffers(m); b < 0) return b;
    ff_sync(path[0], 0);   // what the kit holds reaches the medium first
    // the folder itself: its first cluster (0 for the fixed root of FAT16)
    m.ndirs = 0;
    UW first;
    if (!path[2]) {
        first = g.root_cluster;
    } else {
        ff_stat st;
        if (ff_fstat(path, &st) < 0 || !(st.attr & FF_ATTR_DIR)) return -1;
        first = st.kit.first_cluster;
    }
    m.dirs[m.ndirs++] = first;
    collect(m, path, depth);
    UW crc = 0xFFFFFFFFu;
    for (int d = 0; d < m.ndirs; d++) {
        if (m.dirs[d] == 0) {
            // the fixed root directory of FAT16
            UW s0 = g.fat_start + g.fats * g.fat_size;
            for (UW s = 0; s < g.root_sectors; s += m.buf_sectors) {
                UW k = g.root_sectors - s < m.buf_sectors ? g.root_sectors - s : m.buf_sectors;
                if (scardmgr_read_sectors(slot, m.buf, s0 + s, k) < 0) return -7;
                crc = crc32_update(m.buf, k * 512, crc);
            }
            continue;
        }
        // a directory longer than the list holds is taken by its first FS_CHAIN_LIST_MAX clusters
        int c = fs_walk_chain(slot, m.dirs[d], g.width, g.fat_start, m.chain, FS_CHAIN_LIST_MAX);
        if (c == -3) c = FS_CHAIN_LIST_MAX;
        if (c < 0) return -1;
        for (int i = 0; i < c; i++) {
            UW base = g.data_start + (m.chain[i] - 2) * g.spc;
            for (UW s = 0; s < g.spc; s += m.buf_sectors) {
                UW k = g.spc - s < m.buf_sectors ? g.spc - s : m.buf_sectors;
                if (scardmgr_read_sectors(slot, m.buf, base + s, k) < 0) return -7;
                crc = crc32_update(m.buf, k * 512, crc);
            }
        }
    }
    m.slot = slot;
    m.start = g.start;
    *out = crc32_invert(crc);
    return 0;
}

// Sector 3 is free on a FAT32 volume whose reserved area holds it and whose FS-info sector and
// boot backup (three sectors) lie elsewhere.
int store_sector_ok(int slot, fat_geo *g)
{
    if (geometry(slot, g) < 0 || g->width != 32) return 0;
    if (g->reserved <= STORE_SECTOR || g->fsinfo == STORE_SECTOR) return 0;
    if (g->backup && g->backup <= STORE_SECTOR && STORE_SECTOR < g->backup + 3) return 0;
    return 1;
}

}  // namespace

extern "C" int fs_dir_crc_fio(const char *path, UW *crc, int depth)
{
    if (!path || !crc) return -1;
    monitor &m = g_mon[1];
    int r = crc_of(m, path, depth, crc);
    drop_buffers(m);
    return r;
}

extern "C" int fs_dir_crc_setup(const char *path_list, const char *first_path, int depth, UW flags)
{
    if (!(flags & 1u)) return -1;
    monitor &m = g_mon[0];
    drop_buffers(m);
    const char *src = path_list && path_list[0] ? path_list : first_path;
    if (!src || !src[0]) return -1;
    int n = 0;
    for (const char *c = src; *c && n < MAX_LISTS;) {
        const char *e = strchr(c, ';');
        UW len = e ? UW(e - c) : UW(strlen(c));
        if (len >= sizeof m.lists[0]) {
            drop_buffers(m);
            return -1;
        }
        if (len) {
            memcpy(m.lists[n], c, len);
            m.lists[n][len] = 0;
            n++;
        }
        c = e ? e + 1 : c + len;
    }
    if (!n || m.lists[0][1] != ':') {
        drop_buffers(m);
        return -8;
    }
    int slot = (m.lists[0][0] | 0x20) - 'a';
    if (slot < 0 || slot >= 26) {
        drop_buffers(m);
        return -8;
    }
    if (slot_type(slot) < 0) {
        drop_buffers(m);
        return -9;
    }
    m.flags = flags;
    m.nlists = n;
    m.depth = depth;
    m.slot = slot;
    return 0;
}

extern "C" int fs_dir_crc_store(void)
{
    monitor &m = g_mon[0];
    if (!(m.flags & 1u)) return -2;
    if (m.nlists < 1 || m.nlists > MAX_LISTS) return -12;
    fat_geo g;
    if (!store_sector_ok(m.slot, &g)) return -9;
    UW crcs[MAX_LISTS] = {};
    for (int i = 0; i < m.nlists; i++) {
        m.cur = i;
        int r = crc_of(m, m.lists[i], m.depth, &crcs[i]);
        if (r < 0) return r;
    }
    UB sec[512];
    if (scardmgr_read_sectors(m.slot, sec, g.start + STORE_SECTOR, 1) < 0) return -13;
    memset(sec, 0, 4 * MAX_LISTS);
    for (int i = 0; i < m.nlists; i++)
        for (int b = 0; b < 4; b++) sec[4 * i + b] = UB(crcs[i] >> (8 * b));
    if (scardmgr_write_sectors(m.slot, sec, g.start + STORE_SECTOR, 1) < 0) return -13;
    return 0;
}

extern "C" int fs_dir_crc_verify(void)
{
    monitor &m = g_mon[0];
    if (!(m.flags & 1u) || m.nlists < 1) return -2;
    fat_geo g;
    if (!store_sector_ok(m.slot, &g)) return -9;
    UB sec[512];
    if (scardmgr_read_sectors(m.slot, sec, g.start + STORE_SECTOR, 1) < 0) return -10;
    UW crc;
    int r = crc_of(m, m.lists[0], m.depth, &crc);
    if (r < 0) return r;
    return rd_le32(sec) == crc ? 1 : 0;
}

extern "C" void fs_dir_crc_reset(void) { drop_buffers(g_mon[0]); }
