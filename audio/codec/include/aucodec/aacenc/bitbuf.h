// The AAC encoder's ring bit buffer: bits stored most significant first, the read and write
// positions wrapping from past `end` to `base`. The memory is the caller's; the record points
// into it. Callers keep a frame inside the buffer (nothing here checks `fill` against
// `capacity`).
#pragma once

#include <stdint.h>

struct aacenc_bitbuf {
    uint8_t *base;      // first byte of the ring
    uint8_t *end;       // last byte of the ring
    uint8_t *rd_ptr;    // byte holding the next bit to read
    uint8_t *wr_ptr;    // byte receiving the next bit written
    int32_t rd_bit;     // 7 (MSB) .. 0
    int32_t wr_bit;     // 7 (MSB) .. 0
    int32_t fill;       // bits written and not yet read
    int32_t capacity;   // bits
};

void aacenc_bitbuf_init(aacenc_bitbuf *bb, uint8_t *mem, int32_t size);
void aacenc_bitbuf_init_full(aacenc_bitbuf *bb, uint8_t *mem, int32_t size);
void aacenc_bitbuf_init_at(aacenc_bitbuf *bb, uint8_t *mem, int32_t size, int32_t start_bit);
void aacenc_bitbuf_reset(aacenc_bitbuf *bb, uint8_t *mem, int32_t size);
int32_t aacenc_bitbuf_write(aacenc_bitbuf *bb, uint32_t value, int32_t n);   // n 0..32
uint32_t aacenc_bitbuf_read(aacenc_bitbuf *bb, int32_t n);                  // n 0..24, else 0
void aacenc_bitbuf_skip(aacenc_bitbuf *bb, int32_t n);                      // n < 0 goes back
void aacenc_bitbuf_advance(const aacenc_bitbuf *bb, uint8_t **ptr, int32_t bytes);
void aacenc_bitbuf_copy_state(const aacenc_bitbuf *src, aacenc_bitbuf *dst);
void aacenc_bitbuf_copy(const aacenc_bitbuf *src, aacenc_bitbuf *dst);
// Bits written since the buffer was set up (the write position, for the CRC regions).
int32_t aacenc_bitbuf_written(const aacenc_bitbuf *bb);

void aacenc_word_clear(int32_t *w);
int32_t aacenc_nop(int32_t a);
