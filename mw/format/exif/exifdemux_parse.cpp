// Parsing a JPEG, THM or MPO file. Segments are read whole into a bounded buffer and their TIFF
// structures parsed there, every offset and count checked against the segment before use.
#include "exifdemux_parse.h"

#include <stdio.h>
#include <string.h>

#include "core/byteorder.h"
#include "core/heap.h"
#include "core/heap_buf.h"
#include "mw/byteop.h"
#include "storage/ff.h"
#include "exif_tags.h"
#include "jpeg_std.h"

namespace exif {

namespace {

// Turns a JPEG, THM or MPO file into the picture records and tag facts the demuxer later copies
// from. parse_file walks the APP segments behind the file's SOI, reading the first APP1 and each
// APP2 into one shared buffer; app1 and app2 pick facts out of them through tiff and walk_ifd.
// That buffer is overwritten by the next segment, so results keep file offsets or copied values
// and hold no pointers into it. Each picture found goes through check_picture, which reads its
// markers from the file itself. Pictures that were not found are replaced by larger ones at the
// very end.
constexpr char FN[] = "fmt_exifdemux_parse";


// A bounded view of one TIFF structure. IFD and value offsets count from p[0], the byte-order
// mark; adding file_off turns one into a file position, which is what the records store.
struct tiff {
    const uint8_t *p;
    uint32_t n;
    bool le;
    uint32_t file_off;   // file offset of p[0]
    // Compares by subtraction because off + len may wrap: off 0xFFFFFFFE with len 4 would sum to 2
    // and pass.
    bool ok(uint32_t off, uint32_t len) const { return off <= n && len <= n - off; }
    // Reads 0 when the two bytes are not inside the body, so a broken offset ends as a zero value
    // and not as a read past the buffer.
    uint16_t r16(uint32_t off) const
    {
        if (!ok(off, 2)) return 0;
        return static_cast<uint16_t>(le ? rd_le16(p + off) : rd_be16(p + off));
    }
    uint32_t r32(uint32_t off) const
    {
        if (!ok(off, 4)) return 0;
        return le ? rd_le32(p + off) : rd_be32(p + off);
    }
};

// One 12-byte IFD entry as handed to the callbacks. Only when valid is set may at be used to index
// the body; field is where an in-place patch of a short value would go.
struct entry {
    uint16_t tag, type;
    uint32_t count;
    uint32_t at;     // offset of the value inside the TIFF body (checked)
    uint32_t field;  // offset of the value field
    bool valid;
};

// The entries of the IFD at off: calls fn for each one whose value lies inside the body; the next
// IFD's offset, 0 for none or a broken IFD.
template <typename Fn> uint32_t walk_ifd(const tiff &t, uint32_t off, Fn fn)
{
    // The TIFF header fills bytes 0 to 7, so a smaller offset can't be an IFD; this also makes 0
    // mean "no IFD".
    if (off < 8 || !t.ok(off, 2)) return 0;
    const uint32_t n = t.r16(off);
    // The whole table and its next-offset word are checked at once, 12 * n + 4 bytes, so the entry
    // reads below stay inside the body.
    if (!t.ok(off + 2, n * 12 + 4)) return 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t e = off + 2 + 12 * i;
        entry x{t.r16(e), t.r16(e + 2), t.r32(e + 4), 0, e + 8, false};
        const uint32_t ts = type_size(static_cast<uint8_t>(x.type));
        // The product needs 64 bits: count 0x20000001 of an 8-byte type would wrap to 8 in 32 bits
        // and look harmless. An unknown type has size 0 and leaves the entry invalid.
        const uint64_t bytes = static_cast<uint64_t>(x.count) * (ts ? ts : 1);
        if (ts && bytes <= 0xFFFF) {
            // Up to 4 bytes sit in the value field itself, more lie at the offset it holds. One
            // SHORT (2 bytes) is read at e + 8; three RATIONALs (24 bytes) are read where the
            // field points.
            x.at = bytes <= 4 ? e + 8 : t.r32(e + 8);
            x.valid = t.ok(x.at, static_cast<uint32_t>(bytes));
        }
        // Entries that failed the check are passed on too, with valid false, so a callback has to
        // test valid before it touches the value.
        fn(x);
    }
    return t.r32(off + 2 + 12 * n);
}

// Anything that is not a SHORT is read as 32 bits, since writers may store the same tag as SHORT
// or LONG. In big-endian files a SHORT read as 32 bits would land in the upper half.
uint32_t u16v(const tiff &t, const entry &e) { return e.type == TIFF_SHORT ? t.r16(e.at) : t.r32(e.at); }
// Takes the first numerator and denominator only; out is left as it was for an invalid entry or
// another type, so callers preset it.
void rational(const tiff &t, const entry &e, uint32_t out[2])
{
    if (!e.valid || (e.type != TIFF_RATIONAL && e.type != TIFF_SRATIONAL)) return;
    out[0] = t.r32(e.at);
    out[1] = t.r32(e.at + 4);
}

// A fact of the picture information as the demuxer reads it back.
void read_fact(const tiff &t, const entry &e, const pic_fact &pf, exif_pic_info &pi)
{
    uint8_t *b = reinterpret_cast<uint8_t *>(&pi) + pf.field;
    const uint16_t v = static_cast<uint16_t>(u16v(t, e));
    uint32_t r[2] = {};
    switch (pf.kind) {
    case fact::RATIONAL:
        if (!(e.type == TIFF_RATIONAL || e.type == TIFF_SRATIONAL)) return;
        rational(t, e, r);
        memcpy(b, r, 8);
        return;
    case fact::SRATIONAL16: {
        rational(t, e, r);
        // Keeps the low 16 bits of each half with their sign: -1/3 arrives as 0xFFFFFFFF and 3 and
        // is stored as -1 and 3.
        const int16_t sr[2] = {static_cast<int16_t>(r[0]), static_cast<int16_t>(r[1])};
        memcpy(b, sr, 4);
        return;
    }
    case fact::SHORT16: case fact::ISO: case fact::FLASH: memcpy(b, &v, 2); return;
    case fact::SHORT32: {
        const uint32_t w = v;
        memcpy(b, &w, 4);
        return;
    }
    case fact::SHORT8: *b = static_cast<uint8_t>(v); return;
    case fact::BYTE16: {
        const uint16_t w = t.p[e.at];
        memcpy(b, &w, 2);
        return;
    }
    case fact::BYTES4: if (e.count == 4) memcpy(b, t.p + e.at, 4); return;
    case fact::NONE: return;
    }
}

// Tags known to the fact table go through read_fact; dates and the maker note need their own
// handling in the switch, which runs for each valid entry as well.
void read_exif_ifd(const tiff &t, uint32_t off, exif_image_info &im)
{
    exif_pic_info &pi = im.info;
    walk_ifd(t, off, [&](const entry &e) {
        if (!e.valid) return;
        if (const pic_fact *pf = fact_of(e.tag); pf && pf->kind != fact::NONE) {
            read_fact(t, e, *pf, pi);
        } else if (e.tag == 0xA40B) {
            pi.device_setting_len = e.count;
            // Only the length and file position are kept, as the segment buffer is reused after
            // this.
            im.device_setting_pos = t.file_off + e.at;
        }
        switch (e.tag) {
        case 0x9003:
        case 0x9004: {
            // an ASCII date of 19 characters and its NUL; a shorter or odd entry is not kept
            const int i = e.tag == 0x9003 ? EXIF_DATE_ORIGINAL : EXIF_DATE_DIGITIZED;
            if (e.type == 2 && e.count == 20) {
                memcpy(im.date_entry[i], t.p + e.at, 19);
                im.date_entry[i][19] = 0;
                im.date_tag[i] = e.tag;
            }
            break;
        }
        case 0x927C: {
            // The maker note may end in a 64-byte tail: a big-endian length of 64, "ZELV", three
            // big-endian words at byte 8, and 0, 1 as the last two bytes. The caller's part is
            // what precedes it, so a count of 164 gives 100.
            im.makernote_pos = t.file_off + e.at;
            im.maker_caller_len = e.count > 64 ? e.count - 64 : 0;
            // Wraps for a count below 64; the count test comes first in the condition, so the
            // wrapped value is not used as an index.
            const uint32_t tail = e.at + e.count - 64;
            if (e.count >= 64 && t.p[e.at + e.count - 2] == 0 && t.p[e.at + e.count - 1] == 1 &&
                rd_be32(t.p + tail) == 64 && memcmp(t.p + tail + 4, "ZELV", 4) == 0) {
                for (int i = 0; i < 3; i++) im.maker_words[i] = rd_be32(t.p + tail + 8 + 4 * i);
                im.maker_found = 1;
            }
            break;
        }
        }
        // Set from inside the callback, so an IFD without one valid entry does not count as
        // picture information.
        im.pic_info_found = 1;
    });
}

// A DHT body holding only standard tables: all four (any order), or one of them; another class/id
// byte is compared as the luminance DC table.
void read_gps_ifd(const tiff &t, uint32_t off, exif_gps_info &g)
{
    // The three helpers stop at both the field's size and the entry's count, so a short entry
    // leaves the remaining elements unchanged.
    walk_ifd(t, off, [&](const entry &e) {
        if (!e.valid) return;
        auto chars = [&](char out[2]) {
            for (uint32_t i = 0; i < 2 && i < e.count; i++) out[i] = static_cast<char>(t.p[e.at + i]);
        };
        // n counts rationals and each is two words: a latitude passes n = 3 and fills up to 6
        // words, numerator before denominator.
        auto rationals = [&](uint32_t *out, uint32_t n) {
            if (e.type != TIFF_RATIONAL) return;
            for (uint32_t i = 0; i < 2 * n && i < 2 * e.count; i++) out[i] = t.r32(e.at + 4 * i);
        };
        auto text = [&](uint32_t *off_out, uint32_t *count_out) {
            *off_out = t.file_off + e.at;
            *count_out = e.count;
        };
        switch (e.tag) {
        // Four separate bytes, not a number, so they are read in big-endian order whatever the
        // file's byte order.
        case 0x00: if (e.count == 4) g.version = rd_be32(t.p + e.at); break;
        case 0x01: chars(g.lat_ref); break;
        case 0x02: rationals(g.lat, 3); break;
        case 0x03: chars(g.lon_ref); break;
        case 0x04: rationals(g.lon, 3); break;
        case 0x05: g.alt_ref = t.p[e.at]; break;
        case 0x06: rationals(g.alt, 1); break;
        case 0x07: rationals(g.time, 3); break;
        case 0x08: text(&g.satellites_off, &g.satellites_count); break;
        case 0x09: chars(g.status); break;
        case 0x0A: chars(g.measure_mode); break;
        case 0x0B: rationals(g.dop, 1); break;
        case 0x0C: chars(g.speed_ref); break;
        case 0x0D: rationals(g.speed, 1); break;
        case 0x0E: chars(g.track_ref); break;
        case 0x0F: rationals(g.track, 1); break;
        case 0x10: chars(g.img_dir_ref); break;
        case 0x11: rationals(g.img_dir, 1); break;
        case 0x12: text(&g.map_datum_off, &g.map_datum_count); break;
        case 0x13: chars(g.dest_lat_ref); break;
        case 0x14: rationals(g.dest_lat, 3); break;
        case 0x15: chars(g.dest_lon_ref); break;
        case 0x16: rationals(g.dest_lon, 3); break;
        case 0x17: chars(g.dest_bearing_ref); break;
        case 0x18: rationals(g.dest_bearing, 1); break;
        case 0x19: chars(g.dest_dist_ref); break;
        case 0x1A: rationals(g.dest_dist, 1); break;
        case 0x1B: text(&g.method_off, &g.method_count); break;
        case 0x1C: text(&g.area_off, &g.area_count); break;
        case 0x1D:
            for (uint32_t i = 0; i < 11 && i < e.count; i++) g.date[i] = static_cast<char>(t.p[e.at + i]);
            g.date[11] = 0;
            break;
        case 0x1E: g.differential = static_cast<uint16_t>(u16v(t, e)); break;
        }
    });
}

bool is_std_dht(const uint8_t *d, uint32_t len)
{
    // A table takes 17 bytes (class/id and 16 counts) plus its symbols: 17 + 12 = 0x1D for DC, 17
    // + 162 = 0xB3 for AC, and two of each make 0x1A0. Other lengths are refused before any
    // comparison.
    if (len != 0x1A0 && len != 0x1D && len != 0xB3) return false;
    for (uint32_t p = 0; p < len;) {
        int t = k3_index(d[p]);
        if (t < 0) t = 0;
        const uint32_t n = 17u + static_cast<uint32_t>(k3_symbols(t));
        // The size test must come first, because it keeps both comparisons inside the body.
        if (p + n > len || memcmp(d + p + 1, k3_bits[t], 16) != 0 ||
            memcmp(d + p + 17, k3_vals[t], static_cast<size_t>(k3_symbols(t))) != 0)
            return false;
        p += n;
    }
    return true;
}

}  // namespace

// Seeks before each read, so callers may mix positions freely. A range outside the file just
// returns false; io_error is raised only when the stream itself fails, which lets the demuxer
// parse again later and not treat the file as bad.
bool file_in::at(uint64_t off, uint32_t n, void *buf)
{
    if (off > len || n > len - off) return false;
    if (io->seek(h, static_cast<int64_t>(off), 0) < 0 || io->read(h, n, buf) != static_cast<int>(n)) {
        io_error = true;
        return false;
    }
    return true;
}

// Walks the markers from off, the byte after the SOI, up to SOS, without reading entropy data. The
// caller sets r.size beforehand; it survives the reset, the rest is filled anew. On failure the
// record may be partly filled, but found stays unset.
bool check_picture(file_in &in, uint32_t off, uint64_t limit, exif_pic_rec &r)
{
    const uint32_t offset = off, size = r.size;
    r = exif_pic_rec{};
    r.offset = offset;
    r.size = size;
    r.std_tables = 0;
    if (limit > in.len) limit = in.len;
    uint64_t p = off;
    // Bounds the walk, fill bytes included, so a long run of 0xFF can't keep it reading.
    for (int guard = 0; guard < 4096; guard++) {
        uint8_t mk[4];
        if (p + 4 > limit || !in.at(p, 4, mk) || mk[0] != 0xFF) return false;
        if (mk[1] == 0xFF) {   // fill byte
            p++;
            continue;
        }
        const uint8_t m = mk[1];
        const uint16_t len = rd_be16(mk + 2);
        // Refuses the SOF types that can't be handled, an EOI before the scan, and segments
        // reaching past the limit. 0xC4, the DHT, lies below this range and is taken further down.
        if ((m >= 0xC5 && m <= 0xCF) || m == 0xD9 || len < 2 || p + 2 + len > limit) return false;
        // Positions count from the SOI, so the first marker is at 2. They remain right when the
        // picture is copied elsewhere, as facts_of only adds a base.
        const uint32_t pos = static_cast<uint32_t>(p - offset + 2);   // from the picture's SOI
        if (m == 0xDB) {
            if (r.ndqt == 3) return false;
            r.dqt_pos[r.ndqt] = pos;
            r.dqt_len[r.ndqt++] = len;
        } else if (m == 0xC4) {
            if (r.ndht == 4) return false;
            r.dht_pos[r.ndht] = pos;
            r.dht_len[r.ndht++] = len;
            uint8_t d[0x1A0];
            // One table set that is not standard marks the whole picture with -1, and the
            // demuxer's copy then re-codes it. The picture is still accepted.
            if (len - 2u > sizeof d || !in.at(p + 4, len - 2u, d) || !is_std_dht(d, len - 2u)) r.std_tables = -1;
        } else if (m >= 0xC0 && m <= 0xC3) {
            uint8_t s[5];
            if (len < 8 || !in.at(p + 4, 5, s)) return false;
            r.sof_pos = pos;
            r.sof_len = len;
            r.sof_marker = m;
            r.height = rd_be16(s + 1);
            r.width = rd_be16(s + 3);
        } else if (m == 0xDD) {
            r.dri_pos = pos;
            r.dri_len = len;
        } else if (m == 0xDA) {
            r.sos_pos = pos;
            r.sos_len = len;
            // A scan without a frame header before it gives no dimensions, so the picture is not
            // counted as found.
            r.found = r.sof_len != 0;
            return r.found;
        }
        p += 2 + len;
    }
    return false;
}

// Shifts the SOI-relative positions by base, the place of the SOI in the target buffer; the
// demuxer's copy passes 0 as its picture starts the buffer.
void facts_of(const exif_pic_rec &r, uint32_t base, jpeg_marker_facts &f)
{
    f = jpeg_marker_facts{};
    for (int i = 0; i < r.ndqt; i++) f.dqt_pos[i] = r.dqt_pos[i] + base, f.dqt_len[i] = r.dqt_len[i];
    for (int i = 0; i < r.ndht; i++) f.dht_pos[i] = r.dht_pos[i] + base, f.dht_len[i] = r.dht_len[i];
    f.ndqt = r.ndqt;
    f.ndht = r.ndht;
    f.sof_pos = r.sof_pos + base;
    f.sof_len = r.sof_len;
    f.sos_pos = r.sos_pos + base;
    f.sos_len = r.sos_len;
    // Left at zero without a restart interval; adding the base anyway would give a position to a
    // segment that does not exist.
    if (r.dri_len) f.dri_pos = r.dri_pos + base, f.dri_len = r.dri_len;
}

namespace {

// Room for the largest JPEG segment (its 16-bit length bounds it).
constexpr UW SEG_BYTES = 65536;

// Unpacks the FAT stamp into the EXIF date form. Date 0x5A21 gives 1980 + 45, month 1, day 1; time
// 0x6000 gives 12:00:00, so "2025:01:01 12:00:00". Seconds are stored halved. out is an empty
// string when the file can't be queried.
void date_from_fat(const char *name, char out[20])
{
    ff_stat st{};
    memset(out, 0, 20);
    if (!name || ff_fstat(name, &st) != 0) return;
    char b[40];
    snprintf(b, sizeof b, "%.4d:%.2d:%.2d %.2d:%.2d:%.2d", 1980 + (st.date >> 9), (st.date >> 5) & 15, st.date & 31,
             st.time >> 11, (st.time >> 5) & 63, 2 * (st.time & 31));
    memcpy(out, b, 19);
}

// Returns -1 only for a body too short or without a byte-order mark. A missing IFD1 or thumbnail
// is logged and returns 0, since the main picture can still be used.
int app1(file_in &in, const uint8_t *d, uint32_t n, uint32_t file_off, exif_image_info &im, const char *name)
{
    if (n < 14 || memcmp(d, "Exif", 5) != 0) unexpected(FN, n, __LINE__);   // only logged
    if (n < 14) return -1;
    // The TIFF body starts behind the 6 bytes of "Exif" and its two NULs; file_off moves by the
    // same 6 so that recorded positions stay true.
    tiff t{d + 6, n - 6, false, file_off + 6};
    if (d[6] == 'I' && d[7] == 'I') t.le = true;
    else if (!(d[6] == 'M' && d[7] == 'M')) return fail_line(FN, __LINE__), -1;
    im.tiff_le = t.le;
    uint32_t exif_off = 0, gps_off = 0;
    bool dated = false;
    // The sub-IFD offsets are only noted here and followed after the walk.
    const uint32_t next = walk_ifd(t, t.r32(4), [&](const entry &e) {
        if (!e.valid) return;
        switch (e.tag) {
        case 0x010F: im.make_count = e.count; im.make_offset = t.file_off + e.at; break;
        case 0x0110: im.model_count = e.count; im.model_offset = t.file_off + e.at; break;
        case 0x0112:
            im.orientation = static_cast<uint16_t>(u16v(t, e));
            im.orientation_pos = t.file_off + e.field;
            break;
        case 0x0132:
            if (e.count >= 19) {
                memcpy(im.date_text, t.p + e.at, 19);
                im.date_text[19] = 0;
                dated = true;
            }
            break;
        case 0x8769: exif_off = t.r32(e.at); break;
        case 0x8825: gps_off = t.r32(e.at); break;
        }
    });
    // The file system's date stands in only when IFD0 has no usable DateTime and the caller gave a
    // name.
    if (!dated && name) date_from_fat(name, im.date_text);
    if (exif_off) {
        im.exif_ifd_pos = t.file_off + exif_off;
        read_exif_ifd(t, exif_off, im);
    }
    if (gps_off && t.ok(gps_off, 2)) {
        im.gps_ifd_pos = t.file_off + gps_off;
        im.gps_found = 1;
        read_gps_ifd(t, gps_off, im.gps);
    }
    if (next <= 8 || !t.ok(next, 2)) {
        unexpected(FN, static_cast<int>(next), __LINE__);   // no IFD1
        return 0;
    }
    uint32_t toff = 0, tlen = 0;
    walk_ifd(t, next, [&](const entry &e) {
        if (!e.valid) return;
        if (e.tag == 0x0201) toff = t.r32(e.at);
        if (e.tag == 0x0202) tlen = t.r32(e.at);
        if (e.tag == 0x0112) {
            im.ifd1_orientation = static_cast<uint16_t>(u16v(t, e));
            im.ifd1_orientation_pos = t.file_off + e.field;
            im.has_ifd1_orient = 1;
        }
    });
    im.has_ifd1 = 1;
    // the thumbnail lies inside the segment and begins with its SOI
    if (tlen > 2 && t.ok(toff, tlen) && t.p[toff] == 0xFF && t.p[toff + 1] == 0xD8) {
        // Must be set before check_picture, which carries the size over. The walk starts 2 bytes
        // in, behind the SOI, and ends with the thumbnail's last byte.
        im.thumb.size = tlen;
        if (check_picture(in, t.file_off + toff + 2, t.file_off + toff + tlen, im.thumb)) return 0;
    }
    // An emptied record makes parse_file put the main picture in its place.
    im.thumb = exif_pic_rec{};
    unexpected(FN, static_cast<int>(toff), __LINE__);
    return 0;
}

// The thumbnail and the picture information of a further MPO picture from its own APP1, the
// first one among the APP segments behind its SOI at `at` (a JFIF APP0 may stand before it).
void further_app1(file_in &in, uint64_t at, exif_pic_rec &thumb, exif_pic_info &info, uint8_t &info_found)
{
    uint8_t mk[4];
    uint64_t p = at + 2;
    for (int seg = 0; seg < 16; seg++) {
        if (!in.at(p, 4, mk) || mk[0] != 0xFF || (mk[1] & 0xF0) != 0xE0) return;
        if (mk[1] == 0xE1) break;
        p += 2u + rd_be16(mk + 2);
    }
    if (mk[1] != 0xE1) return;
    const uint32_t n = rd_be16(mk + 2);
    heap_buf b;
    // The length includes its own two bytes, so 16 leaves the 14 that app1 needs.
    if (n < 16 || !b.get(SEG_BYTES) || !in.at(p + 4, n - 2, b.p)) return;
    // app1 fills a whole image record, so it works on a scratch one; the first picture's tags and
    // thumbnail stay untouched. The null name keeps the file's date from being looked up.
    exif_image_info tmp{};
    if (app1(in, b.p, n - 2, static_cast<uint32_t>(p + 4), tmp, nullptr) < 0) return;
    if (tmp.thumb.found) thumb = tmp.thumb;
    if (tmp.pic_info_found) info = tmp.info, info_found = 1;
}

// Gives the type's place in the list counted from 1, such as 4 for 0x020002, and 0 for a type not
// listed.
uint32_t mp_code(uint32_t type)
{
    static const uint32_t codes[6] = {0x010001, 0x010002, 0x020001, 0x020002, 0x020003, 0x030000};
    for (uint32_t i = 0; i < 6; i++)
        if (codes[i] == type) return i + 1;
    return 0;
}

void mpf(file_in &in, const uint8_t *d, uint32_t n, uint32_t file_off, exif_image_info &im)
{
    if (n < 16) return;
    // The TIFF header follows the 4-byte "MPF" identifier, and the picture offsets below count
    // from it, not from the file's start.
    tiff t{d + 4, n - 4, d[4] == 'I', file_off + 4};
    if (!(d[4] == d[5] && (d[4] == 'I' || d[4] == 'M'))) return;
    uint32_t count = 0, eoff = 0, elen = 0;
    walk_ifd(t, t.r32(4), [&](const entry &e) {
        if (!e.valid) return;
        if (e.tag == 0xB001) count = t.r32(e.at);
        if (e.tag == 0xB002) eoff = e.at, elen = e.count;
    });
    if (im.mpo) return;   // the first picture's index counts
    im.mpo = 1;
    im.mp_count = count;
    int scr = 0, further = 0;
    // Each entry takes 16 bytes and must lie whole inside the value: 48 bytes allow three pictures
    // whatever count claims. At most four are looked at.
    for (uint32_t i = 0; i < count && i < 4 && (i + 1) * 16 <= elen; i++) {
        const uint32_t e = eoff + 16 * i;
        const uint32_t attr = t.r32(e), size = t.r32(e + 4), off = t.r32(e + 8);
        const uint32_t type = attr & 0xFFFFFF;
        im.mp_type[i] = mp_code(type);
        im.mp_size[i] = size;
        im.mp_offset[i] = off;
        // Entry 0 is the picture this file begins with, which parse_file checks itself; only its
        // size and type are used here.
        if (i == 0) {
            im.mp_first_size = size;
            im.mpo_disparity = type == 0x020002 || type == 0x020003;
            continue;
        }
        const uint64_t at = static_cast<uint64_t>(t.file_off) + off;   // the picture's SOI
        uint8_t soi[2];
        // A picture that is cut off or has no SOI is passed over, while its type, size and offset
        // above remain recorded.
        if (size < 4 || at + size > in.len || !in.at(at, 2, soi) || soi[0] != 0xFF || soi[1] != 0xD8) continue;
        exif_pic_rec r{};
        r.size = size;
        if (!check_picture(in, static_cast<uint32_t>(at + 2), at + size, r)) continue;
        if (type == 0x010001 || type == 0x010002) {
            if (scr == 0 && !im.scr.found) {
                im.scr = r;
                // Storage 2 is a screennail lying in one run in the file, so the demuxer copies it
                // like any picture and does not gather it from APP2 segments.
                im.scr_storage = 2;
                im.scr_offset = r.offset;
                im.scr_acc_size = size;
            } else if (scr - 1 < 2) {
                im.mpo_scr[scr - 1 < 0 ? 0 : scr - 1] = r;
            }
            scr++;
        } else if ((type == 0x030000 || (type >= 0x020001 && type <= 0x020003)) && !(attr & (1u << 29)) && further < 2) {
            // The thumbnail and information go to the same index as the picture, so further may
            // only advance afterwards.
            further_app1(in, at, im.mpo_thumb[further], im.mpo_info[further], im.mpo_info_found[further]);
            im.mpo_main[further++] = r;
        }
    }
}

// Tells apart an MPO index, FlashPix stream data and a bare JPEG split over segments. first is
// true for the file's first APP2 of whatever content; a bare JPEG can only begin there.
void app2(file_in &in, const uint8_t *d, uint32_t n, uint32_t file_off, uint32_t seg_len, exif_image_info &im, bool first)
{
    if (n >= 4 && memcmp(d, "MPF", 4) == 0) return mpf(in, d, n, file_off, im);
    if (n >= 6 && memcmp(d, "FPXR", 5) == 0) {
        if (n < 13 || d[6] != 2) return;
        const uint16_t index = rd_be16(d + 7);
        const uint32_t off = rd_be32(d + 9);
        if (index != 1) return;
        // Stream offset 0 opens the stream: 13 bytes of segment header and 168 of stream header
        // put the SOI at byte 181. The picture's headers up to SOS have to fit in this segment, as
        // check_picture ends with it.
        if (off == 0 && !im.scr_storage && n >= 13 + 168 + 4 && d[181] == 0xFF && d[182] == 0xD8) {
            exif_pic_rec r{};
            r.size = n - 181;
            if (check_picture(in, file_off + 183, file_off + n, r)) {
                im.scr = r;
                im.scr_storage = 3;
                im.scr_offset = file_off + 183;
                im.scr_acc_size = n - 181;
            }
        } else if (im.scr_storage == 3 && off) {
            // seg_len counts its own 2 bytes and the 13 of the header, so 15 come off. The
            // demuxer's read_pieces skips the same bytes when it joins the data.
            im.scr_acc_size += seg_len - 15;
        }
        return;
    }
    if (first && n >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
        exif_pic_rec r{};
        r.size = n;
        if (check_picture(in, file_off + 2, file_off + n, r)) {
            im.scr = r;
            im.scr_storage = 1;
            im.scr_offset = file_off + 2;
            im.scr_acc_size = n;
        }
        return;
    }
    if (!first && im.scr_storage == 1) {
        // A continuing piece has no header of its own; only the 2 length bytes are taken off.
        im.scr_acc_size += seg_len - 2;
        return;
    }
    if (first) unexpected("fmt_exifdemux_app2_parse", n ? d[0] : -1, __LINE__);
}

}  // namespace

// Clears the earlier findings but carries over what the caller owns: the destination buffer
// pointers, the stop request and the APP markers to look for. Returns 0 once the main picture
// checks out, -1 otherwise.
int parse_file(file_in &in, fmt_media_ctx *m)
{
    exif_image_info &im = *exif_info_of(m);
    const exif_image_info keep = im;
    im = exif_image_info{};
    for (int i = 0; i < 2; i++) {   // the caller's preset APP segment entries
        im.app_marker[i] = keep.app_marker[i];
        // Means "not present", since 0 would be a possible file position.
        im.app_offset[i] = -1;
    }
    im.dst_start = keep.dst_start;
    im.dst_end = keep.dst_end;
    im.dst_wp = keep.dst_wp;
    im.stop = keep.stop;
    uint8_t soi[2];
    if (!in.at(0, 2, soi) || soi[0] != 0xFF || soi[1] != 0xD8) return fail_line(FN, __LINE__), -1;
    heap_buf sb;
    if (!sb.get(SEG_BYTES)) return fail_line(FN, __LINE__), -1;
    bool seen_app1 = false, seen_app2 = false;
    uint64_t p = 2;
    while (true) {
        uint8_t mk[4];
        if (!in.at(p, 4, mk) || mk[0] != 0xFF) return fail_line(FN, __LINE__), -1;
        const uint8_t mark = mk[1];
        const uint16_t len = rd_be16(mk + 2);
        if (len < 2 || len >= in.len || p + 2 + len > in.len) return fail_line(FN, __LINE__), -1;
        // Any marker outside APP0 to APP15 ends the walk, and p then is where the main picture is
        // taken to begin.
        if (mark < 0xE0 || mark > 0xEF) break;   // the main picture's first marker
        const uint32_t data_off = static_cast<uint32_t>(p + 4), n = len - 2u;
        for (int i = 0; i < 2; i++)
            if (im.app_marker[i] == (0xFF00u | mark)) {
                if (im.app_offset[i] < 0) im.app_offset[i] = static_cast<int32_t>(p);
                // APP2 data may span several segments, so their sizes add up, marker included; for
                // other markers the first segment's size stays.
                if (mark == 0xE2 || im.app_size[i] == 0) im.app_size[i] += 2u + len;
            }
        // Only the first APP1 is parsed; later ones are stepped over.
        if (mark == 0xE1 && !seen_app1) {
            seen_app1 = true;
            if (!in.at(data_off, n, sb.p) || app1(in, sb.p, n, data_off, im, m->name) < 0) return fail_line(FN, __LINE__), -1;
        } else if (mark == 0xE2) {
            if (!in.at(data_off, n, sb.p)) return fail_line(FN, __LINE__), -1;
            app2(in, sb.p, n, data_off, len, im, !seen_app2);
            seen_app2 = true;
        } else if (mark == 0xED) {
            im.app13_offset = static_cast<uint32_t>(p);
            im.app13_size = 2u + len;
        }
        p += 2 + len;
    }
    const uint32_t off = static_cast<uint32_t>(p);
    // The main picture is treated as if an SOI stood right before this marker, hence the + 2: a
    // file of 1,000,000 bytes with off 20,000 gives 980,002. The demuxer writes those two bytes
    // itself.
    im.main.size = static_cast<uint32_t>(in.len - off + 2);
    // In an MPO the file goes on with further pictures, so the index's size for the first one,
    // counted from the file's start, sets the end instead.
    if (im.mpo && im.mp_first_size > off && im.mp_first_size <= in.len) im.main.size = im.mp_first_size - off + 2;
    if (!check_picture(in, off, off + im.main.size - 2, im.main)) return fail_line(FN, __LINE__), -1;
    // Fallbacks come last, when all records are final. A request for a missing thumbnail or
    // screennail then yields the full picture, and a further MPO picture that was not found leaves
    // its slots unfound.
    if (!im.thumb.found) im.thumb = im.main;
    if (!im.scr.found) im.scr = im.main;
    for (int i = 0; i < 2; i++) {
        if (!im.mpo_thumb[i].found) im.mpo_thumb[i] = im.mpo_main[i];
        if (!im.mpo_scr[i].found) im.mpo_scr[i] = im.mpo_main[i];
    }
    return 0;
}


}  // namespace exif
