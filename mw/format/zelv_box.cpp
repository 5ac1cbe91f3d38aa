// The private maker box ("ZELV") that the muxers write into MP4 and AVI files and the demuxers
// read back: a short form (main version 0) and a long form (main version 1) whose sub-version
// selects the fields; every long-form box ends in its two version bytes.
#include <string.h>

#include "core/print.h"
#include "mw/byteop.h"
#include "mw/format_api.h"

namespace {

// Converts between a media context's movie fields and the box bytes, with the same field order in
// writer and reader. Both take the header layout from the context's file name and check the
// version pair against the table below before any field is moved. The writer emits the box at the
// current position, while the reader also needs tell and seek, because a long box names its
// version only at its end. A failing step logs its line and returns -1 at once.
constexpr char path[] = "mw/format/format_api";
constexpr uint32_t TYPE = 0x5a454c56u;   // "ZELV"

struct version_row {
    uint32_t key, content, versions;
};
// The sub-version times 256 plus the main version; the content length (header, common part,
// further fields and version bytes); the main version times 256 plus the sub-version.
constexpr version_row versions[] = {
    {0x0000, 36, 0x000}, {0x0100, 40, 0x001}, {0x0001, 38, 0x100}, {0x0101, 50, 0x101},
    {0x0201, 51, 0x102}, {0x0301, 52, 0x103}, {0x0401, 56, 0x104}, {0x0501, 64, 0x105},
};

// Returns 0 for a pair that is not in the table, which callers treat as an unsupported version.
// Main version 1 with sub-version 5 gives key 0x0501 and 64 bytes of content.
uint32_t content_of(uint32_t mv, uint32_t sv)
{
    for (const version_row &r : versions)
        if (r.key == (sv << 8 | mv)) return r.content;
    return 0;
}

int failed(unsigned line)
{
    log_printf_module(8, 1, COLOR_NONE, "%s:%u", path, line);
    return -1;
}

// Only the text after the last dot counts, so "clip.avi.mp4" gets the MP4 layout, as does a name
// without a dot.
bool is_avi(const fmt_media_ctx *m)
{
    const char *dot = strrchr(m->name, '.');
    return dot && mw_stricmp(dot + 1, "AVI") == 0;
}

// Returns from the enclosing function, so it fits only functions that return int. __LINE__ is that
// of the use, so the log tells which field failed.
#define TRY(x)                                   \
    do {                                         \
        if ((x) < 0) return failed(__LINE__);    \
    } while (0)

}  // namespace

extern "C" {

// Whole box size, header included. Long boxes have a fixed size larger than their content: 384 for
// sub-versions 2 and 3, otherwise 128. The result 0 means that no such box exists.
uint32_t fmt_get_zelv_box_size(uint32_t mv, uint32_t sv)
{
    if (mv == 0) {
        if (sv <= 1) return sv ? 40 : 36;
        failed(__LINE__);
        return 0;
    }
    if (mv == 1) {
        if (sv == 2 || sv == 3) return 384;
        if (sv <= 5) return 128;
        failed(__LINE__);
        return 0;
    }
    return 0;
}

// Bytes already written stay in the stream when a later write fails.
int fmt_put_zelv_box(fmt_media_ctx *m, const stream_io_ops *io, stream_handle *h, uint32_t mv, uint32_t sv)
{
    const uint32_t size = fmt_get_zelv_box_size(mv, sv), content = content_of(mv, sv);
    if (!m || !io || !size || !content) return failed(__LINE__);
    if (!is_avi(m)) {
        TRY(fmt_put_be32(io, h, size));
        TRY(fmt_put_be32(io, h, TYPE));
    } else {
        TRY(fmt_put_be32(io, h, TYPE));
        // The AVI size is little-endian and leaves out the 8 header bytes, so a 128-byte box
        // stores 120; the MP4 size above is big-endian and counts them.
        if (mv != 0) TRY(fmt_put_le32(io, h, size - 8));
    }
    TRY(fmt_put_be16(io, h, fmt_mc_u16(m, FMT_MV_PAR_X)));
    TRY(fmt_put_be16(io, h, fmt_mc_u16(m, FMT_MV_PAR_Y)));
    // These four context values are 16 bits wide but the box keeps only their low byte, so 300
    // would be stored as 44.
    TRY(fmt_put_u8(io, h, static_cast<uint8_t>(fmt_mc_u16(m, FMT_MV_FIELDS))));
    TRY(fmt_put_u8(io, h, static_cast<uint8_t>(fmt_mc_u16(m, FMT_MV_GOP_M))));
    TRY(fmt_put_u8(io, h, static_cast<uint8_t>(fmt_mc_u16(m, FMT_MV_GOP_N))));
    TRY(fmt_put_u8(io, h, static_cast<uint8_t>(fmt_mc_u16(m, FMT_MV_GOP_HIER))));
    TRY(fmt_put_be32(io, h, fmt_mc_u32(m, FMT_MV_IDR)));
    TRY(fmt_put_be32(io, h, fmt_mc_u32(m, FMT_MV_FRAME_DUR)));
    TRY(fmt_put_be32(io, h, fmt_mc_u32(m, FMT_MV_SCALE)));
    TRY(fmt_put_be32(io, h, fmt_mc_u32(m, FMT_MV_WORD348)));
    TRY(fmt_put_be32(io, h, fmt_mc_u32(m, FMT_MV_BITRATE)));
    const uint8_t b248 = *fmt_mc_at(m, FMT_MV_BYTE248);
    if (mv == 0) {
        if (sv == 1) TRY(fmt_put_be32(io, h, b248));
        if (size > content) TRY(fmt_put_zeros(io, h, size - content));
        return 0;
    }
    // Sub-versions add up: 3 writes the fields of 1 and 2 before its own. A new field has to go
    // after these, in the reader too, and raise the content length in the table.
    if (sv >= 1) {
        TRY(fmt_put_be32(io, h, b248));
        TRY(fmt_put_be32(io, h, fmt_mc_u32(m, FMT_MV_WORD916)));
        TRY(fmt_put_be32(io, h, fmt_mc_u32(m, FMT_MV_WORD920)));
    }
    if (sv >= 2) TRY(fmt_put_u8(io, h, *fmt_mc_at(m, FMT_MV_BYTE799)));
    if (sv >= 3) TRY(fmt_put_u8(io, h, m->zelv_byte));
    if (sv >= 4) TRY(fmt_put_be32(io, h, fmt_mc_u32(m, FMT_MV_WORD924)));
    if (sv >= 5) {
        // Fixed point with 24 fraction bits: 1.5 becomes 25165824 (0x01800000). Only the low 32
        // bits are stored in the 8-byte field, so values must lie from 0 to below 256.
        const uint64_t fixed = static_cast<uint64_t>(fmt_mc_dbl(m, FMT_MV_ZELV_D) * 16777216.0);
        TRY(fmt_put_be64(io, h, static_cast<uint32_t>(fixed)));
    }
    // The padding goes before the version bytes to keep them last in the box. Sub-version 5 has
    // 128 - 64 = 64 zeros here.
    TRY(fmt_put_zeros(io, h, size - content));
    TRY(fmt_put_u8(io, h, static_cast<uint8_t>(mv)));
    TRY(fmt_put_u8(io, h, static_cast<uint8_t>(sv)));
    return 0;
}

// Expects the stream at the box's first header byte and leaves it just past the box on success.
int fmt_get_zelv_box(fmt_media_ctx *m, const stream_io_ops *io, stream_handle *h)
{
    const int64_t start = io->tell(h);
    if (start < 0) return failed(__LINE__);
    uint32_t size = 0, word = 0;
    uint8_t mv = 0, sv = 0;
    int64_t after_header = 0;
    if (is_avi(m)) {
        TRY(fmt_get_be32(io, h, &word));
        TRY(fmt_get_le32(io, h, &size));
        after_header = start + 8;
        // These two sizes mark the short form, which has no version bytes; the main version stays
        // 0. Long boxes store 120 or 376 here, so the two cannot be confused.
        if (size == 36 || size == 40) {
            sv = size == 40;
        } else {
            TRY(io->seek(h, after_header + size - 2, 0));
            TRY(fmt_get_u8(io, h, &mv));
            TRY(fmt_get_u8(io, h, &sv));
            // Adds the header back, so that start + size is the end of the box as in the MP4
            // branch.
            size += 8;
        }
    } else {
        TRY(fmt_get_be32(io, h, &size));
        TRY(fmt_get_be32(io, h, &word));
        after_header = start + 8;
        if (size == 36 || size == 40) {
            sv = size == 40;
        } else {
            // A long box needs at least its 8 header bytes and 2 version bytes.
            if (size < 10) return failed(__LINE__);
            TRY(io->seek(h, start + size - 2, 0));
            TRY(fmt_get_u8(io, h, &mv));
            TRY(fmt_get_u8(io, h, &sv));
        }
    }
    const uint32_t content = content_of(mv, sv);
    if (!content || fmt_get_zelv_box_size(mv, sv) == 0) return failed(__LINE__);
    // Back from the version bytes at the end to the first field.
    TRY(io->seek(h, after_header, 0));
    uint16_t px, py;
    uint8_t f, gm, gn, gh;
    uint32_t idr, dur, scale, w348, rate;
    TRY(fmt_get_be16(io, h, &px));
    TRY(fmt_get_be16(io, h, &py));
    TRY(fmt_get_u8(io, h, &f));
    TRY(fmt_get_u8(io, h, &gm));
    TRY(fmt_get_u8(io, h, &gn));
    TRY(fmt_get_u8(io, h, &gh));
    TRY(fmt_get_be32(io, h, &idr));
    TRY(fmt_get_be32(io, h, &dur));
    TRY(fmt_get_be32(io, h, &scale));
    TRY(fmt_get_be32(io, h, &w348));
    TRY(fmt_get_be32(io, h, &rate));
    // The context is changed only once the whole common part has been read; a failure further down
    // leaves these values set.
    fmt_mc_set_u16(m, FMT_MV_PAR_X, px);
    fmt_mc_set_u16(m, FMT_MV_PAR_Y, py);
    fmt_mc_set_u16(m, FMT_MV_FIELDS, f);
    fmt_mc_set_u16(m, FMT_MV_GOP_M, gm);
    fmt_mc_set_u16(m, FMT_MV_GOP_N, gn);
    fmt_mc_set_u16(m, FMT_MV_GOP_HIER, gh);
    // A stored 0 is replaced by 4.
    fmt_mc_set_u32(m, FMT_MV_IDR, idr ? idr : 4);
    // If either byte is 0, the context keeps its earlier values for these four fields, though
    // their bytes have been consumed.
    if (gm && gn) {
        fmt_mc_set_u32(m, FMT_MV_FRAME_DUR, dur);
        fmt_mc_set_u32(m, FMT_MV_SCALE, scale);
        fmt_mc_set_u32(m, FMT_MV_WORD348, w348);
        fmt_mc_set_u32(m, FMT_MV_BITRATE, rate);
    }
    if (sv >= 1) {
        uint32_t b248;
        TRY(fmt_get_be32(io, h, &b248));
        *fmt_mc_at(m, FMT_MV_BYTE248) = static_cast<uint8_t>(b248);
    }
    if (mv == 1) {
        uint32_t w;
        uint8_t b;
        if (sv >= 1) {
            TRY(fmt_get_be32(io, h, &w));
            fmt_mc_set_u32(m, FMT_MV_WORD916, w);
            TRY(fmt_get_be32(io, h, &w));
            fmt_mc_set_u32(m, FMT_MV_WORD920, w);
        }
        if (sv >= 2) {
            TRY(fmt_get_u8(io, h, &b));
            *fmt_mc_at(m, FMT_MV_BYTE799) = b;
        }
        if (sv >= 3) TRY(fmt_get_u8(io, h, &m->zelv_byte));
        if (sv >= 4) {
            TRY(fmt_get_be32(io, h, &w));
            fmt_mc_set_u32(m, FMT_MV_WORD924, w);
        }
        if (sv >= 5) {
            uint64_t v;
            TRY(fmt_get_be64(io, h, &v));
            fmt_mc_set_dbl(m, FMT_MV_ZELV_D, static_cast<double>(v & 0xffffffffu) / 16777216.0);
        }
    }
    // Skips padding and version bytes: sub-version 5 fields end at start + 62, the box at start +
    // 128.
    TRY(io->seek(h, start + size, 0));
    return 0;
}

}  // extern "C"
