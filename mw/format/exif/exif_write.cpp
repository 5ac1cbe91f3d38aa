// The IFD writer of the EXIF muxer: each entry that is on, in table order, with its value taken
// from the muxer's facts (state 1 with a muxer source), or from what was set for it.
#include "exif_write.h"

#include <string.h>

#include "core/byteorder.h"
#include "mw/byteop.h"
#include "exifmux_ctrl.h"

namespace exif {

// With no buffer (p null) only pos moves, which is how sizes are measured. A null src stands for
// zeros. A block that does not fit is dropped whole: overflow is set and pos stays where it was.
void wbuf::bytes(const void *src, uint32_t n)
{
    if (pos + n > size && p) {
        overflow = true;
        return;
    }
    if (p && n) {
        if (src) memcpy(p + pos, src, n);
        else memset(p + pos, 0, n);
    }
    pos += n;
}
void wbuf::zeros(uint32_t n) { bytes(nullptr, n); }
// Big-endian whatever le says; u16 and u32 choose between this form and the little-endian one.
void wbuf::m16(uint16_t v)
{
    uint8_t b[2];
    wr_be16(b, v);
    bytes(b, 2);
}
void wbuf::m32(uint32_t v)
{
    uint8_t b[4];
    wr_be32(b, v);
    bytes(b, 4);
}
void wbuf::u16(uint16_t v)
{
    // 0x0112 goes out as 01 12 here, and as 12 01 when le is set.
    if (!le) return m16(v);
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    bytes(b, 2);
}
void wbuf::u32(uint32_t v)
{
    if (!le) return m32(v);
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    bytes(b, 4);
}
// Fills in a value at a position already passed, without moving pos. It is big-endian regardless
// of le, and does nothing without a buffer or beyond its end.
void wbuf::at16(uint32_t at, uint16_t v)
{
    if (p && at + 2 <= size) wr_be16(p + at, v);
}

namespace {

// A 24-character text padded with blanks to 23 characters and a NUL.
void padded_text(wbuf &o, const char *text, uint32_t count)
{
    char b[32];
    memset(b, ' ', sizeof b);
    // The NUL of text is not copied, so blanks follow it directly. A 9-character text with count
    // 24 gets 14 blanks and the NUL. Text must be shorter than count, and count at most 32.
    memcpy(b, text, strlen(text));
    b[count - 1] = 0;
    o.bytes(b, count);
}

void fixed_text(wbuf &o, const char *text, uint32_t count)
{
    char b[64] = {};
    const size_t n = strlen(text);
    // Longer text is cut to count - 1 characters and shorter text is filled with zeros, so a NUL
    // always ends it. This needs a count from 1 to 64.
    memcpy(b, text, n < count - 1 ? n : count - 1);
    o.bytes(b, count);
}

void rational(wbuf &o, uint32_t n, uint32_t d)
{
    o.u32(n);
    o.u32(d);
}

void print_im(wbuf &o)
{
    // The block has 16 bytes of header, three 6-byte entries and 6 zero bytes, 40 in all. The last
    // entry refers to those zeros, which start at 16 + 18 = 34 bytes from here, hence at + 30 + 4.
    const uint32_t at = o.pos;
    o.bytes("PrintIM", 8);
    o.bytes("0300", 4);
    o.u16(0);
    o.u16(3);
    o.u16(1);
    o.u32(0x00220022);
    o.u16(10);
    o.u32(0);
    o.u16(11);
    o.u32(at + 30 + 4);
    o.zeros(6);
}

void maker_note(wbuf &o, const exif_tag_entry &e, const mux_file &f)
{
    // The count covers the caller's part plus a fixed tail of 64 bytes. A count of 84 leaves 20
    // for the caller: its data, or without data the inline value and 16 zeros.
    const uint32_t caller = e.count > 64 ? e.count - 64 : 0;
    if (caller == 4 || (caller && !e.data)) {
        o.u32(e.value);
        o.zeros(caller > 4 ? caller - 4 : 0);
    } else if (caller) {
        o.bytes(e.data, caller);
    }
    // The zeros keep the tail at 64 bytes, so the count holds in both cases. The filled tail adds
    // up the same way: 4 + 4 + 12 + 42 + 2.
    if (f.companion || ctrl.companion_jpeg) return o.zeros(64);
    o.u32(64);
    o.bytes("ZELV", 4);
    for (int i = 0; i < 3; i++) o.u32(f.s ? f.s->maker_words[i] : 0);
    o.zeros(42);
    o.u8(ctrl.maker_version[0]);
    o.u8(ctrl.maker_version[1]);
}

// What was set for an entry (or its table value), by type.
void stored(wbuf &o, const exif_tag_entry &e)
{
    const uint32_t ts = type_size(e.type);
    const uint32_t n = e.count * ts;
    if (n <= 4) {
        switch (e.type) {
        case TIFF_SHORT:
            // Two SHORTs share the inline value with the first in the upper half: 0x00020003 is
            // written as 2, then 3.
            if (e.count == 2) o.u16(static_cast<uint16_t>(e.value >> 16));
            o.u16(static_cast<uint16_t>(e.value));
            break;
        case TIFF_LONG: case TIFF_SLONG: o.u32(e.value); break;
        default: {
            uint8_t b[4];
            wr_be32(b, e.value);
            o.bytes(b, n);
        }
        }
        return;
    }
    // A value too large to stand inline and without a buffer becomes zeros of full length, so the
    // layout does not depend on whether it was set.
    if (!e.data) return o.zeros(n);
    for (uint32_t i = 0; i < e.count; i++) {
        // Each value is loaded in the CPU's byte order and written in the file's. A rational is
        // handled as two separate 32-bit words; swapping it as one 8-byte unit would exchange
        // numerator and denominator.
        const uint8_t *d = e.data + i * ts;
        uint16_t v16;
        uint32_t v32[2];
        switch (e.type) {
        case TIFF_SHORT: memcpy(&v16, d, 2); o.u16(v16); break;
        case TIFF_LONG: case TIFF_SLONG: memcpy(v32, d, 4); o.u32(v32[0]); break;
        case TIFF_RATIONAL: case TIFF_SRATIONAL: memcpy(v32, d, 8); o.u32(v32[0]); o.u32(v32[1]); break;
        default: o.bytes(d, 1);
        }
    }
}

uint32_t iso_of(const mux_file &f)
{
    // Used for both 0x8827 and 0x8833, so the two tags agree when rounding is on.
    const uint32_t iso = f.s ? f.s->info.iso : 0;
    return ctrl.iso_rounding ? iso_round(iso) : iso;
}

// A fact of the picture information as the muxer writes it, in the entry's type.
void write_fact(wbuf &o, const pic_fact &pf, const exif_pic_info &pi, const mux_file &f)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&pi) + pf.field;
    uint32_t w[2];
    uint16_t h;
    int16_t sh[2];
    switch (pf.kind) {
    case fact::RATIONAL: memcpy(w, b, 8); rational(o, w[0], w[1]); return;
    case fact::SRATIONAL16:
        memcpy(sh, b, 4);
        // The step through int32_t extends the sign: -3 becomes 0xFFFFFFFD, where a plain widening
        // of its 16 bits would give 65533.
        rational(o, static_cast<uint32_t>(static_cast<int32_t>(sh[0])), static_cast<uint32_t>(static_cast<int32_t>(sh[1])));
        return;
    // The two zeros fill the rest of the entry's four-byte value field; put_ifd then sets the
    // length back to the count.
    case fact::SHORT16: memcpy(&h, b, 2); o.u16(h); o.zeros(2); return;
    case fact::SHORT32: memcpy(w, b, 4); o.u16(static_cast<uint16_t>(w[0])); o.zeros(2); return;
    case fact::SHORT8: o.u16(*b); o.zeros(2); return;
    case fact::BYTE16: memcpy(&h, b, 2); o.u8(static_cast<uint8_t>(h)); o.zeros(3); return;
    case fact::BYTES4: o.bytes(b, 4); return;
    case fact::ISO: o.u16(static_cast<uint16_t>(iso_of(f))); o.zeros(2); return;
    // The mask keeps the lowest three bits, so 0x19 is written as 1.
    case fact::FLASH: memcpy(&h, b, 2); o.u16(ctrl.flash_mask ? h & 7 : h); o.zeros(2); return;
    case fact::NONE: return;
    }
}

// The muxer's value of an entry in state 1; false when the entry has none (its stored value).
bool muxer_value(table_id t, const exif_tag_entry &e, const mux_file &f, wbuf &o)
{
    const exif_pic_info z{};
    // Without valid picture information the facts are read from an all-zero structure, so the tags
    // stay present with zero values.
    const exif_pic_info &pi = f.s && f.s->info_valid ? f.s->info : z;
    char tt[20] = {};
    // At most 19 of the 20 zeroed bytes are filled, so the text keeps its NUL.
    if (f.s) memcpy(tt, f.s->time_text, 19);
    switch (t) {
    case T_IFD0:
        switch (e.tag) {
        case 0x0100: o.u32(f.main_w); return true;
        case 0x0101: o.u32(f.main_h); return true;
        case 0x0102: o.u16(8); o.u16(8); o.u16(8); return true;
        case 0x010E: {
            char b[14] = {};
            const char *n = f.s ? f.s->name : "";
            // The first three characters of the name are skipped and up to 13 more are kept, with
            // a NUL after them. A name of three characters or fewer gives 14 zeros.
            if (strlen(n) > 3) strncpy(b, n + 3, 13);
            o.bytes(b, 14);
            return true;
        }
        case 0x010F: padded_text(o, "Zelvarine", 24); return true;
        case 0x0110: padded_text(o, "Zelvarine QX-7", 24); return true;
        case 0x011A: case 0x011B: rational(o, 72, 1); return true;
        case 0x0131: fixed_text(o, "Ver.1.0.000", 12); return true;
        case 0x0132: o.bytes(tt, 20); return true;
        case 0xC4A5: print_im(o); return true;
        case 0x8769: o.u32(f.exif_ifd); return true;
        case 0x8825: o.u32(f.gps_ifd); return true;
        }
        return false;
    case T_IFD1:
        switch (e.tag) {
        case 0x0100: o.u32(f.thumb_w); return true;
        case 0x0101: o.u32(f.thumb_h); return true;
        case 0x011A: case 0x011B: rational(o, 72, 1); return true;
        case 0x0132: o.bytes(tt, 20); return true;
        case 0x0201: o.u32(f.thumb_off); return true;
        case 0x0202: o.u32(f.thumb_len); return true;
        }
        return false;
    case T_EXIF:
        // Tags with a field are finished here; the switch below sees only the T and K rows.
        if (const pic_fact *pf = fact_of(e.tag); pf && pf->kind != fact::NONE) {
            write_fact(o, *pf, pi, f);
            return true;
        }
        switch (e.tag) {
        case 0x8833: o.u32(iso_of(f)); return true;
        case 0x9003: case 0x9004: o.bytes(tt, 20); return true;
        case 0x9102: {
            // Compressed bits per pixel is bytes over an eighth of the pixel count. A 4000 x 3000
            // picture of 3000000 bytes gives 3000000 / 1500000, which is 2. For a width below 8, d
            // is 0 and 1 takes its place as denominator.
            const uint32_t d = f.main_h * (f.main_w / 8);
            rational(o, f.main_bytes, d ? d : 1);
            return true;
        }
        case 0x927C: maker_note(o, e, f); return true;
        case 0xA002: o.u32(f.main_w); return true;
        case 0xA003: o.u32(f.main_h); return true;
        case 0xA005: o.u32(f.interop_ifd); return true;
        case 0xA40B: {
            // The length must follow the same rule as count_of, which also turns 0 into 4.
            const uint32_t n = f.s && f.s->info_valid ? pi.device_setting_len : 0;
            if (n && pi.device_setting) o.bytes(pi.device_setting, n);
            else if (n) o.zeros(n);
            else o.zeros(4);
            return true;
        }
        }
        return false;
    case T_SEC_IFD0:
        if (e.tag == 0x8769) return o.u32(f.exif_ifd), true;
        return false;
    case T_SEC_EXIF:
        if (e.tag == 0xA002) return o.u32(f.s ? f.s->scr_w : 0), true;
        if (e.tag == 0xA003) return o.u32(f.s ? f.s->scr_h : 0), true;
        return false;
    case T_MP_INDEX:
        switch (e.tag) {
        case 0xB001: o.u32(f.mp_images); return true;
        case 0xB002: o.bytes(f.mp_entries, 16 * f.mp_images); return true;
        case 0xB003: o.zeros(33 * f.mp_images); return true;
        case 0xB004: o.u32(f.mp_frames); return true;
        }
        return false;
    case T_META:
        if (e.tag == 0xC69B) return o.u32(f.sub_ifd), true;
        return false;
    default: return false;
    }
}

// The count written for an entry.
uint32_t count_of(table_id t, const exif_tag_entry &e, const mux_file &f)
{
    // Only state 1 takes its length from the picture information; a value set by command keeps its
    // own count.
    if (t == T_EXIF && e.tag == 0xA40B && e.state == 1) {
        const uint32_t n = f.s && f.s->info_valid ? f.s->info.device_setting_len : 0;
        return n ? n : 4;
    }
    if (t == T_MP_INDEX && e.tag == 0xB002) return 16 * f.mp_images;
    if (t == T_MP_INDEX && e.tag == 0xB003 && e.state != 2) return 33 * f.mp_images;
    return e.count;
}

}  // namespace

bool entry_on(table_id t, const exif_tag_entry &e)
{
    if (!e.state) return false;
    if (t == T_EXIF && e.tag >= 0x8830 && e.tag <= 0x8835) {
        const exif_tag_entry *v = find(T_EXIF, 0x9000);
        // The version is four ASCII digits, so comparing numbers orders them like text. 0221 is
        // 0x30323231, below 0x30323330, and tags 0x8830 to 0x8835 are then left out.
        if (v && v->value < 0x30323330u) return false;
    }
    return true;
}

// Must apply the same tests as the loop in put_ifd, which writes this number ahead of the entries.
// If they differed, a reader would look for the next-IFD offset in the wrong place.
int ifd_entries(table_id t)
{
    const table tb = tab(t);
    int n = 0;
    for (int i = 0; i < tb.n; i++)
        if (entry_on(t, tb.e[i]) && type_size(tb.e[i].type)) n++;
    return n;
}

// Directory entries of 12 bytes go to ifd, and values over four bytes go to val. val_base is the
// offset in the file that position 0 of val will have. Ten entries take 2 + 120 + 4 = 126 bytes in
// ifd.
void put_ifd(table_id t, const mux_file &f, wbuf &ifd, wbuf &val, uint32_t val_base, uint32_t next)
{
    const table tb = tab(t);
    ifd.u16(static_cast<uint16_t>(ifd_entries(t)));
    for (int i = 0; i < tb.n; i++) {
        const exif_tag_entry &e = tb.e[i];
        if (!entry_on(t, e)) continue;
        const uint32_t ts = type_size(e.type);
        if (!ts) {
            unexpected("fmt_exifmux_put_ifd", e.type, __LINE__);
            continue;
        }
        const uint32_t count = count_of(t, e, f);
        ifd.u16(e.tag);
        ifd.u16(e.type);
        ifd.u32(count);
        uint8_t inl[4] = {};
        wbuf small;
        small.p = inl;
        small.size = 4;
        small.le = ifd.le;
        // Size decides, not type: two SHORTs (4 bytes) stay in the entry, three (6 bytes) go to
        // val.
        const bool out = count * ts > 4;
        wbuf &o = out ? val : small;
        const uint32_t start = o.pos;
        // The offset has to be written before the value, while val.pos still marks its start.
        if (out) ifd.u32(val_base + val.pos);
        const bool maker = t == T_EXIF && e.tag == 0x927C;   // the caller's part and the tail
        // muxer_value writes nothing when it returns false, so stored() starts at the same
        // position.
        if (!((e.state == 1 || maker) && muxer_value(t, e, f, o))) stored(o, e);
        // exactly count x size bytes, whatever the source gave
        const uint32_t got = o.pos - start;
        if (got < count * ts) o.zeros(count * ts - got);
        else if (got > count * ts) o.pos = start + count * ts;
        // Values start at even offsets (TIFF's word boundary): an odd one is followed by a zero.
        if (out && (count * ts) & 1) o.zeros(1);
        // All four bytes are written, with short values at the front and zeros behind them, as the
        // entry's field has a fixed width.
        if (!out) ifd.bytes(inl, 4);
    }
    // In TIFF an offset of 0 ends the chain of IFDs.
    ifd.u32(next);
}

// A dry run of put_ifd into writers without a buffer, so the measured size follows from the same
// code as the real one. It holds only while the table and the facts in f stay unchanged until the
// real run.
uint32_t ifd_value_bytes(table_id t, const mux_file &f)
{
    wbuf ifd, val;
    put_ifd(t, f, ifd, val, 0, 0);
    return val.pos;
}

// Rounds to the nearest step of the row 50, 100, 200 up to 51200; values outside that range come
// back unchanged.
uint32_t iso_round(uint32_t iso)
{
    if (iso < 50 || iso > 51200) return iso;
    for (int k = 0; k <= 9; k++) {
        const uint32_t lo = 50u << k, hi = 50u << (k + 1);
        // 125 lies 25 above 100 and 75 below 200, so it becomes 100. A tie goes up: 300 becomes
        // 400.
        if (iso >= lo && iso <= hi) return iso - lo < hi - iso ? lo : hi;
    }
    return iso;
}

}  // namespace exif
