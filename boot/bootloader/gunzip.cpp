// The gzip member decoder: header checks, the three DEFLATE block kinds, and the trailer checks.
// Huffman codes are looked up on the next 8 input bits; the rarer longer codes are resolved one
// bit at a time from the canonical code counts.
#include "boot/gunzip.h"

#include <zq4/bare.h>

#include "boot/platform.h"

namespace {

constexpr unsigned MAX_BITS = 15, FAST_BITS = 8;
constexpr unsigned MAX_LITLEN = 288, MAX_DIST = 30, MAX_CODES = 19;

struct huffman {
    uint16_t count[MAX_BITS + 1];   // codes of each length
    uint16_t symbol[MAX_LITLEN];    // symbols in canonical order
    uint16_t fast[1u << FAST_BITS]; // next 8 bits -> length << 12 | symbol; 0: a longer code
};

struct state {
    const uint8_t *in;
    uint32_t in_len, in_pos;
    uint8_t *out;
    uint32_t out_cap, out_pos;
    uint32_t bits, nbits;
    uint32_t crc;
    int err;
};

uint32_t crc_table[256];

void crc_init() {
    if (crc_table[1]) return;
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

// The next byte of input; past the end the decoder stops (the stream is not trusted).
uint32_t next_byte(state &s) {
    if (s.in_pos >= s.in_len) {
        if (!s.err) s.err = GUNZIP_INPUT_END;
        return 0;
    }
    return s.in[s.in_pos++];
}

uint32_t bits(state &s, unsigned n) {
    while (s.nbits < n) {
        s.bits |= next_byte(s) << s.nbits;
        s.nbits += 8;
    }
    const uint32_t v = s.bits & ((1u << n) - 1);
    s.bits >>= n;
    s.nbits -= n;
    return v;
}

// Up to 8 bits without consuming them (zeros past the end of the input).
uint32_t peek8(state &s) {
    while (s.nbits < FAST_BITS && s.in_pos < s.in_len) {
        s.bits |= uint32_t(s.in[s.in_pos++]) << s.nbits;
        s.nbits += 8;
    }
    return s.bits & 0xffu;
}

void put(state &s, uint8_t b) {
    if (s.out_pos >= s.out_cap) {
        if (!s.err) s.err = GUNZIP_OUTPUT_FULL;
        return;
    }
    s.out[s.out_pos++] = b;
    s.crc = crc_table[(s.crc ^ b) & 0xffu] ^ (s.crc >> 8);
}

uint32_t reverse(uint32_t code, unsigned len) {
    uint32_t r = 0;
    for (unsigned i = 0; i < len; i++, code >>= 1) r = r << 1 | (code & 1);
    return r;
}

// Builds the decoder of n code lengths. A set that over-subscribes the code space is no tree; an
// incomplete one is accepted only for a single code of one bit (a distance code may have one).
bool build(huffman &h, const uint8_t *lengths, unsigned n, bool allow_single) {
    for (unsigned len = 0; len <= MAX_BITS; len++) h.count[len] = 0;
    for (unsigned i = 0; i < n; i++) h.count[lengths[i]]++;
    if (h.count[0] == n) return allow_single;   // no codes at all: nothing may be decoded
    int left = 1;
    unsigned max = 0;
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        left = left * 2 - h.count[len];
        if (left < 0) return false;
        if (h.count[len]) max = len;
    }
    if (left > 0 && !(allow_single && max == 1)) return false;
    uint16_t offs[MAX_BITS + 1];
    offs[1] = 0;
    for (unsigned len = 1; len < MAX_BITS; len++) offs[len + 1] = uint16_t(offs[len] + h.count[len]);
    for (unsigned i = 0; i < n; i++)
        if (lengths[i]) h.symbol[offs[lengths[i]]++] = uint16_t(i);
    for (uint16_t &f : h.fast) f = 0;
    uint32_t code = 0;
    unsigned k = 0;
    for (unsigned len = 1; len <= FAST_BITS; len++) {
        for (unsigned c = 0; c < h.count[len]; c++, code++, k++) {
            const uint32_t r = reverse(code, len);
            for (uint32_t i = r; i < (1u << FAST_BITS); i += 1u << len) h.fast[i] = uint16_t(len << 12 | h.symbol[k]);
        }
        code <<= 1;
    }
    return true;
}

int decode(state &s, const huffman &h) {
    const uint16_t f = h.fast[peek8(s)];
    if (f) {
        const unsigned len = f >> 12;
        if (s.nbits < len) {   // the code runs past the end of the input
            if (!s.err) s.err = GUNZIP_INPUT_END;
            return -1;
        }
        s.bits >>= len;
        s.nbits -= len;
        return f & 0xfff;
    }
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        code |= int(bits(s, 1));
        const int count = h.count[len];
        if (code - count < first) return h.symbol[index + (code - first)];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    if (!s.err) s.err = GUNZIP_BAD_CODE;
    return -1;
}

constexpr uint16_t len_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t len_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The literal/length and distance codes of one block, until its end code.
void codes(state &s, const huffman &lit, const huffman &dist) {
    while (!s.err) {
        const int sym = decode(s, lit);
        if (sym < 0) return;
        if (sym < 256) {
            put(s, uint8_t(sym));
            continue;
        }
        if (sym == 256) return;
        if (sym > 285) {
            s.err = GUNZIP_BAD_CODE;
            return;
        }
        const uint32_t len = len_base[sym - 257] + bits(s, len_extra[sym - 257]);
        const int d = decode(s, dist);
        if (d < 0) return;
        if (d >= int(MAX_DIST)) {
            s.err = GUNZIP_BAD_DISTANCE;
            return;
        }
        const uint32_t back = dist_base[d] + bits(s, dist_extra[d]);
        // The history is the output itself: nothing before its start may be referred to.
        if (back > s.out_pos) {
            if (!s.err) s.err = GUNZIP_BAD_DISTANCE;
            return;
        }
        for (uint32_t i = 0; i < len && !s.err; i++) put(s, s.out[s.out_pos - back]);
    }
}

// To the next byte boundary (whole bytes already in the bit buffer are read first).
void align(state &s) { bits(s, s.nbits % 8); }

void stored(state &s) {
    align(s);
    const uint32_t len = bits(s, 16), nlen = bits(s, 16);
    if (s.err) return;
    if (len != (~nlen & 0xffffu)) {
        s.err = GUNZIP_STORED_LENGTH;
        return;
    }
    for (uint32_t i = 0; i < len && !s.err; i++) put(s, uint8_t(bits(s, 8)));
}

void fixed(state &s) {
    static huffman lit, dist;
    static bool built = false;
    if (!built) {
        uint8_t l[MAX_LITLEN];
        for (unsigned i = 0; i < MAX_LITLEN; i++) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        build(lit, l, MAX_LITLEN, false);
        for (unsigned i = 0; i < 32; i++) l[i] = 5;   // codes 30 and 31 take part but are no distance
        build(dist, l, 32, false);
        built = true;
    }
    codes(s, lit, dist);
}

void dynamic(state &s) {
    static huffman lit, dist, lens;
    const unsigned nlen = bits(s, 5) + 257, ndist = bits(s, 5) + 1, ncode = bits(s, 4) + 4;
    if (s.err) return;
    if (nlen > 286 || ndist > MAX_DIST) {
        s.err = GUNZIP_BAD_TREE;
        return;
    }
    static const uint8_t order[MAX_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t l[MAX_LITLEN + MAX_DIST] = {};
    for (unsigned i = 0; i < ncode; i++) l[order[i]] = uint8_t(bits(s, 3));
    if (!build(lens, l, MAX_CODES, false)) {
        if (!s.err) s.err = GUNZIP_BAD_TREE;
        return;
    }
    for (unsigned i = 0; i < nlen + ndist && !s.err;) {
        const int sym = decode(s, lens);
        if (sym < 0) return;
        if (sym < 16) {
            l[i++] = uint8_t(sym);
            continue;
        }
        uint8_t repeat = 0;
        unsigned times;
        if (sym == 16) {
            if (i == 0) {
                s.err = GUNZIP_BAD_TREE;
                return;
            }
            repeat = l[i - 1];
            times = 3 + bits(s, 2);
        } else if (sym == 17) {
            times = 3 + bits(s, 3);
        } else {
            times = 11 + bits(s, 7);
        }
        if (i + times > nlen + ndist) {
            s.err = GUNZIP_BAD_TREE;
            return;
        }
        while (times--) l[i++] = repeat;
    }
    if (s.err) return;
    if (l[256] == 0 || !build(lit, l, nlen, false) || !build(dist, l + nlen, ndist, true)) {
        s.err = GUNZIP_BAD_TREE;
        return;
    }
    codes(s, lit, dist);
}

// The header of RFC 1952 as the boot loader takes it; the input position after it.
int header(state &s) {
    if (s.in_len < 10) return GUNZIP_INPUT_END;
    const uint32_t magic = s.in[0] | uint32_t(s.in[1]) << 8;
    if (magic != 0x8b1fu && magic != 0x9e1fu) return GUNZIP_BAD_MAGIC;
    if (s.in[2] != 8) return GUNZIP_BAD_METHOD;
    const uint8_t flags = s.in[3];
    if (flags >= 0x20) return GUNZIP_BAD_FLAGS;
    if (flags & 0x02) return GUNZIP_MULTI_PART;
    s.in_pos = 10;
    if (flags & 0x04) {
        const uint32_t n = next_byte(s) | next_byte(s) << 8;
        s.in_pos += n;
    }
    static const uint8_t strings[2] = {0x08, 0x10};   // name, comment: zero-terminated
    for (uint8_t f : strings)
        if (flags & f)
            while (!s.err && next_byte(s) != 0) {
            }
    if (s.in_pos > s.in_len && !s.err) s.err = GUNZIP_INPUT_END;
    return s.err;
}

}  // namespace

extern "C" {

int gunzip_member(const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t out_cap, uint32_t *written) {
    crc_init();
    state s = {in, in_len, 0, out, out_cap, 0, 0, 0, 0xffffffffu, 0};
    *written = 0;
    if (const int e = header(s)) return e;
    for (uint32_t last = 0; !last && !s.err;) {
        last = bits(s, 1);
        switch (bits(s, 2)) {
        case 0: stored(s); break;
        case 1: fixed(s); break;
        case 2: dynamic(s); break;
        default: s.err = GUNZIP_BAD_BLOCK_TYPE; break;   // reserved
        }
    }
    *written = s.out_pos;
    if (s.err) return s.err;
    align(s);   // the trailer starts on a whole byte
    const uint32_t crc = bits(s, 16) | bits(s, 16) << 16, len = bits(s, 16) | bits(s, 16) << 16;
    if (s.err) return s.err;
    if (crc != ~s.crc) return GUNZIP_BAD_CRC;
    if (len != s.out_pos) return GUNZIP_BAD_LENGTH;
    return GUNZIP_OK;
}

const char *gunzip_error_text(int err) {
    switch (err) {
    case GUNZIP_OK: return "";
    case GUNZIP_BAD_MAGIC: return "Magic number mismatch";
    case GUNZIP_BAD_METHOD: return "Unknown compression method";
    case GUNZIP_BAD_FLAGS: return "Unknown flags set!\n";
    case GUNZIP_MULTI_PART: return "Multi part input";
    case GUNZIP_STORED_LENGTH: return "BlockLen checksum mismatch\n";
    case GUNZIP_BAD_TREE: return "invalid huffman tree";
    case GUNZIP_BAD_CRC: return "crc error";
    case GUNZIP_BAD_LENGTH: return "length error";
    case GUNZIP_BAD_BLOCK_TYPE: return "invalid block type";
    case GUNZIP_BAD_CODE: return "invalid huffman code";
    case GUNZIP_BAD_DISTANCE: return "invalid distance";
    case GUNZIP_INPUT_END: return "compressed data ends early";
    case GUNZIP_OUTPUT_FULL: return "output does not fit";
    default: return "unknown error";
    }
}

uint32_t gunzip(const char *name, uint32_t in, uint32_t in_end, uint32_t out, uint32_t out_end) {
    uart_putstr("decompressing ");
    uart_putstr(name);
    uart_putstr(" to ");
    uart_puthex(out);
    uart_putstr(" ...");
    uint32_t written = 0;
    // The output may not reach the staged input it is decoded from.
    if (out < in && out_end > in) out_end = in;
    const bool overlap = out >= in && out < in_end;
    const int err = in_end < in ? GUNZIP_INPUT_END
                    : overlap || out_end < out ? GUNZIP_OUTPUT_FULL
                        : gunzip_member(reinterpret_cast<const uint8_t *>(uintptr_t(in)), in_end - in,
                                        reinterpret_cast<uint8_t *>(uintptr_t(out)), out_end - out, &written);
    if (err) {
        uart_putstr("\n\n");
        uart_putstr(gunzip_error_text(err));
        uart_putstr("\n\n -- System halted");
        zq4_bare_halt(gunzip_error_text(err));
    }
    uart_putstr(" done\r\n");
    return written;
}

}  // extern "C"
