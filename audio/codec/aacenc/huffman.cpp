// The AAC encoder's quantiser, bit counting and codeword writing.
#include "aucodec/aacenc/huffman.h"

#include <math.h>

namespace {

// Quantises bands of spectral lines, measures the error this causes, and prices and writes the
// result as Huffman codewords. The largest magnitude returned by the quantiser tells the bit
// counter which codebooks can hold the band. Counting and writing share the same shape table and
// index calculation, so both must change together. Scale factor differences have their own small
// pair of functions at the end.
constexpr float ROUNDING = 0.4054f;   // the quantiser's rounding offset (ISO/IEC 14496-3, informative)

struct codebook_shape {
    int32_t dim;        // 4 (quadruples) or 2 (pairs)
    int32_t is_signed;  // the codeword carries the sign
    int32_t lav;        // largest absolute value (16: escape)
};
// Indexed by codebook number; entry 0 only fills the place of the codebook that has no codewords.
constexpr codebook_shape SHAPES[12] = {
    {4, 0, 0}, {4, 1, 1}, {4, 1, 1}, {4, 0, 2}, {4, 0, 2}, {2, 1, 4}, {2, 1, 4},
    {2, 0, 7}, {2, 0, 7}, {2, 0, 12}, {2, 0, 12}, {2, 0, 16},
};

inline int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

// The codeword index of a quadruple or pair in codebook cb.
inline int32_t codeword_index(int32_t cb, const int16_t *q)
{
    // Values must lie within the codebook's largest absolute value, or the index leaves its table;
    // only magnitudes above 16 are clamped. In codebook 11 the pair (20, -3) gives 17 * 16 + 3 =
    // 275.
    const codebook_shape &s = SHAPES[cb];
    if (s.dim == 4) {
        if (s.is_signed) return 27 * (q[0] + 1) + 9 * (q[1] + 1) + 3 * (q[2] + 1) + (q[3] + 1);
        return 27 * iabs(q[0]) + 9 * iabs(q[1]) + 3 * iabs(q[2]) + iabs(q[3]);
    }
    if (s.is_signed) return 9 * (q[0] + 4) + (q[1] + 4);
    const int32_t mod = s.lav + 1;
    const int32_t a = iabs(q[0]) < 16 ? iabs(q[0]) : 16, b = iabs(q[1]) < 16 ? iabs(q[1]) : 16;
    return mod * a + b;
}

// Escape sequence of a magnitude of 16 or more: N ones, a zero, then v - 2^(N+4) in N + 4 bits.
int32_t escape_bits(int32_t v)
{
    int32_t n = 0;
    while ((v >> (n + 5)) != 0) n++;
    // N + 1 prefix bits plus N + 4 value bits. For v = 40, N is 1 and the cost is 7.
    return 2 * n + 5;
}

// The bits of count quantised values in codebook CB (its shape known when compiled: the
// counting is done for every codebook of every band).
template <int32_t CB>
int32_t cost_in(const int16_t *q, int32_t count)
{
    constexpr codebook_shape s = SHAPES[CB];
    const uint8_t *bits = aacenc_codebooks[CB].bits;
    int32_t total = 0;
    // Whole groups are read, so count must be a multiple of the dimension.
    for (int32_t i = 0; i < count; i += s.dim) {
        total += bits[codeword_index(CB, q + i)];
        if (!s.is_signed)
            for (int32_t k = 0; k < s.dim; k++) {
                const int32_t v = iabs(q[i + k]);
                // Unsigned codebooks spend a separate sign bit on every non-zero value.
                if (v) total++;
                if (CB == AACENC_ESC_CODEBOOK && v >= 16) total += escape_bits(v);
            }
    }
    return total;
}

using cost_fn = int32_t (*)(const int16_t *, int32_t);
constexpr cost_fn COSTS[12] = {nullptr,     cost_in<1>, cost_in<2>, cost_in<3>, cost_in<4>,  cost_in<5>,
                               cost_in<6>,  cost_in<7>, cost_in<8>, cost_in<9>, cost_in<10>, cost_in<11>};

}  // namespace

int32_t aacenc_quantize_band(int32_t gain, int32_t count, const float *lines, int16_t *quant)
{
    if (count <= 0) return 0;
    // With gain 16 this is 1/8: a line of 256 gives 64 / 8 + 0.4054, truncated to 8.
    const float inv_step = exp2f(-0.1875f * (float)gain);   // (2^(-gain/4))^(3/4)
    int32_t largest = 0;
    for (int32_t i = 0; i < count; i++) {
        const float x = lines[i];
        const float a = powf(fabsf(x), 0.75f) * inv_step + ROUNDING;
        // Limited while still a float, since converting an out-of-range float to an integer is
        // undefined.
        int32_t q = a >= (float)AACENC_MAX_QUANT ? AACENC_MAX_QUANT : (int32_t)a;
        if (q > largest) largest = q;
        quant[i] = (int16_t)(x < 0 ? -q : q);
    }
    return largest;
}

float aacenc_band_distortion(const float *lines, int32_t count, int32_t gain)
{
    // An empty band reports a huge error instead of zero, so it cannot pass for a perfect match.
    if (count <= 0) return (float)0x7fffffff;
    const float step = exp2f(0.25f * (float)gain);
    const float inv_step = exp2f(-0.1875f * (float)gain);
    float d = 0;
    for (int32_t i = 0; i < count; i++) {
        const float a = fabsf(lines[i]);
        // Has to mirror the quantiser's rounding and limit, or the error would describe other
        // values than those coded. Signs are dropped because they survive quantisation.
        float q = floorf(powf(a, 0.75f) * inv_step + ROUNDING);
        if (q > (float)AACENC_MAX_QUANT) q = (float)AACENC_MAX_QUANT;
        const float r = powf(q, 4.0f / 3.0f) * step;
        d += (a - r) * (a - r);
    }
    return d;
}

void aacenc_count_bits(const int16_t *quant, int32_t count, int32_t largest, int32_t *result)
{
    // Codebook 0 sends nothing, so it is free for an all-zero band and ruled out otherwise.
    result[0] = largest == 0 ? 0 : AACENC_NO_CODEBOOK_BITS;
    // An understated largest would let a codebook be indexed beyond its table.
    for (int32_t cb = 1; cb < 12; cb++)
        result[cb] = largest <= SHAPES[cb].lav || cb == AACENC_ESC_CODEBOOK ? COSTS[cb](quant, count)
                                                                            : AACENC_NO_CODEBOOK_BITS;
}

int32_t aacenc_write_spectral_codes(const int16_t *quant, int32_t count, int32_t codebook, aacenc_bitbuf *bb)
{
    if (codebook <= 0 || codebook > AACENC_ESC_CODEBOOK) return 0;
    const codebook_shape &s = SHAPES[codebook];
    const aacenc_codebook &book = aacenc_codebooks[codebook];
    int32_t written = 0;
    for (int32_t i = 0; i < count; i += s.dim) {
        const int32_t idx = codeword_index(codebook, quant + i);
        written += aacenc_bitbuf_write(bb, book.codes[idx], book.bits[idx]);
        if (s.is_signed) continue;
        // Sign bits follow the codeword in value order, ahead of any escape sequence.
        for (int32_t k = 0; k < s.dim; k++)
            if (quant[i + k]) written += aacenc_bitbuf_write(bb, quant[i + k] < 0 ? 1 : 0, 1);
        if (codebook != AACENC_ESC_CODEBOOK) continue;
        for (int32_t k = 0; k < s.dim; k++) {
            const int32_t v = iabs(quant[i + k]);
            if (v < 16) continue;
            int32_t n = 0;
            while ((v >> (n + 5)) != 0) n++;
            // For v = 40 this writes 10 in binary, then 40 - 32 = 8 in 5 bits.
            written += aacenc_bitbuf_write(bb, ((1u << n) - 1) << 1, n + 1);
            written += aacenc_bitbuf_write(bb, (uint32_t)(v - (1 << (n + 4))), n + 4);
        }
    }
    return written;
}

int32_t aacenc_sf_code_length(int32_t delta)
{
    if (delta < -AACENC_SF_MAX_DELTA || delta > AACENC_SF_MAX_DELTA) return AACENC_NO_CODEBOOK_BITS;
    return aacenc_sf_bits[delta + AACENC_SF_MAX_DELTA];
}

int32_t aacenc_write_sf_code(int32_t delta, aacenc_bitbuf *bb)
{
    // An out-of-range difference writes nothing and returns 1; success returns 0, not a bit count.
    if (delta < -AACENC_SF_MAX_DELTA || delta > AACENC_SF_MAX_DELTA) return 1;
    aacenc_bitbuf_write(bb, aacenc_sf_codes[delta + AACENC_SF_MAX_DELTA], aacenc_sf_bits[delta + AACENC_SF_MAX_DELTA]);
    return 0;
}
