// The encode mode's preview A picture (see preview_pic.h). The input's latest picture is scaled
// by nearest neighbour from I420 into NV12 at the preview A size, once a captured frame, into the
// last part of the DSP buffer (the decoder's output goes to its start; nothing else of the model
// uses it in encode mode). Two buffers are taken in turn so that a client copying the picture the
// message named while the next frame is made reads a whole picture.
#include "preview_pic.h"

#include <cstring>
#include <vector>

#include "bands.h"
#include "codec_internal.h"
#include "vin_internal.h"
#include "soc/cache.h"
#include "soc/dsp_model.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

// The last picture scaled (NV12 at the preview size, no padding) and what it was made from.
struct scaled {
    uint64_t serial = ~uint64_t(0);
    uint32_t sw = 0, sh = 0, w = 0, h = 0;
    std::vector<uint8_t> pic;
    std::vector<uint32_t> cols;
    uint64_t made = 0;   // pictures scaled
};

// What a buffer was last given: the picture scaled (by its count) at its place, and the cache
// record of that write.
struct buffer_record {
    uint32_t at = 0, len = 0;
    uint64_t made = 0;
    soc::cache_write_mark mark;
};

struct preview_state {
    uint32_t w = 0, h = 0, pitch = 0;   // 0: no preview A
    uint32_t y = 0;                     // ARM address of the latest luma plane, 0 while none
    uint64_t pictures = 0;
    scaled last;
    buffer_record given[2];
};
preview_state pv;

// A picture of at least PIECES_FROM pixels is scaled in PREVIEW_PIECES pieces.
constexpr size_t PIECES_FROM = 1u << 16;
constexpr unsigned PREVIEW_PIECES = 8;

namespace PP = dsp_wire::video_preprocessing;
constexpr const dsp_field &PREVIEW_W = dsp_wire::dsp_field_named(PP::fields, "preview_w_A");
constexpr const dsp_field &PREVIEW_H = dsp_wire::dsp_field_named(PP::fields, "preview_h_A");

// One output row by nearest neighbour: d[c] = row[cols[c]]. (The pointers do not overlap: the
// output is the scaled copy, the input the picture and the column table; said so, the loop need
// not read the table again after each byte it stores.)
void scale_luma_row(const uint8_t *__restrict row, const uint32_t *__restrict cols, uint8_t *__restrict d,
                    uint32_t w)
{
    uint32_t c = 0;
    for (; c + 4 <= w; c += 4) {
        d[c] = row[cols[c]];
        d[c + 1] = row[cols[c + 1]];
        d[c + 2] = row[cols[c + 2]];
        d[c + 3] = row[cols[c + 3]];
    }
    for (; c < w; c++) d[c] = row[cols[c]];
}

// One interleaved chroma row (U then V) of n pairs.
void scale_chroma_row(const uint8_t *__restrict urow, const uint8_t *__restrict vrow,
                      const uint32_t *__restrict cols, uint8_t *__restrict d, uint32_t n)
{
    uint32_t c = 0;
    for (; c + 2 <= n; c += 2) {
        const uint32_t a = cols[c], b = cols[c + 1];
        d[2 * c] = urow[a];
        d[2 * c + 1] = vrow[a];
        d[2 * c + 2] = urow[b];
        d[2 * c + 3] = vrow[b];
    }
    for (; c < n; c++) {
        d[2 * c] = urow[cols[c]];
        d[2 * c + 1] = vrow[cols[c]];
    }
}

}  // namespace

void preview_pic_reset() { pv = preview_state{}; }

preview_pic_info preview_pic_state() { return {pv.w, pv.h, pv.pitch, pv.pictures}; }

void preview_pic_command(uint32_t code, const uint8_t *cmd)
{
    if (code != dsp_wire::video_preprocessing::code) return;
    uint32_t w = dsp_field_get(cmd, PREVIEW_W) & ~1u, h = dsp_field_get(cmd, PREVIEW_H) & ~1u;
    if ((w || h) && !picture_size_ok(w, h, "preview A")) w = h = 0;
    if (!w || !h) w = h = 0;
    pv.w = w, pv.h = h;
    pv.pitch = (w + 31) & ~31u;
    pv.y = 0;
}

void preview_pic_frame(uint32_t mode)
{
    if (mode != DSP_OP_ENCODE || !pv.w) {
        pv.y = 0;
        return;
    }
    const vin_format f = dsp_vin_capture_format();
    const uint64_t frames = dsp_vin_frames();
    const std::vector<uint8_t> &src = dsp_vin_picture(frames ? frames - 1 : 0);
    const uint64_t sw = f.width, sh = f.height;
    if (sw < 2 || sh < 2 || src.size() < sw * sh * 3 / 2) return;
    cache_device_reads(DSP_INIT_DATA_ADDR, DSP_INIT_DATA_SIZE);
    const uint32_t buf = arm_of(mem_rd32(DSP_INIT_DATA_ADDR + DSP_INIT_DSP_BUF_PTR));
    const uint32_t size = mem_rd32(DSP_INIT_DATA_ADDR + DSP_INIT_DSP_BUF_SIZE);
    // Each buffer has room for a chroma plane as large as the luma one (what a 4:2:2 picture
    // takes): the clients copy that much.
    const uint32_t one = pv.pitch * pv.h * 3 / 2, room = (2 * pv.pitch * pv.h + 31) & ~31u;
    if (!buf || size < 2 * room + 32 || !dram_span_ok(buf, size, "DSP buffer")) return;
    const uint32_t top = (buf + size - 2 * room) & ~31u;
    const uint32_t at = top + uint32_t(pv.pictures & 1) * room;
    uint8_t *y = mem(at), *uv = y + pv.pitch * pv.h;
    const uint8_t *sy = src.data(), *su = sy + sw * sh, *sv = su + (sw / 2) * (sh / 2);
    // The same input picture at the same sizes scales to what the last frame made: that is
    // copied (the buffer may have been written since).
    const uint64_t serial = vin_picture_serial();
    scaled &sc = pv.last;
    if (!(sc.serial == serial && sc.sw == sw && sc.sh == sh && sc.w == pv.w && sc.h == pv.h)) {
        sc.serial = serial, sc.sw = uint32_t(sw), sc.sh = uint32_t(sh), sc.w = pv.w, sc.h = pv.h;
        sc.made++;
        sc.pic.resize(size_t(pv.w) * pv.h * 3 / 2);
        // The source column of every output column, luma and chroma, worked out once a picture.
        std::vector<uint32_t> &cols = sc.cols;
        cols.resize(pv.w + pv.w / 2);
        for (uint32_t c = 0; c < pv.w; c++) cols[c] = uint32_t(uint64_t(c) * sw / pv.w);
        const uint64_t cw = sw / 2, ch = sh / 2;
        for (uint32_t c = 0; c < pv.w / 2; c++) cols[pv.w + c] = uint32_t(uint64_t(c) * cw / (pv.w / 2));
        uint8_t *dy = sc.pic.data(), *duv = dy + size_t(pv.w) * pv.h;
        const uint32_t *lcols = cols.data(), *ccols = cols.data() + pv.w;
        const uint32_t w = pv.w, h = pv.h;
        // In pieces of rows on the kept host threads (each piece its own luma and chroma rows; a
        // small picture all on this one).
        const unsigned pieces = size_t(w) * h >= PIECES_FROM ? PREVIEW_PIECES : 1;
        run_pieces(pieces, pieces > 1 ? WORKERS_MAX : 1, [&](unsigned piece, unsigned) {
            for (uint32_t r = h * piece / pieces; r < h * (piece + 1) / pieces; r++)
                scale_luma_row(sy + (uint64_t(r) * sh / h) * sw, lcols, dy + size_t(r) * w, w);
            for (uint32_t r = h / 2 * piece / pieces; r < h / 2 * (piece + 1) / pieces; r++) {
                const uint64_t srow = uint64_t(r) * ch / (h / 2);
                scale_chroma_row(su + srow * cw, sv + srow * cw, ccols, duv + size_t(r) * w, w / 2);
            }
        });
    }
    // (at a pitch of the width, the planes are one run in the buffer as in the scaled copy)
    const uint8_t *py = sc.pic.data(), *puv = py + size_t(pv.w) * pv.h;
    if (pv.pitch == pv.w) {
        std::memcpy(y, py, one);
    } else {
        for (uint32_t r = 0; r < pv.h; r++) std::memcpy(y + r * pv.pitch, py + size_t(r) * pv.w, pv.w);
        for (uint32_t r = 0; r < pv.h / 2; r++) std::memcpy(uv + r * pv.pitch, puv + size_t(r) * pv.w, pv.w);
    }
    // The same picture written whole over the same buffer again: the cache record of the last
    // write there stands for what is kept of it.
    buffer_record &b = pv.given[pv.pictures & 1];
    if (pv.pitch == pv.w && b.at == at && b.len == one && b.made == sc.made) {
        b.mark = cache_device_rewrites(at, one, b.mark);
    } else {
        b = {at, one, sc.made, cache_device_writes(at, one)};
    }
    pv.y = at;
    pv.pictures++;
}

void preview_pic_fill_msg(uint32_t mode, uint8_t *m)
{
    if (mode != DSP_OP_ENCODE || !pv.y) return;
    dsp_wr32(m + EM_PREV_Y, dsp_addr(pv.y));
    dsp_wr32(m + EM_PREV_UV, dsp_addr(pv.y + pv.pitch * pv.h));
    dsp_wr32(m + EM_PREV_PITCH, pv.pitch);
}

}  // namespace soc::dspm
