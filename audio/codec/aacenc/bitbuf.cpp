// The AAC encoder's ring bit buffer.
#include "aucodec/aacenc/bitbuf.h"

#include "aucodec/aucodec.h"

namespace {

// Keeps a byte ring that is written and read bit by bit, highest bit first. Each side has a byte
// pointer and a bit position running from 7 down to 0, and step wraps the pointer after the last
// byte. Writes raise fill, reads and skips lower it; neither checks it against capacity, so
// callers must ensure there is room or data.
uint8_t *step(const aacenc_bitbuf *bb, uint8_t *p)
{
    return p == bb->end ? bb->base : p + 1;
}

void setup(aacenc_bitbuf *bb, uint8_t *mem, int32_t size)
{
    bb->base = bb->rd_ptr = bb->wr_ptr = mem;
    bb->end = mem + size - 1;
    bb->rd_bit = bb->wr_bit = 7;
    bb->fill = 0;
}

}  // namespace

void aacenc_bitbuf_init(aacenc_bitbuf *bb, uint8_t *mem, int32_t size)
{
    setup(bb, mem, size);
    bb->capacity = size * 8;
}

void aacenc_bitbuf_init_full(aacenc_bitbuf *bb, uint8_t *mem, int32_t size)
{
    aacenc_bitbuf_init(bb, mem, size);
    bb->fill = size * 8;
}

void aacenc_bitbuf_init_at(aacenc_bitbuf *bb, uint8_t *mem, int32_t size, int32_t start_bit)
{
    setup(bb, mem, size);
    bb->base = bb->rd_ptr = bb->wr_ptr = mem + start_bit / 8;
    bb->rd_bit = bb->wr_bit = 7 - start_bit % 8;
    bb->capacity = size * 8 - start_bit;
}

void aacenc_bitbuf_reset(aacenc_bitbuf *bb, uint8_t *mem, int32_t size)
{
    setup(bb, mem, size);
}

int32_t aacenc_bitbuf_write(aacenc_bitbuf *bb, uint32_t value, int32_t n)
{
    const int32_t total = n;
    bb->fill += n;
    while (n > 0) {
        const int32_t k = n < bb->wr_bit + 1 ? n : bb->wr_bit + 1;
        // Takes the top k of the n bits still to write: 5 bits at wr_bit 2 put three in this byte
        // and two in the next.
        const uint32_t bits = (value << (32 - n)) >> (32 - k);
        const int32_t low = bb->wr_bit - k + 1;
        const uint32_t mask = ((1u << k) - 1) << low;
        *bb->wr_ptr = (uint8_t)((*bb->wr_ptr & ~mask) | (bits << low));
        bb->wr_bit -= k;
        if (bb->wr_bit < 0) {
            bb->wr_bit += 8;
            bb->wr_ptr = step(bb, bb->wr_ptr);
        }
        n -= k;
    }
    return total;
}

uint32_t aacenc_bitbuf_read(aacenc_bitbuf *bb, int32_t n)
{
    // Past 24 bits the final left shift could go negative, as rd_bit can end at 7.
    if (n <= 0 || n >= 25) return 0;
    bb->fill -= n;
    bb->rd_bit -= n;
    uint32_t acc = *bb->rd_ptr;
    while (bb->rd_bit < 0) {
        bb->rd_bit += 8;
        bb->rd_ptr = step(bb, bb->rd_ptr);
        acc = (acc << 8) + *bb->rd_ptr;
    }
    return (acc << (31 - n - bb->rd_bit)) >> (32 - n);
}

void aacenc_bitbuf_advance(const aacenc_bitbuf *bb, uint8_t **ptr, int32_t bytes)
{
    const int32_t size = (int32_t)(bb->end - bb->base) + 1;
    int32_t off = (int32_t)(*ptr - bb->base) + bytes % size;
    if (off >= size) off -= size;
    if (off < 0) off += size;
    *ptr = bb->base + off;
}

void aacenc_bitbuf_skip(aacenc_bitbuf *bb, int32_t n)
{
    if (n == 0) return;
    const int32_t t = bb->rd_bit - n;
    // Rounds down, so a negative n steps back: rd_bit 2 and n = 5 give q = -1 and rd_bit 5, one
    // byte on.
    const int32_t q = t >> 3;
    bb->rd_bit = t - 8 * q;
    if (q != 0) aacenc_bitbuf_advance(bb, &bb->rd_ptr, -q);
    bb->fill -= n;
}

void aacenc_bitbuf_copy_state(const aacenc_bitbuf *src, aacenc_bitbuf *dst)
{
    *dst = *src;
}

// dst keeps its own memory, end and capacity, so it must be at least as large as src.
void aacenc_bitbuf_copy(const aacenc_bitbuf *src, aacenc_bitbuf *dst)
{
    aucodec_copy_bytes(dst->base, src->base, (int)(src->end - src->base) + 1);
    dst->rd_ptr = dst->base + (src->rd_ptr - src->base);
    dst->wr_ptr = dst->base + (src->wr_ptr - src->base);
    dst->rd_bit = src->rd_bit;
    dst->wr_bit = src->wr_bit;
    dst->fill = src->fill;
}

// Counts from base, so the count starts over once the writer wraps.
int32_t aacenc_bitbuf_written(const aacenc_bitbuf *bb)
{
    return (int32_t)(bb->wr_ptr - bb->base) * 8 + 7 - bb->wr_bit;
}

void aacenc_word_clear(int32_t *w)
{
    *w = 0;
}

int32_t aacenc_nop(int32_t a)
{
    return a;
}
