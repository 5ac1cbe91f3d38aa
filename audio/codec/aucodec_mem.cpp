// The codec libraries' memory helpers.
#include "aucodec/aucodec.h"

#include <stddef.h>

// Copies and fills memory front to back; a count of zero or less does nothing, and overlapping
// copies are sound only towards lower addresses.
void aucodec_copy_bytes(void *dst, const void *src, int n)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    for (int i = 0; i < n; i++) d[i] = s[i];
}

void aucodec_copy_words(uint32_t *dst, const uint32_t *src, int n)
{
    for (int i = 0; i < n; i++) dst[i] = src[i];
}

void aucodec_clear_bytes(void *dst, int n)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    // Word stores need an aligned address: from 0x1003 with n = 10, one byte goes here, then two
    // words, then one last byte.
    while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 3) != 0) {
        *d++ = 0;
        n--;
    }
    for (; n >= 4; n -= 4, d += 4) *reinterpret_cast<uint32_t *>(d) = 0;
    while (n-- > 0) *d++ = 0;
}

void aucodec_clear_words(uint32_t *dst, int n)
{
    aucodec_fill_words(dst, n, 0);
}

// n counts words, so 4 * n bytes are written.
void aucodec_fill_words(uint32_t *dst, int n, uint32_t value)
{
    for (int i = 0; i < n; i++) dst[i] = value;
}
