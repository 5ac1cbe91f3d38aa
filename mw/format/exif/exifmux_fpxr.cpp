// The screennail in the FlashPix extension of Exif: a contents list, the Extension List property
// set and the screen-nail stream cut into APP2 "FPXR" segments, then the APP3 "Meta" segment.
// Segment headers are big-endian; the property sets little-endian, as FlashPix has them.
#include "exifmux_fpxr.h"

#include <string.h>

#include "core/heap.h"
#include "exifmux_ctrl.h"
#include "exifmux_head.h"

namespace exif {

namespace {

struct le_buf {
    uint8_t *p;
    uint32_t pos;
    void u8(uint8_t v) { p[pos++] = v; }
    void u16(uint16_t v) { u8(static_cast<uint8_t>(v)); u8(static_cast<uint8_t>(v >> 8)); }
    void u32(uint32_t v) { u16(static_cast<uint16_t>(v)); u16(static_cast<uint16_t>(v >> 16)); }
    void guid(uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t d4[8])
    {
        u32(d1);
        u16(d2);
        u16(d3);
        memcpy(p + pos, d4, 8);
        pos += 8;
    }
    void wstr(const uint16_t *lead, int nlead, const char *s)   // characters and a NUL
    {
        for (int i = 0; i < nlead; i++) u16(lead[i]);
        while (*s) u16(static_cast<uint8_t>(*s++));
        u16(0);
    }
    void pad(uint32_t n) { while (n--) u8(0); }
};

const uint8_t ext_d4[8] = {0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B};
const uint8_t fpx_d4[8] = {0xBD, 0x01, 0x00, 0x60, 0x97, 0x19, 0xA1, 0x80};
const char scr_name[] = "Screen Nail_bd0100609719a180";
constexpr uint64_t FILETIME_2003 = 0x01C2F61B50CDA700ull;

void set_header(le_buf &b, uint32_t clsid1, uint16_t c2, uint16_t c3, const uint8_t *d4)
{
    b.u16(0xFFFE);
    b.u16(0);
    b.u32(0x00020400);
    b.guid(clsid1, c2, c3, d4);
    b.u32(1);
    b.guid(clsid1, c2, c3, d4);
    b.u32(48);
}

void extension_list(uint8_t out[412])
{
    le_buf b{out, 0};
    set_header(b, 0x56616010, 0xC154, 0x11CE, ext_d4);
    b.u32(364);
    b.u32(10);
    static const uint32_t ids[10] = {0x1, 0x10000000, 0x10001, 0x10002, 0x10003, 0x10004, 0x10005, 0x10006, 0x10007, 0x11000};
    static const uint32_t offs[10] = {0x58, 0x60, 0x6C, 0x8C, 0xA0, 0xA8, 0xB4, 0xC0, 0xD8, 0x120};
    for (int i = 0; i < 10; i++) {
        b.u32(ids[i]);
        b.u32(offs[i]);
    }
    b.u32(2); b.u16(1200); b.pad(2);
    b.u32(0x1012); b.u32(1); b.u16(1); b.pad(2);
    b.u32(0x1F); b.u32(12); b.wstr(nullptr, 0, "Screen nail");
    b.u32(0x48); b.guid(0x10000230, 0x6FC0, 0x11D0, fpx_d4);
    b.u32(0x12); b.u16(1); b.pad(2);
    for (int i = 0; i < 2; i++) {
        b.u32(0x40);
        b.u32(static_cast<uint32_t>(FILETIME_2003));
        b.u32(static_cast<uint32_t>(FILETIME_2003 >> 32));
    }
    b.u32(0x1F); b.u32(7); b.wstr(nullptr, 0, "Vornel"); b.pad(2);
    b.u32(0x1F); b.u32(31); b.wstr(nullptr, 0, "Presized image for LCD display"); b.pad(2);
    const uint16_t lead[2] = {static_cast<uint16_t>(ctrl.fpxr_name_style ? '/' : 0x1D), 0x0005};
    b.u32(0x101F); b.u32(1); b.u32(31); b.wstr(lead, 2, scr_name); b.pad(2);
}

void stream_header(uint8_t out[168], uint32_t scr_size, uint32_t main_w, uint32_t main_h)
{
    le_buf b{out, 0};
    set_header(b, 0x10000231, 0x6FC0, 0x11D0, fpx_d4);
    b.u32(120 + scr_size);
    b.u32(7);
    for (uint32_t n = 1; n <= 7; n++) {
        b.u32(n);
        b.u32(0x38 + 8 * n);
    }
    b.u32(2); b.u16(1200); b.pad(2);
    b.u32(0x13); b.u32(main_w);
    b.u32(0x13); b.u32(main_h);
    b.u32(4); b.u32(0x3F800000);   // 1.0f
    b.u32(0x12); b.u16(3); b.pad(2);
    b.u32(0x13); b.u32(0);
    b.u32(0x41); b.u32(scr_size);
}

void seg_head(wbuf &w, uint32_t len, uint8_t type)
{
    w.m16(0xFFE2);
    w.m16(static_cast<uint16_t>(len));
    w.bytes("FPXR", 5);
    w.u8(0);
    w.u8(type);
}

int write_app3(out_stream &o, const mux_file &f0)
{
    mux_file f = f0;
    const int n = ifd_entries(T_META), ns = ifd_entries(T_META_SUB);
    const exif_tag_entry *sub = find(T_META, 0xC69B);
    const bool with_sub = sub->state && ns > 0;
    const uint32_t ifd = 6 + 12 * n, sifd = with_sub ? 6 + 12 * ns : 0;
    f.sub_ifd = 12 * n + 14;
    const uint32_t vals = ifd_value_bytes(T_META, f) + (with_sub ? ifd_value_bytes(T_META_SUB, f) : 0);
    const uint32_t total = 2 + ifd + sifd + vals + 16;
    void *raw = nullptr, *a = nullptr;
    if (get_mpl_align_buf_heap(&a, &raw, total, 32, 1) < 0 || !a) return fail_line("fmt_exifmux_put_app3_app4", __LINE__), -1;
    wbuf w, val;
    w.p = static_cast<uint8_t *>(a);
    w.size = 2 + 16 + ifd + sifd;
    val.p = w.p + w.size;
    val.size = vals;
    w.m16(0xFFE3);
    w.m16(static_cast<uint16_t>(total - 2));
    w.bytes("Meta", 4);
    w.m16(0);
    w.bytes("MM", 2);
    w.u16(0x2A);
    w.u32(8);
    put_ifd(T_META, f, w, val, 8 + ifd + sifd, 0);
    if (with_sub) put_ifd(T_META_SUB, f, w, val, 8 + ifd + sifd, 0);
    const bool ok = !w.overflow && !val.overflow;
    if (ok) o.write(w.p, total);
    rel_mpl_align_buf_heap(raw, 1);
    return ok ? 0 : (fail_line("fmt_exifmux_put_app3_app4", __LINE__), -1);
}

}  // namespace

int write_fpxr(out_stream &o, const pic &scr, const mux_file &f)
{
    uint8_t b[600];
    wbuf w;
    w.p = b;
    w.size = sizeof b;
    // contents list
    seg_head(w, 0x75, 1);
    w.m16(2);
    le_buf names{b, 0};
    const uint16_t lead[2] = {'/', 0x0005};
    w.m32(412);
    w.u8(0);
    names.pos = w.pos;
    names.wstr(lead, 2, "Extension List");
    w.pos = names.pos;
    w.m32(scr.size + 168);
    w.u8(0);
    names.pos = w.pos;
    names.wstr(lead, 2, scr_name);
    w.pos = names.pos;
    // the Extension List stream
    seg_head(w, 0x1AB, 2);
    w.m16(0);
    w.m32(0);
    extension_list(b + w.pos);
    w.pos += 412;
    o.write(b, w.pos);
    // the screen-nail stream
    uint8_t hdr[168];
    stream_header(hdr, scr.size, f.main_w, f.main_h);
    uint32_t sent = 0, carried = 0;
    bool first = true;
    do {
        const uint32_t room = first ? 62029 : 62197;
        const uint32_t n = scr.size - sent < room ? scr.size - sent : room;
        wbuf s;
        uint8_t sh[17];   // marker, then the 15 bytes the length counts
        s.p = sh;
        s.size = sizeof sh;
        seg_head(s, 15 + n + (first ? 168 : 0), 2);
        s.m16(1);
        s.m32(carried);
        o.write(sh, sizeof sh);
        if (first) o.write(hdr, 168);
        write_raw(o, scr, sent, n);
        carried += n + (first ? 168 : 0);
        sent += n;
        first = false;
    } while (sent < scr.size && !o.failed);
    if (o.failed) return -1;
    return write_app3(o, f);
}

}  // namespace exif
