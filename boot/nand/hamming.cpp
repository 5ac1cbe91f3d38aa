// Hamming codes over NAND data. Line parities LP(2k) / LP(2k+1) are the parity of the bytes whose
// index has bit k clear / set; column parities CP0-CP5 split the XOR of all bytes into bit
// halves (0x55/0xaa, 0x33/0xcc, 0x0f/0xf0).
#include "boot/hamming.h"

#include "boot/platform.h"

namespace {

uint32_t parity8(uint32_t v) {
    v &= 0xffu;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
}

// Column parities of x as bits 0-5 (CP0 .. CP5).
uint32_t column_parities(uint32_t x) {
    return parity8(x & 0x55u) | parity8(x & 0xaau) << 1 | parity8(x & 0x33u) << 2 |
           parity8(x & 0xccu) << 3 | parity8(x & 0x0fu) << 4 | parity8(x & 0xf0u) << 5;
}

uint32_t popcount8(uint32_t v) {
    uint32_t n = 0;
    for (v &= 0xffu; v; v &= v - 1) n++;
    return n;
}

}  // namespace

extern "C" {

uint32_t bit_count(const uint8_t *bytes, uint32_t len) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < len; i++) n += popcount8(bytes[i]);
    return n;
}

int hamming_calculate_ecc(const uint8_t *data, uint8_t *ecc) {
    uint32_t lp = 0;   // bit m = LP(m), 16 bits
    uint32_t x = 0;
    for (uint32_t i = 0; i < 256; i++) {
        x ^= data[i];
        if (!parity8(data[i])) continue;
        for (uint32_t k = 0; k < 8; k++) lp ^= 1u << (2 * k + ((i >> k) & 1u));
    }
    ecc[0] = static_cast<uint8_t>(~lp);
    ecc[1] = static_cast<uint8_t>(~(lp >> 8));
    ecc[2] = static_cast<uint8_t>(~(column_parities(x) << 2) | 0x03u);
    return 0;
}

int hamming_calculate_ecc_512(const uint8_t *data, uint8_t *ecc) {
    uint8_t lo[3], hi[3];
    hamming_calculate_ecc(data, lo);
    hamming_calculate_ecc(data + 256, hi);
    for (int j = 0; j < 3; j++) ecc[j] = static_cast<uint8_t>(lo[j] ^ hi[j]);
    // LP16 / LP17: the parity of each half, which LP14 ^ LP15 of its own code gives.
    const uint32_t p_lo = ((lo[1] >> 7) ^ (lo[1] >> 6)) & 1u;
    const uint32_t p_hi = ((hi[1] >> 7) ^ (hi[1] >> 6)) & 1u;
    ecc[2] = static_cast<uint8_t>((ecc[2] & 0xfcu) | p_lo | p_hi << 1);
    return 0;
}

uint8_t *hamming_calculate_ecc_3(const uint8_t *data, uint8_t *ecc) {
    const uint32_t p0 = parity8(data[0]), p1 = parity8(data[1]), p2 = parity8(data[2]);
    const uint32_t r = (p0 ^ p2) | p1 << 1 | (p0 ^ p1) << 2 | p2 << 3;
    const uint32_t c = column_parities(data[0] ^ data[1] ^ data[2]);
    ecc[0] = static_cast<uint8_t>(~((c & 0x0fu) << 4 | r));
    ecc[1] = static_cast<uint8_t>(~(c >> 4) | 0xfcu);
    return ecc;
}

int hamming_correct_data_3(uint8_t *data, const uint8_t *a, const uint8_t *b) {
    const uint32_t s0 = (a[0] ^ b[0]) & 0xffu, s1 = (a[1] ^ b[1]) & 0xffu;
    const uint32_t w = popcount8(s0) + popcount8(s1);
    if (w == 5) {
        const uint32_t index = ((s0 >> 5) & 1u) + 2 * ((s0 >> 7) & 1u) + 4 * ((s1 >> 1) & 1u) +
                               8 * ((s0 >> 1) & 1u) + 16 * ((s0 >> 3) & 1u);
        // Row bits naming byte 3 point past the data: no single data bit explains them.
        if (index / 8 < 3) {
            data[index / 8] ^= static_cast<uint8_t>(1u << (index % 8));
            return 1;
        }
    } else if (w == 1) {
        return 2;
    }
    uart_putstr("More than 1-bit error, the error can't be corrected!\n");
    return -1;
}

int hamming_correct_sector_512(uint8_t *data, const uint8_t *stored) {
    uint8_t code[3];
    hamming_calculate_ecc_512(data, code);
    // The stored bytes are the complement of the code.
    const uint32_t s = static_cast<uint32_t>((~stored[0] ^ code[0]) & 0xff) |
                       static_cast<uint32_t>((~stored[1] ^ code[1]) & 0xff) << 8 |
                       static_cast<uint32_t>((~stored[2] ^ code[2]) & 0xff) << 16;
    uint32_t w = 0;
    for (uint32_t v = s; v; v &= v - 1) w++;
    if (w == 0) return 0;
    if (w == 1) return 2;
    if (w != 12) return -1;
    // Syndrome bit m: LP(m) for m < 16, LP16/LP17 at 16/17, CP0-CP5 at 18-23. One flipped data
    // bit flips exactly one bit of every pair.
    uint32_t index = 0, bit = 0;
    for (uint32_t pair = 0; pair < 12; pair++) {
        const uint32_t two = (s >> (2 * pair)) & 3u;
        if (two != 1u && two != 2u) return -1;
        const uint32_t odd = two >> 1;
        if (pair < 9) index |= odd << pair;
        else bit |= odd << (pair - 9);
    }
    data[index] ^= static_cast<uint8_t>(1u << bit);
    return 1;
}

}  // extern "C"
