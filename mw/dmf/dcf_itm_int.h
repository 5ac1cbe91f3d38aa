// Inside the DCF index database (dcf_itm.cpp, dcf_itm_rec.cpp, dcf_itm_scan.cpp): the header's
// layout, the database's state and the operations its files share. Functions named *_locked
// expect the database mutex held.
#pragma once

#include <string.h>

#include "core/byteorder.h"
#include "dcf_internal.h"
#include "dmf/dcf_itm.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"

namespace dcf::itm {

// ---- header layout -------------------------------------------------------------------------
constexpr UW HDR = DCF_ITM_HEADER_LEN;
constexpr UW H_VER = 0x0, H_TOTAL = 0x4, H_HLEN = 0x8, H_DSIZE = 0xC;
constexpr UW GRP_BASE = 0x10, GRP_LEN = 0x28D4;
constexpr UW G_CRC = 0x000, G_AMOUNT = 0x004, G_DIR_AMOUNT = 0x008, G_KIND = 0x710, G_SEP = 0x863,
             G_PATH = 0x865, G_POSTFIX = 0x92D;
constexpr UW G_PATH_LEN = 200, G_SEP_LEN = 2, G_POSTFIX_LEN = 9;
constexpr UW RT_BASE = 0x7A8C, RT_LEN = 0x7A;
constexpr UW RT_GROUP = 0, RT_STORED = 1, RT_POSTFIX = 114, RT_POSTFIX_LEN = 8;
constexpr UW DR_BASE = 0x7C74, DR_LEN = 28;
constexpr UW BM = DCF_DIR_BITMAP_BYTES;
static_assert(GRP_BASE + DCF_GROUPS * GRP_LEN == RT_BASE, "root-group records end at the root-type records");
static_assert(RT_BASE + DCF_ROOT_TYPES * RT_LEN == DR_BASE, "root-type records end at the directory records");
static_assert(DR_BASE + DCF_DIR_SLOTS * DR_LEN == HDR, "directory records end the header");
static_assert(G_POSTFIX + DCF_DIR_SLOTS * G_POSTFIX_LEN + 3 == GRP_LEN, "a root-group record is 0x28D4 bytes");

// ---- the database's state ------------------------------------------------------------------
struct itm_state {
    int32_t waterlevel;
    uint8_t *header;
    void *header_raw;
    dcft *cache[DCF_ROOT_TYPES];
    uint8_t cache_dirty[DCF_ROOT_TYPES];
    uint8_t header_dirty;
    uint8_t capability;
    uint8_t inited;
    // Set for a group whose directory list in the header was taken from the engine's picture
    // of the card: only such a list may be sealed with a fresh root CRC.
    uint8_t list_ok[DCF_GROUPS];
    ff_file *file;
    uint8_t opened;   // the database of the drive is open; its file is closed between uses
    int32_t scan_hint;
    int32_t threshold;
    int16_t mutex;
    int32_t slot;   // drive slot of the open database, -1 none
    uint8_t freed[DCF_ROOT_TYPES][BM];
    char name[DCF_ITM_NAME_MAX + 1];
    uint8_t collecting;
};

extern itm_state G_dcf_itm;
inline itm_state &G = G_dcf_itm;

struct held {
    bool ok;
    held() : ok(G.mutex > 0) { if (ok) dcfu_mutex_lock(G.mutex); }
    ~held() { if (ok) dcfu_mutex_unlock(G.mutex); }
    held(const held &) = delete;
    held &operator=(const held &) = delete;
};


inline bool valid_dir(int d) { return d >= DCF_MIN_DIR && d <= DCF_MAX_DIR; }
inline bool valid_group(int g) { return g >= 0 && g < DCF_GROUPS; }
inline bool valid_type(int r) { return r >= 0 && r < DCF_ROOT_TYPES; }

inline uint8_t *grp(int g) { return G.header + GRP_BASE + (UW)g * GRP_LEN; }
inline uint8_t *rtrec(int r) { return G.header + RT_BASE + (UW)r * RT_LEN; }
inline uint8_t *dirrec(int d) { return G.header + DR_BASE + (UW)(d - DCF_MIN_DIR) * DR_LEN; }
inline uint8_t *kind_bm(int g, int kind)
{
    const int k = (kind == 1 || kind == 2) ? kind : 0;
    return grp(g) + G_KIND + (UW)k * BM;
}
inline uint32_t total_len() { return rd_le32(G.header + H_TOTAL); }
inline uint32_t dir_crc(int g, int d) { return rd_le32(dirrec(d) + 4 * (UW)g); }
inline void set_dir_crc(int g, int d, uint32_t v) { wr_le32(dirrec(d) + 4 * (UW)g, v); }
inline uint32_t dir_off(int r, int d) { return rd_le32(dirrec(d) + 12 + 4 * (UW)r); }
inline void set_dir_off(int r, int d, uint32_t v) { wr_le32(dirrec(d) + 12 + 4 * (UW)r, v); }
inline bool stored(int r, int d) { return dcf_dir_bm_test(rtrec(r) + RT_STORED, d) != 0; }

inline dcf_ctx *ctx()
{
    if (!G_dcf || !G_dcf->ctbl || G.slot < 0 || G.slot >= DCF_DRIVES)
        return nullptr;
    dcf_ctx *c = &G_dcf->ctbl[G.slot];
    return c->slot >= 0 ? c : nullptr;
}
inline dcfr *root_t(int r)
{
    dcf_ctx *c = ctx();
    return c && valid_type(r) ? c->root[r] : nullptr;
}
inline int bm_len(int r)
{
    dcfr *x = root_t(r);
    return x ? dcf_fidx_tbl_size(x->file_num_len) : 0;
}
inline uint32_t block_len(int r) { return DCF_ITM_BLOCK_HEAD + 3u * (uint32_t)bm_len(r); }
inline int group_of(int r)
{
    dcfr *x = root_t(r);
    return x ? x->root_gidx : (int)rtrec(r)[RT_GROUP];
}
inline int largest_len(const dcf_ctx *c)
{
    int n = 0;
    for (dcfr *x : c->root)
        if (x) {
            const int l = dcf_fidx_tbl_size(x->file_num_len);
            if (l > n)
                n = l;
        }
    return n;
}

// Copies a fixed string field of the header into out (n bytes, always terminated).
inline void field_str(const uint8_t *p, UW n, char *out)
{
    UW i = 0;
    for (; i + 1 < n && p[i]; i++)
        out[i] = (char)p[i];
    out[i] = 0;
}
inline void put_str(uint8_t *p, UW n, const char *s)
{
    memset(p, 0, n);
    for (UW i = 0; i + 1 < n && s[i]; i++)
        p[i] = (uint8_t)s[i];
}

inline bool open_for(const dcf_ctx *c) { return dcf_itm_in_use() && c && c->slot == G.slot && ctx() == c; }

// ---- shared by the database's files ------------------------------------------------------------
bool at(ff_file *f, uint32_t off);
bool put(ff_file *f, const void *p, UW n);
bool get(ff_file *f, void *p, UW n);
int64_t file_size(ff_file *f);
// The first structural change after a compaction leaves the card's total length 0.
void structural_change();
void put_type_rec(int r, const dcfr *x);
void clear_caches();
void reset_header_locked();
int check_header(dcf_ctx *c);
int dir_path(int r, int d, char *out, size_t n);
int fio_crc(const char *path, uint32_t *out);   // 0 stands for "none": a CRC of 0 is given as 1
int refresh_root_crcs_locked();
void forget_list(int g);
int del_dir_locked(int r, int d);
// The directory's CRC given (have_crc) or taken from the file system now.
int create_dir_locked(int r, int d, const dcft *t, bool have_crc, uint32_t crc);
int update_dir_locked(int r, int d, const dcft *t, bool have_crc, uint32_t crc);
int query_locked(int r, int d, dcft *out);
// Whether an object of directory d waits on a root's pending queue (created, its size not
// accounted yet): the card's directory and the tables may differ until it is.
bool dir_pending(int d);
int write_back(int r);
dcft *load_cache(int r, int d);
int refresh_locked();
int refresh_all_locked();
int open_locked();
bool ready();
// The database's file, opened again when it was put aside (null when it cannot be).
ff_file *db();
// Closes the file while the database stays in use: the scans delete an empty media file only
// while the drive has no open file, and a card swapped later must find no handle of ours.
void park();

}  // namespace dcf::itm
