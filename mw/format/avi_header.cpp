// The AVI header area, written at close into the clusters inserted at the head of the file:
// RIFF, the hdrl list with every stream list, INFO, the JUNK chunk that carries the private
// maker box with the key-frame and time-stamp tables and pads the area to whole clusters, the
// movi list header and the standard index chunks. Every field is written on its own through the
// byte-order helpers.
#include <string.h>

#include "avi_int.h"
#include "core/print.h"
#include "mw/byteop.h"
#include "mw/format_api.h"
#include "mwsys/msgmgr.h"

namespace avi {

namespace {

// The first character goes in the top byte, so fcc("LIST") is 0x4c495354 and writer::code(), which
// stores big-endian, puts the letters in the file in reading order. The casts through UB keep a
// negative char from spreading its sign over the other bytes.
constexpr UW fcc(const char *s) { return UW(UB(s[0])) << 24 | UW(UB(s[1])) << 16 | UW(UB(s[2])) << 8 | UB(s[3]); }

// A writer that remembers the first failure, so a header is written as one sequence of fields.
struct writer {
    const stream_io_ops *io;
    stream_handle *h;
    // Every helper tests ok before it touches the stream, so after one failure the later writes do
    // nothing and the caller needs to look only once, at the end.
    bool ok = true;
    void u8(UW v) { ok = ok && fmt_put_u8(io, h, UB(v)) == 0; }
    void u16(UW v) { ok = ok && fmt_put_le16(io, h, uint16_t(v)) == 0; }
    void u32(UW v) { ok = ok && fmt_put_le32(io, h, v) == 0; }
    // Low word first: two little-endian halves make one little-endian 64-bit field.
    void u64(uint64_t v) { u32(UW(v)), u32(UW(v >> 32)); }
    void code(UW v) { ok = ok && fmt_put_be32(io, h, v) == 0; }
    void zeros(UW n) { ok = ok && (n == 0 || fmt_put_zeros(io, h, n) == int(n)); }
    void bytes(const void *p, UW n) { ok = ok && (n == 0 || io->write(h, n, p) == int(n)); }
    // size is the payload only; the code and the size field add 8 bytes that each length sum must
    // count separately.
    void chunk(UW c, UW size) { code(c), u32(size); }
};

UW video_dur(const instance &in) { return fmt_mc_u32(in.m, FMT_MV_FRAME_DUR); }
UW video_scale(const instance &in) { return fmt_mc_u32(in.m, FMT_MV_SCALE); }
UW fields(const instance &in) { return fmt_mc_u16(in.m, FMT_MV_FIELDS) > 1 ? 2 : 1; }

// The size field of the hdrl list, without that list's own 8-byte header. Each term is a whole
// nested list: 280 is the video strl (8 + 272), 48 the odml list (8 + 40), 162 the audio strl (8 +
// 154), 124 a misc strl (8 + 116). A field added in hdrl() must be added here too, or the header
// misses its computed end.
UW hdrl_len(const instance &in)
{
    UW n = 4 + 64;
    if (in.has_video) n += 280 + 48;
    if (in.has_audio) n += 162;
    return n + 124 * in.misc;
}

// Streams in file order: video, audio, misc; their chunk ids and index chunk codes.
struct stream_desc {
    int kind;     // IX_VIDEO, IX_AUDIO, IX_MISC0 + i
    UW id, ix;
};
// Fills out and returns the stream count. The order must match the one in which hdrl() takes
// entries from ix_pos, since each super index finds its index chunk by that position alone.
int streams(const instance &in, stream_desc out[2 + FMT_MV_MISC_MAX])
{
    int n = 0;
    if (in.has_video) out[n++] = {IX_VIDEO, fcc("00dc"), fcc("ix00")};
    if (in.has_audio) out[n++] = {IX_AUDIO, fcc("01wb"), fcc("ix01")};
    for (UW i = 0; i < in.misc; i++) {
        const UW num = in.has_video + in.has_audio + i;
        // The number is added to the last character: the first misc stream after video and sound
        // is stream 2 and gets "ix02".
        out[n++] = {int(IX_MISC0 + i), in.misc_id[i], fcc("ix00") + (num << 0)};
    }
    return n;
}

// One entry that points at the stream's single standard index chunk, ix_pos being that chunk's
// file position. 32 + 8 * n is the size of that chunk with its header, as index_chunk() writes it.
// The whole indx chunk takes 48 bytes.
void super_index(writer &w, UW id, uint64_t ix_pos, UW n)
{
    w.chunk(fcc("indx"), 40);
    w.u16(4), w.u8(0), w.u8(0), w.u32(1), w.code(id), w.zeros(12);
    w.u64(ix_pos), w.u32(32 + 8 * n), w.u32(n);
}

struct audio_row {
    UW handler, scale, length, sample_size, block_align, bytes_per_sec, bits;
};
// Format-dependent values for the audio strh and strf. Except for PCM the stream is counted in
// frames of spf samples with sample_size 0; an unlisted tag gets zeros for handler, alignment and
// rate.
audio_row audio_fields(const instance &in)
{
    const fmt_media_ctx *m = in.m;
    const UW tag = fmt_mc_u32(m, FMT_MV_AUDIO_TAG), ch = fmt_mc_u32(m, FMT_MV_AUDIO_CH);
    const UW rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE), spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF);
    const UW frames = in.count[IX_AUDIO];
    switch (tag) {
    case 0xff: return {fcc("mp4a"), spf, frames, 0, 1024, fmt_mc_u32(m, FMT_MV_AVI_AUDIO_RATE) / 8, 0};
    case 0x11: {
        // A 4-byte header per channel, then 4 bits per channel for each sample after the first: 2
        // channels and 1017 samples give 8 + 1016 = 1024 bytes. At 48000 Hz that is 1024 * 48000 /
        // 1017 = 48330 bytes per second.
        const UW align = 4 * ch + ((spf ? spf - 1 : 0) * 4 * ch) / 8;
        return {0x6d730011u, spf, frames, 0, align, spf ? align * rate / spf : 0, 4};
    }
    case 0x01: {
        const UW bits = fmt_mc_u32(m, FMT_MV_AVI_AUDIO_BITS), align = ch * bits / 8;
        // PCM is counted in samples, so the scale is 1 and the length is frames * spf. 2 channels
        // of 16 bits at 48000 Hz give an alignment of 4 and 192000 bytes per second.
        return {1, 1, frames * spf, align, align, rate * align, bits};
    }
    case 0x2000: return {fcc("mp4a"), spf, frames, 0, 1536, ch == 6 ? 48000u : 24000u, 0};
    default: return {0, spf, frames, 0, 0, 0, 0};
    }
}

// Every branch writes exactly 14 bytes, the count of extra format bytes first, because the strf
// size is fixed at 30: 16 common bytes plus these. A new format must fill the same 14.
void audio_tail(writer &w, const instance &in)
{
    const UW tag = fmt_mc_u32(in.m, FMT_MV_AUDIO_TAG);
    if (tag == 0xff) {
        w.u16(2);
        w.ok = w.ok && fmt_put_be16(w.io, w.h, fmt_aac_config(fmt_mc_u32(in.m, FMT_MV_AUDIO_RATE),
                                                              fmt_mc_u32(in.m, FMT_MV_AUDIO_CH))) == 0;
        w.u16(0), w.zeros(8);
    } else if (tag == 0x11) {
        w.u16(2), w.u16(fmt_mc_u16(in.m, FMT_MV_AUDIO_SPF)), w.u16(0), w.zeros(8);
    } else if (tag == 0x55) {
        w.u16(12), w.u16(1), w.u32(2), w.u16(0), w.u16(1), w.u16(1393);
    } else {
        w.u16(0), w.zeros(12);
    }
}

// Writes the hdrl list at the current position. The list sizes are constants, so they hold only
// while the fields below stay as they are. ix_pos must already hold the index chunk position of
// each stream, in streams() order.
void hdrl(writer &w, const instance &in, const uint64_t ix_pos[])
{
    const fmt_media_ctx *m = in.m;
    const UW width = fmt_mc_u32(m, FMT_MV_WIDTH), height = fmt_mc_u32(m, FMT_MV_HEIGHT);
    const UW dur = video_dur(in), scale = video_scale(in);
    const UW vframes = in.count[IX_VIDEO];
    w.chunk(fcc("LIST"), hdrl_len(in));
    w.code(fcc("hdrl"));
    w.chunk(fcc("avih"), 56);
    // Microseconds per frame, rounded to nearest: 1001 / 30000 gives 33367. The product is taken
    // in 64 bits because a dur above 4294 would overflow 32, and a zero scale yields 0 instead of
    // a division by zero.
    w.u32(in.has_video && scale ? UW((uint64_t(dur) * 1000000 + scale / 2) / scale) : 0);
    w.u32(0), w.u32(0), w.u32(0x110);
    // With an extension this count is ext_vframes, while the video strh and dmlh carry the count
    // of the whole movie.
    w.u32(in.ext ? in.ext_vframes : vframes);
    w.u32(0), w.u32(in.has_video + in.has_audio + in.misc), w.u32(0);
    w.u32(width), w.u32(height), w.zeros(16);
    int s = 0;
    if (in.has_video) {
        const UW f = fields(in);
        w.chunk(fcc("LIST"), 272);
        w.code(fcc("strl"));
        w.chunk(fcc("strh"), 56);
        w.code(fcc("vids")), w.code(fmt_mc_u32(m, FMT_MV_AVI_CODEC)), w.u32(0), w.u16(0), w.u16(0), w.u32(0);
        w.u32(dur), w.u32(scale), w.u32(0), w.u32(vframes), w.u32(in.max_chunk[0]), w.u32(10000), w.u32(0);
        w.u16(0), w.u16(0), w.u16(fmt_mc_u32(m, FMT_MV_AVI_DISP_W)), w.u16(fmt_mc_u32(m, FMT_MV_AVI_DISP_H));
        w.chunk(fcc("strf"), 40);
        w.u32(40), w.u32(width), w.u32(height), w.u16(1), w.u16(24), w.code(fmt_mc_u32(m, FMT_MV_AVI_CODEC));
        w.u32(6 * width * height), w.zeros(16);
        w.chunk(fcc("vprp"), 36 + 32 * f);
        // Frames per second rounded up, so 30000 / 1001 is stored as 30; a zero duration gives 0.
        w.u32(0), w.u32(0), w.u32(dur ? (scale + dur - 1) / dur : 0), w.u32(width), w.u32(height);
        w.u32(fmt_mc_u32(m, FMT_MV_AVI_ASPECT)), w.u32(width), w.u32(height), w.u32(f);
        for (UW i = 0; i < f; i++) {
            // With two fields each record describes half the lines: 1080 becomes 540.
            w.u32(height >> (f - 1)), w.u32(width), w.u32(height >> (f - 1)), w.u32(width);
            w.zeros(16);
        }
        // This 32-byte chunk stands in for the second field record, so the strl list is 272 bytes
        // for one field or two.
        if (f == 1) w.chunk(fcc("JUNK"), 24), w.zeros(24);
        super_index(w, fcc("00dc"), ix_pos[s++], vframes);
    }
    if (in.has_audio) {
        const audio_row a = audio_fields(in);
        w.chunk(fcc("LIST"), 154);
        w.code(fcc("strl"));
        w.chunk(fcc("strh"), 56);
        w.code(fcc("auds")), w.code(a.handler), w.u32(0), w.u16(0), w.u16(0), w.u32(0);
        w.u32(a.scale), w.u32(fmt_mc_u32(m, FMT_MV_AUDIO_RATE)), w.u32(0), w.u32(a.length), w.u32(in.max_chunk[1]);
        w.u32(0), w.u32(a.sample_size), w.zeros(8);
        w.chunk(fcc("strf"), 30);
        w.u16(fmt_mc_u32(m, FMT_MV_AUDIO_TAG)), w.u16(fmt_mc_u32(m, FMT_MV_AUDIO_CH));
        w.u32(fmt_mc_u32(m, FMT_MV_AUDIO_RATE)), w.u32(a.bytes_per_sec), w.u16(a.block_align), w.u16(a.bits);
        audio_tail(w, in);
        super_index(w, fcc("01wb"), ix_pos[s++], in.count[IX_AUDIO]);
    }
    for (UW i = 0; i < in.misc; i++) {
        const UW rec = FMT_MV_MISC0 + FMT_MV_MISC_REC * i;
        w.chunk(fcc("LIST"), 116);
        w.code(fcc("strl"));
        w.chunk(fcc("strh"), 56);
        w.code(fcc("dats")), w.code(fmt_mc_u32(m, rec)), w.u32(0), w.u16(0), w.u16(0), w.u32(0);
        w.u32(fmt_mc_u32(m, rec + 4)), w.u32(scale), w.u32(0), w.u32(in.count[IX_MISC0 + i]);
        w.u32(in.max_chunk[2 + i]), w.u32(0), w.u32(0), w.zeros(8);
        super_index(w, in.misc_id[i], ix_pos[s++], in.count[IX_MISC0 + i]);
    }
    if (in.has_video) {
        w.chunk(fcc("LIST"), 40);
        w.code(fcc("odml"));
        w.chunk(fcc("dmlh"), 28);
        w.u32(vframes), w.zeros(24);
    }
}

// in.info_len is the full length of this list with its 8-byte header and must equal what is
// written here: 50 bytes for the date and time chunks, plus 8 + size + pad for each used entry.
void info(writer &w, const instance &in)
{
    const settings &s = module_settings();
    char date[10], time[8];
    memcpy(date, fmt_mc_at(in.m, 108), sizeof date);
    memcpy(time, fmt_mc_at(in.m, 204), sizeof time);
    w.chunk(fcc("LIST"), in.info_len - 8);
    w.code(fcc("INFO"));
    w.chunk(fcc("ICRD"), 12), w.bytes(date, 10), w.zeros(2);
    w.chunk(fcc("ICRT"), 10), w.bytes(time, 8), w.zeros(2);
    for (const udta_entry &e : s.udta) {
        if (!e.used) continue;
        // RIFF readers skip a pad byte after an odd chunk: it is written.
        w.chunk(e.code, e.size), w.bytes(e.buf, e.size), w.zeros(e.size & 1);
    }
}

// Copies an index region into the file through a bounded buffer.
void copy_region(writer &w, instance &in, int kind, UW bytes)
{
    // Static, so the 4096 bytes take no task stack, but all calls share them and two headers must
    // not be written at the same time.
    static UB buf[4096];
    for (UW off = 0; w.ok && off < bytes;) {
        const UW n = bytes - off < sizeof buf ? bytes - off : UW(sizeof buf);
        if (region_read(in, kind, off, n, buf) < 0) {
            log_printf_module(8, 1, COLOR_NONE, "%s", kind == IX_VIDEO ? "fmt_avimux_put_video_ix_a(): Detect index read error"
                                                                        : "fmt_avimux_put_ix_a(): Detect index read error");
            w.ok = false;
            return;
        }
        w.bytes(buf, n);
        off += n;
    }
}

}  // namespace

// The 12 covers the "kfrm" code, the key-frame count and the "pts " code; the time-stamp table has
// no count of its own. 20 key frames and 300 time stamps give box_size + 12 + 80 + 1200.
UW private_len(const instance &in)
{
    return in.priv ? in.box_size + 12 + 4 * in.count[IX_KFRM] + 4 * in.count[IX_PTS] : 0;
}

UW index_chunks_len(const instance &in)
{
    stream_desc d[2 + FMT_MV_MISC_MAX];
    const int n = streams(in, d);
    UW len = 0;
    // 8 bytes of chunk header, 24 of fixed fields and 8 per entry: 300 entries take 2432 bytes.
    for (int i = 0; i < n; i++) len += 32 + 8 * in.count[d[i].kind];
    return len;
}

// Everything in the aligned header except the JUNK chunk: RIFF header 12, hdrl list header 8,
// hdrl, INFO, movi list header 12 and the index chunks.
UW fixed_header_len(const instance &in) { return 12 + 8 + hdrl_len(in) + in.info_len + 12 + index_chunks_len(in); }

namespace {

// The padding JUNK of the non-aligned layout (the INFO length, adjusted by the stream lists, to
// a multiple of 16), kept even so that RIFF readers find the movi list where it is.
UW plain_junk_len(const instance &in)
{
    // The adjustments are the remainders modulo 16 of what precedes INFO when there are no misc
    // streams: 578 bytes with video and sound leave 2, 250 with sound alone leave 10, that is -6,
    // and 416 with video alone leave 0.
    const UW n = in.info_len + (in.has_video && in.has_audio ? 2 : 0) - (!in.has_video && in.has_audio ? 6 : 0);
    UW t = n % 16 ? 16 - n % 16 : 0;
    // A JUNK chunk needs 8 bytes for its own header, so a short gap grows by 16. With video and
    // sound, an info_len of 60 gives n = 62, a gap of 2 and a result of 18.
    if (t && t <= 8) t += 16;
    return t + (t & 1);
}

// Must write exactly private_len() bytes, in this order; the caller opens the JUNK chunk around
// them and checks in.priv first.
void private_data(writer &w, instance &in)
{
    w.ok = w.ok && fmt_put_zelv_box(in.m, in.io, in.h, module_settings().main_version, module_settings().sub_version) == 0;
    w.code(fcc("kfrm"));
    w.ok = w.ok && fmt_put_be32(in.io, in.h, in.count[IX_KFRM]) == 0;
    copy_region(w, in, IX_KFRM, 4 * in.count[IX_KFRM]);
    w.code(fcc("pts "));
    copy_region(w, in, IX_PTS, 4 * in.count[IX_PTS]);
}

void index_chunk(writer &w, instance &in, const stream_desc &d, uint64_t base)
{
    const UW cnt = in.count[d.kind];
    w.chunk(d.ix, 24 + 8 * cnt);
    w.u16(2), w.u8(0), w.u8(1), w.u32(cnt), w.code(d.id);
    // Readers add each entry's offset to base: with base 65532, an entry of 12 points at 65544.
    // The entries are copied as they lie in the region, so base must suit the offsets stored
    // there.
    w.u64(base), w.u32(0);
    copy_region(w, in, d.kind, 8 * cnt);
}

// Fills in the two sizes of the second RIFF, whose 24-byte header starts ext_pos bytes after the
// first header. For riff = 1000 and file_len = 5000, l is 3976, the RIFF size 3992 and the movi
// list size 3980. Without an extension it only turns w.ok into the return value.
int patch_extension(writer &w, instance &in, uint64_t head, uint64_t file_len)
{
    if (!w.ok || !in.ext) return w.ok ? 0 : -1;
    const uint64_t riff = head + in.ext_pos, l = file_len - (riff + 24);
    w.ok = in.io->seek(in.h, int64_t(riff + 4), 0) >= 0;
    w.u32(UW(l + 16));
    w.ok = w.ok && in.io->seek(in.h, int64_t(riff + 16), 0) >= 0;
    w.u32(UW(l + 4));
    if (!w.ok) log_printf_module(8, 1, COLOR_NONE, "fmt_avimux_update_header(): fmt_avimux_update_ext() fail.");
    return w.ok ? 0 : -1;
}

}  // namespace

// Offset of the first media chunk in the plain layout. The index chunks are not counted, since
// write_plain() appends them after the data.
UW plain_header_len(const instance &in) { return 12 + 8 + hdrl_len(in) + in.info_len + plain_junk_len(in) + 12; }

// Appends the index chunks at data_end first, which settles their positions and the file length,
// then goes back to the start for the header that needs both. Returns 0, or -1 on any failure.
int write_plain(instance &in, uint64_t data_end)
{
    writer w{in.io, in.h};
    const UW head = plain_header_len(in);
    // No index chunk opens the movi list: the base is the "movi" code, and base + offset is the
    // data for every reader.
    const uint64_t movi = head - 4;
    stream_desc d[2 + FMT_MV_MISC_MAX];
    const int n = streams(in, d);
    uint64_t ix_pos[2 + FMT_MV_MISC_MAX];
    if (in.io->seek(in.h, int64_t(data_end), 0) < 0) return -1;
    log_printf_module(8, 1, COLOR_NONE, "Putting ODML_ix chunk");
    for (int i = 0; i < n; i++) {
        ix_pos[i] = data_end;
        index_chunk(w, in, d[i], movi);
        // Must advance by exactly what index_chunk() wrote, as the next ix_pos and the file length
        // come from this sum and not from the stream position.
        data_end += 32 + 8 * in.count[d[i].kind];
        // The maker box and its tables follow the sound index (or the video index of a silent
        // movie), in a JUNK chunk.
        const bool after = in.has_audio ? d[i].kind == IX_AUDIO : d[i].kind == IX_VIDEO;
        if (after && in.priv) {
            w.chunk(fcc("JUNK"), private_len(in));
            private_data(w, in);
            data_end += 8 + private_len(in);
        }
    }
    const uint64_t file_len = data_end;
    // With an extension the first RIFF ends where the second begins, so the indexes appended above
    // count towards the second one.
    const uint64_t first_end = in.ext ? head + in.ext_pos : file_len;
    w.ok = w.ok && in.io->seek(in.h, 0, 0) >= 0;
    w.chunk(fcc("RIFF"), UW(first_end - 8));
    w.code(fcc("AVI "));
    hdrl(w, in, ix_pos);
    info(w, in);
    const UW junk = plain_junk_len(in);
    // plain_junk_len() gives 0 or more than 8, so the subtraction cannot wrap.
    if (junk) w.chunk(fcc("JUNK"), junk - 8), w.zeros(junk - 8);
    w.chunk(fcc("LIST"), UW(first_end - movi));
    w.code(fcc("movi"));
    // The lengths were computed apart from the writing; a mismatch would put the movi list out of
    // step with the media, so it fails the close.
    if (w.ok && in.io->tell(in.h) != int64_t(head)) {
        log_printf_module(8, 1, COLOR_RED, "fmt_avimux_write_header(): header is %d bytes, %u expected",
                          int(in.io->tell(in.h)), unsigned(head));
        w.ok = false;
    }
    return patch_extension(w, in, head, file_len);
}

// Fills exactly total bytes at the head of the file, with the index chunks last, inside the movi
// list and ahead of the media. The caller must make total large enough for fixed_header_len(), the
// 8-byte JUNK header, in.reserve and private_len(): the differences below are unsigned and would
// wrap.
int write_header(instance &in, UW total, uint64_t file_len)
{
    writer w{in.io, in.h};
    const UW ixlen = index_chunks_len(in);
    const UW junk = total - fixed_header_len(in);
    const uint64_t movi = uint64_t(total) - ixlen - 4;   // position of the "movi" code
    stream_desc d[2 + FMT_MV_MISC_MAX];
    const int n = streams(in, d);
    uint64_t ix_pos[2 + FMT_MV_MISC_MAX];
    // Positions are worked out before anything is written, because hdrl() comes first in the file.
    // With total 65536 and 6216 bytes of indexes, movi is 59316 and the first index chunk is at
    // 59320.
    uint64_t p = movi + 4;
    for (int i = 0; i < n; i++) {
        ix_pos[i] = p;
        p += 32 + 8 * in.count[d[i].kind];
    }
    const uint64_t first_end = in.ext ? total + in.ext_pos : file_len;
    if (in.io->seek(in.h, 0, 0) < 0) {
        log_printf_module(8, 1, COLOR_NONE, "fmt_avimux_write_header(): p_sink->seek() fail.");
        return -1;
    }
    w.chunk(fcc("RIFF"), UW(first_end - 8));
    w.code(fcc("AVI "));
    hdrl(w, in, ix_pos);
    info(w, in);
    w.chunk(fcc("JUNK"), junk - 8);
    UW used = 8;
    if (in.reserve) {
        // A chunk nested in the JUNK payload; in.reserve includes its 8-byte header, so a nonzero
        // value must be at least 8.
        w.chunk(0xa974686du, in.reserve - 8), w.zeros(in.reserve - 8);
        used += in.reserve;
    }
    if (in.priv) {
        private_data(w, in);
        used += private_len(in);
    }
    // used counts the JUNK header and what was put inside it; the zeros fill the rest, so that the
    // movi list and the indexes end exactly at total.
    w.zeros(junk - used);
    w.chunk(fcc("LIST"), UW(first_end - movi));
    w.code(fcc("movi"));
    log_printf_module(8, 1, COLOR_NONE, "Putting ODML_ix chunk");
    // The base is where the media chunks begin, less the 12 bytes the entries count from the
    // "movi" code: base + offset is then the chunk's data, as every OpenDML reader takes it.
    for (int i = 0; i < n; i++) index_chunk(w, in, d[i], movi + ixlen);
    if (w.ok && in.io->tell(in.h) != int64_t(total)) {
        log_printf_module(8, 1, COLOR_RED, "fmt_avimux_write_header(): header is %d bytes, %u expected",
                          int(in.io->tell(in.h)), unsigned(total));
        w.ok = false;
    }
    return patch_extension(w, in, total, file_len);
}

}  // namespace avi
