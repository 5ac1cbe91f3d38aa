// Software ECC helpers: result texts, bit counts, the Hamming code of 256 and 512 bytes in the
// SmartMedia layout, and the 2-byte code over three spare bytes with its corrector.
#include <core/print.h>

#include "storage/nand.h"

namespace {

// Folds the upper half onto the lower three times, so bit 0 ends as the XOR of the low eight bits:
// 7 becomes 6, then 5, and gives 1 for its three set bits. Callers pass values below 256.
UW parity8(UW v)
{
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1;
}

const char *const err_texts[] = {"Driver error", "Erase error", "Program error", "Read error",
                                 "Write protect", "Not ready", "Mark bad block error"};

}  // namespace

extern "C" const char *nand_err_text(int code)
{
    // Code -1 takes entry 0 and -7 takes entry 6; 0 and anything else outside the range gives
    // nullptr, which callers must expect.
    if (code >= -7 && code <= -1)
        return err_texts[-code - 1];
    return nullptr;
}

extern "C" UW nand_ecc_count_bits(const UB *p, UW n)
{
    UW c = 0;
    for (UW i = 0; i < n; i++)
        for (UB v = p[i]; v != 0; v &= static_cast<UB>(v - 1))
            c++;
    return c;
}

extern "C" void nand_ecc_calc_256(const UB *data, UB code[3])
{
    UW lp[16] = {};
    UB all = 0;
    for (UW i = 0; i < 256; i++) {
        const UW p = parity8(data[i]);
        all ^= data[i];
        // Each index bit k picks one of a pair: byte 5 (binary 101) feeds lp[1], lp[2] and lp[5],
        // then the even member of the higher pairs.
        for (UW k = 0; k < 8; k++)
            lp[2 * k + ((i >> k) & 1)] ^= p;
    }
    const UW cp0 = parity8(all & 0x55), cp1 = parity8(all & 0xaa), cp2 = parity8(all & 0x33),
             cp3 = parity8(all & 0xcc), cp4 = parity8(all & 0x0f), cp5 = parity8(all & 0xf0);
    UW b0 = 0, b1 = 0;
    for (UW k = 0; k < 8; k++) {
        b0 |= lp[k] << k;
        b1 |= lp[8 + k] << k;
    }
    const UW b2 = cp5 << 7 | cp4 << 6 | cp3 << 5 | cp2 << 4 | cp1 << 3 | cp0 << 2;
    // Stored inverted, so that 256 bytes of 0xff, whose parities are all 0, give the code ff ff
    // ff.
    code[0] = static_cast<UB>(~b0);
    code[1] = static_cast<UB>(~b1);
    code[2] = static_cast<UB>(~b2 | 3);
}

extern "C" void nand_ecc_calc_512(const UB *data, UB code[3])
{
    UB a[3], b[3];
    nand_ecc_calc_256(data, a);
    nand_ecc_calc_256(data + 256, b);
    code[0] = static_cast<UB>(a[0] ^ b[0]);
    code[1] = static_cast<UB>(a[1] ^ b[1]);
    // The XOR of a line parity pair is the parity of that whole half, and the inversion of both
    // cancels out. These two bits tell the halves apart.
    const UW hi = ((b[1] >> 6) ^ (b[1] >> 7)) & 1, lo = ((a[1] >> 6) ^ (a[1] >> 7)) & 1;
    code[2] = static_cast<UB>(((a[2] ^ b[2]) & 0xfc) | hi << 1 | lo);
}

extern "C" void nand_ecc_check_spare(const UB d[3], UB code[2])
{
    UW c[8];
    for (UW k = 0; k < 8; k++)
        c[k] = (((d[0] ^ d[1] ^ d[2]) >> k) & 1) ^ 1;
    const UW r0 = parity8(d[0]) ^ 1, r1 = parity8(d[1]) ^ 1, r2 = parity8(d[2]) ^ 1;
    code[0] = static_cast<UB>((c[2] ^ c[3] ^ c[6] ^ c[7]) << 7 | (c[0] ^ c[1] ^ c[4] ^ c[5]) << 6 |
                              (c[1] ^ c[3] ^ c[5] ^ c[7]) << 5 | (c[0] ^ c[2] ^ c[4] ^ c[6]) << 4 |
                              r2 << 3 | (r0 ^ r1) << 2 | r1 << 1 | (r0 ^ r2));
    code[1] = static_cast<UB>(0xfc | (c[4] ^ c[5] ^ c[6] ^ c[7]) << 1 | (c[0] ^ c[1] ^ c[2] ^ c[3]));
}

extern "C" int nand_ecc_correct_spare(UB data[3], const UB stored[2], const UB computed[2])
{
    const UB x[2] = {static_cast<UB>(stored[0] ^ computed[0]), static_cast<UB>(stored[1] ^ computed[1])};
    const UW n = nand_ecc_count_bits(x, 2);
    if (n == 0)
        return 0;
    // One flipped data bit changes one of each of the three column pairs and two row bits, five in
    // all. Bit 6 of byte 2 gives x = 99 02, hence byte 2, bit 6.
    if (n == 5) {
        const UW byte = ((x[0] >> 3) & 1) << 1 | ((x[0] >> 1) & 1);
        const UW bit = ((x[0] >> 5) & 1) | ((x[0] >> 7) & 1) << 1 | ((x[1] >> 1) & 1) << 2;
        if (byte < 3)
            data[byte] = static_cast<UB>(data[byte] ^ (1u << bit));
        return 1;
    }
    // A single difference lies in the code itself, so the data stays as it is.
    if (n == 1)
        return 2;
    log_printf_nonl("More than 1-bit error, the error can't be corrected!\n");
    return -1;
}
