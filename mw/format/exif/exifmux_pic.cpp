// Copies out of the DSP's bit-stream ring: the compacted picture (its fixed header reduced to one
// DQT and one DHT segment), raw pieces, and the main picture's end trim.
#include "exifmux_pic.h"

#include <string.h>

#include "core/byteorder.h"
#include "mw/byteop.h"
#include "mw/format_api.h"
#include "exif_tags.h"

namespace exif {

namespace {

// Fixed positions of the DSP's JPEG header.
constexpr uint32_t DQT0 = 20, Q0 = 24, DQT1 = 89, Q1 = 93, SOF = 158, DHT = 177, LDC = 181, LAC = 214, CDC = 397,
                   CAC = 430, DRI = 609, DRI_LEN = 6;

uint8_t *at(const exif_still_ctx *s, const pic &p, uint32_t off)
{
    return fmt_add_ptr(off, p.p, s->ring_start, s->ring_end);
}

}  // namespace

void out_stream::write(const void *b, uint32_t n)
{
    if (failed || !n) return;
    if (io->write(h, n, b) != static_cast<int>(n)) failed = true;
}

bool get_pic(exif_still_ctx *s, int n, pic &out)
{
    exif_picture d{};
    if (!s->peek || s->peek(s, n, &d) != 0 || !d.start) return false;
    out.p = d.start;
    out.type = d.type_size & 7;
    out.size = d.type_size >> 8;
    return out.p >= s->ring_start && out.p < s->ring_end && out.size <= static_cast<uint32_t>(s->ring_end - s->ring_start);
}

uint8_t pic_byte(const exif_still_ctx *s, const pic &p, uint32_t off)
{
    const uint8_t *q = at(s, p, off);
    return q ? *q : 0;
}

bool has_dri(const exif_still_ctx *s, const pic &p) { return pic_byte(s, p, DRI) == 0xFF && pic_byte(s, p, DRI + 1) == 0xDD; }

bool layout_ok(const exif_still_ctx *s, const pic &p)
{
    static const struct { uint32_t off; uint8_t m; } marks[] = {
        {0, 0xD8}, {DQT0, 0xDB}, {DQT1, 0xDB}, {SOF, 0xC0}, {DHT, 0xC4}, {LAC - 4, 0xC4}, {CDC - 4, 0xC4}, {CAC - 4, 0xC4}};
    if (p.size < DRI + DRI_LEN + 4) return false;
    for (const auto &k : marks)
        if (pic_byte(s, p, k.off) != 0xFF || pic_byte(s, p, k.off + 1) != k.m) return false;
    const uint32_t sos = has_dri(s, p) ? DRI + DRI_LEN : DRI;
    return pic_byte(s, p, sos) == 0xFF && pic_byte(s, p, sos + 1) == 0xDA;
}

namespace {

// Whether the scan behind the DRI segment holds restart markers (FF D0 .. FF D7).
bool scan_has_rst(const exif_still_ctx *s, const pic &p, uint32_t size)
{
    for (uint32_t i = DRI + DRI_LEN; i + 1 < size; i++)
        if (pic_byte(s, p, i) == 0xFF && (pic_byte(s, p, i + 1) & 0xF8) == 0xD0) return true;
    return false;
}

// A picture other than the main one drops its DRI segment, unless its scan has restart
// markers: without the interval a decoder takes them for the end of the data.
bool drops_dri(const exif_still_ctx *s, const pic &p, uint32_t size, bool main)
{
    return !main && has_dri(s, p) && !scan_has_rst(s, p, size);
}

}  // namespace

uint32_t compacted_size(const exif_still_ctx *s, const pic &p, uint32_t size, bool main)
{
    return size - 36 - (drops_dri(s, p, size, main) ? DRI_LEN : 0);
}

void write_raw(out_stream &o, const pic &p, uint32_t off, uint32_t n)
{
    uint8_t *q = at(o.s, p, off);
    if (o.failed || !n) return;
    if (!q || fmt_write_stream(o.io, o.h, n, q, o.s->ring_start, o.s->ring_end) < 0) o.failed = true;
}

void write_compacted(out_stream &o, const pic &p, uint32_t size, bool main, uint16_t w, uint16_t h)
{
    static const uint8_t dqt[4] = {0xFF, 0xDB, 0x00, 0x84}, dht[4] = {0xFF, 0xC4, 0x01, 0xA2};
    o.write(dqt, 4);
    write_raw(o, p, Q0, 65);
    write_raw(o, p, Q1, 65);
    uint8_t sof[19];
    uint8_t *q = at(o.s, p, SOF);
    if (!q || !fmt_write_stream_mem(sof, 19, q, o.s->ring_start, o.s->ring_end)) o.failed = true;
    if (w && h) {
        wr_be16(sof + 5, h);
        wr_be16(sof + 7, w);
    }
    o.write(sof, 19);
    o.write(dht, 4);
    write_raw(o, p, LDC, 29);
    write_raw(o, p, LAC, 179);
    write_raw(o, p, CDC, 29);
    write_raw(o, p, CAC, 179);
    const uint32_t from = drops_dri(o.s, p, size, main) ? DRI + DRI_LEN : DRI;
    write_raw(o, p, from, size - from);
}

uint32_t trim_main(const exif_still_ctx *s, const pic &p)
{
    if (p.size < 36 || (pic_byte(s, p, p.size - 2) == 0xFF && pic_byte(s, p, p.size - 1) == 0xD9)) return p.size;
    for (uint32_t i = p.size - 34; i <= p.size - 2; i++)
        if (pic_byte(s, p, i) == 0xFF && pic_byte(s, p, i + 1) == 0xD9) return i + 2;
    return p.size;
}

}  // namespace exif
