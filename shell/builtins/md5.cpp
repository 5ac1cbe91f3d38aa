// MD5 (RFC 1321). The block transform reads the block as little-endian words byte by byte, so
// host and target agree whatever the alignment of the data.
#include <string.h>

#include "shell/md5.h"

namespace {

constexpr UW K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr UB S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

UW rotl(UW x, UB n) { return (x << n) | (x >> (32 - n)); }

void transform(UW st[4], const UB *blk)
{
    UW m[16];
    for (int i = 0; i < 16; i++)
        m[i] = UW(blk[4 * i]) | UW(blk[4 * i + 1]) << 8 | UW(blk[4 * i + 2]) << 16 | UW(blk[4 * i + 3]) << 24;
    UW a = st[0], b = st[1], c = st[2], d = st[3];
    for (int i = 0; i < 64; i++) {
        UW f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const UW t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + K[i] + m[g], S[i]);
        a = t;
    }
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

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
    while (len > 0) {
        UW n = 64 - ctx->buffered;
        if (n > len)
            n = len;
        memcpy(ctx->block + ctx->buffered, p, n);
        ctx->buffered += n;
        p += n;
        len -= n;
        if (ctx->buffered == 64) {
            transform(ctx->state, ctx->block);
            ctx->buffered = 0;
        }
    }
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
