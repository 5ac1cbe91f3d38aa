// Sizes, offsets and bytes of the heads. Every size is taken from a counting run of the same
// writer that produces the bytes, so a head cannot disagree with its own offsets.
#include "exifmux_head.h"

#include <string.h>

#include "core/byteorder.h"
#include "mw/byteop.h"
#include "exifmux_ctrl.h"

namespace exif {

namespace {

constexpr uint32_t APP1_MAX = 0xFFFD;   // the largest length a segment can carry, less the length field

uint32_t ifd_size(table_id t) { return 6 + 12 * static_cast<uint32_t>(ifd_entries(t)); }

// The IPTC datasets that are on, behind the Photoshop resource header.
uint32_t iptc_bytes(wbuf *o)
{
    const table tb = tab(T_IPTC);
    uint32_t n = 30;
    for (int i = 0; i < tb.n; i++) {
        const exif_tag_entry &e = tb.e[i];
        if (!e.state) continue;
        n += e.count + 5;
        if (!o) continue;
        o->u8(0x1C);
        o->u8(static_cast<uint8_t>(e.tag >> 8));
        o->u8(static_cast<uint8_t>(e.tag));
        o->m16(static_cast<uint16_t>(e.count));
        if (e.count <= 4) {
            for (uint32_t k = 0; k < e.count; k++) o->u8(static_cast<uint8_t>(e.value >> (8 * k)));
        } else {
            o->bytes(e.data, e.count);   // a set entry beyond 4 bytes always holds its buffer
        }
    }
    return n;
}

void put_iptc(const head_plan &hp, wbuf &o)
{
    o.m16(0xFFED);
    o.m16(static_cast<uint16_t>(hp.P - 2));
    o.bytes("Photoshop 3.0\0" "8BIM", 18);
    o.m16(0x0404);
    o.m32(0);
    o.m16(static_cast<uint16_t>(hp.P - 30));
    iptc_bytes(&o);
    if (hp.iptc_pad) o.u8(0);
}

uint32_t kb_pad(uint32_t n) { return (n / 1024 + 1) * 1024; }

void tiff_header(wbuf &o)
{
    o.bytes(o.le ? "II" : "MM", 2);
    o.u16(0x002A);
    o.u32(8);
}

// An IFD followed directly by its values, the IFD at TIFF offset tiff_pos.
void ifd_block(table_id t, const mux_file &f, wbuf &out, uint32_t tiff_pos, uint32_t next)
{
    const uint32_t is = ifd_size(t), vs = ifd_value_bytes(t, f);
    wbuf ifd, val;
    ifd.le = val.le = out.le;
    if (out.p) {
        if (out.pos + is + vs > out.size) {
            out.overflow = true;
            return;
        }
        ifd.p = out.p + out.pos;
        ifd.size = is;
        val.p = ifd.p + is;
        val.size = vs;
    }
    put_ifd(t, f, ifd, val, tiff_pos + is, next);
    out.pos += is + vs;
}

}  // namespace

int plan_head(mux_file &f, head_plan &hp)
{
    hp = head_plan{};
    if (ctrl.iptc_present) {
        hp.P = iptc_bytes(nullptr);
        hp.iptc_pad = hp.P & 1;
        hp.P += hp.iptc_pad;
        if (hp.P - 2 > 0xFFFD) {
            unexpected("fmt_exifmux_calc_needed_size", static_cast<int>(hp.P), __LINE__);
            hp.P = 0;
            hp.iptc_pad = false;
        }
    }
    const exif_tag_entry *g = find(T_IFD0, 0x8825);
    hp.gps = g && g->state;
    for (int pass = 0; pass < 2; pass++) {
        const uint32_t n0 = ifd_size(T_IFD0), ne = ifd_size(T_EXIF), ni = ifd_size(T_INTEROP);
        const uint32_t ng = hp.gps ? ifd_size(T_GPS) : 0, n1 = f.with_thumb ? ifd_size(T_IFD1) : 0;
        f.exif_ifd = 8 + n0;
        f.interop_ifd = f.exif_ifd + ne;
        f.gps_ifd = hp.gps ? f.interop_ifd + ni : 0;
        f.ifd1 = f.interop_ifd + ni + ng;
        const uint32_t head = 12 + 8 + n0 + ne + ni + ng + n1;
        uint32_t v = ifd_value_bytes(T_IFD0, f) + ifd_value_bytes(T_EXIF, f) + ifd_value_bytes(T_INTEROP, f);
        if (hp.gps) v += ifd_value_bytes(T_GPS, f);
        if (f.with_thumb) v += ifd_value_bytes(T_IFD1, f);
        hp.A = kb_pad(head + hp.P) - hp.P;
        hp.B = kb_pad(v);
        f.thumb_off = hp.A + hp.B - 12;
        const uint32_t app1 = hp.A + hp.B + (f.with_thumb ? f.thumb_len : 0) - 4;
        if (app1 <= APP1_MAX) return 0;
        if (!f.with_thumb) break;
        f.with_thumb = false;   // the thumbnail does not fit: left out with IFD1
    }
    fail_line("fmt_exifmux_calc_needed_size", __LINE__);
    return -1;
}

void build_head(const mux_file &f, const head_plan &hp, wbuf &head, wbuf &val)
{
    head.le = val.le = false;
    head.m16(0xFFD8);
    if (hp.P) put_iptc(hp, head);
    head.m16(0xFFE1);
    head.m16(static_cast<uint16_t>(hp.A + hp.B + (f.with_thumb ? f.thumb_len : 0) - 4));
    head.bytes("Exif\0", 6);
    tiff_header(head);
    const uint32_t vbase = hp.A - 12;
    put_ifd(T_IFD0, f, head, val, vbase, f.with_thumb ? f.ifd1 : 0);
    put_ifd(T_EXIF, f, head, val, vbase, 0);
    put_ifd(T_INTEROP, f, head, val, vbase, 0);
    if (hp.gps) put_ifd(T_GPS, f, head, val, vbase, 0);
    if (f.with_thumb) put_ifd(T_IFD1, f, head, val, vbase, 0);
    if (head.p) head.zeros(head.size - head.pos);   // the IFD area's padding
    if (val.p) val.zeros(val.size - val.pos);
}

uint32_t second_head_size(const mux_file &f)
{
    wbuf o;
    build_second_head(f, o);
    return o.pos;
}

void build_second_head(const mux_file &f0, wbuf &out)
{
    mux_file f = f0;
    const uint32_t n0 = ifd_size(T_SEC_IFD0), ne = ifd_size(T_SEC_EXIF);
    const uint32_t head = 20 + n0 + ne;
    f.exif_ifd = 8 + n0;
    const uint32_t v = ifd_value_bytes(T_SEC_IFD0, f) + ifd_value_bytes(T_SEC_EXIF, f);
    out.le = false;
    out.m16(0xFFD8);
    out.m16(0xFFE1);
    out.m16(static_cast<uint16_t>(head + v - 4));
    out.bytes("Exif\0", 6);
    tiff_header(out);
    wbuf val;
    if (out.p) {
        if (out.pos + (head - 20) + v > out.size) {
            out.overflow = true;
            return;
        }
        val.p = out.p + out.pos + n0 + ne;
        val.size = v;
    }
    put_ifd(T_SEC_IFD0, f, out, val, head - 12, 0);
    put_ifd(T_SEC_EXIF, f, out, val, head - 12, 0);
    out.pos += v;
}

bool attr_on(table_id attr)
{
    const table tb = tab(attr);
    for (int i = 0; i < tb.n; i++)
        if (tb.e[i].state) return true;
    return false;
}

void build_mpf(const mux_file &f, bool index, table_id attr, bool with_attr, wbuf &out)
{
    with_attr = with_attr && attr_on(attr);
    if (!index && !with_attr) return;
    const uint32_t start = out.pos;
    out.m16(0xFFE2);
    out.m16(0);   // patched below
    out.bytes("MPF", 4);
    tiff_header(out);
    uint32_t pos = 8;
    if (index) {
        const uint32_t block = ifd_size(T_MP_INDEX) + ifd_value_bytes(T_MP_INDEX, f);
        ifd_block(T_MP_INDEX, f, out, pos, with_attr ? pos + block : 0);
        pos += block;
    }
    if (with_attr) ifd_block(attr, f, out, pos, 0);
    out.at16(start + 2, static_cast<uint16_t>(out.pos - start - 2));
}

void put_mp_entry(uint8_t *p, bool le, uint32_t attribute, uint32_t size, uint32_t offset, uint16_t dep1, uint16_t dep2)
{
    (le ? wr_le32 : wr_be32)(p, attribute);
    (le ? wr_le32 : wr_be32)(p + 4, size);
    (le ? wr_le32 : wr_be32)(p + 8, offset);
    (le ? wr_le16 : wr_be16)(p + 12, dep1);
    (le ? wr_le16 : wr_be16)(p + 14, dep2);
}

}  // namespace exif
