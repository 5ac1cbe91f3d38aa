// The JPEG Huffman re-coder: the entropy-coded data of a baseline picture is decoded symbol by
// symbol with the picture's own Huffman tables and written again with the standard tables of
// ISO/IEC 10918-1 Annex K.3; the amplitude bits are copied unchanged, so the coefficients (and
// the decoded pixels) stay exactly as they were. It works in place in the decoder's buffer: the
// output goes through a ring in the work buffer and is moved to the picture's start only as far
// as the reader has gone, so re-coded bytes never overwrite source bytes not yet read.
#include <string.h>

#include "core/byteorder.h"
#include "mw/byteop.h"
#include "mw/exif.h"
#include "jpeg_std.h"

// ---- the standard tables (Annex K.3): code counts per length and the symbols --------------------
const uint8_t k3_bits[4][16] = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},           // luminance DC
    {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},           // chrominance DC
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},        // luminance AC
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},        // chrominance AC
};
static const uint8_t k3_dc_vals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
static const uint8_t k3_lac_vals[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
static const uint8_t k3_cac_vals[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t *const k3_vals[4] = {k3_dc_vals, k3_dc_vals, k3_lac_vals, k3_cac_vals};

namespace {

constexpr uint8_t INVALID = 48;   // the code length of a symbol the standard table lacks
constexpr int LOOK = 9;           // bits of the decoders' direct lookup

struct enc_table {
    uint16_t code[256];
    uint8_t len[256];
};

struct dec_table {
    bool present;
    int32_t maxcode[18];
    int32_t valoff[17];
    uint8_t vals[256];
    uint16_t look[1 << LOOK];   // len << 8 | symbol; 0 when the code is longer
};

struct component {
    uint8_t id, h, v, dc, ac, blocks;
    bool luma;
};

struct recoder {
    bool ready;
    enc_table enc[4];   // luminance DC, chrominance DC, luminance AC, chrominance AC
    dec_table dec[2][4];
    component comp[3];
    int ncomp;
    uint32_t mcus, done, restart, since_restart;
    uint8_t next_rst;
    // source
    const uint8_t *src, *src_end;
    uint64_t acc;
    int nbits;
    int zero_fill;   // bits supplied past the data's end
    // destination and ring
    uint8_t *dst;
    uint32_t dst_pos, capacity;
    uint8_t *ring;
    uint32_t ring_size, rd, wr;   // free-running positions
    uint32_t wacc;
    int wbits;
    bool failed;
} rc;

// ---- tables ---------------------------------------------------------------------------------------

void build_enc(enc_table &t, const uint8_t bits[16], const uint8_t *vals)
{
    memset(t.len, INVALID, sizeof t.len);
    uint16_t code = 0;
    int k = 0;
    for (int l = 1; l <= 16; l++) {
        for (int i = 0; i < bits[l - 1]; i++, k++) {
            t.code[vals[k]] = code++;
            t.len[vals[k]] = static_cast<uint8_t>(l);
        }
        code = static_cast<uint16_t>(code << 1);
    }
}

// A decoder table from a DHT's counts and symbols; false for counts that cannot form a code.
bool build_dec(dec_table &t, const uint8_t bits[16], const uint8_t *vals, int nvals)
{
    memset(&t, 0, sizeof t);
    int32_t code = 0, k = 0;
    for (int l = 1; l <= 16; l++) {
        t.valoff[l] = k - code;
        if (bits[l - 1]) {
            code += bits[l - 1];
            k += bits[l - 1];
            t.maxcode[l] = code - 1;
        } else {
            t.maxcode[l] = -1;
        }
        if (code > (1 << l)) return false;
        code <<= 1;
    }
    t.maxcode[17] = 0x7fffffff;
    if (k != nvals) return false;
    memcpy(t.vals, vals, static_cast<size_t>(nvals));
    // the direct lookup of the codes of up to LOOK bits
    code = 0;
    k = 0;
    for (int l = 1; l <= LOOK; l++) {
        for (int i = 0; i < bits[l - 1]; i++, k++, code++) {
            const int shift = LOOK - l;
            for (int f = 0; f < (1 << shift); f++) t.look[(code << shift) | f] = static_cast<uint16_t>(l << 8 | vals[k]);
        }
        code <<= 1;
    }
    t.present = true;
    return true;
}

// ---- bits in -------------------------------------------------------------------------------------

void fill()
{
    while (rc.nbits <= 48) {
        uint8_t b = 0;
        if (rc.src < rc.src_end && rc.src[0] != 0xFF) {
            b = *rc.src++;
        } else if (rc.src + 1 < rc.src_end && rc.src[0] == 0xFF && rc.src[1] == 0x00) {
            b = 0xFF;
            rc.src += 2;
        } else {
            rc.zero_fill += 8;   // a marker or the end: zeros, as decoders do
        }
        rc.acc |= static_cast<uint64_t>(b) << (56 - rc.nbits);
        rc.nbits += 8;
    }
}

inline uint32_t peek(int n) { return static_cast<uint32_t>(rc.acc >> (64 - n)); }
inline void skip(int n)
{
    rc.acc <<= n;
    rc.nbits -= n;
}
inline uint32_t get(int n)
{
    if (rc.nbits < n) fill();
    const uint32_t v = n ? peek(n) : 0;
    if (n) skip(n);
    return v;
}

int decode(const dec_table &t)
{
    if (rc.nbits < 16) fill();
    const uint16_t e = t.look[peek(LOOK)];
    if (e) {
        skip(e >> 8);
        return e & 0xFF;
    }
    int l = LOOK + 1;
    int32_t code = static_cast<int32_t>(peek(l));
    while (l <= 16 && code > t.maxcode[l]) code = static_cast<int32_t>(peek(++l));
    if (l > 16) return -1;
    skip(l);
    return t.vals[(t.valoff[l] + code) & 0xFF];
}

// ---- bits out ------------------------------------------------------------------------------------

inline void ring_put(uint8_t b)
{
    if (rc.wr - rc.rd >= rc.ring_size) {
        rc.failed = true;   // the ring is full
        return;
    }
    rc.ring[rc.wr++ & (rc.ring_size - 1)] = b;
}

inline void put_bits(uint32_t v, int n)
{
    rc.wacc = rc.wacc << n | (v & ((1u << n) - 1));
    rc.wbits += n;
    while (rc.wbits >= 8) {
        const uint8_t b = static_cast<uint8_t>(rc.wacc >> (rc.wbits - 8));
        rc.wbits -= 8;
        ring_put(b);
        if (b == 0xFF) ring_put(0);
    }
}

void flush_bits()
{
    if (rc.wbits) put_bits(0x7F, 8 - rc.wbits);   // pad with one bits
    rc.wacc = 0;
}

// Ring bytes to the destination: n of them.
bool move(uint32_t n)
{
    if (rc.dst_pos + n > rc.capacity) return false;
    for (uint32_t i = 0; i < n; i++) rc.dst[rc.dst_pos++] = rc.ring[rc.rd++ & (rc.ring_size - 1)];
    return true;
}

bool move_safe()
{
    const uint32_t read = static_cast<uint32_t>(rc.src - rc.dst) - 8;   // a margin for the reader's window
    const uint32_t gap = read > rc.dst_pos ? read - rc.dst_pos : 0, waiting = rc.wr - rc.rd;
    const uint32_t th = rc.ring_size / 1024;
    if (gap > th && waiting > th) return move(gap < waiting ? gap : waiting);
    return true;
}

// ---- blocks and MCUs -------------------------------------------------------------------------------

bool code_sym(const enc_table &t, int sym)
{
    if (sym < 0 || t.len[sym] == INVALID) return false;
    put_bits(t.code[sym], t.len[sym]);
    return true;
}

bool block(const component &c)
{
    const dec_table &dc = rc.dec[0][c.dc], &ac = rc.dec[1][c.ac];
    const enc_table &edc = rc.enc[c.luma ? 0 : 1], &eac = rc.enc[c.luma ? 2 : 3];
    int s = decode(dc);
    if (s > 15 || !code_sym(edc, s)) return false;
    put_bits(get(s), s);
    for (int k = 1; k < 64;) {
        s = decode(ac);
        if (!code_sym(eac, s)) return false;
        const int run = s >> 4, size = s & 15;
        if (size == 0) {
            if (run == 0) break;          // end of block
            if (run != 15) return false;
            k += 16;
            continue;
        }
        put_bits(get(size), size);
        k += run + 1;
        if (k > 64) return false;
    }
    return rc.zero_fill <= 64;
}

bool restart_marker()
{
    // The reader stops at a marker (it supplies zeros there without moving on), so what its window
    // still holds is the padding of the interval's last byte: dropped.
    rc.acc = 0;
    rc.nbits = 0;
    rc.zero_fill = 0;
    while (rc.src < rc.src_end && *rc.src != 0xFF) rc.src++;   // stray bytes before the marker
    while (rc.src + 1 < rc.src_end && rc.src[0] == 0xFF && rc.src[1] == 0xFF) rc.src++;
    if (rc.src + 1 >= rc.src_end || (rc.src[1] & 0xF8) != 0xD0) return false;
    rc.src += 2;
    flush_bits();
    ring_put(0xFF);
    ring_put(static_cast<uint8_t>(0xD0 + rc.next_rst));
    rc.next_rst = (rc.next_rst + 1) & 7;
    return true;
}

int run_mcus(uint32_t n)
{
    if (!rc.ready) return -1;
    for (uint32_t i = 0; i < n && rc.done < rc.mcus; i++) {
        if (rc.restart && rc.since_restart == rc.restart) {
            if (!restart_marker()) return rc.ready = false, -1;
            rc.since_restart = 0;
        }
        for (int c = 0; c < rc.ncomp; c++)
            for (int b = 0; b < rc.comp[c].blocks; b++)
                if (!block(rc.comp[c])) return rc.ready = false, -1;
        rc.done++;
        rc.since_restart++;
        if (rc.failed || !move_safe()) return rc.ready = false, -1;
    }
    return 0;
}

// The picture's DHT segments into decoder tables.
bool read_dhts(const uint8_t *pic, uint32_t size, const jpeg_marker_facts *f)
{
    memset(rc.dec, 0, sizeof rc.dec);
    for (int s = 0; s < f->ndht && s < 4; s++) {
        uint32_t p = f->dht_pos[s] + 4;
        const uint32_t end = f->dht_pos[s] + 2 + f->dht_len[s];
        if (end > size || f->dht_len[s] < 2) return false;
        while (p + 17 <= end) {
            const uint8_t tc = pic[p] >> 4, th = pic[p] & 15;
            int n = 0;
            for (int i = 0; i < 16; i++) n += pic[p + 1 + i];
            if (tc > 1 || th > 3 || n > 256 || p + 17 + static_cast<uint32_t>(n) > end) return false;
            if (!build_dec(rc.dec[tc][th], pic + p + 1, pic + p + 17, n)) return false;
            p += 17 + static_cast<uint32_t>(n);
        }
    }
    return true;
}

void put_bytes(const uint8_t *b, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) ring_put(b[i]);
}

void put_segment(const uint8_t *pic, uint32_t pos, uint16_t len)
{
    put_bytes(pic + pos, 2u + len);
}

}  // namespace

extern "C" {

void jpeg_recode_init(void)
{
    for (int i = 0; i < 4; i++) build_enc(rc.enc[i], k3_bits[i], k3_vals[i]);
}

int jpeg_recode_start(uint8_t *pic, uint32_t size, uint8_t *work, uint32_t work_size, uint32_t capacity,
                      const jpeg_marker_facts *f)
{
    rc.ready = false;
    if (!pic || !work || !f || capacity < 1024 || work_size < (256u << 10) + (64u << 10)) return -1;
    if (rc.enc[0].len[0] == 0) jpeg_recode_init();
    // every segment the facts name lies inside the picture
    auto inside = [size](uint32_t pos, uint32_t len) { return len >= 2 && pos + 2 + len <= size; };
    if (!inside(f->sof_pos, f->sof_len) || !inside(f->sos_pos, f->sos_len) || f->ndqt > 3 || f->ndht > 4) return -1;
    for (int i = 0; i < f->ndqt; i++)
        if (!inside(f->dqt_pos[i], f->dqt_len[i])) return -1;
    if (f->dri_len && !inside(f->dri_pos, f->dri_len)) return -1;
    // frame: baseline or extended sequential Huffman, 8-bit, three components
    const uint8_t *sof = pic + f->sof_pos;
    if ((sof[1] != 0xC0 && sof[1] != 0xC1) || f->sof_len != 17 || sof[4] != 8 || sof[9] != 3) return -1;
    const uint32_t h = rd_be16(sof + 5), w = rd_be16(sof + 7);
    if (!w || !h) return -1;
    // scan: three components with ids 1, 2, 3, full spectral range
    const uint8_t *sos = pic + f->sos_pos;
    if (f->sos_len != 12 || sos[4] != 3) return -1;
    if (sos[11] != 0 || sos[12] != 63 || sos[13] != 0) return -1;
    bool seen[4] = {};
    for (int i = 0; i < 3; i++) {
        component &c = rc.comp[i];
        c.id = sos[5 + 2 * i];
        if (c.id < 1 || c.id > 3 || seen[c.id]) return -1;
        seen[c.id] = true;
        c.dc = sos[6 + 2 * i] >> 4;
        c.ac = sos[6 + 2 * i] & 15;
        if (c.dc > 3 || c.ac > 3) return -1;
        c.luma = c.id == 1;
        const uint8_t *fc = nullptr;
        for (int k = 0; k < 3; k++)
            if (sof[10 + 3 * k] == c.id) fc = sof + 10 + 3 * k;
        if (!fc) return -1;
        c.h = fc[1] >> 4;
        c.v = fc[1] & 15;
        c.blocks = static_cast<uint8_t>(c.h * c.v);
    }
    rc.ncomp = 3;
    // luminance 1x1, 2x1, 1x2 or 2x2, chrominance 1x1: other samplings are not re-coded
    const component *y = nullptr;
    for (const component &c : rc.comp) {
        if (c.luma) y = &c;
        else if (c.h != 1 || c.v != 1) return -1;
    }
    if (!y || y->h < 1 || y->h > 2 || y->v < 1 || y->v > 2) return -1;
    if (!read_dhts(pic, size, f)) return -1;
    for (const component &c : rc.comp)
        if (!rc.dec[0][c.dc].present || !rc.dec[1][c.ac].present) return -1;
    const uint32_t mw = 8u * y->h, mh = 8u * y->v;
    rc.mcus = ((w + mw - 1) / mw) * ((h + mh - 1) / mh);
    rc.done = 0;
    rc.restart = f->dri_len ? rd_be16(pic + f->dri_pos + 4) : 0;
    rc.since_restart = 0;
    rc.next_rst = 0;
    // the ring: the largest power of two that fits behind the work buffer's first 256 KB
    rc.ring = work + (256u << 10);
    rc.ring_size = 1;
    while (rc.ring_size * 2 <= work_size - (256u << 10)) rc.ring_size *= 2;
    rc.rd = rc.wr = 0;
    rc.wacc = 0;
    rc.wbits = 0;
    rc.failed = false;
    rc.dst = pic;
    rc.dst_pos = 0;
    rc.capacity = capacity;
    rc.src = sos + 2 + f->sos_len;
    rc.src_end = pic + size;
    rc.acc = 0;
    rc.nbits = 0;
    rc.zero_fill = 0;
    // the new header, through the ring like everything else
    static const uint8_t soi[2] = {0xFF, 0xD8};
    put_bytes(soi, 2);
    for (int i = 0; i < f->ndqt; i++) put_segment(pic, f->dqt_pos[i], f->dqt_len[i]);
    static const uint8_t sof0[2] = {0xFF, 0xC0};
    put_bytes(sof0, 2);
    put_bytes(sof + 2, f->sof_len);
    if (f->dri_len) put_segment(pic, f->dri_pos, f->dri_len);
    static const uint8_t dht[4] = {0xFF, 0xC4, 0x01, 0xA2};
    put_bytes(dht, 4);
    static const uint8_t order[4] = {0, 1, 2, 3};   // classes/ids 0x00, 0x01, 0x10, 0x11
    for (uint8_t t : order) {
        ring_put(static_cast<uint8_t>((t >> 1) << 4 | (t & 1)));
        put_bytes(k3_bits[t], 16);
        put_bytes(k3_vals[t], t < 2 ? 12 : 162);
    }
    const uint8_t sos_head[5] = {0xFF, 0xDA, 0x00, 0x0C, 0x03};
    put_bytes(sos_head, 5);
    for (const component &c : rc.comp) {
        ring_put(c.id);
        ring_put(c.luma ? 0x00 : 0x11);
    }
    const uint8_t tail[3] = {0, 63, 0};
    put_bytes(tail, 3);
    if (rc.failed) return -1;
    rc.ready = true;
    return 0;
}

int jpeg_recode_slice(int n)
{
    if (n < 0 || n > 31) return -1;
    return run_mcus(rc.mcus >> n);
}

int jpeg_recode_finish(void)
{
    if (run_mcus(rc.mcus) < 0 || rc.done != rc.mcus) return rc.ready = false, -1;
    flush_bits();
    ring_put(0xFF);
    ring_put(0xD9);
    rc.ready = false;
    if (rc.failed || !move(rc.wr - rc.rd) || rc.dst_pos == 0) return -1;
    return static_cast<int>(rc.dst_pos);
}

}  // extern "C"
