// The index database's self-check, a development aid: what the engine took from the database
// against what a scan of the card gives, drive-wide and directory by directory.

#include "core/heap.h"
#include "core/os.h"
#include "dcf_engine_int.h"
#include "dcf_itm_int.h"

using namespace dcf;
using namespace dcf::itm;

namespace {

// What a refresh leaves in the engine's picture of one root, as the check compares it.
constexpr UW root_fields = 8;
// Layout of a root's record in the dump: the eight values as 32-bit words, then one 16-bit object
// count per directory slot. put_root and compare_root both compute their offsets from it, so a new
// field has to go into both and into k_root_field.
constexpr UW root_image = root_fields * 4 + DCF_DIR_SLOTS * 2;
constexpr UW group_image = DCF_DIR_BITMAP_BYTES * 3 + DCF_DIR_SLOTS * DCF_POSTFIX_LEN;

// Sizes are 64-bit and the record holds 32-bit words, so each goes in as low word, then high word:
// 0x140000000 bytes become 0x40000000 in root_size and 1 in root_size(high).
void put_root(const dcfr *x, uint8_t *b)
{
    const uint32_t v[root_fields] = {(uint32_t)x->root_fcount, (uint32_t)x->root_mode, (uint32_t)x->root_count,
                                     (uint32_t)x->last_max_index, (uint32_t)x->root_size,
                                     (uint32_t)(x->root_size >> 32), (uint32_t)x->root_ro_size,
                                     (uint32_t)(x->root_ro_size >> 32)};
    for (UW i = 0; i < root_fields; i++)
        wr_le32(b + 4 * i, v[i]);
    // A root without per-directory counts writes zeros, which keeps the record at its fixed
    // length.
    for (UW s = 0; s < DCF_DIR_SLOTS; s++)
        wr_le16(b + root_fields * 4 + 2 * s, x->dir_fcount ? x->dir_fcount[s] : 0);
}

// The three bitmaps and the postfix table are copied as raw bytes, so the later comparison covers
// every slot, also those of directories that are not in dir_sequence.
void put_group(const dcf_root_group *g, uint8_t *b)
{
    memcpy(b, g->dir_sequence, DCF_DIR_BITMAP_BYTES);
    memcpy(b + DCF_DIR_BITMAP_BYTES, g->dir_forbid, DCF_DIR_BITMAP_BYTES);
    memcpy(b + 2 * DCF_DIR_BITMAP_BYTES, g->dir_invalid, DCF_DIR_BITMAP_BYTES);
    memcpy(b + 3 * DCF_DIR_BITMAP_BYTES, g->dir_postfix, DCF_DIR_SLOTS * DCF_POSTFIX_LEN);
}

// Same order as the values in put_root; the index of a differing word picks its name here.
const char *const k_root_field[root_fields] = {"root_fcount", "root_mode", "root_count", "last_max_index",
                                               "root_size", "root_size(high)", "root_ro_size", "root_ro_size(high)"};

// The dump as the database served the drive, against the drive as a scan gives it.
int compare_root(int r, const uint8_t *was, const uint8_t *now)
{
    // A difference does not end the comparison, so one run logs every field and directory that
    // disagrees. In the messages the value marked itm is the dumped one, the other comes from the
    // scan.
    int bad = 0;
    for (UW i = 0; i < root_fields; i++)
        if (rd_le32(was + 4 * i) != rd_le32(now + 4 * i)) {
            log_printf_color(COLOR_RED, "dcf_itm_verify_header_cmp: root_type=%d %s(%u) != itm %s(%u)", r,
                             k_root_field[i], (unsigned)rd_le32(now + 4 * i), k_root_field[i], (unsigned)rd_le32(was + 4 * i));
            bad = -1;
        }
    for (UW s = 0; s < DCF_DIR_SLOTS; s++) {
        const UW at = root_fields * 4 + 2 * s;
        if (rd_le16(was + at) != rd_le16(now + at)) {
            log_printf_color(COLOR_RED, "dcf_itm_verify_header_cmp: root_type=%d dnum(%d) %u != itm dnum(%d) %u", r,
                             (int)(s + DCF_MIN_DIR), (unsigned)rd_le16(now + at), (int)(s + DCF_MIN_DIR),
                             (unsigned)rd_le16(was + at));
            bad = -1;
        }
    }
    return bad;
}

int compare_group(int g, const uint8_t *was, const uint8_t *now)
{
    int bad = 0;
    if (memcmp(was, now, DCF_DIR_BITMAP_BYTES) != 0) {
        log_printf_color(COLOR_RED, "dcf_itm_verify_header_cmp: root_group=%d dir_sequence is different", g);
        bad = -1;
    }
    // dir_forbid and dir_invalid lie next to each other in the image, so one compare of double
    // length covers both and the message cannot tell which of them differs.
    if (memcmp(was + DCF_DIR_BITMAP_BYTES, now + DCF_DIR_BITMAP_BYTES, 2 * DCF_DIR_BITMAP_BYTES) != 0) {
        log_printf_color(COLOR_RED, "dcf_itm_verify_header_cmp: root_group=%d dir_forbid or dir_invalid is different", g);
        bad = -1;
    }
    if (memcmp(was + 3 * DCF_DIR_BITMAP_BYTES, now + 3 * DCF_DIR_BITMAP_BYTES, DCF_DIR_SLOTS * DCF_POSTFIX_LEN) != 0) {
        log_printf_color(COLOR_RED, "dcf_itm_verify_header_cmp: root_group=%d dir_postfix is different", g);
        bad = -1;
    }
    return bad;
}

// Writes (save) or compares (!save) the picture of the drive with the dump file.
int dump_pass(dcf_ctx *c, ff_file *f, bool save, uint8_t *buf)
{
    // The dump has no record headers: position alone tells which root or group a record belongs
    // to. Saving and comparing must therefore walk the same roots and groups in the same order,
    // with the same ones skipped.
    int bad = 0;
    if (!at(f, 0))
        return -1;
    for (int r = 0; r < DCF_ROOT_TYPES; r++) {
        if (!c->root[r])
            continue;
        // The buffer holds two images side by side: the first half receives the record read back,
        // the second the engine's present picture.
        uint8_t *now = buf + root_image;
        put_root(c->root[r], now);
        if (save) {
            // A failed write ends the pass at once, while a failed read or a mismatch is only
            // remembered, so that the remaining records are still compared.
            if (!put(f, now, root_image))
                return -1;
        } else if (!get(f, buf, root_image) || compare_root(r, buf, now) != 0) {
            bad = -1;
        }
    }
    for (int g = 0; g < DCF_GROUPS; g++) {
        if (c->groups[g].root_types[0] == 0xff)
            continue;
        uint8_t *now = buf + group_image;
        put_group(&c->groups[g], now);
        if (save) {
            if (!put(f, now, group_image))
                return -1;
        } else if (!get(f, buf, group_image) || compare_group(g, buf, now) != 0) {
            bad = -1;
        }
    }
    return bad;
}

}  // namespace

extern "C" {

int dcf_itm_verify_header(void)
{
    dcf_ctx *c = dcfu_get_active_ctx();
    if (!c || !c->groups || !ready() || !G.capability) {
        DCF_MSG("dcf_itm_verify_header: no drive with the index database in use");
        return -1;
    }
    dcf_itm_flush(c);
    char name[24];
    fmt(name, sizeof name, "%c:\\MISC\\itm_chk.bin", c->drive[0]);
    void *raw = nullptr, *mem = nullptr;
    // Room for two images of the larger kind, since dump_pass uses the same buffer for roots and
    // for groups.
    const UW size = 2 * (root_image > group_image ? root_image : group_image);
    if (get_mpl_align_buf(&mem, &raw, size, 32, MPL_ID_NCACHED) != 0 || !mem) {
        DCF_MSG("dcf_itm_verify_header: Fail to get memory, size %x", (unsigned)size);
        return -1;
    }
    uint8_t *buf = static_cast<uint8_t *>(mem);
    ff_file *f = ff_fopen(name, "w+");
    int rv = f ? dump_pass(c, f, true, buf) : -1;
    if (f)
        ff_fclose(f);
    // The same drive scanned without the database (no file of ours open meanwhile), compared
    // with the dump, then refreshed with the database again.
    dcf_itm_capability_set(0);
    // Skipped when the dump could not be written, as there would be nothing to compare with.
    if (rv == 0 && dcf_refresh(c->drive, 1) != 0)
        rv = -1;
    f = rv == 0 ? ff_fopen(name, "r") : nullptr;
    if (rv == 0 && (!f || dump_pass(c, f, false, buf) != 0))
        rv = -1;
    if (f)
        ff_fclose(f);
    // Reached after a failure above as well, so the database is switched on again and the engine
    // refilled whatever the result. A failure of this last refresh fails the check even if the
    // pictures agreed.
    dcf_itm_capability_set(1);
    if (dcf_refresh(c->drive, 1) != 0)
        rv = -1;
    rel_mpl_align_buf(raw, MPL_ID_NCACHED);
    ff_remove(name);
    return rv;
}

int dcf_itm_verify_dir_data(void)
{
    dcf_ctx *c = dcfu_get_active_ctx();
    if (!c || !ready() || !G.capability || !open_for(c)) {
        DCF_MSG("dcf_itm_verify_dir_data: no drive with the index database in use");
        return -1;
    }
    int rv = 0;
    for (int r = 0; r < DCF_ROOT_TYPES; r++) {
        dcfr *x = c->root[r];
        if (!x || !x->dir_fcount)
            continue;
        const int g = x->root_gidx;
        for (int d = DCF_MIN_DIR; d <= DCF_MAX_DIR; d++) {
            const int n = x->dir_fcount[d - DCF_MIN_DIR];
            if (n == 0) {
                // A block left for an empty directory is only reported; it does not change the
                // result.
                if (dcf_itm_is_dir_stored(r, d) && dcf_dir_bm_test(c->groups[g].dir_sequence, d))
                    DCF_MSG("dcf_itm_verify_dir_data: There is no file in dnum(%d) root type(%d).", d, r);
                continue;
            }
            // dcf_itm_scan_done stores only directories above the threshold: with a threshold of
            // 50, a directory of 50 objects is passed over here and one of 51 must have its block.
            if (dir_objects(x, d) <= G.threshold)
                continue;
            if (!dcf_itm_is_dir_stored(r, d)) {
                DCF_MSG("dcf_itm_verify_dir_data: Can't find this dnum(%d) in itm root group(%d) and root type(%d).",
                        d, g, r);
                rv = -1;
                continue;
            }
            // The card's directory, scanned into the temporary table, against the stored block.
            dcft *tmp = get_dcf_tmp_cache(x);
            if (!tmp || dcf_refresh_dir_info_impl(x, d, DCF_TM_TMP) != 0 || tmp->dnum != d) {
                DCF_MSG("dcf_itm_verify_dir_data: Can't find dnum(%d) in dir table(root_type=%d).", d, r);
                rv = -1;
                continue;
            }
            // Taken after the card scan and given up at the end of this loop pass, so it spans the
            // loading of the cached table and its comparison.
            held h;
            const dcft *s = load_cache(r, d);
            if (!s) {
                DCF_MSG("dcf_itm_verify_dir_data: Can't find this dnum(%d) in itm root group(%d) and root type(%d).",
                        d, g, r);
                rv = -1;
                continue;
            }
            // The totals alone are not enough: objects 1, 3, 5 and 1, 2, 5 agree in count and
            // highest number, and only the bitmap, with number 1 in the top bit, tells them apart
            // (0xA8 against 0xC8).
            const bool same = s->total_famount == tmp->total_famount && s->total_fmode == tmp->total_fmode &&
                              s->max_index == tmp->max_index && s->total_fsize == tmp->total_fsize &&
                              s->total_ro_fsize == tmp->total_ro_fsize &&
                              memcmp(s->fidx_tbls, tmp->fidx_tbls, (size_t)s->fidx_tbls_size) == 0;
            if (!same) {
                log_printf_color(COLOR_RED, "dcf_itm_verify_dir_data: dnum(%d) root type(%d): itm %d objects, card %d",
                                 d, r, (int)s->total_famount, (int)tmp->total_famount);
                rv = -1;
            }
        }
    }
    park();
    return rv;
}

// Mode 1 runs the drive-wide check alone, mode 2 the directory check alone, and any other value
// both. The engine's mutex is held across them, because neither check takes it itself.
int dcf_itm_unit_test(int mode)
{
    if (!G_dcf || G_dcf->mutex <= 0)
        return -1;
    wait_idle();
    dcfu_mutex_lock(G_dcf->mutex);
    int rv = 0;
    if (mode != 2 && dcf_itm_verify_header() != 0) {
        DCF_MSG("dcf_itm_unit_test: verify header failed.");
        rv = -1;
    }
    // Runs even when the header check failed; it then works on the picture left by that check's
    // last refresh.
    if (mode != 1 && dcf_itm_verify_dir_data() != 0)
        rv = -1;
    dcfu_mutex_unlock(G_dcf->mutex);
    return rv;
}

}  // extern "C"
