// The muxer's sample tables: E entries of each table in memory, the rest in the table's region
// of the index stream, written there whole when the memory part is full. Entries are kept in
// the byte form the movie box takes (sizes, composition offsets and key-frame numbers
// big-endian, chunk offsets little-endian before the head size is added), so the box writer
// copies them without knowing where they were. The index stream also keeps an image of the
// movie context and of the instance, which a repair after a power loss starts from.
#include <string.h>

#include <initializer_list>

#include "core/print.h"
#include "isomux_int.h"
#include "mw/byteop.h"
#include "mwsys/msgmgr.h"

namespace iso {

int fail(UW msg, const char *text)
{
    if (text) log_printf_module(pm, 1, COLOR_NONE, "%s", text);
    mw_msgmgr_post(msg, 0, 0);
    return -1;
}

int flush_table(instance &in, int t)
{
    const UW n = fill(in, t), bytes = n * entry_size(t);
    if (n == 0) return 0;
    // A region never runs into its neighbour: a full region is an error, not an overwrite.
    if (uint64_t(in.cursor[t]) + bytes > in.reg_end[t]) {
        log_printf_module(pm, 1, COLOR_NONE, "isomux: index region %d full (%u of %u bytes)", t,
                          unsigned(in.cursor[t] - in.reg_start[t] + bytes), unsigned(in.reg_end[t] - in.reg_start[t]));
        return -1;
    }
    if (in.ixo->write(in.ix, in.cursor[t], bytes, in.tab[t]) < 0) return -1;
    in.cursor[t] += bytes;
    return 0;
}

int add_entry(instance &in, int t, const UB *e)
{
    const UW f = fill(in, t);
    if (f >= in.E) return -1;   // the caller flushes full tables first
    memcpy(in.tab[t] + f * entry_size(t), e, entry_size(t));
    in.cnt[t]++;
    return 0;
}

// Keeps the first n entries: those in the stream stay where they are, the cursor moves back
// over the dropped ones, so a later flush writes after the kept entries.
void truncate_table(instance &in, int t, UW n)
{
    if (n >= in.cnt[t]) return;
    if (n <= flushed(in, t)) in.cursor[t] = in.reg_start[t] + n * entry_size(t);
    in.cnt[t] = n;
}

int read_entry(instance &in, int t, UW i, UB *e)
{
    const UW es = entry_size(t), done = flushed(in, t);
    if (i >= in.cnt[t]) return -1;
    if (i >= done) {
        memcpy(e, in.tab[t] + (i - done) * es, es);
        return 0;
    }
    return in.ixo->read(in.ix, in.reg_start[t] + i * es, es, e) < 0 ? -1 : 0;
}

int for_each_chunk(instance &in, int t, UW n, int (*fn)(void *, const UB *, UW), void *user)
{
    UB *buf = in.scratch;
    const UW es = entry_size(t), done = flushed(in, t), per = sizeof in.scratch / es;
    if (n > in.cnt[t]) n = in.cnt[t];
    const UW upto = n < done ? n : done;
    for (UW i = 0; i < upto;) {
        const UW k = upto - i < per ? upto - i : per;
        if (in.ixo->read(in.ix, in.reg_start[t] + i * es, k * es, buf) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "%s: detect index read error..", "fmt_isomux_put_sidx");
            return -1;
        }
        if (fn(user, buf, k) < 0) return -1;
        i += k;
    }
    if (n > done && fn(user, in.tab[t], n - done) < 0) return -1;
    return 0;
}

namespace {

UW round_up(UW v, UW g) { return g ? (v + g - 1) / g * g : v; }

// The instance as it lies in the index stream, every field little-endian at a fixed place.
void image_of(const instance &in, UB *b)
{
    memset(b, 0, CTX_IMAGE);
    auto w16 = [&](UW o, UW v) { b[o] = UB(v), b[o + 1] = UB(v >> 8); };
    auto w64 = [&](UW o, uint64_t v) { wr_le64(b + o, v); };
    w16(0, in.index), w16(2, in.used);
    b[4] = in.rollback, b[5] = in.flags, b[6] = in.zv_main, b[7] = in.zv_sub;
    w16(8, in.zv_size), b[10] = in.misc_kind, b[11] = in.in_stream;
    w16(12, in.udta_size), w16(14, in.video_cut_ms);
    b[16] = in.in_stream2, b[17] = in.field_mode, b[18] = in.snap.valid;
    wr_le32(b + 20, in.snap.vcnt), wr_le32(b + 24, in.snap.acnt), wr_le32(b + 28, in.snap.kcnt);
    w16(40, in.sps_len), w16(42, in.pps_len), w16(44, in.sps_fill), w16(46, in.pps_fill);
    memcpy(b + 48, in.sps, PS_MAX), memcpy(b + 112, in.pps, PS_MAX);
    wr_le32(b + 176, in.ctime), wr_le32(b + 180, in.mtime);
    for (int t = 0; t < TABLES; t++) {
        wr_le32(b + 188 + 4 * t, in.cnt[t]);
        wr_le32(b + 232 + 4 * t, in.reg_start[t]);
        wr_le32(b + 276 + 4 * t, in.reg_end[t]);
        wr_le32(b + 320 + 4 * t, in.cursor[t]);
    }
    wr_le32(b + 364, in.head_size);
    w64(368, in.vdur_fx), w64(376, in.adur_fx);
    wr_le32(b + 400, in.ftyp_size), wr_le32(b + 404, in.moov_est), wr_le32(b + 408, in.tmcd_pos), wr_le32(b + 412, in.elst_time), wr_le32(b + 416, in.E);
    b[424] = UB(in.has_video | in.has_audio << 1 | in.timecode << 2);
    b[425] = in.flavour;
    wr_le32(b + 428, in.tmcd_start);
}

}  // namespace

// The inverse of image_of. Everything read back is checked before use: each region starts at or
// after the two images, ends inside the entry and holds its cursor, and none overlaps the next.
bool load_image(instance &in, const UB *b, UW capacity)
{
    auto r16 = [&](UW o) { return UH(b[o] | b[o + 1] << 8); };
    in.index = r16(0), in.used = r16(2);
    in.rollback = b[4], in.flags = b[5], in.zv_main = b[6], in.zv_sub = b[7];
    in.zv_size = r16(8), in.misc_kind = b[10], in.in_stream = b[11];
    in.udta_size = r16(12), in.video_cut_ms = r16(14);
    in.in_stream2 = b[16], in.field_mode = b[17], in.snap.valid = b[18];
    in.snap.vcnt = rd_le32(b + 20), in.snap.acnt = rd_le32(b + 24), in.snap.kcnt = rd_le32(b + 28);
    in.sps_len = r16(40), in.pps_len = r16(42), in.sps_fill = r16(44), in.pps_fill = r16(46);
    memcpy(in.sps, b + 48, PS_MAX), memcpy(in.pps, b + 112, PS_MAX);
    in.ctime = rd_le32(b + 176), in.mtime = rd_le32(b + 180);
    UW floor = FMT_MOVIE_SIZE + CTX_IMAGE;
    for (int t = 0; t < TABLES; t++) {
        in.cnt[t] = rd_le32(b + 188 + 4 * t);
        in.reg_start[t] = rd_le32(b + 232 + 4 * t);
        in.reg_end[t] = rd_le32(b + 276 + 4 * t);
        in.cursor[t] = rd_le32(b + 320 + 4 * t);
        if (in.reg_start[t] < floor || in.reg_end[t] < in.reg_start[t] || in.reg_end[t] > capacity ||
            in.cursor[t] < in.reg_start[t] || in.cursor[t] > in.reg_end[t] ||
            (in.cursor[t] - in.reg_start[t]) % entry_size(t))
            return false;
        floor = in.reg_end[t];
    }
    in.head_size = rd_le32(b + 364);
    in.vdur_fx = rd_le64(b + 368), in.adur_fx = rd_le64(b + 376);
    in.ftyp_size = rd_le32(b + 400), in.moov_est = rd_le32(b + 404), in.tmcd_pos = rd_le32(b + 408);
    in.elst_time = rd_le32(b + 412), in.E = rd_le32(b + 416);
    in.has_video = b[424] & 1, in.has_audio = b[424] >> 1 & 1, in.timecode = b[424] >> 2 & 1;
    in.flavour = b[425];
    in.tmcd_start = rd_le32(b + 428);
    return in.sps_len <= PS_MAX && in.pps_len <= PS_MAX && in.sps_fill <= in.sps_len && in.pps_fill <= in.pps_len;
}

// The movie context goes with its pointer words cleared: they mean nothing after a restart, and
// a repair must never follow one read back from the card.
int write_contexts(instance &in)
{
    UB *b = in.scratch;
    memcpy(b, in.m, FMT_MOVIE_SIZE);
    static const UW pointers[] = {FMT_MV_STREAM0, FMT_MV_STREAM0 + 4, FMT_MV_STREAM1, FMT_MV_STREAM1 + 4,
                                  FMT_MV_FEED, FMT_MV_THM, FMT_MV_IDX_BUF};
    for (UW off : pointers) memset(b + off, 0, 4);
    UW page = 0;
    in.ixo->get(nullptr, MW_INDEX_BLOCK_SIZE, &page);
    if (in.ixo->write(in.ix, 0, FMT_MOVIE_SIZE, b) < 0) return -1;
    image_of(in, b);
    return in.ixo->write(in.ix, round_up(FMT_MOVIE_SIZE, page), CTX_IMAGE, b) < 0 ? -1 : 0;
}

}  // namespace iso
