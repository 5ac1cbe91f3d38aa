// MD5 (RFC 1321). The block transform reads the block as little-endian words byte by byte, so
// host and target agree whatever the alignment of the data.
#include <string.h>

#include "core/byteorder.h"
#include "shell/md5.h"

namespace {

UW rotl(UW x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// One step of each round as RFC 1321 writes them out, arranged so that as little as possible waits
// for b, the word the step before has just made: the terms of c and d, the message word and the
// constant are added first. G's two terms share no bit, so the "or" is an addition and its term
// of c joins the early sum.
#define MD5_F(a, b, c, d, x, k, s) (a) = (b) + rotl((a) + (x) + (k) + ((d) ^ ((b) & ((c) ^ (d)))), (s))
#define MD5_G(a, b, c, d, x, k, s) (a) = (b) + rotl((a) + (x) + (k) + ((c) & ~(d)) + ((b) & (d)), (s))
#define MD5_H(a, b, c, d, x, k, s) (a) = (b) + rotl((a) + (x) + (k) + ((b) ^ ((c) ^ (d))), (s))
#define MD5_I(a, b, c, d, x, k, s) (a) = (b) + rotl((a) + (x) + (k) + ((c) ^ ((b) | ~(d))), (s))

void transform(UW st[4], const UB *blk)
{
    UW m[16];
    for (int i = 0; i < 16; i++)
        m[i] = rd_le32(blk + 4 * i);
    UW a = st[0], b = st[1], c = st[2], d = st[3];

    MD5_F(a, b, c, d, m[0], 0xd76aa478, 7);
    MD5_F(d, a, b, c, m[1], 0xe8c7b756, 12);
    MD5_F(c, d, a, b, m[2], 0x242070db, 17);
    MD5_F(b, c, d, a, m[3], 0xc1bdceee, 22);
    MD5_F(a, b, c, d, m[4], 0xf57c0faf, 7);
    MD5_F(d, a, b, c, m[5], 0x4787c62a, 12);
    MD5_F(c, d, a, b, m[6], 0xa8304613, 17);
    MD5_F(b, c, d, a, m[7], 0xfd469501, 22);
    MD5_F(a, b, c, d, m[8], 0x698098d8, 7);
    MD5_F(d, a, b, c, m[9], 0x8b44f7af, 12);
    MD5_F(c, d, a, b, m[10], 0xffff5bb1, 17);
    MD5_F(b, c, d, a, m[11], 0x895cd7be, 22);
    MD5_F(a, b, c, d, m[12], 0x6b901122, 7);
    MD5_F(d, a, b, c, m[13], 0xfd987193, 12);
    MD5_F(c, d, a, b, m[14], 0xa679438e, 17);
    MD5_F(b, c, d, a, m[15], 0x49b40821, 22);

    MD5_G(a, b, c, d, m[1], 0xf61e2562, 5);
    MD5_G(d, a, b, c, m[6], 0xc040b340, 9);
    MD5_G(c, d, a, b, m[11], 0x265e5a51, 14);
    MD5_G(b, c, d, a, m[0], 0xe9b6c7aa, 20);
    MD5_G(a, b, c, d, m[5], 0xd62f105d, 5);
    MD5_G(d, a, b, c, m[10], 0x02441453, 9);
    MD5_G(c, d, a, b, m[15], 0xd8a1e681, 14);
    MD5_G(b, c, d, a, m[4], 0xe7d3fbc8, 20);
    MD5_G(a, b, c, d, m[9], 0x21e1cde6, 5);
    MD5_G(d, a, b, c, m[14], 0xc33707d6, 9);
    MD5_G(c, d, a, b, m[3], 0xf4d50d87, 14);
    MD5_G(b, c, d, a, m[8], 0x455a14ed, 20);
    MD5_G(a, b, c, d, m[13], 0xa9e3e905, 5);
    MD5_G(d, a, b, c, m[2], 0xfcefa3f8, 9);
    MD5_G(c, d, a, b, m[7], 0x676f02d9, 14);
    MD5_G(b, c, d, a, m[12], 0x8d2a4c8a, 20);

    MD5_H(a, b, c, d, m[5], 0xfffa3942, 4);
    MD5_H(d, a, b, c, m[8], 0x8771f681, 11);
    MD5_H(c, d, a, b, m[11], 0x6d9d6122, 16);
    MD5_H(b, c, d, a, m[14], 0xfde5380c, 23);
    MD5_H(a, b, c, d, m[1], 0xa4beea44, 4);
    MD5_H(d, a, b, c, m[4], 0x4bdecfa9, 11);
    MD5_H(c, d, a, b, m[7], 0xf6bb4b60, 16);
    MD5_H(b, c, d, a, m[10], 0xbebfbc70, 23);
    MD5_H(a, b, c, d, m[13], 0x289b7ec6, 4);
    MD5_H(d, a, b, c, m[0], 0xeaa127fa, 11);
    MD5_H(c, d, a, b, m[3], 0xd4ef3085, 16);
    MD5_H(b, c, d, a, m[6], 0x04881d05, 23);
    MD5_H(a, b, c, d, m[9], 0xd9d4d039, 4);
    MD5_H(d, a, b, c, m[12], 0xe6db99e5, 11);
    MD5_H(c, d, a, b, m[15], 0x1fa27cf8, 16);
    MD5_H(b, c, d, a, m[2], 0xc4ac5665, 23);

    MD5_I(a, b, c, d, m[0], 0xf4292244, 6);
    MD5_I(d, a, b, c, m[7], 0x432aff97, 10);
    MD5_I(c, d, a, b, m[14], 0xab9423a7, 15);
    MD5_I(b, c, d, a, m[5], 0xfc93a039, 21);
    MD5_I(a, b, c, d, m[12], 0x655b59c3, 6);
    MD5_I(d, a, b, c, m[3], 0x8f0ccc92, 10);
    MD5_I(c, d, a, b, m[10], 0xffeff47d, 15);
    MD5_I(b, c, d, a, m[1], 0x85845dd1, 21);
    MD5_I(a, b, c, d, m[8], 0x6fa87e4f, 6);
    MD5_I(d, a, b, c, m[15], 0xfe2ce6e0, 10);
    MD5_I(c, d, a, b, m[6], 0xa3014314, 15);
    MD5_I(b, c, d, a, m[13], 0x4e0811a1, 21);
    MD5_I(a, b, c, d, m[4], 0xf7537e82, 6);
    MD5_I(d, a, b, c, m[11], 0xbd3af235, 10);
    MD5_I(c, d, a, b, m[2], 0x2ad7d2bb, 15);
    MD5_I(b, c, d, a, m[9], 0xeb86d391, 21);

    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

}  // namespace

extern "C" {

void md5_init(md5_ctx *ctx)
{
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->bits[0] = ctx->bits[1] = 0;
    ctx->buffered = 0;
    memset(ctx->block, 0, sizeof ctx->block);
}

void md5_update(md5_ctx *ctx, const void *data, UW len)
{
    const UB *p = static_cast<const UB *>(data);
    const UW add = len << 3;
    ctx->bits[0] += add;
    if (ctx->bits[0] < add)
        ctx->bits[1]++;
    ctx->bits[1] += len >> 29;
    // Fill the held block first, then whole blocks straight from the data, the rest held.
    if (ctx->buffered) {
        UW n = 64 - ctx->buffered;
        if (n > len)
            n = len;
        memcpy(ctx->block + ctx->buffered, p, n);
        ctx->buffered += n;
        p += n;
        len -= n;
        if (ctx->buffered < 64)
            return;
        transform(ctx->state, ctx->block);
        ctx->buffered = 0;
    }
    for (; len >= 64; p += 64, len -= 64)
        transform(ctx->state, p);
    memcpy(ctx->block, p, len);
    ctx->buffered = len;
}

void md5_final(md5_ctx *ctx)
{
    UB count[8];
    for (int i = 0; i < 4; i++) {
        count[i] = static_cast<UB>(ctx->bits[0] >> (8 * i));
        count[4 + i] = static_cast<UB>(ctx->bits[1] >> (8 * i));
    }
    static const UB pad[64] = {0x80};
    const UW fill = ctx->buffered < 56 ? 56 - ctx->buffered : 120 - ctx->buffered;
    const UW bits0 = ctx->bits[0], bits1 = ctx->bits[1];
    md5_update(ctx, pad, fill);
    md5_update(ctx, count, 8);
    ctx->bits[0] = bits0;
    ctx->bits[1] = bits1;
}

void md5_digest(const md5_ctx *ctx, UB out[16])
{
    for (int i = 0; i < 16; i++)
        out[i] = static_cast<UB>(ctx->state[i / 4] >> (8 * (i % 4)));
}

void md5_buffer(const void *data, UW len, UB out[16])
{
    md5_ctx c;
    md5_init(&c);
    md5_update(&c, data, len);
    md5_final(&c);
    md5_digest(&c, out);
}

}  // extern "C"
